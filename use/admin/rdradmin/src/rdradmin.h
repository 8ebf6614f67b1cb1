// What the main window and the dialogs of the card reader maintenance share:
// the entries of the listed readers, the refresh of the list, the traces of a
// failed database call, and the dialog handlers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "guikit/guikit.h"
#include "usetabls/zovrecs.h"

// One listed reader, its texts zero-terminated.
struct RdrEntry {
    char name[9];
    char type[4];
    char serial[7];
    char text8[9];
    int16_t comPort;
    int16_t lineSpeed;
    unsigned char dataBits, parity;
    unsigned char stopBits;
    char status[12];  // "available" or "blacklisted"
    char location[41];
    char swVersion[4];
    char hwVersion[3];
    char stkDate[7];
    char rsaDate[7];
    char host[256];
    uint16_t tcpPort;
};

extern GkWin rdrMain;

// Reads the readers into the list and the entries: 0; 4 database error; 8 no
// memory; 12 a list control error.
short FnRefreshLB(GkWin win);
// FnRefreshLB with its error box.
void rdrRefreshShown(GkWin win);
// The entry of the name (trailing blanks ignored), or null.
RdrEntry* FnGetRDRPtr(const char* name);
// The selected lines of the main list, in list order.
std::vector<std::string> rdrSelectedLines();
// Trace 3050 of the second catalogue: "<code>, function '<call>'".
void rdrTraceSql(const char* function, long code, const char* call);
// Today as YYMMDD into date (6 characters, no terminator).
void rdrToday(char* date);

// The request of dialogs 105 and 106.
enum : int32_t { RDR_NEW = 7, RDR_SELECTED = 8, RDR_ONE = 9, RDR_BL_DETAILS = 3, RDR_BL_SELECTED = 4 };
struct RdrRequest {
    GkWin parent;
    int32_t mode;
    GkWin details;    // dialog 106 from dialog 105: the details dialog
    RdrEntry* entry;  // and the entry it shows
};

long DLG_DETAILS_RDR_eh(GkWin dlg, GkEvent* ev);
long DLG_PORT_eh(GkWin dlg, GkEvent* ev);
long DLG_TEST_eh(GkWin dlg, GkEvent* ev);
long DLG_BLACKLIST_eh(GkWin dlg, GkEvent* ev);
