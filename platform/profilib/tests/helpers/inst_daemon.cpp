// A small stand-in daemon for the tests of profilib and msgpipes: creates the
// instance's command and reply queues (QRXD_IPC_DIR) and answers every waited
// command. REGR resolves an alias to "<QRXD_IPC_DIR>/<alias><appendix>"; the
// queries answer from the environment:
//   5 FAKE_ZIBOL_NAME (default "TESTINST"), 6 FAKE_DB_INSTANCE, 8 QRX_LOG_DIR,
//   10 FAKE_NLS_DIR, 16 FAKE_GROUP (default "zibolsys"), 18 FAKE_UEX_DIR,
//   12 to 14 the number 0;
// a query whose variable is unset is refused (rc 915); STATUS answers the
// state FAKE_DAEMON_STATE (default 1, IDLE). Prints "ready" once the
// queues exist, then runs until it is killed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "daemnapi/daemnapi.h"

namespace {

const char* env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

// The text answer of a query, or null when the daemon has none.
const char* queryText(int id) {
    switch (id) {
    case QRXD_QU_ZIBOL_NAME: return env("FAKE_ZIBOL_NAME", "TESTINST");
    case QRXD_QU_DB_INSTANCE: return env("FAKE_DB_INSTANCE", nullptr);
    case QRXD_QU_LOG_DIRECTORY: return env("QRX_LOG_DIR", nullptr);
    case QRXD_QU_NLS_DIRECTORY: return env("FAKE_NLS_DIR", nullptr);
    case QRXD_QU_USERGROUP: return env("FAKE_GROUP", "zibolsys");
    case QRXD_QU_UEX_DIRECTORY: return env("FAKE_UEX_DIR", nullptr);
    case QRXD_QU_STATE: return "IDLE";
    default: return nullptr;
    }
}

}  // namespace

int main() {
    const char* ipc = std::getenv("QRXD_IPC_DIR");
    if (!ipc) return 2;
    const char* group = env("FAKE_GROUP", "zibolsys");
    QRXOSMessageQueue commands, replies;
    std::string base = std::string(ipc) + "/";
    if (commands.msgget((base + QRXD_CMD_QUEUE_NAME).c_str(), MSGQ_IPC_CREAT | MSGQ_IPC_EXCL, group) != 0 ||
        replies.msgget((base + QRXD_REPLY_QUEUE_NAME).c_str(), MSGQ_IPC_CREAT | MSGQ_IPC_EXCL, group) != 0)
        return 3;
    std::printf("ready\n");
    std::fflush(stdout);

    for (;;) {
        QrxdMsg msg{};
        msg.lLength = QRXD_MSG_LENGTH;
        long rc = ReadMsgPipe(reinterpret_cast<Mesg*>(&msg), commands, QRXD_READ_WAIT, QRXD_READ_ANY_TYPE, 0);
        if (rc != 0) {
            if (rc == 5 || rc == -4) continue;
            return 4;
        }
        if (!msg.usSync) continue;
        if (msg.usCommand == QRXD_CMD_STATUS) {
            QrxdStatusReply status{};
            status.lMsgType = msg.lPid;
            status.lLength = static_cast<int32_t>(sizeof status - 4);
            status.usMsgCounter = msg.usMsgCounter;
            status.usState = static_cast<uint16_t>(std::atoi(env("FAKE_DAEMON_STATE", "1")));
            std::snprintf(status.szStatus, sizeof status.szStatus, "state %d", status.usState);
            WriteMsgPipe(reinterpret_cast<Mesg*>(&status), replies);
            continue;
        }
        QrxdReply reply{};
        reply.lMsgType = msg.lPid;
        reply.lLength = QRXD_REPLY_LENGTH;
        reply.usMsgCounter = msg.usMsgCounter;
        if (msg.usCommand == QRXD_CMD_REGR) {
            std::string name = std::string(ipc) + "/" + msg.szAlias + msg.szAppendix;
            std::strncpy(reply.szReturnString, name.c_str(), sizeof reply.szReturnString - 1);
        } else if (msg.usCommand == QRXD_CMD_QUERY) {
            int id = msg.usQueryId;
            if (id >= QRXD_QU_LOGLEVEL && id <= QRXD_QU_ROUT_TRACE) {
                reply.iNumber = 0;
            } else if (const char* text = queryText(id)) {
                std::snprintf(reply.szReturnString, sizeof reply.szReturnString, "%s", text);
            } else {
                reply.usRc = QRXD_RC_UNKNOWN_QUERY;
            }
        }
        WriteMsgPipe(reinterpret_cast<Mesg*>(&reply), replies);
    }
}
