// The program parameter of the main menu (see progparm.h).
#include "progparm.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Changes byte for byte, so the copy keeps the length of the text and a position found in it holds
// in the original too.
std::string upper(const std::string& text) {
    std::string out = text;
    // The cast to unsigned char keeps bytes above 127 from reaching toupper as negative values,
    // for which it is undefined.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

void MenuParseProgramParm(const char* arguments, char* program, size_t programSize, char* extra, size_t extraSize) {
    if (programSize > 0) program[0] = '\0';
    if (extraSize > 0) extra[0] = '\0';
    if (arguments == nullptr) return;
    const std::string text = arguments;
    const std::string big = upper(text);
    std::string kept;
    bool found = false;
    for (const char* marker : {"/PROGRAMPARM=(", "-PROGRAMPARM=("}) {
        size_t at = big.find(marker);
        if (at == std::string::npos) continue;
        // The cut is made in the unchanged text, so names and arguments keep their case.
        kept = text.substr(at + std::strlen(marker));
        found = true;
    }
    if (!found) return;
    // "/programparm=(abc,x y)" leaves "abc,x y)": comma 3, close 7, so program "abc" and extra "x
    // y" (7 - 3 - 1 = 3 characters).
    size_t comma = kept.find(',');
    if (comma == std::string::npos || comma == 0) return;
    std::snprintf(program, programSize, "%s", kept.substr(0, comma).c_str());
    size_t close = kept.find(')', comma + 1);
    if (close != std::string::npos && close > comma + 1)
        std::snprintf(extra, extraSize, "%s", kept.substr(comma + 1, close - comma - 1).c_str());
}
