// A stand-in daemon for the queue management tests: creates the instance's
// command and reply queues and answers every waited command. A name look-up
// (REGR) of alias and appendix answers "/qmgt/<alias><appendix>" and prints
// "REGR alias=... appendix=... regflags=..."; the removal of a name (DELR)
// prints "DELR alias=... appendix=..."; QMGT_DAEMON_FAIL="ALIAS:N" makes
// the first N look-ups of that alias fail with 901. Queries answer the log
// directory (8), the group (16, "zibolsys"), the state and 0 for the levels.
// Prints "READY" once the queues exist; ends after a minute without commands.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "daemnapi/daemnapi.h"

int main() {
    const char* ipc = std::getenv("QRXD_IPC_DIR");
    if (!ipc) return 2;
    std::string failAlias;
    int failCount = 0;
    if (const char* fail = std::getenv("QMGT_DAEMON_FAIL")) {
        std::string f = fail;
        size_t colon = f.find(':');
        failAlias = f.substr(0, colon);
        failCount = colon == std::string::npos ? 1 : std::atoi(f.c_str() + colon + 1);
    }
    QRXOSMessageQueue commands, replies;
    std::string base = std::string(ipc) + "/";
    if (commands.msgget((base + QRXD_CMD_QUEUE_NAME).c_str(), MSGQ_IPC_CREAT | MSGQ_IPC_EXCL, "zibolsys") != 0 ||
        replies.msgget((base + QRXD_REPLY_QUEUE_NAME).c_str(), MSGQ_IPC_CREAT | MSGQ_IPC_EXCL, "zibolsys") != 0)
        return 3;
    std::printf("READY\n");
    std::fflush(stdout);

    for (;;) {
        QrxdMsg msg{};
        msg.lLength = QRXD_MSG_LENGTH;
        long rc = ReadMsgPipe(reinterpret_cast<Mesg*>(&msg), commands, QRXD_READ_WAIT, QRXD_READ_ANY_TYPE, 60000);
        if (rc == -4) return 0;
        if (rc != 0) return 4;
        if (!msg.usSync) {
            if (msg.usCommand == QRXD_CMD_DELR) {
                std::printf("DELR alias=%s appendix=%s\n", msg.szAlias, msg.szAppendix);
                std::fflush(stdout);
            }
            continue;
        }
        QrxdReply reply{};
        reply.lMsgType = msg.lPid;
        reply.lLength = QRXD_REPLY_LENGTH;
        reply.usMsgCounter = msg.usMsgCounter;
        if (msg.usCommand == QRXD_CMD_REGR) {
            std::printf("REGR alias=%s appendix=%s regflags=%u\n", msg.szAlias, msg.szAppendix,
                        static_cast<unsigned>(msg.usRegFlags));
            std::fflush(stdout);
            if (failCount > 0 && failAlias == msg.szAlias) {
                --failCount;
                reply.usRc = 901;
            } else {
                std::string name = std::string("/qmgt/") + msg.szAlias + msg.szAppendix;
                std::strncpy(reply.szReturnString, name.c_str(), sizeof reply.szReturnString - 1);
            }
        } else if (msg.usCommand == QRXD_CMD_QUERY) {
            const char* logDir = std::getenv("QRX_LOG_DIR");
            switch (msg.usQueryId) {
                case QRXD_QU_LOG_DIRECTORY:
                    std::snprintf(reply.szReturnString, sizeof reply.szReturnString, "%s", logDir ? logDir : "");
                    break;
                case QRXD_QU_USERGROUP: std::strcpy(reply.szReturnString, "zibolsys"); break;
                case QRXD_QU_STATE: std::strcpy(reply.szReturnString, "IDLE"); break;
                default: break;
            }
        }
        WriteMsgPipe(reinterpret_cast<Mesg*>(&reply), replies);
    }
}
