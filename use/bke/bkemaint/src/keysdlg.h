// The bilateral keys dialog (105) of one relationship and the two small
// dialogs it opens: the manual key (108) and the new valid-from date of a
// future key (109). Changes stay in the dialog's memory until its "Save".
#pragma once

#include <cstdint>

#include "guikit/guikit.h"
#include "keylines.h"

// Controls of dialog 105 beyond those of the key list helpers.
enum : int {
    BKE_KEYS_SAVE = 1,
    BKE_KEYS_CANCEL = 2,
    BKE_KEYS_HELP = 4,
    BKE_KEYS_COR_DEST = 10,
    BKE_KEYS_OWN_DEST = 11,
    BKE_KEYS_COR_KMA = 12,
    BKE_KEYS_OWN_KMA = 13,
    BKE_KEYS_OWN_COUNTER = 22,
    BKE_KEYS_PLUS_ONE = 23,
    BKE_KEYS_RESET = 24,
    BKE_KEYS_COR_COUNTER = 26,
    BKE_KEYS_PREAG_GROUP = 29,
    BKE_KEYS_PREAG_1 = 30,
    BKE_KEYS_PREAG_2 = 31,
    BKE_KEYS_STATUS = 33,
};

// Opens dialog 105 for the first selected relationship of the main window:
// true when its "Save" asks for the distribution of the record.
bool FnOpenKeysDialog(GkWin main);
long FnKeysDlgEvent(GkWin dlg, GkEvent* ev);

// Dialog 108, its data the exchange area.
long FnManualKeyDlgEvent(GkWin dlg, GkEvent* ev);

// Dialog 109, its data the change date record.
struct bk_chdate_s {
    char key_type[11];
    char date[7];       // YYMMDD
    int32_t cancelled;
};
long FnChangeDateDlgEvent(GkWin dlg, GkEvent* ev);
