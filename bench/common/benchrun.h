// The end of a benchmark run, shared by every benchmark: a command line it
// does not take is refused before anything is made, and the run's folder goes
// at every end of the run, also after a failure or a signal.
#pragma once

#include <errno.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace benchproc {

namespace detail {
inline char runFolder[4096];
inline void removeRunFolder() {
    if (runFolder[0] == '\0') return;
    std::error_code ec;
    std::filesystem::remove_all(runFolder, ec);
    runFolder[0] = '\0';
}
// Only async-signal-safe calls. The removal runs in a child of its own once
// this process has ended (the end of a pipe that only it holds), so that the
// workers, which end with it, write nothing more into the folder. _Fork, not
// fork: fork takes the allocator's locks, which the interrupted code may hold.
extern "C" inline void removeRunFolderAndEnd(int sig) {
    int ended[2];
    if (runFolder[0] != '\0' && pipe(ended) == 0) {
        pid_t cleaner = _Fork();
        if (cleaner == 0) {
            close(ended[1]);
            char c;
            while (read(ended[0], &c, 1) > 0) {
            }
            // A worker that was still starting (before it could learn that the
            // run had ended) may make the folder again: watched for a second.
            for (int look = 0; look < 20; ++look) {
                if (access(runFolder, F_OK) == 0) {
                    pid_t rm = _Fork();
                    if (rm == 0) {
                        char name[] = "rm", rf[] = "-rf";
                        char* args[] = {name, rf, runFolder, nullptr};
                        execv("/bin/rm", args);
                        _exit(127);
                    }
                    if (rm > 0) waitpid(rm, nullptr, 0);
                }
                const struct timespec pause = {0, 50 * 1000 * 1000};
                nanosleep(&pause, nullptr);
            }
            _exit(0);
        }
        close(ended[0]);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}
}  // namespace detail

// The folder of the run is removed at its every end: the normal end, an exit,
// a failure (die, through main's return) and SIGINT, SIGTERM or SIGHUP. One
// folder per run; keepRunFolder() keeps it after all (-k, or a failed check
// whose evidence is in it).
inline void removeRunFolderAtEnd(const std::string& folder) {
    std::snprintf(detail::runFolder, sizeof detail::runFolder, "%s", folder.c_str());
    static const bool installed = [] {
        std::atexit(detail::removeRunFolder);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, detail::removeRunFolderAndEnd);
        return true;
    }();
    (void)installed;
}
inline void keepRunFolder() { detail::runFolder[0] = '\0'; }

// The environment entry that tells a worker the run's process ("NAME=pid").
inline std::string runProcessEntry() { return "ZIBOL_BENCH_RUN=" + std::to_string(getpid()); }

// In a worker process of a run: it ends when the run's process does, so that
// a run ended by a signal leaves no worker behind (nor one that makes files
// in the run's folder after its removal). A run that ended before the worker
// got here ends it at once.
inline void endWithTheRun() {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const char* run = std::getenv("ZIBOL_BENCH_RUN");
    if (run != nullptr ? getppid() != std::atoi(run) : getppid() == 1) _exit(3);
}

// A command line that the benchmark does not take: the line and the usage on
// standard error, exit status 2, before anything is made or started.
[[noreturn]] inline void refuseArguments(const char* usage, const char* what) {
    std::fprintf(stderr, "%s: %s\n%s", program_invocation_short_name, what, usage);
    std::exit(2);
}

}  // namespace benchproc
