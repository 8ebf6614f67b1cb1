// The name rule of queue management's objects and its resource and event
// semaphores, over the instance-aware objects of the platform layer.
#include <cstring>

#include "daemnapi/daemnapi.h"
#include "dmnobjts/osfuncs.h"
#include "fnctrace/fnctrace.h"
#include "qintern.h"
#include "qmanager/qmgtbuf.h"
#include "qmanager/qobjects.h"

namespace {

// Turns an alias into a platform object name and creates or opens resource and event semaphores
// under it. The create and open functions go through resolveForSem and q_get_name, then pass the
// resolved name to an Os* call together with the caller's handle. The functions that work on a
// handle refuse a null one with QMGT_NULL_HANDLE and otherwise return the platform call's code. No
// state is kept here between calls: the handle stays with the caller, who has to close it.
constexpr int kLookupFailed = 8;

// Resolves name for a semaphore function; a failed look-up is written to the
// trace of "ZUSYS" with the catalogue's text for it.
int resolveForSem(const char* name, int mode, const char* function, char* out) {
    // out must hold QMGT_OBJ_NAME_SIZE bytes, because q_get_name checks against that constant and
    // is told no size.
    int rc = q_get_name(name, nullptr, mode, out);
    if (rc == 0) return 0;
    QRXLog("ZUSYS", QMGT_RC_ERROR, rc, "msgcatplug", 4023, QRX_LOG_TRACE, 1, qmanager::kModuleObjects, function,
           "QRXDGetName", __FILE__, __LINE__, nullptr, name);
    // Callers see 8 whatever the look-up returned; the real code is only in the trace.
    return kLookupFailed;
}

}  // namespace

// Once both pointers have passed the null check, name is emptied, so a later failure leaves an
// empty string and not a partial name.
int q_get_name(const char* alias, const char* appendix, int mode, char* name) {
    if (alias == nullptr || name == nullptr) return QRXD_RS_BAD_ARGUMENT;
    name[0] = '\0';
    // A slash marks a finished object name: the daemon is not asked and mode plays no part. Alias
    // "/a" with appendix "b" gives "/ab".
    if (std::strchr(alias, '/') != nullptr) {
        size_t n = std::strlen(alias) + (appendix ? std::strlen(appendix) : 0);
        // n leaves out the terminator, so a length equal to the buffer size is already too long.
        // Names are refused, not cut, since a cut one could denote another object.
        if (n >= QMGT_OBJ_NAME_SIZE) return QRXD_RS_BAD_ARGUMENT;
        std::strcpy(name, alias);
        if (appendix) std::strcat(name, appendix);
        return 0;
    }
    // The daemon API writes a name buffer of its full reply width.
    char resolved[QRXD_RETURN_STRING_SIZE] = {};
    int rc = QRXDGetName(alias, resolved, static_cast<unsigned short>(mode), appendix);
    if (rc != 0) return rc;
    // Bounds the strlen below even if the reply fills the whole buffer.
    resolved[sizeof resolved - 1] = '\0';
    if (std::strlen(resolved) >= QMGT_OBJ_NAME_SIZE) return QRXD_RS_BAD_ARGUMENT;
    std::strcpy(name, resolved);
    return 0;
}

int q_create_sem(const char* name, void** handle) {
    QRXFuncTrace trace(qmanager::kComponent, "q_create_sem", __FILE__, __LINE__);
    if (handle == nullptr) return QMGT_NULL_HANDLE;
    *handle = nullptr;
    char object[QMGT_OBJ_NAME_SIZE];
    // *handle is already null here, so a failed look-up leaves the caller nothing to close.
    if (int rc = resolveForSem(name, QMGT_NAME_CREATE, "q_create_sem", object); rc != 0) return rc;
    return OsCreateResourceSem(0, handle, object);
}

int q_open_sem(void** handle, const char* name) {
    QRXFuncTrace trace(qmanager::kComponent, "q_open_sem", __FILE__, __LINE__);
    if (handle == nullptr) return QMGT_NULL_HANDLE;
    *handle = nullptr;
    char object[QMGT_OBJ_NAME_SIZE];
    if (int rc = resolveForSem(name, QMGT_NAME_OPEN, "q_open_sem", object); rc != 0) return rc;
    return OsOpenResourceSem(handle, object);
}

int q_sem_request(void* handle, long milliseconds) {
    if (handle == nullptr) return QMGT_NULL_HANDLE;
    return OsRequestResourceSem(handle, static_cast<int>(milliseconds));
}

// This is the release that ends another program's wait; the supervisor uses it to report a command
// as done.
int q_clear_sem(void* handle) {
    if (handle == nullptr) return QMGT_NULL_HANDLE;
    return OsClearResourceSem(handle);
}

int q_sem_close(void** handle) {
    if (handle == nullptr || *handle == nullptr) return QMGT_NULL_HANDLE;
    return OsCloseResourceSem(handle);
}

int q_create_event_sem(const char* name, void** handle) {
    QRXFuncTrace trace(qmanager::kComponent, "q_create_event_sem", __FILE__, __LINE__);
    if (handle == nullptr) return QMGT_NULL_HANDLE;
    *handle = nullptr;
    char object[QMGT_OBJ_NAME_SIZE];
    if (int rc = resolveForSem(name, QMGT_NAME_CREATE, "q_create_event_sem", object); rc != 0) return rc;
    return OsCreateEventSem(handle, object);
}

int q_open_event_sem(void** handle, const char* name) {
    QRXFuncTrace trace(qmanager::kComponent, "q_open_event_sem", __FILE__, __LINE__);
    if (handle == nullptr) return QMGT_NULL_HANDLE;
    *handle = nullptr;
    char object[QMGT_OBJ_NAME_SIZE];
    if (int rc = resolveForSem(name, QMGT_NAME_OPEN, "q_open_event_sem", object); rc != 0) return rc;
    return OsOpenEventSem(handle, object);
}

// The second argument is ignored.
int q_set_event_sem(void* handle, long) {
    if (handle == nullptr) return QMGT_NULL_HANDLE;
    return OsSetEventSem(handle);
}

int q_clear_event_sem(void* handle) {
    if (handle == nullptr) return QMGT_NULL_HANDLE;
    return OsClearEventSem(handle);
}

int q_wait_event_sem(void* handle, long milliseconds) {
    if (handle == nullptr) return QMGT_NULL_HANDLE;
    return OsWaitEventSem(handle, static_cast<int>(milliseconds));
}

int q_close_event_sem(void** handle) {
    if (handle == nullptr || *handle == nullptr) return QMGT_NULL_HANDLE;
    return OsCloseEventSem(handle);
}

int q_init_pipe_sem(const char* name, void** handle) {
    QRXFuncTrace trace(qmanager::kComponent, "q_init_pipe_sem", __FILE__, __LINE__);
    if (handle == nullptr) return QMGT_NULL_HANDLE;
    int rc = q_create_sem(name, handle);
    if (rc != 0) {
        QMGT_TRACE(QMGT_RC_SEVERE, rc, qmanager::kModuleObjects, "q_init_pipe_sem", "q_create_sem",
                   "cannot create the semaphore %s", name);
        return QMGT_RC_SEVERE;
    }
    // Requested straight after creation, so that the caller already holds the semaphore when it
    // gets the handle.
    rc = q_sem_request(*handle, 0);
    if (rc != 0) {
        QMGT_TRACE(QMGT_RC_SEVERE, rc, qmanager::kModuleObjects, "q_init_pipe_sem", "q_sem_request",
                   "cannot request the semaphore %s", name);
        // The caller gets only an error, so the semaphore just created is closed here; the
        // request's code was traced before.
        q_sem_close(handle);
        return QMGT_RC_SEVERE;
    }
    return 0;
}
