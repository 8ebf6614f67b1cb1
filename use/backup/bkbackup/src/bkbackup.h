// bkbackup: the backup and restore of the bilateral key records from a window.
// What the main window (bkbackup.cpp) and the dialogs and drivers
// (bkdialogs.cpp) share.
#pragma once

#include <cstdint>

#include "bkutilty/backrest.h"
#include "guikit/guikit.h"

constexpr int BK_LOG_LIST = 1;
constexpr int BK_LOGFILE_SIZE = 249;

// The main window and its log file name.
extern GkWin bkMainWindow;
extern char bkLogFile[BK_LOGFILE_SIZE];

// The log callback of a run: a line for the main window's log list when it
// begins with a digit or holds "Error" or "Warning".
void bkLogLine(const char* line);
void bkClearLog();

// The drivers of the menu commands.
int fncDoBackup(GkWin win);
int fncDoRestore(GkWin win);
// The option provider of Restore.
uint32_t fncGetParmsRestore(RESTFORMAT type, void** options);

// The date check of the dialogs: 1 when year (4 digits), month and day (2
// digits) form a calendar date of the years 1800 to 3500, else 0.
int fncCheckDate(const char* year, const char* month, const char* day);
// The address check of the translation table: 1 when valid.
int fncCheckTTAddress(const char* address, int length);

// The user's home directory (ending with "/"), or empty.
const char* bkHomeDir();
