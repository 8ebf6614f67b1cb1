// hldmon: the host link daemon of an instance. It creates the application
// control table (ACT) from the host link definitions and holds it while it
// runs; it starts one sender hlsend per sending ASP when a message waits (the
// queue alarm program flags it and sends signal 38), when an operator asks for
// a kick-off, or when an inoperable ASP is due for a retry; it refreshes the
// ACT on request and, at its end, waits for the active ASPs and frees the ACT.
//
// Usage: hldmon [<IPC directory>] [trace]
// Signals: 15 and 2 end it; 38 (also its own alarm) and 20 (a child ended)
// end the current sleep. HLDMON_SECOND_MS shortens its second for tests.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "basetool/cmdargs.h"
#include "daemnapi/daemnapi.h"
#include "hlnkcomn/act.h"
#include "loglibry/loglibry.h"
#include "osfacet/osutil.h"
#include "osfacet/process.h"
#include "osfacet/signals.h"

extern char** environ;

namespace {

const char* kUsage =
    "Usage: hldmon [/<IPC directory>] [trace]\n"
    "The host link daemon: creates the host link's ACT, starts the senders of the ASPs and frees\n"
    "the ACT at its end. A first argument beginning with \"/\" is the IPC directory (else\n"
    "QRXD_IPC_DIR); \"trace\" writes\n"
    "<log directory>/traces/ZBLLink/hldmon.NNN.\n";

std::atomic<bool> terminating{false};
FILE* traceFile = nullptr;
bool traceSuspended = false;
ACT_HEADER* act = nullptr;
int status = 0;
const std::time_t started = std::time(nullptr);

// How long one second of the daemon's waits lasts, in milliseconds.
long secondMs() {
    static const long ms = [] {
        const char* s = std::getenv("HLDMON_SECOND_MS");
        const long v = s != nullptr ? std::atol(s) : 1000;
        return v > 0 ? v : 1000;
    }();
    return ms;
}

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* format, ...) {
    if (traceFile == nullptr || traceSuspended) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(traceFile, format, args);
    va_end(args);
    std::fflush(traceFile);
}

void logMessage(int number, long rc, const char* text) {
    QRXLog("ZLINK", rc, 0, nullptr, number, QRX_LOG_DIAG, 1, "hldmon", "main", "", __FILE__, __LINE__, nullptr, text,
           static_cast<int>(rc));
}

// One line of the daemon's activity ring (and of its trace).
void activity(const char* format, ...) __attribute__((format(printf, 1, 2)));
void activity(const char* format, ...) {
    char line[70];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    const std::time_t now = std::time(nullptr);
    if (act != nullptr) {
        uint16_t index = act->activityIndex < 16 ? act->activityIndex : 0;
        act->activity[index].time = static_cast<uint32_t>(now);
        std::memset(act->activity[index].text, 0, sizeof act->activity[index].text);
        std::memcpy(act->activity[index].text, line, std::strlen(line));
        ++index;
        if (index >= 16) {
            index = 0;
        } else {
            act->activity[index].time = 0;
        }
        act->activityIndex = index;
    }
    char when[16];
    std::strftime(when, sizeof when, "%H:%M:%S", std::localtime(&now));
    trace("HLDMON_trc %-60s %s\n", line, when);
}

void onTerm(int) {
    if (terminating.exchange(true)) return;
    if (localSignals != nullptr) {
        localSignals->signal(15, QRX_SIG_IGN);
        localSignals->signal(2, QRX_SIG_IGN);
    }
    trace("\nHLDMON_sig Termination signal SIGTERM or SIGINT received\n");
    logMessage(8000, 0, "");
    // The main loop may have left its pause on this very signal before the
    // flag was set and be on its way to the next one: a wake-up after the flag
    // makes that pause return at once.
    if (localSignals != nullptr) localSignals->raise(QRX_SIG_ALARM);
}

void onWake(int) {}

// A segment violation cannot be recovered from: the line goes to the trace
// with a plain write, and the fault repeats under the default action.
void onSegv(int) {
    static const char text[] = "\nHLDMON_seg Segment violation signal SIGSEGV received\n";
    if (traceFile != nullptr) (void)!write(fileno(traceFile), text, sizeof text - 1);
    signal(SIGSEGV, SIG_DFL);
}

// Waits for the seconds of the time base (at least 1 ms).
void waitSeconds(long seconds) {
    const long ms = std::max(1L, seconds * secondMs());
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Signal 38 to the own process after ms. Whole seconds go to the layer's
// alarm; a shortened second has a timer thread of its own, since the layer's
// alarm counts whole seconds. A newer alarm makes the older thread's end silent.
void alarmAfter(long ms) {
    static std::atomic<unsigned long> latest{0};
    const unsigned long mine = ++latest;
    if (ms % 1000 == 0) {
        localSignals->alarm(ms / 1000);
        return;
    }
    std::thread([ms, mine] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        if (latest.load() == mine) localSignals->raise(QRX_SIG_ALARM);
    }).detach();
}

// The sleep of the loop: until the alarm, a wake-up 38 or a child's 20.
void sleepFor(int seconds) {
    static std::time_t lastBlank = std::time(nullptr);
    if (terminating) return;
    alarmAfter(std::max(1L, seconds * secondMs()));
    localSignals->pause();
    if (std::time(nullptr) - lastBlank >= 300) {
        trace("\n");
        lastBlank = std::time(nullptr);
    }
    activity("HLDMON activated after sleeping %d seconds", seconds);
}

// CreateACT and the header's start values: 0, or the failing code.
int createAct(bool refreshed) {
    int32_t rc;
    while ((rc = CreateACT(&act)) == 4) {
        if (terminating) break;
        sleepFor(60);
        if (terminating) break;
    }
    trace("HLDMON_cra CreateACT return code is %d\n\n", rc);
    if (rc != 0) return rc;
    if (act == nullptr) {
        trace("HLDMON_cra NULL pointer to ACT returned by CreateACT\n");
        logMessage(8004, 0, "");
        return 3;
    }
    act->activeMark = 1;
    act->daemonPid = static_cast<uint32_t>(getpid());
    if (act->sleepInterval == 0) {
        act->sleepInterval = 60;
        act->retryInterval = 600;
    }
    act->sendersStarted = 0;
    act->loopCounter = 0;
    act->tpiTraceIndex = act->tciTraceIndex = 0;
    act->tpiTraceWrap = act->tciTraceWrap = 10;
    for (int i = 0; i < act->aspCount; ++i) ozwAspAt(act, i)->traceWrap = 10;
    act->activityIndex = 0;
    activity("OZWACT successfully %s, ACD sleep time is %d seconds", refreshed ? "refreshed" : "initialized",
             act->sleepInterval);
    if (act->retryInterval != 0) activity("HLDMON ASP Monitor retry time interval is %d seconds", act->retryInterval);
    else activity("HLDMON Sending ASP Monitor has not been activated");
    act->extTraceState = traceFile != nullptr ? '2' : '0';
    std::memcpy(act->name, "OZWACT", 7);
    return 0;
}

// The exit code of a child that a signal ended is above this (128 + the signal).
constexpr long kEndedBySignal = 128;

// The senders this daemon started, by process id with their ASP's name, and
// the ASPs of those a signal ended (killed): a sender killed before it marked
// its ASP active, or after it took its alarm, leaves no mark to find, and no
// alarm would flag its waiting messages again. The pids whose marks were
// cleared already are started again there, not once more here.
std::mutex sendersMutex;
std::map<long, std::string> startedSenders;
std::set<long> restartedByMark;
std::vector<std::string> killedSenders;

void onChildEnd(long pid, long exitCode) {
    std::lock_guard<std::mutex> lock(sendersMutex);
    const auto it = startedSenders.find(pid);
    if (it == startedSenders.end()) return;
    if (exitCode > kEndedBySignal && restartedByMark.erase(pid) == 0) killedSenders.push_back(it->second);
    startedSenders.erase(it);
}

void startSender(ACT_ASP_ENTRY* asp) {
    ++act->sendersStarted;
    asp->sendLastActivity = act->daemonLastActivity;
    const char* ipc = std::getenv("QRXD_IPC_DIR");
    const std::string arguments = std::string(asp->localAsp) + " " + (ipc != nullptr ? ipc : "");
    QRXProcess process;
    // Held across the start, so that the end of a child killed at once is
    // noted only after its pid is known.
    std::lock_guard<std::mutex> lock(sendersMutex);
    const long rc = process.start("hlsend", arguments.c_str());
    if (rc == 0) startedSenders[process.getChildPid()] = asp->localAsp;
    if (rc != 0) {
        logMessage(8005, rc, asp->localAsp);
        activity("Starting hlsend process failed, RC is %ld, last error is %ld", rc, static_cast<long>(process.getLastError()));
    }
}

bool inoperable(uint16_t code) { return code == 8 || code == 9 || code == 12 || code == 13; }

// True when the process that set an ASP's mark has ended (the kernel's word);
// a mark without its process id is left to its setter.
bool ended(uint32_t pid) { return pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// Clears the marks of an ASP whose sender or receiver ended without clearing
// them (killed): the ASP would otherwise count as active for good. True when
// the sender's mark went, so that the ASP is started again.
bool clearEndedMarks(ACT_ASP_ENTRY* asp) {
    bool sender = false;
    if (asp->sendActive && ended(asp->sendPid)) {
        activity("Sending ASP %s left active by ended PID %u, cleared", asp->localAsp, asp->sendPid);
        {
            std::lock_guard<std::mutex> lock(sendersMutex);
            const long pid = static_cast<long>(asp->sendPid);
            if (startedSenders.count(pid) != 0) restartedByMark.insert(pid);
            killedSenders.erase(std::remove(killedSenders.begin(), killedSenders.end(), std::string(asp->localAsp)),
                                killedSenders.end());
        }
        ozwMarkSending(asp, false);
        sender = true;
    }
    if (asp->recvActive && ended(asp->recvPid)) {
        activity("Receiving ASP %s left active by ended PID %u, cleared", asp->localAsp, asp->recvPid);
        ozwMarkReceiving(asp, false);
    }
    return sender;
}

// True when a signal ended a sender this daemon started for the ASP, since
// the last round.
bool senderKilled(const ACT_ASP_ENTRY* asp, std::vector<std::string>& killed) {
    const auto it = std::find(killed.begin(), killed.end(), std::string(asp->localAsp));
    if (it == killed.end()) return false;
    killed.erase(it);
    return true;
}

void monitorAsps() {
    std::vector<std::string> killed;
    {
        std::lock_guard<std::mutex> lock(sendersMutex);
        killed.swap(killedSenders);
    }
    for (int i = 0; i < act->aspCount; ++i) {
        ACT_ASP_ENTRY* asp = ozwAspAt(act, i);
        const bool markCleared = clearEndedMarks(asp);
        const bool killedUnmarked = senderKilled(asp, killed) && !asp->sendActive;
        bool start = (markCleared || killedUnmarked) && !asp->inHold && asp->autoStart;
        if (start) {
            activity("ASP %s start is requested after its sender ended", asp->localAsp);
        } else if (asp->startRequest) {
            asp->startRequest = 0;
            asp->newMessage = 0;
            activity("Kickoff ASP %s requested, ASP is in %sHOLD status", asp->localAsp, asp->inHold ? "" : "NO");
            start = true;
        } else if (asp->newMessage) {
            asp->newMessage = 0;
            if (!asp->inHold && asp->autoStart) {
                activity("New message for ASP %s indicated, ASP start is requested", asp->localAsp);
                start = true;
            } else {
                activity("New message for ASP %s indicated, ASP is not started", asp->localAsp);
            }
        } else if (!asp->inHold && asp->autoStart && act->retryInterval != 0 && inoperable(asp->sendStatus) &&
                   act->daemonLastActivity - asp->sendLastActivity >= act->retryInterval) {
            activity("Kickoff request has been generated for inoperable ASP %s", asp->localAsp);
            start = true;
        }
        if (!start) continue;
        if (asp->sendActive) activity("Start sending ASP %s is suppressed, ASP is already active", asp->localAsp);
        else startSender(asp);
    }
}

// Waits for the active ASPs (at most 15 rounds), then frees the ACT.
void terminationPhase() {
    activity("HLDMON enters first termination phase");
    bool active = true;
    for (int round = 0; round < 15 && active; ++round) {
        act->daemonLastActivity = static_cast<uint32_t>(std::time(nullptr));
        act->name[0] = 'e';
        active = false;
        for (int i = 0; i < act->aspCount && !active; ++i) {
            ACT_ASP_ENTRY* asp = ozwAspAt(act, i);
            clearEndedMarks(asp);
            if (asp->sendActive) activity("Sending ASP %s is still active, termination is delayed", asp->localAsp);
            else if (asp->recvActive) activity("Receiving ASP %s is still active, termination is delayed", asp->localAsp);
            active = asp->sendActive || asp->recvActive;
        }
        if (!active) activity("All ASPs are now inactive");
        else waitSeconds(4);
    }
    activity(active ? "HLDMON first termination phase end forced" : "HLDMON first termination phase ended");
    waitSeconds(5);
    status = FreeACT(act);
    act = nullptr;
    trace("\nHLDMON_fra Free ACT return code is %d\n", status);
}

void runLoop() {
    uint16_t lastSleep = act->sleepInterval, lastRetry = act->retryInterval;
    char lastTrace = act->extTraceState;
    while (status == 0) {
        act->daemonLastActivity = static_cast<uint32_t>(std::time(nullptr));
        ++act->loopCounter;
        act->sendersStarted = 0;
        if (act->extTraceState != lastTrace) {
            if (act->extTraceState == '2' && lastTrace == '1') {
                traceSuspended = false;
                activity("External ACD trace is re-activated");
            } else if (act->extTraceState == '1' && lastTrace == '2') {
                activity("External ACD trace is temporarily disabled");
                traceSuspended = true;
            }
            lastTrace = act->extTraceState;
        }
        if (act->sleepInterval != lastSleep) {
            lastSleep = act->sleepInterval;
            activity("HLDMON sleep time interval has been changed to %d seconds", lastSleep);
        }
        if (act->retryInterval != lastRetry) {
            lastRetry = act->retryInterval;
            if (lastRetry != 0) activity("HLDMON Sending ASP Monitor retry time interval is now %d seconds", lastRetry);
            else activity("HLDMON Sending ASP Monitor has been stopped");
        }
        if (terminating) {
            status = 1;
            break;
        }
        if (act->terminate == 's') {
            activity("HLDMON termination requested");
            status = 2;
            break;
        }
        if (act->terminate == 'r') {
            activity("Refresh OZWACT from customization DB requested");
            terminationPhase();
            if (status != 0) break;
            if ((status = createAct(true)) != 0) break;
            lastSleep = act->sleepInterval;
            lastRetry = act->retryInterval;
            continue;
        }
        monitorAsps();
        sleepFor(act->sleepInterval);
    }
}

void openTrace(int argc, char** argv) {
    const char* dir = QRXDQueryText(8);
    std::string base = dir != nullptr ? dir : "";
    if (!base.empty() && base.back() != '/') base += '/';
    base += "traces/ZBLLink/";
    std::error_code ec;
    std::filesystem::create_directories(base, ec);
    for (int n = 0; n < 1000 && traceFile == nullptr; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "hldmon.%03d", n);
        if (std::filesystem::exists(base + name)) continue;
        traceFile = std::fopen((base + name).c_str(), "w");
        if (traceFile != nullptr) base += name;
    }
    if (traceFile == nullptr) return;
    char when[64];
    std::strftime(when, sizeof when, "%c", std::localtime(&started));
    trace("HLDMON     ZIBOL Link Daemon process start on %s\n\n", when);
    // Settings that hold secrets (keys, seeds, passwords) stay out of the file.
    for (int i = 0; environ[i] != nullptr; ++i)
        if (!OSSecretVariable(environ[i])) trace("HLDMON     Env var  %2d is %s\n", i, environ[i]);
    trace("\n");
    for (int i = 0; i < argc; ++i) trace("HLDMON     Argument %2d is %s\n", i, argv[i]);
    trace("\nHLDMON     User ID is  %d, Process ID is %d\n\n", static_cast<int>(getuid()), static_cast<int>(getpid()));
    activity("HLDMON trace file name is %s", base.c_str());
}

std::string plural(long n, const char* unit) { return std::to_string(n) + " " + unit + (n == 1 ? "" : "s"); }

}  // namespace

int main(int argc, char** argv) {
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesOptions("hldmon", argc, argv, kUsage, {})) return CMD_EXIT_USAGE;
    bool wantTrace = false;
    const char* ipcArgument = argc > 1 && argv[1][0] == '/' ? argv[1] : nullptr;
    for (int i = ipcArgument != nullptr ? 2 : 1; i < argc; ++i) {
        // A mistyped word must not start a second host link daemon.
        if (std::strcmp(argv[i], "trace") != 0)
            return CmdUsageError("hldmon", kUsage, "unknown argument \"%s\"", argv[i]);
        wantTrace = true;
    }
    if (ipcArgument != nullptr) {
        std::string ipc = ipcArgument;
        while (ipc.size() > 1 && ipc.back() == '/') ipc.pop_back();
        setenv("QRXD_IPC_DIR", ipc.c_str(), 1);
    }
    QRXOSStartSignals();
    if (localSignals == nullptr || localSignals->signal(15, onTerm) != 0 || localSignals->signal(2, onTerm) != 0) {
        CmdSayFailure("hldmon", "the entries of signals 15 and 2 could not be set");
        return 1;
    }
    signal(SIGSEGV, onSegv);

    unsigned short rc = QRXDOpen();
    if (rc == 0 && wantTrace) openTrace(argc, argv);
    trace("HLDMON_int QRXDOpen return code is %d, reason code is %d\n", rc, static_cast<int>(qrxdapi_reason));
    if (rc == 0) {
        rc = QRXDSignon("hldmon");
        trace("HLDMON_int QRXDSignon return code is %d, reason code is %d\n", rc, static_cast<int>(qrxdapi_reason));
        if (rc == 0) status = createAct(false);
        else status = rc;
    } else {
        status = rc;
    }
    // A start ended by a stop request is no failure.
    bool startFailed = false;
    if (status != 0) {
        startFailed = rc != 0 || !terminating;
        trace("HLDMON_int Initialization error found, ACD return code is %d\n", status);
        logMessage(8003, status, "");
        if (rc != 0) CmdSayFailure("hldmon", "the daemon of the instance could not be reached (%u)", rc);
        else if (!terminating) CmdSayFailure("hldmon", "the ACT could not be created (%d)", status);
    } else {
        localSignals->signal(38, onWake);
        localSignals->signal(20, onWake);
        QRXProcess::setEndNotice(onChildEnd);
        if (ipcArgument != nullptr) activity("HLDMON IPC path has been set to %s", std::getenv("QRXD_IPC_DIR"));
        else activity("HLDMON IPC path name is %s", std::getenv("QRXD_IPC_DIR") ? std::getenv("QRXD_IPC_DIR") : "");
        activity("OZWACT local ZIBOL Link node name is %s", act->localNode);
        trace("HLDMON_int ZIBOL Link Daemon successfully initialized\n\n");
        runLoop();
    }
    if (act != nullptr) terminationPhase();
    if (rc == 0) {
        const unsigned short off = QRXDSignoff();
        trace("HLDMON_int QRXDSignoff return code is %d, reason code is %d\n", off, static_cast<int>(qrxdapi_reason));
    }
    logMessage(8006, status, "");
    if (traceFile != nullptr) {
        traceSuspended = false;
        const std::time_t now = std::time(nullptr);
        char when[64];
        std::strftime(when, sizeof when, "%c", std::localtime(&now));
        trace("HLDMON_trm ZIBOL Link daemon is about to terminate\n");
        trace("\nHLDMON     Process end on     %s\n", when);
        long s = static_cast<long>(now - started);
        const long days = s / 86400, hours = s / 3600 % 24, minutes = s / 60 % 60, seconds = s % 60;
        std::string text;
        if (days != 0) text = plural(days, "day") + ", ";
        if (days != 0 || hours != 0) text += plural(hours, "hour") + ", ";
        text += plural(minutes, "minute") + ", " + plural(seconds, "second");
        trace("HLDMON     Elapsed time is    %s\n", text.c_str());
        std::fclose(traceFile);
    }
    // A start that failed is no success for whoever started the daemon.
    return startFailed ? EXIT_FAILURE : 0;
}
