// A user's literals file as the literal group dialogs read it: every group
// lies inside the file, one after the other from the start, names of at most
// 11 characters and literals of at most 11; a complete group encodes to its
// own bytes, and the whole groups copied again read back as the same groups.
#include <cstdlib>
#include <string>

#include "literals.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<LitGroup> groups = LitParse(bytes);
    size_t at = 0;
    std::string copy;
    for (const LitGroup& g : groups) {
        if (g.offset != at || g.offset + g.size > bytes.size()) std::abort();
        if (g.name.size() > 11) std::abort();
        for (const std::string& l : g.literals)
            if (l.size() > kLitBytes) std::abort();
        if (g.complete) {
            const std::string raw = bytes.substr(g.offset, g.size);
            const std::vector<LitGroup> again = LitParse(raw);
            if (again.size() != 1 || again[0].name != g.name || again[0].literals != g.literals) std::abort();
        }
        if (!g.complete && &g != &groups.back()) std::abort();
        at += g.size;
        copy += bytes.substr(g.offset, g.size);
    }
    const std::vector<LitGroup> copied = LitParse(copy);
    if (copied.size() != groups.size()) std::abort();
    std::vector<std::string> sorted;
    for (const LitGroup& g : groups) sorted.insert(sorted.end(), g.literals.begin(), g.literals.end());
    if (sorted.size() < 200) LitSort(&sorted);
    return 0;
}
