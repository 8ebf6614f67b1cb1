// iccardui: the single chip cards of the ZOV functions. Started and ended by
// the frame of the ZOV operator programs; right 1701 is needed.
#include "guicommon/catmsg.h"
#include "guicommon/printopts.h"
#include "guicommon/zovframe.h"
#include "tpzcaicc.h"
#include "osfacet/setidguard.h"

namespace {

ZovPrintOptions* printOptions = nullptr;

void frameError(int number, void* insert) { FnPostCatMsg(CAT_MSG_ERROR, number, insert); }

void sqlTrace(long code, const char* insert) {
    FnLogCatMsg(4005, 1, "tpznaica", "E_CREATE", 12, static_cast<short>(code), const_cast<char*>(insert));
}

// Without memory for the print options the program runs on without its main
// window.
int extraSteps() {
    printOptions = zov_print_options_alloc();
    if (printOptions != nullptr) return ZOV_EXTRA_OK;
    FnPostCatMsg(CAT_MSG_ERROR, 4002, nullptr);
    return ZOV_EXTRA_NO_WINDOW;
}

void shutdownExtras() {
    FnFreeCards();
    zov_print_options_free(printOptions);
    printOptions = nullptr;
}

const ZovRight kRights[] = {{1701, false}};
const ZovHelpTopic kTaskHelp[] = {{1022, 17000}, {1003, 3},  {1004, 4},  {1001, 17000}, {1006, 7},  {1007, 8},
                                  {1008, 9},     {1009, 10}, {1010, 11}, {1011, 12},    {1012, 13}, {1013, 14},
                                  {1014, 15},    {1002, 17000}, {1005, 17}, {32450, 17000}};

const ZovProgram kProgram = {
    .name = "iccardui",
    .title = "ICC Cards",
    .usage = "usage: iccardui\n"
             "The chip cards of the ZOV functions: adds, unblocks, changes, blacklists and\n"
             "deletes cards and sets their PIN parameters and LT access rights. Needs right\n"
             "1701. Runs in a process of a ZIBOL instance and takes no arguments. Without a\n"
             "display it ends with 1; set DISPLAY, or QT_QPA_PLATFORM=offscreen.\n",
    .messages = {FnOpenCatalogs, FnCloseCatalogs, frameError, sqlTrace},
    .rights = kRights,
    .rightCount = 1,
    .alternatives = false,
    .sqlStep = ZOV_SQL_AFTER_RIGHTS,
    .extraSteps = extraSteps,
    .shutdownExtras = shutdownExtras,
    .extrasFirst = false,
    .closeCatalogsAlways = false,
    .mainWindow = FnMainWinEvent,
    .menu = FnDoCommand,
    .taskHelp = kTaskHelp,
    .taskHelpCount = sizeof kTaskHelp / sizeof kTaskHelp[0],
};

}  // namespace

int main(int argc, char** argv) {
    QRXOSStartGuard(argv[0]);  // installed setgid: first, before anything reads the environment
    FnCatMsgSource = "tpznaica";
    return FnZovMain(argc, argv, &kProgram);
}
