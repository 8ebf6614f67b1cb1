// The writers and readers of the format libraries as the router calls them.
#pragma once

#include <cstdint>

#include "bkswiftf/bkswiftf.h"
#include "bksystmf/bksystmf.h"
#include "bkutilty/backrest.h"


uint32_t RestoreWYB(const char* file, back_rhost_s* options, BACK_RESP_FN resp);
uint32_t RestoreWYB96Nov(const char* file, back_rhost_s* options, BACK_RESP_FN resp);
