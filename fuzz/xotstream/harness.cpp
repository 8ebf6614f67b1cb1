// The X.25 adapter's packet machine fed by a peer's XOT stream. The adapter's
// own source is compiled in, so that its call state is reached without a
// socket: the call's descriptor is /dev/null (what the adapter writes goes
// nowhere) and its segment is a local block.
//
// First byte: bit 7 set, the rest is the engine's call request block and the
// Call Request made of it is read back. Otherwise bits 0-1 the state the call
// starts in (incoming call waiting, the same with a call receive outstanding,
// Call sent, data phase), bit 2 a data receive outstanding again after each
// piece, bits 3-5 the packet size code (16 to 2048), bit 6 a window of 7
// instead of 2. Second byte: the size of the pieces the stream arrives in.
// The rest is the stream.
#include <fcntl.h>

#include "../../standins/x25/src/adapter.cpp"

namespace {

alignas(8) uint8_t segment[X25SEG_SIZE];

void checkCallPacket(const uint8_t* data, size_t size) {
    uint8_t crb[X25_CALL_BLOCK_SIZE] = {};
    std::memcpy(crb, data, std::min<size_t>(size, sizeof crb));
    const Bytes packet = callPacket(crb, 1);
    const x25::Packet p = x25::parse(packet.data(), packet.size());
    if (p.kind != x25::Kind::CallRequest) std::abort();
    // The own 0x42 and 0x43 facilities come first; the block's follow unchanged in length.
    uint16_t facLen = 0;
    std::memcpy(&facLen, crb + X25CRB_FAC_LEN, 2);
    const size_t own = std::min<size_t>(facLen, X25CRB_FAC_MAX - 6);
    if (p.facilities.size() != 6 + own || p.facilities[0] != 0x42 || p.facilities[3] != 0x43) std::abort();
    // Only the digits of the two address extensions may differ from the
    // block's, and only in a facility that starts where the one before ends.
    const uint8_t* f = crb + X25CRB_FAC;
    std::vector<bool> digit(own, false);
    for (size_t i = 0; i + 1 < own; i += (f[i] >> 6) < 3 ? 2 + (f[i] >> 6) : 2 + f[i + 1]) {
        const size_t n = f[i] == 0xCB && f[i + 1] == 0x11 ? 3 : f[i] == 0xC9 && f[i + 1] == 0x07 ? 6 : 0;
        if (n > 0 && i + 3 + n <= own)
            for (size_t k = 0; k < n; ++k) digit[i + 3 + k] = true;
    }
    for (size_t j = 0; j < own; ++j)
        if (!digit[j] && p.facilities[6 + j] != f[j]) std::abort();
}

void armReceive() {
    XVRB* b = reinterpret_cast<XVRB*>(segment + X25SEG_RECEIVE);
    b->buffer = X25SEG_RECEIVE_BUFFER;
    b->buffer_len = X25_BUFFER_SIZE;
    A().receiveVerb = {true, X25SEG_RECEIVE, 0};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    Adapter& a = A();
    std::memset(segment, 0, sizeof segment);
    a.seg = segment;
    a.link = x25::Link{};
    a.link.accessPoint = "123456789012";
    a.link.packetSize = 16 << ((data[0] >> 3) & 7);
    a.link.window = (data[0] & 0x40) ? 7 : 2;
    if (data[0] & 0x80) {
        checkCallPacket(data + 1, size - 1);
        return 0;
    }
    a.callVerb = a.sendVerb = a.receiveVerb = a.callReceiveVerb = Pending{};
    Call& c = a.call;
    c = Call();
    c.fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    c.id = 1;
    c.packetSize = a.link.packetSize;
    c.window = a.link.window;
    switch (data[0] & 3) {
    case 0: c.state = CallState::WaitLocalAccept; break;
    case 1:
        c.state = CallState::WaitLocalAccept;
        a.callReceiveVerb = {true, X25SEG_LISTEN, 0};
        break;
    case 2: c.state = CallState::WaitAccepted; break;
    default: c.state = CallState::Data; break;
    }
    const bool rearm = data[0] & 4;
    armReceive();
    const size_t piece = data[1] ? data[1] : 256;
    for (size_t at = 2; at < size && c.fd >= 0; at += piece) {
        const size_t n = std::min(piece, size - at);
        c.inbuf.insert(c.inbuf.end(), data + at, data + at + n);
        takeInput();
        // What the machine keeps stays within its limits.
        if (c.received.size() > kMaxReceived || c.assembling.size() > X25_BUFFER_SIZE) std::abort();
        if (c.fd >= 0 && c.inbuf.size() >= 4 + x25::kMaxPacket) std::abort();
        const XVRB* r = reinterpret_cast<const XVRB*>(segment + X25SEG_RECEIVE);
        if (r->data_len > r->buffer_len) std::abort();
        if (c.window < 1 || c.window > 7 || c.packetSize < 16 || c.packetSize > 4096) std::abort();
        if (rearm && !a.receiveVerb.active) armReceive();
    }
    closeSocket(c);
    c = Call();
    return 0;
}
