// smigen: writes the sample set of control table image files into a directory.
// Usage: smigen DIRECTORY
#include <cstdio>
#include <cstring>
#include <string>

#include "smiset.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("usage: smigen DIRECTORY\nWrites the sample set of control-table image files into DIRECTORY.\n");
        return 0;
    }
    // A word that looks like an option is never taken for the directory.
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: smigen DIRECTORY\n");
        return 2;
    }
    std::string dir = argv[1];
    if (dir.empty() || dir.back() != '/') dir += '/';
    std::string error;
    if (!smiset::writeImageSet(smiset::sampleSet(), dir, &error)) {
        std::fprintf(stderr, "smigen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
