// Authentication of a locked FIN message with the bilateral keys of the
// correspondent (fjkautp of the ZOV request library), or its marking as
// failed by hand; then the message is routed on with its status and
// acknowledgement text, which the routing rules look at.
#include <cstdlib>
#include <cstring>
#include <string>

#include "clmsgapi/clmsgapi.h"
#include "clmsgapi/mcacodes.h"
#include "clmsgapi/mcastate.h"
#include "mcalog.h"
#include "mcamsg.h"
#include "qmanager/qmanager.h"
#include "sqlconct/sqlconct.h"
#include "usereqs/fjkautp.h"

namespace {

// The message text of the last fjkautp call; its first 7 characters are a
// message id.
char authText[AUTP_MESSAGE_AREA + 1];

// The outcomes that mcaAuthOutcome sets and fncRouteMsg takes. AuthTheMsg starts with -1, which
// stands for no outcome yet.
enum : int32_t {
    kMarkedFailed = 0,
    kAuthenticated = 1,
    kNotAuthenticated = 2,
    kFailed = 3,
    kKeyNotFound = 4,
    kSuspended = 5,
    kDiscontinued = 6,
};

// The number is the position of the parameter counted from 0. It is added to the base code, so the
// third parameter gives MCA_RC_PARAMETER + 2.
int32_t badParameter(int number, const char* function) {
    const std::string n = std::to_string(number);
    mca::fail(mca::kError, MCA_RC_PARAMETER + number, MCA_MSG_BAD_PARAMETER, function, n.c_str());
    return MCA_RC_PARAMETER + number;
}

// Grows the body to the size fjkautp needs for the trailers, lets it work in place and translates
// its answer. The block may move, hence the pointer to the caller's pointer; the caller still
// frees it.
int32_t fncAuthenticate(char** body, int32_t* status, uint32_t* reason) {
    if (!body || !*body) return badParameter(0, "fncAuthenticate");
    if (!status) return badParameter(1, "fncAuthenticate");
    uint16_t length = static_cast<uint16_t>(strnlen(*body, QMGT_MAX_TEXT));
    // The buffer of the trailers, and a NUL behind it.
    char* text = static_cast<char*>(std::realloc(*body, MCA_AUTH_BUFFER + 1));
    // A failed realloc leaves the old block valid and *body unchanged, so the caller's free still
    // fits.
    if (!text) {
        mca::trace("fncAuthenticate", "no memory for the authentication text");
        return MCA_RC_NO_MEMORY;
    }
    *body = text;
    // Clears from the end of the text to the extra NUL byte. The subtraction holds only while the
    // text is no longer than the buffer.
    std::memset(text + length, 0, MCA_AUTH_BUFFER + 1 - length);
    std::memset(authText, 0, sizeof authText);
    uint16_t size = static_cast<uint16_t>(MCA_AUTH_BUFFER);
    int16_t authReason = 0;
    const int16_t rc = fjkautp(&size, &length, text, &authReason, 0, authText);
    // The length was passed by address, so it is read again here, and capped so that the NUL lands
    // in the extra byte at the latest.
    text[length < MCA_AUTH_BUFFER ? length : MCA_AUTH_BUFFER] = '\0';
    if (rc != 0) mca::trace("fncAuthenticate", "fjkautp returned. reason %d (rc %d): %.128s", authReason, rc, authText);
    // A nonzero outcome ends the call before routing; the message then keeps its place and its
    // status.
    if (int32_t failed = mcaAuthOutcome(rc, authReason, authText, status, reason); failed != 0) return failed;
    mca::trace("fncAuthenticate", "authentication status %d, reason %u: %.128s", static_cast<int>(*status), *reason,
               authText);
    return MCA_RC_OK;
}

// The type number of the application header "{2:" and its direction letter.
void fncGetMsgType(const char* body, MsgType* type) {
    std::memset(type, 0, sizeof *type);
    // The three digits stand behind "{2:" and one letter, at offset 4: "{2:I103" gives "103". With
    // fewer than seven characters left, as in "{2:I10", the type stays empty.
    if (const char* h = std::strstr(body, "{2:"); h && strnlen(h, 7) == 7) std::memcpy(type->type, h + 4, 3);
}

// Writes the changed data into the locked buffer, routes it and drops the handle. On failure
// before or at the request the node stays in the list, and MCAAuthenticateMsg then releases the
// message.
int32_t fncUpdateRouteMsg(uint32_t handle, const char* body, MsgRData* rdata, const AuditLog* audit, MsgType* type,
                          MsgEnv* env, char* rqueues) {
    const char* function = "fncUpdateRouteMsg";
    UFMUserData user{};
    if (!mca::user(&user, mca::kWarning, function)) return MCA_RC_NOT_LOGGED_ON;
    // Checked before the buffer is touched, so a text that is too long leaves the held message as
    // it was.
    if (fncCheckMsgLength(type, body) != MCA_RC_OK) {
        mca::fail(mca::kWarning, MCA_RC_TOO_LONG, MCA_MSG_TOO_LONG, function, nullptr);
        return MCA_RC_TOO_LONG;
    }
    QMGTBUF* buffer = nullptr;
    if (int32_t rc = fncFindMsg(handle, MCA_MSG_LOCKED, &buffer); rc != MCA_RC_OK) return rc;
    fncCopyMsgRDataToQmgtBuf(rdata, buffer, type);
    fncCopyMsgEnvToQmgtBuf(env, buffer);
    fncCopyMsgBodyToQmgtBuf(body, buffer);
    // Read before the request, which works on this same buffer; the log entry below names it as
    // the queue the message came from.
    const std::string source = mca::field(buffer->queue);
    buffer->option = 0;
    buffer->request = QMGT_ROUTE;
    buffer->next = 0;
    buffer->key_kind = 0;
    const std::string list = mca::field(buffer->queues);
    // Only the first name of the comma-separated list is handed on: "Q1,Q2" gives "Q1", and a list
    // without a comma is taken whole.
    mcaStampRequest(buffer, user.UserId, list.substr(0, list.find(',')).c_str(), false);
    if (mcaQueueRequest(buffer) > 0) {
        const int32_t reason = static_cast<uint16_t>(buffer->qmgtca.reason);
        // A message that is gone is reported by the return code alone; other reasons are logged as
        // well.
        if (reason == QMGT_RS_NOT_FOUND || reason == QMGT_RS_NO_MORE_MESSAGES) return MCA_RC_NOT_FOUND;
        mca::fail(mca::kSevere, reason, MCA_MSG_GENERAL, function, "Error in Queue Management");
        return MCA_RC_FAILED;
    }
    // The message has already been routed here, so missing target names are logged but do not turn
    // the call into a failure.
    if (fncCreateTargetQueues(buffer, rqueues) != MCA_RC_OK)
        mca::fail(mca::kError, 30, MCA_MSG_GENERAL, function, "fncCreateTargetQueues");
    // The whole field width is compared, so "OK" has to be followed by its NUL to count.
    const bool ok = std::strncmp(rdata->status, "OK", sizeof rdata->status) == 0;
    const std::string ack = mca::field(rdata->ack);
    mca::userLog(ok ? 205 : 206, audit, buffer->mrn, type, source.c_str(), mca::field(buffer->queues).c_str(),
                 user.UserId, ok ? ack.c_str() : "manual authentication: marked as failed", function);
    // Last, because this frees the buffer that the log entry above still reads.
    return fncDelMsgFromList(handle) == MCA_RC_OK ? MCA_RC_OK : MCA_RC_FAILED;
}

// Starts from the data the message already carries and changes the status, and for an
// authentication the acknowledgement text too. A status of -1, with which nothing was decided, is
// refused here before anything is changed.
int32_t fncRouteMsg(int32_t status, uint32_t handle, const char* body, char* rqueues) {
    if (status < 0 || status > 6) return badParameter(0, "fncRouteMsg");
    if (handle == 0) return badParameter(1, "fncRouteMsg");
    QMGTBUF* buffer = nullptr;
    if (int32_t rc = fncFindMsg(handle, MCA_MSG_LOCKED, &buffer); rc != MCA_RC_OK) return rc;
    MsgRData rdata;
    MsgEnv env{};
    fncCopyQmgtBufToMsgRData(buffer, &rdata);
    fncCopyQmgtBufToMsgEnv(buffer, &env);
    MsgType type;
    fncGetMsgType(body, &type);
    // Cleared over its full width so that nothing of a longer former word stays behind a shorter
    // one.
    std::memset(rdata.status, 0, sizeof rdata.status);
    if (status == kMarkedFailed) {
        std::strcpy(rdata.status, "FAILED");
    } else {
        std::strcpy(rdata.status, "OK");
        std::memset(rdata.ack, 0, sizeof rdata.ack);
        // At most 127 characters of the fjkautp text are taken; the text must still be that of
        // this message, so nothing may call fjkautp in between.
        std::memcpy(rdata.ack, authText, strnlen(authText, 127));
    }
    const AuditLog audit = {"GXTCLNT", " ",
                            status == kMarkedFailed    ? "Mark as failed"
                            : status == kAuthenticated ? "Authenticate"
                                                       : " ",
                            " "};
    return fncUpdateRouteMsg(handle, body, &rdata, &audit, &type, &env, rqueues);
}

// Checks the user, the lock and the right in this order before the text is fetched. Mode 1
// authenticates; the other mode the export lets through, 0, marks the message as failed without
// looking at any key.
int32_t AuthTheMsg(uint16_t mode, uint32_t handle, uint32_t* reason, char* rqueues) {
    const char* function = "AuthTheMsg";
    UFMUserData user{};
    if (!mca::user(&user, mca::kWarning, function)) return MCA_RC_NOT_LOGGED_ON;
    QMGTBUF* buffer = nullptr;
    if (int32_t rc = fncFindMsg(handle, MCA_MSG_LOCKED, &buffer); rc != MCA_RC_OK) return rc;
    // The right to authenticate on the queue in which the message rests.
    const std::string queue = mca::field(buffer->queue);
    if (UFMCheckQueue(queue.c_str(), 403, &user) != 0) {
        mca::trace(function, "no right 403 for the queue %s", queue.c_str());
        return MCA_RC_WRONG_KIND;
    }
    // Allocated by MCAGetMsgData and possibly moved by fncAuthenticate; from here on each path
    // that got a text frees it.
    char* body = nullptr;
    MsgRData rdata;
    MsgEnv env;
    if (MCAGetMsgData(handle, &body, &rdata, &env) != MCA_RC_OK) return MCA_RC_NOT_FOUND;
    if (!body || !*body) {
        std::free(body);
        mca::trace(function, "No queue management buffer was allocated");
        return MCA_RC_NO_BODY;
    }
    int32_t status = -1;
    int32_t rc = MCA_RC_OK;
    if (mode == 1) {
        rc = fncAuthenticate(&body, &status, reason);
    } else {
        status = kMarkedFailed;
        *reason = 1021;
        // The text of an earlier message must not remain as if it belonged to this one.
        std::memset(authText, 0, sizeof authText);
    }
    if (rc == MCA_RC_OK) rc = fncRouteMsg(status, handle, body, rqueues);
    std::free(body);
    return rc;
}

}  // namespace

namespace {

// The number of the message id (its digits after the three-letter prefix):
// the catalogues give the same numbers under their own prefix.
bool textIs(const char* text, const char* number) { return std::strncmp(text + 3, number, 4) == 0; }

}  // namespace

// Maps the fjkautp result to a status and a reason. The message number in the text decides where
// the codes leave it open: rc 0, reason 0 and a text beginning "XYZ9129" give kDiscontinued and
// 1011. The text must be readable beyond its third byte even when empty, as the zeroed authText
// is.
int32_t mcaAuthOutcome(int16_t rc, int16_t authReason, const char* text, int32_t* status, uint32_t* reason) {
    auto set = [&](int32_t s, uint32_t r) {
        *status = s;
        *reason = r;
        return 0;
    };
    if (rc == 0) {
        // With rc 0 a nonzero reason settles it, whatever the text says.
        if (authReason != 0) return set(kAuthenticated, 1020);
        if (textIs(text, "9980") || textIs(text, "9981")) return set(kSuspended, 1010);
        if (textIs(text, "9129")) return set(kDiscontinued, 1011);
        if (textIs(text, "9130") || textIs(text, "9131")) return set(kAuthenticated, 1020);
        // No known number: status and reason stay as the caller set them. From AuthTheMsg that is
        // -1, which fncRouteMsg then refuses.
        return 0;
    }
    switch (authReason) {
        case AUTP_NOT_FIN: return set(kNotAuthenticated, 1001);
        case AUTP_TOO_LONG: return set(kNotAuthenticated, 1002);
        case AUTP_NO_KEY:
            // The same reason covers several cases of a missing key, so the message number is
            // looked at before the general outcome is used.
            if (textIs(text, "9980") || textIs(text, "9981")) return set(kSuspended, 1010);
            if (textIs(text, "9129")) return set(kDiscontinued, 1011);
            if (textIs(text, "9979")) return set(kKeyNotFound, 1003);
            return set(kNotAuthenticated, 1007);
        case AUTP_NO_AUTH: return set(kNotAuthenticated, 1004);
        case AUTP_NO_COPY_END: return set(kNotAuthenticated, 1005);
        case AUTP_MISMATCH:
            if (textIs(text, "9985")) return set(kFailed, 1007);
            // Without that number the mismatch is no outcome but an error: the nonzero rc goes
            // back and the message is not routed.
            return rc;
        case AUTP_PAC_NO_COPY: return set(kNotAuthenticated, 1008);
        case AUTP_PAC_EMPTY: return set(kNotAuthenticated, 1009);
        default: return -1;
    }
}

// The first check that fails decides the return code, so the steps behind it do not run. After
// success the message has been routed and its handle is no longer valid.
extern "C" int32_t MCAAuthenticateMsg(uint32_t ulMsgHandle, uint16_t usMode, char* RQueues, uint32_t* pulReason) {
    const char* function = "MCAAuthenticateMsg";
    mca::trace(function, "Param: ulMsgHandle = %lu, usMode = %d", static_cast<unsigned long>(ulMsgHandle),
               static_cast<int>(usMode));
    int32_t rc = MCA_RC_OK;
    uint32_t reason = 0;
    if (ulMsgHandle == 0) {
        rc = badParameter(0, function);
    } else if (usMode != 0 && usMode != 1) {
        rc = badParameter(1, function);
    } else if (!RQueues) {
        rc = badParameter(2, function);
    } else if (!pulReason) {
        rc = badParameter(3, function);
    } else if (!mca::attached(function)) {
        // Only the authentication needs the database connection; marking as failed goes on without
        // it.
        rc = MCA_RC_NOT_ATTACHED;
    } else if (usMode == 1 && SqlSetConnection("QRXCNTRL") != 0) {
        mca::fail(mca::kError, MCA_RC_FAILED, MCA_MSG_GENERAL, function, "Error from SqlSetConnection.");
        rc = MCA_RC_FAILED;
    } else if ((rc = AuthTheMsg(usMode, ulMsgHandle, &reason, RQueues)) != MCA_RC_OK) {
        mca::fail(mca::kError, rc, MCA_MSG_GENERAL, function, "AuthTheMsg failed");
    }
    // Written on failure too, as 0 if no reason was reached. The test is needed because the null
    // case checked above also comes through here.
    if (pulReason) *pulReason = reason;
    // A failed call gives the message up; a handle that holds no message of
    // the client has nothing to give up.
    QMGTBUF* held = nullptr;
    // The mask leaves out the attach buffer. The result of the release is ignored, so the client
    // sees the code of the failure itself.
    if (rc != MCA_RC_OK && mcaState().attached && fncFindMsg(ulMsgHandle, MCA_MSG_CREATED | MCA_MSG_LOCKED, &held) == 0)
        MCAReleaseMsg(ulMsgHandle);
    mca::trace(function, "Return: lRc = %ld, ulReason = %ld, RQueues = (%s)", static_cast<long>(rc),
               static_cast<long>(reason), mca::queues(rc == 0 ? RQueues : nullptr).c_str());
    return rc;
}
