// The daemon's answers to queries, the log levels it keeps in step with the
// control tables, and the handler by which the daemon's own calls of the
// daemon API are answered inside the daemon process.
#include <cstring>

#include "ctltabls/ctltabls.h"
#include "daemnapi/daemnapi.h"
#include "dmnintern.h"

namespace qrxd {

namespace {

// The SYSDATA words of the control tables while they are attached.
BTU16* btLogLevel = nullptr;
// Valid only while st.fBtAttached is true; SetDaemonValue fills the four pointers together and
// DetachControlTables clears them together.
BTU16* btRoutTrace = nullptr;
BTU16* btQueueTrace = nullptr;
BTU16* btLogPeriod = nullptr;

const char* queryName(uint16_t id) {
    // The query id is the index, so the order here must match the values of the QRXD_QU constants.
    // An id past the end gives "?" instead of a read outside the table.
    static const char* const names[] = {
        "?", "QRXD_QU_PID", "QRXD_QU_PINFO", "QRXD_QU_INSTCOUNT", "QRXD_QU_STATE", "QRXD_QU_ZIBOL_NAME",
        "QRXD_QU_DB_INSTANCE", "QRXD_QU_IPC_DIRECTORY", "QRXD_QU_LOG_DIRECTORY", "QRXD_QU_ENV_DIRECTORY",
        "QRXD_QU_NLS_DIRECTORY", "QRXD_QU_BIN_DIRECTORY", "QRXD_QU_LOGLEVEL", "QRXD_QU_QUEUE_TRACE",
        "QRXD_QU_ROUT_TRACE", "QRXD_QU_PROCESSNAME", "QRXD_QU_USERGROUP", "QRXD_QU_MODE",
        "QRXD_QU_UEX_DIRECTORY", "QRXD_QU_INST_OWNER"};
    return id < sizeof names / sizeof names[0] ? names[id] : "?";
}

// The result is either a literal or the caller's buffer, so the buffer must live as long as the
// returned pointer is used.
const char* modeName(char* buffer, size_t size) {
    if (st.usMode == MODE_RUN) return "ZIBOL_RUN";
    if (st.usMode == MODE_CONF) return "ZIBOL_CONF";
    std::snprintf(buffer, size, "(unknown), value=%d", st.usMode);
    return buffer;
}

}  // namespace

// Fills the reply but does not send it. Numbers go into iNumber, texts into szReturnString, and
// the field that a query does not use is left as it was, so the caller must have zeroed the reply.
void AnswerQuery(QrxdMsg* msg, QrxdReply* reply) {
    const char* label = "AnswerQuery()";
    reply->usMsgCounter = msg->usMsgCounter;
    reply->usRc = 0;
    const uint16_t id = msg->usQueryId;
    const char* text = nullptr;
    bool number = false;
    // Declared outside the switch because text may still point into it when the string is copied
    // after the switch.
    char buffer[64];
    switch (id) {
        case QRXD_QU_PID:
        case QRXD_QU_INSTCOUNT: {
            number = true;
            QrxdProcessDef* def = FindProcessDef(msg->szTargetName);
            if (!def) {
                reply->usRc = QRXD_RC_NO_PROCESS;
                // When the daemon's own name has no entry, its pid is returned although usRc stays
                // QRXD_RC_NO_PROCESS, so a caller that looks only at usRc misses it.
                reply->iNumber = id == QRXD_QU_PID && std::strcmp(msg->szTargetName, QRXD_DAEMON_PROCESS_NAME) == 0
                                     ? st.ownPid
                                     : 0;
            } else if (id == QRXD_QU_PID) {
                // Only the first instance in the entry's list is reported. An entry without
                // instances gives 0 with usRc 0, which tells it apart from an unknown name.
                reply->iNumber = def->pInstances ? def->pInstances->lPid : 0;
            } else {
                reply->iNumber = CountAliveInstances(def);
            }
            break;
        }
        case QRXD_QU_PINFO: {
            QrxdProcessDef* def = FindProcessDef(msg->szTargetName);
            if (def) {
                text = def->szInfo;
            } else {
                reply->usRc = QRXD_RC_NO_PROCESS;
                text = "information could not be retirieved";
            }
            break;
        }
        case QRXD_QU_STATE: text = StateName(st.usState); break;
        case QRXD_QU_ZIBOL_NAME: text = cfg.szZibolName; break;
        case QRXD_QU_DB_INSTANCE: text = cfg.szDbInstance; break;
        case QRXD_QU_IPC_DIRECTORY: text = cfg.szIpcDir; break;
        case QRXD_QU_LOG_DIRECTORY: text = cfg.szLogDir; break;
        case QRXD_QU_ENV_DIRECTORY: text = cfg.szEnvDir; break;
        case QRXD_QU_NLS_DIRECTORY: text = cfg.szNlsDir; break;
        case QRXD_QU_BIN_DIRECTORY: text = cfg.szBinDir; break;
        case QRXD_QU_LOGLEVEL: number = true; reply->iNumber = cfg.LOGLEVEL; break;
        case QRXD_QU_QUEUE_TRACE: number = true; reply->iNumber = cfg.usQueueTrace; break;
        case QRXD_QU_ROUT_TRACE: number = true; reply->iNumber = cfg.usRoutTrace; break;
        case QRXD_QU_PROCESSNAME: {
            QrxdInstance* inst = ScanProcessActList(&cfg.pRunningList, "", msg->lArg, true);
            if (inst) {
                text = inst->szProcessName;
            } else {
                reply->usRc = QRXD_RC_NOT_RUNNING;
                // As with the pid query, the daemon's own name can come back together with a
                // failure code, here QRXD_RC_NOT_RUNNING.
                text = msg->lArg == st.ownPid ? QRXD_DAEMON_PROCESS_NAME : "";
            }
            break;
        }
        case QRXD_QU_USERGROUP: text = cfg.szUserGroup; break;
        case QRXD_QU_MODE: text = modeName(buffer, sizeof buffer); break;
        case QRXD_QU_UEX_DIRECTORY: text = cfg.szUexDir; break;
        case QRXD_QU_INST_OWNER: text = cfg.szOwner; break;
        default:
            reply->usRc = QRXD_RC_UNKNOWN_QUERY;
            Log(2, label, "Query(?) replied to PID=%d: usRc=%d.", msg->lPid, reply->usRc);
            return;
    }
    // CopyField zeroes the field and keeps room for the terminator, so a longer text is cut. For
    // number queries text is null and the string stays untouched.
    if (text) CopyField(reply->szReturnString, sizeof reply->szReturnString, text);
    if (id == QRXD_QU_INSTCOUNT) return;
    if (number)
        Log(2, label, "Query(%s) replied to PID=%d: iNumber=%d usRc=%d.", queryName(id), msg->lPid, reply->iNumber,
            reply->usRc);
    else
        Log(2, label, "Query(%s) replied to PID=%d: string=%s rc=%d.", queryName(id), msg->lPid,
            reply->szReturnString, reply->usRc);
}

// Sets the daemon's own copy of a level and, while the control tables are attached, the shared
// word too. The first change of a level attaches the tables; after a failure each later change
// tries again.
void SetDaemonValue(QrxdMsg* msg, QrxdReply* reply) {
    const char* label = "SetDaemonValue()";
    reply->usMsgCounter = msg->usMsgCounter;
    const uint16_t id = msg->usQueryId;
    const uint16_t value = static_cast<uint16_t>(msg->sArgValue);
    uint16_t rc = 0;
    // The range test relies on QRXD_QU_QUEUE_TRACE lying between the other two ids. Other ids
    // never cause an attach.
    if (id >= QRXD_QU_LOGLEVEL && id <= QRXD_QU_ROUT_TRACE && !st.fBtAttached) {
        RCODES codes{};
        uint16_t r = BTGetLogLevelPointers(&btLogLevel, &btRoutTrace, &btQueueTrace, &btLogPeriod, &codes);
        if (r != 0) {
            Log(1, label, "Error in BTGetLogLevelPointers (%d)", r);
            // Not a return: the daemon's own value is still changed below, and the requester gets
            // this code.
            rc = r;
        } else {
            st.fBtAttached = true;
            // The period is copied only at the moment of attaching. The levels are not copied in
            // either direction here, so the two log lines below can show different values.
            cfg.usLogPeriod = *btLogPeriod;
            Log(1, label, "LogLevels in daemon are: ll(%d) qt(%d) rt(%d).", cfg.LOGLEVEL, cfg.usQueueTrace,
                cfg.usRoutTrace);
            Log(1, label, "LogLevels in BT are: ll(%d) qt(%d) rt(%d).", *btLogLevel, *btQueueTrace, *btRoutTrace);
        }
    }
    switch (id) {
        case QRXD_QU_LOGLEVEL:
            cfg.LOGLEVEL = value;
            // The trace level follows the log level only while it is below 5. From 3, setting 4
            // makes both 4; setting 6 makes both 6, and a later 2 then lowers the log level alone.
            if (cfg.usTraceLevel < 5) cfg.usTraceLevel = value;
            if (st.fBtAttached) *btLogLevel = value;
            break;
        case QRXD_QU_QUEUE_TRACE:
            cfg.usQueueTrace = value;
            if (st.fBtAttached) *btQueueTrace = value;
            break;
        case QRXD_QU_ROUT_TRACE:
            cfg.usRoutTrace = value;
            if (st.fBtAttached) *btRoutTrace = value;
            break;
        default:
            reply->usRc = QRXD_RC_UNKNOWN_VALUE;
            return;
    }
    if (st.fBtAttached)
        Log(2, label, "LogLevels set: ll(%d) qt(%d) rt(%d).", *btLogLevel, *btQueueTrace, *btRoutTrace);
    // A nonzero code means that the tables could not be attached, not that the daemon kept its old
    // value.
    reply->usRc = rc;
}

void DetachControlTables() {
    if (!st.fBtAttached) return;
    BTDetachShrSeg();
    // Flag and pointers are reset together, so that no later write goes through a pointer into the
    // detached segment and the next change of a level attaches again.
    st.fBtAttached = false;
    btLogLevel = btRoutTrace = btQueueTrace = btLogPeriod = nullptr;
}

// Answers within the call, without the reply queue; the result is the same code as in reply->usRc.
int DaemonSelfHandler(const QrxdMsg* msg, QrxdReply* reply) {
    // The handlers take a message they may change, while the caller's is const, so they work on a
    // copy that also takes the sender's name and pid from the process handle, if there is one.
    QrxdMsg own = *msg;
    if (GlobalQRXDpPrcHandle) {
        CopyField(own.szProcessName, sizeof own.szProcessName, GlobalQRXDpPrcHandle->szProcessName);
        own.lPid = GlobalQRXDpPrcHandle->lPid;
    }
    // Must come before the handlers, which set only the fields they answer with.
    std::memset(reply, 0, sizeof *reply);
    switch (own.usCommand) {
        case QRXD_CMD_REGR: RegResource(&own, reply); break;
        case QRXD_CMD_QUERY: AnswerQuery(&own, reply); break;
        case QRXD_CMD_VALSET: SetDaemonValue(&own, reply); break;
        default: reply->usRc = RC_SELF_REFUSED; break;
    }
    return reply->usRc;
}

}  // namespace qrxd
