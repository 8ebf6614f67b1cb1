// A process that links the operating-system layer and does with its signal
// object what the tests tell it on standard input, one command a line; it
// reports on standard output. It prints "ready <pid>" first.
//
// Commands: exit <code> | handle <n> | ignore <n> | default <n> | kill <pid> <n>
//           | raise <n> | exitin <n> (a handler for n that calls exit(3))
//           | drop <user> | claimterm | crash | brokenpipe | busy
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "osfacet/signals.h"

namespace {

void report(int n) {
    long from = localSignals ? localSignals->wait() : -1;
    std::printf("got %d from %ld\n", n, from);
    std::fflush(stdout);
}

void exitThree(int) { std::exit(3); }

bool dropTo(const char* user) {
    passwd* pw = getpwnam(user);
    if (!pw) return false;
    return initgroups(user, pw->pw_gid) == 0 && setresgid(pw->pw_gid, pw->pw_gid, pw->pw_gid) == 0 &&
           setresuid(pw->pw_uid, pw->pw_uid, pw->pw_uid) == 0;
}

}  // namespace

int main() {
    QRXOSStartSignals();
    std::printf("ready %ld\n", static_cast<long>(getpid()));
    std::fflush(stdout);
    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
        char cmd[32] = {}, arg[128] = {};
        long a = 0, b = 0;
        if (std::sscanf(line, "%31s %127s", cmd, arg) < 1) continue;
        a = std::atol(arg);
        std::string c = cmd;
        if (c == "exit") {
            std::exit(static_cast<int>(a));
        } else if (c == "handle" || c == "ignore" || c == "default") {
            QRXSignalHandler h = c == "handle" ? report : c == "ignore" ? QRX_SIG_IGN : QRX_SIG_DFL;
            long rc = localSignals->signal(a, h);
            std::printf("signal rc %ld\n", rc);
        } else if (c == "exitin") {
            std::printf("signal rc %ld\n", localSignals->signal(a, exitThree));
        } else if (c == "kill") {
            std::sscanf(line, "%*s %ld %ld", &a, &b);
            long rc = localSignals->kill(a, b);
            std::printf("kill rc %ld error %ld\n", rc, localSignals->getLastError());
        } else if (c == "raise") {
            std::printf("raise rc %ld\n", localSignals->raise(a));
        } else if (c == "drop") {
            std::printf(dropTo(arg) ? "dropped\n" : "drop failed\n");
        } else if (c == "claimterm") {
            QRXOSSignal::claimTermSignal();
            std::printf("claimed\n");
        } else if (c == "crash") {
            std::fflush(stdout);
            *static_cast<volatile int*>(nullptr) = 1;
        } else if (c == "brokenpipe") {
            int p[2];
            if (pipe(p) != 0) return 2;
            close(p[0]);
            ssize_t n = write(p[1], "x", 1);
            std::printf("write %ld errno %s\n", static_cast<long>(n), n < 0 && errno == EPIPE ? "EPIPE" : "other");
        } else if (c == "busy") {
            // The main thread keeps running; only a signal ends the process.
            std::printf("busy\n");
            std::fflush(stdout);
            volatile unsigned long spin = 0;
            for (;;) spin = spin + 1;
        }
        std::fflush(stdout);
    }
    // The tests end the process themselves; at the end of input it waits.
    for (;;) pause();
}
