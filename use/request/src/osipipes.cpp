// The OSI pipes: records behind a 4-byte length word in messages of type 100.
// The length word counts itself, so a whole-record message carries the first
// 11143 bytes of the record; the receiver's copy of the last 4 is zeroed.
#include "usereqs/osipipes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "daemnapi/daemnapi.h"
#include "pipeenvelope.h"
#include "usereqs/abend.h"
#include "usereqs/fjkcbt.h"
#include "usereqs/segments.h"
#include "usereqs/trace.h"

int index_no = 0;

namespace {

char* envelope = nullptr;

char* envelopeBuffer() {
    if (!envelope) envelope = static_cast<char*>(std::calloc(1, FJK_PIPE_ENVELOPE));
    return envelope;
}

[[noreturn]] void endNoName(unsigned short rc) {
    std::string code = "129 - could not create OSI_C semaphore, rc = " + std::to_string(rc);
    fjknabnd(code.c_str());
}

void attachOne(const char* alias, QRXDOSMessageQueue* pipe) {
    char name[128] = {};
    const unsigned short rc = QRXDGetName(alias, name, 0, nullptr);
    if (rc != 0) endNoName(rc);
    if (pipe->msgget(name, MSGQ_IPC_CREAT) != 0) fjknabnd("110 - create pipe OSI_M failed");
}

void releaseSem(int slot) {
    if (!lttp) return;
    if (QRXOSSemaphore* sem = fjkSemObject(lttp->sem_handles[slot])) sem->clear();
}

// Trace copy of a record with its secrets masked.
struct Masked {
    Masked(const void* record, long length, bool withCommand) : length(length) {
        if (length > 0) fjkMaskRecord(record, length, buffer, withCommand);
    }
    char buffer[FJK_DINT_SIZE + 8];
    long length;
};

long boundedUsed(const fjkdint_s* r, long extra) {
    long n = static_cast<long>(r->used_len) + extra;
    if (n < 0) n = 0;
    return n > FJK_DINT_SIZE ? static_cast<long>(FJK_DINT_SIZE) : n;
}

int readOsi(fjkcbtcb_s* cbt, QRXDOSMessageQueue* pipe, fjkdint_s* record, const char* label, bool command) {
    const int lrc = q_read_pipe(pipe, record, FJK_DINT_SIZE);
    index_no = 99;
    const int32_t len = FJK_DINT_SIZE;
    if (lrc == 0) {
        Masked m(record, command ? static_cast<long>(FJK_DINT_SIZE) : boundedUsed(record, 8), false);
        fjkntrac("NINT", "INF", '1', 1, 0, "lrc", &lrc, sizeof lrc, label, m.buffer,
                 static_cast<uint16_t>(m.length), "len ", &len, sizeof len);
    } else {
        fjkntrac("NINT", "INF", '1', 1, 0, "lrc", &lrc, sizeof lrc, label, "failed ", 7, "len ", &len, sizeof len);
    }
    (void)cbt;
    return lrc;
}

int writeOsi(QRXDOSMessageQueue* pipe, const fjkdint_s* record, long length, const char* label, int semSlot) {
    const int lrc = q_write_pipe(pipe, record, length);
    releaseSem(semSlot);
    Masked m(record, length > FJK_DINT_SIZE ? static_cast<long>(FJK_DINT_SIZE) : length, false);
    fjkntrac("NINT", "INF", '1', 1, 0, "lrc", &lrc, sizeof lrc, label, m.buffer, static_cast<uint16_t>(m.length));
    return lrc;
}

}  // namespace

namespace usereqs_internal {

int readPipe(QRXDOSMessageQueue* pipe, fjkdint_s* record, long maxLength, bool commandRecord, long waitMs) {
    char* env = envelopeBuffer();
    if (!env) fjknabnd("read pipe failed");
    if (maxLength > FJK_DINT_SIZE) maxLength = FJK_DINT_SIZE;
    const int32_t lengthWord = static_cast<int32_t>(maxLength);
    std::memcpy(env + 4, &lengthWord, 4);
    const long n = pipe->msgrcv(reinterpret_cast<Mesg*>(env), maxLength, 0, 0, waitMs);
    if (n == 0) {
        const int32_t rc = 0;
        fjkntrac("NSUB", "INF", '1', 1, 0, "read pipe", "zero       ", 11, "rc  ", &rc, sizeof rc, "max len",
                 &lengthWord, sizeof lengthWord);
        return 0;
    }
    if (n < 0) {
        if (n == MSGQ_RCV_NO_MESSAGE || n == MSGQ_RCV_TIMEOUT || n == MSGQ_RCV_PARTNER_GONE || n == -1) return -1;
        const int32_t rc = static_cast<int32_t>(n);
        fjkntrac("NSUB", "INF", '1', 1, 0, "read pipe", "failed     ", 11, "rc  ", &rc, sizeof rc);
        fjknabnd("read pipe failed");
    }
    // The last 4 bytes of the copy did not travel; they are zeroed rather than
    // left from an earlier record.
    const long travelled = n >= 4 ? n - 4 : 0;
    std::memcpy(record, env + 8, static_cast<size_t>(travelled));
    std::memset(reinterpret_cast<char*>(record) + travelled, 0, static_cast<size_t>(n - travelled));
    const int32_t len = static_cast<int32_t>(n);
    Masked m(record, n, commandRecord);
    fjkntrac("NSUB", "INF", '1', 1, 0, "read pipe", m.buffer, static_cast<uint16_t>(m.length), "lrc=len ", &len,
             sizeof len);
    return 0;
}

int writePipe(QRXDOSMessageQueue* pipe, const fjkdint_s* record, long length, bool commandRecord) {
    if (length < 4 || length > FJK_DINT_SIZE) return 8;
    char* env = envelopeBuffer();
    if (!env) return 8;
    std::memset(env, 0, static_cast<size_t>(length) + 12);
    const int32_t type = FJK_PIPE_MSG_TYPE;
    const int32_t lengthWord = static_cast<int32_t>(length);
    std::memcpy(env, &type, 4);
    std::memcpy(env + 4, &lengthWord, 4);
    std::memcpy(env + 8, record, static_cast<size_t>(length));
    const int rc = static_cast<int>(pipe->msgsnd(reinterpret_cast<Mesg*>(env), length, 0));
    const void* handle = pipe;
    Masked m(record, length - 4, commandRecord);
    fjkntrac("AEVC", "INF", '1', 1, 0, "write piphnd", &handle, sizeof handle, "write msg", m.buffer,
             static_cast<uint16_t>(m.length), "write len", &lengthWord, sizeof lengthWord, "rc        ", &rc,
             sizeof rc);
    return rc;
}

}  // namespace usereqs_internal

int attach_osipipes(QRXDOSMessageQueue* gpaCmd, QRXDOSMessageQueue* gpaMsg, QRXDOSMessageQueue* aevcCmd,
                    QRXDOSMessageQueue* aevcMsg) {
    attachOne("AEVC_OSI_CMD_PIPE", aevcCmd);
    attachOne("AEVC_OSI_MSG_PIPE", aevcMsg);
    attachOne("GPA_OSI_CMD_PIPE", gpaCmd);
    attachOne("GPA_OSI_MSG_PIPE", gpaMsg);
    fjkntrac("GPA", "INF", '1', 1, 0, "gpa_osi_c", &gpaCmd, sizeof gpaCmd, "gpa_osi_m", &gpaMsg, sizeof gpaMsg,
             "aevc_osi_c", &aevcCmd, sizeof aevcCmd, "aevc_osi_m", &aevcMsg, sizeof aevcMsg);
    return 0;
}

int q_read_pipe(QRXDOSMessageQueue* pipe, fjkdint_s* record, long maxLength) {
    return usereqs_internal::readPipe(pipe, record, maxLength, false);
}

int q_write_pipe(QRXDOSMessageQueue* pipe, const fjkdint_s* record, long length) {
    return usereqs_internal::writePipe(pipe, record, length, false);
}

int read_osi_c(fjkcbtcb_s* cbt) { return readOsi(cbt, cbt->gpa_cmd_pipe, cbt->cmd_buffer, "read_osi_c", true); }

int read_osi_m(fjkcbtcb_s* cbt) { return readOsi(cbt, cbt->gpa_msg_pipe, cbt->msg_buffer, "read_osi_m", false); }

int write_osi_c(fjkcbtcb_s* cbt) {
    return writeOsi(cbt->aevc_cmd_pipe, cbt->cmd_buffer, FJK_DINT_SIZE, "write_osi_c", 0);
}

int write_osi_m(fjkcbtcb_s* cbt) {
    return writeOsi(cbt->aevc_msg_pipe, cbt->msg_buffer, static_cast<long>(cbt->msg_buffer->data_len) + 127,
                    "write_osi_m", 1);
}
