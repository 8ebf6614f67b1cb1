// In-use marks: the holder check before a change, with its texts, and the
// release of every mark of one requester on one workstation in units of 201.
#include <vector>

#include "qstore_fixture.h"

using namespace qtest;

namespace {

// Runs q_verify_inuse and q_reset_inuse on rows of QRXQTAB1 and checks the return code, the codes
// left in ca, the columns of the table and the lines in the queue trace. SetUp stores one message
// in QUEUE1 for each test: id is its PRIM_KEY, and buf still holds its MRN and create time. Tests
// then set or clear the mark on a row and call the function under test as REQA on WS1.
class InUse : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        fillMessage(*buf, "ABCDEFGH00000001", "QUEUE1");
        id = putRow(*buf);
        qmgt_init_ca(ca, "REQA");
    }
    // The MRN and create time come from buf at the moment of the call, so a test chooses the
    // message to check by changing buf first.
    int32_t verify(int16_t override, const char* workstation, const char* requester) {
        return q_verify_inuse(override, workstation, requester, buf->mrn, buf->createtime, &ca);
    }
    std::unique_ptr<QMGTBUF> buf = newBuffer();
    std::string id;
    QMGTCA ca;
};

// The second line of a refusal text starts with these 27 blanks, and the comparison is exact to
// the column.
const std::string kIndent(27, ' ');

}  // namespace

TEST_F(InUse, CheckFailsWithTheReasonAndTextOfEachSituation) {
    struct Case {
        const char* situation;
        const char* holder;  // requester holding the row; null: not in use
        const char* holderWs;
        int16_t override;
        int32_t rc, reason;
        std::string text;
    };
    // Override lets a requester past another holder, but not past a message that nobody holds:
    // that stays rc 8.
    const std::vector<Case> cases = {
        {"not in use", nullptr, nullptr, 0, 8, QMGT_RS_NOT_IN_USE, "Message " + id + "\n\r" + kIndent + "not in use"},
        {"not in use, override", nullptr, nullptr, 1, 8, QMGT_RS_NOT_IN_USE, "not in use"},
        {"another requester", "REQB", "WS1", 0, 8, QMGT_RS_IN_USE_PROCESS,
         "Message " + id + "\n\r" + kIndent + "in use by another process"},
        {"requester differs in case", "reqa", "WS1", 0, 8, QMGT_RS_IN_USE_PROCESS, "in use by another process"},
        {"another workstation", "REQA", "WS2", 0, 8, QMGT_RS_IN_USE_WORKSTATION,
         "Message " + id + "\n\r" + kIndent + "in use by another workstation"},
        {"another requester, override", "REQB", "WS2", 1, 0, 0, ""},
        {"the holder itself", "REQA", "WS1", 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.situation);
        // All cases share one row, so each sets its own holder state first. The second case frees
        // a row that is already free, which must also return 0.
        if (c.holder)
            markInUse(id, c.holder, c.holderWs);
        else
            ASSERT_EQ(q_free(buf->mrn, buf->createtime, &ca), 0);
        // Must follow q_free, which is handed the same ca.
        qmgt_init_ca(ca, "REQA");
        ca.reason = 77;  // left alone when the check passes
        EXPECT_EQ(verify(c.override, "WS1", "REQA"), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(+ca.reason, 77);
        } else {
            EXPECT_EQ(+ca.rc, +c.rc);
            EXPECT_EQ(+ca.reason, +c.reason);
            // A refusal is no SQL error: the row was found, unlike the missing message below with
            // code 100.
            EXPECT_EQ(+ca.sql_code, 0);
            // The trace writes each LF of the text as CR LF.
            std::string written;
            // The "\n\r" of an expected text becomes "\r\n\r" here.
            for (char ch : c.text) written += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
            EXPECT_NE(queueTrace().find(written), std::string::npos) << queueTrace();
        }
    }
}

TEST_F(InUse, CheckOfAMissingMessageAnswersNotFoundWithSqlCode100) {
    set(buf->createtime, "2000-01-01-00.00.00.000000");
    // Override is on, yet a row that does not exist is still refused.
    EXPECT_EQ(verify(1, "WS1", "REQA"), 8);
    EXPECT_EQ(+ca.rc, 8);
    EXPECT_EQ(+ca.reason, QMGT_RS_INUSE_NOT_FOUND);
    EXPECT_EQ(+ca.sql_code, 100);
    EXPECT_NE(queueTrace().find("Message not found ABCDEFGH000000012000-01-01-00.00.00.000000"), std::string::npos);
}

TEST_F(InUse, CheckLeavesTheUnitOfWorkAlone) {
    markInUse(id, "REQA", "WS1");
    ASSERT_EQ(rdx::current().beginWrite(), 0);
    // A commit or rollback inside the check would end the unit opened above, and inWriteUnit would
    // then be false.
    EXPECT_EQ(verify(0, "WS1", "REQA"), 0);
    EXPECT_TRUE(rdx::current().inWriteUnit());
    rdx::current().rollback();
}

TEST_F(InUse, ReleaseOf450MarksCommitsAfter201And402AndAtTheEnd) {
    // 450 is 201 + 201 + 48, so the last commit covers an incomplete batch. Counting from 1000000
    // keeps each MRN at 16 characters.
    for (int i = 0; i < 450; ++i) {
        fillMessage(*buf, "ABCDEFGH1" + std::to_string(1000000 + i), "QUEUE1");
        putRow(*buf);
    }
    // Marks all rows but the one from SetUp.
    rdx::Statement mark("UPDATE QRXQTAB1 SET INUSE = 1, INUSE_REQ = 'REQA', INUSE_WS = 'WS1', "
                        "INUSE_TIME = '2024-01-01-00.00.00.000000' WHERE PRIM_KEY <> ?");
    ASSERT_EQ(mark.bindVarchar(1, id).execute(), 0);
    ASSERT_EQ(mark.rowCount(), 450);
    // Marks of others stay: the same requester elsewhere, another requester here.
    fillMessage(*buf, "ABCDEFGH20000001", "QUEUE1");
    markInUse(putRow(*buf), "REQA", "WS2");
    fillMessage(*buf, "ABCDEFGH20000002", "QUEUE1");
    markInUse(putRow(*buf), "REQB", "WS1");

    EXPECT_EQ(q_reset_inuse("WS1", "REQA"), 0);
    EXPECT_EQ(countWhere("INUSE <> 0"), 2);
    // The 450 released rows and the one from SetUp, which was never marked.
    EXPECT_EQ(countWhere("INUSE = 0 AND INUSE_REQ = '' AND INUSE_WS = '' AND INUSE_TIME IS NULL"), 451);
    EXPECT_FALSE(rdx::current().inWriteUnit());

    std::string trace = queueTrace();
    size_t first = trace.find("in-use marks released: 201, committed");
    size_t second = trace.find("in-use marks released: 402, committed");
    size_t last = trace.find("in-use marks released: 450, committed at the end");
    ASSERT_NE(first, std::string::npos) << trace;
    ASSERT_NE(second, std::string::npos) << trace;
    ASSERT_NE(last, std::string::npos) << trace;
    EXPECT_LT(first, second);
    EXPECT_LT(second, last);
    // Exactly three lines, so there was no commit report besides the running totals 201, 402 and
    // 450.
    EXPECT_EQ(occurrences(trace, "in-use marks released:"), 3u) << trace;
}

// With nothing to release, the call still returns 0 and reports a final commit, and REQB's mark on
// the same workstation stays.
TEST_F(InUse, ReleaseOfARequesterThatHoldsNothingSucceeds) {
    markInUse(id, "REQB", "WS1");
    EXPECT_EQ(q_reset_inuse("WS1", "REQA"), 0);
    EXPECT_EQ(countWhere("INUSE <> 0"), 1);
    EXPECT_NE(queueTrace().find("in-use marks released: 0, committed at the end"), std::string::npos);
}
