// What the REXX function packages share: their arguments read by length (an
// argument may be absent or hold zero bytes), their result string and the
// variables they set through the interpreter's variable pool.
#pragma once

#define INCL_RXSHV
#define INCL_RXFUNC
#include <rexxsaa.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace rxcall {

// Entry point results: a valid call, and an incorrect one (the interpreter
// raises its error 40 and the function sets nothing).
constexpr APIRET kValid = 0;
constexpr APIRET kIncorrect = 1;

// An argument's characters; an absent argument is empty.
inline std::string_view arg(const RXSTRING& a) {
    return a.strptr != nullptr ? std::string_view(a.strptr, a.strlength) : std::string_view();
}

// A text that can be handed on as a C string: no zero byte inside, at most
// limit characters.
inline bool plainText(const RXSTRING& a, std::size_t limit) {
    const std::string_view s = arg(a);
    return s.size() <= limit && s.find('\0') == std::string_view::npos;
}

// The name of a variable to set: present, not empty, no zero byte.
inline bool variableName(const RXSTRING& a) { return !arg(a).empty() && plainText(a, 4096); }

// The number a text begins with (after blanks, with a sign), 0 for a text that
// begins with none; limited to the range of long.
inline long number(const RXSTRING& a) {
    const std::string s(arg(a).substr(0, 64));
    errno = 0;
    char* end = nullptr;
    const long n = std::strtol(s.c_str(), &end, 10);
    return end == s.c_str() ? 0 : n;
}

// A number for a 16-bit unsigned argument: values outside 0 to 65535 become
// 65535, which no API call takes as valid.
inline unsigned short unsigned16(const RXSTRING& a) {
    const long n = number(a);
    return n < 0 || n > 65535 ? 65535 : static_cast<unsigned short>(n);
}

// The result string: the interpreter's area when the text fits it, else an
// area of the interpreter's own allocation. False when none could be had.
inline bool setResult(PRXSTRING result, std::string_view text) {
    if (result->strptr == nullptr || text.size() > result->strlength) {
        char* area = static_cast<char*>(RexxAllocateMemory(text.size() + 1));
        if (area == nullptr) {
            result->strlength = 0;
            return false;
        }
        result->strptr = area;
    }
    if (!text.empty()) std::memcpy(result->strptr, text.data(), text.size());
    result->strlength = text.size();
    return true;
}
inline bool setResult(PRXSTRING result, long value) { return setResult(result, std::to_string(value)); }

// Sets the variable (a symbol, so that compound names are resolved) and gives
// the pool's answer for it (RXSHV_OK, RXSHV_NEWV or a failure).
inline unsigned setVariable(std::string_view name, std::string_view value) {
    SHVBLOCK block{};
    block.shvnext = nullptr;
    block.shvname.strptr = const_cast<char*>(name.data());
    block.shvname.strlength = name.size();
    block.shvnamelen = name.size();
    block.shvvalue.strptr = const_cast<char*>(value.empty() ? "" : value.data());
    block.shvvalue.strlength = value.size();
    block.shvvaluelen = value.size();
    block.shvcode = RXSHV_SYSET;
    RexxVariablePool(&block);
    return block.shvret;
}
inline unsigned setVariable(std::string_view name, long value) { return setVariable(name, std::to_string(value)); }

}  // namespace rxcall
