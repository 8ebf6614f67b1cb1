// The diagnosis log as the message console and the diagnosis log viewer read
// it: opening and closing it under the semaphore its writers use, its path
// below the instance's log directory, the record layout, and the list entry
// built from a record.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "basetool/qrxstring.h"

// Record layout (offsets of the record written by the logging library).
enum : int {
    DIAG_LENGTH_AT = 8,      // 6 characters, decimal
    DIAG_DATE_AT = 14,       // YYYYMMDD
    DIAG_TIME_AT = 24,       // hh:mm:ss
    DIAG_PROGRAM_AT = 33,    // 15 characters
    DIAG_FUNCTION_AT = 49,   // 25 characters
    DIAG_COMPONENT_AT = 75,  // 5 characters
    DIAG_CODE1_AT = 81,
    DIAG_CODE2_AT = 82,
    DIAG_TEXT_AT = 93,
    DIAG_MIN_LENGTH = 95,    // a shorter length field marks a corrupt record
    DIAG_START_SPAN = 30,    // bytes the record start test looks at
};

// One record of the list (file order; the text is the entry's own, malloc'ed).
struct DiagLogEntry {
    char time[9];
    char date[11];       // in the user's date format
    char program[16];
    char component[6];
    char function[26];
    char c1;             // "R": requires intervention
    char c2;             // "I", "E", "F" or another character
    char* text;
    DiagLogEntry* next;
    long position;       // viewer: line position in filling order, -2 when not shown
};

// Results of the open calls.
enum : long {
    DIAGLOG_OK = 0,
    DIAGLOG_TIMEOUT = -1,       // the semaphore was not had within 5000 ms
    DIAGLOG_NO_SEMAPHORE = -2,  // the semaphore does not open (or, closing, does not release)
    DIAGLOG_NO_FILE = -3,
    DIAGLOG_FAILED = -4,
};
// The open calls' wait for the semaphore: 5000 ms, unless the environment
// sets QRX_DIAGLOG_WAIT_MS (10 to 5000), as the tests do. Read once.
long DiagLogWaitMs();

// Opens the log for reading ("rb" when mode is 1, else "r") under the
// resource semaphore named after its lower-cased path (with "/" for "\"),
// which stays held until qrx_fcloseDiagLog. One log is open at a time.
long qrx_fopenDiagLog(FILE** stream, QRXString path, int mode);
// Closes the stream and releases the semaphore: 0, or -2 when it did not release.
long qrx_fcloseDiagLog(FILE** stream);
// The same with a read-only descriptor (-1 when the file did not open; the
// semaphore is then released at once): 0, -1, -2, -4.
long qrx_openDiagLog(int* descriptor, QRXString path);
long qrx_closeDiagLog(int* descriptor);
// Whether a log is open through the calls above.
bool diagLogIsOpen();

// The diagnosis log's path below the daemon's log directory (query 8):
// "<dir>/Logs/Base/qrxdiag.log". False when the daemon gives none.
bool diagLogPath(std::string& path);

// Whether a record starts at p ("[" at 0, "]" at 6, "*" at 7, digits 14 to 21,
// blanks 22 and 23, ":" at 26 and 29), given available bytes from p.
bool diagIsRecordStart(const char* p, size_t available);
// The record's length field (decimal, up to 6 characters) as far as the
// available bytes from record hold it; 0 when it has none.
long diagRecordLength(const char* record, long available);
// Whether the record at p with its length field is whole within available
// bytes: the length is at least 95, the record ends inside the data with its
// final line ends, and the next record (when 30 bytes follow) starts right
// after it. A record written in part (a full disk) fails this, even when the
// records written later make its length fit.
bool diagRecordIsWhole(const char* p, long length, long available);
// The user's date format letter and separator from the control tables' system
// data; false (with "U" and "/") when they cannot be read.
bool diagDateFormat(char& format, char& separator);
// "YYYYMMDD" as DD<sep>MM<sep>YYYY ("E"), YYYY<sep>MM<sep>DD ("S") or
// MM<sep>DD<sep>YYYY (any other letter) into out (11 bytes).
void diagFormatDate(const char* digits, char format, char separator, char* out);
// A new entry of record with the text from DIAG_TEXT_AT to textEnd (exclusive),
// not linked; null without memory.
DiagLogEntry* diagNewEntry(const char* record, long textEnd, char format, char separator);
DiagLogEntry* diagCopyEntry(const DiagLogEntry& entry);
void diagFreeEntry(DiagLogEntry* entry);
void diagFreeEntries(DiagLogEntry*& head);
// The console's cleaning: CR and LF become blanks; a run of eight blanks is
// written as one (with a ninth blank after it, which goes too).
void diagCleanText(char* text);
