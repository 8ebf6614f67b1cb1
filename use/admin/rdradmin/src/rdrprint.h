// The printout of the card readers: dialog 104 "Print Options".
#pragma once

#include "guicommon/printopts.h"
#include "guikit/guikit.h"

enum : int16_t { RDR_PRINT_ALL = 5, RDR_PRINT_SELECTED = 6 };

// Writes the printout of the record's kind into its open file and closes it:
// 1, or 0 when a selected row had no entry.
int FnPrintRdrFile(ZovPrintOptions* options);
long DLG_PRINT_eh(GkWin dlg, GkEvent* ev);
// Opens dialog 104 on the record for all readers or the selected ones.
void rdrOpenPrintDialog(ZovPrintOptions* options, GkWin main, int16_t kind);
