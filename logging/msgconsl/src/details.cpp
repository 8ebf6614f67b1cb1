// The console's "Message Details" window: one record with its whole text, and
// the full description of its message in the online help.
#include <cstdio>
#include <cstring>

#include "../common/catmsg.h"
#include "console.h"
#include "helpbind/helpbind.h"
#include "loglibry/loglibry.h"

namespace {

enum : int { BTN_DESCRIPTION = 1, BTN_CANCEL = 2, BTN_HELP = 3, TXT_STAMP = 7, TXT_COMPONENT = 8, TXT_CATEGORY = 9,
             TXT_TEXT = 10 };

const char* category(char c2) {
    switch (c2) {
        case 'E': return "Error";
        case 'F': return "Fatal error";
        case 'I': return "Information";
        default: return "<unknown type>";
    }
}

void fill(GkWin win, const DiagLogEntry& e) {
    char stamp[32];
    snprintf(stamp, sizeof stamp, "%s  %s", e.date, e.time);
    gk_vobj_set_title(gk_win_get_ctl(win, TXT_STAMP), stamp);
    const char* name = componentName(e.component);
    gk_vobj_set_title(gk_win_get_ctl(win, TXT_COMPONENT), name != nullptr ? name : "<unknown component>");
    gk_vobj_set_title(gk_win_get_ctl(win, TXT_CATEGORY), category(e.c2));
    gk_tx_add_par(gk_win_get_ctl(win, TXT_TEXT), e.text);
    // The component keeps the blanks of its five-character record field, so the comparison needs
    // "API" with two blanks. For other components the button is enabled when QrxCheckMsgLabel
    // returns 0 for the text.
    bool described = strcmp(e.component, "API  ") != 0 && QrxCheckMsgLabel(e.text, nullptr) == 0;
    gk_vobj_set_enabled(gk_win_get_ctl(win, BTN_DESCRIPTION), described);
    gk_set_focus(gk_win_get_ctl(win, BTN_CANCEL));
}

// Tab: Cancel to Help, Help to Description (when it can be used) or Cancel,
// anything else to Cancel.
void nextFocus(GkWin win, GkWin from) {
    GkWin cancel = gk_win_get_ctl(win, BTN_CANCEL), help = gk_win_get_ctl(win, BTN_HELP);
    GkWin description = gk_win_get_ctl(win, BTN_DESCRIPTION);
    if (from == cancel) gk_set_focus(help);
    else if (from == help && gk_vobj_is_enabled(description)) gk_set_focus(description);
    else gk_set_focus(cancel);
}

long detailsWindow(GkWin win, GkEvent* ev) {
    // The window's own copy of the record. It is null until GK_E_CREATE has stored it, as
    // openDetails creates the window with data 0, hence the null test before the description is
    // shown.
    auto* entry = reinterpret_cast<DiagLogEntry*>(gk_vobj_get_data(win));
    switch (ev->type) {
        case GK_E_CREATE: {
            console.details = win;
            // Paired with releaseTimer in GK_E_DESTROY. Holds are counted in console.timerHolds,
            // so a path that misses one of the two would leave the count wrong for the other
            // windows.
            holdTimer();
            gk_menu_set_enabled(console.main, CMD_DETAILS, false);
            gk_help_set_assoc(win, 4010, true);
            DiagLogEntry* shown = fncGetMsgStruct(gk_win_get_ctl(console.main, CONSOLE_LIST));
            // Copied because the selected entry belongs to the list of the current fill, and this
            // window must not depend on that list staying as it is.
            entry = shown != nullptr ? diagCopyEntry(*shown) : nullptr;
            if (entry == nullptr) {
                FnPostCatMsg(CATMSG_ERROR, 4000, nullptr);
                // The window data is still 0 here, so the destroy step passes null to
                // diagFreeEntry, which accepts it.
                gk_vobj_destroy(win);
                break;
            }
            gk_vobj_set_data(win, reinterpret_cast<long>(entry));
            fill(win, *entry);
            break;
        }
        case GK_E_CONTROL:
            if (ev->ctlId == BTN_DESCRIPTION && entry != nullptr) {
                int rc = qrx_KVFX_ShowFullDescription(entry->text, win);
                // A failure is only logged; the window stays open with the record's text.
                if (rc != 0)
                    QRXLog("ZUSYS", 12, rc, nullptr, 0, QRX_LOG_TRACE, 1, "msgconsl", "PB_DESCR", "", __FILE__, __LINE__,
                           "Unable to display full description (rc=%d)", rc);
            }
            if (ev->ctlId == BTN_HELP) qrx_KVFX_DisplayTopic(win, ev);
            if (ev->ctlId == BTN_CANCEL) gk_vobj_destroy(win);
            break;
        case GK_E_CHAR:
            if (ev->key == GK_K_TAB) nextFocus(win, ev->ctl);
            break;
        case GK_E_CLOSE: gk_vobj_destroy(win); break;
        case GK_E_DESTROY:
            diagFreeEntry(entry);
            // Cleared along with the free, so that no later event finds the freed entry in the
            // window data.
            gk_vobj_set_data(win, 0);
            // Lets openDetails create the window again, since it refuses while this handle is set.
            console.details = 0;
            // The console window may be gone already; its menu and list are touched only while its
            // handle is set, but the timer hold is given back either way.
            if (console.main != 0) {
                gk_menu_set_enabled(console.main, CMD_DETAILS, true);
                gk_menu_update(console.main);
                gk_set_focus(gk_win_get_ctl(console.main, CONSOLE_LIST));
            }
            releaseTimer();
            break;
        default: break;
    }
    return 0;
}

}  // namespace

void openDetails() {
    // One details window at a time, and none without the console window, whose selected line it
    // shows.
    if (console.details != 0 || console.main == 0) return;
    // A window that could not be created is reported only while the application is not ending.
    if (gk_win_create_res(WIN_DETAILS, console.main, detailsWindow, 0) == 0 && !gk_app_ending())
        gk_dm_error("Can't open window");
}
