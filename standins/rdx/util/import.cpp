// The delimited-file import: each line becomes one INSERT into a table of the
// catalogue, with every field bound; rows that fail are reported in the
// message file and skipped, fatal errors end the import.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "del_reader.h"
#include "rdx/connection.h"
#include "rdx/import.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"

namespace rdx {
namespace {

// The schema that qualified table names in actions may name.
constexpr const char* kSchema = "ZIBOL2";

std::string upper(std::string_view s) {
    std::string u;
    for (char c : s) u += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// Accepts 1 to 128 characters, letters, digits and underscores, not starting with a digit. A
// second dot, as in ZIBOL2.A.B, therefore fails here once the schema is cut off.
bool identifier(std::string_view s) {
    if (s.empty() || s.size() > 128) return false;
    if (!std::isalpha(static_cast<unsigned char>(s[0])) && s[0] != '_') return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// "INSERT INTO [ZIBOL2.]<table>": the table name, or false.
bool parseAction(std::string_view action, std::string* table) {
    std::istringstream in{std::string(action)};
    std::string insert, into, name, rest;
    // Exactly three words are accepted: a fourth, such as a column list after a blank, makes the
    // action invalid.
    if (!(in >> insert >> into >> name) || (in >> rest)) return false;
    if (upper(insert) != "INSERT" || upper(into) != "INTO") return false;
    size_t dot = name.find('.');
    if (dot != std::string::npos) {
        if (upper(name.substr(0, dot)) != kSchema) return false;
        name.erase(0, dot + 1);
    }
    if (!identifier(name)) return false;
    *table = name;
    return true;
}

std::string quoteName(const std::string& name) {
    std::string q = "\"";
    for (char c : name) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

// Tells errors that the following lines would meet as well (connection, lock, disk, privilege, the
// statement itself) from those of a single row, such as a duplicate key, which only reject that
// row.
bool fatal(int32_t code) {
    switch (code) {
    case RDX_SQL_NO_CONNECTION:
    case RDX_SQL_SYSTEM_ERROR:
    case RDX_SQL_DEADLOCK_OR_TIMEOUT:
    case RDX_SQL_DISK_FULL:
    case RDX_SQL_NO_PRIVILEGE:
    case RDX_SQL_NOT_CONNECTED:
    case RDX_SQL_UNDEFINED_NAME:
    case RDX_SQL_UNDEFINED_COLUMN:
    case RDX_SQL_SYNTAX_ERROR:
        return true;
    default:
        return false;
    }
}

// The layer's text for the last area, as one line.
std::string lastText() {
    char buf[1024];
    int n = rdxFormatMessage(buf, sizeof buf, &lastSqlca(), 0);
    if (n <= 0) return "";
    std::string t(buf, n);
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    return t;
}

bool parseInteger(const std::string& text, int64_t* value) {
    // An empty quoted field gets here as empty text; without this test strtoll would stop at once
    // on the terminator and the field would pass as 0.
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long long n = std::strtoll(text.c_str(), &end, 10);
    // errno catches values beyond the 64-bit range, *end catches trailing characters as in 12x,
    // and the length comparison catches a NUL byte inside the text, where strtoll would stop as if
    // at the end.
    if (errno != 0 || *end != '\0' || text.size() != std::strlen(text.c_str())) return false;
    *value = n;
    return true;
}

// Carries one import from the checks to the final report. Every way out of run() passes through
// done(), directly or by one of the finish methods, so the totals, the caller's counts and the SQL
// area are set on failure too.
class Importer {
public:
    Importer(const ImportRequest& rq, ImportCounts* out) : rq_(rq), out_(out) {}
    ~Importer() {
        if (msg_) std::fclose(msg_);
    }

    int32_t run() {
        Connection conn = current();
        if (!conn.valid()) return finish(RDX_SQL_NOT_CONNECTED, "no current connection");
        if (upper(rq_.fileType) != "DEL")
            return finish(RDX_SQL_ERROR, "file type " + rq_.fileType.substr(0, 16) + " is not supported");
        if (!rq_.modifiers.empty()) return finish(RDX_SQL_ERROR, "file type modifiers are not supported");
        if (rq_.restartCount != 0) return finish(RDX_SQL_ERROR, "a restart count is not supported");
        if (rq_.commitCount < 0) return finish(RDX_SQL_ERROR, "the commit count is negative");
        std::string wanted;
        if (!parseAction(rq_.action, &wanted))
            return finish(RDX_SQL_SYNTAX_ERROR, "the action must read INSERT INTO <table>");

        // The name only selects a table of the catalogue; the SQL is built
        // from the catalogue's own names.
        std::vector<std::string> tables;
        if (conn.listTables(&tables) != RDX_SQL_OK) return finishLast();
        std::string table;
        // Names are compared without regard to case, but table takes the catalogue's spelling,
        // since the quoted name in the SQL must match it.
        for (const auto& t : tables)
            if (upper(t) == upper(wanted)) table = t;
        if (table.empty()) return finish(RDX_SQL_UNDEFINED_NAME, wanted);
        std::vector<ColumnInfo> columns;
        if (conn.tableColumns(table, &columns) != RDX_SQL_OK) return finishLast();

        // Opened only after the request and the table have been checked, so a refused request
        // leaves an existing message file as it was. Errors before this point are reported through
        // the SQL area alone.
        msg_ = std::fopen(rq_.messageFile.c_str(), "w");
        if (!msg_) return finish(RDX_SQL_CANNOT_OPEN, rq_.messageFile + ": " + std::strerror(errno));
        std::ifstream in(rq_.dataFile, std::ios::binary);
        if (!in) {
            std::fprintf(msg_, "The data file %s cannot be opened.\n", rq_.dataFile.c_str());
            return finish(RDX_SQL_CANNOT_OPEN, rq_.dataFile);
        }
        // The whole file is held in data because the lines below are views into it; data must stay
        // unchanged until the loop ends.
        std::ostringstream content;
        content << in.rdbuf();
        std::string data = content.str();

        std::string sql = "INSERT INTO " + quoteName(table) + " (";
        std::string marks;
        // Every column of the table is named, in catalogue order, and that order decides which
        // field goes where. For columns K and N of table T this builds INSERT INTO "T" ("K", "N")
        // VALUES (?, ?).
        for (size_t k = 0; k < columns.size(); ++k) {
            sql += (k ? ", " : "") + quoteName(columns[k].name);
            marks += k ? ", ?" : "?";
        }
        sql += ") VALUES (" + marks + ")";
        Statement insert(conn, sql);

        long lineNo = 0;
        int64_t pending = 0;
        std::vector<del::Field> fields;
        for (std::string_view line : del::splitLines(data)) {
            // Counted before empty lines are skipped, so that the messages give the line's real
            // place in the file; counts_.read leaves empty lines out.
            ++lineNo;
            if (line.empty()) continue;
            ++counts_.read;
            std::string reason;
            if (!del::parseLine(line, &fields, &reason)) {
                reject(lineNo, reason);
            } else if (fields.size() > columns.size()) {
                reject(lineNo, std::to_string(fields.size()) + " fields for " +
                                   std::to_string(columns.size()) + " columns");
            } else if (bindRow(insert, columns, fields, &reason)) {
                int32_t code = insert.execute();
                if (code == RDX_SQL_OK) {
                    ++counts_.inserted;
                } else if (fatal(code)) {
                    // The text is fetched before the rollback, which may replace the last SQL
                    // area. The rollback undoes the rows inserted since the last commit.
                    std::string text = lastText();
                    conn.rollback();
                    std::fprintf(msg_, "The import ended at line %ld: SQLCODE %d: %s\n", lineNo,
                                 static_cast<int>(code), text.c_str());
                    return finishWith(code);
                } else {
                    reject(lineNo, "SQLCODE " + std::to_string(code) + ": " + lastText());
                }
            } else {
                reject(lineNo, reason);
            }
            if (++pending >= rq_.commitCount && rq_.commitCount > 0 && rq_.commit) {
                if (int32_t code = commit(conn, pending, lineNo)) return code;
            }
        }
        if (pending > 0 && rq_.commit)
            if (int32_t code = commit(conn, pending, lineNo)) return code;
        return finish(counts_.rejected > 0 ? RDX_SQL_IMPORT_WARNINGS : RDX_SQL_OK);
    }

private:
    bool bindRow(Statement& st, const std::vector<ColumnInfo>& columns,
                 const std::vector<del::Field>& fields, std::string* reason) {
        st.clearBindings();
        for (size_t k = 0; k < columns.size(); ++k) {
            int pos = static_cast<int>(k + 1);
            // A line may have fewer fields than the table has columns; the columns left over get
            // NULL, just like an empty unquoted field.
            if (k >= fields.size() || fields[k].null) {
                st.bindNull(pos);
                continue;
            }
            const std::string& text = fields[k].text;
            switch (columns[k].kind) {
            case ColumnKind::Integer: {
                int64_t v = 0;
                // A value that does not convert rejects the line before anything is executed, so
                // the database never sees it.
                if (!parseInteger(text, &v)) {
                    *reason = "field " + std::to_string(pos) + " is not an integer";
                    return false;
                }
                st.bindInt64(pos, v);
                break;
            }
            case ColumnKind::Char:
                st.bindChar(pos, text, columns[k].width);
                break;
            case ColumnKind::Blob:
                st.bindBlob(pos, text);
                break;
            default:
                st.bindVarchar(pos, text);
            }
        }
        return true;
    }

    void reject(long lineNo, const std::string& reason) {
        ++counts_.rejected;
        std::fprintf(msg_, "Line %ld rejected: %s\n", lineNo, reason.c_str());
    }

    // 0, or the code that ended the import.
    int32_t commit(Connection& conn, int64_t& pending, long lineNo) {
        int32_t code = conn.commit();
        if (code != RDX_SQL_OK) {
            std::string text = lastText();
            conn.rollback();
            std::fprintf(msg_, "The commit after line %ld failed: %s\n", lineNo, text.c_str());
            return finishWith(code);
        }
        // Moves the lines of this unit to the total and starts the next at 0; pending is the
        // caller's variable, passed by reference.
        counts_.committed += pending;
        pending = 0;
        return 0;
    }

    int32_t finishLast() { return finishWith(lastSqlca().sqlcode); }

    int32_t finishWith(int32_t code) {
        sqlca ca = lastSqlca();
        // A rollback in between may have left another code in the last area. If so the area is
        // built anew for the code that ended the import; otherwise it is kept with its details.
        if (ca.sqlcode != code) rdxSetSqlca(&ca, code);
        return done(ca);
    }

    int32_t finish(int32_t code, std::string_view detail = {}) {
        sqlca ca;
        rdxSetSqlca(&ca, code, detail);
        return done(ca);
    }

    // The totals line is written only if the message file was opened, and the counts are handed
    // over only if the caller asked for them.
    int32_t done(const sqlca& ca) {
        if (msg_) {
            std::fprintf(msg_, "Rows read: %lld, inserted: %lld, rejected: %lld, committed: %lld.\n",
                         static_cast<long long>(counts_.read), static_cast<long long>(counts_.inserted),
                         static_cast<long long>(counts_.rejected),
                         static_cast<long long>(counts_.committed));
            std::fflush(msg_);
        }
        if (out_) *out_ = counts_;
        return reportSqlca(ca);
    }

    // Held by reference, so the request must live as long as the importer; importFile uses a
    // temporary that ends with the call.
    const ImportRequest& rq_;
    ImportCounts* out_;
    ImportCounts counts_;
    std::FILE* msg_ = nullptr;
};

}  // namespace

int32_t importFile(const ImportRequest& request, ImportCounts* counts) {
    return Importer(request, counts).run();
}

}  // namespace rdx
