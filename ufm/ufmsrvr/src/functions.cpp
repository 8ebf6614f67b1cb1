// The table of the server functions in the order of their indices, and the
// call by index that the UFM process makes for each request it reads.
#include "fnctrace/fnctrace.h"
#include "srvframe.h"
#include "ufmsrvr/umserver.h"

const UFMServerFunction umFunction[UFM_FKT_COUNT] = {
    umTerminate,       umVerify,          umNotify,           umQuit,          umGetQueueList,
    umCheckRight,      umGetLt,           umLogon,            umLogoffUser,    umDeleteZIBOLQueue,
    umCommit,          umRollback,        umCheckQueue,       umCheckCompId,   umGetAPIQueueList,
    umGetQueueListASC, umResetZibolPwd,   umVerifyZibolPwd,   umGetUserList,   umGetNumberOfUsers,
    umQueryClientQueues, umForceUser,     umChangeSystemPwd,  umVerifySystemPwd, umQueryMessageTypes,
    umQueryRightQueues, umVerifySecondPerson, umQueryProvenUser,
};

namespace {

// The functions of a session, which answer "not logged on" to a requester
// they cannot take; the others answer "requester not logged on".
bool sessionFunction(int32_t index) {
    switch (index) {
    case UFM_FKT_VERIFY:
    case UFM_FKT_NOTIFY:
    case UFM_FKT_QUIT:
    case UFM_FKT_LOGON:
    case UFM_FKT_LOGOFF:
    case UFM_FKT_FORCE_USER:
        return true;
    default:
        return false;
    }
}

}  // namespace

long umCall(const umprcinp* in, umprcout** answer) {
    if (in->lfktindex > UFM_FKT_TERMINATE && in->lfktindex < UFM_FKT_COUNT && !ufmsrvr::namesOwnPid(in)) {
        // A request typed with a pid that is neither the sender's own nor
        // its session's speaks for someone else.
        QRXFuncTrace trace(ufmsrvr::kComponent, "umCall", __FILE__, __LINE__);
        ufmsrvr::RequestTexts t(in);
        ufmsrvr::frameStart(in, t);
        long code = sessionFunction(in->lfktindex) ? long{UFM_RC_NOT_LOGGED_ON} : long{UFM_RC_REQUESTER_NOT_LOGGED_ON};
        ufmsrvr::refuse(in, t, code, "umFunction", "its pid is not the sender's");
        // The answers of verify and notify always carry the host address's room.
        bool host = in->lfktindex == UFM_FKT_VERIFY || in->lfktindex == UFM_FKT_NOTIFY;
        return ufmsrvr::finish(in, t, answer, code, host ? UFM_VERIFY_DATA : 0, 0, nullptr, host ? UFM_VERIFY_DATA : 0);
    }
    if (in->lfktindex >= 0 && in->lfktindex < UFM_FKT_COUNT) return umFunction[in->lfktindex](in, answer);
    QRXFuncTrace trace(ufmsrvr::kComponent, "umCall", __FILE__, __LINE__);
    ufmsrvr::RequestTexts t(in);
    ufmsrvr::frameStart(in, t);
    UFM_TRACE(1, ufmsrvr::kModuleServer, "umFunction", UFM_RC_ERROR, "ERROR: function index %ld outside 0 to %d",
              static_cast<long>(in->lfktindex), UFM_FKT_COUNT - 1);
    return ufmsrvr::finish(in, t, answer, UFM_RC_ERROR);
}
