// The state of the bilateral key exchange program's main window and the
// relationship list it shows (control 1), with the functions that fill the
// list, keep its selection and report failed key record store calls.
#pragma once

#include <cstdint>

#include "bkemaint/bkedefs.h"
#include "bkemaint/bkequery.h"
#include "guikit/guikit.h"

// Rights bits of the main window state.
enum : int32_t { BKE_RIGHT_MAINTAIN = 1, BKE_RIGHT_APPROVE = 2, BKE_RIGHT_ALL_DEST = 4, BKE_RIGHT_OWN_APPROVE = 8 };

// User events of the main window.
enum : long { BKE_EV_REFRESH = 4712, BKE_EV_APPROVE_PREAG = 4716, BKE_EV_DELETE = 4717, BKE_EV_DELETE_ALL = 4718,
               BKE_EV_SUSPEND = 4719, BKE_EV_APPROVE_SUSPEND = 4720 };

enum : int { BKE_CTL_LIST = 1, BKE_CTL_HEAD1 = 2, BKE_CTL_HEAD2 = 3, BKE_CTL_STATUS = 4 };

struct bke_state_s {
    int32_t size;
    int32_t rights;
    bke_include_s* include;
    char lt[14];            // the user's logical terminal; blank with right 1403
    int32_t lookAheadDays;  // for keys to be exchanged
};

// The program's print options (from the start to the end).
extern print_opts_s* BkePrintOpts;
// 1 at the start; set when the address setting changes; the next fill lays
// the window out for it and clears it.
extern int BkeRelayout;

// Reads the print options and the settings of the defaults file, taking the
// defaults where an entry cannot be read (message 4310 when the file is
// unreadable): 0, or 1 when memory ran out.
int FnTakeProgramDefaults();
void FnFreeProgramDefaults();

extern "C" {

// Refills the list of window win from the include selection: 0 (failures are
// shown to the user).
int FnFillRecordsInit(bke_state_s* state, GkWin win);
// The list node of the first selected line, or null.
bke_list_s* FnGetLBData(GkWin win);
// A new list of the selected lines (own, correspondent, correspondent KMA),
// or null when nothing is selected or memory ran out.
bke_rel_s* FnGetSelected(GkWin win);
// Selects again the lines of the relationships of saved.
void FnRestoreSelection(GkWin win, bke_rel_s* saved);
// Reports a failed key record store call (code, its detail, a text) and
// refreshes the list of win (0: no window).
void fncErrorDatabase(int32_t code, int32_t detail, const char* text, GkWin win);

}  // extern "C"
