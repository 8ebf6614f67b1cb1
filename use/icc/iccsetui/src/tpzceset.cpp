// The set list window 101 of the chip card set maintenance and the dispatch
// of its commands.
#include "tpzceset.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fnctrace/fnctrace.h"
#include "guihelpr/guihelpr.h"
#include "guicommon/catmsg.h"
#include "guicommon/zovframe.h"
#include "icccommon/iccdates.h"
#include "icccommon/iccreader.h"
#include "icccommon/iccwords.h"
#include "icctabls/icctabls.h"
#include "rdx/sqlcode.h"
#include "setdlgs.h"
#include "setpers.h"
#include "setprint.h"

namespace {

const char kSource[] = "tpzceset";
constexpr int kList = 2;
constexpr long kSelected = 1001;
constexpr long kPrintList = 1005;
constexpr long kReadSet = 1004;
// Sent by FnFillLB to its own window when a pending set has become current, to have the list read
// once more.
constexpr long kRefreshEvent = 4711;

const IccReaderChoice kReaderChoice = {111, 10, 12, 3400, 18090, "tpzceset"};

// Set at creation and cleared at destruction of the window; FnDoCommand works on it and not on its
// window argument, and does nothing while it is 0.
GkWin listWin = 0;
// The sets shown, owned by this module. FnGetSetData and iccSetAt give out pointers into the
// array, which end with the next FnFreeSets; callers copy what they need beyond a refill.
IccSetEntry* entries = nullptr;
int entryCount = 0;

void traceSql(const char* function, long sql, const char* call) {
    char insert[80];
    std::snprintf(insert, sizeof insert, "%ld from function %s", sql, call);
    FnLogCatMsg(4005, 1, kSource, function, 12, static_cast<short>(sql), insert);
}

// Translates the result of FnFillLB: 4 is a database error, 8 a lack of memory, and the rest, such
// as 12, gets the general message.
void showFillResult(int rc) {
    if (rc == 0) return;
    FnPostCatMsg(CAT_MSG_ERROR, rc == 4 ? 4003 : rc == 8 ? 4002 : 4000, nullptr);
}

// A card count as two digits.
void count(char* out, const char* stored) {
    // "7" gives "07", "-3" gives "00" and "45" stays "45". out must have 3 bytes.
    const int n = std::atoi(stored);
    if (n < 10) std::snprintf(out, 3, "0%1.1d", n < 0 ? 0 : n);
    else std::snprintf(out, 3, "%2.2d", n % 100);
}

// Activation has a right of its own, 1002; the commands that order, change, personalize or delete
// need 1001. Commands not listed, such as printing, refreshing and reading a set, need none.
bool allowed(long command) {
    switch (command) {
        case 1003: case 1007: case 1008: case 1010: case 1012: case 1013: return zov_right_held(1001);
        case 1009: return zov_right_held(1002);
        default: return true;
    }
}

}  // namespace

// Pointer and count are reset together, so that iccSetAt and FnGetSetData find no entry and a
// second call does no harm.
void FnFreeSets() {
    std::free(entries);
    entries = nullptr;
    entryCount = 0;
}

// Reads the sets again into the array and the list, makes due pending sets current and sets the
// menu. Returns 0, 4 for a database error, 8 for no memory and 12 for a failure of the list or
// selection.
int FnFillLB(GkWin win) {
    QRXFuncTrace ft("", "FnFillLB", kSource, __LINE__);
    GkWin list = gk_win_get_ctl(win, kList);
    // Read before the list is cleared, which would lose the selection.
    const int remembered = gk_list_get_first_sel(list);
    if (!xvt_list_clear(list)) return 12;
    // From here on pointers obtained earlier from FnGetSetData are invalid.
    FnFreeSets();
    short sets = 0;
    if (const long sql = get_icc_set_count(&sets); sql != 0) {
        traceSql("FnFillLB", sql, "get_icc_set_count");
        return 4;
    }
    // Without sets the commands on a selection and the printing are disabled; reading a set needs
    // only a reader. This is done here because FnSetMenuItems needs a selected set.
    if (sets <= 0) {
        gk_menu_set_enabled(win, kPrintList, false);
        gk_menu_set_enabled(win, kSelected, false);
        gk_menu_update(win);
        gk_menu_set_enabled(win, kReadSet, iccReaderChosen());
        return 0;
    }
    entries = static_cast<IccSetEntry*>(std::calloc(static_cast<size_t>(sets), sizeof(IccSetEntry)));
    if (entries == nullptr) return 8;
    gk_menu_set_enabled(win, kPrintList, false);
    gk_menu_set_enabled(win, kSelected, false);
    gk_menu_update(win);
    if (const long sql = open_icc_set_cursor(); sql != 0) {
        traceSql("FnFillLB", sql, "open_icc_set_cursor");
        return 4;
    }
    // The array holds the sets counted: sets that another program adds
    // between the count and the walk are listed at the next refresh.
    while (entryCount < sets) {
        // The row is fetched straight into the next free entry. entryCount rises only after the
        // line has been added, so list position and array index agree and a failed fetch is not
        // counted.
        IccSetEntry& e = entries[entryCount];
        const long sql = fetch_icc_set_record(e.setId, e.receipt, e.status, e.usage, e.destination, e.orderDate,
                                              e.receiptDate, e.activationDate, e.activationTime, e.usof, e.ukmo,
                                              e.user, e.lastChange, e.usofCard, e.mark, &e.ltCodes);
        if (sql == RDX_SQL_NOT_FOUND) break;
        if (sql != 0) {
            traceSql("FnFillLB", sql, "fetch_icc_set_record");
            close_icc_set_cursor();
            return 4;
        }
        char usof[3], ukmo[3], user[3], line[128];
        count(usof, e.usof);
        count(ukmo, e.ukmo);
        count(user, e.user);
        // FnGetSetData reads this line back by its columns: set number at 0, destination at 38,
        // the three counts at 66, 74 and 82, 84 characters in all. A change of the widths must be
        // made there too.
        std::snprintf(line, sizeof line, "%-2.2s      %-14.14s      %-4.4s      %-8.8s      %-8.8s      %2.2s      %2.2s      %2.2s",
                      e.setId, e.status, e.usage, e.destination, e.orderDate, usof, ukmo, user);
        xvt_list_add(list, -1, line);
        ++entryCount;
    }
    close_icc_set_cursor();
    // The changes start after the cursor is closed, when the entries are complete.
    bool madeCurrent = false;
    for (int i = 0; i < entryCount; ++i) {
        IccSetEntry& e = entries[i];
        if (std::strcmp(e.status, "PENDING ACTIVE") != 0 || !FnActivationDue(e.activationDate, e.activationTime))
            continue;
        // A set whose change fails stays pending and is tried at the next refresh.
        if (make_new_current_set(e.setId, e.destination) == 0) madeCurrent = true;
    }
    // The position is kept, not the set: after the last of five sets is deleted, position 4 no
    // longer exists and the first line is selected.
    if (entryCount > 0) gk_list_set_sel(list, remembered >= 0 && remembered < entryCount ? remembered : 0, true);
    if (FnSetMenuItems(win) == 0) return 12;
    // The entries still show the states from before the change, so the list is read again. Sending
    // this only after a successful change keeps a set that fails each time from refreshing without
    // end.
    if (madeCurrent) {
        GkEvent ev;
        ev.type = GK_E_USER;
        ev.userId = kRefreshEvent;
        gk_dispatch_event(win, &ev);
    }
    return 0;
}

int iccSetCount() { return entryCount; }

const IccSetEntry* iccSetAt(int index) { return index >= 0 && index < entryCount ? &entries[index] : nullptr; }

// Finds the entry of the selected line by comparing what the line shows. Returns null, after a log
// entry, when nothing is selected, the line is too short or no entry agrees.
IccSetEntry* FnGetSetData(GkWin win) {
    QRXFuncTrace ft("", "FnGetSetData", kSource, __LINE__);
    GkWin list = gk_win_get_ctl(win, kList);
    char line[96] = {};
    const int sel = gk_list_get_first_sel(list);
    // 84 characters are the full line built by FnFillLB; a shorter one would not reach the last
    // count at column 82.
    if (sel >= 0 && gk_list_get_elt(list, sel, line, 91) != nullptr && std::strlen(line) >= 84) {
        const int usof = std::atoi(std::string(line + 66, 2).c_str()), ukmo = std::atoi(std::string(line + 74, 2).c_str()),
                  user = std::atoi(std::string(line + 82, 2).c_str());
        for (int i = 0; i < entryCount; ++i) {
            const IccSetEntry& e = entries[i];
            char id[3];
            // Padded as in the line: a number "7" is compared as "7 ".
            std::snprintf(id, sizeof id, "%-2.2s", e.setId);
            // Number and destination alone do not decide; the three counts must agree as well, and
            // the first entry that fits is taken. The counts are compared as numbers, so a stored
            // "7" fits the shown "07".
            if (std::strncmp(id, line, 2) == 0 && std::strncmp(e.destination, line + 38, 8) == 0 &&
                std::atoi(e.usof) == usof && std::atoi(e.ukmo) == ukmo && std::atoi(e.user) == user)
                return &entries[i];
        }
    }
    FnLogCatMsg(4000, 1, kSource, "FnGetSetData", 12, 12, nullptr);
    return nullptr;
}

// Enables the commands that fit the state of the selected set. Returns 0 without touching the menu
// when no set can be found, which callers treat as an error.
int FnSetMenuItems(GkWin win) {
    const IccSetEntry* e = FnGetSetData(win);
    if (e == nullptr) return 0;
    gk_menu_set_enabled(win, kPrintList, true);
    gk_menu_set_enabled(win, kSelected, true);
    gk_menu_update(win);
    const bool reader = iccReaderChosen();
    gk_menu_set_enabled(win, kReadSet, reader);
    const int state = iccSetState(e->status);
    gk_menu_set_enabled(win, 1007, state == ICC_ORDERED);
    // Personalizing, like the whitelist flag for 1010 below, needs a card reader besides the right
    // state.
    gk_menu_set_enabled(win, 1008, state == ICC_IN_STOCK && reader);
    gk_menu_set_enabled(win, 1009, state == ICC_AVAILABLE || state == ICC_PREVIOUS);
    gk_menu_set_enabled(win, 1010, state == ICC_CURRENT && reader);
    // The current set cannot be deleted; sets in other states can.
    gk_menu_set_enabled(win, 1013, state != ICC_CURRENT);
    gk_menu_set_enabled(win, 1011, true);
    gk_menu_set_enabled(win, 1012, true);
    return 1;
}

// Runs a menu command on the list window. Cases that end with break put the focus back on the
// list; those that return have seen to the focus themselves or leave it.
void FnDoCommand(GkWin, long command) {
    QRXFuncTrace ft("", "FnDoCommand", kSource, __LINE__);
    GkWin win = listWin;
    if (win == 0) return;
    // Checked here and not by graying the menu, whose items follow the state of the set and the
    // reader alone.
    if (!allowed(command)) {
        FnPostCatMsg(CAT_MSG_ERROR, 4024, nullptr);
        return;
    }
    switch (command) {
        case 1003: zov_run_dialog(102, FnOrderDlg, win, sizeof(SetDlgData)); break;
        case 1004: {
            char text[352] = {};
            FnGetCatMsg(3424, text, nullptr);
            // "OK" comes first here and so is answer 0, unlike the question in FnDeleteSet, where
            // "Yes" is answer 1.
            if (qrx_xvt_dm_post_ask("OK", "Cancel", nullptr, "%s", text) != 0) return;
            if (gk_dlg_create_res(GK_MODAL, 103, FnReadSetDlg, 0) == 0) gk_dm_error("Can't open dialog");
            // The list is read again whatever the dialog did, as it reports no result to this
            // place.
            showFillResult(FnFillLB(win));
            return;
        }
        case 1006: showFillResult(FnFillLB(win)); return;
        case 1007: zov_run_dialog(106, FnAckDlg, win, sizeof(SetDlgData)); break;
        case 1008: {
            zov_run_dialog(107, FnPersonalizeDlg, win, sizeof(PersDlgData));
            const int rc = FnFillLB(win);
            showFillResult(rc);
            if (rc == 0) gk_set_focus(gk_win_get_ctl(win, kList));
            return;
        }
        case 1009: zov_run_dialog(108, FnActivateDlg, win, sizeof(SetDlgData)); break;
        case 1010: {
            // One block serves both dialogs, carrying the list window and the stop mark from 110
            // to 112; it is freed here after both.
            auto* data = static_cast<WhiteDlgData*>(gk_mem_zalloc(sizeof(WhiteDlgData)));
            if (data == nullptr) {
                FnPostCatMsg(CAT_MSG_ERROR, 4002, nullptr);
                return;
            }
            data->list = win;
            // Preset to stopped, so that a dialog that fails to open, is cancelled or is closed by
            // its frame does not lead to 112.
            data->stop = 1;
            if (gk_dlg_create_res(GK_MODAL, 110, FnWhiteFlagDlg, reinterpret_cast<long>(data)) == 0)
                gk_dm_error("Can't open dialog");
            if (data->stop == 0) {
                if (gk_dlg_create_res(GK_MODAL, 112, FnWhiteCardsDlg, reinterpret_cast<long>(data)) == 0)
                    gk_dm_error("Can't open dialog");
                gk_set_focus(gk_win_get_ctl(win, kList));
            } else {
                gk_set_focus(win);
            }
            gk_mem_free(data);
            return;
        }
        case 1012: zov_run_dialog(109, FnViewChangeDlg, win, sizeof(SetDlgData)); break;
        case 1013: FnDeleteSet(win); return;
        case 1005: setOpenPrintDialog(win, 1); break;
        case 1011: setOpenPrintDialog(win, 0); break;
        default: return;
    }
    gk_set_focus(gk_win_get_ctl(win, kList));
}

long FnSetListWin(GkWin win, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE: {
            listWin = win;
            zov_main_window_create(win, 18000, "ICC Sets - Help", "iccsetui.hlp");
            // The reader is chosen before the first filling, because the menu states set there
            // depend on iccReaderChosen.
            if (!iccChooseReader(kReaderChoice)) {
                gk_app_destroy();
                return 0;
            }
            // The program may already be ending after the choice; filling the list would then be
            // of no use.
            if (gk_app_ending()) return 0;
            const int rc = FnFillLB(win);
            // A failed first filling ends the program, while later ones are only reported.
            if (rc != 0) {
                showFillResult(rc);
                gk_app_destroy();
            }
            return 0;
        }
        // Leaves by break, so that the common window handling at the end also sees the
        // destruction.
        case GK_E_DESTROY: listWin = 0; break;
        case GK_E_USER:
            if (ev->userId == kRefreshEvent) showFillResult(FnFillLB(win));
            return 0;
        case GK_E_FOCUS:
            if (ev->active) gk_set_focus(gk_win_get_ctl(win, kList));
            return 0;
        case GK_E_CONTROL:
            if (ev->ctlId == kList && (ev->action == GK_CA_SELECT || ev->action == GK_CA_DBLCLICK)) {
                if (FnSetMenuItems(win) == 0) {
                    FnPostCatMsg(CAT_MSG_ERROR, 4000, nullptr);
                    return 0;
                }
                // The double click opens the same dialog as command 1012 without passing allowed,
                // so the right is tested here. Without it the click just selects the set.
                if (ev->action == GK_CA_DBLCLICK && zov_right_held(1001))
                    zov_run_dialog(109, FnViewChangeDlg, win, sizeof(SetDlgData));
            }
            return 0;
        default: break;
    }
    // Reached by the destruction and by events not handled above; the other cases have returned.
    zov_main_window_event(win, ev, kList);
    return 0;
}
