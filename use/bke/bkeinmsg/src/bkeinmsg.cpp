// bkeinmsg: the incoming MT 960 and MT 966 messages that wait for an operator.
// Started and ended by the frame of the ZOV operator programs: right 1501 is
// needed, 1402 enables the approval of a pre-agreement; the key record store
// is opened at the start and closed at the end.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "authkydb/authkydb.h"
#include "guicommon/msgbox.h"
#include "guicommon/tpzcbgui.h"
#include "guicommon/zovframe.h"
#include "osfacet/setidguard.h"
#include "details.h"
#include "tpzci960.h"

namespace {

// The queue work buffer: one queue request buffer with room to spare.
constexpr size_t kQueueBufferSize = 33790;
constexpr size_t kKeyRecordSize = 1780;
constexpr unsigned kKeyRecordSelector = 1057;

// True only after dbm_open returned 0, so shutdownExtras closes the store only when it was really
// opened, also after a start that stopped halfway.
bool storeOpen = false;
// Set once the attach of the main window's creation succeeded: only then does
// the shut-down detach.
bool attached = false;
GkWin mainWin = 0;

// Shares its value with kDetailsRefresh: the event that detailsEnd sends to the parent of a closed
// details dialog arrives in FnMainWinEvent as this refresh.
constexpr long kRefresh = kDetailsRefresh;
constexpr long kOpenDetails = 4710;
constexpr int kStatusText = 4;
constexpr long kSelectedMenu = 1022;
constexpr long kProcessItem = 1003;

// The frame's messages: 4001, 4021 and 4024 through FnPopupMsg, the others
// fetched and shown in an error box.
void frameError(int number, void* insert) {
    if (number == 4001 || number == 4021 || number == 4024) {
        FnPopupMsg(TPZ_MSG_ERROR, number, insert);
        return;
    }
    char text[TPZ_MSG_TEXT_SIZE];
    FnGetMessage(number, text, insert);
    gk_dm_error(text);
}

// Allocates the buffer before the store is opened. A failure reports itself here and returns
// ZOV_EXTRA_END. The buffer is left in place when dbm_open fails, because freeing it belongs to
// shutdownExtras.
int extraSteps() {
    tpzQueueBuffer = static_cast<QMGTBUF*>(std::calloc(1, kQueueBufferSize));
    if (tpzQueueBuffer == nullptr) {
        frameError(4002, nullptr);
        return ZOV_EXTRA_END;
    }
    if (const int rc = dbm_open(1, 'S', 1); rc != 0) {
        char code[16];
        std::snprintf(code, sizeof code, "%d", rc);
        frameError(4001, code);
        return ZOV_EXTRA_END;
    }
    storeOpen = true;
    char record[kKeyRecordSize] = {};
    dbm_read(kKeyRecordSelector, record, 1, 1024);
    return ZOV_EXTRA_OK;
}

// Undoes whatever extraSteps and the window creation got done. Both flags are cleared after use,
// and free accepts a null pointer, so the steps they guard do nothing on a second call. The queue
// is detached before its work buffer goes.
void shutdownExtras() {
    if (attached) shutdown_q();
    attached = false;
    if (storeOpen) dbm_close(1);
    storeOpen = false;
    tpz_free_entries();
    std::free(tpzQueueBuffer);
    tpzQueueBuffer = nullptr;
}

void status(const char* text) {
    // A text sent before the window's creation event or after its destroy event is dropped, since
    // mainWin is 0 then.
    if (mainWin != 0) gk_vobj_set_title(gk_win_get_ctl(mainWin, kStatusText), text);
}

void dispatch(GkWin win, long id) {
    GkEvent ev{};
    ev.type = GK_E_USER;
    ev.userId = id;
    gk_dispatch_event(win, &ev);
}

// The main-catalogue text of number in an error box.
void errorBox(int number) {
    char text[TPZ_MSG_TEXT_SIZE];
    FnGetMessage(number, text, nullptr);
    gk_dm_error(text);
}

// Result 8 of FnFillLB is shown as message 4002, any other failure as 4000. Either one destroys
// the main window, so a failed refresh ends the work with the list instead of leaving old rows on
// show.
void refresh(GkWin win) {
    status("Reading messages from queues, please wait...");
    gk_set_busy();
    const int rc = FnFillLB(win);
    status("");
    if (rc != 0) {
        errorBox(rc == 8 ? 4002 : 4000);
        gk_vobj_destroy(win);
    }
}

void openDetails(GkWin win) {
    // The request travels to the dialog as its creation data and outlives this function's use of
    // it: detailsEnd frees it when the dialog is destroyed. Until a dialog exists, the error paths
    // here must free it themselves.
    auto* request = static_cast<DetailsRequest*>(gk_mem_zalloc(sizeof(DetailsRequest)));
    if (request == nullptr) {
        errorBox(4002);
        return;
    }
    request->parent = win;
    request->row = gk_list_get_first_sel(gk_win_get_ctl(win, kInMsgList));
    request->entry = FnGetMsgData(request->row);
    if (request->entry == nullptr) {
        gk_mem_free(request);
        errorBox(4000);
        return;
    }
    // Any type other than "960" gets dialog 104 and the MT 966 handler.
    const bool mt960 = std::strcmp(request->entry->type, "960") == 0;
    if (gk_dlg_create_res(GK_MODAL, mt960 ? 103 : 104, mt960 ? DLG_DETAILS_eh : DLG_DETAILS966_eh,
                          reinterpret_cast<long>(request)) == 0) {
        gk_mem_free(request);
        gk_dm_error("Can't open dialog");
    }
}

bool approved(const InMsgEntry* e) {
    return std::strcmp(e->preagExists, "yes") == 0 && std::strcmp(e->preagStatus, "approved") == 0;
}

void process(GkWin win) {
    InMsgEntry* entry = FnGetMsgData(gk_list_get_first_sel(gk_win_get_ctl(win, kInMsgList)));
    if (entry == nullptr) {
        errorBox(4000);
        return;
    }
    // Tests the entry itself, while the menu item was enabled from the text of the list row. Both
    // strings must match exactly, so "not approved" is refused.
    if (!approved(entry)) {
        FnPopupMsg(TPZ_MSG_ERROR, 3006, nullptr);
        return;
    }
    status("Routing messages, please wait...");
    // The window stays disabled while the message is routed, so no second command can start on the
    // same row. Each way out below has to enable it again.
    gk_vobj_set_enabled(win, false);
    gk_set_busy();
    if (FnRouteMessages(entry) != 0) {
        status("");
        FnPopupMsg(TPZ_MSG_ERROR, 3008, entry->mrn);
        gk_vobj_set_enabled(win, true);
        return;
    }
    status("");
    FnPopupMsg(TPZ_MSG_ERROR, 3007, nullptr);
    gk_vobj_set_enabled(win, true);
    // Only a successful routing reads the list again; after a failure the rows and the selection
    // stay as they were.
    dispatch(win, kRefresh);
}

// Selected is there for any selection, Process only for a row whose
// pre-agreement exists and is approved.
void selectionChanged(GkWin win) {
    // Works on the displayed row: "yes" is expected at offset 37 and "approved" at offset 50, so a
    // row needs at least 50 + 8 = 58 characters. A row with "not approved" at offset 50 fails the
    // comparison. Whoever changes the column layout of the list must change these offsets too.
    GkWin list = gk_win_get_ctl(win, kInMsgList);
    gk_menu_set_enabled(win, kSelectedMenu, gk_list_get_sel_count(list) > 0);
    char row[513] = {};
    bool canProcess = false;
    // A negative index means that no row is selected; canProcess then stays false.
    const int first = gk_list_get_first_sel(list);
    if (first >= 0 && gk_list_get_elt(list, first, row, sizeof row) != nullptr)
        canProcess = std::strlen(row) >= 58 && std::strncmp(row + 37, "yes", 3) == 0 &&
                     std::strncmp(row + 50, "approved", 8) == 0;
    gk_menu_set_enabled(win, kProcessItem, canProcess);
    gk_menu_update(win);
}

long FnMainWinEvent(GkWin win, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE:
            // Must come before the first status call, which writes nothing while mainWin is 0.
            mainWin = win;
            zov_main_window_create(win, 11000, "Incoming MT960/MT966 - Help", "bkeinmsg.hlp");
            status("Attaching to message database, please wait...");
            gk_set_busy();
            if (attach_q() != 0) {
                status("");
                FnPopupMsg(TPZ_MSG_ERROR, 3002, nullptr);
                // attached is still false here, so the shut-down will not detach from a queue that
                // was never attached.
                gk_vobj_destroy(win);
                return 0;
            }
            attached = true;
            dispatch(win, kRefresh);
            return 0;
        case GK_E_USER:
            if (ev->userId == kRefresh) refresh(win);
            if (ev->userId == kOpenDetails) openDetails(win);
            return 0;
        case GK_E_CONTROL:
            if (ev->ctlId == kInMsgList) {
                // Runs for each event of the list, a double click included, so the menu matches
                // the selection before the details dialog opens.
                selectionChanged(win);
                if (ev->action == GK_CA_DBLCLICK) dispatch(win, kOpenDetails);
            }
            return 0;
        // Leaves the switch instead of returning, so the frame's zov_main_window_event sees the
        // destroy event as well. The create, user and control events return above and do not reach
        // it.
        case GK_E_DESTROY: mainWin = 0; break;
        default: break;
    }
    zov_main_window_event(win, ev, kInMsgList);
    return 0;
}

void FnMenuCmd(GkWin win, long command) {
    // Commands go to the main window while it exists, because its handler and its list do the
    // work; otherwise the window that sent the command is used.
    GkWin target = mainWin != 0 ? mainWin : win;
    switch (command) {
        case 1002: dispatch(target, kOpenDetails); break;
        case 1004: dispatch(target, kRefresh); break;
        case kProcessItem: process(target); break;
        default: break;
    }
}

// The table length is written out as rightCount in kProgram, so a new row here needs that number
// changed too. The help table below is counted with sizeof.
const ZovRight kRights[] = {{1501, false}, {1402, true}};
const ZovHelpTopic kTaskHelp[] = {{1022, 11000}, {1002, 3}, {1003, 401}, {1001, 11000}, {1004, 8}};

const ZovProgram kProgram = {
    .name = "bkeinmsg",
    .title = "ZIBOL",
    .usage = "usage: bkeinmsg\n"
             "The incoming MT 960 and MT 966 messages of the bilateral key exchange that wait\n"
             "for an operator: lists them, shows their details and routes them on. Needs right\n"
             "1501 (1402 to approve). Runs in a process of a ZIBOL instance and takes no\n"
             "arguments. Without a display it ends with 1; set DISPLAY, or QT_QPA_PLATFORM=offscreen.\n",
    .messages = {FnQRXOpenMessageCatalogs, FnCloseMessageCatalogs, frameError, nullptr},
    .rights = kRights,
    .rightCount = 2,
    .alternatives = false,
    // The relationship dialog reads key records and correspondents on the
    // process's connection.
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
    return FnZovMain(argc, argv, &kProgram);
}
