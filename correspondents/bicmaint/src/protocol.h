// The report ("protocol") of imports and bulk deletes: a framed header with
// date, function and time, a line per correspondent touched and a framed
// summary with the counts. Lines end with CR LF; the text is collected in a
// buffer and written in portions.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

enum : int {
    CMD_DELETE_ALL = 1005,
    CMD_IMPORT_ALL = 1006,
    CMD_IMPORT_SELECTIVE = 1009,
    CMD_DELETE_SELECTIVE = 1012,
};

struct ReportSummary {
    bool stopped = false;  // an import that did not complete
    std::string lowestBic, highestBic;
    long added = 0, modified = 0, deleted = 0, total = 0;
};

struct Report {
    bool on = true;        // the "Report" option
    bool append = false;   // append to an existing file, else create it anew
    std::string path;
    std::string buffer;
    std::FILE* file = nullptr;
    int command = 0;
};

// The default name: the home directory (a "/" put between unless it ends
// with one) and "bic.pro".
std::string ReportDefaultPath(const std::string& home);

// The header of command at time now.
std::string ReportHeader(int command, std::time_t now);
// A correspondent line: the action (10), the BIC (11), a blank and the text cut to 55.
std::string ReportLineText(const char* action, const char* bic, const std::string& text);
std::string ReportSummaryText(int command, const ReportSummary& summary);

// Opens the file for command and writes the header: 0, or errno (nothing
// written). Nothing with the option off.
int ReportOpen(Report* report, int command, std::time_t now);
void ReportLine(Report* report, const char* action, const char* bic, const std::string& text);
// Writes the buffer and clears it: 0 or errno (cleared all the same).
int ReportFlush(Report* report);
// Writes the summary and closes the file: 0 or errno.
int ReportClose(Report* report, const ReportSummary& summary);
