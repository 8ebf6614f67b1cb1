// The input is a partner's status report as the AS interface holds it: the
// first byte chooses the network of the waiting message, then come up to
// eight report data elements (a 16-bit length and the data, each cut to what
// is left) and the rest is the waiting message's text. The report data are
// returned into the message, the text is taken apart for a report of its own
// and the acknowledgement is judged. Nothing may be read outside the input,
// the text must stay within its room and keep its length right.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzzsupport.h"
#include "hlnksvc/hlnksvc.h"
#include "qmanager/qmgtbuf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const int16_t networks[] = {2, 3, 4, 0};
    auto msg = std::make_unique<QMGTBUF>();
    msg->netw = networks[data[0] % 4];
    const int count = (data[0] >> 2) % (OZW_SR_DATA_MAX + 1);
    size_t at = 1;
    unsigned char* list[OZW_SR_DATA_MAX] = {};
    for (int i = 0; i < count && at + 2 <= size; ++i) {
        size_t n = static_cast<size_t>(data[at] << 8 | data[at + 1]);
        at += 2;
        if (n > size - at) n = size - at;
        // Each element in a block of exactly its size, so a read past it is caught.
        list[i] = static_cast<unsigned char*>(std::malloc(n + 4));
        const uint16_t length = static_cast<uint16_t>(n + 4), id = 0x9503;
        std::memcpy(list[i], &length, 2);
        std::memcpy(list[i] + 2, &id, 2);
        std::memcpy(list[i] + 4, data + at, n);
        at += n;
    }
    const size_t textLength = std::min(size - at, sizeof msg->text);
    std::memcpy(msg->text, data + at, textLength);
    msg->length = static_cast<uint16_t>(textLength);

    const int32_t rc = OZWIncomingSR(msg.get(), list, "ASPB1bbb0A1B2C3D12345678");
    if (rc != 0 && rc != 8 && rc != 12 && rc != -3000) std::abort();
    if (msg->length > sizeof msg->text || strnlen(msg->ack, sizeof msg->ack) == sizeof msg->ack) std::abort();
    zibol::fuzz::use(std::strlen(LogStringFromReportData(list)));
    for (auto* e : list) std::free(e);

    unsigned char* own[OZW_SR_DATA_MAX] = {};
    const int32_t gen = OZWGenerateSR(msg.get(), own);
    if (gen != 0 && gen != 4 && gen != 8) std::abort();
    for (int i = 0; i < OZW_SR_DATA_MAX && own[i] != nullptr; ++i) {
        uint16_t length = 0;
        std::memcpy(&length, own[i], 2);
        if (length < 4 || length - 4u > sizeof msg->text + sizeof msg->ack) std::abort();
    }
    for (auto* e : own) std::free(e);

    char ack[sizeof msg->ack + 1] = {};
    std::memcpy(ack, msg->ack, sizeof msg->ack);
    char verdict = 0;
    const char* code = ExtractSwiftAckNak(ack, &verdict);
    if (std::strcmp(code, "00") != 0 && std::strcmp(code, "08") != 0) std::abort();
    return 0;
}
