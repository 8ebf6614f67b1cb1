// Start and end steps of the log viewers (see session.h).
#include "session.h"

#include <cstdlib>
#include <new>

#include "catmsg.h"
#include "daemnapi/daemnapi.h"
#include "guikit/guikit.h"
#include "osfacet/signals.h"

namespace {

// Signal 15 (SIGTERM) ends the program as closing its window does: the
// task window's destroy ends the session (the sign-off).
void endOnSignal15(int) { gk_app_destroy_from_thread(); }

}  // namespace

// Marks each finished step in session before trying the next and undoes nothing itself. After
// false, diagQuitSession and diagEndSession use these marks to undo what was reached.
bool diagStartSession(const char* name, int32_t right, DiagSession& session) {
    if (localSignals != nullptr) localSignals->signal(QRX_SIG_TERM, endOnSignal15);
    if (QRXDOpen() != 0 || QRXDSignon(name) != 0) {
        gk_dm_error(ucaQRXDErrorMessage);
        return false;
    }
    session.signedOn = true;
    if (FnOpenCatalogs() != 0) {
        // A fixed text, since the catalogue that would supply the message is the thing that did
        // not open.
        gk_dm_error("QRX0001P: Can not open the Message Catalog.");
        return false;
    }
    session.user = static_cast<UFMUserData*>(calloc(1, sizeof(UFMUserData)));
    if (session.user == nullptr) {
        FnPostCatMsg(CATMSG_ERROR, 4002, nullptr);
        return false;
    }
    if (UFMNotifyUser(session.user) != 0) {
        FnPostCatMsg(CATMSG_ERROR, 4307, pLoggingBuf);
        return false;
    }
    session.registered = true;
    if (right != 0) {
        int32_t rc = UFMCheckRight(right, session.user);
        if (rc == UFM_RC_NOT_HELD) {
            FnPostCatMsg(CATMSG_ERROR, 4024, nullptr);
            return false;
        }
        if (rc != 0) {
            FnPostCatMsgCode(CATMSG_ERROR, 4021, rc);
            return false;
        }
    }
    return true;
}

// Must run before diagEndSession, because message 4018 comes from the catalogues closed there.
// UFMQuit still needs the user record, so it is freed afterwards, also when the registration had
// failed. With the flag and the pointer cleared, a second call does nothing.
void diagQuitSession(DiagSession& session) {
    if (session.registered && UFMQuit(session.user) != 0) FnPostCatMsg(CATMSG_ERROR, 4018, nullptr);
    session.registered = false;
    free(session.user);
    session.user = nullptr;
}

void diagEndSession(DiagSession& session) {
    if (session.signedOn && QRXDSignoff() != 0) gk_dm_error("Unable to deregistrate process");
    session.signedOn = false;
    FnCloseCatalogs();
}

bool diagKitErrorHook(long number, const char*) { return number == 0x01830003; }
