// Test helper: a small stand-in daemon for the logging tests. It creates the
// instance's command and reply queues and answers what the logging library
// and the probe ask: sign-on (REGP), names (REGR: "<IPC dir>/<alias><appendix>"),
// queries (8 the log directory, 16 the group, 12 the log level 1, others empty),
// SIGINST (the signal goes to every process signed on under the name), FATAL.
// Usage: logdaemon <group> <log directory or "-" for none>
// Prints "ready", then one line per command it acts on.
#include <unistd.h>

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
    if (argc < 3) return 2;
    std::string group = argv[1];
    std::string logDir = strcmp(argv[2], "-") == 0 ? "" : argv[2];
    const char* ipc = getenv("QRXD_IPC_DIR");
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
    std::multimap<std::string, int> signedOn;
    while (true) {
        QrxdMsg msg{};
        msg.lLength = sizeof(QrxdMsg) - 4;
        long rc = ReadMsgPipe(reinterpret_cast<Mesg*>(&msg), commands, QRXD_READ_WAIT, QRXD_READ_ANY_TYPE, 500);
        if (rc != 0) continue;
        switch (msg.usCommand) {
            case QRXD_CMD_REGP:
                signedOn.emplace(msg.szProcessName, msg.lPid);
                printf("REGP %s %d\n", msg.szProcessName, msg.lPid);
                reply(replies, msg, 0, 0, "");
                break;
            case QRXD_CMD_DREGP:
                for (auto it = signedOn.begin(); it != signedOn.end();)
                    it = it->second == msg.lPid ? signedOn.erase(it) : std::next(it);
                break;
            case QRXD_CMD_REGR:
                printf("REGR %s\n", msg.szAlias);
                reply(replies, msg, 0, 0, std::string(ipc) + "/" + msg.szAlias + msg.szAppendix);
                break;
            case QRXD_CMD_QUERY:
                if (msg.usQueryId == QRXD_QU_LOG_DIRECTORY)
                    reply(replies, msg, logDir.empty() ? QRXD_RC_NOT_RUNNING : 0, 0, logDir);
                else if (msg.usQueryId == QRXD_QU_USERGROUP)
                    reply(replies, msg, 0, 0, group);
                else if (msg.usQueryId >= QRXD_QU_LOGLEVEL && msg.usQueryId <= QRXD_QU_ROUT_TRACE)
                    reply(replies, msg, 0, msg.usQueryId == QRXD_QU_LOGLEVEL ? 1 : 0, "");  // no API trace file
                else
                    reply(replies, msg, 0, 0, "");
                break;
            case QRXD_CMD_SIGINST: {
                auto range = signedOn.equal_range(msg.szTargetName);
                for (auto it = range.first; it != range.second; ++it) {
                    long sent = localSignals->kill(it->second, msg.iSignal);
                    printf("SIGINST %s %d %d %ld\n", msg.szTargetName, msg.iSignal, it->second, sent);
                }
                if (range.first == range.second) printf("SIGINST %s %d none\n", msg.szTargetName, msg.iSignal);
                break;
            }
            case QRXD_CMD_FATAL:
                printf("FATAL %d\n", msg.lPid);
                break;
            default:
                if (msg.usSync) reply(replies, msg, 0, 0, "");
                break;
        }
        fflush(stdout);
    }
}
