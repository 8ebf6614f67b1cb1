// The SLS administration's logical terminals: the LT list of window 101 with
// its cache, the card reader choice of the LT dialogs, and the operations on
// the LT rows.
#pragma once

#include <cstdint>

#include "guikit/guikit.h"

// One LT of the list, as the last fill read it.
struct SlsLtEntry {
    char name[10];
    char reader[9];
    char lsn[5];
    char ssn[5];
    int16_t kernel;
    int16_t whitelist;
    int16_t iccSet;
};

// The record of dialogs 105, 107 and 108: their parent, the main window.
struct SlsDialogData {
    GkWin parent;
};

// Fills list box 1 of the main window: 0, 4 (database error), 8 (no memory),
// 12 (the list could not be cleared).
int FnFillLB(GkWin win);
// FnFillLB with the messages of its failures (4003, 4002, 4000): its result.
int FnFillLBShown(GkWin win);
// The nicknames of every card reader into combo box ctl: 0, 4 (no reader), 8.
int FnfillNickCB(GkWin dlg, int ctl);
// The reader ID of the reader chosen in combo into text control text: 0 or 8.
int FnselectSCR(GkWin dlg, int combo, int text);
// Inserts the LT of dialog 102: 0, 4 (it exists), 8.
int FnInsertLT(GkWin dlg);
// Stores the reader chosen in dialog 105 in the LT row: 0 or 8.
int FnUpdateLTReader(GkWin dlg);
// Deletes the selected LT of the main window and its session keys: 0 or 8.
int FnDeleteLT(GkWin win);
// The 9-character LT name of the selected line of the main list ("" when none).
void FnSelectedLTName(GkWin win, char name[10]);
// The cache entry of the 9-character LT name, or null.
SlsLtEntry* FnGetLTPtr(const char* name);
// Frees the cache.
void FnFreeLTCache();

// The LT name rule: 9 characters, 1 to 6 letters, 7 and 8 letters or digits.
bool FnCheckLTName(const char* name);

// The menu commands of the main and the task window.
void FnSlsMenu(GkWin win, long command);
long FnSlsMainWin(GkWin win, GkEvent* ev);
long FnNewLTDlg(GkWin win, GkEvent* ev);
long FnLTDlg(GkWin win, GkEvent* ev);

// Dialogs 103, 104 (kernel version and technology flag), 107 (pregeneration
// and preload of session keys) and 108 (their deletion).
long FnKernelDlg(GkWin win, GkEvent* ev);
long FnTechFlagDlg(GkWin win, GkEvent* ev);
long FnPregenDlg(GkWin win, GkEvent* ev);
long FnDeleteKeysDlg(GkWin win, GkEvent* ev);

// A number edit field: digits only, at most maxDigits; a wrong character or
// one too many beeps and puts back the last accepted text. True when the text
// was accepted.
bool FnDigitsChanged(GkWin ctl, int maxDigits);
// Forgets the accepted texts of a dialog's fields.
void FnForgetFields(GkWin dlg);
// The number an edit field shows (0 when empty) / shows a number.
int FnFieldNumber(GkWin dlg, int ctl);
void FnSetField(GkWin dlg, int ctl, const char* format, int value);
// Writes "<code>, function '<call>'" as message 4005 into the program trace.
void FnTrace4005(const char* function, long sql, const char* call);

// The main window while it exists (0 before and after).
extern GkWin slsMainWin;
