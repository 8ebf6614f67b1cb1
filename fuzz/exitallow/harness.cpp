// The allow list of exit libraries over any file: the first line of the
// input names the library and the exit asked for ("lib exit"), the rest is
// the file, handed over in a block of exactly its size (no terminator). A
// library or exit that the file does not hold as a word is never allowed.
#include <cstdlib>
#include <cstring>
#include <string>

#include "clmsgapi/clmsgapi.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const char* eol = static_cast<const char*>(std::memchr(text, '\n', size));
    const std::string ask(text, eol ? static_cast<size_t>(eol - text) : size);
    const size_t blank = ask.find(' ');
    const std::string library = ask.substr(0, blank), exit = blank == std::string::npos ? "" : ask.substr(blank + 1);
    const size_t rest = eol ? size - static_cast<size_t>(eol + 1 - text) : 0;
    auto* file = static_cast<char*>(std::malloc(rest ? rest : 1));
    if (rest) std::memcpy(file, eol + 1, rest);
    const bool allowed = mcaExitAllowed(file, rest, library.c_str(), exit.c_str());
    const std::string all(file, rest);
    if (allowed && (library.empty() || exit.empty() || all.find(library) == std::string::npos ||
                    all.find(exit) == std::string::npos))
        std::abort();
    zibol::fuzz::use(allowed);
    std::free(file);
    return 0;
}
