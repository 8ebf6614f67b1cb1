// Two requesters, each in a process of its own with its own connection, loop
// with GETNEXT over one queue at the same time: every message is handed out,
// and none to both.
//
// The test program is its own second process: started again with
// QSTORE_GETNP_WALKER set to "<requester>:<workstation>:<output file>", it
// runs one loop before GoogleTest starts, writes the id of each message it got
// on a line of the file, and exits. A walker pauses after each message outside
// the table lock, as a requester that handles it would, so that both get turns.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <vector>

#include "qstore_fixture.h"
#include "qstoredb/qget.h"
#include "qstoredb/qput.h"
#include "testsupport/child.h"

using namespace qtest;
using namespace std::chrono_literals;

namespace {

constexpr const char kQueue[] = "NPWALKQ";
constexpr int kMessages = 500;

// The loop of one requester: 0 when it ran to the end of the queue (4/119).
int walk(const std::string& requester, const std::string& workstation, const std::string& output) {
    FILE* out = std::fopen(output.c_str(), "w");
    if (out == nullptr || rdx::connect("QRXQMSGC") != 0) return 2;
    init_crc();
    _listnp_elt list{};
    auto buf = std::make_unique<QMGTBUF>();
    for (;;) {
        std::memset(buf.get(), 0, sizeof *buf);
        qmgt_init_ca(buf->qmgtca, requester.c_str());
        buf->request = QMGT_GETNEXT;
        buf->option = QMGT_KEYS;
        std::memcpy(buf->queues, kQueue, sizeof kQueue);
        long rc = q_get_np(workstation.c_str(), &list, buf.get());
        if (rc == 0) {
            std::fprintf(out, "%s%s\n", buf->mrn, buf->createtime);
            usleep(500);
            continue;
        }
        std::fprintf(out, "END %ld %d %d\n", rc, buf->qmgtca.reason, buf->qmgtca.sql_code);
        std::fclose(out);
        rdx::connectReset();
        return rc == 4 && buf->qmgtca.reason == QMGT_RS_NO_MORE_MESSAGES ? 0 : 1;
    }
}

int walkIfAsked() {
    const char* walker = std::getenv("QSTORE_GETNP_WALKER");
    if (walker == nullptr) return 0;
    std::string s = walker;
    size_t a = s.find(':'), b = s.find(':', a + 1);
    if (a == std::string::npos || b == std::string::npos) std::_Exit(2);
    std::_Exit(walk(s.substr(0, a), s.substr(a + 1, b - a - 1), s.substr(b + 1)));
}
const int walked = walkIfAsked();

std::string selfPath() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

class ConcurrentBrowse : public StoreTest {};

TEST_F(ConcurrentBrowse, TwoGetNextLoopsHandOutEveryMessageOnceBetweenThem) {
    (void)walked;
    auto buf = newBuffer();
    ASSERT_EQ(q_lock_tab1(), 0);
    for (int i = 0; i < kMessages; ++i) {
        char mrn[17];
        std::snprintf(mrn, sizeof mrn, "NPWALKER%08d", i);
        fillMessage(*buf, mrn, "");
        set(buf->createtime, "");
        qmgt_init_ca(buf->qmgtca, "FILLER");
        ASSERT_EQ(q_put("DOMAIN01", kQueue, buf.get()), 0) << i;
    }
    q_commit_work();
    ASSERT_EQ(countWhere("MSGQUEUE = 'NPWALKQ'"), kMessages);
    rdx::connectReset();

    const std::vector<std::string> requesters = {"WALKER1", "WALKER2"};
    std::vector<zibol::test::Child> walkers;
    for (const std::string& r : requesters) {
        std::string walker = "QSTORE_GETNP_WALKER=" + r + ":WS1:" + inst.dataDir() + "/" + r;
        walkers.emplace_back(selfPath(), std::vector<std::string>{}, std::vector<std::string>{walker});
    }
    for (auto& w : walkers) {
        int status = -1;
        ASSERT_TRUE(w.wait(300s, &status)) << "a walker did not end";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit status " << status;
    }

    std::map<std::string, std::string> holderOf;
    for (const std::string& r : requesters) {
        std::istringstream in(readFile(inst.dataDir() + "/" + r));
        size_t got = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("END ", 0) == 0) continue;
            ++got;
            auto [it, added] = holderOf.emplace(line, r);
            EXPECT_TRUE(added) << line << " went to " << it->second << " and to " << r;
        }
        EXPECT_GT(got, 0u) << r << " never had its turn";
    }
    EXPECT_EQ(holderOf.size(), static_cast<size_t>(kMessages)) << "every message was handed out";

    ASSERT_EQ(rdx::connect("QRXQMSGC"), 0);
    for (const std::string& r : requesters) {
        size_t reported = 0;
        for (const auto& [id, holder] : holderOf) reported += holder == r;
        EXPECT_EQ(countWhere("INUSE = 1 AND INUSE_REQ = '" + r + "' AND INUSE_WS = 'WS1'"),
                  static_cast<int64_t>(reported))
            << "the marks agree with what " << r << " was told";
    }
}

}  // namespace
