// The watch on the daemon of a signed-on process. A process of the instance
// must not outlive its daemon: the daemon alone stops it, and a new daemon
// cannot supervise processes it never started. So while the process is signed
// on (a process the daemon started: from its QRXDOpen on), until it signs off,
// a thread of the library waits for the daemon's end (through a pidfd, at
// once, also when the daemon was killed); then the process ends as at a forced
// stop: the layer's signal 15 to itself (its own stop handler runs and writes
// its end), the layer's signal 9 when it still runs 4 s later, and its end
// 2 s after that when even the handler of 9 hangs (seconds of QRXD_SECOND_MS).
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "api_internal.h"
#include "daemnapi/logfile.h"
#include "osfacet/osutil.h"
#include "osfacet/signals.h"

namespace qrxdapi {

namespace {

// Seconds of the forced stop's steps (QrxdSecondMs each).
constexpr int kSignal9AfterSeconds = 4;
constexpr int kEndAfterSeconds = 2;
// How often the daemon's life is tested where no pidfd can be had.
constexpr int kFallbackPollMs = 500;

std::mutex watchLock;
int cancelWrite = -1;  // write end of the running watch's cancel pipe; -1 when none runs

bool daemonGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// True when the daemon ended, false when the watch was cancelled.
bool waitForDaemonEnd(pid_t daemonPid, int cancelRead) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, daemonPid, 0));
    pollfd fds[2] = {{cancelRead, POLLIN, 0}, {pidfd, POLLIN, 0}};
    for (;;) {
        // A sign-off that came first wins: a thread that starts late may find
        // the daemon already gone (no pidfd) after the process signed off.
        if (pidfd < 0) {
            pollfd cancel = {cancelRead, POLLIN, 0};
            if (poll(&cancel, 1, 0) > 0) break;
            if (daemonGone(daemonPid)) return true;
        }
        int n = poll(fds, pidfd >= 0 ? 2 : 1, pidfd >= 0 ? -1 : kFallbackPollMs);
        if (n < 0 && errno != EINTR) break;
        if (fds[0].revents) break;
        if (pidfd >= 0 && fds[1].revents) {
            close(pidfd);
            return true;
        }
    }
    if (pidfd >= 0) close(pidfd);
    return false;
}

// The end is always written, into the API trace file, also where the log
// level keeps that file shut otherwise.
void logEnd(pid_t daemonPid) {
    char text[200];
    std::snprintf(text, sizeof text, "The daemon (PID=%d) has ended: this process ends as at a forced stop.",
                  static_cast<int>(daemonPid));
    State& s = state();
    if (s.traceFile) {
        WriteLogFile(s.traceFile, "DaemonWatch()", text);
        return;
    }
    const char* logDirectory = OSGetenv("QRX_LOG_DIR");
    if (!logDirectory) return;
    const std::string path = QRXDApiTraceFileName(logDirectory, ownPid());
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    FILE* file = OsOpenForAppend(path.c_str());
    if (!file) return;
    WriteLogFile(file, "DaemonWatch()", text);
    OsClose(file);
}

void endAsAtForcedStop(pid_t daemonPid) {
    logEnd(daemonPid);
    if (localSignals) localSignals->raise(QRX_SIG_TERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(kSignal9AfterSeconds * QrxdSecondMs()));
    trace("DaemonWatch()", "Still running after the stop signal: signal 9 follows.");
    if (localSignals) localSignals->raise(QRX_SIG_KILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(kEndAfterSeconds * QrxdSecondMs()));
    std::fflush(nullptr);
    _exit(0xff);
}

void watchBody(pid_t daemonPid, int cancelRead) {
    const bool ended = waitForDaemonEnd(daemonPid, cancelRead);
    close(cancelRead);
    if (ended) endAsAtForcedStop(daemonPid);
}

}  // namespace

void startDaemonWatch() {
    State& s = state();
    const long daemonPid = s.cmdQueue.creatorPid();
    if (daemonPid <= 0 || daemonPid == ownPid()) return;
    std::lock_guard<std::mutex> guard(watchLock);
    if (cancelWrite >= 0) return;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    // The thread takes no signal: they stay with the program's own threads.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
        std::thread(watchBody, static_cast<pid_t>(daemonPid), fds[0]).detach();
        cancelWrite = fds[1];
    } catch (...) {
        close(fds[0]);
        close(fds[1]);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void stopDaemonWatch() {
    std::lock_guard<std::mutex> guard(watchLock);
    if (cancelWrite < 0) return;
    // Closing the write end wakes the watch; it never waits for it, so that a
    // sign-off from a stop handler cannot hang.
    close(cancelWrite);
    cancelWrite = -1;
}

}  // namespace qrxdapi
