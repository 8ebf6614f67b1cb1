// The client message records and their mapping to the queue request buffer:
// the copies both ways, the length rule, the primary key, the target queue
// list, the request stamp and the user log record of an operation.
#include "clmsgapi/mcarecords.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "clmsgapi/mcacodes.h"
#include "clmsgapi/mcastate.h"
#include "loglibry/zaru.h"
#include "mcalog.h"
#include "osfacet/osutil.h"
#include "qmanager/qmanager.h"
#include "usereqs/fjkautp.h"

namespace {

// A text of at most width - 1 characters from a field that may lack its NUL.
template <size_t N>
void put(char (&to)[N], const char* from, size_t fromWidth = N) {
    std::memset(to, 0, N);
    if (!from) return;
    const size_t n = strnlen(from, fromWidth < N ? fromWidth : N - 1);
    std::memcpy(to, from, n < N ? n : N - 1);
}

constexpr size_t kTrailerRoom = 74;
constexpr size_t kPlainMaximum = 10000;

}  // namespace

int32_t fncCopyMsgRDataToQmgtBuf(MsgRData* rdata, QMGTBUF* buffer, const MsgType* msgtype) {
    if (rdata->kind == 2 && msgtype && std::strncmp(msgtype->application, "XGENERAL", sizeof msgtype->application) == 0)
        rdata->kind = 4;
    buffer->netw = rdata->kind;
    put(buffer->ok, rdata->status, sizeof rdata->status);
    put(buffer->ack, rdata->ack, sizeof rdata->ack);
    put(buffer->route, rdata->route, sizeof rdata->route);
    put(buffer->comment, rdata->comment, sizeof rdata->comment);
    buffer->prt = rdata->printed;
    return MCA_RC_OK;
}

int32_t fncCopyMsgEnvToQmgtBuf(const MsgEnv* env, QMGTBUF* buffer) {
    static_assert(sizeof(BUFTELEX) <= sizeof buffer->txt4);
    QRXWriteTelex16(reinterpret_cast<BUFTELEX*>(buffer->txt4), &env->telex);
    return MCA_RC_OK;
}

int32_t fncCopyMsgBodyToQmgtBuf(const char* body, QMGTBUF* buffer) {
    const size_t n = strnlen(body, QMGT_MAX_TEXT);
    buffer->length = static_cast<uint16_t>(n);
    std::memset(buffer->text, 0, sizeof buffer->text);
    std::memcpy(buffer->text, body, n);
    return MCA_RC_OK;
}

int32_t fncCopyQmgtBufToMsgRData(const QMGTBUF* buffer, MsgRData* rdata) {
    std::memset(rdata, 0, sizeof *rdata);
    put(rdata->mrn, buffer->mrn, sizeof buffer->mrn);
    put(rdata->key, buffer->key3, sizeof buffer->key3);
    rdata->kind = buffer->netw;
    put(rdata->status, buffer->ok, sizeof buffer->ok);
    put(rdata->ack, buffer->ack, sizeof buffer->ack);
    put(rdata->route, buffer->route, sizeof buffer->route);
    put(rdata->comment, buffer->comment, sizeof buffer->comment);
    rdata->printed = buffer->prt;
    put(rdata->stamp, buffer->sent, sizeof buffer->sent);
    put(rdata->truid, buffer->truid, sizeof buffer->truid);
    put(rdata->trfun, buffer->trfun, sizeof buffer->trfun);
    put(rdata->trerr, buffer->trerr, sizeof buffer->trerr);
    put(rdata->trdat, buffer->trdat, sizeof buffer->trdat);
    put(rdata->trtim, buffer->trtim, sizeof buffer->trtim);
    // "YYYY-MM-DD-HH.MM.SS.ffffff": the date without its hyphens, the time
    // of day without its dots.
    const std::string time(buffer->queuetime, strnlen(buffer->queuetime, sizeof buffer->queuetime));
    std::string date, day;
    for (char c : time.substr(0, 10))
        if (c != '-') date += c;
    if (time.size() > 11)
        for (char c : time.substr(11, 15))
            if (c != '.') day += c;
    put(rdata->queueDate, date.c_str());
    put(rdata->queueTime, day.c_str());
    return MCA_RC_OK;
}

int32_t fncCopyQmgtBufToMsgEnv(const QMGTBUF* buffer, MsgEnv* env) {
    put(env->key, buffer->key3, sizeof buffer->key3);
    put(env->txt1, buffer->txt1, sizeof buffer->txt1);
    put(env->txt3, buffer->txt3, sizeof buffer->txt3);
    QRXReadTelex16(&env->telex, reinterpret_cast<const BUFTELEX*>(buffer->txt4));
    QRXReadSwift16(&env->swift, reinterpret_cast<const BUFSWIFT*>(buffer->txt5));
    return MCA_RC_OK;
}

int32_t fncCopyQmgtBufToMsgBody(const QMGTBUF* buffer, char** body) {
    const size_t n = std::min<size_t>(buffer->length, QMGT_MAX_TEXT);
    *body = static_cast<char*>(std::malloc(n + 1));
    if (!*body) {
        mca::fail(mca::kSevere, MCA_RC_NO_MEMORY, MCA_MSG_GENERAL, "fncCopyQmgtBufToMsgBody", "Error out of memory");
        return MCA_RC_FAILED;
    }
    std::memcpy(*body, buffer->text, n);
    (*body)[n] = '\0';
    return MCA_RC_OK;
}

int32_t fncCheckMsgLength(const MsgType* msgtype, const char* body) {
    const size_t n = strnlen(body, QMGT_MAX_TEXT + 1);
    if (n > QMGT_MAX_TEXT) return MCA_RC_TOO_LONG;
    size_t limit = kPlainMaximum;
    if (msgtype && std::strncmp(msgtype->application, "SWIFTFIN", 8) == 0) {
        char type[sizeof msgtype->type] = {};
        std::memcpy(type, msgtype->type, strnlen(msgtype->type, sizeof type - 1));
        limit = static_cast<size_t>(tpz_set_max_len(type));
    }
    return n > limit - kTrailerRoom ? MCA_RC_TOO_LONG : MCA_RC_OK;
}

int32_t fncCreatePrimKey(const QMGTBUF* buffer, char* primkey) {
    std::memset(primkey, 0, MCA_PRIMKEY_SIZE);
    if (buffer->mrn[0] == '\0' || buffer->createtime[0] == '\0') {
        mca::trace("fncCreatePrimKey", "MRN or create time is empty");
        return 11;
    }
    std::snprintf(primkey, MCA_PRIMKEY_SIZE, "%.16s%.26s", buffer->mrn, buffer->createtime);
    return MCA_RC_OK;
}

int32_t fncSplitPrimKey(const char* primkey, char** mrn, char** entry) {
    *mrn = static_cast<char*>(std::calloc(1, 17));
    *entry = static_cast<char*>(std::calloc(1, 27));
    if (!*mrn || !*entry) {
        std::free(*mrn);
        std::free(*entry);
        *mrn = *entry = nullptr;
        mca::fail(mca::kSevere, MCA_RC_NO_MEMORY, MCA_MSG_GENERAL, "fncSplitPrimKey", "Error out of memory");
        return MCA_RC_FAILED;
    }
    const size_t n = primkey ? strnlen(primkey, MCA_PRIMKEY_SIZE - 1) : 0;
    if (n == 0) return 11;
    std::memcpy(*mrn, primkey, n < 16 ? n : 16);
    if (n > 16) std::memcpy(*entry, primkey + 16, n - 16 < 26 ? n - 16 : 26);
    return MCA_RC_OK;
}

int32_t fncCreateTargetQueues(const QMGTBUF* buffer, char* rqueues) {
    std::memset(rqueues, 0, MCA_RQUEUES_SIZE);
    const std::string list(buffer->queues, strnlen(buffer->queues, sizeof buffer->queues));
    if (list.empty()) {
        mca::trace("fncCreateTargetQueues", "no target queue in the reply");
        return 30;
    }
    size_t slot = 0, pos = 0;
    while (slot < MCA_RQUEUE_SLOTS && pos <= list.size()) {
        size_t end = list.find(',', pos);
        if (end == std::string::npos) end = list.size();
        const std::string name = list.substr(pos, std::min<size_t>(end - pos, 8));
        if (!name.empty()) std::memcpy(rqueues + MCA_RQUEUE_SLOT * slot++, name.data(), name.size());
        pos = end + 1;
    }
    mca::trace("fncCreateTargetQueues", "output param : %s %s %s %s", rqueues, rqueues + 9, rqueues + 18,
               rqueues + 27);
    return MCA_RC_OK;
}

int32_t fncReplaceHeaderLT(char* text, const char* lt) {
    if (text && std::strncmp(text, "{1:", 3) == 0 && strnlen(text, 18) == 18) {
        const size_t n = lt ? strnlen(lt, 12) : 0;
        for (size_t i = 0; i < 12; ++i) text[6 + i] = i < n ? lt[i] : 'X';
    }
    return 1;
}

void mcaStampRequest(QMGTBUF* buffer, const char* user, const char* trfun, bool lastChange) {
    qmgt_init_ca(buffer->qmgtca, mcaState().requesterName ? mcaState().requesterName : "");
    put(buffer->truid, user);
    put(buffer->trfun, trfun, 8);
    char stamp[64] = {};
    datetime(stamp, 14);
    put(buffer->trdat, stamp);
    std::memset(stamp, 0, sizeof stamp);
    datetime(stamp, 256);
    put(buffer->trtim, stamp);
    if (lastChange) {
        std::memset(buffer->sent, 0, sizeof buffer->sent);
        std::snprintf(buffer->sent, sizeof buffer->sent, "%-8.8s%.8s", user ? user : "", buffer->trdat);
    }
}

void mcaFillUserLog(ZaruUserLogArea* a, int kind, const AuditLog* audit, const char* mrn, const MsgType* type,
                    const char* source, const char* targets, const char* user) {
    std::memset(a, 0, sizeof *a);
    if (audit) {
        put(a->program, audit->text1, 8);
        put(a->field2, audit->text2, 34);
        put(a->field6, audit->text3, 35);
        put(a->field7, audit->text4, 35);
    }
    put(a->actionCode, ZaruActionCode(kind));
    put(a->field1, mrn, 16);
    if (type) {
        put(a->field3, type->application, sizeof type->application);
        put(a->field4, type->category, sizeof type->category);
        put(a->field5, type->type, sizeof type->type);
    }
    put(a->field8, source, 8);
    put(a->field9, targets, QMGT_MAX_QUEUE_LIST);
    put(a->userId, user, 8);
    a->actionIndex = static_cast<uint8_t>(kind);
}
