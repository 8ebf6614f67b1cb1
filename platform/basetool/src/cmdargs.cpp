// The command line convention of every program (see cmdargs.h).
#include "basetool/cmdargs.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Checks a command line and prints the usage or the message that goes with it. The refusing
// functions scan from argv[1] and stop at the first argument they do not accept, so one call
// reports one argument through CmdUsageError. Nothing here ends the program; the caller must act
// on the result. Requested usage goes to standard output, failures to standard error.
bool CmdWantsHelp(int argc, char** argv) {
    if (argc < 2) return false;
    return std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "-?") == 0;
}

bool CmdRefusesArguments(const char* program, int argc, char** argv, const char* usage) {
    // With no words to match, the first argument of any kind is refused.
    return CmdRefusesArguments(program, argc, argv, usage, {});
}

bool CmdRefusesArguments(const char* program, int argc, char** argv, const char* usage,
                         std::initializer_list<const char*> words) {
    for (int i = 1; i < argc; ++i) {
        bool known = false;
        // Whole words are compared: "/S" matches "/s", "/sx" does not.
        for (const char* word : words) known = known || strcasecmp(argv[i], word) == 0;
        if (known) continue;
        CmdUsageError(program, usage, "unknown option or argument \"%s\"", argv[i]);
        return true;
    }
    return false;
}

bool CmdRefusesOptions(const char* program, int argc, char** argv, const char* usage,
                       std::initializer_list<const char*> prefixes) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-') continue;
        bool known = false;
        // Only the prefix's length is compared, with regard to case: "-L" accepts "-L" and "-L3"
        // but not "-l3".
        for (const char* prefix : prefixes) known = known || std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0;
        if (known) continue;
        CmdUsageError(program, usage, "unknown option \"%s\"", argv[i]);
        return true;
    }
    return false;
}

void CmdPrintUsage(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

namespace {

// Uses up args, so a caller starts the list, passes it once and ends it.
void sayLine(const char* program, const char* format, va_list args) {
    std::fprintf(stderr, "%s: ", program);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

}  // namespace

void CmdSayFailure(const char* program, const char* format, ...) {
    va_list args;
    va_start(args, format);
    sayLine(program, format, args);
    va_end(args);
    std::fflush(stderr);
}

int CmdUsageError(const char* program, const char* usage, const char* format, ...) {
    va_list args;
    va_start(args, format);
    sayLine(program, format, args);
    va_end(args);
    if (usage != nullptr) std::fputs(usage, stderr);
    std::fflush(stderr);
    return CMD_EXIT_USAGE;
}
