// The log of a backup or restore run and the user log entries of the run. Each
// line goes to the caller's log callback whole, then to the run's log file
// (at most 150 characters and CR LF). Numbered lines take their texts from the
// message catalogue the caller names and carry the id "TPZnnnn".
#pragma once

#include <cstdint>

#include "bkutilty/backrest.h"

enum BACK_SEVERITY : int32_t {
    BACK_INFO = 0,
    BACK_WARNING = 1,
    BACK_ERROR = 2,
};

// Longest line composed, and the part of it the file receives.
constexpr int BK_LOG_LINE_SIZE = 1504;
constexpr int BK_LOG_FILE_LINE = 150;

// The message catalogue of the numbered lines (kept until set again).
void fLogSetCtl(const char* catalogue);
// A fresh log file (created 0600, emptied) and the log callback, which is kept
// whether or not the open succeeds. 0 or 6313.
int32_t fLogOpen(const char* path, BACK_LOG_FN callback);
// One line. On a write failure the file is closed, 6313 sent (104 sets fStop)
// and later lines reach the callback only. 0 or 6313.
int32_t fLogWrite(const char* line, BACK_RESP_FN resp);
// Numbered line: time stamp (withTime 1) or prefix, "Error "/"Warning ",
// "TPZnnnn", ": " or "I: ", the catalogue text filled with the inserts.
// 0, 6313 (no text, or the write failed) or 6328 (no clock).
int32_t fLogWriteMsg(BACK_RESP_FN resp, uint32_t number, BACK_SEVERITY severity, int32_t withTime,
                     const char* prefix, ...);
// The local time "YY-MM-DD HH:MM:SS " and the text.
int32_t fLogWriteTime(const char* text, BACK_RESP_FN resp);
// Message 6023 and the four lines of the restore defaults.
void fLogWriteDefaultValues(const back_rswift_preag_s* defaults, const char* today, BACK_RESP_FN resp);
// The three lines of the renewal periods and the key direction ('1', '3', or
// another: bi-directional, own) of a key restore's defaults.
void fLogWriteRenewalDefaults(int16_t ownPeriod, int16_t corPeriod, char keyDirection, BACK_RESP_FN resp);
// What a restore reports of a key record it stored (stored: the store's code):
// 0 after the progress record and 6031 (added) or 6032 (updated, exists), the
// record counted; BK_SQL_FAILED after BK_SQL_FAILED sent and 6008 written.
int32_t fLogStoredRecord(BACK_RESP_FN resp, const char* prefix, const auth_sxxx& record, int32_t stored, bool exists,
                         uint32_t* added, uint32_t* updated);
// Closes the log file, if any. 0.
int32_t fLogClose();

// The user id of the user log entries (up to 15 characters).
void fSetULogUserId(const char* user);
// A user log entry of "TPZBPRTE": text1, text2 and text3 joined by blanks (at
// most 240 characters), the function name cut to 15. 0 or 6345.
int32_t fUserLog(uint8_t code, const char* function, const char* text1, const char* text2, const char* text3,
                 BACK_RESP_FN resp);
