// What the customization import and export share: the components a -c value
// selects (CustComponentMask), the command line both take, and the text of the
// customization log record written for each file moved (BuildCustLogText).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A 16-bit sum of component bits.
using CustComponentMask = uint16_t;

enum : CustComponentMask {
    CUST_ROUTING = 1,
    CUST_ZIBOL_LINK = 2,
    CUST_RERID_AVOD = 4,  // has no file; cleared from every mask
    CUST_SWIFT_USE = 8,
    CUST_AUTOM_PRINT = 16,
    CUST_ALARMS = 32,
    CUST_USER_RIGHTS = 64,
};

struct CustComponent {
    CustComponentMask bit;
    const char* extension;  // ".ROU", ...
    const char* logDataName;
    const char* importTitle;
    int importUnderline;  // the number of "=" under the title
    const char* exportHeader;  // the banner line or lines behind the date line
    const char* exportTitle;
    int exportUnderline;
};

// The six components with a file, in the order they are moved.
extern const CustComponent CustComponents[6];

// The mask that the components run by: bit 4 and every bit above the low eight cleared.
inline CustComponentMask CustEffectiveMask(CustComponentMask mask) { return static_cast<CustComponentMask>(mask & 251); }
// True when the effective mask selects at least one component and no unknown bit.
inline bool CustMaskAccepted(CustComponentMask mask) {
    CustComponentMask m = CustEffectiveMask(mask);
    return m >= 1 && m <= 127;
}

// The start time of a run as both programs show it: "YYYY-MM-DD   Time:  HH:MM".
std::string CustDateText();

// Adds the value of one -c option (decimal digits only) to mask. False for an
// empty value or one with another character.
bool CustAddComponentOption(const char* value, CustComponentMask* mask);

// The exit code of a refused command line.
constexpr int CUST_EXIT_USAGE = -2;

// What one program's command line has of its own; both take -f file and -c
// component, the options in any order.
struct CustCommandLine {
    const char* program;           // in the usage and the unknown option lines
    size_t fileNameMax;            // the longest -f value
    const char* fileText;          // the usage text of <file>
    const char* componentVerb;     // "<component>  ZIBOL component(s) to be ..."
    const char* missingComponent;  // the line under a -c without its value
    const char* testOptionUsage;   // the usage lines of -t; null where -t is no option
};

// The values of an accepted command line.
struct CustOptions {
    std::string file;
    CustComponentMask mask = 0;
    bool testMode = false;  // -t given
};

// Reads the command line with QRXGetopt. True when -f was given once and fits,
// the last -c was valid, no other error occurred and the mask is accepted. An
// option without its value prints "   Error in parameter -%c" and its missing
// line to standard output; the first unknown option and an argument that is no
// option each print a line of their own to standard error.
bool CustParseOptions(const CustCommandLine& line, int argc, char** argv, CustOptions* options);

// The usage: "\n   Usage:", the synopsis and the option parameters.
void CustPrintUsage(const CustCommandLine& line, FILE* out);

// Prints the usage of a refused command line to standard error, behind what
// is already on standard output, and gives CUST_EXIT_USAGE.
int CustRefuseCommandLine(const CustCommandLine& line);

// Every byte of the file and every line feed in it; 0 and 0 when it cannot be opened.
void CountFileLinesAndBytes(const char* fileName, long* lines, long* bytes);

// The log text of a file moved: "EXPORTED file: " (marker "custexpt") or
// "IMPORTED file: ", the file name, " Data : ", dataName, " Lines : " and
// " Characters : " with the counts eight wide. The file name loses characters
// at its left end so that text and its zero byte fit into maxLength bytes.
void BuildCustLogText(const char* marker, const char* dataName, char* text, const char* fileName, size_t maxLength);

// One purpose group of a right information text with the queues the second
// control-table area holds for it (none is a valid answer).
struct RightPurposeGroup {
    std::string product;
    int group;
    std::vector<std::string> queues;
};
// The purpose groups of a right information text: pairs of a product number
// (1 to 7) and a purpose group number, each of one or two digits, separated by
// blanks. 0 read (possibly none); 8 malformed; 6 a control-table call failed,
// with " QUEUES (function: ..., REASON =(...))" and its six codes in *failure.
int ReadRightPurposeGroups(const std::string& info, std::vector<RightPurposeGroup>* groups, std::string* failure);
