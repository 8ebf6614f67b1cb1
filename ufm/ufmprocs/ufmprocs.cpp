// ufmprocs: the UFM process, the one server of user and function management.
// Started by the daemon, it creates the pipes "UMINPUT" and "UMOUTPUT" and the
// record-in-use semaphore, connects to the control database and answers the
// requests of all programs one after another on its main thread, with the
// logged-on user table in its memory.
//
// The handler of the signals 11, 15 and 3 runs on the signal reader thread: it
// only marks the end and wakes the main thread out of its read with a record
// of this process, so that the termination steps always run on the main
// thread, after the last request, and no pipe is closed under a reader.
//
// Requests come from whichever process writes the pipe, so the loop takes
// nothing on trust: a record longer than a request is taken off and dropped,
// a request of a process that no longer lives is not answered, and an answer
// pipe filled with answers for clients that are gone is rid of them rather
// than ending the server.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "cmdtools/cmdtools.h"
#include "crcsum16/crcsum16.h"
#include "daemnapi/daemnapi.h"
#include "dmnobjts/dmnobjts.h"
#include "fnctrace/fnctrace.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"
#include "msgpipes/msgpipes.h"
#include "osfacet/signals.h"
#include "ufmclnt/ufmlog.h"
#include "ufmclnt/ufmproto.h"
#include "ufmsrvr/hashtab.h"
#include "ufmsrvr/qrxuglobal.h"
#include "ufmsrvr/umserver.h"
#include "ufmsrvr/userrec.h"
#include "usrclss/user.h"

namespace {

constexpr char kComponent[] = "ZUSYS";
constexpr char kModule[] = "ufmprocs";
constexpr char kSemaAlias[] = "UFM_RECORD_INUSE_SEMA";
constexpr char kDatabase[] = "QRXCNTRL";
enum : int {
    MSG_SIGNON_FAILED = 4300,
    MSG_OPEN_FAILED = 4301,
    MSG_SIGNOFF_FAILED = 4302,
    MSG_NO_ALIAS = 4023,
    MSG_FAILURE = 4028,
    MSG_STARTED = 4304,
    MSG_ENDED = 4305,
};
enum : int { ACTION_START = 68, ACTION_END = 69 };
// QRXDGetName kind of the objects' creator.
constexpr unsigned short kCreatorKind = 3;
// Results of the semaphore calls that the create-or-open loop tells apart.
constexpr long kExists = 183;
constexpr long kGone = 187;
constexpr int kSemaTries = 6;
// Last error of an alive test when the process does not exist.
constexpr long kNoSuchProcess = 201;
// How long an answer waits for room in a full answer pipe of living readers
// before it is dropped: one client that does not read must not stop the others.
constexpr auto kFullPipeWait = std::chrono::seconds(10);
constexpr auto kFullPipePause = std::chrono::milliseconds(20);

#define PROC_TRACE(rc, reason, function, ...)                                                                     \
    QRXLog(kComponent, (rc), (reason), nullptr, 0, QRX_LOG_TRACE, 1, kModule, (function), "", __FILE__, __LINE__, \
           __VA_ARGS__)
#define PROC_LOG(rc, reason, function, ...)                                                                        \
    QRXLog(kComponent, (rc), (reason), nullptr, 0, QRX_LOG_DIAG | QRX_LOG_TRACE_LEVEL1, 1, kModule, (function), "", \
           __FILE__, __LINE__, __VA_ARGS__)

struct Process {
    // What the start-up has done, for the termination steps.
    bool signedOn = false;
    bool semaCreated = false;
    bool pipesCreated = false;
    bool dbConnected = false;
    QRXDOSResourceSema sema;
    void* input = nullptr;
    void* output = nullptr;
    // A second handle of "UMINPUT", used only by the signal handler to wake
    // the main thread; guarded by wakeLock, since the end closes it.
    void* wake = nullptr;
    std::mutex wakeLock;
    std::atomic<bool> endMark{false};
    umprcinp request{};
};

Process up;

char semaName[120] = "";
char ownUserid[UFM_USERID_SIZE] = "";

// The diagnosis record of a daemon call that failed: its reason as decimal text.
void daemonFailure(const char* function, int number) {
    CmdSayDaemonFailure(kModule);
    char reason[16];
    std::snprintf(reason, sizeof reason, "%d", static_cast<int>(qrxdapi_reason));
    WriteDlog(function, number, 'R', 'E', reason);
}

// True when the process lives or the alive test says nothing certain; false
// only when it is gone.
bool processLives(int32_t pid) {
    if (!localSignals || pid <= 0) return pid > 0;
    if (localSignals->kill(pid, QRX_SIG_ALIVE) == 0) return true;
    return localSignals->getLastError() != kNoSuchProcess;
}

void onSignal(int number) {
    if (number == 11)
        PROC_TRACE(8, 0, "signal handler", "Error: segmentation violation signal received\nProcess terminates");
    else
        PROC_TRACE(0, 0, "signal handler", "Info: kill or quit signal received\n Process terminates");
    up.endMark = true;
    std::lock_guard<std::mutex> g(up.wakeLock);
    if (!up.wake) return;
    umprcinp wake{};
    wake.lpid = static_cast<int32_t>(getpid());
    wake.length = UFM_REQUEST_LENGTH;
    wake.lfktindex = -1;
    write_msg_pipe(reinterpret_cast<Mesg*>(&wake), &up.wake);
}

void getOwnUserid() {
    QRXUUser own;
    if (!own.isOk() && own.error() != QRXUUser::NO_HOME_DIR) {
        char text[64];
        std::snprintf(text, sizeof text, "getpwuid(); errno=%ld", static_cast<long>(own.error()));
        WriteZIBOLLogs(1, "GetOwnUserid", MSG_FAILURE, 8, text);
    }
    std::snprintf(ownUserid, sizeof ownUserid, "%s", own.id());
    Userid = ownUserid;
}

// Creates the semaphore, or opens it when it exists already; one that goes
// between the two is created again. 0 or 8.
long createOrOpenSema() {
    for (int i = 0; i < kSemaTries; ++i) {
        long rc = up.sema.create(semaName);
        if (rc == 0) return 0;
        if (rc != kExists) return 8;
        rc = up.sema.open(semaName);
        if (rc == 0) return 0;
        if (rc != kGone) return 8;
    }
    return 8;
}

long initSema() {
    if (QRXDGetName(kSemaAlias, semaName, kCreatorKind, "") != 0) {
        WriteDlog("InitSema", MSG_NO_ALIAS, 0, 'E', kSemaAlias);
        return 8;
    }
    if (createOrOpenSema() != 0) {
        PROC_LOG(8, 0, "InitSema", "Cannot create semaphore (ALIAS = %s).", kSemaAlias);
        return 8;
    }
    up.semaCreated = true;
    return 0;
}

long openPipes() {
    char input[] = UFM_INPUT_PIPE, output[] = UFM_OUTPUT_PIPE;
    if (create_msg_pipe(input, &up.input) != 0) {
        if (up.input) close_msg_pipe(&up.input);
        PROC_TRACE(8, pipelib_reason, "open_pipes", "ERROR: function call to create_msg_pipe (input)");
        return 8;
    }
    if (create_msg_pipe(output, &up.output) != 0) {
        if (up.output) close_msg_pipe(&up.output);
        close_msg_pipe(&up.input);
        PROC_TRACE(8, pipelib_reason, "open_pipes", "ERROR: function call to create_msg_pipe (output)");
        return 8;
    }
    void* wake = nullptr;
    if (open_msg_pipe(input, &wake) != 0) {
        // Without it a signal ends the process only with the next request.
        if (wake) close_msg_pipe(&wake);
        PROC_TRACE(4, pipelib_reason, "open_pipes", "WARNING: the request pipe cannot be opened for the end");
    } else {
        std::lock_guard<std::mutex> g(up.wakeLock);
        up.wake = wake;
    }
    up.pipesCreated = true;
    return 0;
}

long closePipes() {
    {
        std::lock_guard<std::mutex> g(up.wakeLock);
        if (up.wake) close_msg_pipe(&up.wake);
    }
    long rc = 0;
    if (close_msg_pipe(&up.input) != 0) {
        PROC_TRACE(8, 0, "close_pipes", "ERROR: function call to close_msg_pipe (input)");
        rc = 8;
    }
    if (close_msg_pipe(&up.output) != 0) {
        PROC_TRACE(8, 0, "close_pipes", "ERROR: function call to close_msg_pipe (output)");
        rc = 8;
    }
    return rc;
}

long resetRecordsInUse() {
    if (up.sema.request(-1) != 0) {
        PROC_LOG(8, 0, "ResetRecordsInUse", "Cannot request semaphore (ALIAS = %s)", kSemaAlias);
        return 8;
    }
    long rc = InitFlagsInUSE();
    if (rc != 0) {
        up.sema.clear();
        return rc;
    }
    if (up.sema.clear() != 0) {
        PROC_LOG(8, 0, "ResetRecordsInUse", "Cannot clear semaphore (ALIAS = %s).", kSemaAlias);
        return 8;
    }
    return 0;
}

long initializeprocess() {
    QRXFuncTrace trace(kComponent, "initializeprocess", __FILE__, __LINE__);
    long rc = initSema();
    if (rc != 0) return rc;
    rc = openPipes();
    if (rc != 0) {
        PROC_LOG(rc, 0, "initializeprocess", "ERROR: function call to open_pipes");
        return rc;
    }
    rc = start_using_db(kDatabase);
    if (rc != 0) {
        PROC_LOG(rc, 0, "initializeprocess", "ERROR: function call to start_using_db");
        return rc;
    }
    up.dbConnected = true;
    rc = resetRecordsInUse();
    if (rc != 0) return rc;
    up.request.length = UFM_REQUEST_LENGTH;
    crc_tab_init();
    sethashnull();
    return QRXDSendReady();
}

long terminateprocess() {
    QRXFuncTrace trace(kComponent, "terminateprocess", __FILE__, __LINE__);
    if (up.pipesCreated) {
        if (closePipes() != 0) PROC_LOG(8, 0, "terminateprocess", "ERROR: function call to close_pipes");
        up.pipesCreated = false;
    }
    if (up.dbConnected) {
        if (stop_using_db() != 0) PROC_LOG(8, 0, "terminateprocess", "ERROR: function call to stop_using_db");
        up.dbConnected = false;
    }
    if (up.semaCreated) {
        if (up.sema.close() != 0) PROC_LOG(8, 0, "terminateprocess", "Cannot close semaphore (ALIAS = %s).", kSemaAlias);
        up.semaCreated = false;
    }
    long result = WriteZIBOLLogs(1, "terminateprocess", MSG_ENDED, 0, ProgramName);
    if (result == 0) userlog(ACTION_END, ProgramName, "terminateprocess", Userid, QRXLogGetLastMsg(1));
    if (up.signedOn) {
        result = QRXDSignoff();
        if (result != 0) WriteZIBOLLogs(1, "terminateprocess", MSG_SIGNOFF_FAILED, result, static_cast<int>(qrxdapi_reason));
        up.signedOn = false;
    }
    return result;
}

// Takes off the answer pipe every answer whose reader is gone: the number taken.
int dropAnswersOfTheGone() {
    std::set<long> gone;
    for (long type : msg_pipe_types(&up.output))
        if (type != UFM_TERMINATE_TYPE && !processLives(static_cast<int32_t>(type))) gone.insert(type);
    int dropped = 0;
    for (long type : gone)
        while (drop_msg_pipe(&up.output, type) == 0) ++dropped;
    if (dropped > 0)
        PROC_TRACE(4, dropped, "write_answer", "WARNING: %d answers of ended clients taken off %s", dropped,
                   UFM_OUTPUT_PIPE);
    return dropped;
}

// Writes the answer: 0 when it was written or dropped for a full pipe, 8 when
// the pipe failed otherwise.
long writeAnswer(umprcout* answer) {
    if (answer->length > MSGQ_MAX_LENGTH) {
        // No pipe holds it, however long it waits.
        PROC_TRACE(4, answer->length, "write_answer", "WARNING: answer for pid %ld dropped: %ld bytes are too many",
                   static_cast<long>(answer->lpid), static_cast<long>(answer->length));
        return 0;
    }
    const auto until = std::chrono::steady_clock::now() + kFullPipeWait;
    for (;;) {
        if (write_msg_pipe(reinterpret_cast<Mesg*>(answer), &up.output) == 0) return 0;
        if (pipelib_reason != MSGQ_RC_FULL && pipelib_reason != MSGQ_RC_NO_SPACE) return 8;
        if (dropAnswersOfTheGone() > 0) continue;
        if (!processLives(answer->lpid) || up.endMark || std::chrono::steady_clock::now() >= until) {
            PROC_TRACE(4, pipelib_reason, "write_answer", "WARNING: answer for pid %ld dropped: %s is full",
                       static_cast<long>(answer->lpid), UFM_OUTPUT_PIPE);
            return 0;
        }
        std::this_thread::sleep_for(kFullPipePause);
    }
}

// Reads the next request into up.request: 0; 1 when the record was not a
// request to answer (taken off and dropped); else the read's failure.
long readRequest() {
    std::memset(&up.request, 0, sizeof up.request);
    up.request.length = UFM_REQUEST_LENGTH;
    if (read_msg_pipe(reinterpret_cast<Mesg*>(&up.request), &up.input, QRXD_READ_WAIT, QRXD_READ_ANY_TYPE) != 0) {
        if (pipelib_reason != MSGQ_RCV_TOO_LONG) return 8;
        drop_msg_pipe(&up.input, 0);
        PROC_TRACE(4, MSGQ_RCV_TOO_LONG, "main", "WARNING: a record longer than a request was taken off %s",
                   UFM_INPUT_PIPE);
        return 1;
    }
    if (up.request.lpid != UFM_TERMINATE_TYPE && !processLives(up.request.lpid)) {
        PROC_TRACE(4, up.request.lpid, "main", "WARNING: request of ended process %ld not answered",
                   static_cast<long>(up.request.lpid));
        return 1;
    }
    return 0;
}

void serve() {
    int32_t index = -1;
    while (QRXUGlobal::umSysError() == 0 && QRXUGlobal::umBadDBError() == 0 && index != UFM_FKT_TERMINATE) {
        long rc = up.endMark ? 0 : readRequest();
        if (up.endMark) {
            // A request read after the end mark (the handler's own record or
            // another's) stays unanswered; the pipes close with the end.
            QRXUGlobal::setUmSysError(1);
            break;
        }
        if (rc == 1) continue;
        if (rc != 0) {
            QRXUGlobal::setUmSysError(1);
            PROC_TRACE(8, pipelib_reason, "main", "ERROR: function call to read_msg_pipe");
            break;
        }
        index = up.request.lfktindex;
        umprcout* answer = nullptr;
        rc = umCall(&up.request, &answer);
        if (rc != 0) {
            PROC_TRACE(rc, index, "main", "ERROR: function call to umFunction[]");
            std::free(answer);
            break;
        }
        rc = writeAnswer(answer);
        std::free(answer);
        if (rc != 0) {
            QRXUGlobal::setUmSysError(1);
            PROC_TRACE(8, pipelib_reason, "main", "ERROR: function call to write_msg_pipe");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    static const char* const kUsage =
        "Usage: ufmprocs [-L<level>]\n"
        "The UFM process of the instance (user and function management), started by the\n"
        "daemon; -L sets the trace level of the server library. Exit code: 0 after a\n"
        "normal end; -1 (255) when the start-up log records cannot be written; else the\n"
        "failing daemon call's result; 2 for an unknown option.\n";
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesOptions(kModule, argc, argv, kUsage, {"-L"})) return CMD_EXIT_USAGE;
    ProgramName = kModule;
    if (argc == 2 && std::strncmp(argv[1], "-L", 2) == 0) QRXUGlobal::setLogLevel(std::atol(argv[1] + 2));
    QRXFuncTrace trace(kComponent, "main", __FILE__, __LINE__);

    for (int number : {11, 15, 3}) {
        long rc = localSignals ? localSignals->signal(number, onSignal) : long{QRX_SIG_FAILED};
        if (rc != 0) {
            PROC_TRACE(rc, number, "main", "ERROR: cannot register signal handler");
            return static_cast<int>(rc);
        }
    }
    if (unsigned short rc = QRXDOpen(); rc != 0) {
        daemonFailure("main", MSG_OPEN_FAILED);
        return rc;
    }
    getOwnUserid();
    if (unsigned short rc = QRXDSignon(kModule); rc != 0) {
        daemonFailure("main", MSG_SIGNON_FAILED);
        return rc;
    }
    up.signedOn = true;

    if (initializeprocess() != 0) {
        PROC_LOG(8, 0, "main", "ERROR: function call to initialize()");
        return static_cast<int>(terminateprocess());
    }
    if (WriteZIBOLLogs(1, "main", MSG_STARTED, 0, ProgramName) != 0) {
        std::printf("TPZ4306: Error occurred while logging to ZIBOL log.\n");
        std::fflush(stdout);
        return -1;
    }
    if (int rc = userlog(ACTION_START, ProgramName, "main", Userid, QRXLogGetLastMsg(1)); rc != 0) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", rc);
        WriteDlog("main", MSG_STARTED, 'R', 'E', text);
        return -1;
    }

    serve();
    return static_cast<int>(terminateprocess());
}
