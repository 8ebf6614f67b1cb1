// What the customization import and export share: the components a -c value
// selects (CustComponentMask) and the text of the customization log record
// written for each file moved (BuildCustLogText).
#pragma once

#include <cstddef>
#include <cstdint>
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

// The line of an option the parser does not know, on standard error, naming the
// argument that holds it ("--name" gives one line, not one per letter). Called
// at the first unknown option letter that the parser returns.
void CustReportUnknownOption(const char* program, int argc, char** argv);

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
