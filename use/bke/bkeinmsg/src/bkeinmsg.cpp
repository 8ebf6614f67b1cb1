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

namespace {

// The queue work buffer: one queue request buffer with room to spare.
constexpr size_t kQueueBufferSize = 33790;
constexpr size_t kKeyRecordSize = 1780;
constexpr unsigned kKeyRecordSelector = 1057;

char* queueBuffer = nullptr;
bool storeOpen = false;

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

int extraSteps() {
    queueBuffer = static_cast<char*>(std::calloc(1, kQueueBufferSize));
    if (queueBuffer == nullptr) {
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

void shutdownExtras() {
    if (storeOpen) dbm_close(1);
    storeOpen = false;
    std::free(queueBuffer);
    queueBuffer = nullptr;
}

long mainWindow(GkWin win, GkEvent* ev) {
    if (ev->type == GK_E_CREATE) {
        zov_main_window_create(win, 11000, "Incoming MT960/MT966 - Help", "bkeinmsg.hlp");
        return 0;
    }
    zov_main_window_event(win, ev, 1);
    return 0;
}

void menu(GkWin, long) {}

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
    .sqlStep = ZOV_SQL_NONE,
    .extraSteps = extraSteps,
    .shutdownExtras = shutdownExtras,
    .extrasFirst = false,
    .closeCatalogsAlways = false,
    .mainWindow = mainWindow,
    .menu = menu,
    .taskHelp = kTaskHelp,
    .taskHelpCount = sizeof kTaskHelp / sizeof kTaskHelp[0],
};

}  // namespace

int main(int argc, char** argv) {
    QRXOSStartGuard(argv[0]);  // installed setgid: first, before anything reads the environment
    return FnZovMain(argc, argv, &kProgram);
}
