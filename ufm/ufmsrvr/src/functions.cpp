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
    umQueryRightQueues,
};

long umCall(const umprcinp* in, umprcout** answer) {
    if (in->lfktindex >= 0 && in->lfktindex < UFM_FKT_COUNT) return umFunction[in->lfktindex](in, answer);
    QRXFuncTrace trace(ufmsrvr::kComponent, "umCall", __FILE__, __LINE__);
    ufmsrvr::RequestTexts t(in);
    ufmsrvr::frameStart(in, t);
    UFM_TRACE(1, ufmsrvr::kModuleServer, "umFunction", UFM_RC_ERROR, "ERROR: function index %ld outside 0 to %d",
              static_cast<long>(in->lfktindex), UFM_FKT_COUNT - 1);
    return ufmsrvr::finish(in, t, answer, UFM_RC_ERROR);
}
