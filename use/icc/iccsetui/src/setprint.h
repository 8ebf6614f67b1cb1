// The printout of the chip card sets: dialog 105 "Print Options".
#pragma once

#include "guicommon/printopts.h"
#include "guikit/guikit.h"

// Writes the details of all sets (mode 1) or of the selected set (mode 0) into
// the record's open file and closes it: 1, or 0 when mode 0 finds no set.
int FnWriteSetDetails(ZovPrintOptions* options);
long FnPrintDlg(GkWin dlg, GkEvent* ev);
// Opens dialog 105 for all sets (mode 1) or the selected one (mode 0).
void setOpenPrintDialog(GkWin list, int16_t mode);
