// This test process answers its own daemon queries, as the daemon's own
// process does: query 9 names the environment directory and the user group
// query names the instance's group; every other command passes.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "daemnapi/daemnapi.h"
#include "daemnapi/protocol.h"
#include "testsupport/selfdaemon.h"

namespace hlnksvc_test {

inline std::string& environmentDirectory() {
    static std::string dir;
    return dir;
}

inline int selfDaemon(const QrxdMsg* msg, QrxdReply* reply) {
    std::memset(reply, 0, sizeof *reply);
    if (msg->usCommand == QRXD_CMD_QUERY && msg->usQueryId == 9)
        std::snprintf(reply->szReturnString, sizeof reply->szReturnString, "%s", environmentDirectory().c_str());
    if (msg->usCommand == QRXD_CMD_QUERY && msg->usQueryId == QRXD_QU_USERGROUP)
        std::snprintf(reply->szReturnString, sizeof reply->szReturnString, "zibolsys");
    return 0;
}

// Answers while it lives.
class SelfDaemon : public zibol::test::SelfDaemon {
public:
    explicit SelfDaemon(const std::string& dir) : zibol::test::SelfDaemon(selfDaemon) { environmentDirectory() = dir; }
};

}  // namespace hlnksvc_test
