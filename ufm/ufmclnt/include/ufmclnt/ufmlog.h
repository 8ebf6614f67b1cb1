// The logging helpers of user and function management, exported for the UFM
// process, the server library and the customization import: catalogue
// messages into the program trace and the diagnosis log, and the database's
// text of an SQL code. The texts are limited to 400 characters; the last one
// formatted is kept in pLoggingBuf.
#pragma once

struct sqlca;

// The program name the records carry; programs set it to their own. While it
// is null or empty the helpers set it to "qrxculog".
extern const char* ProgramName;
// A buffer of 9 bytes for the program's own user id (at most 8 characters).
extern char* Userid;
// The text of the last message formatted by the library (at most 400
// characters and its zero).
extern char* pLoggingBuf;

// Longest message text the helpers write.
constexpr int UFM_MAX_MESSAGE = 400;

// A program trace record (blank component, level, function, reason = code) of
// the plug-in catalogue's message number with the printf inserts. 0; 4 when
// the text is missing or longer than 400 characters (then replaced by "ERROR
// Msg <n> seems longer than limit <400>"); 12 when the trace fails; the open
// result when the catalogue cannot be opened.
int WriteZIBOLLogs(int level, const char* function, int number, long code, ...);
// A diagnosis record of the main catalogue's message number: component
// "ZUSYS" and recordCode, or five blanks and "." for a recordCode of 0, and
// severity ('E' or 'I'). 0; 4 as above; 8 when the catalogue cannot be opened;
// 12 when the record cannot be written.
int WriteDlog(const char* function, int number, char recordCode, char severity, ...);
// For a nonzero SQL code in ca: "SQL error inside function: %s, sqlrc=%d" as a
// trace record at level, then the database's text for the code as a second
// trace record, or with a level of 0 or less as a diagnosis record. 0, or 12
// when a record cannot be written.
int WriteSQLMsg(int level, const sqlca* ca, const char* function, long code);
// Opens the plug-in catalogue: 0 or the open's result.
int OpenZibolCatalogs();
// Closes both catalogues: the result of closing the main one.
int CloseZibolCatalogs();
// Traces "NLSPATH=%s" at level 1.
void logenv();
