// BZVOS: the attachment's operating-system services (libraries by name,
// programs, the time base) and the common base of its classes.
#include "qvattach/bzvos.h"

#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <termios.h>

#include <cstdio>
#include <cstring>

#include "kobj/kobj.h"
#include "osfacet/library.h"
#include "osfacet/signals.h"
#include "qvattach/bzvdlg.h"
#include "qvattach/bzvmsgcat.h"

extern char** environ;

void* hGlProcTermEvent = nullptr;

namespace {

std::string serviceName, displayName, binaryPath;
std::atomic<uint32_t> serviceFlags{0};
std::atomic<bool> stopFlag{false};
std::atomic<int> statsBaseRow{0};
std::atomic<bool> statsOnTerminal{false};

struct Loaded {
    std::unique_ptr<QRXOSLibrary> lib;
    std::map<std::string, void*> entries;
    std::string name;
};
Loaded applapi, qvlib;

const std::vector<const char*> applEntries = {
    "QRXSetAppl", "QRXAttach", "QRXDetach", "QRXCreate", "QRXKeyRead", "QRXKeyNext", "QRXFirstEntry",
    "QRXLastEntry", "QRXNextEntry", "QRXPreviousEntry", "QRXReadField", "QRXWriteField", "QRXAdd",
    "QRXRouteAdd", "QRXPut", "QRXRoutePut", "QRXFree", "QRXClear", "QRXDelete", "QRXTrace", "QRXWriteTrace",
    "QRXQueryQueue", "QRXQueryQueueEx", "QRXWhereIs", "QRXRestartAPPC", "QRXStartAPPC", "QRXEndAPPC",
    "QRXGetReason", "QRXCheck", "QRXCheckSwiftMsg", "QRXSetProfile", "QRXSetSecurity", "QRXSetTestEnv",
    "QRXWaitSemList", "QRXClearSem", "QRXSetSem", "QRXCloseSem", "QRXOpenSem", "QRXCreateSem"};
const std::vector<const char*> qvEntries = {"QVBACK", "QVBEGIN", "QVCLOSE", "QVCMIT", "QVCONN", "QVCONNX", "QVDISC",
                                            "QVGET", "QVINQ", "QVOPEN", "QVPUT", "QVPUT1", "QVSET", "qvTrim"};

void* entryOf(const Loaded& l, const char* name) {
    auto it = l.entries.find(name);
    return it == l.entries.end() ? nullptr : it->second;
}

}  // namespace

void BZVOS::SetServiceName(const char* name) { serviceName = name ? name : ""; }
const char* BZVOS::GetServiceName() { return serviceName.c_str(); }
void BZVOS::SetServiceDisplayName(const char* name) { displayName = name ? name : ""; }
const char* BZVOS::GetServiceDisplayName() { return displayName.c_str(); }
void BZVOS::SetServiceBinaryPath(const char* path) { binaryPath = path ? path : ""; }
const char* BZVOS::GetServiceBinaryPath() { return binaryPath.c_str(); }
void BZVOS::CleanupMem() {
    serviceName.clear(), displayName.clear(), binaryPath.clear();
}

const std::vector<const char*>& BZVOS::ApplAPIEntryNames() { return applEntries; }
const std::vector<const char*>& BZVOS::QVEntryNames() { return qvEntries; }

void* BZVOS::CreateEvent(int flags, const char* name, int32_t* error) {
    *error = 0;
    if (!(flags & 2)) {
        *error = 87;  // an automatic-reset event is not offered
        return nullptr;
    }
    auto e = std::make_unique<kobj::Event>();
    kobj::Rc rc;
    if (name && *name) rc = e->create(name, {});
    else if (flags & 1) rc = e->createInheritable();
    else rc = e->create(nullptr, {});
    if (rc != kobj::Rc::Ok && rc != kobj::Rc::Opened) {
        *error = e->sysError() ? e->sysError() : (rc == kobj::Rc::AccessDenied ? EACCES : EINVAL);
        return nullptr;
    }
    // A new event starts signalled; an existing one is taken as it is.
    if (rc == kobj::Rc::Ok && !(flags & 4)) e->reset();
    return static_cast<kobj::Waitable*>(e.release());
}

int BZVOS::EventDescriptor(void* event) {
    return event ? static_cast<kobj::Event*>(static_cast<kobj::Waitable*>(event))->inheritableFd() : -1;
}

void* BZVOS::OpenInheritedEvent(int descriptor, int32_t* error) {
    auto e = std::make_unique<kobj::Event>();
    if (e->openInherited(descriptor) != kobj::Rc::Ok) {
        *error = e->sysError() ? e->sysError() : EBADF;
        return nullptr;
    }
    *error = 0;
    return static_cast<kobj::Waitable*>(e.release());
}

void BZVOS::CloseEvent(void* event) { delete static_cast<kobj::Event*>(static_cast<kobj::Waitable*>(event)); }

int BZVOS::LoadApplAPI() {
    if (applapi.lib) return 0;
    auto lib = std::make_unique<QRXOSLibrary>();
    if (lib->loadLibrary("applapi") != 0) return 2;
    // Taken by name without checking each: a missing one is a null entry.
    for (const char* e : applEntries) applapi.entries[e] = lib->getProcAddress(e);
    // Not in the list: it puts the API's semaphores into the attachment's own wait set.
    applapi.entries["QRXSemWaitHandle"] = lib->getProcAddress("QRXSemWaitHandle");
    applapi.lib = std::move(lib);
    applapi.name = "applapi";
    return 1;
}

int BZVOS::LoadQVLibrary(bool client) {
    if (qvlib.lib) return 0;
    const char* name = client ? "qvic32" : "qvm";
    auto lib = std::make_unique<QRXOSLibrary>();
    if (lib->loadLibrary(name) != 0) return 2;
    void* back = lib->getProcAddress("QVBACK");
    if (!back) return 2;  // the library is freed with lib
    for (const char* e : qvEntries) qvlib.entries[e] = lib->getProcAddress(e);
    qvlib.lib = std::move(lib);
    qvlib.name = name;
    return 1;
}

void BZVOS::QVIACleanUpDLLs() {
    for (Loaded* l : {&applapi, &qvlib}) {
        l->entries.clear();
        l->lib.reset();
        l->name.clear();
    }
}

void* BZVOS::ApplAPIEntry(const char* name) { return entryOf(applapi, name); }
void* BZVOS::QVEntry(const char* name) { return entryOf(qvlib, name); }
std::string BZVOS::QVLibraryName() { return qvlib.name; }

uint32_t BZVOS::TimeBase(bool ms) {
    if (ms) {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000);
    }
    return static_cast<uint32_t>(std::time(nullptr) - 15000000);
}

int BZVOS::SplitCommandLine(const std::vector<std::string>& leading, const char* text, int skip,
                            std::vector<std::string>* out) {
    if (!text || !out) return 0;
    std::vector<std::string> words;
    std::string w;
    bool quoted = false, inWord = false;
    for (const char* p = text; *p; ++p) {
        if (*p == '"' && (p == text || p[-1] != '\\')) {
            quoted = !quoted;
            inWord = true;
            continue;
        }
        if (*p == ' ' && !quoted) {
            if (inWord) words.push_back(w), w.clear(), inWord = false;
            continue;
        }
        w += *p;
        inWord = true;
    }
    if (inWord) words.push_back(w);
    *out = leading;
    for (size_t i = static_cast<size_t>(skip < 0 ? 0 : skip); i < words.size(); ++i) out->push_back(words[i]);
    return 1;
}

int BZVOS::RunAndWait(const char* commandLine, int seconds, int checkMs, int* checks) {
    if (checks) *checks = 0;
    std::vector<std::string> words;
    if (!SplitCommandLine({}, commandLine, 0, &words) || words.empty()) return lastError_ = EINVAL;
    // A bare program name is one of the installation's programs.
    std::string program = words[0];
    if (program.find('/') == std::string::npos) {
        const char* qrx = std::getenv("QRX_PATH");
        program = std::string(qrx ? qrx : ".") + "/bin/" + program;
    }
    std::vector<char*> argv;
    for (auto& a : words) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return lastError_ = rc;
    // Each check waits for the end itself, so a program that ends early is seen at once.
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    bool ended = false;
    const int most = checkMs > 0 ? seconds * 1000 / checkMs : 0;
    for (int i = 0; i < most && !ended; ++i) {
        if (checks) ++*checks;
        pollfd p{fd, POLLIN, 0};
        ended = fd >= 0 ? poll(&p, 1, checkMs) == 1 : waitpid(pid, nullptr, WNOHANG) == pid;
    }
    if (fd >= 0) close(fd);
    if (ended) {
        int st;
        waitpid(pid, &st, 0);
    } else {
        // It goes on detached; reaped whenever it ends.
        std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    }
    lastError_ = 0;
    return 0;
}

const char* BZVOS::TrimQVField(const char* field, int length, char* target, int targetSize) {
    using Trim = int (*)(const char*, int, char*);
    auto trim = reinterpret_cast<Trim>(QVEntry("qvTrim"));
    if (!trim || !target || targetSize < 1) return "";
    if (trim(field, std::min(length, targetSize - 1), target) != 1) return "";
    return target;
}

int BZVOS::IsDecimal(const char* text) {
    if (!text || !*text) return 0;
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9') return 0;
    return 1;
}

uint32_t BZVOS::ServiceFlags() { return serviceFlags.load(); }
void BZVOS::SetServiceFlags(uint32_t flags) { serviceFlags.store(flags); }
bool BZVOS::StopFlag() { return stopFlag.load(); }
void BZVOS::SetStopFlag(bool on) { stopFlag.store(on); }

void BZVOS::SignalEvent(void* event) {
    if (event) static_cast<kobj::Event*>(static_cast<kobj::Waitable*>(event))->signal();
}

bool BZVOS::EventSignalled(void* event) {
    return event && static_cast<kobj::Event*>(static_cast<kobj::Waitable*>(event))->isSignaled();
}

void BZVOS::SetTermEvent() {
    if (hGlProcTermEvent) static_cast<kobj::Event*>(static_cast<kobj::Waitable*>(hGlProcTermEvent))->signal();
}

bool BZVOS::TermEventSet() {
    return hGlProcTermEvent && static_cast<kobj::Event*>(static_cast<kobj::Waitable*>(hGlProcTermEvent))->isSignaled();
}

std::mutex& BZVOS::ConsoleLock() {
    static std::mutex* lock = new std::mutex;  // also used by threads still running at the end
    return *lock;
}

namespace {

// The console control events arrive as signals; their handler only writes the
// number into a pipe, and a thread of its own runs the attachment's handler,
// which may ask a question and take its time.
int ctrlPipe[2] = {-1, -1};
std::atomic<int> ctrlProcessType{0};

void onCtrlSignal(int sig) {
    const int saved = errno;
    const unsigned char n = static_cast<unsigned char>(sig);
    ssize_t ignored = ::write(ctrlPipe[1], &n, 1);
    (void)ignored;
    errno = saved;
}

void ctrlThread() {
    for (;;) {
        unsigned char n;
        const ssize_t r = ::read(ctrlPipe[0], &n, 1);
        if (r < 0 && errno == EINTR) continue;
        if (r != 1) return;
        const unsigned long type = n == SIGINT ? BZV_CTRL_C_EVENT : n == SIGHUP ? BZV_CTRL_CLOSE_EVENT : BZV_CTRL_SHUTDOWN_EVENT;
        if (ctrlProcessType.load() == 1) BZVOS::ZIBOL_CtrlHandler(type);
        else BZVOS::QVI_CtrlHandler(type);
    }
}

}  // namespace

int BZVOS::QVIASetConsoleCtrlHandler(int processType) {
    if (RunningAsService()) return 1;
    ctrlProcessType.store(processType == 1 ? 1 : 2);
    if (ctrlPipe[0] >= 0) return 1;  // the thread runs: only the handler changes
    if (pipe2(ctrlPipe, O_CLOEXEC) != 0) return errno;
    // SIGTERM is a console event of the attachment, not the layer's signal 15.
    QRXOSSignal::claimTermSignal();
    struct sigaction sa {};
    sa.sa_handler = onCtrlSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGHUP, SIGTERM})
        if (sigaction(sig, &sa, nullptr) != 0) return errno;
    std::thread(ctrlThread).detach();
    return 1;
}

int BZVOS::ZIBOL_CtrlHandler(unsigned long type) {
    const bool asks = type == BZV_CTRL_C_EVENT || type == BZV_CTRL_BREAK_EVENT || type == 3 || type == BZV_CTRL_LOGOFF_EVENT;
    if (asks) {
        if (!RunningAsService() && BzvAskTermination() == 1) return 1;  // NO: the attachment runs on
        globalMsgCatalog.MsgPrintf(4402, {});
    }
    SetStopFlag(true);
    SetTermEvent();
    globalMsgCatalog.MsgPrintf(4403, {});
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    return 1;
}

int BZVOS::QVI_CtrlHandler(unsigned long) { return 1; }

namespace {

// The terminal's cursor row (from 0), asked with a cursor position report;
// -1 when there is no terminal or it does not answer.
int terminalCursorRow() {
    if (!isatty(STDOUT_FILENO)) return -1;
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    termios old {};
    if (tcgetattr(fd, &old) != 0) {
        ::close(fd);
        return -1;
    }
    termios raw = old;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &raw);
    int row = -1;
    if (::write(fd, "\x1b[6n", 4) == 4) {
        std::string answer;
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 300) != 1) break;
            char c;
            if (::read(fd, &c, 1) != 1) break;
            answer += c;
            if (c == 'R' || answer.size() > 32) break;
        }
        int r = 0, col = 0;
        const size_t esc = answer.find("\x1b[");
        if (esc != std::string::npos && std::sscanf(answer.c_str() + esc, "\x1b[%d;%dR", &r, &col) == 2) row = r - 1;
    }
    tcsetattr(fd, TCSANOW, &old);
    ::close(fd);
    return row;
}

}  // namespace

void BZVOS::StatsSetBaseRow(int n) {
    if (RunningAsService()) return;
    std::lock_guard<std::mutex> lock(ConsoleLock());
    std::fflush(stdout);
    const int row = terminalCursorRow();
    statsOnTerminal.store(row >= 0);
    statsBaseRow.store(row >= 0 ? std::max(0, row - n) : 0);
}

int BZVOS::StatsBaseRow() { return statsBaseRow.load(); }

std::string BZVOS::StatsSequence(int column, int row, const char* text) {
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H" + (text ? text : "") + "\n";
}

void BZVOS::StatsWriteAt(int column, int row, const char* text) {
    if (RunningAsService() || TermEventSet()) return;
    std::lock_guard<std::mutex> lock(ConsoleLock());
    const std::string out = statsOnTerminal.load() ? StatsSequence(column, row, text) : std::string(text ? text : "") + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

bool BZVOS::StatsOnTerminal() { return statsOnTerminal.load(); }

void BZVOS::StatsWriteLine(const char* text) {
    if (RunningAsService() || TermEventSet()) return;
    std::lock_guard<std::mutex> lock(ConsoleLock());
    std::fprintf(stdout, "%s\n", text);
    std::fflush(stdout);
}

void BZVOS::StatsPark(int row) {
    if (RunningAsService() || TermEventSet() || !statsOnTerminal.load()) return;
    std::lock_guard<std::mutex> lock(ConsoleLock());
    const std::string out = "\x1b[" + std::to_string(row + 1) + ";1H";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}
