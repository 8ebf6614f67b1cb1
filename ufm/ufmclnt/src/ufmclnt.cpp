// The exchange of the UFM client with the UFM process: one request written to
// "UMINPUT", one answer of the requester's type read from "UMOUTPUT". The pipes
// are opened at the first request and kept until the process ends; a process
// asks from one thread at a time, so the handles need no lock.
#include "ufmclnt/ufmclnt.h"

#include <cstring>

#include "msgpipes/msgpipes.h"

namespace {

void* inputPipe = nullptr;
void* outputPipe = nullptr;

// Opens both pipes when one is missing. A failed open leaves a handle to an
// unopened pipe, which is freed; after a failed output open the input pipe is
// closed again, so the next request starts afresh.
int32_t openPipes() {
    if (inputPipe && outputPipe) return UFM_RC_OK;
    char input[] = "UMINPUT";
    char output[] = "UMOUTPUT";
    if (!inputPipe && open_msg_pipe(input, &inputPipe) != 0) {
        if (inputPipe) close_msg_pipe(&inputPipe);
        return UFM_RC_NO_SERVER;
    }
    if (!outputPipe && open_msg_pipe(output, &outputPipe) != 0) {
        if (outputPipe) close_msg_pipe(&outputPipe);
        close_msg_pipe(&inputPipe);
        return UFM_RC_NO_SERVER;
    }
    return UFM_RC_OK;
}

// Sends request and reads the answer of its type into answer, whose length word
// gives the capacity. 0, or the failure code of the exchange.
int32_t transact(umprcinp& request, umprcout& answer) {
    int32_t rc = openPipes();
    if (rc != UFM_RC_OK) return rc;
    request.length = UFM_REQUEST_LENGTH;
    if (write_msg_pipe(reinterpret_cast<Mesg*>(&request), &inputPipe) != 0) return pipelib_reason;
    answer.lpid = request.lpid;
    if (read_msg_pipe(reinterpret_cast<Mesg*>(&answer), &outputPipe, QRXD_READ_WAIT, QRXD_READ_BY_TYPE) != 0) {
        // The UFM process has gone while we waited.
        if (pipelib_reason == MSGQ_RCV_PARTNER_GONE) return UFM_RC_NO_SERVER;
        return pipelib_reason;
    }
    return UFM_RC_OK;
}

}  // namespace

int32_t UFMGetNumberOfUsers(int* count, UFMUserData* record) {
    umprcinp request;
    std::memset(&request, 0, sizeof request);
    request.lpid = record->pid;
    request.lfktindex = UFM_FKT_GET_NUMBER_OF_USERS;
    // At most 8 characters; the zeroed record ends the text.
    std::memcpy(request.pszUserId, record->UserId, strnlen(record->UserId, sizeof request.pszUserId - 1));

    umprcout answer;
    std::memset(&answer, 0, sizeof answer);
    answer.length = UFM_ANSWER_LENGTH;
    int32_t rc = transact(request, answer);
    if (rc != UFM_RC_OK) return rc;
    if (answer.lRc != UFM_RC_OK) return answer.lRc;
    *count = answer.Items;
    return UFM_RC_OK;
}
