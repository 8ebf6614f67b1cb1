// sltrcdmp: asks for the name of a trace file (without its extension), appends
// ".DAT" and prints the file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tracedump.h"

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::printf("Usage: sltrcdmp\n"
                    "Prints a RERID Avod binary trace file (such as SLENGINE.DAT or SLINKGPA.DAT), oldest\n"
                    "entry first. The program asks for the file name without its extension and\n"
                    "appends \".DAT\".\n");
        return 0;
    }
    if (argc > 1) {
        // The name is asked for, never taken from the command line.
        std::fprintf(stderr, "sltrcdmp: unknown option or argument \"%s\"\nUsage: sltrcdmp\n", argv[1]);
        return 1;
    }
    std::printf("Enter trace data set name without file extension\n");
    std::fflush(stdout);
    char word[252] = {};
    if (std::scanf("%251s", word) != 1) {
        // Standard input ended (a script, no terminal): nothing to print.
        std::fputs("sltrcdmp: no trace file name was given on standard input (the name is asked for, "
                   "as SLENGINE for SLENGINE.DAT)\n",
                   stderr);
        return TRCDUMP_ABEND;
    }
    const std::string name = std::string(word) + ".DAT";
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "Open failed on trace dataset: %s (%s)\n", std::strerror(errno), name.c_str());
        return TRCDUMP_ABEND;
    }
    const int rc = trcdump(fd, stdout, stderr);
    close(fd);
    std::fflush(stdout);
    return rc;
}
