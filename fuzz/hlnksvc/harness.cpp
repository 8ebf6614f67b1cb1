// The input is expanded as a compressed queue buffer from the partner (at most
// 32468 bytes of output) and taken as a message text for the audit text. The
// expansion must stay within its output and read nothing outside the input;
// what it gave must compress and expand back to itself; the audit text must
// stay within its known length.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzzsupport.h"
#include "hlnksvc/hlnksvc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr uint32_t capacity = 32468;
    static unsigned char out[capacity], packed[capacity + 2], back[capacity];
    // A copy of exactly the input's size, so a read past it is caught.
    std::unique_ptr<unsigned char[]> in(new unsigned char[size ? size : 1]);
    std::memcpy(in.get(), data, size);
    uint32_t n = 0;
    int32_t rc = OzwDecompr(out, in.get(), &n, static_cast<uint32_t>(size), capacity);
    if (rc < 0 || rc > 2 || n > capacity) std::abort();
    uint32_t packedLength = 0;
    if (n > 0 && OzwCompr(out, packed, n, &packedLength) == 0) {
        uint32_t m = 0;
        if (packedLength >= n || OzwDecompr(back, packed, &m, packedLength, capacity) != 0 || m != n ||
            std::memcmp(back, out, n) != 0)
            std::abort();
    }

    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();
    char audit[128];
    ozw_audittext("MRN0000000000001", text.c_str(), size ? data[0] % 6 : 0, "ASP1bbbb0A1B2C3D12345678", audit);
    if (std::strlen(audit) > 16 + 15 + 12 + 8 + 8 + 16) std::abort();
    zibol::fuzz::use(n);
    return 0;
}
