// The message file of the sample loader, as any program may have written it:
// records are read as the loader reads them until the end or a refusal; each
// text stays within the limit and within the file, and written again each
// record gives back its own bytes.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzzsupport.h"
#include "msgfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (file == nullptr) return 0;
    std::string text;
    size_t consumed = 0;
    for (;;) {
        const apisampl::RecordResult r = apisampl::readMessageRecord(file, &text);
        if (r != apisampl::RecordResult::Record) break;
        if (text.size() > apisampl::kMaxMessageText) std::abort();
        consumed += 4 + text.size();
        if (consumed > size) std::abort();
        char* copy = nullptr;
        size_t copySize = 0;
        std::FILE* out = open_memstream(&copy, &copySize);
        bool lengthFailed = false;
        if (out == nullptr) break;
        if (!apisampl::writeMessageRecord(out, text.data(), static_cast<uint32_t>(text.size()), &lengthFailed))
            std::abort();
        std::fclose(out);
        if (copySize != 4 + text.size() || std::string(copy, copySize) != std::string(
                reinterpret_cast<const char*>(data) + consumed - copySize, copySize))
            std::abort();
        std::free(copy);
        zibol::fuzz::use(text.size());
    }
    std::fclose(file);
    return 0;
}
