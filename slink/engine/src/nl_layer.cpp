// The network link layer of the protocol engine: the network service of one
// X.25 virtual circuit for the transport layer (N-CONNECT, N-DATA,
// N-DISCONNECT and their indications), served through the entry fjknlnkx for
// the transport layer's requests 1 to 4 and the main loop's requests 5, 6, 9,
// 10 and 12. The link management and the calls are in nl_link.cpp, the verbs
// in nl_verbs.cpp.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "daemnapi/daemnapi.h"
#include "loglibry/loglibry.h"
#include "nl_internal.h"
#include "osfacet/osutil.h"
#include "slengine/fjkserv.h"
#include "usereqs/abend.h"
#include "usereqs/catalog.h"
#include "usereqs/segments.h"
#include "usereqs/timers.h"
#include "usereqs/trace.h"

void (*fjknlPause)(int seconds) = nullptr;
int fjknlVerbSecondMs = 1000;
void (*fjknlVerbHook)(const XVRB* block) = nullptr;
void (*fjknlIndicationHook)(const FJKNSIQE* indication) = nullptr;

namespace fjknl {

Layer nl;

namespace {

constexpr size_t kTransferSize = 11003;

void startNetworkTimer() {
    const time_s_s interval = {{'0', '0'}, {'0', '0'}, {'0', '5'}};
    dsltim(DSLTIM_SET, "FJKNLECN", &nl.cbt->network_timer_expired, nullptr, &interval);
}

void restartSuspendTimer() { fjkSuspendTimerRestart(nl.cbt); }

void traceNcb() {
    nl.ncb.received = nl.received;
    nl.ncb.stagingSize = nl.stagingSize;
    nl.ncb.linkState = nl.linkState;
    nl.ncb.pending = nl.pending;
    nl.ncb.lineType = nl.lineType;
    nl.ncb.origin = nl.origin;
    btraceData("FJKNCB", &nl.ncb, sizeof nl.ncb);
}

void deliver() {
    if (fjknlIndicationHook) fjknlIndicationHook(&nl.ind);
    if (nl.context == 'A') {
        if (nl.ind.type == FJKN_DATIND) message(9867, TO_TRACE, 4, "DATA");
        if (nl.ind.type == FJKN_DISCI) message(9867, TO_TRACE, 4, "DISCONNECT");
        FJKTCN64(&nl.ind);
    } else {
        nl.cbt->network_reentry = 1;
    }
}

[[noreturn]] void abend(const char* text) { fjknabnd(text); }

// The first address text, for the trace only: EBCDIC letters, digits and
// blanks as ASCII, anything else as '.'.
void toAscii(char* text, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        char a = '.';
        if (c == 0x40 || c == 0) a = c ? ' ' : '\0';
        else if (c >= 0xC1 && c <= 0xC9) a = static_cast<char>('A' + (c - 0xC1));
        else if (c >= 0xD1 && c <= 0xD9) a = static_cast<char>('J' + (c - 0xD1));
        else if (c >= 0xE2 && c <= 0xE9) a = static_cast<char>('S' + (c - 0xE2));
        else if (c >= 0xF0 && c <= 0xF9) a = static_cast<char>('0' + (c - 0xF0));
        text[i] = a;
    }
}

void initFailed(uint16_t rc) {
    message(rc == 102 || rc == 105 ? 9880 : 9881, TO_DIAG, 0);
    abend("253 - X.25 Support not available");
}

void closeSlots() {
    for (int s = 0; s < FJK_X25_SLOTS; ++s) disarm(s);
}

// Request 5.
void initialise(fjknlreq_s* r) {
    if (nl.initialised) return;
    message(9856, TO_TRACE, 4);
    nl.context = 'A';
    nl.retryCount = 0;
    std::memset(&nl.ncb, 0, sizeof nl.ncb);
    std::memset(&nl.ind, 0, sizeof nl.ind);
    const char* line;
    if (r->line_type == 0) {
        nl.lineType = 0;
        line = "Line Type: LEASED_LINE";
    } else if (r->line_type == 3) {
        nl.lineType = 3;
        line = "Line Type: PSPDN_LINE";
    } else {
        nl.lineType = 1;
        line = "Line Type: SWITCHED_LINE";
    }
    btrace("INIT", line);
    const int32_t max = nl.cbt->max_data_length;
    if (max <= 0 || max > 21841) abend("231 - storage allocation failed");
    nl.stagingSize = static_cast<uint16_t>(3 * (max + 4));
    nl.staging = static_cast<uint8_t*>(std::calloc(1, nl.stagingSize));
    nl.receive = static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(max)));
    if (!nl.staging || !nl.receive) abend("231 - storage allocation failed");
    setLinkState(L_IDLE);
    std::memcpy(nl.ind.eye, "FJKNSIQE", 8);
    std::memcpy(nl.ncb.eye, "FJKNCB: ", 8);
    nl.origin = 'X';
    std::memcpy(nl.cust, r->x25cust, sizeof nl.cust);
    btraceData("X25CUST", nl.cust, sizeof nl.cust);
    char first[31] = {};
    std::memcpy(first, r->address1, 30);
    toAscii(first, 30);
    nl.listenVariant = r->mode == 3;
    message(9857, TO_TRACE, 4, std::to_string(r->mode).c_str());
    message(9858, TO_TRACE, 4, first);
    if (!setUpSegment()) {
        btrace("INIT", "AllocateSpace failed");
        abend("274 - shared memory for X.25 could not be allocated");
    }
    startNetworkTimer();
    message(9897, TO_RING, 0);
    const uint16_t rc = X25INIT();
    if (rc != 0) initFailed(rc);
    nl.x25State = 2;
    nl.initialised = true;
}

// Request 6.
void terminate() {
    if (!nl.initialised) return;
    message(9859, TO_TRACE, 3, "TERMINATE");
    if (nl.listening && X25FNCDEAFEN() == 0) nl.listening = false;
    nl.x25State = 0;
    if (X25TERM() != 0) message(9886, TO_DIAG | TO_RING, 0, "X25TERM");
    closeSlots();
    dsltim(DSLTIM_REMOVE, "FJKNLECN", nullptr, nullptr, nullptr);
    nl.cbt->network_timer_expired = 0;
    std::free(nl.staging);
    std::free(nl.receive);
    nl.staging = nl.receive = nullptr;
    nl.origin = 'D';
    nl.cbt->network_ready = 0;
    nl.cbt->link_connected = 0;
    QRXDFreeResource("FJKNLNKX", "");
    freeSegment();
    nl.initialised = false;
}

// Request 1.
void connectRequest() {
    nl.context = 'T';
    if (nl.cbt->network_ready != 1) abend("244 - send request, but not allowed");
    nl.disciGiven = false;
    message(9851, TO_TRACE, 3);
    ttrace("N-Connect request received");
    if (nl.linkState == DATA_READY || nl.linkState == CONN_OUT) abend("245 - not expected event");
    if (nl.linkState != L_IDLE && nl.linkState != CONN_IN) abend("246 - invalid state network layer");
    btrace("NCONREQ", "L_IDLE");
    traceNcb();
    if (nl.x25State == 0) {
        setLtt(12);
        message(9897, TO_RING, 0);
        const uint16_t rc = X25INIT();
        if (rc != 0) initFailed(rc);
        nl.x25State = 2;
        nl.lm = QRXS_NONE;
        if (nl.listenVariant) {
            nl.retryCount = 0;
            nl.lm = QRXS_PREPARE_CO;
            GetLinkStatus(mainB(), false);
            return;
        }
    }
    switch (nl.lm) {
    case QRXS_NONE:
    case QRXS_DISCONNECTING:
    case QRXS_CONNECTED:
        // A link that is still up from an earlier call (the link stays
        // connected after a call) takes the next call at once.
        GetLinkStatus(mainB(), false);
        nl.lm = QRXS_CONNECTING_OUT;
        if (ConnectLink(1) != 0) ConnectRetry();
        break;
    case QRXS_CONNECTING_IN:
    case QRXS_LISTENING:
    case QRXS_CHECK_CISTATUS:
    case QRXS_PREPARE_CI:
        if (FreeLink(rcvB()) == 0) {
            nl.lm = QRXS_RE_DISCONNECTING;
            return;
        }
        pause(2);
        GetLinkStatus(mainB(), false);
        nl.lm = QRXS_CONNECTING_OUT;
        if (ConnectLink(1) != 0) ConnectRetry();
        break;
    default: break;
    }
}

// Request 2.
void connectResponse() {
    nl.context = 'T';
    if (nl.cbt->network_ready != 1) abend("244 - send request, but not allowed");
    message(9852, TO_TRACE, 3);
    if (nl.linkState == CONN_IN) return AcceptCall();
    if (nl.linkState == L_IDLE || nl.linkState == DATA_READY || nl.linkState == CONN_OUT)
        abend("245 - not expected event");
    abend("246 - invalid state network layer");
}

// A data send that could not be started ends the connection as a failed
// data send completion does, so that the engine is served again.
void sendFailed() {
    DISCI();
    setLinkState(L_IDLE);
    nl.cbt->network_ready = 1;
}

// Request 3.
void dataRequest(fjknlreq_s* r) {
    traceNcb();
    nl.context = 'T';
    if (nl.cbt->network_ready != 1) abend("244 - send request, but not allowed");
    message(9854, TO_TRACE, 4);
    if (nl.linkState == L_IDLE) return;
    if (nl.linkState != DATA_READY) abend("245 - not expected event");
    btrace("FJKNCDAR", "DATA_READY");
    restartSuspendTimer();
    // No PDU longer than the receive side's maximum data length, nor than
    // the adapter's send buffer, can be passed.
    const int32_t limit = std::min<int32_t>(nl.cbt->max_data_length, X25_BUFFER_SIZE);
    if (r->data_len < 0 || r->data_len > limit || (r->data_len > 0 && !r->data)) {
        message(9886, TO_DIAG | TO_RING, 0, "X25DATASEND");
        return sendFailed();
    }
    const uint16_t len = static_cast<uint16_t>(r->data_len);
    // Staged: the buffer size, the PDU length plus 4, the PDU.
    std::memcpy(nl.staging, &nl.stagingSize, 2);
    const uint16_t plus4 = static_cast<uint16_t>(len + 4);
    std::memcpy(nl.staging + 2, &plus4, 2);
    if (len) std::memcpy(nl.staging + 4, r->data, len);
    std::memset(nl.out, 0, kTransferSize);
    std::memcpy(nl.out, &len, 2);
    if (len) std::memcpy(nl.out + 2, nl.staging + 4, len);
    nl.cbt->network_ready = 0;
    btraceData("piobufo", nl.out, static_cast<uint16_t>(len + 2));
    if (NDataRequest(nl.out + 2, len) != 0) sendFailed();
}

// Request 4.
void disconnectRequest() {
    nl.context = 'T';
    message(9855, TO_TRACE, 4);
    if (nl.linkState != L_IDLE && nl.linkState != DATA_READY && nl.linkState != CONN_OUT && nl.linkState != CONN_IN)
        abend("245 - not expected event");
    if (nl.listening && X25FNCDEAFEN() == 0) nl.listening = false;
    clearAllVerbs();
    if (nl.connId) X25FNCCALLCLEAR(nl.connId, 0, 0);
    nl.origin = 'T';
    btrace("NDISREQ", "DATA_READY,CONN_IN,CONN_OUT NEW STATE: L_IDLE    ");
    x25_disco(rcvB());
    message(9943, TO_RING | TO_DIAG, 0);
    nl.connId = 0;
    setLinkState(L_IDLE);
}

// Request 10.
void reenter() {
    nl.context = 'A';
    message(9859, TO_TRACE, 4, "REENTER");
    if (nl.cbt->network_reentry == 0) abend("243");
    nl.cbt->network_reentry = 0;
    FJKTCN64(&nl.ind);
}

void timeout() {
    btrace("X.25 TIMEOUT", "Error timeout reached");
    DISCI();
    FreeLink(rcvB());
    nl.lm = QRXS_ERROR;
    setLinkState(L_IDLE);
}

bool adapterGone(uint16_t code) { return code == 102 || code == 127 || code == 128 || code == 147; }

// Event 4.
void dataSendCompletion() {
    const XVRB* b = mainB();
    message(9862, TO_TRACE, 4, "RamSemaDataOut");
    if (b->rc == 0) {
        if (nl.linkState == L_IDLE || nl.linkState == DATA_READY) {
            nl.cbt->network_ready = 1;
        } else if (nl.linkState == CONN_OUT) {
            message(9853, TO_TRACE, 4, "CONN_OUT", "DATA_READY");
            btrace("NEW STATE", "DATA READY");
            setLinkState(DATA_READY);
            nl.cbt->network_ready = 1;
        } else {
            abend("245 - not expected event");
        }
        return;
    }
    message(9871, TO_TRACE, 1, "X25DataSend", std::to_string(b->rc).c_str());
    btrace("QRXS_SEMA_DATA_OUT", "X25DataSend error");
    if (adapterGone(b->rc)) nl.x25State = 0;
    if (b->rc == X25_CLEARED) {
        clearReport("X25SendData", b, false);
        DISCI();
        setLinkState(L_IDLE);
        x25_disco(rcvB());
    } else {
        DISCI();
        setLinkState(L_IDLE);
    }
    nl.cbt->network_ready = 1;
}

// Event 5.
void dataReceiveCompletion() {
    XVRB* b = rcvB();
    message(9862, TO_TRACE, 4, "RamSemaDataIn");
    if (b->rc != 0) {
        message(9871, TO_TRACE, 1, "X25DataReceive", std::to_string(b->rc).c_str());
        btrace("QRXS_SEMA_DATA_IN", "X25DataReceive error");
        if (adapterGone(b->rc)) {
            nl.x25State = 0;
            btrace("QRXS_SEMA_DATA_IN", "X25_INACTIVE received");
            ttrace("  X.25 reset to not initialized, event ignored");
            return;
        }
        if (b->rc == X25_CLEARED) {
            clearReport("X25DataReceive(Call Cleared)", b, true);
        } else {
            message(9888, TO_DIAG | TO_RING, 0, "X25DataReceive", std::to_string(b->rc).c_str());
        }
        DISCI();
        setLinkState(L_IDLE);
        return;
    }
    message(9860, TO_TRACE, 4, "0", std::to_string(b->rcv_type).c_str());
    switch (b->rcv_type) {
    case X25_RCV_DATA: {
        btrace("RCVTYPE", "X25DATARCV_DATA");
        const uint16_t len = b->data_len;
        // Data longer than the engine's maximum data length, or than the
        // adapter's receive buffer, cannot be taken: the call is cleared.
        const int32_t limit = std::min<int32_t>(nl.cbt->max_data_length, X25_BUFFER_SIZE);
        if (len > limit) {
            message(9888, TO_DIAG | TO_RING, 0, "X25DataReceive", std::to_string(len).c_str());
            if (nl.connId) X25FNCCALLCLEAR(nl.connId, 0, 0);
            DISCI();
            setLinkState(L_IDLE);
            x25_disco(rcvB());
            return;
        }
        const uint8_t* data = area(X25SEG_RECEIVE_BUFFER);
        btraceData("RCVDATA", data, len);
        message(9865, TO_TRACE, 4, std::to_string(len).c_str());
        std::memcpy(nl.in, &len, 2);
        std::memcpy(nl.in + 2, data, len);
        const uint16_t plus4 = static_cast<uint16_t>(len + 4);
        std::memcpy(nl.staging, &nl.stagingSize, 2);
        std::memcpy(nl.staging + 2, &plus4, 2);
        std::memcpy(nl.staging + 4, nl.in + 2, len);
        std::memcpy(nl.receive, nl.staging + 4, len);
        nl.received = len;
        aevc_data_found = 1;
        DATIND(len);
        if (X25WAITRCV() != 0) {
            message(9886, TO_DIAG | TO_RING, 0, "X25WAITRCV");
            btrace("QRXS_SEMA_DATA_IN", "X25WAITRCV failed");
            DISCI();
            setLinkState(L_IDLE);
            x25_disco(rcvB());
        }
        return;
    }
    case X25_RCV_LOCAL_RESET:
    case X25_RCV_INTERRUPT:
        btrace("RCVTYPE", b->rcv_type == X25_RCV_LOCAL_RESET ? "X25DATARCV_LOCAL_RESET" : "X25DATARCV_INTERRUPT");
        message(9866, TO_TRACE, 3, b->rcv_type == X25_RCV_LOCAL_RESET ? "LOCAL_RESET" : "INTERRUPT");
        message(9889, TO_DIAG | TO_RING, 0);
        DISCI();
        x25_disco(rcvB());
        setLinkState(L_IDLE);
        return;
    case X25_RCV_REMOTE_RESET: {
        const uint8_t cd[2] = {b->cause, b->diagnostic};
        btrace("RCVTYPE", "X25DATARCV_REMOTE_RESET");
        btraceData("CAUSE/DIAG", cd, 2);
        char cause[8], diag[8];
        std::snprintf(cause, sizeof cause, "%2.2X", b->cause);
        std::snprintf(diag, sizeof diag, "%2.2X", b->diagnostic);
        message(9885, TO_DIAG | TO_RING, 0, "X25", cause, diag);
        X25ResetConfirm(nl.connId);
        DISCI();
        x25_disco(rcvB());
        setLinkState(L_IDLE);
        return;
    }
    case X25_RCV_CLEAR:
        btrace("RCVTYPE", "X25DATARCV_CLEAR");
        clearReport("X25DataReceive (Clear Received)", b, true);
        DISCI();
        setLinkState(L_IDLE);
        return;
    default: return;
    }
}

// Request 9.
void event() {
    nl.context = 'A';
    bool tick = false;
    if (nl.cbt->network_timer_expired) {
        nl.cbt->network_timer_expired = 0;
        startNetworkTimer();
        tick = true;
    }
    if (nl.retryExpired) {
        retryStep();
        return;
    }
    const int ev = fjkX25EventState;
    // The main loop has cleared the slot of the event it hands over; its
    // handle goes back to the adapter here.
    if (ev >= 2 && ev <= 6) disarm(ev - 2);
    switch (ev) {
    case 2: callCompletion(); break;
    case 3: incomingCall(); break;
    case 4: dataSendCompletion(); break;
    case 5: dataReceiveCompletion(); break;
    case 6: linkEvent(); break;
    default:
        // Only the network timer's expiry is a tick: the main loop also calls
        // in every pass before the first adapter event.
        if (tick && nl.countdown > 0 && --nl.countdown == 0) timeout();
        break;
    }
    fjkX25EventState = 0;
}

// Request 12.
void abort() {
    nl.context = 'A';
    nl.cbt->network_ready = 1;
    if (nl.linkState == L_IDLE) {
        btrace("ABORT", "Already L_IDLE");
        FreeLink(mainB());
    } else if (nl.linkState == DATA_READY || nl.linkState == CONN_OUT || nl.linkState == CONN_IN) {
        if (nl.connId) X25FNCCALLCLEAR(nl.connId, 0, 0);
        else clearAllVerbs();
        nl.origin = 'T';
        FreeLink(mainB());
        DISCI();
        btrace("NDISREQ", "DATA_READY,CONN_IN,CONN_OUT NEW STATE: L_IDLE    ");
        nl.connId = 0;
        setLinkState(L_IDLE);
    }
    event();
}

void firstCall(fjknlreq_s* r) {
    nl.firstDone = true;
    const char* path = std::getenv("QRX_X25_TRACE");
    if (path && *path && std::strlen(path) <= 67) {
        nl.text = std::fopen(path, "w");
        if (nl.text) ttrace("-------------Trace started---------------");
    }
    readRouteName();
    if (!lttp) {
        void* msgHandle = nullptr;
        void* lttHandle = nullptr;
        alloc_shr(&msgHandle, &lttHandle);
    }
    nl.cbt = r->cbt;
    nl.out = static_cast<uint8_t*>(std::calloc(1, kTransferSize));
    nl.in = static_cast<uint8_t*>(std::calloc(1, kTransferSize));
    if (!nl.out || !nl.in) abend("231 - storage allocation failed");
    btrace("STATUS", "initialized");
}

void serve(fjknlreq_s* r, int32_t code) {
    switch (code) {
    case FJKNL_CONNECT: connectRequest(); break;
    case FJKNL_RESPONSE: connectResponse(); break;
    case FJKNL_DATA: dataRequest(r); break;
    case FJKNL_DISCONNECT: disconnectRequest(); break;
    case FJKNL_START: initialise(r); break;
    case FJKNL_END: terminate(); break;
    case FJKNL_EVENT: event(); break;
    case FJKNL_REENTER: reenter(); break;
    case FJKNL_ABORT: abort(); break;
    default: break;
    }
}

const char* const kEvents[] = {"", "FJKNCCOR", "FJKNCCOS", "FJKNCDAR", "FJKNCDIR", "FJKNCEIN", "FJKNCETE",
                               "", "", "FJKNCETI", "FJKNCERE", "", "FJKNABRT"};

}  // namespace

// ---- shared helpers --------------------------------------------------------

void message(int number, int where, int level, const char* i1, const char* i2, const char* i3) {
    // A trace text below the log level is not looked up in the catalogue.
    if (where == TO_TRACE && !QRXProgTraceWanted(level)) return;
    const char* inserts[3] = {i1 ? i1 : "", i2 ? i2 : "", i3 ? i3 : ""};
    const int count = i3 ? 3 : i2 ? 2 : i1 ? 1 : 0;
    char text[800] = {};
    get_msg9(number, inserts, count, text);
    if (where & TO_RING) put_msg(text);
    if (where & TO_DIAG) QRXDiagLog("SLENGINE", "fjknlnkx", text, "SLINK", 78, 76);
    if (where & TO_TRACE)
        QRXProgTrace("SLINK", level, "SLENGINE", "fjknlnkx", "", 0, 0, __FILE__, __LINE__, text);
}

void btrace(const char* label, const char* text) {
    fjkntrac("NLNK", "INF", '1', 1, 0, label, text, static_cast<uint16_t>(std::strlen(text)));
}

void btraceData(const char* label, const void* data, uint16_t length) {
    fjkntrac("NLNK", "INF", '1', 1, 0, label, data, length);
}

void ttrace(const char* text) {
    if (!nl.text) return;
    const time_t now = std::time(nullptr);
    tm t{};
    localtime_r(&now, &t);
    char hms[16];
    std::strftime(hms, sizeof hms, "%H:%M:%S", &t);
    std::fprintf(nl.text, "%s %s\n", hms, text);
    std::fflush(nl.text);
}

void ttracef(const char* format, long value) {
    if (!nl.text) return;
    std::string f = format;
    const size_t at = f.find("%s");
    if (at != std::string::npos) f.replace(at, 2, std::to_string(value));
    ttrace(f.c_str());
}

void pause(int seconds) {
    if (fjknlPause) fjknlPause(seconds);
    else OsSleep(seconds);
}

const char* lmName(int16_t s) {
    switch (s) {
    case QRXS_NONE: return "QRXS_NONE";
    case QRXS_PREPARE_CO: return "QRXS_PREPARE_CO";
    case QRXS_CONNECTING_OUT: return "QRXS_CONNECTING_OUT";
    case QRXS_CHECK_COSTATUS: return "QRXS_CHECK_COSTATUS";
    case QRXS_CONNECTED: return "QRXS_CONNECTED";
    case QRXS_DISCONNECTING: return "QRXS_DISCONNECTING";
    case QRXS_CHECK_DISSTATUS: return "QRXS_CHECK_DISSTATUS";
    case QRXS_RE_DISCONNECTING: return "QRXS_RE_DISCONNECTING";
    case QRXS_CONNECTING_IN: return "QRXS_CONNECTING_IN";
    case QRXS_LISTENING: return "QRXS_LISTENING";
    case QRXS_CHECK_CISTATUS: return "QRXS_CHECK_CISTATUS";
    case QRXS_PREPARE_CI: return "QRXS_PREPARE_CI";
    case QRXS_ERROR: return "QRXS_ERROR";
    default: return "?";
    }
}

const char* stateName(int32_t s) {
    switch (s) {
    case L_IDLE: return "L_IDLE";
    case DATA_READY: return "DATA_READY";
    case CONN_OUT: return "CONN_OUT";
    case CONN_IN: return "CONN_IN";
    default: return "?";
    }
}

void setLinkState(int32_t state) {
    nl.linkState = state;
    setLtt(state);
}

void setLtt(int32_t value) {
    if (lttp) lttp->link_state = value;
}

void CONCON() {
    nl.ind.type = FJKN_CONCON;
    nl.ind.qualifier = nl.lineType;
    nl.ind.data_len = 0;
    nl.ind.data = nullptr;
    std::memcpy(nl.ind.address, nl.receive, std::min<int32_t>(30, nl.cbt->max_data_length));
    deliver();
}

void CONNI() {
    nl.ind.type = FJKN_CONNI;
    nl.ind.qualifier = nl.lineType;
    nl.ind.data_len = 0;
    nl.ind.data = nullptr;
    std::memset(nl.ind.address, ' ', sizeof nl.ind.address);
    nl.origin = 'N';
    nl.disciGiven = false;
    deliver();
}

void DATIND(uint16_t length) {
    restartSuspendTimer();
    nl.ind.type = FJKN_DATIND;
    nl.ind.data = nl.receive;
    nl.ind.data_len = length;
    deliver();
}

void DISCI() {
    nl.pending = 0;
    nl.cbt->network_ready = 1;
    if (nl.disciGiven) return;
    nl.ind.type = FJKN_DISCI;
    nl.ind.qualifier = nl.origin;
    nl.ind.data_len = 0;
    nl.ind.data = nullptr;
    nl.disciGiven = true;
    deliver();
    setLinkState(L_IDLE);
    message(9868, TO_TRACE, 4, "L_IDLE");
}

void clearReport(const char* verbName, const XVRB* b, bool skipWhenIdle) {
    if (b->cause == 0x80 && b->diagnostic == 0x09) {
        message(9894, TO_RING | TO_DIAG, 0);
        return;
    }
    char cause[8], diag[8];
    std::snprintf(cause, sizeof cause, "%2.2X", b->cause);
    std::snprintf(diag, sizeof diag, "%2.2X", b->diagnostic);
    message(9863, TO_TRACE, 2, verbName, cause, diag);
    if (!(skipWhenIdle && nl.linkState == L_IDLE)) message(9884, TO_DIAG | TO_RING, 0, cause, diag);
}

void arm(int slot, XVRB* b) {
    if (nl.slotHandle[slot] && nl.slotHandle[slot] != b->event) X25CloseEvent(nl.slotHandle[slot]);
    nl.slotHandle[slot] = b->event;
    fjkX25Slot[slot] = X25Event(b->event);
    if (slot == QRXS_SEMA_CONNECT) nl.connectBlock = b;
}

void disarm(int slot) {
    if (nl.slotHandle[slot]) X25CloseEvent(nl.slotHandle[slot]);
    nl.slotHandle[slot] = 0;
    fjkX25Slot[slot] = nullptr;
}

}  // namespace fjknl

using namespace fjknl;

fjknlstate_s fjknlState() { return {nl.linkState, nl.x25State, nl.lm, nl.connId, nl.countdown}; }

uint16_t fjknlPlaceCall(const char* called, const char* calling) {
    uint8_t ext[13];
    callingExtension(nl.cust, ext);
    const uint16_t rc = NConnRequ(called, calling, ext, 0);
    if (rc == 0) setLinkState(CONN_OUT);
    return rc;
}

void fjknlnkx(fjknlreq_s* r) {
    if (!nl.firstDone) firstCall(r);
    const int32_t code = r->request;
    if (!nl.initialised && code != FJKNL_START && code != FJKNL_END) abend("242 - FJKNLNK not yet initialized");
    if (code >= 1 && code <= 12 && kEvents[code][0]) btrace("EVENT", kEvents[code]);
    serve(r, code);
    while (nl.pending) {
        const int32_t next = nl.pending;
        nl.pending = 0;
        serve(r, next);
    }
    if (nl.cbt) nl.cbt->network_link_state = nl.linkState;
}
