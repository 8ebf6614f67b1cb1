// Test helper: opens the local card reader port COM1 through readrapi (9600 bps,
// 8 data bits, no parity, one stop bit, or the speed and the three line
// parameters given as arguments), reports "opened <rc>", waits for a line on
// standard input, closes the port and reports "closed <rc>".
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "readrapi/readrapi.h"

int main(int argc, char** argv) {
    char text[CR_ERROR_TEXT_SIZE] = {};
    unsigned char params[4] = {8, 0, 0, 0};
    unsigned short speed = 9600;
    if (argc == 5) {
        speed = static_cast<unsigned short>(std::atoi(argv[1]));
        for (int i = 0; i < 3; ++i) params[i] = static_cast<unsigned char>(std::atoi(argv[2 + i]));
    }
    short rc = init_cr("", 0, 1, speed, params, text);
    std::printf("opened %d\n", rc);
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    rc = close_cr(0, 1, text);
    std::printf("closed %d\n", rc);
    std::fflush(stdout);
    return 0;
}
