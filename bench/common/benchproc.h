// The worker processes of the benchmarks: each worker is a process of its own
// that waits on its standard input for the start of each phase and reports
// the end of the phase on its standard output, so that the parent times all
// workers of a phase together.
#pragma once

#include <errno.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "benchrun.h"
#include "testsupport/pgcluster.h"

extern char** environ;

namespace benchproc {

// A failed run: thrown by die, so that the instance of the run is stopped
// on the way out; main prints it and ends with 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void die(const std::string& what) { throw Failure(what); }

// Before a phase on a PostgreSQL server (cluster; null on SQLite): the vacuum
// removes what the phases before it deleted, as autovacuum does in time on a
// running instance. Otherwise a phase pays for their dead index entries, which
// every GET's choice passes from the head of the queue, and the later phases
// (4 and 16 processes) run on a table that the first never had.
inline void vacuumTable(const zibol::test::PgCluster* cluster, const std::string& alias) {
    if (!cluster) return;
    std::string out;
    if (!cluster->psql(alias, "VACUUM QRXQTAB1", &out)) die("VACUUM failed: " + out);
}

// Runs the body of main: its result, or 1 after printing a failure.
template <typename Body>
int guarded(Body body) {
    try {
        return body();
    } catch (const Failure& f) {
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, f.what());
        return 1;
    }
}

inline std::string selfPath() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) die("cannot find the program itself");
    return std::string(path, static_cast<size_t>(n));
}

// The installation: QRX_PATH, else the folder above this program's.
inline std::string installation() {
    const char* root = std::getenv("QRX_PATH");
    if (root != nullptr) return root;
    std::string self = selfPath();
    return self.substr(0, self.rfind('/')) + "/..";
}

// The folder of a run: the one given (made when missing), or a new one under
// $TMPDIR (else /var/tmp) named after the program, which goes at the run's end
// unless keep. *made tells whether the run made it.
inline std::string makeRunFolder(const std::string& given, const char* program, bool keep, bool* made) {
    *made = false;
    if (!given.empty()) {
        mkdir(given.c_str(), 0770);
        return given;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp ? tmp : "/var/tmp") + "/" + program + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) die("cannot make " + pattern);
    *made = true;
    if (!keep) removeRunFolderAtEnd(name.data());
    return name.data();
}

// In a worker: waits for the start of the next phase, and reports its end.
inline void awaitStart() {
    char c;
    if (read(0, &c, 1) != 1) std::_Exit(3);
}
inline void reportDone() {
    if (write(1, "D", 1) != 1) std::_Exit(3);
}

struct Worker {
    pid_t pid = -1;
    int toChild = -1;    // its standard input
    int fromChild = -1;  // its standard output
};

inline pid_t spawn(const std::vector<std::string>& args, posix_spawn_file_actions_t* fa, char** env = environ) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], fa, nullptr, argv.data(), env) != 0) die("cannot start " + args[0]);
    return pid;
}

// A worker with its standard input and output on pipes to the parent; env
// entries ("NAME=value") are added to the parent's environment.
inline Worker spawnWorker(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) die("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<std::string> all(env);
    all.push_back(runProcessEntry());
    for (char** e = environ; *e != nullptr; ++e) all.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : all) envp.push_back(e.data());
    envp.push_back(nullptr);
    Worker w;
    w.pid = spawn(args, &fa, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    w.toChild = in[1];
    w.fromChild = out[0];
    return w;
}

// Starts a phase in every worker at once and waits until all have ended it: seconds.
inline double runPhase(std::vector<Worker>& workers) {
    auto start = std::chrono::steady_clock::now();
    for (Worker& w : workers)
        if (write(w.toChild, "G", 1) != 1) die("a worker is gone");
    for (Worker& w : workers) {
        char c;
        if (read(w.fromChild, &c, 1) != 1) die("a worker ended before its phase did");
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline void reap(std::vector<Worker>& workers) {
    for (Worker& w : workers) {
        close(w.toChild);
        close(w.fromChild);
        int status = 0;
        waitpid(w.pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            die("a worker failed (exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
    }
}

// The list of process counts of an option "-p 1,4,16".
inline std::vector<int> processList(const char* text) {
    std::vector<int> counts;
    std::string item;
    for (const char* c = text;; ++c) {
        if (*c == ',' || *c == '\0') {
            counts.push_back(std::atoi(item.c_str()));
            item.clear();
            if (*c == '\0') return counts;
        } else {
            item += *c;
        }
    }
}

// The fewest and most messages one worker was handed.
struct Handed {
    size_t fewest = 0, most = 0;
};

// Reads the workers' files of "P <id>" (put) and "G <id>" (handed out and
// deleted) lines, and removes them; stops the run when a message was put
// twice, handed out twice, or put and never handed out, or when not all
// messages were put.
// Lines "T <step> <microseconds>" are summed per step into spent when given.
inline Handed checkIds(const std::vector<std::string>& files, long messages, const std::string& path,
                       std::map<std::string, double>* spent = nullptr) {
    std::set<std::string> put, taken;
    Handed h;
    h.fewest = static_cast<size_t>(messages);
    for (const std::string& f : files) {
        std::ifstream in(f);
        size_t mine = 0;
        for (std::string kind, id; in >> kind >> id;) {
            if (kind == "T") {
                double us = 0;
                in >> us;
                if (spent != nullptr) (*spent)[id] += us;
                continue;
            }
            if (kind == "P" && !put.insert(id).second) die(path + ": the id " + id + " was put twice");
            if (kind == "G") {
                if (!taken.insert(id).second) die(path + ": " + id + " was handed out twice");
                ++mine;
            }
        }
        h.fewest = std::min(h.fewest, mine);
        h.most = std::max(h.most, mine);
        std::remove(f.c_str());
    }
    if (put.size() != static_cast<size_t>(messages)) die(path + ": not every message was put");
    if (taken != put) die(path + ": a message was lost (put but never handed out)");
    return h;
}

}  // namespace benchproc
