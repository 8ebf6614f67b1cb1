// GET by request: the in-use mark, the NEXT walk and its position, messages in
// use, the field groups of the reply, the move of a damaged row into ZBCRCERR,
// and the selection of reference numbers as exact prefixes.
#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include "qstore_fixture.h"
#include "qstoredb/qget.h"
#include "qstoredb/qput.h"

using namespace qtest;

namespace {

// position lives as long as the test, so one get continues the walk of the one before. Messages
// handed out stay marked for their requester until q_free or q_reset_inuse, which is why several
// tests reset the marks between two gets.
class GetByRequest : public StoreTest {
protected:
    // A new message of mrn in queue with key1, stored and committed: its id.
    std::string putMessage(const std::string& mrn, const std::string& queue, const std::string& key1) {
        auto b = newBuffer();
        fillMessage(*b, mrn, queue);
        set(b->key1, key1);
        return putRow(*b);
    }
    // A GET of kind with the key (mrn for kinds 1, 2 and 9, else key1..key3 by
    // kind) by requester on WS1; the reply stays in reply.
    int32_t get(uint16_t kind, const std::string& key, const std::string& queue = "Q1", uint16_t next = QMGT_NEXT,
                uint16_t option = QMGT_NULL, const char* requester = "REQ1") {
        // Each request starts in a new buffer, so nothing in the reply can be left from the
        // previous get. A test that needs an earlier reply must copy it first.
        reply = newBuffer();
        qmgt_init_ca(reply->qmgtca, requester);
        reply->request = QMGT_GET;
        reply->key_kind = kind;
        reply->next = next;
        reply->option = option;
        set(reply->queues, queue);
        // Kinds that have no case of their own, the invalid 0 and 10 among them, put the key into
        // mrn.
        switch (kind) {
        case QMGT_KEY1: case QMGT_KEY1Q: set(reply->key1, key); break;
        case QMGT_KEY2: case QMGT_KEY2Q: set(reply->key2, key); break;
        case QMGT_KEY3: case QMGT_KEY3Q: set(reply->key3, key); break;
        // The id is split after the 16 characters of the mrn. The size test matters for a short
        // key, for which substr(16) would throw.
        case QMGT_PRIMKEYQ:
            set(reply->mrn, key.substr(0, 16));
            set(reply->createtime, key.size() > 16 ? key.substr(16) : "");
            break;
        default: set(reply->mrn, key); break;
        }
        // prepare runs last and can override any field set above. It stays in force for the later
        // gets of the same test.
        if (prepare) prepare(*reply);
        return q_get("WS1", &position, reply.get());
    }
    // The same form as the id that putMessage returns, so the two can be compared directly.
    std::string replyId() const { return std::string(reply->mrn) + reply->createtime; }

    // All zero at first: the first walk starts before every row.
    _rg_tab position{};
    std::unique_ptr<QMGTBUF> reply;
    std::function<void(QMGTBUF&)> prepare;
};

TEST_F(GetByRequest, MarksTheMessageForRequesterAndWorkstationAndGivesEveryField) {
    auto stored = newBuffer();
    fillMessage(*stored, "ABCDEFGH00000001", "Q1");
    std::string id = putRow(*stored);

    ASSERT_EQ(get(QMGT_MRNQ, "ABCDEFGH00000001", "Q1", 0), 0);
    EXPECT_EQ(replyId(), id);
    EXPECT_EQ(+reply->qmgtca.rc, 0);
    // One condition checks the whole mark: flag, requester, workstation and a full timestamp of 26
    // characters.
    EXPECT_EQ(countWhere("PRIM_KEY = '" + id +
                         "' AND INUSE = 1 AND INUSE_REQ = 'REQ1' AND INUSE_WS = 'WS1' AND length(INUSE_TIME) = 26"),
              1);
    EXPECT_FALSE(rdx::current().inWriteUnit()) << "the unit of work was committed";
    // Every field of the message comes back as it was stored.
    set(stored->queuetime, reply->queuetime);
    // The comparison starts at the message part of the buffer, because the part in front holds the
    // request. The queue time is given by the store and is missing in stored, so it was copied
    // from the reply first.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(stored.get()) + QMGTQBUF_OFFSET,
                          reinterpret_cast<const char*>(reply.get()) + QMGTQBUF_OFFSET, QMGTQBUF_SIZE),
              0);
    EXPECT_STREQ(reply->queuetime, reply->createtime) << "it entered its queue when it was made";

    // Without NEXT the position plays no part; the mark of REQ1 alone keeps the row from REQ2, and
    // the reason tells a held message from a missing one.
    ASSERT_EQ(get(QMGT_MRNQ, "ABCDEFGH00000001", "Q1", 0, QMGT_NULL, "REQ2"), 4) << "held: not handed out again";
    EXPECT_EQ(+reply->qmgtca.reason, QMGT_RS_IN_USE);
}

TEST_F(GetByRequest, KeyWalkGoesByQueueTimeAndStaysBehindItsLastMessage) {
    std::vector<std::string> ids = {putMessage("ABCDEFGH00000001", "Q1", "WALK"),
                                    putMessage("ABCDEFGH00000002", "Q2", "WALK"),
                                    putMessage("ABCDEFGH00000003", "Q1", "OTHER"),
                                    putMessage("ABCDEFGH00000004", "Q1", "WALK"),
                                    putMessage("ABCDEFGH00000005", "Q1", "WALK")};
    // ids[1] lies in another queue and ids[2] has another key, so the walk must step over both.
    const std::vector<std::string> walk = {ids[0], ids[3], ids[4]};
    // more_data tells whether a further match lies behind the one given: set for the first two
    // messages, 0 with the third.
    const std::vector<int32_t> more = {QMGT_MORE_DATA, QMGT_MORE_DATA, 0};
    for (size_t i = 0; i < walk.size(); ++i) {
        ASSERT_EQ(get(QMGT_KEY1Q, "WALK"), 0) << i;
        EXPECT_EQ(replyId(), walk[i]);
        EXPECT_EQ(+reply->qmgtca.more_data, +more[i]);
    }
    EXPECT_EQ(get(QMGT_KEY1Q, "WALK"), 4);
    EXPECT_EQ(+reply->qmgtca.reason, QMGT_RS_NO_MORE_MESSAGES);
    EXPECT_EQ(+reply->qmgtca.sql_code, 100);
    EXPECT_NE(queueTrace().find("no more free messages"), std::string::npos);

    // Freed again, the messages lie before the walk's place: only a restart finds them.
    for (const std::string& id : walk) {
        QMGTCA ca;
        qmgt_init_ca(ca, "REQ1");
        ASSERT_EQ(q_free(id.substr(0, 16).c_str(), id.substr(16).c_str(), &ca), 0);
    }
    // All three messages are free again, yet NEXT looks only behind ids[4], the last one given,
    // and finds nothing there.
    EXPECT_EQ(get(QMGT_KEY1Q, "WALK"), 4);
    EXPECT_EQ(+reply->qmgtca.reason, QMGT_RS_NO_MORE_MESSAGES);
    // QMGT_NEXT_RES drops the place reached and starts from the first match.
    ASSERT_EQ(get(QMGT_KEY1Q, "WALK", "Q1", QMGT_NEXT_RES), 0);
    EXPECT_EQ(replyId(), walk[0]);
    EXPECT_EQ(+reply->qmgtca.more_data, QMGT_MORE_DATA);
    ASSERT_EQ(get(QMGT_KEY1Q, "WALK"), 0);
    EXPECT_EQ(replyId(), walk[1]) << "NEXT continues the restarted walk";

    // Another key, or another queue, starts a walk of its own.
    ASSERT_EQ(get(QMGT_KEY1Q, "OTHER"), 0);
    EXPECT_EQ(replyId(), ids[2]);
    // The key is the same as in the earlier walk. The change of queue alone starts a new one,
    // which finds the only WALK message of Q2.
    ASSERT_EQ(get(QMGT_KEY1Q, "WALK", "Q2"), 0);
    EXPECT_EQ(replyId(), ids[1]);
}

TEST_F(GetByRequest, GetWithoutNextAnswersTheFirstFreeMatchAndLeavesTheWalkAlone) {
    std::string first = putMessage("ABCDEFGH00000001", "Q1", "K");
    std::string second = putMessage("ABCDEFGH00000002", "Q1", "K");
    ASSERT_EQ(get(QMGT_KEY1Q, "K"), 0);
    // A copy taken after the first get has moved the position, for the byte comparison at the end.
    _rg_tab before = position;
    // 77 is a mark of the test: it survives only if a get without NEXT does not write more_data at
    // all.
    prepare = [](QMGTBUF& b) { b.qmgtca.more_data = 77; };
    ASSERT_EQ(get(QMGT_KEY1Q, "K", "Q1", 0), 0);
    EXPECT_EQ(replyId(), second) << "the first is held";
    EXPECT_EQ(+reply->qmgtca.more_data, 77) << "more_data untouched";
    EXPECT_EQ(std::memcmp(&before, &position, sizeof position), 0) << "position untouched";
}

TEST_F(GetByRequest, OnlyHeldMatchesAnswerMessageInUseWithTheRowUnmarkedAgain) {
    std::string id = putMessage("ABCDEFGH00000001", "Q1", "K");
    markInUse(id, "OTHER", "WS9");
    // QMGT_MRN is not bound to a queue, so the queue name may stay empty.
    ASSERT_EQ(get(QMGT_MRN, "ABCDEFGH00000001", "", 0), 4);
    EXPECT_EQ(+reply->qmgtca.reason, QMGT_RS_IN_USE);
    // The code is 100, as for an empty selection, because no free row was found; only the reason
    // shows that a held one exists.
    EXPECT_EQ(+reply->qmgtca.sql_code, 100);
    EXPECT_NE(queueTrace().find("Message in use"), std::string::npos);
    // The caller gets the contents of the held message without owning it.
    EXPECT_EQ(replyId(), id) << "the fields of the row in use come back";
    EXPECT_STREQ(reply->queue, "Q1");
    EXPECT_STREQ(reply->key2, "KEY 2 ");
    EXPECT_EQ(countWhere("INUSE = 1 AND INUSE_REQ = 'OTHER' AND INUSE_WS = 'WS9'"), 1) << "not marked again";
}

// Under LIKE, "_" stands for any one character and "%" for any run of them, so both patterns below
// would hit ABXD000000000001. SQLite's LIKE also ignores the case of ASCII letters and would take
// abcd for ABCD.
TEST_F(GetByRequest, MrnIsAnExactPrefixNotAPattern) {
    putMessage("ABXD000000000001", "Q1", "K");
    putMessage("abcd000000000001", "Q1", "K");
    EXPECT_EQ(get(QMGT_MRN, "AB_D000000000001", "", 0), 4) << "\"_\" matches only itself";
    EXPECT_EQ(+reply->qmgtca.reason, QMGT_RS_NO_MORE_MESSAGES);
    EXPECT_EQ(get(QMGT_MRN, "ABCD000000000001", "", 0), 4) << "case matters";
    EXPECT_EQ(get(QMGT_MRNQ, "AB%D000000000001", "Q1", 0), 4);
    std::string exact = putMessage("AB_D000000000001", "Q1", "K");
    // The underscore is an ordinary character of a reference number, and the row that really
    // contains it is found.
    ASSERT_EQ(get(QMGT_MRN, "AB_D000000000001", "", 0), 0);
    EXPECT_EQ(replyId(), exact);
}

TEST_F(GetByRequest, MrnStartingWithADigitIsFound) {
    std::string digit = putMessage("1DOMAIN100000001", "Q1", "K");
    std::string dash = putMessage("-DOMAIN100000001", "Q1", "K");
    // A key walk without a queue goes by id, not by queue time: "-" sorts before "1", so the
    // message stored second comes first. A start position above either character would lose these
    // rows.
    ASSERT_EQ(get(QMGT_KEY1, "K"), 0);
    EXPECT_EQ(replyId(), dash) << "ids in ascending order from below every id";
    ASSERT_EQ(get(QMGT_KEY1, "K"), 0);
    EXPECT_EQ(replyId(), digit);
    // Both messages are held by the walk; without the reset the next get would answer message in
    // use.
    q_reset_inuse("WS1", "REQ1");
    ASSERT_EQ(get(QMGT_MRN, "1DOMAIN100000001", "", 0), 0);
    EXPECT_EQ(replyId(), digit);
}

TEST_F(GetByRequest, RowsWithEqualQueueTimesAreWalkedOneByOne) {
    std::set<std::string> ids;
    for (const char* mrn : {"ABCDEFGH00000003", "ABCDEFGH00000001", "ABCDEFGH00000002"})
        ids.insert(putMessage(mrn, "Q1", "K"));
    // With one queue time for all three rows, the time alone cannot tell where the walk stands.
    // Going on behind that time would skip two rows, and going on from it could meet the same row
    // again.
    outsideChange("UPDATE QRXQTAB1 SET QUEUEENTRY = '2024-01-01-00.00.00.000000'");
    std::set<std::string> got;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(get(QMGT_KEY1Q, "K"), 0) << i;
        got.insert(replyId());
    }
    // Sets are compared, so the test asks that each row comes exactly once but not in which order.
    EXPECT_EQ(got, ids);
    EXPECT_EQ(get(QMGT_KEY1Q, "K"), 4);
}

TEST_F(GetByRequest, MrnWalkGivesTheCopiesByCreateTimeAndOnlyQueueKindsGiveQueueTime) {
    auto b = newBuffer();
    fillMessage(*b, "ABCDEFGH00000009", "");
    qmgt_init_ca(b->qmgtca, "REQ1");
    set(b->queues, "Q3,Q1,Q2");
    ASSERT_EQ(q_lock_tab1(), 0);
    // q_mput stores one copy for each queue in the list. The copies share the mrn and differ in
    // their createtime, and b is left with the createtime of the last one.
    ASSERT_EQ(q_mput("DOMAIN01", b.get()), 0);

    std::vector<std::string> created;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(get(QMGT_MRN, "ABCDEFGH00000009", ""), 0);
        created.push_back(reply->createtime);
        // The queue time is left empty for a kind that selects without a queue; the get by
        // QMGT_MRNQ below fills it.
        EXPECT_STREQ(reply->queuetime, "");
        EXPECT_EQ(+reply->qmgtca.more_data, i < 2 ? QMGT_MORE_DATA : 0);
    }
    // The copies come back in ascending createtime, since with equal mrns that part decides the
    // order of the ids.
    EXPECT_TRUE(std::is_sorted(created.begin(), created.end()));
    EXPECT_EQ(created.back(), b->createtime);

    q_reset_inuse("WS1", "REQ1");
    ASSERT_EQ(get(QMGT_MRNQ, "ABCDEFGH00000009", "Q1", 0), 0);
    EXPECT_STREQ(reply->queue, "Q1");
    EXPECT_EQ(std::strlen(reply->queuetime), 26u);
    EXPECT_EQ(countWhere("PRIM_KEY = '" + replyId() + "' AND QUEUEENTRY = '" + reply->queuetime + "'"), 1);
}

TEST_F(GetByRequest, PrimaryKeyKindFindsThatRowAmongCopiesInOneQueue) {
    auto b = newBuffer();
    fillMessage(*b, "ABCDEFGH00000009", "");
    qmgt_init_ca(b->qmgtca, "REQ1");
    set(b->queues, "Q1,Q1");
    ASSERT_EQ(q_lock_tab1(), 0);
    ASSERT_EQ(q_mput("DOMAIN01", b.get()), 0);
    // Both copies lie in Q1 under one mrn, so mrn and queue would match either. Only the
    // createtime, here that of the last copy, singles out this one.
    std::string second = std::string(b->mrn) + b->createtime;
    ASSERT_EQ(get(QMGT_PRIMKEYQ, second, "Q1", 0), 0);
    EXPECT_EQ(replyId(), second);
    EXPECT_EQ(get(QMGT_PRIMKEYQ, second, "Q2", 0), 4) << "kind 9 is bound to its queue";
}

TEST_F(GetByRequest, EachOptionFillsItsGroupsAndLeavesTheOthersAsRequested) {
    auto stored = newBuffer();
    fillMessage(*stored, "ABCDEFGH00000001", "Q1");
    putRow(*stored);
    struct Case {
        uint16_t option;
        bool keys, trace, control, text;
    };
    // QMGT_C_TRACE gives the trace fields together with the control fields, QMGT_TRACE the trace
    // fields alone.
    for (Case c : {Case{QMGT_KEYS, true, false, false, false}, Case{QMGT_TRACE, false, true, false, false},
                   Case{QMGT_C_TRACE, false, true, true, false}, Case{QMGT_TEXT, false, false, false, true}}) {
        SCOPED_TRACE(c.option);
        // The round before left the message marked, and a held message would answer 4 here.
        q_reset_inuse("WS1", "REQ1");
        // The request carries values that differ from the stored ones, so a group that is not
        // filled can be told from one that is.
        prepare = [](QMGTBUF& b) {
            set(b.key2, "REQ KEY2");
            set(b.tid, "REQ TID");
            set(b.truid, "REQUSER");
            set(b.ack, "REQ ACK");
            b.netw = 99;
            std::memcpy(b.text, "REQUEST", 7);
            b.length = 7;
        };
        ASSERT_EQ(get(QMGT_MRN, "ABCDEFGH00000001", "", 0, c.option), 0);
        // The queue name comes back with every option, whatever group was asked for.
        EXPECT_STREQ(reply->queue, "Q1");
        EXPECT_STREQ(reply->key2, c.keys ? "KEY 2 " : "REQ KEY2");
        EXPECT_STREQ(reply->tid, c.keys ? "TID1" : "REQ TID");
        EXPECT_STREQ(reply->truid, c.trace ? "USR1" : "REQUSER");
        EXPECT_STREQ(reply->ack, c.control ? "ACK text" : "REQ ACK");
        // The network number comes with the control group, although no checksum covers it.
        EXPECT_EQ(reply->netw, c.control ? 1 : 99);
        // The length belongs to the text group: without QMGT_TEXT the 7 of the request stays, and
        // with it the stored length replaces it.
        EXPECT_EQ(std::string(reply->text, reply->length),
                  c.text ? std::string(stored->text, stored->length) : std::string("REQUEST"));
    }
}

TEST_F(GetByRequest, EmptyStoredTextIsNotTakenForADamageOfTheText) {
    auto stored = newBuffer();
    fillMessage(*stored, "ABCDEFGH00000001", "Q1");
    stored->length = 0;
    std::string id = putRow(*stored);
    // The request brings nine bytes of text. If their length were kept for the empty stored text,
    // the check would sum "LEFT OVER", find a mismatch and move a sound row to ZBCRCERR.
    prepare = [](QMGTBUF& b) {
        std::memcpy(b.text, "LEFT OVER", 9);
        b.length = 9;
    };
    ASSERT_EQ(get(QMGT_MRN, "ABCDEFGH00000001", "", 0), 0);
    EXPECT_EQ(+reply->length, 0);
    // The message is still in its own queue, so it was not treated as damaged.
    EXPECT_EQ(countWhere("MSGQUEUE = 'Q1'"), 1);
}

TEST_F(GetByRequest, DamagedRowMovesToCrcErrorQueueAndTheWalkGoesOnBehindIt) {
    std::string damaged = putMessage("ABCDEFGH00000001", "Q1", "K");
    std::string next = putMessage("ABCDEFGH00000002", "Q1", "K");
    // Only key2 is changed and its checksum stays old. The get selects by key1, so it still finds
    // the row and meets the mismatch when it tests the fields.
    outsideChange("UPDATE QRXQTAB1 SET SPEC_KEY2 = 'CHANGED' WHERE PRIM_KEY = '" + damaged + "'");

    EXPECT_EQ(get(QMGT_KEY1Q, "K"), 8);
    EXPECT_EQ(+reply->qmgtca.reason, QMGT_RS_CHANGED_EXTERNALLY);
    EXPECT_NE(queueTrace().find("Keys fields changed by external"), std::string::npos);
    EXPECT_EQ(replyId(), damaged);
    EXPECT_STREQ(reply->key2, "CHANGED") << "the reply carries the damaged row";
    // The row keeps its primary key and changes only its queue, and it is not left marked for the
    // requester who met the damage.
    EXPECT_EQ(countWhere("PRIM_KEY = '" + damaged + "' AND MSGQUEUE = 'ZBCRCERR' AND INUSE = 0"), 1);
    EXPECT_FALSE(rdx::current().inWriteUnit()) << "the move was committed";

    // The failed get still counts as a step of the walk: the same request now gives the next
    // message instead of meeting the damaged one again.
    ASSERT_EQ(get(QMGT_KEY1Q, "K"), 0);
    EXPECT_EQ(replyId(), next);

    // In ZBCRCERR the row is handed out without a test.
    ASSERT_EQ(get(QMGT_MRN, "ABCDEFGH00000001", "", 0), 0);
    EXPECT_STREQ(reply->queue, "ZBCRCERR");
}

TEST_F(GetByRequest, DamagedRowOfAGetWithoutAWalkMovesToCrcErrorQueueUnmarked) {
    std::string damaged = putMessage("ABCDEFGH00000001", "Q1", "K");
    std::string next = putMessage("ABCDEFGH00000002", "Q1", "K");
    outsideChange("UPDATE QRXQTAB1 SET SPEC_KEY2 = 'CHANGED' WHERE PRIM_KEY = '" + damaged + "'");

    // Without NEXT there is no position that could step over the damaged row. What keeps the same
    // request from meeting it again is that it has left Q1.
    EXPECT_EQ(get(QMGT_KEY1Q, "K", "Q1", 0), 8);
    EXPECT_EQ(+reply->qmgtca.reason, QMGT_RS_CHANGED_EXTERNALLY);
    EXPECT_EQ(replyId(), damaged);
    EXPECT_EQ(countWhere("PRIM_KEY = '" + damaged + "' AND MSGQUEUE = 'ZBCRCERR' AND INUSE = 0"), 1);
    // No row at all is marked, neither the damaged one nor the one behind it, which was not handed
    // out in its place.
    EXPECT_EQ(countWhere("INUSE <> 0"), 0) << "the requester keeps no mark";
    EXPECT_FALSE(rdx::current().inWriteUnit()) << "the move was committed";

    ASSERT_EQ(get(QMGT_KEY1Q, "K", "Q1", 0), 0);
    EXPECT_EQ(replyId(), next);
    EXPECT_EQ(countWhere("PRIM_KEY = '" + next + "' AND INUSE = 1 AND INUSE_REQ = 'REQ1' AND INUSE_WS = 'WS1'"), 1);
}

TEST_F(GetByRequest, LongKeyAndQueueNameContinueTheirWalk) {
    const std::string key(24, 'K');
    std::string first = putMessage("ABCDEFGH00000001", "QUEUE123", key);
    std::string second = putMessage("ABCDEFGH00000002", "QUEUE123", key);
    // The queue name has 12 characters and is cut to eight, so it selects the messages of
    // QUEUE123. The same long name must also continue the walk on the following calls.
    ASSERT_EQ(get(QMGT_KEY1Q, key, "QUEUE1234567"), 0);
    EXPECT_EQ(replyId(), first);
    ASSERT_EQ(get(QMGT_KEY1Q, key, "QUEUE1234567"), 0);
    EXPECT_EQ(replyId(), second);
    EXPECT_EQ(get(QMGT_KEY1Q, key, "QUEUE1234567"), 4);
}

TEST_F(GetByRequest, WithoutTheTableLockTheGetFailsAndMarksNothing) {
    putMessage("ABCDEFGH00000001", "Q1", "K");
    // A second connection in the same process takes the part of another requester. Its open write
    // unit holds the lock that q_get needs before it can mark a row.
    rdx::Connection other;
    ASSERT_EQ(rdx::Connection::open("QRXQMSGC", &other), 0);
    ASSERT_EQ(other.beginWrite(), 0) << "another requester holds the lock";
    // A short wait, so that the get gives up soon instead of waiting out the usual time.
    rdx::current().setBusyTimeout(20);
    EXPECT_EQ(get(QMGT_KEY1Q, "K"), 8);
    EXPECT_EQ(+reply->qmgtca.reason, QMGT_RS_SQL_ERROR);
    EXPECT_EQ(+reply->qmgtca.sql_code, RDX_SQL_DEADLOCK_OR_TIMEOUT);
    EXPECT_NE(queueTrace().find("SQL error locking table"), std::string::npos);
    // Nothing was written on this connection, so the rollback only gives the lock back.
    other.rollback();
    other.close();
    EXPECT_EQ(countWhere("INUSE <> 0"), 0);
}

TEST_F(GetByRequest, RequestsWithoutASelectionAreRefused) {
    putMessage("ABCDEFGH00000001", "Q1", "K");
    struct Case {
        uint16_t kind, option;
        int32_t reason;
    };
    // 0 and 10 are no kinds, and QMGT_SIZE names no group. In the last case both values are valid
    // by themselves, but the primary key kind does not take the text option.
    for (Case c : {Case{0, 0, QMGT_RS_INVALID_KEY}, Case{10, 0, QMGT_RS_INVALID_KEY},
                   Case{QMGT_KEY1, QMGT_SIZE, QMGT_RS_INVALID_OPTION},
                   Case{QMGT_PRIMKEYQ, QMGT_TEXT, QMGT_RS_INVALID_OPTION}}) {
        SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.option));
        EXPECT_EQ(get(c.kind, "K", "Q1", 0, c.option), 8);
        EXPECT_EQ(+reply->qmgtca.reason, +c.reason);
    }
    // A refused request must leave no mark on the message that is there.
    EXPECT_EQ(countWhere("INUSE <> 0"), 0);
}

}  // namespace
