// The choice of the backend per instance: the instance's settings (rdx.cfg
// beside the databases) name it; without them the databases are SQLite files.
// A settings file that cannot be read gives a backend that refuses every
// database with the reason, never a silent fall-back to another engine.
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "backend.h"
#include "rdx/instance.h"
#include "settings.h"

namespace rdx::detail {

// The code finds a query's closing lock clause by scanning backwards, gives sessions a default way
// to run one statement and commit it, and picks the engine for the current instance. That pick
// reads the settings again at each call and keeps one backend per instance directory in a
// mutex-guarded map, except that SQLite is returned before the map is touched. Callers get a
// reference, so a backend that was handed out is never destroyed when the settings change.
std::unique_ptr<DbBackend> makePgBackend(const DbSettings& settings);

std::size_t rowLockClause(std::string_view sql, bool* nowait) {
    *nowait = false;
    size_t end = sql.size();
    while (end > 0 && (std::isspace(static_cast<unsigned char>(sql[end - 1])) || sql[end - 1] == ';')) --end;
    // Matches whole words only: the word must start the text or follow white space. The length
    // test comes first so that the unsigned subtraction cannot wrap.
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
    // Words are peeled off from the end. For "SELECT A FROM T FOR UPDATE NOWAIT" (33 bytes), at
    // goes from 33 to 26, before becomes 19 and the result is 16, with nowait true.
    size_t at = end;
    bool wait = true;
    if (endsWithWord(at, "LOCKED")) {
        size_t before = skipBlanks(at - 6);
        if (!endsWithWord(before, "SKIP")) return sql.size();
        at = skipBlanks(before - 4);
    } else if (endsWithWord(at, "NOWAIT")) {
        at = skipBlanks(at - 6);
        wait = false;
    }
    if (!endsWithWord(at, "UPDATE")) return sql.size();
    size_t before = skipBlanks(at - 6);
    if (!endsWithWord(before, "FOR")) return sql.size();
    *nowait = !wait;
    return before - 3;
}

namespace {

// Holds its own copy of the reason, since the area it is built from is a local of backend().
class RefusingBackend final : public DbBackend {
public:
    explicit RefusingBackend(const sqlca& why) : why_(why) {}
    const char* name() const override { return "NONE"; }
    std::string location(const std::string& dir, const std::string& alias) const override {
        return dir + "/" + alias;
    }
    bool exists(const std::string&) const override { return false; }
    int32_t create(const std::string&, sqlca* ca) override { return refuse(ca); }
    int32_t open(const std::string&, int, std::unique_ptr<DbSession>*, sqlca* ca) override { return refuse(ca); }
    int32_t recover(const std::string&, sqlca* ca) override { return refuse(ca); }

private:
    int32_t refuse(sqlca* ca) const {
        *ca = why_;
        return why_.sqlcode;
    }
    sqlca why_;
};

struct Chosen {
    DbSettings settings;
    bool refused = false;
    std::unique_ptr<DbBackend> backend;
};

}  // namespace

int32_t DbSession::runAsUnit(DbStatement& st, bool unforced, Row* row, bool* hasRow, int64_t* changes,
                             UnitStep* failedAt, sqlca* ca) {
    *hasRow = false;
    *changes = 0;
    *failedAt = UnitStep::Begin;
    // A unit that was already open belongs to the caller, so a failing statement must not roll it
    // back.
    const bool own = !inTransaction();
    if (own && unforced) nextUnitUnforced();
    int32_t code = own ? beginRowWrite(ca) : RDX_SQL_OK;
    if (code != RDX_SQL_OK) return code;
    *failedAt = UnitStep::Statement;
    Row next;
    // Steps past the first row to the end, because the change count is that of a completed run.
    while ((code = st.step(&next, ca)) == RDX_SQL_OK) {
        if (!*hasRow) {
            *row = std::move(next);
            *hasRow = true;
        }
    }
    *changes = st.changes();
    st.reset();
    // Code 100, the normal end, goes on to the commit; a change that touched nothing thus returns
    // the commit's code and shows only in changes and hasRow.
    if (code < 0) {
        // A separate area keeps the rollback from overwriting the error in ca.
        sqlca ignored;
        if (own) rollback(&ignored);
        return code;
    }
    *failedAt = UnitStep::Commit;
    code = unforced ? commitUnforced(ca) : commit(ca);
    // A failed commit may already have ended the unit, hence the check.
    if (code != RDX_SQL_OK && inTransaction()) {
        sqlca ignored;
        rollback(&ignored);
    }
    return code;
}

DbBackend& backend() {
    // Finding the instance must not disturb the caller's last area.
    sqlca saved = threadSqlca();
    std::string dir;
    int32_t code = instanceDirectory(&dir);
    threadSqlca() = saved;
    if (code != RDX_SQL_OK) return sqliteBackend();
    DbSettings settings;
    sqlca ca;
    code = readSettings(dir, &settings, &ca);
    if (code == RDX_SQL_OK && settings.backend == "sqlite") return sqliteBackend();

    static std::mutex mutex;
    static std::map<std::string, Chosen> chosen;
    // Replaced backends stay, as a caller may still hold one briefly.
    static std::vector<std::unique_ptr<DbBackend>> replaced;
    std::lock_guard lock(mutex);
    Chosen& c = chosen[dir];
    bool refused = code != RDX_SQL_OK;
    // Rebuilt when there is none yet, when the settings differ, or when they turned readable or
    // unreadable.
    if (!c.backend || c.refused != refused || !(c.settings == settings)) {
        if (c.backend) replaced.push_back(std::move(c.backend));
        c.settings = settings;
        c.refused = refused;
        c.backend = refused ? std::unique_ptr<DbBackend>(new RefusingBackend(ca)) : makePgBackend(settings);
    }
    return *c.backend;
}

}  // namespace rdx::detail
