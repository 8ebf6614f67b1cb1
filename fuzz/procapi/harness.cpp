// The message processing library's readers of outside input and the format
// process client's check of an answer record. The first byte selects: 0 a
// rule table text (read, written into a storage, looked up), 1 a FIN message
// text (mapped, checked and printed against a small rule storage), 2 an answer
// record as it arrives from "FMSGOUTPUT" (with the count read in its length word).
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "gxtcore.h"
#include "mpfrmttr/fmtpipe.h"

namespace {

const std::vector<char>& sampleStorage() {
    static std::vector<char> storage = [] {
        GxtRules rules;
        std::string why;
        GxtParseRules("FIELD 20 Reference\nFIELD 59 Beneficiary\nMANDATORY 103 20 59\n", &rules, &why);
        std::vector<char> s(GxtStorageSize(rules));
        GxtWriteStorage(rules, s.data(), "sem", "t.mrt");
        return s;
    }();
    return storage;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int selector = data[0] % 3;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    if (selector == 0) {
        GxtRules rules;
        std::string why;
        if (!GxtParseRules(input, &rules, &why)) return 0;
        std::vector<char> storage(GxtStorageSize(rules));
        GxtWriteStorage(rules, storage.data(), "sem", "t.mrt");
        if (!GxtCheckStorage(storage.data(), storage.size())) std::abort();
        for (const GxtFieldEntry& f : rules.fields)
            zibol::fuzz::use(GxtFieldName(storage.data(), std::string_view(f.tag, strnlen(f.tag, GXT_TAG_SIZE))).size());
        for (const GxtRuleEntry& r : rules.rules)
            if (GxtMandatoryTags(storage.data(), std::string_view(r.messageType, 3)).size() != r.tagCount) std::abort();
    } else if (selector == 1) {
        GxtFinMessage m;
        std::string why;
        if (!GxtParseFin(input, &m, &why)) {
            if (why.empty()) std::abort();
            return 0;
        }
        const void* storage = sampleStorage().data();
        zibol::fuzz::use(GxtCheckFin(storage, m).size());
        zibol::fuzz::use(GxtPrintFin(storage, m, "Q", "T", "w").size());
    } else {
        static FmtAnswer answer;
        std::memset(&answer, 0, sizeof answer);
        const size_t n = input.size() < sizeof answer ? input.size() : sizeof answer;
        std::memcpy(&answer, input.data(), n);
        answer.length = n >= 4 ? static_cast<int32_t>(n - 4) : 0;
        if (FmtAnswerSound(answer) &&
            (answer.textLength > answer.length - 17 || answer.text[answer.textLength] != '\0'))
            std::abort();
    }
    return 0;
}
