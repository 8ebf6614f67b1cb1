// A stream of messages through a running instance whose data lie on a tmpfs,
// where a commit costs next to nothing: producers put and route new messages,
// a router passes them on, consumers take and delete them, each noting what
// was acknowledged (helpers/qmgt_stream). Afterwards the message database must
// be sound, every acknowledged message must be in it or acknowledged deleted,
// and no message reference number may have been given out twice. The stream
// is a count of messages, not a time: the producers' commits end it, then the
// router and the consumers empty the queues.
#include <sqlite3.h>
#include <sys/vfs.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <linux/magic.h>

#include "qmgtrun.h"
#include "testsupport/pgcluster.h"

namespace {

using namespace qmgtrun;

constexpr char kTmpfs[] = "/dev/shm";
// Messages of each producer: three producers' puts and routes, each passed on
// and deleted, many thousands of commits in all.
constexpr int kMessagesEach = 1500;

// Puts the instance's folders (databases, logs, objects) on the tmpfs: it is
// made before the instance of the fixture.
struct OnTmpfs {
    OnTmpfs() { setenv("TMPDIR", kTmpfs, 1); }
};

class Stream : private OnTmpfs, public QueueManagement {
protected:
    // Skipped on PostgreSQL before the instance starts: the stream guards the
    // embedded database's file and its log; the server keeps its own.
    void SetUp() override {
        if (zibol::test::usePostgres()) GTEST_SKIP() << "the stream guards the embedded database's file";
        QueueManagement::SetUp();
    }
};

struct Worker {
    std::string role, requester, records;
    std::unique_ptr<Child> child;
};

// What the workers' records say about each message (by its reference).
struct Ledger {
    std::map<std::string, std::string> put;           // acknowledged put -> its MRN
    std::map<std::string, std::set<std::string>> mrnRefs;  // MRN -> the references it was given to
    std::map<std::string, int> deleted;               // acknowledged deletes
    std::map<std::string, std::set<std::string>> takenBy;  // consumers that took it
    std::vector<std::string> failures;

    void read(const Worker& w) {
        std::ifstream in(w.records);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string kind, ref, mrn;
            words >> kind >> ref >> mrn;
            if (kind == "A") {
                put[ref] = mrn;
                mrnRefs[mrn].insert(ref);
            } else if (kind == "D") {
                ++deleted[ref];
            } else if (kind == "G" && w.role == "consume") {
                takenBy[ref].insert(w.requester);
            } else if (kind == "F") {
                failures.push_back(w.requester + ": " + line);
            }
        }
    }
};

// The messages of the queues of the stream: reference -> rows.
struct Table {
    std::string integrity;
    std::map<std::string, std::vector<std::string>> rows;  // reference -> MRN of each row
    std::string error;
};

Table readTable(const std::string& file) {
    Table t;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        t.error = "cannot open " + file + ": " + sqlite3_errmsg(db);
        sqlite3_close(db);
        return t;
    }
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) t.integrity += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    if (sqlite3_prepare_v2(db, "SELECT SPEC_KEY2, substr(PRIM_KEY, 1, 16) FROM QRXQTAB1 WHERE SPEC_KEY1 = 'STREAM'",
                           -1, &st, nullptr) != SQLITE_OK) {
        t.error = sqlite3_errmsg(db);
    } else {
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            t.rows[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))].push_back(
                reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        if (rc != SQLITE_DONE) t.error = sqlite3_errmsg(db);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return t;
}

TEST_F(Stream, FastCommitsLoseNothingAndGiveNoNumberTwice) {
    struct statfs fs {};
    ASSERT_EQ(statfs(inst.root().c_str(), &fs), 0);
    ASSERT_EQ(fs.f_type, TMPFS_MAGIC) << inst.root() << " is not on a tmpfs";

    std::vector<Worker> workers;
    auto add = [&](const std::string& role, const std::string& requester) {
        workers.push_back({role, requester, inst.root() + "/" + requester + ".records", nullptr});
    };
    for (const char* p : {"PROD1", "PROD2", "PROD3"}) add("produce", p);
    add("route", "ROUTER1");
    for (const char* c : {"CONS1", "CONS2", "CONS3", "CONS4"}) add("consume", c);
    for (Worker& w : workers)
        w.child = std::make_unique<Child>(zibol::test::helperPath("qmgt_stream"),
                                          std::vector<std::string>{w.role, w.requester,
                                                                   std::to_string(kMessagesEach) + "m", w.records});
    // The producers end after their messages; then the router, told so, and
    // after it the consumers empty their queues and end.
    auto ended = [&](Worker& w) {
        int status = -1;
        const bool done = w.child->wait(180s, &status);
        EXPECT_TRUE(done) << w.requester;
        EXPECT_TRUE(done && WIFEXITED(status) && WEXITSTATUS(status) == 0) << w.requester << ": " << w.child->output();
        return done;
    };
    for (Worker& w : workers)
        if (w.role == "produce") {
            ASSERT_TRUE(ended(w));
        }
    for (const char* role : {"route", "consume"}) {
        for (Worker& w : workers)
            if (w.role == role) w.child->send("end");
        for (Worker& w : workers)
            if (w.role == role) {
                ASSERT_TRUE(ended(w));
            }
    }
    ASSERT_EQ(running.stop(), "");

    Ledger ledger;
    for (const Worker& w : workers) ledger.read(w);
    const Table table = readTable(inst.root() + "/rdx/TESTINST/QRXQMSGC.sqlite");
    ASSERT_EQ(table.error, "");
    EXPECT_EQ(table.integrity, "ok");

    size_t lost = 0, twice = 0, deletedTwice = 0, takenTwice = 0, rowsTwice = 0, undeleted = 0;
    std::string examples;
    auto example = [&](const std::string& what) {
        if (examples.size() < 2000) examples += what + "\n";
    };
    for (const auto& [ref, mrn] : ledger.put) {
        auto row = table.rows.find(ref);
        const bool stored = row != table.rows.end();
        const int deletes = ledger.deleted.count(ref) ? ledger.deleted.at(ref) : 0;
        if (!stored && deletes == 0) {
            ++lost;
            example("lost: " + ref + " " + mrn);
        }
        if (stored && deletes > 0) {
            ++undeleted;
            example("deleted and still stored: " + ref);
        }
        if (stored && row->second.size() > 1) {
            ++rowsTwice;
            example("stored twice: " + ref);
        }
        if (deletes > 1) ++deletedTwice;
        if (ledger.takenBy.count(ref) && ledger.takenBy.at(ref).size() > 1) {
            ++takenTwice;
            example("taken by two consumers: " + ref);
        }
    }
    for (const auto& [mrn, refs] : ledger.mrnRefs)
        if (refs.size() > 1) {
            ++twice;
            example("MRN " + mrn + " given to " + *refs.begin() + " and " + *refs.rbegin());
        }
    size_t consumed = 0;
    for (const auto& [ref, n] : ledger.deleted) consumed += n;

    EXPECT_GT(ledger.put.size(), 0u);
    EXPECT_GT(consumed, 0u);
    EXPECT_EQ(lost, 0u) << examples;
    EXPECT_EQ(twice, 0u) << examples;
    EXPECT_EQ(rowsTwice, 0u) << examples;
    EXPECT_EQ(deletedTwice, 0u) << examples;
    EXPECT_EQ(undeleted, 0u) << examples;
    EXPECT_EQ(takenTwice, 0u) << examples;
    std::string failures;
    for (size_t i = 0; i < ledger.failures.size() && i < 20; ++i) failures += ledger.failures[i] + "\n";
    EXPECT_TRUE(ledger.failures.empty()) << ledger.failures.size() << " requests failed:\n" << failures;
    std::printf("stream: %zu puts acknowledged, %zu deletes, %zu left in the table\n", ledger.put.size(), consumed,
                table.rows.size());
}

}  // namespace
