// Private PostgreSQL clusters for tests (see pgcluster.h). initdb is slow, so
// it runs once per build tree into a template that every test copies. As root
// the server's programs run as the "postgres" user, since the server refuses
// to run as root.
#include "testsupport/pgcluster.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#ifndef ZIBOL_PG_BINDIR
#define ZIBOL_PG_BINDIR "/usr/lib/postgresql/15/bin"
#endif
#ifndef ZIBOL_PG_TEMPLATE
#define ZIBOL_PG_TEMPLATE "/tmp/zibol-pgtemplate"
#endif

namespace fs = std::filesystem;

namespace zibol::test {
namespace {

constexpr char kUser[] = "zibol";

// The user the server runs as: ourselves, or "postgres" for root.
bool serverUser(uid_t* uid, gid_t* gid) {
    if (::geteuid() != 0) {
        *uid = ::geteuid();
        *gid = ::getegid();
        return true;
    }
    struct passwd* pw = ::getpwnam("postgres");
    if (!pw) return false;
    *uid = pw->pw_uid;
    *gid = pw->pw_gid;
    return true;
}

// Runs a program with args (as the server's user when asUser), its output
// appended to log. The exit status, or -1.
int run(const std::vector<std::string>& args, const std::string& log, bool asUser, std::string* output = nullptr) {
    uid_t uid = 0;
    gid_t gid = 0;
    if (asUser && !serverUser(&uid, &gid)) return -1;
    int pipefd[2] = {-1, -1};
    if (output && ::pipe(pipefd) != 0) return -1;
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
        int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) ::dup2(devnull, 0);
        if (output) ::dup2(pipefd[1], 1);
        else if (fd >= 0) ::dup2(fd, 1);
        if (fd >= 0) ::dup2(fd, 2);
        ::close_range(3, ~0U, 0);
        if (asUser && ::geteuid() == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(126);
        }
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (output) {
        ::close(pipefd[1]);
        char buf[4096];
        ssize_t n;
        while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) output->append(buf, n);
        ::close(pipefd[0]);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The server and the watcher that stops it are no descendants of the test
// process: the end of a test kills what lies below it (see child.h), and the
// server is to be stopped by its own program after that. While one of them
// starts, this process is nobody's subreaper, so that it goes to init once its
// starter has ended.
class OutsideTheTest {
public:
    OutsideTheTest() {
        ::prctl(PR_GET_CHILD_SUBREAPER, &was_);
        if (was_) ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
    ~OutsideTheTest() {
        if (was_) ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
    OutsideTheTest(const OutsideTheTest&) = delete;
    OutsideTheTest& operator=(const OutsideTheTest&) = delete;

private:
    int was_ = 0;
};

std::string bin(const char* program) { return std::string(ZIBOL_PG_BINDIR) + "/" + program; }

int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Whether the server's lock file says that the server pid accepts
// connections: its first line is the pid, its eighth the state ("ready" once
// it does, as pg_ctl checks it).
bool serverReady(const std::string& lockFile, pid_t pid) {
    std::ifstream in(lockFile);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (n == 1 && std::atol(line.c_str()) != pid) return false;
        if (n == 8) return line.rfind("ready", 0) == 0;
    }
    return false;
}

// Waits until pidfd's process has ended, for at most ms milliseconds.
bool waitForEnd(int pidfd, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left < 0) return false;
        pollfd p = {pidfd, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left) + 1);
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

std::string randomPassword() {
    unsigned char raw[18] = {};
    std::ifstream in("/dev/urandom", std::ios::binary);
    in.read(reinterpret_cast<char*>(raw), sizeof raw);
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string p;
    for (unsigned char c : raw) p += digits[c % 36];
    return p;
}

// The template cluster of the build tree, made when missing (one process at
// a time). Empty on success, else the reason. Every test copies it whole, so
// its write-ahead log has segments of 1 MB instead of 16.
std::string ensureTemplate(const std::string& work) {
    const std::string tpl = ZIBOL_PG_TEMPLATE;
    if (fs::exists(tpl + "/PG_VERSION")) return {};
    fs::create_directories(fs::path(tpl).parent_path());
    int lock = ::open((tpl + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) return "cannot lock " + tpl + ".lock";
    std::string why;
    if (!fs::exists(tpl + "/PG_VERSION")) {
        std::string init = work + "/template";
        std::string pwfile = work + "/initpw";
        std::string password = randomPassword();
        {
            std::ofstream(pwfile) << password << "\n";
        }
        ::chmod(pwfile.c_str(), 0644);
        if (run({bin("initdb"), "-D", init, "-A", "scram-sha-256", "-U", kUser, "--pwfile=" + pwfile,
                 "--no-locale", "-E", "SQL_ASCII", "-N", "--no-instructions", "--wal-segsize=1"},
                work + "/initdb.log", true) != 0) {
            why = "initdb failed (see " + work + "/initdb.log)";
        } else {
            fs::remove(pwfile);
            std::string pwcopy = init + "/zibol.password";
            {
                std::ofstream(pwcopy) << password << "\n";
            }
            ::chmod(pwcopy.c_str(), 0600);
            uid_t uid;
            gid_t gid;
            if (serverUser(&uid, &gid) && ::chown(pwcopy.c_str(), uid, gid) != 0) {
            }
            std::string tmp = tpl + ".tmp" + std::to_string(::getpid());
            if (run({"/bin/cp", "-a", init, tmp}, work + "/initdb.log", false) != 0 ||
                ::rename(tmp.c_str(), tpl.c_str()) != 0)
                why = "cannot copy the template cluster to " + tpl;
            std::error_code ec;
            fs::remove_all(init, ec);
        }
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
    return why;
}

}  // namespace

bool usePostgres() {
    const char* env = std::getenv("ZIBOL_TEST_DB");
    if (env && std::strcmp(env, "pg") == 0) return true;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    while (std::getline(in, arg, '\0'))
        if (arg == "--zibol-db=pg") return true;
    return false;
}

namespace {
PgCluster* g_current = nullptr;
}

PgCluster* PgCluster::current() { return g_current; }

PgCluster::~PgCluster() {
    if (g_current == this) g_current = nullptr;
    if (::getpid() != owner_) return;
    if (running_) stop();
    if (watch_ >= 0) ::close(watch_);
    if (pidfd_ >= 0) ::close(pidfd_);
}

// A test that dies (a crash, the time-out of ctest) runs no destructor: a
// watcher process of its own, outside its process group, stops the server once
// the test's end of a pipe closes. The test tells it the server's pid through
// the pipe (0 while none runs): when the data directory went first (the run
// folder of a benchmark removed at its end), pg_ctl cannot stop the server,
// and the watcher sends the server's own signal for an immediate stop.
void PgCluster::watch() {
    // Everything the watcher needs is made before the fork: the test may run
    // threads, and the child only waits, runs pg_ctl and signals.
    uid_t uid = 0;
    gid_t gid = 0;
    if (!serverUser(&uid, &gid)) return;
    std::vector<std::string> args = {bin("pg_ctl"), "stop", "-D", data_, "-m", "immediate", "-w", "-t", "60", "-s"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string postgres = bin("postgres");
    int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int fds[2];
    if (devnull < 0 || ::pipe2(fds, O_CLOEXEC) != 0) {
        if (devnull >= 0) ::close(devnull);
        return;
    }
    OutsideTheTest outside;
    pid_t pid = ::fork();
    if (pid == 0) {
        // The watcher is the child of a child that ends at once: it goes to init.
        if (::fork() != 0) ::_exit(0);
        ::setsid();
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        ::dup2(fds[0], 3);
        ::close_range(4, ~0U, 0);
        pid_t server = 0;
        for (;;) {
            pid_t told = 0;
            const ssize_t n = ::read(3, &told, sizeof told);
            if (n == sizeof told) server = told;
            else if (n >= 0 || errno != EINTR) break;
        }
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            ::_exit(126);
        const pid_t stopper = ::fork();
        if (stopper == 0) {
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = -1;
        while (stopper > 0 && ::waitpid(stopper, &status, 0) < 0 && errno == EINTR) {
        }
        if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0) && server > 0) {
            char path[32], exe[4096];
            std::snprintf(path, sizeof path, "/proc/%d/exe", server);
            const ssize_t len = ::readlink(path, exe, sizeof exe);
            if (len == static_cast<ssize_t>(postgres.size()) && std::memcmp(exe, postgres.data(), len) == 0)
                ::kill(server, SIGQUIT);
        }
        ::_exit(0);
    }
    ::close(devnull);
    ::close(fds[0]);
    if (pid < 0) {
        ::close(fds[1]);
        return;
    }
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    watch_ = fds[1];
}

std::string PgCluster::start(const std::string& folder, const std::string& instanceDir,
                             const std::string& serverSettings) {
    owner_ = ::getpid();
    dir_ = folder + "/pg";
    data_ = dir_ + "/data";
    uid_t uid;
    gid_t gid;
    if (!serverUser(&uid, &gid)) return "no user to run the server as (postgres)";
    // The server's user must reach its folder through ours (search only).
    struct stat sb;
    if (::geteuid() == 0 && ::stat(folder.c_str(), &sb) == 0 && !(sb.st_mode & S_IXOTH))
        ::chmod(folder.c_str(), (sb.st_mode & 07777) | S_IXOTH);
    fs::create_directories(dir_);
    ::chmod(dir_.c_str(), 0755);
    if (::chown(dir_.c_str(), uid, gid) != 0) return "cannot hand " + dir_ + " to the server's user";
    if (std::string why = ensureTemplate(dir_); !why.empty()) return why;
    if (run({"/bin/cp", "-a", ZIBOL_PG_TEMPLATE, data_}, dir_ + "/tool.log", false) != 0)
        return "cannot copy the template cluster";
    {
        // Only a socket in the test's folder: no TCP listener at all. The
        // tests need no durability of their own; the benchmark sets its own.
        std::ofstream conf(data_ + "/postgresql.conf", std::ios::app);
        conf << "\nport = 5432\nunix_socket_directories = '" << dir_ << "'\nlisten_addresses = ''\n"
             << "fsync = off\nfull_page_writes = off\n"
             << "shared_buffers = 16MB\nmax_connections = 120\nlogging_collector = off\n"
             << serverSettings << "\n";
    }
    // The password file of the instance: the owner and its group only.
    passwordFile_ = dir_ + "/password";
    {
        std::ifstream in(data_ + "/zibol.password");
        std::string password;
        std::getline(in, password);
        std::ofstream out(passwordFile_);
        out << password << "\n";
    }
    ::chmod(passwordFile_.c_str(), 0640);
    writeSettings(instanceDir);
    if (!restart()) return "the server did not start (see " + data_ + "/server.log)";
    watch();
    tellWatcher();
    g_current = this;
    return {};
}

void PgCluster::writeSettings(const std::string& instanceDir) const {
    fs::create_directories(instanceDir);
    {
        std::ofstream cfg(instanceDir + "/rdx.cfg");
        cfg << "# The databases of the instance on its own PostgreSQL cluster.\n"
            << "backend = pg\nhost = " << dir_ << "\nport = 5432\nuser = " << kUser
            << "\npasswordfile = " << passwordFile_ << "\ncluster = " << data_ << "\n";
    }
    ::chmod((instanceDir + "/rdx.cfg").c_str(), 0644);
}

bool PgCluster::adopt(const std::string& instanceDir) {
    if (::getpid() != owner_ || !restart()) return false;
    // One run of psql drops them all: each drop is a statement of its own
    // (none may run in a transaction), and FORCE ends what a killed program
    // of the last test may still hold open.
    const std::string script = dir_ + "/dropall.sql";
    {
        std::ofstream f(script);
        f << "SELECT format('DROP DATABASE %I WITH (FORCE)', datname) FROM pg_database\n"
             " WHERE datname NOT IN ('postgres', 'template0', 'template1') \\gexec\n";
    }
    std::string out;
    if (runPsql({"-v", "ON_ERROR_STOP=1", "-d", "postgres", "-f", script}, &out) != 0) return false;
    writeSettings(instanceDir);
    g_current = this;
    return true;
}

void PgCluster::release() {
    if (g_current == this) g_current = nullptr;
}

// The immediate stop is the server's own signal (what pg_ctl sends), and the
// end of its process the event waited for: the server removes its lock file
// before it ends, once its own processes have gone.
bool PgCluster::stop() {
    if (!running_) return true;
    bool done = false;
    if (pidfd_ >= 0) {
        done = (::syscall(SYS_pidfd_send_signal, pidfd_, SIGQUIT, nullptr, 0) == 0 || errno == ESRCH) &&
               waitForEnd(pidfd_, 60 * 1000);
    }
    // Another server on the folder (the instance started one after ours
    // ended) is stopped by its lock file, as pg_ctl does.
    std::ifstream lock(data_ + "/postmaster.pid");
    pid_t other = 0;
    if (done && lock >> other && other > 0 && other != server_ && ::kill(other, 0) == 0)
        done = run({bin("pg_ctl"), "stop", "-D", data_, "-m", "immediate", "-w", "-t", "60", "-s"},
                   dir_ + "/tool.log", true) == 0;
    if (done) {
        ::close(pidfd_);
        pidfd_ = -1;
        running_ = false;
        server_ = 0;
        tellWatcher();
    }
    return done;
}

void PgCluster::tellWatcher() {
    if (watch_ < 0) return;
    const pid_t pid = server_;
    ssize_t ignored = ::write(watch_, &pid, sizeof pid);
    (void)ignored;
}

// The server starts as pg_ctl starts it (in a session of its own, its output
// appended to server.log, no descendant of the test), and is ready when its
// lock file says so: the test waits for the writes of that file, or the end
// of the server, instead of polling it as pg_ctl does.
bool PgCluster::restart() {
    if (running_) return true;
    uid_t uid = 0;
    gid_t gid = 0;
    if (!serverUser(&uid, &gid)) return false;
    const std::string postgres = bin("postgres");
    const std::string log = data_ + "/server.log";
    std::vector<std::string> args = {postgres, "-D", data_};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string lockFile = data_ + "/postmaster.pid";
    int notify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (notify < 0) return false;
    if (::inotify_add_watch(notify, data_.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        ::close(notify);
        return false;
    }
    int toUs[2], fromUs[2];
    if (::pipe2(toUs, O_CLOEXEC) != 0) {
        ::close(notify);
        return false;
    }
    if (::pipe2(fromUs, O_CLOEXEC) != 0) {
        ::close(notify);
        ::close(toUs[0]);
        ::close(toUs[1]);
        return false;
    }
    pid_t server = 0;
    {
        OutsideTheTest outside;
        const pid_t starter = ::fork();
        if (starter == 0) {
            // The starter keeps the server its child (its pid reserved) until
            // the test holds a pidfd of it, then ends: the server goes to init.
            ::close(toUs[0]);
            ::close(fromUs[1]);
            const pid_t child = ::fork();
            if (child == 0) {
                ::setsid();
                int in = ::open("/dev/null", O_RDONLY);
                int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
                if (in < 0 || out < 0) ::_exit(127);
                ::dup2(in, 0);
                ::dup2(out, 1);
                ::dup2(out, 2);
                ::close_range(3, ~0U, 0);
                if (::geteuid() == 0 && (::fchown(1, uid, gid) != 0 || ::setgroups(0, nullptr) != 0 ||
                                         ::setgid(gid) != 0 || ::setuid(uid) != 0))
                    ::_exit(126);
                ::execv(argv[0], argv.data());
                ::_exit(127);
            }
            ssize_t ignored = ::write(toUs[1], &child, sizeof child);
            (void)ignored;
            char c;
            while (::read(fromUs[0], &c, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(toUs[1]);
        ::close(fromUs[0]);
        if (starter > 0) {
            while (::read(toUs[0], &server, sizeof server) < 0 && errno == EINTR) {
            }
            if (server > 0) pidfd_ = pidfdOpen(server);
            ::close(fromUs[1]);
            while (::waitpid(starter, nullptr, 0) < 0 && errno == EINTR) {
            }
        } else {
            ::close(fromUs[1]);
        }
        ::close(toUs[0]);
    }
    bool ready = false;
    if (pidfd_ >= 0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for (;;) {
            if (serverReady(lockFile, server)) {
                ready = true;
                break;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  until - std::chrono::steady_clock::now())
                                  .count();
            if (left < 0) break;
            pollfd p[2] = {{notify, POLLIN, 0}, {pidfd_, POLLIN, 0}};
            const int n = ::poll(p, 2, static_cast<int>(left) + 1);
            if (n < 0 && errno != EINTR) break;
            if (n > 0 && (p[1].revents & POLLIN)) break;  // the server ended
            char events[4096];
            while (::read(notify, events, sizeof events) > 0) {
            }
        }
    }
    ::close(notify);
    if (!ready) {
        // Started but not ready in time: it goes, as at the end of a test.
        if (pidfd_ >= 0) {
            ::syscall(SYS_pidfd_send_signal, pidfd_, SIGQUIT, nullptr, 0);
            waitForEnd(pidfd_, 60 * 1000);
            ::close(pidfd_);
            pidfd_ = -1;
        }
        return false;
    }
    running_ = true;
    server_ = server;
    tellWatcher();
    return true;
}

std::string PgCluster::password() const {
    std::ifstream in(passwordFile_);
    std::string p;
    std::getline(in, p);
    return p;
}

bool PgCluster::psql(const std::string& alias, const std::string& sql, std::string* out) const {
    out->clear();
    return runPsql({"-A", "-t", "-d", alias, "-c", sql}, out) == 0;
}

int PgCluster::runPsql(const std::vector<std::string>& args, std::string* out) const {
    // psql reads the password from a password file of its own format, which
    // only its owner may read from the first byte on.
    const std::string pgpass = dir_ + "/pgpass";
    {
        const int fd = ::open(pgpass.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return -1;
        const std::string line = std::string("*:*:*:") + kUser + ":" + password() + "\n";
        const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        ::close(fd);
        if (!written) return -1;
    }
    std::vector<std::string> command = {bin("psql"), "-X", "-q", "-h", dir_, "-p", "5432", "-U", kUser};
    command.insert(command.end(), args.begin(), args.end());
    ::setenv("PGPASSFILE", pgpass.c_str(), 1);
    const int rc = run(command, dir_ + "/tool.log", false, out);
    ::unsetenv("PGPASSFILE");
    return rc;
}

}  // namespace zibol::test
