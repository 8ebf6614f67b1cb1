// The report ("protocol") of imports and bulk deletes, collected in a buffer
// and written in portions.
#include "protocol.h"

#include <cerrno>
#include <cstring>

namespace {

const std::string kEnd = "\r\n";
// The frame lines are 2 + 76 + 2 = 80 columns wide, the same as kDashes, with CR LF after them.
const std::string kTop = "/*" + std::string(76, '-') + "*\\" + "\r\n";
const std::string kBottom = "\\*" + std::string(76, '-') + "*/" + "\r\n";
const std::string kDashes = std::string(80, '-') + "\r\n";
const std::string kIndent(15, ' ');

const char* functionText(int command) {
    switch (command) {
    case CMD_DELETE_ALL: return "Delete All Records";
    case CMD_IMPORT_ALL: return "Import all Records from a BIC Diskette";
    case CMD_IMPORT_SELECTIVE: return "Import Selected Records from a BIC Diskette";
    case CMD_DELETE_SELECTIVE: return "Delete Selected Records";
    // An unlisted command leaves the function field of the header blank.
    default: return "";
    }
}

bool isImport(int command) { return command == CMD_IMPORT_ALL || command == CMD_IMPORT_SELECTIVE; }

std::string counted(const char* label, long n) {
    char text[96];
    // The indent of 15, a label of under 40 characters and a long of at most 20 stay below the 96
    // bytes.
    std::snprintf(text, sizeof text, "%s%s%ld", kIndent.c_str(), label, n);
    return text + kEnd;
}

}  // namespace

std::string ReportDefaultPath(const std::string& home) {
    // The empty test comes first because back() needs at least one character. An empty home gives
    // the relative name "bic.pro".
    if (home.empty() || home.back() == '/') return home + "bic.pro";
    return home + "/bic.pro";
}

std::string ReportHeader(int command, std::time_t now) {
    std::tm t{};
    localtime_r(&now, &t);
    char date[40], time[40], function[64];  // room for any int in the date fields
    // tm counts months from 0 and years from 1900, hence the additions.
    std::snprintf(date, sizeof date, "%02d-%02d-%04d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    // Padding to 48 keeps the closing bar in column 80: 13 + 48 + 7 + 8 + 4. The longest function
    // text has 43 characters.
    std::snprintf(function, sizeof function, "%-48s", functionText(command));
    std::string out = kTop;
    out += std::string("|  ZIBOL    Correspondent Maintenance Protocol              Date: ") + date + "  " + " |" + kEnd;
    out += std::string("|  Function: ") + function + " Time: " + time + "   |" + kEnd;
    out += kBottom + kEnd;
    // A report on deleting all records gets no column heading.
    if (command != CMD_DELETE_ALL) out += "Action    BIC         Correspondent Name" + kEnd + kDashes;
    return out;
}

std::string ReportLineText(const char* action, const char* bic, const std::string& text) {
    char line[128];
    // The widths pad and the precisions cut, so the name starts after 22 characters whatever the
    // BIC's length, and a line has at most 77 before its CR LF.
    std::snprintf(line, sizeof line, "%-10.10s%-11.11s %.55s", action, bic, text.c_str());
    return line + kEnd;
}

std::string ReportSummaryText(int command, const ReportSummary& s) {
    std::string out;
    const bool import = isImport(command);
    // The form feed puts an import's summary on a new page, after the dashes that close its list.
    if (import) out += kDashes + "\f" + kEnd;
    out += kTop + "|         S U M M A R Y  for previous step of Correspondents File Utility      |" + kEnd + kBottom + kEnd;
    if (!import) {
        out += kIndent + "    D E L E T E   C O M P L E T E D" + kEnd + kEnd;
        out += counted("DB records deleted .............: ", s.deleted);
    } else {
        out += kIndent + (s.stopped ? " I M P O R T   N O T   C O M P L E T E D" : "    I M P O R T   C O M P L E T E D") +
               kEnd + kEnd;
        out += kIndent + "Lowest BIC on diskette .........: " + s.lowestBic + kEnd;
        out += kIndent + "Highest BIC on diskette ........: " + s.highestBic + kEnd + kEnd;
        out += counted("DB records added ...............: ", s.added);
        out += counted("DB records modified ............: ", s.modified);
        out += counted("DB records deleted .............: ", s.deleted);
        out += counted("Diskette records total .........: ", s.total);
    }
    return out + "\f" + kEnd;
}

int ReportOpen(Report* r, int command, std::time_t now) {
    if (!r->on) return 0;
    r->command = command;
    r->buffer.clear();
    // Binary mode keeps the CR LF as written. A failed open leaves file null, which makes
    // ReportLine, ReportFlush and ReportClose do nothing, and leaves append as it was.
    r->file = std::fopen(r->path.c_str(), r->append ? "ab" : "wb");
    if (r->file == nullptr) return errno != 0 ? errno : EIO;
    // One run's reports follow each other.
    r->append = true;
    r->buffer = ReportHeader(command, now);
    // Writing the header at once lets a write error show at the opening, before any record is
    // reported.
    return ReportFlush(r);
}

void ReportLine(Report* r, const char* action, const char* bic, const std::string& text) {
    // This only adds to memory; the text reaches the file with the next ReportFlush or with
    // ReportClose.
    if (r->on && r->file != nullptr) r->buffer += ReportLineText(action, bic, text);
}

int ReportFlush(Report* r) {
    if (!r->on || r->file == nullptr) return 0;
    int rc = 0;
    if (!r->buffer.empty() && std::fwrite(r->buffer.data(), 1, r->buffer.size(), r->file) != r->buffer.size())
        rc = errno != 0 ? errno : EIO;
    // fwrite may only fill the stream's own buffer, so an error can first appear here.
    if (rc == 0 && std::fflush(r->file) != 0) rc = errno != 0 ? errno : EIO;
    r->buffer.clear();
    return rc;
}

int ReportClose(Report* r, const ReportSummary& summary) {
    if (!r->on || r->file == nullptr) return 0;
    r->buffer += ReportSummaryText(r->command, summary);
    int rc = ReportFlush(r);
    // The file is closed even when the flush failed, and the first error is the one returned.
    if (std::fclose(r->file) != 0 && rc == 0) rc = errno != 0 ? errno : EIO;
    // With file null a second close writes nothing and returns 0.
    r->file = nullptr;
    return rc;
}
