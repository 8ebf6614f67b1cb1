// The paper table file of the operating program (installation data an
// installer writes): any text is either taken whole, with every row's two keys
// within 0 to 9999, or refused.
#include <cstdlib>
#include <string>

#include "slinkop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int rand[PAPER_TABLE_ROWS], resp[PAPER_TABLE_ROWS];
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!parse_paper_table(text, rand, resp)) return 0;
    for (int i = 0; i < PAPER_TABLE_ROWS; ++i)
        if (rand[i] < 0 || rand[i] > 9999 || resp[i] < 0 || resp[i] > 9999) std::abort();
    return 0;
}
