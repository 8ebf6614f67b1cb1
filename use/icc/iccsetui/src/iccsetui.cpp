// iccsetui: the chip card sets of the ZOV functions. Started and ended by the
// frame of the ZOV operator programs; rights 1001 (order, acknowledge,
// personalise, whitelist, change, delete) and 1002 (activate), of which one
// suffices.
#include "guicommon/catmsg.h"
#include "guicommon/printopts.h"
#include "guicommon/zovframe.h"
#include "osfacet/setidguard.h"
#include "tpzceset.h"

namespace {

// Holds the one allocation made by extraSteps and given back by shutdownExtras; it is null before
// the first and after the second.
ZovPrintOptions* printOptions = nullptr;

void frameError(int number, void* insert) { FnPostCatMsg(CAT_MSG_ERROR, number, insert); }

// The SQL code is narrowed to short for the log call, and the const_cast is there because the
// parameter takes a non-const pointer.
void sqlTrace(long code, const char* insert) {
    FnLogCatMsg(4005, 1, "tpzneise", "E_CREATE", 12, static_cast<short>(code), const_cast<char*>(insert));
}

// Runs through kProgram.extraSteps. A failed allocation posts 4002 and returns ZOV_EXTRA_END
// instead of ZOV_EXTRA_OK, with printOptions left null.
int extraSteps() {
    printOptions = zov_print_options_alloc();
    if (printOptions != nullptr) return ZOV_EXTRA_OK;
    FnPostCatMsg(CAT_MSG_ERROR, 4002, nullptr);
    return ZOV_EXTRA_END;
}

void shutdownExtras() {
    FnFreeSets();
    zov_print_options_free(printOptions);
    printOptions = nullptr;
}

// kProgram gives the length of this table as the literal 2, so a further right needs rightCount
// raised with it. The help table below counts itself through sizeof and can grow freely.
const ZovRight kRights[] = {{1001, false}, {1002, false}};
const ZovHelpTopic kTaskHelp[] = {{1022, 18000}, {1003, 56}, {1004, 59}, {1005, 57}, {1001, 18000}, {1007, 61},
                                  {1008, 62},    {1009, 63}, {1010, 64}, {1011, 65}, {1012, 66},    {1013, 67},
                                  {1002, 18000}, {1006, 71}};

// The tables and functions are handed over by pointer, so they have to outlive the run of
// FnZovMain; at namespace scope they do.
const ZovProgram kProgram = {
    .name = "iccsetui",
    .title = "ICC Sets",
    .usage = "usage: iccsetui\n"
             "The chip card sets of the ZOV functions: orders, acknowledges, personalises,\n"
             "activates, changes and deletes sets. Needs right 1001 or 1002. Runs in a process\n"
             "of a ZIBOL instance and takes no arguments. Without a display it ends with 1; set\n"
             "DISPLAY, or QT_QPA_PLATFORM=offscreen for a run without a screen.\n",
    .messages = {FnOpenCatalogs, FnCloseCatalogs, frameError, sqlTrace},
    .rights = kRights,
    .rightCount = 2,
    .alternatives = true,
    .sqlStep = ZOV_SQL_BEFORE_NOTIFY,
    .extraSteps = extraSteps,
    .shutdownExtras = shutdownExtras,
    .extrasFirst = false,
    .closeCatalogsAlways = false,
    .mainWindow = FnSetListWin,
    .menu = FnDoCommand,
    .taskHelp = kTaskHelp,
    .taskHelpCount = sizeof kTaskHelp / sizeof kTaskHelp[0],
};

}  // namespace

int main(int argc, char** argv) {
    QRXOSStartGuard(argv[0]);  // installed setgid: first, before anything reads the environment
    // Set before the frame starts, so that code run inside FnZovMain already finds this name.
    FnCatMsgSource = "tpzneise";
    return FnZovMain(argc, argv, &kProgram);
}
