// The checks, trace texts, reason mapping and user log of the message exports.
#include "mcamsg.h"

#include <cstdio>
#include <cstring>

#include "clmsgapi/mcacodes.h"
#include "clmsgapi/mcainner.h"
#include "clmsgapi/mcastate.h"
#include "loglibry/zaru.h"
#include "mcalog.h"

namespace mca {

bool attached(const char* function) {
    if (mcaState().attached) return true;
    fail(kSevere, MCA_RC_NOT_ATTACHED, MCA_MSG_NOT_ATTACHED, function, nullptr);
    return false;
}

bool user(UFMUserData* data, int severity, const char* function) {
    *data = UFMUserData{};
    if (UFMGetUserData(data) == 0) return true;
    fail(severity, MCA_RC_NOT_LOGGED_ON, MCA_MSG_NOT_LOGGED_ON, function, "unknown");
    return false;
}

bool validText(const char* text, int32_t maximum, const char* insert, const char* function) {
    const int32_t rc = fncCheckStrLen(text, maximum);
    if (rc == MCA_RC_OK) return true;
    trace("fncCheckStrLen", "text check failed with %d (maximum %d)", static_cast<int>(rc), static_cast<int>(maximum));
    fail(kError, rc, MCA_MSG_GENERAL, function, insert);
    return false;
}

bool mayUse(const char* queue, bool moveTarget, const char* function) {
    if (moveTarget ? mcaIsMoveToQueue(queue) : mcaIsClientQueue(queue)) return true;
    trace(function, "queue %.8s is not among the user's %s queues", queue ? queue : "",
          moveTarget ? "move-to" : "client");
    return false;
}

std::string body(const char* text) {
    if (!text) return "(null)";
    const size_t n = strnlen(text, 100);
    return std::string(text, n) + (n >= 100 ? "..." : "");
}

std::string rdata(const MsgRData* r) {
    if (!r) return "(null)";
    char out[3000];
    std::snprintf(out, sizeof out, "(%.17s, %.7s, %.17s, %.7s, %d, %d, %.9s, %.128s, %.20s, %.2000s, %d, %.27s, %.9s, "
                  "%.9s, %.5s, %.10s, %.7s, %.11s, %.16s)",
                  r->mrn, r->key, r->spare1, r->spare2, r->kind, r->spare3, r->status, r->ack, r->route, r->comment,
                  r->printed, r->stamp, r->truid, r->trfun, r->trerr, r->trdat, r->trtim, r->queueDate, r->queueTime);
    return out;
}

std::string env(const MsgEnv* e) {
    if (!e) return "(null)";
    char out[600];
    std::snprintf(out, sizeof out, "(%.101s, %.101s, %.101s, %.101s, %.101s)", e->key, e->txt1, e->txt3, e->spare1,
                  e->spare2);
    return out;
}

std::string type(const MsgType* t) {
    if (!t) return "(null)";
    char out[40];
    std::snprintf(out, sizeof out, "(%.9s, %.9s, %.9s)", t->application, t->category, t->type);
    return out;
}

std::string audit(const AuditLog* a) {
    if (!a) return "(null)";
    auto s = [](const char* t) { return t ? std::string(t).substr(0, 40) : std::string("(null)"); };
    return "(" + s(a->text1) + ", " + s(a->text2) + ", " + s(a->text3) + ", " + s(a->text4) + ")";
}

std::string queues(const char* rq) {
    if (!rq) return "(null)";
    char out[64];
    std::snprintf(out, sizeof out, "%.9s, %.9s, %.9s, %.9s", rq, rq + 9, rq + 18, rq + 27);
    return out;
}

int32_t mapReason(const QMGTBUF* buffer, std::initializer_list<int32_t> mapped, const char* function) {
    const int32_t reason = static_cast<uint16_t>(buffer->qmgtca.reason);
    bool allowed = false;
    for (int32_t r : mapped) allowed = allowed || r == reason;
    if (allowed) {
        switch (reason) {
            case QMGT_RS_IN_USE: {
                const std::string mrn = field(buffer->mrn);
                fail(kError, MCA_RC_IN_USE, MCA_MSG_IN_USE, function, mrn.c_str());
                return MCA_RC_IN_USE;
            }
            case QMGT_RS_NOT_FOUND:
            case QMGT_RS_NO_MORE_MESSAGES:
                fail(kError, MCA_RC_NOT_FOUND, MCA_MSG_MSG_NOT_FOUND, function, nullptr);
                return MCA_RC_NOT_FOUND;
            case QMGT_RS_ROUTING:
                fail(kError, MCA_RC_ROUTING, MCA_MSG_ROUTING, function, nullptr);
                return MCA_RC_ROUTING;
            case QMGT_RS_NOT_RUNNING:
                fail(kError, MCA_RC_QM_NOT_RUNNING, MCA_MSG_QM_NOT_RUNNING, function, nullptr);
                return MCA_RC_QM_NOT_RUNNING;
            case QMGT_RS_TEXT_TOO_LONG:
                fail(kError, MCA_RC_TOO_LONG, MCA_MSG_TOO_LONG, function, nullptr);
                return MCA_RC_TOO_LONG;
            default: break;
        }
    }
    fail(kSevere, reason, MCA_MSG_GENERAL, function, "Error in Queue Management");
    return MCA_RC_FAILED;
}

void userLog(int kind, const AuditLog* audit, const char* mrn, const MsgType* type, const char* source,
             const char* targets, const char* user, const char* text, const char* function) {
    ZaruUserLogArea area;
    mcaFillUserLog(&area, kind, audit, mrn, type, source, targets, user);
    if (QRXUserLogWrite(kModule, function, &area, text) != 0) trace(function, "user log record %d not sent", kind);
}

}  // namespace mca
