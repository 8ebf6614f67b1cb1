// dtstcp: the data-transfer server over TCP/IP. The TCP dispatcher starts one
// process per connection:
//
//   dtstcp <socket handle> [<IPC directory>] [<trace directory>/<level 0..3>] [nosec] [delay] [pause]
//
// It receives the partner's connect request, checks the client user against
// the machine's accounts, lets the data-transfer service answer it, then
// returns the service's answers to application data until the partner ends the
// conversation, and reports a failure to the partner with an error report.
#include <arpa/inet.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "dtsconv/dtsconv.h"
#include "dtslib/dtslib.h"
#include "dtsmask.h"
#include "osfacet/osutil.h"
#include "sockwrap/sockwrap.h"
#include "usrclss/user.h"

namespace {

constexpr const char* kTag = "DTSTCP";
constexpr const char* kHsi = "DTSTCP_hsi";
constexpr unsigned long kPiece = 28672;

struct Conversation : DtsState {
    QRXSocket socket;
    bool nosec = false;
    bool delay = false;
    char peerName[65] = "", peerAddress[65] = "";
};

Conversation c;

template <typename... Args>
void tr(const char* format, Args... args) { dtsTrace(c, format, args...); }
void fail(int32_t rc, int32_t rs = 0, int32_t ec = 0) { DtsFail(c, rc, rs, ec); }
std::string now() { return DtsNow(); }

int32_t socketError() { return static_cast<int32_t>(c.socket.sockError(nullptr)); }

bool receive(void* into, unsigned long n) {
    return c.socket.sockReceive(static_cast<char*>(into), n, c.service.timeout) == static_cast<long>(n);
}

uint16_t be16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// The trailer check of a trailer in c.trailer (network form).
void checkTrailer() {
    if (c.level >= '3')
        tr("%s Inbound PDU trailer       is %8.8X %2.2X\n", kTag,
           static_cast<unsigned>((c.trailer[0] << 24) | (c.trailer[1] << 16) | (c.trailer[2] << 8) | c.trailer[3]),
           c.trailer[4]);
    if (be16(c.trailer + 2) != GXT_TRAILER_ID) {
        tr("%s Received data is not a PDU trailer\n", kTag);
        return fail(52, be16(c.trailer + 2));
    }
    DtsTrailerCode(c);
}

// Receives one segment: 1 a trailer, 2 a PDU (host form in c.pdu), 0 an error.
int _rds() {
    std::memset(c.pdu, 0, 4);
    unsigned char head[2];
    if (!receive(head, 2)) {
        char text[256] = "";
        c.socket.sockError(text);
        tr("%s Expected data segment not received\n%s\n", kTag, text);
        fail(54, socketError());
        return 0;
    }
    const unsigned length = be16(head);
    if (length == 5) {
        c.trailer[0] = head[0];
        c.trailer[1] = head[1];
        if (!receive(c.trailer + 2, 3)) {
            tr("%s Incomplete control segment received\n", kTag);
            fail(56, socketError());
            return 0;
        }
        std::memcpy(c.pdu, c.trailer, 5);
        checkTrailer();
        return c.rc == 0 ? 1 : 0;
    }
    if (length >= 6 && length <= GXT_PDU_SIZE) {
        c.pdu[0] = head[0];
        c.pdu[1] = head[1];
        if (!receive(c.pdu + 2, length - 2)) {
            tr("%s Incomplete data segment received\n", kTag);
            fail(57, socketError());
            return 0;
        }
        if (c.level >= '2')
            tr("%s Inbound PDU segment begin is %8.8X %8.8X %8.8X %8.8X\n", kTag,
               static_cast<unsigned>((c.pdu[0] << 24) | (c.pdu[1] << 16) | (c.pdu[2] << 8) | c.pdu[3]),
               static_cast<unsigned>((c.pdu[4] << 24) | (c.pdu[5] << 16) | (c.pdu[6] << 8) | c.pdu[7]),
               static_cast<unsigned>((c.pdu[8] << 24) | (c.pdu[9] << 16) | (c.pdu[10] << 8) | c.pdu[11]),
               static_cast<unsigned>((c.pdu[12] << 24) | (c.pdu[13] << 16) | (c.pdu[14] << 8) | c.pdu[15]));
        const uint16_t id = be16(c.pdu + 2);
        if (id != GXT_PDU_CONNECT_REQUEST && id != GXT_PDU_CONNECT_CONFIRM && id != GXT_PDU_AD &&
            id != GXT_PDU_ERROR_REPORT) {
            tr("%s Received data is not a valid PDU envelope\n", kTag);
            fail(55, id);
            return 0;
        }
        if (int r = gxttnth(c.pdu)) {
            // Shown with its length restored.
            const uint16_t n = static_cast<uint16_t>(length);
            std::memcpy(c.pdu, &n, 2);
            gxtttpe(c.pdu, &c.service, kTag);
            fail(59, r);
            return 0;
        }
        if (c.level >= '2') gxtttpe(c.pdu, &c.service, kTag);
        return 2;
    }
    tr("%s Invalid data received, DE_LL %4.4X\n", kTag, length);
    unsigned char more[254];
    long got = 0;
    while (got < 254 && c.socket.sockReceive(reinterpret_cast<char*>(more + got), 1, 1) == 1) ++got;
    std::string text;
    for (long i = 0; i < got; ++i) text += std::isprint(more[i]) ? static_cast<char>(more[i]) : '.';
    tr("----------\n%s\n----------\n", text.c_str());
    fail(50);
    return 0;
}

// The trailer after a PDU.
void _rcs() {
    unsigned char head[2];
    if (!receive(head, 2) || be16(head) != 5 || !receive(c.trailer + 2, 3)) {
        tr("%s_rcs Expected PDU trailer not received\n", kTag);
        return fail(51, 0, socketError());
    }
    c.trailer[0] = head[0];
    c.trailer[1] = head[1];
    checkTrailer();
}

void _rad(uint32_t length) {
    if (!DtsGrowBuffer(c, length)) return;
    for (uint32_t at = 0; at < length;) {
        const uint32_t n = length - at < kPiece ? length - at : static_cast<uint32_t>(kPiece);
        if (!receive(c.data.data + at, n)) {
            tr("%s_rad Incomplete application data received\n", kTag);
            return fail(58, socketError());
        }
        at += n;
    }
    c.data.length = length;
    uint32_t w[4] = {};
    std::memcpy(w, c.data.data, length < 16 ? length : 16);
    gxtthpw(&w[0], &w[1], &w[2], &w[3], 0);
    tr("%s_rad Application data begin    is %8.8X %8.8X %8.8X %8.8X\n", kTag, w[0], w[1], w[2], w[3]);
}

bool sendBytes(const unsigned char* data, unsigned long length) {
    if (c.rc != 0) return false;
    const long n = c.socket.sockSend(reinterpret_cast<char*>(const_cast<unsigned char*>(data)), length,
                                     c.service.timeout);
    if (n == static_cast<long>(length)) return true;
    if (n == 0) fail(41, static_cast<int32_t>(c.service.timeout), socketError());
    else fail(40, socketError());
    return false;
}

bool sendPdu(const unsigned char* hostForm) {
    unsigned char copy[GXT_PDU_SIZE];
    const uint16_t length = gxttget16(hostForm);
    if (length < 4 || length > GXT_PDU_SIZE) {
        fail(40, EINVAL);
        return false;
    }
    std::memcpy(copy, hostForm, length);
    gxtthtn(copy);
    return sendBytes(copy, length);
}

bool sendTrailer(unsigned char code) {
    const unsigned char t[5] = {0x00, 0x05, 0x81, 0xFF, code};
    return sendBytes(t, 5);
}

void callService(uint16_t kind) { DtsCallService(c, kind); }

bool loopbackPeer() {
    return std::strncmp(c.peerAddress, "127.", 4) == 0 || std::strcmp(c.peerAddress, "::1") == 0;
}

void lower8(char* text) {
    for (int i = 0; i < 8 && text[i]; ++i) text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
}

void checkUser() {
    unsigned char* block = gxttlde(c.pdu, GXT_DE_CONNECT_USER);
    char user[65] = "";
    if (block) gxttgds(user, block, GXT_DE_USER_ID, 1, 0);
    std::snprintf(c.service.user, sizeof c.service.user, "%s", user);
    unsigned char* scrambled = block ? gxttlde(block, GXT_DE_PASSWORD) : nullptr;
    unsigned char* scramble = block ? gxttlde(block, GXT_DE_SCRAMBLE) : nullptr;
    char password[9] = "";
    if (scrambled && gxttget16(scrambled) >= 12) {
        const unsigned char* s = scramble && gxttget16(scramble) >= 8 ? scramble + 4 : scrambled + 4;
        const uint32_t value = (uint32_t{s[0]} << 24) | (uint32_t{s[1]} << 16) | (uint32_t{s[2]} << 8) | s[3];
        unsigned char mask[8];
        DtsPasswordMask(value, mask);
        for (int i = 0; i < 8; ++i) password[i] = static_cast<char>(scrambled[4 + i] ^ mask[i]);
    }
    std::memcpy(c.service.password, password, sizeof password);
    if (c.nosec) {
        if (loopbackPeer()) {
            tr("%s Conversation security checks are skipped as requested\n", kHsi);
            tr("%s WARNING: no user check for the partner %s (\"nosec\")\n", kHsi, c.peerAddress);
            explicit_bzero(password, sizeof password);
            return;
        }
        tr("%s WARNING: \"nosec\" is honoured only for a partner on this machine; %s is checked\n", kHsi,
           c.peerAddress);
    }
    QRXUUser account;
    account.setId(c.service.user);
    if (account.error() == QRXUUser::NO_SUCH_USER) {
        tr("%s access denied for client user %s\n", kHsi, c.service.user);
        lower8(c.service.user);
        tr("%s looking for user %s in the NT user data base\n", kHsi, c.service.user);
        account.setId(c.service.user);
    }
    if (account.error() != 0) {
        tr("%s client user %s not found in user database (or home dir missing)\n", kHsi, c.service.user);
        gxtttpe(c.pdu, &c.service, kTag);
        fail(70);
    } else {
        tr("%s user %s has been found in the NT user data base\n", kHsi, c.service.user);
        // The password is checked once, as it came: a second try in lower case
        // would make it partly case-blind.
        account.checkPassword(password);
        if (!account.isOk()) {
            tr("%s access denied for client user %s\n", kHsi, c.service.user);
            gxtttpe(c.pdu, &c.service, kTag);
            fail(70);
        } else {
            tr("%s Password check ok, user is authorized\n", kHsi);
        }
    }
    explicit_bzero(password, sizeof password);
}

void connectPhase() {
    const int kind = _rds();
    if (c.rc != 0) return;
    const uint16_t id = kind == 2 ? gxttget16(c.pdu + 2) : uint16_t{GXT_TRAILER_ID};
    if (id != GXT_PDU_CONNECT_REQUEST) {
        tr("%s Received envelope could not be identified\n", kTag);
        return fail(25, id);
    }
    _rcs();
    if (c.rc != 0) return;
    if (int r = gxttcde(c.pdu)) return fail(31, r);
    checkUser();
    if (c.rc != 0) return;
    callService(GXT_REQ_CONNECT);
    if (c.rc != 0) return;
    if (sendPdu(c.pdu) && sendTrailer(GXT_TRAILER_CHANGE_DIRECTION))
        tr("%s Connect Confirmation PDU returned to the client\n", kTag);
    else
        tr("%s Send Connect Confirmation PDU failed\n", kTag);
}

void dataPhase() {
    while (c.rc == 0 && !c.terminated) {
        const int kind = _rds();
        if (c.rc != 0) break;
        if (kind == 2 && gxttget16(c.pdu + 2) == GXT_PDU_AD) {
            uint32_t length = 0;
            if (DtsAdLength(c, &length)) {
                _rad(length);
                if (c.rc == 0) _rcs();
                if (c.rc == 0 && c.lastTrailer != GXT_TRAILER_TERMINATE && c.lastTrailer != GXT_TRAILER_CHANGE_DIRECTION)
                    fail(34);
            }
            if (c.rc != 0) {
                tr("%s Receive Application Data PDU failed\n", kTag);
                break;
            }
            tr("%s Application Data PDU rcvd at %s\n", kTag, now().c_str());
            callService(GXT_REQ_DELIVER);
            if (c.rc != 0) break;
            if (sendPdu(c.pdu) && sendBytes(c.data.data, c.data.length) &&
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
            fail(25, kind == 2 ? gxttget16(c.pdu + 2) : uint16_t{GXT_TRAILER_ID});
        }
    }
}

void errorReport() {
    DtsBuildErrorReport(c, 12);
    // Sent whatever went wrong before.
    const int32_t rc = c.rc;
    c.rc = 0;
    if (sendPdu(c.pdu) && sendTrailer(GXT_TRAILER_TERMINATE)) tr("%s Error Report PDU has been sent\n", kTag);
    c.rc = rc;
}

// The short partner name of the trace file: what comes before the first "."
// or apostrophe.
std::string shortName(const char* partner) { return std::string(partner, std::strcspn(partner, ".'")); }

void setUpTrace(const char* path) {
    c.start = time(nullptr);
    const char* partner = c.peerName[0] ? c.peerName : c.peerAddress[0] ? c.peerAddress : "unknown.partner.host";
    std::snprintf(c.service.partner, sizeof c.service.partner, "%s", partner);
    const size_t n = path ? std::strlen(path) : 0;
    if (n >= 2 && path[n - 1] >= '1' && path[n - 1] <= '3' && path[n - 2] == '/') {
        const std::string dir(path, n - 1);
        c.trace = DtsOpenTrace(dir, shortName(partner));
        if (c.trace) c.level = path[n - 1];
    }
    if (!c.trace) c.level = '0';
    c.service.traceFile = c.trace;
    c.service.traceLevel = c.level;
    gxttint(&c.service);
}

void traceHead(int argc, char** argv) {
    tr("%s     Conversation start      on %s\n", kTag, now().c_str());
    if (const char* g = std::getenv("GXT_DIR")) tr("%s     %s environment variable is %s\n", kTag, "GXT_DIR", g);
    tr("%s     Processing trace level  is %c\n", kTag, c.level);
    char local[66] = "", localAddr[66] = "";
    c.socket.sockGetHostName(local);
    tr("%s     Local host name         is %s\n", kTag, local);
    c.socket.sockLocalName(local);
    c.socket.sockLocalAddr(localAddr);
    tr("%s     Local official name     is %s, address %s\n", kTag, local, localAddr);
    tr("%s     Partner host name       is %s, address %s\n", kTag, c.service.partner, c.peerAddress);
    gxttgev(kTag);
    for (int i = 0; i < argc; ++i) tr("%s     Argument %2d is %s\n", kTag, i, argv[i]);
}

void termination() {
    c.socket.sockClose();
    tr("%s_trm Receiving TCP/IP task is about to terminate\n", kTag);
    DtsTraceEnd(c);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf(
            "Usage: dtstcp <socket handle> [<IPC directory>] [<trace directory>/<level 1..3>] [nosec] [delay] [pause]\n"
            "Serves one data-transfer conversation on the connection that the TCP dispatcher (netstrtr)\n"
            "hands over. Configure it as a line of qrxinetd.cfg, for example\n"
            "  qrxdts stream tcp nowait root dtstcp <IPC directory> /var/log/zibol/dts/1\n"
            "\"nosec\" skips the user check, and only for a partner on this machine.\n");
        return 0;
    }
    // Without a handle nothing is adopted: the lookups below fail.
    const bool handleGiven = argc > 1 && argv[1][0] >= '0' && argv[1][0] <= '9';
    c.socket.sockSetHandle(handleGiven ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : ~0u);
    const std::string env = std::string("QRXD_IPC_DIR=") + (argc > 2 ? argv[2] : "");
    OSPutenvEq(env.c_str());
    c.data.data = static_cast<unsigned char*>(dtslib_malloc(40));
    c.data.size = c.data.data ? 40 : 0;
    c.tag = kTag;
    c.service.transport = '2';
    c.service.timeout = 600;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "nosec") == 0) c.nosec = true;
        if (std::strcmp(argv[i], "delay") == 0) c.delay = true;
        if (std::strcmp(argv[i], "pause") == 0) OsSleep(15);
    }
    const long peer = handleGiven ? c.socket.sockPeerAddr(c.peerAddress) : 10022;
    if (peer == 0) c.socket.sockPeerName(c.peerName);
    setUpTrace(argc > 3 ? argv[3] : nullptr);
    traceHead(argc, argv);
    if (peer != 0) {
        std::printf("\n%s_int Get peer name failed, error number %ld\n", kTag, peer);
        std::printf("%s_int Errno %d: %s", kTag, errno, std::strerror(errno));
        std::printf("\n\n%s is probably not connected to a partner host system", kTag);
        std::printf("\n%s must not be started from a display terminal\n\n", kTag);
        tr("%s_int Get peer name failed, rc = %ld\n", kTag, peer);
        c.terminated = true;
        c.rc = 4;
        termination();
        return 0;
    }
    if (!c.delay) {
        c.socket.sockOption(1, 1);
        const int32_t e = socketError();
        tr("%s_int TCP_NODELAY flag has been set, rc = %d\n", kTag, e);
        if (e != 0) {
            c.rc = e;
            termination();
            return 0;
        }
    }
    connectPhase();
    if (c.rc == 0) dataPhase();
    if (c.rc != 0) errorReport();
    if (c.serviceCalled) {
        const int32_t rc = c.rc;
        c.rc = 0;
        callService(GXT_REQ_DISCONNECT);
        if (c.rc == 0) c.rc = rc;
    } else {
        tr("%s Disconnect indication is not necessary\n", kTag);
    }
    termination();
    return 0;
}
