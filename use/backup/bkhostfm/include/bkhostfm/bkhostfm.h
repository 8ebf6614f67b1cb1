// The host key files: exports of the bilateral key records of the host
// edition, EBCDIC blocks protected by the password, read only. Release 1
// ("Z V3 R1", type 7) carries the keys in clear, release 2 ("Z V3 R3", type 8)
// under the host's STK, with the record state and its dates.
#pragma once

#include <cstdint>

#include "bkutilty/backrest.h"

// Each restores the records of the file into the store with the options.
// Release 1 asks first (6384 with the file name) whether a file of clear keys
// is to be read. 0, 1 (refused), 6351 (stopped) or a code.
uint32_t RestoreWYB(const char* file, back_rhost_s* options, BACK_RESP_FN resp);
uint32_t RestoreWYB96Nov(const char* file, back_rhost_s* options, BACK_RESP_FN resp);
