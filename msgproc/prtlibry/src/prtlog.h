// The log calls of the printing library: catalogue messages to the diagnosis
// log and the classes' program trace entries.
#pragma once

#include <string>

#include "loglibry/loglibry.h"

namespace prtlibry {

constexpr char kModule[] = "prtlibry";

enum : int {
    MSG_NO_PRINTER = 211,
    MSG_NO_FILE_NAME = 220,
    MSG_NOT_DELETED = 230,
    MSG_NO_USER = 232,
    MSG_DEFAULTS_NOT_OPENED = 233,
    MSG_DEFAULTS_NOT_READ = 234,
    MSG_KEY_NOT_READ = 235,
    MSG_KEY_NO_MEMORY = 236,
    MSG_PRINTER_UNUSABLE = 237,
    MSG_BYTE_NOT_WRITTEN = 238,
    MSG_DEFAULT_TOO_LONG = 240,
    MSG_NAME_TOO_LONG = 289,
    MSG_NO_MEMORY = 4002,
    MSG_FILE_NOT_OPENED = 4046,
};

// A catalogue message with text inserts (at most nine) to the diagnosis log.
template <typename... Inserts>
void logMessage(const char* function, int number, int severity, Inserts... inserts) {
    WriteLog(0, kModule, function, number, severity, 0, inserts..., "");
}

// Message 4046 (file name, error number) and 230 (file name, error number).
void logFileNotOpened(const char* function, const char* file, int error);
void logNotDeleted(const char* function, const char* file, int error);

// A program trace entry of the classes: text, then the detail when given.
void trace(const char* function, const char* text, const char* detail = nullptr);

}  // namespace prtlibry
