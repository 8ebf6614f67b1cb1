// Browsing a queue in the order of entry: GETNEXT/GETPREVIOUS hand out free
// messages and mark them, READNEXT/READPREVIOUS read whatever their state; one
// element per queue keeps the place, shared by both directions and moved only
// by a message handed out.
#include <strings.h>

#include <vector>

#include "qstore_fixture.h"
#include "qstoredb/qget.h"

using namespace qtest;

namespace {

// Each test gets its own two chain heads, so every walk starts without a place. A test puts rows,
// sends requests through call() and inspects reply, which holds only the latest answer, and the
// head, which holds the place.
class Browse : public StoreTest {
protected:
    void TearDown() override {
        // The store never frees an element; the owner of the chain does.
        for (_listnp_elt* head : {&getList, &readList}) {
            // Starts behind the head: the heads are members of the fixture and must not be
            // deleted, only the elements linked to them.
            for (_listnp_elt* e = head->next_elt; e != nullptr;) {
                // The link is read before the delete, because e may not be touched afterwards.
                _listnp_elt* next = e->next_elt;
                delete e;
                e = next;
            }
        }
        StoreTest::TearDown();
    }

    // Returns the row's id in the form that replyId() builds, so that the two compare directly and
    // the id can stand in a PRIM_KEY condition.
    std::string putMessage(const std::string& mrn, const std::string& queue) {
        auto b = newBuffer();
        fillMessage(*b, mrn, queue);
        return putRow(*b);
    }

    // One browsing request by requester REQ1 on workstation WS1.
    long call(uint16_t request, const std::string& queue, uint16_t next = 0, uint16_t option = QMGT_NULL) {
        // A new buffer for each request, so that no field of the previous reply can satisfy an
        // expectation. Whatever a test still needs of the old reply must be copied before the next
        // call.
        reply = newBuffer();
        qmgt_init_ca(reply->qmgtca, "REQ1");
        reply->request = request;
        reply->option = option;
        reply->next = next;
        set(reply->queues, queue);
        // Gets walk on getList and everything else on readList, so a get and a read of the same
        // queue keep separate places.
        if (request == QMGT_GETNEXT || request == QMGT_GETPREVIOUS) return q_get_np("WS1", &getList, reply.get());
        return q_read_np(&readList, reply.get());
    }
    std::string replyId() const { return std::string(reply->mrn) + reply->createtime; }

    // Counts the head too: the result is 1 for an untouched head as well as for a chain of one
    // queue, and 2 once a second queue has its element.
    static size_t chainLength(const _listnp_elt& head) {
        size_t n = 0;
        for (const _listnp_elt* e = &head; e != nullptr; e = e->next_elt) ++n;
        return n;
    }

    // Zeroed, a head stands for an empty chain. The first queue browsed settles in the head
    // itself, and only further queues get elements linked behind it.
    _listnp_elt getList{};
    _listnp_elt readList{};
    std::unique_ptr<QMGTBUF> reply;
};

TEST_F(Browse, GetNextHandsOutInOrderOfEntryThenReportsTheEnd) {
    // The numbers run 3, 1, 2 against the order of the puts: a walk by id would deliver b, c, a,
    // while the order of entry is a, b, c. The row in Q2 must not turn up at all.
    const std::string a = putMessage("ABCDEFGH00000003", "Q1");
    const std::string b = putMessage("ABCDEFGH00000001", "Q1");
    putMessage("ABCDEFGH00000009", "Q2");
    const std::string c = putMessage("ABCDEFGH00000002", "Q1");

    // more is the expected more_data: after a and after b a free message is left in Q1, after c
    // none.
    const struct {
        std::string id;
        int32_t more;
    } expected[] = {{a, QMGT_MORE_DATA}, {b, QMGT_MORE_DATA}, {c, 0}};
    for (const auto& e : expected) {
        ASSERT_EQ(call(QMGT_GETNEXT, "Q1"), 0) << reply->qmgtca.reason;
        EXPECT_EQ(replyId(), e.id);
        // The unary plus passes a copy of the value, since EXPECT_EQ would otherwise bind a
        // reference to the field itself.
        EXPECT_EQ(+reply->qmgtca.more_data, +e.more) << e.id;
        EXPECT_STREQ(reply->queue, "Q1");
        EXPECT_EQ(countWhere("PRIM_KEY = '" + e.id + "' AND INUSE = 1 AND INUSE_REQ = 'REQ1' AND INUSE_WS = 'WS1'"), 1);
    }
    // reply still holds c from the last round of the loop, so this check has to come before the
    // next call.
    EXPECT_STREQ(reply->queuetime, reply->createtime) << "a message put once entered its queue when it was made";

    EXPECT_EQ(call(QMGT_GETNEXT, "Q1"), 4);
    EXPECT_EQ(+reply->qmgtca.reason, QMGT_RS_NO_MORE_MESSAGES);
    EXPECT_EQ(+reply->qmgtca.sql_code, 100);
    EXPECT_NE(queueTrace().find("no more free message in the queue Q1"), std::string::npos) << queueTrace();

    // GETPREVIOUS of the same queue starts from the same place: behind C lie
    // only held messages.
    EXPECT_EQ(call(QMGT_GETPREVIOUS, "Q1"), 4);
    EXPECT_EQ(+reply->qmgtca.reason, QMGT_RS_NO_MORE_MESSAGES);
    EXPECT_EQ(chainLength(getList), 1u);
}

TEST_F(Browse, GetPreviousStartsAtTheNewestAndResetStartsThereAgain) {
    const std::string a = putMessage("ABCDEFGH00000001", "Q1");
    const std::string b = putMessage("ABCDEFGH00000002", "Q1");
    const std::string c = putMessage("ABCDEFGH00000003", "Q1");
    ASSERT_EQ(call(QMGT_GETPREVIOUS, "Q1"), 0);
    EXPECT_EQ(replyId(), c);
    // C is now held, but B and A are still free below it.
    EXPECT_EQ(+reply->qmgtca.more_data, QMGT_MORE_DATA);
    ASSERT_EQ(call(QMGT_GETPREVIOUS, "Q1"), 0);
    EXPECT_EQ(replyId(), b);

    // B is freed again: RESET starts at the newest free message; without RESET
    // the walk then goes on below B.
    q_free(reply->mrn, reply->createtime, &reply->qmgtca);
    ASSERT_EQ(call(QMGT_GETPREVIOUS, "Q1", QMGT_RESET), 0);
    EXPECT_EQ(replyId(), b) << "C is still held; B, freed, is the newest free message";
    ASSERT_EQ(call(QMGT_GETPREVIOUS, "Q1"), 0);
    EXPECT_EQ(replyId(), a);
    EXPECT_EQ(+reply->qmgtca.more_data, 0);
}

TEST_F(Browse, ReadNextAndPreviousShareOnePlacePerQueue) {
    const std::string a = putMessage("ABCDEFGH00000001", "Q1");
    const std::string b = putMessage("ABCDEFGH00000002", "Q1");
    const std::string c = putMessage("ABCDEFGH00000003", "Q1");

    ASSERT_EQ(call(QMGT_READNEXT, "Q1"), 0);
    EXPECT_EQ(replyId(), a);
    ASSERT_EQ(call(QMGT_READNEXT, "Q1"), 0);
    EXPECT_EQ(replyId(), b);
    // The place is the row read last, B, and not a gap behind it: going back passes over B itself
    // and gives A.
    ASSERT_EQ(call(QMGT_READPREVIOUS, "Q1"), 0);
    EXPECT_EQ(replyId(), a) << "backwards from B";
    EXPECT_EQ(countWhere("INUSE <> 0"), 0) << "reads mark nothing";

    ASSERT_EQ(call(QMGT_READNEXT, "Q1", QMGT_RESET), 0);
    EXPECT_EQ(replyId(), a) << "RESET starts at the oldest";
    ASSERT_EQ(call(QMGT_READNEXT, "Q1"), 0);
    EXPECT_EQ(replyId(), b) << "and moved the element to A";

    // A queue browsed for the first time backwards starts at its newest message.
    _listnp_elt fresh{};
    // Built by hand because call() would use readList, whose place is already set. fresh needs no
    // clean-up: its single queue occupies the head, and nothing is linked behind it.
    reply = newBuffer();
    reply->request = QMGT_READPREVIOUS;
    set(reply->queues, "Q1");
    ASSERT_EQ(q_read_np(&fresh, reply.get()), 0);
    EXPECT_EQ(replyId(), c);
    EXPECT_STREQ(fresh.queue, "Q1");
    EXPECT_EQ(fresh.request, QMGT_READPREVIOUS);
    EXPECT_STREQ(fresh.queuetime, reply->queuetime);
}

TEST_F(Browse, ReadOfAHeldMessageWarnsAndTheWalkGoesOnBehindIt) {
    const std::string a = putMessage("ABCDEFGH00000001", "Q1");
    const std::string b = putMessage("ABCDEFGH00000002", "Q1");
    markInUse(a, "OTHER", "WS9");

    // Return code 4 also stands for the end of the queue. The reason and the SQL code, 0 here and
    // 100 at the end, tell a delivered held message from no message.
    ASSERT_EQ(call(QMGT_READNEXT, "Q1"), 4);
    EXPECT_EQ(+reply->qmgtca.reason, QMGT_RS_IN_USE);
    EXPECT_EQ(+reply->qmgtca.sql_code, 0);
    EXPECT_EQ(replyId(), a);
    EXPECT_STREQ(reply->txt5, "five five") << "the held message comes back";
    EXPECT_EQ(+reply->qmgtca.more_data, QMGT_MORE_DATA);
    EXPECT_NE(queueTrace().find("Message in use : changes allowed"), std::string::npos);
    EXPECT_EQ(countWhere("PRIM_KEY = '" + a + "' AND INUSE_REQ = 'OTHER'"), 1) << "the holder keeps it";

    // B follows, so the place moved to A although that read ended with 4.
    ASSERT_EQ(call(QMGT_READNEXT, "Q1"), 0);
    EXPECT_EQ(replyId(), b);
    EXPECT_EQ(+reply->qmgtca.reason, 0);
    EXPECT_EQ(+reply->qmgtca.more_data, 0);

    // GETNEXT skips the held message.
    ASSERT_EQ(call(QMGT_GETNEXT, "Q1"), 0);
    EXPECT_EQ(replyId(), b);
    EXPECT_EQ(+reply->qmgtca.more_data, 0);
}

TEST_F(Browse, ElementMadeBackwardsOnAnEmptyQueueStaysAtTheHighestBoundUntilReset) {
    EXPECT_EQ(call(QMGT_READPREVIOUS, "Q1"), 4);
    EXPECT_EQ(+reply->qmgtca.reason, QMGT_RS_NO_MORE_MESSAGES);
    // The element is made even though no row was found, and takes the starting bound of its first
    // direction.
    EXPECT_STREQ(readList.queuetime, QMGT_HIGHEST_TIMESTAMP);
    EXPECT_NE(queueTrace().find("no more message in the queue Q1"), std::string::npos) << queueTrace();

    const std::string a = putMessage("ABCDEFGH00000001", "Q1");
    // Asked twice to show that a request without a result does not move the bound either.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(call(QMGT_READNEXT, "Q1"), 4) << "nothing lies above the highest bound";
        EXPECT_EQ(+reply->qmgtca.reason, QMGT_RS_NO_MORE_MESSAGES);
    }
    ASSERT_EQ(call(QMGT_READNEXT, "Q1", QMGT_RESET), 0);
    EXPECT_EQ(replyId(), a);
}

TEST_F(Browse, QueueNamesInEitherCaseShareOneElementAndOtherQueuesGetTheirOwn) {
    const std::string a = putMessage("ABCDEFGH00000001", "Q1");
    const std::string b = putMessage("ABCDEFGH00000002", "Q1");
    const std::string x = putMessage("ABCDEFGH00000003", "Q2");
    const std::string y = putMessage("ABCDEFGH00000004", "Q2");

    ASSERT_EQ(call(QMGT_READNEXT, "Q1"), 0);
    EXPECT_EQ(replyId(), a);
    ASSERT_EQ(call(QMGT_READNEXT, "Q2"), 0);
    EXPECT_EQ(replyId(), x);
    // "q1" names no stored queue, but it finds the element of "Q1".
    EXPECT_EQ(call(QMGT_READNEXT, "q1"), 4);
    // Three spellings, two elements: the name is compared without regard to case for the element,
    // but as given for the rows.
    EXPECT_EQ(chainLength(readList), 2u);
    ASSERT_EQ(call(QMGT_READNEXT, "Q1"), 0);
    EXPECT_EQ(replyId(), b) << "the element of Q1 stayed at A";
    ASSERT_EQ(call(QMGT_READNEXT, "Q2"), 0);
    EXPECT_EQ(replyId(), y);
    EXPECT_STREQ(readList.queue, "Q1");
    ASSERT_NE(readList.next_elt, nullptr);
    EXPECT_STREQ(readList.next_elt->queue, "Q2");
    EXPECT_EQ(readList.next_elt->next_elt, nullptr);

    // A head zeroed by its owner starts a new chain.
    _listnp_elt* old = readList.next_elt;
    std::memset(&readList, 0, sizeof readList);
    ASSERT_EQ(call(QMGT_READNEXT, "Q2"), 0);
    EXPECT_EQ(replyId(), x);
    EXPECT_EQ(chainLength(readList), 1u);
    delete old;
}

TEST_F(Browse, OptionReadsItsGroupAndLeavesTheOtherFieldsAsTheRequestCarried) {
    putMessage("ABCDEFGH00000001", "Q1");
    reply = newBuffer();
    qmgt_init_ca(reply->qmgtca, "REQ1");
    reply->request = QMGT_READNEXT;
    reply->option = QMGT_KEYS;
    set(reply->queues, "Q1");
    set(reply->txt5, "request's own");
    // Set before the request, which is why call() with its new buffer is not used. 3 is not the
    // length of the text above, so a recomputed length would show.
    reply->length = 3;
    ASSERT_EQ(q_read_np(&readList, reply.get()), 0);
    EXPECT_STREQ(reply->key1, "K1");
    EXPECT_STREQ(reply->tid, "TID1");
    EXPECT_STREQ(reply->txt5, "request's own");
    EXPECT_EQ(+reply->length, 3);
    EXPECT_STREQ(reply->mrn, "ABCDEFGH00000001");
    EXPECT_STRNE(reply->queuetime, "");

    reply->option = 49;
    EXPECT_EQ(q_read_np(&readList, reply.get()), 8);
    EXPECT_EQ(+reply->qmgtca.reason, QMGT_RS_INVALID_OPTION);
    // Back to a valid option, so that the refusal below can only come from the request code, a get
    // sent to the read function.
    reply->option = 0;
    reply->request = QMGT_GETNEXT;
    EXPECT_EQ(q_read_np(&readList, reply.get()), 8);
    EXPECT_EQ(+reply->qmgtca.reason, QMGT_RS_INVALID_REQUEST);
}

TEST_F(Browse, DamagedRowGoesToTheErrorQueueAndTheNextGetHandsOutTheOneBehindIt) {
    const std::string a = putMessage("ABCDEFGH00000001", "Q1");
    const std::string damaged = putMessage("ABCDEFGH00000002", "Q1");
    const std::string c = putMessage("ABCDEFGH00000003", "Q1");
    // Changes the text behind the store's back, leaving the row's stored checksums as they were
    // for the old text.
    outsideChange("UPDATE QRXQTAB1 SET MSGTXT2 = 'forged' WHERE PRIM_KEY = '" + damaged + "'");

    ASSERT_EQ(call(QMGT_GETNEXT, "Q1"), 0);
    EXPECT_EQ(replyId(), a);
    const std::string placeAfterA = getList.queuetime;

    EXPECT_EQ(call(QMGT_GETNEXT, "Q1"), 8);
    EXPECT_EQ(+reply->qmgtca.reason, QMGT_RS_CHANGED_EXTERNALLY);
    EXPECT_EQ(replyId(), damaged);
    EXPECT_EQ(countWhere("PRIM_KEY = '" + damaged + "' AND MSGQUEUE = 'ZBCRCERR' AND INUSE = 0"), 1)
        << "moved and not kept in use";
    // With the place still at A and the damaged row gone from Q1, the next get finds C without a
    // RESET.
    EXPECT_EQ(getList.queuetime, placeAfterA) << "the element did not move";

    ASSERT_EQ(call(QMGT_GETNEXT, "Q1"), 0);
    EXPECT_EQ(replyId(), c);

    // In ZBCRCERR the row is read without a test.
    ASSERT_EQ(call(QMGT_READNEXT, "ZBCRCERR"), 0);
    EXPECT_EQ(replyId(), damaged);
    EXPECT_STREQ(reply->txt2, "forged");
}

TEST_F(Browse, DamagedRowMetByAReadKeepsItsHoldersMark) {
    const std::string damaged = putMessage("ABCDEFGH00000001", "Q1");
    markInUse(damaged, "OTHER", "WS9");
    outsideChange("UPDATE QRXQTAB1 SET MSGTRUID = 'X' WHERE PRIM_KEY = '" + damaged + "'");
    EXPECT_EQ(call(QMGT_READNEXT, "Q1", 0, QMGT_TRACE), 8);
    EXPECT_EQ(+reply->qmgtca.reason, QMGT_RS_CHANGED_EXTERNALLY);
    // Unlike the get above, which leaves the moved row free, a read has no mark of its own to
    // clear, and OTHER still holds the message.
    EXPECT_EQ(countWhere("MSGQUEUE = 'ZBCRCERR' AND INUSE = 1 AND INUSE_REQ = 'OTHER'"), 1);
    // Nothing was handed out, so the new element remains at its starting bound.
    EXPECT_STREQ(readList.queuetime, QMGT_LOWEST_TIMESTAMP);
}

TEST_F(Browse, LostConnectionFailsTheGetAndTheElementKeepsItsPlace) {
    putMessage("ABCDEFGH00000001", "Q1");
    ASSERT_EQ(call(QMGT_GETNEXT, "Q1"), 0);
    const std::string place = getList.queuetime;
    // A second free message makes sure the next get could succeed, so its failure is not merely
    // the end of the queue.
    putMessage("ABCDEFGH00000002", "Q1");
    rdx::connectReset();
    const long rc = call(QMGT_GETNEXT, "Q1");
    // 8 or 12, depending on the SQL code that the lost connection gives: -900 and -902 count as
    // severe.
    EXPECT_GE(rc, 8);
    EXPECT_EQ(+reply->qmgtca.reason, QMGT_RS_SQL_ERROR);
    EXPECT_LT(+reply->qmgtca.sql_code, 0);
    EXPECT_EQ(getList.queuetime, place);
}

}  // namespace

TEST_F(Browse, WithoutTheTableLockTheGetNextFailsAndMarksNothing) {
    putMessage("ABCDEFGH00000001", "Q1");
    // The lock has to be held by a second connection, since the current one would not be kept out
    // by its own.
    rdx::Connection other;
    ASSERT_EQ(rdx::Connection::open("QRXQMSGC", &other), 0);
    ASSERT_EQ(other.beginWrite(), 0) << "another requester holds the lock";
    // Shortens the wait for the lock, which the get must sit out before it fails.
    rdx::current().setBusyTimeout(20);
    EXPECT_EQ(call(QMGT_GETNEXT, "Q1"), 8);
    EXPECT_EQ(+reply->qmgtca.reason, QMGT_RS_SQL_ERROR);
    EXPECT_EQ(+reply->qmgtca.sql_code, RDX_SQL_DEADLOCK_OR_TIMEOUT);
    EXPECT_NE(queueTrace().find("SQL error locking table"), std::string::npos);
    // The failed lock must leave no unit open, or later requests on this connection would run
    // inside it.
    EXPECT_FALSE(rdx::current().inWriteUnit());
    // Ends the other unit and so gives the lock back, which the last get of the test depends on.
    other.rollback();
    other.close();
    EXPECT_EQ(countWhere("INUSE <> 0"), 0);
    // The element kept its place: once the lock is free the message comes.
    EXPECT_EQ(call(QMGT_GETNEXT, "Q1"), 0);
    EXPECT_EQ(countWhere("INUSE <> 0"), 1);
}
