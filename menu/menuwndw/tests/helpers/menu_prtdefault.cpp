// Prints the user's default printer as the printing library reads it
// (p_GetPrtDefault), or "<none>".
#include <cstdio>

#include "prtlibry/prtlibry.h"

int main() {
    const char* printer = p_GetPrtDefault();
    std::printf("%s\n", printer != nullptr ? printer : "<none>");
    return 0;
}
