// The proof of who serves a socket: a server of the services' account (here
// the test's own, root) is reached; one that the operator account "zibolts"
// made under the name is refused with EPERM and one reported line naming the
// socket and his uid, for a listening socket and a datagram socket alike.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "osfacet/serverproof.h"
#include "testsupport/instance.h"

namespace {

std::vector<std::string> reported;
void report(const char* text) { reported.emplace_back(text); }

// A socket of type bound at path (and listening unless a datagram socket) by
// this process, or by a child that has taken uid first; the child's pid (0
// for this process) and the descriptor.
struct Server {
    pid_t child = 0;
    int fd = -1;
};

int bindAt(const std::string& path, int type) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
    if (type != SOCK_DGRAM && listen(fd, 4) != 0) return -1;
    return fd;
}

Server serve(const std::string& path, int type, uid_t uid) {
    if (uid == geteuid()) return {0, bindAt(path, type)};
    int ready[2];
    if (pipe(ready) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        if (setresuid(uid, uid, uid) != 0 || bindAt(path, type) < 0) _exit(1);
        const char one = 1;
        if (write(ready[1], &one, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char got = 0;
    const bool up = pid > 0 && read(ready[0], &got, 1) == 1;
    close(ready[0]);
    return {pid, up ? 0 : -1};
}

void stop(Server& s) {
    if (s.child > 0) {
        kill(s.child, SIGKILL);
        waitpid(s.child, nullptr, 0);
    }
    if (s.child == 0 && s.fd >= 0) close(s.fd);
}

TEST(ServerProof, OnlyAServerOfTheServicesAccountIsReached) {
    if (geteuid() != 0) GTEST_SKIP() << "a server of another account needs root to start";
    const passwd* pw = getpwnam("zibolts");
    if (pw == nullptr) GTEST_SKIP() << "the fixture account zibolts is missing";
    const uid_t operatorUid = pw->pw_uid;
    zibol::test::Instance inst;
    QRXOSSetProofReporter(report);
    struct Case {
        const char* what;
        int type;
        uid_t server;
        int result;
    } cases[] = {
        {"listening, the services'", SOCK_SEQPACKET, 0, 0},
        {"listening, the operator's", SOCK_SEQPACKET, operatorUid, EPERM},
        {"datagram, the services'", SOCK_DGRAM, 0, 0},
        {"datagram, the operator's", SOCK_DGRAM, operatorUid, EPERM},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reported.clear();
        const std::string path = inst.root() + "/server" + std::to_string(++n);
        Server s = serve(path, c.type, c.server);
        ASSERT_GE(s.fd, 0);
        const int fd = socket(AF_UNIX, c.type | SOCK_CLOEXEC, 0);
        EXPECT_EQ(QRXOSConnectServer(fd, path), c.result);
        close(fd);
        stop(s);
        if (c.result == 0) {
            EXPECT_TRUE(reported.empty());
        } else {
            ASSERT_EQ(reported.size(), 1u);
            EXPECT_NE(reported[0].find("The socket " + path + " is served by uid " + std::to_string(operatorUid)),
                      std::string::npos)
                << reported[0];
        }
    }
    // Nobody at the name: the connect's own error, nothing reported.
    reported.clear();
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    EXPECT_EQ(QRXOSConnectServer(fd, inst.root() + "/none"), ENOENT);
    close(fd);
    EXPECT_TRUE(reported.empty());
    QRXOSSetProofReporter(nullptr);
}

}  // namespace
