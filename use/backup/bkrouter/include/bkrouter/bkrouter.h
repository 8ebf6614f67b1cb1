// The single entry into key backup and restore: a caller runs one backup or
// restore at a time in its own thread and follows it through the response and
// log callbacks of bkutilty/backrest.h.
#pragma once

#include <cstdint>

#include "bkutilty/backrest.h"

// Writes the key records of the selection (params: a back_bswift_aut_s) to
// file in the format. 0, or the code of the failure; 3 without a response
// callback (6314 for a bad format).
uint32_t Backup(BACKFORMAT format, const char* file, const char* logFile, const char* user, BACK_LOG_FN log,
                BACK_RESP_FN resp, void* params, const char* catalogue);
// Reads the file back into the store. *type: 0 to let the file decide, else the
// type expected; it receives the recognised type. options: the caller's
// record for a preset type, else provider is asked for it. 0; 1 refused by the
// user; 2 options needed and no provider; 3 without a response callback; else
// the provider's code or the code of the failure.
uint32_t Restore(const char* file, const char* logFile, const char* user, RESTFORMAT* type, BACK_LOG_FN log,
                 BACK_RESP_FN resp, void* options, BACK_OPT_FN provider, const char* catalogue);
// Asks the running backup or restore to stop at its next record.
void StopBackRest();
// The own KMAs of the store (9-character entries; the caller frees the list).
// 0, 6301 or 6316 with *sqlCode.
uint32_t GetKMAList(uint32_t* count, char (**list)[9], int32_t* sqlCode);
