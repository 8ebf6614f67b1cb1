// QRXGetopt: short-option parsing with the rules of GNU getopt (permutation of
// arguments, "+" and "-" orderings, ":" for silent missing arguments, "--"),
// whatever POSIXLY_CORRECT says, and with messages without quotes:
//   "<argv[0]>: invalid option -- x"
//   "<argv[0]>: option requires an argument -- x"
// The parser works on the C library's own optarg, optind, opterr and optopt (from
// <unistd.h>), so callers read the usual names and no second definition of them
// can shadow the C library's. Setting optind to 0 restarts a scan.
#pragma once

#include <unistd.h>

extern "C" {

// The next option character; '?' for an unknown option or a missing argument
// (':' for the latter when options begins with ':', after a "+" or "-"); 1 with
// optarg set for a non-option under "-" ordering; -1 at the end, optind then at the
// first non-option (they are moved behind the options).
int QRXGetopt(int argc, char** argv, const char* options);

}
