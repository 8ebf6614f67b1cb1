// cpictpst: the transaction program starter, in place of the SNA server's
// attach manager. It listens on a loopback port; for each allocate it looks the
// TP name up in its table and starts that program with the connection as
// descriptor 3 (named in QRX_CPIC_CONV_FD), where the program's accept takes it.
//
//   cpictpst -p port -t tptable
//
// A table line is "TPNAME program [arguments]" ("#" lines are comments); the
// program is an absolute path or a name in $QRX_PATH/bin. Port 0 takes a free
// port; the port in use is printed as "cpictpst: listening on port N".
// The user and password of a secured allocate (PROGRAM) are checked through PAM
// (service "zibol") before the program starts; a refused check answers
// CM_SECURITY_NOT_VALID and starts nothing. The password is then dropped: it is
// not passed on, so the program acts for the user the check proved. An
// allocate with security SAME carries the allocator's own account, which is
// passed on unchecked, and logged.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cpic/cpic.h"
#include "frame.h"
#include "osfacet/userauth.h"

extern char** environ;

namespace {

volatile sig_atomic_t stopRequested = 0;

void onStop(int) { stopRequested = 1; }

struct TpEntry {
    std::string program;
    std::vector<std::string> args;
};

bool lookupTp(const std::string& table, const std::string& tpName, TpEntry& entry) {
    std::ifstream in(table);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string name;
        if (!(words >> name) || name[0] == '#' || name != tpName) continue;
        if (!(words >> entry.program)) return false;
        for (std::string a; words >> a;) entry.args.push_back(a);
        if (entry.program.find('/') == std::string::npos) {
            const char* root = std::getenv("QRX_PATH");
            if (!root) return false;
            entry.program = std::string(root) + "/bin/" + entry.program;
        } else if (entry.program[0] != '/') {
            return false;  // a relative path would depend on the starter's working folder
        }
        return true;
    }
    return false;
}

// Starts the program with the connection as descriptor 3; 0 or errno.
int startProgram(const TpEntry& tp, int conn, const std::string& tpName, const std::string& user,
                 const std::string& partnerLu, bool confirm) {
    std::vector<std::string> env;
    const char* own[] = {cpic::kEnvConvFd, cpic::kEnvTpName, cpic::kEnvUserId, cpic::kEnvPartnerLu,
                         cpic::kEnvSyncLevel};
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const char* name : own)
            if (std::strncmp(*e, name, std::strlen(name)) == 0 && (*e)[std::strlen(name)] == '=')
                replaced = true;
        if (!replaced) env.push_back(*e);
    }
    env.push_back(std::string(cpic::kEnvConvFd) + "=3");
    env.push_back(std::string(cpic::kEnvTpName) + "=" + tpName);
    env.push_back(std::string(cpic::kEnvUserId) + "=" + user);
    env.push_back(std::string(cpic::kEnvPartnerLu) + "=" + partnerLu);
    env.push_back(std::string(cpic::kEnvSyncLevel) + "=" + (confirm ? "1" : "0"));

    std::vector<char*> argv{const_cast<char*>(tp.program.c_str())};
    for (const auto& a : tp.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, conn, 3);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&fa, 4);
    pid_t pid;
    int rc = posix_spawn(&pid, tp.program.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc;
}

void serve(int conn, const std::string& table) {
    timeval tv{5, 0};
    setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    cpic::Frame f;
    if (!cpic::readFrame(conn, f) || f.type != cpic::FRAME_ALLOCATE) return;
    std::string tpName, user, password, partnerLu;
    size_t at = 0;
    if (!cpic::takeField(f.body, at, tpName) || !cpic::takeField(f.body, at, user) ||
        !cpic::takeField(f.body, at, password) || !cpic::takeField(f.body, at, partnerLu))
        return;
    const bool same = (f.flags & cpic::FLAG_SECURITY_SAME) != 0;
    const bool refused = !same && !user.empty() && QRXUserAuth().checkPassword(user.c_str(), password.c_str()) != 0;
    if (same) {
        std::printf("cpictpst: allocate for %s with security SAME: user %s as the allocator vouches\n", tpName.c_str(),
                    user.c_str());
        std::fflush(stdout);
    }
    password.assign(password.size(), '\0');
    TpEntry tp;
    int32_t rc = CM_OK;
    if (refused) {
        std::fprintf(stderr, "cpictpst: allocate for %s refused: user or password not valid\n", user.c_str());
        rc = CM_SECURITY_NOT_VALID;
    } else if (!lookupTp(table, tpName, tp)) {
        rc = CM_TPN_NOT_RECOGNIZED;
    } else {
        timeval none{0, 0};
        setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
        // The program inherits the connection's options: no receive time-out.
        // The reply below goes to the allocator, which sends nothing before it.
        if (startProgram(tp, conn, tpName, user, partnerLu, f.flags & cpic::FLAG_SYNC_CONFIRM) != 0)
            rc = CM_TP_NOT_AVAILABLE_NO_RETRY;
    }
    cpic::writeFrame(conn, cpic::FRAME_ALLOCATE_REPLY, 0, cpic::encodeCode(rc));
}

}  // namespace

int main(int argc, char** argv) {
    int port = -1;
    std::string table;
    bool bad = false;
    for (int i = 1; i < argc && !bad; i += 2) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("Usage: cpictpst -p port -t tptable\n"
                        "Starts the transaction programs of the table for the conversations that\n"
                        "arrive on the TCP port of 127.0.0.1.\n");
            return 0;
        }
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (std::strcmp(argv[i], "-p") == 0 && value && *value &&
            std::strspn(value, "0123456789") == std::strlen(value) && std::strlen(value) <= 5)
            port = std::atoi(value);
        else if (std::strcmp(argv[i], "-t") == 0 && value && *value)
            table = value;
        else
            bad = true;
    }
    if (bad || port < 0 || port > 65535 || table.empty()) {
        std::fprintf(stderr, "Usage: cpictpst -p port -t tptable\n");
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = onStop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (lfd < 0 || bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(lfd, 16) != 0) {
        std::fprintf(stderr, "cpictpst: cannot listen on port %d: %s\n", port, std::strerror(errno));
        return 2;
    }
    socklen_t len = sizeof a;
    getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
    std::printf("cpictpst: listening on port %d\n", ntohs(a.sin_port));
    std::fflush(stdout);

    while (!stopRequested) {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        pollfd p{lfd, POLLIN, 0};
        if (poll(&p, 1, 500) <= 0) continue;
        int conn = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) continue;
        serve(conn, table);
        close(conn);
    }
    close(lfd);
    return 0;
}
