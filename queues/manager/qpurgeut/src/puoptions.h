// The command line of the queue purge utility and the pieces of its work that
// stand apart from queue management: the requester name, the password file,
// the console prompt, the cut-off day and the message line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "qmanager/qmgtbuf.h"

// Exit codes: a command-line error, a failed start.
enum : int { PU_EXIT_OK = 0, PU_EXIT_START = -1, PU_EXIT_USAGE = -2 };

struct PuOptions {
    std::string queue;         // -q, at most 8 characters, upper case
    std::string apiQueue;      // -a, likewise
    std::string days;          // -d, at most 15 characters
    std::string user;          // -u, at most 8 characters
    std::string passwordFile;  // -p: the file that holds the password
    bool list = false;         // -m
    bool remove = false;       // -d given
    bool move = false;         // -a given
    bool test = false;         // -t
    bool verbose = false;      // -v
};

// Reads the options (":q:d:u:p:a:tvm"); the texts of a wrong command line go
// to out. PU_EXIT_OK, or PU_EXIT_USAGE after the texts.
int pu_parse_options(int argc, char** argv, PuOptions* options, FILE* out);

// The number of days of -d as a decimal number (0 without -d).
int32_t pu_days(const PuOptions& options);

// The requester name of process pid: "PU" and the id in six decimal digits up
// to 999999; above, "PUZ" and the id in five base-36 digits (0-9, A-Z), which
// no decimal form can equal, so every name keeps to 8 characters.
std::string pu_requester_name(long pid);

// The password kept in path, the file's first line: 0 with the password; -1
// when the file is not a regular file of this user that only he may read
// (why names the fault), or cannot be read.
int pu_read_password_file(const std::string& path, std::string* password, std::string* why);

// Outcomes of the console prompt.
enum PuPromptResult { PU_PROMPT_OK, PU_PROMPT_EMPTY, PU_PROMPT_TOO_LONG };

// Prompts "Please enter your password:" on out and reads keys from the file
// descriptor in: without echo when it is a terminal, one "*" per key, until
// Enter, the end of the input or the fifteenth key. More than 8 characters
// leave the password empty.
PuPromptResult pu_prompt_password(int in, FILE* out, std::string* password);

// Today's day number from the local date YYYYMMDD (the first 8 characters of
// the date and time text), and the cut-off day number days before it.
int32_t pu_day_of_yyyymmdd(const char* yyyymmdd);
int32_t pu_cutoff(const char* today, int32_t days);

// True when the message created at createtime ("YYYY-MM-DD-...") is due, its
// day not after the cut-off.
bool pu_due(const char* createtime, int32_t cutoff);

// The line of a message (-v): mrn, create time, type, sender, receiver, print
// mark and the state word.
std::string pu_message_line(const QMGTBUF& buf, const char* state);

// Writes the usage text to out (for "--help").
void pu_print_usage(FILE* out);
