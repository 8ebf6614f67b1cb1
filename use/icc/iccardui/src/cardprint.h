// The printout of the chip cards: dialog 104 "Print Options".
#pragma once

#include "guicommon/printopts.h"
#include "guikit/guikit.h"

// Writes the details of all cards (mode 1) or of the selected card (mode 0)
// into the record's open file and closes it: 1, or 0 when mode 0 finds no
// card.
int FnWriteCardDetails(ZovPrintOptions* options);
long FnPrintDlg(GkWin dlg, GkEvent* ev);
// Opens dialog 104 for all cards (mode 1) or the selected one (mode 0).
void cardOpenPrintDialog(GkWin list, int16_t mode);
