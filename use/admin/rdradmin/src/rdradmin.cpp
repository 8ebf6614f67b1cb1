// rdradmin: the maintenance of the secure card readers. Started and ended by
// the frame of the ZOV operator programs; rights 901 (new, test, delete) and
// 902 (blacklist), of which one suffices.
#include "guicommon/catmsg.h"
#include "guicommon/printopts.h"
#include "guicommon/zovframe.h"
#include "osfacet/setidguard.h"

namespace {

ZovPrintOptions* printOptions = nullptr;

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

long mainWindow(GkWin win, GkEvent* ev) {
    if (ev->type == GK_E_CREATE) {
        zov_main_window_create(win, 16000, "Card Reader Maintenance - Help", "rdradmin.hlp");
        if (!zov_right_held(901))
            for (long item : {1002L, 1004L, 1009L}) gk_menu_set_enabled(win, item, false);
        if (!zov_right_held(902)) gk_menu_set_enabled(win, 1008, false);
        gk_menu_update(win);
        return 0;
    }
    zov_main_window_event(win, ev, 1);
    return 0;
}

void menu(GkWin, long) {}

const ZovRight kRights[] = {{901, false}, {902, false}};
const ZovHelpTopic kTaskHelp[] = {{1001, 16000}, {1002, 2}, {1003, 3}, {1004, 1123}, {1005, 16000}, {1006, 5},
                                  {1007, 6},     {1008, 7}, {1009, 9}, {1010, 16000}, {1011, 13},   {32450, 16000}};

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

int main(int argc, char** argv) {
    QRXOSStartGuard(argv[0]);  // installed setgid: first, before anything reads the environment
    FnCatMsgSource = "rdradmin";
    return FnZovMain(argc, argv, &kProgram);
}
