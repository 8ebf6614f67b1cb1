// The command line of the file rights tools (rightstl, rightchk, fstypchk and
// the group tool): single-letter options, each collecting one text value,
// read by one table-driven parser that knows nothing of what the options mean.
// Each tool is built with this source set and uses its own table below.
//
// On this system only "-" introduces an option: "/" begins an absolute path,
// so "-f" "/data/x" gives F the value "/data/x".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CmdOption {
    int32_t letter;          // the option letter in upper case
    const char* fixedText;   // when not empty, the option stores exactly this text
    int32_t maximum;         // size of the value area: at most maximum - 1 characters
    const char* secondText;  // not used
    int32_t offset;          // position of the value area in the value buffer (computed)
    const char* separator;   // put between two collected values
    uint8_t upperCase;       // bit 0: values are upper-cased
    uint8_t given;           // bit 0: the letter itself stood on the command line
};

// The tables of the tools, in the order of their positions.
std::vector<CmdOption> RightstlOptions();
std::vector<CmdOption> GrouptolOptions();
std::vector<CmdOption> RightchkOptions();
std::vector<CmdOption> FstypchkOptions();

// Makes table the one the functions below read and fill (the tool's own, kept
// by the caller for the run). The given marks and values of an earlier parse
// are dropped.
void UseCmdOptions(std::vector<CmdOption>* table);

// Computes every offset and makes the zero-filled value buffer; returns its
// size without its extra byte, 0 when it cannot be made.
uint32_t InitCmdOptions();

// 1 when the command line was taken, 0 when not (the tool then prints its
// usage). Over-long values are cut with one "memory overrun" line on standard
// output and the parse goes on.
int ParseCmdLine(int argc, char** argv);

// The one line on standard error after a refused command line (the tool has
// printed its usage): "<tool>: the command line was refused at "<argument>"",
// or "... was refused" when no argument was at fault.
void SayCmdLineRefused(const char* tool);

// The value of the option at position (empty when not given, without value,
// or beyond the table).
std::string GetCmdOption(uint32_t position);

// The position of the option whose letter is c in upper case, or 0xFFFF.
uint32_t FindCmdOption(int c);

// True when the first argument asks for the tool's help ("--help", "-h" or
// "-?"), which the tool prints before it parses anything.
bool CmdAsksForHelp(int argc, char** argv);

// Stores one value part of the option letter (see ParseCmdLine).
void StoreCmdOption(int letter, const std::string& value, bool continuation);
