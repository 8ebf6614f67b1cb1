// Component table, command line, -c values and the customization log text.
#include "custcomn/custcomn.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "cpconvr/qrxgetopt.h"
#include "ctltabls/ctltabls.h"
#include "osfacet/osutil.h"

// Gives the import and export programs their common parts: the component table, the command line,
// the log text of a moved file and the reading of right purpose groups. CustParseOptions fills the
// options and prints what is wrong; after a false result, CustRefuseCommandLine prints the usage
// and supplies the exit code. Both work from one CustCommandLine, which carries the program's own
// texts and limits. In the table, the number behind an import heading is its length without the
// line feed and the three blanks, 19 for "Import Routing Data", so text and number must change
// together.
const CustComponent CustComponents[6] = {
    {CUST_ROUTING, ".ROU", "Routing", "\n   Import Routing Data", 19,
     ";!     Export Routing Informations          ! \n;!     (Names and Routing Conditions)       ! ",
     "Export Routing Informations ", 27},
    {CUST_ZIBOL_LINK, ".MLI", "ZIBOL_Link", "\n   Import ZIBOL Link Data", 22,
     ";!     Export ZIBOL Link Informations       ! ", "Export ZIBOL Link Informations ", 30},
    {CUST_SWIFT_USE, ".ZOV", "SWIFT_USE", "\n   Import SWIFT ZOV Data", 21,
     ";!     Export SWIFT-ZOV-Informations        ! ", "Export SWIFT ZOV Informations ", 30},
    {CUST_AUTOM_PRINT, ".APR", "Automatic_Print", "\n   Import Automatic Print Data", 27,
     ";!     Export Automatic Print               ! ", "Export Automatic Print", 22},
    {CUST_ALARMS, ".ALR", "Alarms", "\n   Import Alarm Maintenance Data", 29,
     ";!     Export Alarm Maintenance             ! ", "Export Alarm Maintenance", 24},
    {CUST_USER_RIGHTS, ".USR", "User_Rights", "\n   Import User Rights", 18,
     ";!     User Right Informations              ! ", "Export User Right Informations", 30},
};

std::string CustDateText() {
    char text[32] = "";
    datetime(text, 4 | (4 << 8));  // "MM-DD-CCYY  hh:mm"
    // Shorter text goes back unchanged, because substr throws when its start lies behind the end.
    // "03-05-2024  14:30" becomes "2024-03-05   Time:  14:30"; the second blank before the hour
    // comes from starting at position 11.
    std::string t = text;
    if (t.size() < 17) return t;
    return t.substr(6, 4) + "-" + t.substr(0, 5) + "   Time: " + t.substr(11);
}

// Adds one -c value to the mask. Signs, blanks and an empty value are refused, and the mask is
// changed only after the whole value has proved numeric.
bool CustAddComponentOption(const char* value, CustComponentMask* mask) {
    if (!value || !*value) return false;
    unsigned long sum = 0;
    for (const char* p = value; *p; ++p) {
        if (!isdigit(static_cast<unsigned char>(*p))) return false;
        // Cutting to 16 bits at each digit keeps the sum from overflowing however long the value
        // is: "65537" ends as 1.
        sum = (sum * 10 + static_cast<unsigned long>(*p - '0')) & 0xFFFF;  // the sum is 16 bits wide
    }
    *mask = static_cast<CustComponentMask>(*mask + sum);
    return true;
}

namespace {

const char kComponentUsage[] =
    "                  Specify one of the following values\n"
    "                  (or any sum of them):\n"
    "                   1  for Routing (Names and Conditions)\n"
    "                   2  for ZIBOL Link        \n"
    "                   8  for SWIFT ZOV         \n"
    "                  16  for Automatic Print   \n"
    "                  32  for Alarm Maintenance \n"
    "                  64  for User Rights       \n";

// The line of an option the parser does not know, naming the argument that
// holds it ("--name" gives one line, not one per letter).
void reportUnknownOption(const char* program, int argc, char** argv) {
    // While the parser is inside an argument, optind still names it; after its
    // last letter optind has moved on.
    const char* argument = nullptr;
    // The letter must also occur behind the dash of the argument at optind; otherwise the parser
    // has already moved on and the argument before it is the one meant.
    if (optind < argc && argv[optind][0] == '-' && strchr(argv[optind] + 1, optopt) != nullptr)
        argument = argv[optind];
    else if (optind > 0 && optind <= argc)
        argument = argv[optind - 1];
    if (argument != nullptr)
        fprintf(stderr, "%s: unknown option \"%s\"\n", program, argument);
    else
        fprintf(stderr, "%s: unknown option -%c\n", program, optopt);
}

}  // namespace

// Scans the whole command line even after an error, so several mistakes can be reported in one
// run. The options are filled along the way and count only when the result is true. The mask is
// added to, so it must hold its starting value on entry.
bool CustParseOptions(const CustCommandLine& line, int argc, char** argv, CustOptions* options) {
    bool haveFile = false, ok = true, lastMaskValid = false;
    // The leading colon makes a missing value arrive as ':' instead of as an unknown option.
    // Without a usage text for it, -t is not in the string and is refused like any unknown letter.
    const char* optionString = line.testOptionUsage ? ":f:c:t" : ":f:c:";
    // The parser keeps its state in globals that outlive a call, so both are set before each scan;
    // opterr at 0 leaves the messages to this function.
    opterr = 0;
    optind = 0;
    int c;
    while ((c = QRXGetopt(argc, argv, optionString)) != -1) {
        switch (c) {
        case 'f':
            // A longer name does not fit the file name field: refused with the usage.
            if (haveFile || strlen(optarg) > line.fileNameMax) ok = false;
            haveFile = true;
            options->file = optarg;
            break;
        case 'c':
            // Each -c overwrites the verdict of the one before, so the last decides: "-c x -c 1"
            // is accepted with mask 1, "-c 1 -c x" is refused.
            lastMaskValid = CustAddComponentOption(optarg, &options->mask);
            break;
        case 't':
            options->testMode = true;
            break;
        case ':':
            printf("   Error in parameter -%c\n", optopt);
            if (optopt == 'c') fputs(line.missingComponent, stdout);
            if (optopt == 'f') printf("   Missing file name\n");
            ok = false;
            break;
        default:
            // One line for the whole argument, not one for each of its letters.
            if (ok) reportUnknownOption(line.program, argc, argv);
            // Clearing ok also silences the report for the remaining letters, and any earlier
            // error has the same effect.
            ok = false;
            break;
        }
    }
    // Only the first argument left over is named.
    if (optind < argc) {
        fprintf(stderr, "%s: unknown argument \"%s\"\n", line.program, argv[optind]);
        ok = false;
    }
    return ok && haveFile && lastMaskValid && CustMaskAccepted(options->mask);
}

// The field that lets the parser take -t also decides here whether the option is shown, so usage
// and parser agree.
void CustPrintUsage(const CustCommandLine& line, FILE* out) {
    fprintf(out, "\n   Usage:");
    fprintf(out, "\n     %s  -f <file>  -c <component>%s\n", line.program, line.testOptionUsage ? "  [-t]" : "");
    fprintf(out, "\n   Option Parameters:\n");
    fprintf(out, "     <file>       %s\n", line.fileText);
    fputs("                  (with or without path).\n", out);
    fprintf(out, "     <component>  ZIBOL component(s) to be %s.\n", line.componentVerb);
    fputs(kComponentUsage, out);
    if (line.testOptionUsage) fputs(line.testOptionUsage, out);
}

int CustRefuseCommandLine(const CustCommandLine& line) {
    // The messages on a missing value went to stdout; flushing puts them ahead of the usage, which
    // goes to stderr.
    fflush(stdout);
    CustPrintUsage(line, stderr);
    return CUST_EXIT_USAGE;
}

// Counts line feeds, so a last line without one adds bytes but no line: "a\r\nbb\nccc" gives 2 and
// 9. A file that cannot be opened leaves both at 0.
void CountFileLinesAndBytes(const char* fileName, long* lines, long* bytes) {
    *lines = 0;
    *bytes = 0;
    FILE* file = fopen(fileName, "rb");
    if (!file) return;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) {
        *bytes += static_cast<long>(n);
        for (size_t i = 0; i < n; ++i)
            if (buffer[i] == '\n') ++*lines;
    }
    fclose(file);
}

// Writes at most maxLength bytes with the terminator. When space is short the file name gives way,
// from its left, so that its end and the counts stay readable.
void BuildCustLogText(const char* marker, const char* dataName, char* text, const char* fileName, size_t maxLength) {
    if (maxLength == 0) return;
    long lines, bytes;
    CountFileLinesAndBytes(fileName, &lines, &bytes);
    // Exactly "custexpt" selects the export wording; every other marker reads as an import.
    const char* prefix = strcmp(marker, "custexpt") == 0 ? "EXPORTED file: " : "IMPORTED file: ";
    char counts[80];
    snprintf(counts, sizeof counts, " Lines : %8ld Characters : %8ld", lines, bytes);
    std::string tail = std::string(" Data : ") + dataName + counts;
    std::string name = fileName;
    size_t fixed = strlen(prefix) + tail.size() + 1;
    // With 241 bytes and "Automatic_Print", the prefix takes 15, the tail 62 and the terminator 1,
    // so the last 163 characters of the name remain.
    if (fixed + name.size() > maxLength) name.erase(0, fixed >= maxLength ? name.size() : name.size() - (maxLength - fixed));
    std::string whole = prefix + name + tail;
    if (whole.size() >= maxLength) whole.resize(maxLength - 1);  // a data name too long for any file name
    memcpy(text, whole.c_str(), whole.size() + 1);
}

namespace {
// Product numbers in the text start at 1, so number n is element n - 1. The check against 7 in
// ReadRightPurposeGroups must follow the size of this list.
const char* const kProductPurposes[] = {"ZIBOL BASE", "SWIFT MSG PROCESSING", "RERID AVOD", "ZIBOL LINK",
                                        "TELEX LINK", "TELEX MSG PROCESSING", "ZOV"};

std::string reason(const char* function, const RCODES& rc) {
    char text[160];
    snprintf(text, sizeof text, " QUEUES (function: %s, REASON =(%d, %d, %d, %d %d, %d)", function, rc.code,
             rc.detail1, rc.detail2, rc.detail3, rc.detail4, rc.detail5);
    return text;
}
}  // namespace

// Reads blank-separated pairs of product number and group number and fetches each group's queues.
// It returns 8 for malformed text, with no groups, and 6 for a failed query, with the failure text
// set and the groups before it kept. Blank text gives 0 and no groups.
int ReadRightPurposeGroups(const std::string& info, std::vector<RightPurposeGroup>* groups, std::string* failure) {
    groups->clear();
    std::vector<int> numbers;
    size_t i = 0;
    while (true) {
        while (i < info.size() && info[i] == ' ') ++i;
        if (i == info.size()) break;
        int n = 0, digits = 0;
        while (i < info.size() && info[i] >= '0' && info[i] <= '9') {
            n = n * 10 + (info[i++] - '0');
            // A third digit is refused, leading zeros included, which keeps a number at 99 or
            // below.
            if (++digits > 2) return 8;
        }
        if (digits == 0 || n == 0 || (i < info.size() && info[i] != ' ')) return 8;
        numbers.push_back(n);
    }
    if (numbers.size() % 2 != 0) return 8;
    // All product numbers are checked before the first query, so malformed text never costs a call
    // or leaves half a list.
    for (size_t p = 0; p < numbers.size(); p += 2)
        if (numbers[p] > 7) return 8;
    for (size_t p = 0; p < numbers.size(); p += 2) {
        RightPurposeGroup g{kProductPurposes[numbers[p] - 1], numbers[p + 1], {}};
        RCODES rc{};
        uint16_t count = 0;
        if (BTGetGroupQCount(g.product.c_str(), static_cast<uint16_t>(g.group), &count, &rc) != 0) {
            *failure = reason("GetNextPurposeInfo", rc);
            return 6;
        }
        if (count > 0) {
            // Each name takes 9 bytes; the zero fill and the limit of 8 in strnlen end every name,
            // even one that fills its slot.
            std::vector<char> names(static_cast<size_t>(count) * 9 + 9, '\0');
            uint16_t listed = count;
            if (BTGetGroupList(g.product.c_str(), static_cast<uint16_t>(g.group), &listed, names.data(), &rc) != 0) {
                *failure = reason("BTGetGroupList", rc);
                return 6;
            }
            // The list call may change listed, so the loop also stops at count, the number the
            // buffer was sized for.
            for (uint16_t q = 0; q < listed && q < count; ++q)
                g.queues.push_back(std::string(&names[q * 9u], strnlen(&names[q * 9u], 8)));
        }
        groups->push_back(g);
    }
    return 0;
}

