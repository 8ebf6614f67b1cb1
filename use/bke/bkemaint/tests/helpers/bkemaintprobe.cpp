// A probe of bkemaint's list functions, on the program's frame (signed on as
// "bkemaint", the catalogues, the rights, the control database): its menu
// refills the list (writing the status text shown while the list is read),
// asks FnGetSelected twice, FnGetLBData, fncErrorDatabase with a store code
// and shows the print options and settings in use; it opens the program's
// Start BKE dialog, writing each status record, a picture of the dialog at
// the first (BKEPROBE_SHOT) and pressing Stop there (BKEPROBE_STOP). What the
// calls give goes to the kit's transcript.
#include <cstdlib>
#include <cstring>
#include <string>

#include "authkydb/authkydb.h"
#include "bkekeys.h"
#include "bkemain.h"
#include "guicommon/tpzcbgui.h"
#include "guicommon/zovframe.h"

namespace {

enum : long { kEvShowStatus = 4800 };

bke_state_s probeState;
GkWin mainWin = 0;

std::string text(const bke_rel_s* list) {
    std::string out;
    for (const bke_rel_s* n = list; n; n = n->next)
        out += std::string("[") + n->own_dest + "|" + n->cor_dest + "|" + n->cor_kma + "]";
    return out;
}

void refresh(GkWin win) {
    // Runs while the fill lets pending events run, after it has set its text.
    GkEvent ev;
    ev.type = GK_E_USER;
    ev.userId = kEvShowStatus;
    gk_post_event_from_thread(win, &ev);
    FnFillRecordsInit(&probeState, win);
}

void selectedTwice(GkWin win) {
    bke_rel_s* a = FnGetSelected(win);
    bke_rel_s* b = FnGetSelected(win);
    gk_transcript("selected a %s", a ? text(a).c_str() : "null");
    BKEFreeRelList(a);  // the second list must stand on its own
    gk_transcript("selected b %s", b ? text(b).c_str() : "null");
    gk_transcript("selected apart %s", a != nullptr && a == b ? "no" : "yes");
    BKEFreeRelList(b);
}

void listData(GkWin win) {
    const bke_list_s* n = FnGetLBData(win);
    if (n == nullptr)
        gk_transcript("lbdata null");
    else
        gk_transcript("lbdata [%s|%s|%s]", n->own_dest, n->cor_dest, n->cor_kma);
}

void defaults() {
    const print_opts_s* o = BkePrintOpts;
    gk_transcript("print %d %d %d %d %d %d %d", o->rel_list_only, o->preag, o->bk_details, o->with_address, o->sort,
                  o->sort_key, o->order);
    gk_transcript("settings %d %d %d %d", BkeSettings.show_info, BkeSettings.warn_no_corr, BkeSettings.with_address,
                  BkeSettings.hide_end_date);
    gk_transcript("include kind %d", probeState.include->list_kind);
}

long mainHandler(GkWin win, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE: {
            mainWin = win;
            static bke_include_s include;
            include.list_kind = BKE_LIST_KIND_DEFAULT;
            if (FnReadInclude(&include) != 0) {
                std::memset(&include, 0, sizeof include);
                include.list_kind = BKE_LIST_KIND_DEFAULT;
            }
            probeState.size = sizeof probeState;
            probeState.include = &include;
            probeState.lookAheadDays = 30;
            refresh(win);
            return 0;
        }
        case GK_E_USER:
            if (ev->userId == BKE_EV_REFRESH) FnFillRecordsInit(&probeState, win);
            if (ev->userId == kEvShowStatus) {
                char shown[80] = {};
                gk_vobj_get_title(gk_win_get_ctl(win, BKE_CTL_STATUS), shown, sizeof shown);
                gk_transcript("status while reading \"%s\"", shown);
            }
            if (ev->userId == BKE_EV_REFRESH) gk_transcript("refreshed");
            return 0;
        default: zov_main_window_event(win, ev, BKE_CTL_LIST); return 0;
    }
}

// Dialog 107 with the program's handler, watched.
long startDialog(GkWin dlg, GkEvent* ev) {
    static int records = 0;
    if (ev->type == GK_E_CREATE) records = 0;
    if (ev->type == GK_E_USER && ev->userId == BKE_EV_RESULT) {
        const auto* st = static_cast<const start_stat_s*>(ev->userData);
        if (st == nullptr) {
            gk_transcript("start end");
        } else {
            gk_transcript("start status %d rc %d <%s, %s>", st->status, st->rc, st->own_dest, st->cor_dest);
        }
        const long r = FnStartBkeDlg(dlg, ev);
        if (st != nullptr && ++records == 1) {
            if (const char* shot = std::getenv("BKEPROBE_SHOT")) gk_screenshot(dlg, shot);
            if (std::getenv("BKEPROBE_STOP") != nullptr) gk_button_press(gk_win_get_ctl(dlg, 1));
        }
        return r;
    }
    return FnStartBkeDlg(dlg, ev);
}

void menu(GkWin, long command) {
    GkWin win = mainWin;
    switch (command) {
        case 1016: refresh(win); break;
        case 2: selectedTwice(win); break;
        case 3: listData(win); break;
        case 4: fncErrorDatabase(25, -803, "25 from function dbm_put", win); break;
        case 5: fncErrorDatabase(40, -803, "40 from function dbm_add", win); break;
        case 6: fncErrorDatabase(39, 100, "39 from function dbm_read", win); break;
        case 7: fncErrorDatabase(20, -904, "20 from function dbm_read", win); break;
        case 8: defaults(); break;
        case 9: zov_run_dialog(107, startDialog, win, sizeof(GkWin)); break;
        default: break;
    }
}

void frameError(int number, void* insert) { FnPopupMsg(TPZ_MSG_ERROR, number, insert); }

int extraSteps() {
    dbm_open(1, 'S', 1);
    return FnTakeProgramDefaults() == 0 ? ZOV_EXTRA_OK : ZOV_EXTRA_NO_WINDOW;
}

void shutdownExtras() {
    dbm_close(1);
    FnFreeProgramDefaults();
}

const ZovRight kRights[] = {{1401, false}};

const ZovProgram kProbe = {
    .name = "bkemaint",
    .title = "BKE probe",
    .usage = "usage: bkemaintprobe\n",
    .messages = {FnQRXOpenMessageCatalogs, FnQRXCloseMessageCatalogs, frameError, nullptr},
    .rights = kRights,
    .rightCount = 1,
    .alternatives = true,
    .sqlStep = ZOV_SQL_AFTER_RIGHTS,
    .extraSteps = extraSteps,
    .shutdownExtras = shutdownExtras,
    .extrasFirst = false,
    .closeCatalogsAlways = false,
    .mainWindow = mainHandler,
    .menu = menu,
    .taskHelp = nullptr,
    .taskHelpCount = 0,
};

}  // namespace

int main(int argc, char** argv) { return FnZovMain(argc, argv, &kProbe); }
