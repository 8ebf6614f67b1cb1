// Test child: proc_starter <report file> <program> <argument text> <linger ms>
// Starts program through QRXProcess::start, reports "RC=<rc> CHILD=<pid>" in
// the report file (complete when it appears) and stays alive linger ms.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "osfacet/process.h"

int main(int argc, char** argv) {
    if (argc < 5) return 99;
    QRXProcess p;
    long rc = p.start(argv[2], argv[3], nullptr, 0);
    std::string tmp = std::string(argv[1]) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f) return 98;
    std::fprintf(f, "RC=%ld CHILD=%ld\n", rc, p.getChildPid());
    std::fclose(f);
    std::rename(tmp.c_str(), argv[1]);
    usleep(static_cast<useconds_t>(std::atol(argv[4])) * 1000);
    return 0;
}
