// READ by request: messages found as GET finds them but left free, held ones
// handed back with a warning, no table lock taken, and a damaged row moved into
// ZBCRCERR, where it is read without a test.
#include <vector>

#include "qstore_fixture.h"
#include "qstoredb/qget.h"

using namespace qtest;

namespace {

// Stores rows through the fixture, damages or marks some of them, then calls q_read and checks
// three things: the reply, the row left in the table and the queue trace. Each read() starts with
// a fresh reply buffer, so a walk is carried from one call to the next by position alone. Result 4
// stands both for a held message and for the end of a walk, which is why the tests also look at
// reason and sql_code.
class ReadByRequest : public StoreTest {
protected:
    // The key is set after fillMessage, which fills in a key 1 of its own. The result is the row's
    // PRIM_KEY.
    std::string putMessage(const std::string& mrn, const std::string& queue, const std::string& key1) {
        auto b = newBuffer();
        fillMessage(*b, mrn, queue);
        set(b->key1, key1);
        return putRow(*b);
    }
    // The key goes into key1 for the two key kinds and into mrn for the others. The queue name is
    // set for every kind, so a search without a queue passes "".
    int32_t read(uint16_t kind, const std::string& key, const std::string& queue = "Q1", uint16_t next = QMGT_NEXT) {
        reply = newBuffer();
        qmgt_init_ca(reply->qmgtca, "REQ1");
        reply->request = QMGT_READ;
        reply->key_kind = kind;
        reply->next = next;
        set(reply->queues, queue);
        if (kind == QMGT_KEY1 || kind == QMGT_KEY1Q)
            set(reply->key1, key);
        else
            set(reply->mrn, key);
        return q_read("WS1", &position, reply.get());
    }
    std::string replyId() const { return std::string(reply->mrn) + reply->createtime; }

    // Zeroed for each test, as every test gets a new fixture object. Successive reads advance it.
    _rg_tab position{};
    std::unique_ptr<QMGTBUF> reply;
};

TEST_F(ReadByRequest, HeldMessageComesBackWithAWarningAndStaysWithItsHolder) {
    auto stored = newBuffer();
    fillMessage(*stored, "ABCDEFGH00000001", "Q1");
    std::string held = putRow(*stored);
    markInUse(held, "OTHER", "WS9");
    std::string behind = putMessage("ABCDEFGH00000001", "Q1", "K");

    ASSERT_EQ(read(QMGT_MRNQ, "ABCDEFGH00000001"), 4);
    EXPECT_EQ(+reply->qmgtca.reason, QMGT_RS_IN_USE);
    // A held message gives 4 with SQL code 0, while the end of a walk gives 4 with 100.
    EXPECT_EQ(+reply->qmgtca.sql_code, 0);
    EXPECT_NE(queueTrace().find("Message in use : changes allowed"), std::string::npos);
    EXPECT_EQ(replyId(), held);
    EXPECT_STREQ(reply->txt5, stored->txt5) << "all fields come back";
    EXPECT_EQ(std::string(reply->text, reply->length), std::string(stored->text, stored->length));
    EXPECT_EQ(+reply->qmgtca.more_data, QMGT_MORE_DATA);

    QMGTCA ca;
    qmgt_init_ca(ca, "OTHER");
    // Asked as OTHER on WS9, the holder set above: the read by REQ1 must not have taken the mark
    // over.
    EXPECT_EQ(q_verify_inuse(0, "WS9", "OTHER", stored->mrn, stored->createtime, &ca), 0)
        << "the holder may still change it";

    // Both rows share the MRN and differ in createtime, so the position has to tell them apart.
    ASSERT_EQ(read(QMGT_MRNQ, "ABCDEFGH00000001"), 0) << "the walk goes on behind it";
    EXPECT_EQ(replyId(), behind);
    EXPECT_EQ(+reply->qmgtca.more_data, 0);
}

TEST_F(ReadByRequest, ReadLeavesTheMessageFreeAndTakesNoTableLock) {
    std::string id = putMessage("ABCDEFGH00000001", "Q1", "K");
    rdx::Connection writer;
    ASSERT_EQ(rdx::Connection::open("QRXQMSGC", &writer), 0);
    ASSERT_EQ(writer.beginWrite(), 0) << "another requester holds the table lock";
    // Bounds the wait: a read that needed the lock would fail here instead of hanging.
    rdx::current().setBusyTimeout(200);
    ASSERT_EQ(read(QMGT_KEY1Q, "K", "Q1", 0), 0);
    EXPECT_EQ(replyId(), id);
    // The writer must be gone before the GET below, which writes an in-use mark and would
    // otherwise wait for the lock.
    writer.rollback();
    writer.close();

    // Checked before the GET, because that marks the row itself.
    EXPECT_EQ(countWhere("INUSE <> 0"), 0);
    auto b = newBuffer();
    qmgt_init_ca(b->qmgtca, "REQ1");
    b->key_kind = QMGT_MRN;
    set(b->mrn, "ABCDEFGH00000001");
    _rg_tab getPosition{};
    EXPECT_EQ(q_get("WS1", &getPosition, b.get()), 0) << "the same requester gets it afterwards";
}

TEST_F(ReadByRequest, WalkOverHeldMessagesGivesEachWithAWarningThenTheEnd) {
    std::vector<std::string> ids;
    for (const char* mrn : {"ABCDEFGH00000001", "ABCDEFGH00000002", "ABCDEFGH00000003"}) {
        ids.push_back(putMessage(mrn, "Q1", "K"));
        markInUse(ids.back(), "OTHER", "WS9");
    }
    // The flag tells whether another message follows, held or not: set for the first two, 0 for
    // the third.
    const std::vector<int32_t> more = {QMGT_MORE_DATA, QMGT_MORE_DATA, 0};
    for (size_t i = 0; i < ids.size(); ++i) {
        ASSERT_EQ(read(QMGT_KEY1Q, "K"), 4) << i;
        EXPECT_EQ(+reply->qmgtca.reason, QMGT_RS_IN_USE);
        EXPECT_EQ(replyId(), ids[i]);
        EXPECT_EQ(+reply->qmgtca.more_data, +more[i]);
    }
    EXPECT_EQ(read(QMGT_KEY1Q, "K"), 4);
    EXPECT_EQ(+reply->qmgtca.reason, QMGT_RS_NO_MORE_MESSAGES);
    EXPECT_EQ(+reply->qmgtca.sql_code, 100);
    EXPECT_NE(queueTrace().find("no more messages"), std::string::npos);

    // The position stands at the end of the walk here; NEXT_RES goes back to the first message
    // instead of reporting the end again.
    ASSERT_EQ(read(QMGT_KEY1Q, "K", "Q1", QMGT_NEXT_RES), 4) << "a restart with the same key, queue and kind";
    EXPECT_EQ(replyId(), ids[0]);
}

TEST_F(ReadByRequest, DamagedRowMovesToCrcErrorQueueAndIsThenReadWithoutATest) {
    std::string id = putMessage("ABCDEFGH00000001", "Q1", "K");
    // The update leaves the stored checksums as they were, so the trace group no longer matches
    // its own.
    outsideChange("UPDATE QRXQTAB1 SET MSGTRUID = 'INTRUDER' WHERE PRIM_KEY = '" + id + "'");

    EXPECT_EQ(read(QMGT_KEY1Q, "K"), 8);
    EXPECT_EQ(+reply->qmgtca.reason, QMGT_RS_CHANGED_EXTERNALLY);
    EXPECT_NE(queueTrace().find("Trace fields changed by external"), std::string::npos);
    // Only the queue changes and PRIM_KEY stays, so the row can still be found by its old id.
    EXPECT_EQ(countWhere("PRIM_KEY = '" + id + "' AND MSGQUEUE = 'ZBCRCERR' AND INUSE = 0"), 1);
    EXPECT_FALSE(rdx::current().inWriteUnit()) << "the move was committed";

    // Searched by MRN with no queue, since the row has left Q1. Its checksum still does not match,
    // so a result of 0 shows that the test was left out.
    ASSERT_EQ(read(QMGT_MRN, "ABCDEFGH00000001", "", 0), 0) << "found in ZBCRCERR, not tested";
    EXPECT_STREQ(reply->queue, "ZBCRCERR");
    EXPECT_STREQ(reply->truid, "INTRUDER");
}

TEST_F(ReadByRequest, DamagedRowHeldByARequesterKeepsItsMarkWhenMoved) {
    std::string id = putMessage("ABCDEFGH00000001", "Q1", "K");
    markInUse(id, "OTHER", "WS9");
    outsideChange("UPDATE QRXQTAB1 SET MSGTXT4 = 'forged' WHERE PRIM_KEY = '" + id + "'");
    // Damage outranks the hold: the result is 8, not the 4 of an intact held message.
    EXPECT_EQ(read(QMGT_KEY1Q, "K"), 8);
    EXPECT_NE(queueTrace().find("Control fields changed by external"), std::string::npos);
    EXPECT_EQ(countWhere("PRIM_KEY = '" + id + "' AND MSGQUEUE = 'ZBCRCERR' AND INUSE = 1 AND INUSE_REQ = 'OTHER'"),
              1);
}

}  // namespace
