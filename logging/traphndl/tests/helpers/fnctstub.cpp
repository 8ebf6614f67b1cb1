// Test stand-in for the function trace library: its dump entry writes a fixed
// list of two active functions into the given file descriptor.
#include <cstring>

#include <unistd.h>

extern "C" __attribute__((visibility("default"))) void callDumpTraceStackToTrapFile(int fd) {
    const char text[] =
        "\r\n--------Start Dumping Function Trace Entries after ERROR at Date/Time: 01.02.25/03:04:05\r\n"
        "COMPONENT[ZUSYS] TID[1] NL[2] FUNCTION[inner] SOURCE[stub.cpp] LINE[20] at: 03:04:05:006\r\n"
        "COMPONENT[ZUSYS] TID[1] NL[1] FUNCTION[outer] SOURCE[stub.cpp] LINE[10] at: 03:04:05:001\r\n"
        "--------Finish Dumping Function Trace Entries after ERROR-------------\r\n";
    ssize_t n = write(fd, text, sizeof(text) - 1);
    (void)n;
}
