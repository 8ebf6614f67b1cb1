// bkemaint: the bilateral key exchange program. Started by the frame of the
// ZOV operator programs (daemon sign-on "bkemaint", the catalogues, the
// registration and rights 1401 to 1404, the control database); its own start
// opens the key record store and reads the print options and settings, and
// main window 101 shows the relationships of the user's scope. Items bound to
// a right start greyed, are enabled by the user's rights, and each command
// checks its right again before it acts.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "authkydb/authkydb.h"
#include "bkekeys.h"
#include "bkemain.h"
#include "bkeslct/bkeslct.h"
#include "keysdlg.h"
#include "guicommon/tpzcbgui.h"
#include "guicommon/zovframe.h"
#include "guihelpr/guihelpr.h"
#include "osfacet/setidguard.h"
#include "preagdlg/preagdlg.h"
#include "ufmclnt/ufmclnt.h"
#include "usereqs/keysettings.h"

namespace {

bool storeOpen = false;
GkWin mainWin = 0;
bke_state_s* state = nullptr;
constexpr int32_t kDefaultLookAhead = 30;
constexpr int32_t kNoLt = 100;  // user management: no logical terminal defined

// The commands each right enables when the main window opens; those that
// need one selected line are set by the selection.
const long kMaintainItems[] = {1003, 1006, 1030, 1011, 1013, 1026, 1020, 1023};
const long kApproveItems[] = {1017, 1009, 1028, 1025};

void frameError(int number, void* insert) { FnPopupMsg(TPZ_MSG_ERROR, number, insert); }

void sqlTrace(long code, const char* insert) {
    FnLogMessage(4005, 1, const_cast<char*>("bkemaint"), const_cast<char*>("main"), static_cast<short>(code), 0,
                 const_cast<char*>(insert));
}

void noMemory(const char* function) {
    FnPopupMsg(TPZ_MSG_ERROR, 4002, nullptr);
    FnLogMessage(4002, 1, const_cast<char*>("bkemaint"), const_cast<char*>(function), 8, 0, nullptr);
}

// The program's steps after the database connection: the key record store,
// the print options and the settings.
int extraSteps() {
    dbm_open(1, 'S', 1);
    storeOpen = true;
    if (FnTakeProgramDefaults() != 0) {
        noMemory("main");
        return ZOV_EXTRA_NO_WINDOW;
    }
    return ZOV_EXTRA_OK;
}

void shutdownExtras() {
    if (storeOpen) dbm_close(1);
    storeOpen = false;
    FnFreeProgramDefaults();
}

bool holds(int32_t bit) { return state != nullptr && (state->rights & bit) != 0; }

void dispatch(GkWin win, long id) {
    GkEvent ev;
    ev.type = GK_E_USER;
    ev.userId = id;
    gk_dispatch_event(win, &ev);
}

// Ends the program from the main window's creation.
void endProgram(GkWin win, int number) {
    FnPopupMsg(TPZ_MSG_ERROR, number, nullptr);
    gk_vobj_destroy(win);
}

// Main window created: the state, the include entry, the LT, the rights and
// the first fill. False when the program ends.
bool create(GkWin win) {
    zov_main_window_create(win, 19500, "BKE - Help", "bkemaint.hlp");
    state = static_cast<bke_state_s*>(std::calloc(1, sizeof(bke_state_s)));
    bke_include_s* include = static_cast<bke_include_s*>(std::calloc(1, sizeof(bke_include_s)));
    if (state == nullptr || include == nullptr) {
        std::free(include);
        noMemory("FnMainWinEvent");
        gk_vobj_destroy(win);
        return false;
    }
    state->size = sizeof(bke_state_s);
    state->include = include;
    include->list_kind = BKE_LIST_KIND_DEFAULT;
    const int rc = FnReadInclude(include);
    if (rc != 0) {
        std::memset(include, 0, sizeof *include);
        include->list_kind = BKE_LIST_KIND_DEFAULT;
    }
    if (rc > 4) FnPopupMsg(TPZ_MSG_ERROR, 4310, nullptr);
    // No logical terminal defined is an empty one (refused below unless the
    // user holds right 1403); any other failure ends the program.
    const int32_t lt = UFMGetLt(state->lt, zov_user());
    if (lt == kNoLt) {
        state->lt[0] = '\0';
    } else if (lt != 0) {
        endProgram(win, 4021);
        return false;
    }
    state->lt[sizeof state->lt - 1] = '\0';
    const int32_t bits[] = {BKE_RIGHT_MAINTAIN, BKE_RIGHT_APPROVE, BKE_RIGHT_ALL_DEST, BKE_RIGHT_OWN_APPROVE};
    for (int i = 0; i < 4; ++i)
        if (zov_right_held(1401 + i)) state->rights |= bits[i];
    gk_menu_set_enabled(win, 1005, true);
    if (holds(BKE_RIGHT_ALL_DEST)) std::memset(state->lt, 0, sizeof state->lt);
    if (holds(BKE_RIGHT_MAINTAIN))
        for (long item : kMaintainItems) gk_menu_set_enabled(win, item, true);
    if (holds(BKE_RIGHT_APPROVE))
        for (long item : kApproveItems) gk_menu_set_enabled(win, item, true);
    gk_menu_update(win);
    if (state->rights == BKE_RIGHT_ALL_DEST || state->rights == (BKE_RIGHT_ALL_DEST | BKE_RIGHT_OWN_APPROVE)) {
        endProgram(win, 3632);
        return false;
    }
    if (!holds(BKE_RIGHT_ALL_DEST) && state->lt[0] == '\0') {
        endProgram(win, 3633);
        return false;
    }
    int32_t days = kDefaultLookAhead;
    if (BKEGetLookAheadDays(&days) != 0) days = kDefaultLookAhead;
    state->lookAheadDays = days;
    dispatch(win, BKE_EV_REFRESH);
    return true;
}

void selectionChanged(GkWin win) {
    GkWin list = gk_win_get_ctl(win, BKE_CTL_LIST);
    const int selected = gk_list_get_sel_count(list);
    if (selected <= 0) {
        gk_menu_set_enabled(win, 1001, false);
    } else if (selected == 1) {
        gk_menu_set_enabled(win, 1001, true);
        gk_menu_set_enabled(win, 1020, true);
        if (holds(BKE_RIGHT_MAINTAIN))
            for (long item : {1007L, 1008L, 1023L}) gk_menu_set_enabled(win, item, true);
        if (holds(BKE_RIGHT_APPROVE)) gk_menu_set_enabled(win, 1025, true);
    } else {
        gk_menu_set_enabled(win, 1001, true);
        for (long item : {1007L, 1008L, 1020L}) gk_menu_set_enabled(win, item, false);
    }
    gk_menu_update(win);
}

void distribute(GkWin win);

// The bilateral keys dialog (105) of the selected relationship, and the
// distribution after it when its "Save" asks for one.
void openKeys(GkWin win) {
    if (!holds(BKE_RIGHT_MAINTAIN)) return;
    if (FnOpenKeysDialog(win)) distribute(win);
    dispatch(win, BKE_EV_REFRESH);
}

void doubleClick(GkWin win) {
    if (!holds(BKE_RIGHT_MAINTAIN))
        dispatch(win, BKE_EV_APPROVE_PREAG);
    else
        openKeys(win);
    gk_menu_update(win);
}

// The right a command needs (0: none).
int32_t rightOf(long command) {
    for (long item : kMaintainItems)
        if (item == command) return BKE_RIGHT_MAINTAIN;
    for (long item : kApproveItems)
        if (item == command) return BKE_RIGHT_APPROVE;
    if (command == 1007 || command == 1008) return BKE_RIGHT_MAINTAIN;
    return 0;
}

// The distribution of the selected relationships (dialog 102).
void distribute(GkWin win) {
    bke_rel_s* list = FnGetSelected(win);
    if (list == nullptr) {
        FnPopupMsg(TPZ_MSG_ERROR, 4000, nullptr);
        return;
    }
    if (gk_dlg_create_res(GK_MODAL, 102, FnDistributeDlg, reinterpret_cast<long>(list)) == 0)
        gk_dm_error("Can't open dialog");
    BKEFreeRelList(list);
}

int32_t deleteMode(long command) {
    switch (command) {
        case 1026:
        case 1006: return BKE_DEL_MARK;
        case 1027:
        case 1030: return BKE_DEL_UNMARK;
        default: return BKE_DEL_APPROVE;
    }
}

// The right a delete, undelete or delete approval needs (0: none); undeleting
// the selected relationships is open to every user of the program.
int32_t deleteRight(long command) {
    if (command == 1027) return 0;
    return deleteMode(command) == BKE_DEL_APPROVE ? BKE_RIGHT_APPROVE : BKE_RIGHT_MAINTAIN;
}

// "Yes" of a question of the main catalogue with its insert.
bool confirmed(int number, const char* insert) {
    char text[TPZ_MSG_TEXT_SIZE];
    FnGetMessage(number, text, const_cast<char*>(insert));
    return qrx_xvt_dm_post_ask("No", "Yes", nullptr, "%s", text) == 1;
}

// Commands 1026, 1027, 1028: the question with the count, then request 4717.
void deleteSelected(GkWin win, long command) {
    const int count = gk_list_get_sel_count(gk_win_get_ctl(win, BKE_CTL_LIST));
    if (count <= 0) return;
    const int32_t mode = deleteMode(command);
    char insert[16];
    std::snprintf(insert, sizeof insert, "%d", count);
    if (!confirmed(mode == BKE_DEL_MARK ? 3604 : mode == BKE_DEL_UNMARK ? 3639 : 3640, insert)) return;
    GkEvent ev;
    ev.type = GK_E_USER;
    ev.userId = BKE_EV_DELETE;
    ev.userData = reinterpret_cast<void*>(static_cast<intptr_t>(command));
    gk_dispatch_event(win, &ev);
}

// Requests 4717 (the selected relationships) and 4718 (all of the user's
// scope): dialog 102 runs the delete, undelete or approval, then the list
// is read again. Each checks the right of its mode again.
void deleteRequest(GkWin win, long command, bool all) {
    const int32_t mode = deleteMode(command);
    if (const int32_t right = deleteRight(command); right != 0 && !holds(right)) return;
    if (all && !confirmed(mode == BKE_DEL_MARK ? 3603 : mode == BKE_DEL_UNMARK ? 3650 : 3641, nullptr)) return;
    auto* job = static_cast<bke_del_req_s*>(std::calloc(1, sizeof(bke_del_req_s)));
    if (job == nullptr) {
        noMemory("bke_del");
        return;
    }
    job->mode = mode;
    job->main = win;
    std::memcpy(job->lt, state->lt, sizeof job->lt);
    if (!all) {
        job->list = FnGetSelected(win);
        if (job->list == nullptr) {
            FnPopupMsg(TPZ_MSG_ERROR, 4000, nullptr);
            std::free(job);
            return;
        }
    }
    if (gk_dlg_create_res(GK_MODAL, 102, FnDeleteDlg, reinterpret_cast<long>(job)) == 0)
        gk_dm_error("Can't open dialog");
    BKEFreeRelList(job->list);
    std::free(job);
    dispatch(win, BKE_EV_REFRESH);
    gk_set_focus(gk_win_get_ctl(win, BKE_CTL_LIST));
}

void include(GkWin win) {
    unsigned char flag = 0;
    char* text = StartIncludeDialog(state->lt, nullptr, &flag, state->lookAheadDays);
    FreeIncludeStmt(text);
    dispatch(win, BKE_EV_REFRESH);
}

void command(GkWin win, long cmd) {
    if (state == nullptr) return;
    const int32_t right = rightOf(cmd);
    if (right != 0 && !holds(right)) return;
    switch (cmd) {
        case 1007: openKeys(win); break;
        case 1014: include(win); break;
        case 1016: dispatch(win, BKE_EV_REFRESH); break;
        case 1011: zov_run_dialog(107, FnStartBkeDlg, win, sizeof(GkWin)); break;
        case 1013: distribute(win); break;
        case 1015: zov_run_dialog(106, FnSettingsDlg, win, sizeof(GkWin)); break;
        case 1005: FnOpenPrintOptions(win, true, state->lt); break;
        case 1010: FnOpenPrintOptions(win, false, state->lt); break;
        case 1009: dispatch(win, BKE_EV_APPROVE_PREAG); break;
        case 1023: dispatch(win, BKE_EV_SUSPEND); break;
        case 1025: dispatch(win, BKE_EV_APPROVE_SUSPEND); break;
        case 1026:
        case 1027:
        case 1028: deleteSelected(win, cmd); break;
        case 1006:
        case 1030:
        case 1017: {
            GkEvent ev;
            ev.type = GK_E_USER;
            ev.userId = BKE_EV_DELETE_ALL;
            ev.userData = reinterpret_cast<void*>(static_cast<intptr_t>(cmd));
            gk_dispatch_event(win, &ev);
            break;
        }
        case 1003: FnNewRelationRequest(win, state->lt); break;
        case 1008: FnOpenPreagRequest(win, state->lt); break;
        default: break;
    }
    gk_set_focus(gk_win_get_ctl(win, BKE_CTL_LIST));
}

long FnMainWinEvent(GkWin win, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE:
            mainWin = win;
            create(win);
            return 0;
        case GK_E_USER:
            if (ev->userId == BKE_EV_REFRESH && state != nullptr) FnFillRecordsInit(state, win);
            if ((ev->userId == BKE_EV_DELETE || ev->userId == BKE_EV_DELETE_ALL) && state != nullptr)
                deleteRequest(win, static_cast<long>(reinterpret_cast<intptr_t>(ev->userData)),
                              ev->userId == BKE_EV_DELETE_ALL);
            if (ev->userId == BKE_EV_APPROVE_PREAG && state != nullptr) FnApprovePreagRequest(win);
            if (ev->userId == BKE_EV_SUSPEND && state != nullptr) FnSuspendRequest(win);
            if (ev->userId == BKE_EV_APPROVE_SUSPEND && state != nullptr) FnApproveSuspendRequest(win);
            if (ev->userId == PREAG_EV_NEW || ev->userId == PREAG_EV_CHANGE || ev->userId == PREAG_EV_APPROVE)
                FnRelationDlgClosed(win, ev->userId, static_cast<RelationDlgData*>(ev->userData));
            return 0;
        case GK_E_CONTROL:
            if (ev->ctlId == BKE_CTL_LIST) {
                selectionChanged(win);
                if (ev->action == GK_CA_DBLCLICK) doubleClick(win);
            }
            return 0;
        case GK_E_DESTROY:
            mainWin = 0;
            if (state != nullptr) std::free(state->include);
            std::free(state);
            state = nullptr;
            break;
        default: break;
    }
    zov_main_window_event(win, ev, BKE_CTL_LIST);
    return 0;
}

void FnMenuCmd(GkWin win, long cmd) { command(mainWin != 0 ? mainWin : win, cmd); }

const ZovRight kRights[] = {{1401, false}, {1402, false}, {1403, false}, {1404, true}};
const ZovHelpTopic kTaskHelp[] = {
    {1022, 19500}, {1003, 3001}, {1005, 3002}, {1029, 4715}, {1006, 4711}, {1030, 4712}, {1017, 4713},
    {1001, 19500}, {1007, 4005}, {1008, 7000}, {1009, 6900}, {1012, 3110}, {1026, 3111}, {1027, 3112},
    {1028, 3113},  {1020, 3120}, {1023, 3121}, {1025, 3123}, {1011, 4716}, {1013, 4717}, {1010, 3105},
    {1002, 19500}, {1014, 3202}, {1015, 7100}, {1016, 3204}, {32450, 19500}};

const ZovProgram kProgram = {
    .name = "bkemaint",
    .title = "BKE",
    .usage = "usage: bkemaint\n"
             "The bilateral key exchange relationships of the user's bank: lists them and\n"
             "maintains their pre-agreements and keys. Needs right 1401 (maintain) or 1402\n"
             "(approve); 1403 shows every destination, 1404 allows approving one's own\n"
             "changes. Runs in a process of a ZIBOL instance and takes no arguments.\n"
             "Without a display it ends with 1; set DISPLAY, or QT_QPA_PLATFORM=offscreen.\n",
    .messages = {FnQRXOpenMessageCatalogs, FnQRXCloseMessageCatalogs, frameError, sqlTrace},
    .rights = kRights,
    .rightCount = 4,
    .alternatives = true,
    .sqlStep = ZOV_SQL_AFTER_RIGHTS,
    .extraSteps = extraSteps,
    .shutdownExtras = shutdownExtras,
    .extrasFirst = false,
    .closeCatalogsAlways = false,
    .mainWindow = FnMainWinEvent,
    .menu = FnMenuCmd,
    .taskHelp = kTaskHelp,
    .taskHelpCount = sizeof kTaskHelp / sizeof kTaskHelp[0],
};

}  // namespace

int main(int argc, char** argv) {
    QRXOSStartGuard(argv[0]);  // installed setgid: first, before anything reads the environment
    // Keys are stored and read under the installation's storage key only.
    if (tpz_require_storage_key() != TPZ_KEYS_OK) return 8;
    return FnZovMain(argc, argv, &kProgram);
}
