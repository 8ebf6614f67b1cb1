// The card reader frame's parsing of a received record: the input is what the
// reader or the remote card reader server sent. The parse must end with 0 or
// 12, read nothing outside the characters received, and a parsed record's
// data must lie within them.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzzsupport.h"
#include "usereqs/cardframe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > CARD_AREA_SIZE) return 0;
    std::vector<char> buffer(data, data + size);
    card_rec_s card{};
    card.serial_length = static_cast<int16_t>(size);
    const int16_t rc = set_struc_rec(buffer.data(), &card);
    if (rc != 0 && rc != CARD_RC_UNPARSEABLE) std::abort();
    if (rc == 0) {
        const char* first = reinterpret_cast<const char*>(card.data);
        if (first < buffer.data() || first + card.data_length > buffer.data() + size) std::abort();
        calc_lrc(&card);
    }
    return 0;
}
