// The command line that every program of the system keeps, whatever else its
// options are: "--help" (and "-h", "-?") prints the usage on standard output
// and ends with 0 before anything else happens; an unknown option or a wrong
// argument prints one line naming it and the usage on standard error and ends
// with a failure status, again before anything happens (no stop, no start, no
// connection).
#pragma once

#include <initializer_list>

// The exit status of a wrong command line, where the program gives no other.
constexpr int CMD_EXIT_USAGE = 2;

// True when the first argument asks for the usage: "--help", "-h" or "-?".
bool CmdWantsHelp(int argc, char** argv);

// True when the tool, which takes no arguments, was given one (an unknown
// option or an argument too many): then "<program>: unknown option or argument
// "<arg>"" and the usage are printed on standard error, and the tool must end
// at once with its failure status, doing nothing.
bool CmdRefusesArguments(const char* program, int argc, char** argv, const char* usage);

// As above for a tool whose only arguments are the given words (compared
// without regard to case, as "/s" and "/S"): true after the message for the
// first argument that is none of them.
bool CmdRefusesArguments(const char* program, int argc, char** argv, const char* usage,
                         std::initializer_list<const char*> words);

// For a program that ignores words it does not know (as servers do, whose
// arguments come from a configuration) but whose options are its own: true
// after the message for the first argument that begins with "-" and with none
// of the given option prefixes ("-L" for "-L<level>").
bool CmdRefusesOptions(const char* program, int argc, char** argv, const char* usage,
                       std::initializer_list<const char*> prefixes);

// Prints text (the usage) on standard output.
void CmdPrintUsage(const char* text);

// A failure after the command line was taken: "<program>: <printf text>" as
// one line on standard error, for the operator at the terminal (the log and
// the trace get the program's own records as before).
void CmdSayFailure(const char* program, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Prints "<program>: <printf text>" and then the usage (when not null) on
// standard error; returns CMD_EXIT_USAGE, for "return CmdUsageError(...)".
int CmdUsageError(const char* program, const char* usage, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
