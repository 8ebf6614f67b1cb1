// swiftsim: the SWIFT side of an X.25 line for tests. It listens on a
// loopback TCP port for XOT connections, checks each Call, answers Call
// Accepted or a scripted Clear, and acts as an ISO 8073 class 3 transport
// responder on the virtual circuit. Its own X.25 and transport code, written
// apart from the engine's, so that a fault of one side cannot hide the same
// fault of the other. Driven by lines on standard input; every observation is
// a line on standard output:
//   LISTEN port=P                       the port it listens on (argument: port, 0 any)
//   CALL called=D calling=D fac=HEX cud=HEX check=ok|<why>
//   DATA ps=N pr=N m=0|1 len=N          each Data packet received
//   NSDU len=N                          a complete M-bit sequence
//   TPDU CR|CC|DT|AK|DR|DC|ER|RJ len=N  each TPDU of an NSDU
//   TSDU len=N                          a whole TSDU (DT with EOT)
//   APDU T len=N                        the association PDU of type T it holds
//                                       (an ASS is answered with a CON of the
//                                       same names and parameters)
//   GOT SS TEXT                         the upper-layer PDU of a DAT (service SS,
//                                       its text in ASCII, '.' for what is not printable)
//   SENT SS TEXT                        an answer it composed and sent
//   CLEAR cause=HH diag=HH | CLEARCONF | RESETCONF | INTCONF | RR pr=N | CLOSED
// Commands:
//   answer accept | answer clear CAUSE DIAG | answer none    how to answer the next Call
//   clear CAUSE DIAG | reset CAUSE DIAG | interrupt          X.25 packets on the call
//   xot HEX        one XOT segment holding the packet HEX
//   raw HEX        bytes on the TCP stream as they are
//   dataahead N HEX a Data packet N numbers past the next P(S), without M
//   datam          one whole Data packet with the M-bit (the first of a sequence)
//   tsdu N         a TSDU of N bytes as DTs (M-bit sequences at the packet size)
//   apdu HEX       one TSDU holding the association PDU HEX (SUS 02, DAT 06...)
//   conn N         later commands go to the N-th open transport connection of the call
//   key HEX        the session key for the next ASS's authentication block
//   mackey HEX     the key of the MACs in login and select answers (16 bytes:
//                  the session key; 8: random and response), until changed
//   send SS [NAME=VALUE...]  the answer SS ("22", "23", "25", "26", "13", "15",
//                  "42", "43", "14", "12") to the last request it answers
//                  (of the LT lt= when there is one), on the transport
//                  connection that request came on (on=N: the N-th); the
//                  values override fields (swiftpdu.h)
//   send 21 [nak=REASON] [NAME=VALUE...]  the acknowledgement of the last input
//                  message "01" (of lt= when given), positive unless nak= gives
//                  the reason of a negative one
//   send 01 [lt=LT] [osn=N] [session=S] [text=T] [chk=none|bad]  an output
//                  message of LT (default: that of the last select), on its
//                  FIN association when one was opened, with the
//                  OSN after the last one sent to it (or osn=), in the session
//                  of the last select answer, with a correct "{CHK:"
//   autoack on | autoack off | autoack nak=REASON   each input message "01"
//                  answered with its "21" as soon as it arrives, or not
//   Each input message "01" is reported as
//   INPUT lt=LT isn=N chk=ok|bad|none [mac=ok|bad|none]   its ISN, whether
//                  its "{CHK:" is right, and its "{MAC:" under the bilateral key
//   bilateral HEX  the bilateral key (16 bytes) of the input messages' MACs
//   hold [N]       the next (or N-th next) ASS, SUS or DIS gets no
//                  confirmation (reported as HELD and its type)
//   rj | er | dtnocredit                                    transport faults
//   rr off | rr on no Receive Ready for the Data received (the sender's window fills), or again
//   call PORT      places a call to the adapter listening on PORT (CALLACCEPTED when answered)
//   drop           closes the TCP connection
//   quit
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "swiftpdu.h"
#include "usereqs/codepage.h"
#include "usereqs/fjkmac.h"

namespace {

using Bytes = std::vector<uint8_t>;

int listenFd = -1, conn = -1;
Bytes inbuf, nsdu, tsdu;
uint8_t vs = 0, vr = 0;
int packetSize = 128;
uint16_t lcn = 0;
std::string answer = "accept";
int answerCause = 0, answerDiag = 0;
Bytes peerRef = {0, 0};       // the engine's transport reference, as it sent it
Bytes ownRef = {0x07, 0x00};
uint8_t dtNr = 0;
uint8_t sendNr = 0;
// The transport connections of the call; the variables above are those of
// the current one (the last that sent a TPDU, or the one "conn" chose).
struct Tc {
    Bytes peerRef, ownRef, tsdu;
    uint8_t dtNr, sendNr;
};
std::vector<Tc> tcs;
size_t currentTc = 0;
uint8_t nextRef = 0;
// The key under which the next ASS with an authentication block is checked
// and answered; empty: its parameters come back as they are.
std::string nextKey;
bool sendRr = true;
// The requests of the engine seen last, by service and by service and LT
// name, with the transport connection each came on.
struct Seen {
    swiftsim::Request request;
    Bytes ownRef;
};
std::map<std::string, Seen> lastBy;
std::string macKey;
// The bilateral key under which the "{MAC:" of input messages is verified
// (16 bytes); empty: not verified.
std::string bilateralKey;
// Input messages answered at once ("on", or a negative reason), or not.
std::string autoAck = "off";
// The n-th next ASS, SUS or DIS is left without its confirmation (the
// engine's answer time runs out); 0: none.
int holdAt = 0;
// Per LT (9 characters): the session of the last select answer, the last
// OSN of an output message sent.
std::map<std::string, std::string> sessionOf;
std::map<std::string, long> osnOf;
// Per LT: the transport connection of its FIN association, which carries
// its output messages.
std::map<std::string, Bytes> finRefOf;

// The lines not yet taken by the reader of standard output. A reader that
// looks only now and then (a test waiting for a queue to fill) must not stop
// the line: a full pipe would block the simulator in the middle of a call,
// and the engine's window would close for good. So a pipe is written without
// blocking and the rest is kept until the reader takes it.
std::string unsaid;

void flushSaid() {
    while (!unsaid.empty()) {
        const ssize_t n = ::write(1, unsaid.data(), unsaid.size());
        if (n <= 0) return;
        unsaid.erase(0, static_cast<size_t>(n));
    }
}

// At the end everything said is handed over, waiting for the reader.
void flushAllSaid() {
    ::fcntl(1, F_SETFL, ::fcntl(1, F_GETFL) & ~O_NONBLOCK);
    flushSaid();
}

// Lines go out together at the end of each turn of the main loop, before
// what the turn sends on the connection.
void say(const std::string& line) {
    unsaid += line;
    unsaid += '\n';
}

std::string hex(const Bytes& b) {
    std::string s;
    char x[3];
    for (uint8_t v : b) {
        std::snprintf(x, sizeof x, "%02X", v);
        s += x;
    }
    return s;
}

Bytes unhex(const std::string& t) {
    Bytes b;
    for (size_t i = 0; i + 1 < t.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoi(t.substr(i, 2), nullptr, 16)));
    return b;
}

// What a turn of the main loop sends on the connection goes out in one write
// at its end (after its lines), as the answers to one segment of the engine
// would travel together.
Bytes unsent;

void sendRaw(const Bytes& b) {
    if (conn >= 0) unsent.insert(unsent.end(), b.begin(), b.end());
}

void flushSent() {
    size_t at = 0;
    while (conn >= 0 && at < unsent.size()) {
        const ssize_t n = ::send(conn, unsent.data() + at, unsent.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
    unsent.clear();
}

// The end of a turn: its lines, then its segments.
void endTurn() {
    flushSaid();
    flushSent();
}

void sendPacket(const Bytes& p) {
    Bytes b = {0, 0, static_cast<uint8_t>(p.size() >> 8), static_cast<uint8_t>(p.size())};
    b.insert(b.end(), p.begin(), p.end());
    sendRaw(b);
}

Bytes head(uint8_t type) { return {static_cast<uint8_t>(0x10 | (lcn >> 8)), static_cast<uint8_t>(lcn), type}; }

void closeConn() {
    endTurn();
    if (conn >= 0) ::close(conn);
    conn = -1;
    inbuf.clear();
    nsdu.clear();
    tsdu.clear();
    tcs.clear();
    currentTc = 0;
    vs = vr = 0;
    say("CLOSED");
}

void sendNsdu(const Bytes& data) {
    size_t at = 0;
    do {
        const size_t n = std::min(data.size() - at, static_cast<size_t>(packetSize));
        const bool more = at + n < data.size();
        Bytes p = head(static_cast<uint8_t>(vr << 5 | (more ? 0x10 : 0) | vs << 1));
        p.insert(p.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
        sendPacket(p);
        vs = (vs + 1) & 7;
        at += n;
    } while (at < data.size());
}

// ---- the transport responder ----------------------------------------------

void saveTc() {
    if (currentTc < tcs.size()) tcs[currentTc] = {peerRef, ownRef, tsdu, dtNr, sendNr};
}

void useTc(size_t i) {
    saveTc();
    currentTc = i;
    const Tc& t = tcs[i];
    peerRef = t.peerRef;
    ownRef = t.ownRef;
    tsdu = t.tsdu;
    dtNr = t.dtNr;
    sendNr = t.sendNr;
}

// The current connection is disconnected: it leaves the table, the last
// one left becomes current.
void dropTc() {
    if (currentTc >= tcs.size()) return;
    tcs.erase(tcs.begin() + static_cast<long>(currentTc));
    currentTc = tcs.size();
    if (!tcs.empty()) useTc(tcs.size() - 1);
}

// One TSDU as a DT with end of TSDU (the packet layer cuts it up), the DTs
// numbered from 0 on each connection.
void sendTsdu(const Bytes& data) {
    Bytes dt = {4, 0xF0, peerRef[0], peerRef[1], static_cast<uint8_t>(0x80 | (sendNr++ & 0x7F))};
    dt.insert(dt.end(), data.begin(), data.end());
    sendNsdu(dt);
}

// The MAC of the first 32 bytes of an authentication block under key.
std::string mac32(const std::string& key, const uint8_t* block) {
    char text[32];
    std::memcpy(text, block, sizeof text);
    char mac[8];
    fjkmac(key.data(), static_cast<int>(key.size()), text, sizeof text, mac);
    return std::string(mac, 8);
}

// One upper-layer PDU text as a DAT on the current transport connection.
void sendText(const std::string& text) {
    Bytes dat(text.size() + 1, 6);
    mematoe(dat.data() + 1, text.data(), text.size());
    sendTsdu(dat);
}

// An input message: its checksum checked, and acknowledged at once when the
// test chose so.
void inputMessage(const Bytes& pdu, const swiftsim::Request& r) {
    std::string text(pdu.size() - 1, '\0');
    memetoa(text.data(), pdu.data() + 1, text.size());
    const std::string sum = swiftsim::finChecksum(text, true);
    const size_t chk = text.rfind("{CHK:");
    const std::string verdict = chk == std::string::npos ? "none"
                                : !sum.empty() && text.compare(chk + 5, 12, sum) == 0 ? "ok" : "bad";
    std::string line = "INPUT lt=" + r.lt + " isn=" + r.isn + " chk=" + verdict;
    if (!bilateralKey.empty()) {
        const std::string mac = swiftsim::finMac(text, bilateralKey);
        const size_t at = text.rfind("{MAC:");
        line += std::string(" mac=") + (at == std::string::npos             ? "none"
                                        : !mac.empty() && text.compare(at + 5, 8, mac) == 0 ? "ok"
                                                                                              : "bad");
    }
    say(line);
    if (autoAck == "off") return;
    std::map<std::string, std::string> values;
    if (autoAck.rfind("nak=", 0) == 0) values["nak"] = autoAck.substr(4);
    const std::string ack = swiftsim::composeAck(r, values);
    sendText(ack);
    say("SENT 21 " + ack);
}

// A DAT's upper-layer PDU: reported, and a request kept for its answer.
void upperPdu(const Bytes& pdu) {
    std::string text;
    swiftsim::Request r;
    const bool request = swiftsim::readDat(pdu.data() + 1, pdu.size() - 1, text, r);
    for (char& c : text)
        if (c < 0x20 || c > 0x7E) c = '.';
    if (!request) {
        say("GOT ?? " + text);
        return;
    }
    say("GOT " + text.substr(4, 2) + " " + text);
    lastBy[r.service] = {r, ownRef};
    lastBy[r.service + r.lt.substr(0, 9)] = {r, ownRef};
    if (r.service == "01" && r.appl == 'F') inputMessage(pdu, r);
}

// The association side: every PDU is reported; an ASS gets its CON (with
// an authentication block of its own when a key was given for it: the
// engine's block is checked, "AUTH ok" or "AUTH bad"), and so do a SUS (the
// suspend confirmation) and a DIS.
void association(const Bytes& pdu) {
    if (pdu.empty()) return;
    say("APDU " + std::to_string(pdu[0]) + " len=" + std::to_string(pdu.size()));
    if (pdu[0] == 6) upperPdu(pdu);
    if ((pdu[0] == 1 || pdu[0] == 2 || pdu[0] == 4) && holdAt > 0 && --holdAt == 0) {
        say("HELD " + std::to_string(pdu[0]));
        return;
    }
    if (pdu[0] == 1 && pdu.size() >= 113) {
        // Name A: the LT, then the application id ('F' for the FIN one).
        std::string name(10, '\0');
        memetoa(name.data(), pdu.data() + 29, 10);
        if (name[9] == 'F') finRefOf[name.substr(0, 9)] = ownRef;
        const std::string c = swiftsim::confirmationOf(std::string(pdu.begin(), pdu.end()));
        Bytes con(c.begin(), c.end());
        if (!nextKey.empty()) {
            const uint8_t* block = pdu.data() + 49;
            say(std::string("AUTH ") + (mac32(nextKey, block) == std::string(reinterpret_cast<const char*>(block) + 32, 8) ? "ok" : "bad"));
            uint8_t* own = con.data() + 49;
            std::memset(own + 8, 0xF0, 8);  // EBCDIC "00000000": the counters
            std::memset(own + 16, 0x40, 48);
            const std::string m = mac32(nextKey, own);
            std::memcpy(own + 32, m.data(), 8);
            nextKey.clear();
        }
        sendTsdu(con);
    } else if ((pdu[0] == 2 || pdu[0] == 4) && pdu.size() >= 1) {
        const std::string c = swiftsim::confirmationOf(std::string(pdu.begin(), pdu.end()));
        sendTsdu(Bytes(c.begin(), c.end()));
    }
}

void ak() { sendNsdu({4, 0x6F, peerRef[0], peerRef[1], static_cast<uint8_t>(dtNr & 0x7F)}); }

void takeTpdus(const Bytes& n) {
    size_t at = 0;
    while (at < n.size()) {
        const size_t li = n[at];
        if (li == 0 || at + 1 + li > n.size()) {
            say("TPDU BAD len=" + std::to_string(n.size() - at));
            return;
        }
        const uint8_t code = n[at + 1] & 0xF0;
        const uint8_t* t = n.data() + at;
        // A DT and a DR carry their user data to the end of the NSDU.
        const size_t end = code == 0xF0 || code == 0x80 ? n.size() : at + 1 + li;
        const size_t len = end - at;
        if (code != 0xE0 && li >= 3) {
            for (size_t i = 0; i < tcs.size(); ++i)
                if (tcs[i].ownRef == Bytes{t[2], t[3]}) useTc(i);
        }
        switch (code) {
        case 0xE0: {
            say("TPDU CR len=" + std::to_string(len));
            saveTc();
            // A reference of its own for each connection of the call: one
            // made from the table's size would repeat that of a connection
            // still open after an earlier one left.
            tcs.push_back({{0, 0}, {0x07, nextRef++}, {}, 0, 0});
            currentTc = tcs.size() - 1;
            ownRef = tcs.back().ownRef;
            tsdu.clear();
            if (li >= 6) peerRef = {t[4], t[5]};
            Bytes cc = {0, static_cast<uint8_t>(0xD0 | 15), peerRef[0], peerRef[1], ownRef[0], ownRef[1], 0x30};
            // The TPDU size the engine proposed, when it proposed one.
            for (size_t p = 7; p + 1 < 1 + li; p += 2 + t[p + 1])
                if (t[p] == 0xC0 && p + 2 < 1 + li) cc.insert(cc.end(), {0xC0, 0x01, t[p + 2]});
            cc[0] = static_cast<uint8_t>(cc.size() - 1);
            dtNr = 0;
            sendNr = 0;
            sendNsdu(cc);
            break;
        }
        case 0xF0: {
            say("TPDU DT len=" + std::to_string(len));
            if (li < 4) break;
            tsdu.insert(tsdu.end(), t + 1 + li, t + len);
            dtNr = static_cast<uint8_t>((t[4] & 0x7F) + 1);
            if (t[4] & 0x80) {
                say("TSDU len=" + std::to_string(tsdu.size()));
                const Bytes whole = tsdu;
                tsdu.clear();
                ak();
                association(whole);
                break;
            }
            ak();
            break;
        }
        case 0x60: say("TPDU AK len=" + std::to_string(len)); break;
        case 0x80:
            say("TPDU DR len=" + std::to_string(len));
            sendNsdu({5, 0xC0, peerRef[0], peerRef[1], ownRef[0], ownRef[1]});
            dropTc();
            break;
        case 0xC0: say("TPDU DC len=" + std::to_string(len)); break;
        case 0x70: say("TPDU ER len=" + std::to_string(len)); break;
        case 0x50: say("TPDU RJ len=" + std::to_string(len)); break;
        case 0xD0: say("TPDU CC len=" + std::to_string(len)); break;
        default: say("TPDU OTHER len=" + std::to_string(len)); break;
        }
        at = end;
    }
}

// ---- X.25 -------------------------------------------------------------------

std::string digits(const uint8_t* p, size_t from, size_t count) {
    std::string d;
    for (size_t i = from; i < from + count; ++i) d.push_back(static_cast<char>('0' + ((i % 2 == 0 ? p[i / 2] >> 4 : p[i / 2] & 0x0F) % 10)));
    return d;
}

void takeCall(const uint8_t* p, size_t n) {
    lcn = static_cast<uint16_t>((p[0] & 0x0F) << 8 | p[1]);
    // The transport connections of an earlier call are gone with it.
    tcs.clear();
    currentTc = 0;
    std::string why = "ok";
    if (n < 5) {
        say("CALL check=short");
        return;
    }
    const size_t calledLen = p[3] & 0x0F, callingLen = p[3] >> 4;
    const size_t addrBytes = (calledLen + callingLen + 1) / 2;
    if (4 + addrBytes >= n) {
        say("CALL check=addresses");
        return;
    }
    const std::string called = digits(p + 4, 0, calledLen), calling = digits(p + 4, calledLen, callingLen);
    const size_t facAt = 4 + addrBytes;
    const size_t facLen = p[facAt];
    if (facAt + 1 + facLen > n) {
        say("CALL check=facilities");
        return;
    }
    const Bytes fac(p + facAt + 1, p + facAt + 1 + facLen);
    const Bytes cud(p + facAt + 1 + facLen, p + n);
    // XOT: packet size and window size, both before the DTE facility marker.
    size_t marker = fac.size();
    for (size_t i = 0; i + 1 < fac.size(); i += 2)
        if (fac[i] == 0x00) {
            marker = i;
            break;
        } else if ((fac[i] >> 6) == 1) {
            ++i;
        }
    bool size = false, window = false;
    for (size_t i = 0; i + 2 < marker; i += 3) {
        if (fac[i] == 0x42) {
            size = true;
            packetSize = 1 << (fac[i + 1] & 0x0F);
        }
        if (fac[i] == 0x43) window = true;
    }
    const Bytes id = {0xCA, 'Z', 'I', 'B', 'O', '2', 'V', '3', '1'};
    if (!size || !window) why = "no-size-or-window";
    else if (cud.size() < 9 || !std::equal(id.begin(), id.end(), cud.begin())) why = "cud";
    say("CALL called=" + called + " calling=" + calling + " fac=" + hex(fac) + " cud=" + hex(cud) + " check=" + why);
    if (why != "ok" || answer == "clear") {
        const int c = why != "ok" ? 0x05 : answerCause, d = why != "ok" ? 0x00 : answerDiag;
        Bytes clear = head(0x13);
        clear.insert(clear.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(d)});
        sendPacket(clear);
        return;
    }
    if (answer == "none") return;
    sendPacket(head(0x0F));
}

void takePacket(const uint8_t* p, size_t n) {
    if (n < 3) return;
    const uint8_t t = p[2];
    if ((t & 1) == 0) {
        const uint8_t ps = (t >> 1) & 7;
        const bool more = (t & 0x10) != 0;
        say("DATA ps=" + std::to_string(ps) + " pr=" + std::to_string(t >> 5) + " m=" + (more ? "1" : "0") +
            " len=" + std::to_string(n - 3));
        vr = (ps + 1) & 7;
        if (sendRr) sendPacket(head(static_cast<uint8_t>(vr << 5 | 0x01)));
        nsdu.insert(nsdu.end(), p + 3, p + n);
        if (!more) {
            say("NSDU len=" + std::to_string(nsdu.size()));
            Bytes whole;
            whole.swap(nsdu);
            takeTpdus(whole);
        }
        return;
    }
    switch (t) {
    case 0x0B: takeCall(p, n); return;
    case 0x13: {
        char line[64];
        std::snprintf(line, sizeof line, "CLEAR cause=%02X diag=%02X", n > 3 ? p[3] : 0, n > 4 ? p[4] : 0);
        say(line);
        sendPacket(head(0x17));
        return;
    }
    case 0x0F: say("CALLACCEPTED"); return;
    case 0x17: say("CLEARCONF"); return;
    case 0x1F: say("RESETCONF"); return;
    case 0x27: say("INTCONF"); return;
    case 0x1B: say("RESET"); sendPacket(head(0x1F)); return;
    default:
        if ((t & 0x1F) == 0x01) say("RR pr=" + std::to_string(t >> 5));
        else say("PACKET type=" + hex({t}));
        return;
    }
}

void takeInput() {
    size_t at = 0;
    while (inbuf.size() - at >= 4) {
        const size_t len = static_cast<size_t>(inbuf[at + 2] << 8 | inbuf[at + 3]);
        if (inbuf.size() - at < 4 + len) break;
        if (inbuf[at] != 0 || inbuf[at + 1] != 0) say("XOT version=" + hex({inbuf[at], inbuf[at + 1]}));
        takePacket(inbuf.data() + at + 4, len);
        at += 4 + len;
    }
    inbuf.erase(inbuf.begin(), inbuf.begin() + static_cast<long>(at));
}

void command(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "answer") {
        in >> answer;
        if (answer == "clear") {
            std::string c, d;
            in >> c >> d;
            answerCause = std::stoi(c, nullptr, 16);
            answerDiag = std::stoi(d, nullptr, 16);
        }
    } else if (word == "clear" || word == "reset") {
        std::string c, d;
        in >> c >> d;
        Bytes p = head(word == "clear" ? 0x13 : 0x1B);
        p.push_back(static_cast<uint8_t>(std::stoi(c, nullptr, 16)));
        p.push_back(static_cast<uint8_t>(std::stoi(d, nullptr, 16)));
        sendPacket(p);
    } else if (word == "interrupt") {
        Bytes p = head(0x23);
        p.push_back(0);
        sendPacket(p);
    } else if (word == "xot") {
        std::string h;
        in >> h;
        sendPacket(unhex(h));
    } else if (word == "raw") {
        std::string h;
        in >> h;
        sendRaw(unhex(h));
    } else if (word == "dataahead") {
        int ahead = 0;
        std::string h;
        in >> ahead >> h;
        Bytes p = head(static_cast<uint8_t>(vr << 5 | ((vs + ahead) & 7) << 1));
        const Bytes d = unhex(h);
        p.insert(p.end(), d.begin(), d.end());
        sendPacket(p);
    } else if (word == "datam") {
        Bytes p = head(static_cast<uint8_t>(vr << 5 | 0x10 | vs << 1));
        p.insert(p.end(), static_cast<size_t>(packetSize), 'M');
        sendPacket(p);
        vs = (vs + 1) & 7;
    } else if (word == "tsdu") {
        size_t n = 0;
        in >> n;
        Bytes dt = {4, 0xF0, peerRef[0], peerRef[1], 0x80};
        dt.insert(dt.end(), n, 'T');
        sendNsdu(dt);
    } else if (word == "conn") {
        size_t n = 0;
        in >> n;
        if (n >= 1 && n <= tcs.size()) useTc(n - 1);
    } else if (word == "key") {
        std::string h;
        in >> h;
        const Bytes k = unhex(h);
        nextKey.assign(k.begin(), k.end());
    } else if (word == "mackey") {
        std::string h;
        in >> h;
        const Bytes k = unhex(h);
        macKey.assign(k.begin(), k.end());
    } else if (word == "bilateral") {
        std::string h;
        in >> h;
        const Bytes k = unhex(h);
        bilateralKey.assign(k.begin(), k.end());
    } else if (word == "autoack") {
        in >> autoAck;
    } else if (word == "hold") {
        holdAt = 1;
        in >> holdAt;
    } else if (word == "send") {
        std::string service, pair;
        in >> service;
        std::map<std::string, std::string> values;
        while (in >> pair)
            if (const size_t eq = pair.find('='); eq != std::string::npos) values[pair.substr(0, eq)] = pair.substr(eq + 1);
        static const std::map<std::string, std::string> answers = {
            {"22", "02"}, {"42", "02"}, {"14", "02"}, {"23", "03"}, {"43", "03"},
            {"12", "03"}, {"25", "05"}, {"26", "06"}, {"13", "33"}, {"15", "35"}, {"21", "01"}, {"01", "03"}};
        const auto kind = answers.find(service);
        const std::string asks = kind == answers.end() ? "" : kind->second;
        // The request of the LT named, else the last one: the values given
        // override its fields.
        auto seen = values.count("lt") ? lastBy.find(asks + values["lt"].substr(0, 9)) : lastBy.end();
        if (seen == lastBy.end()) seen = lastBy.find(asks);
        const Seen request = seen == lastBy.end() ? Seen{} : seen->second;
        std::string text;
        if (service == "21") {
            text = swiftsim::composeAck(request.request, values);
        } else if (service == "01") {
            const std::string lt = values.count("lt") ? values["lt"] : request.request.lt;
            const std::string lt9 = lt.substr(0, 9);
            long& osn = osnOf[lt9];
            osn = values.count("osn") ? std::atol(values["osn"].c_str()) : osn + 1;
            const std::string session = values.count("session") ? values["session"] : sessionOf[lt9];
            text = swiftsim::composeOutput(lt, session, std::to_string(osn), values);
        } else {
            text = swiftsim::composeAnswer(service, request.request, values, macKey);
            if (service == "23" && text.size() > 117) sessionOf[text.substr(6, 9)] = text.substr(114, 4);
        }
        if (text.empty()) {
            say("SENT none");
        } else {
            size_t to = currentTc;
            if (values.count("on")) to = static_cast<size_t>(std::atoi(values["on"].c_str())) - 1;
            else {
                Bytes ref = request.ownRef;
                if (service == "01" && finRefOf.count(text.substr(6, 9))) ref = finRefOf[text.substr(6, 9)];
                for (size_t i = 0; i < tcs.size(); ++i)
                    if (tcs[i].ownRef == ref) to = i;
            }
            if (to < tcs.size() && to != currentTc) useTc(to);
            sendText(text);
            std::string shown = text;
            for (char& c : shown)
                if (c < 0x20 || c > 0x7E) c = '.';
            say("SENT " + service + " " + shown);
        }
    } else if (word == "apdu") {
        std::string h;
        in >> h;
        sendTsdu(unhex(h));
    } else if (word == "rj") {
        sendNsdu({4, 0x5F, peerRef[0], peerRef[1], static_cast<uint8_t>(dtNr & 0x7F)});
    } else if (word == "er") {
        sendNsdu({4, 0x70, peerRef[0], peerRef[1], 0x00});
    } else if (word == "dtnocredit") {
        Bytes dt = {4, 0xF0, peerRef[0], peerRef[1], 0x80 | 0x40};
        dt.insert(dt.end(), 10, 'X');
        sendNsdu(dt);
    } else if (word == "rr") {
        std::string v;
        in >> v;
        sendRr = v != "off";
        if (sendRr) sendPacket(head(static_cast<uint8_t>(vr << 5 | 0x01)));
    } else if (word == "call") {
        int port = 0;
        in >> port;
        if (conn >= 0) closeConn();
        conn = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(conn, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(conn);
            conn = -1;
            say("CALL refused");
        } else {
            lcn = 5;
            vs = vr = 0;
            Bytes p = head(0x0B);
            p.insert(p.end(), {0x01, 0x10, 6, 0x42, 7, 7, 0x43, 2, 2, 0xCA, 'Z', 'I', 'B', 'O', '2', 'V', '3', '1'});
            sendPacket(p);
        }
    } else if (word == "drop") {
        closeConn();
    } else if (word == "quit") {
        endTurn();
        std::exit(0);
    }
    say("OK " + word);
}

}  // namespace

int main(int argc, char** argv) {
    const int port = argc > 1 ? std::atoi(argv[1]) : 0;
    struct stat out {};
    if (::fstat(1, &out) == 0 && S_ISFIFO(out.st_mode)) {
        ::fcntl(1, F_SETFL, ::fcntl(1, F_GETFL) | O_NONBLOCK);
        // Room for the lines of a long run, so that they are in the pipe
        // when the reader looks.
        ::fcntl(1, F_SETPIPE_SZ, 1 << 20);
    }
    std::atexit(flushAllSaid);
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd, 4) != 0) {
        say("LISTEN failed");
        return 1;
    }
    socklen_t len = sizeof a;
    getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len);
    say("LISTEN port=" + std::to_string(ntohs(a.sin_port)));
    std::string pending;
    for (;; endTurn()) {
        pollfd fds[4] = {{0, POLLIN, 0}, {listenFd, POLLIN, 0}, {unsaid.empty() ? -1 : 1, POLLOUT, 0}, {conn, POLLIN, 0}};
        if (::poll(fds, conn >= 0 ? 4 : 3, 1000) < 0) continue;
        if (fds[2].revents & POLLOUT) flushSaid();
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buf[4096];
            const ssize_t r = ::read(0, buf, sizeof buf);
            if (r <= 0) return 0;
            pending.append(buf, static_cast<size_t>(r));
            for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
                command(pending.substr(0, nl));
                pending.erase(0, nl + 1);
            }
        }
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                if (conn >= 0) closeConn();
                conn = fd;
                setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                vs = vr = 0;
                say("ACCEPTED");
            }
        }
        if (conn >= 0 && (fds[3].revents & (POLLIN | POLLHUP | POLLERR))) {
            uint8_t buf[8192];
            const ssize_t r = ::recv(conn, buf, sizeof buf, 0);
            if (r <= 0) {
                closeConn();
                continue;
            }
            inbuf.insert(inbuf.end(), buf, buf + r);
            takeInput();
        }
    }
}
