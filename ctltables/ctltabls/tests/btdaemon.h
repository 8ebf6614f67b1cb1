// The daemon's name service inside a test process: the process answers its own
// daemon calls as the daemon answers those of its own process (a handle named
// "qrxcimai" with a command handler), so that the control table library
// resolves aliases and learns the instance's group without a daemon running.
// An alias resolves to a prefix (empty unless a test sets one) followed by the
// alias and the appendix; registrations are not kept.
#pragma once

#include <unistd.h>

#include <cstring>
#include <string>

#include "daemnapi/daemnapi.h"

namespace bttest {

inline std::string& selfDaemonPrefix() {
    static std::string prefix;
    return prefix;
}

inline int selfDaemonAnswer(const QrxdMsg* msg, QrxdReply* reply) {
    std::memset(reply, 0, sizeof *reply);
    reply->lMsgType = msg->lPid;
    reply->lLength = QRXD_REPLY_LENGTH;
    reply->usMsgCounter = msg->usMsgCounter;
    auto put = [reply](const std::string& text) {
        std::strncpy(reply->szReturnString, text.c_str(), sizeof reply->szReturnString - 1);
    };
    if (msg->usCommand == QRXD_CMD_REGR) {
        put(selfDaemonPrefix() + std::string(msg->szAlias, strnlen(msg->szAlias, sizeof msg->szAlias)) +
            std::string(msg->szAppendix, strnlen(msg->szAppendix, sizeof msg->szAppendix)));
    } else if (msg->usCommand == QRXD_CMD_QUERY && msg->usQueryId == QRXD_QU_USERGROUP) {
        put("zibolsys");
    }
    return 0;
}

// Puts the answering handle on top of the process's handle stack, once.
inline void installSelfDaemon() {
    static QrxdPrcHandle handle;
    if (GlobalQRXDpPrcHandle == &handle) return;
    std::memset(&handle, 0, sizeof handle);
    std::strcpy(handle.szProcessName, QRXD_DAEMON_PROCESS_NAME);
    handle.lPid = static_cast<int32_t>(getpid());
    handle.pfnCmdHandler = selfDaemonAnswer;
    handle.pNext = GlobalQRXDpPrcHandle;
    GlobalQRXDpPrcHandle = &handle;
}

}  // namespace bttest
