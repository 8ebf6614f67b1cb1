// The service wrapper on systemd and the event log; see bzvservice.h.
#include "qvattach/bzvservice.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "osfacet/signals.h"
#include "qvattach/bzvlog.h"
#include "osfacet/svcnotify.h"
#include "svcunit.h"

namespace {

std::mutex statusLock;
unsigned long currentState = 0;
BzvServiceMain mainRoutine = nullptr;
BzvServiceRoutine routines[6] = {};  // by control: stop, pause, continue, interrogate; shutdown uses stop

void svcLog(int flags, const char* format, ...) __attribute__((format(printf, 2, 3)));
void svcLog(int flags, const char* format, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    BzvServiceEventLog().write(flags, text);
}

bool tracing() { return (BZVOS::ServiceFlags() & BZV_SVC_TRACE) != 0; }

#define SVC_TRACE(...) \
    do { if (tracing()) svcLog(3, __VA_ARGS__); } while (0)

const char* controlName(unsigned long c) {
    switch (c) {
        case BZV_CONTROL_STOP: return "STOP";
        case BZV_CONTROL_PAUSE: return "PAUSE";
        case BZV_CONTROL_CONTINUE: return "CONTINUE";
        case BZV_CONTROL_INTERROGATE: return "INTERROGATE";
        case BZV_CONTROL_SHUTDOWN: return "SHUTDOWN";
        default: return "";
    }
}

// SIGTERM is the STOP control; its handler hands it to a thread that runs the
// control handler.
int controlPipe[2] = {-1, -1};

void onTerm(int) {
    const int saved = errno;
    const unsigned char c = BZV_CONTROL_STOP;
    ssize_t ignored = ::write(controlPipe[1], &c, 1);
    (void)ignored;
    errno = saved;
}

bool installControlHandler() {
    if (controlPipe[0] < 0 && pipe2(controlPipe, O_CLOEXEC) != 0) return false;
    QRXOSSignal::claimTermSignal();
    struct sigaction sa {};
    sa.sa_handler = onTerm;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    if (sigaction(SIGTERM, &sa, nullptr) != 0) return false;
    std::thread([] {
        for (;;) {
            unsigned char c;
            const ssize_t r = ::read(controlPipe[0], &c, 1);
            if (r < 0 && errno == EINTR) continue;
            if (r != 1) return;
            BZVService::ControlHandler(c);
        }
    }).detach();
    return true;
}

// systemd starts the unit's command line itself: when no unit of that name
// holds the image, this process's own words are the service's arguments.
std::vector<std::string> ownArguments(const std::vector<std::string>& leading) {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> words;
    for (std::string w; std::getline(in, w, '\0');) words.push_back(w);
    return words.empty() ? leading : words;
}

void serviceMain(int argc, char** argv) {
    svcLog(3, "Starting Service Main function for service <%s>, register Service Control Handler. Number of arguments: %i",
           argv[0], argc);
    if (!installControlHandler()) {
        svcLog(1, "Error %lu registering Service Control Handler", static_cast<unsigned long>(errno));
        return;
    }
    BZVService::BZVSendStatusToSCM(QRX_SERVICE_START_PENDING, 0, 0, 1, 6000);
    if (!mainRoutine) {
        svcLog(3, "No user defined main function specified, service stops");
    } else {
        std::vector<std::string> words;
        std::vector<std::string> leading(argv, argv + argc);
        char path[201];
        if (!(BZVService::GetServiceProgImage(argv[0], path, sizeof path) &&
              BZVOS::SplitCommandLine(leading, path, 1, &words))) {
            words = ownArguments(leading);
            // The child of the service is started from the same words.
            std::string image;
            for (const std::string& w : words)
                image += (image.empty() ? "" : " ") + (w.find(' ') == std::string::npos ? w : "\"" + w + "\"");
            BZVOS::SetServiceBinaryPath(image.c_str());
        }
        std::vector<char*> args;
        for (auto& w : words) args.push_back(w.data());
        args.push_back(nullptr);
        svcLog(3, "Service Main function calls user defined Main function, service running");
        BZVService::BZVSendStatusToSCM(QRX_SERVICE_RUNNING, 0, 0, 0, 0);
        mainRoutine(static_cast<int>(words.size()), args.data());
    }
    BZVService::BZVSendStatusToSCM(QRX_SERVICE_STOPPED, 0, 0, 0, 0);
}

}  // namespace

BZVNTBaseEvtLog& BzvServiceEventLog() {
    static BZVNTBaseEvtLog* log = new BZVNTBaseEvtLog;  // threads may write to the end
    return *log;
}

int BZVNTBaseEvtLog::EventLogInit(const char* source, const char* instance) {
    instance_ = instance ? instance : "";
    // No registry here: the source is the syslog ident.
    if (log_.elfInit(source) != QRX_ELF_OK) {
        lastError_ = EINVAL;
        registered_ = false;
        return 1;
    }
    registered_ = true;
    return 0;
}

int BZVNTBaseEvtLog::write(int flags, const char* text) {
    if ((flags - 1) & 4) return BZV_EVT_NOT_WRITTEN;
    const int level = flags & 7;
    // Errors and the start and end records reach the terminal (or the
    // service's journal) too, also when the event log is not there.
    if (level == BZV_LOG_ERROR || (flags & BZV_LOG_ALWAYS)) {
        // The message itself, without the record's header line.
        std::string line = text ? text : "";
        if (const size_t end = line.rfind('\n'); end != std::string::npos) line.erase(0, end + 1);
        line.erase(0, line.find_first_not_of(' ') == std::string::npos ? line.size() : line.find_first_not_of(' '));
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
        std::fflush(stderr);
    }
    if (!registered_) return BZV_EVT_NO_SOURCE;
    const unsigned long id = level == 1 ? QRX_EVT_ERROR : level == 2 ? QRX_EVT_WARNING : QRX_EVT_INFORMATION;
    if (log_.elfEvent(id, text ? text : "") != QRX_ELF_OK) {
        lastError_ = static_cast<int32_t>(log_.getLastError());
        return BZV_EVT_REFUSED;
    }
    return 0;
}

BZVService::BZVService(const char* source, const char* instance, uint32_t flags) {
    if (source && *source && BzvServiceEventLog().EventLogInit(source, instance) != 0)
        throw BZVSvcException{BZV_SVC_NO_EVENT_SOURCE, static_cast<unsigned long>(EINVAL)};
    SetServiceFlags(flags);
}

BZVService::BZVService(BzvServiceMain main, const char* serviceName, const char* source, const char* instance,
                       uint32_t flags, BzvServiceRoutine stop, BzvServiceRoutine pause, BzvServiceRoutine cont,
                       BzvServiceRoutine interrogate) {
    if (BzvServiceEventLog().EventLogInit(source, instance) != 0) {
        BZVSendStatusToSCM(QRX_SERVICE_STOPPED, BZV_SERVICE_SPECIFIC_ERROR, 1, 0, 0);
        throw BZVSvcException{BZV_SVC_NO_EVENT_SOURCE, static_cast<unsigned long>(EINVAL)};
    }
    if (!stop) {
        BZVSendStatusToSCM(QRX_SERVICE_STOPPED, BZV_SERVICE_SPECIFIC_ERROR, BZV_SVC_NO_STOP_ROUTINE, 0, 0);
        throw BZVSvcException{BZV_SVC_NO_STOP_ROUTINE, 0};
    }
    if (!main) {
        BZVSendStatusToSCM(QRX_SERVICE_STOPPED, BZV_SERVICE_SPECIFIC_ERROR, BZV_SVC_NO_MAIN_ROUTINE, 0, 0);
        throw BZVSvcException{BZV_SVC_NO_MAIN_ROUTINE, 0};
    }
    SetServiceFlags(flags | BZV_SVC_RUNNING);
    mainRoutine = main;
    routines[BZV_CONTROL_STOP] = stop;
    routines[BZV_CONTROL_PAUSE] = pause;
    routines[BZV_CONTROL_CONTINUE] = cont;
    routines[BZV_CONTROL_INTERROGATE] = interrogate;
    const std::string name = serviceName ? serviceName : "";
    SetServiceName(name.c_str());
    svcLog(3, "Starting Service Control Dispatcher for service <%s>", name.c_str());
    // The dispatcher of an own-process service calls the service main function
    // with the service name; under systemd this process is that dispatcher.
    std::string arg0 = name;
    char* argv[] = {arg0.data(), nullptr};
    serviceMain(1, argv);
    SetServiceFlags(ServiceFlags() & ~static_cast<uint32_t>(BZV_SVC_RUNNING));
    svcLog(3, "Service <%s> stopped", name.c_str());
}

unsigned long BZVService::CurrentState() {
    std::lock_guard<std::mutex> g(statusLock);
    return currentState;
}

int BZVService::BZVSendStatusToSCM(unsigned long state, unsigned long exitCode, unsigned long specificCode,
                                   unsigned long checkPoint, unsigned long waitHint) {
    std::lock_guard<std::mutex> g(statusLock);
    currentState = state;
    return QRXNotifyServiceManager(QRXServiceNotification(state, exitCode, specificCode, checkPoint, waitHint)) == 0 ? 0 : 1;
}

void BZVService::ControlHandler(unsigned long control) {
    unsigned long routine = control;
    switch (control) {
        case BZV_CONTROL_STOP:
        case BZV_CONTROL_SHUTDOWN:
            BZVSendStatusToSCM(QRX_SERVICE_STOP_PENDING, 0, 0, 1, 6000);
            routine = BZV_CONTROL_STOP;
            break;
        case BZV_CONTROL_PAUSE:
            BZVSendStatusToSCM(QRX_SERVICE_PAUSE_PENDING, 0, 0, 1, 6000);
            break;
        case BZV_CONTROL_CONTINUE:
            BZVSendStatusToSCM(QRX_SERVICE_CONTINUE_PENDING, 0, 0, 1, 6000);
            break;
        case BZV_CONTROL_INTERROGATE:
            BZVSendStatusToSCM(CurrentState(), 0, 0, 0, 0);
            break;
        default:
            SVC_TRACE("Invalid control command code %lu received", control);
            BZVSendStatusToSCM(CurrentState(), BZV_SERVICE_SPECIFIC_ERROR, 999, 0, 0);
            return;
    }
    const char* name = controlName(control);
    const char* routineName = controlName(routine);
    SVC_TRACE("Control command %s received", name);
    BzvServiceRoutine fn = routines[routine];
    if (!fn) return;
    const uint32_t bits[] = {0, BZV_SVC_STOP_UNTHREADED, BZV_SVC_PAUSE_UNTHREADED, BZV_SVC_CONTINUE_UNTHREADED,
                             BZV_SVC_INTERROGATE_UNTHREADED, BZV_SVC_SHUTDOWN_UNTHREADED};
    if (ServiceFlags() & bits[control]) {
        SVC_TRACE("User defined %s function is called unthreaded", routineName);
        const unsigned long rc = fn(0);
        if (rc != 0) {
            SVC_TRACE("User defined %s function failed with return code %lu", routineName, rc);
            BZVSendStatusToSCM(CurrentState(), BZV_SERVICE_SPECIFIC_ERROR, rc, 0, 0);
        }
    } else {
        SVC_TRACE("User defined %s function is called within its own thread", routineName);
        std::thread([fn] { fn(0); }).detach();
    }
}

int BZVService::StartAsService(const char* serviceName, int argc, char** argv) {
    std::string args;
    for (int i = 0; i < argc; ++i) args += std::string(" ") + argv[i];
    SVC_TRACE("Start service request received, opening SCM database [service %s, args%s]", serviceName, args.c_str());
    if (int rc = qrxsvc::openManager(); rc != 0 && qrxsvc::systemctlPath().empty()) {
        SVC_TRACE("[Start Service] Opening SCM database failed with return code %lu", static_cast<unsigned long>(rc));
        lastError_ = rc;
        return 0;
    }
    SVC_TRACE("[Start Service] Opening service %s", serviceName);
    qrxsvc::UnitSpec unit;
    if (int rc = qrxsvc::readUnit(serviceName ? serviceName : "", unit); rc != 0) {
        SVC_TRACE("Opening Service failed with return code %lu", static_cast<unsigned long>(rc));
        lastError_ = rc;
        return 0;
    }
    SVC_TRACE("[Start Service] Starting service");
    const int rc = qrxsvc::systemctl({"start", std::string(serviceName) + ".service"});
    if (rc != 0) {
        SVC_TRACE("Starting Service %s failed with return code %lu", serviceName, static_cast<unsigned long>(rc));
        lastError_ = rc;
        return 0;
    }
    SVC_TRACE("Service %s started successfully.", serviceName);
    return 1;
}

int BZVService::ControlToService(const char* serviceName, unsigned long control) {
    SVC_TRACE("Service control request received, opening SCM database [service %s, control code %lu]", serviceName, control);
    SVC_TRACE("[ControlToService] Opening service %s", serviceName);
    qrxsvc::UnitSpec unit;
    if (int rc = qrxsvc::readUnit(serviceName ? serviceName : "", unit); rc != 0) {
        SVC_TRACE("Opening Service failed with return code %lu", static_cast<unsigned long>(rc));
        lastError_ = rc;
        return 0;
    }
    SVC_TRACE("[ControlToService] Send control code to service [service %s, control code %lu]", serviceName, control);
    const int rc = control == BZV_CONTROL_STOP ? qrxsvc::systemctl({"stop", std::string(serviceName) + ".service"}) : 1052;
    if (rc != 0) {
        SVC_TRACE("Control Service request failed with return code %lu", static_cast<unsigned long>(rc));
        lastError_ = rc;
        return 0;
    }
    SVC_TRACE("Control Service request initiated successfully.");
    return 1;
}

int BZVService::GetServiceProgImage(const char* serviceName, char* buffer, int size) {
    SVC_TRACE("[GetServiceProgImage] Retrieving service info for service %s, opening SCM database", serviceName);
    SVC_TRACE("[GetServiceProgImage] Opening service %s", serviceName);
    SVC_TRACE("[GetServiceProgImage] Query service configuration for service %s", serviceName);
    qrxsvc::UnitSpec unit;
    const int rc = qrxsvc::readUnit(serviceName ? serviceName : "", unit);
    if (rc != 0) {
        SVC_TRACE("[GetServiceProgImage] Configuration query failed [service %s, error %lu]", serviceName,
                  static_cast<unsigned long>(rc));
        return 0;
    }
    // Words with blanks are quoted, as the split of the command line expects.
    auto word = [](const std::string& w) { return w.find(' ') == std::string::npos ? w : "\"" + w + "\""; };
    std::string path = word(unit.program);
    // The start parameters that a start hands to the unit are not its image.
    for (const auto& a : unit.arguments)
        if (a != "$QRX_START_ARGS") path += " " + word(a);
    SetServiceBinaryPath(path.c_str());
    SetServiceDisplayName(unit.description.c_str());
    if (buffer && size > 0) std::snprintf(buffer, static_cast<size_t>(size), "%s", path.c_str());
    return 1;
}
