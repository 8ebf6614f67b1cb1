// The PostgreSQL backend: one server database per alias (its name in lower
// case), reached as the instance's settings say, on libpq. The server's
// SQLSTATEs are mapped to the layer's SQL codes in one place (mapState), and
// the statement dialect of the layer is turned into the server's in one place
// (pgDialect), so that callers write the subset both engines share.
//
// A unit that may write takes the database's write lock (a transaction-level
// advisory lock) after its BEGIN, so units of work keep exactly the rules they
// have on SQLite: one writer per database at a time, waiting up to the busy
// time-out (lock_timeout) for it. A unit of row locks takes the same lock
// shared: such units run side by side (kept apart by the server's row locks),
// and a unit of the whole database waits for all of them, and they for it.
// The entry lock of an ordered set (a queue) is held shared by every unit that
// stamps rows into it, to its end; a walk's horizon takes it exclusively for a
// moment, which waits for exactly the units that were stamping. A statement
// inside a unit runs under a savepoint, so that a failing statement (a
// duplicate key, a lock time-out) leaves the unit as it was before it, as it
// does on SQLite.
#include <libpq-fe.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backend.h"
#include "settings.h"

#ifndef RDX_PG_BINDIR
#define RDX_PG_BINDIR "/usr/lib/postgresql/15/bin"
#endif

namespace rdx::detail {
namespace {

std::string encodeText(const std::string& bytes);


// Keys of the advisory locks that stand for a database's write lock and for
// its open (held shared by every session, exclusive by an exclusive one).
constexpr long long kWriteLockKey = 0x5244585752;  // "RDXWR"
constexpr long long kOpenLockKey = 0x5244584f50;   // "RDXOP"
// The class of the entry locks of ordered sets (two-key advisory locks, a space
// apart from the one-key locks above): "RDXE".
constexpr int kEntryLockClass = 0x52445845;

// Type identifiers of the server's catalogue used here.
enum : Oid { kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26,
             kFloat4 = 700, kFloat8 = 701, kVarchar = 1043 };

int32_t mapState(const char* state, bool connectionBad) {
    if (connectionBad) return RDX_SQL_NO_CONNECTION;
    std::string s = state ? state : "";
    // An error without a state comes from the client library itself: the
    // connection broke (the server went away before it could tell why).
    if (s.empty()) return RDX_SQL_NO_CONNECTION;
    if (s == "40001" || s == "40P01" || s == "55P03" || s == "57014") return RDX_SQL_DEADLOCK_OR_TIMEOUT;
    if (s == "23505") return RDX_SQL_DUPLICATE_KEY;
    if (s == "23502") return RDX_SQL_NULL_NOT_ALLOWED;
    if (s == "23503") return RDX_SQL_FOREIGN_KEY;
    if (s == "23514") return RDX_SQL_CHECK_VIOLATION;
    if (s == "53100") return RDX_SQL_DISK_FULL;
    if (s == "42501") return RDX_SQL_NO_PRIVILEGE;
    if (s == "XX001" || s == "XX002" || s == "58030") return RDX_SQL_SYSTEM_ERROR;
    if (s == "42P01") return RDX_SQL_UNDEFINED_NAME;
    if (s == "42703") return RDX_SQL_UNDEFINED_COLUMN;
    if (s == "42601") return RDX_SQL_SYNTAX_ERROR;
    if (s == "22001" || s == "22003") return RDX_SQL_VALUE_TOO_LONG;
    if (s == "3D000") return RDX_SQL_CANNOT_OPEN;
    // The connection is gone, or the server ends it (a shutdown).
    if (s.compare(0, 2, "08") == 0 || s == "57P01" || s == "57P02" || s == "57P03")
        return RDX_SQL_NO_CONNECTION;
    return RDX_SQL_ERROR;
}

// The server's lock_timeout for a busy time-out: none (0) means not to wait,
// as on SQLite, where the server's 0 would mean to wait for ever.
int lockTimeoutMs(int busyMs) { return busyMs > 0 ? busyMs : 1; }

// The first line of the server's message.
std::string firstLine(const char* msg) {
    std::string m = msg ? msg : "";
    if (m.compare(0, 7, "ERROR: ") == 0) m.erase(0, 7);
    size_t nl = m.find('\n');
    if (nl != std::string::npos) m.resize(nl);
    while (!m.empty() && m[0] == ' ') m.erase(0, 1);
    return m;
}

int32_t ok(sqlca* ca) {
    rdxSetSqlca(ca, RDX_SQL_OK);
    return RDX_SQL_OK;
}

int32_t failResult(PGconn* conn, const PGresult* res, sqlca* ca, std::string_view prefix = {}) {
    const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    bool bad = PQstatus(conn) == CONNECTION_BAD;
    int32_t code = mapState(state, bad);
    std::string detail(prefix);
    detail += firstLine(res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr);
    if (detail.size() == prefix.size()) detail += firstLine(PQerrorMessage(conn));
    rdxSetSqlca(ca, code, detail);
    return code;
}

// Whether a result is a success.
bool good(const PGresult* res) {
    ExecStatusType st = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
}

struct Result {
    PGresult* res = nullptr;
    explicit Result(PGresult* r = nullptr) : res(r) {}
    ~Result() { PQclear(res); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
};

// Runs a command of fixed text (no values).
int32_t execText(PGconn* conn, const char* sql, sqlca* ca) {
    Result r(PQexec(conn, sql));
    return good(r.res) ? ok(ca) : failResult(conn, r.res, ca);
}

bool wordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The layer's statement text in the server's dialect: "?" and "?NNN" host
// variables become "$n"; the types BLOB and VARBINARY(n) become BYTEA,
// INTEGER (64 bits on SQLite) BIGINT, VARCHAR(n) VARCHAR and CHAR(n) VARCHAR(2n); ROWID is ctid;
// x'..' literals become bytea literals;
// quoted names are folded to lower case. Quoted texts and comments are copied
// as they are. count receives the
// number of host variables; statements the number of statements (text after
// the last ";" that is only blanks or comments does not count).
std::string pgDialect(std::string_view in, int* count, int* statements) {
    std::string out;
    out.reserve(in.size() + 16);
    int next = 0, highest = 0, stmts = 0;
    bool content = false;
    size_t i = 0;
    auto keyword = [&](const char* word) {
        size_t n = std::strlen(word);
        if (in.size() - i < n || (i > 0 && wordChar(in[i - 1]))) return false;
        for (size_t k = 0; k < n; ++k)
            if (std::toupper(static_cast<unsigned char>(in[i + k])) != word[k]) return false;
        return i + n == in.size() || !wordChar(in[i + n]);
    };
    while (i < in.size()) {
        char c = in[i];
        if (c == '\'' || c == '"') {
            size_t j = i + 1;
            while (j < in.size()) {
                if (in[j] == c) {
                    if (j + 1 < in.size() && in[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            std::string quoted(in.substr(i, j + 1 - i));
            // Names are told apart without regard to case, as on SQLite: a
            // quoted name means the table or column of that name in any case.
            if (c == '"')
                for (char& ch : quoted) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            // A literal holding the bytes 0 or 1 is written as character
            // values are stored (escaped), so that it compares with them.
            else if (quoted.find_first_of(std::string_view("\0\x01", 2)) != std::string::npos)
                quoted = encodeText(quoted);
            out += quoted;
            i = j + 1;
            content = true;
        } else if (c == '-' && i + 1 < in.size() && in[i + 1] == '-') {
            size_t j = in.find('\n', i);
            if (j == std::string_view::npos) j = in.size();
            out.append(in.substr(i, j - i));
            i = j;
        } else if (c == '/' && i + 1 < in.size() && in[i + 1] == '*') {
            size_t j = in.find("*/", i + 2);
            j = j == std::string_view::npos ? in.size() : j + 2;
            out.append(in.substr(i, j - i));
            i = j;
        } else if (c == '?') {
            size_t j = i + 1;
            int n = 0;
            while (j < in.size() && std::isdigit(static_cast<unsigned char>(in[j]))) n = n * 10 + (in[j++] - '0');
            if (j == i + 1) n = ++next;
            else next = n;
            if (n > highest) highest = n;
            out += '$';
            out += std::to_string(n);
            i = j;
            content = true;
        } else if ((c == 'x' || c == 'X') && i + 1 < in.size() && in[i + 1] == '\'' &&
                   (i == 0 || !wordChar(in[i - 1]))) {
            size_t j = in.find('\'', i + 2);
            if (j == std::string_view::npos) j = in.size();
            out += "'\\x";
            out.append(in.substr(i + 2, j - i - 2));
            out += "'::bytea";
            i = j + 1;
            content = true;
        } else if (keyword("BLOB")) {
            out += "BYTEA";
            i += 4;
            content = true;
        } else if (keyword("ROWID")) {
            // The order in which rows were stored, as callers use it for the
            // logs: a table that is only appended to keeps its rows in that
            // order on the server too.
            out += "ctid";
            i += 5;
            content = true;
        } else if (keyword("INTEGER")) {
            out += "BIGINT";
            i += 7;
            content = true;
        } else if (keyword("VARCHAR")) {
            // SQLite keeps a VARCHAR value whole whatever its declared width,
            // and callers rely on that: the width is not enforced here either.
            out += "VARCHAR";
            i += 7;
            size_t j = i;
            while (j < in.size() && in[j] == ' ') ++j;
            if (j < in.size() && in[j] == '(') {
                size_t e = in.find(')', j);
                if (e != std::string_view::npos) i = e + 1;
            }
            content = true;
        } else if (keyword("CHAR")) {
            // A CHAR column keeps the bytes given, as on SQLite: the layer pads
            // its values (bindChar) and compares them padded, byte by byte. The
            // server's own CHAR would compare them with their trailing blanks
            // cut, which orders a byte below the blank differently. The width is
            // doubled, since zero bytes travel escaped (encodeText), and marks
            // the column as CHAR: VARCHAR columns have none here.
            out += "VARCHAR";
            i += 4;
            size_t j = i;
            while (j < in.size() && in[j] == ' ') ++j;
            size_t e = j < in.size() && in[j] == '(' ? in.find(')', j) : std::string_view::npos;
            long width = e == std::string_view::npos ? 1 : std::strtol(std::string(in.substr(j + 1, e - j - 1)).c_str(), nullptr, 10);
            out += "(" + std::to_string(2 * width) + ")";
            if (e != std::string_view::npos) i = e + 1;
            content = true;
        } else if (keyword("VARBINARY")) {
            out += "BYTEA";
            i += 9;
            size_t j = i;
            while (j < in.size() && in[j] == ' ') ++j;
            if (j < in.size() && in[j] == '(') {
                size_t e = in.find(')', j);
                if (e != std::string_view::npos) i = e + 1;
            }
            content = true;
        } else {
            if (c == ';') {
                if (content) ++stmts;
                content = false;
            } else if (!std::isspace(static_cast<unsigned char>(c))) {
                content = true;
            }
            if (wordChar(c)) {
                size_t j = i;
                while (j < in.size() && wordChar(in[j])) ++j;
                // SUBSTR of a byte column gives its bytes as a character
                // value, as on SQLite (rdx_substr, made with each database).
                size_t k = j;
                while (k < in.size() && in[k] == ' ') ++k;
                if (j - i == 6 && k < in.size() && in[k] == '(' && (i == 0 || in[i - 1] != '.') &&
                    strncasecmp(in.data() + i, "SUBSTR", 6) == 0) {
                    out += "rdx_substr";
                    i = j;
                    continue;
                }
                out.append(in.substr(i, j - i));
                i = j;
                continue;
            }
            out += c;
            ++i;
        }
    }
    if (content) ++stmts;
    if (count) *count = highest;
    if (statements) *statements = stmts;
    return out;
}

// Splits a script into its statements (at ";" outside quotes and comments).
std::vector<std::string> splitScript(const std::string& text) {
    std::vector<std::string> parts;
    std::string cur;
    bool content = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\'' || c == '"') {
            size_t j = i + 1;
            while (j < text.size() && !(text[j] == c && (j + 1 >= text.size() || text[j + 1] != c))) {
                if (text[j] == c) ++j;
                ++j;
            }
            cur.append(text, i, j + 1 - i);
            i = j;
            content = true;
        } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
            size_t j = text.find('\n', i);
            if (j == std::string::npos) j = text.size();
            i = j;
            cur += '\n';
        } else if (c == ';') {
            if (content) parts.push_back(cur);
            cur.clear();
            content = false;
        } else {
            if (!std::isspace(static_cast<unsigned char>(c))) content = true;
            cur += c;
        }
    }
    if (content) parts.push_back(cur);
    return parts;
}

// True when the statement cannot change the database (decided by its first word).
bool readOnlyText(const std::string& sql) {
    size_t i = 0;
    while (i < sql.size() && (std::isspace(static_cast<unsigned char>(sql[i])) || sql[i] == '(')) ++i;
    std::string word;
    while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i])))
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++])));
    if (word != "SELECT" && word != "VALUES" && word != "WITH" && word != "SHOW") return false;
    std::string upper;
    for (char c : sql) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper.find(" FOR UPDATE") == std::string::npos && upper.find(" FOR SHARE") == std::string::npos &&
           (word != "WITH" || (upper.find("INSERT") == std::string::npos && upper.find("UPDATE") == std::string::npos &&
                               upper.find("DELETE") == std::string::npos));
}

// A server's character values hold no zero byte, SQLite's do. Character
// values travel and are stored escaped: 0x00 as 0x01 0x01 and 0x01 as 0x01
// 0x02, every other byte as it is. The escape keeps the order of values byte
// by byte and their blanks, so comparison, blank padding and prefix ranges
// work on the stored form as on the values.
constexpr char kEscape = '\x01';

std::string encodeText(const std::string& bytes) {
    if (bytes.find_first_of(std::string_view("\0\x01", 2)) == std::string::npos) return bytes;
    std::string out;
    out.reserve(bytes.size() + 8);
    for (char c : bytes) {
        if (c == '\0' || c == kEscape) {
            out += kEscape;
            out += static_cast<char>(c + 1);
        } else {
            out += c;
        }
    }
    return out;
}

std::string decodeText(const char* text, int length) {
    std::string out;
    out.reserve(length);
    for (int k = 0; k < length; ++k) {
        if (text[k] == kEscape && k + 1 < length && (text[k + 1] == 1 || text[k + 1] == 2))
            out += static_cast<char>(text[++k] - 1);
        else
            out += text[k];
    }
    return out;
}

// The width of a CHAR column from the server's description of a result
// column (pgDialect made it a VARCHAR of twice the width), else 0.
std::size_t charWidthOf(Oid type, int mod) { return type == kVarchar && mod > 4 ? static_cast<std::size_t>(mod - 4) / 2 : 0; }

std::string decodeBytea(const char* text, int length) {
    std::string out;
    if (length >= 2 && text[0] == '\\' && text[1] == 'x') {
        out.reserve((length - 2) / 2);
        auto hex = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
        for (int k = 2; k + 1 < length; k += 2)
            out += static_cast<char>(hex(text[k]) << 4 | hex(text[k + 1]));
        return out;
    }
    size_t n = 0;
    unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &n);
    if (raw) {
        out.assign(reinterpret_cast<char*>(raw), n);
        PQfreemem(raw);
    }
    return out;
}

// A statement prepared on one session: its server name and what the server
// told of it. A statement whose host variable types the server cannot tell
// from the text alone is prepared per set of value kinds at its run.
struct Prepared {
    std::string name;
    std::string text;
    int params = 0;
    std::vector<Oid> paramTypes;
    std::vector<Oid> columnTypes;
    std::vector<int> columnMods;
    bool readOnly = true;
    bool typedByValues = false;
    std::map<std::string, std::string> byKinds;  // kinds signature -> server name
};

// A savepoint around a step inside a unit of work (a prepare, which the server
// would otherwise let end the whole unit when it fails).
class Guard {
public:
    Guard(PGconn* conn, bool active) : conn_(conn), active_(active) {
        sqlca ignored;
        if (active_) execText(conn_, "SAVEPOINT rdx_step", &ignored);
    }
    void done(bool succeeded) {
        if (!active_ || PQstatus(conn_) == CONNECTION_BAD) return;
        sqlca ignored;
        execText(conn_, succeeded ? "RELEASE SAVEPOINT rdx_step"
                                  : "ROLLBACK TO SAVEPOINT rdx_step; RELEASE SAVEPOINT rdx_step",
                 &ignored);
        active_ = false;
    }
    ~Guard() { done(false); }

private:
    PGconn* conn_;
    bool active_;
};

class PgSession;

class PgStatement final : public DbStatement {
public:
    PgStatement(PgSession* session, std::shared_ptr<Prepared> p) : s_(session), p_(std::move(p)) {}
    ~PgStatement() override { PQclear(res_); }

    bool readOnly() const override { return p_->readOnly; }
    int parameterCount() const override { return p_->params; }
    int columnCount() const override {
        return res_ ? PQnfields(res_) : static_cast<int>(p_->columnTypes.size());
    }
    std::size_t charWidth(int index) const override {
        if (index < 0 || static_cast<size_t>(index) >= p_->columnTypes.size()) return 0;
        return charWidthOf(p_->columnTypes[index], p_->columnMods[index]);
    }
    int32_t bind(const std::vector<Value>& params, sqlca* ca) override {
        reset();
        params_ = params;
        return ok(ca);
    }
    int32_t step(Row* row, sqlca* ca) override;
    // Runs the statement as a unit of its own (PgSession::runUnit); its rows
    // are then stepped as after a plain run.
    int32_t runInUnit(bool unforced, UnitStep* failedAt, sqlca* ca);
    int64_t changes() const override { return changes_; }
    void reset() override {
        PQclear(res_);
        res_ = nullptr;
        ran_ = false;
        next_ = 0;
    }

private:
    PgSession* s_;
    std::shared_ptr<Prepared> p_;
    std::vector<Value> params_;
    PGresult* res_ = nullptr;
    bool ran_ = false;
    int next_ = 0;
    int64_t changes_ = 0;
};

class PgSession final : public DbSession {
public:
    PgSession(PGconn* conn, std::string location, int busyMs)
        : conn_(conn), location_(std::move(location)), busyMs_(busyMs) {}
    ~PgSession() override { PQfinish(conn_); }

    int32_t prepare(std::string_view sql, std::unique_ptr<DbStatement>* out, sqlca* ca) override {
        auto it = cache_.find(std::string(sql));
        if (it == cache_.end()) {
            int count = 0, statements = 0;
            auto p = std::make_shared<Prepared>();
            p->text = pgDialect(sql, &count, &statements);
            if (statements == 0) {
                rdxSetSqlca(ca, RDX_SQL_SYNTAX_ERROR, "empty statement");
                return RDX_SQL_SYNTAX_ERROR;
            }
            if (statements > 1) {
                rdxSetSqlca(ca, RDX_SQL_SYNTAX_ERROR, "more than one statement in the text");
                return RDX_SQL_SYNTAX_ERROR;
            }
            p->readOnly = readOnlyText(p->text);
            p->params = count;
            p->name = "rdx" + std::to_string(++names_);
            Guard guard(conn_, open());
            Result r(PQprepare(conn_, p->name.c_str(), p->text.c_str(), 0, nullptr));
            guard.done(good(r.res));
            if (!good(r.res)) {
                const char* state = PQresultErrorField(r.res, PG_DIAG_SQLSTATE);
                // The type of a host variable that only its value can tell.
                if (state && (std::strcmp(state, "42P18") == 0 || std::strcmp(state, "42725") == 0)) {
                    p->typedByValues = true;
                } else {
                    return failResult(conn_, r.res, ca);
                }
            } else {
                Result d(PQdescribePrepared(conn_, p->name.c_str()));
                if (!good(d.res)) return failResult(conn_, d.res, ca);
                p->params = PQnparams(d.res);
                for (int k = 0; k < p->params; ++k) p->paramTypes.push_back(PQparamtype(d.res, k));
                for (int k = 0; k < PQnfields(d.res); ++k) {
                    p->columnTypes.push_back(PQftype(d.res, k));
                    p->columnMods.push_back(PQfmod(d.res, k));
                }
            }
            it = cache_.emplace(std::string(sql), std::move(p)).first;
        }
        *out = std::make_unique<PgStatement>(this, it->second);
        return ok(ca);
    }

    // The values of a run in the server's form, and the name of the prepared
    // statement to run.
    struct Bound {
        std::string name;
        std::vector<std::string> texts;
        std::vector<const char*> values;
        std::vector<int> lengths, formats;
    };
    int32_t bindValues(Prepared& p, const std::vector<Value>& params, Bound* b, sqlca* ca) {
        b->name = p.name;
        if (p.typedByValues) {
            int32_t code = prepareByValues(p, params, &b->name, ca);
            if (code != RDX_SQL_OK) return code;
        }
        int n = static_cast<int>(params.size());
        b->texts.assign(n, {});
        b->values.assign(n, nullptr);
        b->lengths.assign(n, 0);
        b->formats.assign(n, 0);
        for (int k = 0; k < n; ++k) {
            const Value& v = params[k];
            Oid type = static_cast<size_t>(k) < p.paramTypes.size() ? p.paramTypes[k] : 0;
            switch (v.kind) {
            case Value::Null:
                break;
            case Value::Int:
                b->texts[k] = std::to_string(v.i);
                break;
            case Value::Real: {
                char buf[32];
                std::snprintf(buf, sizeof buf, "%.17g", v.r);
                b->texts[k] = buf;
                break;
            }
            case Value::Text:
            case Value::Blob:
                if (type == kBytea || (v.kind == Value::Blob && (type == 0 || p.typedByValues))) {
                    b->formats[k] = 1;
                    b->values[k] = v.bytes.data();
                    b->lengths[k] = static_cast<int>(v.bytes.size());
                } else {
                    b->texts[k] = encodeText(v.bytes);
                }
                break;
            }
            if (v.kind != Value::Null && b->formats[k] == 0) b->values[k] = b->texts[k].c_str();
        }
        return RDX_SQL_OK;
    }

    // Sends the commands of one exchange in a pipeline and collects the first
    // result of each into results (null for a command the server skipped
    // after an earlier failure).
    void exchange(const std::vector<std::function<void()>>& sends, std::vector<PGresult*>* results) {
        results->assign(sends.size(), nullptr);
        if (!PQenterPipelineMode(conn_)) return;
        for (const auto& send : sends) send();
        PQpipelineSync(conn_);
        for (PGresult*& first : *results) {
            while (PGresult* r = PQgetResult(conn_)) {
                if (!first) first = r;
                else PQclear(r);
            }
            if (PQstatus(conn_) == CONNECTION_BAD) break;
        }
        while (PGresult* r = PQgetResult(conn_)) {
            bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
            PQclear(r);
            if (sync || PQstatus(conn_) == CONNECTION_BAD) break;
        }
        PQexitPipelineMode(conn_);
    }
    void sendText(const char* sql) { PQsendQueryParams(conn_, sql, 0, nullptr, nullptr, nullptr, nullptr, 0); }

    // The statement and the commit of its unit in one exchange: without an
    // open unit after the begin with the row-lock share of the write lock,
    // else under a savepoint, so that a failing statement leaves the open
    // unit as it was. A failure makes the server skip the rest; a unit of its
    // own, or one whose commit failed, is then rolled back. A unit of its own
    // that commits unforced says so before its statement, so that the rows
    // the statement locks are given back with the very next command. When the
    // turn is held (holdTurnToNextUnit), the next unit begins after the
    // commit in the same exchange.
    int32_t runUnit(Prepared& p, const std::vector<Value>& params, bool unforced, PGresult** out,
                    UnitStep* failedAt, sqlca* ca) {
        *failedAt = UnitStep::Statement;
        dropNextUnit();
        Bound b;
        int32_t code = bindValues(p, params, &b, ca);
        if (code != RDX_SQL_OK) return code;
        const bool own = !open();
        const bool guarded = !own && !bare_;
        // A unit begun with its next statement begins here (as one of row locks
        // or of the whole database).
        const std::string lock = "SELECT " + (deferred_.empty() ? std::string("pg_advisory_xact_lock_shared") : deferred_) +
                                 "(" + std::to_string(kWriteLockKey) + ")";
        deferred_.clear();
        int n = static_cast<int>(b.values.size());
        std::vector<std::function<void()>> sends;
        std::vector<UnitStep> steps;
        auto add = [&](UnitStep step, std::function<void()> send) {
            steps.push_back(step);
            sends.push_back(std::move(send));
        };
        constexpr const char* kUnforced = "SET LOCAL synchronous_commit TO OFF";
        if (own) {
            entered_.clear();
            add(UnitStep::Begin, [&] { sendText("BEGIN"); });
            add(UnitStep::Begin, [&] { sendText(lock.c_str()); });
            if (unforced) add(UnitStep::Commit, [&] { sendText(kUnforced); });
        } else if (guarded) {
            add(UnitStep::Statement, [&] { sendText("SAVEPOINT rdx_statement"); });
        }
        const size_t statement = sends.size();
        add(UnitStep::Statement, [&] {
            PQsendQueryPrepared(conn_, b.name.c_str(), n, b.values.data(), b.lengths.data(), b.formats.data(), 0);
        });
        if (guarded) add(UnitStep::Statement, [&] { sendText("RELEASE SAVEPOINT rdx_statement"); });
        if (unforced && !own) add(UnitStep::Commit, [&] { sendText(kUnforced); });
        add(UnitStep::Commit, [&] { sendText("COMMIT"); });
        const size_t commit = sends.size() - 1;
        const std::string nextLock = holdNext_ ? nextUnitLock() : std::string();
        if (!nextLock.empty()) {
            add(UnitStep::Commit, [&] { sendText("BEGIN"); });
            add(UnitStep::Commit, [&] { sendText(nextLock.c_str()); });
        }
        std::vector<PGresult*> results;
        exchange(sends, &results);
        code = RDX_SQL_OK;
        for (size_t q = 0; q <= commit && code == RDX_SQL_OK; ++q) {
            if (good(results[q])) continue;
            *failedAt = steps[q];
            code = failResult(conn_, results[q], ca);
        }
        if (code == RDX_SQL_OK && std::strcmp(PQcmdStatus(results[commit]), "ROLLBACK") == 0) {
            *failedAt = UnitStep::Commit;
            rdxSetSqlca(ca, RDX_SQL_ERROR, "the unit of work was rolled back by the server");
            code = RDX_SQL_ERROR;
        }
        if (code == RDX_SQL_OK) {
            entered_.clear();
            holdNext_ = false;
            if (!nextLock.empty()) settleNextUnit(results[commit + 1], results[commit + 2]);
            *out = results[statement];
            results[statement] = nullptr;
            ok(ca);
        } else if (open() && PQstatus(conn_) != CONNECTION_BAD && (guarded || own || *failedAt == UnitStep::Commit)) {
            // A unit without statement savepoints stays failed until its rollback.
            sqlca ignored;
            execText(conn_,
                     guarded && *failedAt != UnitStep::Commit
                         ? "ROLLBACK TO SAVEPOINT rdx_statement; RELEASE SAVEPOINT rdx_statement"
                         : "ROLLBACK",
                     &ignored);
        }
        for (PGresult* r : results) PQclear(r);
        return code;
    }

    int32_t runAsUnit(DbStatement& st, bool unforced, Row* row, bool* hasRow, int64_t* changes,
                      UnitStep* failedAt, sqlca* ca) override;

    // Runs a prepared statement with values; inside a unit of work under a
    // savepoint (sent in one exchange with it), so that a failure undoes the
    // statement only. A unit begun with its next statement (beginRowWriteWithNext)
    // begins in the same exchange; when its begin fails, nothing runs and the
    // unit is not open. Its statements run without savepoints (bare_).
    int32_t run(Prepared& p, const std::vector<Value>& params, PGresult** out, sqlca* ca) {
        dropNextUnit();
        Bound b;
        if (int32_t code = bindValues(p, params, &b, ca); code != RDX_SQL_OK) return code;
        int n = static_cast<int>(params.size());
        if (!inTransaction()) {
            PGresult* res = PQexecPrepared(conn_, b.name.c_str(), n, b.values.data(), b.lengths.data(),
                                           b.formats.data(), 0);
            if (!good(res)) {
                int32_t code = failResult(conn_, res, ca);
                PQclear(res);
                return code;
            }
            *out = res;
            return ok(ca);
        }
        std::vector<std::function<void()>> sends;
        const std::string lock = deferred_.empty() ? std::string()
                                                   : "SELECT " + deferred_ + "(" + std::to_string(kWriteLockKey) + ")";
        deferred_.clear();
        if (!lock.empty()) {
            entered_.clear();
            sends.push_back([&] { sendText("BEGIN"); });
            sends.push_back([&] { sendText(lock.c_str()); });
        }
        const size_t first = sends.size();
        const bool guarded = !bare_;
        if (guarded) sends.push_back([&] { sendText("SAVEPOINT rdx_statement"); });
        const size_t statement = sends.size();
        sends.push_back([&] {
            PQsendQueryPrepared(conn_, b.name.c_str(), n, b.values.data(), b.lengths.data(), b.formats.data(), 0);
        });
        if (guarded) sends.push_back([&] { sendText("RELEASE SAVEPOINT rdx_statement"); });
        std::vector<PGresult*> results;
        exchange(sends, &results);
        int32_t code = RDX_SQL_OK;
        for (size_t q = 0; q < results.size() && code == RDX_SQL_OK; ++q) {
            if (good(results[q])) continue;
            code = failResult(conn_, results[q], ca);
            if (PQstatus(conn_) == CONNECTION_BAD) break;
            sqlca ignored;
            if (q < first) execText(conn_, "ROLLBACK", &ignored);
            else if (q == statement && guarded)
                execText(conn_, "ROLLBACK TO SAVEPOINT rdx_statement; RELEASE SAVEPOINT rdx_statement", &ignored);
        }
        if (code == RDX_SQL_OK) {
            *out = results[statement];
            results[statement] = nullptr;
            ok(ca);
        }
        for (PGresult* r : results) PQclear(r);
        return code;
    }

    int32_t beginWrite(sqlca* ca) override {
        dropNextUnit();
        if (!inTransaction()) bare_ = false;
        return begin("pg_advisory_xact_lock", ca);
    }
    int32_t beginRowWrite(sqlca* ca) override {
        if (nextUnit_ != NextUnit::None) return takeNextUnit(ca);
        if (!inTransaction()) bare_ = false;
        return begin("pg_advisory_xact_lock_shared", ca);
    }
    // A plain unit: its row locks keep it apart, and it holds no share of the
    // database's write lock, so that it may stay open between calls.
    int32_t beginLockUnit(sqlca* ca) override {
        dropNextUnit();
        if (inTransaction()) return ok(ca);
        bare_ = false;
        entered_.clear();
        return execText(conn_, "BEGIN", ca);
    }
    int32_t beginRowWriteWithNext(sqlca* ca) override {
        dropNextUnit();
        if (!inTransaction()) {
            deferred_ = "pg_advisory_xact_lock_shared";
            bare_ = true;
        }
        return ok(ca);
    }
    bool commitsInStampOrder() const override { return false; }
    void holdTurnToNextUnit() override { holdNext_ = true; }
    void holdOrderedForNextUnit(uint32_t key) override { holdEntries_.push_back(key); }
    void releaseTurn() override {
        holdNext_ = false;
        holdEntries_.clear();
        dropNextUnit();
    }
    int32_t enterOrdered(uint32_t key, sqlca* ca) override {
        if (!inTransaction()) return ok(ca);
        if (int32_t code = beginDeferred(ca); code != RDX_SQL_OK) return code;
        if (open() && std::find(entered_.begin(), entered_.end(), key) != entered_.end()) return ok(ca);
        int32_t code = execText(conn_, ("SELECT pg_advisory_xact_lock_shared(" + entryKey(key) + ")").c_str(), ca);
        if (code == RDX_SQL_OK) entered_.push_back(key);
        return code;
    }
    // Taken and given back in one statement: the session keeps nothing.
    int32_t awaitOrdered(uint32_t key, sqlca* ca) override {
        dropNextUnit();
        std::string k = entryKey(key);
        return execText(conn_, ("SELECT pg_advisory_lock(" + k + "), pg_advisory_unlock(" + k + ")").c_str(), ca);
    }

    // Begins a unit that was to begin with its next statement.
    int32_t beginDeferred(sqlca* ca) {
        if (deferred_.empty()) return ok(ca);
        std::string lockFunction = std::move(deferred_);
        deferred_.clear();
        return begin(lockFunction.c_str(), ca);
    }
    int32_t begin(const char* lockFunction, sqlca* ca) {
        if (open()) return ok(ca);
        entered_.clear();
        std::string sql = std::string("BEGIN; SELECT ") + lockFunction + "(" + std::to_string(kWriteLockKey) + ")";
        Result r(PQexec(conn_, sql.c_str()));
        if (good(r.res)) return ok(ca);
        int32_t code = failResult(conn_, r.res, ca);
        if (open()) {
            sqlca ignored;
            execText(conn_, "ROLLBACK", &ignored);
        }
        return code;
    }
    int32_t commit(sqlca* ca) override { return commitWith("COMMIT", ca); }
    // A unit that the server already ended takes the plain COMMIT (answered
    // with ROLLBACK), since no setting can be changed in it.
    int32_t commitUnforced(sqlca* ca) override {
        bool healthy = PQtransactionStatus(conn_) == PQTRANS_INTRANS;
        return commitWith(healthy ? "SET LOCAL synchronous_commit TO OFF; COMMIT" : "COMMIT", ca);
    }
    int32_t commitWith(const char* sql, sqlca* ca) {
        dropNextUnit();
        holdNext_ = false;
        deferred_.clear();  // a unit that never ran a statement has nothing to commit
        if (!open()) return lost() ? failResult(conn_, nullptr, ca) : ok(ca);
        Result r(PQexec(conn_, sql));
        if (!good(r.res)) return failResult(conn_, r.res, ca);
        // A unit that the server had to end is answered with ROLLBACK.
        if (std::strcmp(PQcmdStatus(r.res), "ROLLBACK") == 0) {
            rdxSetSqlca(ca, RDX_SQL_ERROR, "the unit of work was rolled back by the server");
            return RDX_SQL_ERROR;
        }
        return ok(ca);
    }
    int32_t rollback(sqlca* ca) override {
        dropNextUnit();
        holdNext_ = false;
        holdEntries_.clear();
        deferred_.clear();
        if (!open()) return lost() ? failResult(conn_, nullptr, ca) : ok(ca);
        return execText(conn_, "ROLLBACK", ca);
    }
    bool inTransaction() const override { return !deferred_.empty() || open(); }
    // Whether the server has a transaction of the session open.
    bool open() const {
        PGTransactionStatusType t = PQtransactionStatus(conn_);
        return t == PQTRANS_INTRANS || t == PQTRANS_INERROR || t == PQTRANS_ACTIVE;
    }
    int32_t runScript(std::string_view text, sqlca* ca) override {
        dropNextUnit();
        if (int32_t code = beginDeferred(ca); code != RDX_SQL_OK) return code;
        int number = 0;
        for (const std::string& part : splitScript(std::string(text))) {
            ++number;
            std::string sql = pgDialect(part, nullptr, nullptr);
            Result r(PQexec(conn_, sql.c_str()));
            if (!good(r.res)) return failResult(conn_, r.res, ca, "statement " + std::to_string(number) + ": ");
        }
        return ok(ca);
    }
    // The write lock held for the whole session: other connections neither
    // write nor begin a unit of work meanwhile.
    // Every session holds the database's open lock shared (taken at its
    // open); the exclusive session trades its share for the lock itself, which
    // it gets once every other session has gone, and keeps to its end.
    int32_t lockExclusive(sqlca* ca) override {
        dropNextUnit();
        if (int32_t code = beginDeferred(ca); code != RDX_SQL_OK) return code;
        std::string key = std::to_string(kOpenLockKey);
        int32_t code = execText(conn_, ("SELECT pg_advisory_unlock_shared(" + key + ")").c_str(), ca);
        if (code == RDX_SQL_OK) code = execText(conn_, ("SELECT pg_advisory_lock(" + key + ")").c_str(), ca);
        if (code != RDX_SQL_OK) {
            sqlca ignored;
            execText(conn_, ("SELECT pg_advisory_lock_shared(" + key + ")").c_str(), &ignored);
        }
        return code;
    }
    int32_t setBusyTimeout(int milliseconds, sqlca* ca) override {
        dropNextUnit();
        busyMs_ = milliseconds;
        std::string sql = "SET lock_timeout = " + std::to_string(lockTimeoutMs(milliseconds));
        return execText(conn_, sql.c_str(), ca);
    }
    int32_t listTables(std::vector<std::string>* names, sqlca* ca) override {
        dropNextUnit();
        names->clear();
        Result r(PQexec(conn_,
                        "SELECT upper(tablename) FROM pg_tables WHERE schemaname = current_schema() "
                        "ORDER BY 1"));
        if (!good(r.res)) return failResult(conn_, r.res, ca);
        for (int k = 0; k < PQntuples(r.res); ++k) names->emplace_back(PQgetvalue(r.res, k, 0));
        return ok(ca);
    }
    int32_t tableColumns(std::string_view table, std::vector<ColumnInfo>* columns, sqlca* ca) override {
        dropNextUnit();
        columns->clear();
        std::string name(table);
        const char* values[1] = {name.c_str()};
        Result r(PQexecParams(conn_,
                              "SELECT upper(a.attname), upper(format_type(a.atttypid, a.atttypmod)), "
                              "a.attnotnull FROM pg_attribute a JOIN pg_class c ON a.attrelid = c.oid "
                              "JOIN pg_namespace n ON c.relnamespace = n.oid "
                              "WHERE n.nspname = current_schema() AND c.relname = lower($1) AND c.relkind = 'r' "
                              "AND a.attnum > 0 AND NOT a.attisdropped AND a.attgenerated = '' "
                              "ORDER BY a.attnum",
                              1, nullptr, values, nullptr, nullptr, 0));
        if (!good(r.res)) return failResult(conn_, r.res, ca);
        for (int k = 0; k < PQntuples(r.res); ++k) {
            ColumnInfo c;
            c.name = PQgetvalue(r.res, k, 0);
            std::string type = PQgetvalue(r.res, k, 1);
            // The catalogue's spellings in the layer's terms.
            if (type.rfind("CHARACTER VARYING(", 0) == 0)  // a CHAR column (pgDialect)
                type = "CHAR(" + std::to_string(std::atoi(type.c_str() + 18) / 2) + ")";
            else if (type.rfind("CHARACTER VARYING", 0) == 0) type = "VARCHAR" + type.substr(17);
            else if (type.rfind("CHARACTER", 0) == 0) type = "CHAR" + type.substr(9);
            else if (type == "BYTEA") type = "BLOB";
            else if (type == "BIGINT") type = "INTEGER";
            c.type = type;
            c.kind = kindOfType(c.type, &c.width);
            c.notNull = PQgetvalue(r.res, k, 2)[0] == 't';
            columns->push_back(std::move(c));
        }
        if (columns->empty()) {
            rdxSetSqlca(ca, RDX_SQL_UNDEFINED_NAME, name);
            return RDX_SQL_UNDEFINED_NAME;
        }
        return ok(ca);
    }
    std::string location() const override { return location_; }
    bool lost() const override { return PQstatus(conn_) == CONNECTION_BAD; }

private:
    static std::string entryKey(uint32_t key) {
        return std::to_string(kEntryLockClass) + ", " + std::to_string(static_cast<int32_t>(key));
    }

    int32_t prepareByValues(Prepared& p, const std::vector<Value>& params, std::string* name, sqlca* ca) {
        std::string kinds;
        std::vector<Oid> types;
        for (const Value& v : params) {
            Oid t = v.kind == Value::Int    ? Oid{kInt8}
                    : v.kind == Value::Real ? Oid{kFloat8}
                    : v.kind == Value::Blob ? Oid{kBytea}
                    : v.kind == Value::Null ? Oid{kText}
                                            : Oid{0};
            types.push_back(t);
            kinds += std::to_string(t) + ",";
        }
        auto it = p.byKinds.find(kinds);
        if (it != p.byKinds.end()) {
            *name = it->second;
            return RDX_SQL_OK;
        }
        std::string n = "rdx" + std::to_string(++names_);
        Guard guard(conn_, open());
        Result r(PQprepare(conn_, n.c_str(), p.text.c_str(), static_cast<int>(types.size()), types.data()));
        guard.done(good(r.res));
        if (!good(r.res)) return failResult(conn_, r.res, ca);
        p.byKinds.emplace(kinds, n);
        *name = n;
        return RDX_SQL_OK;
    }

    // The locks the unit after a held turn begins with: the row-lock share
    // of the write lock, and the entries of the ordered sets it holds open.
    std::string nextUnitLock() const {
        std::string sql = "SELECT pg_advisory_xact_lock_shared(" + std::to_string(kWriteLockKey) + ")";
        for (uint32_t key : holdEntries_) sql += ", pg_advisory_xact_lock_shared(" + entryKey(key) + ")";
        return sql;
    }
    // The next unit's begin and locks, sent after a commit: the unit is then
    // open for its begin to take, or their failure waits there (the unit
    // rolled back).
    void settleNextUnit(const PGresult* begun, const PGresult* locked) {
        const PGresult* failed = !good(begun) ? begun : !good(locked) ? locked : nullptr;
        if (!failed) {
            nextUnit_ = NextUnit::Open;
            entered_ = holdEntries_;
        } else {
            failResult(conn_, failed, &nextFailure_);
            nextUnit_ = NextUnit::Failed;
            if (open() && PQstatus(conn_) != CONNECTION_BAD) {
                sqlca ignored;
                execText(conn_, "ROLLBACK", &ignored);
            }
        }
        holdEntries_.clear();
    }
    // The begin of the unit begun after the held turn: what that begin gave.
    int32_t takeNextUnit(sqlca* ca) {
        const NextUnit next = nextUnit_;
        nextUnit_ = NextUnit::None;
        if (next == NextUnit::Failed) {
            *ca = nextFailure_;
            return ca->sqlcode;
        }
        if (!open()) return begin("pg_advisory_xact_lock_shared", ca);  // the connection went meanwhile
        bare_ = false;
        return ok(ca);
    }
    // Anything but the begin of a write unit after a held turn gives the
    // unit begun for it back first.
    void dropNextUnit() {
        const NextUnit next = nextUnit_;
        nextUnit_ = NextUnit::None;
        if (next != NextUnit::Open) return;
        entered_.clear();
        if (open() && PQstatus(conn_) != CONNECTION_BAD) {
            sqlca ignored;
            execText(conn_, "ROLLBACK", &ignored);
        }
    }

    PGconn* conn_;
    std::string location_;
    int busyMs_;
    // The lock function of a unit that begins with its next statement.
    std::string deferred_;
    // The next commit begins the unit after it (holdTurnToNextUnit), holding
    // these ordered sets open for entries; that unit's state; the ordered
    // sets the open unit holds open.
    bool holdNext_ = false;
    std::vector<uint32_t> holdEntries_;
    enum class NextUnit { None, Open, Failed };
    NextUnit nextUnit_ = NextUnit::None;
    sqlca nextFailure_;
    std::vector<uint32_t> entered_;
    // The open unit runs its statements without savepoints (set by the begin
    // of each unit). A row locked
    // under one savepoint and changed under another is held by both at once
    // (a multixact), and the server then cannot tell the row dead after its
    // delete: its index entries stay, and every later scan of the queue's head
    // visits each of them. So a failing statement fails the whole unit: every
    // later statement and the commit fail until the rollback.
    bool bare_ = false;
    int names_ = 0;
    std::map<std::string, std::shared_ptr<Prepared>> cache_;
};

int32_t PgStatement::runInUnit(bool unforced, UnitStep* failedAt, sqlca* ca) {
    reset();
    changes_ = 0;
    int32_t code = s_->runUnit(*p_, params_, unforced, &res_, failedAt, ca);
    if (code != RDX_SQL_OK) return code;
    ran_ = true;
    const char* tuples = PQcmdTuples(res_);
    changes_ = tuples && *tuples ? std::atoll(tuples) : 0;
    return code;
}

int32_t PgSession::runAsUnit(DbStatement& st, bool unforced, Row* row, bool* hasRow, int64_t* changes,
                             UnitStep* failedAt, sqlca* ca) {
    *hasRow = false;
    *changes = 0;
    auto& statement = static_cast<PgStatement&>(st);
    int32_t code = statement.runInUnit(unforced, failedAt, ca);
    if (code != RDX_SQL_OK) return code;
    *hasRow = statement.step(row, ca) == RDX_SQL_OK;
    *changes = statement.changes();
    statement.reset();
    return ok(ca);
}

int32_t PgStatement::step(Row* row, sqlca* ca) {
    if (!ran_) {
        changes_ = 0;
        int32_t code = s_->run(*p_, params_, &res_, ca);
        if (code != RDX_SQL_OK) return code;
        ran_ = true;
        next_ = 0;
        if (PQresultStatus(res_) == PGRES_COMMAND_OK) {
            const char* tuples = PQcmdTuples(res_);
            changes_ = tuples && *tuples ? std::atoll(tuples) : 0;
        }
    }
    if (PQresultStatus(res_) != PGRES_TUPLES_OK || next_ >= PQntuples(res_)) {
        rdxSetSqlca(ca, RDX_SQL_NOT_FOUND);
        return RDX_SQL_NOT_FOUND;
    }
    int n = PQnfields(res_);
    row->assign(n, Value{});
    for (int k = 0; k < n; ++k) {
        Value& v = (*row)[k];
        if (PQgetisnull(res_, next_, k)) continue;
        const char* text = PQgetvalue(res_, next_, k);
        int length = PQgetlength(res_, next_, k);
        switch (PQftype(res_, k)) {
        case kBool:
            v.kind = Value::Int;
            v.i = text[0] == 't' ? 1 : 0;
            break;
        case kInt2:
        case kInt4:
        case kInt8:
        case kOid:
            v.kind = Value::Int;
            v.i = std::atoll(text);
            break;
        case kFloat4:
        case kFloat8:
            v.kind = Value::Real;
            v.r = std::strtod(text, nullptr);
            break;
        case kBytea:
            v.kind = Value::Blob;
            v.bytes = decodeBytea(text, length);
            break;
        default:
            v.kind = Value::Text;
            v.bytes = decodeText(text, length);
        }
    }
    ++next_;
    return ok(ca);
}

// Runs a program of the server (pg_ctl) and waits for it. When this process
// runs as root, the program runs as the owner of the cluster directory, which
// the server demands.
int runServerProgram(const std::vector<std::string>& args, const std::string& cluster) {
    struct stat sb;
    if (::stat(cluster.c_str(), &sb) != 0) return -1;
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int devnull = ::open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            ::dup2(devnull, 0);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
        }
        // The server must not inherit the caller's descriptors (sockets, locks).
        ::close_range(3, ~0U, 0);
        if (::geteuid() == 0 && sb.st_uid != 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(sb.st_gid) != 0 || ::setuid(sb.st_uid) != 0) ::_exit(127);
        }
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // The server gets an environment of its own, not the caller's
        // (which may carry preloaded libraries or settings of its own).
        char path[] = "PATH=/usr/bin:/bin";
        char locale[] = "LC_ALL=C";
        char* env[] = {path, locale, nullptr};
        ::execve(argv[0], argv.data(), env);
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PgBackend final : public DbBackend {
public:
    explicit PgBackend(DbSettings settings) : s_(std::move(settings)) {
        if (s_.bindir.empty()) s_.bindir = RDX_PG_BINDIR;
    }

    const char* name() const override { return "POSTGRESQL"; }

    std::string location(const std::string&, const std::string& alias) const override {
        return "host=" + s_.host + " port=" + s_.port + " user=" + s_.user + " dbname=" + alias;
    }

    bool exists(const std::string& location) const override {
        PGconn* conn = nullptr;
        sqlca ca;
        if (connectTo(dbnameOf(location), &conn, &ca) != RDX_SQL_OK) return false;
        PQfinish(conn);
        return true;
    }

    // The functions statements rely on in every database: rdx_substr, which
    // gives SUBSTR of a byte value as a character value escaped as stored.
    // Those of a byte value are STABLE, as convert_from is: the planner then
    // inlines them into the statement instead of calling a function per row
    // (an IMMUTABLE function with a STABLE body is never inlined).
    int32_t createFunctions(const std::string& db, sqlca* ca) {
        PGconn* conn = nullptr;
        int32_t code = connectTo(db, &conn, ca);
        if (code != RDX_SQL_OK) return code;
        static const char* const kFunctions =
            "CREATE OR REPLACE FUNCTION rdx_substr(t text, p integer, n integer) RETURNS text "
            "LANGUAGE sql IMMUTABLE AS 'SELECT pg_catalog.substr(t, p, n)';"
            "CREATE OR REPLACE FUNCTION rdx_substr(t text, p integer) RETURNS text "
            "LANGUAGE sql IMMUTABLE AS 'SELECT pg_catalog.substr(t, p)';"
            "CREATE OR REPLACE FUNCTION rdx_escaped_text(s bytea) RETURNS text LANGUAGE sql IMMUTABLE AS "
            "'SELECT coalesce(string_agg(CASE get_byte(s, i) WHEN 0 THEN chr(1) || chr(1) WHEN 1 THEN chr(1) || chr(2) "
            "ELSE chr(get_byte(s, i)) END, '''' ORDER BY i), '''') FROM generate_series(0, length(s) - 1) AS i';"
            "CREATE OR REPLACE FUNCTION rdx_bytes_text(s bytea) RETURNS text LANGUAGE sql STABLE AS "
            "'SELECT CASE WHEN position(''\\x00''::bytea IN s) = 0 AND position(''\\x01''::bytea IN s) = 0 "
            "THEN convert_from(s, ''SQL_ASCII'') ELSE rdx_escaped_text(s) END';"
            "CREATE OR REPLACE FUNCTION rdx_substr(b bytea, p integer, n integer) RETURNS text "
            "LANGUAGE sql STABLE AS 'SELECT rdx_bytes_text(pg_catalog.substr(b, p, n))';"
            "CREATE OR REPLACE FUNCTION rdx_substr(b bytea, p integer) RETURNS text "
            "LANGUAGE sql STABLE AS 'SELECT rdx_bytes_text(pg_catalog.substr(b, p))';";
        code = execText(conn, kFunctions, ca);
        if (code == RDX_SQL_OK && strcasecmp(db.c_str(), "QRXQMSGC") == 0) code = createExternalFunctions(conn, ca);
        PQfinish(conn);
        return code;
    }

    // The external functions of the message database (QRXGetTRN), C functions
    // of the installation's library $QRX_PATH/lib/libdbudfunc.so, in the
    // schema of its tables. Without the library a statement that calls one
    // fails as a call of any unknown function does.
    static int32_t createExternalFunctions(PGconn* conn, sqlca* ca) {
        const char* root = std::getenv("QRX_PATH");
        const std::string library = std::string(root ? root : ".") + "/lib/libdbudfunc.so";
        if (::access(library.c_str(), R_OK) != 0) return ok(ca);
        char* quoted = PQescapeLiteral(conn, library.c_str(), library.size());
        if (!quoted) return failResult(conn, nullptr, ca);
        const std::string sql = std::string("CREATE OR REPLACE FUNCTION QRXGetTRN(bytea) RETURNS varchar(142) AS ") +
                                quoted + ", 'QRXGetTRNPg' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE";
        PQfreemem(quoted);
        return execText(conn, sql.c_str(), ca);
    }

    int32_t create(const std::string& location, sqlca* ca) override {
        std::string db = dbnameOf(location);
        PGconn* conn = nullptr;
        if (connectTo(db, &conn, ca) == RDX_SQL_OK) {
            PQfinish(conn);
            return ok(ca);
        }
        if (ca->sqlcode != RDX_SQL_CANNOT_OPEN) return ca->sqlcode;
        int32_t code = connectTo("postgres", &conn, ca);
        if (code != RDX_SQL_OK) return code;
        // Byte semantics as on SQLite: values are stored as given and
        // compared and ordered byte by byte.
        char* quoted = PQescapeIdentifier(conn, db.c_str(), db.size());
        std::string sql = std::string("CREATE DATABASE ") + (quoted ? quoted : db) +
                          " TEMPLATE template0 ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'C'";
        PQfreemem(quoted);
        Result r(PQexec(conn, sql.c_str()));
        const char* state = good(r.res) ? nullptr : PQresultErrorField(r.res, PG_DIAG_SQLSTATE);
        // Made meanwhile by another process: there it is.
        if (good(r.res) || (state && (std::strcmp(state, "42P04") == 0 || std::strcmp(state, "23505") == 0)))
            code = ok(ca);
        else
            code = failResult(conn, r.res, ca);
        PQfinish(conn);
        if (code == RDX_SQL_OK) code = createFunctions(db, ca);
        return code;
    }

    int32_t open(const std::string& location, int busyTimeoutMs, std::unique_ptr<DbSession>* out,
                 sqlca* ca) override {
        PGconn* conn = nullptr;
        int32_t code = connectTo(dbnameOf(location), &conn, ca, busyTimeoutMs);
        if (code != RDX_SQL_OK) return code;
        // Waits up to the busy time-out while an exclusive session holds it.
        std::string sql = "SELECT pg_advisory_lock_shared(" + std::to_string(kOpenLockKey) + ")";
        code = execText(conn, sql.c_str(), ca);
        if (code != RDX_SQL_OK) {
            PQfinish(conn);
            return code;
        }
        *out = std::make_unique<PgSession>(conn, location, busyTimeoutMs);
        return code;
    }

    // The server recovers by itself when it starts; the restart checks that
    // the database answers again.
    int32_t recover(const std::string& location, sqlca* ca) override {
        PGconn* conn = nullptr;
        int32_t code = connectTo(dbnameOf(location), &conn, ca);
        if (code == RDX_SQL_OK) PQfinish(conn);
        return code;
    }

    bool managerRunning() const override {
        if (s_.cluster.empty()) return true;
        // The cluster's folder is the server account's: a process that may
        // not look into it (an operator's setgid program) lets the connection
        // tell whether the server runs.
        if (::faccessat(AT_FDCWD, (s_.cluster + "/postmaster.pid").c_str(), R_OK, AT_EACCESS) != 0 && errno == EACCES)
            return true;
        std::ifstream in(s_.cluster + "/postmaster.pid");
        long pid = 0;
        if (!(in >> pid) || pid <= 0) return false;
        return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
    }

    int32_t startManager(sqlca* ca) override {
        if (s_.cluster.empty()) return ok(ca);
        int rc = runServerProgram({s_.bindir + "/pg_ctl", "start", "-w", "-t", "60", "-s", "-D", s_.cluster,
                                   "-l", s_.cluster + "/server.log"},
                                  s_.cluster);
        if (rc != 0) {
            rdxSetSqlca(ca, RDX_SQL_SYSTEM_ERROR, "pg_ctl start gave " + std::to_string(rc));
            return RDX_SQL_SYSTEM_ERROR;
        }
        return ok(ca);
    }

private:
    static std::string dbnameOf(const std::string& location) {
        size_t at = location.rfind("dbname=");
        return at == std::string::npos ? location : location.substr(at + 7);
    }

    // Connects to the server database db with the instance's user. The
    // password goes from its file straight into the connection call: it is
    // never put into the environment, a command line or a message.
    int32_t connectTo(const std::string& db, PGconn** out, sqlca* ca, int busyMs = -1) const {
        std::string password;
        int32_t code = readPassword(s_, &password, ca);
        if (code != RDX_SQL_OK) return code;
        if (busyMs < 0) busyMs = defaultBusyTimeoutMs();
        // No JIT: the layer's statements run in milliseconds, and compiling
        // one that the planner costs high (a list over a whole table) takes
        // seconds, far more than it saves.
        std::string options = "-c lock_timeout=" + std::to_string(lockTimeoutMs(busyMs)) + " -c jit=off";
        std::vector<const char*> keys, values;
        auto add = [&](const char* k, const std::string& v) {
            if (v.empty()) return;
            keys.push_back(k);
            values.push_back(v.c_str());
        };
        add("host", s_.host);
        add("port", s_.port);
        add("user", s_.user);
        add("dbname", db);
        add("password", password);
        add("options", options);
        std::string encoding = "SQL_ASCII", timeout = "10", app = "zibol", noPassfile = "/dev/null";
        add("client_encoding", encoding);
        add("connect_timeout", timeout);
        add("application_name", app);
        add("passfile", noPassfile);
        keys.push_back(nullptr);
        values.push_back(nullptr);
        PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 0);
        std::fill(password.begin(), password.end(), '\0');
        if (PQstatus(conn) != CONNECTION_OK) {
            std::string msg = firstLine(PQerrorMessage(conn));
            int32_t c = RDX_SQL_NO_CONNECTION;
            if (msg.find("does not exist") != std::string::npos && msg.find("database") != std::string::npos)
                c = RDX_SQL_CANNOT_OPEN;
            else if (msg.find("Connection refused") != std::string::npos ||
                     msg.find("No such file or directory") != std::string::npos ||
                     msg.find("starting up") != std::string::npos ||
                     msg.find("shutting down") != std::string::npos)
                c = RDX_SQL_MANAGER_NOT_STARTED;
            else if (msg.find("authentication failed") != std::string::npos ||
                     msg.find("permission denied") != std::string::npos)
                c = RDX_SQL_NO_PRIVILEGE;
            rdxSetSqlca(ca, c, msg);
            PQfinish(conn);
            return c;
        }
        // The server's notices (an index that is not there to drop) are no
        // concern of the callers.
        PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
        *out = conn;
        return ok(ca);
    }

    DbSettings s_;
};

}  // namespace

std::unique_ptr<DbBackend> makePgBackend(const DbSettings& settings) {
    return std::make_unique<PgBackend>(settings);
}

}  // namespace rdx::detail
