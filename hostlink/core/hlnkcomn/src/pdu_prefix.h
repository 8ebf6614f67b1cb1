// Byte-wise access to element prefixes in host order: children of a tree sit at
// any offset, so a prefix is never read through a (misaligned) DE_PFX pointer.
#pragma once

#include <cstdint>
#include <cstring>

namespace ozw {

inline uint16_t u16At(const void* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void putU16(void* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline uint16_t deLength(const void* e) { return u16At(e); }
inline uint16_t deId(const void* e) { return u16At(static_cast<const unsigned char*>(e) + 2); }
inline void putPrefix(void* e, uint16_t id, uint16_t length) {
    putU16(e, length);
    putU16(static_cast<unsigned char*>(e) + 2, id);
}
inline bool isConstructed(uint16_t id) { return (id & 0x8000) == 0; }

}  // namespace ozw
