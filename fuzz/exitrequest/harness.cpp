// The four request parsers of the client user exits over any request text
// (the input up to its first NUL, in a block of exactly its size), and the
// answer pieces over what they give: the values stay within the request and
// within the widths the exits allow for.
#include <cstdlib>
#include <cstring>
#include <string>

#include "clntxit/requests.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t n = strnlen(reinterpret_cast<const char*>(data), size);
    auto* request = static_cast<char*>(std::malloc(n + 1));
    std::memcpy(request, data, n);
    request[n] = '\0';
    std::string code, home, corr;
    zibol::fuzz::use(clntxit::currencyRequest(request));
    if (clntxit::listRequest(request, &code)) {
        if (code.size() > 11) std::abort();
        if (clntxit::prefixPattern(code).size() > 2 * code.size() + 1) std::abort();
    }
    if (clntxit::getRequest(request, &code) && code.size() > 13) std::abort();
    if (clntxit::checkRequest(request, &home, &corr) == clntxit::Check::Ok && (home.size() > 12 || corr.size() > 12))
        std::abort();
    const std::string text(request, n);
    if (clntxit::linesOf35(text.substr(0, 105), 3).size() > 105 + 4) std::abort();
    if (clntxit::nameBlock(text.substr(0, 105), text.substr(0, 35), n % 2, text.substr(0, 70)).size() > 4 * 35 + 6)
        std::abort();
    std::free(request);
    return 0;
}
