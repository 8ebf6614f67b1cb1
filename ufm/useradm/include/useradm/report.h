// The user report of the user administration: the overview of the user list
// and the details of users (status, LT, last update and approval, their
// rights with queues and message types), built as plain text in one memory
// buffer (lines ended by CR LF, form feeds between pages and users) and sent
// to the defined printer or appended to a file; and the print options kept in
// the user's defaults file under "QRXUMADM".
//
// Every write into the buffer checks the room first: a report that does not
// fit stops with message 326 and never writes past the buffer.
#pragma once

#include <cstdint>
#include <ctime>

#include "guikit/slist.h"
#include "useradm/userdata.h"

struct APPLLIST;

// The choice of the Print Options dialog. The last four are the stored options.
struct PrintOptions {
    int32_t overviewAllowed;  // 1: started from the user-list menu (1003), 0: the selected-user menu (1007)
    int32_t overview;         // the overview of the user list instead of details
    int32_t rights;           // the rights section of each user
    int32_t queues;           // the queues of each right
    int32_t msgTypes;         // the message types of each right
};

// One print run.
struct PrintContext {
    long lineCount;   // lines of the current page
    long pageNumber;  // the page the next frame starts (1: the user's first)
    long bufferSize;
    char* buffer;     // owned by the run
    char fileName[4096];
    int full;         // the buffer had no room for a write (message 326 logged)
};

// The values used when none are stored: rights, queues and message types, no overview.
void stUtDefaultPrtOptions(PrintOptions* options);
// Reads the stored options of the current user: 0 (also when none are stored:
// the defaults), 4 when the defaults file could not be opened or read (the
// defaults are used, message 4310).
long stUtGetPrtDef(PrintOptions* options);
// Stores the four options in the current user's defaults file (made when it is
// missing): 0 or 8 (message 4310 or 4311).
long stUtPutPrtDef(const PrintOptions* options);

// The overview of the lines of entries (the user list's string list): 0 or
// the output's result (8 without memory, message 4002).
long stUtHandleOverView(PrintContext* ctx, GkSList* entries, const PrintOptions* options, int toFile);
// The details of every line of entries (allUsers) or of selectedLine: 0 or an
// error (the text written so far is output also after an error).
long stUtHandleSelUser(PrintContext* ctx, GkSList* entries, const PrintOptions* options, int toFile, int allUsers,
                       const char* selectedLine);
// The page frame of the detail report: the user's header on his first page,
// else counts the line and starts a new page after line 58. 1 done, 0 no room
// (message 326).
int PrintFrame(PrintContext* ctx, const UserListEntry* entry, char** position, int withTitle);
// Writes length bytes of the buffer to ctx->fileName (appending) or to the
// defined printer: the printing library's result (message 324 when not 0).
long stUtPrintBuffer(int toFile, long length, PrintContext* ctx);

// The rights section of one user at *position: 1 done, 0 failed.
long SqlPrintUserRights(const char* userId, PrintContext* ctx, const PrintOptions* options,
                        const UserListEntry* entry, char** position, APPLLIST* applList);
// The queues of the user's right: 0 or 8; *length the bytes written.
long SqlPrintUserQueues(PrintContext* ctx, const UserListEntry* entry, int32_t right, char** position,
                        long* length);
// The message types of the user: 0 or 8; *length the bytes written.
long SqlPrintUserMsgTypes(const char* userId, PrintContext* ctx, const UserListEntry* entry, char** position,
                          long* length, APPLLIST* applList);
// The message types of a message-type text (as the database gives it) with
// the titles of applList: 0 or 8 (also for a malformed text).
long stPrintMsgTypeText(const char* text, PrintContext* ctx, const UserListEntry* entry, char** position,
                        APPLLIST* applList);
// The title of the application applId from *position on (left at the match): 0, or 4.
long stGetApplTitle(const char* applId, APPLLIST** position, const char** title);
// The title of category catId among the categories of the application *position: 0, or 4.
long stGetCatTitle(const char* catId, APPLLIST** position, const char** title);

// The date and time the report headers show: when (a test's fixed time), or
// the current time for null.
void UaSetReportTime(const std::tm* when);
// Forgets the user header kept from an earlier print run of the process (after
// which the next detail report begins with a form feed).
void PrintFrameReset();
