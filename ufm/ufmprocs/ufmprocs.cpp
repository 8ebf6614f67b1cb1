// ufmprocs: the UFM process, the one server of user and function management.
// Started by the daemon, it creates the request socket (named after the alias
// "UMINPUT") and the record-in-use semaphore, connects to the control database
// and answers the requests of all programs one after another on its main
// thread, with the logged-on user table in its memory. Only this process reads
// the socket; each client reads its answers on its own connection, and the
// kernel tells the server functions which process and account sent each
// request.
//
// The handler of the signals 11, 15 and 3 runs on the signal reader thread: it
// only marks the end and wakes the main thread out of its wait, so that the
// termination steps always run on the main thread, after the last request,
// and no socket is closed under a reader.
//
// Requests come from any process of the instance's group, so the loop takes
// nothing on trust: a record longer than a request is taken off and dropped,
// a request of a process that no longer lives is not answered, and a client
// that does not read its answers loses its connection rather than stopping
// the server.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cmdtools/cmdtools.h"
#include "crcsum16/crcsum16.h"
#include "daemnapi/daemnapi.h"
#include "dmnobjts/dmnobjts.h"
#include "fnctrace/fnctrace.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"
#include "osfacet/signals.h"
#include "ufmclnt/ufmlog.h"
#include "ufmclnt/ufmproto.h"
#include "ufmclnt/ufmsocket.h"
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
    bool socketCreated = false;
    bool dbConnected = false;
    QRXDOSResourceSema sema;
    UFMRequestSocket requests;
    std::atomic<bool> endMark{false};
    umprcinp request{};
    UFMSender sender;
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
    up.requests.wake();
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

long openSocket() {
    // The group that may connect: the instance's user group.
    const char* known = QRXDQueryText(QRXD_QU_USERGROUP);
    std::string group = known && qrxdapi_reason == 0 ? known : "";
    if (up.requests.create(group.c_str()) != 0) {
        PROC_TRACE(8, up.requests.error(), "open_pipes", "ERROR: the request socket cannot be created (errno %d)",
                   up.requests.error());
        return 8;
    }
    up.socketCreated = true;
    return 0;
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
    rc = openSocket();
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
    if (up.socketCreated) {
        up.requests.close();
        up.socketCreated = false;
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

// Reads the next request into up.request and its sender into up.sender: 0;
// 1 when the record was not a request to answer (taken off and dropped); 2
// when woken for the end; else 8.
long readRequest() {
    long rc = up.requests.next(&up.request, &up.sender);
    if (rc == UFMRequestSocket::WOKEN) return 2;
    if (rc == UFMRequestSocket::FAILED) return 8;
    if (rc == UFMRequestSocket::DROPPED) {
        PROC_TRACE(4, 0, "main",
                   "WARNING: a record longer than a request, or without its sender, was taken off %s", UFM_INPUT_PIPE);
        return 1;
    }
    if (!processLives(up.sender.pid)) {
        PROC_TRACE(4, up.sender.pid, "main", "WARNING: request of ended process %ld not answered",
                   static_cast<long>(up.sender.pid));
        return 1;
    }
    return 0;
}

void serve() {
    int32_t index = -1;
    while (QRXUGlobal::umSysError() == 0 && QRXUGlobal::umBadDBError() == 0 && index != UFM_FKT_TERMINATE) {
        long rc = up.endMark ? 2 : readRequest();
        if (up.endMark || rc == 2) {
            // A request read after the end mark stays unanswered; the socket
            // closes with the end.
            QRXUGlobal::setUmSysError(1);
            break;
        }
        if (rc == 1) continue;
        if (rc != 0) {
            QRXUGlobal::setUmSysError(1);
            PROC_TRACE(8, up.requests.error(), "main", "ERROR: function call to read_msg_pipe");
            break;
        }
        index = up.request.lfktindex;
        umprcout* answer = nullptr;
        umSetSender(up.sender.pid, up.sender.uid);
        rc = umCall(&up.request, &answer);
        if (rc != 0) {
            PROC_TRACE(rc, index, "main", "ERROR: function call to umFunction[]");
            std::free(answer);
            break;
        }
        if (int err = up.requests.answer(answer); err != 0)
            PROC_TRACE(4, err, "write_answer", "WARNING: answer for pid %ld dropped: its connection failed (errno %d)",
                       static_cast<long>(up.sender.pid), err);
        std::free(answer);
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
