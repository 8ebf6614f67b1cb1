// The conversation of the remote API server over APPC (see tpiconv.h). Its log
// (rapiexec/rapilog.h) shows only the instance's variables of the environment.
#include "tpiconv.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "daemnapi/daemnapi.h"
#include "loglibry/loglibry.h"
#include "osfacet/osutil.h"
#include "rapiexec/rapilog.h"
#include "usrclss/user.h"

namespace {

// Serves one accepted CPI-C conversation as a state machine. TpiArguments and TpiSetup must
// succeed, in that order, before TpiConversation runs the Fsm_ steps, which pass control on by
// assigning c.state. A record travels through c.buffer: Tpi_rds fills it, Fsm_had has it answered
// in the same buffer, and Fsm_snd returns it once the partner gives up the turn. The flags in
// TpiContext (receiveState, confirmPending, deallocated, replyReady) carry what one step learned
// to the next. A refused record goes through Fsm_err, which tells the partner and then goes on
// receiving.
constexpr const char* kName = "QRXTPI";
constexpr size_t kDumpLimit = 1024;
const char kTerminalNote[] = "\nQRXTPI must not be started from a display terminal\n\n";

// CPI-C values used here.
enum : long {
    kDeallocatedNormal = 18,
    kStatusNone = 0, kStatusSend = 1, kStatusConfirm = 2, kStatusConfirmSend = 3, kStatusConfirmDealloc = 4,
    kNoDataReceived = 0,
    // The two values of 3 belong to different verbs: one is a send type, the other a deallocate
    // type.
    kFlush = 1, kSendAndPrepToReceive = 3, kAbend = 3,
};

std::string cpicText(TpiContext& c) {
    char text[264] = "";
    // Without a QRXSNA object, as before Int_SNA creates one, the text stays empty.
    if (c.sna) c.sna->cpicError(text);
    return text;
}

// Callers start the text with a newline for stdout; strspn skips it for stderr, so that message
// stays on one line.
void startupMessage(const char* text) {
    std::printf("%s%s", text, kTerminalNote);
    std::fflush(stdout);
    // The line where a caller looks: what failed, and who starts this program.
    std::fprintf(stderr, "rapiappc: %s; it is started by the SNA stand-in for one conversation\n",
                 text + std::strspn(text, "\n"));
}

void dump(TpiContext& c, bool inbound, const unsigned char* data, size_t length) {
    // Below trace level 3, or with no log open, record contents are not written at all.
    if (c.trace < 3 || !c.log) return;
    static const char hex[] = "0123456789ABCDEF";
    const char* way = inbound ? "Inbound" : "Outbound";
    RapiLogf(c, "\n%s_trc %s data begin ----------------------------------------------*", kName, way);
    const size_t shown = length < kDumpLimit ? length : kDumpLimit;
    // The password of an attach (bytes 51 to 58 of the data area) never shows.
    const unsigned id = inbound && c.firstRecord && length > RAPI_OFF_APIID + 1 ? RapiRecordId(c.kind, data) : 0;
    for (size_t at = 0; at < shown; at += 16) {
        std::string line;
        std::string text;
        for (size_t i = 0; i < 16; ++i) {
            const size_t k = at + i;
            // Offsets count from the start of the record, so the masked bytes fall in the row at
            // 48 (hex 30), columns 3 to 10. Hex and text column must both be masked, as either one
            // would reveal the value.
            const bool masked = id == RAPI_ATTACH && k >= 51 && k < 59;
            // Pads a short last row so that its text column lines up with the rows above.
            if (k >= shown) line += "  ", text += ' ';
            else if (masked) line += "**", text += '*';
            else {
                line += hex[data[k] >> 4];
                line += hex[data[k] & 15];
                text += data[k] < 0x20 || data[k] > 0x7E ? '.' : static_cast<char>(data[k]);
            }
            if (i % 4 == 3) line += "  ";
        }
        RapiLogf(c, "\n%s_trc %6.6X  %s* %s *", kName, static_cast<unsigned>(at), line.c_str(), text.c_str());
    }
    // Both formats take the same two arguments. The figure 1024 is written out in the text, so it
    // has to change together with kDumpLimit.
    RapiLogf(c, length > kDumpLimit ? "\n%s_trc %s data trace truncated after 1024 bytes ---------------------*\n"
                                    : "\n%s_trc %s data end -------------------------------------------------*\n",
             kName, way);
}

// Receives one record with its indicators: 0, or the result 4 or 8.
int Tpi_rds(TpiContext& c) {
    RapiStep step(c, "Tpi_rds");
    // The indicators describe one receive only, so they are reset first; a flag left from the
    // previous call would send Fsm_rcv or Fsm_had to the wrong state.
    c.confirmPending = false;
    c.deallocated = false;
    c.receiveState = true;
    // A receive without data leaves the buffer, and a reply in it, alone.
    long dataReceived = 0, length = 0, status = 0, rts = 0;
    const long rc = c.sna->cpicReceive(c.buffer, static_cast<long>(RAPI_BUFFER_SIZE), &dataReceived, &length, &status,
                                       &rts, -1);
    c.receivedLength = 0;
    int result = 0;
    // A normal end is not an error: it is treated as a receive without data or status, returns 0,
    // and lets Fsm_rcv reach TPI_DEALLOCATE through the deallocated flag.
    if (rc == kDeallocatedNormal) {
        RapiLogf(c, "\n%s_rds Deallocated normal received\n", kName);
        c.deallocated = true;
        dataReceived = kNoDataReceived;
        status = kStatusNone;
    } else if (rc != 0) {
        RapiLogf(c, "%s_rds cpicReceive function error rc=%ld\n", kName, rc);
        RapiLogf(c, "%s_rds %s\n", kName, cpicText(c).c_str());
        // Codes 20 to 25 give result 8 and leave deallocated unset; other failures give 4 and mark
        // the conversation as ended. Fsm_rcv turns both into TPI_ERROR.
        if (rc >= 20 && rc <= 25) {
            RapiSetError(c, 8, static_cast<int>(rc), 3, __LINE__, "cpicReceive()");
            result = 8;
        } else {
            RapiSetError(c, 4, static_cast<int>(rc), 3, __LINE__, "cpicReceive()");
            result = 4;
            c.deallocated = true;
        }
        step.done(result);
        return result;
    }
    if (dataReceived != kNoDataReceived) {
        c.receivedLength = length;
        // Nothing of an earlier record may be read as a field of this one.
        std::memset(c.buffer + length, 0, RAPI_BUFFER_SIZE - static_cast<size_t>(length));
        // The new record has overwritten any reply still waiting in the buffer, so that reply must
        // no longer count as ready.
        c.replyReady = false;
        // The record starts with its own length, high byte first: 00 40 means 64. A difference
        // from the received length is only logged here.
        const unsigned field = (c.buffer[0] << 8) | c.buffer[1];
        RapiLogf(c, "\n%s_rds %ld bytes of Remote API data received\n", kName, length);
        if (static_cast<long>(field) != length) RapiLogf(c, "%s_rds %u bytes of Remote API expected\n", kName, field);
        dump(c, true, c.buffer, static_cast<size_t>(length));
    }
    switch (status) {
    case kStatusNone: RapiLogf(c, "\n%s_rds No conversation status info received\n", kName); break;
    case kStatusSend:
        c.receiveState = false;
        RapiLogf(c, "\n%s_rds Request to send received\n", kName);
        break;
    case kStatusConfirm:
        c.confirmPending = true;
        RapiLogf(c, "\n%s_rds Request for confirmation received\n", kName);
        break;
    case kStatusConfirmSend:
        c.confirmPending = true;
        c.receiveState = false;
        RapiLogf(c, "\n%s_rds Request for confirmation and CD received\n", kName);
        break;
    // Sets both flags: Fsm_rcv or Fsm_had goes to TPI_CONFIRM first, and Fsm_cfm then sees
    // deallocated and ends the conversation.
    case kStatusConfirmDealloc:
        c.confirmPending = true;
        c.deallocated = true;
        RapiLogf(c, "\n%s_rds Confirm deallocate received\n", kName);
        break;
    default: break;
    }
    step.done(result);
    // -1 tells Fsm_rcv that a record lies in the buffer, 0 that only indicators or the normal end
    // arrived. Failures have already returned 4 or 8 above.
    return dataReceived != kNoDataReceived ? -1 : 0;
}

// Data comes before the indicators, which stay in the context for Fsm_had to act on after the
// record is processed. Without data, a confirmation request is answered first, because it can come
// combined with the turn or with a deallocation.
void Fsm_rcv(TpiContext& c) {
    const int result = Tpi_rds(c);
    if (result > 0) c.state = TPI_ERROR;
    else if (result < 0) {
        // A record that does not even hold its own length field is refused here.
        if (c.receivedLength < 2) {
            RapiSetError(c, 8, TSI_RC_SHORT_RECORD, 2, __LINE__, "Fsm_rcv");
            c.state = TPI_ERROR;
        } else {
            c.state = TPI_HAND_OVER;
        }
    } else if (c.confirmPending) {
        RapiLogf(c, "%s_rcv Transfer confirmation requested by partner TP\n", kName);
        c.state = TPI_CONFIRM;
    } else if (!c.receiveState) {
        c.state = TPI_SEND;
    } else if (c.deallocated) {
        RapiLogf(c, "%s_rcv Conversation deallocated by partner TP\n", kName);
        c.state = TPI_DEALLOCATE;
    } else {
        // Neither data, nor a request, nor the turn, nor an end: there is nothing to act on, so
        // the receive counts as an error.
        RapiSetError(c, 8, 51, 2, __LINE__, "Fsm_rcv");
        c.state = TPI_ERROR;
    }
}

// Has the record in c.buffer processed and picks the next state from the indicators that came with
// it. If the partner still holds the turn, the reply waits in the buffer while the machine
// receives again; a later receive that brings only the turn leads to Fsm_snd.
void Fsm_had(TpiContext& c) {
    if (!RapiHandOver(c, "Initial PDU", false)) {
        // The buffer holds no valid answer after a refusal; with the flag cleared, Fsm_snd cannot
        // send it.
        c.replyReady = false;
        c.state = TPI_ERROR;
    } else {
        c.replyReady = true;
        if (c.confirmPending) c.state = TPI_CONFIRM;
        else if (c.deallocated) c.state = TPI_DEALLOCATE;
        else if (c.receiveState) c.state = TPI_RECEIVE;
        else c.state = TPI_SEND;  // the turn came with the record: the reply goes out at once
    }
}

// Answers the partner's confirmation request, then continues with whatever came along with it.
// After a record with confirmation and turn, the path is Fsm_had, Fsm_cfm, Fsm_snd, so the partner
// gets its confirmation before the reply.
void Fsm_cfm(TpiContext& c) {
    c.confirmPending = false;
    const long rc = c.sna->cpicConfirmed(-1);
    if (rc != 0) {
        RapiSetError(c, 8, static_cast<int>(rc), 3, __LINE__, "cpicConfirmed()");
        c.state = TPI_ERROR;
    } else {
        RapiLogf(c, "\n%s_cfm Conversation has been confirmed\n", kName);
        if (c.deallocated) {
            RapiLogf(c, "%s_cfm Conversation deallocated by partner TP\n", kName);
            c.state = TPI_DEALLOCATE;
        } else if (c.receiveState) {
            c.state = TPI_RECEIVE;
        } else {
            // Confirmation together with the turn: the partner waits for the reply.
            c.state = TPI_SEND;
        }
    }
}

// Sets flush and send-and-prepare-to-receive and sends: the failing verb's
// name, or none.
const char* sendWithTurn(TpiContext& c, unsigned char* data, long length, long* rc) {
    long rts = 0;
    // Both types must be set before the send they govern. The first failure stops the sequence,
    // with its code in *rc. On success the turn has passed to the partner, which is why callers
    // continue with TPI_RECEIVE.
    if ((*rc = c.sna->cpicSetPrepRecvType(kFlush)) != 0) return "cpicSetPrepRecvType()";
    if ((*rc = c.sna->cpicSetSendType(kSendAndPrepToReceive)) != 0) return "cpicSetSendType()";
    if ((*rc = c.sna->cpicSend(data, length, &rts, -1)) != 0) return "cpicSend()";
    RapiLogf(c, "%s_snd %s successful; Req. to send is %ld\n", kName, "cpicSend()", rts);
    return nullptr;
}

void Fsm_snd(TpiContext& c) {
    if (!c.replyReady) {
        // The turn without a record to answer.
        RapiSetError(c, 8, 51, 2, __LINE__, "Fsm_snd");
        c.state = TPI_ERROR;
        return;
    }
    uint16_t length;
    // Here the length field is read in the host's byte order, unlike in a received record. A value
    // below 2 or above the buffer size is replaced by the full buffer size.
    std::memcpy(&length, c.buffer, sizeof length);
    if (length < 2 || length > RAPI_BUFFER_SIZE) length = static_cast<uint16_t>(RAPI_BUFFER_SIZE);
    RapiLogf(c, "%s_snd Return %d bytes of API response data\n", kName, length);
    // Puts the length into wire order, high byte first: 64 becomes 00 40. This comes before the
    // dump, so the trace shows the bytes as sent.
    c.buffer[0] = static_cast<unsigned char>(length >> 8);
    c.buffer[1] = static_cast<unsigned char>(length);
    dump(c, false, c.buffer, length);
    // Each reply goes out once; a further turn without a new record ends in the check at the top.
    c.replyReady = false;
    long rc = 0;
    if (const char* failed = sendWithTurn(c, c.buffer, length, &rc)) {
        RapiSetError(c, 8, static_cast<int>(rc), 3, __LINE__, failed);
        RapiLogf(c, "%s_snd %s function error %ld\n", kName, failed, rc);
        RapiLogf(c, "%s_snd %s function error %s\n", kName, failed, cpicText(c).c_str());
        // A failed send goes straight to deallocation, without trying Send_Error on the same
        // conversation.
        c.state = TPI_DEALLOCATE;
    } else {
        c.state = TPI_RECEIVE;
    }
}

// Last resort of Fsm_err when even Send_Error fails. Its own return code is only logged, since the
// caller moves to TPI_DEALLOCATE either way.
void Tpi_abe(TpiContext& c) {
    RapiStep step(c, "Tpi_abe");
    RapiLogf(c, "\n%s_abe Deallocate Abend processed on %s\n", kName, RapiNow().c_str());
    const long rc = c.sna->cpicDeallocate(kAbend, -1);
    RapiLogf(c, "%s_abe Cm_Deallocate_abend RC = %ld\n", kName, rc);
    if (rc != 0) RapiLogf(c, "%s_abe Cm_Deallocate_abend '%s'\n", kName, cpicText(c).c_str());
    step.done(static_cast<int>(rc));
}

void Fsm_err(TpiContext& c) {
    RapiLogf(c, "\n%s_err Error found, RC = %2.2X , RS = %2.2X\n", kName, c.error.rc, c.error.rs);
    RapiLogf(c, "%s_err Error is %s\n\n", kName, c.error.text);
    long rts = 0;
    // Send_Error comes first and the empty send after it hands the turn back. The partner thus
    // sees an error return code, then a record without data, and may send its next record.
    long rc = c.sna->cpicSendError(&rts, -1);
    const char* failed = nullptr;
    if (rc != 0) {
        failed = "cpicSendError()";
    } else {
        RapiLogf(c, "\n%s_err Try to send error information", kName);
        char diag[8];
        // The masks keep each part to two hex digits, so the text always fits: an rc of 1B64 hex
        // with an rs of 3 gives TR6403. The code goes to the log only; the send below carries no
        // data.
        std::snprintf(diag, sizeof diag, "TR%02X%02X", c.error.rc & 0xFF, c.error.rs & 0xFF);
        RapiLogf(c, "\n%s_err Diag code is %s\n", kName, diag);
        failed = sendWithTurn(c, nullptr, 0, &rc);
    }
    if (failed) {
        RapiSetError(c, 8, static_cast<int>(rc), 3, __LINE__, failed);
        RapiLogf(c, "%s_err %s function error %ld\n", kName, failed, rc);
        RapiLogf(c, "%s_err %s function error %s\n", kName, failed, cpicText(c).c_str());
        // Only a failed Send_Error is followed by an abend; if the empty send fails, the machine
        // goes on to deallocation without one.
        if (std::strcmp(failed, "cpicSendError()") == 0) Tpi_abe(c);
        c.state = TPI_DEALLOCATE;
    } else {
        c.state = TPI_RECEIVE;
    }
}

// The one step that assigns no state itself; the rest is left to RapiDisconnect.
void Fsm_dlc(TpiContext& c) {
    RapiDisconnect(c, true, "Disconnect is not necessary");
}

// Accepts the incoming conversation and reads who is calling. Each call runs only if the one
// before succeeded, so rc holds the first failure.
bool Int_SNA(TpiContext& c) {
    RapiStep step(c, "Int_SNA");
    c.sna = std::make_unique<QRXSNA>();
    long rc = c.sna->cpicAccept(-1);
    unsigned char uid[20] = {}, plu[20] = {};
    if (rc == 0) rc = c.sna->cpicExtractUID(uid);
    if (rc == 0) rc = c.sna->cpicExtractPLU(plu);
    if (rc != 0) {
        RapiSetError(c, 8, static_cast<int>(rc), 3, __LINE__, "Int_SNA");
        RapiLogf(c, "%s_int %s\n", kName, cpicText(c).c_str());
        step.done(1);
        return false;
    }
    std::snprintf(c.userId, sizeof c.userId, "%s", reinterpret_cast<char*>(uid));
    std::snprintf(c.partnerLu, sizeof c.partnerLu, "%s", reinterpret_cast<char*>(plu));
    // The accepting side of a CPI-C conversation starts out receiving.
    c.receiveState = true;
    step.done(0);
    return true;
}

bool SetUpZibol(TpiContext& c) {
    RapiStep step(c, "SetUpZibol");
    {
        // The account is looked up for the log only; a failure here does not stop the set-up. The
        // block ends the object's life before the sign-on.
        QRXUUser self;
        if (self.isOk()) RapiLogf(c, "\n%s_int User ID  is %s, Name is %s\n", kName, self.id(), self.name());
        else
            RapiLogf(c, "\n%s_int error occurred by User ID  %s, rc is %d, '%s'\n", kName, self.id(),
                     static_cast<int>(self.error()), "CurrentUser.error()");
    }
    const std::string env = std::string("QRXD_IPC_DIR=") + c.ipcDirectory;
    // The IPC directory from the command line goes into the environment before RapiSignOn, so that
    // the sign-on runs with this instance's setting.
    OSPutenvEq(env.c_str());
    unsigned short rc = 0;
    if (const char* failed = RapiSignOn(c, "qrxtpi", "SetUpZibol", &rc)) {
        // RapiSignOn returns the name of the failing call; it decides which message is logged, and
        // rc is that call's code.
        if (std::strcmp(failed, "QRXDOpen()") == 0)
            RapiLogf(c, "%s_int Setup ZIBOL failed, QRXDOpen() %d, Name of instance %s\n", kName, rc, env.c_str());
        else
            RapiLogf(c, "%s_int Setup ZIBOL failed, QRXDSignon() %d\n", kName, rc);
        RapiLogf(c, "%s_int %s\n", kName, ucaQRXDErrorMessage);
        step.done(rc);
        return false;
    }
    step.done(0);
    return true;
}

}  // namespace

void TpiPartnerName(const char* partnerLu, char out[13]) {
    const char* dot = std::strchr(partnerLu, '.');
    // NETA.HOSTLU1 gives HOSTLU1. The size of 13 cuts either form to 12 characters and a
    // terminator.
    std::snprintf(out, 13, "%s", dot ? dot + 1 : partnerLu);
}

bool TpiArguments(TpiContext& c, int argc, char** argv) {
    c.argc = argc;
    c.argv = argv;
    // The state stays TPI_ENDED until TpiSetup has completed every step.
    c.state = TPI_ENDED;
    // The argc test must come first, as it guards the reads of argv[1] and argv[2]. The limit of 8
    // characters is what tpName holds besides its terminator.
    if (argc < 3 || std::strlen(argv[1]) == 0 || std::strlen(argv[1]) > 8 || std::strlen(argv[2]) == 0 ||
        std::strlen(argv[2]) > 80) {
        RapiSetError(c, 8, 10, 1, __LINE__, "TpiArguments");
        startupMessage("\nQRXTPI is started with invalid arguments");
        return false;
    }
    std::snprintf(c.tpName, sizeof c.tpName, "%s", argv[1]);
    std::snprintf(c.ipcDirectory, sizeof c.ipcDirectory, "%s", argv[2]);
    for (int i = 3; i < argc; ++i) RapiTraceOption(c, argv[i]);
    return true;
}

bool TpiSetup(TpiContext& c) {
    // The log is opened first so that the steps below can report into it; this relies on the trace
    // options already parsed by TpiArguments.
    if (c.trace != 0 && RapiOpenLog(c, "TPI")) {
        RapiLogf(c, "%s_int Conversation start on %s\n\n", kName, RapiNow().c_str());
        for (int i = 0; i < c.argc; ++i) RapiLogf(c, "%s_int Argument %2d is %s\n", kName, i, c.argv[i]);
    }
    if (!Int_SNA(c)) {
        startupMessage("\nQRXTPI is not connected to a partner process");
        return false;
    }
    if (!SetUpZibol(c)) {
        startupMessage("\nQRXTPI unable to set ZIBOL environment");
        return false;
    }
    RapiLogf(c, "%s_int Symbolic partner name is %s", kName, c.partnerLu);
    RapiLogf(c, ", user ID is %s", c.userId);
    RapiLogf(c, "\n\n");
    RapiLogEnvironment(c, "_int ");
    if (!RapiTakeBuffer(c, "TpiSetup")) return false;
    // Fills the executer's record with the caller's identity, which Int_SNA has stored in the
    // context by now.
    TpiPartnerName(c.partnerLu, c.record.partnerName);
    std::snprintf(c.record.tpName, sizeof c.record.tpName, "%s", c.tpName);
    std::snprintf(c.record.clientUserName, sizeof c.record.clientUserName, "%s", c.userId);
    c.record.partnerHostName = nullptr;
    c.state = TPI_RECEIVE;
    return true;
}

void TpiConversation(TpiContext& c) {
    // By state: receive, hand over, confirm, send, error, deallocate.
    static void (*const steps[6])(TpiContext&) = {Fsm_rcv, Fsm_had, Fsm_cfm, Fsm_snd, Fsm_err, Fsm_dlc};
    RapiRunStates(c, steps);
    RapiStep step(c, "Tpi_trm");
    // No step runs any more, so nothing reads the buffer; clearing the pointer keeps the context
    // from referring to freed memory.
    std::free(c.buffer);
    c.buffer = nullptr;
    RapiLogf(c, "\n%s_trm Receiving SNA APPC task is about to terminate\n", kName);
    RapiLogf(c, "\n%s     Conversation end   %s\n", kName, RapiNow().c_str());
    step.done(0);
    RapiCloseLog(c);
}
