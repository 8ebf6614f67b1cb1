// The certificate details and the printout of the certificate handling.
#pragma once

#include "guicommon/printopts.h"
#include "guikit/guikit.h"

// The print options of the program, allocated at its start.
extern ZovPrintOptions* cvPrintOptions;

// Writes the printout of the record's mode (1 the whole list, 2 the selected
// lines) into its open file and closes the file: 1, or 0 when a selected line
// had no entry (the printout stays unfinished).
int FnPrintCerts(ZovPrintOptions* options);
// Opens dialog 105 "Print Options" for the whole list (mode 1) or the
// selected lines (2) of the main window.
void cvOpenPrintDialog(GkWin main, int mode);
long FnCertPrintDlg(GkWin dlg, GkEvent* ev);
// Dialog 108 "Certificate - Details"; its data a CvDialogData.
long FnCertDetailsDlg(GkWin dlg, GkEvent* ev);
