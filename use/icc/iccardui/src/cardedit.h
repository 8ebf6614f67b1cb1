// The card commands of the list window that change the card table without
// the card reader: adding a card (dialog 102), viewing and changing a card
// (dialog 107), blacklisting a UKMO card and deleting a card.
#pragma once

#include "guikit/guikit.h"

// Dialog 102 on the list window; the caller rebuilds the list.
void cardOpenAddDialog(GkWin win);
// Dialog 107 for the selected card.
void cardOpenViewDialog(GkWin win);
// Commands 1010 and 1014 on the selected card.
void cardBlacklistCommand(GkWin win);
void cardDeleteCommand(GkWin win);

// Enables or disables the controls of dialog 107 that only a USER card has.
void FnEnableUserFields(GkWin dlg, bool on);
