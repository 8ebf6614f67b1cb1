// BzvOptionParser: the attachment's command line against a table of named
// options, each with the values it was given; option files, defaults,
// mandatory options and the option report. BzvOptionTable is qvattch's table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Option flags.
enum : uint32_t {
    BZV_OPT_UPPER_INPUT = 0x1,     // upper-case the value taken from the command line
    BZV_OPT_EXACT_CASE = 0x4,      // the name matches with exact case only
    BZV_OPT_MANDATORY = 0x8,
    BZV_OPT_MULTI = 0x10,          // may receive several values from separate arguments
    BZV_OPT_FILES = 0x20,          // the values name option files
    BZV_OPT_REPORT_FILE = 0x40,    // report after reading an option file
    BZV_OPT_REPLACE = 0x80,        // a new value replaces the old one, not counted
    BZV_OPT_DEFAULT = 0x100,       // fill in the default when not given
    BZV_OPT_LOWER_STORED = 0x200,
    BZV_OPT_UPPER_STORED = 0x400,
    BZV_OPT_HIDDEN = 0x800,        // left out of the option report
    BZV_OPT_SECRET = 0x1000,       // a password: the report shows "***" for its values
};

// Option state bits.
enum : uint32_t { BZV_OPT_GIVEN = 0x1, BZV_OPT_DEFAULTED = 0x2 };

// Parse result bits (0: success).
enum : int {
    BZV_PARSE_HELP = 2,
    BZV_PARSE_BAD_VALUE = 8,
    BZV_PARSE_UNKNOWN = 16,
    BZV_PARSE_MISSING = 32,
    BZV_PARSE_NO_FILE = 64,
};

struct BzvOptionEntry {
    std::string name;
    std::string fixedValue;  // stored whenever the option is given (a flag option)
    int initialSize = 0;
    std::string defaultValue;
    uint32_t flags = 0;
    uint32_t state = 0;
};

// qvattch's 17 options, in their order.
enum : int {
    BZV_OPT_U, BZV_OPT_P, BZV_OPT_F, BZV_OPT_D, BZV_OPT_S, BZV_OPT_I, BZV_OPT_T, BZV_OPT_TYPE,
    BZV_OPT_TERMHANDLE, BZV_OPT_VREQUEST, BZV_OPT_PID, BZV_OPT_VRESPONSE, BZV_OPT_START, BZV_OPT_B,
    BZV_OPT_STOP, BZV_OPT_TRACE, BZV_OPT_TEST, BZV_OPT_COUNT
};
std::vector<BzvOptionEntry> BzvOptionTable();

class BzvOptionParser {
public:
    // Works on a copy of the table, or on the caller's table in place (its state
    // bits are then written there). separator: the character that introduces
    // option names in option files (0: none), closing its closing character.
    BzvOptionParser(std::vector<BzvOptionEntry>* table, bool inPlace, char separator = 0, char closing = 0);

    // Result bits of BZV_PARSE_*; messages 5008, 5009, 5010 on the console.
    int parse(int argc, char** argv);
    int count() const { return static_cast<int>(entries().size()); }
    bool given(int index) const;
    bool defaulted(int index) const;
    // The first value, or "" when none.
    std::string value(int index) const;
    // The n-th value (from 0), or "".
    std::string value(int index, int n) const;
    int valueCount(int index) const;
    // The first value read as a decimal number (0 when none).
    long number(int index) const;
    const std::string& name(int index) const { return entries()[static_cast<size_t>(index)].name; }
    // Stores a value as the parser does: true, false for a bad index.
    bool setValue(int index, const std::string& text, bool trimTrailingBlanks);
    // Reads an option file: true when read.
    bool readOptionFile(const std::string& path, int index);
    // The option report's text, and the report printed on the console.
    std::string reportText(const char* optionFile) const;
    void report(const char* optionFile) const;
    // The catalogue numbers of the messages the parser printed, in order.
    const std::vector<int>& messages() const { return messages_; }

private:
    struct Values {
        std::vector<std::string> list;
    };
    std::vector<BzvOptionEntry>& entries() { return inPlace_ ? *table_ : copy_; }
    const std::vector<BzvOptionEntry>& entries() const { return inPlace_ ? *table_ : copy_; }
    int match(const char* text, size_t* nameLength, bool wholeWord) const;
    void storePending(int index, const std::string& text);
    void printMessage(int number, const std::vector<std::string>& inserts);

    std::vector<BzvOptionEntry>* table_;
    std::vector<BzvOptionEntry> copy_;
    bool inPlace_;
    char separator_, closing_;
    std::vector<Values> values_;
    std::vector<int> messages_;
};
