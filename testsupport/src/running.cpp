// A running instance for end-to-end tests (see running.h).
#include "testsupport/running.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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
        // The log server reports ready once it serves its queue: the UFM
        // process after it writes user log records at its start.
        {"logservr", "S,N,R,12,0,N,T,10,K", "", ""},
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
        {"custimpt", kSignOnOnly, "", ""},
        {"custexpt", kSignOnOnly, "", ""},
        {"custrept", kSignOnOnly, "", ""},
        // The customizer in full mode and in display mode.
        {"qrxczcus", kSignOnOnly, "", ""},
        {"qrxczdsp", kSignOnOnly, "", ""},
    };
}

// The start (C) and stop (H) lists of the customization mode: what the
// customizer needs besides the daemon.
std::vector<ProcessEntry> customizationProcesses(bool ufmProcess) {
    std::vector<ProcessEntry> out = {
        {"ctlpstrt", "C,N,R,12,0,N,T,10,K", "", ""},
        {"tabload", "C,N,R,24,0,N,T,10,K", "", ""},
        {"logservr", "C,N,R,12,0,N,T,10,K", "", ""},
    };
    if (ufmProcess) out.push_back({"ufmprocs", "C,N,R,12,0,N,T,10,K", "", ""});
    if (ufmProcess) out.push_back({"ufmstop", "H,N,N,4,0,N,N,10,N", "", ""});
    out.push_back({"tablstop", "H,N,N,2,0,N,N,10,N", "", ""});
    out.push_back({"logstopr", "H,N,N,2,0,N,N,10,N", "", ""});
    out.push_back({"ctlpstop", "H,N,N,2,0,N,N,10,N", "", ""});
    return out;
}

// How many short ticks last as long as one tick of TIME seconds (1 without a
// short tick).
int ticksPerTime(const RunningOptions& o, int tickMs) {
    return tickMs > 0 ? std::max(1, o.tickSeconds * 1000 / tickMs) : 1;
}

// How many ticks of tickMs last as long as one of 100 ms (1 without a short
// tick): a wait of ticks only (a stop entry's pause before the next one) lasts
// as long as it did on the tests' earlier tick of 100 ms, so that the stop
// list keeps its pace while the start list steps on at each event.
int ticksPerTenth(int tickMs) { return tickMs > 0 && tickMs < 100 ? 100 / tickMs : 1; }

// The stop tools of queue management, the host link's queue request servers,
// the UFM process, the alarm command server and the table holder each end
// once what they stop has ended, and none needs the others' work done: their
// entries' pauses are written in short ticks, so that the stop list reaches
// the log server's and the control start process's stop tools, which keep the
// pace of 100 ms (the control start process's stop failed now and then when
// it came too soon behind the log server's), sooner.
bool pacedOnShortTicks(const std::string& name) {
    return name == "qtermcmd" || name == "hlqstopi" || name == "hlqstopo" || name == "ufmstop" ||
           name == "alrmstop" || name == "tablstop";
}

// FLAGS with the wait of a sign-on or ready report (letter S or R) in ticks
// that last as long as the given ones of TIME seconds (factor), and a wait of
// ticks only in plainFactor times its ticks. FLAGS holds at most 19
// characters: when the wait would not fit, field 8 (which the daemon does not
// read) becomes one digit, and a wait that still does not fit is cut to the
// most ticks that do.
std::string scaledFlags(const std::string& flags, int factor, int plainFactor) {
    std::vector<std::string> fields;
    std::stringstream in(flags);
    for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
    if (fields.size() < 4) return flags;
    const int by = fields[2] == "S" || fields[2] == "R" ? factor : plainFactor;
    if (by == 1) return flags;
    auto join = [&] {
        std::string out;
        for (const std::string& f : fields) out += (out.empty() ? "" : ",") + f;
        return out;
    };
    constexpr size_t kFlagsMax = 19;
    fields[3] = std::to_string(std::min(65535L, std::atol(fields[3].c_str()) * by));
    if (join().size() > kFlagsMax && fields.size() > 7 && fields[7].size() > 1) fields[7] = "1";
    while (join().size() > kFlagsMax && fields[3].size() > 1) fields[3] = std::string(fields[3].size() - 1, '9');
    return join();
}

// A configuration text with SHUTTIME and the FLAGS of its entries scaled to
// ticks of which factor last as long as one of its own (plainFactor for the
// waits of ticks only).
std::string withScaledTicks(const std::string& config, int factor, int plainFactor) {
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
                                       : scaledFlags(value, factor, plainFactor);
        out += m[1].str() + "[" + scaled + "]";
        at = m.position(0) + m.length(0);
    }
    out.append(config, at, std::string::npos);
    return out;
}

}  // namespace

std::string programPath(const std::string& name) { return qrxPath() + "/bin/" + name; }

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

int runProgram(const std::string& program, const std::vector<std::string>& args, std::string* out,
               std::chrono::milliseconds timeout, const std::vector<std::string>& env) {
    Child child(program, args, env);
    int status = 0;
    const bool ended = child.wait(timeout, &status);
    if (out != nullptr) *out = child.output();
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

RunningInstance::RunningInstance(const Instance& inst) : inst_(inst) {
    // The instance made this process the subreaper of what it starts: what
    // the daemon started, and what those started in turn, stays below it.
    config_ = inst_.root() + "/" + inst_.prefix() + ".cfg";
    log_ = inst_.logDir() + "/daemon.log";
}

RunningInstance::~RunningInstance() {
    if (daemon_.started() && daemonRuns()) stop(true);
    if (daemon_.started()) zibol::test::killDescendants();
}

std::string RunningInstance::program(const std::string& name) { return programPath(name); }

std::string RunningInstance::daemonIpc() {
    return "  QUEUE[\"QRXD_CMD_QUEUE,qrxdcmdqueue\"] QUEUE[\"QRXD_RPLY_QUEUE,qrxdreplyqueue\"]\n";
}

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

std::string RunningInstance::hostLinkServerIpc() {
    std::string out;
    for (const char* side : {"OR", "OS"}) {
        const std::string alias = std::string("OZW") + side + "_";
        std::string object = alias;
        for (char& c : object) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        object.pop_back();
        out += "  RESSEM[\"" + alias + "SERVFREE_SEMA," + object + "servfreesema\"] SHAREDMEM[\"" + alias +
               "CONTROL_SEGMENT," + object + "controlsegment\"]\n";
        out += "  RESSEM[\"" + alias + "CONTRLSEG_SEMA," + object + "contrlsegsema\"] EVENTSEM[\"" + alias +
               "REQUFINIS_SEMA," + object + "requfinissema\"]\n";
        out += "  EVENTSEM[\"" + alias + "REQUSTART_SEMA," + object + "requstartsema\"] SHAREDMEM[\"" + alias +
               "REQUESTOR_SEGMENT," + object + "requestorsegment.\"]\n";
    }
    return out;
}

std::string RunningInstance::configText(const RunningOptions& o) const {
    const std::string bin = qrxPath() + "/bin";
    std::ostringstream c;
    c << "Instance{\n General(\n"
      // The daemon hands its database instance to every child: the one filled here.
      << "  Zibol[\"" << o.zibolName << "\"] DBName[\"" << databaseInstance() << "\"] OWNER[\"tstown\"]\n"
      << "  IPCD[\"" << inst_.prefix() << "\"]\n"
      << "  PathLog[\"" << inst_.logDir() << "\"]\n"
      << "  EnvD[\"" << inst_.dataDir() << "\"] NLSPath[\"" << qrxPath() << "/nls\"] BinD[\"" << bin << "\"]\n"
      << "  ACCESS[\"" << inst_.dataDir() << "\"] CMDS[\"" << bin << "\"] XPath[\"" << inst_.dataDir()
      << "\"] UserGroup[\"zibolsys\"]\n"
      << "  TIME[" << o.tickSeconds << "] SHUTTIME[" << std::min(65535, o.shutTicks * ticksPerTime(o, tickMs(o)))
      << "] LOGLEVEL[" << o.logLevel << "]\n )\n";
    auto entry = [&](const ProcessEntry& p) {
        c << " PROCESS( NAME[\"" << p.name << "\"] PATH[\"" << (p.path.empty() ? p.name : p.path) << "\"] DESC[\""
          << p.name << "\"] INFO[\"" << p.info << "\"] FLAGS["
          << scaledFlags(p.flags, ticksPerTime(o, tickMs(o)), pacedOnShortTicks(p.name) ? 1 : ticksPerTenth(tickMs(o)))
          << "] )\n";
    };
    for (ProcessEntry p : baseProcesses(o.alarmServer, o.ufmProcess)) {
        if (auto it = o.programPaths.find(p.name); it != o.programPaths.end()) p.path = it->second;
        // The host link's queue request servers start behind queue management
        // and are stopped before it.
        if (o.hostLinkServers && p.name == "qtermcmd") {
            entry({"hlqstopi", "T,N,N,4,0,N,N,10,N", "hlqstop", "OZWASI1"});
            entry({"hlqstopo", "T,N,N,4,0,N,N,10,N", "hlqstop", "OZWSND1"});
        }
        entry(p);
        if (o.hostLinkServers && p.name == "qserverm") {
            entry({"ozwqisrv", "S,N,R,24,0,N,T,10,K", "hlqsrver", "OZWASI1"});
            entry({"ozwqosrv", "S,N,R,24,0,N,T,10,K", "hlqsrver", "OZWSND1"});
        }
    }
    if (o.customizationMode)
        for (ProcessEntry p : customizationProcesses(o.ufmProcess)) {
            if (auto it = o.programPaths.find(p.name); it != o.programPaths.end()) p.path = it->second;
            entry(p);
        }
    for (const ProcessEntry& p : o.processes) entry(p);
    c << " IPCELEMENTS(\n"
      << daemonIpc()
      << "  SHAREDMEM[\"ZARU_COUNTER_MEM,zarucountermem\"] RESSEM[\"ZARU_COUNTER_SEM,zarucountersem\"]\n"
      << "  RESSEM[\"COM_PORT_SEM1,comportsem1\"]\n"
      << "  SHAREDMEM[\"TPZCUSE.SEG,tpzcuseseg\"]\n"
      << "  SHAREDMEM[\"BASETABLE,basetable\"] SHAREDMEM[\"BASETABLE_SECOND,basetablesecond\"]\n"
      << "  QUEUE[\"LOG_PIPE_FILE,logpipefile\"] RESSEM[\"LOG_PIPE_SEM,logpipesem\"]\n"
      << "  QUEUE[\"LOG_RET_QUEUE,logretqueue\"]\n"
      << "  QUEUE[\"UMINPUT,uminput\"] QUEUE[\"UMOUTPUT,umoutput\"] RESSEM[\"UFM_RECORD_INUSE_SEMA,ufmrecinusesema\"]\n"
      << "  SHAREDMEM[\"OZWACTSHM,ozwactshm\"] RESSEM[\"OZWOR_CNTRLFILE_SEMA,ozworcntrlfilesema.\"]\n"
      << "  RESSEM[\"OZWOR_RUN_INV_SEMA,ozworruninvsema.\"] RESSEM[\"OZWOR_RUN_SEMA,ozworrunsema.\"]\n"
      << hostLinkServerIpc()
      << queueManagementIpc() << o.ipcElements << "\n )\n}\n";
    return c.str();
}

int RunningInstance::run(const std::string& name, const std::vector<std::string>& args, std::string* out,
                         std::chrono::milliseconds timeout) {
    return runProgram(name.find('/') == std::string::npos ? program(name) : name, args, out, timeout,
                      inst_.environment());
}

std::string RunningInstance::start(const RunningOptions& options) {
    for (const char* db : {"QRXCNTRL", "QRXQMSGC"}) {
        std::string out;
        const std::string fillLog = inst_.root() + "/fill-" + db + ".log";
        if (int rc = run("fillctrl", {qrxPath() + "/samples/install", db, fillLog}, &out); rc != 0)
            return std::string("fillctrl ") + db + " ended with " + std::to_string(rc) + ": " + out;
    }
    if (options.afterFill) {
        InstanceScope scope(inst_);
        if (std::string why = options.afterFill(); !why.empty()) return "after the fill: " + why;
    }
    // A whole configuration of the test's own keeps its ticks unless it asks
    // for the short ones.
    const bool shortTicks = options.config.empty() || options.configOnShortTicks;
    customizationMode_ = options.customizationMode;
    tickMs_ = shortTicks ? tickMs(options) : 0;
    {
        std::ofstream f(config_, std::ios::binary);
        if (options.config.empty())
            f << configText(options);
        else if (options.configOnShortTicks)
            f << withScaledTicks(options.config, ticksPerTime(options, tickMs_), ticksPerTenth(tickMs_));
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
    std::vector<std::string> env = inst_.environment();
    // The log server's last read at its stop waits 100 ms for records on
    // their way instead of a second: the stop tools behind it write none, and
    // the stop no longer ends on that wait.
    env.push_back("QRX_LOG_DRAIN_MS=100");
    if (tickMs_ > 0) env.push_back("QRXD_TICK_MS=" + std::to_string(tickMs_));
    return env;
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
    const char* starter = customizationMode_ ? "strtcust" : "sysstrtc";
    if (int rc = run(starter, {}, &out); rc != 0)
        return std::string(starter) + " ended with " + std::to_string(rc) + ": " + out + "\n" + daemonLog();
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
        // Each look starts a program: a look every 20 ms instead of one after
        // another, which kept a core busy through a stop of many seconds.
        waitUntil([&] {
            const int state = run("dmnstats", {}, nullptr, 10s);
            if ((state != 102 && state != 103) || !daemonRuns()) return true;
            int status = 0;
            daemon_.wait(20ms, &status);
            return false;
        }, 120s);
        std::string out;
        if (int rc = run("daemntrm", {}, &out); rc != 0)
            why += "daemntrm ended with " + std::to_string(rc) + ": " + out;
        int status = 0;
        if (!daemon_.wait(30s, &status)) why += "daemoncn did not end";
        // Not a failure, but the test waited the whole stop time and the
        // daemon's 5 seconds after it: said, so that a slow test shows why.
        const std::string log = daemonLog();
        if (const size_t at = log.find("Following processes will now be stopped"); at != std::string::npos)
            std::fprintf(stderr, "note: the system stop ran out of its stop time; %s\n",
                         log.substr(at, log.find("\n", log.find("\n", at) + 1) - at).c_str());
    }
    return why;
}

bool RunningInstance::daemonRuns() {
    if (!daemon_.started()) return false;
    int status = 0;
    return !daemon_.wait(0ms, &status);
}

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

std::string RunningInstance::daemonLog() const { return slurp(log_); }

std::string RunningInstance::trace(const std::string& relative) const {
    return slurp(inst_.logDir() + "/Traces/" + relative);
}

std::string RunningInstance::diagnosis() const { return slurp(inst_.logDir() + "/Logs/Base/qrxdiag.log"); }

bool RunningInstance::waitDaemonLog(const std::string& text, std::chrono::milliseconds timeout) const {
    return waitUntil([&] { return daemonLog().find(text) != std::string::npos; }, timeout);
}

}  // namespace zibol::test
