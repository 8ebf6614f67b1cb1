// Message changes: a created message is added to an API queue, handed to
// the router or discarded; a message read with lock is written back, routed
// on, deleted or released. Before a message is stored its header is checked
// by network type, the trace fields of the request are filled and the
// sequence number of a SWIFT header is taken into its key.
#include <cstring>
#include <string>

#include "checks.h"
#include "loglibry/zaru.h"
#include "osfacet/osutil.h"
#include "profilib/isnosn.h"
#include "qmanager/qmanager.h"
#include "session.h"


using namespace applapi;

namespace {

constexpr int kActionAdded = 1;
constexpr int kActionDeleted = 2;
constexpr int kActionChanged = 5;

void setField(char* field, size_t width, const std::string& value) {
    std::memset(field, 0, width);
    std::memcpy(field, value.data(), std::min(value.size(), width - 1));
}

// truid, trfun, trdat, trtim and, with sent, the user and date of the change.
void traceFields(QMGTBUF& b, const std::string& function, bool withSent) {
    ApiSession& s = session();
    setField(b.truid, sizeof b.truid, s.userId);
    setField(b.trfun, sizeof b.trfun, function);
    char date[32] = "", time[32] = "";
    datetime(date, 14);
    datetime(time, 256);
    setField(b.trdat, sizeof b.trdat, date);
    setField(b.trtim, sizeof b.trtim, time);
    if (withSent) {
        std::string user = s.userId;
        user.resize(8, ' ');
        setField(b.sent, sizeof b.sent, user + std::string(date).substr(0, 8));
    }
}

// The text buffer into the request, its header checked: 0, 115, 116 or 117.
unsigned short takeText(const char* function) {
    ApiSession& s = session();
    std::memcpy(s.request.text, s.text, QMGT_MAX_TEXT);
    s.request.text[QMGT_MAX_TEXT] = '\0';
    switch (API_check_head(function)) {
        case 0: return QRX_API_OK;
        case 1: return QRX_API_SWIFT_RULES;
        case 2: return QRX_API_TELEX_RULES;
        default: return QRX_API_BAD_NETWORK;
    }
}

// A length below the text's is raised to it.
void fncAdjustTextLength(QMGTBUF& b) {
    const size_t n = strnlen(b.text, QMGT_MAX_TEXT);
    if (b.length < n) b.length = static_cast<uint16_t>(n);
}

void setRequest(QMGTBUF& b, uint16_t request) {
    b.request = request;
    b.inuse_override = 0;  // the request processor's own field
    b.option = 0;
    b.next = 0;
    b.key_kind = 0;
    qmgt_init_ca(b.qmgtca, session().applName);
}

// The user-log text: the reference number and, from the application header,
// the correspondent's address, branch and message type; or the network.
std::string fncBuildLogText(const QMGTBUF& b) {
    std::string text(b.mrn, strnlen(b.mrn, sizeof b.mrn));
    const std::string t(b.text, strnlen(b.text, QMGT_MAX_TEXT));
    const size_t p = t.find("{2:");
    if (p != std::string::npos) {
        const char direction = p + 3 < t.size() ? t[p + 3] : '\0';
        if (direction == 'I' || direction == 'O') {
            const size_t address = p + 7 + (direction == 'O' ? 10 : 0);
            auto part = [&](size_t from, size_t count) { return from < t.size() ? t.substr(from, count) : ""; };
            text += part(address, 8) + part(address + 9, 3) + part(p + 4, 3);
        }
    } else if (b.netw == NET_TELEX) {
        text += "           TLX";
    } else if (b.netw == NET_OWN) {
        text += "           USER";
    }
    return text;
}

// The record goes out only after queue management has committed the change,
// since the log must hold no change that failed. The call answers without
// waiting for the log server: the change it reports is on the disk already,
// and the call's result never depended on the record's. The reply is taken
// before this process's next record goes out and when it ends, so a program
// that ends has all its records stored; a power loss within one disk sync of
// the answer may take the last record.
void logChange(int action, const char* function) {
    ApiSession& s = session();
    userlogPosted(action, s.applName, function, s.userId, fncBuildLogText(s.request).c_str());
}

void endMessage() {
    ApiSession& s = session();
    std::memset(s.text, 0, QRX_API_TEXT_SIZE);
    s.messageState = STATE_NONE;
}

// A failed route (QRXRouteAdd, QRXRoutePut) by its reason.
unsigned short routeFailure(const char* function, const char* failure, int32_t rc) {
    const int32_t reason = session().request.qmgtca.reason;
    switch (reason) {
        case QMGT_RS_ROUTING:
        case QMGT_RS_ALARM_WARNING:
        case QMGT_RS_ALARM_ERROR: failureRecord(function, rc, reason, "routing refused"); return QRX_API_ROUTING_REFUSED;
        case QMGT_RS_NOT_RUNNING: failureRecord(function, rc, reason, "QMGT not running"); return QRX_API_NOT_AVAILABLE;
        case QMGT_RS_IN_USE_PROCESS:
        case QMGT_RS_IN_USE_WORKSTATION:
        case QMGT_RS_NOT_IN_USE: return QRX_API_IN_USE;
        case QMGT_RS_INUSE_NOT_FOUND: return QRX_API_NO_MESSAGE;
        default: failureRecord(function, rc, reason, failure); return QRX_API_FAILED;
    }
}

// QRXAdd and QRXRouteAdd.
unsigned short addMessage(const char* function, const char* queue, bool route) {
    ApiSession& s = session();
    if (!validQueueName(queue)) return QRX_API_BAD_QUEUE;
    if (unsigned short rc = callRecord(function, std::string("QueueID: ") + queue); rc != 0) return rc;
    if (!s.attached) return QRX_API_NOT_ATTACHED;
    if (s.messageState != STATE_CREATED) return QRX_API_NO_CREATED_MESSAGE;
    if (!fncIsApiQueue(queue)) return QRX_API_QUEUE_NOT_ALLOWED;
    if (unsigned short rc = takeText(function); rc != 0) return rc;
    QMGTBUF& b = s.request;
    setRequest(b, route ? QMGT_ROUTE : QMGT_PUT);
    if (route) {
        std::memset(b.queues, 0, sizeof b.queues);
        setField(b.queue, sizeof b.queue, queue);
    } else {
        setField(b.queues, sizeof b.queues, queue);
    }
    b.createtime[0] = '\0';
    traceFields(b, queue, true);
    char caller[] = "API";
    fill_isn_osn(&b, caller);
    fncAdjustTextLength(b);
    int32_t rc = qmgt(&b);
    if (rc > QMGT_RC_WARNING) {
        const std::string failure = std::string("no ") + function + " processing ";
        if (route) return routeFailure(function, failure.c_str(), rc);
        const int32_t reason = b.qmgtca.reason;
        if (reason == QMGT_RS_NOT_RUNNING) {
            failureRecord(function, rc, reason, "QMGT not running");
            return QRX_API_NOT_AVAILABLE;
        }
        failureRecord(function, rc, reason, failure);
        return QRX_API_FAILED;
    }
    logChange(kActionAdded, function);
    endMessage();
    return QRX_API_OK;
}

// The checks every call on a message read with lock begins with.
unsigned short lockedChecks(const char* record, const char* text) {
    ApiSession& s = session();
    if (unsigned short rc = callRecord(record, text); rc != 0) return rc;
    if (!s.attached) return QRX_API_NOT_ATTACHED;
    if (s.messageState != STATE_LOCKED) return QRX_API_NO_LOCKED_MESSAGE;
    return QRX_API_OK;
}

bool keepsReadTrace() { return std::strcmp(session().attachType, "USR") == 0; }

}  // namespace

extern "C" {

unsigned short QRXAdd(const char* queue) { return addMessage("QRXAdd", queue, false); }

unsigned short QRXRouteAdd(const char* queue) { return addMessage("QRXRouteAdd", queue, true); }

unsigned short QRXPut() {
    ApiSession& s = session();
    if (unsigned short rc = lockedChecks("QRXPut", "no parameter"); rc != 0) return rc;
    if (unsigned short rc = takeText("QRXPut"); rc != 0) return rc;
    QMGTBUF& b = s.request;
    b.request = QMGT_UPDATE;
    b.inuse_override = 0;
    qmgt_init_ca(b.qmgtca, s.applName);
    const std::string queue(b.queue, strnlen(b.queue, sizeof b.queue));
    if (keepsReadTrace())
        setField(b.trfun, sizeof b.trfun, queue);
    else
        traceFields(b, queue, true);
    fncAdjustTextLength(b);
    char caller[] = "API";
    fill_isn_osn(&b, caller);
    int32_t rc = qmgt(&b);
    if (rc != QMGT_RC_OK) {
        const int32_t reason = b.qmgtca.reason;
        if (reason == QMGT_RS_NOT_RUNNING) {
            failureRecord("QRXPut", rc, reason, "QMGT not running");
            return QRX_API_NOT_AVAILABLE;
        }
        if (reason == QMGT_RS_INUSE_NOT_FOUND) return QRX_API_NO_MESSAGE;
        failureRecord("QRXPut", rc, reason, "no QRXPut processing ");
        return QRX_API_FAILED;
    }
    logChange(kActionChanged, "QRXPut");
    // The written-back message ends its lock: queue management keeps the in-use
    // mark of an update, so without the FREE no reader could take it until this
    // process detached. The update itself has succeeded whatever the FREE says.
    setRequest(b, QMGT_FREE);
    std::memset(b.queues, 0, sizeof b.queues);
    setField(b.truid, sizeof b.truid, s.userId);
    if (int32_t frc = qmgt(&b); frc > QMGT_RC_WARNING)
        failureRecord("QRXPut", frc, b.qmgtca.reason, "no QRXFree processing after the update ");
    endMessage();
    return QRX_API_OK;
}

unsigned short QRXRoutePut() {
    ApiSession& s = session();
    if (unsigned short rc = lockedChecks("QRXRoutePUT", "no parameter"); rc != 0) return rc;
    if (unsigned short rc = takeText("QRXRoutePut"); rc != 0) return rc;
    QMGTBUF& b = s.request;
    const std::string queue(b.queue, strnlen(b.queue, sizeof b.queue));
    setRequest(b, QMGT_ROUTE);
    std::memset(b.queues, 0, sizeof b.queues);
    setField(b.queue, sizeof b.queue, queue);
    if (!keepsReadTrace()) traceFields(b, "", true);
    setField(b.trfun, sizeof b.trfun, "");
    fncAdjustTextLength(b);
    int32_t rc = qmgt(&b);
    if (rc > QMGT_RC_WARNING) return routeFailure("QRXRoutePut", "no QRXPut processing", rc);
    logChange(kActionChanged, "QRXRoutePut");
    endMessage();
    return QRX_API_OK;
}

unsigned short QRXDelete() {
    ApiSession& s = session();
    if (unsigned short rc = lockedChecks("QRXDelete", "no parameters"); rc != 0) return rc;
    QMGTBUF& b = s.request;
    setRequest(b, QMGT_DELETE);
    std::memset(b.queues, 0, sizeof b.queues);
    traceFields(b, "", false);
    int32_t rc = qmgt(&b);
    if (rc > QMGT_RC_WARNING) {
        const int32_t reason = b.qmgtca.reason;
        if (reason == QMGT_RS_NOT_RUNNING) {
            failureRecord("QRXDelete", rc, reason, "QMGT not running");
            return QRX_API_NOT_AVAILABLE;
        }
        if (reason == QMGT_RS_NOT_IN_USE) return QRX_API_IN_USE;
        if (reason == QMGT_RS_INUSE_NOT_FOUND) return QRX_API_NO_MESSAGE;
        failureRecord("QRXDelete", rc, reason, "no QRXDelete processing ");
        return QRX_API_FAILED;
    }
    logChange(kActionDeleted, "QRXDelete");
    endMessage();
    return QRX_API_OK;
}

unsigned short QRXFree() {
    ApiSession& s = session();
    if (unsigned short rc = lockedChecks("QRXFree", "no parameters"); rc != 0) return rc;
    QMGTBUF& b = s.request;
    setRequest(b, QMGT_FREE);
    std::memset(b.queues, 0, sizeof b.queues);
    setField(b.truid, sizeof b.truid, s.userId);
    int32_t rc = qmgt(&b);
    if (rc > QMGT_RC_WARNING) {
        const int32_t reason = b.qmgtca.reason;
        switch (reason) {
            case QMGT_RS_NOT_RUNNING: failureRecord("QRXFree", rc, reason, "QMGT not running"); return QRX_API_NOT_AVAILABLE;
            case QMGT_RS_IN_USE_PROCESS:
            case QMGT_RS_IN_USE_WORKSTATION: return QRX_API_IN_USE;
            // Queue management no longer knows the mark: the lock has ended.
            case QMGT_RS_NOT_IN_USE: s.messageState = STATE_NONE; return QRX_API_NO_LOCKED_MESSAGE;
            case QMGT_RS_INUSE_NOT_FOUND: return QRX_API_NO_MESSAGE;
            default: failureRecord("QRXFree", rc, reason, "no QRXFree processing "); return QRX_API_FAILED;
        }
    }
    s.messageState = STATE_NONE;
    return QRX_API_OK;
}

unsigned short QRXClear() {
    ApiSession& s = session();
    if (unsigned short rc = callRecord("QRXClear", "no parameters"); rc != 0) return rc;
    if (!s.attached) return QRX_API_NOT_ATTACHED;
    if (s.messageState != STATE_CREATED) return QRX_API_NO_CREATED_MESSAGE;
    logChange(kActionDeleted, "QRXClear");
    endMessage();
    return QRX_API_OK;
}

}  // extern "C"
