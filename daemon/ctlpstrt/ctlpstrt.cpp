// ctlpstrt: the first process of an instance's start list. It makes sure that
// the database manager runs and the control database answers, creates the
// objects that must live as long as the instance (the log record counter
// segment "ZARU_COUNTER_MEM" and the resource semaphore "COM_PORT_SEM1"),
// reports ready and sleeps until signal 15 ends it; the objects go with it.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cmdtools/cmdtools.h"
#include "daemnapi/daemnapi.h"
#include "dmnobjts/dmnobjts.h"
#include "dmnobjts/osfuncs.h"
#include "loglibry/loglibry.h"
#include "osfacet/osutil.h"
#include "osfacet/signals.h"
#include "rdx/instance.h"
#include "rdx/sqlcode.h"

namespace {

const char* const kModule = "ctlpstrt";
const char* const kTraceComponent = "     ";
const char* const kLogComponent = "ZUSYS";
const char* const kCounterAlias = "ZARU_COUNTER_MEM";
const char* const kPortAlias = "COM_PORT_SEM1";
const char* const kDatabase = "QRXCNTRL";

// Room of the log record counter.
constexpr long kCounterSize = 5;

enum : int { EXIT_STARTED_FAILED = 12 };

// True when the process has ended, also when it is a zombie that nobody has
// reaped yet: the processes of a daemon that died are their parent's no more,
// and their ends may stand unreaped for a while, which kill() takes for alive.
bool ended(pid_t pid) {
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return errno == ESRCH;
    pollfd p{fd, POLLIN, 0};
    const bool gone = poll(&p, 1, 0) == 1;
    close(fd);
    return gone;
}

// True when the counter segment of that name was made by a process that has
// ended: processes that still write records keep it mapped, and its name is
// then freed for the new one (they see the name lead elsewhere and move on).
bool releaseEndedCounter(const char* name) {
    QRXOSNamedSharedMemory old;
    if (old.open(name) == nullptr) return false;
    const long creator = old.creatorPid();
    old.close();
    if (creator <= 0 || !ended(static_cast<pid_t>(creator))) return false;
    return QRXOSReleaseObjectName(name, creator) == 0;
}

void* portSem = nullptr;
std::string portName;

void trace(int level, const char* function, const char* format, ...) __attribute__((format(printf, 3, 4)));
void trace(int level, const char* function, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    QRXProgTrace(kTraceComponent, level, kModule, function, "", 0, 0, __FILE__, __LINE__, text);
}

// A diagnosis record of the program (no catalogue message).
void diagnosis(long rc, long reason, const char* called, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    QRXLog(kLogComponent, rc, reason, nullptr, 0, QRX_LOG_DIAG, 1, kModule, "main()", called, __FILE__, __LINE__,
           "%s", text);
}

// A trace record of the program through the central log call.
void progTrace(const char* text) {
    QRXLog(kLogComponent, 0, 0, nullptr, 0, QRX_LOG_TRACE, 1, kModule, "main()", "", __FILE__, __LINE__, "%s", text);
}

int startFailed(long rc, long reason, const char* called, const char* what) {
    diagnosis(rc, reason, called, "Program 'ctlpstrt' start failed. (%s)", what);
    QRXDSignoff();
    return EXIT_STARTED_FAILED;
}

// Runs on the signal reader thread while the main thread sleeps.
void sig_term(int) {
    int rc = OsCloseResourceSem(&portSem);
    if (rc == 0)
        trace(4, "sig_term()", "Semaphore %s removed", portName.c_str());
    else
        trace(1, "sig_term()", "OsCloseSem for %s failed, rc=%d", portName.c_str(), rc);
    unsigned short off = QRXDSignoff();
    if (off != 0) {
        trace(1, "sig_term()", "QRXDSignoff failed (rc=%d, rs=%d)", off, qrxdapi_reason);
        std::exit(1);
    }
    std::exit(0);
}

bool started(int32_t code) { return code == RDX_SQL_OK || code == RDX_SQL_MANAGER_ACTIVE; }

// The database manager runs and the control database answers: 0, else the exit
// status after signing off.
int checkDatabaseManager() {
    int32_t code = rdx::queryDatabaseConfig(kDatabase, nullptr);
    if (code == RDX_SQL_OK) return 0;
    if (code != RDX_SQL_MANAGER_NOT_STARTED) {
        diagnosis(8, code, "queryDatabaseConfig", "Problem with the DBM. Could not get status. sqlcode = %ld",
                  static_cast<long>(code));
        QRXDSignoff();
        return EXIT_STARTED_FAILED;
    }
    progTrace("Trying to start the DBM...");
    code = rdx::startManager();
    if (!started(code)) {
        diagnosis(8, code, "startManager", "Start of DBM returned sqlcode = %d, checking again...", code);
        code = rdx::queryDatabaseConfig(kDatabase, nullptr);
        if (!started(code)) {
            diagnosis(8, code, "queryDatabaseConfig", "Start of DBM failed. sqlcode = %d", code);
            QRXDSignoff();
            return EXIT_STARTED_FAILED;
        }
    }
    progTrace("DBM started");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    static const char* const kUsage =
        "Usage: ctlpstrt\n"
        "The first process of the instance's start list, started by the daemon: it makes\n"
        "sure that the database manager runs and the control database answers, creates\n"
        "the objects that live as long as the instance and sleeps until ctlpstop or\n"
        "signal 15 ends it.\n";
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesArguments("ctlpstrt", argc, argv, kUsage)) return 1;
    unsigned short rc = QRXDOpen();
    if (rc != 0) {
        trace(1, "main()", "QRXDOpen failed (rc=%d, rs=%d)", rc, qrxdapi_reason);
        CmdSayDaemonFailure("ctlpstrt");
        return EXIT_STARTED_FAILED;
    }
    long installed = localSignals ? localSignals->signal(QRX_SIG_TERM, sig_term) : QRX_SIG_FAILED;
    if (installed != 0) {
        trace(1, "main()", "Setup of signal handler failed (rc=%ld)", installed);
        return EXIT_STARTED_FAILED;
    }
    rc = QRXDSignon("ctlpstrt");
    if (rc != 0) {
        trace(1, "main()", "%s\n(rc=%d rs=%d from QRXDSignon)", ucaQRXDErrorMessage, rc, qrxdapi_reason);
        CmdSayDaemonFailure("ctlpstrt");
        return EXIT_STARTED_FAILED;
    }

    // Registered for this process (flags 3): a second ctlpstrt of the instance is
    // refused, and the daemon forgets the names when this one ends.
    char name[QRXD_RETURN_STRING_SIZE] = "";
    rc = QRXDGetName(kCounterAlias, name, 3, nullptr);
    if (rc != 0) return startFailed(rc, qrxdapi_reason, "QRXDGetName", kCounterAlias);
    static QRXDOSNamedSharedMemory counter;
    if (!counter.create(name, kCounterSize) && counter.getLastError() == QRX_OS_SHM_EXISTS &&
        releaseEndedCounter(name))
        counter.create(name, kCounterSize);
    if (counter.getSharedMem() == nullptr) return startFailed(8, counter.getLastError(), "ShMem.create", name);
    trace(4, "main()", "Named Shared Memory %s created", name);

    rc = QRXDGetName(kPortAlias, name, 3, nullptr);
    if (rc != 0) return startFailed(rc, qrxdapi_reason, "QRXDGetName", kPortAlias);
    portName = name;
    int created = OsCreateResourceSem(0, &portSem, name);
    if (created != 0) return startFailed(12, created, "OsCreateResourceSem", name);
    trace(4, "main()", "Semaphore %s created", name);

    if (int status = checkDatabaseManager(); status != 0) return status;

    QRXDSendReady();
    diagnosis(0, 0, "", "Program 'qrxcipcs' started");
    while (true) OsSleep(-1);
}
