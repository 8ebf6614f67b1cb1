// Two requesters, each in a process of its own with its own connection, walk
// one queue with GET and QMGT_NEXT at the same time: every message is handed
// out, and none to both.
//
// The test program is its own second process: started again with
// QSTORE_GET_WALKER set to "<requester>:<workstation>:<output file>", it runs
// one walk before GoogleTest starts, writes the id of each message it got on a
// line of the file, and exits. Like a requester that handles each message, a
// walker pauses after each GET outside the table lock; without such gaps the
// database's lock goes to whoever asks again first, and one walker would take
// every message before the other got its turn.
#include <cstdio>

#include "qstoredb/qget.h"
#include "qstoredb/qput.h"
#include "walkers.h"

using namespace qtest;

namespace {

constexpr const char kQueue[] = "WALKQ";
constexpr const char kKey[] = "WALK";
constexpr int kMessages = 1000;

// The walk of one requester: 0 when it ran to its end (4 with reason 116 or 119).
int walk(const std::string& requester, const std::string& workstation, const std::string& output) {
    FILE* out = std::fopen(output.c_str(), "w");
    if (out == nullptr || rdx::connect("QRXQMSGC") != 0) return 2;
    init_crc();
    _rg_tab position{};
    auto buf = std::make_unique<QMGTBUF>();
    for (;;) {
        std::memset(buf.get(), 0, sizeof *buf);
        qmgt_init_ca(buf->qmgtca, requester.c_str());
        buf->request = QMGT_GET;
        buf->key_kind = QMGT_KEY1Q;
        buf->next = QMGT_NEXT;
        buf->option = QMGT_KEYS;
        std::memcpy(buf->queues, kQueue, sizeof kQueue);
        std::memcpy(buf->key1, kKey, sizeof kKey);
        int32_t rc = q_get(workstation.c_str(), &position, buf.get());
        if (rc == 0) {
            std::fprintf(out, "%s%s\n", buf->mrn, buf->createtime);
            usleep(500);
            continue;
        }
        const bool end = rc == 4 && (buf->qmgtca.reason == QMGT_RS_NO_MORE_MESSAGES ||
                                     buf->qmgtca.reason == QMGT_RS_IN_USE);
        std::fprintf(out, "END %d %d %d\n", rc, buf->qmgtca.reason, buf->qmgtca.sql_code);
        std::fclose(out);
        rdx::connectReset();
        return end ? 0 : 1;
    }
}

const int walked = walkIfAsked("QSTORE_GET_WALKER", walk);

class ConcurrentGet : public StoreTest {};

TEST_F(ConcurrentGet, TwoWalkersHandOutEveryMessageOnceBetweenThem) {
    (void)walked;
    // The queue is filled in one unit of work.
    auto buf = newBuffer();
    ASSERT_EQ(q_lock_tab1(), 0);
    for (int i = 0; i < kMessages; ++i) {
        char mrn[17];
        std::snprintf(mrn, sizeof mrn, "WALKERS0%08d", i);
        fillMessage(*buf, mrn, "");
        set(buf->key1, kKey);
        set(buf->createtime, "");
        qmgt_init_ca(buf->qmgtca, "FILLER");
        ASSERT_EQ(q_put("DOMAIN01", kQueue, buf.get()), 0) << i;
    }
    q_commit_work();
    ASSERT_EQ(countWhere("MSGQUEUE = 'WALKQ'"), kMessages);
    rdx::connectReset();
    runWalkers(inst, "QSTORE_GET_WALKER", kMessages);
}

}  // namespace
