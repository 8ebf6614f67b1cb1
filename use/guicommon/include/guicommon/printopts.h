// The print options record of the ZOV programs that print their lists: the
// main window, the mode (1 whole list, 2 selected lines, 0 one entry), the
// include flags of the printout's items (1 = include) and the open print file.
// Allocated at the program's start, it keeps the operator's last choice from
// one printout to the next.
#pragma once

#include <cstdint>
#include <cstdio>

#include "guikit/guikit.h"

struct ZovPrintOptions {
    GkWin window;
    int16_t mode;
    int16_t flags[16];
    std::FILE* file;
};

// A record from the kit's memory with every flag set to 1, or null.
ZovPrintOptions* zov_print_options_alloc();
void zov_print_options_free(ZovPrintOptions* options);
