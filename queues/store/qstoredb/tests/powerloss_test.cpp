// A power cut on the embedded database: only what was synced survives. The
// MRN draw of a put, the in-use marks of GET and GETNEXT and their release by
// FREE commit without a sync of their own; every other commit syncs the log,
// and with it every commit written before.
// A file-system stand-in under SQLite (a VFS over the real one) keeps, per
// file, its content as of its last sync: the disk after a power cut. Just
// before a sync of the database or its log (the last instant at which that
// disk is what a cut would leave), the test copies it at random and notes how
// many answers the stream had given then. At every cut the copy opens as a
// sound database, every put answered 0 and not deleted is there with its
// whole text (unless its delete had begun), every delete answered 0 is gone,
// no MRN appears twice and the counter, as the next start sets it from the
// reservation, is past every MRN handed out.
// The FIN path's requests (a message taken, stored with the PDE trailer that
// carries its ISN before it goes on the line, its acknowledgement updated
// without a sync of its own and the message routed on) are cut before every
// sync: no message that went out is left as a new one (it would go out again
// under another ISN), and every acknowledged one has moved on.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qstore_fixture.h"
#include "qstoredb/qget.h"
#include "qstoredb/qput.h"

using namespace qtest;

namespace {

// ---- the disk as a power cut leaves it ------------------------------------

struct Answer {
    enum Kind { Put, Deleting, Deleted, Drawn, OnTheLine, Acknowledged } kind;
    std::string id;    // key 2 of the message
    std::string mrn;   // put, drawn
    std::string text;  // put; on the line: the ISN
};

struct Disk {
    std::mutex mutex;
    std::map<std::string, std::string> synced;  // file → content at its last sync
    std::vector<Answer> answers;                // in the order they were given
    struct Cut {
        std::map<std::string, std::string> files;
        size_t answers;
    };
    std::vector<Cut> cuts;
    std::mt19937 random{20241218};
    bool cutting = false;
    bool everySync = false;
    long syncsNoted = 0;  // syncs of the kept files by the noting thread
    bool noting = false;
    std::thread::id notingThread;  // the checkpoint syncs on a thread of its own
};

Disk& disk() {
    static Disk d;
    return d;
}

sqlite3_vfs* realVfs = nullptr;

struct CutFile {
    sqlite3_file base;
    sqlite3_file* real;  // follows this record in the same allocation
    std::string* path;
    sqlite3_int64 lastWriteAt;
};

sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<CutFile*>(f)->real; }

bool kept(const std::string& path) {
    return path.size() > 7 && (path.compare(path.size() - 7, 7, ".sqlite") == 0 ||
                               (path.size() > 11 && path.compare(path.size() - 11, 11, ".sqlite-wal") == 0));
}

int cutSync(sqlite3_file* f, int flags) {
    CutFile* c = reinterpret_cast<CutFile*>(f);
    Disk& d = disk();
    if (kept(*c->path)) {
        std::lock_guard<std::mutex> guard(d.mutex);
        if (d.cutting && (d.everySync || d.random() % 6 == 0)) d.cuts.push_back({d.synced, d.answers.size()});
        // The first commit into a log that a checkpoint started anew syncs
        // the log's header (written at its start) before its frames, whatever
        // the unit: that sync is the checkpoint's, not the commit's.
        const bool header = c->lastWriteAt == 0 && c->path->size() > 4 &&
                            c->path->compare(c->path->size() - 4, 4, "-wal") == 0;
        if (d.noting && std::this_thread::get_id() == d.notingThread && !header) ++d.syncsNoted;
    }
    int rc = c->real->pMethods->xSync(c->real, flags);
    if (rc != SQLITE_OK || !kept(*c->path)) return rc;
    // Read under the lock, so that a copy taken later is never replaced by
    // one taken before it.
    std::lock_guard<std::mutex> guard(d.mutex);
    sqlite3_int64 size = 0;
    if (c->real->pMethods->xFileSize(c->real, &size) != SQLITE_OK) return rc;
    std::string content(static_cast<size_t>(size), '\0');
    // A file cut short meanwhile reads as zeros at its end: a torn write.
    if (size > 0) {
        const int read = c->real->pMethods->xRead(c->real, content.data(), static_cast<int>(size), 0);
        if (read != SQLITE_OK && read != SQLITE_IOERR_SHORT_READ) return SQLITE_IOERR;
    }
    d.synced[*c->path] = std::move(content);
    return rc;
}

int cutClose(sqlite3_file* f) {
    CutFile* c = reinterpret_cast<CutFile*>(f);
    int rc = c->real->pMethods ? c->real->pMethods->xClose(c->real) : SQLITE_OK;
    delete c->path;
    return rc;
}
int cutRead(sqlite3_file* f, void* p, int n, sqlite3_int64 at) { return real(f)->pMethods->xRead(real(f), p, n, at); }
int cutWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
    reinterpret_cast<CutFile*>(f)->lastWriteAt = at;
    return real(f)->pMethods->xWrite(real(f), p, n, at);
}
int cutTruncate(sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
int cutFileSize(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
int cutLock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
int cutUnlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
int cutCheckReserved(sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int cutFileControl(sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int cutSectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int cutDeviceCharacteristics(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int cutShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
}
int cutShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void cutShmBarrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
int cutShmUnmap(sqlite3_file* f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); }
int cutFetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
    return real(f)->pMethods->xFetch(real(f), at, n, out);
}
int cutUnfetch(sqlite3_file* f, sqlite3_int64 at, void* p) { return real(f)->pMethods->xUnfetch(real(f), at, p); }

const sqlite3_io_methods cutMethods = {
    3,           cutClose,     cutRead,       cutWrite,         cutTruncate,    cutSync,
    cutFileSize, cutLock,      cutUnlock,     cutCheckReserved, cutFileControl, cutSectorSize,
    cutDeviceCharacteristics,  cutShmMap,     cutShmLock,       cutShmBarrier,  cutShmUnmap,
    cutFetch,    cutUnfetch,
};

int cutOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    CutFile* c = reinterpret_cast<CutFile*>(f);
    c->real = reinterpret_cast<sqlite3_file*>(c + 1);
    c->real->pMethods = nullptr;
    int rc = realVfs->xOpen(realVfs, name, c->real, flags, outFlags);
    c->path = new std::string(name ? name : "");
    c->lastWriteAt = -1;
    c->base.pMethods = &cutMethods;  // xClose runs even when the open failed
    return rc;
}

int cutDelete(sqlite3_vfs*, const char* name, int syncDir) { return realVfs->xDelete(realVfs, name, syncDir); }
int cutAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    return realVfs->xAccess(realVfs, name, flags, out);
}
int cutFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
    return realVfs->xFullPathname(realVfs, name, n, out);
}
void* cutDlOpen(sqlite3_vfs*, const char* name) { return realVfs->xDlOpen(realVfs, name); }
void cutDlError(sqlite3_vfs*, int n, char* out) { realVfs->xDlError(realVfs, n, out); }
void (*cutDlSym(sqlite3_vfs*, void* h, const char* name))(void) { return realVfs->xDlSym(realVfs, h, name); }
void cutDlClose(sqlite3_vfs*, void* h) { realVfs->xDlClose(realVfs, h); }
int cutRandomness(sqlite3_vfs*, int n, char* out) { return realVfs->xRandomness(realVfs, n, out); }
int cutSleep(sqlite3_vfs*, int us) { return realVfs->xSleep(realVfs, us); }
int cutCurrentTime(sqlite3_vfs*, double* out) { return realVfs->xCurrentTime(realVfs, out); }
int cutGetLastError(sqlite3_vfs*, int n, char* out) { return realVfs->xGetLastError(realVfs, n, out); }
int cutCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return realVfs->xCurrentTimeInt64(realVfs, out); }

// Put in front of the real file system, as the default, before any database opens.
void installCutVfs() {
    static sqlite3_vfs vfs;
    if (realVfs) return;
    realVfs = sqlite3_vfs_find("unix");
    vfs = sqlite3_vfs{2,
                      static_cast<int>(sizeof(CutFile)) + realVfs->szOsFile,
                      realVfs->mxPathname,
                      nullptr,
                      "powercut",
                      nullptr,
                      cutOpen,
                      cutDelete,
                      cutAccess,
                      cutFullPathname,
                      cutDlOpen,
                      cutDlError,
                      cutDlSym,
                      cutDlClose,
                      cutRandomness,
                      cutSleep,
                      cutCurrentTime,
                      cutGetLastError,
                      cutCurrentTimeInt64,
                      nullptr,
                      nullptr,
                      nullptr};
    sqlite3_vfs_register(&vfs, 1);
}

// ---- the stream and the checks --------------------------------------------

std::string textOf(int n) {
    std::string text = "{4:\r\n:20:P" + std::to_string(n) + "\r\n";
    text.append(static_cast<size_t>(150 + n * 37 % 1500), static_cast<char>('a' + n % 26));
    return text + "\r\n-}";
}

class PowerLoss : public StoreTest {
protected:
    void SetUp() override {
        if (zibol::test::PgCluster::current()) GTEST_SKIP() << "a power cut of the embedded database";
        installCutVfs();
        StoreTest::SetUp();
    }

    // A PUT as the request processor runs it (the draw unforced): 0 only when stored.
    int32_t put(int n, std::string* mrn) {
        auto b = newBuffer();
        fillMessage(*b, "", "");
        qmgt_init_ca(b->qmgtca, "REQA");
        set(b->key1, "PL");
        set(b->key2, "P" + std::to_string(n));
        const std::string text = textOf(n);
        std::memcpy(b->text, text.data(), text.size());
        b->length = static_cast<uint16_t>(text.size());
        int32_t rc = q_getmrn_for_put("DOMAIN01", b->mrn, &b->qmgtca);
        if (rc == 0) rc = q_lock_tab1();
        if (rc == 0) rc = q_put("DOMAIN01", "PLQ", b.get());
        if (rc == 0) {
            rc = rdx::commitWork();
        } else {
            q_recovery();
        }
        *mrn = b->mrn;
        return rc;
    }

    // GET of the first message of PLQ (marked in use, unforced) and, unless
    // keep, its DELETE: key 2, or "" when nothing was got.
    std::string take(bool keep) {
        auto b = newBuffer();
        qmgt_init_ca(b->qmgtca, "REQA");
        b->request = QMGT_GET;
        b->key_kind = QMGT_KEY1Q;
        set(b->queues, "PLQ");
        set(b->key1, "PL");
        _rg_tab position{};
        if (q_get("WS1", &position, b.get()) != 0) return "";
        if (keep) return "";
        QMGTCA ca;
        if (q_verify_inuse(0, "WS1", "REQA", b->mrn, b->createtime, &ca) != 0) return "";
        // A sync of anyone may take the delete to the disk before it answers.
        answer({Answer::Deleting, b->key2, "", ""});
        if (q_delete(b->mrn, b->createtime, &ca) != 0) return "";
        return b->key2;
    }

    void answer(Answer a) {
        std::lock_guard<std::mutex> guard(disk().mutex);
        disk().answers.push_back(std::move(a));
    }

    // The cut's disk as a database of its own (without the shared-memory
    // index, which a cut loses): every check of the header.
    void check(const Disk::Cut& cut, size_t index) {
        SCOPED_TRACE("cut " + std::to_string(index) + " after " + std::to_string(cut.answers) + " answers");
        const std::string dir = inst.root() + "/cut" + std::to_string(index);
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        const std::string db = dir + "/QRXQMSGC.sqlite";
        for (const auto& [path, content] : cut.files) {
            const std::string to = path.size() > 4 && path.compare(path.size() - 4, 4, "-wal") == 0 ? db + "-wal" : db;
            FILE* f = std::fopen(to.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), f), content.size());
            std::fclose(f);
        }
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, "unix"), SQLITE_OK);
        auto rows = [&](const std::string& sql) {
            std::vector<std::vector<std::string>> out;
            sqlite3_stmt* st = nullptr;
            EXPECT_EQ(sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
            while (st && sqlite3_step(st) == SQLITE_ROW) {
                std::vector<std::string> row;
                for (int i = 0; i < sqlite3_column_count(st); ++i) {
                    const void* p = sqlite3_column_blob(st, i);
                    row.emplace_back(p ? static_cast<const char*>(p) : "", sqlite3_column_bytes(st, i));
                }
                out.push_back(std::move(row));
            }
            sqlite3_finalize(st);
            return out;
        };
        auto integrity = rows("PRAGMA integrity_check");
        ASSERT_EQ(integrity.size(), 1u);
        EXPECT_EQ(integrity[0][0], "ok");

        std::map<std::string, std::pair<std::string, std::string>> stored;  // key 2 → MRN, text
        std::set<std::string> mrns;
        for (const auto& r : rows("SELECT SPEC_KEY2, substr(PRIM_KEY, 1, 16), MSGTEXTLG FROM QRXQTAB1")) {
            EXPECT_TRUE(stored.emplace(r[0], std::make_pair(r[1], r[2])).second) << "two rows of " << r[0];
            EXPECT_TRUE(mrns.insert(r[1]).second) << "MRN twice: " << r[1];
            EXPECT_EQ(r[2], textOf(std::atoi(r[0].c_str() + 1))) << "half a row: " << r[0];
        }
        auto counter = rows("SELECT MRN_COUNTER FROM QRXQTAB4");
        ASSERT_EQ(counter.size(), 1u);
        // Where the queue manager's next start puts the counter: draws within
        // the reservation may be lost, as long as the start skips them.
        auto reservation = rows("SELECT MRN_RESERVED FROM QRXQMRNR");
        ASSERT_EQ(reservation.size(), 1u);
        long reached = std::atol(counter[0][0].c_str());
        const long reserved = std::atol(reservation[0][0].c_str());
        if (reserved > reached && reserved - reached < QSTORE_MRN_RESERVATION) reached = reserved;
        for (const std::string& m : mrns) EXPECT_LE(std::atol(m.c_str() + 8), reached) << "row ahead of the counter";

        std::set<std::string> deleting;
        for (size_t k = 0; k < cut.answers; ++k)
            if (disk().answers[k].kind == Answer::Deleting) deleting.insert(disk().answers[k].id);
        for (size_t k = 0; k < cut.answers; ++k) {
            const Answer& a = disk().answers[k];
            if (a.kind == Answer::Put || a.kind == Answer::Drawn) {
                EXPECT_LE(std::atol(a.mrn.c_str() + 8), reached) << "MRN " << a.mrn << " would be handed out again";
            }
            if (a.kind == Answer::Put && !deleting.count(a.id)) {
                auto at = stored.find(a.id);
                ASSERT_NE(at, stored.end()) << "acknowledged put lost: " << a.id;
                EXPECT_EQ(at->second.first, a.mrn);
            }
            if (a.kind == Answer::Deleted) { EXPECT_EQ(stored.count(a.id), 0u) << "acknowledged delete lost: " << a.id; }
        }
        sqlite3_close(h);
    }
};

// The cut's disk of the database at source copied into a folder of its own
// and opened (without the shared-memory index, which a cut loses); null when
// it does not open.
sqlite3* openCut(const Disk::Cut& cut, const std::string& source, const std::string& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0) return nullptr;
    const std::string db = dir + "/QRXQMSGC.sqlite";
    for (const auto& [path, content] : cut.files) {
        if (path.compare(0, source.size(), source) != 0) continue;
        const std::string to = path.size() > 4 && path.compare(path.size() - 4, 4, "-wal") == 0 ? db + "-wal" : db;
        FILE* f = std::fopen(to.c_str(), "wb");
        if (!f) return nullptr;
        const bool whole = std::fwrite(content.data(), 1, content.size(), f) == content.size();
        std::fclose(f);
        if (!whole) return nullptr;
    }
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, "unix") == SQLITE_OK) return h;
    sqlite3_close(h);
    return nullptr;
}

// The FIN path as the message process asks it of the store through its
// request processor: GETNEXT of the send queue; UPDATE of the stored copy
// with the PDE trailer of its ISN, answered before the message goes on the
// line; for its acknowledgement, GET of the held message, UPDATE with the
// acknowledgement and ROUTE (the taken message, without its trailer) into the
// receive queue.
class FinPathPowerLoss : public PowerLoss {
protected:
    static constexpr const char* kSend = "SWIN";
    static constexpr const char* kReceive = "USERIN";
    static constexpr const char* kRequester = "SLINKGPA";
    static constexpr const char* kWorkstation = "WS1";

    static std::string pde(const std::string& isn) { return "{PDE:1200261217BANKDEFFAXXX0012" + isn + "}"; }
    static std::string finText(int n) {
        return "{1:F01BANKDEFFAXXX0000000000}{2:I103BANKUS33XXXXN}{4:\r\n:20:F" + std::to_string(n) +
               "\r\n-}{5:{CHK:0123456789AB}}";
    }

    void putInto(int n) {
        auto b = newBuffer();
        char mrn[17];
        std::snprintf(mrn, sizeof mrn, "FINPATH%09d", n);
        fillMessage(*b, mrn, kSend);
        set(b->key2, "F" + std::to_string(n));
        const std::string text = finText(n);
        std::memcpy(b->text, text.data(), text.size());
        b->length = static_cast<uint16_t>(text.size());
        putRow(*b);
    }

    // The next message of the send queue, numbered and stored with its
    // trailer: its buffer, or null when the queue has none.
    std::unique_ptr<QMGTBUF> send(const std::string& isn) {
        auto b = newBuffer();
        qmgt_init_ca(b->qmgtca, kRequester);
        b->request = QMGT_GETNEXT;
        set(b->queues, kSend);
        if (q_get_np(kWorkstation, &chain_, b.get()) != 0) return nullptr;
        std::string text(b->text, b->length);
        text.insert(text.size() - 1, pde(isn));
        std::memcpy(b->text, text.data(), text.size());
        b->length = static_cast<uint16_t>(text.size());
        b->request = QMGT_UPDATE;
        b->option = QMGT_NULL;
        if (!checkHolder(*b, false)) return nullptr;
        EXPECT_EQ(q_update(b.get()), 0);
        if (b->qmgtca.rc != 0) return nullptr;
        answer({Answer::OnTheLine, b->key2, b->mrn, isn});
        return b;
    }

    // The acknowledgement of the message sent with isn.
    void acknowledge(const QMGTBUF& sent, const std::string& isn) {
        auto b = newBuffer();
        qmgt_init_ca(b->qmgtca, kRequester);
        b->request = QMGT_GET;
        b->key_kind = QMGT_MRNQ;
        set(b->queues, kSend);
        set(b->mrn, sent.mrn);
        set(b->queuetime, sent.queuetime);
        _rg_tab position{};
        // Held by this requester: it comes back with the in-use warning.
        ASSERT_EQ(q_get(kWorkstation, &position, b.get()), 4);
        ASSERT_EQ(+b->qmgtca.reason, QMGT_RS_IN_USE);
        set(b->ack, "{1:F21BANKDEFFAXXX0012" + isn + "}{4:{177:2612171200}{451:0}}");
        set(b->key1, isn);
        b->request = QMGT_UPDATE;
        b->option = QMGT_NULL;
        // The next session receives the acknowledgement again for a message
        // left in the send queue: the update does not wait for the disk.
        b->next = QMGT_UNFORCED;
        noteSyncs(true);
        ASSERT_TRUE(checkHolder(*b, true));
        const int32_t updated = q_update(b.get());
        noteSyncs(false);
        ASSERT_EQ(updated, 0);
        std::string text(b->text, b->length);
        const size_t at = text.rfind("{PDE:");
        ASSERT_NE(at, std::string::npos);
        text.erase(at, pde(isn).size());
        std::memcpy(b->text, text.data(), text.size());
        b->length = static_cast<uint16_t>(text.size());
        b->request = QMGT_ROUTE;
        b->option = QMGT_AUTODEL;
        b->key_kind = QMGT_MRNQ;
        set(b->queue, kSend);
        set(b->queues, kReceive);
        set(b->route, kRequester);
        ASSERT_EQ(q_route(kWorkstation, "DOMAIN01", b.get()), 0);
        answer({Answer::Acknowledged, b->key2, b->mrn, isn});
    }

    // As the request processor asks an UPDATE: the holder's check first, in
    // the update's unit when the test runs so (begun unforced for an
    // unforced update).
    bool checkHolder(QMGTBUF& b, bool unforced) {
        if (!checkInUnit_) return true;
        const int32_t rc =
            q_verify_inuse_for_change(0, kWorkstation, kRequester, b.mrn, b.createtime, unforced, "q_update", &b.qmgtca);
        EXPECT_EQ(rc, 0);
        return rc == 0;
    }

    static void noteSyncs(bool on) {
        std::lock_guard<std::mutex> guard(disk().mutex);
        disk().noting = on;
        disk().notingThread = std::this_thread::get_id();
    }

    void checkFinCut(const Disk::Cut& cut, size_t index) {
        SCOPED_TRACE("cut " + std::to_string(index) + " after " + std::to_string(cut.answers) + " answers");
        sqlite3* h = openCut(cut, dbPath(), inst.root() + "/fincut" + std::to_string(index));
        ASSERT_NE(h, nullptr);
        std::map<std::string, std::pair<std::string, std::string>> stored;  // key 2 → queue, text
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(h, "SELECT SPEC_KEY2, MSGQUEUE, MSGTEXTLG FROM QRXQTAB1", -1, &st, nullptr),
                  SQLITE_OK);
        while (sqlite3_step(st) == SQLITE_ROW) {
            auto column = [&](int i) {
                const void* p = sqlite3_column_blob(st, i);
                return std::string(p ? static_cast<const char*>(p) : "", sqlite3_column_bytes(st, i));
            };
            EXPECT_TRUE(stored.emplace(column(0), std::make_pair(column(1), column(2))).second)
                << "two rows of " << column(0);
        }
        sqlite3_finalize(st);
        sqlite3_close(h);
        EXPECT_EQ(stored.size(), static_cast<size_t>(kMessages)) << "a message is gone";
        for (size_t k = 0; k < cut.answers; ++k) {
            const Answer& a = disk().answers[k];
            auto at = stored.find(a.id);
            ASSERT_NE(at, stored.end()) << a.id << " lost";
            const auto& [queue, text] = at->second;
            if (a.kind == Answer::Acknowledged) {
                EXPECT_EQ(queue, kReceive) << "acknowledged " << a.id << " not moved on";
            }
            // Left in the send queue, a message that went out must carry its
            // trailer: the next session sends it as a possible duplicate.
            if (a.kind == Answer::OnTheLine && queue == kSend) {
                EXPECT_NE(text.find(pde(a.text)), std::string::npos)
                    << a.id << " went out with ISN " << a.text << " and would go out again as a new message";
            }
        }
    }

    void sendAndAcknowledgeAll();

    static constexpr int kMessages = 40;
    static constexpr size_t kWindow = 3;
    _listnp_elt chain_{};
    bool checkInUnit_ = false;
};

TEST_F(FinPathPowerLoss, NoMessageThatWentOutIsLeftAsNewAndNoAcknowledgedOneIsLost) { sendAndAcknowledgeAll(); }

// The request processor checks the holder of an UPDATE inside the update's
// unit: the unit begun for the unforced acknowledgement must not leave the
// route after it (or the trailer's update of the next message) unsynced.
TEST_F(FinPathPowerLoss, WithTheHoldersCheckInTheUpdatesUnitNoneIsLostEither) {
    checkInUnit_ = true;
    sendAndAcknowledgeAll();
}

void FinPathPowerLoss::sendAndAcknowledgeAll() {
    for (int n = 0; n < kMessages; ++n) putInto(n);
    {
        std::lock_guard<std::mutex> guard(disk().mutex);
        disk().answers.clear();
        disk().cuts.clear();
        disk().cutting = true;
        disk().everySync = true;
    }
    // Up to a window of messages out at once, the oldest acknowledged first.
    std::mt19937 random(11);
    std::deque<std::pair<std::unique_ptr<QMGTBUF>, std::string>> out;
    int isn = 0;
    bool more = true;
    while ((more || !out.empty()) && !HasFatalFailure()) {
        if (more && out.size() < kWindow && (out.empty() || random() % 2 == 0)) {
            char number[12];
            std::snprintf(number, sizeof number, "%06d", isn + 1);
            auto sent = send(number);
            if (!sent) {
                more = false;
                continue;
            }
            ++isn;
            out.emplace_back(std::move(sent), number);
        } else {
            acknowledge(*out.front().first, out.front().second);
            out.pop_front();
        }
    }
    std::vector<Disk::Cut> cuts;
    {
        std::lock_guard<std::mutex> guard(disk().mutex);
        disk().cutting = false;
        disk().everySync = false;
        disk().cuts.push_back({disk().synced, disk().answers.size()});
        cuts.swap(disk().cuts);
        // The next test's database has a path of its own; this one's is done.
        for (auto it = disk().synced.begin(); it != disk().synced.end();)
            it = it->first.compare(0, dbPath().size(), dbPath()) == 0 ? disk().synced.erase(it) : std::next(it);
    }
    EXPECT_EQ(isn, kMessages);
    // A sync before each numbered message goes out and one per acknowledgement at least.
    EXPECT_GE(cuts.size(), static_cast<size_t>(2 * kMessages));
    EXPECT_EQ(disk().syncsNoted, 0) << "the acknowledgement's update waited for the disk";
    for (size_t i = 0; i < cuts.size() && !HasFatalFailure(); ++i) checkFinCut(cuts[i], i);
    std::lock_guard<std::mutex> guard(disk().mutex);
    disk().answers.clear();
}

// A message read with lock by its reference number (the API's QRXKeyRead)
// and given back by FREE waits for no disk: a cut that takes the mark or its
// release leaves a mark that the queue manager's start releases. The delete
// that ends a message's stay does wait, and takes both along.
TEST_F(FinPathPowerLoss, AMarkByKeyAndItsReleaseWaitForNoDiskAndTheDeleteDoes) {
    putInto(0);
    auto b = newBuffer();
    qmgt_init_ca(b->qmgtca, kRequester);
    b->request = QMGT_GET;
    b->key_kind = QMGT_MRNQ;
    b->next = QMGT_NEXT_RES;
    set(b->queues, kSend);
    set(b->mrn, "FINPATH000000000");
    _rg_tab position{};
    {
        std::lock_guard<std::mutex> guard(disk().mutex);
        disk().syncsNoted = 0;
    }
    noteSyncs(true);
    ASSERT_EQ(q_get(kWorkstation, &position, b.get()), 0);
    ASSERT_EQ(q_free(b->mrn, b->createtime, &b->qmgtca), 0);
    EXPECT_EQ(disk().syncsNoted, 0) << "the mark or its release waited for the disk";
    _rg_tab again{};
    ASSERT_EQ(q_get(kWorkstation, &again, b.get()), 0) << "the released message is free again";
    ASSERT_EQ(q_delete(b->mrn, b->createtime, &b->qmgtca), 0);
    noteSyncs(false);
    EXPECT_GT(disk().syncsNoted, 0) << "the delete did not wait for the disk";
    std::lock_guard<std::mutex> guard(disk().mutex);
    disk().syncsNoted = 0;
}

TEST_F(PowerLoss, EveryAnsweredPutSurvivesEveryCutAndNoMrnIsHandedOutTwice) {
    {
        std::lock_guard<std::mutex> guard(disk().mutex);
        disk().cutting = true;
    }
    std::mt19937 random(7);
    size_t checked = 0;
    // The cuts taken so far, checked (and dropped) as the stream goes on.
    auto checkCuts = [&](bool last) {
        std::vector<Disk::Cut> cuts;
        {
            std::lock_guard<std::mutex> guard(disk().mutex);
            if (last) {
                disk().cutting = false;
                disk().cuts.push_back({disk().synced, disk().answers.size()});
            }
            cuts.swap(disk().cuts);
        }
        for (const Disk::Cut& cut : cuts) check(cut, checked++);
    };
    int n = 0;
    for (int step = 0; step < 700 && !HasFatalFailure(); ++step) {
        const unsigned choice = random() % 10;
        if (choice < 5) {
            std::string mrn;
            const int id = n++;
            if (put(id, &mrn) == 0) answer({Answer::Put, "P" + std::to_string(id), mrn, textOf(id)});
        } else if (choice < 6) {
            // A GETMRN request: its number is handed out at once.
            QMGTCA ca;
            qmgt_init_ca(ca, "REQA");
            char mrn[QMGT_MRN_LENGTH + 1];
            if (q_getmrn("DOMAIN01", mrn, &ca) == 0) answer({Answer::Drawn, "", mrn, ""});
        } else if (choice < 7) {
            take(true);  // marked, then freed by the release
            ASSERT_EQ(q_reset_inuse("WS1", "REQA"), 0);
        } else {
            const std::string id = take(false);
            if (!id.empty()) answer({Answer::Deleted, id, "", ""});
        }
        if (step % 50 == 49) checkCuts(false);
    }
    checkCuts(true);
    size_t puts = 0;
    for (const Answer& a : disk().answers) puts += a.kind == Answer::Put;
    EXPECT_GT(puts, 250u);
    EXPECT_GT(checked, 50u);
}

}  // namespace
