// The X.25 adapter's readers of outside input: the first byte chooses the
// X.25 packet parser (even) or the link table reader (odd); the rest is the
// input. Neither may read past what it is given, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "linktab.h"
#include "x25wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if ((data[0] & 1) == 0) {
        // An exact copy, so that a read past the packet is caught.
        std::string copy(reinterpret_cast<const char*>(data + 1), size - 1);
        const x25::Packet p = x25::parse(reinterpret_cast<const uint8_t*>(copy.data()), copy.size());
        (void)p;
    } else {
        std::string errors;
        (void)x25::parseLinks(std::string(reinterpret_cast<const char*>(data + 1), size - 1), &errors);
    }
    return 0;
}
