// The own-system key files: whole key records of this system carried to this
// or another installation. The current format ("V3R2NOV0") is written and
// read; the releases before it ("V3R20000", "V3R1") are read only. A file is
// one or more volumes of a 412-byte header and 1656-byte records.
//
// The current format's records and the STK in its header are enciphered
// (AES-256-CTR) under keys derived from the protection password (PBKDF2-HMAC-
// SHA256 with a salt of the file), and an HMAC-SHA256 over all records and the
// header's fixed fields stands in the last volume's header, checked before
// anything is stored. Files of the old protection (a record scrambler, the
// STK in the installation's stored form) are read after a warning.
#pragma once

#include <cstdint>

#include "bkutilty/backrest.h"

// The key records of the selection ("ALL", one own KMA, or empty for none),
// protected by the selection's password. 0 or a code.
uint32_t BackupZ32Nov(const char* file, uint32_t driveKind, back_bswift_aut_s* selection, BACK_RESP_FN resp);
// The records of a current-format file back into the store (the password of
// options). 0, 1 (stopped at a question), 6351 (stopped) or a code.
uint32_t RestoreZ32Nov(const char* file, back_rz32_s* options, BACK_RESP_FN resp);
// The same for release 2 (type 1, with options) and release 1 (type 6, no options).
uint32_t RestoreZ32(const char* file, RESTFORMAT type, back_rz32_s* options, BACK_RESP_FN resp);
