// certadmn: the certificate handling of the ZOV functions. Started and ended by
// the frame of the ZOV operator programs; rights 1301 (requests), 1302
// (revocation) and 1303 (deletion), of which one suffices.
#include "certprint.h"
#include "guicommon/printopts.h"
#include "guicommon/tpzcbgui.h"
#include "guicommon/zovframe.h"
#include "osfacet/setidguard.h"
#include "tpzcccvh.h"

namespace {

// Describes this program to the shared frame in one constant table and hands control over: main
// runs the setgid guard, then FnZovMain with kProgram, which calls back through the pointers in
// the table. extraSteps and shutdownExtras are a pair sharing cvPrintOptions, which the first
// allocates and the second releases.
void frameError(int number, void* insert) { FnPopupMsg(TPZ_MSG_ERROR2, number, insert); }

int extraSteps() {
    cvPrintOptions = zov_print_options_alloc();
    // A failed allocation is the one way to ZOV_EXTRA_NO_WINDOW; the user has seen message 4002 by
    // then.
    if (cvPrintOptions != nullptr) return ZOV_EXTRA_OK;
    FnPopupMsg(TPZ_MSG_ERROR2, 4002, nullptr);
    return ZOV_EXTRA_NO_WINDOW;
}

void shutdownExtras() {
    FnFreeCVTable();
    zov_print_options_free(cvPrintOptions);
    // Cleared after the release so that nothing can reach the freed options through the shared
    // pointer.
    cvPrintOptions = nullptr;
}

// rightCount in kProgram is a written 3 and must change with this table, while taskHelpCount is
// computed from the size of kTaskHelp.
const ZovRight kRights[] = {{1301, false}, {1302, false}, {1303, false}};
const ZovHelpTopic kTaskHelp[] = {
    {1022, 12000}, {1003, 12030}, {1004, 12010}, {1005, 12020}, {1006, 12040}, {1007, 12050},
    {1001, 12000}, {1008, 12060}, {1009, 12030}, {1010, 12070}, {1011, 12080}, {1002, 12000},
    {1012, 12000}, {1013, 16},    {1014, 17},    {1015, 18},    {1016, 12000}};

const ZovProgram kProgram = {
    .name = "certadmn",
    .title = "Certificate Handling",
    .usage = "usage: certadmn\n"
             "The certificate handling of the ZOV functions: lists the certificates, requests\n"
             "certificates and the blacklist, revokes and deletes certificates. Needs one of the\n"
             "rights 1301, 1302 and 1303. Runs in a process of a ZIBOL instance and takes no\n"
             "arguments. Without a display it ends with 1; set DISPLAY, or QT_QPA_PLATFORM=offscreen.\n",
    .messages = {FnQRXOpenMessageCatalogs, FnCloseMessageCatalogs, frameError, nullptr},
    .rights = kRights,
    .rightCount = 3,
    .alternatives = true,
    .sqlStep = ZOV_SQL_AFTER_RIGHTS,
    .extraSteps = extraSteps,
    .shutdownExtras = shutdownExtras,
    .extrasFirst = false,
    .closeCatalogsAlways = true,
    .mainWindow = FnCertMainWin,
    .menu = FnCertMenu,
    .taskHelp = kTaskHelp,
    .taskHelpCount = sizeof kTaskHelp / sizeof kTaskHelp[0],
};

}  // namespace

int main(int argc, char** argv) {
    // argv[0] is handed on as it came, before any argument is looked at.
    QRXOSStartGuard(argv[0]);  // installed setgid: first, before anything reads the environment
    return FnZovMain(argc, argv, &kProgram);
}
