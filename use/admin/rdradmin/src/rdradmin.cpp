// rdradmin: the maintenance of the secure card readers. Started and ended by
// the frame of the ZOV operator programs; rights 901 (new, test, delete) and
// 902 (blacklist), of which one suffices. Window 101 lists the readers of the
// card reader table in ascending serial numbers.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "fnctrace/fnctrace.h"
#include "guicommon/catmsg.h"
#include "guicommon/printopts.h"
#include "guicommon/zovframe.h"
#include "guihelpr/guihelpr.h"
#include "loglibry/zaru.h"
#include "osfacet/setidguard.h"
#include "rdradmin.h"
#include "rdrprint.h"
#include "rdx/sqlcode.h"
#include "usetabls/readers.h"

// Shows the card reader table as a list window and runs the menu commands on its selected rows.
// The frame drives it through kProgram, calling the window handler, the menu handler and the print
// option steps. FnRefreshLB reads the table into entries and writes one list row for each; later
// actions go the other way, taking the name from the first 8 columns of a selected row and finding
// its entry with FnGetRDRPtr. This handle is set on window creation and zeroed on destruction, and
// the menu and rdrSelectedLines do nothing while it is 0.
GkWin rdrMain = 0;

namespace {

const char kSource[] = "tpzcrcrh";
// Owned here: extraSteps allocates it, the print dialogs borrow it and shutdownExtras frees it.
ZovPrintOptions* printOptions = nullptr;
// One element for each list row, in the same order. A refresh empties and refills it, so pointers
// into it do not outlive a refresh.
std::vector<RdrEntry> entries;

void frameError(int number, void* insert) { FnPostCatMsg(CAT_MSG_ERROR, number, insert); }

int extraSteps() {
    printOptions = zov_print_options_alloc();
    if (printOptions != nullptr) return ZOV_EXTRA_OK;
    FnPostCatMsg(CAT_MSG_ERROR, 4002, nullptr);
    return ZOV_EXTRA_END;
}

void shutdownExtras() {
    zov_print_options_free(printOptions);
    printOptions = nullptr;
}

// Turns a blank-padded field, which may lack a terminator, into a C string. The target needs n + 1
// bytes. "AB" followed by six blanks gives "AB", an all-blank field gives an empty string, and
// leading blanks stay.
void copyTrimmed(char* out, const char* field, size_t n) {
    size_t len = strnlen(field, n);
    while (len > 0 && field[len - 1] == ' ') --len;
    std::memcpy(out, field, len);
    out[len] = '\0';
}

void fillEntry(RdrEntry& e, const rdr_tab1_s& r) {
    // The memcpy calls below write no terminators, so fields later read as strings, such as type
    // and serial, rely on this zeroing.
    e = RdrEntry{};
    copyTrimmed(e.name, r.rdr_name, 8);
    std::memcpy(e.type, r.rdr_type, 3);
    std::memcpy(e.serial, r.rdr_no, 6);
    copyTrimmed(e.text8, r.rdr_var_8.data, 8);
    e.comPort = r.com_port;
    e.lineSpeed = r.line_speed;
    e.dataBits = r.line_params[0];
    e.parity = r.line_params[1];
    e.stopBits = r.line_params[2];
    // A reader counts as blacklisted once rdr_ref_3 holds something other than four blanks or a
    // leading zero byte.
    std::snprintf(e.status, sizeof e.status, "%s",
                  std::memcmp(r.rdr_ref_3, "    ", 4) != 0 && r.rdr_ref_3[0] != '\0' ? "blacklisted" : "available");
    copyTrimmed(e.location, r.rdr_descr, 40);
    copyTrimmed(e.swVersion, r.rdr_info_3, 3);
    copyTrimmed(e.hwVersion, r.rdr_info_2, 2);
    std::memcpy(e.stkDate, r.rdr_ref_4, 6);
    std::memcpy(e.rsaDate, r.rdr_ref_5, 6);
    copyTrimmed(e.host, r.rdr_host, sizeof r.rdr_host);
    // The cast keeps the low 16 bits, so a port held as -25536 would come out as 40000.
    e.tcpPort = static_cast<uint16_t>(r.tcp_port);
}

// The columns have fixed widths because the name is later cut out of the row by position. Names
// are right-aligned: "RDR1" becomes four blanks and "RDR1", which is why FnGetRDRPtr also strips
// leading blanks. The six date digits are split in pairs, so 240315 shows as 24.03.15, and a
// location is cut to 18 characters.
std::string rowText(const RdrEntry& e) {
    char line[160];
    std::snprintf(line, sizeof line, "%8.8s      %3.3s      %18.18s      %3.3s      %2.2s      %2.2s.%2.2s.%2.2s      "
                  "%2.2s.%2.2s.%2.2s",
                  e.name, e.type, e.location, e.swVersion, e.hwVersion, e.stkDate, e.stkDate + 2, e.stkDate + 4,
                  e.rsaDate, e.rsaDate + 2, e.rsaDate + 4);
    return line;
}

// 1008 for the first selected row: 0, or 8 without its entry.
short FnSetBlacklistItem(GkWin win) {
    const std::vector<std::string> lines = rdrSelectedLines();
    if (lines.empty()) return 0;
    const RdrEntry* e = FnGetRDRPtr(lines[0].substr(0, 8).c_str());
    if (e == nullptr) return 8;
    // The item needs right 902, a type other than BCR and a reader not yet blacklisted. With
    // several rows selected, the first alone decides.
    gk_menu_set_enabled(win, 1008, std::strcmp(e->type, "BCR") != 0 && zov_right_held(902) &&
                                       std::strcmp(e->status, "blacklisted") != 0);
    gk_menu_update(win);
    return 0;
}

// Deletes the selected readers: 0, or the code of the failed delete.
long FnDoDelete(GkWin) {
    QRXFuncTrace ft("", "FnDoDelete", kSource, __LINE__);
    for (const std::string& line : rdrSelectedLines()) {
        const RdrEntry* e = FnGetRDRPtr(line.substr(0, 8).c_str());
        if (e == nullptr) return 0;
        rdr_tab1_s row{};
        // The key goes back to its table form, padded with blanks to 8 and without a terminator.
        // The name fits, since fillEntry copied at most 8 characters.
        std::memset(row.rdr_name, ' ', 8);
        std::memcpy(row.rdr_name, e->name, std::strlen(e->name));
        const std::string serial = e->serial;
        // The first failure ends the loop, so readers earlier in the selection have already been
        // through their delete call.
        if (const long sql = delete_rdr(&row); sql != 0) {
            rdrTraceSql("FnDoDelete", sql, "delete_rdr");
            return sql;
        }
        userlog(101, "RDRADMIN", "delete_rdr", zov_user_id(), ("Deleted card reader " + serial).c_str());
    }
    return 0;
}

// Runs a modal dialog that receives its request as a long holding the pointer. The request belongs
// to this function and is freed once the create call returns, so the handler must not keep the
// pointer beyond the dialog.
void runDialog(int resId, GkHandler handler, int32_t mode) {
    auto* request = static_cast<RdrRequest*>(gk_mem_zalloc(sizeof(RdrRequest)));
    if (request == nullptr) {
        FnPostCatMsg(CAT_MSG_ERROR, 4002, nullptr);
        return;
    }
    *request = RdrRequest{rdrMain, mode, 0, nullptr};
    if (gk_dlg_create_res(GK_MODAL, resId, handler, reinterpret_cast<long>(request)) == 0)
        gk_dm_error("Can't open dialog");
    gk_mem_free(request);
}

void menu(GkWin, long command) {
    if (rdrMain == 0) return;
    switch (command) {
        case 1002: runDialog(105, DLG_DETAILS_RDR_eh, RDR_NEW); break;
        case 1003: rdrOpenPrintDialog(printOptions, rdrMain, RDR_PRINT_ALL); break;
        case 1007: rdrOpenPrintDialog(printOptions, rdrMain, RDR_PRINT_SELECTED); break;
        case 1004:
            if (gk_dlg_create_res(GK_MODAL, 102, DLG_TEST_eh, 0) == 0) gk_dm_error("Can't open dialog");
            break;
        case 1006: runDialog(105, DLG_DETAILS_RDR_eh, RDR_SELECTED); break;
        case 1008: runDialog(106, DLG_BLACKLIST_eh, RDR_BL_SELECTED); break;
        case 1009: {
            char text[352] = {};
            FnGetCatMsg(3076, text, nullptr);
            const int answer = gk_dm_ask("No", "Yes", nullptr, text);
            // Answer 1 is "Yes"; 0 leaves the table untouched.
            if (answer == 1) {
                if (FnDoDelete(rdrMain) != 0) {
                    FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
                } else {
                    FnPostCatMsg(CAT_MSG_NOTE, 3051, nullptr);
                }
                // Refreshes after a failure too, because part of the selection may be gone by
                // then.
                rdrRefreshShown(rdrMain);
            } else if (answer != 0) {
                gk_dm_error("Invalid return from xvt_dm_post_ask");
            }
            break;
        }
        case 1011: rdrRefreshShown(rdrMain); break;
        default: break;
    }
}

long mainWindow(GkWin win, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE:
            // Must precede the refresh: setting the blacklist item reads the selection through
            // rdrMain and would find none while it is 0.
            rdrMain = win;
            zov_main_window_create(win, 16000, "Card Reader Maintenance - Help", "rdradmin.hlp");
            rdrRefreshShown(win);
            gk_set_focus(gk_win_get_ctl(win, 1));
            // Follows the refresh, which switches items on. Nothing here enables 1002 or 1009
            // again, so disabling them once is enough.
            if (!zov_right_held(901))
                for (long item : {1002L, 1004L, 1009L}) gk_menu_set_enabled(win, item, false);
            // Also covers an empty list, where the refresh returns before it reaches
            // FnSetBlacklistItem.
            if (!zov_right_held(902)) gk_menu_set_enabled(win, 1008, false);
            gk_menu_update(win);
            return 0;
        case GK_E_DESTROY: rdrMain = 0; break;
        case GK_E_CONTROL:
            if (ev->ctlId != 1) break;
            gk_menu_set_enabled(win, 1005, gk_list_get_sel_count(ev->ctl) > 0);
            gk_menu_update(win);
            if (ev->action == GK_CA_DBLCLICK) {
                runDialog(105, DLG_DETAILS_RDR_eh, RDR_ONE);
            } else if (gk_list_get_sel_count(ev->ctl) > 0 && FnSetBlacklistItem(win) != 0) {
                gk_dm_error("Internal error");
            }
            return 0;
        default: break;
    }
    // Reached by events other than creation and those of the list control, including destruction.
    zov_main_window_event(win, ev, 1);
    return 0;
}

const ZovRight kRights[] = {{901, false}, {902, false}};
const ZovHelpTopic kTaskHelp[] = {{1001, 16000}, {1002, 2}, {1003, 3}, {1004, 1123}, {1005, 16000}, {1006, 5},
                                  {1007, 6},     {1008, 7}, {1009, 9}, {1010, 16000}, {1011, 13},   {32450, 16000}};

// The table of callbacks and settings that main hands to the frame. The help topic count follows
// its array, but rightCount is a literal and must change together with kRights.
const ZovProgram kProgram = {
    .name = "rdradmin",
    .title = "Card Reader Maintenance",
    .usage = "usage: rdradmin\n"
             "The maintenance of the secure card readers: lists, adds, tests, blacklists and\n"
             "deletes card readers. Needs right 901 or 902. Runs in a process of a ZIBOL\n"
             "instance and takes no arguments. Without a display it ends with 1; set DISPLAY,\n"
             "or QT_QPA_PLATFORM=offscreen for a run without a screen.\n",
    .messages = {FnOpenCatalogs, FnCloseCatalogs, frameError, nullptr},
    .rights = kRights,
    .rightCount = 2,
    .alternatives = true,
    .sqlStep = ZOV_SQL_AFTER_RIGHTS,
    .extraSteps = extraSteps,
    .shutdownExtras = shutdownExtras,
    .extrasFirst = true,
    .closeCatalogsAlways = true,
    .mainWindow = mainWindow,
    .menu = menu,
    .taskHelp = kTaskHelp,
    .taskHelpCount = sizeof kTaskHelp / sizeof kTaskHelp[0],
};

}  // namespace

// Records which database call failed and with what code, for example "-911, function
// 'delete_rdr'". The message boxes shown to the operator carry neither, so callers log here before
// they return their own code.
void rdrTraceSql(const char* function, long code, const char* call) {
    char insert[96];
    std::snprintf(insert, sizeof insert, "%d, function '%s'", static_cast<int>(code), call);
    FnLogCatMsg(3050, 1, kSource, function, 12, static_cast<short>(code), insert);
}

// Writes exactly six bytes, YYMMDD in local time, with no terminator; the caller supplies one if
// it needs a string. On 15 March 2024 tm_year is 124 and tm_mon is 2, which gives 240315.
void rdrToday(char* date) {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char s[40];
    std::snprintf(s, sizeof s, "%02d%02d%02d", t.tm_year % 100, t.tm_mon + 1, t.tm_mday);
    std::memcpy(date, s, 6);
}

// Returns copies of the selected rows in list order, so callers can go on using them when the list
// changes.
std::vector<std::string> rdrSelectedLines() {
    std::vector<std::string> out;
    if (rdrMain == 0) return out;
    GkWin list = gk_win_get_ctl(rdrMain, 1);
    const int n = gk_list_count(list);
    for (int i = 0; i < n; ++i)
        if (gk_list_is_sel(list, i)) {
            // Larger than the 160 bytes of rowText, so a row is not cut.
            char text[200] = {};
            gk_list_get_elt(list, i, text, sizeof text);
            out.emplace_back(text);
        }
    return out;
}

// Strips blanks on both sides, then searches for an exact match. The result points into entries
// and is valid until the next refresh; it is null when no reader has that name.
RdrEntry* FnGetRDRPtr(const char* name) {
    std::string n(name);
    while (!n.empty() && n.back() == ' ') n.pop_back();
    while (!n.empty() && n.front() == ' ') n.erase(0, 1);
    for (RdrEntry& e : entries)
        if (n == e.name) return &e;
    return nullptr;
}

// Rebuilds the list and entries from the table. Returns 0, 4 after a failed database call or 12
// after a failed list operation; rdrRefreshShown turns these into messages.
short FnRefreshLB(GkWin win) {
    QRXFuncTrace ft("", "FnRefreshLB", kSource, __LINE__);
    for (long item : {1003L, 1004L, 1005L}) gk_menu_set_enabled(win, item, true);
    // The loop above enabled 1004 regardless of rights, so right 901 is applied again.
    if (!zov_right_held(901)) gk_menu_set_enabled(win, 1004, false);
    gk_menu_update(win);
    GkWin list = gk_win_get_ctl(win, 1);
    // Read before the clear, which drops the selection.
    const int selected = gk_list_get_first_sel(list);
    if (!xvt_list_clear(list)) return 12;
    short count = 0;
    if (const long sql = get_rdr_count(&count); sql != 0) {
        rdrTraceSql("FnRefreshLB", sql, "get_rdr_count");
        return 4;
    }
    entries.clear();
    if (count <= 0) {
        for (long item : {1003L, 1004L, 1005L}) gk_menu_set_enabled(win, item, false);
        gk_menu_update(win);
        return 0;
    }
    entries.reserve(static_cast<size_t>(count));
    rdr_tab1_s row{};
    row.rdr_no[0] = '0';
    long sql = get_rdr_no_GT(&row);
    if (sql != 0) {
        rdrTraceSql("FnRefreshLB", sql, "get_rdr_no_GT");
        term_rdr_no_GT();
        return 4;
    }
    short result = 0;
    // The count taken earlier caps the walk. With a count of 3 and a fourth reader inserted since,
    // three are listed and the fourth appears at the next refresh; a reader deleted meanwhile ends
    // the walk early.
    for (; sql == 0 && static_cast<short>(entries.size()) < count; sql = getnext_rdr_no_GT(&row)) {
        RdrEntry e;
        fillEntry(e, row);
        // The row is added first, so a failure leaves list and entries with the same length.
        if (!xvt_list_add(list, -1, rowText(e).c_str())) {
            result = 12;
            break;
        }
        entries.push_back(e);
    }
    // Not found is the normal end of the walk, not an error.
    if (result == 0 && sql != 0 && sql != RDX_SQL_NOT_FOUND) {
        rdrTraceSql("FnRefreshLB", sql, "getnext_rdr_no_GT");
        result = 4;
    }
    term_rdr_no_GT();
    if (entries.empty()) {
        gk_menu_set_enabled(win, 1005, false);
        gk_menu_update(win);
        return result;
    }
    // Restores the position, not the reader. If row 4 of 5 (counted from 0) was selected and one
    // reader is gone, 4 is out of range and the first row is selected.
    gk_list_set_sel(list, selected >= 0 && selected < gk_list_count(list) ? selected : 0, true);
    gk_menu_set_enabled(win, 1005, true);
    gk_menu_update(win);
    // Needs the selection set above, since it looks at the first selected row. An earlier error
    // code is kept.
    if (result == 0 && FnSetBlacklistItem(win) != 0) result = 12;
    return result;
}

void rdrRefreshShown(GkWin win) {
    switch (FnRefreshLB(win)) {
        case 4: FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr); break;
        case 8: FnPostCatMsg(CAT_MSG_ERROR, 4002, nullptr); break;
        case 12: FnPostCatMsg(CAT_MSG_ERROR, 4000, nullptr); break;
        default: break;
    }
}

int main(int argc, char** argv) {
    QRXOSStartGuard(argv[0]);  // installed setgid: first, before anything reads the environment
    FnCatMsgSource = "rdradmin";
    return FnZovMain(argc, argv, &kProgram);
}
