// The X.25 verb wrappers of the network link layer: one per verb, each filling
// its block in the X.25 shared segment, calling the adapter, and either
// waiting for the verb's event (synchronous verbs, bounded) or leaving the
// event in the main loop's slot (call, data send, data receive). Also the
// segment set-up, the link and route names and the calling address extension.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "daemnapi/daemnapi.h"
#include "kobj/kobj.h"
#include "nl_internal.h"
#include "usereqs/trace.h"

namespace fjknl {

namespace {

const char kDefaultLink[] = "QRXX25L";

// The twelve digits of the network's access point, whose first six also
// begin the calling address extension.
const char kAccessPoint[] = "123456789012";

void putName(XVRB* b, const char* name) {
    std::memset(b->link_name, 0, sizeof b->link_name);
    if (name) std::memcpy(b->link_name, name, strnlen(name, sizeof b->link_name));
}

void prepare(XVRB* b, uint8_t verb) {
    b->verb = verb;
    b->zero1 = 0;
    b->zero8 = 0;
}

// Issues the verb as every wrapper does: the trace, the hook, the call and its error trace.
uint16_t issue(XVRB* b, const char* wrapper, int level = 4) {
    message(9869, TO_TRACE, level, wrapper);
    btraceData(b->verb == X25CALL ? "X25API_CALL before" : "X25API_CALL", b, sizeof *b);
    if (fjknlVerbHook) fjknlVerbHook(b);
    const uint16_t rc = X25(b);
    if (rc != 0) {
        btraceData("X25API_CALL error", b, sizeof *b);
        message(9870, TO_TRACE, 1, wrapper, std::to_string(rc).c_str());
    }
    return rc;
}

// The completion code of a finished synchronous verb.
uint16_t completion(XVRB* b, const char* wrapper, bool init = false) {
    if (b->rc == 0) return 0;
    btraceData(init ? "X25API_RET error" : "X25API_RET", b, sizeof *b);
    message(9871, TO_TRACE, 1, wrapper, std::to_string(b->rc).c_str());
    return b->rc;
}

void failed9888(const char* name, uint16_t rc, int where) { message(9888, where, 0, name, std::to_string(rc).c_str()); }

// The first eight characters, upper-cased, of a setting; its default when
// the setting is missing or empty.
void nameSetting(const char* variable, const char* fallback, char out[9]) {
    const char* v = std::getenv(variable);
    std::memset(out, 0, 9);
    if (!v || !*v) {
        std::memcpy(out, fallback, std::strlen(fallback));
        return;
    }
    for (int i = 0; i < 8 && v[i]; ++i) out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(v[i])));
}

}  // namespace

XVRB* mainB() { return reinterpret_cast<XVRB*>(nl.seg + X25SEG_MAIN); }
XVRB* rcvB() { return reinterpret_cast<XVRB*>(nl.seg + X25SEG_RECEIVE); }
XVRB* clrB() { return reinterpret_cast<XVRB*>(nl.seg + X25SEG_CLEAR); }
XVRB* lstB() { return reinterpret_cast<XVRB*>(nl.seg + X25SEG_LISTEN); }
XVRB* deafB() { return reinterpret_cast<XVRB*>(nl.seg + X25SEG_DEAFEN); }
XVRB* semB() { return reinterpret_cast<XVRB*>(nl.seg + X25SEG_SEMCLEAR); }
uint8_t* area(uint32_t offset) { return nl.seg + offset; }

void readLinkName() { nameSetting("QRX_X25_LINK", kDefaultLink, nl.linkName); }

void readRouteName() { nameSetting("QRX_X25_ROUTE", "QRXX25R", nl.route); }

uint16_t waitBlock(XVRB* b, int seconds, const char* waitName) {
    kobj::Waitable* w = X25Event(b->event);
    size_t index = 0;
    const bool signalled = w && kobj::waitAny(&w, 1, seconds * static_cast<long>(fjknlVerbSecondMs), &index) == kobj::Rc::Ok;
    if (X25CloseEvent(b->event) != 0) ttracef("   ERROR closing handle, errno = %s", static_cast<long>(b->event));
    if (signalled) return 0;
    failed9888(waitName, WAIT_TIMEOUT, TO_DIAG | TO_RING);
    btrace("X25API_CALL", "Timeout reached");
    return WAIT_TIMEOUT;
}

bool setUpSegment() {
    char name[128] = {};
    const unsigned short rc = QRXDGetName("FJKNLNKX", name, 3, nullptr);
    if (rc != 0) {
        const std::string t = "QRXDGetName failed " + std::to_string(rc);
        btrace("INIT", t.c_str());
        return false;
    }
    nl.seg = static_cast<uint8_t*>(nl.shm.create(name, X25SEG_SIZE));
    if (!nl.seg) nl.seg = static_cast<uint8_t*>(nl.shm.open(name));
    if (!nl.seg) return false;
    uint8_t* init = area(X25SEG_INIT_BLOCK);
    std::memset(init, 0, X25_INIT_BLOCK_SIZE);
    std::memcpy(init, name, strnlen(name, 255));
    const int32_t size = X25SEG_SIZE;
    std::memcpy(init + 256, &size, 4);
    return true;
}

void freeSegment() {
    if (nl.seg) nl.shm.freeMem();
    nl.seg = nullptr;
}

void callingExtension(const char* cust, uint8_t out[13]) {
    char text[13];
    std::memcpy(text, cust + 29, 8);       // symbolic address
    std::memcpy(text + 8, cust + 38, 2);   // connection ID
    std::memcpy(text + 10, "000", 3);
    for (int i = 0; i < 13; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        int v = 0;
        if (std::isalpha(c)) v = std::toupper(c) - 'A' + 1;
        else if (c >= '0' && c <= '9') v = 30 + (c - '0');
        out[i] = static_cast<uint8_t>((v / 10) << 4 | (v % 10));
    }
}

uint16_t X25INIT() {
    XVRB* b = mainB();
    readLinkName();
    prepare(b, X25APPINIT);
    b->buffer = X25SEG_INIT_BLOCK;
    b->buffer_len = X25_INIT_BLOCK_SIZE;
    putName(b, nl.linkName);
    ttrace("  Calling X25INIT()");
    uint16_t rc = issue(b, "X25INIT");
    if (rc != 0) {
        failed9888("X25APPINIT", rc, TO_DIAG);
        return rc;
    }
    rc = waitBlock(b, 20, "X25Init:Wait");
    if (rc != 0) return rc;
    pause(1);
    return completion(b, "X25INIT", true);
}

uint16_t X25TERM() {
    XVRB* b = mainB();
    b->verb = X25APPTERM;
    uint16_t rc = issue(b, "X25TERM");
    if (rc != 0) return rc;
    rc = waitBlock(b, 15, "X25term:Wait");
    if (rc != 0) return rc;
    return completion(b, "X25TERM");
}

namespace {

void listenData() {
    uint8_t* d = area(X25SEG_LISTEN_DATA);
    std::memset(d, 0, X25_LISTEN_DATA_SIZE);
    const uint16_t count = 1;
    std::memcpy(d, &count, 2);
    std::memcpy(d + 2, nl.route, strnlen(nl.route, 8));
}

}  // namespace

uint16_t X25FNCLISTEN() {
    XVRB* b = lstB();
    prepare(b, X25LISTEN);
    b->buffer = X25SEG_LISTEN_DATA;
    b->buffer_len = X25_LISTEN_DATA_SIZE;
    listenData();
    uint16_t rc = issue(b, "X25FNCLISTEN");
    if (rc != 0) return rc;
    rc = waitBlock(b, 10, "X25Listen:Wait");
    if (rc != 0) return rc;
    rc = completion(b, "X25FNCLISTEN");
    if (rc != 0) return rc;
    // The listen check: the flag byte of the entry with the configured route
    // name, among the entries that lie within the 12 bytes of the listen data.
    const uint8_t* d = area(X25SEG_LISTEN_DATA);
    uint16_t count = 0;
    std::memcpy(&count, d, 2);
    for (uint16_t i = 0; i < count && i < 2; ++i) {
        const size_t at = 2 + static_cast<size_t>(i) * 10;
        if (at + 10 > X25_LISTEN_DATA_SIZE) break;
        if (std::memcmp(d + at, nl.route, 8) != 0 && !(strnlen(nl.route, 8) < 8 &&
                                                      std::memcmp(d + at, nl.route, strnlen(nl.route, 8) + 1) == 0))
            continue;
        const uint8_t flag = d[at + 8];
        if (flag != 0) {
            btraceData("listen flags", &flag, 1);
            message(9870, TO_TRACE, 1, "X25LISTEN_FLAGS", std::to_string(flag).c_str());
        }
        return flag;
    }
    return 0;
}

uint16_t X25FNCDEAFEN() {
    XVRB* b = deafB();
    prepare(b, X25DEAFEN);
    b->buffer = X25SEG_LISTEN_DATA;
    b->buffer_len = X25_LISTEN_DATA_SIZE;
    listenData();
    uint16_t rc = issue(b, "X25FNCDEAFEN");
    if (rc != 0) return rc;
    rc = waitBlock(b, 10, "X25Daefen:Wait");
    if (rc != 0) return rc;
    return completion(b, "X25FNCDEAFEN");
}

uint16_t X25SEMCLEAR(bool named) {
    XVRB* b = semB();
    prepare(b, ::X25SEMCLEAR);
    b->buffer = 0;
    b->buffer_len = 0;
    b->conn_id = 0;
    b->cause = b->diagnostic = 0;
    putName(b, named ? kDefaultLink : nullptr);
    const uint16_t rc = issue(b, "X25SEMCLEAR");
    if (rc != 0) return rc;
    if (named) {
        if (nl.slotHandle[QRXS_SEMA_CONNECT]) {
            ttracef("  Clearing QRXS_SEMA_CONNECT semaphore %s", static_cast<long>(nl.slotHandle[QRXS_SEMA_CONNECT]));
            disarm(QRXS_SEMA_CONNECT);
        }
        return 0;
    }
    ttrace("  Waiting for SemClear completion");
    const uint16_t w = waitBlock(b, 10, "X25SEMCLEAR:Wait");
    disarm(QRXS_SEMA_IN);
    disarm(QRXS_SEMA_DATA_IN);
    return w;
}

void clearAllVerbs() {
    if (X25SEMCLEAR(true) == 0) waitBlock(semB(), 10, "X25SEMCLEAR:Wait");
    X25SEMCLEAR(false);
}

uint16_t NConnRequ(const char* called, const char* calling, const uint8_t ext[13], int option) {
    XVRB* b = mainB();
    uint8_t* crb = area(X25SEG_CALL_REQUEST);
    std::memset(crb, 0, X25_CALL_BLOCK_SIZE);
    const uint16_t calledLen = static_cast<uint16_t>(std::min<size_t>(std::strlen(called), 15));
    const uint16_t callingLen = static_cast<uint16_t>(std::min<size_t>(std::strlen(calling), 15));
    std::memcpy(crb + X25CRB_CALLED_LEN, &calledLen, 2);
    std::memcpy(crb + X25CRB_CALLED, called, calledLen);
    std::memcpy(crb + X25CRB_CALLING_LEN, &callingLen, 2);
    std::memset(crb + X25CRB_CALLING, 0, 15);
    std::memcpy(crb + X25CRB_CALLING, calling, callingLen);
    const uint16_t facLen = 30;
    std::memcpy(crb + X25CRB_FAC_LEN, &facLen, 2);
    uint8_t* f = crb + X25CRB_FAC;
    auto digits = [](const char* d, size_t pairs, uint8_t* to) {
        for (size_t i = 0; i < pairs; ++i) to[i] = static_cast<uint8_t>((d[2 * i] - '0') << 4 | (d[2 * i + 1] - '0'));
    };
    const uint8_t head[5] = {0x00, 0x0F, 0xCB, 0x11, 0x20};
    std::memcpy(f, head, 5);
    digits(kAccessPoint, 3, f + 5);
    std::memcpy(f + 8, ext, 13);
    const uint8_t called3[3] = {0xC9, 0x07, 0x0C};
    std::memcpy(f + 21, called3, 3);
    digits(kAccessPoint, 6, f + 24);
    const uint16_t cudLen = option ? 11 : 9;
    std::memcpy(crb + X25CRB_CUD_LEN, &cudLen, 2);
    const uint8_t cud[11] = {0xCA, 'Z', 'I', 'B', 'O', '2', 'V', '3', '1', 0x01, 0x01};
    std::memcpy(crb + X25CRB_CUD, cud, cudLen);
    prepare(b, X25CALL);
    b->buffer = X25SEG_CALL_REQUEST;
    b->buffer_len = X25_CALL_BLOCK_SIZE;
    putName(b, nl.linkName);
    b->flags &= ~(1u << 14);
    const uint16_t rc = issue(b, "NConnRequ");
    if (rc != 0) {
        failed9888("X25Call", rc, TO_DIAG | TO_RING);
        return rc;
    }
    arm(QRXS_SEMA_OUT, b);
    ttracef("<- Waiting for RAM Semaphore %s", static_cast<long>(b->event));
    btrace("RAMSEMASET", "QRXS_SEMA_OUT");
    return 0;
}

uint16_t X25CALLRCV() {
    XVRB* b = lstB();
    prepare(b, X25CALLRECEIVE);
    b->option = 0;
    b->buffer = X25SEG_CALL_RECEIVE;
    b->buffer_len = X25_CALL_BLOCK_SIZE;
    putName(b, nl.linkName);
    uint16_t rc = issue(b, "X25CALLRCV");
    if (rc != 0) return rc;
    btrace("X25CALLRCV", "X25GET_INFO WAIT");
    rc = X25LINKSTATUS(rcvB(), 1);
    ttracef("  Entered X25Get_info with WAIT (incoming), rc = %s", rc);
    if (rc != 0) return rc;
    arm(QRXS_SEMA_IN, b);
    arm(QRXS_SEMA_CONNECT, rcvB());
    btrace("RAMSEMASET", "QRXS_SEMA_IN");
    return 0;
}

uint16_t X25CALLACCEPT(uint32_t connId) {
    XVRB* b = rcvB();
    prepare(b, ::X25CALLACCEPT);
    b->buffer = 0;
    b->buffer_len = 0;
    b->conn_id = connId;
    b->flags &= ~1u;
    uint16_t rc = issue(b, "X25CALLACCEPT");
    if (rc != 0) return rc;
    rc = waitBlock(b, 10, "X25CallAccept:Wait");
    if (rc != 0) return rc;
    return completion(b, "X25CALLACCEPT");
}

uint16_t X25FNCCALLCLEAR(uint32_t connId, uint8_t cause, uint8_t diagnostic) {
    XVRB* b = clrB();
    prepare(b, X25CALLCLEAR);
    b->option = 0;
    b->buffer = 0;
    b->buffer_len = 0;
    b->conn_id = connId;
    b->cause = cause;
    b->diagnostic = diagnostic;
    uint16_t rc = issue(b, "X25FNCCALLCLEAR");
    if (rc != 0) return rc;
    rc = waitBlock(b, 10, "X25CallClear:Wait");
    if (rc != 0) return rc;
    return completion(b, "X25FNCCALLCLEAR");
}

uint16_t NDataRequest(const uint8_t* data, uint16_t length) {
    XVRB* b = mainB();
    std::memcpy(area(X25SEG_SEND_BUFFER), data, length);
    prepare(b, X25DATASEND);
    b->buffer = X25SEG_SEND_BUFFER;
    b->buffer_len = X25_BUFFER_SIZE;
    b->data_len = length;
    b->conn_id = nl.connId;
    b->flags &= ~(7u << 13);
    const uint16_t rc = issue(b, "NDataRequest");
    if (rc != 0) {
        failed9888("X25DATASEND", rc, TO_DIAG | TO_RING);
        return rc;
    }
    arm(QRXS_SEMA_DATA_OUT, b);
    btrace("RAMSEMASET", "QRXS_SEMA_DATA_OUT");
    return 0;
}

uint16_t X25WAITRCV() {
    XVRB* b = rcvB();
    prepare(b, X25DATARECEIVE);
    b->buffer = X25SEG_RECEIVE_BUFFER;
    b->buffer_len = X25_BUFFER_SIZE;
    b->data_len = 0;
    b->conn_id = nl.connId;
    putName(b, nl.linkName);
    const uint16_t rc = issue(b, "X25WAITRCV");
    if (rc != 0) {
        failed9888("X25DATARECEIVE", rc, TO_DIAG | TO_RING);
        return rc;
    }
    arm(QRXS_SEMA_DATA_IN, b);
    btrace("RAMSEMASET", "QRXS_SEMA_DATA_IN");
    return 0;
}

uint16_t X25LINKSTATUS(XVRB* b, uint8_t option) {
    prepare(b, ::X25LINKSTATUS);
    b->option = option;
    b->buffer = X25SEG_LINK_STATUS;
    b->buffer_len = X25_LINK_STATUS_SIZE;
    putName(b, kDefaultLink);
    uint16_t rc = issue(b, "X25LINKSTATUS");
    if (rc != 0 || option == 1) return rc;
    rc = waitBlock(b, 20, "X25LINKSTATUS:Wait");
    if (rc != 0) ttrace("    ERROR, X25LinkStatus timeout reached");
    return rc;
}

uint16_t X25ResetConfirm(uint32_t connId) {
    XVRB* b = rcvB();
    prepare(b, X25RESETCONFIRM);
    b->conn_id = connId;
    const uint16_t rc = issue(b, "X25ResetConfirm");
    // Nothing waits for a reset confirmation: its handle goes back at once.
    if (rc == 0) X25CloseEvent(b->event);
    return rc;
}

uint16_t X2CONNECT(XVRB* b, uint8_t direction) {
    nl.lm = direction ? QRXS_CONNECTING_OUT : QRXS_CONNECTING_IN;
    prepare(b, X25LINKCONNECT);
    b->option = direction;
    b->buffer = 0;
    b->buffer_len = 0;
    b->cause = b->diagnostic = 0;
    putName(b, kDefaultLink);
    const uint16_t rc = issue(b, "X2CONNECT");
    if (rc != 0) nl.lm = QRXS_NONE;
    return rc;
}

uint16_t X25DISCONNECT(XVRB* b) {
    prepare(b, X25LINKDISCONNECT);
    b->buffer = 0;
    b->buffer_len = 0;
    b->data_len = 0;
    b->cause = b->diagnostic = 0;
    putName(b, kDefaultLink);
    const uint16_t rc = issue(b, "X25DISCONNECT", 3);
    if (rc != 0) nl.lm = QRXS_ERROR;
    return rc;
}

}  // namespace fjknl
