// The requesters' pipes: message queues of the instance that carry a QMGTBUF
// as a request (type 3) and the whole buffer back as the reply (type 8), and
// the names of a requester's pipe and pipe semaphore.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "daemnapi/daemnapi.h"
#include "fnctrace/fnctrace.h"
#include "qintern.h"
#include "qmanager/qchecks.h"
#include "qmanager/qobjects.h"

long q_create_pipe(const char* name, QRXDOSMessageQueue* pipe) {
    QRXFuncTrace trace(qmanager::kComponent, "q_create_pipe", __FILE__, __LINE__);
    if (pipe == nullptr) return QMGT_NULL_HANDLE;
    // The exclusive flag turns an existing queue of that name into a failure, so two requesters
    // never share one pipe. q_add_pipetable_entry answers a failure by trying its next free slot,
    // hence only a warning here.
    long rc = pipe->msgget(name, MSGQ_IPC_CREAT | MSGQ_IPC_EXCL);
    if (rc != 0)
        QRXLog("ZUSYS", QMGT_RC_WARNING, 0, nullptr, 0, QRX_LOG_TRACE, qmanager::traceLevelOf(QMGT_RC_WARNING),
               "qrxcqgt5", "q_create_pipe", "msgget", __FILE__, __LINE__,
               "create pipe %s failed, probably already exists. reas:%ld", name, pipe->getLastError());
    return rc;
}

// Both zeros are part of the record: "P1" and "AB" give six bytes, P1, zero, AB, zero. Take its
// length from size(), since strlen would stop after the pipe name.
std::string q_attach_proof_record(const char* pipeName, const char* requester) {
    std::string record(pipeName, strnlen(pipeName, QMGT_OBJ_NAME_SIZE - 1));
    record += '\0';
    record.append(requester, strnlen(requester, 8));
    record += '\0';
    return record;
}

std::string q_attach_gate_name(const char* pipeName, long processorPid) {
    return std::string(pipeName, strnlen(pipeName, QMGT_OBJ_NAME_SIZE - 1)) + "#" + std::to_string(processorPid);
}

// An empty result means the look-up of the queue's name failed; it must not be used as a gate
// name.
std::string q_supervisor_gate_name() {
    char object[QMGT_OBJ_NAME_SIZE] = "";
    if (q_get_name("Q_Name", nullptr, QMGT_NAME_OPEN, object) != 0) return "";
    return std::string(object, strnlen(object, QMGT_OBJ_NAME_SIZE - 1)) + "#supervisor";
}

long q_open_pipe(const char* name, QRXDOSMessageQueue* pipe) {
    QRXFuncTrace trace(qmanager::kComponent, "q_open_pipe", __FILE__, __LINE__);
    if (pipe == nullptr) return QMGT_NULL_HANDLE;
    long rc = pipe->msgget(name, 0);
    if (rc != 0)
        fill_if_error(QMGT_RC_ERROR, QMGT_RS_OS_ERROR, static_cast<int32_t>(rc), 0, 0, qmanager::kModuleObjects,
                      "pipehandle->msgget", "q_open_pipe", nullptr, __FILE__, __LINE__);
    return rc;
}

long q_connect_pipe(QRXDOSMessageQueue* pipe) { return pipe == nullptr ? QMGT_NULL_HANDLE : 0; }

// Closes the queue but does not delete the object, which stays with the caller.
long q_close_pipe(QRXDOSMessageQueue* pipe) {
    if (pipe == nullptr) return QMGT_NULL_HANDLE;
    return pipe->close();
}

long q_write_pipe(QRXDOSMessageQueue* pipe, const void* buffer, long size, long type) {
    if (pipe == nullptr) return QMGT_NULL_HANDLE;
    return pipe->msgsnd(type, const_cast<void*>(buffer), size, 0);
}

// Finds how many leading bytes matter when the tail is zeros. With size 20 and the last nonzero
// byte at offset 4, the first loop goes from 20 to 16, the word loop to 8 and the last loop to 5.
// An all-zero buffer still gives 1, so the length is never zero.
long q_pipe_length(const void* buffer, long size) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    long n = size;
    // Word by word from the end over the zeros, which are most of a buffer.
    while (n > 0 && n % 8 != 0 && bytes[n - 1] == 0) --n;
    for (uint64_t word = 0; n >= 8; n -= 8) {
        // Copying into a local word avoids an unaligned read, as the buffer may start at any
        // address.
        std::memcpy(&word, bytes + n - 8, sizeof word);
        if (word != 0) break;
    }
    while (n > 0 && bytes[n - 1] == 0) --n;
    return n > 0 ? n : 1;
}

// Counterpart of q_pipe_length: restores the zeros that a shortened message left out, so no bytes
// of an earlier message remain. A negative length, as a failed read stores, changes nothing.
void q_pipe_zero_rest(void* buffer, long length, long size) {
    if (length >= 0 && length < size)
        std::memset(static_cast<char*>(buffer) + length, 0, static_cast<size_t>(size - length));
}

long q_read_pipe(QRXDOSMessageQueue* pipe, void* buffer, long size, long* length, long type) {
    if (pipe == nullptr) return QMGT_NULL_HANDLE;
    long got = type;
    long n = pipe->msgrcv(buffer, size, got, 0, -1);
    // Stored on failure too, so length can be negative; check the return value before using it.
    if (length != nullptr) *length = n;
    return n >= 0 ? 0 : n;
}

long q_transact_pipe(QRXDOSMessageQueue* pipe, void* reply, long replySize, const void* request, long requestSize,
                     long* length) {
    QRXFuncTrace trace(qmanager::kComponent, "q_transact_pipe", __FILE__, __LINE__);
    if (pipe == nullptr) return QMGT_NULL_HANDLE;
    long rc = q_write_pipe(pipe, request, requestSize, QMGT_REQUEST_MSG_TYPE);
    // Write failures are shifted by this constant while read failures come back as they are. In
    // this case length is left unset.
    if (rc != 0) return rc + QMGT_PIPE_WRITE_FAILED;
    // Request and reply travel through the same queue; asking for the reply type keeps the caller
    // from taking back its own request.
    return q_read_pipe(pipe, reply, replySize, length, QMGT_REPLY_MSG_TYPE);
}

// Numbers start at 1, so table slot 0 is number 1 with appendix "001". The names are usable only
// when the result is 0, as a failure on the second can leave the first filled in.
int q_gen_pipe_name(int number, char* appendix, char* pipeName, char* semName) {
    QRXFuncTrace trace(qmanager::kComponent, "q_gen_pipe_name", __FILE__, __LINE__);
    if (appendix == nullptr || pipeName == nullptr || semName == nullptr) return QMGT_RC_SEVERE;
    appendix[0] = pipeName[0] = semName[0] = '\0';
    if (number < 1 || number > QMGT_PIPETABLE_ENTRIES) {
        QMGT_TRACE(QMGT_RC_SEVERE, QMGT_RS_OS_ERROR, qmanager::kModuleObjects, "q_gen_pipe_name", "",
                   "no pipetable number %ld", static_cast<long>(number));
        return QMGT_RC_SEVERE;
    }
    std::snprintf(appendix, 4, "%03d", number);
    const struct {
        const char* alias;
        char* name;
    } wanted[] = {{"Q_Pipe_Memory", pipeName}, {"Q_Sem_Pipe", semName}};
    for (const auto& w : wanted) {
        // Stops at the first refusal, because q_add_pipetable_entry reads qrxdapi_reason
        // afterwards to decide between trying another slot and giving up.
        int rc = q_get_name(w.alias, appendix, QMGT_NAME_CREATE, w.name);
        if (rc != 0) {
            QMGT_TRACE(QMGT_RC_ERROR, rc, qmanager::kModuleObjects, "q_gen_pipe_name", "QRXDGetName",
                       "didn't get name for %s, ext: %s, reas: %ld", w.alias, appendix,
                       static_cast<long>(qrxdapi_reason));
            return QMGT_RC_SEVERE;
        }
    }
    return 0;
}
