// stkadmin: the secure transmission key (STK) of the ZOV functions. Started and
// ended by the frame of the ZOV operator programs; right 1201 is needed.
#include <cstdint>

#include "guicommon/tpzcbgui.h"
#include "guicommon/zovframe.h"
#include "osfacet/setidguard.h"

namespace {

void frameError(int number, void* insert) { FnPopupMsg(TPZ_MSG_ERROR, number, insert); }

void sqlTrace(long code, const char* insert) {
    FnLogMessage(3050, 1, const_cast<char*>("tpzstk"), const_cast<char*>("E_CREATE"), 12, static_cast<short>(code),
                 const_cast<char*>(insert));
}

long mainWindow(GkWin win, GkEvent* ev) {
    if (ev->type == GK_E_CREATE) {
        zov_main_window_create(win, 55, "Secure Transmission Key - Help", "stkadmin.hlp");
        return 0;
    }
    zov_main_window_event(win, ev, 0);
    return 0;
}

void menu(GkWin, long) {}

const ZovRight kRights[] = {{1201, false}};
const ZovHelpTopic kTaskHelp[] = {{1022, 55}, {1001, 56}, {1002, 57}, {1003, 58}, {1004, 987}};

const ZovProgram kProgram = {
    .name = "stkadmin",
    .title = "Secure Transmission Key (STK)",
    .usage = "usage: stkadmin\n"
             "The secure transmission key (STK) of the ZOV functions: generates, installs,\n"
             "activates and enters the STK. Needs right 1201. Runs in a process of a ZIBOL\n"
             "instance and takes no arguments. Without a display it ends with 1; set DISPLAY,\n"
             "or QT_QPA_PLATFORM=offscreen for a run without a screen.\n",
    .messages = {FnQRXOpenMessageCatalogs, FnCloseMessageCatalogs, frameError, sqlTrace},
    .rights = kRights,
    .rightCount = 1,
    .alternatives = false,
    .sqlStep = ZOV_SQL_AFTER_RIGHTS,
    .extraSteps = nullptr,
    .shutdownExtras = nullptr,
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
