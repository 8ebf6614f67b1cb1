// The daemon's answers on the reply queue: plain replies, the final answers of
// a start or stop, the console lines for the waiting requester, and the reply
// that a handler fills.
#include <cstring>
#include <new>
#include <set>

#include "daemnapi/daemnapi.h"
#include "dmnintern.h"
#include "osfacet/signals.h"

namespace qrxd {

// The records are packed (alignment 1) while the queue functions read their
// type word through a Mesg; records on the stack get Mesg's alignment.

void CopyField(char* field, size_t size, const char* text) {
    std::memset(field, 0, size);
    if (text) std::strncpy(field, text, size - 1);
}

namespace {

// Only the liveness test's "gone" counts: a process that cannot be tested for
// another reason still gets its reply.
bool processGone(int32_t pid) {
    if (!localSignals || pid == st.ownPid) return false;
    return localSignals->kill(pid, QRX_SIG_ALIVE) != 0 && localSignals->getLastError() == QRX_OS_PRC_GONE;
}

// Takes from the reply queue the records addressed to the process of that
// type, which is gone: nobody will read them. The number taken.
int dropRepliesTo(long type) {
    alignas(Mesg) static char buffer[4 + MSGQ_MAX_LENGTH];
    int n = 0;
    while (replyQueue.msgrcv(reinterpret_cast<Mesg*>(buffer), MSGQ_MAX_LENGTH, type, 0, 0) >= 0) ++n;
    if (n > 0) Log(1, "Reply()", "%d replies to PID=%ld dropped: the process no longer lives.", n, type);
    return n;
}

// Takes from the reply queue every record addressed to a process that is gone:
// a full queue would fail every waited command of every process. The number
// of records taken.
int dropRepliesOfTheGone() {
    int dropped = 0;
    std::set<long> tested;
    for (long type : replyQueue.queuedTypes()) {
        if (!tested.insert(type).second || !processGone(static_cast<int32_t>(type))) continue;
        dropped += dropRepliesTo(type);
    }
    return dropped;
}

// Writes one record to pid: 0, also when pid is gone and the record is
// dropped (with those it had not read while it lived); 905 after the failure
// was logged.
long writeReply(int32_t pid, Mesg* record) {
    if (processGone(pid)) {
        dropRepliesTo(pid);
        Log(2, "Reply()", "Reply to PID=%d dropped: the process no longer lives.", pid);
        return 0;
    }
    if (WriteMsgPipe(record, replyQueue) == 0) return 0;
    // A full queue may hold replies that nobody will read.
    if (dropRepliesOfTheGone() > 0 && WriteMsgPipe(record, replyQueue) == 0) return 0;
    Log(0, "Reply()", "Reply to PID=%d could not be written, rc=%d, reason=%ld.", pid, RC_WRITE_FAILED,
        replyQueue.getLastError());
    return RC_WRITE_FAILED;
}

}  // namespace

long Reply(int32_t pid, void* reply, int size) {
    auto* r = static_cast<QrxdReply*>(reply);
    r->lMsgType = pid;
    r->lLength = size - 4;
    Log(3, "Reply()", "Replied to PID=%d: usMsgCounter=%d usRc=%d", pid, r->usMsgCounter, r->usRc);
    return writeReply(pid, reinterpret_cast<Mesg*>(r));
}

long AnswerCommand(int32_t pid, uint16_t rc, const char* text) {
    alignas(Mesg) QrxdReply r;
    std::memset(&r, 0, sizeof r);
    r.lMsgType = pid;
    r.lLength = QRXD_REPLY_LENGTH;
    r.usRc = rc;
    CopyField(r.szReturnString, sizeof r.szReturnString, text);
    Log(2, "AnswerCommand()", "Replied to PID=%d: usMsgCounter=%d usRc=%d", pid, r.usMsgCounter, r.usRc);
    return writeReply(pid, reinterpret_cast<Mesg*>(&r));
}

void ConsoleLine(const char* text, int32_t pid) {
    if (pid == 0) return;
    alignas(Mesg) QrxdReply r;
    std::memset(&r, 0, sizeof r);
    r.lMsgType = pid;
    r.lLength = QRXD_REPLY_LENGTH;
    r.usRc = QRXD_RC_CONSOLE_LINE;
    // A text of 120 characters fills the field; the zero lPid behind it ends it.
    if (text) std::memcpy(r.szReturnString, text, strnlen(text, sizeof r.szReturnString));
    writeReply(pid, reinterpret_cast<Mesg*>(&r));
}

long ReplyWith(QrxdMsg* msg, ReplyFiller handler) {
    auto* r = new (std::nothrow) QrxdReply;
    if (!r) return RC_NO_MEMORY;
    std::memset(r, 0, sizeof *r);
    handler(msg, r);
    long rc = Reply(msg->lPid, r, sizeof *r);
    delete r;
    return rc;
}

}  // namespace qrxd
