// rsakeygn: has a secure card reader generate a new RSA key pair. Started and
// ended by the frame of the ZOV operator programs; right 1101 is needed.
#include "guicommon/zovframe.h"
#include "osfacet/setidguard.h"
#include "rsagen.h"
#include "tpzckrsa.h"

namespace {

// Describes the program to the common operator frame and hands control to it: main passes kProgram
// to FnZovMain, and the callbacks named there open the catalogues, run the main window and answer
// the menu. mainWin joins the window and menu callbacks; it holds the window from its creation to
// its destruction and is 0 otherwise.
GkWin mainWin = 0;

void frameError(int number, void* insert) { FnPostCatMsg(RSA_MSG_ERROR, number, insert); }

long mainWindow(GkWin win, GkEvent* ev) {
    if (ev->type == GK_E_CREATE) {
        mainWin = win;
        zov_main_window_create(win, 15000, "RSA Key Generation - Help", "rsakeygn.hlp");
        return 0;
    }
    // Cleared before the frame handles the event, so a later menu command finds no window.
    if (ev->type == GK_E_DESTROY) mainWin = 0;
    zov_main_window_event(win, ev, 0);
    return 0;
}

void menu(GkWin, long command) {
    // Only command 1001 opens the dialog, and only while the main window exists.
    if (command != 1001 || mainWin == 0) return;
    if (gk_dlg_create_res(GK_MODAL, 102, FnGenerateDlg, 0) == 0) gk_dm_error("Can't open dialog");
    // Tested again because events are handled while the modal dialog runs, and the main window may
    // be gone when it returns.
    if (mainWin != 0) gk_set_focus(mainWin);
}

const ZovRight kRights[] = {{1101, false}};
const ZovHelpTopic kTaskHelp[] = {{1022, 15010}, {1001, 2}};

const ZovProgram kProgram = {
    .name = "rsakeygn",
    .title = "Generate Public Key (RSA)",
    .usage = "usage: rsakeygn\n"
             "Has a secure card reader generate a new RSA key pair and records it. Needs\n"
             "right 1101. Runs in a process of a ZIBOL instance and takes no arguments.\n"
             "Without a display it ends with 1; set DISPLAY, or QT_QPA_PLATFORM=offscreen.\n",
    .messages = {FnOpenCatalogs, FnCloseCatalogs, frameError, nullptr},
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
