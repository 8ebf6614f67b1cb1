// strqvm NAME: starts the queue manager NAME detached from this process and
// returns once it accepts connections (0), or when it could not start (1).
// A manager that already runs counts as started.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "basetool/cmdargs.h"
#include "client.h"
#include "paths.h"

using namespace vexline;

namespace {

std::string programDir() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string s(buf, static_cast<size_t>(n));
    return s.substr(0, s.rfind('/'));
}

std::string managerProgram() {
    const char* qrx = std::getenv("QRX_PATH");
    if (qrx && *qrx) {
        const std::string p = std::string(qrx) + "/bin/qvmgrd";
        if (access(p.c_str(), X_OK) == 0) return p;
    }
    return programDir() + "/qvmgrd";
}

bool running(const std::string& name) {
    QVLONG reason = 0;
    const int fd = transportConnect(name, &reason);
    if (fd < 0) return false;
    close(fd);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    static const char* const kUsage =
        "Usage: strqvm NAME\n"
        "Starts the queue manager NAME (qvmgrd) detached from this process and ends\n"
        "once it accepts connections, with exit code 0; a manager that already runs\n"
        "counts as started. Exit code 1 when it could not start (its qvmgrd.log says\n"
        "why), 2 for a wrong command line.\n";
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (argc > 1 && argv[1][0] == '-') return CmdUsageError("strqvm", kUsage, "unknown option \"%s\"", argv[1]);
    if (argc != 2) return CmdUsageError("strqvm", kUsage, "one queue manager name is needed");
    const std::string name = managerName(argv[1], std::strlen(argv[1]));
    if (name.empty()) return CmdUsageError("strqvm", kUsage, "not a queue manager name: \"%s\"", argv[1]);
    if (running(name)) {
        std::cout << "strqvm: queue manager " << name << " is running\n";
        return 0;
    }
    const std::string program = managerProgram();
    umask(007);
    mkdir(home().c_str(), 0770);
    mkdir(managerDir(name).c_str(), 0770);
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return 1;
    const pid_t first = fork();
    if (first < 0) return 1;
    if (first == 0) {
        setsid();
        if (fork() != 0) _exit(0);
        close(ready[0]);
        const int null = open("/dev/null", O_RDWR);
        const int log = open((managerDir(name) + "/qvmgrd.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0660);
        dup2(null, 0), dup2(null, 1), dup2(log >= 0 ? log : null, 2);
        fcntl(ready[1], F_SETFD, 0);  // the manager writes its ready byte to it
        const std::string fd = std::to_string(ready[1]);
        execl(program.c_str(), "qvmgrd", name.c_str(), fd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    waitpid(first, nullptr, 0);
    pollfd p{ready[0], POLLIN, 0};
    char b = 0;
    const bool ok = poll(&p, 1, 30000) == 1 && read(ready[0], &b, 1) == 1;
    close(ready[0]);
    if (ok || running(name)) {
        std::cout << "strqvm: queue manager " << name << " started\n";
        return 0;
    }
    std::cerr << "strqvm: queue manager " << name << " did not start (see " << managerDir(name) << "/qvmgrd.log)\n";
    return 1;
}
