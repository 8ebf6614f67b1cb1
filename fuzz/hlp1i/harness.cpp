// The input is a received PDU as the transport program converted it: the
// envelope first (as long as its length field says when the input holds that
// much, else the whole input), the rest as the P2 content. ozwp1i checks both
// trees and reads the envelope; the ACT names this node as the recipient's
// but holds no ASP entry, so the call ends in the inbound P2 processor before
// anything reaches the AS interface. Nothing may be read outside the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzzsupport.h"
#include "hlnkcomn/act.h"
#include "hlnkprot/ozwp1i.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 60000) return 0;
    static unsigned char act[2048 + 512];
    std::memset(act, 0, sizeof act);
    auto* header = reinterpret_cast<ACT_HEADER*>(act);
    std::strcpy(header->name, "OZWACT");
    std::strcpy(header->localNode, "NODEB");
    header->aspOffset = header->iscOffset = 2048;
    std::strcpy(header->msgAccessList, "#");

    uint16_t stated = 0;
    std::memcpy(&stated, data, 2);
    const size_t envelopeSize = stated >= 4 && stated <= size ? stated : size;
    std::vector<unsigned char> envelope(data, data + envelopeSize);
    const uint16_t length = static_cast<uint16_t>(envelopeSize);
    std::memcpy(envelope.data(), &length, 2);
    std::vector<unsigned char> content(data + envelopeSize, data + size);
    if (content.size() >= 4) {
        const uint16_t l = static_cast<uint16_t>(content.size());
        std::memcpy(content.data(), &l, 2);
    }

    SP_PARM_AREA sp{};
    sp.spId = 5;  // ProcessPDU.Indication
    sp.act = header;
    sp.transport = 2;
    std::strcpy(sp.conversationUser, "peer");
    union {
        ERR_REPORT report;
        unsigned char room[1024];
    } r{};
    uint32_t result = 0;
    ozwp1i(&sp, reinterpret_cast<DE_PFX*>(envelope.data()),
           content.size() >= 4 ? reinterpret_cast<DE_PFX*>(content.data()) : nullptr, nullptr, &r.report, &result);
    if (result > 99) std::abort();
    zibol::fuzz::use(result);
    return 0;
}
