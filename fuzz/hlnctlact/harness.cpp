// The input is an ACT: the first byte gives the number of ASP entries (low
// two bits) and of ISC entries (the next two), the rest fills the header and
// the entries in their order (what is left over stays zero). The section
// offsets and counts are made to fit the image, as the daemon sizes the
// segment; every other byte is the input's. Every display, analysis and the
// export run over it; nothing may be read outside the image.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "fuzzsupport.h"
#include "hlnkcomn/act.h"
#include "hlnshow.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The views print; only that they finish counts here.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int asps = data[0] & 3, iscs = (data[0] >> 2) & 3;
    const size_t total = OZW_ACT_HEADER_SIZE + OZW_ACT_ENTRY_SIZE * static_cast<size_t>(asps + iscs);
    // Exactly the image's size, so that a read past it is caught.
    std::unique_ptr<unsigned char[]> image(new unsigned char[total]());
    std::memcpy(image.get(), data + 1, std::min(size - 1, total));
    auto* act = reinterpret_cast<ACT_HEADER*>(image.get());
    act->aspOffset = OZW_ACT_HEADER_SIZE;
    act->iscOffset = OZW_ACT_HEADER_SIZE + OZW_ACT_ENTRY_SIZE * static_cast<uint32_t>(asps);
    act->aspCount = static_cast<uint16_t>(asps);
    act->iscCount = static_cast<uint16_t>(iscs);

    hlnshow::headerParameters(act);
    hlnshow::headerStatus(act);
    hlnshow::daemonTrace(act);
    hlnshow::scan(act);
    hlnshow::unsolicited(act);
    for (int i = 0; i < asps; ++i) {
        const ACT_ASP_ENTRY* a = ozwAspAt(act, i);
        hlnshow::aspParameters(act, a);
        hlnshow::aspStatus(act, a);
        hlnshow::sending(act, a);
        hlnshow::receiving(act, a);
    }
    for (int i = 0; i < iscs; ++i) {
        const ACT_ISC_ENTRY* c = ozwIscAt(act, i);
        hlnshow::iscParameters(act, c);
        hlnshow::iscStatus(act, c);
        hlnshow::routing(act, c);
        hlnshow::inbound(act, c);
    }
    // The daemon's texts as the two parameters of a code explanation.
    char first[9] = {}, second[9] = {};
    std::memcpy(first, act->activity[0].text, 8);
    std::memcpy(second, act->activity[1].text, 8);
    hlnshow::explainCode(first, second);
    static const std::string file = zibol::fuzz::scratchDir() + "/ozwact.cfg";
    hlnshow::exportConfiguration(act, file.c_str());
    std::fflush(stdout);
    return 0;
}
