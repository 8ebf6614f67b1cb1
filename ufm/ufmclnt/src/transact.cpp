// The exchange with the UFM process: one request written on the process's
// own connection to the request socket, its answer read back from it. The
// connection is made at the first request and kept; a child that inherited
// it (fork without exec) makes its own, since the kernel tells the server who
// sends each record. A process asks from one thread at a time, so the
// connection needs no lock.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "daemnapi/daemnapi.h"
#include "osfacet/msgqueue.h"
#include "ufmclnt/ufmsocket.h"
#include "ufmintern.h"

namespace {

int connection = -1;
pid_t connectedBy = 0;

void dropConnection() {
    if (connection >= 0) ::close(connection);
    connection = -1;
}

int32_t openConnection() {
    if (connection >= 0 && connectedBy == getpid()) return UFM_RC_OK;
    dropConnection();
    int32_t rc = UFMConnect(&connection);
    if (rc != UFM_RC_OK) {
        connection = -1;
        UFM_TRACE(1, "UFMConnect", "", 8, rc, "QRX_ERROR: the request socket of the UFM process cannot be reached");
        return rc;
    }
    connectedBy = getpid();
    return UFM_RC_OK;
}

// Writes the request: 0, or the errno of the failed write.
int sendRequest(const umprcinp* request) {
    ssize_t n;
    do {
        n = send(connection, request, sizeof *request, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof *request) ? 0 : n < 0 ? errno : EMSGSIZE;
}

// Reads the answer into the record, whose length word gives what is
// accepted and then what was read: 0; MSGQ_RCV_PARTNER_GONE when the UFM process has gone;
// MSGQ_RCV_TOO_LONG for a longer answer (taken off); else the errno.
int32_t readAnswer(umprcout* answer) {
    std::size_t capacity = static_cast<std::size_t>(answer->length) + sizeof answer->lpid;
    ssize_t n;
    do {
        n = recv(connection, answer, capacity, MSG_TRUNC);
    } while (n < 0 && errno == EINTR);
    if (n == 0 || (n < 0 && (errno == ECONNRESET || errno == EPIPE))) return MSGQ_RCV_PARTNER_GONE;
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) > capacity) return MSGQ_RCV_TOO_LONG;
    // The length word tells what arrived, whatever the record says.
    answer->length = static_cast<int32_t>(n) - static_cast<int32_t>(sizeof answer->lpid);
    return 0;
}

}  // namespace

int32_t UFMTransact(umprcinp* request, umprcout* answer) {
    int32_t rc = openConnection();
    if (rc != UFM_RC_OK) return rc;

    request->length = UFM_REQUEST_LENGTH;
    int err = sendRequest(request);
    if (err == EPIPE || err == ECONNRESET) {
        // The UFM process that took the connection has gone; the request
        // did not reach anyone, so it goes to the one that runs now.
        dropConnection();
        if ((rc = openConnection()) != UFM_RC_OK) return rc;
        err = sendRequest(request);
    }
    if (err != 0) {
        UFM_TRACE(1, "UFMTransact", "send", 8, err, "QRX_ERROR: the request cannot be written");
        dropConnection();
        return err == EPIPE || err == ECONNRESET ? int32_t{UFM_RC_NO_SERVER} : static_cast<int32_t>(err);
    }

    answer->lpid = request->lpid;
    int32_t reason = readAnswer(answer);
    if (reason != 0) {
        if (request->lfktindex == UFM_FKT_TERMINATE) {
            // The UFM process went away as it was asked to.
            answer->lRc = UFM_RC_OK;
            dropConnection();
            return UFM_RC_OK;
        }
        UFM_TRACE(1, "UFMTransact", "recv", 8, reason, "QRX_ERROR: the answer cannot be read");
        dropConnection();
        return reason == MSGQ_RCV_PARTNER_GONE ? int32_t{UFM_RC_NO_SERVER} : reason;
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
