// Services besides the current message: the number of messages in a queue,
// named event semaphores of the instance to wait on for new messages, the
// API trace switch with the program's own trace and diagnosis records, and
// the test of a user right.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "ctltabls/ctltabls.h"
#include "daemnapi/daemnapi.h"
#include "dmnobjts/dmnobjts.h"
#include "loglibry/loglibry.h"
#include "osfacet/kernelobj.h"
#include "osfacet/msgcat.h"
#include "osfacet/osutil.h"
#include "qmanager/qmanager.h"
#include "session.h"

using namespace applapi;

namespace {

constexpr const char* kAlarmAlias = "ALARM_SEMA";
constexpr const char* kLogModule = "applapi";
// The longest text of the program's own records; longer ones are cut there.
constexpr size_t kRecordText = 241;

// The handle set: the event semaphores this process created or opened
// through the API, under 32-bit ids (never addresses, so that a handle fits
// the u32 fields of the remote API). It lives as long as the library.
struct HandleSet {
    std::map<uint32_t, std::unique_ptr<QRXDOSEventSema>> events;
    uint32_t next = 1;
};

HandleSet& handles() {
    static HandleSet set;
    return set;
}

QRXDOSEventSema* member(uint32_t handle) {
    auto it = handles().events.find(handle);
    return handle != 0 && it != handles().events.end() ? it->second.get() : nullptr;
}

bool openDaemon() {
    ApiSession& s = session();
    if (s.daemonOpen) return true;
    if (QRXDOpen() != 0) return false;
    s.daemonOpen = true;
    return true;
}

// A semaphore name becomes part of an object name: letters, digits, '_',
// '-' and '.', not beginning with '.'.
bool validSemName(const char* name) {
    if (name == nullptr || name[0] == '.') return false;
    for (const char* p = name; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (!std::isalnum(c) && c != '_' && c != '-' && c != '.') return false;
    }
    return true;
}

// A semaphore failure in the log: the catalogue text of number with the
// name and, for the messages that show it, the code.
void semLog(int level, const char* function, int number, int code, const char* name, bool withCode) {
    char text[QRX_MSG_BUFFER_SIZE] = "";
    if (withCode)
        QRXGetMessage("msgcatplug", text, number, name, code);
    else
        QRXGetMessage("msgcatplug", text, number, name);
    QRXProgTrace("     ", level, kLogModule, function, "", 8, code, __FILE__, __LINE__, text);
}

// The text cut after its first kRecordText characters, in a copy: the
// caller's text is never written to.
std::string recordText(const char* text) {
    return text == nullptr ? std::string() : std::string(text, strnlen(text, kRecordText));
}

unsigned short traceResult(unsigned short rc) {
    return rc == 0 ? QRX_API_OK : rc == 12 ? QRX_API_NOT_AVAILABLE : QRX_API_TRACE_FAILED;
}

unsigned short semCall(const char* function, uint32_t* handle, const char* name, bool create) {
    if (handle != nullptr) *handle = 0;
    if (!openDaemon()) return QRX_API_NOT_AVAILABLE;
    if (unsigned short rc = callRecord(function, std::string("SemName: ") + (name ? name : "")); rc != 0) return rc;
    if (!validSemName(name)) return QRX_API_SEM_BAD_NAME;
    char real[128] = "";
    if (unsigned short rc = QRXDGetName(kAlarmAlias, real, create ? 4 : 0, name); rc != 0) {
        semLog(1, function, 4023, qrxdapi_reason, kAlarmAlias, false);
        return static_cast<unsigned short>(qrxdapi_reason != 0 ? qrxdapi_reason : rc);
    }
    auto event = std::make_unique<QRXDOSEventSema>();
    long rc = 0;
    if (create) {
        // The layer's create opens an existing semaphore of the name; the
        // API tells the creator that it exists already.
        QRXDOSEventSema existing;
        if (existing.open(real) == 0) {
            existing.close();
            rc = QRX_API_SEM_EXISTS;
        }
    }
    if (rc == 0) rc = create ? event->create(real) : event->open(real);
    if (rc != 0) {
        long code = rc;
        if (create) {
            if (rc == 255 || rc == 502 || rc == 804) code = QRX_API_SEM_FAILED;
            if (rc == 907) code = QRX_API_SEM_BAD_NAME;
        } else if (rc == 101 || rc == 255 || rc == 501 || rc == 804 || rc == 916) {
            code = QRX_API_SEM_FAILED;
        }
        semLog(1, function, create ? 4114 : 4120, static_cast<int>(rc), real, true);
        return static_cast<unsigned short>(code);
    }
    HandleSet& set = handles();
    const uint32_t id = set.next++;
    set.events.emplace(id, std::move(event));
    if (handle != nullptr) *handle = id;
    if (session().traceSwitch != 0) {
        char text[160];
        std::snprintf(text, sizeof text, "SemName: %s, SemHandle: %u", name, id);
        QRXProgTrace(kComponent, 1, session().applName, function, "", 0, 0, __FILE__, __LINE__, text);
    }
    return QRX_API_OK;
}

struct Right {
    const char* name;
    int32_t id;
};
const Right kRights[] = {{"User right 1", 4001}, {"User right 2", 4101}, {"User right 3", 4201},
                         {"User right 4", 4301}, {"User right 5", 4401}, {"User right 6", 4501},
                         {"User right 7", 4601}, {"User right 8", 4602}, {"User right 9", 4701},
                         {"User right 10", 4702}};

}  // namespace

extern "C" {

unsigned short QRXQueryQueueEx(const char* queue, int32_t* count) {
    ApiSession& s = session();
    if (count != nullptr) *count = 0;
    if (queue == nullptr || queue[0] == '\0' || strnlen(queue, 9) > 8) return QRX_API_BAD_QUEUE;
    if (unsigned short rc = callRecord("QRXQueryQueue", std::string("QueueID: ") + queue); rc != 0) return rc;
    if (!s.attached) return QRX_API_NOT_ATTACHED;
    BTNameRec name{};
    RCODES codes{};
    char key[9] = {};
    std::memcpy(key, queue, strnlen(queue, 8));
    if (BTAccess(TID_NAMES, &name, 3, key, &codes) != 0) {
        if (codes.code == 614 || codes.code == 615) return QRX_API_QUEUE_NOT_ALLOWED;
        QRXProgTrace("     ", 1, s.applName, "QRXQueryQueue", "", 12, codes.code, __FILE__, __LINE__,
                     (std::string("BTACCESS: ") + queue).c_str());
        return QRX_API_FAILED;
    }
    if (name.kind != BT_NAME_QUEUE) return QRX_API_QUEUE_NOT_ALLOWED;
    std::unique_ptr<QMGTBUF, decltype(&std::free)> buf(static_cast<QMGTBUF*>(std::malloc(sizeof(QMGTBUF))),
                                                       &std::free);
    if (!buf) return QRX_API_NO_MEMORY;
    prepareRequest(buf.get(), QMGT_STATUS);
    std::memcpy(buf->queues, key, sizeof key);
    int32_t rc = qmgt(buf.get());
    if (rc > QMGT_RC_WARNING) {
        const int32_t reason = buf->qmgtca.reason;
        if (reason == QMGT_RS_NOT_RUNNING) {
            failureRecord("QRXQueryQueue", rc, reason, "QMGT not running");
            return QRX_API_NOT_AVAILABLE;
        }
        failureRecord("QRXQueryQueue", rc, reason, "no QRXQueryQueue processing ");
        return QRX_API_FAILED;
    }
    if (count != nullptr) *count = buf->qmgtstat.messages;
    return QRX_API_OK;
}

unsigned short QRXQueryQueue(const char* queue, int16_t* count) {
    int32_t n = 0;
    unsigned short rc = QRXQueryQueueEx(queue, &n);
    if (count != nullptr) *count = n >= 65536 ? static_cast<int16_t>(-1) : static_cast<int16_t>(n);
    return rc;
}

unsigned short QRXCreateSem(uint32_t* handle, const char* name) { return semCall("QRXCreateSem", handle, name, true); }

unsigned short QRXOpenSem(uint32_t* handle, const char* name) { return semCall("QRXOpenSem", handle, name, false); }

unsigned short QRXCloseSem(uint32_t handle) {
    if (unsigned short rc = callRecord("QRXCloseSem", "SemHandle: " + std::to_string(handle)); rc != 0) return rc;
    QRXDOSEventSema* event = member(handle);
    if (event == nullptr) return QRX_API_SEM_FAILED;
    long rc = event->close();
    if (rc != 0) {
        semLog(1, "QRXCloseSem", 4112, static_cast<int>(rc), kAlarmAlias, false);
        return static_cast<unsigned short>(rc == 255 || rc == 903 ? static_cast<long>(QRX_API_SEM_FAILED) : rc);
    }
    handles().events.erase(handle);
    return QRX_API_OK;
}

unsigned short QRXSetSem(uint32_t handle) {
    if (unsigned short rc = callRecord("QRXSetSem", "SemHandle: " + std::to_string(handle)); rc != 0) return rc;
    QRXDOSEventSema* event = member(handle);
    if (event == nullptr) return QRX_API_SEM_FAILED;
    if (long rc = event->set(); rc != 0) {
        semLog(1, "QRXSetSem", 4115, static_cast<int>(rc), kAlarmAlias, true);
        return QRX_API_SEM_FAILED;
    }
    return QRX_API_OK;
}

unsigned short QRXClearSem(uint32_t handle) {
    if (unsigned short rc = callRecord("QRXClearSem", "SemHandle: " + std::to_string(handle)); rc != 0) return rc;
    QRXDOSEventSema* event = member(handle);
    if (event == nullptr) return QRX_API_SEM_FAILED;
    if (long rc = event->clear(); rc != 0) {
        semLog(1, "QRXClearSem", 4119, static_cast<int>(rc), kAlarmAlias, false);
        return QRX_API_SEM_FAILED;
    }
    return QRX_API_OK;
}

unsigned short QRXSemWaitHandle(uint32_t handle, void** waitHandle) {
    if (waitHandle == nullptr) return QRX_API_SEM_FAILED;
    QRXDOSEventSema* event = member(handle);
    *waitHandle = event ? event->getHandle() : nullptr;
    return *waitHandle ? QRX_API_OK : QRX_API_SEM_FAILED;
}

unsigned short QRXWaitSemList(unsigned short* index, int32_t timeout, ...) {
    QRXOSMultiSema set;
    std::string text = "SemHandle: ";
    bool allKnown = true;
    va_list args;
    va_start(args, timeout);
    for (int n = 0;; ++n) {
        const uint32_t handle = va_arg(args, uint32_t);
        if (handle == 0) break;
        text += std::to_string(handle) + " ";
        QRXDOSEventSema* event = member(handle);
        if (event == nullptr || n >= QRXOSMultiSema::maxWaitHandles || set.add(*event) != 0) {
            text += "is errorneous  ";
            allKnown = false;
        }
    }
    va_end(args);
    if (unsigned short rc = callRecord("QRXWaitSemList", text); rc != 0) return rc;
    if (!allKnown) return QRX_API_SEM_FAILED;
    long which = -1;
    if (set.waitOne(timeout, which) == nullptr) {
        const long rc = set.getLastError();
        semLog(rc == QRX_API_TIMEOUT ? 4 : 1, "QRXWaitSemList", 4122, static_cast<int>(rc), kAlarmAlias, true);
        return rc == QRX_API_TIMEOUT ? QRX_API_TIMEOUT : QRX_API_SEM_FAILED;
    }
    if (index != nullptr) *index = static_cast<unsigned short>(which);
    return QRX_API_OK;
}

unsigned short QRXTrace(unsigned short on) {
    ApiSession& s = session();
    if (!openDaemon()) return QRX_API_NOT_AVAILABLE;
    if (on != 0 && on != 1) return QRX_API_BAD_SWITCH;
    s.traceSwitch = on;
    return traceResult(QRXProgTrace(kComponent, 1, s.applName, "QRXTrace", "", 0, 0, __FILE__, __LINE__,
                                    on ? "Trace-Status: ON" : "Trace-Status: OFF"));
}

unsigned short QRXWriteTrace(const char* text) {
    ApiSession& s = session();
    if (s.traceSwitch == 0) return QRX_API_TRACE_OFF;
    const std::string record = recordText(text);
    return traceResult(
        QRXProgTrace(kComponent, 1, s.applName, "QRXWriteTrace", "", 0, 0, __FILE__, __LINE__, record.c_str()));
}

unsigned short QRXWriteLog(const char* text, char severity, char flag) {
    ApiSession& s = session();
    if (!openDaemon()) return QRX_API_NOT_AVAILABLE;
    char severityMarker = '.', flagMarker = '.';
    if (severity != '.') {
        if (severity == 'E' || severity == 'F' || severity == 'I') severityMarker = severity;
        if (flag == 'R') flagMarker = 'R';
    }
    if (s.applName[0] == '\0') {
        if (s.requestedName[0] != '\0') {
            std::snprintf(s.applName, sizeof s.applName, "%.8s", s.requestedName);
        } else {
            char own[8] = "";
            OsGetProgName(own, sizeof own);
            std::snprintf(s.applName, sizeof s.applName, "%s", reservedPrefix(own) ? "       " : own);
        }
    }
    const std::string record = recordText(text);
    unsigned short rc = QRXDiagLog(s.applName, "QRXWriteLog", record.c_str(), kComponent, flagMarker, severityMarker);
    return rc == 0 ? QRX_API_OK : rc == 12 ? QRX_API_NOT_AVAILABLE : QRX_API_WRITELOG_REFUSED;
}

unsigned short QRXCheckUserRight(int32_t index, int32_t* answer) {
    ApiSession& s = session();
    if (!s.userNotified || s.user == nullptr) {
        failureRecord("QRXCheckUserRight", QRX_API_NOT_MENU_SESSION, 0, "QRXAttach with wrong FunctionID done");
        return QRX_API_NOT_MENU_SESSION;
    }
    const bool known = index >= 0 && index < static_cast<int32_t>(sizeof kRights / sizeof kRights[0]);
    const std::string rightName = known ? kRights[index].name : "User right " + std::to_string(index + 1);
    if (unsigned short rc = callRecord("QRXCheckUserRight", std::string("User: ") + s.userId + " checks " + rightName);
        rc != 0)
        return rc;
    // An index without a right id is answered as a right the user lacks.
    if (!known) {
        if (answer != nullptr) *answer = 0;
        return QRX_API_OK;
    }
    int32_t rc = UFMCheckRight(kRights[index].id, s.user);
    if (rc == 0 || rc == 1) {
        if (answer != nullptr) *answer = rc == 0 ? 1 : 0;
        return QRX_API_OK;
    }
    char text[96];
    std::snprintf(text, sizeof text, "UFMCheckRight (User ID: %s)  failed. Rc = %d", s.userId, static_cast<int>(rc));
    failureRecord("QRXCheckUserRight", QRX_API_RIGHT_CHECK_FAILED, rc, text);
    return QRX_API_RIGHT_CHECK_FAILED;
}

}  // extern "C"
