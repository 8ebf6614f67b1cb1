// One queue manager of the Vexline stand-in: queues in memory and in SQLite,
// units of work, browse cursors and waiting gets; no sockets.
#include "manager.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "paths.h"
#include "wire.h"

namespace vexline {

namespace {

long long monoMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool allZero(const unsigned char* p, size_t n) {
    return std::all_of(p, p + n, [](unsigned char b) { return b == 0; });
}

// A queue name as given in a command or a descriptor: 1 to 48 printable bytes.
bool validQueueName(const std::string& s) {
    if (s.empty() || s.size() > 48) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return c > ' ' && c < 127; });
}

// One use of a statement the manager keeps prepared: its bindings and state
// are cleared again when the use ends.
struct Stmt {
    explicit Stmt(sqlite3_stmt* prepared) : s(prepared) {}
    ~Stmt() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    Stmt& text(int i, const std::string& v) {
        sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& blob(int i, const void* p, size_t n) {
        sqlite3_bind_blob(s, i, n ? p : "", static_cast<int>(n), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& i64(int i, int64_t v) {
        sqlite3_bind_int64(s, i, v);
        return *this;
    }
    bool run() {
        const int rc = sqlite3_step(s);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW)
            throw std::runtime_error(std::string("qvmgrd: ") + sqlite3_errmsg(sqlite3_db_handle(s)));
        return rc == SQLITE_ROW;
    }
    bool row() { return sqlite3_step(s) == SQLITE_ROW; }
    std::string col(int i) {
        const void* p = sqlite3_column_blob(s, i);
        return p ? std::string(static_cast<const char*>(p), sqlite3_column_bytes(s, i)) : std::string();
    }
    sqlite3_stmt* s = nullptr;
};

}  // namespace

struct Manager::Wait {
    QVHCONN conn;
    QVHOBJ hobj;
    QVMD md;
    QVGMO gmo;
    QVLONG bufLen;
    long long deadline;  // -1: none
    std::string queue;
};

Manager::Manager(const std::string& name, const std::string& dbPath) : name_(name) {
    if (sqlite3_open_v2(dbPath.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        throw std::runtime_error("qvmgrd: cannot open " + dbPath);
    // Only this manager opens its file (qm.lock sees to that): it keeps the
    // lock for good instead of taking and dropping file locks at every unit.
    exec("PRAGMA locking_mode=EXCLUSIVE");
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    exec("CREATE TABLE IF NOT EXISTS queues(name TEXT PRIMARY KEY, kind TEXT, base TEXT, trigtype INTEGER,"
         " initq TEXT, process TEXT, trigdata TEXT, applid TEXT)");
    exec("CREATE TABLE IF NOT EXISTS attrs(key TEXT PRIMARY KEY, value TEXT)");
    exec("CREATE TABLE IF NOT EXISTS messages(seq INTEGER PRIMARY KEY, queue TEXT, prio INTEGER, md BLOB,"
         " body BLOB)");
    {
        Stmt q(prepared("SELECT name, kind, base, trigtype, initq, process, trigdata, applid FROM queues"));
        while (q.row()) {
            Queue x;
            x.name = q.col(0);
            x.kind = q.col(1) == "A" ? 'A' : 'L';
            x.base = q.col(2);
            x.trigType = sqlite3_column_int(q.s, 3);
            x.initQ = q.col(4), x.process = q.col(5), x.trigData = q.col(6), x.applId = q.col(7);
            queues_[x.name] = std::move(x);
        }
    }
    {
        Stmt a(prepared("SELECT value FROM attrs WHERE key='dlq'"));
        if (a.row()) dlq_ = a.col(0);
    }
    Stmt m(prepared("SELECT seq, queue, prio, md, body FROM messages ORDER BY seq"));
    while (m.row()) {
        const int64_t seq = sqlite3_column_int64(m.s, 0);
        const std::string md = m.col(3);
        Queue* q = find(m.col(1));
        seq_ = std::max(seq_, seq);
        if (!q || md.size() != sizeof(QVMD)) continue;
        Msg msg;
        std::memcpy(&msg.md, md.data(), sizeof msg.md);
        msg.body = m.col(4);
        q->msgs.emplace(Key{-sqlite3_column_int(m.s, 2), seq}, std::move(msg));
    }
    // The write-ahead log, made by the reads above and kept while the
    // database is open, is what a sync beside the loop flushes.
    walFd_ = ::open((dbPath + "-wal").c_str(), O_RDONLY | O_CLOEXEC);
}

Manager::~Manager() {
    if (walFd_ >= 0) ::close(walFd_);
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
}

// Every statement is prepared once and kept: a unit of work runs the same few.
sqlite3_stmt* Manager::prepared(const char* sql) {
    sqlite3_stmt*& s = statements_[sql];
    if (!s && sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) {
        s = nullptr;
        throw std::runtime_error(std::string("qvmgrd: ") + sqlite3_errmsg(db_));
    }
    return s;
}

void Manager::exec(const char* sql) {
    Stmt s(prepared(sql));
    while (s.run()) {
    }
}

// Writes whose loss in a crash harms nothing commit without a sync; the
// write-ahead log keeps their order, and the next synced commit makes them
// durable as well.
template <class F>
void Manager::unsynced(F write) {
    exec("PRAGMA synchronous=NORMAL");
    try {
        write();
    } catch (...) {
        sqlite3_exec(db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        throw;
    }
    exec("PRAGMA synchronous=FULL");
}

Manager::Queue* Manager::find(const std::string& name) {
    auto it = queues_.find(name);
    return it == queues_.end() ? nullptr : &it->second;
}

Manager::Queue* Manager::resolve(const std::string& name) {
    Queue* q = find(name);
    if (q && q->kind == 'A') q = find(q->base);
    return q && q->kind == 'L' ? q : nullptr;
}

Conn& Manager::open(uid_t uid, const std::string& user, bool admin) {
    auto c = std::make_unique<Conn>();
    c->id = nextConn_++;
    c->uid = uid;
    c->user = user;
    c->admin = admin;
    Conn& ref = *c;
    conns_[ref.id] = std::move(c);
    return ref;
}

void Manager::close(Conn& c) {
    backout(c);
    waits_.erase(std::remove_if(waits_.begin(), waits_.end(), [&](auto& w) { return w->conn == c.id; }),
                 waits_.end());
    owed_.erase(std::remove_if(owed_.begin(), owed_.end(), [&](auto& o) { return o.first == c.id; }), owed_.end());
    conns_.erase(c.id);
}

void Manager::owe(Conn& c, QVLONG cc, QVLONG rc, const std::string& fields) {
    Writer w;
    w.i32(cc).i32(rc).bytes(fields.data(), fields.size());
    c.owed = true;
    owed_.emplace_back(c.id, w.frame());
}

bool Manager::owes() const { return !owed_.empty(); }

void Manager::syncing() {
    inFlight_.insert(inFlight_.end(), owed_.begin(), owed_.end());
    owed_.clear();
}

void Manager::synced() {
    for (auto& [id, frame] : std::exchange(inFlight_, {})) {
        auto it = conns_.find(id);
        if (it == conns_.end()) continue;
        it->second->owed = false;
        if (send) send(*it->second, frame);
    }
}

void Manager::answer(Conn& c, QVLONG cc, QVLONG rc, const std::string& fields) {
    Writer w;
    w.i32(cc).i32(rc).bytes(fields.data(), fields.size());
    if (send && c.id != quietConn_) send(c, w.frame());
}

void Manager::request(Conn& c, const std::string& body) {
    Reader r(body.data(), body.size());
    const uint32_t op = static_cast<uint32_t>(r.i32());
    // One request at a time: a client that sends while its get waits breaks the frame order.
    if (c.waiting || c.owed) throw BadFrame("request while waiting");
    if (op == kAdmin) {
        std::string out = adminCommand(c, r.rest());
        answer(c, out.rfind("OK", 0) == 0 ? QVCC_OK : QVCC_FAILED, 0, out);
        return;
    }
    if (op < kConn || op > kBack) throw BadFrame("unknown operation");
    if (state_ == State::Stopping && op != kDisc) return answer(c, QVCC_FAILED, QVRC_Q_MGR_STOPPING);
    if (op != kConn && !c.connected) return answer(c, QVCC_FAILED, QVRC_HCONN_ERROR);
    switch (op) {
    case kConn: return opConn(c, r);
    case kDisc:
        backout(c);
        c.objs.clear();
        c.connected = false;
        return answer(c, QVCC_OK, 0);
    case kOpen: return opOpen(c, r);
    case kClose: return opClose(c, r);
    case kGet: return opGet(c, r);
    case kPut: return opPut(c, r, false);
    case kPut1: return opPut(c, r, true);
    case kInq: return opInq(c, r);
    case kCmit: return commit(c);
    case kBack: backout(c); return answer(c, QVCC_OK, 0);
    }
}

void Manager::opConn(Conn& c, Reader& r) {
    char name[48];
    r.bytes(name, sizeof name);
    const std::string n = trimField(name, sizeof name);
    if (!n.empty() && n[0] != '*' && n != name_) return answer(c, QVCC_FAILED, QVRC_Q_MGR_NAME_ERROR);
    if (state_ == State::Quiescing) return answer(c, QVCC_FAILED, QVRC_Q_MGR_QUIESCING);
    if (c.connected) return answer(c, QVCC_WARNING, 2002);
    c.connected = true;
    answer(c, QVCC_OK, 0);
}

void Manager::opOpen(Conn& c, Reader& r) {
    const QVOD od = r.rec<QVOD>();
    const QVLONG options = r.i32();
    if (std::memcmp(od.StrucId, "OD  ", 4) != 0) return answer(c, QVCC_FAILED, QVRC_OD_ERROR);
    const QVLONG known = 1 | 2 | 4 | QVOO_BROWSE | QVOO_OUTPUT | QVOO_INQUIRE | QVOO_SET_IDENTITY_CONTEXT |
                         QVOO_SET_ALL_CONTEXT | 0x2000;
    if ((options & ~known) || !(options & (1 | 2 | 4 | QVOO_BROWSE | QVOO_OUTPUT | QVOO_INQUIRE)))
        return answer(c, QVCC_FAILED, QVRC_OPTIONS_ERROR);
    const std::string n = trimField(od.ObjectName, sizeof od.ObjectName);
    Obj o;
    o.type = od.ObjectType;
    o.options = options;
    o.opened = n;
    if (od.ObjectType == QVOT_Q_MGR) {
        if (options & ~(QVOO_INQUIRE | 0x2000)) return answer(c, QVCC_FAILED, QVRC_OPTIONS_ERROR);
        if (!n.empty() && n != name_) return answer(c, QVCC_FAILED, QVRC_UNKNOWN_OBJECT_NAME);
    } else if (od.ObjectType == QVOT_Q) {
        Queue* q = resolve(n);
        if (!q) return answer(c, QVCC_FAILED, QVRC_UNKNOWN_OBJECT_NAME);
        o.queue = q->name;
    } else {
        return answer(c, QVCC_FAILED, QVRC_OD_ERROR);
    }
    const QVHOBJ h = c.nextObj++;
    c.objs[h] = o;
    answer(c, QVCC_OK, 0, std::string(reinterpret_cast<const char*>(&h), 4));
}

void Manager::opClose(Conn& c, Reader& r) {
    const QVHOBJ h = r.i32();
    r.i32();
    if (!c.objs.erase(h)) return answer(c, QVCC_FAILED, QVRC_HOBJ_ERROR);
    answer(c, QVCC_OK, 0);
}

void Manager::opGet(Conn& c, Reader& r) {
    auto w = std::make_unique<Wait>();
    w->conn = c.id;
    w->hobj = r.i32();
    w->md = r.rec<QVMD>();
    w->gmo = r.rec<QVGMO>();
    w->bufLen = r.i32();
    auto it = c.objs.find(w->hobj);
    if (it == c.objs.end()) return answer(c, QVCC_FAILED, QVRC_HOBJ_ERROR);
    const Obj& o = it->second;
    const QVLONG opt = w->gmo.Options;
    if (std::memcmp(w->md.StrucId, "MD  ", 4) != 0) return answer(c, QVCC_FAILED, QVRC_MD_ERROR);
    if (std::memcmp(w->gmo.StrucId, "GMO ", 4) != 0) return answer(c, QVCC_FAILED, QVRC_GMO_ERROR);
    if (w->bufLen < 0 || w->bufLen > QV_MAX_MSG_LENGTH) return answer(c, QVCC_FAILED, QVRC_BUFFER_LENGTH_ERROR);
    if (o.type != QVOT_Q) return answer(c, QVCC_FAILED, QVRC_NOT_OPEN_FOR_INPUT);
    const bool browse = opt & (QVGMO_BROWSE_FIRST | QVGMO_BROWSE_NEXT);
    if ((opt & QVGMO_SYNCPOINT) && (opt & QVGMO_NO_SYNCPOINT)) return answer(c, QVCC_FAILED, QVRC_OPTIONS_ERROR);
    if (browse && (opt & QVGMO_MSG_UNDER_CURSOR)) return answer(c, QVCC_FAILED, QVRC_OPTIONS_ERROR);
    if (browse && !(o.options & QVOO_BROWSE)) return answer(c, QVCC_FAILED, QVRC_NOT_OPEN_FOR_BROWSE);
    if (!browse && !(o.options & (1 | 2 | 4))) return answer(c, QVCC_FAILED, QVRC_NOT_OPEN_FOR_INPUT);
    w->queue = o.queue;
    if (tryGet(c, *w)) return;
    if (!(opt & QVGMO_WAIT) || w->gmo.WaitInterval == 0 || (opt & QVGMO_MSG_UNDER_CURSOR))
        return answer(c, QVCC_FAILED, (opt & QVGMO_MSG_UNDER_CURSOR) ? QVRC_NO_MSG_UNDER_CURSOR : QVRC_NO_MSG_AVAILABLE);
    if (w->gmo.WaitInterval < QVWI_UNLIMITED) return answer(c, QVCC_FAILED, 2090);
    w->deadline = w->gmo.WaitInterval == QVWI_UNLIMITED ? -1 : monoMs() + w->gmo.WaitInterval;
    c.waiting = true;
    waits_.push_back(std::move(w));
}

bool Manager::tryGet(Conn& c, Wait& w) {
    const QVLONG opt = w.gmo.Options;
    if ((opt & QVGMO_FAIL_IF_QUIESCING) && state_ == State::Quiescing) {
        answer(c, QVCC_FAILED, QVRC_Q_MGR_QUIESCING);
        return true;
    }
    auto oit = c.objs.find(w.hobj);
    Queue* q = oit == c.objs.end() ? nullptr : find(w.queue);
    if (!q) {
        answer(c, QVCC_FAILED, QVRC_HOBJ_ERROR);
        return true;
    }
    Obj& o = oit->second;
    const bool byMsgId = !allZero(w.md.MsgId, sizeof w.md.MsgId);
    const bool byCorrelId = !allZero(w.md.CorrelId, sizeof w.md.CorrelId);
    auto matches = [&](const Msg& m) {
        return m.lockedBy == 0 && (!byMsgId || std::memcmp(m.md.MsgId, w.md.MsgId, 24) == 0) &&
               (!byCorrelId || std::memcmp(m.md.CorrelId, w.md.CorrelId, 24) == 0);
    };
    auto it = q->msgs.end();
    if (opt & QVGMO_MSG_UNDER_CURSOR) {
        if (o.browsed) it = q->msgs.find(o.cursor);
        if (it == q->msgs.end() || it->second.lockedBy) {
            answer(c, QVCC_FAILED, QVRC_NO_MSG_UNDER_CURSOR);
            return true;
        }
    } else {
        it = (opt & QVGMO_BROWSE_NEXT) && o.browsed ? q->msgs.upper_bound(o.cursor) : q->msgs.begin();
        while (it != q->msgs.end() && !matches(it->second)) ++it;
        if (it == q->msgs.end()) return false;
    }
    Msg& m = it->second;
    bool owed = false;
    const QVLONG len = static_cast<QVLONG>(m.body.size());
    const bool browse = opt & (QVGMO_BROWSE_FIRST | QVGMO_BROWSE_NEXT);
    QVLONG cc = QVCC_OK, rc = 0;
    if (len > w.bufLen) {
        cc = (opt & QVGMO_ACCEPT_TRUNCATED_MSG) ? QVCC_WARNING : QVCC_FAILED;
        rc = cc == QVCC_WARNING ? QVRC_TRUNCATED_MSG_ACCEPTED : QVRC_TRUNCATED_MSG_FAILED;
    }
    QVGMO gmo = w.gmo;
    padField(gmo.ResolvedQName, 48, q->name);
    Writer out;
    out.rec(m.md).rec(gmo).i32(len).bytes(m.body.data(), std::min(len, w.bufLen));
    const std::string fields = [&] {
        // Writer::frame puts a length in front; the fields go without it.
        const std::string f = out.frame();
        return f.substr(4);
    }();
    if (cc != QVCC_FAILED) {
        if (browse) {
            o.browsed = true;
            o.cursor = it->first;
        } else if (opt & QVGMO_SYNCPOINT) {
            m.lockedBy = c.id;
            c.gets.emplace_back(q->name, it->first);
        } else {
            if (!m.trigger) {
                auto remove = [&] { Stmt(prepared("DELETE FROM messages WHERE seq=?")).i64(1, it->first.second).run(); };
                // With the log at hand, the removal is written now and the
                // answer waits for the sync the server runs beside its loop.
                owed = walFd_ >= 0;
                if (owed) unsynced(remove);
                else remove();
            }
            if (o.browsed && o.cursor == it->first) o.browsed = (opt & QVGMO_MSG_UNDER_CURSOR) ? false : o.browsed;
            q->msgs.erase(it);
        }
    }
    if (owed) owe(c, cc, rc, fields);
    else answer(c, cc, rc, fields);
    return true;
}

void Manager::opPut(Conn& c, Reader& r, bool put1) {
    QVHOBJ h = 0;
    QVOD od;
    if (put1) od = r.rec<QVOD>();
    else h = r.i32();
    const QVMD md = r.rec<QVMD>();
    const QVPMO pmo = r.rec<QVPMO>();
    const std::string body = r.rest();
    Queue* q = nullptr;
    QVLONG openOptions = QVOO_OUTPUT | QVOO_SET_ALL_CONTEXT;
    if (put1) {
        if (std::memcmp(od.StrucId, "OD  ", 4) != 0 || od.ObjectType != QVOT_Q)
            return answer(c, QVCC_FAILED, QVRC_OD_ERROR);
        q = resolve(trimField(od.ObjectName, sizeof od.ObjectName));
        if (!q) return answer(c, QVCC_FAILED, QVRC_UNKNOWN_OBJECT_NAME);
    } else {
        auto it = c.objs.find(h);
        if (it == c.objs.end()) return answer(c, QVCC_FAILED, QVRC_HOBJ_ERROR);
        q = it->second.type == QVOT_Q ? find(it->second.queue) : nullptr;
        openOptions = it->second.options;
        if (!q) return answer(c, QVCC_FAILED, QVRC_NOT_OPEN_FOR_OUTPUT);
    }
    put(c, *q, md, pmo, openOptions, body, put1);
}

void Manager::put(Conn& c, Queue& q, QVMD md, const QVPMO& pmo, QVLONG openOptions, const std::string& body,
                  bool put1) {
    const QVLONG opt = pmo.Options;
    if (!(openOptions & QVOO_OUTPUT)) return answer(c, QVCC_FAILED, QVRC_NOT_OPEN_FOR_OUTPUT);
    if (std::memcmp(md.StrucId, "MD  ", 4) != 0 || md.Version < 1 || md.Version > 2)
        return answer(c, QVCC_FAILED, QVRC_MD_ERROR);
    if (std::memcmp(pmo.StrucId, "PMO ", 4) != 0) return answer(c, QVCC_FAILED, QVRC_PMO_ERROR);
    if ((opt & QVPMO_SYNCPOINT) && (opt & QVPMO_NO_SYNCPOINT)) return answer(c, QVCC_FAILED, QVRC_OPTIONS_ERROR);
    if (body.size() > static_cast<size_t>(QV_MAX_MSG_LENGTH)) return answer(c, QVCC_FAILED, QVRC_MSG_TOO_BIG_FOR_Q);
    const bool setAll = opt & QVPMO_SET_ALL_CONTEXT;
    const bool setIdentity = setAll || (opt & QVPMO_SET_IDENTITY_CONTEXT);
    if (!put1 && ((setAll && !(openOptions & QVOO_SET_ALL_CONTEXT)) ||
                  (setIdentity && !(openOptions & (QVOO_SET_IDENTITY_CONTEXT | QVOO_SET_ALL_CONTEXT)))))
        return answer(c, QVCC_FAILED, QVRC_OPTIONS_ERROR);
    if ((opt & QVPMO_FAIL_IF_QUIESCING) && state_ == State::Quiescing)
        return answer(c, QVCC_FAILED, QVRC_Q_MGR_QUIESCING);
    if (!setIdentity) {
        // The kernel's word on who connected, not the caller's.
        padField(md.UserIdentifier, sizeof md.UserIdentifier, c.user);
        std::memset(md.AccountingToken, 0, sizeof md.AccountingToken);
        std::memset(md.ApplIdentityData, ' ', sizeof md.ApplIdentityData);
    }
    if (!setAll) {
        md.PutApplType = QVAT_UNIX;
        padField(md.PutApplName, sizeof md.PutApplName, "QVUSER");
        const std::time_t t = std::time(nullptr);
        std::tm tm{};
        gmtime_r(&t, &tm);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
        std::memcpy(md.PutDate, buf, 8);
        const long cs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count() % 1000 / 10;
        std::snprintf(buf, sizeof buf, "%02d%02d%02d%02ld", tm.tm_hour, tm.tm_min, tm.tm_sec, cs);
        std::memcpy(md.PutTime, buf, 8);
    }
    if (allZero(md.MsgId, sizeof md.MsgId)) {
        const uint64_t n = ++idCount_;
        const uint64_t t = static_cast<uint64_t>(std::time(nullptr));
        std::memcpy(md.MsgId, "QV", 2);
        padField(reinterpret_cast<char*>(md.MsgId) + 2, 6, name_);
        std::memcpy(md.MsgId + 8, &t, 8);
        std::memcpy(md.MsgId + 16, &n, 8);
    }
    if (md.Priority < 0) md.Priority = 0;
    md.Priority = std::min<QVLONG>(md.Priority, 9);
    md.Version = 2;
    md.BackoutCount = 0;
    const Key k{-md.Priority, ++seq_};
    Msg m;
    m.md = md;
    m.body = body;
    if (opt & QVPMO_SYNCPOINT) {
        c.puts.emplace_back(q.name, std::make_pair(k, std::move(m)));
    } else {
        storeMsg(q.name, k, m);
        q.msgs.emplace(k, std::move(m));
        arrivals_.emplace_back(q.name, k);
    }
    QVPMO out = pmo;
    padField(out.ResolvedQName, 48, q.name);
    padField(out.ResolvedQMgrName, 48, name_);
    Writer w;
    w.rec(md).rec(out);
    answer(c, QVCC_OK, 0, w.frame().substr(4));
}

int64_t Manager::storeMsg(const std::string& queue, const Key& k, const Msg& m) {
    Stmt(prepared("INSERT INTO messages(seq, queue, prio, md, body) VALUES(?,?,?,?,?)"))
        .i64(1, k.second)
        .text(2, queue)
        .i64(3, -k.first)
        .blob(4, &m.md, sizeof m.md)
        .blob(5, m.body.data(), m.body.size())
        .run();
    return k.second;
}

void Manager::opInq(Conn& c, Reader& r) {
    const QVHOBJ h = r.i32();
    const QVLONG nsel = r.i32();
    if (nsel < 0 || nsel > 256) throw BadFrame("selector count");
    std::vector<QVLONG> sels(static_cast<size_t>(nsel));
    for (auto& s : sels) s = r.i32();
    const QVLONG nint = r.i32();
    const QVLONG charLen = r.i32();
    if (nint < 0 || nint > 256 || charLen < 0 || charLen > 65536) throw BadFrame("attribute lengths");
    auto it = c.objs.find(h);
    if (it == c.objs.end()) return answer(c, QVCC_FAILED, QVRC_HOBJ_ERROR);
    const Obj& o = it->second;
    if (!(o.options & QVOO_INQUIRE)) return answer(c, QVCC_FAILED, QVRC_NOT_OPEN_FOR_INQUIRE);
    std::vector<QVLONG> ints(static_cast<size_t>(nint), 0);
    std::string chars(static_cast<size_t>(charLen), ' ');
    size_t ni = 0, nc = 0;
    QVLONG cc = QVCC_OK, rc = 0;
    Queue* opened = o.type == QVOT_Q ? find(o.opened) : nullptr;
    for (QVLONG s : sels) {
        if (s < 2000) {
            if (ni >= ints.size()) return answer(c, QVCC_FAILED, QVRC_INT_ATTR_COUNT_ERROR);
            if (s == QVIA_CURRENT_Q_DEPTH && opened && opened->kind == 'L') ints[ni] = static_cast<QVLONG>(opened->msgs.size());
            else if (s == QVIA_CURRENT_Q_DEPTH && o.type == QVOT_Q) cc = QVCC_WARNING, rc = QVRC_SELECTOR_NOT_FOR_TYPE;
            else return answer(c, QVCC_FAILED, QVRC_SELECTOR_ERROR);
            ++ni;
            continue;
        }
        std::string v;
        if (s == QVCA_Q_MGR_NAME && o.type == QVOT_Q_MGR) v = name_;
        else if (s == QVCA_DEAD_LETTER_Q_NAME && o.type == QVOT_Q_MGR) v = dlq_;
        else if (s == QVCA_BASE_Q_NAME && opened && opened->kind == 'A') v = opened->base;
        else if (s == QVCA_BASE_Q_NAME && o.type == QVOT_Q) cc = QVCC_WARNING, rc = QVRC_SELECTOR_NOT_FOR_TYPE;
        else return answer(c, QVCC_FAILED, QVRC_SELECTOR_ERROR);
        if (nc + 48 > chars.size()) {
            if (cc == QVCC_OK) cc = QVCC_WARNING, rc = 2008;
        } else {
            padField(&chars[nc], 48, v);
        }
        nc += 48;
    }
    Writer w;
    for (QVLONG v : ints) w.i32(v);
    w.bytes(chars.data(), chars.size());
    answer(c, cc, rc, w.frame().substr(4));
}

bool Manager::stored(const std::string& queue, const Key& k) {
    Queue* q = find(queue);
    auto it = q ? q->msgs.find(k) : decltype(q->msgs.end()){};
    return !q || it == q->msgs.end() || !it->second.trigger;
}

void Manager::commit(Conn& c) {
    std::vector<int64_t> taken;
    for (auto& [queue, k] : c.gets)
        if (stored(queue, k)) taken.push_back(k.second);
    try {
        // A unit that only took trigger messages changes nothing on the disk.
        if (!c.puts.empty() || !taken.empty()) {
            exec("BEGIN IMMEDIATE");
            try {
                for (auto& [queue, km] : c.puts) storeMsg(queue, km.first, km.second);
                for (int64_t seq : taken) Stmt(prepared("DELETE FROM messages WHERE seq=?")).i64(1, seq).run();
                exec("COMMIT");
            } catch (...) {
                sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
                throw;
            }
        }
    } catch (const std::exception&) {
        backout(c);
        return answer(c, QVCC_FAILED, 2003);  // backed out
    }
    for (auto& [queue, k] : c.gets)
        if (Queue* q = find(queue)) q->msgs.erase(k);
    for (auto& [queue, km] : c.puts) {
        if (Queue* q = find(queue)) {
            arrivals_.emplace_back(queue, km.first);
            q->msgs.emplace(km.first, std::move(km.second));
        }
    }
    c.puts.clear();
    c.gets.clear();
    answer(c, QVCC_OK, 0);
}

void Manager::backout(Conn& c) {
    std::vector<std::string> restored;
    for (auto& [queue, k] : c.gets) {
        Queue* q = find(queue);
        auto it = q ? q->msgs.find(k) : decltype(q->msgs.end()){};
        if (!q || it == q->msgs.end()) continue;
        it->second.lockedBy = 0;
        ++it->second.md.BackoutCount;
        restored.push_back(queue);
        if (it->second.trigger) continue;
        // The count is advisory and the message itself was never taken for
        // good: its update needs no sync, and a failed one changes nothing.
        const auto seq = k.second;  // a structured binding is not captured by every compiler
        try {
            unsynced([&] {
                Stmt(prepared("UPDATE messages SET md=? WHERE seq=?"))
                    .blob(1, &it->second.md, sizeof(QVMD))
                    .i64(2, seq)
                    .run();
            });
        } catch (const std::exception&) {
        }
    }
    c.gets.clear();
    c.puts.clear();
    for (auto& q : restored) wake(q);
}

void Manager::deliver() {
    while (!arrivals_.empty()) arrived(std::exchange(arrivals_, {}));
}

void Manager::arrived(const std::vector<std::pair<std::string, Key>>& puts) {
    for (auto& [queue, k] : puts) {
        Queue* q = find(queue);
        Queue* init = q && q->trigType == QVTT_EVERY ? resolve(q->initQ) : nullptr;
        if (init && init != q) {
            QVTM tm;
            padField(tm.QName, 48, q->name);
            padField(tm.ProcessName, 48, q->process);
            std::memcpy(tm.TriggerData, q->trigData.data(), std::min(q->trigData.size(), sizeof tm.TriggerData));
            tm.ApplType = QVAT_UNIX;
            std::memcpy(tm.ApplId, q->applId.data(), std::min(q->applId.size(), sizeof tm.ApplId));
            Msg m;
            std::memcpy(m.md.Format, QVFMT_TRIGGER, 8);
            m.md.Persistence = QVPER_PERSISTENT;
            m.md.Priority = 0;
            m.md.Version = 2;
            padField(m.md.UserIdentifier, 12, "qvmgrd");
            padField(m.md.PutApplName, 28, "qvmgrd");
            m.body.assign(reinterpret_cast<const char*>(&tm), sizeof tm);
            const uint64_t n = ++idCount_;
            std::memcpy(m.md.MsgId, "QVTM", 4);
            std::memcpy(m.md.MsgId + 16, &n, 8);
            const Key tk{0, ++seq_};
            m.trigger = true;
            init->msgs.emplace(tk, std::move(m));
            wake(init->name);
        }
        wake(queue);
    }
}

void Manager::wake(const std::string& queue) {
    for (size_t i = 0; i < waits_.size();) {
        Wait& w = *waits_[i];
        auto cit = conns_.find(w.conn);
        if (w.queue != queue || cit == conns_.end()) {
            ++i;
            continue;
        }
        Conn& c = *cit->second;
        c.waiting = false;
        if (tryGet(c, w)) {
            waits_.erase(waits_.begin() + static_cast<long>(i));
        } else {
            c.waiting = true;
            ++i;
        }
    }
}

long long Manager::expire(long long nowMs) {
    long long next = -1;
    for (size_t i = 0; i < waits_.size();) {
        Wait& w = *waits_[i];
        auto cit = conns_.find(w.conn);
        const bool quiesced = state_ == State::Quiescing && (w.gmo.Options & QVGMO_FAIL_IF_QUIESCING);
        if (cit != conns_.end() && (state_ == State::Stopping || quiesced || (w.deadline >= 0 && w.deadline <= nowMs))) {
            cit->second->waiting = false;
            answer(*cit->second, QVCC_FAILED,
                   state_ == State::Stopping ? QVRC_Q_MGR_STOPPING
                   : quiesced              ? QVRC_Q_MGR_QUIESCING
                                           : QVRC_NO_MSG_AVAILABLE);
            waits_.erase(waits_.begin() + static_cast<long>(i));
            continue;
        }
        if (w.deadline >= 0 && (next < 0 || w.deadline < next)) next = w.deadline;
        ++i;
    }
    return next;
}

void Manager::storeQueue(const Queue& q) {
    Stmt(prepared("INSERT OR REPLACE INTO queues(name, kind, base, trigtype, initq, process, trigdata, applid)"
              " VALUES(?,?,?,?,?,?,?,?)"))
        .text(1, q.name)
        .text(2, std::string(1, q.kind))
        .text(3, q.base)
        .i64(4, q.trigType)
        .text(5, q.initQ)
        .text(6, q.process)
        .text(7, q.trigData)
        .text(8, q.applId)
        .run();
}

std::string Manager::adminCommand(Conn& c, const std::string& line) {
    if (!c.admin) return "ERROR not authorised: only the manager's own account may administer it";
    std::istringstream in(line);
    std::string cmd, a, b;
    in >> cmd;
    try {
        if (cmd == "define") {
            std::string kind;
            in >> kind >> a >> b;
            if (!validQueueName(a) || (kind != "local" && kind != "alias") || (kind == "alias" && !validQueueName(b)))
                return "ERROR usage: define local QUEUE | define alias QUEUE BASE";
            if (Queue* q = find(a); q && (q->kind == 'A') != (kind == "alias")) return "ERROR " + a + " is of another kind";
            Queue& q = queues_[a];
            q.name = a;
            q.kind = kind == "alias" ? 'A' : 'L';
            q.base = b;
            storeQueue(q);
            return "OK defined " + a;
        }
        if (cmd == "dlq") {
            in >> a;
            if (!validQueueName(a)) return "ERROR usage: dlq QUEUE";
            Stmt(prepared("INSERT OR REPLACE INTO attrs(key, value) VALUES('dlq', ?)")).text(1, a).run();
            dlq_ = a;
            return "OK dead-letter queue " + a;
        }
        if (cmd == "trigger") {
            std::string initq, process, applid, data;
            in >> a >> initq >> process >> applid >> data;
            Queue* q = find(a);
            if (!q || q->kind != 'L' || !validQueueName(initq) || process.empty() || process.size() > 48 ||
                applid.size() > 256 || data.size() > 64)
                return "ERROR usage: trigger LOCALQUEUE INITQUEUE PROCESS [APPLID [DATA]]";
            q->trigType = QVTT_EVERY;
            q->initQ = initq, q->process = process, q->applId = applid, q->trigData = data;
            storeQueue(*q);
            return "OK trigger every on " + a;
        }
        if (cmd == "depth") {
            std::ostringstream out;
            out << "OK";
            for (auto& [n, q] : queues_)
                if (q.kind == 'L') out << "\n" << n << " " << q.msgs.size();
                else out << "\n" << n << " alias " << q.base;
            return out.str();
        }
        if (cmd == "show") {
            in >> a;
            Queue* q = resolve(a);
            if (!q) return "ERROR unknown queue " + a;
            std::ostringstream out;
            out << "OK " << q->name << " depth " << q->msgs.size();
            static const char* hex = "0123456789abcdef";
            auto hexOf = [&](const void* p, size_t n) {
                std::string s;
                for (size_t i = 0; i < n; ++i) {
                    const unsigned char ch = static_cast<const unsigned char*>(p)[i];
                    s += hex[ch >> 4];
                    s += hex[ch & 15];
                }
                return s;
            };
            for (auto& [k, m] : q->msgs) {
                out << "\nmessage " << k.second << (m.lockedBy ? " (in a unit of work)" : "") << "\n  MsgId "
                    << hexOf(m.md.MsgId, 24) << "\n  CorrelId " << hexOf(m.md.CorrelId, 24) << "\n  Format '"
                    << std::string(m.md.Format, 8) << "' MsgType " << m.md.MsgType << " Priority " << m.md.Priority
                    << " Persistence " << m.md.Persistence << " Report " << m.md.Report << " Feedback "
                    << m.md.Feedback << " BackoutCount " << m.md.BackoutCount << "\n  ReplyToQ '"
                    << trimField(m.md.ReplyToQ, 48) << "' ReplyToQMgr '" << trimField(m.md.ReplyToQMgr, 48)
                    << "'\n  UserIdentifier '" << trimField(m.md.UserIdentifier, 12) << "' ApplIdentityData "
                    << hexOf(m.md.ApplIdentityData, 32) << "\n  PutApplName '" << trimField(m.md.PutApplName, 28)
                    << "' PutDate " << std::string(m.md.PutDate, 8) << " PutTime " << std::string(m.md.PutTime, 8)
                    << "\n  length " << m.body.size() << "\n  body " << hexOf(m.body.data(), m.body.size());
            }
            return out.str();
        }
        if (cmd == "put") {
            in >> a;
            Queue* q = resolve(a);
            if (!q) return "ERROR unknown queue " + a;
            std::string text;
            std::getline(in, text);
            if (!text.empty() && text[0] == ' ') text.erase(0, 1);
            QVMD md;
            std::memcpy(md.Format, QVFMT_STRING, 8);
            md.Persistence = QVPER_PERSISTENT;
            QVPMO pmo;
            // The put's own answer is not the command's; waiters it wakes are answered as always.
            quietConn_ = c.id;
            put(c, *q, md, pmo, QVOO_OUTPUT, text, false);
            quietConn_ = 0;
            return "OK put to " + q->name;
        }
        if (cmd == "quiesce") {
            if (state_ == State::Running) state_ = State::Quiescing;
            expire(monoMs());
            return "OK quiescing";
        }
        if (cmd == "stop") {
            state_ = State::Stopping;
            expire(monoMs());
            for (auto& [id, conn] : conns_) backout(*conn);
            return "OK stopping";
        }
    } catch (const std::exception& e) {
        return std::string("ERROR ") + e.what();
    }
    return "ERROR unknown command: define, dlq, trigger, depth, show, put, quiesce, stop";
}

}  // namespace vexline
