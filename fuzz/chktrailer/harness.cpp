// The checksum trailer over any text: the first input byte chooses the option
// (bit 0) and how much room the caller leaves behind the text (bits 1-7, 0 to
// 127 bytes); the rest is the message. Whatever it holds, QRXChecksum must end
// with one of its codes, keep the length within the buffer, change the text
// only with success, and touch nothing outside the buffer. The API session is
// a double that is attached.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "apiauthn/apiauthn.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zibol::fuzz::scratchDir();
    if (size < 1 || size > 12000) return 0;
    const uint32_t option = data[0] & 1;
    const size_t room = data[0] >> 1;
    const size_t length = size - 1;
    std::vector<char> buffer(length + room);
    if (length > 0) std::memcpy(buffer.data(), data + 1, length);
    const std::vector<char> before = buffer;
    uint32_t textLength = static_cast<uint32_t>(length);
    const int32_t rc = QRXChecksum(static_cast<uint32_t>(buffer.size()), &textLength, buffer.data(), option);
    switch (rc) {
        case 0:
            if (textLength > buffer.size() || textLength < length) std::abort();
            break;
        case QRX_AUTH_TOO_LONG:
        case QRX_CSUM_NOT_FIN_SERVICE:
        case QRX_CSUM_DIFFERENT:
        case QRX_CSUM_MALFORMED:
            if (textLength != length || buffer != before) std::abort();
            break;
        case QRX_AUTH_BAD_OPTION:
            // Only a text that is no text at all: an empty buffer has no address.
            if (!buffer.empty()) std::abort();
            break;
        default: std::abort();
    }
    return 0;
}
