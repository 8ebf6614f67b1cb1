// ROUTE: the delete queue alone (deleting only for the holder), refused target
// lists, a held message moved to the first target with copies to the others,
// and a new message put into every target.
#include <vector>

#include "qstore_fixture.h"
#include "qstoredb/qput.h"

using namespace qtest;

namespace {

// Drives q_route with one shared buffer that is both the request and the reply, then counts rows
// to see what was moved, copied, deleted or left alone. Whether buf stands for a held or a new
// message depends on the test: after heldRow() its id names a stored row, without that call no
// such row exists. The target list is set last, by route(), so every other field must be prepared
// before it.
class Route : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        fillMessage(*buf, kMrn, "SRC");
        qmgt_init_ca(buf->qmgtca, "REQ1");
    }
    // A row of the message in SRC, held by REQ1 on WS1; buf addresses it.
    std::string heldRow() {
        std::string id = putRow(*buf);
        markInUse(id, "REQ1", "WS1");
        return id;
    }
    // Targets are one string of names separated by commas. The result is the return code; reason
    // and the cleared fields are read from buf afterwards.
    int32_t route(const std::string& targets, const char* workstation = "WS1") {
        set(buf->queues, targets);
        return q_route(workstation, "DOMAIN01", buf.get());
    }
    // The first 16 characters of PRIM_KEY are the MRN, so this counts the original and its copies
    // together, whatever their createtime.
    int64_t rowsOfMrn() { return countWhere(std::string("substr(PRIM_KEY, 1, 16) = '") + kMrn + "'"); }

    static constexpr const char* kMrn = "ABCDEFGH00000007";
    std::unique_ptr<QMGTBUF> buf = newBuffer();
};

TEST_F(Route, DeleteQueueAloneDeletesOnlyForTheHolder) {
    struct Case {
        const char* requester;
        uint16_t override;
        bool deleted;
    };
    // The holder deletes; another requester does not, yet still gets 0; the same requester with
    // the override set does. Only the row count tells the second case from the others.
    for (Case c : {Case{"REQ1", 0, true}, Case{"OTHER", 0, false}, Case{"OTHER", 1, true}}) {
        SCOPED_TRACE(std::string(c.requester) + " override " + std::to_string(c.override));
        fillMessage(*buf, kMrn, "SRC");
        std::string id = heldRow();
        // Changed after heldRow(), which always marks the row for REQ1; the request may thus come
        // from someone other than the holder.
        qmgt_init_ca(buf->qmgtca, c.requester);
        buf->inuse_override = c.override;
        EXPECT_EQ(route("ZBDELETE"), 0);
        EXPECT_EQ(+buf->qmgtca.rc, 0);
        EXPECT_EQ(+buf->qmgtca.reason, 0) << "a refused check is not reported";
        EXPECT_EQ(countWhere("PRIM_KEY = '" + id + "'"), c.deleted ? 0 : 1);
        EXPECT_FALSE(rdx::current().inWriteUnit());
        // Removes the row that the refused case leaves, so the next turn starts with an empty
        // table.
        outsideChange("DELETE FROM QRXQTAB1");
    }
}

TEST_F(Route, NewMessageRoutedToTheDeleteQueueIsNotStored) {
    EXPECT_EQ(route("ZBDELETE"), 0);
    EXPECT_EQ(countWhere("1 = 1"), 0);
}

TEST_F(Route, DeleteQueueAmongOtherNamesAndAnEmptyListAreRefused) {
    struct Case {
        const char* targets;
        int32_t reason;
        const char* text;
    };
    std::string id = heldRow();
    // The delete queue is refused whether it comes first or last in a list. One held row serves
    // all three cases, as a refusal must leave it untouched.
    for (Case c : {Case{"ZBDELETE,Q1", QMGT_RS_LIST_AND_DELQUEUE, "queue name list has many names and DELQUEUE"},
                   Case{"Q1,ZBDELETE", QMGT_RS_LIST_AND_DELQUEUE, "queue name list has many names and DELQUEUE"},
                   Case{"", QMGT_RS_EMPTY_LIST, "queue name list is empty"}}) {
        SCOPED_TRACE(c.targets);
        EXPECT_EQ(route(c.targets), 8);
        EXPECT_EQ(+buf->qmgtca.reason, +c.reason);
        EXPECT_NE(queueTrace().find(c.text), std::string::npos);
        // The row is still in its queue and still held, so the requester can route it again with a
        // correct list.
        EXPECT_EQ(countWhere("PRIM_KEY = '" + id + "' AND MSGQUEUE = 'SRC' AND INUSE = 1"), 1);
        EXPECT_EQ(rowsOfMrn(), 1);
    }
}

TEST_F(Route, HeldMessageMovesToTheFirstTargetAndCopiesGoToTheOthers) {
    std::string id = heldRow();
    ASSERT_EQ(route("A,B,C"), 0);
    EXPECT_EQ(buf->option, 0);
    EXPECT_FALSE(rdx::current().inWriteUnit()) << "committed";
    EXPECT_EQ(countWhere("PRIM_KEY = '" + id + "' AND MSGQUEUE = 'A'"), 1) << "the held row itself";
    EXPECT_EQ(countWhere("MSGQUEUE = 'B'"), 1);
    EXPECT_EQ(countWhere("MSGQUEUE = 'C'"), 1);
    // One moved row and two copies. PRIM_KEY is unique, so each copy has an id of its own under
    // the same MRN.
    EXPECT_EQ(rowsOfMrn(), 3);
    EXPECT_EQ(countWhere("INUSE <> 0"), 0) << "the router of a held message does not free it afterwards";
}

TEST_F(Route, WithoutUpdateTheHeldMessageKeepsItsFieldsAndOnlyChangesQueue) {
    std::string id = heldRow();
    auto before = std::make_unique<QMGTMSGREC>();
    ASSERT_EQ(q_select_row(id.c_str(), before.get()), 0);
    buf->next = QMGT_NO_UPDATE;
    set(buf->key1, "NEWKEY");
    ASSERT_EQ(route("A,B"), 0);
    // The moved row keeps the stored key K1 although the request carries NEWKEY, which reaches
    // only the copy in B.
    EXPECT_EQ(countWhere("PRIM_KEY = '" + id + "' AND MSGQUEUE = 'A' AND SPEC_KEY1 = 'K1'"), 1);
    EXPECT_EQ(countWhere("MSGQUEUE = 'B' AND SPEC_KEY1 = 'NEWKEY'"), 1) << "a copy is the message of the request";
}

TEST_F(Route, HeldByAnotherRequesterIsRefusedAndNothingMoves) {
    std::string id = heldRow();
    qmgt_init_ca(buf->qmgtca, "OTHER");
    // The refusal covers the whole request: no copy goes into B either, so one row remains.
    EXPECT_EQ(route("A,B"), 8);
    EXPECT_EQ(+buf->qmgtca.reason, QMGT_RS_IN_USE_PROCESS);
    EXPECT_EQ(countWhere("PRIM_KEY = '" + id + "' AND MSGQUEUE = 'SRC'"), 1);
    EXPECT_EQ(rowsOfMrn(), 1);
}

TEST_F(Route, NewMessageGoesIntoEveryTarget) {
    buf->option = QMGT_TEXT;
    // With no stored row to protect, NO_UPDATE does not hold back the inserts; option and next
    // both come back as 0.
    buf->next = QMGT_NO_UPDATE;
    ASSERT_EQ(route("A,B,C"), 0);
    EXPECT_EQ(buf->option, 0);
    EXPECT_EQ(buf->next, 0);
    EXPECT_EQ(rowsOfMrn(), 3);
    for (const char* q : {"A", "B", "C"}) EXPECT_EQ(countWhere(std::string("MSGQUEUE = '") + q + "'"), 1) << q;
}

}  // namespace
