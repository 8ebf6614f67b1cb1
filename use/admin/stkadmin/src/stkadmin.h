// What the main window and the dialogs of the secure transmission key program
// share: the records one dialog hands to the next, the status line, the
// traces, and the dialog handlers.
#pragma once

#include <cstdint>

#include "guikit/guikit.h"

// The parameter of backup choice dialog 107.
struct stk_bkchoice_s {
    GkWin owner;
    int32_t mode;    // 2 before a generation, 3 before an entry into the database
    int32_t result;  // 0 go on, 1 cancel
};

enum : int32_t { STK_MODE_GENERATE = 2, STK_MODE_ENTER = 3 };
enum : int32_t { STK_FROM_MENU = 4, STK_AFTER_GENERATE = 5 };

// The parameter of dialogs 109 and 105.
struct stk_reader_s {
    GkWin owner;
    int32_t origin;  // STK_FROM_MENU or STK_AFTER_GENERATE
    char name[9];
    char number[7];
    char location[41];
    int32_t done;  // set by the dialog: 1 when its operation succeeded
};

// The parameter of dialog 106.
struct stk_enter_s {
    GkWin owner;
    int32_t done;  // 1 when the STK was stored
};

// The main window (0 while there is none).
extern GkWin stkMainWindow;

// The status line of a KCV (8 characters) now stored; enables 1002 and 1003.
void stkShowInstalled(GkWin main, const char* kcv);

// Trace 3050 of a failed database call: "<format>" filled with the code.
void stkTraceSql(const char* module, const char* function, long code, const char* format);

// Counts the bilateral key records into count: the SQL code (count untouched
// unless 0).
int32_t DBQGetCountBK(int32_t* count);

// The home directory of the account (ends with "/"), or "." with a diagnosis
// record when the account cannot be read.
const char* stkHomeDir();

// A modal dialog on the record (a zeroed copy from the kit's memory, handed
// back into record when the dialog has ended): false when it could not be
// made ("Can't open dialog" or 4002 shown).
bool stkRunDialog(int resId, GkHandler handler, void* record, size_t size);

// Dialogs 103, 104, 105 (card reader operations).
long FnGenerateDlg(GkWin dlg, GkEvent* ev);
long FnInstallDlg(GkWin dlg, GkEvent* ev);
long FnActivateDlg(GkWin dlg, GkEvent* ev);
// FnGetDateDDMMYY: today's UTC date as DDMMYY (6 characters, no terminator).
void FnGetDateDDMMYY(char* date);

// Dialogs 106 and 109 (entry by two persons) and 111 (the second person).
long FnEnterDlg(GkWin dlg, GkEvent* ev);
long FnEnterAfterGenerateDlg(GkWin dlg, GkEvent* ev);

// Dialogs 107 and 108 (backup before and restore after the change).
long FnBackupChoiceDlg(GkWin dlg, GkEvent* ev);
long FnRestoreDlg(GkWin dlg, GkEvent* ev);
short BackupSTKBK();
short RestoreSTKBK();
