// slsadmin: the SLS administration, which keeps the logical terminals of the
// secure login and select, their card readers and their session keys. Started
// and ended by the frame of the ZOV operator programs; right 801 is needed for
// all of it.
#include "guicommon/tpzcbgui.h"
#include "guicommon/zovframe.h"
#include "osfacet/setidguard.h"
#include "tpzcssls.h"
#include "usereqs/keysettings.h"

namespace {

void frameError(int number, void* insert) { FnPopupMsg(TPZ_MSG_ERROR2, number, insert); }

const ZovRight kRights[] = {{801, false}};
const ZovHelpTopic kTaskHelp[] = {{1022, 14000}, {1003, 1001}, {1004, 1017}, {1005, 1018}, {1001, 14000},
                                  {1006, 1019},  {1008, 1005}, {1009, 1006}, {1010, 1007}, {1002, 14000},
                                  {1011, 1009},  {32450, 14000}};

const ZovProgram kProgram = {
    .name = "slsadmin",
    .title = "SLS Administration",
    .usage = "usage: slsadmin\n"
             "The SLS administration: keeps the logical terminals (LTs) of the secure login\n"
             "and select, the card reader of each LT and their session keys. Needs right 801.\n"
             "Runs in a process of a ZIBOL instance and takes no arguments. Without a display\n"
             "it ends with 1; set DISPLAY, or QT_QPA_PLATFORM=offscreen for a run without a screen.\n",
    .messages = {FnQRXOpenMessageCatalogs, FnCloseMessageCatalogs, frameError, nullptr},
    .rights = kRights,
    .rightCount = 1,
    .alternatives = false,
    .sqlStep = ZOV_SQL_BEFORE_NOTIFY,
    .extraSteps = nullptr,
    .shutdownExtras = FnFreeLTCache,
    .extrasFirst = false,
    .closeCatalogsAlways = false,
    .mainWindow = FnSlsMainWin,
    .menu = FnSlsMenu,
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
