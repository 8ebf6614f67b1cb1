// dtsapc: the data-transfer server over APPC. The transaction program starter
// starts one process per incoming conversation:
//
//   dtsapc [<IPC directory>] [<trace directory>/[<level 1..3>]]
//
// It runs the conversation of the server over TCP/IP on CPI-C records: connect
// request and confirmation, application data and the service's answers, empty
// status, termination, error report and disconnect. The conversation's user is
// the one the SNA side established; no password is checked here.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "cpicwrap/cpicwrap.h"
#include "dtsconv/dtsconv.h"
#include "dtslib/dtslib.h"
#include "osfacet/osutil.h"

namespace {

constexpr const char* kTag = "DTSAPC";
constexpr long kPiece = 32000;
enum : long {
    kDeallocatedNormal = 18, kProgramErrorPurging = 22, kStatusSend = 1, kBufferData = 0, kSendAndPrepToReceive = 3,
    kSendAndDeallocate = 4, kAbend = 3,
};

struct Conversation : DtsState {
    std::unique_ptr<QRXSNA> sna;
    bool open = false;  // the conversation was accepted and has not ended
    long lastStatus = 0, received = 0;
    char partner[20] = "", user[20] = "";
};

Conversation c;

template <typename... Args>
void tr(const char* format, Args... args) { dtsTrace(c, format, args...); }
void fail(int32_t rc, int32_t rs = 0, int32_t ec = 0) { DtsFail(c, rc, rs, ec); }
std::string now() { return DtsNow(); }

// One receive of up to length bytes: true when it delivered (possibly
// nothing); the conversation flag and the codes follow its result.
bool cmr(unsigned char* into, long length) {
    c.received = 0;
    if (!c.open) return false;
    long dataReceived = 0, got = 0, status = 0, rts = 0;
    const long r = c.sna->cpicReceive(into, length, &dataReceived, &got, &status, &rts, c.service.timeout);
    if (r == 0) {
        c.received = dataReceived ? got : 0;
        c.lastStatus = status;
        if (c.level >= '3') {
            if (c.received) tr("%s_cmr APPC data received (%ld bytes)\n", kTag, c.received);
            else tr("%s_cmr No data received\n", kTag);
            if (status == kStatusSend) tr("%s_cmr APPC request to send data received\n", kTag);
        }
        return true;
    }
    c.open = false;
    c.terminated = true;
    if (r == kDeallocatedNormal) {
        if (c.level >= '3') tr("%s_cmr Conversation deallocated by partner process\n", kTag);
        return false;
    }
    if (r == kProgramErrorPurging) {
        tr("%s_ppe Error indicated by partner process\n", kTag);
        const long d = c.sna->cpicDeallocate(kAbend, c.service.timeout);
        tr("%s_abe Conversation abended, CMDEAL RC = %ld, errno = %d\n\n", kTag, d, errno);
        tr("%s_ppe Conversation canceled, CMCANC RC = %ld, errno = %d\n\n", kTag, d, errno);
        fail(98, 22, errno);
        return false;
    }
    tr("%s_cmr CMRCV error detected, CM_RC = %ld, errno = %d\n", kTag, r, errno);
    fail(50, static_cast<int32_t>(r), errno);
    return false;
}

bool cms(const unsigned char* data, long length, long sendType) {
    if (!c.open || c.rc != 0) return false;
    c.sna->cpicSetSendType(sendType);
    for (long at = 0; at < length || (length == 0 && at == 0);) {
        const long n = length - at < kPiece ? length - at : kPiece;
        long rts = 0;
        const long r = c.sna->cpicSend(const_cast<unsigned char*>(data + at), n, &rts, c.service.timeout);
        if (r != 0) {
            tr("%s_cms CMSEND error detected, CM_RC = %ld, errno = %d\n", kTag, r, errno);
            tr("%s_cms Requested send length was %ld bytes\n", kTag, n);
            fail(40, static_cast<int32_t>(r), errno);
            return false;
        }
        if (c.level >= '3') tr("%s_cms APPC data sent (%ld bytes)\n", kTag, n);
        at += n;
        if (length == 0) break;
    }
    if (sendType == kSendAndDeallocate) c.open = false;
    if (sendType == kSendAndPrepToReceive) c.lastStatus = 0;
    return true;
}

bool sendPdu(const unsigned char* hostForm) {
    unsigned char copy[GXT_PDU_SIZE];
    const uint16_t length = gxttget16(hostForm);
    if (length < 4 || length > GXT_PDU_SIZE) return false;
    std::memcpy(copy, hostForm, length);
    gxtthtn(copy);
    return cms(copy, length, kBufferData);
}

bool sendTrailer(unsigned char code) {
    const unsigned char t[5] = {0x00, 0x05, 0x81, 0xFF, code};
    return cms(t, 5, code == GXT_TRAILER_TERMINATE ? kSendAndDeallocate : kSendAndPrepToReceive);
}

void checkTrailer() {
    if (c.level >= '3')
        tr("%s Inbound PDU trailer       is %8.8X %2.2X\n", kTag,
           static_cast<unsigned>((c.trailer[0] << 24) | (c.trailer[1] << 16) | (c.trailer[2] << 8) | c.trailer[3]),
           c.trailer[4]);
    uint16_t id, length;
    std::memcpy(&id, c.trailer + 2, 2);
    std::memcpy(&length, c.trailer, 2);
    id = gxttnhs(id);
    length = gxttnhs(length);
    if (id != GXT_TRAILER_ID) return fail(52, id);
    if (length != 5) {
        tr("%s PDU trailer length mismatch %d %d\n", kTag, length, 5);
        return fail(53);
    }
    DtsTrailerCode(c);
    // The turn has to come before this side may answer.
    unsigned char none[1];
    while (c.rc == 0 && c.open && c.lastStatus != kStatusSend)
        if (!cmr(none, 0)) break;
}

// 1 a trailer, 2 a PDU (host form), 0 an error or the end.
int _rds() {
    std::memset(c.pdu, 0, 4);
    if (!cmr(c.pdu, GXT_PDU_SIZE)) return 0;
    if (c.received == 0) {
        tr("%s Expected data segment not received\n", kTag);
        fail(54, 0);
        return 0;
    }
    if (c.received == 5) {
        tr("%s Control Segment received\n", kTag);
        std::memcpy(c.trailer, c.pdu, 5);
        checkTrailer();
        return c.rc == 0 ? 1 : 0;
    }
    const uint16_t id = static_cast<uint16_t>(c.received >= 4 ? (c.pdu[2] << 8) | c.pdu[3] : 0);
    if (id != GXT_PDU_CONNECT_REQUEST && id != GXT_PDU_CONNECT_CONFIRM && id != GXT_PDU_AD &&
        id != GXT_PDU_ERROR_REPORT) {
        fail(55, id);
        return 0;
    }
    const long field = (c.pdu[0] << 8) | c.pdu[1];
    if (field != c.received) {
        tr("%s Data segment length mismatch, rl %ld, dl %ld\n", kTag, c.received, field);
        fail(56);
        return 0;
    }
    if (int r = gxttnth(c.pdu)) {
        tr("%s Converting PDU to host representation failed. RS = %d\n", kTag, r);
        fail(59, r);
        return 0;
    }
    if (c.level >= '2') gxtttpe(c.pdu, &c.service, kTag);
    return 2;
}

void _rcs() {
    if (!cmr(c.trailer, 5)) return;
    if (c.received != 5) {
        tr("%s_rcs Expected control segment not received\n", kTag);
        return fail(51, (c.trailer[2] << 8) | c.trailer[3]);
    }
    checkTrailer();
}

void _rad(uint32_t length) {
    if (!DtsGrowBuffer(c, length)) return;
    for (uint32_t at = 0; at < length;) {
        const long want = length - at < static_cast<uint32_t>(kPiece) ? static_cast<long>(length - at) : kPiece;
        if (!cmr(c.data.data + at, want)) return;
        if (c.received == 0) {
            tr("%s_rad Incomplete application data received\n", kTag);
            return fail(58);
        }
        at += static_cast<uint32_t>(c.received);
    }
    c.data.length = length;
}

void callService(uint16_t kind) { DtsCallService(c, kind); }

void connectPhase() {
    tr("%s Receive CR-PDU with a timeout of %u seconds\n", kTag, c.service.timeout);
    const int kind = _rds();
    tr("%s ulTpi_rc = %d, pEnv->usDeid = %4.4X\n", kTag, c.rc, kind == 2 ? gxttget16(c.pdu + 2) : 0);
    if (c.rc != 0) {
        if (c.rs != 0 && c.rc != 98) c.rc = 31;
        return;
    }
    if (!c.open) return;
    if (kind != 2 || gxttget16(c.pdu + 2) != GXT_PDU_CONNECT_REQUEST) {
        tr("%s Received envelope could not be identified\n", kTag);
        return fail(25, kind == 2 ? gxttget16(c.pdu + 2) : GXT_TRAILER_ID + 0);
    }
    _rcs();
    if (c.rc != 0 || !c.open) return;
    if (int r = gxttcde(c.pdu)) return fail(31, r);
    char user[65] = "";
    if (unsigned char* block = gxttlde(c.pdu, GXT_DE_CONNECT_USER)) gxttgds(user, block, GXT_DE_USER_ID, 1, 0);
    std::snprintf(c.service.user, sizeof c.service.user, "%s", user);
    callService(GXT_REQ_CONNECT);
    if (c.rc != 0) return;
    if (sendPdu(c.pdu) && sendTrailer(GXT_TRAILER_CHANGE_DIRECTION))
        tr("%s Connect Confirmation PDU returned to the client\n", kTag);
    else
        tr("%s Send Connect Confirmation PDU failed\n", kTag);
}

void dataPhase() {
    while (c.rc == 0 && !c.terminated && c.open) {
        tr("%s Receive AD-PDU with a timeout of %u seconds\n", kTag, c.service.timeout);
        const int kind = _rds();
        if (c.rc != 0 || !c.open) break;
        if (kind == 2 && gxttget16(c.pdu + 2) == GXT_PDU_AD) {
            uint32_t length = 0;
            if (DtsAdLength(c, &length)) {
                _rad(length);
                if (c.rc == 0 && c.open) _rcs();
                if (c.rc == 0 && c.open && c.lastTrailer != GXT_TRAILER_TERMINATE &&
                    c.lastTrailer != GXT_TRAILER_CHANGE_DIRECTION)
                    fail(34);
            }
            if (c.rc != 0 || !c.open) {
                tr("%s Receive Application Data PDU failed\n", kTag);
                break;
            }
            tr("%s Application Data PDU rcvd at %s\n", kTag, now().c_str());
            callService(GXT_REQ_DELIVER);
            if (c.rc != 0) break;
            if (sendPdu(c.pdu) && cms(c.data.data, c.data.length, kBufferData) &&
                sendTrailer(GXT_TRAILER_CHANGE_DIRECTION))
                tr("%s Application Data PDU successfully sent\n", kTag);
            else
                tr("%s Send Application Data PDU failed\n", kTag);
            ++c.elements;
        } else if (kind == 1 && c.terminated) {
            break;
        } else if (c.lastTrailer == GXT_TRAILER_CHANGE_DIRECTION) {
            tr("%s Empty Status PDU received at %s\n", kTag, now().c_str());
            if (sendTrailer(GXT_TRAILER_CHANGE_DIRECTION)) tr("%s Empty Status PDU successfully sent\n", kTag);
            else tr("%s Send Empty Status PDU failed\n", kTag);
        } else {
            fail(25, kind == 2 ? gxttget16(c.pdu + 2) : GXT_TRAILER_ID + 0);
        }
    }
}

void errorReport() {
    // The report needs the turn: what the partner still sends before it hands
    // the turn over is read and dropped.
    static unsigned char scratch[32767];
    while (c.open && c.lastStatus != kStatusSend)
        if (!cmr(scratch, sizeof scratch)) break;
    DtsBuildErrorReport(c, 11);
    if (!c.open) {
        tr("%s Cannot send Error Report PDU\n", kTag);
        return;
    }
    const int32_t rc = c.rc;
    c.rc = 0;
    if (sendPdu(c.pdu) && sendTrailer(GXT_TRAILER_TERMINATE)) tr("%s Error Report PDU has been sent\n", kTag);
    else tr("%s Cannot send Error Report PDU\n", kTag);
    c.rc = rc;
}

void setUpTrace(const char* path) {
    std::snprintf(c.service.partner, sizeof c.service.partner, "%s", c.partner);
    const size_t n = path ? std::strlen(path) : 0;
    std::string dir;
    char level = '0';
    if (n >= 1 && path[n - 1] == '/') {
        dir = path;
        level = '1';
    } else if (n >= 2 && path[n - 1] >= '1' && path[n - 1] <= '3' && path[n - 2] == '/') {
        dir.assign(path, n - 1);
        level = path[n - 1];
    }
    if (!dir.empty()) {
        const char* dot = std::strchr(c.partner, '.');
        c.trace = DtsOpenTrace(dir, dot ? dot + 1 : c.partner);
    }
    c.level = c.trace ? level : '0';
    c.service.traceFile = c.trace;
    c.service.traceLevel = c.level;
    gxttint(&c.service);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf(
            "Usage: dtsapc [<IPC directory>] [<trace directory>/[<level 1..3>]]\n"
            "Serves one data-transfer conversation over APPC, started as a transaction program by the\n"
            "transaction program starter (cpictpst). Without arguments the IPC directory is \"zibol1\"\n"
            "and there is no trace.\n");
        return 0;
    }
    const std::string env = std::string("QRXD_IPC_DIR=") + (argc > 1 ? argv[1] : "zibol1");
    OSPutenvEq(env.c_str());
    c.data.data = static_cast<unsigned char*>(dtslib_malloc(4096));
    c.data.size = c.data.data ? 4096 : 0;
    c.tag = kTag;
    c.start = time(nullptr);
    c.service.transport = '1';
    c.service.timeout = 600;
    c.sna = std::make_unique<QRXSNA>();
    const long accepted = c.sna->cpicAccept(c.service.timeout);
    if (accepted == 0) {
        c.open = true;
        // The turn is handed over without a confirmation each time.
        c.sna->cpicSetPrepRecvType(1);
        unsigned char plu[20] = {}, uid[20] = {};
        std::snprintf(c.partner, sizeof c.partner, "%s",
                      c.sna->cpicExtractPLU(plu) == 0 ? reinterpret_cast<char*>(plu) : "PLU_NAME");
        if (c.sna->cpicExtractUID(uid) == 0) std::snprintf(c.user, sizeof c.user, "%s", reinterpret_cast<char*>(uid));
    } else {
        std::snprintf(c.partner, sizeof c.partner, "PLU_NAME");
        fail(20, static_cast<int32_t>(accepted));
    }
    setUpTrace(argc > 2 ? argv[2] : nullptr);
    tr("%s     ZIBOL Family Server process start on %s\n", kTag, now().c_str());
    tr("%s     Symbolic partner system name is %s", kTag, c.partner);
    tr(", client user ID is %s\n\n", c.user);
    tr("%s     IPC directory is %s\n", kTag, env.c_str() + 13);
    gxttgev(kTag);
    if (argc < 2) tr("%s     Argument list is empty\n", kTag);
    for (int i = 1; i < argc; ++i) tr("%s     Argument %2d is %s\n", kTag, i, argv[i]);
    if (!c.open) {
        std::printf("\n%s is not connected to a partner process", kTag);
        std::printf("\n%s must not be started from a display terminal\n\n", kTag);
        tr("%s is not connected to a partner system\n", kTag);
        c.terminated = true;
    } else {
        connectPhase();
        if (c.rc == 0) dataPhase();
    }
    if (c.rc != 0) errorReport();
    if (c.serviceCalled) {
        tr("%s Disconnect from QKW AS entity\n", kTag);
        const int32_t rc = c.rc;
        c.rc = 0;
        callService(GXT_REQ_DISCONNECT);
        c.serviceCalled = false;
        if (c.rc == 0) c.rc = rc;
    } else {
        tr("%s Disconnect indication is not necessary\n", kTag);
    }
    tr("%s_trm Receiving SNA APPC TP is about to terminate\n", kTag);
    tr("%s     Final RC = %d, RS = %d\n", kTag, c.rc, c.rs);
    DtsTraceEnd(c);
    return 0;
}
