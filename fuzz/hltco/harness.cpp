// A partner's answer to a confirmation request as the outbound TCP/IP
// transport takes it: the length from its first five bytes, then, when that
// length is one the transport reads on and the input holds it, the report
// converted and judged. Nothing may be read outside the input or the receive
// buffer, and only lengths of 5 to 4096 may be taken.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hlnkprot/ozwtco.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const int32_t length = ozwTcoAnswerLength(data);
    if (length != 0 && length != -1 && (length < 5 || length > 4096)) std::abort();
    if (length <= 0 || static_cast<size_t>(length) > size) return 0;
    // The transport's own buffers: exactly the answer's bytes are valid.
    std::vector<unsigned char> wire(data, data + length);
    std::vector<unsigned char> host(4096);
    ozwTcoTakeReport(wire.data(), static_cast<uint32_t>(length), host.data());
    return 0;
}
