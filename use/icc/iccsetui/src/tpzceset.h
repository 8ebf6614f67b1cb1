// The set list window 101 of the chip card set maintenance: the sets with
// their states, the lookup of the selected set, the menu items each state
// offers and the dispatch of the commands.
#pragma once

#include "guikit/guikit.h"

// One set as fetch_icc_set_record delivers it.
struct IccSetEntry {
    char setId[3], receipt[7], status[16], usage[14], destination[9], orderDate[9], receiptDate[9],
        activationDate[9], activationTime[7], usof[3], ukmo[3], user[3], lastChange[27], usofCard[20], mark[3];
    short ltCodes;
};

// Rebuilds the list and the entry array: 0; 4 database error; 8 no memory;
// 12 the list cannot be cleared or the selected entry cannot be found.
int FnFillLB(GkWin win);
// The entry of the first selected line, or null (trace 4000).
IccSetEntry* FnGetSetData(GkWin win);
// The menu items for the selected entry: nonzero, or 0 when there is none.
int FnSetMenuItems(GkWin win);
// The menu command handler of the window.
void FnDoCommand(GkWin win, long command);
long FnSetListWin(GkWin win, GkEvent* ev);
// The entries of the list in list order, for the printout.
int iccSetCount();
const IccSetEntry* iccSetAt(int index);
// Frees the entry array (at the shut-down).
void FnFreeSets();
