// The daemon's answers on the reply queue: plain replies, the final answers of
// a start or stop, the console lines for the waiting requester, and the reply
// that a handler fills.
#include <cstring>
#include <new>

#include "daemnapi/daemnapi.h"
#include "dmnintern.h"

namespace qrxd {

// The records are packed (alignment 1) while the queue functions read their
// type word through a Mesg; records on the stack get Mesg's alignment.

void CopyField(char* field, size_t size, const char* text) {
    std::memset(field, 0, size);
    if (text) std::strncpy(field, text, size - 1);
}

long Reply(int32_t pid, void* reply, int size) {
    auto* r = static_cast<QrxdReply*>(reply);
    r->lMsgType = pid;
    r->lLength = size - 4;
    Log(3, "Reply()", "Replied to PID=%d: usMsgCounter=%d usRc=%d", pid, r->usMsgCounter, r->usRc);
    return WriteMsgPipe(reinterpret_cast<Mesg*>(r), replyQueue) == 0 ? 0 : RC_WRITE_FAILED;
}

long AnswerCommand(int32_t pid, uint16_t rc, const char* text) {
    alignas(Mesg) QrxdReply r;
    std::memset(&r, 0, sizeof r);
    r.lMsgType = pid;
    r.lLength = QRXD_REPLY_LENGTH;
    r.usRc = rc;
    CopyField(r.szReturnString, sizeof r.szReturnString, text);
    Log(2, "AnswerCommand()", "Replied to PID=%d: usMsgCounter=%d usRc=%d", pid, r.usMsgCounter, r.usRc);
    return WriteMsgPipe(reinterpret_cast<Mesg*>(&r), replyQueue) == 0 ? 0 : RC_WRITE_FAILED;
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
    WriteMsgPipe(reinterpret_cast<Mesg*>(&r), replyQueue);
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
