// One queue manager: its queues held in memory and in one SQLite file, the
// connections' units of work, browse cursors and parked get-waits. It knows
// nothing of sockets: the server hands it each request frame of a connection and
// sends what it answers (at once, or later for a get that waits).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "vexline/qv.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vexline {

struct Msg {
    QVMD md;
    std::string body;
    int32_t lockedBy = 0;  // connection that got it under a unit not yet committed
    // A trigger message of this manager's own: it only announces a message
    // that is itself stored, and is kept in memory only. Lost with the
    // manager, it leaves that message for the recovery scan of the queue's
    // reader (a reader's first scan always makes one per message).
    bool trigger = false;
};
using Key = std::pair<int, int64_t>;  // (-priority, arrival): the order of gets

struct Obj {
    QVLONG type = QVOT_Q;
    std::string opened;  // the name opened (an alias's own name)
    std::string queue;   // the queue it reaches
    QVLONG options = 0;
    bool browsed = false;
    Key cursor{};
};

struct Conn {
    QVHCONN id = 0;
    uid_t uid = 0;
    std::string user;
    bool admin = false;  // the manager's own account: may run qvadmin commands
    bool connected = false;
    int fd = -1;  // the server's
    std::map<QVHOBJ, Obj> objs;
    QVHOBJ nextObj = 1;
    // The unit of work: puts not yet visible, gets not yet final.
    std::vector<std::pair<std::string, std::pair<Key, Msg>>> puts;
    std::vector<std::pair<std::string, Key>> gets;
    bool waiting = false;
    bool owed = false;  // its answer waits for a sync of the log
};

class Manager {
public:
    // Opens (or makes) the database of the manager name at dbPath and loads
    // every committed message. Throws std::runtime_error when it cannot.
    Manager(const std::string& name, const std::string& dbPath);
    ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // How answers leave: the server sends the frame to the connection.
    std::function<void(Conn&, const std::string&)> send;

    Conn& open(uid_t uid, const std::string& user, bool admin);
    // Handles one request frame (its body, after the length). Throws BadFrame
    // for a frame that does not decode: the server then drops the connection.
    void request(Conn& c, const std::string& body);
    // The connection ended: its unit is backed out, it is forgotten.
    void close(Conn& c);

    // A get outside a unit of work that takes a stored message is answered
    // only once its removal is on the disk. The server syncs the write-ahead
    // log (logFd) beside its loop, so that the sync holds up no other
    // connection: syncing() when it starts one for the answers owed so far,
    // synced() once it is done, which sends them. Answers owed after the
    // start wait for the next sync.
    bool owes() const;
    int logFd() const { return walFd_; }
    void syncing();
    void synced();

    // Expires the waits due by now (ms, monotonic); returns the next deadline or -1.
    long long expire(long long nowMs);

    // Fires the triggers of the messages made visible since the last call and
    // wakes their waiters. The server calls it once the answers of the
    // requests it has just handled are written, so that a woken get that syncs
    // (one outside a unit of work) does not hold up the answer of the commit
    // or put that woke it.
    void deliver();

    enum class State { Running, Quiescing, Stopping };
    State state() const { return state_; }
    size_t connections() const { return conns_.size(); }
    std::string adminCommand(Conn& c, const std::string& line);

private:
    struct Queue {
        std::string name;
        char kind = 'L';  // 'L' local, 'A' alias
        std::string base, initQ, process, trigData, applId;
        int trigType = 0;
        std::map<Key, Msg> msgs;
    };
    struct Wait;

    Queue* find(const std::string& name);
    Queue* resolve(const std::string& name);
    void answer(Conn& c, QVLONG cc, QVLONG rc, const std::string& fields = {});
    void owe(Conn& c, QVLONG cc, QVLONG rc, const std::string& fields);
    void opConn(Conn& c, class Reader& r);
    void opOpen(Conn& c, class Reader& r);
    void opClose(Conn& c, class Reader& r);
    bool tryGet(Conn& c, Wait& w);
    void opGet(Conn& c, class Reader& r);
    void put(Conn& c, Queue& q, QVMD md, const QVPMO& pmo, QVLONG openOptions, const std::string& body,
             bool put1);
    void opPut(Conn& c, class Reader& r, bool put1);
    void opInq(Conn& c, class Reader& r);
    // Whether the message of a unit's get is one the database holds.
    bool stored(const std::string& queue, const Key& k);
    void commit(Conn& c);
    void backout(Conn& c);
    // Fires triggers and wakes waiters of puts already visible.
    void arrived(const std::vector<std::pair<std::string, Key>>& puts);
    void wake(const std::string& queue);
    void storeQueue(const Queue& q);
    int64_t storeMsg(const std::string& queue, const Key& k, const Msg& m);
    sqlite3_stmt* prepared(const char* sql);
    void exec(const char* sql);
    // Runs write without a disk sync at its commit (see manager.cpp).
    template <class F> void unsynced(F write);
    void stop();

    std::string name_;
    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*> statements_;
    std::map<std::string, Queue> queues_;
    std::string dlq_;
    int64_t seq_ = 0;
    uint64_t idCount_ = 0;
    State state_ = State::Running;
    QVHCONN nextConn_ = 1;
    QVHCONN quietConn_ = 0;  // a connection whose answers are not sent (a qvadmin put)
    std::map<QVHCONN, std::unique_ptr<Conn>> conns_;
    std::vector<std::unique_ptr<Wait>> waits_;
    std::vector<std::pair<std::string, Key>> arrivals_;  // visible, their waiters not yet woken
    int walFd_ = -1;
    std::vector<std::pair<QVHCONN, std::string>> owed_, inFlight_;  // answers and their connections
};

}  // namespace vexline
