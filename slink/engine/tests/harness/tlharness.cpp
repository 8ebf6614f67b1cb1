// The transport layer's test bench: the fake network link layer and the fake
// association layer, the re-entry service of the main loop, and the pcap
// writer (Ethernet, IPv4, TCP port 1998, XOT, X.25).
#include "tlharness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "slengine/fjklayer.h"

namespace tlbench {

namespace {

// The layer calls fjknlnkx and FJKNAIS0 as plain functions with no context argument, so what they
// record lives at file scope. Only one Bench can therefore be in use at a time.
Bench* bench = nullptr;
std::vector<NetRequest> netRequests;
// Index of the first entry of netRequests that takeSent has not yet passed. Entries stay in the
// vector after that, so requests() still shows the whole history.
size_t taken = 0;
std::vector<Indication> indications;
Capture* capturing = nullptr;

// High octet first, as XOT, IP and TCP want it. The pcap headers are written in the host's order
// instead.
void put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void put32(Bytes& b, uint32_t v) {
    put16(b, static_cast<uint16_t>(v >> 16));
    put16(b, static_cast<uint16_t>(v));
}

// One's complement sum of 16-bit words, with the carries folded back in: 0x1FFFE becomes 0xFFFE +
// 1 = 0xFFFF, whose complement is 0. The checksum field must be zero while summing, and an odd
// last octet would be left out.
uint16_t ipChecksum(const uint8_t* p, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2) sum += static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// A Data packet on the circuit's channel (group 0, channel 1) with the
// sequence numbers' octet pr_ps, carrying nsdu.
Bytes dataPacket(uint8_t pr_ps, const Bytes& nsdu) {
    const uint8_t header[] = {0x10, 0x01, pr_ps};
    Bytes x(sizeof header + nsdu.size());
    std::memcpy(x.data(), header, sizeof header);
    std::copy(nsdu.begin(), nsdu.end(), x.begin() + sizeof header);
    return x;
}

}  // namespace

Bench* current() { return bench; }

Bytes hex(const std::string& text) {
    Bytes b;
    unsigned v = 0;
    int digits = 0;
    for (char c : text) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        // Anything but a hex digit is skipped, even between the two digits of an octet, so "4 1"
        // gives 0x41. A single digit left at the end is dropped.
        if (d < 0) continue;
        v = v * 16 + static_cast<unsigned>(d);
        if (++digits == 2) {
            b.push_back(static_cast<uint8_t>(v));
            v = 0;
            digits = 0;
        }
    }
    return b;
}

std::string hexOf(const Bytes& b) {
    std::string s;
    char x[4];
    for (size_t i = 0; i < b.size(); ++i) {
        std::snprintf(x, sizeof x, i ? " %02X" : "%02X", b[i]);
        s += x;
    }
    return s;
}

// ---- capture ---------------------------------------------------------------

Capture::Capture(const std::string& path) {
    // If the file cannot be opened, file_ stays null and packet() returns at once; the test then
    // runs on without a capture.
    FILE* f = std::fopen(path.c_str(), "wb");
    file_ = f;
    if (!f) return;
    // The magic number tells a reader the byte order of the writer. The second word holds version
    // 2.4 as a little-endian host stores it, and the last two are the snapshot length and link
    // type 1, Ethernet.
    const uint32_t global[6] = {0xa1b2c3d4, 0x00040002, 0, 0, 65535, 1};
    std::fwrite(global, sizeof global, 1, f);
    // The virtual circuit: Call Request with the packet and window size
    // facilities and the call user data, then Call Accepted.
    Bytes call = {0x10, 0x01, 0x0B, 0x55, 0x67, 0x89, 0x01, 0x23, 0x45, 0x06, 0x42, 0x08, 0x08, 0x43, 0x02, 0x02,
                  0xCA, 'Z', 'I', 'B', 'O', '2', 'V', '3', '1'};
    // In the call, 0x55 announces two addresses of five digits, packed into five octets, and 0x06
    // counts the facility octets 42 08 08 43 02 02. Both must change along with what they count.
    packet(true, call);
    packet(false, {0x10, 0x01, 0x0F});
}

Capture::~Capture() {
    if (file_) std::fclose(static_cast<FILE*>(file_));
}

// P(R) sits in the top three bits and P(S) in bits 1 to 3. P(R) is the other side's next number,
// so each packet acknowledges all before it: with two packets sent and one received, the octet is
// 1 << 5 | 2 << 1 = 0x24. The M bit stays 0, since an NSDU goes into one packet whatever its
// length.
void Capture::localToPeer(const Bytes& nsdu) {
    Bytes x = dataPacket(static_cast<uint8_t>((ps_[1] << 5) | (ps_[0] << 1)), nsdu);
    ps_[0] = (ps_[0] + 1) & 7;
    packet(true, x);
}

void Capture::peerToLocal(const Bytes& nsdu) {
    Bytes x = dataPacket(static_cast<uint8_t>((ps_[0] << 5) | (ps_[1] << 1)), nsdu);
    ps_[1] = (ps_[1] + 1) & 7;
    packet(false, x);
}

void Capture::packet(bool fromLocal, const Bytes& x25) {
    auto* f = static_cast<FILE*>(file_);
    if (!f) return;
    Bytes tcpPayload;
    put16(tcpPayload, 0);  // XOT version
    put16(tcpPayload, static_cast<uint16_t>(x25.size()));
    tcpPayload.insert(tcpPayload.end(), x25.begin(), x25.end());
    const int me = fromLocal ? 0 : 1;
    Bytes frame = {0x02, 0, 0, 0, 0, static_cast<uint8_t>(fromLocal ? 2 : 1),
                   0x02, 0, 0, 0, 0, static_cast<uint8_t>(fromLocal ? 1 : 2), 0x08, 0x00};
    Bytes ip = {0x45, 0};
    // The total length covers 20 octets of IP header, 20 of TCP header and the payload, but not
    // the Ethernet header.
    put16(ip, static_cast<uint16_t>(20 + 20 + tcpPayload.size()));
    put16(ip, 0);
    put16(ip, 0x4000);
    ip.push_back(64);
    ip.push_back(6);
    // Zero holds the checksum's place until the sum over the finished header is written into
    // octets 10 and 11.
    put16(ip, 0);
    const Bytes a = {127, 0, 0, 1}, b = {127, 0, 0, 2};
    const Bytes& src = fromLocal ? a : b;
    const Bytes& dst = fromLocal ? b : a;
    ip.insert(ip.end(), src.begin(), src.end());
    ip.insert(ip.end(), dst.begin(), dst.end());
    const uint16_t sum = ipChecksum(ip.data(), ip.size());
    ip[10] = static_cast<uint8_t>(sum >> 8);
    ip[11] = static_cast<uint8_t>(sum);
    Bytes tcp;
    put16(tcp, fromLocal ? 40000 : 1998);
    put16(tcp, fromLocal ? 1998 : 40000);
    // Our next sequence number, then the other side's as the acknowledgement. seq_ advances only
    // after the header is built, so the two streams have no gaps and can be reassembled.
    put32(tcp, seq_[me]);
    put32(tcp, seq_[1 - me]);
    // A header of five 32-bit words, then the flags PSH and ACK. The TCP checksum below is left at
    // 0.
    tcp.push_back(0x50);
    tcp.push_back(0x18);
    put16(tcp, 65535);
    put16(tcp, 0);
    put16(tcp, 0);
    seq_[me] += static_cast<uint32_t>(tcpPayload.size());
    frame.insert(frame.end(), ip.begin(), ip.end());
    frame.insert(frame.end(), tcp.begin(), tcp.end());
    frame.insert(frame.end(), tcpPayload.begin(), tcpPayload.end());
    // Packets are stamped 1 ms apart, independent of the clock a test sets. The counter is shared
    // by all captures of the process, so a second file continues where the first stopped.
    static uint32_t usec = 0;
    usec += 1000;
    const uint32_t rec[4] = {1700000000u + usec / 1000000u, usec % 1000000u, static_cast<uint32_t>(frame.size()),
                             static_cast<uint32_t>(frame.size())};
    std::fwrite(rec, sizeof rec, 1, f);
    std::fwrite(frame.data(), frame.size(), 1, f);
    std::fflush(f);
}

// ---- bench -------------------------------------------------------------------

Bench::Bench() {
    // The lists are emptied here and not in the destructor, so a new bench starts without its
    // predecessor's records. The layer reaches cbt through qrxcbt, which must be set before the
    // first call into it.
    bench = this;
    netRequests.clear();
    indications.clear();
    taken = 0;
    cbt.network_ready = 1;
    qrxcbt = &cbt;
}

Bench::~Bench() {
    // Deleting the capture closes its file. The layer is not ended here: a test calls terminate()
    // first, while qrxcbt still points to cbt.
    delete capturing;
    capturing = nullptr;
    bench = nullptr;
    qrxcbt = nullptr;
}

void Bench::capture(const std::string& path) {
    delete capturing;
    capturing = new Capture(path);
}

void Bench::init(const Settings& s) {
    FJKTTSR r{};
    r.type = FJKT_INIT;
    r.storage_size = 60;
    r.max_connections = s.connections;
    r.max_tpdu_size = s.tpdu;
    r.max_credit = s.maxCredit;
    r.initial_credit = s.initialCredit;
    r.extended = s.extended;
    r.trace_tpdu = r.trace_interface = r.trace_errors = 'Y';
    FJKTCN01(&r);
}

void Bench::terminate() {
    FJKTTSR r{};
    r.type = FJKT_TERMINATE;
    FJKTCN01(&r);
}

// Does the main loop's part: while the layer has a re-entry flag set, it is called again, R before
// S. The flag is cleared before the call so that a new request made during it is kept. The bound
// turns an endless request into a test failure instead of a hang.
void Bench::pump() {
    for (int i = 0; i < 100000; ++i) {
        FJKTTSR r{};
        r.type = FJKT_REENTER;
        if (cbt.transport_reentry_r) {
            cbt.transport_reentry_r = 0;
            r.reentry = 'R';
        } else if (cbt.transport_reentry_s) {
            cbt.transport_reentry_s = 0;
            r.reentry = 'S';
        } else {
            return;
        }
        FJKTCN01(&r);
    }
    ADD_FAILURE() << "the layer keeps asking for re-entry";
}

void Bench::networkUp() {
    FJKNSIQE n{};
    std::memcpy(n.eye, "FJKNSIQE", 8);
    n.type = FJKN_CONNI;
    n.qualifier = 'L';
    FJKTCN64(&n);
    pump();
}

void Bench::networkDisconnect() {
    FJKNSIQE n{};
    std::memcpy(n.eye, "FJKNSIQE", 8);
    n.type = FJKN_DISCI;
    n.qualifier = 'N';
    FJKTCN64(&n);
    pump();
}

void Bench::inject(const Bytes& nsdu) {
    // Captured before the layer sees it, so that the layer's answers follow it in the file.
    if (capturing) capturing->peerToLocal(nsdu);
    // The layer reads nothing but the NSDU: a copy of exactly its length.
    auto* copy = new uint8_t[nsdu.size() ? nsdu.size() : 1];
    // An empty NSDU still gets a valid pointer, to one octet, with a length of 0.
    if (!nsdu.empty()) std::memcpy(copy, nsdu.data(), nsdu.size());
    FJKNSIQE n{};
    std::memcpy(n.eye, "FJKNSIQE", 8);
    n.type = FJKN_DATIND;
    n.data = copy;
    n.data_len = static_cast<uint16_t>(nsdu.size());
    FJKTCN64(&n);
    // Freed before the re-entries, so under AddressSanitizer a layer that kept the pointer and
    // reads it later is reported.
    delete[] copy;
    pump();
}

uint16_t Bench::connect(const Bytes& calling, const Bytes& called, const Bytes& userData) {
    uint16_t id = 0;
    FJKTTSR r{};
    r.type = FJKT_CONNECT;
    // The layer gives back the id through this pointer to a local variable, which is valid only
    // until connect returns. The id stays 0 if nothing is written.
    r.conn_id_field = &id;
    r.calling = calling.data();
    r.calling_len = static_cast<uint16_t>(calling.size());
    r.called = called.data();
    r.called_len = static_cast<uint16_t>(called.size());
    r.user_data = userData.empty() ? nullptr : userData.data();
    r.user_data_len = static_cast<uint16_t>(userData.size());
    FJKTCN01(&r);
    pump();
    return id;
}

// Here the connection is requested first and the network's confirmation comes afterwards, the
// reverse of networkUp() followed by connect().
uint16_t Bench::connectOverNewNetwork(const Bytes& calling, const Bytes& called) {
    const uint16_t id = connect(calling, called);
    FJKNSIQE n{};
    std::memcpy(n.eye, "FJKNSIQE", 8);
    n.type = FJKN_CONCON;
    n.qualifier = 1;
    FJKTCN64(&n);
    pump();
    return id;
}

void Bench::respond(uint16_t id, const Bytes& responding) {
    FJKTTSR r{};
    r.type = FJKT_RESPONSE;
    r.conn_id = id;
    r.responding = responding.empty() ? nullptr : responding.data();
    r.responding_len = static_cast<uint16_t>(responding.size());
    FJKTCN01(&r);
    pump();
}

uint8_t Bench::data(uint16_t id, const Bytes& tsdu) {
    FJKTTSR r{};
    r.type = FJKT_DATA;
    r.conn_id = id;
    r.user_data = tsdu.data();
    r.user_data_len = static_cast<uint16_t>(tsdu.size());
    FJKTCN01(&r);
    pump();
    // pump() works with records of its own, so this one still carries the answer to the data
    // request.
    return r.result;
}

void Bench::disconnect(uint16_t id, const Bytes& userData) {
    FJKTTSR r{};
    r.type = FJKT_DISCONNECT;
    r.conn_id = id;
    r.user_data = userData.empty() ? nullptr : userData.data();
    r.user_data_len = static_cast<uint16_t>(userData.size());
    FJKTCN01(&r);
    pump();
}

// Time does not move here: a test advances its own clock first, then calls this to let the layer
// look at its timers.
void Bench::tick() {
    FJKTTSR r{};
    r.type = FJKT_TICK;
    FJKTCN01(&r);
    pump();
}

// Connects and plays the peer's CC. The CR and the indications are discarded, so a test begins
// with only its own traffic. The credit shares an octet with the CC code 0xD0 and must be at most
// 15.
uint16_t Bench::open(uint16_t peerRef, uint8_t credit, uint8_t options) {
    const Bytes address(16, 0x31);
    const uint16_t id = connect(address, address);
    takeSent();
    Bytes cc = {6, static_cast<uint8_t>(0xD0 | credit), static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8),
                static_cast<uint8_t>(peerRef), static_cast<uint8_t>(peerRef >> 8), options, 0xC0, 0x01, 0x08};
    // The length indicator does not count itself: ten octets give 9.
    cc[0] = static_cast<uint8_t>(cc.size() - 1);
    inject(cc);
    takeIndications();
    return id;
}

std::vector<Bytes> Bench::takeSent() {
    std::vector<Bytes> out;
    // Requests other than data are passed over for good here; they can be seen only through
    // requests().
    for (; taken < netRequests.size(); ++taken)
        if (netRequests[taken].code == FJKNL_DATA) out.push_back(netRequests[taken].data);
    return out;
}

std::vector<Indication> Bench::takeIndications() {
    std::vector<Indication> out;
    out.swap(indications);
    return out;
}

std::vector<NetRequest>& Bench::requests() { return netRequests; }

}  // namespace tlbench

using namespace tlbench;

// The fake network link layer: it copies the data, since the request's buffer belongs to the
// caller. Only data requests reach the capture; the others are just recorded.
void fjknlnkx(fjknlreq_s* request) {
    NetRequest r{request->request, {}};
    if (request->request == FJKNL_DATA && request->data)
        r.data.assign(request->data, request->data + request->data_len);
    if (request->request == FJKNL_DATA && capturing) capturing->localToPeer(r.data);
    netRequests.push_back(r);
}

int FJKNAIS0(FJKTSIQE* i) {
    Indication x{};
    x.type = i->type;
    x.conn_id = i->conn_id;
    if (i->user_data) x.user_data.assign(i->user_data, i->user_data + i->user_data_len);
    // Addresses are cut to 16 octets, so a length of 20 shows up in a test as 16.
    x.called.assign(i->called, i->called + (i->called_len > 16 ? 16 : i->called_len));
    x.calling.assign(i->calling, i->calling + (i->calling_len > 16 ? 16 : i->calling_len));
    x.responding.assign(i->responding, i->responding + (i->responding_len > 16 ? 16 : i->responding_len));
    x.reason = i->reason;
    indications.push_back(x);
    return 0;
}
