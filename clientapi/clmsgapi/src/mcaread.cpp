// Reading a message by its primary key, with or without a lock, its parts
// again from its handle, the count of a queue, and the acts on a locked
// message: copy, move, route, delete and release.
#include <cstdlib>
#include <cstring>
#include <string>

#include "clmsgapi/clmsgapi.h"
#include "clmsgapi/mcacodes.h"
#include "clmsgapi/mcastate.h"
#include "ctltabls/ctltabls.h"
#include "mcalog.h"
#include "mcamsg.h"
#include "qmanager/qmanager.h"

namespace {

// Body, control data and envelope of a buffer for the client.
int32_t handOut(const QMGTBUF* buffer, char** body, MsgRData* rdata, MsgEnv* env) {
    // A null pointer means the caller does not want that part. The body goes first because its
    // copy is the one that can fail, so rdata and env are not touched after a failure.
    if (body && fncCopyQmgtBufToMsgBody(buffer, body) != MCA_RC_OK) return MCA_RC_FAILED;
    if (rdata) fncCopyQmgtBufToMsgRData(buffer, rdata);
    if (env) fncCopyQmgtBufToMsgEnv(buffer, env);
    return MCA_RC_OK;
}

// After a failed call null is passed to the formatters, because the output structures may never
// have been filled.
void traceOut(const char* function, char** body, const MsgRData* rdata, const MsgEnv* env, bool ok, const char* envEnd) {
    mca::trace(function, "Return: pszMsgBody = %s", mca::body(ok && body ? *body : nullptr).c_str());
    mca::trace(function, "Return: psMsgRData = %s", mca::rdata(ok ? rdata : nullptr).c_str());
    mca::trace(function, "Return: psMsgEnv = %s%s", mca::env(ok ? env : nullptr).c_str(), ok && env ? envEnd : "");
}

// The source of the buffer depends on lock. With lock 1 a new buffer is created, and on success it
// stays with the message list under the returned handle. With any other value the buffer kept for
// the attachment is borrowed, so it must not be freed here, and its contents last only until the
// next use.
int32_t getMsg(const char* queue, const char* primKey, int32_t lock, const AuditLog* audit, char** body,
               MsgRData* rdata, MsgEnv* env, uint32_t* handle) {
    const char* function = "MCAGetMsg";
    if (!mca::attached(function)) return MCA_RC_NOT_ATTACHED;
    // The handle is required for an unlocked read too, although it then only receives 0.
    if (!handle) {
        mca::trace(function, "a required argument is missing");
        return MCA_RC_FAILED;
    }
    *handle = 0;
    UFMUserData user{};
    if (!mca::validText(queue, 8, "Queue is not valid", function)) return MCA_RC_FAILED;
    if (!mca::user(&user, mca::kWarning, function)) return MCA_RC_FAILED;
    if (!mca::validText(primKey, 42, "Primar key is not valid", function)) return MCA_RC_FAILED;
    // The right to the queue is checked before any buffer is taken, so the returns up to here have
    // nothing to clean up.
    if (!mca::mayUse(queue, false, function)) return MCA_RC_WRONG_KIND;

    QMGTBUF* buffer = nullptr;
    if (lock == 1) {
        if (fncCreateQmgtBuf(&buffer) != MCA_RC_OK) return MCA_RC_FAILED;
    } else if (fncFindMsg(0, MCA_MSG_ATTACH_BUFFER, &buffer) != MCA_RC_OK) {
        mca::fail(mca::kError, MCA_RC_FAILED, MCA_MSG_GENERAL, function, "fncFindMsg");
        return MCA_RC_FAILED;
    } else {
        // The attach buffer is shared between calls and may still hold the message read before.
        // Without clearing, the strncpy calls below could leave parts of an older key or queue
        // name behind the new one.
        std::memset(buffer, 0, sizeof *buffer);
    }
    // Each failure after this point must return through drop, which frees the buffer only if this
    // call created it.
    auto drop = [&](int32_t rc) {
        if (lock == 1) std::free(buffer);
        return rc;
    };
    char* mrn = nullptr;
    char* entry = nullptr;
    // Both pointers start as null, so they can be freed whatever the split managed to set, as free
    // accepts null.
    if (fncSplitPrimKey(primKey, &mrn, &entry) != MCA_RC_OK) {
        mca::trace(function, "PRIMKEY : %s; MRN : %s; MSGENTRY : %s", primKey, mrn ? mrn : "", entry ? entry : "");
        std::free(mrn);
        std::free(entry);
        mca::fail(mca::kError, MCA_RC_FAILED, MCA_MSG_GENERAL, function, "fncSplitPrimKey");
        return drop(MCA_RC_FAILED);
    }
    // A key of fewer than 42 characters names no message: queue management
    // would refuse its form.
    if (std::strlen(mrn) != 16 || std::strlen(entry) != 26) {
        mca::trace(function, "PRIMKEY : %s; MRN : %s; MSGENTRY : %s", primKey, mrn, entry);
        std::free(mrn);
        std::free(entry);
        mca::fail(mca::kError, MCA_RC_NOT_FOUND, MCA_MSG_MSG_NOT_FOUND, function, nullptr);
        return drop(MCA_RC_NOT_FOUND);
    }
    // Only the get request takes the lock, so only that path puts the message on the list further
    // down.
    buffer->request = lock == 1 ? QMGT_GET : QMGT_READ;
    buffer->option = 0;
    buffer->next = 0;
    buffer->key_kind = QMGT_PRIMKEYQ;
    std::strncpy(buffer->queues, queue, 8);
    // The lengths were checked above, so exactly 16 and 26 characters are copied and strncpy adds
    // no terminator of its own.
    std::strncpy(buffer->mrn, mrn, 16);
    std::strncpy(buffer->createtime, entry, 26);
    // The buffer now has its own copy of both parts. Freeing them before the request spares the
    // later returns from doing it.
    std::free(mrn);
    std::free(entry);
    mcaStampRequest(buffer, user.UserId, queue, false);
    // A result above 0 means the request was refused. mapReason reads the reason from the buffer,
    // and as the argument of drop it is evaluated first, before drop can free that buffer.
    if (mcaQueueRequest(buffer) > 0)
        return drop(mca::mapReason(
            buffer, {QMGT_RS_IN_USE, QMGT_RS_NOT_FOUND, QMGT_RS_NO_MORE_MESSAGES, QMGT_RS_NOT_RUNNING}, function));

    const char* text = lock == 1 ? "get message locked successful" : "get message unlocked successful";
    // The log entry is written as soon as queue management has delivered the message, before the
    // list and the copies to the client, so it does not depend on whether those succeed.
    mca::userLog(195, audit, buffer->mrn, nullptr, mca::field(buffer->queue).c_str(), "", user.UserId, text, function);
    if (lock == 1 && fncAddMsgToList(buffer, MCA_MSG_LOCKED, handle) != MCA_RC_OK) {
        // The message stays locked for this requester until the detach.
        fncUnlockMsg(buffer);
        return drop(MCA_RC_FAILED);
    }
    // The copies come last. For a locked message the buffer stays with the list, so MCAGetMsgData
    // can hand out the same parts again by handle.
    return handOut(buffer, body, rdata, env);
}

// The handle of a locked message for an act on it, with the user data.
int32_t lockedMessage(uint32_t handle, const char* function, UFMUserData* user, QMGTBUF** buffer) {
    // Shared start of copy, move, route and delete. Only an entry of the locked kind is accepted,
    // so a handle of a created message fails here. The buffer returned still belongs to the
    // message list: callers change it but do not free it, and they give it up through
    // fncDelMsgFromList.
    if (!mca::user(user, mca::kWarning, function)) return MCA_RC_FAILED;
    if (fncFindMsg(handle, MCA_MSG_LOCKED, buffer) != MCA_RC_OK) {
        mca::fail(mca::kError, MCA_RC_FAILED, MCA_MSG_GENERAL, function, "fncFindMsg");
        return MCA_RC_FAILED;
    }
    return MCA_RC_OK;
}

// Copy and move are the same put request to the target queue. A move only adds the option that
// deletes the source, and a different log number and text. After either one succeeds the handle is
// removed, so a client must get the message again for another act.
int32_t copyOrMove(uint32_t handle, const char* queue, char* primKey, bool move) {
    const char* function = move ? "MCAMoveMsg" : "MCACopyMsg";
    if (!mca::attached(function)) return MCA_RC_NOT_ATTACHED;
    if (!primKey) {
        mca::trace(function, "a required argument is missing");
        return MCA_RC_FAILED;
    }
    if (!mca::validText(queue, 8, "Queue is not valid", function)) return MCA_RC_FAILED;
    UFMUserData user{};
    QMGTBUF* buffer = nullptr;
    if (int32_t rc = lockedMessage(handle, function, &user, &buffer); rc != MCA_RC_OK) return rc;
    if (!mca::mayUse(queue, true, function)) return MCA_RC_WRONG_KIND;
    // Taken before the request, which works in this same buffer. The stamp and the log entry both
    // need the queue the message came from.
    const std::string source = mca::field(buffer->queue);
    // The field can hold a list of several queue names, and strncpy writes 8 bytes at most.
    // Clearing all of it keeps older names from following the new target.
    std::memset(buffer->queues, 0, sizeof buffer->queues);
    std::strncpy(buffer->queues, queue, 8);
    buffer->option = move ? QMGT_AUTODEL : 0;
    buffer->request = QMGT_PUT;
    buffer->next = 0;
    buffer->key_kind = 0;
    mcaStampRequest(buffer, user.UserId, source.c_str(), false);
    // A refused put returns before the entry is removed, so the message stays locked and its
    // handle can be used for another try or a release.
    if (mcaQueueRequest(buffer) > 0) return mca::mapReason(buffer, {QMGT_RS_TEXT_TOO_LONG}, function);
    const char* text = move ? "move message successful" : "copy message successful";
    mca::trace(function, "%s", text);
    mca::userLog(move ? 202 : 200, nullptr, buffer->mrn, nullptr, source.c_str(), queue, user.UserId, text, function);
    int32_t rc = MCA_RC_OK;
    // The new key is made from the buffer as it stands after the put. If that fails, the message
    // has already been stored, so the code goes on to remove the entry and only reports the
    // failure.
    if (fncCreatePrimKey(buffer, primKey) != MCA_RC_OK) {
        mca::trace(function, "MRN : %s; MSGENTRY : %s", buffer->mrn, buffer->createtime);
        rc = MCA_RC_FAILED;
    }
    // Comes last because the log and the key above still read the buffer that belongs to this
    // entry.
    if (fncDelMsgFromList(handle) != MCA_RC_OK) rc = MCA_RC_FAILED;
    return rc;
}

}  // namespace

extern "C" int32_t MCAGetMsg(const char* QueueID, const char* PrimKey, int32_t bLock, const AuditLog* pAuditLog,
                             char** pszMsgBody, MsgRData* psMsgRData, MsgEnv* psMsgEnv, uint32_t* pulMsgHandle) {
    mca::trace("MCAGetMsg", "Param: QueueID = %s, PrimKey = %s, bLock = %d", QueueID ? QueueID : "(null)",
               PrimKey ? PrimKey : "(null)", static_cast<int>(bLock));
    mca::trace("MCAGetMsg", "Param: pAuditLog = %s", mca::audit(pAuditLog).c_str());
    // Cleared before any check, so a client that looks at the body after a failure finds null and
    // not an old pointer.
    if (pszMsgBody) *pszMsgBody = nullptr;
    const int32_t rc = getMsg(QueueID, PrimKey, bLock, pAuditLog, pszMsgBody, psMsgRData, psMsgEnv, pulMsgHandle);
    traceOut("MCAGetMsg", pszMsgBody, psMsgRData, psMsgEnv, rc == 0, ", ");
    mca::trace("MCAGetMsg", "Return: lRcValue = %ld, ulMsgHandle = %lu", static_cast<long>(rc),
               static_cast<unsigned long>(pulMsgHandle ? *pulMsgHandle : 0));
    return rc;
}

// Sends nothing to queue management: the parts come from the buffer kept since the message was
// locked. The handle stays valid, so the call can be repeated.
extern "C" int32_t MCAGetMsgData(uint32_t ulMsgHandle, char** pszMsgBody, MsgRData* psMsgRData, MsgEnv* psMsgEnv) {
    mca::trace("MCAGetMsgData", "Param: ulMsgHandle = %lu", static_cast<unsigned long>(ulMsgHandle));
    if (pszMsgBody) *pszMsgBody = nullptr;
    int32_t rc = MCA_RC_OK;
    QMGTBUF* buffer = nullptr;
    if (!mca::attached("MCAGetMsgData")) {
        rc = MCA_RC_NOT_ATTACHED;
    } else if (fncFindMsg(ulMsgHandle, MCA_MSG_LOCKED, &buffer) != MCA_RC_OK) {
        // An unlocked read leaves handle 0 and no locked entry, so its parts cannot be fetched
        // again this way.
        mca::fail(mca::kError, MCA_RC_FAILED, MCA_MSG_GENERAL, "MCAGetMsgData", "fncFindMsg");
        rc = MCA_RC_FAILED;
    } else if ((rc = handOut(buffer, pszMsgBody, psMsgRData, psMsgEnv)) == MCA_RC_OK) {
        mca::trace("MCAGetMsgData", "get messagedata successful");
    }
    traceOut("MCAGetMsgData", pszMsgBody, psMsgRData, psMsgEnv, rc == 0, " ");
    mca::trace("MCAGetMsgData", "Return: lRcValue = %ld", static_cast<long>(rc));
    return rc;
}

// Asks queue management for the status of one queue. rc starts as failed and is set to OK only
// after the count has been read, so the branches that just log need not set it.
extern "C" int32_t MCAQueryQueue(const char* QueueID, uint32_t* pulMsgCount) {
    mca::trace("MCAQueryQueue", "Param: QueueID = %s", QueueID ? QueueID : "(null)");
    const char* function = "MCAQueryQueue";
    int32_t rc = MCA_RC_FAILED;
    uint32_t count = 0;
    UFMUserData user{};
    BTNameRec entry{};
    RCODES codes{};
    char key[9] = {};
    if (!mca::attached(function)) {
        rc = MCA_RC_NOT_ATTACHED;
    } else if (!pulMsgCount) {
        mca::trace(function, "a required argument is missing");
    } else if (mca::validText(QueueID, 8, "Queue is not valid", function) && mca::user(&user, mca::kWarning, function)) {
        // The table key is at most 8 characters in a zeroed array of 9, which keeps it terminated.
        std::strncpy(key, QueueID, 8);
        if (!mca::mayUse(QueueID, false, function)) {
            rc = MCA_RC_WRONG_KIND;
        } else if (BTAccess(TID_NAMES, &entry, BT_KEY_NAME, key, &codes) != 0) {
            mca::fail(mca::kError, codes.code, MCA_MSG_GENERAL, function, "BTAccess");
        } else if (entry.kind != BT_NAME_QUEUE) {
            // The names table also holds entries that are not queues. Such a name is found but
            // refused here, and its kind is traced to show why.
            mca::fail(mca::kError, MCA_RC_FAILED, MCA_MSG_GENERAL, function, "BTAccess");
            mca::trace(function, "DATAtype ID : %d", static_cast<int>(entry.kind));
        } else {
            // This buffer serves the one request and never enters the message list, so it is freed
            // below after success and failure alike.
            QMGTBUF* buffer = nullptr;
            if (fncCreateQmgtBuf(&buffer) == MCA_RC_OK) {
                qmgt_init_ca(buffer->qmgtca, mcaState().requesterName);
                std::strncpy(buffer->queues, QueueID, 8);
                buffer->request = QMGT_STATUS;
                // The user id may fill its 8 bytes without a terminator, so its length is searched
                // for only within them.
                std::memcpy(buffer->truid, user.UserId, strnlen(user.UserId, 8));
                if (mcaQueueRequest(buffer) > 0) {
                    mca::fail(mca::kSevere, static_cast<uint16_t>(buffer->qmgtca.reason), MCA_MSG_GENERAL, function,
                              "Error in Queue Management");
                } else {
                    count = static_cast<uint32_t>(buffer->qmgtstat.messages);
                    mca::trace(function, "query queue successful");
                    rc = MCA_RC_OK;
                }
                std::free(buffer);
            }
        }
    }
    // Written on every path once the pointer is known to be there, so a failed query returns 0 and
    // not the caller's old value.
    if (pulMsgCount) *pulMsgCount = count;
    mca::trace(function, "Return: lRcValue = %ld, ulMsgCount = %lu", static_cast<long>(rc),
               static_cast<unsigned long>(count));
    return rc;
}

extern "C" int32_t MCACopyMsg(uint32_t ulMsgHandle, const char* QueueID, char* PrimKey) {
    mca::trace("MCACopyMsg", "Param: ulMsgHandle = %lu, QueueID = %s", static_cast<unsigned long>(ulMsgHandle),
               QueueID ? QueueID : "(null)");
    const int32_t rc = copyOrMove(ulMsgHandle, QueueID, PrimKey, false);
    // The key is traced only after success, because copyOrMove can return before it has written
    // anything to PrimKey.
    mca::trace("MCACopyMsg", "Return: lRcValue = %ld, PrimKey = %s", static_cast<long>(rc),
               PrimKey && rc == 0 ? PrimKey : "");
    return rc;
}

extern "C" int32_t MCAMoveMsg(uint32_t ulMsgHandle, const char* QueueID, char* PrimKey) {
    mca::trace("MCAMoveMsg", "Param: ulMsgHandle = %lu, QueueID = %s", static_cast<unsigned long>(ulMsgHandle),
               QueueID ? QueueID : "(null)");
    const int32_t rc = copyOrMove(ulMsgHandle, QueueID, PrimKey, true);
    mca::trace("MCAMoveMsg", "Return: lRcValue = %ld, PrimKey = %s", static_cast<long>(rc),
               PrimKey && rc == 0 ? PrimKey : "");
    return rc;
}

// Sends a locked message to its next queues. The targets are not a parameter: they are read from
// the buffer after the request and returned in RQueues. As with copy and move, success ends the
// handle, while a refused request leaves it in place.
extern "C" int32_t MCARouteMsg(uint32_t ulMsgHandle, const AuditLog* pAuditLog, char* RQueues) {
    const char* function = "MCARouteMsg";
    mca::trace(function, "Param: ulMsgHandle = %lu", static_cast<unsigned long>(ulMsgHandle));
    mca::trace(function, "Param: pAuditLog = %s", mca::audit(pAuditLog).c_str());
    int32_t rc = MCA_RC_OK;
    UFMUserData user{};
    QMGTBUF* buffer = nullptr;
    if (!mca::attached(function)) {
        rc = MCA_RC_NOT_ATTACHED;
    } else if (!RQueues) {
        mca::trace(function, "a required argument is missing");
        rc = MCA_RC_FAILED;
    } else if ((rc = lockedMessage(ulMsgHandle, function, &user, &buffer)) == MCA_RC_OK) {
        // Saved before the request works on the buffer, for the log entry that names both source
        // and targets.
        const std::string source = mca::field(buffer->queue).substr(0, 8);
        buffer->request = QMGT_ROUTE;
        buffer->option = 0;
        buffer->next = 0;
        buffer->key_kind = 0;
        const std::string list = mca::field(buffer->queues);
        // Only the first name of the list goes into the stamp: "QA,QB" gives "QA". Without a
        // comma, find returns npos and substr takes the whole text.
        mcaStampRequest(buffer, user.UserId, list.substr(0, list.find(',')).c_str(), false);
        if (mcaQueueRequest(buffer) > 0) {
            rc = mca::mapReason(buffer, {QMGT_RS_ROUTING}, function);
        } else {
            mca::trace(function, "route message successful");
            // The message has been routed by now. If the target list cannot be made, the call
            // reports a failure, but the log entry is still written and the handle still removed,
            // since the message is no longer where it was locked.
            if (fncCreateTargetQueues(buffer, RQueues) != MCA_RC_OK) {
                mca::fail(mca::kError, 30, MCA_MSG_GENERAL, function, "fncCreateTargetQueues");
                rc = MCA_RC_FAILED;
            }
            mca::userLog(198, pAuditLog, buffer->mrn, nullptr, source.c_str(), mca::field(buffer->queues).c_str(),
                         user.UserId, "route message successful", function);
            if (fncDelMsgFromList(ulMsgHandle) != MCA_RC_OK) rc = MCA_RC_FAILED;
        }
    }
    mca::trace(function, "Return: lRcValue = %ld, RQueues = (%s)", static_cast<long>(rc),
               mca::queues(rc == 0 ? RQueues : nullptr).c_str());
    return rc;
}

extern "C" int32_t MCADelMsg(uint32_t ulMsgHandle) {
    const char* function = "MCADelMsg";
    mca::trace(function, "Param: ulMsgHandle = %lu", static_cast<unsigned long>(ulMsgHandle));
    int32_t rc = MCA_RC_OK;
    UFMUserData user{};
    QMGTBUF* buffer = nullptr;
    if (!mca::attached(function)) {
        rc = MCA_RC_NOT_ATTACHED;
    } else if ((rc = lockedMessage(ulMsgHandle, function, &user, &buffer)) == MCA_RC_OK) {
        // The buffer still identifies the message from when it was locked, so only the request
        // kind and the control area are set anew.
        buffer->request = QMGT_DELETE;
        qmgt_init_ca(buffer->qmgtca, mcaState().requesterName);
        if (mcaQueueRequest(buffer) > 0) {
            rc = mca::mapReason(buffer, {QMGT_RS_NOT_FOUND, QMGT_RS_NO_MORE_MESSAGES}, function);
        } else {
            mca::trace(function, "delete message successful");
            // Logged before the entry is removed, because the message reference and the queue name
            // are read from its buffer.
            mca::userLog(201, nullptr, buffer->mrn, nullptr, mca::field(buffer->queue).c_str(), "", user.UserId,
                         "delete message successful", function);
            if (fncDelMsgFromList(ulMsgHandle) != MCA_RC_OK) rc = MCA_RC_FAILED;
        }
    }
    mca::trace(function, "Return: lRcValue = %ld", static_cast<long>(rc));
    return rc;
}

// Ends the client's hold on a message without changing its queue. It accepts created messages as
// well as locked ones, but a created message has no lock in queue management, so for it only the
// list entry is removed.
extern "C" int32_t MCAReleaseMsg(uint32_t ulMsgHandle) {
    const char* function = "MCAReleaseMsg";
    mca::trace(function, "Param: ulMsgHandle = %lu", static_cast<unsigned long>(ulMsgHandle));
    int32_t rc = MCA_RC_OK;
    QMGTBUF* buffer = nullptr;
    if (!mca::attached(function)) {
        rc = MCA_RC_NOT_ATTACHED;
    } else if (fncFindMsg(ulMsgHandle, MCA_MSG_CREATED | MCA_MSG_LOCKED, &buffer) != MCA_RC_OK) {
        mca::fail(mca::kError, MCA_RC_FAILED, MCA_MSG_GENERAL, function, "fncFindMsg");
        rc = MCA_RC_FAILED;
    } else {
        // fncFindMsg returns the buffer but not which of the two kinds matched, so the list is
        // searched again by handle.
        uint32_t kind = 0;
        for (const McaMsgNode* n = mcaState().head; n; n = n->next)
            if (n->handle == ulMsgHandle) kind = n->kind;
        if (kind == MCA_MSG_LOCKED) {
            // A failed unlock is reported, yet the entry is still removed below, so the handle
            // cannot be used for a second try.
            if (fncUnlockMsg(buffer) != MCA_RC_OK) {
                mca::fail(mca::kError, MCA_RC_FAILED, MCA_MSG_GENERAL, function, "fncUnlockMsg");
                rc = MCA_RC_FAILED;
            } else {
                mca::trace(function, "release message successful");
                UFMUserData user{};
                // The result is not checked: the user id is needed only for the log, and the
                // message has already been released.
                mca::user(&user, mca::kWarning, function);
                mca::userLog(204, nullptr, buffer->mrn, nullptr, mca::field(buffer->queue).c_str(), "", user.UserId,
                             "release message successful", function);
            }
        }
        if (fncDelMsgFromList(ulMsgHandle) != MCA_RC_OK) rc = MCA_RC_FAILED;
    }
    mca::trace(function, "Return: lRcValue = %ld", static_cast<long>(rc));
    return rc;
}
