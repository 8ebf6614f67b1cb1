// The record checks of hlapin, apart from its conversation so that they can be
// driven with any bytes.
#include "apinrecord.h"

#include <cstring>

#include "hlnkcomn/pdu.h"

namespace {

constexpr uint32_t kBodyLimit = 4194304;

uint16_t be16(const unsigned char* b) { return static_cast<uint16_t>(b[0] << 8 | b[1]); }

}  // namespace

uint32_t apinTakeRecord(const unsigned char* raw, long length, unsigned char* segment, uint32_t* reason) {
    *reason = 0;
    if (length < 4) return APIN_BAD_RECORD;
    const uint16_t ll = be16(raw), id = be16(raw + 2);
    // A heading record is the one kind allowed to run past its LL: with LL 64 it must be 76 bytes
    // long, 12 of them the body part heading. Under any other id, 76 bytes with LL 64 are refused.
    const bool heading = id == 0x0120 && length == ll + 12L;
    if (ll < 4 || (ll != length && !heading)) return APIN_BAD_RECORD;
    if (apinIsBodyData(id)) {
        std::memcpy(segment, raw, static_cast<size_t>(length));
        // The copied head is still in network order, so both fields are put in again in host
        // order; the bytes after them stay as received.
        std::memcpy(segment, &ll, 2);
        std::memcpy(segment + 2, &id, 2);
        return 0;
    }
    if (ozwcvi(raw, segment, nullptr) != 0) {
        *reason = 63;
        return id == 0x0100 || id == 0x0102 ? 30 : id == 0x0112 ? 32 : id == 0x0120 ? 31 : 33;
    }
    return 0;
}

uint32_t apinTakeHeading(const unsigned char* raw, long length, uint16_t contentLength, unsigned char* heading,
                         uint32_t* bodyLength) {
    *bodyLength = 0;
    if (length != contentLength + 12L) return APIN_HEADING_NO_BODY_PART;
    const unsigned char* h = raw + contentLength;
    const uint16_t hl = be16(h), hid = be16(h + 2);
    if (hid != 0x8121) return APIN_HEADING_NO_BODY_PART;
    if (hl != 12) return APIN_BAD_HEADING;
    std::memcpy(heading, &hl, 2);
    std::memcpy(heading + 2, &hid, 2);
    std::memcpy(heading + 4, h + 4, 4);
    uint32_t n = 0;
    std::memcpy(&n, h + 8, 4);
    n = __builtin_bswap32(n);
    std::memcpy(heading + 8, &n, 4);
    *bodyLength = n;
    // The sum is made in 64 bits, as a length near 4294967295 would wrap to a small one in 32.
    // 4194295 is the longest body taken; 4194296 is refused.
    if (static_cast<uint64_t>(n) + 8 >= kBodyLimit) return APIN_BODY_TOO_LONG;
    return 0;
}
