// UFMNotifyUser, UFMCheckRight and UFMQuit: one request each over the UFM
// pipes, typed with the program's process id, with the outcome logged as the
// programs' messages expect and the last logged text kept in pLoggingBuf.
#include "ufmclnt/ufmregister.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "loglibry/loglibry.h"
#include "msgpipes/msgpipes.h"
#include "osfacet/osutil.h"

namespace {

// kLogDiag and kLogLast are or-ed together for the numbered messages, while kLogTrace goes alone
// with message number 0 and a format text.
constexpr int kLogLast = QRX_LOG_TRACE_LEVEL1, kLogTrace = QRX_LOG_TRACE, kLogDiag = QRX_LOG_DIAG;

// Holds 400 characters and the closing zero; longer messages are cut. UFMNotifyUser replaces the
// text on success as well as on failure, while UFMCheckRight and UFMQuit leave it as it was.
char loggingText[401];
void* inputPipe = nullptr;
void* outputPipe = nullptr;
char ppidAssignment[32];  // "ZBLPPID=<id>", kept for the environment

// The request and answer over the pipes (opened at the first request and kept).
int32_t exchange(umprcinp& request, umprcout& answer) {
    // Both pipes are needed before anything is sent. If the second one cannot be opened, the first
    // is closed again, so the next request starts over with both instead of keeping half a
    // connection.
    if (inputPipe == nullptr || outputPipe == nullptr) {
        char input[] = "UMINPUT";
        char output[] = "UMOUTPUT";
        if (inputPipe == nullptr && open_msg_pipe(input, &inputPipe) != 0) {
            if (inputPipe != nullptr) close_msg_pipe(&inputPipe);
            return UFM_RC_NO_SERVER;
        }
        if (outputPipe == nullptr && open_msg_pipe(output, &outputPipe) != 0) {
            if (outputPipe != nullptr) close_msg_pipe(&outputPipe);
            close_msg_pipe(&inputPipe);
            return UFM_RC_NO_SERVER;
        }
    }
    request.length = UFM_REQUEST_LENGTH;
    if (write_msg_pipe(reinterpret_cast<Mesg*>(&request), &inputPipe) != 0) return pipelib_reason;
    // The read below selects by message type, so the type must be set beforehand. Each client uses
    // its own process id there, which keeps it from taking another client's answer off the shared
    // pipe.
    answer.lpid = request.lpid;
    // Waits until an answer comes. A partner that disappears during the wait is reported as
    // UFM_RC_NO_SERVER; other failures hand on the pipe library's own reason.
    if (read_msg_pipe(reinterpret_cast<Mesg*>(&answer), &outputPipe, QRXD_READ_WAIT, QRXD_READ_BY_TYPE) != 0)
        return pipelib_reason == MSGQ_RCV_PARTNER_GONE ? UFM_RC_NO_SERVER : pipelib_reason;
    return UFM_RC_OK;
}

void request(umprcinp& r, const UFMUserData* record, int32_t index) {
    // Clearing the whole request sends the fields a function does not set as 0 or empty text, and
    // supplies the zero that ends the user id copied below.
    memset(&r, 0, sizeof r);
    r.lpid = record->pid;
    r.lfktindex = index;
    memcpy(r.pszUserId, record->UserId, strnlen(record->UserId, sizeof r.pszUserId - 1));
}

// The first source that gives a number other than 0 wins: ZBLPPID, then OSGetPPID, then the own
// process id. atol turns text without a leading number into 0, so ZBLPPID=5151 gives 5151, but "0"
// or "abc" falls through.
long sessionPid() {
    const char* z = getenv("ZBLPPID");
    long pid = z != nullptr ? atol(z) : 0;
    if (pid == 0) pid = OSGetPPID();
    if (pid == 0) pid = static_cast<long>(getpid());
    return pid;
}

void logMessage(int number, const char* insert) {
    QRXLog("ZUSYS", 12, 0, nullptr, number, kLogDiag | kLogLast, 1, "ufmclnt", "UFMNotifyUser", "",
           __FILE__, __LINE__, nullptr, insert);
}

// The code is passed twice, as the return code of the log entry and as the insert of the message
// text.
void logCode(const char* function, int number, long code) {
    QRXLog("ZUSYS", 12, code, nullptr, number, kLogDiag | kLogLast, 1, "ufmclnt", function, "",
           __FILE__, __LINE__, nullptr, static_cast<int>(code));
}

// The message goes through "%s", so a percent sign in it is copied and not taken as a format.
void keepLastLogged() { snprintf(loggingText, sizeof loggingText, "%s", QRXLogGetLastMsg(1)); }

}  // namespace

char* pLoggingBuf = loggingText;

int32_t UFMNotifyUser(UFMUserData* record) {
    QRXString name;
    long pid = 0;
    if (OsGetUserName(name, pid) != 1) {
        QRXLog("ZUSYS", 8, 0, nullptr, 0, kLogTrace, 1, "ufmclnt", "UFMNotifyUser", "OsGetUserName", __FILE__,
               __LINE__, "QRX_ERROR: OsGetUserName()");
        logCode("UFMNotifyUser", 4021, UFM_RC_NO_LOGON_NAME);
        keepLastLogged();
        return UFM_RC_NO_LOGON_NAME;
    }
    // The record gets the process id and logon name before the request goes out, so both stay
    // changed even when the registration fails.
    record->pid = static_cast<int32_t>(pid);
    snprintf(record->UserId, sizeof record->UserId, "%s", static_cast<const char*>(name));
    umprcinp r;
    request(r, record, UFM_FKT_NOTIFY);
    long session = sessionPid();
    // The session's process id travels as an argument; the message type stays the own process id,
    // because the answer is read by it.
    r.lvar1 = static_cast<int32_t>(session);
    // The answer carries the host address (20 characters) after the fixed part.
    alignas(umprcout) char answerBytes[sizeof(umprcout) + UFM_HOSTADDR_SIZE + 8] = {};
    auto* answer = reinterpret_cast<umprcout*>(answerBytes);
    answer->length = static_cast<int32_t>(sizeof answerBytes - 4);
    int32_t rc = exchange(r, *answer);
    if (rc == UFM_RC_OK) rc = answer->lRc;
    if (rc == UFM_RC_OK) {
        // Set only after a successful registration, so a refused one leaves ZBLPPID alone. The
        // buffer is static and takes just the number; the name is passed separately.
        snprintf(ppidAssignment, sizeof ppidAssignment, "%ld", session);
        OSPutenv("ZBLPPID", ppidAssignment);
        // The size comes from the answer and is bounded both ways: a negative one counts as 0 and
        // gives an empty address, a large one is cut to leave room for the closing zero.
        size_t n = answer->Size > 0 ? static_cast<size_t>(answer->Size) : 0;
        if (n > sizeof record->hostaddr - 1) n = sizeof record->hostaddr - 1;
        memcpy(record->hostaddr, answer->Data, n);
        record->hostaddr[n] = '\0';
    } else if (rc == -416 || rc == -413 || rc == -409) {
        // These three refusals have messages of their own that name the user: -416 gives 347, -413
        // gives 346 and -409 gives 345.
        logMessage(rc == -416 ? 347 : rc == -413 ? 346 : 345, record->UserId);
    } else {
        QRXLog("ZUSYS", 12, rc, nullptr, 0, kLogTrace, 1, "ufmclnt", "UFMNotifyUser", "", __FILE__, __LINE__,
               "Error: UFMNotifyUser() returned %ld for User %s", static_cast<long>(rc), record->UserId);
        logCode("UFMNotifyUser", 4021, rc);
    }
    keepLastLogged();
    return rc;
}

int32_t UFMCheckRight(int32_t right, UFMUserData* record) {
    umprcinp r;
    // The request is typed with record->pid as it stands, so the record must already hold the
    // caller's process id, as UFMNotifyUser leaves it.
    request(r, record, UFM_FKT_CHECK_RIGHT);
    r.lvar1 = right;
    umprcout answer;
    memset(&answer, 0, sizeof answer);
    answer.length = UFM_ANSWER_LENGTH;
    int32_t rc = exchange(r, answer);
    if (rc == UFM_RC_OK) rc = answer.lRc;
    // A right that is not held is a regular answer: it is traced like a held one, and the caller
    // tells the two apart by the return code.
    if (rc == UFM_RC_OK || rc == UFM_RC_RIGHT_NOT_HELD) {
        QRXLog("ZUSYS", 0, 0, nullptr, 0, kLogTrace, 4, "ufmclnt", "UFMCheckRight", "", __FILE__, __LINE__,
               rc == UFM_RC_OK ? "Info: User %s has right %ld" : "Info: User %s does not have right %ld", record->UserId,
               static_cast<long>(right));
    } else if (rc == UFM_RC_NOT_SIGNED_ON) {
        QRXLog("ZUSYS", 12, rc, nullptr, 396, kLogDiag | kLogLast, 1, "ufmclnt", "UFMCheckRight", "",
               __FILE__, __LINE__, nullptr, record->UserId);
    } else {
        logCode("UFMCheckRight", 4021, rc);
    }
    return rc;
}

int32_t UFMQuit(UFMUserData* record) {
    umprcinp r;
    request(r, record, UFM_FKT_QUIT);
    umprcout answer;
    memset(&answer, 0, sizeof answer);
    answer.length = UFM_ANSWER_LENGTH;
    int32_t rc = exchange(r, answer);
    if (rc == UFM_RC_OK) rc = answer.lRc;
    // The server's QUIT_DONE counts as success, so it is turned into 0 before the check that logs
    // failures.
    if (rc == UFM_RC_QUIT_DONE) rc = UFM_RC_OK;
    if (rc != UFM_RC_OK) logCode("UFMQuit", 4021, rc);
    return rc;
}
