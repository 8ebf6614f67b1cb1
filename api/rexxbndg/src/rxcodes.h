// The table of the API's return codes: code, symbolic name and text, searched
// from the top; its last row, "UNKNOWN", answers every code not in it.
#pragma once

#include <cstddef>

namespace rexxbndg {

struct ReturnCode {
    unsigned long code;
    const char* name;
    const char* text;
};

const ReturnCode& returnCode(unsigned long code);
std::size_t returnCodeCount();

}  // namespace rexxbndg
