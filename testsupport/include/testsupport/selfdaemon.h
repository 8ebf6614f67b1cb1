// A test process that answers its own daemon queries, as the daemon's own
// process does, while the object lives: with the answer given, or with the
// user-exit directory given for its query and every other command passed.
// Header only: the test links daemnapi itself.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "daemnapi/daemnapi.h"
#include "daemnapi/protocol.h"

namespace zibol::test {

class SelfDaemon {
public:
    using Answer = int (*)(const QrxdMsg*, QrxdReply*);

    explicit SelfDaemon(Answer answer) {
        std::strcpy(handle_.szProcessName, QRXD_DAEMON_PROCESS_NAME);
        handle_.lPid = static_cast<int32_t>(getpid());
        handle_.pfnCmdHandler = answer;
        GlobalQRXDpPrcHandle = &handle_;
    }
    explicit SelfDaemon(std::string uexDirectory) : SelfDaemon(answerUexDirectory) {
        directory() = std::move(uexDirectory);
    }
    ~SelfDaemon() { GlobalQRXDpPrcHandle = nullptr; }
    SelfDaemon(const SelfDaemon&) = delete;
    SelfDaemon& operator=(const SelfDaemon&) = delete;

private:
    // The handler is a plain function: the directory lives beside it.
    static std::string& directory() {
        static std::string dir;
        return dir;
    }
    static int answerUexDirectory(const QrxdMsg* msg, QrxdReply* reply) {
        std::memset(reply, 0, sizeof *reply);
        if (msg->usCommand == QRXD_CMD_QUERY && msg->usQueryId == QRXD_QU_UEX_DIRECTORY)
            std::snprintf(reply->szReturnString, sizeof reply->szReturnString, "%s", directory().c_str());
        return 0;
    }

    QrxdPrcHandle handle_{};
};

}  // namespace zibol::test
