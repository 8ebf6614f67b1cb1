// ozwtco: the outbound TCP/IP transport of the host link.
//
// A call on a connection that is no longer open (the partner closed it, a
// broken pipe, a confirmation wait without answer) sends nothing and fails
// with the wait code 45, so that the sender never takes a message that was
// not sent for confirmed. A partner's answer is read only as far as its
// length field says and only when that length fits the receive buffer.
#include "hlnkprot/ozwtco.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "hlnkcomn/act.h"
#include "layertrace.h"
#include "hlnkcomn/explain.h"
#include "hlnkprot/transport.h"
#include "sockwrap/sockwrap.h"

namespace {

// What the broken-pipe handler writes: at file scope, the one place a signal
// handler reaches.
volatile sig_atomic_t brokenPipe = 0;
volatile sig_atomic_t pipeSignal = 0;
bool connectionOpen = false;

void onBrokenPipe(int sig) {
    pipeSignal = sig;
    brokenPipe = 1;
    connectionOpen = false;
}

}  // namespace

namespace {

constexpr uint32_t kSendBuffer = 32768;
constexpr uint32_t kReceiveBuffer = 4096;
constexpr uint32_t kSegmentData = 4080;
constexpr unsigned long kSendTimeout = 60;
// ISC flags of the partner node.
constexpr unsigned char kIscNoDelay = 0x80;

struct TcoLayer : hlnkprot::Layer {
    // The state of the layer: the socket of the conversation, its buffers and
    // counts and the broken-pipe handling, kept from one primitive to the next;
    // rc, rs and the call's area come from the base.
    QRXSocket* sock = nullptr;
    bool errorReportFlag = false;
    uint32_t byteCounter = 0;
    unsigned char sendBuffer[kSendBuffer];
    unsigned char receiveBuffer[kReceiveBuffer];
    unsigned char reportBuffer[kReceiveBuffer];
    struct sigaction previousPipe {};
    bool pipeHandled = false;

    bool pipeTraced = false;

    void catchBrokenPipe() {
        if (pipeHandled) return;
        struct sigaction sa {};
        sa.sa_handler = onBrokenPipe;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGPIPE, &sa, &previousPipe);
        pipeHandled = true;
    }

    void releaseBrokenPipe() {
        if (!pipeHandled) return;
        sigaction(SIGPIPE, &previousPipe, nullptr);
        pipeHandled = false;
    }

    // The broken-pipe flag, its signal traced once (the handler itself
    // writes nothing: a trace is no safe work for a signal handler).
    bool pipeBroken() {
        if (brokenPipe && !pipeTraced) {
            pipeTraced = true;
            trace("\nOZWTCO_sgp SIGPIPE (signal %d) received\n", static_cast<int>(pipeSignal));
        }
        return brokenPipe != 0;
    }

    uint32_t now() { return static_cast<uint32_t>(std::time(nullptr)); }

    // A probe that met a broken pipe (or a reset, as a closed pipe shows on a
    // socket): the partner's dispatcher did not start the inbound program it
    // was meant to.
    void probeHints() {
        trace("OZWTCO_con Send PROBE to partner system failed\n");
        trace("OZWTCO_con Check inetd subserver definition in the partner system\n");
        trace("OZWTCO_con Service Program PATH Name must be correct and must ...\n");
        trace("OZWTCO_con ... match the Service Program Command Line ARGUMENTS\n\n");
    }

    // How long one second of the confirmation time-outs lasts (a setting for
    // tests: OZW_TCO_SECOND_MS); the socket waits in whole seconds, at least one.
    unsigned long scaledSeconds(unsigned long seconds) {
        const char* s = std::getenv("OZW_TCO_SECOND_MS");
        const long ms = s != nullptr ? std::atol(s) : 1000;
        if (ms <= 0 || ms == 1000) return seconds;
        return std::max(1UL, (seconds * static_cast<unsigned long>(ms) + 999) / 1000);
    }

    unsigned long sockErrorNow() { return sock != nullptr ? sock->sockError(nullptr) : 0; }

    // Sends the element (host form) converted into the send buffer: 0 or 42.
    uint32_t sendElement(const void* element) {
        const uint16_t length = static_cast<const DE_PFX*>(element)->length;
        if (length > kSendBuffer) return OZW_TCO_SHORT_SEND;
        if (ozwcvo(element, sendBuffer, nullptr) != 0) return OZW_TCO_SHORT_SEND;
        if (!connectionOpen || pipeBroken()) return OZW_TCO_SHORT_SEND;
        const long sent = sock->sockSend(reinterpret_cast<char*>(sendBuffer), length, kSendTimeout);
        if (sent == length && !pipeBroken()) return 0;
        // A connection that lost a send is not used again.
        connectionOpen = false;
        return OZW_TCO_SHORT_SEND;
    }

    // The confirmation wait after a PDU: 0, 42, 43 or 45.
    uint32_t waitForConfirmation(SP_PARM_AREA* sp, ACT_ISC_ENTRY* isc, bool routing, ERR_REPORT* report) {
        if (!connectionOpen || pipeBroken()) {
            connectionOpen = false;
            return OZW_TCO_WAIT_NO_ANSWER;
        }
        const unsigned char confirm = sp->confirmRequest;
        const unsigned char trailer[5] = {0x00, 0x05, 0x81, 0xFF, static_cast<unsigned char>(confirm ? 0xF8 : 0xF0)};
        sp->confirmRequest = 0;
        const long sent = sock->sockSend(reinterpret_cast<char*>(const_cast<unsigned char*>(trailer)), 5, kSendTimeout);
        if (sent != 5 || pipeBroken()) {
            connectionOpen = false;
            return confirm ? OZW_TCO_WAIT_ANSWERED : OZW_TCO_WAIT_SHORT_F0;
        }
        if (!confirm) return 0;

        unsigned long timeout = std::max(60U, byteCounter / 1024);
        if (isc->iscFlags & 0x40) timeout = 3600;
        char when[16];
        const std::time_t t = std::time(nullptr);
        std::strftime(when, sizeof when, "%H:%M:%S", std::localtime(&t));
        trace("OZWTCO_rci Request confirmation at %s with %d sec timeout\n", when, static_cast<int>(timeout));
        byteCounter = 0;

        const long got = sock->sockReceive(reinterpret_cast<char*>(receiveBuffer), 5, scaledSeconds(timeout));
        if (got != 5 || pipeBroken()) {
            connectionOpen = false;
            trace("OZWTCO_rci Read socket return value is %ld, errno = %lu\n", got, sockErrorNow());
            if (got <= 0) trace("OZWTCO_rci No Confirmation data received, partner process has probably abended\n");
            return OZW_TCO_WAIT_NO_ANSWER;
        }
        const int32_t length = ozwTcoAnswerLength(receiveBuffer);
        if (length == 0) {
            trace("OZWTCO_rci Confirmation Trailer (5 Bytes) received\n");
            return 0;
        }
        errorReportFlag = true;
        if (length < 0) {
            // A length no report can have: the conversation cannot go on.
            connectionOpen = false;
            trace("\nOZWTCO_err Error report from partner cannot be interpreted\n");
            return OZW_TCO_WAIT_NO_ANSWER;
        }
        if (length > 5) {
            const long rest = sock->sockReceive(reinterpret_cast<char*>(receiveBuffer) + 5, static_cast<unsigned long>(length - 5),
                                                scaledSeconds(30));
            if (rest != length - 5 || pipeBroken()) {
                connectionOpen = false;
                return OZW_TCO_WAIT_NO_ANSWER;
            }
        }
        trace("OZWTCO_rci Error report (%d Bytes) received\n", static_cast<int>(length));
        if (ozwTcoTakeReport(receiveBuffer, static_cast<uint32_t>(length), reportBuffer)) {
            auto* out = reinterpret_cast<unsigned char*>(report);
            const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(length), OZW_TCO_REPORT_ROOM);
            std::memcpy(out, reportBuffer, n);
            std::memset(out + n, 0, OZW_TCO_REPORT_ROOM - n);
            sp->errReportReceived = 1;
            ozwRecordPartnerReport(sp, isc, routing, reportBuffer, "OZWTCO");
        } else {
            trace("\nOZWTCO_err Error report from partner cannot be interpreted\n");
        }
        return OZW_TCO_WAIT_ANSWERED;
    }

    // After a wait that ended with the partner's report: 99 (well formed) or 7.
    void takeErrorAnswer(SP_PARM_AREA* sp) {
        if (!errorReportFlag) return;
        rs = 0;
        rc = sp->errReportReceived ? OZW_TCO_PARTNER_REPORT : OZW_TCO_BAD_REPORT;
    }

    // The heading and the body data in segments of at most 4080 bytes, each head
    // written over the 8 bytes in front of its piece and restored after the send.
    uint32_t sendBody(DE_PFX* heading, PDU_BPD* body) {
        auto* h = reinterpret_cast<unsigned char*>(heading);
        uint32_t bodyLength = 0;
        std::memcpy(&bodyLength, h + 8, 4);
        const uint32_t network = __builtin_bswap32(bodyLength);
        std::memcpy(h + 8, &network, 4);
        if (uint32_t r = sendElement(heading); r != 0) return r;
        byteCounter += bodyLength;
        unsigned char* data = body->record + 8;
        for (uint32_t at = 0; at < bodyLength; at += kSegmentData) {
            const uint32_t piece = std::min(kSegmentData, bodyLength - at);
            unsigned char* head = data + at - 8;
            unsigned char saved[8];
            std::memcpy(saved, head, 8);
            const uint16_t segment = static_cast<uint16_t>(piece + 8);
            std::memcpy(head, &segment, 2);
            std::memcpy(head + 2, &body->bodyId, 2);
            std::memset(head + 4, 0, 4);
            const uint32_t r = sendElement(head);
            std::memcpy(head, saved, 8);
            if (r != 0) return r;
        }
        return 0;
    }

    void connect(SP_PARM_AREA* sp, DE_PFX* probe, ACT_ISC_ENTRY* isc, bool routing, ERR_REPORT* report) {
        byteCounter = 0;
        if (routing) {
            isc->outTcpRouteRc = isc->outTcpRouteRs = isc->outTcpRouteErr = 0;
        } else {
            isc->outTcpRc = isc->outTcpRs = isc->outTcpErr = 0;
            isc->outTcpLastActivity = now();
        }
        if (probe == nullptr) {
            rc = OZW_TCO_BAD_ENVELOPE;
            rs = 0;
            return;
        }
        if (uint16_t check = ozwcde(probe, nullptr); check != 0) {
            rc = OZW_TCO_BAD_ENVELOPE;
            rs = check;
            return;
        }
        // The sender waits for each confirmation, so a small write that Nagle's
        // algorithm held back would cost a round trip: no delay on every socket.
        if ((isc->iscFlags & kIscNoDelay) != 0) trace("OZWTCO_con TCP_NODELAY option has been set for the outbound socket\n");
        if (sock->sockConnect(QRX_SO_TCP_NODELAY, 1) != 0) {
            rc = OZW_TCO_CONNECT_FAILED;
            rs = static_cast<uint32_t>(sockErrorNow());
            trace("OZWTCO_con Create & Connect outbound TCP/IP socket failed\n");
            trace("OZWTCO_con Socket error code (ulTco_rs) %u\n", rs);
            return;
        }
        char address[64] = "";
        sock->sockPeerAddr(address);
        trace("\nOZWTCO_con Service Primitive    is CONNECT.Request\nOZWTCO_con Partner %s (%s), port %u\n", isc->hostName,
              address, isc->msgPort);
        catchBrokenPipe();
        brokenPipe = 0;
        pipeTraced = false;
        connectionOpen = true;
        if (sendElement(probe) != 0) {
            const bool pipe = errno == EPIPE || errno == ECONNRESET || pipeBroken();
            rc = OZW_TCO_SHORT_SEND;
            rs = static_cast<uint32_t>(sockErrorNow());
            if (pipe) probeHints();
            return;
        }
        if (uint32_t w = waitForConfirmation(sp, isc, routing, report); w != 0) {
            const bool pipe = errno == EPIPE || errno == ECONNRESET || pipeBroken();
            rc = OZW_TCO_PROBE_FAILED;
            rs = w;
            if (pipe) probeHints();
        }
        takeErrorAnswer(sp);
    }

    void sendPdu(SP_PARM_AREA* sp, DE_PFX* envelope, DE_PFX* content, PDU_BPD* body, ACT_ISC_ENTRY* isc, bool routing,
                 ERR_REPORT* report) {
        isc->outTcpLastActivity = now();
        if (uint16_t check = ozwcde(envelope, nullptr); check != 0) {
            rc = OZW_TCO_BAD_ENVELOPE;
            rs = check;
            return;
        }
        if (content == nullptr || ozwcde(content, nullptr) != 0) {
            rc = OZW_TCO_BAD_CONTENT;
            rs = content == nullptr ? 0 : ozwcde(content, nullptr);
            return;
        }
        const uint32_t failedCode = content->id == OZW_ID_STATUS_REPORT ? OZW_TCO_REPORT_FAILED : OZW_TCO_MESSAGE_FAILED;
        if (content->id != OZW_ID_STATUS_REPORT && content->id != OZW_ID_HEADING) {
            rc = OZW_TCO_BAD_CONTENT_ID;
            rs = content->id;
            return;
        }
        const DE_PFX* heading = nullptr;
        if (content->id == OZW_ID_HEADING) {
            if (uint32_t check = ozwCheckBody(content, body, &heading); check != 0) {
                rc = failedCode;
                rs = check;
                return;
            }
        }
        if (!connectionOpen || pipeBroken()) {
            rc = failedCode;
            rs = OZW_TCO_WAIT_NO_ANSWER;
            return;
        }
        uint32_t r = sendElement(envelope);
        if (r != 0) {
            rc = OZW_TCO_SHORT_SEND;
            rs = static_cast<uint32_t>(sockErrorNow());
            return;
        }
        r = sendElement(content);
        if (r == 0 && heading != nullptr) r = sendBody(const_cast<DE_PFX*>(heading), body);
        if (r == 0) r = waitForConfirmation(sp, isc, routing, report);
        if (r != 0) {
            rc = failedCode;
            rs = r;
        }
        takeErrorAnswer(sp);
    }

    void disconnect() {
        trace("\nOZWTCO_dsc Service Primitive    is DISCONNECT.Request\n");
        if (connectionOpen && !pipeBroken()) {
            static const unsigned char trailer[5] = {0x00, 0x05, 0x81, 0xFF, 0xF1};
            if (sock->sockSend(reinterpret_cast<char*>(const_cast<unsigned char*>(trailer)), 5, kSendTimeout) != 5) {
                rc = OZW_TCO_SHORT_SEND;
                rs = static_cast<uint32_t>(sockErrorNow());
                trace("OZWTCO_dsc Sending PDU trailer failed\n");
            }
        }
        connectionOpen = false;
        releaseBrokenPipe();
        const long closed = sock->sockClose();
        trace("OZWTCO_dsc Closing socket, RC = %ld\n", closed);
        delete sock;
        sock = nullptr;
    }

    void run(SP_PARM_AREA* sp, DE_PFX* envelope, DE_PFX* content, PDU_BPD* body, ERR_REPORT* report,
             uint32_t* result) {
        spArea = sp;
        rc = rs = 0;
        errorReportFlag = false;
        sp->errReportReceived = 0;
        const bool routing = sp->connectionNode != nullptr;
        ACT_ISC_ENTRY* isc = routing ? sp->connectionNode : sp->partnerNode;
        if (isc == nullptr) {
            rc = OZW_TCO_NO_HOST;
        } else if (sock == nullptr) {
            sock = new QRXSocket();
            if (sock->initSockAddr(isc->hostName, isc->msgPort) != 0) {
                rc = OZW_TCO_NO_HOST;
                rs = static_cast<uint32_t>(sockErrorNow());
                trace("\nOZWTCO_int Partner host name %s is not defined in /etc/hosts\n", isc->hostName);
                delete sock;
                sock = nullptr;
            }
        }
        if (rc == 0) {
            switch (sp->spId) {
                case OZW_SP_CONNECT_REQ: connect(sp, envelope, isc, routing, report); break;
                case OZW_SP_SENDPDU_REQ:
                    if (envelope != nullptr) {
                        sendPdu(sp, envelope, content, body, isc, routing, report);
                    } else {
                        trace("\nOZWTCO_rtc Service Primitive    is SendPDU.Request\nOZWTCO_rtc Request confirmation without data\n");
                        sp->confirmRequest = 1;
                        if (uint32_t w = waitForConfirmation(sp, isc, routing, report); w != 0) {
                            rc = OZW_TCO_CONFIRM_FAILED;
                            rs = w;
                        }
                        takeErrorAnswer(sp);
                    }
                    break;
                case OZW_SP_DISCONNECT_REQ: disconnect(); break;
                default:
                    rc = OZW_TCO_INVALID_SP;
                    rs = sp->spId;
                    trace("OZWTCO_int Invalid Service Primitive received, SP_ID is %d\n", sp->spId);
            }
        }
        const unsigned long socketError = sockErrorNow();
        if (rc != 0 && isc != nullptr) {
            if (routing) {
                isc->outTcpRouteRc = static_cast<uint16_t>(rc);
                isc->outTcpRouteRs = static_cast<uint16_t>(rs);
                isc->outTcpRouteErr = static_cast<uint16_t>(socketError);
            } else {
                isc->outTcpRc = static_cast<uint16_t>(rc);
                isc->outTcpRs = static_cast<uint16_t>(rs);
                isc->outTcpErr = static_cast<uint16_t>(socketError);
                isc->outTcpLastActivity = now();
            }
        }
        trace("OZWTCO_trm RC = %2.2X , RS = %2.2X \n", rc, rs);
        if (rc != 0 && socketError != 0) trace("OZWTCO_trm UXQ error number     is %04lu \n", socketError);
        *result = rc;
        if (rc != 0 && report != nullptr && report->length == 0) {
            const uint32_t reason = rs > 10000 ? rs - 16 : rs;
            char diag[7];
            std::snprintf(diag, sizeof diag, "TO%02X%02X", rc & 0xFF, reason & 0xFF);
            ozwGerr(report, diag);
            trace("OZWTCO_trm Report diag code     is %s\n", diag);
        }
        spArea = nullptr;
    }
};

// One conversation at a time runs through the layer in a process.
TcoLayer& layer() {
    static TcoLayer l;
    return l;
}

}  // namespace

int32_t ozwTcoAnswerLength(const unsigned char* first5) {
    if (first5[0] == 0x00 && first5[1] == 0x05 && first5[2] == 0x81 && first5[3] == 0xFF && first5[4] == 0xF8) return 0;
    const int32_t length = first5[0] << 8 | first5[1];
    if (length < 5 || length > static_cast<int32_t>(kReceiveBuffer)) return -1;
    return length;
}

bool ozwTcoTakeReport(const unsigned char* wire, uint32_t length, unsigned char* hostForm) {
    if (length < 4 || length > kReceiveBuffer) return false;
    // The element's own length must be the answer's.
    if ((static_cast<uint32_t>(wire[0]) << 8 | wire[1]) != length) return false;
    if (ozwcvi(wire, hostForm, nullptr) != 0) return false;
    const auto* report = reinterpret_cast<const DE_PFX*>(hostForm);
    if (report->id != OZW_ID_RECEIPT || ozwcde(report, nullptr) != 0 || length < 20) return false;
    const auto* first = reinterpret_cast<const DE_PFX*>(hostForm + 4);
    if (first->id != OZW_ID_RECEIPT_RC || first->length != 6) return false;
    const auto* second = reinterpret_cast<const DE_PFX*>(hostForm + 4 + first->length);
    return second->id == OZW_ID_RECEIPT_DIAG && second->length == 10;
}

void ozwtco(SP_PARM_AREA* sp, DE_PFX* envelope, DE_PFX* content, PDU_BPD* body, ERR_REPORT* report,
            uint32_t* result) {
    layer().run(sp, envelope, content, body, report, result);
}
