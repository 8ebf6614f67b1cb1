// The scans of an incoming MT 960 or MT 966 text as bkeinmsg reads it from a
// queue message (the list's fields, field 79 of the details, field 91G of
// the discontinued keys): any bytes, of any length up to a queue message's
// text. The input is copied to a buffer of exactly its size, so that a read
// past the text length is caught; what is found must be a listed type and
// fields of at most 8 characters without a blank, rows of at most 70
// characters, at most 6 keys of at most 16.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "inmsgtext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 28000) return 0;
    std::unique_ptr<char[]> text(new char[size ? size : 1]);
    std::memcpy(text.get(), data, size);
    for (const std::string& row : in_msg_preag_rows(text.get(), size))
        if (row.size() > 70 && row[0] != '*') std::abort();
    const InMsgKeys keys = in_msg_disc_keys(text.get(), size);
    if (keys.rows.size() > 6 || (!keys.reason.empty() && !keys.rows.empty())) std::abort();
    for (const std::string& key : keys.rows)
        if (key.size() > 16) std::abort();
    InMsgFields f;
    if (in_msg_scan(text.get(), size, &f) != IN_MSG_LISTED) return 0;
    if (std::strcmp(f.type, "960") != 0 && std::strcmp(f.type, "966") != 0) std::abort();
    for (const char* field : {f.receiver, f.originator})
        if (strnlen(field, 9) > 8 || std::strchr(field, ' ') != nullptr) std::abort();
    return 0;
}
