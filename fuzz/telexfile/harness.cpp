// The keyword file of the sample telex loader as an operator writes it: the
// reader walks it telex by telex as the loader does (skipping the rest of a
// telex whose tags failed) and must end at the end of the file, with every
// value within its field and every refusal naming a tag of at most 10
// characters.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzzsupport.h"
#include "tlxfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (file == nullptr) return 0;
    apisampl::TelexReader reader(file);
    // Each telex consumes at least one byte, or reaches the end.
    size_t telexes = 0;
    for (bool stop = false; !reader.atEnd() && !stop; ++telexes) {
        if (telexes > size + 1) std::abort();
        TXHEADER header;
        std::memset(&header, 0, sizeof header);
        std::string text;
        apisampl::TelexResult r = reader.readTelex(&header, &text);
        if (text.size() > apisampl::kMaxTelexText || reader.tag().size() > 10) std::abort();
        // The record's spare fields are never written, and every field keeps its terminator.
        if (header.note[64] != '\0' || header.sender_addr0[35] != '\0' || header.spare_1[0] != '\0') std::abort();
        if (r == apisampl::TelexResult::TooLong) stop = true;
        else if (r != apisampl::TelexResult::Done) reader.skipToNextTelex();
        zibol::fuzz::use(text.size() + header.sender_addr0[0]);
    }
    std::fclose(file);
    return 0;
}
