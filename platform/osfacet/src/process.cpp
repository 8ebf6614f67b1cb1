// QRXProcess: child processes by posix_spawn with an explicit argument vector
// and environment ("QRX_PPID" = the starter's pid), waiting through pidfds.
#include "osfacet/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kobj/acl.h"
#include "reaper.h"

extern char** environ;

namespace {

// Outcome of looking a program up before it is started.
enum class Where { Found, NoDirectory, NoFile };

bool isDirectory(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The file to start for program: a name with a "/" as given, a bare name in
// $QRX_PATH/bin only. A trailing ".exe" of names from the Windows world is dropped.
Where resolveProgram(const char* program, std::string* file) {
    std::string name = program;
    if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".exe") == 0)
        name.resize(name.size() - 4);
    std::string dir;
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) {
        *file = name;
        dir = slash == 0 ? "/" : name.substr(0, slash);
    } else {
        const char* root = std::getenv("QRX_PATH");
        if (!root || !*root || name.empty()) return Where::NoDirectory;
        dir = std::string(root) + "/bin";
        *file = dir + "/" + name;
    }
    if (!isDirectory(dir)) return Where::NoDirectory;
    struct stat st{};
    if (stat(file->c_str(), &st) != 0) return errno == ENOENT ? Where::NoFile : Where::Found;
    return Where::Found;
}

// The starter's environment with "QRX_PPID" replaced by our pid. Throws
// std::bad_alloc when memory runs out.
std::vector<std::string> childEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "QRX_PPID=", 9) != 0) env.emplace_back(*e);
    env.push_back("QRX_PPID=" + std::to_string(QRXOSBaseClass::getPID()));
    return env;
}

long waitAndFetch(pid_t pid, long* exitCode, const char* cmd) {
    siginfo_t info{};
    int rc;
    do rc = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED);
    while (rc < 0 && errno == EINTR);
    if (rc != 0) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Wait for prc <%s> failed. GLE=%ld", cmd, static_cast<long>(errno));
        return QRX_OS_WAIT_FAILED;
    }
    *exitCode = osfacet_reaper::exitCodeOf(info.si_code, info.si_status);
    return 0;
}

}  // namespace

std::vector<std::string> QRXOSSplitArguments(const char* arguments) {
    std::vector<std::string> out;
    if (!arguments) return out;
    const char* p = arguments;
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        std::string arg;
        bool quoted = false;
        while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
            if (*p == '\\') {
                size_t n = 0;
                while (*p == '\\') ++n, ++p;
                if (*p == '"') {
                    arg.append(n / 2, '\\');
                    if (n % 2) {
                        arg += '"';
                        ++p;
                    }
                } else {
                    arg.append(n, '\\');
                }
            } else if (*p == '"') {
                if (quoted && p[1] == '"') {
                    arg += '"';
                    p += 2;
                } else {
                    quoted = !quoted;
                    ++p;
                }
            } else {
                arg += *p++;
            }
        }
        out.push_back(std::move(arg));
    }
    return out;
}

std::string QRXOSJoinArguments(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) {
        if (!text.empty()) text += ' ';
        if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
            text += arg;
            continue;
        }
        text += '"';
        size_t backslashes = 0;
        for (char c : arg) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            // Backslashes before a quote are doubled; the quote itself escaped.
            if (c == '"') text.append(2 * backslashes + 1, '\\');
            else text.append(backslashes, '\\');
            backslashes = 0;
            text += c;
        }
        text.append(2 * backslashes, '\\');  // before the closing quote
        text += '"';
    }
    return text;
}

long QRXProcess::spawnChild(const char* program, const char* arguments, bool waitMode, long* pidOut,
                            const std::vector<int>* handDown) {
    std::string cmd = std::string("\"") + (program ? program : "") + "\"";
    if (arguments) cmd += std::string(" ") + arguments;

    std::string file;
    Where where = program ? resolveProgram(program, &file) : Where::NoDirectory;
    // start reports a missing file as "not found"; startAndWait only a missing directory.
    if (where == Where::NoDirectory || (where == Where::NoFile && !waitMode)) {
        childPid_ = 0;
        QRX_OS_TRACE(QRX_TRC_ERROR, "Prg <%s> could not be started. GLE=%ld", cmd.c_str(),
                     static_cast<long>(ENOENT));
        setLastError(QRX_OS_NOT_FOUND);
        return QRX_OS_NOT_FOUND;
    }

    std::vector<std::string> args, env;
    std::vector<char*> argv, envp;
    try {
        args = QRXOSSplitArguments(arguments);
        args.insert(args.begin(), program);
        env = childEnvironment();
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
    } catch (const std::bad_alloc&) {
        childPid_ = 0;
        if (waitMode) QRX_OS_TRACE(QRX_TRC_ERROR, "cmd <%s>. set PPID env var failed", cmd.c_str());
        else QRX_OS_TRACE(QRX_TRC_ERROR, "cmd: <%s>. cannot set env var PPID", cmd.c_str());
        setLastError(QRX_OS_PPID_FAILED);
        return 12;
    }

    // No descriptor of the starter reaches the child (the layer's object files
    // hold liveness locks that a child must not keep alive), but those handed
    // down, at their own numbers.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int highest = 2;
    if (handDown)
        for (int fd : *handDown) highest = std::max(highest, fd);
    for (int fd = 3; fd <= highest; ++fd) {
        bool handed = false;
        for (int h : *handDown) handed = handed || h == fd;
        // The same number: the descriptor loses its close-on-exec mark.
        if (handed) posix_spawn_file_actions_adddup2(&actions, fd, fd);
        else posix_spawn_file_actions_addclose(&actions, fd);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, highest + 1);
    pid_t pid = 0;
    int rc = where == Where::NoFile
                 ? ENOENT
                 : posix_spawn(&pid, file.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        childPid_ = 0;
        QRX_OS_TRACE(QRX_TRC_ERROR, "Prg <%s> could not be started. GLE=%ld", cmd.c_str(),
                     static_cast<long>(rc));
        long reason = (rc == ENOENT && !waitMode) ? QRX_OS_NOT_FOUND : QRX_OS_START_FAILED;
        setLastError(reason);
        return reason == QRX_OS_NOT_FOUND ? reason : 12L;
    }
    *pidOut = pid;
    return 0;
}

long QRXProcess::startHanding(const char* program, const char* arguments, const std::vector<int>& handDown) {
    setLastError(0);
    for (int fd : handDown)
        if (fd < 3 || fcntl(fd, F_GETFD) < 0) {
            setLastError(QRX_OS_START_FAILED);
            return 12;
        }
    long pid = 0;
    long rc = spawnChild(program, arguments, false, &pid, &handDown);
    if (rc != 0) return rc;
    osfacet_reaper::adopt(static_cast<pid_t>(pid));
    childPid_ = pid;
    return 0;
}

long QRXProcess::start(const char* program, const char* arguments, const char*, long) {
    setLastError(0);
    long pid = 0;
    long rc = spawnChild(program, arguments, false, &pid);
    if (rc != 0) return rc;
    osfacet_reaper::adopt(static_cast<pid_t>(pid));
    childPid_ = pid;
    return 0;
}

long QRXProcess::startAndWait(const char* program, const char* arguments, const char* group,
                              long& exitCode, long) {
    setLastError(0);
    exitCode = 0;
    // The child's process object has no access list on Linux; the group must
    // still be a known one, as callers rely on result 8 for a missing group.
    gid_t gid;
    if (!group || !*group || !kobj::lookupGroup(group, &gid)) {
        QRX_OS_TRACE(QRX_TRC_FATAL, "GetSIDofGrp() failed");
        return 8;
    }
    long pid = 0;
    long rc = spawnChild(program, arguments, true, &pid);
    if (rc != 0) return rc;
    std::string cmd = std::string("\"") + program + "\"";
    long code = 0;
    rc = waitAndFetch(static_cast<pid_t>(pid), &code, cmd.c_str());
    childPid_ = pid;
    if (rc != 0) {
        setLastError(rc);
        return rc;
    }
    exitCode = code;
    return 0;
}

long QRXProcess::wait(long& exitCode, long pid) {
    exitCode = 0;
    if (pid == 0) pid = childPid_;
    if (pid > 0) {
        long code = 0;
        if (osfacet_reaper::waitFor(static_cast<pid_t>(pid), &code) == osfacet_reaper::Lookup::Ended) {
            exitCode = code;
            setLastError(0);
            return 0;
        }
    }
    int fd = pid > 0 ? osfacet_reaper::pidfdOpen(static_cast<pid_t>(pid)) : -1;
    if (fd < 0) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Prc with PID %ld is not running!", pid);
        setLastError(QRX_OS_NO_PROCESS);
        return QRX_OS_NO_PROCESS;
    }
    pollfd p{fd, POLLIN, 0};
    int rc;
    do rc = poll(&p, 1, -1);
    while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Wait for Prc failed. GLE=%ld", static_cast<long>(errno));
        close(fd);
        setLastError(QRX_OS_WAIT_FAILED);
        return QRX_OS_WAIT_FAILED;
    }
    // Only a child of ours has an exit code to read; WNOWAIT leaves it for
    // whoever owns it.
    siginfo_t info{};
    rc = waitid(static_cast<idtype_t>(P_PIDFD), fd, &info, WEXITED | WNOHANG | WNOWAIT);
    int err = errno;
    close(fd);
    if (rc != 0 || info.si_pid == 0) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Exit code of prc could not be fetched. GLE=%ld",
                     static_cast<long>(rc != 0 ? err : 0));
        setLastError(QRX_OS_NO_EXIT_CODE);
        return QRX_OS_NO_EXIT_CODE;
    }
    exitCode = osfacet_reaper::exitCodeOf(info.si_code, info.si_status);
    setLastError(0);
    return 0;
}

void QRXProcess::setEndNotice(EndNotice notice) { osfacet_reaper::setEndNotice(notice); }

bool QRXProcess::isStartedChild(long pid) { return pid > 0 && osfacet_reaper::known(static_cast<pid_t>(pid)); }

long QRXProcess::signalChild(long pid, int sig) {
    int err = pid > 0 ? osfacet_reaper::signalChild(static_cast<pid_t>(pid), sig) : ESRCH;
    if (err == 0) {
        setLastError(0);
        return 0;
    }
    if (err == ESRCH) {
        setLastError(QRX_OS_NO_PROCESS);
        return QRX_OS_NO_PROCESS;
    }
    setLastError(err);
    return 12;
}

long QRXProcess::killAndWait(long pid, long timeoutMs) {
    int fd = pid > 0 ? osfacet_reaper::pidfdOpen(static_cast<pid_t>(pid)) : -1;
    if (fd < 0) {
        setLastError(pid > 0 ? errno : ESRCH);
        return errno == ESRCH || pid <= 0 ? 0 : 12;
    }
    const pid_t p = static_cast<pid_t>(pid);
    // A child of ours that was reaped already has ended; its id may now be
    // another process's.
    if (osfacet_reaper::known(p) && !osfacet_reaper::running(p)) {
        close(fd);
        setLastError(0);
        return 0;
    }
    if (syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) != 0) {
        int err = errno;
        close(fd);
        setLastError(err);
        return err == ESRCH ? 0 : 12;
    }
    // The pidfd becomes readable when the process has ended.
    pollfd pf{fd, POLLIN, 0};
    int rc;
    do rc = poll(&pf, 1, static_cast<int>(timeoutMs));
    while (rc < 0 && errno == EINTR);
    close(fd);
    setLastError(0);
    return rc > 0 ? 0 : 8;
}

long QRXProcess::isRunning(long pid) {
    int fd = pid > 0 ? osfacet_reaper::pidfdOpen(static_cast<pid_t>(pid)) : -1;
    if (fd < 0) {
        setLastError(pid > 0 ? errno : ESRCH);
        return 8;
    }
    close(fd);
    setLastError(0);
    return 0;
}
