// hltcin: receives one host link conversation over TCP/IP on the socket the
// TCP dispatcher hands over, rebuilds each PDU from its segments, checks the
// conversation security of the probe, passes PDUs and confirmation requests
// to the inbound P1 processor and answers with the confirmation trailer or an
// error report.
//
// The password of the probe is checked against the accounts but the process
// keeps running as the instance's service user: what a partner may do is
// decided by the ASPs' access lists alone. The probe's user must besides be the
// one configured for its originating node (from that node's host, where the
// node names one), and its CSI must be fresh, so that neither another machine
// account nor a probe recorded off the line passes. "nosec" skips only the
// password, only for a partner on 127.0.0.1 whose end of the connection the
// kernel shows to belong to the service account or root, with a warning at
// every conversation.
// Usage: hltcin <socket> <IPC directory> [pause] [nosec]
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "basetool/cmdargs.h"
#include "evlogwrt/evlogwrt.h"
#include "hlnkcomn/act.h"
#include "hlnkcomn/explain.h"
#include "hlnkcomn/pdu.h"
#include "hlnkcomn/probe.h"
#include "hlnkprot/inbound.h"
#include "hlnkprot/ozwp1i.h"
#include "loglibry/loglibry.h"
#include "osfacet/svcaccount.h"
#include "sockwrap/sockwrap.h"
#include "usrclss/user.h"

extern char** environ;

namespace {

const char* kUsage =
    "Usage: hltcin <socket> <IPC directory> [pause] [nosec]\n"
    "Receives one host link conversation on the connected socket. Started by the TCP dispatcher.\n";

constexpr unsigned long kTimeout = 60;
// The socket error of a handle that is no socket.
constexpr unsigned long kNotASocket = 10038;
// Bounds both segment buffers. readSegment refuses a longer length before it reads, so the receive
// cannot run past raw.
constexpr uint32_t kSegmentRoom = 4096;
// The body length plus 8 must stay below this limit, so 4194295 is the largest length accepted.
constexpr uint32_t kBodyLimit = 4194304;

// One process serves one conversation, so its whole state is kept here and shared by the functions
// below without locks.
QRXSocket sock;
QRXEventLog events;
// The parameter block of every call to the P1 processor. It lasts for the whole conversation, and
// the nodes and the local ASP found in it are read back after those calls.
SP_PARM_AREA sp{};
ACT_HEADER* act = nullptr;
FILE* traceFile = nullptr;
// The step stateMachine is in: 0 waits for a new PDU, 1 collects its segments, 2 checks it, 3
// passes it to P1, 4 confirms, 5 reports an error, 6 disconnects and 255 ends the loop. main may
// set 5 or 6 beforehand when the start has failed.
int state = 0;
uint32_t rc = 0, rs = 0;
// The first two describe the segment read last and are cleared by every readSegment. p1Called
// stays set once P1 has been called, because P1 must then be told of the disconnect.
bool deallocated = false, confirmRequested = false, p1Called = false, nosec = false;
unsigned char raw[kSegmentRoom], segment[kSegmentRoom];
OzwInboundPdu pdu;
// The report can be longer than its structure, so the union gives it 1024 bytes. A length of 0
// means that no report has been built for the current PDU.
union {
    ERR_REPORT report;
    unsigned char room[1024];
} r{};
char partnerSystem[5] = "";
char peerAddress[64] = "";

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* format, ...) {
    // Level 9 silences the trace even with an open file. Each line is flushed, so the trace is
    // complete up to the point where a process dies.
    if (traceFile == nullptr || sp.traceLevel == 9) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(traceFile, format, args);
    va_end(args);
    std::fflush(traceFile);
}

void event(const std::string& text) { events.elfEvent(0xC0000003UL, text.c_str()); }

// The first failure wins: later ones, which often just follow from it, do not replace its code and
// reason.
void fail(uint32_t code, uint32_t reason = 0) {
    if (rc == 0) rc = code, rs = reason;
}

uint16_t be16(const unsigned char* b) { return static_cast<uint16_t>(b[0] << 8 | b[1]); }

// The name at the start of the shared memory shows whether the table is still usable. It is tested
// again while the conversation runs, and not just after attaching.
bool actValid() { return act != nullptr && std::strncmp(act->name, "OZWACT", 6) == 0; }

// A signal 11 ends the process at once: no end steps run inside the handler.
void onSegv(int) {
    // write and _exit may be called from a signal handler, while the stdio functions used by trace
    // may not.
    static const char text[] = "\nHLTCIN_sgv SIGSEGV received\n";
    if (traceFile != nullptr) (void)!write(fileno(traceFile), text, sizeof text - 1);
    _exit(11);
}

// One segment into raw and, converted, into segment: 0 or the failure set.
int32_t readSegment() {
    // Each segment starts with a clean result, so a failure set before this call is forgotten.
    // Callers must have used rc and rs by then; state 5 records them first for this reason.
    deallocated = confirmRequested = false;
    rc = rs = 0;
    // The first two bytes are the length of the whole segment, themselves included. Nothing else
    // tells where a segment ends, so without them the conversation is over.
    long got = sock.sockReceive(reinterpret_cast<char*>(raw), 2, kTimeout);
    if (got != 2) {
        trace("HLTCIN_rds Length field not received, conversation prematurely ended\n");
        deallocated = true;
        return fail(48, static_cast<uint32_t>(sock.sockError(nullptr))), 8;
    }
    const uint16_t length = be16(raw);
    // Nothing is read behind a length the framing never sends.
    if (length <= 4 || length > kSegmentRoom) {
        trace("HLTCIN_rds Unknown PDU received. Length (network format) is %04X, ID is %04X\n", length, 0);
        deallocated = true;
        return fail(48, 0), 8;
    }
    got = sock.sockReceive(reinterpret_cast<char*>(raw) + 2, length - 2u, kTimeout);
    if (got < 0) {
        // A negative count gives the bytes still missing. For a length of 100 and a result of -30
        // the trace reports 98 - 30 = 68 bytes received.
        trace("HLTCIN_rds Incomplete PDU segment (network format)  %04X %04X , %ld bytes received\n", length, be16(raw + 2),
              static_cast<long>(length - 2 + got));
        deallocated = true;
        return fail(48, static_cast<uint32_t>(sock.sockError(nullptr))), 8;
    }
    if (got == 0) {
        trace("HLTCIN_rds Read error, TCP/IP error code %lu\n", sock.sockError(nullptr));
        deallocated = true;
        return fail(46, static_cast<uint32_t>(sock.sockError(nullptr))), 8;
    }
    const uint16_t id = be16(raw + 2);
    static const uint16_t known[] = {0x0100, 0x0102, 0x0112, 0x0120, 0x8121, 0x8122, 0x8123,
                                     0x8132, 0x8133, 0x8136, 0x8137, 0x81FF};
    bool ok = false;
    for (uint16_t k : known) ok |= k == id;
    if (!ok) {
        // An unknown id means the stream can no longer be followed, so the conversation counts as
        // ended and no report is sent for code 48.
        trace("HLTCIN_rds Unknown PDU received. Length (network format) is %04X, ID is %04X\n", length, id);
        deallocated = true;
        return fail(48, 0), 8;
    }
    if (id >= OZW_ID_BODY_EBCDIC && id <= OZW_ID_BODY_QUEUE_ENC) {
        // Body data: only its prefix is in network order.
        std::memcpy(segment, raw, length);
        std::memcpy(segment, &length, 2);
        std::memcpy(segment + 2, &id, 2);
    } else if (ozwcvi(raw, segment, nullptr) != 0) {
        // The code names the kind of segment that could not be converted: 30 envelope or probe, 32
        // status report, 31 heading, 33 anything else.
        const uint32_t code = id == OZW_ID_PROBE || id == OZW_ID_ENVELOPE ? 30
                              : id == OZW_ID_STATUS_REPORT                ? 32
                              : id == OZW_ID_HEADING                      ? 31
                                                                          : 33;
        // Unlike the failures above, this one leaves deallocated unset: the segment was read to
        // its end, so the next one can still be found and state 5 can answer with a report.
        return fail(code, 63), 8;
    }
    // The single byte of a trailer tells what follows: F1 and F4 end the conversation, F8 asks for
    // a confirmation. Any other value just closes the PDU.
    if (id == OZW_ID_TRAILER && length == 5) {
        if (segment[4] == 0xF1 || segment[4] == 0xF4) deallocated = true;
        if (segment[4] == 0xF8) confirmRequested = true;
    }
    return 0;
}

// Hands the partner's confirmation request to P1 without any PDU data; the parameter block tells
// P1 which conversation is meant.
void passConfirmation() {
    uint32_t result = 0;
    sp.spId = OZW_SP_PROCESSPDU_IND;
    sp.confirmRequest = 1;
    ozwp1i(&sp, nullptr, nullptr, nullptr, &r.report, &result);
    // The block is used again for the next PDU, which must not look like a confirmation request.
    sp.confirmRequest = 0;
    p1Called = true;
    // Code 86 stands for a request that came without a PDU, 87 for one that came with the PDU just
    // received. The length is only compared with zero, so its byte order does not matter here.
    if (result != 0) fail(pdu.envelope.empty() || be16(pdu.envelope.data()) == 0 ? 86 : 87, result);
}

// The conversation security of a probe: 0, or the failure set.
void checkProbe(const DE_PFX* probe, const char* node) {
    char t[1025] = "";
    // The system type is optional and is kept for the text of a later error report; its absence is
    // no failure.
    if (const DE_PFX* orig = ozwlde(probe, 0x1001)) {
        ozwgds(t, orig, 0xA100, 0, 0);
        std::snprintf(partnerSystem, sizeof partnerSystem, "%s", t);
        if (partnerSystem[0]) trace("HLTCIN_hsi Partner system type is %s\n", partnerSystem);
    }
    const DE_PFX* recip = ozwlde(probe, 0x1101);
    char recipNode[9] = "";
    // The recipient's node is needed before the security information, because ozwRcsi takes it to
    // recover user and password.
    if (recip == nullptr) return fail(42);
    if (ozwgds(t, recip, 0xA101, 0, 1) != 0) return fail(43);
    std::snprintf(recipNode, sizeof recipNode, "%s", t);
    char user[9] = {}, password[9] = {};
    const DE_PFX* csi = ozwlde(probe, 0x1003);
    if (csi == nullptr) return fail(61);
    if (const uint16_t c = ozwRcsi(csi, recipNode, user, password, nullptr); c != 0) {
        trace("HLTCIN_hsi Recover security info from Probe envelope failed\n");
        // From here on each way out of this function clears the password first. A new return added
        // below has to do the same.
        std::memset(password, 0, sizeof password);
        return fail(c);
    }
    std::memcpy(sp.conversationUser, user, sizeof sp.conversationUser);
    uint32_t stamp = 0;
    const long long age = ozwCsiTime(csi, &stamp) ? static_cast<long long>(std::time(nullptr)) - stamp : 0;
    // The window applies in both directions, since the partner's clock may run ahead: a stamp too
    // far in the future is refused like one that is too old.
    if (age > ozwCsiWindow() || -age > ozwCsiWindow()) {
        trace("HLTCIN_hsi Conversation security information of %lld seconds ago is outside the window\n", age);
        std::memset(password, 0, sizeof password);
        return fail(9, 69);
    }
    char origin[9] = "";
    switch (ozwCheckProbeOrigin(probe, act, user, peerAddress, origin)) {
        case OZW_ORIGIN_OK: break;
        case OZW_ORIGIN_OTHER_HOST:
            trace("HLTCIN_hsi Node %s does not connect from %s\n", node, peerAddress);
            std::memset(password, 0, sizeof password);
            return fail(9, 67);
        default:
            trace("HLTCIN_hsi User %s is not the conversation user of node %s\n", user, node);
            std::memset(password, 0, sizeof password);
            return fail(9, 67);
    }
    if (nosec) {
        trace("\nHLTCIN_hsi Conversation security checks are skipped as requested\n");
        std::memset(password, 0, sizeof password);
        return;
    }
    QRXUUser account(user);
    if (account.error() == QRXUUser::NO_SUCH_USER) {
        // A user id sent in upper case gets a second try in lower case, so "OPER1" is also looked
        // up as "oper1". The buffer is changed in place, and the account then stands for the lower
        // case name.
        for (char& c : user) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        account.setId(user);
    }
    if (account.error() != QRXUUser::NO_ERROR) {
        std::memset(password, 0, sizeof password);
        // A user without a home directory has a reason of its own, 70; any other lookup error is
        // reported like an unknown user, 67.
        return fail(9, account.error() == QRXUUser::NO_HOME_DIR ? 70 : 67);
    }
    account.checkPassword(password);
    // Cleared right after the check and before its result is looked at, so that none of the cases
    // below has to do it.
    std::memset(password, 0, sizeof password);
    switch (account.error()) {
        case QRXUUser::NO_ERROR: trace("HLTCIN_hsi Password check ok, user is authorized\n"); return;
        case QRXUUser::ACCESS_DENIED:
            trace("HLTCIN_hsi Password checking not allowed. Set 'act as part of operating system' user right.\n");
            break;
        case QRXUUser::WRONG_PASSWORD: trace("HLTCIN_hsi Password of user is invalid\n"); break;
        default: trace("HLTCIN_hsi Password is not authorized, cause unknown\n");
    }
    // The causes that leave the switch share one reason, so the partner does not learn which it
    // was; the trace has the difference.
    fail(9, 69);
}

// Wraps checkProbe so that each refusal, whichever check made it, leaves one line in the
// diagnostic log with the node and address. It relies on rc being 0 on entry, as it is after a
// successful readSegment.
void checkSecurity(const DE_PFX* probe) {
    char node[9] = "";
    if (const DE_PFX* orig = ozwlde(probe, OZW_ID_ORIG_ADDR)) {
        char t[1025] = "";
        ozwgds(t, orig, OZW_ID_NODE, 0, 0);
        std::snprintf(node, sizeof node, "%s", t);
    }
    checkProbe(probe, node[0] ? node : "(none)");
    if (rc == 0) return;
    char line[256];
    std::snprintf(line, sizeof line, "The probe of node %s from %s is refused (RC = %u, RS = %u).",
                  node[0] ? node : "(none)", peerAddress, rc, rs);
    QRXDiagLog("HLTCIN", "checkSecurity", line, "     ", '.', 'E');
}

// The uid that the other end of a loopback connection belongs to, from the
// kernel's table of TCP sockets: the socket whose local end is our peer and
// whose remote end is our local end. false when the table lists none.
bool loopbackPeerOwner(int fd, uid_t* owner) {
    sockaddr_in local{}, peer{};
    socklen_t n = sizeof local, m = sizeof peer;
    // Both ends must be IPv4, because the table read below lists just those sockets.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &n) != 0 || local.sin_family != AF_INET ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &m) != 0 || peer.sin_family != AF_INET)
        return false;
    // The table prints an address as the 32 bits in memory order and a port in host order.
    char wantLocal[16], wantRemote[16];
    std::snprintf(wantLocal, sizeof wantLocal, "%08X:%04X", peer.sin_addr.s_addr, ntohs(peer.sin_port));
    std::snprintf(wantRemote, sizeof wantRemote, "%08X:%04X", local.sin_addr.s_addr, ntohs(local.sin_port));
    FILE* table = std::fopen("/proc/net/tcp", "re");
    if (table == nullptr) return false;
    char line[512];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, table)) {
        char localText[64], remoteText[64];
        unsigned long uid = 0;
        // Skips the row number, takes both addresses, skips the four columns for state, queues,
        // timer and retransmits, and reads the uid. The heading line has no number in that place
        // and so does not count as a row.
        if (std::sscanf(line, " %*s %63s %63s %*s %*s %*s %*s %lu", localText, remoteText, &uid) == 3 &&
            std::strcmp(localText, wantLocal) == 0 && std::strcmp(remoteText, wantRemote) == 0) {
            *owner = static_cast<uid_t>(uid);
            found = true;
        }
    }
    std::fclose(table);
    return found;
}

// The service account's uid, or -1 when it has none on this machine.
uid_t serviceUid() {
    const char* name = QRXOSServiceUser();
    if (passwd* pw = getpwnam(name)) return pw->pw_uid;
    char* end = nullptr;
    const unsigned long uid = std::strtoul(name, &end, 10);
    // The service user may also be configured as a number. The whole text must be digits that
    // strtoul accepts: "1000" is taken, "1000x" and an empty name give -1.
    return *name && *end == 0 ? static_cast<uid_t>(uid) : static_cast<uid_t>(-1);
}

void recordInAct() {
    if (!actValid()) return;
    // The connection node comes before the partner node. When the conversation failed before
    // either was known, the result goes to the header of the table instead.
    ACT_ISC_ENTRY* isc = sp.connectionNode != nullptr ? sp.connectionNode : sp.partnerNode;
    const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    if (isc != nullptr) {
        isc->inTcpLastActivity = now;
        // Only the first error is kept, until state 3 clears it after a PDU has been passed on;
        // the time of the last activity is renewed on every call.
        if (isc->inTcpRc == 0) isc->inTcpRc = static_cast<uint16_t>(rc), isc->inTcpRs = static_cast<uint16_t>(rs);
    } else {
        act->inTcpLastActivity = now;
        if (act->inTcpRc == 0) act->inTcpRc = static_cast<uint16_t>(rc), act->inTcpRs = static_cast<uint16_t>(rs);
    }
}

// The time of day of a trace line.
std::string clockNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    char b[16] = "";
    if (localtime_r(&t, &tm) != nullptr) std::strftime(b, sizeof b, "%H:%M:%S", &tm);
    return b;
}

// The error report as it is sent, up to 1024 bytes, 16 a line.
void dumpReport(uint16_t length) {
    constexpr uint16_t kDumpLimit = 1024, kLineBytes = 16;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&r.report);
    // With the limit of 1024 the 16-bit offset cannot wrap around in the loop. A report of 40
    // bytes gives lines of 16, 16 and 8 bytes.
    const uint16_t shown = std::min(length, kDumpLimit);
    for (uint16_t at = 0; at < shown; at += kLineBytes) {
        char line[61];
        ozwfxc(line, bytes + at, std::min<uint16_t>(kLineBytes, static_cast<uint16_t>(shown - at)), 1);
        trace("HLTCIN_err %6.6X  %s\n", at, line);
    }
}

// Variables whose values a trace must not show.
bool secretName(const std::string& name) {
    for (const char* word : {"KEY", "PASS", "SECRET", "TOKEN", "PW"})
        if (name.find(word) != std::string::npos) return true;
    return false;
}

// The conversation header: start, instance, this host, the partner, the
// environment (values of secret variables left out) and the arguments.
void traceHeader(std::time_t start, const char* instance, const char* host, const char* address, int argc,
                 char** argv) {
    // ctime ends its text with a line feed, so the format has none.
    trace("HLTCIN     Conversation start %s", std::ctime(&start));
    trace("HLTCIN     Instance name %s\n", instance);
    char local[256] = "";
    // The last byte is kept out of the call and stays zero, because a name that is cut off may
    // come without a terminator.
    gethostname(local, sizeof local - 1);
    trace("HLTCIN     Local host name %s\n", local);
    addrinfo hints{};
    // Asking for IPv4 alone is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    if (getaddrinfo(local, nullptr, &hints, &found) == 0 && found != nullptr) {
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
        trace("HLTCIN     Official host name %s, address %s\n", found->ai_canonname ? found->ai_canonname : local, text);
        freeaddrinfo(found);
    }
    trace("HLTCIN     Partner host %s, address %s\n", host, address);
    int n = 0;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // An entry without an equals sign counts as a name as a whole.
        const std::string name = entry.substr(0, entry.find('='));
        trace("HLTCIN     env[%d] %s\n", n++, secretName(name) ? (name + "=(set)").c_str() : entry.c_str());
    }
    for (int i = 0; i < argc; ++i) trace("HLTCIN     argv[%d] %s\n", i, argv[i]);
}

void explainReport() { ozwExplainReport(&r.report, partnerSystem, actValid() ? act : nullptr); }

// Runs the conversation until state 255. A PDU goes 0, 1, 2, 3 and then either back to 0 or
// through 4 when the partner wants a confirmation. A failure leads to 5, which returns to 0 once
// the partner has its report and otherwise goes on to 6.
void stateMachine() {
    while (state >= 0 && state <= 6) {
        switch (state) {
            case 0:
                // Everything of the previous PDU is dropped. The cleared report length lets state
                // 5 tell whether P1 has made a report for this one.
                pdu.clear();
                r.report.length = 0;
                if (readSegment() != 0) {
                    state = 5;
                    break;
                }
                if (deallocated) {
                    trace("HLTCIN_rcv Conversation deallocated by partner TP\n");
                    state = 6;
                    break;
                }
                // A confirmation request on its own, after PDUs that were passed on without one.
                // There is no PDU to check, so it goes straight to P1.
                if (confirmRequested) {
                    trace("HLTCIN_rcv Transfer confirmation requested by partner TP\n");
                    passConfirmation();
                    state = rc == 0 ? 4 : 5;
                    break;
                }
                if (uint32_t why = 0;
                    const uint32_t c = pdu.takeEnvelope(reinterpret_cast<const DE_PFX*>(segment), &why)) {
                    fail(c, why);
                    state = 5;
                    break;
                }
                state = 1;
                break;
            // Takes one segment per pass and stays in this state until the trailer arrives, a
            // failure is set or the partner ends the conversation.
            case 1: {
                if (readSegment() != 0) {
                    state = 5;
                    break;
                }
                if (deallocated) {
                    state = 6;
                    break;
                }
                const auto* s = reinterpret_cast<const DE_PFX*>(segment);
                uint32_t why = 0;
                if (s->id == OZW_ID_STATUS_REPORT || s->id == OZW_ID_HEADING) {
                    if (const uint32_t c = pdu.takeContent(s, &why)) {
                        fail(c, why);
                        state = 5;
                        break;
                    }
                    if (s->id == OZW_ID_HEADING) {
                        // A heading must be followed at once by the body heading. This read
                        // overwrites segment, so takeContent has to be finished with s before it.
                        if (readSegment() != 0) {
                            state = 5;
                            break;
                        }
                        const auto* h = reinterpret_cast<DE_PFX*>(segment);
                        if (h->id != OZW_ID_BODY_HEADING) {
                            fail(13);
                            state = 5;
                            break;
                        }
                        // The body heading is exactly 12 bytes long, the last four being the body
                        // length. When just the length is wrong, the reason sent is 0.
                        if (const uint16_t c = ozwcde(h, nullptr); c != 0 || h->length != 12) {
                            fail(33, c);
                            state = 5;
                            break;
                        }
                        uint32_t bodyLength = 0;
                        std::memcpy(&bodyLength, segment + 8, 4);
                        // The length is turned round in place, so the copy kept in the PDU has the
                        // converted value. On a little-endian machine the bytes 00 00 01 00 become
                        // 256.
                        bodyLength = __builtin_bswap32(bodyLength);
                        std::memcpy(segment + 8, &bodyLength, 4);
                        // Added in 64 bits: in 32 bits a length of FFFFFFFF plus 8 would wrap to 7
                        // and pass. The check comes before makeRoom, so the partner's number
                        // cannot ask for more memory than the limit.
                        if (static_cast<uint64_t>(bodyLength) + 8 >= kBodyLimit) {
                            trace("\nHLTCIN_inc Body data length in FBPH of %8.8X is not acceptable\n", bodyLength);
                            fail(35);
                            state = 5;
                            break;
                        }
                        pdu.content.insert(pdu.content.end(), segment, segment + 12);
                        pdu.makeRoom(bodyLength);
                    }
                } else if (s->id >= OZW_ID_BODY_EBCDIC && s->id <= OZW_ID_BODY_QUEUE_ENC) {
                    if (const uint32_t c = pdu.takeBodyData(s, &why)) {
                        fail(c, why);
                        state = 5;
                        break;
                    }
                } else if (s->id == OZW_ID_TRAILER) {
                    // confirmRequested was set from this trailer and must last until state 3, so
                    // no segment may be read in between.
                    state = 2;
                } else {
                    // A known id in the wrong place, such as a second envelope before the trailer;
                    // the id itself is the reason.
                    fail(11, s->id);
                    state = 5;
                }
                break;
            }
            case 2: {
                const auto* e = reinterpret_cast<const DE_PFX*>(pdu.envelope.data());
                if (e->id != OZW_ID_PROBE && e->id != OZW_ID_ENVELOPE) {
                    fail(20, e->id);
                    state = 5;
                    break;
                }
                trace("HLTCIN_cmp Complete PDU rcvd    on %s\n", clockNow().c_str());
                // A probe brings the security data and is checked against the accounts and nodes;
                // an ordinary message has its own check of the collected parts.
                if (e->id == OZW_ID_PROBE) {
                    checkSecurity(e);
                } else if (uint32_t why = 0; const uint32_t c = pdu.checkMessage(&why)) {
                    fail(c, why);
                }
                state = rc == 0 ? 3 : 5;
                break;
            }
            case 3: {
                uint32_t why = 0;
                const uint32_t c = pdu.passToP1(&sp, &r.report, &why);
                // Set before the result is looked at: P1 has seen the conversation even when it
                // refused the PDU, and so needs the disconnect in state 6.
                p1Called = true;
                if (c != 0) {
                    fail(c, why);
                    state = 5;
                    break;
                }
                ACT_ISC_ENTRY* isc = sp.connectionNode != nullptr ? sp.connectionNode : sp.partnerNode;
                if (isc != nullptr) {
                    isc->inTcpLastActivity = static_cast<uint32_t>(std::time(nullptr));
                    // A PDU passed on clears the error of the node, which also lets recordInAct
                    // note the next one.
                    isc->inTcpRc = isc->inTcpRs = isc->inTcpErr = 0;
                }
                // The flag still comes from the trailer of this PDU. Without a request the partner
                // simply sends its next PDU, and nothing is answered.
                if (confirmRequested) {
                    passConfirmation();
                    state = rc == 0 ? 4 : 5;
                } else {
                    state = 0;
                }
                break;
            }
            case 4: {
                // Already in network order: length 5, id 81FF and F8, the same form in which the
                // partner asks for the confirmation.
                const unsigned char trailer[5] = {0x00, 0x05, 0x81, 0xFF, 0xF8};
                const long sent = sock.sockSend(reinterpret_cast<char*>(const_cast<unsigned char*>(trailer)), 5, kTimeout);
                if (sent == 5) {
                    trace("\nHLTCIN_cfm Probe or message window confirmed\n");
                    state = 0;
                } else {
                    // 51 means that part of the trailer went out, 53 that none did.
                    fail(sent > 0 ? 51 : 53, static_cast<uint32_t>(sock.sockError(nullptr)));
                    state = 5;
                }
                break;
            }
            case 5: {
                // Must come before rc and rs are cleared further down, or the table would record
                // no error.
                recordInAct();
                trace("\nHLTCIN_err RC = %2.2X , RS = %2.2X\n", rc, rs);
                // A report made by P1 is kept. Otherwise the diagnosis is built from the low bytes
                // of code and reason in hex: 9 and 69 give TI0945. Reasons above 10000 are lowered
                // by 16 first, so 10054 becomes 10038, hex 2736, and shows as 36.
                if (r.report.length == 0) {
                    char diag[7];
                    const uint32_t reason = rs > 10000 ? rs - 16 : rs;
                    std::snprintf(diag, sizeof diag, "TI%02X%02X", rc & 0xFF, reason & 0xFF);
                    ozwGerr(&r.report, diag);
                    trace("HLTCIN_err Report diag code is %s\n", diag);
                }
                // Disconnecting is the default; just the successful send at the end of this case
                // changes it back to 0.
                state = 6;
                if (rc == 44 || rc == 46 || rc == 48) break;
                // The report answers the partner's confirmation request: the
                // one of the failed PDU's trailer, or the next one.
                rc = rs = 0;
                // The partner listens for an answer only after it has asked for one. If the failed
                // PDU did not ask, what follows is read and dropped until a request comes or the
                // line ends.
                if (!confirmRequested)
                    while (readSegment() == 0 && !deallocated && !confirmRequested) {
                    }
                // The partner ended or the read failed before any request, so there is nobody to
                // send the report to.
                if (!confirmRequested) break;
                explainReport();
                const uint16_t length = r.report.length;
                dumpReport(length);
                std::vector<unsigned char> wire(length);
                // The report is converted into a buffer of its own, so r keeps the host form.
                if (ozwcvo(r.room, wire.data(), nullptr) != 0) break;
                const long sent = sock.sockSend(reinterpret_cast<char*>(wire.data()), length, kTimeout);
                if (sent == length) {
                    trace("HLTCIN_err Error report successfully sent\n");
                    state = 0;
                } else {
                    trace("HLTCIN_err Send error report failed (%ld/%d), errno = %d\n", sent, length, errno);
                }
                break;
            }
            case 6:
                // P1 hears of the end only when it was called before, since otherwise it holds
                // nothing for this conversation.
                if (p1Called) {
                    uint32_t result = 0;
                    sp.spId = OZW_SP_DISCONNECT_IND;
                    ozwp1i(&sp, nullptr, nullptr, nullptr, &r.report, &result);
                    // A failing disconnect is recorded only when no earlier error stands, so it
                    // does not hide the real cause.
                    if (result != 0 && rc == 0) {
                        fail(88, result);
                        recordInAct();
                    }
                } else {
                    trace("HLTCIN_dlc Disconnect indication is not necessary\n");
                }
                state = 255;
                break;
        }
        // Runs after every step that is to be followed by another one. An error already set takes
        // precedence, and the disconnect in state 6 is let through without the table.
        if (state <= 5 && rc == 0 && !actValid()) {
            trace("\nHLTCIN_act The OZWACT is no longer accessible.\n");
            fail(5);
            state = 5;
        }
    }
}

// The trace file generation of the partner host: <dir>/<short host>.<nnn>,
// the next generation deleted. A host name that is not a plain short name
// gives the numeric address as the base name.
FILE* openTrace(const char* host, const char* address) {
    if (!actValid()) return nullptr;
    // The domain is cut off at the first dot. What is left must be 1 to 8 letters, digits,
    // underscores or hyphens, which keeps separators out of the file name; otherwise the address
    // is used.
    std::string base(host, std::strcspn(host, "."));
    bool plain = !base.empty() && base.size() <= 8;
    for (char c : base) plain &= std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    if (!plain) base = address;
    std::string failure;
    FILE* f = ozwOpenTraceGeneration(act, base, act->tciTraceLevel, act->tciTraceWrap, "HLTCIN", &failure);
    // The level is taken over only with an open file. A failed open is told in the event log and
    // the conversation goes on without a trace.
    if (f != nullptr) sp.traceLevel = act->tciTraceLevel;
    else if (!failure.empty()) event("HLTCIN Error opening trace file " + failure + ".");
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesOptions("hltcin", argc, argv, kUsage, {})) return CMD_EXIT_USAGE;
    events.elfInit("ZIBOL Link");
    if (argc < 3) {
        event("HLTCIN Expected two parameters but got less. Check the inetd configuration file.");
        std::fputs(kUsage, stdout);
        CmdSayFailure("hltcin", "expected a socket handle and an IPC directory; hltcin is started by the TCP "
                                "dispatcher netstrtr");
        return CMD_EXIT_USAGE;
    }
    // atoi would accept a sign or stop at the first letter, so the text is checked for digits
    // beforehand.
    if (std::strspn(argv[1], "0123456789") != std::strlen(argv[1])) {
        std::fprintf(stderr, "hltcin: the socket handle %s is not a number\n", argv[1]);
        std::fputs(kUsage, stderr);
        return CMD_EXIT_USAGE;
    }
    setenv("QRXD_IPC_DIR", argv[2], 1);
    if (argc > 3 && strcasecmp(argv[3], "pause") == 0) sleep(15);
    bool askedNosec = false;
    for (int i = 1; i < argc; ++i) askedNosec |= strcasecmp(argv[i], "nosec") == 0;
    struct sigaction sa{};
    sa.sa_handler = onSegv;
    sigaction(SIGSEGV, &sa, nullptr);
    sock.sockSetHandle(static_cast<unsigned int>(std::atoi(argv[1])));
    // The partner waits for each confirmation and report: send them at once.
    sock.sockOption(QRX_SO_TCP_NODELAY, 1);
    sp.transport = 2;
    char host[256] = "", address[64] = "";
    std::string peerNameFailure;
    // Either the name or the address is enough; only when both fail is the partner taken as gone.
    if (sock.sockPeerName(host) != 0 && sock.sockPeerAddr(address) != 0) {
        char why[256] = "";
        const unsigned long error = sock.sockError(why);
        peerNameFailure = why;
        event("HLTCIN Get peer name failed, socket error text: " + peerNameFailure + ", RC = " + std::to_string(error) +
              ". No connection established. Check if hldmon (ZIBOL Link Daemon) is running.");
        if (error == kNotASocket) std::fputs(kUsage, stdout);
        // The start still goes on, so that the trace gets the cause. The state machine then begins
        // with the disconnect and, as P1 was not called, ends at once.
        state = 6;
    }
    // Asked again because the test above skips the address when the name was found, and the
    // address is needed for the trace and the probe check.
    sock.sockPeerAddr(address);
    if (host[0] == 0) std::snprintf(host, sizeof host, "%s", address);
    if (ozwAact(&act, "hltcin") != 0 || act == nullptr) {
        event(std::string("HLTCIN Error attaching to ACT shared memory. Used Instance is ") + argv[2] +
              ". Maybe Instance name is wrong or ZIBOL Daemon not running.");
        act = nullptr;
        fail(5);
        // Replaces a 6 set above. State 5 builds the report for code 5, so a partner that is still
        // connected learns why it is refused.
        state = 5;
    }
    sp.act = act;
    // Needs the attached table, which holds the trace level and the wrap setting. Without it no
    // file is opened and trace does nothing.
    traceFile = openTrace(host, address);
    sp.traceFile = traceFile;
    const std::time_t start = std::time(nullptr);
    if (!peerNameFailure.empty()) trace("\nHLTCIN_int Get peer name failed, %s\n", peerNameFailure.c_str());
    else trace("\nHLTCIN_int TCP/IP socket file descriptor %s initialized\n", argv[1]);
    traceHeader(start, argv[2], host, address, argc, argv);
    // Must be set before the state machine runs, since checkProbe compares it with the host
    // configured for the node.
    std::snprintf(peerAddress, sizeof peerAddress, "%s", address);
    if (askedNosec) {
        // Skipping the password check is for a partner on this machine only,
        // and only for the instance's own programs: on 127.0.0.1 any account
        // of the machine could be the partner.
        uid_t owner = static_cast<uid_t>(-1);
        const bool proven = std::strcmp(address, "127.0.0.1") == 0 && loopbackPeerOwner(std::atoi(argv[1]), &owner);
        if (proven && (owner == 0 || owner == serviceUid())) {
            nosec = true;
            event("HLTCIN Conversation security checks are skipped (nosec) for the partner on 127.0.0.1.");
        } else if (std::strcmp(address, "127.0.0.1") == 0) {
            const std::string who = proven ? "uid " + std::to_string(owner) : std::string("no account the kernel shows");
            event("HLTCIN nosec is not honoured for the partner on 127.0.0.1: its end of the connection belongs to " +
                  who + ", not to the service account.");
        } else {
            event(std::string("HLTCIN nosec is not honoured for the partner at ") + address + ".");
        }
    }
    stateMachine();
    // The mark on the local ASP is taken back on every way out of the state machine, after an
    // error too, and while the table is still attached.
    if (sp.localAsp != nullptr) ozwMarkReceiving(sp.localAsp, false);
    sock.sockClose();
    if (act != nullptr) ozwDact(act);
    trace("\nHLTCIN_trm Receiving TCP/IP task is about to terminate\n");
    const long elapsed = static_cast<long>(std::time(nullptr) - start);
    if (elapsed == 1) trace("HLTCIN     Elapsed time is one second\n");
    else trace("HLTCIN     Elapsed time is %ld seconds\n", elapsed);
    // Closed last, because lines are still written after the socket and the table have been given
    // up.
    if (traceFile != nullptr) std::fclose(traceFile);
    // The result is 0 whatever became of the conversation; failures are found in the trace, the
    // table and the logs.
    return 0;
}
