// GNU-style short-option parser on the C library's optarg/optind/opterr/optopt.
// Non-options met on the way are collected in a block that moves behind each
// option processed, so that at the end all options come first and optind points
// at the first non-option.
#include "cpconvr/qrxgetopt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

enum class Ordering { Permute, RequireOrder, ReturnInOrder };

struct ScanState {
    bool initialized = false;
    char** argv = nullptr;
    const char* nextChar = nullptr;  // rest of the option cluster being read
    int firstNonopt = 1;             // the block [firstNonopt, lastNonopt) of skipped non-options
    int lastNonopt = 1;
};

ScanState scan;

bool isNonOption(const char* arg) { return arg[0] != '-' || arg[1] == '\0'; }

// Moves the options processed since the block of skipped non-options in front of it.
void moveNonoptionsBehind(char** argv) {
    std::rotate(argv + scan.firstNonopt, argv + scan.lastNonopt, argv + optind);
    scan.firstNonopt += optind - scan.lastNonopt;
    scan.lastNonopt = optind;
}

}  // namespace

int QRXGetopt(int argc, char** argv, const char* options) {
    if (!options) options = "";
    optarg = nullptr;
    if (optind == 0 || !scan.initialized || scan.argv != argv) {
        if (optind == 0) optind = 1;
        scan = ScanState{};
        scan.initialized = true;
        scan.argv = argv;
        scan.firstNonopt = scan.lastNonopt = optind;
    }

    Ordering ordering = Ordering::Permute;
    if (*options == '+') {
        ordering = Ordering::RequireOrder;
        ++options;
    } else if (*options == '-') {
        ordering = Ordering::ReturnInOrder;
        ++options;
    }
    const bool colonMode = *options == ':';
    const bool printErrors = opterr != 0 && !colonMode;

    if (!scan.nextChar || *scan.nextChar == '\0') {
        // The caller may have moved optind back.
        if (scan.lastNonopt > optind) scan.lastNonopt = optind;
        if (scan.firstNonopt > optind) scan.firstNonopt = optind;

        if (ordering == Ordering::Permute) {
            if (scan.firstNonopt != scan.lastNonopt && scan.lastNonopt != optind)
                moveNonoptionsBehind(argv);
            else if (scan.lastNonopt != optind)
                scan.firstNonopt = optind;
            while (optind < argc && isNonOption(argv[optind])) ++optind;
            scan.lastNonopt = optind;
        }

        if (optind != argc && strcmp(argv[optind], "--") == 0) {
            ++optind;
            if (scan.firstNonopt != scan.lastNonopt && scan.lastNonopt != optind)
                moveNonoptionsBehind(argv);
            else if (scan.firstNonopt == scan.lastNonopt)
                scan.firstNonopt = optind;
            scan.lastNonopt = argc;
            optind = argc;
        }

        if (optind >= argc) {
            if (scan.firstNonopt != scan.lastNonopt) optind = scan.firstNonopt;
            scan.nextChar = nullptr;
            return -1;
        }

        if (isNonOption(argv[optind])) {
            if (ordering == Ordering::RequireOrder) return -1;
            optarg = argv[optind++];
            return 1;
        }
        scan.nextChar = argv[optind] + 1;
    }

    const char c = *scan.nextChar++;
    const char* entry = strchr(options, c);
    if (*scan.nextChar == '\0') ++optind;

    if (!entry || c == ':' || c == ';') {
        if (printErrors) fprintf(stderr, "%s: invalid option -- %c\n", argv[0], c);
        optopt = c;
        return '?';
    }
    if (entry[1] == ':') {
        if (entry[2] == ':') {
            // Optional argument: only when attached to the option.
            if (*scan.nextChar != '\0') {
                optarg = const_cast<char*>(scan.nextChar);
                ++optind;
            }
        } else if (*scan.nextChar != '\0') {
            optarg = const_cast<char*>(scan.nextChar);
            ++optind;
        } else if (optind >= argc) {
            if (printErrors) fprintf(stderr, "%s: option requires an argument -- %c\n", argv[0], c);
            optopt = c;
            scan.nextChar = nullptr;
            return colonMode ? ':' : '?';
        } else {
            optarg = argv[optind++];
        }
        scan.nextChar = nullptr;
    }
    return c;
}
