// One PDU in network byte order as a partner sends it, handed over the way a
// receiver does: converted to host order, checked, and then read: every child
// by the text and code readers, the conversation security of a probe by the
// CSI reader. The same bytes are also expanded as a compressed body. Every
// step must end with success or one of its codes (60 to 66), read nothing
// outside the buffer, and the CSI reader must leave terminated outputs.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzzsupport.h"
#include "hlnkcomn/pdu.h"
#include "hlnkcomn/probe.h"

namespace {

bool elementCode(uint16_t rc) { return rc == 0 || (rc >= 60 && rc <= 66); }

uint16_t lengthOf(const unsigned char* e) {
    uint16_t v;
    std::memcpy(&v, e, 2);
    return v;
}

void readChildren(const unsigned char* parent, int level) {
    char text[1025];
    unsigned char code;
    // Walk every child whatever its id, as the layers do by the ids they expect.
    const unsigned char* end = parent + lengthOf(parent);
    for (const unsigned char* c = parent + 4; c + 4 <= end && lengthOf(c) >= 4 && c + lengthOf(c) <= end;
         c += lengthOf(c)) {
        uint16_t id;
        std::memcpy(&id, c + 2, 2);
        ozwgds(text, parent, id, 0, 1);
        if (std::strlen(text) > 1024) std::abort();
        ozwgxc(&code, parent, id, 0, 1);
        for (DE_PFX* same = ozwlde(parent, id); same; same = ozwldn(parent, same, id)) {
        }
        if (id == OZW_ID_CSI || id == OZW_ID_NEW_CSI) {
            char user[9], password[9];
            uint16_t rc = ozwRcsi(c, "", user, password, nullptr);
            if (!elementCode(rc) || std::memchr(user, 0, 9) == nullptr || std::memchr(password, 0, 9) == nullptr)
                std::abort();
        }
        if ((id & 0x8000) == 0 && level < 3) readChildren(c, level + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 40000) return 0;
    // The receiver reads as many bytes as the first prefix announces.
    const size_t announced = static_cast<size_t>(data[0]) << 8 | data[1];
    if (announced <= size && announced >= 4) {
        std::vector<unsigned char> wire(data, data + announced);
        std::vector<unsigned char> host(announced);
        uint16_t rc = ozwcvi(wire.data(), host.data(), nullptr);
        if (!elementCode(rc)) std::abort();
        if (rc == 0) {
            rc = ozwcde(host.data(), nullptr);
            if (!elementCode(rc)) std::abort();
            if (rc == 0) {
                readChildren(host.data(), 1);
                std::vector<unsigned char> again(announced);
                if (ozwcvo(host.data(), again.data(), nullptr) != 0 || again != wire) std::abort();
            }
        }
    }
    std::vector<unsigned char> compressed(data, data + (size > 65535 ? 65535 : size));
    std::vector<unsigned char> plain(4096);
    CX_PL pl{plain.data(), static_cast<uint16_t>(plain.size()), compressed.data(),
             static_cast<uint16_t>(compressed.size()), nullptr, nullptr};
    ozwcxd(&pl);
    if (pl.plainLength > plain.size()) std::abort();
    return 0;
}
