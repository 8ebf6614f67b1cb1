// One logical record as hlapin receives it from an allocator: the length
// check and the conversion into host form, and for a message heading the body
// part heading behind it. Nothing may be read outside the record.
#include <cstdint>
#include <cstring>
#include <vector>

#include "apinrecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 32767) return 0;
    std::vector<unsigned char> raw(data, data + size);
    std::vector<unsigned char> segment(size + 1);
    uint32_t reason = 0;
    if (apinTakeRecord(raw.data(), static_cast<long>(size), segment.data(), &reason) != 0) return 0;
    uint16_t ll = 0, id = 0;
    std::memcpy(&ll, segment.data(), 2);
    std::memcpy(&id, segment.data() + 2, 2);
    if (id == 0x0120) {
        unsigned char heading[12];
        uint32_t bodyLength = 0;
        apinTakeHeading(raw.data(), static_cast<long>(size), ll, heading, &bodyLength);
    }
    return 0;
}
