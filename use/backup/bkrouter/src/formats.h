// The writers and readers of the format libraries as the router calls them.
#pragma once

#include <cstdint>

#include "bkswiftf/bkswiftf.h"
#include "bkutilty/backrest.h"

uint32_t BackupZ32Nov(const char* file, int32_t driveKind, back_bswift_aut_s* selection, BACK_RESP_FN resp);

uint32_t RestoreZ32(const char* file, RESTFORMAT type, back_rz32_s* options, BACK_RESP_FN resp);
uint32_t RestoreZ32Nov(const char* file, back_rz32_s* options, BACK_RESP_FN resp);
uint32_t RestoreWYB(const char* file, back_rhost_s* options, BACK_RESP_FN resp);
uint32_t RestoreWYB96Nov(const char* file, back_rhost_s* options, BACK_RESP_FN resp);
