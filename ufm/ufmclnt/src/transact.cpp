// The exchange with the UFM process: one request written to "UMINPUT", one
// answer of the requester's message type read from "UMOUTPUT". The pipes are
// opened at the first request and kept; a process asks from one thread at a
// time, so the handles need no lock.
#include <cstring>
#include <string>

#include "daemnapi/daemnapi.h"
#include "msgpipes/msgpipes.h"
#include "ufmintern.h"

namespace {

void* inputPipe = nullptr;
void* outputPipe = nullptr;

// The reason of a failed open: the pipe does not exist, so the UFM process
// does not run; or another cause.
int32_t openFailure() { return pipelib_reason == MSGQ_RC_NOT_OPENED ? UFM_RC_NO_SERVER : pipelib_reason; }

int32_t openPipes() {
    if (inputPipe && outputPipe) return UFM_RC_OK;
    char input[] = UFM_INPUT_PIPE;
    char output[] = UFM_OUTPUT_PIPE;
    if (!inputPipe && open_msg_pipe(input, &inputPipe) != 0) {
        int32_t reason = pipelib_reason;
        if (inputPipe) close_msg_pipe(&inputPipe);
        UFM_TRACE(1, "open_msg_pipe", "", 8, reason, "QRX_ERROR: function call to open_msg_pipe (input)");
        pipelib_reason = reason;
        return openFailure();
    }
    if (!outputPipe && open_msg_pipe(output, &outputPipe) != 0) {
        int32_t reason = pipelib_reason;
        if (outputPipe) close_msg_pipe(&outputPipe);
        close_msg_pipe(&inputPipe);
        UFM_TRACE(1, "open_msg_pipe", "", 8, reason, "QRX_ERROR: function call to open_msg_pipe (output)");
        pipelib_reason = reason;
        return openFailure();
    }
    return UFM_RC_OK;
}

// Pipes of a UFM process that has gone are of no further use: the next
// request opens those of the one that runs then.
void dropPipes() {
    if (inputPipe) close_msg_pipe(&inputPipe);
    if (outputPipe) close_msg_pipe(&outputPipe);
}

}  // namespace

int32_t UFMTransact(umprcinp* request, umprcout* answer) {
    int32_t rc = openPipes();
    if (rc != UFM_RC_OK) return rc;

    request->length = UFM_REQUEST_LENGTH;
    if (write_msg_pipe(reinterpret_cast<Mesg*>(request), &inputPipe) != 0) {
        int32_t reason = pipelib_reason;
        UFM_TRACE(1, "UFMTransact", "write_msg_pipe", 8, reason, "QRX_ERROR: function call to write_msg_pipe");
        return reason;
    }

    answer->lpid = request->lpid;
    if (read_msg_pipe(reinterpret_cast<Mesg*>(answer), &outputPipe, QRXD_READ_WAIT, QRXD_READ_BY_TYPE) != 0) {
        int32_t reason = pipelib_reason;
        if (request->lfktindex == UFM_FKT_TERMINATE) {
            // The UFM process went away as it was asked to.
            answer->lRc = UFM_RC_OK;
            dropPipes();
            return UFM_RC_OK;
        }
        UFM_TRACE(1, "UFMTransact", "read_msg_pipe", 8, reason, "QRX_ERROR: function call to read_msg_pipe");
        if (reason == MSGQ_RCV_PARTNER_GONE) {
            dropPipes();
            return UFM_RC_NO_SERVER;
        }
        return reason;
    }
    if (answer->Fkt != request->lfktindex)
        UFM_TRACE(1, "UFMTransact", "", 8, answer->Fkt, "QRX_ERROR: compare between input and output");
    return UFM_RC_OK;
}

void HandlePipe(int32_t rc) {
    short state = 0;
    QRXDStatus(&state);
    int number = state == QRXD_STATE_SHUTD || state == QRXD_STATE_WTSTOP || state == QRXD_STATE_CHKSHUT ? 344 : 335;
    QRXLog(ufmclnt::kComponent, rc, 0, nullptr, number, QRX_LOG_DIAG | QRX_LOG_TRACE_LEVEL1, 1, ufmclnt::kModule,
           "HandlePipe", "", __FILE__, __LINE__, nullptr, static_cast<int>(rc));
}

namespace ufmclnt {

Request::Request(int32_t index) {
    std::memset(&r, 0, sizeof r);
    r.lfktindex = index;
}

Request::~Request() { explicit_bzero(&r, sizeof r); }

bool Request::setUser(const char* userId) {
    const char* t = userId ? userId : "";
    std::size_t n = std::strlen(t);
    if (n >= sizeof r.pszUserId) {
        UFM_TRACE(1, "UFMTransact", "", 8, 0, "QRX_ERROR: user id '%.*s...' longer than %d characters", 8, t,
                  UFM_USERID_SIZE - 1);
        return false;
    }
    std::memset(r.pszUserId, 0, sizeof r.pszUserId);
    std::memcpy(r.pszUserId, t, n);
    return true;
}

bool Request::setText(char (&field)[UFM_VAR_SIZE], const char* text) {
    const char* t = text ? text : "";
    std::size_t n = std::strlen(t);
    if (n >= sizeof field) {
        // The text may be a password: only its length is told.
        UFM_TRACE(1, "UFMTransact", "", 8, static_cast<long>(n), "QRX_ERROR: text longer than %d characters",
                  UFM_VAR_SIZE - 1);
        return false;
    }
    std::memset(field, 0, sizeof field);
    std::memcpy(field, t, n);
    return true;
}

Answer allocateAnswer(std::size_t n, const char* function) {
    Answer a(static_cast<umprcout*>(std::calloc(1, UFMAnswerBytes(n))));
    if (!a) {
        UFM_CATMSG(function, 4002, UFM_RC_NO_MEMORY, "");
        return a;
    }
    a->length = static_cast<int32_t>(UFM_ANSWER_LENGTH + n);
    return a;
}

int32_t exchange(Request& request, umprcout* answer) {
    int32_t rc = UFMTransact(&request.r, answer);
    // The request is not needed any more: passwords leave memory at once.
    explicit_bzero(request.r.szvar1, sizeof request.r.szvar1);
    explicit_bzero(request.r.szvar2, sizeof request.r.szvar2);
    if (rc != UFM_RC_OK) HandlePipe(rc);
    return rc;
}

bool fromRecord(Request& request, const UFMUserData* record, int32_t* rc) {
    request.r.lpid = record->pid;
    char user[UFM_USERID_SIZE + 1] = {};
    std::memcpy(user, record->UserId, sizeof record->UserId);
    if (!request.setUser(user)) {
        *rc = UFM_RC_ERROR;
        return false;
    }
    return true;
}

}  // namespace ufmclnt
