// The layer's SQLSTATEs and message texts per SQL code, the thread's last
// communication area, and the message formatter.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backend.h"
#include "rdx/sqlcode.h"

namespace {

// Gives SQL codes their SQLSTATE and text, fills communication areas with them and formats an area
// into a readable message. rdxSetSqlca fills an area that the caller owns; the report functions
// fill the calling thread's own area, which lastSqlca then shows. Both report functions also raise
// a process-wide flag on a full disk, which stays up until noteWritesStored clears it. Apart from
// these, it reads the default busy time-out from the environment and sorts declared column types
// into kinds.
struct CodeText {
    int32_t code;
    const char* state;
    const char* text;
};

// An empty state means that the code has none, and the formatted message then leaves out its
// SQLSTATE part. The success entry stands first because find searches from the top and rdxSetSqlca
// runs it on each call with an area.
const CodeText kCodes[] = {
    {RDX_SQL_OK, "00000", "The statement completed successfully."},
    {RDX_SQL_NOT_FOUND, "02000",
     "No row was found for the statement, or the end of the rows was reached."},
    {RDX_SQL_IMPORT_WARNINGS, "01000",
     "The import rejected at least one row; the message file names each one."},
    {RDX_SQL_SYNTAX_ERROR, "42601", "The statement text is not valid."},
    {RDX_SQL_UNDEFINED_NAME, "42704", "The statement names a table that does not exist."},
    {RDX_SQL_UNDEFINED_COLUMN, "42703", "The statement names a column that does not exist."},
    {RDX_SQL_VALUE_TOO_LONG, "22001", "A value is longer than its column or host variable."},
    {RDX_SQL_OUT_OF_RANGE, "22003",
     "A value cannot be converted into the host variable or is out of its range."},
    {RDX_SQL_NULL_NO_INDICATOR, "22002",
     "A NULL value was fetched into a host variable that has no indicator."},
    {RDX_SQL_NULL_NOT_ALLOWED, "23502",
     "A NULL value was given for a column that does not allow NULL."},
    {RDX_SQL_CURSOR_NOT_OPEN, "24501", "The cursor is not open."},
    {RDX_SQL_CURSOR_ALREADY_OPEN, "24502", "The cursor is already open."},
    {RDX_SQL_FOREIGN_KEY, "23503", "A value refers to a row that does not exist."},
    {RDX_SQL_CHECK_VIOLATION, "23513", "A value violates a check constraint of the table."},
    {RDX_SQL_NO_PRIVILEGE, "42501", "The user has no privilege for this operation on the database."},
    {RDX_SQL_DUPLICATE_KEY, "23505", "A row with the same key exists already."},
    {RDX_SQL_NO_CONNECTION, "08003", "The statement has no connection to a database."},
    {RDX_SQL_ERROR, "58004", "The statement failed."},
    {RDX_SQL_SYSTEM_ERROR, "58030",
     "A system error occurred: an I/O error, or the database file is damaged."},
    {RDX_SQL_DEADLOCK_OR_TIMEOUT, "40001",
     "The database is busy: the wait for another unit of work's lock timed out."},
    {RDX_SQL_DISK_FULL, "57011", "The file system that holds the database is full."},
    {RDX_SQL_INVALID_ALIAS, "", "The database alias is not valid."},
    {RDX_SQL_CANNOT_OPEN, "", "The database or the file cannot be found or opened."},
    {RDX_SQL_RESTART_NEEDED, "", "The database must be restarted after an abnormal end."},
    {RDX_SQL_NOT_CONNECTED, "08003", "There is no connection to the database."},
    {RDX_SQL_MANAGER_ACTIVE, "", "The database manager is already active."},
    {RDX_SQL_MANAGER_NOT_STARTED, "", "The database manager has not been started."},
    {RDX_SQL_ALREADY_CONNECTED, "08002", "The application is already connected to this database."},
    {RDX_SQL_SETTINGS_LOCKED, "",
     "The connection settings cannot be changed while connections exist."},
    {RDX_SQL_INSTANCE_NOT_SET, "",
     "The database instance (RDXINSTANCE) is not set or is not a valid name."},
};

const CodeText* find(int32_t code) {
    for (const auto& c : kCodes)
        if (c.code == code) return &c;
    return nullptr;
}

// Zero would come out as 'N', but rdxFormatMessage returns before it asks for the severity of a
// zero code.
char severity(int32_t code) {
    if (code > 0) return 'W';
    if (code == RDX_SQL_SYSTEM_ERROR || code == RDX_SQL_DISK_FULL || code == RDX_SQL_RESTART_NEEDED)
        return 'C';
    return 'N';
}

// Greedy breaking at blanks; words longer than width are cut.
std::string wrap(const std::string& text, int width) {
    // Width 0 means no breaking. A negative width must not get here, since the casts to size_t
    // below would make it huge; rdxFormatMessage refuses it first.
    if (width == 0) return text + "\n";
    std::string out, line;
    size_t pos = 0;
    auto flush = [&] {
        out += line;
        out += '\n';
        line.clear();
    };
    while (pos < text.size()) {
        size_t end = text.find(' ', pos);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(pos, end - pos);
        pos = end + 1;
        // Runs of blanks give empty words, so the double blanks that rdxFormatMessage puts in
        // shrink to one when the text is wrapped and stay only with width 0.
        if (word.empty()) continue;
        // With width 4, "abcdefghij" gives the lines "abcd" and "efgh", and "ij" goes on as an
        // ordinary word that others may follow.
        while (word.size() > static_cast<size_t>(width)) {
            // The line collected so far has to go out first, or the cut piece would overwrite it.
            if (!line.empty()) flush();
            line = word.substr(0, width);
            word.erase(0, width);
            flush();
        }
        if (word.empty()) continue;
        if (line.empty()) {
            line = word;
        } else if (line.size() + 1 + word.size() <= static_cast<size_t>(width)) {
            line += ' ';
            line += word;
        } else {
            flush();
            line = word;
        }
    }
    // The second condition gives an empty text its one newline, so the result always ends in one.
    if (!line.empty() || out.empty()) flush();
    return out;
}

}  // namespace

// Never null: an unknown code gives "". The pointer is to a literal and stays valid.
const char* rdxSqlState(int32_t code) {
    const CodeText* c = find(code);
    return c ? c->state : "";
}

// Leaves rowCount as it was; a caller that wants it cleared does so itself, as report(code,
// detail) does. The detail must not point into ca's own sqlerrmc, because memcpy needs separate
// regions.
void rdxSetSqlca(sqlca* ca, int32_t code, std::string_view detail) {
    if (!ca) return;
    ca->sqlcode = code;
    // Set by every call of the layer: a plain copy, not a format.
    const char* state = rdxSqlState(code);
    const size_t stateLength = strnlen(state, sizeof ca->sqlstate - 1);
    std::memcpy(ca->sqlstate, state, stateLength);
    ca->sqlstate[stateLength] = '\0';
    // A detail that is too long is cut without notice, leaving room for the NUL; sqlerrml then
    // holds the cut length.
    size_t n = std::min(detail.size(), sizeof ca->sqlerrmc - 1);
    if (n) std::memcpy(ca->sqlerrmc, detail.data(), n);  // an empty view may have no data
    ca->sqlerrmc[n] = '\0';
    ca->sqlerrml = static_cast<int16_t>(n);
}

// Returns the number of characters written, without the NUL, or one of the RDX_FMT codes when
// nothing is written.
int rdxFormatMessage(char* buffer, int bufferSize, const sqlca* ca, int lineWidth) {
    if (!buffer || !ca || bufferSize < 2) return RDX_FMT_BAD_ARGUMENT;
    if (lineWidth < 0) return RDX_FMT_BAD_WIDTH;
    if (ca->sqlcode == 0) return RDX_FMT_NO_ERROR;
    const CodeText* c = find(ca->sqlcode);
    char head[32];
    // The code is padded to four digits without its sign, so -911 becomes "RDX0911N" and -902, a
    // system error, "RDX0902C".
    std::snprintf(head, sizeof head, "RDX%04ld%c  ", std::labs(static_cast<long>(ca->sqlcode)),
                  severity(ca->sqlcode));
    std::string text = head;
    if (c) {
        text += c->text;
    } else {
        // The sign is kept here, since the head has dropped it: -7 reads "Error with SQL code -7."
        text += (ca->sqlcode > 0 ? "Warning with SQL code " : "Error with SQL code ") +
                std::to_string(ca->sqlcode) + ".";
    }
    // The area comes from the caller, so its length is not relied on: a negative one counts as 0,
    // one that is too large is held to the array, and strnlen stops at an earlier NUL.
    size_t ml = std::min<size_t>(std::max<int16_t>(ca->sqlerrml, 0), sizeof ca->sqlerrmc - 1);
    std::string detail(ca->sqlerrmc, strnlen(ca->sqlerrmc, ml));
    if (!detail.empty()) text += " (" + detail + ")";
    std::string state(ca->sqlstate, strnlen(ca->sqlstate, 5));
    if (!state.empty()) text += "  SQLSTATE=" + state;
    std::string out = wrap(text, lineWidth);
    // A message that does not fit is cut, its final newline included, and the return value is the
    // cut length, with no sign of the loss.
    size_t n = std::min(out.size(), static_cast<size_t>(bufferSize - 1));
    std::memcpy(buffer, out.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

namespace rdx {

// The reference is to the calling thread's area, so the next report on that thread changes what it
// shows. Copy it to keep a result.
const sqlca& lastSqlca() { return detail::threadSqlca(); }

int32_t reportSqlca(const sqlca& ca) { return detail::report(ca); }

namespace {
// One flag for all threads, unlike the area. Relaxed order is enough because no other data is
// published through it.
std::atomic<bool> g_diskFull{false};
}

bool writesFailForDiskFull() { return g_diskFull.load(std::memory_order_relaxed); }

namespace detail {

// The only place that lowers the flag; reporting a success does not.
void noteWritesStored() { g_diskFull.store(false, std::memory_order_relaxed); }

sqlca& threadSqlca() {
    thread_local sqlca area;
    return area;
}

// Copies the whole area, rowCount included, whereas the overload below sets rowCount to 0.
int32_t report(const sqlca& ca) {
    threadSqlca() = ca;
    if (ca.sqlcode == RDX_SQL_DISK_FULL) g_diskFull.store(true, std::memory_order_relaxed);
    return ca.sqlcode;
}

int32_t report(int32_t code, std::string_view detail) {
    sqlca& area = threadSqlca();
    rdxSetSqlca(&area, code, detail);
    area.rowCount = 0;
    if (code == RDX_SQL_DISK_FULL) g_diskFull.store(true, std::memory_order_relaxed);
    return code;
}

// The variable counts only if all of it is a number from 0 to 3600000: "5000" gives 5000, while
// "5s", "-1" or an empty value gives 20000. A number too big for long comes back from strtol as
// LONG_MAX and fails the range check.
int defaultBusyTimeoutMs() {
    const char* v = std::getenv("RDX_BUSY_TIMEOUT");
    if (v && *v) {
        char* end = nullptr;
        long ms = std::strtol(v, &end, 10);
        if (end && *end == '\0' && ms >= 0 && ms <= 3600000) return static_cast<int>(ms);
    }
    return 20000;
}

// The order of the tests matters, as the first match decides. The width, which may be null, is
// nonzero only for ColumnKind::Char.
ColumnKind kindOfType(std::string_view declared, std::size_t* width) {
    // Without blanks and in capitals, spellings compare alike: "character varying (20)" becomes
    // "CHARACTERVARYING(20)".
    std::string t;
    for (char ch : declared)
        if (ch != ' ' && ch != '\t') t += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (width) *width = 0;
    auto starts = [&](const char* p) { return t.rfind(p, 0) == 0; };
    // Tested before the character types, or "CHAR(8) FOR BIT DATA" would be taken for a Char of
    // width 8.
    if (t.find("FORBITDATA") != std::string::npos || starts("BLOB") || starts("BYTEA") ||
        starts("BINARY") || starts("VARBINARY"))
        return ColumnKind::Blob;
    if (starts("VARCHAR") || starts("CHARACTERVARYING") || starts("TEXT") || starts("CLOB"))
        return ColumnKind::Varchar;
    for (const char* p : {"CHARACTER(", "CHAR("}) {
        if (starts(p)) {
            size_t n = 0;
            size_t i = std::strlen(p);
            while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])))
                n = n * 10 + static_cast<size_t>(t[i++] - '0');
            // "CHAR(10)" gives width 10. A length of 0, or anything but ")" after the digits,
            // makes the type Other.
            if (i < t.size() && t[i] == ')' && n > 0) {
                if (width) *width = n;
                return ColumnKind::Char;
            }
            return ColumnKind::Other;
        }
    }
    // A bare CHAR is one character wide, as in standard SQL.
    if (t == "CHAR" || t == "CHARACTER") {
        if (width) *width = 1;
        return ColumnKind::Char;
    }
    // Searched anywhere in the name, so that BIGINT and SMALLINT match as well as INTEGER.
    if (t.find("INT") != std::string::npos) return ColumnKind::Integer;
    return ColumnKind::Other;
}

}  // namespace detail
}  // namespace rdx
