// The customizer: what its start, main window and dialogs share. The program
// runs in full mode (signed on as "qrxczcus", the daemon in customization
// mode) or in display mode ("qrxczdsp"); it works on its own copy of the
// control tables (the second area) and keeps one unit of work on the control
// database open from its first write until Save or the exit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "guikit/guikit.h"
#include "guikit/slist.h"
#include "qrxczfr.h"
#include "qstoredb/qqueues.h"
#include "ufmclnt/ufmclnt.h"

// Customization state.
enum : int16_t { CUST_UNCHANGED = 1, CUST_CHANGED = 2, CUST_SAVED = 3 };

// Groups of the main window (the selected group of InitDlg).
enum : int32_t { CUST_GROUP_ROUTING = 1, CUST_GROUP_COMPONENT = 3, CUST_GROUP_SYSCONF = 4 };

// The record the main window hands to every dialog it opens.
struct InitDlg {
    GkWin mainWindow;
    int32_t group;
    char item[100];
    GkSList* slistADT;   // alarm definitions and their changes
    GkSList* slistQEDT;  // queue event definitions and their changes
    int16_t displayOnly; // 1: the dialog only shows
};

// An entry of the working names list of the routing dialogs.
struct NamesListEntry {
    BTNameRec record;
    char audit[200];
    int16_t change;  // 1 created, 2 deleted, 3 changed, 5 loaded
};

// Process-wide state of the customizer.
extern char CustSignOnName[9];
extern int16_t CustState;
extern UFMUserData* CustUser;
extern _QINFO* CustQueueInfo;
extern RTR_ROUTE_STRU* CustRouteTable;
extern bool CustHostLinkWindowOpen;

// True in full mode.
bool CustFullMode();

// Message functions: a catalogue message (msgcatmain) by number with count
// inserts (texts), shown in a box; with a count above five without inserts.
void FnShowError(int number, int count, ...);
void FnShowNote(int number, int count, ...);
// 0 for the first button, 1 for the second (2 for a third).
int FnAskNoYes(const char* first, const char* second, const char* third, int number, int count, ...);
// The message as a diagnosis log entry.
void FnDiagMessage(const char* module, const char* function, int number, int count, ...);
// A program trace line of the component "CUSTM".
void CustTrace(int level, const char* function, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Start, save and end.
int FnInitAppl();
int FnStart(int16_t* stage);
int FnSave(GkWin win, InitDlg* init);
void FnExit(GkWin win);
void FnRollback();
void FnDestroyAppl(int16_t stage);
void FnSignalHandler(int number);

// Main window 101.
long FnMainWindow(GkWin win, GkEvent* ev);
void FnMainMenuCommand(GkWin win, GkEvent* ev);
void FnFillLB1(GkWin win, InitDlg* init);
int FnFillLB2(GkWin win, InitDlg* init);
int FnGetDialogSysConf(GkWin win, InitDlg* init);

// The text of a message of the customizer's catalogue with one text insert
// (none when null), without showing it.
void CustMessageText(int number, char* out, size_t size, const char* insert);

// Routing names: the working list of the names table and the write of a
// dialog's changes (1 done, 0 stopped at a failure).
int FnFillNames(GkSList* names);
int FnCopySlistBuffer(GkSList* target, const GkSList* source);
void FnFreeSlistBuffer(GkSList* list);
int FnWrite(GkSList* names, InitDlg* init);
int FnWriteDelete(const NamesListEntry* entry, InitDlg* init);
// Dialog "Constants" (124).
long FnDlgConstants(GkWin dialog, GkEvent* ev);
// Dialog "Queues" (120).
long FnDlgQueues(GkWin dialog, GkEvent* ev);
// Dialog "Fields" (123).
long FnDlgFields(GkWin dialog, GkEvent* ev);

// Routing conditions: the pending audit texts of the Conditions dialog (125),
// written under "Routing" at its OK, and what its definitions dialog (141)
// works with.
struct AuditLog {
    AuditLog* next;
    char* pszLogText;
};
void AddToAuditLogList(AuditLog** end, AuditLog** head, const char* text);
void RTR_WriteAuditLog(AuditLog* head);
void RTR_FreeAuditLog(AuditLog* head);
struct ConditionsLink {
    AuditLog** head;
    AuditLog** end;
    int16_t* dirty;  // of the Conditions dialog: 6 clean, 7 changed
    int16_t displayOnly;
    char queue[9];
};
// Fills list with the names that may be routing targets (queues of the
// user groups of installed products); false after a failure (message shown,
// dialog closed).
bool RTR_InitBox(GkWin dialog, GkWin list, bool clear);
// One line per condition of queue; *first: the index after its definition.
int RTR_ListConditions(GkWin list, const char* queue, int* first);
// Dialogs "Conditions" (125) and "Message Routing Definitions" (141).
long FnDlgConditions(GkWin dialog, GkEvent* ev);
long FnDlgRoutingDefinitions(GkWin dialog, GkEvent* ev);

// Dialog "ZOV Definitions" (118).
long FnDlgZOV(GkWin dialog, GkEvent* ev);
// Dialog "Currency Codes" (166).
long FnDlgCurrency(GkWin dialog, GkEvent* ev);
// The handler of a system parameter dialog (103, 105, 107, 158, 172), or null.
GkHandler FnSysParamHandler(int dialog);

// The Report command: dialog "Options for Print Report" (163), whose data is
// the main window. FnPrintReport's kinds: the file and the printer button.
enum : int { CUST_REPORT_TO_FILE = 16, CUST_REPORT_TO_PRINTER = 17 };
long FnDlgReport(GkWin dialog, GkEvent* ev);
// Checks and enables the boxes of the groups whose right (201, 202, 203) the
// user holds; the others stay unchecked and disabled. 1.
int FnInitReportDialog(GkWin dialog);
// The sum of 1, 2 and 4 of the checked boxes; 1 when it is not 0.
int FnGetReportSections(GkWin dialog, int* sections);
void FnPrintReport(GkWin dialog, GkWin mainWindow, int kind);
// Runs custrept for the report path and the sections and waits for its end:
// 0 it ended with 0; 1 it could not be started (*reason the start's last
// error); 2 it ended with another exit code (*reason that code); 3 no memory.
int FnFormatReport(GkWin mainWindow, const char* path, const char* sections, long* reason);

// Dialog helpers.
void FnCloseDialog(int kind, GkWin dialog);
void FnSpinValue(GkWin scrollBar, GkWin field, int direction, long minimum, long maximum);
int16_t FnGetNameState(const char* name, const GkSList* names);
int FnFindName(const char* name, const GkSList* names);
void FnWriteCustLog(const char* category, const char* text);
// The log records written since the last save or rollback also go, inside the
// save's unit of work, into the control database (table QRXCUSTPEND), so that
// a save never commits its data without them. FnStorePendingLog writes them
// there (false on an SQL error); FnHandOverPendingLog, after the commit (or at
// the start, for rows that a customizer ended in between left), hands the
// stored rows to the log server, commits them there and then deletes them
// (false when the log server's commit failed: the rows stay for the next
// start); FnForgetPendingLog drops the records of a rollback.
bool FnStorePendingLog();
bool FnHandOverPendingLog(bool fromDatabase);
void FnForgetPendingLog();

// Alarms (the save's writer of the two change lists).
struct adt;
void FnBuildAlarm(adt* record, const char* name, const char* text, int16_t autostart);
int FnWriteADTQEDT(GkWin win, InitDlg* init);
int FnCopySlistADT(GkSList* target, const GkSList* source);
int FnCopySlistQEDT(GkSList* target, const GkSList* source);
// The print alarm of a new print queue ("QRXP" and the lowest free number).
int FnAddPrintAlarm(const char* queue, InitDlg* init);
// Drops the queue event definitions of queue (of alarmName only, unless it is
// empty) and the alarms left without a queue.
int FnDeleteQEDT(const char* alarmName, const char* queue, GkSList* adtList, GkSList* qedtList);
// Dialogs "Automatic Print" (106) and "Alarms" (130).
long FnDlgAutoPrint(GkWin dialog, GkEvent* ev);
long FnDlgAlarms(GkWin dialog, GkEvent* ev);
// Window "ZIBOL Link" (161).
long FnWinZlink(GkWin win, GkEvent* ev);
// Whether an ASP definition of the database uses queue: *found 1 and the ASP
// names (", " between them, as many as fit into size bytes). 0, or 8 when size
// is below 1 or the definitions cannot be read (then *found 1, names empty).
int FnCheckQUsedInZLink(const char* queue, int32_t* found, char* names, int32_t size);
