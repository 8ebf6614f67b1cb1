// Creating and storing messages: a new message reference under a handle, the
// store of a created message, the store of a new message in one call, and
// the write-back of a message got with a lock (updated, routed or left in its
// queue). Each is one queue request on the client's records.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "clmsgapi/clmsgapi.h"
#include "clmsgapi/mcacodes.h"
#include "clmsgapi/mcastate.h"
#include "mcalog.h"
#include "mcamsg.h"
#include "qmanager/qmanager.h"

namespace {

// Four of the exported calls fill a Store record with their arguments, trace it and hand it to
// store(), which branches on the Op to validate, fill a queue buffer, send one request and write
// back the results. MCACreateMsg stands apart: it asks for a message reference and puts the buffer
// into the client's list as MCA_MSG_CREATED, where MCAAddMsg later finds it by handle. Replace and
// requeue look for a buffer in state MCA_MSG_LOCKED instead, and put needs no handle because it
// makes its own buffer. The numeric order of Op indexes the text and log tables in store(), so a
// new value must be added to all of them at the same position.
enum class Op { Add, Put, Replace, Requeue };

// The exported calls fill this positionally, so the order of the members is part of the contract.
// Pointers a call does not offer are passed as null, and store() requires primKey and rqueues just
// for the operations that return them.
struct Store {
    Op op;
    uint32_t handle = 0;
    const char* queue = nullptr;
    const char* body = nullptr;
    MsgRData* rdata = nullptr;
    MsgEnv* env = nullptr;
    int32_t route = 0;
    const AuditLog* audit = nullptr;
    MsgType* type = nullptr;
    char* primKey = nullptr;
    char* rqueues = nullptr;
};

const char* nameOf(Op op) {
    switch (op) {
        case Op::Add: return "MCAAddMsg";
        case Op::Put: return "MCAPutMsg";
        case Op::Replace: return "MCAReplaceMsg";
        default: return "MCARequeueMsg";
    }
}

// Just the value 1 asks for routing; any other nonzero route counts as no routing. A requeue never
// routes, whatever the field holds.
bool routes(const Store& s) { return (s.op == Op::Add || s.op == Op::Put || s.op == Op::Replace) && s.route == 1; }

void traceParams(const Store& s, const char* function) {
    switch (s.op) {
        case Op::Add:
            mca::trace(function, "Param: ulMsgHandle =%lu, QueueID = %s, bRoute = %d", static_cast<unsigned long>(s.handle),
                       s.queue ? s.queue : "(null)", static_cast<int>(s.route));
            break;
        case Op::Put:
            mca::trace(function, "Param: QueueID = %s, bRoute = %d", s.queue ? s.queue : "(null)", static_cast<int>(s.route));
            break;
        case Op::Replace:
            mca::trace(function, "Param: ulMsgHandle = %lu, bRoute = %d", static_cast<unsigned long>(s.handle),
                       static_cast<int>(s.route));
            break;
        case Op::Requeue:
            mca::trace(function, "Param: ulMsgHandle = %lu", static_cast<unsigned long>(s.handle));
            break;
    }
    mca::trace(function, "Param: pAuditLog = %s", mca::audit(s.audit).c_str());
    mca::trace(function, "Param: pszMsgBody = %s", mca::body(s.body).c_str());
    mca::trace(function, "Param: psMsgRData = %s", mca::rdata(s.rdata).c_str());
    mca::trace(function, "Param: psMsgEnv = %s", mca::env(s.env).c_str());
    mca::trace(function, "Param: psMsgType = %s", mca::type(s.type).c_str());
}

// Compares no further than the field's width, so a field filled to its end without a terminator is
// not overrun. A status of "CANCELLED" matches the prefix "CANCEL", while "CAN" does not.
bool beginsWith(const char* field, size_t width, const char* prefix) {
    return std::strncmp(field, prefix, std::min(width, std::strlen(prefix))) == 0;
}

// Runs the checks first, then takes a buffer, fills it, sends the request and writes the results.
// Until the request is accepted a failure leaves the message in the client's list, so its handle
// remains there; after that, later failures just change the return code.
int32_t store(Store& s) {
    const char* function = nameOf(s.op);
    const bool isNew = s.op == Op::Add || s.op == Op::Put;
    if (!mca::attached(function)) return MCA_RC_NOT_ATTACHED;
    // Replace returns no key and requeue no target queues, so each is excused from the pointer it
    // has no use for. The later code dereferences these pointers without testing them again.
    if (!s.body || !s.rdata || !s.type || !s.audit || (s.op != Op::Replace && !s.primKey) ||
        (s.op != Op::Requeue && !s.rqueues)) {
        mca::trace(function, "a required argument is missing");
        return MCA_RC_FAILED;
    }
    // The length rule (a cancellation keeps only the 28000 limit).
    const bool cancel = s.op == Op::Add && beginsWith(s.rdata->status, sizeof s.rdata->status, "CANCEL");
    // strnlen stops one character past the limit, which is enough to tell "too long" without
    // scanning the rest of the body. Other messages go through fncCheckMsgLength, which also takes
    // the message type into account.
    if (cancel ? strnlen(s.body, QMGT_MAX_TEXT + 1) > QMGT_MAX_TEXT : fncCheckMsgLength(s.type, s.body) != 0) {
        mca::fail(mca::kWarning, MCA_RC_TOO_LONG, MCA_MSG_TOO_LONG, function, nullptr);
        return MCA_RC_TOO_LONG;
    }
    UFMUserData user{};
    QMGTBUF* buffer = nullptr;
    // A new message names its queue, so the queue text, the user and the right to the queue are
    // checked before a buffer is taken. These returns therefore have nothing to free.
    if (isNew) {
        if (!mca::validText(s.queue, 8, "Queue is not valid", function)) return MCA_RC_FAILED;
        if (!mca::user(&user, mca::kError, function)) return s.op == Op::Add ? MCA_RC_NOT_LOGGED_ON : MCA_RC_FAILED;
        if (!mca::mayUse(s.queue, false, function)) return MCA_RC_WRONG_KIND;
    }
    // Ownership differs here: a put creates a buffer and must free it, while the other operations
    // borrow the one held in the client's list. The expected state keeps an add from storing a
    // locked message and a replace from updating one that was just created.
    if (s.op == Op::Put) {
        if (fncCreateQmgtBuf(&buffer) != MCA_RC_OK) return MCA_RC_FAILED;
    } else if (fncFindMsg(s.handle, s.op == Op::Add ? MCA_MSG_CREATED : MCA_MSG_LOCKED, &buffer) != MCA_RC_OK) {
        mca::fail(mca::kError, MCA_RC_FAILED, MCA_MSG_GENERAL, function, "fncFindMsg");
        return MCA_RC_FAILED;
    }
    if (!isNew && !mca::user(&user, mca::kError, function)) return MCA_RC_FAILED;
    // Every failure between here and the accepted request that can concern a put has to go through
    // this helper, else the put's buffer leaks. For the other operations it frees nothing, since
    // the list still refers to the buffer.
    auto fail = [&](int32_t rc) {
        if (s.op == Op::Put) std::free(buffer);
        return rc;
    };

    // The records into the buffer.
    fncCopyMsgRDataToQmgtBuf(s.rdata, buffer, s.type);
    // The value 4 also goes back into the caller's rdata. Since this runs before the test for 3
    // below, an added message of such an application never needs an envelope.
    if (s.op == Op::Add && std::strncmp(s.type->application, "MAS", 3) == 0) s.rdata->kind = buffer->netw = 4;
    if (buffer->netw == 3) {
        if (!s.env) {
            mca::trace(function, "a telex message needs its envelope");
            return fail(MCA_RC_FAILED);
        }
        fncCopyMsgEnvToQmgtBuf(s.env, buffer);
    }
    fncCopyMsgBodyToQmgtBuf(s.body, buffer);

    // The request: the queues it goes to, routed or put or updated, stamped.
    const std::string source = mca::field(buffer->queue);
    // The queue name was copied into source just above because a new message overwrites
    // buffer->queue below, and the user log still needs the earlier value.
    buffer->option = 0;
    buffer->next = 0;
    buffer->key_kind = 0;
    // strncpy writes just 8 bytes, so memset first clears whatever the fields held beyond them,
    // such as a longer list of queues. Updates skip this block and keep the queue and create time
    // the buffer was found with.
    if (isNew) {
        std::memset(buffer->queues, 0, sizeof buffer->queues);
        std::strncpy(buffer->queues, s.queue, 8);
        std::memset(buffer->queue, 0, sizeof buffer->queue);
        std::strncpy(buffer->queue, s.queue, 8);
        std::memset(buffer->createtime, 0, sizeof buffer->createtime);
    }
    // With route 1, add, put and replace all send QMGT_ROUTE. With route 0, add and put send
    // QMGT_PUT and replace sends QMGT_UPDATE, which is also what a requeue sends.
    if (routes(s))
        buffer->request = QMGT_ROUTE;
    else
        buffer->request = isNew ? QMGT_PUT : QMGT_UPDATE;
    // True for new messages and false for a requeue. A replace with route 0 gives true; with route
    // 1 it gives true just when text3 is exactly "Edit", so a null or differently written text3
    // gives false.
    bool lastChange = isNew;
    if (s.op == Op::Replace)
        lastChange = !routes(s) || (s.audit->text3 && std::strcmp(s.audit->text3, "Edit") == 0);
    // The stamp takes one queue, so the list is cut at its first comma: "Q1,Q2" gives "Q1".
    // Without a comma find returns npos and substr keeps the whole string.
    const std::string queues = mca::field(buffer->queues);
    const std::string first = queues.substr(0, queues.find(','));
    mcaStampRequest(buffer, user.UserId, first.c_str(), lastChange);

    // The queue manager does the request; a refusal maps to this call's code.
    if (mcaQueueRequest(buffer) > 0) {
        // The reasons listed are the ones handed to mapReason for each operation. Replace and
        // requeue return directly, as their buffer belongs to the list and there is nothing to
        // free.
        switch (s.op) {
            case Op::Add:
            case Op::Put: return fail(mca::mapReason(buffer, {QMGT_RS_ROUTING, QMGT_RS_TEXT_TOO_LONG}, function));
            case Op::Replace:
                return mca::mapReason(buffer, {QMGT_RS_NOT_FOUND, QMGT_RS_NO_MORE_MESSAGES, QMGT_RS_ROUTING}, function);
            case Op::Requeue: return mca::mapReason(buffer, {QMGT_RS_NOT_FOUND, QMGT_RS_NO_MORE_MESSAGES}, function);
        }
    }

    // An update leaves the message in use by this requester; with the handle
    // gone the client could never give it up, so the lock ends here.
    if (buffer->request == QMGT_UPDATE && fncUnlockMsg(buffer) != MCA_RC_OK)
        mca::trace(function, "the updated message stays in use until the detach");

    // The results: the message's key or its target queues.
    static const char* const texts[] = {"add message successful", "put message successful", "replace message successful",
                                        "requeue message successful"};
    // The index is the numeric value of Op, so the order of texts must follow the enum.
    const char* text = texts[static_cast<int>(s.op)];
    mca::trace(function, "%s", text);
    int32_t rc = MCA_RC_OK;
    // The queue manager has already accepted the request here. A failure to build a result sets rc
    // but does not return, so that the log record is still written and the buffer still released.
    if (s.op == Op::Requeue) {
        if (fncCreatePrimKey(buffer, s.primKey) != MCA_RC_OK) {
            mca::trace(function, "MRN %s; MSGENTRY : %s", buffer->mrn, buffer->createtime);
            rc = MCA_RC_FAILED;
        }
    } else if (routes(s)) {
        if (fncCreateTargetQueues(buffer, s.rqueues) != MCA_RC_OK) {
            mca::fail(mca::kError, 30, MCA_MSG_GENERAL, function, "fncCreateTargetQueues");
            rc = MCA_RC_FAILED;
        }
        // A routed message reports its target queues and no key, so the key is blanked over its
        // full size. The caller's area must therefore hold MCA_PRIMKEY_SIZE bytes; replace passes
        // null and skips this.
        if (s.primKey) std::memset(s.primKey, 0, MCA_PRIMKEY_SIZE);
    } else {
        // Without routing there are no target queues to report, and the caller gets an empty list
        // rather than what its area held before. A replace has no primKey, so the key step is
        // skipped and rc stays MCA_RC_OK.
        std::memset(s.rqueues, 0, MCA_RQUEUES_SIZE);
        if (s.primKey && fncCreatePrimKey(buffer, s.primKey) != MCA_RC_OK) {
            if (s.op == Op::Put) mca::trace(function, "MRN : %s; MSGENTRY : %s", buffer->mrn, buffer->createtime);
            rc = MCA_RC_FAILED;
        }
    }

    // The user log.
    static const int kinds[] = {199, 194, 196, 197};
    // An add logs a fixed source name, the others the queue read before the request was filled.
    // The targets are read after the request, so they show the buffer as the queue manager left
    // it; a requeue logs none.
    const std::string logSource = s.op == Op::Add ? "SMINCMPT" : source;
    const std::string targets = s.op == Op::Requeue ? "" : mca::field(buffer->queues);
    // This has to come before the buffer is released below, since the record takes the message
    // reference from it.
    mca::userLog(kinds[static_cast<int>(s.op)], s.audit, buffer->mrn, s.type, logSource.c_str(), targets.c_str(),
                 user.UserId, text, function);

    // A put frees its own buffer; the others leave the client's list of messages.
    if (s.op == Op::Put)
        std::free(buffer);
    else if (fncDelMsgFromList(s.handle) != MCA_RC_OK)
        rc = MCA_RC_FAILED;
    // MCA_RC_FAILED at this point means a result could not be built or the list entry not removed,
    // although the queue request itself was done.
    return rc;
}

}  // namespace

// Each branch of the chain sets rc, so that all paths reach the two return traces at the end. The
// handle is stored for the caller just when the buffer has entered the list.
extern "C" int32_t MCACreateMsg(MsgRData* psMsgRData, uint32_t* pulMsgHandle) {
    mca::trace("MCACreateMsg", "Param: psMsgRData = %p, pulMsgHandle = %p", static_cast<void*>(psMsgRData),
               static_cast<void*>(pulMsgHandle));
    int32_t rc = MCA_RC_OK;
    uint32_t handle = 0;
    UFMUserData user{};
    QMGTBUF* buffer = nullptr;
    if (!mca::attached("MCACreateMsg")) {
        rc = MCA_RC_NOT_ATTACHED;
    } else if (!psMsgRData || !pulMsgHandle) {
        mca::trace("MCACreateMsg", "a required argument is missing");
        rc = MCA_RC_FAILED;
    } else if (!mca::user(&user, mca::kWarning, "MCACreateMsg") || fncCreateQmgtBuf(&buffer) != MCA_RC_OK) {
        rc = MCA_RC_FAILED;
    } else {
        buffer->request = QMGT_GETMRN;
        qmgt_init_ca(buffer->qmgtca, mcaState().requesterName);
        if (mcaQueueRequest(buffer) > 0) {
            mca::fail(mca::kSevere, static_cast<uint16_t>(buffer->qmgtca.reason), MCA_MSG_GENERAL, "MCACreateMsg",
                      "Error in Queue Management");
            std::free(buffer);
            rc = MCA_RC_FAILED;
        } else {
            mca::userLog(203, nullptr, buffer->mrn, nullptr, "", "", user.UserId, "create message successful",
                         "MCACreateMsg");
            mca::trace("MCACreateMsg", "create message successful");
            // Once the list has accepted the buffer it keeps it, and store() later drops it
            // through fncDelMsgFromList. If the list refuses, the buffer is still owned here and
            // is freed.
            if (fncAddMsgToList(buffer, MCA_MSG_CREATED, &handle) != MCA_RC_OK) {
                std::free(buffer);
                rc = MCA_RC_FAILED;
            } else {
                *pulMsgHandle = handle;
                fncCopyQmgtBufToMsgRData(buffer, psMsgRData);
            }
        }
    }
    mca::trace("MCACreateMsg", "Return: lRcValue = %ld, ulMsgHandle = %lu", static_cast<long>(rc),
               static_cast<unsigned long>(handle));
    mca::trace("MCACreateMsg", "Return: psMsgRData = %s", mca::rdata(rc == 0 ? psMsgRData : nullptr).c_str());
    return rc;
}

// Uses the handle from MCACreateMsg. PrimKey and RQueues are both required, though one of them
// comes back blank: the key when the message is routed, the queue list when it is not.
extern "C" int32_t MCAAddMsg(uint32_t ulMsgHandle, const char* QueueID, const char* pszMsgBody, MsgRData* psMsgRData,
                             MsgEnv* psMsgEnv, int32_t bRoute, const AuditLog* pAuditLog, MsgType* psMsgType,
                             char* PrimKey, char* RQueues) {
    Store s{Op::Add, ulMsgHandle, QueueID, pszMsgBody, psMsgRData, psMsgEnv, bRoute, pAuditLog, psMsgType, PrimKey, RQueues};
    traceParams(s, "MCAAddMsg");
    const int32_t rc = store(s);
    mca::trace("MCAAddMsg", "Return: lRcValue = %ld, PrimKey = %s, RQueues = (%s)", static_cast<long>(rc),
               PrimKey && rc == 0 ? PrimKey : "", mca::queues(rc == 0 ? RQueues : nullptr).c_str());
    return rc;
}

// Needs no earlier MCACreateMsg, so the handle is passed as 0 and store() does not look at the
// list for this operation.
extern "C" int32_t MCAPutMsg(const char* QueueID, const char* pszMsgBody, MsgRData* psMsgRData, MsgEnv* psMsgEnv,
                             int32_t bRoute, const AuditLog* pAuditLog, MsgType* psMsgType, char* PrimKey,
                             char* RQueues) {
    Store s{Op::Put, 0, QueueID, pszMsgBody, psMsgRData, psMsgEnv, bRoute, pAuditLog, psMsgType, PrimKey, RQueues};
    traceParams(s, "MCAPutMsg");
    const int32_t rc = store(s);
    mca::trace("MCAPutMsg", "Return: lRcValue = %ld, PrimKey = %s, RQueues = (%s)", static_cast<long>(rc),
               PrimKey && rc == 0 ? PrimKey : "", mca::queues(rc == 0 ? RQueues : nullptr).c_str());
    return rc;
}

// Passes null for the queue and the key: the message keeps the queue recorded in its buffer, and
// no key is returned.
extern "C" int32_t MCAReplaceMsg(uint32_t ulMsgHandle, const char* pszMsgBody, MsgRData* psMsgRData, MsgEnv* psMsgEnv,
                                 int32_t bRoute, const AuditLog* pAuditLog, MsgType* psMsgType, char* RQueues) {
    Store s{Op::Replace, ulMsgHandle, nullptr, pszMsgBody, psMsgRData, psMsgEnv, bRoute, pAuditLog, psMsgType, nullptr,
            RQueues};
    traceParams(s, "MCAReplaceMsg");
    const int32_t rc = store(s);
    mca::trace("MCAReplaceMsg", "Return: lRcValue = %ld, RQueues = (%s)", static_cast<long>(rc),
               mca::queues(rc == 0 ? RQueues : nullptr).c_str());
    return rc;
}

// The route is fixed at 0 and no area for target queues is passed, so the request is an update and
// the message's key is the one result.
extern "C" int32_t MCARequeueMsg(uint32_t ulMsgHandle, const char* pszMsgBody, MsgRData* psMsgRData, MsgEnv* psMsgEnv,
                                 const AuditLog* pAuditLog, MsgType* psMsgType, char* PrimKey) {
    Store s{Op::Requeue, ulMsgHandle, nullptr, pszMsgBody, psMsgRData, psMsgEnv, 0, pAuditLog, psMsgType, PrimKey,
            nullptr};
    traceParams(s, "MCARequeueMsg");
    const int32_t rc = store(s);
    mca::trace("MCARequeueMsg", "Return: lRcValue = %ld, PrimKey = %s", static_cast<long>(rc),
               PrimKey && rc == 0 ? PrimKey : "");
    return rc;
}
