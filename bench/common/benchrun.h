// The end of a benchmark run, shared by every benchmark: a command line it
// does not take is refused before anything is made, and the run's folder goes
// at every end of the run, also after a failure or a signal.
#pragma once

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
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
// Only async-signal-safe calls: the removal runs in a child of its own.
extern "C" inline void removeRunFolderAndEnd(int sig) {
    if (runFolder[0] != '\0') {
        pid_t pid = fork();
        if (pid == 0) {
            char rm[] = "rm", rf[] = "-rf";
            char* args[] = {rm, rf, runFolder, nullptr};
            execv("/bin/rm", args);
            _exit(127);
        }
        if (pid > 0) waitpid(pid, nullptr, 0);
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

// A command line that the benchmark does not take: the line and the usage on
// standard error, exit status 2, before anything is made or started.
[[noreturn]] inline void refuseArguments(const char* usage, const char* what) {
    std::fprintf(stderr, "%s: %s\n%s", program_invocation_short_name, what, usage);
    std::exit(2);
}

}  // namespace benchproc
