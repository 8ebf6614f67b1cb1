// The running test of the clients: the queue management server holds the
// resource semaphore "Q_Sem_Name_Run" for as long as it runs, so a request of
// it without waiting times out while the server runs and succeeds when not.
// The semaphore found held is kept open for the next test; it is tested afresh
// by name as soon as the kept one is not held (the server ended, or a new server
// of a new daemon took the name over), so a kept handle never answers for a
// server that is gone, and a new server makes or takes over the name as before.
#include <cstring>
#include <mutex>

#include "daemnapi/daemnapi.h"
#include "dmnobjts/osfuncs.h"
#include "fnctrace/fnctrace.h"
#include "qintern.h"
#include "qmanager/qchecks.h"
#include "qmanager/qobjects.h"

namespace {

constexpr const char* kFunction = "q_qmgt_not_run";

// The object name of the run semaphore, resolved once per process. Until a
// look-up succeeds it holds three blanks (no semaphore has that name), and the
// next test asks again, so that a daemon that was briefly out of reach does
// not leave the process believing for ever that the server is down.
std::mutex nameMutex;
char runSemName[84] = "   ";
bool runSemResolved = false;
bool noNameTraced = false;

void resolveRunSemName(char* name) {
    std::lock_guard<std::mutex> guard(nameMutex);
    if (!runSemResolved) {
        char resolved[QMGT_OBJ_NAME_SIZE];
        int rc = q_get_name("Q_Sem_Name_Run", nullptr, QMGT_NAME_OPEN, resolved);
        if (rc == 0) {
            std::strcpy(runSemName, resolved);
            runSemResolved = true;
            noNameTraced = false;
        } else if (!noNameTraced) {
            // Traced once until a look-up succeeds.
            noNameTraced = true;
            QRXLog(qmanager::kComponent, rc, qrxdapi_reason, nullptr, 0, QRX_LOG_TRACE, 1, qmanager::kModuleChecks,
                   kFunction, "QRXDGetName", __FILE__, __LINE__, "error getting name for alias %s", "Q_Sem_Name_Run");
        }
    }
    std::strcpy(name, runSemName);
}

std::mutex keptMutex;
void* keptRunSem = nullptr;

// While the server is down every retry of a client fails alike: a cause is
// traced when it differs from the last one traced, and a test that finds the
// server running forgets the last. Kinds of cause (0: none).
enum Cause { kNoCause, kNotFound, kOpenFailed, kNotBlocked, kRequestFailed };
Cause lastCause = kNoCause;  // guarded by keptMutex

bool newCause(Cause cause) {
    if (cause == lastCause) return false;
    lastCause = cause;
    return true;
}

// True when the kept semaphore is held; else it is let go of.
bool keptSemHeld() {
    if (keptRunSem == nullptr) return false;
    int rc = OsRequestResourceSem(keptRunSem, 0);
    if (rc == QRX_OS_TIMEOUT) return true;
    if (rc == 0) OsClearResourceSem(keptRunSem);
    OsCloseResourceSem(&keptRunSem);
    keptRunSem = nullptr;
    return false;
}

}  // namespace

int32_t q_qmgt_not_run() {
    QRXFuncTrace trace(qmanager::kComponent, kFunction, __FILE__, __LINE__);
    std::lock_guard<std::mutex> guard(keptMutex);
    if (keptSemHeld()) return 0;
    char name[sizeof runSemName];
    resolveRunSemName(name);

    void* sem = nullptr;
    int rc = OsOpenResourceSem(&sem, name);
    if (rc == QRX_OS_NOT_FOUND) {
        if (newCause(kNotFound))
            QMGT_TRACE(QMGT_RC_SEVERE, QMGT_RS_NOT_RUNNING, qmanager::kModuleChecks, kFunction, "OsOpenResourceSem",
                       "supervisor sem %s (Q_SEM_NAME_RUN) not found -> Qmgt server is not running ?!", name);
        return QMGT_RC_SEVERE;
    }
    if (rc != 0) {
        if (newCause(kOpenFailed))
            QMGT_TRACE(QMGT_RC_SEVERE, rc, qmanager::kModuleChecks, kFunction, "OsOpenResourceSem",
                       "real error opening supervisor sem %s (Q_SEM_NAME_RUN)", name);
        return QMGT_RC_SEVERE;
    }

    int32_t result;
    rc = OsRequestResourceSem(sem, 0);
    if (rc == QRX_OS_TIMEOUT) {
        result = 0;  // held: the server runs
    } else if (rc == 0) {
        if (int cleared = OsClearResourceSem(sem); cleared != 0)
            QMGT_TRACE(QMGT_RC_SEVERE, cleared, qmanager::kModuleChecks, kFunction, "OsClearResourceSem",
                       "error clearing supervisor sem %s (Q_SEM_NAME_RUN)", name);
        if (newCause(kNotBlocked))
            QMGT_TRACE(QMGT_RC_SEVERE, QMGT_RS_NOT_RUNNING, qmanager::kModuleChecks, kFunction, "OsRequestResourceSem",
                       "supervisor sem %s(Q_SEM_NAME_RUN) is not blocked -> Qmgt server is not running ?!", name);
        result = QMGT_RC_SEVERE;
    } else {
        if (newCause(kRequestFailed))
            QMGT_TRACE(QMGT_RC_SEVERE, rc, qmanager::kModuleChecks, kFunction, "OsRequestResourceSem",
                       "no timeout requesting supervisor sem %s (Q_SEM_NAME_RUN), but other error", name);
        result = QMGT_RC_SEVERE;
    }

    if (result == 0) {
        lastCause = kNoCause;
        keptRunSem = sem;
        return result;
    }
    if (int closed = OsCloseResourceSem(&sem); closed != 0)
        QMGT_TRACE(QMGT_RC_SEVERE, closed, qmanager::kModuleChecks, kFunction, "OsCloseResourceSem",
                   "error closing supervisor sem %s (Q_SEM_NAME_RUN)", name);
    return result;
}
