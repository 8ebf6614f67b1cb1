// Prints the display address of the logged-on users program for each pair of
// arguments (logon kind, host address): "[<address>] kind=<line kind>".
#include <cstdio>
#include <cstdlib>

#include "lgdlines.h"

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; i += 2) {
        int32_t kind = -1;
        std::string shown = LgdDisplayAddress(std::atoi(argv[i]), argv[i + 1], &kind);
        std::printf("[%s] kind=%d\n", shown.c_str(), kind);
    }
    return 0;
}
