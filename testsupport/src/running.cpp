// A running instance for end-to-end tests (see running.h).
#include "testsupport/running.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace zibol::test {

namespace {

using namespace std::chrono_literals;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string databaseInstance() {
    const char* p = std::getenv("RDXINSTANCE");
    return p ? p : "TESTINST";
}

std::string qrxPath() {
    const char* p = std::getenv("QRX_PATH");
    return p ? p : ".";
}

// The base processes of the running mode and their stop programs, in order.
// Without the alarm command server or the UFM process, it and its stop tool
// only sign on.
std::vector<ProcessEntry> baseProcesses(bool alarmServer, bool ufmProcess) {
    return {
        {"ctlpstrt", "S,N,R,12,0,N,T,10,K", "", ""},
        {"tabload", "S,N,R,24,0,N,T,10,K", "", ""},
        {"logservr", "S,N,S,12,0,N,T,10,K", "", ""},
        {"ufmprocs", ufmProcess ? "S,N,R,12,0,N,T,10,K" : kSignOnOnly, "", ""},
        // Request processors attach to the alarm command ring at their start.
        {"alrmsrvr", alarmServer ? "S,N,S,12,0,N,T,10,K" : kSignOnOnly, "", ""},
        {"qserverm", "S,N,R,24,0,N,T,10,K", "", ""},
        {"qtermcmd", "T,N,N,4,0,N,N,10,N", "", ""},
        {"ufmstop", ufmProcess ? "T,N,N,4,0,N,N,10,N" : kSignOnOnly, "", ""},
        {"alrmstop", alarmServer ? "T,N,N,2,0,N,N,10,N" : kSignOnOnly, "", ""},
        {"tablstop", "T,N,N,2,0,N,N,10,N", "", ""},
        {"logstopr", "T,N,N,2,0,N,N,10,N", "", ""},
        {"ctlpstop", "T,N,N,2,0,N,N,10,N", "", ""},
        {"qrequest", kSignOnOnly, "", ""},
        {"msgconsl", kSignOnOnly, "", ""},
    };
}

// How many short ticks last as long as one tick of TIME seconds (1 without a
// short tick).
int ticksPerTime(const RunningOptions& o, int tickMs) {
    return tickMs > 0 ? std::max(1, o.tickSeconds * 1000 / tickMs) : 1;
}

// FLAGS with the wait of a sign-on or ready report (letter S or R) in ticks
// that last as long as the given ones of TIME seconds. FLAGS holds at most 19
// characters: a wait that would not fit is cut to 99 ticks.
std::string scaledFlags(const std::string& flags, int factor) {
    std::vector<std::string> fields;
    std::stringstream in(flags);
    for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
    if (factor == 1 || fields.size() < 4 || (fields[2] != "S" && fields[2] != "R")) return flags;
    auto join = [&] {
        std::string out;
        for (const std::string& f : fields) out += (out.empty() ? "" : ",") + f;
        return out;
    };
    fields[3] = std::to_string(std::min(65535L, std::atol(fields[3].c_str()) * factor));
    if (join().size() > 19) fields[3] = "99";
    return join();
}

// A configuration text with SHUTTIME and the FLAGS of its entries scaled to
// ticks of which factor last as long as one of its own.
std::string withScaledTicks(const std::string& config, int factor) {
    std::string out;
    static const std::regex item(R"((SHUTTIME|FLAGS)\[([^\]]*)\])");
    std::sregex_iterator it(config.begin(), config.end(), item), end;
    size_t at = 0;
    for (; it != end; ++it) {
        const std::smatch& m = *it;
        out.append(config, at, m.position(0) - at);
        const std::string value = m[2].str();
        const std::string scaled = m[1] == "SHUTTIME"
                                       ? std::to_string(std::min(65535L, std::atol(value.c_str()) * factor))
                                       : scaledFlags(value, factor);
        out += m[1].str() + "[" + scaled + "]";
        at = m.position(0) + m.length(0);
    }
    out.append(config, at, std::string::npos);
    return out;
}

// The parent of process pid from its stat line, read without allocating (for
// the fault handler below): 0 when it is gone or a zombie.
int parentOf(int pid) {
    char path[32], buf[512];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return 0;
    buf[n] = '\0';
    const char* close = std::strrchr(buf, ')');
    if (close == nullptr || close[1] == '\0' || close[2] == 'Z') return 0;
    return std::atoi(close + 4);
}

// Kills every living process below this one, with system calls only: it runs
// in a fault handler. A process whose parent is killed first comes to this
// process (the subreaper) and is found by the next round.
void killDescendantsInHandler() {
    const int self = ::getpid();
    for (int round = 0; round < 8; ++round) {
        int fd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        bool found = false;
        alignas(8) char buf[8192];
        for (long n; (n = ::syscall(SYS_getdents64, fd, buf, sizeof buf)) > 0;) {
            for (long at = 0; at < n;) {
                const auto* e = reinterpret_cast<const struct dirent64*>(buf + at);
                at += e->d_reclen;
                const int pid = std::atoi(e->d_name);
                if (pid <= 1 || pid == self) continue;
                for (int p = parentOf(pid), hops = 0; p > 1 && hops < 64; p = parentOf(p), ++hops) {
                    if (p == self) {
                        ::kill(pid, SIGKILL);
                        found = true;
                        break;
                    }
                }
            }
        }
        ::close(fd);
        if (!found) return;
    }
}

// A test program that dies of a fault (a test that went on after a failed
// assertion in a helper) runs no destructor, so what its instance started
// would outlive it. The handler ends those first, then the fault takes its
// course with the handler that was there before (the sanitizer's, or the
// default one).
struct sigaction previousActions[NSIG];
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void onFault(int sig, siginfo_t* info, void*) {
    killDescendantsInHandler();
    ::sigaction(sig, &previousActions[sig], nullptr);
    // A fault of an instruction recurs on return; a signal that was sent does not.
    if (sig == SIGABRT || info == nullptr || info->si_code <= 0) ::raise(sig);
}

void endDescendantsOnFault() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction a {};
        a.sa_sigaction = onFault;
        a.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&a.sa_mask);
        for (int sig : kFaultSignals) ::sigaction(sig, &a, &previousActions[sig]);
    });
}

}  // namespace

RunningInstance::RunningInstance(const Instance& inst) : inst_(inst) {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    endDescendantsOnFault();
    config_ = inst_.root() + "/" + inst_.prefix() + ".cfg";
    log_ = inst_.logDir() + "/daemon.log";
}

RunningInstance::~RunningInstance() {
    if (daemon_.started() && daemonRuns()) stop(true);
    if (daemon_.started()) killDescendants();
}

std::string RunningInstance::program(const std::string& name) { return qrxPath() + "/bin/" + name; }

std::string RunningInstance::queueManagementIpc() {
    return "  RESSEM[\"Q_Sem_Name_Run,qmgtsemnamerun\"] RESSEM[\"Q_Sem_Shared_Tab,qmgtsemsharedtab\"]\n"
           "  EVENTSEM[\"Q_Sem_Req_Block,qmgtsemreqblock\"] SHAREDMEM[\"Q_Shrseg_Tab,qmgtshrsegtab\"]\n"
           "  QUEUE[\"Q_Name,qmgtname\"] QUEUE[\"Q_Pipe_Memory,qmgtpipe.\"]\n"
           "  RESSEM[\"Q_Sem_Pipe,qmgtsempipe\"] RESSEM[\"Q_Sem_Attach,qmgtsemattach\"]\n"
           "  RESSEM[\"Q_Sem_Detach,qmgtsemdetach\"] RESSEM[\"Q_Sem_Pause,qmgtsempause\"]\n"
           "  RESSEM[\"Q_Sem_Shutdown,qmgtsemshutdown\"]\n"
           "  SHAREDMEM[\"QUOR_SM,quorsm\"] RESSEM[\"QUOR_SEM_READ,quorsemread\"]\n"
           "  RESSEM[\"QUOR_SEM_WRITE,quorsemwrite\"] EVENTSEM[\"ALARM_SEMA,alarmsema.\"]\n";
}

std::string RunningInstance::configText(const RunningOptions& o) const {
    const std::string bin = qrxPath() + "/bin";
    std::ostringstream c;
    c << "INSTANCE{\n GENERAL(\n"
      // The daemon hands its database instance to every child: the one filled here.
      << "  ZIBOL[\"" << o.zibolName << "\"] DBNAME[\"" << databaseInstance() << "\"] OWNER[\"tstown\"]\n"
      << "  IPCD[\"" << inst_.prefix() << "\"]\n"
      << "  PATHLOG[\"" << inst_.logDir() << "\"]\n"
      << "  ENVD[\"" << inst_.dataDir() << "\"] NLSPATH[\"" << qrxPath() << "/nls\"] BIND[\"" << bin << "\"]\n"
      << "  ACCESS[\"" << inst_.dataDir() << "\"] CMDS[\"" << bin << "\"] XPATH[\"" << inst_.dataDir()
      << "\"] USERGROUP[\"zibolsys\"]\n"
      << "  TIME[" << o.tickSeconds << "] SHUTTIME[" << std::min(65535, o.shutTicks * ticksPerTime(o, tickMs(o)))
      << "] LOGLEVEL[" << o.logLevel << "]\n )\n";
    auto entry = [&](const ProcessEntry& p) {
        c << " PROCESS( NAME[\"" << p.name << "\"] PATH[\"" << (p.path.empty() ? p.name : p.path) << "\"] DESC[\""
          << p.name << "\"] INFO[\"" << p.info << "\"] FLAGS[" << scaledFlags(p.flags, ticksPerTime(o, tickMs(o))) << "] )\n";
    };
    for (ProcessEntry p : baseProcesses(o.alarmServer, o.ufmProcess)) {
        if (auto it = o.programPaths.find(p.name); it != o.programPaths.end()) p.path = it->second;
        entry(p);
    }
    for (const ProcessEntry& p : o.processes) entry(p);
    c << " IPCELEMENTS(\n"
      << "  QUEUE[\"QRXD_CMD_QUEUE,qrxdcmdqueue\"] QUEUE[\"QRXD_RPLY_QUEUE,qrxdreplyqueue\"]\n"
      << "  SHAREDMEM[\"ZARU_COUNTER_MEM,zarucountermem\"] RESSEM[\"ZARU_COUNTER_SEM,zarucountersem\"]\n"
      << "  RESSEM[\"COM_PORT_SEM1,comportsem1\"]\n"
      << "  SHAREDMEM[\"TPZCUSE.SEG,tpzcuseseg\"]\n"
      << "  SHAREDMEM[\"BASETABLE,basetable\"] SHAREDMEM[\"BASETABLE_SECOND,basetablesecond\"]\n"
      << "  QUEUE[\"LOG_PIPE_FILE,logpipefile\"] RESSEM[\"LOG_PIPE_SEM,logpipesem\"]\n"
      << "  QUEUE[\"LOG_RET_QUEUE,logretqueue\"]\n"
      << "  QUEUE[\"UMINPUT,uminput\"] QUEUE[\"UMOUTPUT,umoutput\"] RESSEM[\"UFM_RECORD_INUSE_SEMA,ufmrecinusesema\"]\n"
      << queueManagementIpc() << o.ipcElements << "\n )\n}\n";
    return c.str();
}

int RunningInstance::run(const std::string& name, const std::vector<std::string>& args, std::string* out,
                         std::chrono::milliseconds timeout) {
    Child child(name.find('/') == std::string::npos ? program(name) : name, args);
    int status = 0;
    bool ended = child.wait(timeout, &status);
    if (out != nullptr) *out = child.output();
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string RunningInstance::start(const RunningOptions& options) {
    for (const char* db : {"QRXCNTRL", "QRXQMSGC"}) {
        std::string out;
        const std::string fillLog = inst_.root() + "/fill-" + db + ".log";
        if (int rc = run("fillctrl", {qrxPath() + "/samples/install", db, fillLog}, &out); rc != 0)
            return std::string("fillctrl ") + db + " ended with " + std::to_string(rc) + ": " + out;
    }
    if (options.afterFill)
        if (std::string why = options.afterFill(); !why.empty()) return "after the fill: " + why;
    // A whole configuration of the test's own keeps its ticks unless it asks
    // for the short ones.
    const bool shortTicks = options.config.empty() || options.configOnShortTicks;
    tickMs_ = shortTicks ? tickMs(options) : 0;
    {
        std::ofstream f(config_, std::ios::binary);
        if (options.config.empty())
            f << configText(options);
        else if (options.configOnShortTicks)
            f << withScaledTicks(options.config, ticksPerTime(options, tickMs_));
        else
            f << options.config;
    }
    chmod(config_.c_str(), 0644);
    return startDaemonAndSystem();
}

int RunningInstance::tickMs(const RunningOptions& o) {
    // ZIBOL_TEST_TICK_MS=0 runs a test with ticks of TIME seconds, as an
    // instance of the installation does (to tell a fault from the short tick).
    const char* forced = std::getenv("ZIBOL_TEST_TICK_MS");
    if (forced != nullptr && *forced != '\0') return std::max(0, std::atoi(forced));
    return o.tickMs;
}

std::vector<std::string> RunningInstance::daemonEnvironment() const {
    if (tickMs_ <= 0) return {};
    return {"QRXD_TICK_MS=" + std::to_string(tickMs_)};
}

std::string RunningInstance::restart() {
    systemUp_ = false;
    return startDaemonAndSystem();
}

std::string RunningInstance::startDaemonAndSystem() {
    daemon_ = Child(program("daemoncn"), {"-c", config_, "-l", log_}, daemonEnvironment());
    if (!daemon_.started()) return "daemoncn did not start";
    // The daemon answers once its queues exist; dmnstats ends with 99 until then.
    bool answers = waitUntil([&] { return run("dmnstats", {}, nullptr, 10s) != 99 || !daemonRuns(); }, 20s);
    if (!answers || !daemonRuns()) return "daemoncn does not answer: " + daemon_.output() + daemonLog();
    std::string out;
    if (int rc = run("sysstrtc", {}, &out); rc != 0)
        return "sysstrtc ended with " + std::to_string(rc) + ": " + out + "\n" + daemonLog();
    systemUp_ = true;
    return "";
}

std::string RunningInstance::stop(bool force) {
    std::string why;
    if (systemUp_) {
        std::string out;
        int rc = force ? run("sysstopc", {"-f"}, &out) : run("sysstopc", {}, &out);
        if (rc != 0) why += "sysstopc ended with " + std::to_string(rc) + ": " + out;
        systemUp_ = false;
    }
    if (daemonRuns()) {
        // The daemon ends only in IDLE. A stop that runs already (one that a
        // process of the system asked for, which sysstopc cannot join) ends at
        // its own pace: at the last sign-off, or after SHUTTIME.
        waitUntil([&] {
            const int state = run("dmnstats", {}, nullptr, 10s);
            return (state != 102 && state != 103) || !daemonRuns();
        }, 120s);
        std::string out;
        if (int rc = run("daemntrm", {}, &out); rc != 0)
            why += "daemntrm ended with " + std::to_string(rc) + ": " + out;
        int status = 0;
        if (!daemon_.wait(30s, &status)) why += "daemoncn did not end";
    }
    return why;
}

bool RunningInstance::daemonRuns() {
    if (!daemon_.started()) return false;
    int status = 0;
    return !daemon_.wait(0ms, &status);
}

namespace {

// Parent of every living process (zombies left out).
std::map<int, int> processParents() {
    std::map<int, int> parent;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = slurp("/proc/" + name + "/stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size()) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        int ppid = 0;
        rest >> state >> ppid;
        if (state != "Z") parent[std::atoi(name.c_str())] = ppid;
    }
    return parent;
}

std::vector<int> descendants() {
    std::map<int, int> parent = processParents();
    const int self = getpid();
    std::vector<int> found;
    for (const auto& [pid, ppid] : parent) {
        for (int p = ppid, hops = 0; p > 1 && hops < 64; p = parent.count(p) ? parent[p] : 0, ++hops) {
            if (p == self) {
                found.push_back(pid);
                break;
            }
        }
    }
    return found;
}

}  // namespace

std::vector<int> RunningInstance::pidsOf(const std::string& name) {
    std::vector<int> pids;
    for (const auto& [pid, program] : processes())
        if (program == name) pids.push_back(pid);
    return pids;
}

std::map<int, std::string> RunningInstance::processes() {
    std::map<int, std::string> found;
    for (int pid : descendants()) {
        // The program file, whatever the starter put into the first argument.
        std::error_code ec;
        fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
        if (!ec) found[pid] = exe.filename().string();
    }
    return found;
}

std::vector<std::string> RunningInstance::argumentsOf(int pid) {
    std::string raw = slurp("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> args;
    size_t at = 0;
    while (at < raw.size()) {
        size_t end = raw.find('\0', at);
        if (end == std::string::npos) end = raw.size();
        args.push_back(raw.substr(at, end - at));
        at = end + 1;
    }
    return args;
}

void RunningInstance::killDescendants() {
    // What the daemon started, and what those started in turn, may outlive it;
    // as the subreaper of its descendants this process finds every one of them.
    for (int round = 0; round < 3; ++round) {
        const std::vector<int> found = descendants();
        if (found.empty()) break;
        for (int pid : found) ::kill(pid, SIGKILL);
        for (int pid : found) {
            for (int i = 0; i < 200 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) usleep(5000);
        }
    }
}

std::string RunningInstance::daemonLog() const { return slurp(log_); }

std::string RunningInstance::trace(const std::string& relative) const {
    return slurp(inst_.logDir() + "/Traces/" + relative);
}

std::string RunningInstance::diagnosis() const { return slurp(inst_.logDir() + "/Logs/Base/qrxdiag.log"); }

bool RunningInstance::waitDaemonLog(const std::string& text, std::chrono::milliseconds timeout) const {
    return waitUntil([&] { return daemonLog().find(text) != std::string::npos; }, timeout);
}

}  // namespace zibol::test
