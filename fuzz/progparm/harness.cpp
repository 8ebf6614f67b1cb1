// The main menu's program parameter: the input is the menu's argument text.
// Whatever it holds, the program and the extra arguments are terminated within
// their fields and are parts of the input.
#include <cstdlib>
#include <cstring>
#include <string>

#include "progparm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    char program[33], extra[17];
    std::memset(program, 'x', sizeof program);
    std::memset(extra, 'x', sizeof extra);
    MenuParseProgramParm(text.c_str(), program, sizeof program, extra, sizeof extra);
    if (std::memchr(program, '\0', sizeof program) == nullptr || std::memchr(extra, '\0', sizeof extra) == nullptr)
        std::abort();
    if (text.find(program) == std::string::npos || text.find(extra) == std::string::npos) std::abort();
    return 0;
}
