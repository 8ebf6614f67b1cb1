// The SQLite backend: one file per database, opened in WAL mode with
// synchronous=FULL and a busy time-out; SQLite's results mapped to the layer's
// SQL codes in one place (mapResult); the write-ahead log kept short by a
// background checkpoint of each process that writes.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "backend.h"

namespace rdx::detail {
namespace {

void setBusyWait(sqlite3* db, int milliseconds);

int32_t mapResult(int rc, const char* msg) {
    msg = msg ? msg : "";
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
        return RDX_SQL_OK;
    case SQLITE_DONE:
        return RDX_SQL_NOT_FOUND;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return RDX_SQL_DEADLOCK_OR_TIMEOUT;
    case SQLITE_CONSTRAINT:
        switch (rc) {
        case SQLITE_CONSTRAINT_PRIMARYKEY:
        case SQLITE_CONSTRAINT_UNIQUE:
        case SQLITE_CONSTRAINT_ROWID:
            return RDX_SQL_DUPLICATE_KEY;
        case SQLITE_CONSTRAINT_NOTNULL:
            return RDX_SQL_NULL_NOT_ALLOWED;
        case SQLITE_CONSTRAINT_FOREIGNKEY:
            return RDX_SQL_FOREIGN_KEY;
        case SQLITE_CONSTRAINT_CHECK:
            return RDX_SQL_CHECK_VIOLATION;
        default:
            return RDX_SQL_ERROR;
        }
    case SQLITE_FULL:
        return RDX_SQL_DISK_FULL;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return RDX_SQL_NO_PRIVILEGE;
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_PROTOCOL:
        return RDX_SQL_SYSTEM_ERROR;
    case SQLITE_CANTOPEN:
        // A file of the database that cannot be opened while working with it:
        // the database is out of reach. (A database that does not exist is
        // told apart before it is opened.)
        return RDX_SQL_NO_CONNECTION;
    case SQLITE_TOOBIG:
        return RDX_SQL_VALUE_TOO_LONG;
    case SQLITE_ERROR:
        if (std::strncmp(msg, "no such table", 13) == 0) return RDX_SQL_UNDEFINED_NAME;
        if (std::strncmp(msg, "no such column", 14) == 0) return RDX_SQL_UNDEFINED_COLUMN;
        if (std::strstr(msg, "syntax error") || std::strstr(msg, "incomplete input"))
            return RDX_SQL_SYNTAX_ERROR;
        return RDX_SQL_ERROR;
    default:
        return RDX_SQL_ERROR;
    }
}

int32_t fail(sqlite3* db, int rc, sqlca* ca, std::string_view prefix = {}) {
    const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    int32_t code = mapResult(rc, msg);
    std::string detail(prefix);
    detail += msg ? msg : "";
    rdxSetSqlca(ca, code, detail);
    return code;
}

int32_t ok(sqlca* ca) {
    rdxSetSqlca(ca, RDX_SQL_OK);
    return RDX_SQL_OK;
}

// Runs a statement without rows (or whose rows are not needed).
int32_t execSimple(sqlite3* db, const char* sql, sqlca* ca) {
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? ok(ca) : fail(db, rc, ca);
}

// A pragma whose single text answer is wanted.
int32_t pragmaText(sqlite3* db, const char* sql, std::string* answer, sqlca* ca) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (rc != SQLITE_OK) return fail(db, rc, ca);
    rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        const unsigned char* t = sqlite3_column_text(st, 0);
        *answer = t ? reinterpret_cast<const char*>(t) : "";
        rc = SQLITE_OK;
    } else if (rc == SQLITE_DONE) {
        answer->clear();
        rc = SQLITE_OK;
    }
    int32_t code = rc == SQLITE_OK ? ok(ca) : fail(db, rc, ca);
    sqlite3_finalize(st);
    return code;
}

class SqliteStatement final : public DbStatement {
public:
    SqliteStatement(sqlite3* db, sqlite3_stmt* st) : db_(db), st_(st) {}
    ~SqliteStatement() override { sqlite3_finalize(st_); }

    bool readOnly() const override { return sqlite3_stmt_readonly(st_) != 0; }
    int parameterCount() const override { return sqlite3_bind_parameter_count(st_); }
    int columnCount() const override { return sqlite3_column_count(st_); }

    std::size_t charWidth(int index) const override {
        const char* decl = sqlite3_column_decltype(st_, index);
        std::size_t width = 0;
        if (decl && kindOfType(decl, &width) == ColumnKind::Char) return width;
        return 0;
    }

    int32_t bind(const std::vector<Value>& params, sqlca* ca) override {
        sqlite3_reset(st_);
        sqlite3_clear_bindings(st_);
        for (size_t k = 0; k < params.size(); ++k) {
            const Value& v = params[k];
            int pos = static_cast<int>(k + 1);
            int rc = SQLITE_OK;
            switch (v.kind) {
            case Value::Null:
                rc = sqlite3_bind_null(st_, pos);
                break;
            case Value::Int:
                rc = sqlite3_bind_int64(st_, pos, v.i);
                break;
            case Value::Real:
                rc = sqlite3_bind_double(st_, pos, v.r);
                break;
            case Value::Text:
                // A non-null pointer even for "", which would otherwise bind NULL.
                rc = sqlite3_bind_text64(st_, pos, v.bytes.data(), v.bytes.size(),
                                         SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            case Value::Blob:
                rc = v.bytes.empty()
                         ? sqlite3_bind_zeroblob(st_, pos, 0)
                         : sqlite3_bind_blob64(st_, pos, v.bytes.data(), v.bytes.size(),
                                               SQLITE_TRANSIENT);
                break;
            }
            if (rc != SQLITE_OK) return fail(db_, rc, ca, "host variable " + std::to_string(pos) + ": ");
        }
        return ok(ca);
    }

    int32_t step(Row* row, sqlca* ca) override {
        int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW) {
            int n = sqlite3_column_count(st_);
            row->assign(n, Value{});
            for (int i = 0; i < n; ++i) {
                Value& v = (*row)[i];
                switch (sqlite3_column_type(st_, i)) {
                case SQLITE_INTEGER:
                    v.kind = Value::Int;
                    v.i = sqlite3_column_int64(st_, i);
                    break;
                case SQLITE_FLOAT:
                    v.kind = Value::Real;
                    v.r = sqlite3_column_double(st_, i);
                    break;
                case SQLITE_TEXT: {
                    v.kind = Value::Text;
                    const unsigned char* t = sqlite3_column_text(st_, i);
                    int len = sqlite3_column_bytes(st_, i);
                    if (t && len > 0) v.bytes.assign(reinterpret_cast<const char*>(t), len);
                    break;
                }
                case SQLITE_BLOB: {
                    v.kind = Value::Blob;
                    const void* b = sqlite3_column_blob(st_, i);
                    int len = sqlite3_column_bytes(st_, i);
                    if (b && len > 0) v.bytes.assign(static_cast<const char*>(b), len);
                    break;
                }
                default:
                    v.kind = Value::Null;
                }
            }
            return ok(ca);
        }
        if (rc == SQLITE_DONE) {
            changes_ = readOnly() ? 0 : sqlite3_changes64(db_);
            rdxSetSqlca(ca, RDX_SQL_NOT_FOUND);
            return RDX_SQL_NOT_FOUND;
        }
        int32_t code = fail(db_, rc, ca);
        sqlite3_reset(st_);
        return code;
    }

    int64_t changes() const override { return changes_; }
    void reset() override { sqlite3_reset(st_); }

private:
    sqlite3* db_;
    sqlite3_stmt* st_;
    int64_t changes_ = 0;
};

// True when only blanks and comments are left.
bool onlyTrivia(const char* p) {
    while (*p) {
        if (std::isspace(static_cast<unsigned char>(*p))) {
            ++p;
        } else if (p[0] == '-' && p[1] == '-') {
            while (*p && *p != '\n') ++p;
        } else if (p[0] == '/' && p[1] == '*') {
            const char* e = std::strstr(p + 2, "*/");
            if (!e) return false;
            p = e + 2;
        } else if (*p == ';') {
            ++p;
        } else {
            return false;
        }
    }
    return true;
}

// A query's closing row-lock clause ("FOR UPDATE", "FOR UPDATE SKIP LOCKED")
// taken off: SQLite does not know it and needs it not, since a unit that may
// write holds the whole database. Only a clause at the very end counts.
std::string withoutRowLock(std::string_view sql) {
    size_t end = sql.size();
    while (end > 0 && (std::isspace(static_cast<unsigned char>(sql[end - 1])) || sql[end - 1] == ';')) --end;
    auto endsWithWord = [&](size_t at, const char* word) {
        size_t n = std::strlen(word);
        if (at < n) return false;
        for (size_t k = 0; k < n; ++k)
            if (std::toupper(static_cast<unsigned char>(sql[at - n + k])) != word[k]) return false;
        return at == n || std::isspace(static_cast<unsigned char>(sql[at - n - 1]));
    };
    auto skipBlanks = [&](size_t at) {
        while (at > 0 && std::isspace(static_cast<unsigned char>(sql[at - 1]))) --at;
        return at;
    };
    size_t at = end;
    if (endsWithWord(at, "LOCKED")) {
        size_t before = skipBlanks(at - 6);
        if (!endsWithWord(before, "SKIP")) return std::string(sql);
        at = skipBlanks(before - 4);
    }
    if (!endsWithWord(at, "UPDATE")) return std::string(sql);
    size_t before = skipBlanks(at - 6);
    if (!endsWithWord(before, "FOR")) return std::string(sql);
    return std::string(sql.substr(0, before - 3));
}

int32_t openFile(const std::string& location, int busyMs, sqlite3** out, sqlca* ca);

// The checkpoint of one database file, run by a thread of its own in each
// process that writes to it, never inside a requester's commit: SQLite's
// automatic checkpoint would run in the committing call after the commit is
// visible, and a process that dies there has stored what it never reported.
// A passive step every interval copies the log into the database while the
// write lock is held, so that no writer starts the log anew under the copy.
// Once it has caught up and the log has grown, a truncating step waits a
// bounded moment for the readers to leave the log and then starts it anew:
// processes that read all the time would otherwise never let the log restart,
// and it would grow without end (and, on a full disk, leave no room for the
// checkpoint that frees it). While the restart waits for
// the write lock, the write units of this process wait for the restart: writers
// that commit back to back would otherwise leave the lock free only for
// moments the restart seldom meets, and the log would grow as long as they
// write. The longer the log has grown, the longer the restart waits for the
// readers (a reader that the scheduler holds in the middle of its read keeps
// the log from restarting). A step that fails (a full disk) is simply tried
// again at the next interval.
class Checkpointer {
public:
    // The checkpointer of location, started on first use; released by the
    // last session that holds it.
    static std::shared_ptr<Checkpointer> of(const std::string& location) {
        static std::mutex mutex;
        static std::map<std::string, std::weak_ptr<Checkpointer>> all;
        std::lock_guard lock(mutex);
        std::shared_ptr<Checkpointer> c = all[location].lock();
        if (!c) {
            c = std::shared_ptr<Checkpointer>(new Checkpointer(location));
            all[location] = c;
        }
        return c;
    }

    ~Checkpointer() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        // A child made by fork without exec has no copy of the thread.
        if (owner_ == ::getpid() && thread_.joinable())
            thread_.join();
        else if (thread_.joinable())
            thread_.detach();
    }

    // Called before a write unit of this process begins: waits while a restart
    // is under way (at most its bounded wait and a little more).
    void letRestartPass() {
        if (owner_ != ::getpid()) return;  // a child made by fork runs no restart
        std::unique_lock lock(gateMutex_);
        gate_.wait_for(lock, std::chrono::milliseconds(2 * kLongestReaderWaitMs), [this] { return !restarting_; });
    }

private:
    static constexpr auto kInterval = std::chrono::milliseconds(20);
    static constexpr off_t kRestartSize = 1 << 20;  // log bytes worth a restart
    static constexpr int kReaderWaitMs = 50;          // bounded wait of the restart, per restart size of log
    static constexpr int kLongestReaderWaitMs = 500;

    explicit Checkpointer(std::string location) : location_(std::move(location)), owner_(::getpid()) {
        thread_ = std::thread([this] { run(); });
    }

    off_t logSize() const {
        struct stat sb;
        return ::stat((location_ + "-wal").c_str(), &sb) == 0 ? sb.st_size : 0;
    }

    void run() {
        sqlite3* db = nullptr;
        sqlite3* writer = nullptr;
        std::unique_lock lock(mutex_);
        while (!stop_) {
            wake_.wait_for(lock, kInterval, [this] { return stop_; });
            if (stop_) break;
            lock.unlock();
            if (!db || !writer) {
                sqlca ignored;
                if (!db && openFile(location_, kReaderWaitMs, &db, &ignored) != RDX_SQL_OK) db = nullptr;
                if (!writer && openFile(location_, kReaderWaitMs, &writer, &ignored) != RDX_SQL_OK) writer = nullptr;
                if (db) frameSize_ = pageSize(db) + 24;  // each frame of the log: a header and a page
            }
            if (db && writer) step(db, writer);
            lock.lock();
        }
        if (writer) sqlite3_close_v2(writer);
        if (db) sqlite3_close_v2(db);
    }

    // The SQLite of the system (3.40) can damage the database when a
    // checkpoint copies the log while a writer of another connection starts
    // the log anew: committed rows vanish, the MRN counter is drawn twice,
    // indexes miss rows. A passive checkpoint takes no lock that keeps writers
    // out, so the copy runs only while the second connection holds the write
    // lock in an empty unit; when the lock cannot be had in a moment the step
    // is left to the next interval. (The truncating restart takes the write
    // lock itself.)
    static bool copyUnderWriteLock(sqlite3* db, sqlite3* writer, int* frames, int* copied) {
        if (sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
        int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, frames, copied);
        sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
        return rc == SQLITE_OK;
    }

    void step(sqlite3* db, sqlite3* writer) {
        if (logSize() == 0) return;
        int frames = 0, copied = 0;
        if (!copyUnderWriteLock(db, writer, &frames, &copied) || frames <= 0 || copied < frames ||
            logSize() < kRestartSize)
            return;
        const off_t sizes = static_cast<off_t>(frames) * frameSize_ / kRestartSize;
        setBusyWait(db, static_cast<int>(std::clamp<off_t>(sizes * kReaderWaitMs, kReaderWaitMs, kLongestReaderWaitMs)));
        setRestarting(true);
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        setRestarting(false);
        setBusyWait(db, kReaderWaitMs);
    }

    static off_t pageSize(sqlite3* db) {
        off_t size = 4096;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            size = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        return size;
    }

    void setRestarting(bool on) {
        {
            std::lock_guard lock(gateMutex_);
            restarting_ = on;
        }
        if (!on) gate_.notify_all();
    }

    const std::string location_;
    const pid_t owner_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
    off_t frameSize_ = 4096 + 24;
    std::mutex gateMutex_;
    std::condition_variable gate_;
    bool restarting_ = false;
};

class SqliteSession final : public DbSession {
public:
    SqliteSession(sqlite3* db, std::string location) : db_(db), location_(std::move(location)) {}
    // Every statement is finalized by its owner before the session ends.
    ~SqliteSession() override { sqlite3_close_v2(db_); }

    int32_t prepare(std::string_view sql, std::unique_ptr<DbStatement>* out, sqlca* ca) override {
        std::string text = withoutRowLock(sql);  // NUL-terminated, so that the tail can be checked
        sqlite3_stmt* st = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v3(db_, text.c_str(), static_cast<int>(text.size()),
                                    SQLITE_PREPARE_PERSISTENT, &st, &tail);
        if (rc != SQLITE_OK) return fail(db_, rc, ca);
        if (!st) {
            rdxSetSqlca(ca, RDX_SQL_SYNTAX_ERROR, "empty statement");
            return RDX_SQL_SYNTAX_ERROR;
        }
        if (tail && !onlyTrivia(tail)) {
            sqlite3_finalize(st);
            rdxSetSqlca(ca, RDX_SQL_SYNTAX_ERROR, "more than one statement in the text");
            return RDX_SQL_SYNTAX_ERROR;
        }
        *out = std::make_unique<SqliteStatement>(db_, st);
        return ok(ca);
    }

    int32_t beginWrite(sqlca* ca) override {
        if (checkpointer_) checkpointer_->letRestartPass();
        int32_t code = execSimple(db_, "BEGIN IMMEDIATE", ca);
        // A session that writes keeps its process's checkpoint going.
        if (code == RDX_SQL_OK && !checkpointer_) checkpointer_ = Checkpointer::of(location_);
        return code;
    }
    // In exclusive locking mode SQLite keeps every lock it takes, and a first
    // write unit takes the write lock: from then on no other connection gets in.
    int32_t lockExclusive(sqlca* ca) override {
        int32_t code = execSimple(db_, "PRAGMA locking_mode=EXCLUSIVE", ca);
        if (code != RDX_SQL_OK) return code;
        code = execSimple(db_, "BEGIN IMMEDIATE", ca);
        if (code != RDX_SQL_OK) {
            sqlca ignored;
            execSimple(db_, "PRAGMA locking_mode=NORMAL", &ignored);
            return code;
        }
        return execSimple(db_, "COMMIT", ca);
    }
    int32_t commit(sqlca* ca) override {
        return inTransaction() ? execSimple(db_, "COMMIT", ca) : ok(ca);
    }
    int32_t rollback(sqlca* ca) override {
        return inTransaction() ? execSimple(db_, "ROLLBACK", ca) : ok(ca);
    }
    bool inTransaction() const override { return sqlite3_get_autocommit(db_) == 0; }

    int32_t runScript(std::string_view textView, sqlca* ca) override {
        std::string text(textView);
        const char* p = text.c_str();
        int number = 0;
        while (!onlyTrivia(p)) {
            sqlite3_stmt* st = nullptr;
            const char* tail = nullptr;
            ++number;
            int rc = sqlite3_prepare_v2(db_, p, -1, &st, &tail);
            if (rc != SQLITE_OK)
                return fail(db_, rc, ca, "statement " + std::to_string(number) + ": ");
            if (st) {
                do rc = sqlite3_step(st);
                while (rc == SQLITE_ROW);
                if (rc != SQLITE_DONE) {
                    int32_t code = fail(db_, rc, ca, "statement " + std::to_string(number) + ": ");
                    sqlite3_finalize(st);
                    return code;
                }
                sqlite3_finalize(st);
            }
            p = tail;
        }
        return ok(ca);
    }

    int32_t setBusyTimeout(int milliseconds, sqlca* ca) override {
        setBusyWait(db_, milliseconds);
        return ok(ca);
    }

    int32_t listTables(std::vector<std::string>* names, sqlca* ca) override {
        names->clear();
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db_,
                                    "SELECT name FROM sqlite_schema WHERE type = 'table' "
                                    "AND substr(name, 1, 7) <> 'sqlite_' ORDER BY name",
                                    -1, &st, nullptr);
        if (rc != SQLITE_OK) return fail(db_, rc, ca);
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            names->emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        int32_t code = rc == SQLITE_DONE ? ok(ca) : fail(db_, rc, ca);
        sqlite3_finalize(st);
        return code;
    }

    int32_t tableColumns(std::string_view table, std::vector<ColumnInfo>* columns,
                         sqlca* ca) override {
        columns->clear();
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(
            db_, "SELECT name, type, \"notnull\", hidden FROM pragma_table_xinfo(?1)", -1, &st,
            nullptr);
        if (rc != SQLITE_OK) return fail(db_, rc, ca);
        sqlite3_bind_text64(st, 1, table.data(), table.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            if (sqlite3_column_int(st, 3) != 0) continue;  // generated or hidden
            ColumnInfo c;
            c.name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            const unsigned char* type = sqlite3_column_text(st, 1);
            c.type = type ? reinterpret_cast<const char*>(type) : "";
            c.kind = kindOfType(c.type, &c.width);
            c.notNull = sqlite3_column_int(st, 2) != 0;
            columns->push_back(std::move(c));
        }
        int32_t code = rc == SQLITE_DONE ? ok(ca) : fail(db_, rc, ca);
        sqlite3_finalize(st);
        if (code == RDX_SQL_OK && columns->empty()) {
            rdxSetSqlca(ca, RDX_SQL_UNDEFINED_NAME, std::string(table));
            return RDX_SQL_UNDEFINED_NAME;
        }
        return code;
    }

    std::string location() const override { return location_; }

private:
    sqlite3* db_;
    std::string location_;
    std::shared_ptr<Checkpointer> checkpointer_;
};

// Waits for a lock held by another connection in short steps up to the time-out.
// SQLite's own time-out sleeps up to 100 ms between tries while the holder takes
// the lock again at once, so one busy writer could starve the others.
int busyWait(void* arg, int count) {
    using clock = std::chrono::steady_clock;
    thread_local clock::time_point start;
    if (count == 0) start = clock::now();
    auto limit = std::chrono::milliseconds(static_cast<long>(reinterpret_cast<intptr_t>(arg)));
    if (clock::now() - start >= limit) return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(count < 50 ? 200 : 1000));
    return 1;
}

void setBusyWait(sqlite3* db, int milliseconds) {
    sqlite3_busy_handler(db, busyWait, reinterpret_cast<void*>(static_cast<intptr_t>(milliseconds)));
}

// Opens the file as an existing database and sets the connection's rules.
int32_t openFile(const std::string& location, int busyMs, sqlite3** out, sqlca* ca) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(location.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        int32_t code = fail(db, rc, ca);
        sqlite3_close_v2(db);
        return code;
    }
    sqlite3_extended_result_codes(db, 1);
    setBusyWait(db, busyMs);
    std::string mode;
    int32_t code = pragmaText(db, "PRAGMA journal_mode=WAL", &mode, ca);
    if (code == RDX_SQL_OK && mode != "wal") {
        rdxSetSqlca(ca, RDX_SQL_SYSTEM_ERROR, "the database cannot use WAL mode (" + mode + ")");
        code = RDX_SQL_SYSTEM_ERROR;
    }
    // The log is checkpointed by the background step, not by the committing
    // call; a log that restarts is cut back to a few megabytes.
    for (const char* p : {"PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON",
                          "PRAGMA case_sensitive_like=ON", "PRAGMA wal_autocheckpoint=0",
                          "PRAGMA journal_size_limit=4194304"}) {
        if (code == RDX_SQL_OK) code = execSimple(db, p, ca);
    }
    if (code != RDX_SQL_OK) {
        sqlite3_close_v2(db);
        return code;
    }
    *out = db;
    return code;
}

class SqliteBackend final : public DbBackend {
public:
    const char* name() const override { return "SQLITE"; }

    std::string location(const std::string& instanceDir, const std::string& alias) const override {
        return instanceDir + "/" + alias + ".sqlite";
    }

    bool exists(const std::string& location) const override {
        struct stat sb;
        return ::stat(location.c_str(), &sb) == 0 && S_ISREG(sb.st_mode);
    }

    int32_t create(const std::string& location, sqlca* ca) override {
        // Made here, not by SQLite, so that the file (and the -wal and -shm
        // files that take its mode) is group-writable for the instance.
        int fd = ::open(location.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
        if (fd < 0) {
            rdxSetSqlca(ca, RDX_SQL_CANNOT_OPEN, location + ": " + std::strerror(errno));
            return RDX_SQL_CANNOT_OPEN;
        }
        ::close(fd);
        sqlite3* db = nullptr;
        int32_t code = openFile(location, defaultBusyTimeoutMs(), &db, ca);
        if (code == RDX_SQL_OK) sqlite3_close_v2(db);
        return code;
    }

    int32_t open(const std::string& location, int busyTimeoutMs, std::unique_ptr<DbSession>* out,
                 sqlca* ca) override {
        if (!exists(location)) {
            rdxSetSqlca(ca, RDX_SQL_CANNOT_OPEN, location);
            return RDX_SQL_CANNOT_OPEN;
        }
        sqlite3* db = nullptr;
        int32_t code = openFile(location, busyTimeoutMs, &db, ca);
        if (code != RDX_SQL_OK) return code;
        *out = std::make_unique<SqliteSession>(db, location);
        return code;
    }

    int32_t recover(const std::string& location, sqlca* ca) override {
        // SQLite replays its log at the first open; the check makes sure the
        // file is sound before it is used again.
        sqlite3* db = nullptr;
        int32_t code = openFile(location, defaultBusyTimeoutMs(), &db, ca);
        if (code != RDX_SQL_OK) return code;
        std::string answer;
        code = pragmaText(db, "PRAGMA quick_check", &answer, ca);
        if (code == RDX_SQL_OK && answer != "ok") {
            rdxSetSqlca(ca, RDX_SQL_SYSTEM_ERROR, answer);
            code = RDX_SQL_SYSTEM_ERROR;
        }
        sqlite3_close_v2(db);
        return code;
    }
};

}  // namespace

DbBackend& sqliteBackend() {
    static SqliteBackend instance;
    return instance;
}

}  // namespace rdx::detail
