// Wiping a secret (a key, a password, a key part) from memory.
#pragma once

#include <cstddef>

// The stores go through a volatile pointer, so the compiler keeps them also
// for a buffer that is not read again, as it may drop a plain memset of a
// local that is about to end.
inline void wipeSecret(void* p, std::size_t n) {
    volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
    while (n--) *v++ = 0;
}
