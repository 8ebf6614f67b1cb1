// The switches of bkdumper: /O:<own destination>, /C:<correspondent
// destination>, /K, /? and /H, each with "/" or "-" and a letter of either case.
#include "dumpargs.h"

#include <cctype>
#include <cstring>

namespace {

// "X:" followed by exactly 8 characters: the destination, upper-cased.
bool destination(const char* arg, std::string* out) {
    // Eleven is the switch character, the letter and the colon plus 8: "/O:JUXCDEFF" is 3 + 8. The
    // length is tested first, so arg[2] is not read past the end of a short argument.
    if (std::strlen(arg) != 11 || arg[2] != ':') return false;
    out->clear();
    for (int i = 3; i < 11; ++i) out->push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(arg[i]))));
    return true;
}

}  // namespace

// Runs backwards, so when a switch is repeated the leftmost one has the last word, and a faulty
// leftmost one clears the value that a later one had set.
DumpArgs parseDumpArgs(int argc, char** argv, FILE* err) {
    DumpArgs a;
    for (int i = argc - 1; i >= 1; --i) {
        const char* arg = argv[i];
        // Compared in full before the "--" test, which would take it for an unknown option. Both
        // stand before the switch, where a second "-" would be passed over like another letter.
        if (std::strcmp(arg, "--help") == 0) {
            a.help = true;
            continue;
        }
        if (std::strncmp(arg, "--", 2) == 0) {
            a.unknown = arg;
            continue;
        }
        if (arg[0] != '/' && arg[0] != '-') break;
        switch (std::toupper(static_cast<unsigned char>(arg[1]))) {
            case 'O':
                // Set before the check, so that a faulty destination can be told from a missing
                // one.
                a.ownGiven = true;
                if (!destination(arg, &a.own)) {
                    a.own.clear();
                    std::fputs("Incorrect own destination\n", err);
                }
                break;
            case 'C':
                if (!destination(arg, &a.cor)) {
                    a.cor.clear();
                    std::fputs("Incorrect correspondent destination\n", err);
                }
                break;
            // The rest of the argument is not looked at: "/keys" counts as /K.
            case 'K': a.keys = true; break;
            case '?':
            case 'H': a.help = true; break;
            default: break;  // other letters are passed over
        }
    }
    return a;
}

void printDumpUsage(FILE* out) {
    std::fputs("\nZIBOL Maintenance tool to display bilateral key information\n\n", out);
    std::fputs("Usage:\n\n", out);
    std::fprintf(out, "%s [/O:<own destination> /C:<cor destination>] [/K] [/?]\n", "bkdumper");
    std::fputs("where:    /O - specifies the own destination\n", out);
    std::fputs("          /C - specifies the correspondent destination\n", out);
    std::fputs("          /K - prints the ciphered keys too (an output file is made readable by you only)\n", out);
    std::fputs("          /? - Displays this help screen\n\n", out);
    std::fputs("You can save the output by redirection to a file keys.out\n", out);
    std::fputs(" for example:\n\n", out);
    std::fprintf(out, " %s /O:JUXCDEFF /C:JUXADEFF >keys.out\n\n", "bkdumper");
}
