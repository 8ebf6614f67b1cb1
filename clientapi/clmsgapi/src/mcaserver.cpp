// The server side of a session: the start and end of a server process and the
// check of the system state through the daemon.
#include "clmsgapi/clmsgapi.h"
#include "clmsgapi/mcacodes.h"
#include "daemnapi/daemnapi.h"
#include "daemnapi/protocol.h"
#include "mcalog.h"
#include "profilib/environ.h"
#include "sqlconct/sqlconct.h"

extern "C" int32_t MCAInitServer() {
    mca::trace("MCAInitServer", "Param: none");
    int32_t rc = qrx_Environment();
    if (rc != 0) {
        mca::trace("qrxclsrv", "Can't set ZIBOL Environment");
        rc = QRX_ENV_NO_DAEMON_VALUE;
    } else if ((rc = static_cast<int32_t>(SqlConnectToDBs("QRXCNTRL", "QRXQMSGC"))) != 0) {
        mca::trace("MCAInitServer", "Cannot connect to databases");
    } else if (MCAAttachQM() != MCA_RC_OK) {
        mca::trace("MCAInitServer", "Failed to attach to QMGT.");
        rc = MCA_RC_FAILED;
    }
    mca::trace("MCAInitServer", "Return: lRc = %ld", static_cast<long>(rc));
    return rc;
}

extern "C" int32_t MCATermServer() {
    mca::trace("MCATermServer", "Param: none");
    MCADetachQM();
    if (SqlDisconnectFromDBs("QRXCNTRL", "QRXQMSGC") != 0)
        mca::trace("MCATermServer", "Cannot disconnect from databases");
    mca::trace("MCATermServer", "Return: lRc = %ld", 0L);
    return MCA_RC_OK;
}

extern "C" int32_t MCACheckServer() {
    mca::trace("MCACheckServer", "Param: none");
    // The state stays idle when the daemon does not answer.
    short daemonState = QRXD_STATE_IDLE;
    QRXDStatus(&daemonState);
    int32_t rc = MCA_RC_SYSTEM_IDLE;
    switch (daemonState) {
        case QRXD_STATE_ZBLUP: rc = MCA_RC_OK; break;
        case QRXD_STATE_STRUP:
        case QRXD_STATE_WTSTRT: rc = MCA_RC_SYSTEM_STARTING; break;
        case QRXD_STATE_SHUTD:
        case QRXD_STATE_WTSTOP:
        case QRXD_STATE_CHKSHUT: rc = MCA_RC_SYSTEM_STOPPING; break;
        default: break;
    }
    mca::trace("MCACheckServer", "Return: lRc = %ld", static_cast<long>(rc));
    return rc;
}
