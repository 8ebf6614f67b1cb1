// Test child: proc_child <report file> <exit> [sleep ms] [more arguments...]
// Writes "QRX_PPID" and its argument vector into the report file (complete
// when it appears), sleeps, then exits with <exit> or, for "sig<N>", raises N.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) return 99;
    std::string tmp = std::string(argv[1]) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f) return 98;
    const char* ppid = std::getenv("QRX_PPID");
    std::fprintf(f, "PPID=%s\nARGC=%d\n", ppid ? ppid : "(unset)", argc);
    for (int i = 0; i < argc; ++i) std::fprintf(f, "ARG%d=[%s]\n", i, argv[i]);
    std::fclose(f);
    std::rename(tmp.c_str(), argv[1]);
    if (argc > 3) usleep(static_cast<useconds_t>(std::atol(argv[3])) * 1000);
    if (std::strncmp(argv[2], "sig", 3) == 0) {
        signal(std::atoi(argv[2] + 3), SIG_DFL);
        raise(std::atoi(argv[2] + 3));
        return 97;
    }
    return std::atoi(argv[2]);
}
