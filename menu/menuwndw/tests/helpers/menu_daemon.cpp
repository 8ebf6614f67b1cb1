// A stand-in daemon for the main menu's tests: creates the instance's command
// and reply queues and answers sign-on and sign-off (REGP, DREGP), names (REGR:
// "<IPC dir>/<alias><appendix>") and the queries the menu and its libraries
// ask: 6 the database instance (RDXINSTANCE), 8 the log directory, 9 the
// environment directory, 11 the program directory, 12 the log level 1, 15 the
// name a process signed on under, 16 the group, 17 the mode; other queries
// answer empty. SIGINST sends the signal to every process of the name.
// VALSET changes the levels 12 to 14 that the queries answer.
// Usage: menu_daemon <group> <log dir> <program dir> <mode> [PT,QT,RT]
// Prints "ready", then one line per sign-on, sign-off, query and VALSET.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "daemnapi/daemnapi.h"
#include "osfacet/msgqueue.h"
#include "osfacet/signals.h"

namespace {

void reply(QRXOSMessageQueue& queue, const QrxdMsg& msg, uint16_t rc, int number, const std::string& text) {
    QrxdReply r{};
    r.lMsgType = msg.lPid;
    r.lLength = sizeof(QrxdReply) - 4;
    r.usMsgCounter = msg.usMsgCounter;
    r.usRc = rc;
    r.iNumber = number;
    snprintf(r.szReturnString, sizeof(r.szReturnString), "%s", text.c_str());
    WriteMsgPipe(reinterpret_cast<Mesg*>(&r), queue);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    const std::string group = argv[1], logDir = argv[2], binDir = argv[3], mode = argv[4];
    const char* ipc = getenv("QRXD_IPC_DIR");
    const char* db = getenv("RDXINSTANCE");
    if (ipc == nullptr) return 2;
    QRXOSMessageQueue commands, replies;
    std::string cmdName = std::string(ipc) + "/" + QRXD_CMD_QUEUE_NAME;
    std::string replyName = std::string(ipc) + "/" + QRXD_REPLY_QUEUE_NAME;
    if (commands.msgget(cmdName.c_str(), MSGQ_IPC_CREAT | MSGQ_IPC_EXCL, group.c_str()) != 0 ||
        replies.msgget(replyName.c_str(), MSGQ_IPC_CREAT | MSGQ_IPC_EXCL, group.c_str()) != 0) {
        printf("cannot create queues\n");
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    std::map<int, std::string> signedOn;
    int levels[3] = {1, 0, 0};
    if (argc > 5) sscanf(argv[5], "%d,%d,%d", &levels[0], &levels[1], &levels[2]);
    while (true) {
        QrxdMsg msg{};
        msg.lLength = sizeof(QrxdMsg) - 4;
        if (ReadMsgPipe(reinterpret_cast<Mesg*>(&msg), commands, QRXD_READ_WAIT, QRXD_READ_ANY_TYPE, 500) != 0) continue;
        switch (msg.usCommand) {
            case QRXD_CMD_REGP:
                signedOn[msg.lPid] = msg.szProcessName;
                printf("REGP %s %d\n", msg.szProcessName, msg.lPid);
                reply(replies, msg, 0, 0, "");
                break;
            case QRXD_CMD_DREGP:
                printf("DREGP %d\n", msg.lPid);
                signedOn.erase(msg.lPid);
                if (msg.usSync) reply(replies, msg, 0, 0, "");
                break;
            case QRXD_CMD_REGR:
                reply(replies, msg, 0, 0, std::string(ipc) + "/" + msg.szAlias + msg.szAppendix);
                break;
            case QRXD_CMD_QUERY: {
                printf("QUERY %d\n", msg.usQueryId);
                std::string text;
                int number = 0;
                switch (msg.usQueryId) {
                    case QRXD_QU_DB_INSTANCE: text = db ? db : ""; break;
                    case QRXD_QU_LOG_DIRECTORY: text = logDir; break;
                    case QRXD_QU_ENV_DIRECTORY: text = logDir; break;
                    case QRXD_QU_BIN_DIRECTORY: text = binDir; break;
                    case QRXD_QU_LOGLEVEL:
                    case QRXD_QU_QUEUE_TRACE:
                    case QRXD_QU_ROUT_TRACE: number = levels[msg.usQueryId - QRXD_QU_LOGLEVEL]; break;
                    case QRXD_QU_PROCESSNAME: {
                        auto it = signedOn.find(msg.lArg);
                        if (it != signedOn.end()) text = it->second;
                        break;
                    }
                    case QRXD_QU_USERGROUP: text = group; break;
                    case QRXD_QU_MODE: text = mode; break;
                    default: break;
                }
                reply(replies, msg, 0, number, text);
                break;
            }
            case QRXD_CMD_VALSET:
                if (msg.usQueryId >= QRXD_QU_LOGLEVEL && msg.usQueryId <= QRXD_QU_ROUT_TRACE)
                    levels[msg.usQueryId - QRXD_QU_LOGLEVEL] = msg.sArgValue;
                printf("VALSET %d %d\n", msg.usQueryId, msg.sArgValue);
                reply(replies, msg, 0, 0, "");
                break;
            case QRXD_CMD_SIGINST:
                for (const auto& [pid, name] : signedOn)
                    if (name == msg.szTargetName) localSignals->kill(pid, msg.iSignal);
                break;
            default:
                if (msg.usSync) reply(replies, msg, 0, 0, "");
                break;
        }
        fflush(stdout);
    }
}
