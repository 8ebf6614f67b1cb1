// The input is a P2 PDU in host byte order as the inbound P1 processor hands
// it up, followed by the body: the PDU is as long as its length field says
// when the input holds that much, else the whole input (its length field set
// to that size, as the transport read exactly that much). ozwp2i checks the
// tree, reads it into the heading or status report form and runs the text
// security of an ASP that asks for authentication. The ACT names no ASP
// entry, so the call ends before the AS interface: nothing may be read outside
// the input, and the result must be one of the layer's codes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzzsupport.h"
#include "hlnkcomn/act.h"
#include "hlnkprot/ozwp2i.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 60000) return 0;
    static unsigned char act[2048 + 512];
    std::memset(act, 0, sizeof act);
    auto* header = reinterpret_cast<ACT_HEADER*>(act);
    auto* asp = reinterpret_cast<ACT_ASP_ENTRY*>(act + 2048);
    std::strcpy(header->name, "OZWACT");
    header->aspOffset = 2048;
    header->aspCount = 0;  // the call ends with 10 after the reading
    std::strcpy(header->msgAccessList, "#");
    std::strcpy(asp->localAsp, "ASPB1");
    std::strcpy(asp->keyModifier, "KEY");
    asp->authenticate = data[size - 1] & 1;

    // The PDU in a block of exactly its size, the body in one of its own.
    uint16_t stated = 0;
    std::memcpy(&stated, data, 2);
    const size_t pduSize = stated >= 4 && stated <= size ? stated : size;
    std::vector<unsigned char> pdu(data, data + pduSize);
    const uint16_t length = static_cast<uint16_t>(pduSize);
    std::memcpy(pdu.data(), &length, 2);
    std::vector<unsigned char> record(8 + (size - pduSize));
    const uint32_t capacity = static_cast<uint32_t>(record.size()), used = static_cast<uint32_t>(size - pduSize + 4);
    std::memcpy(record.data(), &capacity, 4);
    std::memcpy(record.data() + 4, &used, 4);
    if (size > pduSize) std::memcpy(record.data() + 8, data + pduSize, size - pduSize);
    PDU_BPD body{sizeof(PDU_BPD), static_cast<uint16_t>(0x8122 + (data[0] & 0x15)), record.data()};

    SP_PARM_AREA sp{};
    P1_PARM_AREA p1{};
    sp.spId = 7;  // DELIVER.Indication
    sp.act = header;
    sp.localAsp = asp;
    std::strcpy(sp.conversationUser, "peer");
    std::strcpy(p1.recipAsp, "ASPB1");
    union {
        ERR_REPORT report;
        unsigned char room[1024];
    } r{};
    uint32_t result = 0;
    ozwp2i(&sp, &p1, reinterpret_cast<DE_PFX*>(pdu.data()), &body, &r.report, &result);
    if (result == 0 || result > 99) std::abort();
    zibol::fuzz::use(result);
    return 0;
}
