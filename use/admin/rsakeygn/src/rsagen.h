// Dialog 102 of rsakeygn and its operations.
#pragma once

#include "guikit/guikit.h"

long FnGenerateDlg(GkWin dlg, GkEvent* ev);
// The readers into list 6 (the first selected and its number shown): 0, 4
// none, 8 database error.
short FnFillNickCB(GkWin dlg);
short FnSelectSCR(GkWin dlg);
// The generation on the chosen reader: 0, 100, 500, a reader or an SQL code;
// errorText (CR_ERROR_TEXT_SIZE bytes) receives the text of a failure.
short FnDoGenerate(GkWin dlg, char* errorText);
// Today's UTC date as DDMMYY (6 characters, no terminator).
void FnGetDateDDMMYY(char* date);
