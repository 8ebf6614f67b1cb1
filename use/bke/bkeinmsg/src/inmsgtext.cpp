#include "inmsgtext.h"

#include <cstring>

long in_msg_find(const char* text, size_t length, const char* what, size_t whatLength) {
    if (whatLength == 0 || length < whatLength) return -1;
    for (size_t at = 0; at + whatLength <= length; ++at)
        if (text[at] == what[0] && std::memcmp(text + at, what, whatLength) == 0) return static_cast<long>(at);
    return -1;
}

namespace {

// The characters after a tag up to the first blank, at most 8; false when the
// tag ends the text.
bool field(const char* text, size_t length, size_t from, char out[9]) {
    std::memset(out, 0, 9);
    if (from >= length) return false;
    size_t n = 0;
    while (from + n < length && n < 8 && text[from + n] != ' ' && text[from + n] != '\0') ++n;
    std::memcpy(out, text + from, n);
    return true;
}

}  // namespace

InMsgScan in_msg_scan(const char* text, size_t length, InMsgFields* out) {
    std::memset(out, 0, sizeof *out);
    const long block = in_msg_find(text, length, "{2:", 3);
    // The type: the three characters after the direction letter.
    if (block < 0 || static_cast<size_t>(block) + 7 > length) return IN_MSG_NO_BLOCK2;
    std::memcpy(out->type, text + block + 4, 3);
    if (std::strcmp(out->type, "960") != 0 && std::strcmp(out->type, "966") != 0) return IN_MSG_OTHER_TYPE;
    const long rcv = in_msg_find(text, length, "RCV/", 4);
    if (rcv < 0) return IN_MSG_NO_RCV;
    const size_t afterRcv = static_cast<size_t>(rcv) + 4;
    if (!field(text, length, afterRcv, out->receiver)) return IN_MSG_NO_ORG;
    const long org = in_msg_find(text + afterRcv, length - afterRcv, "ORG/", 4);
    if (org < 0) return IN_MSG_NO_ORG;
    if (!field(text, length, afterRcv + static_cast<size_t>(org) + 4, out->originator)) return IN_MSG_NO_ORG;
    return IN_MSG_LISTED;
}
