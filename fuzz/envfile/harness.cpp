// The stored environment file of envsetup: the input up to the first zero
// byte is the entry to remove, the rest the file's text. Every line is looked
// up by its name and its value loses the entry: the result is never longer
// and holds the entry nowhere as a whole entry.
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "envsetup/envfile.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const void* zero = std::memchr(data, 0, size);
    const size_t split = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - data) : 0;
    const std::string entry(text, split);
    const std::string file(text + (zero ? split + 1 : 0), size - (zero ? split + 1 : 0));
    std::vector<std::string> lines;
    std::istringstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    for (const std::string& line : lines) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        const std::string name = line.substr(0, eq);
        const long at = EnvFindLine(lines, name);
        if (at < 0 || lines[static_cast<size_t>(at)].compare(0, eq + 1, line, 0, eq + 1) != 0) std::abort();
        const std::string value = line.substr(eq + 1);
        const std::string left = EnvRemoveEntry(value, entry);
        if (left.size() > value.size()) std::abort();
        if (!entry.empty() && EnvRemoveEntry(left, entry) != left) std::abort();
        zibol::fuzz::use(left.size());
    }
    return 0;
}
