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

#include "basetool/cmdargs.h"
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

// The CPI-C conversation with the partner: records, and the turn that goes
// back and forth.
class CpicTransport : public DtsTransport {
public:
    std::unique_ptr<QRXSNA> sna;
    bool isOpen = false;  // the conversation was accepted and has not ended
    long lastStatus = 0;
    long lastData = 0;  // the data-received indication of the last receive

    bool stream() const override { return false; }
    bool open() const override { return isOpen; }
    long piece() const override { return kPiece; }

    // One receive of up to length bytes; the conversation flag and the codes
    // follow its result.
    long receive(DtsState& s, unsigned char* into, long length, uint32_t seconds) override {
        if (!isOpen) return -1;
        long dataReceived = 0, got = 0, status = 0, rts = 0;
        const long r = sna->cpicReceive(into, length, &dataReceived, &got, &status, &rts, seconds);
        lastData = r == 0 ? dataReceived : 0;
        if (r == 0) {
            const long received = dataReceived ? got : 0;
            lastStatus = status;
            if (s.level >= '3') {
                if (received) dtsTrace(s, "%s_cmr APPC data received (%ld bytes)\n", kTag, received);
                else dtsTrace(s, "%s_cmr No data received\n", kTag);
                if (status == kStatusSend) dtsTrace(s, "%s_cmr APPC request to send data received\n", kTag);
            }
            return received;
        }
        isOpen = false;
        s.terminated = true;
        if (r == kDeallocatedNormal) {
            if (s.level >= '3') dtsTrace(s, "%s_cmr Conversation deallocated by partner process\n", kTag);
            return -1;
        }
        if (r == kProgramErrorPurging) {
            dtsTrace(s, "%s_ppe Error indicated by partner process\n", kTag);
            const long d = sna->cpicDeallocate(kAbend, s.service.timeout);
            dtsTrace(s, "%s_abe Conversation abended, CMDEAL RC = %ld, errno = %d\n\n", kTag, d, errno);
            dtsTrace(s, "%s_ppe Conversation canceled, CMCANC RC = %ld, errno = %d\n\n", kTag, d, errno);
            DtsFail(s, 98, 22, errno);
            return -1;
        }
        dtsTrace(s, "%s_cmr CMRCV error detected, CM_RC = %ld, errno = %d\n", kTag, r, errno);
        DtsFail(s, 50, static_cast<int32_t>(r), errno);
        return -1;
    }

    bool send(DtsState& s, const unsigned char* data, long length, Next next) override {
        const long sendType = next == Next::End ? kSendAndDeallocate : next == Next::Turn ? kSendAndPrepToReceive
                                                                                          : kBufferData;
        sna->cpicSetSendType(sendType);
        // Empty data still goes out as one (empty) send.
        for (long at = 0; at < length || (length == 0 && at == 0);) {
            const long n = length - at < kPiece ? length - at : kPiece;
            long rts = 0;
            const long r = sna->cpicSend(const_cast<unsigned char*>(data + at), n, &rts, s.service.timeout);
            if (r != 0) {
                dtsTrace(s, "%s_cms CMSEND error detected, CM_RC = %ld, errno = %d\n", kTag, r, errno);
                dtsTrace(s, "%s_cms Requested send length was %ld bytes\n", kTag, n);
                DtsFail(s, 40, static_cast<int32_t>(r), errno);
                return false;
            }
            if (s.level >= '3') dtsTrace(s, "%s_cms APPC data sent (%ld bytes)\n", kTag, n);
            at += n;
            if (length == 0) break;
        }
        if (next == Next::End) isOpen = false;
        if (next == Next::Turn) lastStatus = 0;
        return true;
    }

    // The turn has to come before this side may answer.
    void awaitTurn(DtsState& s) override {
        unsigned char none[1];
        while (s.rc == 0 && isOpen && lastStatus != kStatusSend) {
            if (receive(s, none, 0, s.service.timeout) < 0) break;
            // A record in place of the turn: a receive of 0 bytes would be
            // handed the same record again and again.
            if (lastData != 0) {
                dtsTrace(s, "%s Data received where the partner had to pass the turn\n", kTag);
                DtsFail(s, 25, 0);
            }
        }
    }

    void beforeDataReceive(DtsState& s) override {
        dtsTrace(s, "%s Receive AD-PDU with a timeout of %u seconds\n", kTag, s.service.timeout);
    }
    // A failed receive of the connect request with a reason is a formal
    // error of it, unless the partner ended the conversation with an error.
    void connectReceived(DtsState& s, int kind) override {
        dtsTrace(s, "%s ulTpi_rc = %d, pEnv->usDeid = %4.4X\n", kTag, s.rc, kind == 2 ? gxttget16(s.pdu + 2) : 0);
        if (s.rc != 0 && s.rs != 0 && s.rc != 98) s.rc = 31;
    }
};

struct Conversation : DtsState {
    CpicTransport link;
    char partner[20] = "", user[20] = "";
};

Conversation c;

template <typename... Args>
void tr(const char* format, Args... args) { dtsTrace(c, format, args...); }

void errorReport() {
    // The report needs the turn: what the partner still sends before it hands
    // the turn over is read and dropped.
    static unsigned char scratch[32767];
    while (c.link.open() && c.link.lastStatus != kStatusSend)
        if (c.link.receive(c, scratch, sizeof scratch, c.service.timeout) < 0) break;
    if (!DtsSendErrorReport(c, c.link, 11)) tr("%s Cannot send Error Report PDU\n", kTag);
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
    static const char* const kUsage =
        "Usage: dtsapc [<IPC directory>] [<trace directory>/[<level 1..3>]]\n"
        "Serves one data-transfer conversation over APPC, started as a transaction program by the\n"
        "transaction program starter (cpictpst). Without arguments the IPC directory is \"zibol1\"\n"
        "and there is no trace.\n"
        "Exit code 0 after a conversation without error; 1 when it was not connected or ended\n"
        "with an error; 2 for an unknown option.\n";
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesOptions("dtsapc", argc, argv, kUsage, {})) return CMD_EXIT_USAGE;
    const std::string env = std::string("QRXD_IPC_DIR=") + (argc > 1 ? argv[1] : "zibol1");
    OSPutenvEq(env.c_str());
    c.data.data = static_cast<unsigned char*>(dtslib_malloc(4096));
    c.data.size = c.data.data ? 4096 : 0;
    c.tag = kTag;
    c.start = time(nullptr);
    c.service.transport = '1';
    c.service.timeout = 600;
    c.link.sna = std::make_unique<QRXSNA>();
    const long accepted = c.link.sna->cpicAccept(c.service.timeout);
    if (accepted == 0) {
        c.link.isOpen = true;
        // The turn is handed over without a confirmation each time.
        c.link.sna->cpicSetPrepRecvType(1);
        unsigned char plu[20] = {}, uid[20] = {};
        std::snprintf(c.partner, sizeof c.partner, "%s",
                      c.link.sna->cpicExtractPLU(plu) == 0 ? reinterpret_cast<char*>(plu) : "PLU_NAME");
        if (c.link.sna->cpicExtractUID(uid) == 0) std::snprintf(c.user, sizeof c.user, "%s", reinterpret_cast<char*>(uid));
    } else {
        std::snprintf(c.partner, sizeof c.partner, "PLU_NAME");
        DtsFail(c, 20, static_cast<int32_t>(accepted));
    }
    setUpTrace(argc > 2 ? argv[2] : nullptr);
    tr("%s     ZIBOL Family Server process start on %s\n", kTag, DtsNow().c_str());
    tr("%s     Symbolic partner system name is %s", kTag, c.partner);
    tr(", client user ID is %s\n\n", c.user);
    tr("%s     IPC directory is %s\n", kTag, env.c_str() + 13);
    gxttgev(kTag);
    if (argc < 2) tr("%s     Argument list is empty\n", kTag);
    for (int i = 1; i < argc; ++i) tr("%s     Argument %2d is %s\n", kTag, i, argv[i]);
    const bool connected = c.link.open();
    if (!connected) {
        std::printf("\n%s is not connected to a partner process", kTag);
        std::printf("\n%s must not be started from a display terminal\n\n", kTag);
        std::fflush(stdout);
        std::fputs("dtsapc: no partner conversation to serve; it is started by the SNA stand-in for one "
                   "conversation\n",
                   stderr);
        tr("%s is not connected to a partner system\n", kTag);
        c.terminated = true;
    } else {
        tr("%s Receive CR-PDU with a timeout of %u seconds\n", kTag, c.service.timeout);
        DtsConnectPhase(c, c.link);
        if (c.rc == 0) DtsDataPhase(c, c.link);
    }
    if (c.rc != 0) errorReport();
    if (c.serviceCalled) tr("%s Disconnect from QKW AS entity\n", kTag);
    DtsDisconnect(c);
    tr("%s_trm Receiving SNA APPC TP is about to terminate\n", kTag);
    tr("%s     Final RC = %d, RS = %d\n", kTag, c.rc, c.rs);
    DtsTraceEnd(c);
    return connected && c.rc == 0 ? 0 : 1;
}
