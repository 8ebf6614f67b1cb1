// qserverm: the queue management server, started by the daemon. It creates
// the instance-wide objects of queue management (run semaphore, pipetable
// lock, request block), prepares and runs the supervisor until a terminate
// command arrives, and asks the daemon to stop the whole system by force when
// it cannot start or when its supervisor fails.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmdtools/cmdtools.h"
#include "daemnapi/daemnapi.h"
#include "loglibry/loglibry.h"
#include "qmanager/qchecks.h"
#include "qmanager/qmgtbuf.h"
#include "qmanager/qmgtdb.h"
#include "qmanager/qobjects.h"
#include "qmanager/qpipetab.h"
#include "qstoredb/qstore.h"
#include "rdx/sqlcode.h"
#include "sqlconct/sqlconct.h"

namespace {

constexpr char kProgram[] = "qserverm";
constexpr char kBlankComponent[] = "     ";
constexpr const char* kRunSem = "Q_Sem_Name_Run";
constexpr const char* kTableLock = "Q_Sem_Shared_Tab";
constexpr const char* kRequestBlock = "Q_Sem_Req_Block";
constexpr int kFailed = 12;

void progress(int level, const char* function, int rc, int reason, const char* text) {
    QRXProgTrace(kBlankComponent, level, kProgram, function, "", rc, reason, __FILE__, __LINE__, text);
}

// A failed step: format filled with the object's alias.
void failed(int code, const char* format, const char* alias) {
    char text[160];
    std::snprintf(text, sizeof text, format, alias);
    fill_if_error(QMGT_RC_SEVERE, QMGT_RS_OS_ERROR, code, 0, 0, kProgram, "main", text, nullptr, __FILE__, __LINE__);
}

// The steps of the error exit, entered at the one that matches what exists.
enum class ExitFrom { ReleaseEvent, CloseEvent, CloseLock, ReleaseRun, CloseRun };

struct Server {
    void* run = nullptr;
    void* lock = nullptr;
    void* block = nullptr;

    // Undoes from step from on (each failure traced, the chain goes on), asks
    // the daemon for a forced stop and ends the program with 12.
    [[noreturn]] void errorExit(ExitFrom from) {
        switch (from) {
            case ExitFrom::ReleaseEvent:
                if (int rc = q_clear_event_sem(block); rc != 0) failed(rc, "q_clear_event_sem by err_exit3 %s", kRequestBlock);
                [[fallthrough]];
            case ExitFrom::CloseEvent:
                if (int rc = q_close_event_sem(&block); rc != 0) failed(rc, "q_close_event_sem by err_exit2 %s", kRequestBlock);
                [[fallthrough]];
            case ExitFrom::CloseLock:
                if (int rc = q_sem_close(&lock); rc != 0) failed(rc, "q_sem_close by err_exit1 %s", kTableLock);
                [[fallthrough]];
            case ExitFrom::ReleaseRun:
                if (int rc = q_clear_sem(run); rc != 0) failed(rc, "q_clear_sem by err_exit0 %s", kRunSem);
                [[fallthrough]];
            case ExitFrom::CloseRun:
                if (int rc = q_sem_close(&run); rc != 0) failed(rc, "q_sem_close by err_exit %s", kRunSem);
        }
        QRXDiagLog(kProgram, "main", "QRX2254S System error:  Zibol Shutdown requested", "ZUSYS", 'R', 'F');
        QRXDForce();
        if (QRXDSignoff() != 0) progress(1, "main", kFailed, qrxdapi_reason, "Signoff failed");
        std::exit(kFailed);
    }

    // After terminate: the reference numbers reserved and not drawn are given
    // back, so that the next start goes on from the last one drawn.
    void releaseMrnReservation() {
        const long connected = SqlConnectToDBs("QRXQMSGC", nullptr);
        const int32_t code = connected == 0 ? q_mrn_release() : static_cast<int32_t>(connected);
        if (code != 0)
            fill_if_error(QMGT_RC_WARNING, QMGT_RS_SQL_ERROR, 0, code, 0, kProgram, "q_mrn_release",
                          "cannot give back the reserved message reference numbers", nullptr, __FILE__, __LINE__);
        if (connected == 0) SqlDisconnectFromDBs("QRXQMSGC", nullptr);
    }

    int main() {
        if (int rc = QRXDOpen(); rc != 0) {
            progress(1, "MAIN", kFailed, rc, ucaQRXDErrorMessage);
            CmdSayDaemonFailure(kProgram);
            errorExit(ExitFrom::CloseLock);
        }
        if (int rc = QRXDSignon(kProgram); rc != 0) {
            progress(1, "MAIN", kFailed, rc, ucaQRXDErrorMessage);
            CmdSayDaemonFailure(kProgram);
            errorExit(ExitFrom::CloseLock);
        }
        if (QRXProgTrace(kBlankComponent, 3, kProgram, "MAIN", "", 0, 0, __FILE__, __LINE__, "running") != 0) {
            std::printf("Log-Manager is not running, please start it first\n");
            return kFailed;
        }

        // Held until terminate: the clients' test that the server runs.
        if (int rc = q_create_sem(kRunSem, &run); rc != 0) {
            failed(rc, "q_create_sem %s", kRunSem);
            // The daemon gives the name of a semaphore that another running
            // server holds to nobody else: this server cannot take it, and a
            // second server stops the system as one that fails to take it.
            if (q_qmgt_not_run() == 0) {
                failed(rc, "q_sem_request %s", kRunSem);
                errorExit(ExitFrom::CloseRun);
            }
            return kFailed;
        }
        if (int rc = q_sem_request(run, 0); rc != 0) {
            failed(rc, "q_sem_request %s", kRunSem);
            errorExit(ExitFrom::CloseRun);
        }
        if (int rc = q_create_sem(kTableLock, &lock); rc != 0) {
            failed(rc, "q_create_sem %s", kTableLock);
            errorExit(ExitFrom::ReleaseRun);
        }
        // Attaching clients wait while the request block is set.
        if (int rc = q_create_event_sem(kRequestBlock, &block); rc != 0) {
            failed(rc, "q_create_event_sem %s", kRequestBlock);
            errorExit(ExitFrom::CloseLock);
        }
        if (int rc = q_set_event_sem(block, 0); rc != 0) {
            failed(rc, "q_set_event_sem %s", kRequestBlock);
            errorExit(ExitFrom::CloseEvent);
        }
        if (q_starter(nullptr) != 0) errorExit(ExitFrom::ReleaseEvent);

        if (long connected = SqlConnectToDBs("QRXQMSGC", nullptr); connected == 0) {
            progress(4, "main", 0, 0, "Standalone");
            int32_t reset = QmgtResetInuseAll();
            if (reset == 0 || reset == RDX_SQL_NOT_FOUND)
                SqlCommitWork();
            else
                SqlRollbackWork();
            if (int32_t code = q_mrn_recover(); code != 0)
                fill_if_error(QMGT_RC_SEVERE, QMGT_RS_SQL_ERROR, 0, code, 0, kProgram, "q_mrn_recover",
                              "cannot recover the message reference number counter", nullptr, __FILE__, __LINE__);
            SqlDisconnectFromDBs("QRXQMSGC", nullptr);
        } else {
            fill_if_error(QMGT_RC_SEVERE, QMGT_RS_SQL_ERROR, 0, static_cast<int32_t>(connected), 0, kProgram,
                          "SqlConnectToDBs", "Connect to QRXQMSGC failed", nullptr, __FILE__, __LINE__);
            errorExit(ExitFrom::ReleaseRun);
        }

        if (int rc = q_clear_event_sem(block); rc != 0) {
            failed(rc, "q_clear_event_sem %s", kRequestBlock);
            errorExit(ExitFrom::ReleaseEvent);
        }
        if (int rc = q_close_event_sem(&block); rc != 0) {
            failed(rc, "q_close_event_sem %s", kRequestBlock);
            errorExit(ExitFrom::CloseEvent);
        }

        if (q_supervisor(nullptr) != 0) errorExit(ExitFrom::CloseLock);
        releaseMrnReservation();

        // The supervisor has given the run semaphore back at terminate.
        int result = 0;
        if (int rc = q_sem_close(&lock); rc != 0) failed(rc, "q_sem_close by end_end %s", kTableLock);
        if (int rc = q_sem_close(&run); rc != 0) {
            failed(rc, "q_sem_close by end_end %s", kRunSem);
            progress(1, "main", kFailed, rc, "abnormally terminated");
            result = kFailed;
        } else {
            progress(1, "main", 0, 0, "normally ended");
        }
        if (QRXDSignoff() != 0) progress(1, "main", kFailed, qrxdapi_reason, "Signoff failed");
        return result;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
        std::fprintf(help ? stdout : stderr,
                     "usage: qserverm\n"
                     "  The queue management server of the instance; the daemon starts it.\n");
        return help ? 0 : 1;
    }
    static Server server;
    return server.main();
}
