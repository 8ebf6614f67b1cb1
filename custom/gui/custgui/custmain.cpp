// The customizer's main window 101: the groups the user may customize, the
// items of the selected group and the opening of an item's dialog, with the
// Save and Report commands.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "alarmdb/alarmdb.h"
#include "custgui.h"
#include "fnctrace/fnctrace.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "profilib/defaults.h"
#include "rdx/sqlcode.h"

namespace {

// Events of the window arrive in FnMainWindow, which sends button clicks, list selections and menu
// commands to the functions above it. One InitDlg record, allocated at creation and kept as the
// window's data, carries the selected group, the item text and the two alarm lists to the item
// dialogs. The table kGroups fills both list boxes and also maps a selected text back to a dialog
// number, for which dialogHandler supplies the handler. FnFillLB2 has to set init->group before
// FnGetDialogSysConf can find an item.
constexpr char kComponent[] = "CUSTM";
enum : int { CTL_DISPLAY = 1, CTL_GROUPS = 3, CTL_ITEMS = 4, CTL_CONFIGURE = 5 };
enum : long { CMD_SAVE = 1002, CMD_REPORT = 1004 };
constexpr int kReportDialog = 163;

// The text is both the list line and the search key. FnGetDialogSysConf compares by prefix and
// keeps the last match, so within a group no text may begin with another one's text.
struct Item {
    const char* text;
    int dialog;  // resource of the dialog that edits it; 161 is the host link window
};

// A group is listed only when UFMCheckRight answers 0 for its right; its number is what FnFillLB2
// stores in init->group.
struct Group {
    const char* text;
    int32_t right;
    int32_t number;
    std::vector<Item> items;
};

const Group kGroups[] = {
    {"Routing", 201, CUST_GROUP_ROUTING, {{"Queues", 120}, {"Fields", 123}, {"Constants", 124}, {"Conditions", 125}}},
    {"Component data", 202, CUST_GROUP_COMPONENT, {{"ZIBOL Link", 161}, {"SWIFT ZOV", 118}, {"Automatic Print", 106}}},
    {"System configuration", 203, CUST_GROUP_SYSCONF,
     {{"Alarms", 130}, {"Currency Codes", 166}, {"Date Format", 103}, {"Default Printer", 158},
      {"Destination Checking", 172}, {"Message Print Separator", 107}, {"Logging Level", 105}}},
};

// The dialogs of the items: each item Part registers its handler here; an
// item without one cannot be opened yet.
GkHandler dialogHandler(int dialog) {
    // The result may be null for a number that FnSysParamHandler does not know, so callers test it
    // before they create anything.
    switch (dialog) {
    case 106: return FnDlgAutoPrint;
    case 120: return FnDlgQueues;
    case 123: return FnDlgFields;
    case 124: return FnDlgConstants;
    case 125: return FnDlgConditions;
    case 130: return FnDlgAlarms;
    case 118: return FnDlgZOV;
    case 161: return FnWinZlink;
    case 166: return FnDlgCurrency;
    case 163: return FnDlgReport;
    default: return FnSysParamHandler(dialog);
    }
}

// text begins with prefix, compared over the prefix's own length.
bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Null for a number outside the table, such as the 0 that a fresh InitDlg holds until FnFillLB2
// has succeeded.
const Group* groupOf(int32_t number) {
    for (const Group& g : kGroups)
        if (g.number == number) return &g;
    return nullptr;
}

void notFound() {
    FnShowError(4014, 0);
    CustTrace(1, "FnGetDialogSysConf", "Can't open dialog; selected item not found");
}

// False makes FnMainWindow end the application. The record is attached to the window before the
// alarm lists are read, so that destroyMainWindow can still find and free it after a failed read.
bool createMainWindow(GkWin win) {
    gk_help_set_assoc(win, 2000, true);
    gk_help_set_menu_assoc(win, CMD_SAVE, 2001);
    gk_help_set_menu_assoc(win, CMD_REPORT, 2002);
    qrx_KVFX_Create("Help on ZIBOL Customizer", "custgui.hlp", win);

    char title[51] = "";
    gk_vobj_get_title(win, title, sizeof title);
    char extended[151] = "";
    if (QRXWinTitle(title, extended, sizeof extended) == 0) gk_vobj_set_title(win, extended);
    qrx_xvt_Icon(win, const_cast<char*>("Customizer"), 0, 0, nullptr);

    auto* init = static_cast<InitDlg*>(std::calloc(1, sizeof(InitDlg)));
    if (init == nullptr) {
        FnShowError(4002, 0);
        CustTrace(1, "FnMainWindow", "Cannot allocate memory");
        return false;
    }
    gk_vobj_set_data(win, reinterpret_cast<long>(init));
    init->mainWindow = win;
    // Display mode loses the Save command here; its Configure button is disabled in FnFillLB2.
    if (!CustFullMode()) {
        gk_menu_set_enabled(win, CMD_SAVE, false);
        gk_menu_update(win);
        init->displayOnly = 1;
    }
    init->slistADT = xvt_slist_create();
    init->slistQEDT = xvt_slist_create();
    const int32_t alarms = SqlReadADT(init->slistADT);
    // "Not found" only means an empty table. The events are read only when the alarms did not
    // fail; otherwise their code stays 0 and the check below reports the alarm code alone.
    const int32_t events = alarms == 0 || alarms == RDX_SQL_NOT_FOUND ? SqlReadQEDT(init->slistQEDT) : 0;
    if ((alarms != 0 && alarms != RDX_SQL_NOT_FOUND) || (events != 0 && events != RDX_SQL_NOT_FOUND)) {
        CustTrace(1, "FnMainWindow", "SqlReadADT() returned %d, SqlReadQEDT() returned %d", alarms, events);
        FnShowError(6754, 0);
        return false;
    }
    FnFillLB1(win, init);
    gk_set_focus(gk_win_get_ctl(win, CTL_GROUPS));
    return true;
}

void destroyMainWindow(GkWin win) {
    gk_help_set_assoc(win, 0, true);
    auto* init = reinterpret_cast<InitDlg*>(gk_vobj_get_data(win));
    if (init != nullptr) {
        // The lists go with the program's end.
        FnFreeSlistADT(init->slistADT);
        xvt_slist_destroy(init->slistADT);
        FnFreeSlistQEDT(init->slistQEDT);
        xvt_slist_destroy(init->slistQEDT);
        std::free(init);
        // Clearing the data makes any later event see a null record instead of freed memory.
        gk_vobj_set_data(win, 0);
    }
    qrx_KVFX_Destroy();
}

}  // namespace

void FnFillLB1(GkWin win, InitDlg* init) {
    QRXFuncTrace trace(kComponent, "FnFillLB1", __FILE__, __LINE__);
    GkWin groups = gk_win_get_ctl(win, CTL_GROUPS);
    for (const Group& g : kGroups) {
        const int32_t answer = UFMCheckRight(g.right, CustUser);
        if (answer == 0)
            xvt_list_add(groups, -1, g.text);
        else
            CustTrace(4, "FnFillLB1", "UFMCheckRight(%d) returned %d", g.right, answer);
    }
    // The list position is not the group number: a user holding only right 202 gets "Component
    // data" at position 0 with number 3. Without any right the list stays empty and init->group
    // stays 0.
    if (gk_list_count(groups) > 0) {
        gk_list_set_sel(groups, 0, true);
        FnFillLB2(win, init);
    }
}

int FnFillLB2(GkWin win, InitDlg* init) {
    QRXFuncTrace trace(kComponent, "FnFillLB2", __FILE__, __LINE__);
    char selected[101] = "";
    gk_list_get_sel_text(gk_win_get_ctl(win, CTL_GROUPS), selected, sizeof selected);
    GkWin items = gk_win_get_ctl(win, CTL_ITEMS);
    const Group* group = nullptr;
    // Here the table text must begin with the selected text. The test for an empty selection is
    // needed because a prefix of length 0 would match every group.
    for (const Group& g : kGroups)
        if (selected[0] != '\0' && startsWith(g.text, selected)) group = &g;
    // Cleared before the group is checked, so a failed lookup leaves no items of the previous
    // group on show.
    xvt_list_clear(items);
    if (group == nullptr) {
        FnShowError(4014, 0);
        CustTrace(1, "FnFillLB2", "Can't open dialog; selected item not found");
        return 8;
    }
    for (const Item& i : group->items) xvt_list_add(items, -1, i.text);
    init->group = group->number;
    const bool any = gk_list_count(items) > 0;
    if (any) gk_list_set_sel(items, 0, true);
    gk_vobj_set_enabled(gk_win_get_ctl(win, CTL_DISPLAY), any);
    gk_vobj_set_enabled(gk_win_get_ctl(win, CTL_CONFIGURE), any && CustFullMode());
    return 0;
}

int FnGetDialogSysConf(GkWin win, InitDlg* init) {
    QRXFuncTrace trace(kComponent, "FnGetDialogSysConf", __FILE__, __LINE__);
    // While the host link window is open, no other item can be opened; the call returns without a
    // message and leaves init->item as it was.
    if (CustHostLinkWindowOpen) return 0;
    gk_list_get_sel_text(gk_win_get_ctl(win, CTL_ITEMS), init->item, sizeof init->item);
    init->mainWindow = win;
    if (init->group == 2) return 0;
    const Group* group = groupOf(init->group);
    const Item* item = nullptr;
    // With group 4 and the text "Alarms" the search yields dialog 130, and dialogHandler then
    // returns FnDlgAlarms.
    if (group != nullptr)
        for (const Item& i : group->items)
            if (init->item[0] != '\0' && startsWith(init->item, i.text)) item = &i;
    if (item == nullptr) {
        notFound();
        return 0;
    }
    GkHandler handler = dialogHandler(item->dialog);
    // The host link is an ordinary window under the task window, not a modal dialog, so control
    // comes back while it is still open. It holds the pointer init, which lives until the main
    // window is destroyed. The early return also skips the focus change below.
    if (item->dialog == 161) {
        if (handler == nullptr || gk_win_create_res(161, gk_task_win(), handler, reinterpret_cast<long>(init)) == 0) {
            FnShowError(4015, 0);
            CustTrace(1, "FnGetDialogSysConf", "Can't open window");
        }
        return 0;
    }
    // A missing handler and a failed creation end in the same message. The modal call returns once
    // the dialog has closed, and the focus then goes back to the item list.
    if (handler == nullptr || gk_dlg_create_res(GK_MODAL, item->dialog, handler, reinterpret_cast<long>(init)) == 0) {
        FnShowError(4014, 0);
        CustTrace(1, "FnGetDialogSysConf", "Can't open dialog");
    }
    gk_set_focus(gk_win_get_ctl(win, CTL_ITEMS));
    return 0;
}

void FnMainMenuCommand(GkWin win, GkEvent* ev) {
    auto* init = reinterpret_cast<InitDlg*>(gk_vobj_get_data(win));
    switch (ev->command) {
    case CMD_SAVE:
        // Only the result 1 brings the success note; for other results nothing more is shown here.
        if (init != nullptr && FnSave(win, init) == 1) FnShowNote(6653, 0);
        break;
    case CMD_REPORT:
        // A report is refused while changes are unsaved, that is in state CUST_CHANGED.
        if (CustState != CUST_UNCHANGED && CustState != CUST_SAVED) {
            FnShowError(6730, 0);
            break;
        }
        if (GkHandler handler = dialogHandler(kReportDialog);
            handler == nullptr || gk_dlg_create_res(GK_MODAL, kReportDialog, handler, win) == 0)
            FnShowError(4014, 0);
        break;
    default: break;  // the help menu: the kit's own handling
    }
}

long FnMainWindow(GkWin win, GkEvent* ev) {
    auto* init = reinterpret_cast<InitDlg*>(gk_vobj_get_data(win));
    switch (ev->type) {
    case GK_E_CREATE:
        if (!createMainWindow(win)) gk_app_destroy();
        break;
    case GK_E_CONTROL:
        // Control events can do nothing before the record exists or after it has been freed.
        if (init == nullptr) break;
        if (ev->ctlId == CTL_DISPLAY && ev->action == GK_CA_CLICK) {
            // Set before the call, because the dialog receives the record itself and reads the
            // flag from it.
            init->displayOnly = 1;
            FnGetDialogSysConf(win, init);
        } else if (ev->ctlId == CTL_CONFIGURE && ev->action == GK_CA_CLICK) {
            init->displayOnly = 0;
            FnGetDialogSysConf(win, init);
        } else if (ev->ctlId == CTL_GROUPS && ev->action == GK_CA_SELECT) {
            FnFillLB2(win, init);
        } else if (ev->ctlId == CTL_ITEMS && ev->action == GK_CA_DBLCLICK) {
            FnGetDialogSysConf(win, init);
        }
        break;
    case GK_E_COMMAND:
        if (init != nullptr) init->mainWindow = win;
        FnMainMenuCommand(win, ev);
        break;
    case GK_E_UPDATE: gk_dw_clear(win, GK_COLOR_BACKGROUND); break;
    // Closing is left to FnExit; the record is released only when the destroy event arrives.
    case GK_E_CLOSE: FnExit(win); break;
    case GK_E_DESTROY:
        destroyMainWindow(win);
        gk_app_destroy();
        break;
    default: break;
    }
    return 0;
}
