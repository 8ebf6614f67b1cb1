// The local half of rapibench: the put of the remote benchmark (QRXCreate, the
// network field, the text, QRXAdd) through the application API in this process.
//
//   rapilocal <count> <user> <password>     prints "local puts=<n> ms=<elapsed>"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "applapi/applapi.h"

int main(int argc, char** argv) {
    static const char kUsage[] =
        "usage: rapilocal <count> <user> <password>\n"
        "  the local half of rapibench, which starts it with the run's API user\n";
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 4) {
        std::fprintf(stderr, "rapilocal: expected a count, a user and a password\n%s", kUsage);
        return 2;
    }
    const int count = std::atoi(argv[1]);
    if (QRXSetAppl("RBLOCAL") != 0 || QRXAttach(argv[2], argv[3], "API") != 0) {
        std::printf("local attach failed\n");
        return 3;
    }
    const char text[] = "{1:F01BANKDEFFAXXX0000000000}{2:I103BANKUS33XXXXN}{4:\r\n:20:BENCH\r\n-}";
    const auto start = std::chrono::steady_clock::now();
    int done = 0;
    for (int i = 0; i < count; ++i) {
        char* buffer = nullptr;
        const int16_t net = NET_SWIFT;
        if (QRXCreate(&buffer) != 0 || QRXWriteField(FLD_MSGNET, &net) != 0) break;
        std::memcpy(buffer, text, sizeof text);
        if (QRXAdd("API_IN") != 0) break;
        ++done;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("local puts=%d ms=%ld\n", done, static_cast<long>(ms.count()));
    QRXDetach();
    return done == count ? 0 : 1;
}
