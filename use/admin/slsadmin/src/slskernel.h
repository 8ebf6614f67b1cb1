// The kernel version and technology flag requests of a destination (dialogs
// 103 and 104).
#pragma once

#include "guikit/guikit.h"

// The request record of dialogs 103 and 104: their parent (the main window)
// first.
struct SlsRequest {
    GkWin parent;
    int declined;         // the operator declined to send the kernel request
    char date[9];         // "dd/mm/yy"
    char time[6];         // "hh:mm"
    char version[2];      // new kernel version
    char technology[4];   // "ICC" or "PT"
    char destination[9];
    char usof[17];
    char storedUsof[17];  // the USOF stored for the destination ("" when none)
    char error[320];
};

int FnFillDestCB(GkWin dlg, int ctl);
int FnShowUSOF(const char* destination, GkWin dlg, char* stored);
// 0, 3255 (not a valid date from 1900 to 2500) or 3291 (before today).
int FnCheckActivationDate(const char* year, const char* month, const char* day);
int FnIsLeapYear(int year);
// 0 done (or the operator declined), 8 database error, else the request
// library's result.
int FnDoUpdKernel(GkWin dlg, SlsRequest* r);
int FnDoChangeTech(GkWin dlg, SlsRequest* r);
