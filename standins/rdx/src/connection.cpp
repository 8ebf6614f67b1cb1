// Connections and units of work, and the process's connections with its
// current one. Opening checks the emulated client states first (manager
// stopped, restart needed), so callers see the codes a real client gives.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <mutex>
#include <sstream>

#include "instance_internal.h"
#include "internal.h"
#include "rdx/connection.h"
#include "rdx/fault.h"
#include "rdx/instance.h"
#include "rdx/timestamp.h"

namespace rdx {

using detail::report;

// --- ConnState ---

int32_t ConnState::ensureWriteUnit(sqlca* ca, bool rows, bool withNext) {
    // The flag alone does not do, since the session can end its transaction by itself; both must
    // hold before the open unit is reused.
    if (writeUnit && session->inTransaction()) {
        rdxSetSqlca(ca, RDX_SQL_OK);
        return RDX_SQL_OK;
    }
    // withNext counts only together with rows; without rows the plain write unit is begun whatever
    // withNext says.
    int32_t code = !rows ? session->beginWrite(ca) : withNext ? session->beginRowWriteWithNext(ca)
                                                              : session->beginRowWrite(ca);
    writeUnit = code == RDX_SQL_OK;
    note(code);
    return code;
}

int32_t ConnState::ensureLockUnit(sqlca* ca) {
    if (writeUnit && session->inTransaction()) {
        rdxSetSqlca(ca, RDX_SQL_OK);
        return RDX_SQL_OK;
    }
    int32_t code = session->beginLockUnit(ca);
    // Unlike in ensureWriteUnit, success is not enough: the unit is marked only if the session is
    // in a transaction afterwards.
    writeUnit = code == RDX_SQL_OK && session->inTransaction();
    note(code);
    return code;
}

// Three outcomes are tried in order: a unit already lost, a forced failure, then the session's
// real commit. The first two return without reaching the session's commit, so neither can report
// work as stored.
int32_t ConnState::commitUnit(bool unforced, sqlca* ca) {
    if (unitLost) {
        // The server ended the unit when the connection broke: nothing of it
        // is kept, and the commit says so.
        unitLost = false;
        // The loss is told once: with the flag cleared, the next unit can start on a renewed
        // connection.
        rdxSetSqlca(ca, RDX_SQL_NO_CONNECTION, "connection lost in the unit of work; nothing of it kept");
        return RDX_SQL_NO_CONNECTION;
    }
    // A forced failure ends the unit as a failed commit does: rolled back.
    if (int32_t forced = 0; detail::takeFault(fault::Call::Commit, &forced)) {
        rollbackUnit();
        rdxSetSqlca(ca, forced);
        return forced;
    }
    int32_t code = unforced ? session->commitUnforced(ca) : session->commit(ca);
    if (code == RDX_SQL_OK) {
        // Only a unit that wrote something is announced, so this must come before wrote is
        // cleared.
        if (wrote) detail::noteWritesStored();
        writeUnit = false;
        wrote = false;
    } else {
        note(code);
        // A failed commit may leave the transaction open, and then writeUnit stays set and the
        // caller can still roll back. If the connection is gone, syncUnit marks the unit lost; the
        // line below takes that mark back, or the next commit would report the same loss again.
        syncUnit();
        // A commit that met the loss has ended the unit: the caller is told.
        if (gone()) unitRolledBack();
    }
    return code;
}

// The session's own result is dropped, and the unit's state is cleared whether or not the rollback
// went through.
void ConnState::rollbackUnit() {
    sqlca ignored;
    session->rollback(&ignored);
    unitRolledBack();
}

void ConnState::unitRolledBack() {
    closeCursors();
    unitLost = false;
    writeUnit = false;
    wrote = false;
}

// Brings the flags in line after a call in which the session may have ended its transaction. If
// the connection is gone as well, unitLost stays behind so that the next commit reports the loss
// instead of succeeding with nothing.
void ConnState::syncUnit() {
    if (writeUnit && !session->inTransaction()) {
        if (gone()) unitLost = true;
        writeUnit = false;
        wrote = false;
        closeCursors();
    }
}

// The statements stay prepared: db->reset() rewinds the open ones, where dropStatements() lets go
// of db itself.
void ConnState::closeCursors() {
    for (Statement::Impl* s : statements) {
        if (s->cursorOpen && s->db) s->db->reset();
        s->cursorOpen = false;
        s->hasRow = false;
    }
}

// Takes the prepared handles away from the statements, whose objects live on. It has to run before
// the session is reset or replaced, as its callers do, so that no handle outlasts the session it
// was prepared on.
void ConnState::dropStatements() {
    std::vector<Statement::Impl*> all;
    all.swap(statements);
    for (Statement::Impl* s : all) {
        s->db.reset();
        s->preparedOn.reset();
        s->cursorOpen = false;
        s->hasRow = false;
    }
}

// --- The process's connections ---

struct Registry {
    // Guards conns, current and settings. It is not recursive: find() expects the caller to hold
    // it, while forget() takes it itself and must be called without it.
    std::mutex mutex;
    std::vector<std::shared_ptr<ConnState>> conns;  // in connect order
    // Null when nothing is current. Shared like the list's entries, so a handle given out keeps
    // its state alive after the entry is forgotten.
    std::shared_ptr<ConnState> current;
    ClientSettings settings;

    static Registry& get() {
        static Registry r;
        return r;
    }
    std::shared_ptr<ConnState> find(const std::string& alias) {
        for (auto& c : conns)
            if (c->alias == alias) return c;
        return nullptr;
    }
    void forget(const ConnState* state) {
        std::lock_guard lock(mutex);
        conns.erase(std::remove_if(conns.begin(), conns.end(),
                                   [&](const auto& c) { return c.get() == state; }),
                    conns.end());
        if (current.get() == state) current.reset();
    }
    static std::shared_ptr<ConnState> state(const Connection& c) { return c.state_; }
    // The handle shares the state and does not copy it. A null state makes a Connection whose
    // valid() is false, which is how current() and connection() say that there is none.
    static Connection handle(std::shared_ptr<ConnState> s) {
        Connection c;
        c.state_ = std::move(s);
        return c;
    }
};

namespace {

// Opens a session on alias (already upper-case) with the client's checks.
int32_t openSession(const std::string& alias, int busyTimeoutMs, std::unique_ptr<detail::DbSession>* out) {
    std::string dir;
    int32_t code = instanceDirectory(&dir);
    // The flags must be followed before takeFault asks for them, so that a clear flag can spare it
    // the look for a file.
    if (code == RDX_SQL_OK) detail::watchFaults(dir);
    int32_t forced;
    // A forced answer comes before the manager and restart checks, so it is returned even while
    // the manager is stopped.
    if (detail::takeFault(fault::Call::Connect, &forced)) return report(forced);
    if (code != RDX_SQL_OK) return code;
    if (detail::managerStopped(dir)) return report(RDX_SQL_MANAGER_NOT_STARTED);
    if (detail::restartNeeded(dir, alias)) return report(RDX_SQL_RESTART_NEEDED, alias);
    detail::DbBackend& be = detail::backend();
    sqlca ca;
    code = be.open(be.location(dir, alias), busyTimeoutMs, out, &ca);
    if (code != RDX_SQL_OK) return report(ca);
    return report(RDX_SQL_OK);
}

// Opens a connection to alias (already upper-case) with the client's checks.
int32_t openState(const std::string& alias, std::shared_ptr<ConnState>* out) {
    auto state = std::make_shared<ConnState>();
    state->alias = alias;
    // Kept in the state as well as passed on, because renew() opens the replacement session with
    // it.
    state->busyTimeoutMs = detail::defaultBusyTimeoutMs();
    int32_t code = openSession(alias, state->busyTimeoutMs, &state->session);
    if (code == RDX_SQL_OK) *out = std::move(state);
    return code;
}

}  // namespace

// Replaces a session whose connection is gone, provided nothing hangs on the old one. Callers run
// it before they begin work; while the connection stands it only sets ca to success.
int32_t ConnState::renew(sqlca* ca) {
    if (!session) {
        rdxSetSqlca(ca, RDX_SQL_NO_CONNECTION);
        return RDX_SQL_NO_CONNECTION;
    }
    if (!gone()) {
        rdxSetSqlca(ca, RDX_SQL_OK);
        return RDX_SQL_OK;
    }
    // A quiet reconnect here would run the rest of the unit in a new transaction and let its
    // commit succeed without the first half. The unit stays lost until a commit reports it or a
    // rollback clears it. An exclusive connection is not renewed at all, since a new session would
    // not hold its lock.
    if (writeUnit || unitLost || exclusive) {
        if (!exclusive) unitLost = true;
        writeUnit = false;
        wrote = false;
        rdxSetSqlca(ca, RDX_SQL_NO_CONNECTION,
                    exclusive ? "connection lost with its exclusive lock"
                              : "connection lost in a unit of work; it ends with its rollback");
        return RDX_SQL_NO_CONNECTION;
    }
    std::unique_ptr<detail::DbSession> fresh;
    if (openSession(alias, busyTimeoutMs, &fresh) != RDX_SQL_OK) {
        // The statement has no database to run on, whatever kept the connect
        // from succeeding; the next statement tries again.
        std::string why = lastSqlca().sqlerrmc;
        rdxSetSqlca(ca, RDX_SQL_NO_CONNECTION, "no reconnect: " + why);
        return RDX_SQL_NO_CONNECTION;
    }
    // Old handles go first, then the assignment destroys the session they were prepared on.
    dropStatements();
    session = std::move(fresh);
    broken = false;
    rdxSetSqlca(ca, RDX_SQL_OK);
    return RDX_SQL_OK;
}

namespace {

// Null for an alias that is not valid as well as for one without a connection. The lock is
// released on return, so the caller may go on to close().
std::shared_ptr<ConnState> stateOf(std::string_view alias) {
    std::string name;
    if (normalizeAlias(alias, &name) != RDX_SQL_OK) return nullptr;
    Registry& r = Registry::get();
    std::lock_guard lock(r.mutex);
    return r.find(name);
}

}  // namespace

std::shared_ptr<ConnState> connState(const Connection& c) { return Registry::state(c); }

// --- Connection ---

int32_t Connection::open(std::string_view alias, Connection* out) {
    std::string name;
    int32_t code = normalizeAlias(alias, &name);
    if (code != RDX_SQL_OK) return code;
    std::shared_ptr<ConnState> state;
    code = openState(name, &state);
    // The state goes to the caller alone and not into the registry: commitWork(), current() and
    // the other calls on the process's connections do not see it. On failure out keeps what it
    // had.
    if (code == RDX_SQL_OK) out->state_ = std::move(state);
    return code;
}

int32_t Connection::openExclusive(std::string_view alias, Connection* out) {
    // Worked on in a local handle, so that a lock that is refused leaves *out as it was and the
    // new session goes away with c.
    Connection c;
    int32_t code = open(alias, &c);
    if (code != RDX_SQL_OK) return code;
    sqlca ca;
    code = c.state_->session->lockExclusive(&ca);
    if (code != RDX_SQL_OK) return report(ca);
    // From here on renew() refuses to reconnect.
    c.state_->exclusive = true;
    *out = std::move(c);
    return report(RDX_SQL_OK);
}

bool Connection::valid() const { return state_ && state_->open(); }

const std::string& Connection::alias() const {
    static const std::string none;
    return state_ ? state_->alias : none;
}

int32_t Connection::commit() { return commitUnit(false); }

int32_t Connection::commitUnforced() { return commitUnit(true); }

void Connection::nextUnitUnforced() {
    if (valid()) state_->session->nextUnitUnforced();
}

namespace {
// Declared ahead of its definition further down because holdTurnToNextUnit already needs it.
uint32_t orderedKey(std::string_view name);
}  // namespace

// An empty orderedSet holds only the turn; a name also holds that set open for the next unit.
// Without a valid connection nothing happens and nothing is reported.
void Connection::holdTurnToNextUnit(std::string_view orderedSet) {
    if (!valid()) return;
    state_->session->holdTurnToNextUnit();
    if (!orderedSet.empty()) state_->session->holdOrderedForNextUnit(orderedKey(orderedSet));
}

void Connection::releaseTurn() {
    if (valid()) state_->session->releaseTurn();
}

int32_t Connection::commitUnit(bool unforced) {
    if (!valid()) return report(RDX_SQL_NO_CONNECTION);
    sqlca ca;
    // The returned code is not needed, as ca carries the same result for report().
    state_->commitUnit(unforced, &ca);
    return report(ca);
}

// Does not go through renew(): clearing unitLost is what allows the next call to reconnect. The
// flags are cleared even if the session reports an error, which the caller still gets.
int32_t Connection::rollback() {
    if (!valid()) return report(RDX_SQL_NO_CONNECTION);
    state_->closeCursors();
    sqlca ca;
    state_->session->rollback(&ca);
    state_->writeUnit = false;
    state_->wrote = false;
    state_->unitLost = false;
    return report(ca);
}

int32_t Connection::beginWrite() {
    if (!valid()) return report(RDX_SQL_NO_CONNECTION);
    sqlca ca;
    // A connection lost between two units is replaced here, before the new unit begins. Either
    // call leaves its result in ca.
    if (state_->renew(&ca) != RDX_SQL_OK) return report(ca);
    state_->ensureWriteUnit(&ca);
    return report(ca);
}

int32_t Connection::beginRowWriteWithNext() {
    if (!valid()) return report(RDX_SQL_NO_CONNECTION);
    sqlca ca;
    if (state_->renew(&ca) != RDX_SQL_OK) return report(ca);
    state_->ensureWriteUnit(&ca, true, true);
    return report(ca);
}

bool Connection::inWriteUnit() const { return valid() && state_->writeUnit; }

bool Connection::oneWriter() const { return valid() && state_->session->commitsInStampOrder(); }

int32_t Connection::beginRowWrite() {
    if (!valid()) return report(RDX_SQL_NO_CONNECTION);
    sqlca ca;
    if (state_->renew(&ca) != RDX_SQL_OK) return report(ca);
    state_->ensureWriteUnit(&ca, true);
    return report(ca);
}

namespace {

// The key of an ordered set: its name without trailing blanks, in upper case
// (names that differ in case share a key, which only costs a wait).
uint32_t orderedKey(std::string_view name) {
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    // Every byte is mixed in by an exclusive or and a multiplication that wraps at 32 bits.
    // "Orders  " and "ORDERS" give the same key, and a name of blanks alone keeps this start
    // value.
    uint32_t h = 2166136261u;
    for (char c : name) {
        h ^= static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c)));
        h *= 16777619u;
    }
    return h;
}

}  // namespace

int32_t Connection::enterOrdered(std::string_view name) {
    if (!valid()) return report(RDX_SQL_NO_CONNECTION);
    sqlca ca;
    if (state_->renew(&ca) != RDX_SQL_OK) return report(ca);
    // The set is entered inside a write unit, which is begun here if none is open.
    if (state_->ensureWriteUnit(&ca) != RDX_SQL_OK) return report(ca);
    state_->session->enterOrdered(orderedKey(name), &ca);
    return report(ca);
}

int32_t Connection::orderedHorizon(std::string_view name, std::string* horizon) {
    // Cleared first, so an error leaves it empty. Success with an empty horizon means that commits
    // come in stamp order and no bound is needed.
    horizon->clear();
    if (!valid()) return report(RDX_SQL_NO_CONNECTION);
    if (state_->session->commitsInStampOrder()) return report(RDX_SQL_OK);
    // A stamp drawn now is above every stamp drawn before; a unit that draws
    // one later gets a higher one. Every unit that drew a lower stamp held the
    // set open before this draw, so once those units have ended nothing at or
    // below the stamp can still come.
    char stamp[kTimestampLength + 1];
    int32_t code = nextTimestamp(state_->alias, stamp);
    if (code != RDX_SQL_OK) return code;
    sqlca ca;
    // The wait must follow the draw. If it came first, a unit could enter the set after the wait,
    // draw a lower stamp and still be open when the horizon is returned.
    code = state_->session->awaitOrdered(orderedKey(name), &ca);
    if (code == RDX_SQL_OK) *horizon = stamp;
    return report(ca);
}

int32_t Connection::setBusyTimeout(int milliseconds) {
    if (!valid()) return report(RDX_SQL_NO_CONNECTION);
    // Stored before renew(), so that a session opened there already uses it; a session that is
    // still good gets it from the call below. If the reconnect fails, the value is kept for a
    // later one.
    state_->busyTimeoutMs = milliseconds;
    sqlca ca;
    if (state_->renew(&ca) != RDX_SQL_OK) return report(ca);
    state_->session->setBusyTimeout(milliseconds, &ca);
    return report(ca);
}

int32_t Connection::mapReads(bool on) {
    if (!valid()) return report(RDX_SQL_NO_CONNECTION);
    sqlca ca;
    state_->session->mapReads(on, &ca);
    return report(ca);
}

int32_t Connection::runScript(std::string_view text) {
    if (!valid()) return report(RDX_SQL_NO_CONNECTION);
    sqlca ca;
    if (state_->renew(&ca) != RDX_SQL_OK) return report(ca);
    // Joins a write unit that is already open. The script's end is therefore the end of that unit
    // too: success commits the earlier work with it, and an error rolls it back.
    int32_t code = state_->ensureWriteUnit(&ca);
    if (code != RDX_SQL_OK) return report(ca);
    code = state_->session->runScript(text, &ca);
    if (code != RDX_SQL_OK) {
        // The rollback gets an area of its own so that the script's error in ca is what the caller
        // sees.
        sqlca ignored;
        state_->closeCursors();
        state_->session->rollback(&ignored);
        state_->writeUnit = false;
        return report(ca);
    }
    return commit();
}

int32_t Connection::runScriptFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return report(RDX_SQL_CANNOT_OPEN, path);
    std::ostringstream text;
    // The file is read whole, since runScript takes the complete text.
    text << in.rdbuf();
    return runScript(text.str());
}

int32_t Connection::listTables(std::vector<std::string>* names) {
    if (!valid()) return report(RDX_SQL_NO_CONNECTION);
    sqlca ca;
    state_->session->listTables(names, &ca);
    return report(ca);
}

int32_t Connection::tableColumns(std::string_view table, std::vector<ColumnInfo>* columns) {
    if (!valid()) return report(RDX_SQL_NO_CONNECTION);
    sqlca ca;
    state_->session->tableColumns(table, columns, &ca);
    return report(ca);
}

int32_t Connection::close() {
    if (!state_) return report(RDX_SQL_NO_CONNECTION);
    if (!state_->open()) {
        // A connection that lost its database: nothing to end but its entry.
        Registry::get().forget(state_.get());
        return report(RDX_SQL_NO_CONNECTION);
    }
    sqlca ca;
    // Closing commits the open unit. If that fails the connection is closed all the same and the
    // failure is reported, so the caller cannot try the commit again.
    int32_t code = state_->session->commit(&ca);
    // Statements before session: their handles belong to it.
    state_->dropStatements();
    state_->session.reset();  // rolls back what a failed commit left open
    state_->writeUnit = false;
    Registry::get().forget(state_.get());
    return code == RDX_SQL_OK ? report(RDX_SQL_OK) : report(ca);
}

// --- The process's connections ---

int32_t connect(std::string_view alias) {
    std::string name;
    int32_t code = normalizeAlias(alias, &name);
    if (code != RDX_SQL_OK) return code;
    Registry& r = Registry::get();
    {
        // Held for the lookup only; opening the session below can take time and would block the
        // other calls on the registry.
        std::lock_guard lock(r.mutex);
        if (auto existing = r.find(name)) {
            // A working connection is made current although the code is RDX_SQL_ALREADY_CONNECTED,
            // so a caller that only wants to be connected can go on after it.
            if (existing->open() && !existing->gone()) {
                r.current = existing;
                return report(RDX_SQL_ALREADY_CONNECTED, name);
            }
            // The old connection lost its database (or its server went away
            // and came back): this connect replaces it.
            if (existing->open()) {
                existing->dropStatements();
                existing->session.reset();
                existing->writeUnit = false;
            }
            r.conns.erase(std::find(r.conns.begin(), r.conns.end(), existing));
            if (r.current == existing) r.current.reset();
        }
    }
    std::shared_ptr<ConnState> state;
    code = openState(name, &state);
    if (code != RDX_SQL_OK) return code;
    std::lock_guard lock(r.mutex);
    r.conns.push_back(state);
    r.current = state;
    return code;
}

int32_t restartDatabase(std::string_view alias) {
    std::string name;
    int32_t code = normalizeAlias(alias, &name);
    if (code != RDX_SQL_OK) return code;
    int32_t forced;
    if (detail::takeFault(fault::Call::Restart, &forced)) return report(forced);
    // Recovery is refused while this process has a working connection to the database; one that
    // lost its database does not stand in the way.
    if (auto existing = stateOf(name); existing && existing->open() && !existing->gone())
        return report(RDX_SQL_ALREADY_CONNECTED, name);
    std::string dir;
    code = instanceDirectory(&dir);
    if (code != RDX_SQL_OK) return code;
    if (detail::managerStopped(dir)) return report(RDX_SQL_MANAGER_NOT_STARTED);
    detail::DbBackend& be = detail::backend();
    std::string where = be.location(dir, name);
    if (!be.exists(where)) return report(RDX_SQL_CANNOT_OPEN, where);
    sqlca ca;
    // Recovery comes before the mark is cleared: if it fails, the mark remains and connects keep
    // getting RDX_SQL_RESTART_NEEDED.
    if (be.recover(where, &ca) != RDX_SQL_OK) return report(ca);
    code = detail::clearRestartNeeded(dir, name);
    if (code != RDX_SQL_OK) return code;
    return connect(name);
}

int32_t disconnect(std::string_view alias) {
    std::string name;
    int32_t code = normalizeAlias(alias, &name);
    if (code != RDX_SQL_OK) return code;
    auto state = stateOf(name);
    if (!state) return report(RDX_SQL_NOT_CONNECTED, name);
    // close() reaches Registry::forget(), which takes the mutex, so it must run without it;
    // stateOf has let go by now.
    return Registry::handle(state).close();
}

int32_t connectReset() {
    Registry& r = Registry::get();
    std::shared_ptr<ConnState> state;
    {
        std::lock_guard lock(r.mutex);
        // Copied under the lock and closed after it, because closing takes the mutex again.
        state = r.current;
    }
    if (!state) return report(RDX_SQL_NOT_CONNECTED);
    return Registry::handle(state).close();
}

int32_t setConnection(std::string_view alias) {
    std::string name;
    int32_t code = normalizeAlias(alias, &name);
    if (code != RDX_SQL_OK) return code;
    Registry& r = Registry::get();
    std::lock_guard lock(r.mutex);
    auto state = r.find(name);
    if (!state) return report(RDX_SQL_NOT_CONNECTED, name);
    r.current = state;
    return report(RDX_SQL_OK);
}

int32_t queryConnection(std::string* info) {
    std::shared_ptr<ConnState> state;
    {
        Registry& r = Registry::get();
        std::lock_guard lock(r.mutex);
        state = r.current;
    }
    info->clear();
    if (!state || !state->open()) return report(RDX_SQL_NOT_CONNECTED);
    std::string instance;
    currentInstance(&instance);
    // Separates the five fields: RDX, the backend's name, the instance, the alias and the
    // session's location. A caller splits at this byte.
    const char sep = '\xff';
    *info = std::string("RDX") + sep + detail::backend().name() + sep + instance + sep +
            state->alias + sep + state->session->location();
    return report(RDX_SQL_OK);
}

Connection current() {
    Registry& r = Registry::get();
    std::lock_guard lock(r.mutex);
    return Registry::handle(r.current);
}

Connection connection(std::string_view alias) { return Registry::handle(stateOf(alias)); }

namespace {

int32_t endWork(bool commit) {
    std::vector<std::shared_ptr<ConnState>> all;
    {
        Registry& r = Registry::get();
        std::lock_guard lock(r.mutex);
        // A copy, so that the commits run without the mutex and a connection closed meanwhile does
        // not disturb the loop.
        all = r.conns;
    }
    if (all.empty()) return report(RDX_SQL_NOT_CONNECTED);
    sqlca failure;
    bool failed = false;
    for (auto& s : all) {
        Connection c = Registry::handle(s);
        // After the first failure the remaining connections are rolled back, but commits already
        // made stand. With A, B and C in connect order and B failing, A is kept while B and C are
        // rolled back.
        if (!commit || failed) {
            c.rollback();
            continue;
        }
        if (c.commit() != RDX_SQL_OK) {
            // Saved before the rollback, which reports a result of its own over it.
            failure = lastSqlca();
            failed = true;
            c.rollback();
        }
    }
    return failed ? report(failure) : report(RDX_SQL_OK);
}

}  // namespace

int32_t commitWork() { return endWork(true); }
int32_t rollbackWork() { return endWork(false); }

int32_t queryClientSettings(ClientSettings* settings) {
    Registry& r = Registry::get();
    std::lock_guard lock(r.mutex);
    *settings = r.settings;
    return report(RDX_SQL_OK);
}

int32_t setClientSettings(const ClientSettings& settings) {
    Registry& r = Registry::get();
    std::lock_guard lock(r.mutex);
    // Settings can be changed only while the list is empty. An entry that lost its database still
    // counts until it is closed or replaced.
    if (!r.conns.empty()) return report(RDX_SQL_SETTINGS_LOCKED);
    r.settings = settings;
    return report(RDX_SQL_OK);
}

namespace fault {

// Drops the session but leaves the entry in the list, as a broken connection would: calls on it
// report RDX_SQL_NO_CONNECTION until connect() replaces it or close() removes it.
int32_t loseConnections(std::string_view alias) {
    std::string name;
    int32_t code = normalizeAlias(alias, &name);
    if (code != RDX_SQL_OK) return code;
    Registry& r = Registry::get();
    std::lock_guard lock(r.mutex);
    bool found = false;
    for (auto& c : r.conns) {
        if (c->alias != name || !c->open()) continue;
        c->dropStatements();
        c->session.reset();  // the backend rolls back what was open
        c->writeUnit = false;
        found = true;
    }
    return found ? report(RDX_SQL_OK) : report(RDX_SQL_NOT_CONNECTED, name);
}

}  // namespace fault
}  // namespace rdx
