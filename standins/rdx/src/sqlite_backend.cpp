// The SQLite backend: one file per database, opened in WAL mode with a busy
// time-out, its writers taking turns, a commit synced unless it need not be; SQLite's results mapped to the layer's
// SQL codes in one place (mapResult); the write-ahead log kept short by a
// background checkpoint of each process that writes.
#include <fcntl.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "backend.h"
#include "instance_internal.h"
#include "kobj/turnlock.h"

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

int32_t openFile(const std::string& location, int busyMs, sqlite3** out, sqlca* ca);

// The start of a process as the kernel counts it (clock ticks after boot),
// empty when it does not run: with its id it names the process for good.
std::string processStart(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = stat.rfind(')');
    if (at == std::string::npos) return "";
    // Fields after the name: state is field 3, the start field 22.
    size_t field = 2;
    for (size_t i = at + 1; i < stat.size(); ++i) {
        if (stat[i] != ' ') continue;
        if (++field == 22) {
            size_t end = stat.find(' ', i + 1);
            return stat.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
        }
    }
    return "";
}

// The row locks of a session that outlast its calls (queries ending "FOR
// UPDATE NOWAIT"): one row of the lock table RDX_ROWLOCKS in the database
// per locked row, with its holder (process, the process's start, session).
// They are written through a handle of their own in short units, so that
// others see a lock at once while the session holds no write lock between
// its calls. The end of the session's unit deletes them; a holder whose
// process has ended counts as gone, so a crash frees its rows.
class RowLocks {
public:
    RowLocks(std::string location, int busyMs)
        : location_(std::move(location)), busyMs_(busyMs), start_(processStart(::getpid())) {
        static std::atomic<int64_t> sessions{0};
        holder_ = ++sessions;
    }
    ~RowLocks() {
        releaseAll();
        if (db_) sqlite3_close_v2(db_);
    }

    // Takes the lock of the row key: 0 (fresh: newly taken, not held by this
    // session before), -911 when another live holder has it.
    int32_t take(const std::string& key, bool* fresh, sqlca* ca) {
        *fresh = false;
        if (held_.count(key)) return ok(ca);
        if (int32_t code = openHandle(ca); code != RDX_SQL_OK) return code;
        if (int32_t code = execSimple(db_, "BEGIN IMMEDIATE", ca); code != RDX_SQL_OK) return code;
        int32_t code = takeInUnit(key, ca);
        sqlca ignored;
        if (code != RDX_SQL_OK) {
            execSimple(db_, "ROLLBACK", &ignored);
            return code;
        }
        if ((code = execSimple(db_, "COMMIT", ca)) != RDX_SQL_OK) {
            execSimple(db_, "ROLLBACK", &ignored);
            return code;
        }
        held_.insert(key);
        *fresh = true;
        return ok(ca);
    }
    // The session's busy time-out changed: its locking queries wait as long.
    void setBusyTimeout(int milliseconds) {
        busyMs_ = milliseconds;
        if (db_) setBusyWait(db_, milliseconds);
    }
    void release(const std::string& key) {
        if (!held_.count(key) || !db_) return;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, "DELETE FROM RDX_ROWLOCKS WHERE ROWKEY = ?1 AND PID = ?2 AND HOLDER = ?3", -1,
                               &st, nullptr) != SQLITE_OK)
            return;
        sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 2, ::getpid());
        sqlite3_bind_int64(st, 3, holder_);
        if (sqlite3_step(st) == SQLITE_DONE) held_.erase(key);
        sqlite3_finalize(st);
    }
    // The unit has ended: every lock of the session goes. One that cannot be
    // deleted now stays held and goes with the next end or the process.
    void releaseAll() {
        if (held_.empty() || !db_) return;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, "DELETE FROM RDX_ROWLOCKS WHERE PID = ?1 AND HOLDER = ?2", -1, &st, nullptr) !=
            SQLITE_OK)
            return;
        sqlite3_bind_int64(st, 1, ::getpid());
        sqlite3_bind_int64(st, 2, holder_);
        if (sqlite3_step(st) == SQLITE_DONE) held_.clear();
        sqlite3_finalize(st);
    }

private:
    int32_t openHandle(sqlca* ca) {
        if (db_) return ok(ca);
        if (int32_t code = openFile(location_, busyMs_, &db_, ca); code != RDX_SQL_OK) {
            db_ = nullptr;
            return code;
        }
        int32_t code = execSimple(db_,
                                  "CREATE TABLE IF NOT EXISTS RDX_ROWLOCKS (ROWKEY TEXT NOT NULL PRIMARY KEY, "
                                  "PID INTEGER NOT NULL, PSTART TEXT NOT NULL, HOLDER INTEGER NOT NULL, "
                                  "TAKEN TEXT NOT NULL)",
                                  ca);
        if (code != RDX_SQL_OK) {
            sqlite3_close_v2(db_);
            db_ = nullptr;
        }
        return code;
    }
    int32_t takeInUnit(const std::string& key, sqlca* ca) {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db_, "SELECT PID, PSTART FROM RDX_ROWLOCKS WHERE ROWKEY = ?1", -1, &st, nullptr);
        if (rc != SQLITE_OK) return fail(db_, rc, ca);
        sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        rc = sqlite3_step(st);
        bool taken = false;
        if (rc == SQLITE_ROW) {
            const pid_t pid = static_cast<pid_t>(sqlite3_column_int64(st, 0));
            const char* start = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            const std::string now = processStart(pid);
            taken = !now.empty() && now == (start ? start : "");
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return fail(db_, rc, ca);
        if (taken) {
            rdxSetSqlca(ca, RDX_SQL_DEADLOCK_OR_TIMEOUT, "the row is locked by another unit of work");
            return RDX_SQL_DEADLOCK_OR_TIMEOUT;
        }
        // A lock left by a process that has ended is taken over.
        rc = sqlite3_prepare_v2(db_,
                                "INSERT OR REPLACE INTO RDX_ROWLOCKS (ROWKEY, PID, PSTART, HOLDER, TAKEN) "
                                "VALUES (?1, ?2, ?3, ?4, strftime('%Y-%m-%d %H:%M:%f', 'now'))",
                                -1, &st, nullptr);
        if (rc != SQLITE_OK) return fail(db_, rc, ca);
        sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 2, ::getpid());
        sqlite3_bind_text(st, 3, start_.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 4, holder_);
        rc = sqlite3_step(st);
        sqlite3_finalize(st);
        return rc == SQLITE_DONE ? ok(ca) : fail(db_, rc, ca);
    }

    std::string location_;
    int busyMs_;
    std::string start_;
    int64_t holder_ = 0;
    sqlite3* db_ = nullptr;
    std::set<std::string> held_;
};

class SqliteStatement final : public DbStatement {
public:
    SqliteStatement(sqlite3* db, sqlite3_stmt* st) : db_(db), st_(st) {}
    // A query that locks the rows it delivers (locks); its first column is
    // the row id, which the caller does not see.
    SqliteStatement(sqlite3* db, sqlite3_stmt* st, RowLocks* locks, std::string table)
        : db_(db), st_(st), locks_(locks), table_(std::move(table)), skip_(1) {}
    ~SqliteStatement() override { sqlite3_finalize(st_); }

    bool readOnly() const override { return sqlite3_stmt_readonly(st_) != 0; }
    int parameterCount() const override { return sqlite3_bind_parameter_count(st_); }
    int columnCount() const override { return sqlite3_column_count(st_) - skip_; }

    std::size_t charWidth(int index) const override {
        const char* decl = sqlite3_column_decltype(st_, index + skip_);
        std::size_t width = 0;
        if (decl && kindOfType(decl, &width) == ColumnKind::Char) return width;
        return 0;
    }

    int32_t bind(const std::vector<Value>& params, sqlca* ca) override {
        sqlite3_reset(st_);
        delivered_ = 0;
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
        if (rc == SQLITE_ROW && locks_ && sqlite3_get_autocommit(db_)) {
            // Outside a write unit (which holds the whole database) the row is
            // locked in the lock table, then read again under the lock, since
            // it may have changed since this read began.
            const int64_t rowid = sqlite3_column_int64(st_, 0);
            const std::string key = table_ + ":" + std::to_string(rowid);
            bool fresh = false;
            if (int32_t code = locks_->take(key, &fresh, ca); code != RDX_SQL_OK) {
                sqlite3_reset(st_);
                return code;
            }
            if (fresh) {
                sqlite3_reset(st_);
                int64_t k = 0;
                while ((rc = sqlite3_step(st_)) == SQLITE_ROW && k < delivered_) ++k;
                if (rc != SQLITE_ROW || sqlite3_column_int64(st_, 0) != rowid) {
                    locks_->release(key);
                    sqlite3_reset(st_);
                    rdxSetSqlca(ca, RDX_SQL_DEADLOCK_OR_TIMEOUT, "the row changed while it was being locked");
                    return RDX_SQL_DEADLOCK_OR_TIMEOUT;
                }
            }
        }
        if (rc == SQLITE_ROW) {
            ++delivered_;
            int n = sqlite3_column_count(st_) - skip_;
            row->assign(n, Value{});
            for (int c = 0; c < n; ++c) {
                Value& v = (*row)[c];
                const int i = c + skip_;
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
    void reset() override {
        sqlite3_reset(st_);
        delivered_ = 0;
    }

private:
    sqlite3* db_;
    sqlite3_stmt* st_;
    RowLocks* locks_ = nullptr;
    std::string table_;
    int skip_ = 0;
    int64_t delivered_ = 0;  // rows of the current run so far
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

int32_t openFile(const std::string& location, int busyMs, sqlite3** out, sqlca* ca);

// The writers' turn of one database file: a turn lock of the platform layer
// in a file beside it, taken before BEGIN IMMEDIATE, so that the writers of
// all processes queue for the write lock in the order they came and sleep
// while they wait, instead of trying SQLite's lock again and again. Shared by
// the sessions of the process; when the lock cannot be had (the file cannot be
// made), writers wait for SQLite's lock as before.
class WriterTurn {
public:
    static std::shared_ptr<WriterTurn> of(const std::string& location) {
        static std::mutex mutex;
        static std::map<std::string, std::weak_ptr<WriterTurn>> all;
        std::lock_guard lock(mutex);
        std::shared_ptr<WriterTurn> t = all[location].lock();
        if (!t) {
            t = std::make_shared<WriterTurn>(location);
            all[location] = t;
        }
        return t;
    }

    explicit WriterTurn(const std::string& location) {
        // The file takes the database's mode and group, as SQLite's own files do.
        struct stat sb;
        mode_t mode = 0660;
        gid_t gid = static_cast<gid_t>(-1);
        if (::stat(location.c_str(), &sb) == 0) {
            mode = sb.st_mode & 0666;
            gid = sb.st_gid;
        }
        usable_ = lock_.open(location + "-turn", mode, gid) == kobj::Rc::Ok;
    }

    bool usable() const { return usable_; }
    kobj::TurnLock& lock() { return lock_; }

private:
    kobj::TurnLock lock_;
    bool usable_ = false;
};

// The checkpoint of one database file, run by a thread of its own in each
// process that writes to it, never inside a requester's commit: SQLite's
// automatic checkpoint would run in the committing call after the commit is
// visible, and a process that dies there has stored what it never reported.
// A step runs when a commit of the process finds the log grown past a few
// megabytes, or when for a while neither the process nor any other has
// written to the log and it is not empty; each step costs two syncs (log and
// database), so it must not run per commit. A step takes the writers' turn,
// copies the log and waits a bounded moment for the readers to leave the log,
// then starts it anew: processes that read all the time would otherwise never
// let the log restart, and it would grow without end (and, on a full disk,
// leave no room for the checkpoint that frees it). The longer the log has
// grown, the longer the restart waits for the readers (a reader that the
// scheduler holds in the middle of its read keeps the log from restarting).
// A step that fails (a full disk) is simply tried again later.
// No copy runs beside a writer that may start the log anew: the system's
// SQLite (3.40) damages the database then (committed rows vanish, a number is
// drawn twice, indexes miss rows). So a step copies either under the writers'
// turn or, where there is no turn, while a second connection holds the write
// lock.
class Checkpointer {
public:
    // The checkpointer of location, started on first use; released by the
    // last session that holds it.
    static std::shared_ptr<Checkpointer> of(const std::string& location, std::shared_ptr<WriterTurn> turn) {
        static std::mutex mutex;
        static std::map<std::string, std::weak_ptr<Checkpointer>> all;
        std::lock_guard lock(mutex);
        std::shared_ptr<Checkpointer> c = all[location].lock();
        if (!c) {
            c = std::shared_ptr<Checkpointer>(new Checkpointer(location, std::move(turn)));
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

    // A commit of this process has left frames in the log.
    void committed(int frames) {
        commits_.fetch_add(1, std::memory_order_relaxed);
        if (static_cast<off_t>(frames) * frameSize_.load(std::memory_order_relaxed) < kGrownSize) return;
        {
            std::lock_guard lock(mutex_);
            if (grown_) return;
            grown_ = true;
        }
        wake_.notify_one();
    }

private:
    static constexpr off_t kGrownSize = 4 << 20;  // log bytes that call for a step
    static constexpr auto kIdle = std::chrono::milliseconds(500);  // no commit for this long: a step
    static constexpr auto kLeastGap = std::chrono::milliseconds(20);  // between two steps
    static constexpr int kReaderWaitMs = 50;  // bounded wait of the restart, per grown size of log
    static constexpr int kLongestReaderWaitMs = 500;

    Checkpointer(std::string location, std::shared_ptr<WriterTurn> turn)
        : location_(std::move(location)), turn_(std::move(turn)), owner_(::getpid()) {
        thread_ = std::thread([this] { run(); });
    }

    // What a look at the log file tells: its size, its last change, and the
    // checkpoint sequence and salts of its header, which change when the log
    // has started anew and the first commit after has been written.
    struct LogLook {
        off_t size = 0;
        struct timespec changed {};
        char start[12] = {};

        bool sameStart(const LogLook& o) const { return std::memcmp(start, o.start, sizeof start) == 0; }
        bool same(const LogLook& o) const {
            return size == o.size && changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec &&
                   sameStart(o);
        }
    };

    LogLook look() const {
        LogLook l;
        // SQLite holds no lock on the log file itself (its locks are on the
        // database and the shared-memory file), so a descriptor of this
        // process opened and closed here takes none away.
        const int fd = ::open((location_ + "-wal").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return l;
        struct stat sb;
        if (::fstat(fd, &sb) == 0) {
            l.size = sb.st_size;
            l.changed = sb.st_mtim;
        }
        if (l.size >= 32 && ::pread(fd, l.start, sizeof l.start, 12) != static_cast<ssize_t>(sizeof l.start))
            std::memset(l.start, 0, sizeof l.start);
        ::close(fd);
        return l;
    }

    void run() {
        sqlite3* db = nullptr;
        long seen = -1;
        LogLook last;
        sqlite3* writer = nullptr;
        std::unique_lock lock(mutex_);
        while (!stop_) {
            wake_.wait_for(lock, kIdle, [this] { return stop_ || grown_; });
            if (stop_) break;
            const bool grown = grown_;
            grown_ = false;
            lock.unlock();
            const long commits = commits_.load(std::memory_order_relaxed);
            // Idle: neither this process nor any other has written to the log
            // since the last look. A process that only waits while others
            // write leaves their log alone.
            const LogLook now = look();
            const bool idle = !grown && commits == seen && now.size > 0 && now.same(last);
            seen = commits;
            last = now;
            if ((grown || idle) && (!db || !writer)) {
                sqlca ignored;
                if (!db && openFile(location_, kReaderWaitMs, &db, &ignored) != RDX_SQL_OK) db = nullptr;
                if (!writer && openFile(location_, kReaderWaitMs, &writer, &ignored) != RDX_SQL_OK) writer = nullptr;
                if (db) frameSize_ = pageSize(db) + 24;  // each frame of the log: a header and a page
            }
            if (db && (grown || idle)) step(db, writer, idle, now);
            lock.lock();
            // Steps that cannot catch up (a reader holds the log) would
            // otherwise follow each other without pause.
            wake_.wait_for(lock, kLeastGap, [this] { return stop_; });
        }
        if (writer) sqlite3_close_v2(writer);
        if (db) sqlite3_close_v2(db);
    }

    // A step copies the log into the database and starts it anew, in one
    // call that syncs the log and the database once each. While writers are
    // busy the log keeps its file (cut back to the size limit), so that their
    // commits overwrite blocks the file already has: a sync of a log that
    // grows must also write the file's new size through the file system's
    // journal, and costs twice or more. Once the writers are idle the file is
    // cut to nothing, so that an idle database keeps no space it took. Every
    // process that writes has its step, and several may find the log grown at
    // once: a step that gets the turn after another process's step has
    // started the log anew leaves it alone, since copying it again would cost
    // syncs for nothing. A step queues for the writers' turn like any
    // writer: writers that commit back to back would otherwise starve it, and
    // while it holds the turn no writer of the machine is in a unit, so the
    // restarting copy has the write lock to itself. Without the turn in time it leaves the step to the next time
    // (the next commit that finds the log grown calls for it, and the wait
    // grows with the log): a copy under a write lock taken beside the turn
    // would make every writer that holds the turn poll for SQLite's lock.
    // Where there is no turn it copies under the write lock of its second
    // connection.
    void step(sqlite3* db, sqlite3* writer, bool idle, const LogLook& seen) {
        if (seen.size == 0) return;
        const int wait = static_cast<int>(
            std::clamp<off_t>(seen.size / kGrownSize * kReaderWaitMs, kReaderWaitMs, kLongestReaderWaitMs));
        const bool turns = turn_ && turn_->usable();
        if (turns && turn_->lock().lock(wait) == kobj::Rc::Ok) {
            if (idle || look().sameStart(seen)) {
                setBusyWait(db, wait);
                sqlite3_wal_checkpoint_v2(db, nullptr, idle ? SQLITE_CHECKPOINT_TRUNCATE : SQLITE_CHECKPOINT_RESTART,
                                          nullptr, nullptr);
                setBusyWait(db, kReaderWaitMs);
            }
            turn_->lock().unlock();
        } else if (!turns && writer) {
            copyUnderWriteLock(db, writer);
        }
    }

    // A passive copy takes no lock that keeps writers out, so it runs only
    // while the second connection holds the write lock in an empty unit.
    static void copyUnderWriteLock(sqlite3* db, sqlite3* writer) {
        if (sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return;
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    static off_t pageSize(sqlite3* db) {
        off_t size = 4096;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            size = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        return size;
    }

    const std::string location_;
    const std::shared_ptr<WriterTurn> turn_;
    const pid_t owner_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool grown_ = false;
    std::atomic<long> commits_{0};
    std::thread thread_;
    std::atomic<off_t> frameSize_{4096 + 24};
};

// A session's map for reads of many rows (Connection::mapReads): up to a
// gigabyte of the file (address space, not memory: the pages are the file's
// own in the system's cache), and none.
constexpr char kMapReads[] = "PRAGMA mmap_size=1073741824";
constexpr char kReadWithoutMap[] = "PRAGMA mmap_size=0";

class SqliteSession final : public DbSession {
public:
    SqliteSession(sqlite3* db, std::string location, int busyMs)
        : db_(db), location_(std::move(location)), busyMs_(busyMs) {}
    // Every statement is finalized by its owner before the session ends.
    ~SqliteSession() override {
        locks_.reset();  // the session's row locks go with it
        for (sqlite3_stmt* st : {begin_, commit_, rollback_}) sqlite3_finalize(st);
        sqlite3_close_v2(db_);  // ends an open unit
        db_ = nullptr;
        endUnit();
    }

    int32_t prepare(std::string_view sql, std::unique_ptr<DbStatement>* out, sqlca* ca) override {
        bool nowait = false;
        std::string text(sql.substr(0, rowLockClause(sql, &nowait)));  // NUL-terminated, so that the tail can be checked
        if (nowait) return prepareLocking(text, out, ca);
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

    // A query that locks the rows it delivers until the unit ends: the rows
    // of one table, whose row id is read in front of the caller's columns.
    int32_t prepareLocking(const std::string& text, std::unique_ptr<DbStatement>* out, sqlca* ca) {
        size_t at = 0;
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        std::string word;
        for (size_t i = at; i < text.size() && i < at + 6; ++i)
            word += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        if (word != "SELECT" || at + 6 >= text.size() || !std::isspace(static_cast<unsigned char>(text[at + 6]))) {
            rdxSetSqlca(ca, RDX_SQL_SYNTAX_ERROR, "a query that locks its rows begins with SELECT");
            return RDX_SQL_SYNTAX_ERROR;
        }
        const std::string locking = text.substr(0, at + 6) + " rowid," + text.substr(at + 6);
        sqlite3_stmt* st = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v3(db_, locking.c_str(), static_cast<int>(locking.size()), SQLITE_PREPARE_PERSISTENT,
                                    &st, &tail);
        if (rc != SQLITE_OK) return fail(db_, rc, ca);
        const char* table = nullptr;
        for (int i = 1; st && !table && i < sqlite3_column_count(st); ++i) table = sqlite3_column_table_name(st, i);
        if (!st || !table || (tail && !onlyTrivia(tail))) {
            sqlite3_finalize(st);
            rdxSetSqlca(ca, RDX_SQL_SYNTAX_ERROR, "a query that locks its rows reads columns of one table");
            return RDX_SQL_SYNTAX_ERROR;
        }
        if (!locks_) locks_ = std::make_unique<RowLocks>(location_, busyMs_);
        *out = std::make_unique<SqliteStatement>(db_, st, locks_.get(), table);
        return ok(ca);
    }

    // The next unit's commit will most likely not wait for the disk.
    // Asked inside an open unit, it is not kept for a later unit that did not
    // ask: the open unit commits as it was begun.
    void nextUnitUnforced() override {
        if (!inTransaction()) nextUnforced_ = true;
    }

    void holdTurnToNextUnit() override { keepTurn_ = true; }
    void releaseTurn() override {
        keepTurn_ = false;
        endUnit();
    }

    int32_t beginWrite(sqlca* ca) override {
        unforcedUnit_ = std::exchange(nextUnforced_, false);
        if (int32_t code = takeTurn(ca); code != RDX_SQL_OK) {
            keepTurn_ = false;
            return code;
        }
        if (!syncNormal_) setSyncRule();
        int32_t code = control(&begin_, "BEGIN IMMEDIATE", ca);
        if (code != RDX_SQL_OK) {
            keepTurn_ = false;
            endUnit();
            return code;
        }
        // A session that writes keeps its process's checkpoint going.
        if (!checkpointer_) {
            checkpointer_ = Checkpointer::of(location_, turn());
            sqlite3_wal_hook(db_, walCommitted, this);
        }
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
    // A commit that wrote answers only once the log is on the disk. The
    // session commits without a sync of SQLite's own (synchronous=NORMAL) and
    // syncs the log after the commit, once the writers' turn has passed on:
    // the next writer's unit runs while the disk writes, and syncs of several
    // writers overlap instead of queueing behind the turn. The log is written
    // in order and read back only up to its first torn frame, so a sync makes
    // every commit written before it durable too, and a power loss takes at
    // most units whose commits had not answered (a commit seen by another
    // process before its sync is durable no later than that process's own
    // next synced commit). A process killed between commit and sync leaves
    // the unit stored, as one killed just after a synced commit does.
    int32_t commit(sqlca* ca) override {
        const bool keep = std::exchange(keepTurn_, false);
        if (!inTransaction()) {
            endUnit();
            releaseRows();
            return ok(ca);
        }
        int32_t code = commitWritten(ca);
        endUnit(keep && code == RDX_SQL_OK);
        code = code == RDX_SQL_OK && std::exchange(logUnsynced_, false) ? syncLog(ca) : code;
        releaseRows();
        return code;
    }
    // A unit begun for an unforced commit (nextUnitUnforced) commits without a
    // sync: the next commit that syncs makes it durable too. In a unit not
    // begun for it, this commit syncs as commit() does.
    int32_t commitUnforced(sqlca* ca) override {
        const bool keep = std::exchange(keepTurn_, false);
        int32_t code = inTransaction() ? commitWritten(ca) : ok(ca);
        endUnit(keep && code == RDX_SQL_OK);
        const bool sync = std::exchange(logUnsynced_, false) && !unforcedUnit_;
        code = code == RDX_SQL_OK && sync ? syncLog(ca) : code;
        releaseRows();
        return code;
    }
    int32_t rollback(sqlca* ca) override {
        keepTurn_ = false;
        int32_t code = inTransaction() ? control(&rollback_, "ROLLBACK", ca) : ok(ca);
        endUnit();
        releaseRows();
        return code;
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
        busyMs_ = milliseconds;
        if (locks_) locks_->setBusyTimeout(milliseconds);
        return ok(ca);
    }

    // The library maps no more than its own limit and never more than the
    // file; a page that is in the log is still read from the log. A map that
    // a fetched page still uses stays until the next change without one.
    int32_t mapReads(bool on, sqlca* ca) override {
        return execSimple(db_, on ? kMapReads : kReadWithoutMap, ca);
    }

    int32_t listTables(std::vector<std::string>* names, sqlca* ca) override {
        names->clear();
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db_,
                                    "SELECT name FROM sqlite_schema WHERE type = 'table' "
                                    "AND substr(name, 1, 7) <> 'sqlite_' AND name <> 'RDX_ROWLOCKS' ORDER BY name",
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
    const std::shared_ptr<WriterTurn>& turn() {
        if (!turn_) turn_ = WriterTurn::of(location_);
        return turn_;
    }

    // Queues for the writers' turn up to the busy time-out (-911 past it).
    // Without a usable turn, or when this thread holds it through another
    // session, the unit waits for SQLite's lock as before.
    int32_t takeTurn(sqlca* ca) {
        if (holdsTurn_ || !turn()->usable()) return ok(ca);
        kobj::Rc rc = turn_->lock().lock(busyMs_);
        if (rc == kobj::Rc::Timeout) {
            rdxSetSqlca(ca, RDX_SQL_DEADLOCK_OR_TIMEOUT, "database is locked (no turn of the writers within the busy time-out)");
            return RDX_SQL_DEADLOCK_OR_TIMEOUT;
        }
        holdsTurn_ = rc == kobj::Rc::Ok;
        return ok(ca);
    }

    // The unit has ended (none is left open): its row locks go.
    void releaseRows() {
        if (locks_ && !inTransaction()) locks_->releaseAll();
    }

    // Once the unit has ended: the turn to the next writer unless this
    // thread's next unit follows at once (keepTurn).
    void endUnit(bool keepTurn = false) {
        if (db_ && inTransaction()) return;
        if (!holdsTurn_ || keepTurn) return;
        turn_->lock().unlock();
        holdsTurn_ = false;
    }

    // The session's commits leave the sync to commit() (synchronous=NORMAL),
    // set once before its first unit. Should that fail, SQLite keeps syncing
    // inside each commit (FULL), before the turn passes on.
    void setSyncRule() {
        sqlca ignored;
        if (execSimple(db_, "PRAGMA synchronous=NORMAL", &ignored) == RDX_SQL_OK) syncNormal_ = true;
    }

    // COMMIT; notes whether it wrote to the log without the sync, which the
    // caller then owes.
    int32_t commitWritten(sqlca* ca) {
        framesCommitted_ = false;
        int32_t code = control(&commit_, "COMMIT", ca);
        logUnsynced_ = code == RDX_SQL_OK && framesCommitted_ && syncNormal_;
        return code;
    }

    // Runs one of the unit's own statements, prepared once per session.
    int32_t control(sqlite3_stmt** st, const char* sql, sqlca* ca) {
        if (!*st) {
            int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, st, nullptr);
            if (rc != SQLITE_OK) return fail(db_, rc, ca);
        }
        int rc = sqlite3_step(*st);
        int32_t code = rc == SQLITE_DONE ? ok(ca) : fail(db_, rc, ca);
        sqlite3_reset(*st);
        return code;
    }

    // Syncs the log (the commits written so far) to the disk.
    int32_t syncLog(sqlca* ca) {
        sqlite3_file* log = nullptr;
        // A commit that wrote has its log open; without it nothing is durable.
        if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || !log ||
            !log->pMethods) {
            rdxSetSqlca(ca, RDX_SQL_SYSTEM_ERROR, "sync of the log: no log open");
            return RDX_SQL_SYSTEM_ERROR;
        }
        int rc = log->pMethods->xSync(log, SQLITE_SYNC_NORMAL);
        return rc == SQLITE_OK ? ok(ca) : fail(nullptr, rc, ca, "sync of the log: ");
    }

    static int walCommitted(void* session, sqlite3*, const char*, int frames) {
        auto* s = static_cast<SqliteSession*>(session);
        s->framesCommitted_ = frames > 0;
        s->checkpointer_->committed(frames);
        return SQLITE_OK;
    }

    sqlite3* db_;
    std::string location_;
    int busyMs_;
    std::shared_ptr<WriterTurn> turn_;
    bool holdsTurn_ = false;
    bool keepTurn_ = false;  // the turn stays with this thread past the unit's commit
    bool nextUnforced_ = false;
    bool unforcedUnit_ = false;  // the open (or last) unit was begun for an unforced commit
    bool syncNormal_ = false;    // the connection's synchronous=NORMAL (else FULL)
    bool framesCommitted_ = false;  // set by the log's hook: the commit wrote frames
    bool logUnsynced_ = false;      // a commit wrote frames that no sync has covered yet
    std::shared_ptr<Checkpointer> checkpointer_;
    sqlite3_stmt* begin_ = nullptr;  // the unit's own statements
    sqlite3_stmt* commit_ = nullptr;
    sqlite3_stmt* rollback_ = nullptr;
    std::unique_ptr<RowLocks> locks_;  // made with the first query that locks without waiting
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

// A statement that may change several rows inside a unit (the MRN draw's
// update) keeps its undo in a 64 KB block that SQLite takes and frees for each
// run; with the C library's default the freed block at the top of the heap
// goes back to the system every time, and the next statement faults its pages
// in again (two brk calls and some forty page faults per MRN). The process
// keeps a few megabytes of freed heap instead, once for all its connections.
void keepFreedHeap() {
    static const bool kept = mallopt(M_TRIM_THRESHOLD, 8 << 20) == 1;
    (void)kept;
}

// The library keeps no count of the memory it holds: the count takes a lock
// of the whole process around each allocation and release, and a statement
// that reads many rows (DISTINCT keeps a copy of each column of the row
// before) makes several per row. Nothing of the system reads the count.
// Set before the library's first use in the process; once it is in use the
// library refuses the change and keeps counting.
void countNoMemory() {
    static const bool set = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    (void)set;
}

// Opens the file as an existing database and sets the connection's rules.
// SUBSTR as on a server: a byte column gives its bytes as text (SQLite's own
// gives a BLOB, which never equals a text literal), counted in bytes; a text
// is counted in characters. Positions and lengths as SQLite's substr.
void substrFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    const int type = sqlite3_value_type(argv[0]);
    if (type == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL ||
        (argc == 3 && sqlite3_value_type(argv[2]) == SQLITE_NULL))
        return;
    const bool bytes = type == SQLITE_BLOB;
    const unsigned char* z = bytes ? static_cast<const unsigned char*>(sqlite3_value_blob(argv[0]))
                                   : sqlite3_value_text(argv[0]);
    const int size = sqlite3_value_bytes(argv[0]);
    if (!z) {
        sqlite3_result_text(context, "", 0, SQLITE_STATIC);
        return;
    }
    // Characters of a text are counted by their first bytes (every byte of a
    // byte string is one), without a table of their starts: the function runs
    // several times per row of a list.
    auto isStart = [&](int i) { return bytes || (z[i] & 0xC0) != 0x80; };
    sqlite3_int64 len = size;
    if (!bytes)
        for (int i = 0; i < size; ++i) len -= !isStart(i);
    // The byte offset of character n (size for n = len).
    auto offsetOf = [&](sqlite3_int64 n) {
        if (bytes) return static_cast<int>(n);
        int i = 0;
        for (; i < size; ++i)
            if (isStart(i) && n-- == 0) break;
        return i;
    };
    sqlite3_int64 p1 = sqlite3_value_int64(argv[1]);
    sqlite3_int64 p2 = argc == 3 ? sqlite3_value_int64(argv[2]) : len + 1;
    bool negP2 = false;
    if (p2 < 0) {
        p2 = -p2;
        negP2 = true;
    }
    if (p1 < 0) {
        p1 += len;
        if (p1 < 0) {
            p2 += p1;
            if (p2 < 0) p2 = 0;
            p1 = 0;
        }
    } else if (p1 > 0) {
        --p1;
    } else if (p2 > 0) {
        --p2;
    }
    if (negP2) {
        p1 -= p2;
        if (p1 < 0) {
            p2 += p1;
            p1 = 0;
        }
    }
    if (p1 > len) p1 = len;
    if (p1 + p2 > len) p2 = len - p1;
    if (p2 < 0) p2 = 0;
    const int from = offsetOf(p1);
    const int to = offsetOf(p1 + p2);
    sqlite3_result_text(context, reinterpret_cast<const char*>(z) + from, to - from, SQLITE_TRANSIENT);
}

// The external functions of the message database (QRXGetTRN): the
// installation's library $QRX_PATH/lib/libdbudfunc.so registers them on each
// of its connections through its entry sqlite3_dbudfunc_init, as the database
// manager loads a library of external functions. Without the library a
// statement that calls one fails as a call of any unknown function does.
int32_t loadExternalFunctions(sqlite3* db, const std::string& location, sqlca* ca) {
    static constexpr char kMessageDb[] = "/QRXQMSGC.sqlite";
    constexpr std::size_t n = sizeof kMessageDb - 1;
    if (location.size() < n || location.compare(location.size() - n, n, kMessageDb) != 0) return RDX_SQL_OK;
    const char* root = std::getenv("QRX_PATH");
    const std::string library = std::string(root ? root : ".") + "/lib/libdbudfunc.so";
    if (::access(library.c_str(), R_OK) != 0) return RDX_SQL_OK;
    // Only the C call may load it; the SQL function load_extension stays off.
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
    char* error = nullptr;
    const int rc = sqlite3_load_extension(db, library.c_str(), "sqlite3_dbudfunc_init", &error);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    if (rc == SQLITE_OK) return RDX_SQL_OK;
    rdxSetSqlca(ca, RDX_SQL_SYSTEM_ERROR, library + ": " + (error ? error : "cannot be loaded"));
    sqlite3_free(error);
    return RDX_SQL_SYSTEM_ERROR;
}

int32_t openFile(const std::string& location, int busyMs, sqlite3** out, sqlca* ca) {
    keepFreedHeap();
    countNoMemory();
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(location.c_str(), &db, SQLITE_OPEN_READWRITE, logWritingVfs());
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
                          "PRAGMA journal_size_limit=8388608"}) {
        if (code == RDX_SQL_OK) code = execSimple(db, p, ca);
    }
    for (int argc : {2, 3}) {
        if (code != RDX_SQL_OK) break;
        for (const char* name : {"substr", "substring"}) {
            int rc = sqlite3_create_function_v2(db, name, argc, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                                substrFunction, nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK) code = fail(db, rc, ca);
        }
    }
    if (code == RDX_SQL_OK) code = loadExternalFunctions(db, location, ca);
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
        // files that take its mode) is group-writable for the instance. An
        // existing file is not opened: closing a second descriptor of it
        // would drop every POSIX lock that this process's connections hold
        // on it, and another process could then take the database from them.
        int fd = ::open(location.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
        if (fd < 0 && errno != EEXIST) {
            rdxSetSqlca(ca, RDX_SQL_CANNOT_OPEN, location + ": " + std::strerror(errno));
            return RDX_SQL_CANNOT_OPEN;
        }
        if (fd >= 0) {
            ::fchmod(fd, 0660);  // whatever the umask of the program that makes it
            rdx::detail::giveToFolderOwner(fd, location);
            ::close(fd);
        }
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
        *out = std::make_unique<SqliteSession>(db, location, busyTimeoutMs);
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
