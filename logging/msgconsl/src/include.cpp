// The console's "Include" window and its "Details for component" dialog: the
// categories of records shown per component, edited on a copy of the table
// that OK takes over.
#include <cstdio>
#include <cstring>

#include "../common/catmsg.h"
#include "console.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"

namespace {

// Lets the operator choose which record categories the console shows for each component. Opening
// the window copies console.components into the array edited; the list is drawn from that copy,
// and the details dialog changes one row of it. Only the window's OK copies the array back and
// refreshes the console, so Cancel and close simply leave the console's table as it was. Window
// and dialog both hold the refresh timer from create to destroy, and console.include marks that
// the window is open.
enum : int { INC_LIST = 1, INC_OK = 4, INC_CANCEL = 5, INC_HELP = 6 };
enum : int { CMP_OK = 1, CMP_CANCEL = 2, CMP_INFO = 3, CMP_ERROR = 4, CMP_FATAL = 5, CMP_INTERVENTION = 6, CMP_HELP = 10 };

// One shared copy is enough because openInclude lets only one window exist at a time. The dialog
// works through a pointer into this array.
ComponentSetting edited[kComponentRows];

// Only the value 1 counts as on, the same test that fncCheckInsert makes when it filters records.
char mark(int32_t flag) { return flag == 1 ? 'X' : ' '; }

// Rebuilds the list from the copy, so it also runs after the dialog's OK; the selection then
// returns to the first row.
void fillInclude(GkWin win) {
    GkWin list = gk_win_get_ctl(win, INC_LIST);
    xvt_list_clear(list);
    for (const ComponentSetting& row : edited) {
        char line[80];
        // The name is padded or cut to 16 characters, so the marks stand at offsets 18, 25, 32 and
        // 39 whatever the name: "API" with only error on has its X at 25.
        snprintf(line, sizeof line, "%-16.16s  %c      %c      %c      %c", row.name, mark(row.information),
                 mark(row.error), mark(row.fatal), mark(row.intervention));
        xvt_list_add(list, -1, line);
    }
    gk_list_set_sel(list, 0, true);
}

// The row of the copy whose name begins the selected line (fncGetComponentData).
ComponentSetting* fncGetComponentData(GkWin list) {
    char line[80] = "";
    int sel = gk_list_get_first_sel(list);
    if (sel >= 0) gk_list_get_elt(list, sel, line, sizeof line);
    for (ComponentSetting& row : edited)
        if (sel >= 0 && strncmp(line, row.name, strlen(row.name)) == 0) return &row;
    // Reached without a selection, when line is still empty, or when no name matches; the null
    // result makes openComponentDialog return without a dialog.
    FnLogCatMsg(53, 1, "msgconsl", "fncGetComponentData", 12, 12, line);
    return nullptr;
}

long componentDialog(GkWin dlg, GkEvent* ev) {
    // The pointer that openComponentDialog passed at creation; writing through it changes the
    // copy, not the table the console filters by.
    auto* row = reinterpret_cast<ComponentSetting*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE: {
            // The Include window already holds the timer, so this is a nested hold: the timer
            // restarts only when both have released theirs.
            holdTimer();
            gk_help_set_assoc(dlg, 4010, true);
            char title[80];
            snprintf(title, sizeof title, "Details for component '%s'", row->name);
            gk_vobj_set_title(dlg, title);
            gk_ctl_set_checked(gk_win_get_ctl(dlg, CMP_INFO), row->information == 1);
            gk_ctl_set_checked(gk_win_get_ctl(dlg, CMP_ERROR), row->error == 1);
            gk_ctl_set_checked(gk_win_get_ctl(dlg, CMP_FATAL), row->fatal == 1);
            gk_ctl_set_checked(gk_win_get_ctl(dlg, CMP_INTERVENTION), row->intervention == 1);
            break;
        }
        case GK_E_CONTROL:
            switch (ev->ctlId) {
                case CMP_INFO:
                case CMP_ERROR:
                case CMP_FATAL:
                // The handler flips the box itself; the row keeps its old flags until OK reads all
                // four boxes.
                case CMP_INTERVENTION: gk_ctl_set_checked(ev->ctl, !gk_ctl_is_checked(ev->ctl)); break;
                case CMP_OK:
                    row->information = gk_ctl_is_checked(gk_win_get_ctl(dlg, CMP_INFO)) ? 1 : 0;
                    row->error = gk_ctl_is_checked(gk_win_get_ctl(dlg, CMP_ERROR)) ? 1 : 0;
                    row->fatal = gk_ctl_is_checked(gk_win_get_ctl(dlg, CMP_FATAL)) ? 1 : 0;
                    row->intervention = gk_ctl_is_checked(gk_win_get_ctl(dlg, CMP_INTERVENTION)) ? 1 : 0;
                    // The list shows text made from the row, so it has to be rebuilt once the
                    // flags have changed.
                    if (console.include != 0) fillInclude(console.include);
                    gk_vobj_destroy(dlg);
                    break;
                case CMP_CANCEL: gk_vobj_destroy(dlg); break;
                case CMP_HELP: qrx_KVFX_DisplayTopic(dlg, ev); break;
                default: break;
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        case GK_E_DESTROY:
            // console.include is 0 when the window was destroyed first, and then there is no list
            // to give the focus to.
            if (console.include != 0) gk_set_focus(gk_win_get_ctl(console.include, INC_LIST));
            releaseTimer();
            break;
        default: break;
    }
    return 0;
}

void openComponentDialog(GkWin win) {
    ComponentSetting* row = fncGetComponentData(gk_win_get_ctl(win, INC_LIST));
    if (row == nullptr) return;
    if (gk_dlg_create_res(GK_MODAL, DLG_COMPONENT, componentDialog, reinterpret_cast<long>(row)) == 0 && !gk_app_ending())
        gk_dm_error("Can't open dialog");
}

// Sends the event a mouse click would send, so that keys and mouse run through the same
// GK_E_CONTROL branch.
void pressButton(GkWin win, int id) {
    GkEvent click;
    click.type = GK_E_CONTROL;
    click.ctlId = id;
    click.ctl = gk_win_get_ctl(win, id);
    click.ctlType = GK_CTL_BUTTON;
    click.action = GK_CA_CLICK;
    gk_dispatch_event(win, &click);
}

// Tab and Shift+Tab cycle through the list, OK, Cancel and Help.
void cycleFocus(GkWin win, GkWin from, bool back) {
    const int order[] = {INC_LIST, INC_OK, INC_CANCEL, INC_HELP};
    // A focus on none of the four controls counts as the list, so Tab then leads to OK.
    int at = 0;
    for (int i = 0; i < 4; ++i)
        if (gk_win_get_ctl(win, order[i]) == from) at = i;
    // Going back adds 3 instead of subtracting 1, which keeps the remainder from turning negative:
    // from the list, (0 + 3) % 4 = 3 is Help.
    at = back ? (at + 3) % 4 : (at + 1) % 4;
    gk_set_focus(gk_win_get_ctl(win, order[at]));
}

long includeWindow(GkWin win, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE:
            console.include = win;
            holdTimer();
            // Stays disabled while the window is open; the destroy branch enables it again.
            gk_menu_set_enabled(console.main, CMD_INCLUDE, false);
            gk_help_set_assoc(win, 4020, true);
            gk_help_set_menu_assoc(win, POPUP_INCLUDE_SELECTED, 104);
            gk_help_set_menu_assoc(win, CMD_INCLUDE_DETAILS, 104);
            // Must come before fillInclude, which reads only the copy. FnReadSettings has
            // allocated kComponentRows rows, the size copied here.
            memcpy(edited, console.components, sizeof edited);
            fillInclude(win);
            gk_set_focus(gk_win_get_ctl(win, INC_LIST));
            break;
        case GK_E_CONTROL:
            switch (ev->ctlId) {
                case INC_LIST:
                    if (ev->action == GK_CA_DBLCLICK) openComponentDialog(win);
                    break;
                case INC_OK:
                    // The table has to be replaced before refreshConsole, since the refill filters
                    // by it. The defaults file is written only when the program ends.
                    memcpy(console.components, edited, sizeof edited);
                    refreshConsole();
                    gk_vobj_destroy(win);
                    break;
                case INC_CANCEL: gk_vobj_destroy(win); break;
                case INC_HELP: qrx_KVFX_DisplayTopic(win, ev); break;
                default: break;
            }
            break;
        case GK_E_CHAR: {
            // The event's own control goes first; without one, the toolkit is asked for the focus.
            GkWin focus = ev->ctl != 0 ? ev->ctl : gk_get_focus();
            GkWin list = gk_win_get_ctl(win, INC_LIST);
            if (ev->key == GK_K_TAB || ev->key == GK_K_BACKTAB) {
                cycleFocus(win, focus, ev->key == GK_K_BACKTAB);
            } else if (ev->key == GK_K_ENTER) {
                if (focus == list || focus == 0) qrx_lbox_ret(win, ev, INC_LIST);
                else pressButton(win, gk_vobj_get_id(focus));
            } else if (ev->key == 'o' || ev->key == 'O') {
                pressButton(win, INC_OK);
            } else {
                qrx_escape(win, ev, INC_CANCEL);
            }
            break;
        }
        case GK_E_COMMAND:
            if (ev->command == CMD_INCLUDE_DETAILS) openComponentDialog(win);
            else gk_dispatch_event(gk_task_win(), ev);
            break;
        case GK_E_CLOSE: gk_vobj_destroy(win); break;
        case GK_E_DESTROY:
            console.include = 0;
            // The console window sets console.main to 0 when it is destroyed, so nothing is
            // enabled if it went first.
            if (console.main != 0) gk_menu_set_enabled(console.main, CMD_INCLUDE, true);
            releaseTimer();
            break;
        default: break;
    }
    return 0;
}

}  // namespace

void openInclude() {
    // A second request while the window is open does nothing, and without a console window there
    // is no parent for it.
    if (console.include != 0 || console.main == 0) return;
    if (gk_win_create_res(WIN_INCLUDE, console.main, includeWindow, 0) == 0 && !gk_app_ending())
        gk_dm_error("Can't open window");
}
