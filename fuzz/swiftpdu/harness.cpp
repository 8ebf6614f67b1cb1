// The simulated network's reading of a DAT's upper-layer PDU (EBCDIC, as it
// comes from the wire) and its answers built from what it read: whatever the
// request holds, every answer keeps its length, so that each field stays at
// its position, and nothing is read past the input.
#include <cstdlib>
#include <string>

#include "swiftpdu.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    std::string text;
    swiftsim::Request r;
    if (!swiftsim::readDat(data, size, text, r)) return 0;
    static const struct {
        const char* service;
        size_t length;
    } answers[] = {{"22", 128}, {"42", 102}, {"23", 204}, {"43", 119}, {"25", 102}, {"26", 102},
                   {"13", 34},  {"12", 43},  {"14", 32},  {"15", 32}};
    for (const auto& a : answers) {
        const std::string answer = swiftsim::composeAnswer(a.service, r, {}, "0123456789ABCDEF");
        if (answer.size() != a.length || answer.compare(4, 2, a.service) != 0) std::abort();
    }
    return 0;
}
