// Requesters that put into one queue while others walk it with GET and
// QMGT_NEXT, each in a process of its own with its own connection (16 + 16 on
// the server backend, 4 + 4 on SQLite): every message put is handed out to
// exactly one walker, and the queue times each walker is given never go back.
//
// The test program is its own helper: started again with QSTORE_MIXED_ROLE set
// to "put:<index>:<file>" or "walk:<requester>:<file>", it plays that part
// before GoogleTest starts. A walker that finds no more messages waits a
// moment and asks again, until the file "puts.done" says every putter ended;
// then one last walk from where it stands takes what is left.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <set>
#include <thread>

#include "qstoredb/qget.h"
#include "qstoredb/qput.h"
#include "qstore_fixture.h"
#include "testsupport/child.h"

using namespace qtest;
using namespace std::chrono_literals;

namespace {

constexpr const char kQueue[] = "MIXQ";
constexpr const char kKey[] = "MIX";
constexpr int kPutsEach = 40;

bool exists(const std::string& path) {
    struct stat sb;
    return ::stat(path.c_str(), &sb) == 0;
}

int putter(int index, const std::string& output) {
    FILE* out = std::fopen(output.c_str(), "w");
    if (out == nullptr || rdx::connect("QRXQMSGC") != 0) return 2;
    init_crc();
    auto buf = std::make_unique<QMGTBUF>();
    for (int i = 0; i < kPutsEach; ++i) {
        char mrn[17];
        std::snprintf(mrn, sizeof mrn, "MIXPUT%02d%08d", index, i);
        std::memset(buf.get(), 0, sizeof *buf);
        fillMessage(*buf, mrn, "");
        std::memcpy(buf->key1, kKey, sizeof kKey);
        qmgt_init_ca(buf->qmgtca, "PUTTER");
        // As the request processor runs a put: the table lock, the put, the commit.
        int32_t rc = q_lock_tab1();
        if (rc == 0) rc = q_put("DOMAIN01", kQueue, buf.get());
        if (rc != 0) {
            q_recovery();
            std::fprintf(out, "FAILED %d %d %d\n", rc, buf->qmgtca.reason, buf->qmgtca.sql_code);
            std::fclose(out);
            return 1;
        }
        if (rdx::commitWork() != 0) return 1;
        std::fprintf(out, "%s%s\n", buf->mrn, buf->createtime);
    }
    std::fclose(out);
    rdx::connectReset();
    return 0;
}

int walker(const std::string& requester, const std::string& output) {
    FILE* out = std::fopen(output.c_str(), "w");
    if (out == nullptr || rdx::connect("QRXQMSGC") != 0) return 2;
    init_crc();
    const std::string done = output.substr(0, output.rfind('/')) + "/puts.done";
    _rg_tab position{};
    auto buf = std::make_unique<QMGTBUF>();
    bool last = false;
    for (;;) {
        std::memset(buf.get(), 0, sizeof *buf);
        qmgt_init_ca(buf->qmgtca, requester.c_str());
        buf->request = QMGT_GET;
        buf->key_kind = QMGT_KEY1Q;
        buf->next = QMGT_NEXT;
        buf->option = QMGT_KEYS;
        std::memcpy(buf->queues, kQueue, sizeof kQueue);
        std::memcpy(buf->key1, kKey, sizeof kKey);
        int32_t rc = q_get("WS1", &position, buf.get());
        if (rc == 0) {
            std::fprintf(out, "%s%s %s\n", buf->mrn, buf->createtime, buf->queuetime);
            continue;
        }
        const bool end = rc == 4 && (buf->qmgtca.reason == QMGT_RS_NO_MORE_MESSAGES ||
                                     buf->qmgtca.reason == QMGT_RS_IN_USE);
        if (end && !last) {
            // The putters may still be at work: their messages come after the
            // walk's position, so the walk simply goes on from there.
            last = exists(done);
            if (!last) std::this_thread::sleep_for(2ms);
            continue;
        }
        std::fprintf(out, "END %d %d %d\n", rc, buf->qmgtca.reason, buf->qmgtca.sql_code);
        std::fclose(out);
        rdx::connectReset();
        return end ? 0 : 1;
    }
}

int playRole() {
    const char* role = std::getenv("QSTORE_MIXED_ROLE");
    if (role == nullptr) return 0;
    std::string s = role;
    size_t a = s.find(':'), b = s.find(':', a + 1);
    if (a == std::string::npos || b == std::string::npos) std::_Exit(2);
    std::string kind = s.substr(0, a), arg = s.substr(a + 1, b - a - 1), file = s.substr(b + 1);
    std::_Exit(kind == "put" ? putter(std::atoi(arg.c_str()), file) : walker(arg, file));
}

const int played = playRole();

class MixedConcurrency : public StoreTest {};

TEST_F(MixedConcurrency, PuttersAndWalkersHandOutEveryMessageOnceInQueueTimeOrder) {
    (void)played;
    const int each = inst.pg() ? 16 : 4;
    rdx::connectReset();
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    ASSERT_GT(n, 0);
    const std::string self(path, static_cast<size_t>(n));
    const std::string dir = inst.dataDir();

    std::vector<zibol::test::Child> walkers, putters;
    for (int k = 0; k < each; ++k) {
        std::string role = "QSTORE_MIXED_ROLE=walk:WALK" + std::to_string(k) + ":" + dir + "/walk" + std::to_string(k);
        walkers.emplace_back(self, std::vector<std::string>{}, std::vector<std::string>{role});
    }
    for (int k = 0; k < each; ++k) {
        std::string role = "QSTORE_MIXED_ROLE=put:" + std::to_string(k) + ":" + dir + "/put" + std::to_string(k);
        putters.emplace_back(self, std::vector<std::string>{}, std::vector<std::string>{role});
    }
    for (auto& p : putters) {
        int status = -1;
        ASSERT_TRUE(p.wait(280s, &status)) << "a putter did not end";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit status " << status;
    }
    { std::ofstream(dir + "/puts.done") << "done\n"; }
    for (auto& w : walkers) {
        int status = -1;
        ASSERT_TRUE(w.wait(280s, &status)) << "a walker did not end";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit status " << status;
    }

    std::set<std::string> put;
    for (int k = 0; k < each; ++k) {
        std::istringstream in(slurp(dir + "/put" + std::to_string(k)));
        for (std::string line; std::getline(in, line);) {
            EXPECT_EQ(line.rfind("FAILED", 0), std::string::npos) << line;
            put.insert(line);
        }
    }
    EXPECT_EQ(put.size(), static_cast<size_t>(each * kPutsEach));

    std::map<std::string, int> holderOf;
    for (int k = 0; k < each; ++k) {
        std::istringstream in(slurp(dir + "/walk" + std::to_string(k)));
        std::string previous;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("END ", 0) == 0) continue;
            std::string id = line.substr(0, line.find(' '));
            std::string queuetime = line.substr(line.find(' ') + 1);
            auto [it, added] = holderOf.emplace(id, k);
            EXPECT_TRUE(added) << id << " went to walker " << it->second << " and to " << k;
            EXPECT_TRUE(put.count(id)) << id << " was never put";
            EXPECT_GT(queuetime, previous) << "walker " << k << " went back in time at " << id;
            previous = queuetime;
        }
    }
    EXPECT_EQ(holderOf.size(), put.size()) << "every message was handed out";
    ASSERT_EQ(rdx::connect("QRXQMSGC"), 0);
    EXPECT_EQ(countWhere("MSGQUEUE = 'MIXQ' AND INUSE = 1"), static_cast<int64_t>(put.size()));
}

}  // namespace
