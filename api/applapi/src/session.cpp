// The API session: the application name, attach and detach with the user
// check of user and function management and the API queue list, the
// registration of a menu program, the call-trace convention and the entries
// kept for older callers.
#include "session.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ctltabls/ctltabls.h"
#include "daemnapi/daemnapi.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"
#include "mpfrmttr/mpapi.h"
#include "osfacet/osutil.h"
#include "profilib/environ.h"
#include "qmanager/qmanager.h"

namespace applapi {

namespace {

constexpr const char* kDaemonName = "applapi";
constexpr const char* kBasePurpose = "ZIBOL BASE";
constexpr int kActionAttach = 64;
constexpr int kActionDetach = 65;

bool failAllocation = false;

void upperCopy(char* target, const char* source, size_t count) {
    size_t i = 0;
    for (; i < count && source[i] != '\0'; ++i)
        target[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(source[i])));
    target[i] = '\0';
}

// The trace text of a refusal of user and function management, by the
// positive code; null for a result that is no refusal.
const char* refusalText(int32_t code) {
    switch (code) {
        case 415: return "API password does not match with your system password";
        case 414: return "API the ZIBOL system does not have root user authority";
        case 410: return "API no password defined for user in ZIBOL user maintenance";
        case 407: return "API userid is revoked";
        case 406: return "API password does not match with your ZIBOL password";
        case 217: return "API user has no API rights";
        case 216: return "API rights not approved";
        case 214: return "API userid not found";
        case 207: return "API control database was manipulated";
        default: return nullptr;
    }
}

void freeBuffers(ApiSession& s) {
    std::free(s.queueList);
    std::free(s.text);
    std::free(s.fieldArea);
    s.queueList = s.text = s.fieldArea = nullptr;
    s.queueCount = 0;
    s.queueListSize = 0;
}

// A refusal of the caller's attach is said on standard error as well as in
// the trace and user log, which the application's account may not read.
void sayRefusal(const char* userId, unsigned short code, const char* text) {
    std::fprintf(stderr, "%s: the attach of user %s was refused (%u): %s\n", session().applName, userId,
                 static_cast<unsigned>(code), text);
    std::fflush(stderr);
}

// A refused attach: logged off user and function management, signed off.
unsigned short giveUp(unsigned short code) {
    qrx_APILogoff();
    QRXDSignoff();
    return code;
}

}  // namespace

ApiSession& session() {
    static ApiSession s;
    return s;
}

unsigned short callRecord(const char* function, const std::string& text) {
    ApiSession& s = session();
    if (s.traceSwitch == 0) return 0;
    unsigned short rc = QRXProgTrace(kComponent, 1, s.applName, function, "", 0, 0, __FILE__, __LINE__, text.c_str());
    if (rc == 0) return 0;
    return rc == 12 ? QRX_API_NOT_AVAILABLE : QRX_API_TRACE_FAILED;
}

void failureRecord(const char* function, int rc, int reason, const std::string& text, int level) {
    QRXProgTrace(kComponent, level, session().applName, function, "", rc, reason, __FILE__, __LINE__, text.c_str());
}

void corruptedRecord(const char* function, const char* mrn) {
    std::string text = std::string("QRX3750 CRC error; Msg ") + std::string(mrn, boundedLength(mrn, 16)) +
                       " is corrupted";
    QRXDiagLog(session().applName, function, text.c_str(), kComponent, 'I', '.');
}

void prepareRequest(QMGTBUF* buf, uint16_t request) {
    ApiSession& s = session();
    std::memset(buf, 0, sizeof *buf);
    buf->request = request;
    qmgt_init_ca(buf->qmgtca, s.applName);
    std::memcpy(buf->truid, s.userId, sizeof buf->truid);
}

bool fncIsApiQueue(const char* queue) {
    ApiSession& s = session();
    // The list comes from another process: every name is read within the area.
    size_t at = 0;
    for (int32_t i = 0; s.queueList != nullptr && i < s.queueCount && at < s.queueListSize; ++i) {
        const size_t n = strnlen(s.queueList + at, s.queueListSize - at);
        if (n == std::strlen(queue) && std::strncmp(s.queueList + at, queue, n) == 0) return true;
        at += n + 1;
    }
    return false;
}

size_t boundedLength(const char* text, size_t limit) { return text ? strnlen(text, limit) : 0; }

bool reservedPrefix(const char* name) {
    static const char* const prefixes[] = {"TPZ", "tpz", "QRX", "qrx", "OZW", "ozw", "JOQ", "joq"};
    for (const char* p : prefixes)
        if (std::strncmp(name, p, 3) == 0) return true;
    return false;
}

bool validQueueName(const char* queue) { return queue != nullptr && queue[0] != '\0' && strnlen(queue, 9) <= 8; }

void failNextBufferAllocation() { failAllocation = true; }

bool takeBufferAllocationFailure() {
    bool fail = failAllocation;
    failAllocation = false;
    return fail;
}

}  // namespace applapi

using namespace applapi;

extern "C" {

unsigned short QRXSetAppl(const char* name) {
    ApiSession& s = session();
    if (s.applName[0] != '\0') return QRX_API_APPL_SET;
    if (name == nullptr || name[0] == '\0') return QRX_API_OK;
    if (boundedLength(name, 9) > 8) return QRX_API_APPL_TOO_LONG;
    if (reservedPrefix(name)) return QRX_API_RESERVED_PREFIX;
    upperCopy(s.applName, name, 8);
    return QRX_API_OK;
}

unsigned short QRXAttachReq(const char* user, const char* password, const char* type, const char* application) {
    ApiSession& s = session();
    s.requestedName[0] = '\0';
    if (application != nullptr) {
        std::strncpy(s.requestedName, application, 8);
        s.requestedName[8] = '\0';
    }
    return QRXAttach(user, password, type);
}

unsigned short QRXAttach(const char* user, const char* password, const char* type) {
    ApiSession& s = session();
    if (!s.daemonOpen) {
        if (QRXDOpen() != 0) return QRX_API_NOT_AVAILABLE;
        s.daemonOpen = true;
    }
    unsigned short signon = QRXDSignon(kDaemonName);
    if (signon != 0 || qrx_Environment() != 0) {
        QRXProgTrace(kComponent, 8, kDaemonName, "QRXAttach", "", signon, qrxdapi_reason, __FILE__, __LINE__,
                     ucaQRXDErrorMessage);
        // A registration that the environment step left behind is taken back.
        if (signon == 0) QRXDSignoff();
        return QRX_API_SIGNON_FAILED;
    }
    if (s.attached) return giveUp(QRX_API_ALREADY_ATTACHED);

    if (type == nullptr || boundedLength(type, 4) > 3 ||
        (std::strcmp(type, "USR") != 0 && std::strcmp(type, "MEN") != 0 && std::strcmp(type, "API") != 0))
        return giveUp(QRX_API_BAD_TYPE);
    std::strcpy(s.attachType, type);
    const bool menu = std::strcmp(type, "MEN") == 0;

    char userId[kNameSize] = "";
    if (menu) {
        if (unsigned short rc = qrx_APIGetUserid(); rc != 0) return giveUp(rc);
        std::snprintf(userId, sizeof userId, "%s", s.user->UserId);
        password = nullptr;
    } else {
        if (password != nullptr && boundedLength(password, 9) > 8) return giveUp(QRX_API_BAD_PASSWORD);
        if (user == nullptr || user[0] == '\0' || boundedLength(user, 9) > 8) return giveUp(QRX_API_BAD_USER);
        std::snprintf(userId, sizeof userId, "%s", user);
    }

    if (s.applName[0] == '\0') {
        if (s.requestedName[0] != '\0') {
            upperCopy(s.applName, s.requestedName, 8);
        } else {
            char own[8] = "";
            OsGetProgName(own, sizeof own);
            upperCopy(s.applName, own, 7);
            if (reservedPrefix(s.applName)) {
                s.applName[0] = '\0';
                return giveUp(QRX_API_RESERVED_PREFIX);
            }
        }
    }

    // The password never goes into the record.
    if (unsigned short rc = callRecord("QRXAttach", std::string("User: ") + userId + " Function: " + type); rc != 0)
        return giveUp(rc);

    if (unsigned short rc = fncGetAPIQueues(); rc != 0) return giveUp(rc);

    int32_t count = s.queueCount;
    int32_t result = UFMGetAPIQueueList(userId, password, menu ? "MENU" : "API", s.queueList, kQueueSlot * count,
                                        &count);
    if (result != 0) {
        freeBuffers(s);
        if (const char* text = refusalText(-result)) {
            failureRecord("QRXAttach", 8, -result, text);
            sayRefusal(userId, static_cast<unsigned short>(-result), text);
            if (userlog(kActionAttach, s.applName, s.attachType, userId,
                        "API: No Authorization for API user to attach to ZIBOL") != 0)
                return giveUp(QRX_API_NOT_AVAILABLE);
            return giveUp(static_cast<unsigned short>(-result));
        }
        failureRecord("QRXAttach", 12, result, "fatal error, API cannot get associated queue-list");
        return giveUp(QRX_API_FAILED);
    }
    s.queueCount = count;
    if (count == 0 && !menu) {
        freeBuffers(s);
        failureRecord("QRXAttach", 8, QRX_API_NO_API_QUEUE_ASSIGNED,
                      "There is no API queue assigned to the appropriate right");
        sayRefusal(userId, QRX_API_NO_API_QUEUE_ASSIGNED, "There is no API queue assigned to the appropriate right");
        return giveUp(QRX_API_NO_API_QUEUE_ASSIGNED);
    }
    if (userlog(kActionAttach, s.applName, s.attachType, userId, "API: API user authorized to attach to ZIBOL") != 0) {
        freeBuffers(s);
        return giveUp(QRX_API_NOT_AVAILABLE);
    }

    std::memcpy(s.userId, userId, sizeof s.userId);
    std::memset(&s.request, 0, sizeof s.request);
    qmgt_init_ca(s.request.qmgtca, s.applName);
    int32_t rc = qmgt_attach(&s.request.qmgtca);
    if (rc > QMGT_RC_WARNING) {
        const int32_t reason = s.request.qmgtca.reason;
        unsigned short code = QRX_API_FAILED;
        const char* text = "QMGT Attach failed";
        if (reason == QMGT_RS_NOT_RUNNING) {
            code = QRX_API_NOT_AVAILABLE;
            text = "QMGT not running";
        } else if (reason == QMGT_RS_MAX_PIPES) {
            code = QRX_API_MAX_REQUESTERS;
            text = "QMGT maximum of parallel attach requests reached";
        } else if (reason == QMGT_RS_ENTRY_EXISTS) {
            code = QRX_API_ALREADY_ATTACHED;
            text = "QMGT API already attached";
        }
        failureRecord("QRXAttach", rc, reason, text);
        freeBuffers(s);
        return giveUp(code);
    }

    s.attached = true;
    s.messageState = STATE_NONE;
    s.keyRead = false;
    if (!takeBufferAllocationFailure()) {
        s.text = static_cast<char*>(std::calloc(1, QRX_API_TEXT_SIZE));
        s.fieldArea = static_cast<char*>(std::calloc(1, QRX_API_FIELD_AREA_SIZE));
    }
    if (s.text == nullptr || s.fieldArea == nullptr) {
        // Queue management accepted the name: it is given back at once, so
        // that the name may attach again.
        failureRecord("QRXAttach", 6, 0, "Not enough memory available");
        qmgt_detach(QMGT_NULL, &s.request.qmgtca);
        s.attached = false;
        freeBuffers(s);
        return giveUp(QRX_API_NO_MEMORY);
    }
    return QRX_API_OK;
}

unsigned short QRXDetach() {
    ApiSession& s = session();
    unsigned short result = callRecord("QRXDetach", "no parameter");
    if (result == 0) {
        if (!s.attached) {
            result = QRX_API_NOT_ATTACHED;
        } else if (s.messageState == STATE_LOCKED || s.messageState == STATE_CREATED) {
            result = QRX_API_MESSAGE_PENDING;
        } else {
            s.attached = false;
            s.messageState = STATE_NONE;
            s.keyRead = false;
            freeBuffers(s);
            qmgt_init_ca(s.request.qmgtca, s.applName);
            int32_t rc = qmgt_detach(QMGT_NULL, &s.request.qmgtca);
            if (rc >= QMGT_RC_WARNING) {
                const int32_t reason = s.request.qmgtca.reason;
                if (reason == QMGT_RS_NOT_RUNNING) {
                    failureRecord("QRXDetach", rc, reason, "QMGT not running");
                    result = QRX_API_NOT_AVAILABLE;
                } else {
                    failureRecord("QRXDetach", rc, reason, "QMGT detach failed");
                    result = QRX_API_DETACH_INCOMPLETE;
                }
            } else {
                std::memset(&s.request, 0, sizeof s.request);
                if (userlog(kActionDetach, s.applName, "QRXDetach", s.userId, "API: Application detached") != 0)
                    result = QRX_API_NOT_AVAILABLE;
            }
            if (qrx_APILogoff() != 0) result = QRX_API_DETACH_INCOMPLETE;
        }
    }
    QRXDSignoff();
    QRX_MP_CleanUp();
    return result;
}

unsigned short QRXStartAPPC(const char* name) { return QRXSetAppl(name) == 0 ? 0 : 2; }
unsigned short QRXRestartAPPC(const char* name) { return QRXSetAppl(name) == 0 ? 0 : 2; }
unsigned short QRXEndAPPC() { return 0; }
unsigned short QRXGetReason() { return 0; }
void QRXSetProfile(const char*) {}
void QRXSetSecurity(const char*, const char*) {}
void QRXSetTestEnv(const char*) {}

unsigned short qrx_APIGetUserid() {
    ApiSession& s = session();
    s.user = static_cast<UFMUserData*>(std::calloc(1, sizeof(UFMUserData)));
    if (s.user == nullptr) {
        failureRecord("qrx_APIGetUserid", QRX_API_NO_MEMORY, 0, "Not enough memory available");
        return QRX_API_NO_MEMORY;
    }
    int32_t rc = UFMNotifyUser(s.user);
    if (rc != 0) {
        failureRecord("qrx_APIGetUserid", QRX_API_NOTIFY_FAILED, rc, "Notifying the user failed");
        std::free(s.user);
        s.user = nullptr;
        return QRX_API_NOTIFY_FAILED;
    }
    s.userNotified = true;
    return QRX_API_OK;
}

unsigned short qrx_APILogoff() {
    ApiSession& s = session();
    int32_t rc = 0;
    if (s.userNotified && s.user != nullptr) {
        rc = UFMQuit(s.user);
        if (rc != 0) {
            char text[80];
            std::snprintf(text, sizeof text, "UFMQuit (pUser = (%s, %d)) failed", s.user->UserId,
                          static_cast<int>(s.user->pid));
            failureRecord("qrx_APILogoff", rc, 0, text);
        }
    }
    std::free(s.user);
    s.user = nullptr;
    s.userNotified = false;
    return static_cast<unsigned short>(rc);
}

unsigned short qrx_APICheckAttach(int32_t* attached) {
    if (unsigned short rc = callRecord("qrx_APICheckAttach", ""); rc != 0) return rc;
    *attached = session().attached ? 1 : 0;
    return 0;
}

unsigned short qrx_APITracelevel(int32_t* trace) {
    if (unsigned short rc = callRecord("qrx_APITracelevel", ""); rc != 0) return rc;
    *trace = session().traceSwitch;
    return 0;
}

unsigned short qrx_APICheckZibolUp(int32_t* up) {
    if (unsigned short rc = callRecord("qrx_APICheckZibolUp", ""); rc != 0) return rc;
    *up = session().daemonOpen ? 1 : 0;
    return 0;
}

unsigned short fncGetAPIQueues() {
    ApiSession& s = session();
    RCODES rc{};
    BTProductRec product{};
    char purpose[35] = {};
    std::strcpy(purpose, kBasePurpose);
    if (BTAccess(TID_PRODUCTS, &product, 2, purpose, &rc) != 0) {
        failureRecord("fncGetAPIQueues", rc.code, 0, "BTAccess failed");
        return QRX_API_FAILED;
    }
    uint16_t count = 0;
    if (BTGetGroupQCount(kBasePurpose, 1, &count, &rc) != 0) {
        failureRecord("fncGetAPIQueues", rc.code, 0, "BTGetGroupQCount failed");
        return QRX_API_FAILED;
    }
    if (count == 0) {
        failureRecord("fncGetAPIQueues", QRX_API_NO_API_QUEUE_DEFINED, 0, "There is no API queue defined ");
        return QRX_API_NO_API_QUEUE_DEFINED;
    }
    std::free(s.queueList);
    s.queueList = static_cast<char*>(std::calloc(count, kQueueSlot));
    if (s.queueList == nullptr) {
        s.queueCount = 0;
        s.queueListSize = 0;
        failureRecord("fncGetAPIQueues", QRX_API_NO_MEMORY, 0, "Not enough memory available");
        return QRX_API_NO_MEMORY;
    }
    s.queueCount = count;
    s.queueListSize = static_cast<size_t>(count) * kQueueSlot;
    return QRX_API_OK;
}

}  // extern "C"
