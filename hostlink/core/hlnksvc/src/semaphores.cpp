// The semaphores of the AS processes: wrappers on the operating-system
// layer's named semaphores, and the per-ASP semaphores and run resource of
// the senders, named through the daemon.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "daemnapi/daemnapi.h"
#include "daemnapi/protocol.h"
#include "dmnobjts/osfuncs.h"
#include "hlnksvc/hlnksvc.h"
#include "loglibry/loglibry.h"
#include "osfacet/osbase.h"

int32_t ozwsem_reason = 0;
char Sem_Ctl_File[120];
void* SemHandle_Ctl_File = nullptr;

namespace {

constexpr const char* kCtlFileAlias = "OZWOR_CNTRLFILE_SEMA";
constexpr const char* kRunInvAlias = "OZWOR_RUN_INV_SEMA";
constexpr const char* kRunAlias = "OZWOR_RUN_SEMA";
constexpr unsigned short kReserve = 1;

char runInvName[120];
void* runInvHandle = nullptr;
char runName[120];

// A trace entry of the semaphore layer: message 8001 for level 4 (success)
// and 8050 otherwise, with the text that names the call.
void semTrace(int level, const char* function, int rc, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void semTrace(int level, const char* function, int rc, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    WritePlog(level, function, level == 4 ? 8001 : 8050, rc, text);
}

// The create-or-open of both kinds. The layer's create also opens a
// semaphore that exists without telling so, so an open comes first and only a
// name not found is created; a create that reports "exists" and an open that
// finds the name gone try again, at most twice more.
int32_t createOpen(const char* name, void** handle, int32_t* created, bool event) {
    const char* createText = event ? "OsCreateEventSem(); SemName=%s, rc=%ld" : "OsCreateResourceSem(); SemName=%s, rc=%ld";
    const char* openText = event ? "OsOpenEventSem(); SemName=%s, rc=%ld" : "OsOpenResourceSem(); SemName=%s, rc=%ld";
    *created = 0;
    const char* failed = openText;
    for (int attempt = 0; attempt < 3; ++attempt) {
        int rc = event ? OsOpenEventSem(handle, name) : OsOpenResourceSem(handle, name);
        ozwsem_reason = rc;
        if (rc == 0) return 0;
        if (rc != QRX_OS_NOT_FOUND) {
            failed = openText;
            break;
        }
        rc = event ? OsCreateEventSem(handle, name) : OsCreateResourceSem(0, handle, name);
        ozwsem_reason = rc;
        if (rc == 0) {
            *created = 1;
            semTrace(4, "CreateOpenSem", 0, createText, name, 0L);
            return 0;
        }
        failed = createText;
        if (rc != QRX_OS_EXISTS) break;
    }
    semTrace(1, "CreateOpenSem", 8, failed, name, static_cast<long>(ozwsem_reason));
    return 8;
}

// One call of the layer: its result into ozwsem_reason, traced; 0 or 8.
int32_t result(int rc, const char* function, const char* text, const char* name) {
    ozwsem_reason = rc;
    if (rc == 0) {
        semTrace(4, function, 0, text, name, 0L);
        return 0;
    }
    semTrace(1, function, 8, text, name, static_cast<long>(rc));
    return 8;
}

}  // namespace

int32_t CreateOpenSem(const char* name, void** handle, int32_t* created) {
    return createOpen(name, handle, created, false);
}
int32_t OpenSem(const char* name, void** handle) {
    return result(OsOpenResourceSem(handle, name), "OpenSem", "OsOpenResourceSem(); SemName=%s, rc=%ld", name);
}
int32_t RequestSem(const char* name, void* handle) {
    return result(OsRequestResourceSem(handle, -1), "RequestSem", "OsRequestResourceSem(); SemAlias=%s, rc=%ld", name);
}
int32_t ClearSem(const char* name, void* handle) {
    return result(OsClearResourceSem(handle), "ClearSem", "OsClearResourceSem(); SemAlias=%s, rc=%ld", name);
}
int32_t CloseSem(const char* name, void** handle) {
    return result(OsCloseResourceSem(handle), "CloseSem", "OsCloseResourceSem(); SemAlias=%s, rc=%ld", name);
}
int32_t CreateOpenEventSem(const char* name, void** handle, int32_t* created) {
    return createOpen(name, handle, created, true);
}
int32_t OpenEventSem(const char* name, void** handle) {
    return result(OsOpenEventSem(handle, name), "OpenEventSem", "OsOpenEventSem(); SemName=%s, rc=%ld", name);
}
int32_t CloseEventSem(const char* name, void** handle) {
    return result(OsCloseEventSem(handle), "CloseEventSem", "OsCloseEventSem(); SemAlias=%s, rc=%ld", name);
}
int32_t SetEventSem(const char* name, void* handle) {
    return result(OsSetEventSem(handle), "SetEventSem", "OsSetEventSem(); SemAlias=%s, rc=%ld", name);
}
int32_t ClearEventSem(const char* name, void* handle) {
    return result(OsClearEventSem(handle), "ClearEventSem", "OsClearEventSem(); SemAlias=%s, rc=%ld", name);
}
int32_t WaitEventSem(const char* name, void* handle) {
    return result(OsWaitEventSem(handle, -1), "WaitEventSem", "OsWaitEventSem(); SemAlias=%s, rc=%ld", name);
}

namespace {

// Resolves the per-ASP alias with reservation and creates or opens the
// semaphore: 4 when another process holds the name.
int32_t createAspSema(const char* alias, const char* asp, char* name, void** handle, const char* function) {
    unsigned short rc = QRXDGetName(alias, name, kReserve, asp);
    if (rc != 0) {
        ozwsem_reason = static_cast<int32_t>(qrxdapi_reason);
        if (qrxdapi_reason == QRXD_RC_NAME_REGISTERED) {
            semTrace(1, function, 4, "Sema is already owned by another process; SemName=%s, rc=%d, rs=%d", name,
                     rc, static_cast<int>(qrxdapi_reason));
            return 4;
        }
        semTrace(1, function, rc, "QRXDGetName(); rc=%d, rs=%d, ALIAS=%s, ext.=%s", rc,
                 static_cast<int>(qrxdapi_reason), alias, asp);
        return rc;
    }
    void* local = nullptr;
    int32_t created = 0;
    int32_t r = CreateOpenSem(name, handle != nullptr ? handle : &local, &created);
    if (handle == nullptr) {
        if (r == 0) semTrace(4, function, r, "CreateOpenSem(); rc=%d, SemName=%s", r, name);
        else semTrace(1, function, r, "Sema is already created by another process; SemName=%s, rc=%d, rs=%d", name,
                      r, ozwsem_reason);
        return r;
    }
    if (r != 0) semTrace(2, function, r, "CreateOpenSem(); rc=%d, SemName=%s", r, name);
    else if (!created)
        semTrace(1, function, r, "Sema is already created by another process; SemName=%s, rc=%d, rs=%d", name, r,
                 ozwsem_reason);
    return r;
}

int32_t initAspSema(const char* alias, const char* asp, char* name, void** handle, const char* function) {
    unsigned short rc = QRXDGetName(alias, name, 0, asp);
    if (rc != 0) {
        ozwsem_reason = static_cast<int32_t>(qrxdapi_reason);
        semTrace(1, function, rc, "QRXDGetName(); rc=%ld, rs=%ld, ALIAS=%s", static_cast<long>(rc),
                 static_cast<long>(qrxdapi_reason), alias);
    }
    return OpenSem(name, handle);
}

}  // namespace

int32_t CreateCtlfileSema(const char* asp) {
    char name[120] = "";
    return createAspSema(kCtlFileAlias, asp, name, nullptr, "CreateCtlfileSema");
}

int32_t CreateRunInvSema(const char* asp) {
    return createAspSema(kRunInvAlias, asp, runInvName, &runInvHandle, "CreateRunInvSema");
}

int32_t InitCtlfileSema(char* name, void** handle, const char* asp) {
    return initAspSema(kCtlFileAlias, asp, name, handle, "InitCtlfileSema");
}

int32_t InitRunInvSema(const char* asp) {
    return initAspSema(kRunInvAlias, asp, runInvName, &runInvHandle, "InitRunInvSema");
}

int32_t WaitForSemRunInv() {
    int32_t rc = RequestSem(runInvName, runInvHandle);
    if (rc != 0) semTrace(2, "WaitForSemRunInv", rc, "RequestSem(); SemName=%s, rc=%ld", runInvName, static_cast<long>(rc));
    return rc;
}

int32_t ClearSemRunSemInv() {
    int32_t rc = ClearSem(runInvName, runInvHandle);
    if (rc != 0) semTrace(2, "ClearSemRunSemInv", rc, "ClearSem(); SemName=%s, rc=%ld", runInvName, static_cast<long>(rc));
    return rc;
}

int32_t CloseSemRunSemInv() {
    int32_t rc = CloseSem(runInvName, &runInvHandle);
    if (rc != 0) semTrace(2, "CloseSemRunSemInv", rc, "CloseSem(); SemName=%s, rc=%ld", runInvName, static_cast<long>(rc));
    return rc;
}

int32_t CheckIfSenderAlreadyStarted(const char* asp) {
    unsigned short rc = QRXDGetName(kRunAlias, runName, kReserve, asp);
    if (rc == 0) return 0;
    if (qrxdapi_reason == QRXD_RC_NAME_REGISTERED) {
        semTrace(4, "CheckIfSenderAlreadyStarted", -1, "Sender [local ASP=%s] is already started; SemName=%s, rc=%d, rs=%d",
                 asp, runName, rc, static_cast<int>(qrxdapi_reason));
        return -1;
    }
    semTrace(1, "CheckIfSenderAlreadyStarted", rc, "QRXDGetName(); rc=%d, rs=%d, ALIAS=%s", rc,
             static_cast<int>(qrxdapi_reason), kRunAlias);
    return rc;
}

int32_t DeclareSenderStopped(const char* asp) {
    unsigned short rc = QRXDFreeResource(kRunAlias, asp);
    if (rc != 0)
        semTrace(2, "DeclareSenderStopped", rc, "QRXDFreeResource(); rc=%d, rs=%d, ALIAS=%s, ASP=%s", rc,
                 static_cast<int>(qrxdapi_reason), kRunAlias, asp);
    return rc;
}
