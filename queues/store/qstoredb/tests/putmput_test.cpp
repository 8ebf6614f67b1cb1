// PUT and multiple PUT: a new message, a copy and a move of a held message, the
// target name cut to 8 characters, the text kept or left out by the option, the
// refusals of long texts, the list split, and all-or-nothing over a list.
#include <regex>
#include <set>
#include <vector>

#include "qstore_fixture.h"
#include "qstoredb/qput.h"

using namespace qtest;

namespace {

// Drives q_put and q_mput on a fresh message database and judges them by the rows read back, the
// reply left in the shared request buffer and the queue trace. SetUp leaves createtime empty,
// which makes the next put a new message. putRow fills createtime, so the next put addresses that
// stored row and becomes a copy, or a move under QMGT_AUTODEL. put() ends its unit of work itself,
// whereas mput() leaves commit and rollback to q_mput. The name splitter is tested alone, without
// a database.
class QueuePut : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        fillMessage(*buf, kMrn, "");
        qmgt_init_ca(buf->qmgtca, "REQ1");
    }
    // q_put of buf into queue in a unit of work of its own, as the request
    // processor runs it.
    int32_t put(const char* queue) {
        // The table lock comes first and belongs to the same unit of work as q_put. Either branch
        // below ends that unit, so the next read or put starts outside it.
        EXPECT_EQ(q_lock_tab1(), 0);
        int32_t rc = q_put("DOMAIN01", queue, buf.get());
        if (rc == 0)
            q_commit_work();
        else
            q_recovery();
        return rc;
    }
    // A missing row fails the test through EXPECT, since ASSERT cannot be used in a function that
    // returns a value. The caller then gets a zeroed record, not a null pointer.
    std::unique_ptr<QMGTMSGREC> row(const std::string& id) {
        auto r = std::make_unique<QMGTMSGREC>();
        EXPECT_EQ(q_select_row(id.c_str(), r.get()), 0) << id;
        return r;
    }
    // The 16 characters of the MRN and the 26 of the create timestamp, joined without a separator,
    // form the row's key. It is built from the buffer's present state, so after a put it names the
    // row that the reply names.
    std::string id() const { return std::string(buf->mrn) + buf->createtime; }
    static bool isTimestamp(const char* text) {
        static const std::regex form(R"(\d{4}-\d\d-\d\d-\d\d\.\d\d\.\d\d\.\d{6})");
        return std::regex_match(text, form);
    }

    static constexpr const char* kMrn = "ABCDEFGH00000042";
    std::unique_ptr<QMGTBUF> buf = newBuffer();
};

TEST_F(QueuePut, NewMessageGetsACreateTimestampAndKeepsItsMrn) {
    ASSERT_EQ(put("Q1"), 0);
    EXPECT_STREQ(buf->mrn, kMrn);
    EXPECT_EQ(std::strlen(buf->createtime), 26u);
    EXPECT_TRUE(isTimestamp(buf->createtime)) << buf->createtime;
    // The unary plus hands the macro a plain value instead of a reference to the structure's
    // field.
    EXPECT_EQ(+buf->qmgtca.rc, 0);

    auto r = row(id());
    EXPECT_STREQ(r->msgqueue, "Q1");
    EXPECT_STREQ(r->queueentry, buf->createtime) << "the message entered its queue when it was made";
    EXPECT_EQ(r->inuse, 0);
    EXPECT_STREQ(r->spec_key2, "KEY 2 ");
    // Both sides are built from counted bytes, so the comparison needs no terminator and includes
    // the CR LF pairs in the text.
    EXPECT_EQ(std::string(r->msgtextlg, r->msgtextlg_length), std::string(buf->text, buf->length));
    // The expected checksums are computed from the buffer after the put, when it already holds the
    // queue and timestamp of the reply.
    EXPECT_EQ(r->crc_queue, crc_queue(*buf));
    EXPECT_EQ(r->crc_msgstats, crc_msgstats(*buf));
    EXPECT_EQ(r->crc_text, crc_text(*buf));
}

TEST_F(QueuePut, TwelveCharacterTargetIsStoredUnderItsFirstEight) {
    ASSERT_EQ(put("QUEUE1234567"), 0);
    EXPECT_STREQ(buf->queue, "QUEUE123");
    EXPECT_STREQ(row(id())->msgqueue, "QUEUE123");
}

TEST_F(QueuePut, OnlyTheWholeMessageTextAndAutodelOptionsStoreTheText) {
    struct Case {
        uint16_t option;
        bool storesText;
    };
    for (Case c : {Case{QMGT_NULL, true}, Case{QMGT_TEXT, true}, Case{QMGT_TRACE, false}, Case{QMGT_KEYS, false}}) {
        // The previous pass left its timestamp in createtime. Clearing it makes every pass a new
        // message rather than a copy of the row before.
        SCOPED_TRACE(c.option);
        set(buf->createtime, "");
        buf->option = c.option;
        ASSERT_EQ(put("Q1"), 0);
        auto r = row(id());
        if (c.storesText) {
            EXPECT_EQ(+r->msgtextlg_length, +buf->length);
            EXPECT_EQ(r->crc_text, crc_text(*buf));
        } else {
            EXPECT_EQ(r->msgtextlg_length, 0);
            EXPECT_EQ(r->crc_text, 0);
        }
    }
}

TEST_F(QueuePut, NewMessageWithTextOverTheLimitIsRefusedAndNothingStored) {
    // One over the limit is the smallest length that must be refused. Only the length is changed,
    // not the text bytes.
    buf->length = QMGT_MAX_TEXT + 1;
    EXPECT_EQ(put("Q1"), 8);
    EXPECT_EQ(+buf->qmgtca.reason, QMGT_RS_TEXT_TOO_LONG);
    // A zero SQL code tells this refusal apart from a database failure, which comes with
    // QMGT_RS_SQL_ERROR and a nonzero code.
    EXPECT_EQ(+buf->qmgtca.sql_code, 0);
    EXPECT_STREQ(buf->createtime, "") << "the reply names no row that was not written";
    EXPECT_NE(queueTrace().find("INSERT message to long"), std::string::npos);
    EXPECT_EQ(countWhere("1 = 1"), 0);
}

TEST_F(QueuePut, CopyOfAHeldMessageGetsItsOwnTimestampAndReleasesTheSource) {
    fillMessage(*buf, kMrn, "Q1");
    // putRow also writes the new row's timestamp into buf, and that is how the put below finds its
    // source.
    std::string source = putRow(*buf);
    markInUse(source, "REQ1", "WS1");

    set(buf->key1, "CHANGED");
    ASSERT_EQ(put("Q2"), 0);
    // The put has replaced createtime, so id() now names the copy; the source's key had to be
    // saved beforehand.
    std::string copy = id();
    EXPECT_NE(copy, source);
    EXPECT_EQ(copy.substr(0, 16), kMrn);
    auto c = row(copy);
    EXPECT_STREQ(c->msgqueue, "Q2");
    EXPECT_STREQ(c->spec_key1, "CHANGED") << "the copy is the message of the request";
    EXPECT_EQ(c->crc_msgstats, crc_msgstats(*buf)) << "the status checksum covers the copy's own timestamp";
    EXPECT_EQ(c->inuse, 0);
    auto s = row(source);
    EXPECT_EQ(s->inuse, 0) << "the source is released";
    EXPECT_STREQ(s->msgqueue, "Q1");
}

TEST_F(QueuePut, MoveReplacesTheHeldMessageInItsNewQueue) {
    fillMessage(*buf, kMrn, "Q1");
    std::string held = putRow(*buf);
    markInUse(held, "REQ1", "WS1");

    buf->option = QMGT_AUTODEL;
    set(buf->key1, "CHANGED");
    ASSERT_EQ(put("Q2"), 0);
    EXPECT_EQ(id(), held) << "a move keeps the id";
    auto r = row(held);
    EXPECT_STREQ(r->msgqueue, "Q2");
    EXPECT_STREQ(r->spec_key1, "CHANGED");
    EXPECT_EQ(r->crc_queue, crc_queue(*buf));
    EXPECT_EQ(r->crc_keys, crc_keys(*buf));
    EXPECT_EQ(r->inuse, 0) << "the mover does not free it afterwards";
    // Timestamps of this fixed-width form sort as text in time order, so a string comparison is
    // enough.
    EXPECT_GT(std::string(r->queueentry), buf->createtime) << "it entered its new queue now";
    EXPECT_EQ(countWhere("1 = 1"), 1);
}

TEST_F(QueuePut, MoveWithoutUpdateChangesOnlyTheQueueWhateverTheLength) {
    fillMessage(*buf, kMrn, "Q1");
    std::string held = putRow(*buf);
    markInUse(held, "REQ1", "WS1");
    // Taken after the row was marked, so this snapshot still shows it in use. Only its key, text
    // length and checksum serve as expected values.
    auto before = row(held);

    buf->option = QMGT_AUTODEL;
    buf->next = QMGT_NO_UPDATE;
    // The stored text has 37 bytes. Had the move written the buffer's length, the comparison with
    // the snapshot below would show 30000.
    buf->length = 30000;
    set(buf->key1, "NOT STORED");
    ASSERT_EQ(put("Q2"), 0);
    auto r = row(held);
    EXPECT_STREQ(r->msgqueue, "Q2");
    EXPECT_EQ(r->crc_queue, crc_queue(*buf));
    EXPECT_STREQ(r->spec_key1, before->spec_key1);
    EXPECT_EQ(r->msgtextlg_length, before->msgtextlg_length);
    EXPECT_EQ(r->crc_keys, before->crc_keys);
    EXPECT_EQ(r->inuse, 0);
}

TEST_F(QueuePut, MoveOfARowThatIsGoneFails) {
    set(buf->createtime, "2024-01-01-00.00.00.000000");
    buf->option = QMGT_AUTODEL;
    EXPECT_EQ(put("Q2"), 8);
    EXPECT_EQ(+buf->qmgtca.reason, QMGT_RS_SQL_ERROR);
    // 100 is the SQL code for no row found, so a move that matches no row is reported as an SQL
    // error and not as success.
    EXPECT_EQ(+buf->qmgtca.sql_code, 100);
    EXPECT_NE(queueTrace().find("MOVE SQL error"), std::string::npos);
}

TEST_F(QueuePut, HeldMessageTextOverTheLimitIsRefusedForCopyAndMove) {
    fillMessage(*buf, kMrn, "Q1");
    std::string held = putRow(*buf);
    buf->length = QMGT_MAX_TEXT + 1;
    EXPECT_EQ(put("Q2"), 8);
    EXPECT_EQ(+buf->qmgtca.reason, QMGT_RS_TEXT_TOO_LONG);
    buf->option = QMGT_AUTODEL;
    EXPECT_EQ(put("Q2"), 8);
    EXPECT_EQ(+buf->qmgtca.reason, QMGT_RS_TEXT_TOO_LONG);
    // Read once after both puts, as the trace file holds the lines of both. The words COPY and
    // MOVE prove that each way made its own check.
    std::string trace = queueTrace();
    EXPECT_NE(trace.find("COPY message to long"), std::string::npos);
    EXPECT_NE(trace.find("MOVE message to long"), std::string::npos);
    EXPECT_EQ(countWhere("1 = 1"), 1);
    EXPECT_STREQ(row(held)->msgqueue, "Q1");
}

// Empty entries are skipped, so ",A,,B," gives two names. The result turns to 4 as soon as twelve
// names are found, even if none is left over: eleven give 0, twelve and thirteen both give 4.
TEST(QueueNameList, ListIsSplitAtCommasIntoAtMostTwelveNamesOfEightCharacters) {
    struct Case {
        std::string list;
        std::vector<std::string> names;
        int32_t result;
    };
    const std::vector<Case> cases = {
        {"", {}, 0},
        {"Q1", {"Q1"}, 0},
        {"LONGNAME123", {"LONGNAME"}, 0},
        {"A,B", {"A", "B"}, 0},
        {",A,,B,", {"A", "B"}, 0},
        {"Q1,QUEUE12345,Q3", {"Q1", "QUEUE123", "Q3"}, 0},
        {"A,B,C,D,E,F,G,H,I,J,K", {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K"}, 0},
        {"A,B,C,D,E,F,G,H,I,J,K,L", {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L"}, 4},
        {"A,B,C,D,E,F,G,H,I,J,K,L,M", {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L"}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        char list[108] = {};
        std::memcpy(list, c.list.data(), c.list.size());
        char names[QMGT_MAX_TARGETS][9];
        // The filler makes untouched entries visible: those past the count must come back as empty
        // strings, not as '#'.
        std::memset(names, '#', sizeof names);
        int16_t count = -1;
        EXPECT_EQ(get_queue_names(list, names, &count), c.result);
        ASSERT_EQ(count, static_cast<int16_t>(c.names.size()));
        for (size_t i = 0; i < c.names.size(); ++i) EXPECT_STREQ(names[i], c.names[i].c_str());
        for (size_t i = c.names.size(); i < QMGT_MAX_TARGETS; ++i) EXPECT_STREQ(names[i], "") << "cleared";
    }
}

class MultiplePut : public QueuePut {
protected:
    int32_t mput(const std::string& list) {
        set(buf->queues, list);
        EXPECT_EQ(q_lock_tab1(), 0);
        return q_mput("DOMAIN01", buf.get());
    }
    // Gives one "queue id" string for each row of the MRN. With the first 16 characters equal,
    // ordering by PRIM_KEY is ordering by create timestamp.
    std::vector<std::string> rowsOf(const std::string& mrn) {
        rdx::Statement st(
            "SELECT MSGQUEUE, PRIM_KEY FROM QRXQTAB1 WHERE substr(PRIM_KEY, 1, 16) = ? ORDER BY PRIM_KEY");
        st.bindVarchar(1, mrn);
        std::vector<std::string> out;
        EXPECT_EQ(st.open(), 0);
        while (st.fetch() == 0) {
            std::string q, id;
            st.columnText(1, &q);
            st.columnText(2, &id);
            out.push_back(q + " " + id);
        }
        st.close();
        return out;
    }
};

TEST_F(MultiplePut, NewMessageToThreeQueuesLeavesThreeRowsOfOneMrn) {
    ASSERT_EQ(mput("A,B,C"), 0);
    EXPECT_FALSE(rdx::current().inWriteUnit()) << "committed";
    std::vector<std::string> rows = rowsOf(kMrn);
    ASSERT_EQ(rows.size(), 3u);
    std::set<std::string> queues, times;
    for (const std::string& r : rows) {
        queues.insert(r.substr(0, r.find(' ')));
        // Skips the blank and the 16 characters of the MRN, which leaves the timestamp alone.
        times.insert(r.substr(r.find(' ') + 1 + 16));
    }
    EXPECT_EQ(queues, (std::set<std::string>{"A", "B", "C"}));
    EXPECT_EQ(times.size(), 3u) << "each row has its own create timestamp";
    EXPECT_EQ(countWhere("INUSE <> 0"), 0);
    // The set is sorted, so its last element is the latest timestamp.
    EXPECT_EQ(*times.rbegin(), buf->createtime) << "the reply carries the last row's timestamp";
}

TEST_F(MultiplePut, FailureOnTheLastQueueLeavesNoneOfTheRows) {
    // The trigger lets A and B go in and fails the insert for C, so there is work to undo.
    // PostgreSQL needs a separate trigger function, while SQLite raises the error in the trigger
    // body.
    if (inst.pg())
        outsideChange(
            "CREATE FUNCTION refuse_c() RETURNS trigger LANGUAGE plpgsql AS "
            "$$BEGIN RAISE EXCEPTION 'injected failure'; END$$; "
            "CREATE TRIGGER refuse_c BEFORE INSERT ON QRXQTAB1 FOR EACH ROW WHEN (NEW.MSGQUEUE = 'C') "
            "EXECUTE FUNCTION refuse_c()");
    else
        outsideChange(
            "CREATE TRIGGER refuse_c BEFORE INSERT ON QRXQTAB1 WHEN NEW.MSGQUEUE = 'C' "
            "BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
    int32_t rc = mput("A,B,C");
    EXPECT_EQ(rc, 8);
    EXPECT_EQ(+buf->qmgtca.reason, QMGT_RS_SQL_ERROR);
    EXPECT_NE(+buf->qmgtca.sql_code, 0);
    // The put to A had already set createtime, so the later queues are served as copies of that
    // message.
    EXPECT_NE(queueTrace().find("COPY SQL error"), std::string::npos) << "C was the copy way";
    EXPECT_FALSE(rdx::current().inWriteUnit()) << "rolled back";
    EXPECT_EQ(rowsOf(kMrn).size(), 0u) << "none of the three remains";
    EXPECT_STREQ(buf->createtime, "") << "the reply names no row";
}

TEST_F(MultiplePut, ThirteenNamesStoreTheMessageInTheFirstTwelve) {
    // The surplus name is no error here: q_mput returns 0, although get_queue_names answers 4 for
    // a list of thirteen.
    ASSERT_EQ(mput("Q01,Q02,Q03,Q04,Q05,Q06,Q07,Q08,Q09,Q10,Q11,Q12,Q13"), 0);
    EXPECT_EQ(rowsOf(kMrn).size(), 12u);
    EXPECT_EQ(countWhere("MSGQUEUE = 'Q12'"), 1);
    EXPECT_EQ(countWhere("MSGQUEUE = 'Q13'"), 0);
}

TEST_F(MultiplePut, EmptyListStoresNothingAndSucceeds) {
    EXPECT_EQ(mput(""), 0);
    EXPECT_EQ(countWhere("1 = 1"), 0);
}

// With "A,B" the row in SRC goes to A under its old id and B gets a row with a new one. Two rows
// remain, none in SRC.
TEST_F(MultiplePut, AutodelMovesTheHeldRowToTheFirstQueueAndCopiesToTheRest) {
    fillMessage(*buf, kMrn, "SRC");
    std::string held = putRow(*buf);
    markInUse(held, "REQ1", "WS1");

    buf->option = QMGT_AUTODEL;
    ASSERT_EQ(mput("A,B"), 0);
    EXPECT_EQ(buf->option, 0) << "the reply's option";
    std::vector<std::string> rows = rowsOf(kMrn);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_STREQ(row(held)->msgqueue, "A") << "the held row itself moved";
    EXPECT_EQ(row(held)->inuse, 0) << "the source row is no longer in use";
    EXPECT_EQ(countWhere("MSGQUEUE = 'B' AND PRIM_KEY <> '" + held + "'"), 1);
    EXPECT_EQ(countWhere("MSGQUEUE = 'SRC'"), 0);
    EXPECT_EQ(countWhere("INUSE <> 0"), 0);
}

}  // namespace
