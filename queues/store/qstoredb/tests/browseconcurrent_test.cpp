// Two requesters, each in a process of its own with its own connection, loop
// with GETNEXT over one queue at the same time: every message is handed out,
// and none to both.
//
// The test program is its own second process: started again with
// QSTORE_GETNP_WALKER set to "<requester>:<workstation>:<output file>", it
// runs one loop before GoogleTest starts, writes the id of each message it got
// on a line of the file, and exits. A walker pauses after each message outside
// the table lock, as a requester that handles it would, so that both get turns.
#include <cstdio>

#include "qstoredb/qget.h"
#include "qstoredb/qput.h"
#include "walkers.h"

using namespace qtest;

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

const int walked = walkIfAsked("QSTORE_GETNP_WALKER", walk);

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
    runWalkers(inst, "QSTORE_GETNP_WALKER", kMessages);
}

}  // namespace
