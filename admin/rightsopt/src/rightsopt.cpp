// The table-driven command line parser of the file rights tools.
#include "rightsopt/rightsopt.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Parses a command line into one value buffer shared by the whole process, laid out by the table
// that UseCmdOptions selected. ParseCmdLine sizes the buffer through InitCmdOptions and hands each
// option or continuation to StoreCmdOption; GetCmdOption then reads values back by table position.
// The table must be selected before the parse and must outlive the reads, because only its address
// is kept. A new selection or parse discards the earlier values.
std::vector<CmdOption>* g_table = nullptr;
std::vector<char> g_values;  // the value areas of every option in table order, plus one byte

// The two texts are kept as pointers, so they must be literals or live as long as the table.
CmdOption option(char letter, int32_t maximum, const char* fixedText = "", const char* separator = "",
                 bool upperCase = false) {
    return CmdOption{letter, fixedText, maximum, "", 0, separator, static_cast<uint8_t>(upperCase ? 1 : 0), 0};
}

}  // namespace

// Callers read values by position, F being 0 and U being 9, so an option inserted in the middle
// shifts the numbers of those after it.
std::vector<CmdOption> RightstlOptions() {
    return {option('F', 200, "", " "),   option('G', 100),
            option('R', 100, "", "", true), option('T', 100, "", "", true),
            option('O', 100, "O", "", true), option('C', 100, "C", "", true),
            option('D', 100, "", "", true), option('S', 10, "S", "", true),
            option('I', 100, "", "", true), option('U', 100, "U", "", true)};
}

std::vector<CmdOption> GrouptolOptions() {
    return {option('G', 300, "", "\xFF"), option('C', 5, "+"), option('D', 50), option('U', 300, "", "\xFF"),
            option('A', 5, "+"),          option('R', 50, "", "", true), option('T', 50, "", "", true)};
}

std::vector<CmdOption> RightchkOptions() {
    return {option('F', 200, "", " "), option('G', 100), option('R', 100, "", "", true),
            option('D', 100, "", "", true), option('O', 10, "O", "", true)};
}

std::vector<CmdOption> FstypchkOptions() { return {option('F', 300, "", "\xFF"), option('D', 10, "", "\xFF")}; }

void UseCmdOptions(std::vector<CmdOption>* table) {
    g_table = table;
    g_values.clear();
    if (g_table)
        for (CmdOption& o : *g_table) o.given = 0;
}

// Offsets are running sums of the maxima: the rightchk table gives 0, 200, 300, 400 and 500,
// returns 510 and makes a buffer of 511 bytes.
uint32_t InitCmdOptions() {
    if (!g_table) return 0;
    uint32_t size = 0;
    for (CmdOption& o : *g_table) {
        o.offset = static_cast<int32_t>(size);
        size += static_cast<uint32_t>(o.maximum);
    }
    if (size == 0) return 0;
    g_values.assign(size + 1, '\0');
    return size;
}

// The 0 test keeps the end of an empty argument from being looked up, and the cast keeps bytes
// above 127 from reaching toupper as negative numbers.
uint32_t FindCmdOption(int c) {
    if (!g_table || c == 0) return 0xFFFF;
    const int upper = std::toupper(static_cast<unsigned char>(c));
    for (size_t i = 0; i < g_table->size(); ++i)
        if ((*g_table)[i].letter == upper) return static_cast<uint32_t>(i);
    return 0xFFFF;
}

std::string GetCmdOption(uint32_t position) {
    if (!g_table || position >= g_table->size() || g_values.empty()) return "";
    const CmdOption& o = (*g_table)[position];
    const char* area = g_values.data() + o.offset;
    return std::string(area, strnlen(area, static_cast<size_t>(o.maximum)));
}

void StoreCmdOption(int letter, const std::string& value, bool continuation) {
    const uint32_t position = FindCmdOption(letter);
    if (position == 0xFFFF || g_values.empty()) return;
    CmdOption& o = (*g_table)[position];
    if (!continuation) o.given |= 1;
    char* area = g_values.data() + o.offset;
    const size_t maximum = static_cast<size_t>(o.maximum);
    // A fixed text replaces the area whatever was typed, so "-ox" and "-o" "zz" both leave "O".
    if (o.fixedText[0] != '\0') {
        std::memset(area, 0, maximum);
        std::strncpy(area, o.fixedText, maximum - 1);
        return;
    }
    size_t stored = strnlen(area, maximum);
    if (continuation && stored > 0) {
        const size_t sep = std::strlen(o.separator);
        // The separator goes in only while stored stays below maximum; otherwise the subtraction
        // for the cut below would wrap around.
        if (stored + sep < maximum) {
            std::memcpy(area + stored, o.separator, sep);
            stored += sep;
        }
    }
    std::string part = value;
    if (stored + part.size() >= maximum) {
        // The last byte of the area stays zero: with maximum 100 and an empty area, 120 characters
        // are cut to 99.
        part.resize(maximum - 1 - stored);
        std::printf("\nCommand line argument %c memory overrun!", static_cast<char>(o.letter));
    }
    if (o.upperCase & 1)
        for (char& ch : part) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::memcpy(area + stored, part.data(), part.size());
}

namespace {
std::string refusedArgument;  // the argument at which the last parse failed
}  // namespace

void SayCmdLineRefused(const char* tool) {
    // Output already printed, such as the usage, is pushed out before the line on standard error.
    std::fflush(stdout);
    if (refusedArgument.empty()) std::fprintf(stderr, "%s: the command line was refused\n", tool);
    else std::fprintf(stderr, "%s: the command line was refused at \"%s\"\n", tool, refusedArgument.c_str());
}

int ParseCmdLine(int argc, char** argv) {
    refusedArgument.clear();
    if (InitCmdOptions() == 0) return 0;
    int current = 0;  // the letter of the current option, 0 before the first
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        size_t skipped = 0;
        while (arg[skipped] == '-') ++skipped;
        if (skipped > 0 && arg[skipped] == '\0') continue;  // only dashes: ignored
        const char c = arg[skipped];
        const bool isOption = FindCmdOption(c) != 0xFFFF;
        // Without a dash a letter counts as an option just before the first one: "fC" gives F the
        // value "C", but "Gx" after "-f" is a value of F.
        if (isOption && (skipped > 0 || current == 0)) {
            current = std::toupper(static_cast<unsigned char>(c));
            StoreCmdOption(c, arg + skipped + 1, false);
        } else if (skipped == 0 && current != 0) {
            StoreCmdOption(current, arg, true);
        } else {
            refusedArgument = arg;
            return 0;
        }
    }
    return 1;
}

bool CmdAsksForHelp(int argc, char** argv) {
    return argc > 1 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "-?"));
}
