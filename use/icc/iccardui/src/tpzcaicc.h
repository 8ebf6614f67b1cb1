// The card list window 101 of the chip card maintenance: every card with its
// set's status, the lookup of the selected card, the menu items each card
// offers and the dispatch of the commands and card reader operations.
#pragma once

#include "guikit/guikit.h"

// One card of the list.
struct IccCardEntry {
    char setId[3], destination[9], setStatus[16], number[20], type[5], user[31], status[16], lastChange[27];
};

// Rebuilds the card list: 0; 4 database error; 8 no memory; 12 the list
// cannot be cleared or FnSetMenuItems fails.
int FnFillLB(GkWin win);
// The entry of the selected line, or null (trace 4000).
IccCardEntry* FnGetICCData(GkWin win);
int FnSetMenuItems(GkWin win);
void FnDoCommand(GkWin win, long command);
long FnMainWinEvent(GkWin win, GkEvent* ev);
void FnFreeCards();
// The entries of the card list in list order, for the printout.
int iccCardCount();
const IccCardEntry* iccCardAt(int index);
// Traces 4005 "<code> from function <call>" under function.
void cardTraceSql(const char* function, long sql, const char* call);

// The card operations without a dialog: 0, or the failing step's code with
// its text in errorText; *cancel set when the operator declined.
short FnUnblockICC(GkWin win, int* cancel, char* errorText);
short FnInitPinChange(GkWin win, int* cancel, char* errorText);
// Erases the USOF key in the reader (the dialogs' Cancel): results ignored.
void FnEraseUsofKey(char* errorText);
