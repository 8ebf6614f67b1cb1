// FIN message authentication over any text: the first input byte chooses the
// mode (bit 0: mode 2) and how much room the caller leaves behind the text
// (bits 1-7, 0 to 127 bytes); the rest is the message. Whatever it holds,
// fjkautp must end with one of its status codes and its result, keep the
// text length within the buffer size, and touch nothing outside the buffer.
// There is no key store here: a message that is whole ends at the key lookup.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzzsupport.h"
#include "usereqs/fjkautp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zibol::fuzz::scratchDir();
    if (size < 1 || size > 12000) return 0;
    const uint16_t mode = (data[0] & 1) ? 2 : 0;
    const size_t room = data[0] >> 1;
    const size_t length = size - 1;
    std::vector<char> buffer(length + room);
    if (length > 0) std::memcpy(buffer.data(), data + 1, length);
    uint16_t bufferSize = static_cast<uint16_t>(buffer.size());
    uint16_t textLength = static_cast<uint16_t>(length);
    int16_t status = -1;
    char messages[AUTP_MESSAGE_AREA];
    const int16_t rc = fjkautp(&bufferSize, &textLength, buffer.data(), &status, mode, messages);
    if (rc != 0 && rc != 4 && rc != 8) std::abort();
    if (status < 0 || status > 9 || status == 6) std::abort();
    if (textLength > bufferSize || textLength < length) std::abort();
    zibol::fuzz::use(static_cast<size_t>(messages[0]) + textLength);
    return 0;
}
