// The attachment's common command line parser and message printers, a source
// set that the attachment's tools (the service administration tool, the
// password tool) compile in: they link no library of the system.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// One entry of an option table; an entry without a name ends the table.
struct BzvOption {
    const char* name;        // the option without its "-" ("" for a plain argument)
    bool takesValue;         // the next argument is its value
    bool seen;               // set when the option was taken
    void* target;            // value options: a std::string*; flags: an int* (1 when given); may be null
    int group;               // the number written into the group variable
    int* groupVariable;      // one option of a group only: null when the option has none
    std::string value;       // the value when target is null
};

// Walks argv from first: "-name" takes the first entry of that name (any
// case) not yet seen whose group variable still holds 0; a value option takes
// the next argument whatever it is. 0 when every argument was taken, else the
// index where the parse ended (argc when a value was missing).
int BzvParseOptions(int argc, char** argv, int first, BzvOption* table);

// Message kinds as the top bits of an identifier.
constexpr uint32_t BZV_ERROR = 0xC0000000u, BZV_WARNING = 0x80000000u, BZV_INFO = 0x40000000u;

// Prints the text of message identifier (its low 16 bits the number) of the
// catalogue "attachmsgcat" ($QRX_PATH/nls/<language>/attachmsgcat.cat) with
// the inserts, on standard output; a catalogue or text that is missing is told
// in its place. The result is the identifier.
uint32_t BzvPrintMessage(int kind, uint32_t id, const char* insert1 = nullptr, const char* insert2 = nullptr);

// The catalogue (by name, as "attachmsgcat") and the stream of both printers;
// before a call, "attachmsgcat" and standard output.
void BzvUseCatalogue(const char* name, std::FILE* stream);

// The calling program's string table, which BzvPrintResString reads.
struct BzvString {
    int number;
    const char* text;  // null ends the table
};
void BzvUseStringTable(const BzvString* table);

// Prints string number of the program's table as a format for the inserts,
// then " " and a line break; with number 0 each insert given and a line break.
void BzvPrintResString(int number, const char* insert1 = nullptr, const char* insert2 = nullptr);
