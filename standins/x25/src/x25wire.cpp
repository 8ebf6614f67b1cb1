// Encoding and decoding of the X.25 packets the adapter exchanges.
#include "x25wire.h"

#include <algorithm>

namespace x25 {

namespace {

void header(Bytes& b, uint16_t lcn, uint8_t type) {
    b.push_back(static_cast<uint8_t>(0x10 | ((lcn >> 8) & 0x0F)));
    b.push_back(static_cast<uint8_t>(lcn));
    b.push_back(type);
}

// Addresses as semi-octets: the length byte (calling << 4 | called), then the
// called digits and the calling digits, padded to a whole byte.
void addresses(Bytes& b, const std::string& called, const std::string& calling) {
    b.push_back(static_cast<uint8_t>((calling.size() & 0x0F) << 4 | (called.size() & 0x0F)));
    const std::string all = called + calling;
    for (size_t i = 0; i < all.size(); i += 2) {
        uint8_t v = static_cast<uint8_t>((all[i] & 0x0F) << 4);
        if (i + 1 < all.size()) v |= static_cast<uint8_t>(all[i + 1] & 0x0F);
        b.push_back(v);
    }
}

// The address block at p[at]; false when it runs past n.
bool readAddresses(const uint8_t* p, size_t n, size_t& at, Packet& out) {
    if (at >= n) return false;
    const size_t calledLen = p[at] & 0x0F, callingLen = p[at] >> 4;
    ++at;
    const size_t bytes = (calledLen + callingLen + 1) / 2;
    if (at + bytes > n) return false;
    std::string digits;
    for (size_t i = 0; i < calledLen + callingLen; ++i) {
        const uint8_t b = p[at + i / 2];
        const uint8_t d = i % 2 == 0 ? b >> 4 : b & 0x0F;
        digits.push_back(static_cast<char>('0' + (d > 9 ? 0 : d)));
    }
    out.called = digits.substr(0, calledLen);
    out.calling = digits.substr(calledLen);
    at += bytes;
    return true;
}

// The facility field: its length byte and the field; the packet size and
// window facilities are picked out.
bool readFacilities(const uint8_t* p, size_t n, size_t& at, Packet& out) {
    if (at >= n) return false;
    const size_t len = p[at++];
    if (at + len > n) return false;
    out.facilities.assign(p + at, p + at + len);
    for (size_t i = 0; i < len;) {
        const uint8_t code = p[at + i];
        size_t width;
        switch (code >> 6) {
        case 0: width = 2; break;
        case 1: width = 3; break;
        case 2: width = 4; break;
        default: width = i + 1 < len ? 2 + p[at + i + 1] : len; break;
        }
        if (i + width > len) break;
        if (code == 0x42) out.packetSize = p[at + i + 1];
        if (code == 0x43) out.window = p[at + i + 1];
        if (code == 0x00) {
            // The marker of another facility class: the rest belongs to it and
            // is kept as it is.
            if (i + 2 <= len) {
                i += 2;
                continue;
            }
        }
        i += width;
    }
    at += len;
    return true;
}

}  // namespace

Packet parse(const uint8_t* p, size_t n) {
    Packet out;
    if (n < 3 || (p[0] & 0x30) != 0x10) return out;
    out.lcn = static_cast<uint16_t>((p[0] & 0x0F) << 8 | p[1]);
    const uint8_t t = p[2];
    if ((t & 1) == 0) {
        out.kind = Kind::Data;
        out.pr = t >> 5;
        out.more = (t & 0x10) != 0;
        out.ps = (t >> 1) & 7;
        out.data.assign(p + 3, p + n);
        return out;
    }
    switch (t & 0x1F) {
    case PT_RR:
        out.kind = n == 3 ? Kind::RR : Kind::Malformed;
        out.pr = t >> 5;
        return out;
    case PT_RNR:
        out.kind = n == 3 ? Kind::RNR : Kind::Malformed;
        out.pr = t >> 5;
        return out;
    case PT_REJ:
        out.kind = n == 3 ? Kind::Reject : Kind::Malformed;
        out.pr = t >> 5;
        return out;
    default: break;
    }
    size_t at = 3;
    switch (t) {
    case PT_CALL_REQUEST:
        if (!readAddresses(p, n, at, out) || !readFacilities(p, n, at, out)) return out;
        out.data.assign(p + at, p + n);
        out.kind = out.data.size() <= 128 ? Kind::CallRequest : Kind::Malformed;
        return out;
    case PT_CALL_ACCEPTED:
        out.kind = Kind::CallAccepted;
        if (n > 3 && (!readAddresses(p, n, at, out) || (at < n && !readFacilities(p, n, at, out))))
            out.kind = Kind::Malformed;
        return out;
    case PT_CLEAR_REQUEST:
        if (n < 4) return out;
        out.cause = p[3];
        out.diagnostic = n > 4 ? p[4] : 0;
        out.kind = Kind::ClearRequest;
        return out;
    case PT_CLEAR_CONFIRM: out.kind = Kind::ClearConfirm; return out;
    case PT_RESET_REQUEST:
        if (n < 4) return out;
        out.cause = p[3];
        out.diagnostic = n > 4 ? p[4] : 0;
        out.kind = n <= 5 ? Kind::ResetRequest : Kind::Malformed;
        return out;
    case PT_RESET_CONFIRM: out.kind = n == 3 ? Kind::ResetConfirm : Kind::Malformed; return out;
    case PT_INTERRUPT:
        if (n < 4 || n > 35) return out;
        out.data.assign(p + 3, p + n);
        out.kind = Kind::Interrupt;
        return out;
    case PT_INTERRUPT_CONFIRM: out.kind = n == 3 ? Kind::InterruptConfirm : Kind::Malformed; return out;
    default: out.kind = Kind::Unknown; return out;
    }
}

Bytes callRequest(uint16_t lcn, const std::string& called, const std::string& calling, const Bytes& facilities,
                  const Bytes& userData) {
    Bytes b;
    header(b, lcn, PT_CALL_REQUEST);
    addresses(b, called, calling);
    b.push_back(static_cast<uint8_t>(facilities.size()));
    b.insert(b.end(), facilities.begin(), facilities.end());
    b.insert(b.end(), userData.begin(), userData.end());
    return b;
}

Bytes callAccepted(uint16_t lcn, uint8_t code, uint8_t window) {
    Bytes b;
    header(b, lcn, PT_CALL_ACCEPTED);
    b.push_back(0);
    b.insert(b.end(), {6, 0x42, code, code, 0x43, window, window});
    return b;
}

Bytes clearRequest(uint16_t lcn, uint8_t cause, uint8_t diagnostic) {
    Bytes b;
    header(b, lcn, PT_CLEAR_REQUEST);
    b.push_back(cause);
    b.push_back(diagnostic);
    return b;
}

Bytes simple(uint16_t lcn, uint8_t type) {
    Bytes b;
    header(b, lcn, type);
    return b;
}

Bytes dataPacket(uint16_t lcn, uint8_t ps, uint8_t pr, bool more, const uint8_t* data, size_t n) {
    Bytes b;
    header(b, lcn, static_cast<uint8_t>((pr & 7) << 5 | (more ? 0x10 : 0) | (ps & 7) << 1));
    b.insert(b.end(), data, data + n);
    return b;
}

Bytes receiveReady(uint16_t lcn, uint8_t pr) { return simple(lcn, static_cast<uint8_t>((pr & 7) << 5 | PT_RR)); }

Bytes xot(const Bytes& packet) {
    Bytes b(kXotHeader + packet.size());
    b[2] = static_cast<uint8_t>(packet.size() >> 8);
    b[3] = static_cast<uint8_t>(packet.size());
    std::copy(packet.begin(), packet.end(), b.begin() + kXotHeader);
    return b;
}

uint8_t sizeCode(int packetSize) {
    uint8_t c = 0;
    while ((1 << c) < packetSize && c < 12) ++c;
    return c;
}

}  // namespace x25
