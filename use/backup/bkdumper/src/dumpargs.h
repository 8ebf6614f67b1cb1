// The command line of bkdumper and the printed form of a key record.
#pragma once

#include <cstdio>
#include <string>

#include "keyrec/auth_sxxx.h"

struct DumpArgs {
    std::string own, cor;   // 8 characters, upper case; empty when not given validly
    bool ownGiven = false;  // an own destination switch was there, valid or not
    bool help = false;      // /? or /H, or --help
    bool keys = false;      // /K: the ciphered keys are printed too
    std::string unknown;    // a long option the program does not know
};

// Examines the arguments from the last to the first; the first that does not
// begin with "/" or "-" ends the examination. Faults of a destination switch
// are printed on err.
DumpArgs parseDumpArgs(int argc, char** argv, FILE* err);
void printDumpUsage(FILE* out);
// The record in readable form; the ciphered keys only with keys.
void printRecord(FILE* out, const auth_sxxx& r, const char* printed, bool keys);
