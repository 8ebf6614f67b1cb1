// Builds element trees in host byte order for the tests: E(id, children...)
// or P(id, bytes) give the bytes of one element.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

using Bytes = std::vector<unsigned char>;

inline Bytes prefixed(uint16_t id, const Bytes& value, int lengthAdjust = 0) {
    Bytes out(4);
    uint16_t length = static_cast<uint16_t>(value.size() + 4 + lengthAdjust);
    out[0] = length & 0xFF;
    out[1] = length >> 8;
    out[2] = id & 0xFF;
    out[3] = id >> 8;
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

inline Bytes P(uint16_t id, const Bytes& value = {}) { return prefixed(id, value); }

inline Bytes E(uint16_t id, std::initializer_list<Bytes> children, int lengthAdjust = 0) {
    Bytes value;
    for (const Bytes& c : children) value.insert(value.end(), c.begin(), c.end());
    return prefixed(id, value, lengthAdjust);
}

inline Bytes filled(std::size_t n, unsigned char c = 0xC1) { return Bytes(n, c); }
