// Update of one field group with its checksums, delete, free and the status of
// a queue, each ending its own unit of work.
#include "qstore_fixture.h"

using namespace qtest;

namespace {

// Every test starts from one stored message in QUEUE1. buf keeps the fields it was stored with,
// and its mrn and createtime must stay those of the row, because update, delete and free find the
// row by both.
class Change : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        fillMessage(*buf, "ABCDEFGH00000001", "QUEUE1");
        qmgt_init_ca(buf->qmgtca, "REQA");
        // id is the primary key, the mrn followed by the createtime. The row helpers take it in
        // that joined form, q_delete and q_free take the two parts.
        id = putRow(*buf);
    }
    std::unique_ptr<QMGTMSGREC> row() {
        auto r = std::make_unique<QMGTMSGREC>();
        // EXPECT, not ASSERT: a fatal assertion returns without a value, which does not compile in
        // a function that returns one.
        EXPECT_EQ(q_select_row(id.c_str(), r.get()), 0);
        return r;
    }
    // The stored row read back with option and tested as get would test it.
    int32_t checkStored(uint16_t option) {
        // The row is read anew on each call, so the check sees what the last update really stored
        // and not what buf holds. The six checksums come from the row too, and option picks which
        // of them are compared.
        auto r = row();
        auto back = newBuffer();
        q_row_to_buffer(*r, back.get());
        back->option = option;
        int32_t rc = check_crc(back.get(), r->crc_queue, r->crc_keys, r->crc_msgstats, r->crc_trace, r->crc_control,
                               r->crc_text);
        // back ends with this call, so its reason is kept for a test that expects a mismatch.
        lastReason = back->qmgtca.reason;
        return rc;
    }
    std::unique_ptr<QMGTBUF> buf = newBuffer();
    std::string id;
    int32_t lastReason = 0;
};

}  // namespace

// The key and the user in buf differ from the row, so an update that wrote any group by mistake
// would show in the comparison of the records.
TEST_F(Change, UpdateWithAnOptionOfNoGroupChangesNothing) {
    auto before = row();
    set(buf->key1, "NEWKEY");
    set(buf->truid, "NEWUSR");
    buf->option = QMGT_SIZE;  // 16
    // A leftover 8 shows that the update sets rc itself, even when it has nothing to write.
    buf->qmgtca.rc = 8;
    EXPECT_EQ(q_update(buf.get()), 0);
    // The unary plus hands the assertion a copy of the value instead of a reference to the field
    // inside the struct.
    EXPECT_EQ(+buf->qmgtca.rc, 0);
    auto after = row();
    // The whole record is compared, checksum columns included, so sums written again with other
    // values would be noticed as well.
    EXPECT_EQ(std::memcmp(before.get(), after.get(), sizeof(QMGTMSGREC)), 0);
    EXPECT_FALSE(rdx::current().inWriteUnit());
}

// Each round changes a key, trace, status, control and text field in buf alike; only the option
// decides which of them reach the row.
TEST_F(Change, UpdateOfEachGroupWritesItsColumnsAndChecksums) {
    struct Case {
        uint16_t option;
        const char* changed;  // a column that the option rewrites
        const char* kept;     // a column that it leaves alone
    };
    // MSGNETW tells the two trace options apart: QMGT_TRACE leaves it at 1, QMGT_C_TRACE writes
    // the 5. QMGT_KEYS takes the priority along with the keys. x'5a5a' is the text "ZZ".
    const Case cases[] = {
        {QMGT_NULL, "SPEC_KEY1 = 'NK' AND MSGTRUID = 'NU' AND MSGOK = 'NO' AND MSGPRT = 9 AND MSGTEXTLG = x'5a5a'",
         "MSGQUEUE = 'QUEUE1'"},
        {QMGT_TEXT, "MSGTEXTLG = x'5a5a'", "SPEC_KEY1 = 'K1' AND MSGTRUID = 'USR1'"},
        {QMGT_TRACE, "MSGTRUID = 'NU'", "MSGNETW = 1 AND MSGOK = 'OK' AND SPEC_KEY1 = 'K1'"},
        {QMGT_C_TRACE, "MSGTRUID = 'NU' AND MSGOK = 'NO' AND MSGNETW = 5", "SPEC_KEY1 = 'K1' AND MSGPRT = 2"},
        {QMGT_KEYS, "SPEC_KEY1 = 'NK' AND MSGPRT = 9", "MSGTRUID = 'USR1' AND MSGNETW = 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("option " + std::to_string(c.option));
        // Start from the message as stored.
        fillMessage(*buf, "ABCDEFGH00000001", "QUEUE1");
        // A whole update puts the first values back, since the round before left its own in the
        // row. Without it a kept column could fail because of an earlier case.
        buf->option = QMGT_NULL;
        ASSERT_EQ(q_update(buf.get()), 0);

        set(buf->key1, "NK");
        set(buf->truid, "NU");
        set(buf->ok, "NO");
        buf->prt = 9;
        buf->netw = 5;
        buf->text[0] = 'Z';
        buf->text[1] = 'Z';
        // The text is counted, not ended by a zero byte: with length 2 exactly the two bytes Z Z
        // are stored and the rest of the old text is dropped.
        buf->length = 2;
        buf->option = c.option;
        EXPECT_EQ(q_update(buf.get()), 0);
        EXPECT_EQ(countWhere(c.changed), 1);
        EXPECT_EQ(countWhere(c.kept), 1);
        // QMGT_NULL tests all groups, so this also shows that the groups left alone still match
        // their old checksums.
        EXPECT_EQ(checkStored(QMGT_NULL), 0) << "checksums of the rewritten groups match the new values";
    }
}

// A whole update that keeps some keys and changes others leaves each key
// index finding the row by its key as now stored, and by no other.
TEST_F(Change, WholeUpdateKeepsEachKeyIndexInStepWithTheKeysItChangesOrKeeps) {
    struct Case {
        const char* key1;
        const char* key2;
        const char* key3;
    };
    // The order counts, because the row is not reset between cases: each update starts from the
    // keys the case before stored. The last one empties all three, which takes K3 out again.
    const Case cases[] = {
        {"K1", "KEY 2 ", ""},      // all three as stored
        {"000123", "KEY 2 ", ""},  // the first only, as an acknowledgement does
        {"000123", "KEY 2", ""},   // the second loses its trailing blank
        {"000123", "KEY 2", "K3"},
        {"", "", ""},
    };
    // On SQLite through the key's own index: its entries, and the one of the key.
    const bool sqlite = zibol::test::PgCluster::current() == nullptr;
    // INDEXED BY makes SQLite use the named index or refuse the statement, so the count comes from
    // the entries of that index. PostgreSQL has no such clause and gets a plain count.
    auto count = [&](const char* index, const std::string& condition) {
        rdx::Statement st(std::string("SELECT COUNT(*) FROM QRXQTAB1 ") + (sqlite ? "INDEXED BY " : "") +
                          (sqlite ? index : "") + " WHERE " + condition);
        // -1 is no possible count, so a failed read is not taken for an index without entries.
        int64_t n = -1;
        EXPECT_EQ(st.selectRow(), 0) << rdx::lastSqlca().sqlerrmc;
        EXPECT_EQ(st.column(1, &n), 0);
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key1) + "|" + c.key2 + "|" + c.key3);
        set(buf->key1, c.key1);
        set(buf->key2, c.key2);
        set(buf->key3, c.key3);
        set(buf->truid, "NU");
        buf->option = QMGT_NULL;
        ASSERT_EQ(q_update(buf.get()), 0);
        EXPECT_EQ(checkStored(QMGT_NULL), 0);
        // In the first case no key changes, so the new user is what shows that the update reached
        // the row.
        EXPECT_EQ(countWhere("MSGTRUID = 'NU'"), 1);
        const std::tuple<const char*, const char*, const char*> keys[] = {
            {"QRXQTAB1_K1Q", "SPEC_KEY1", c.key1}, {"QRXQTAB1_K2Q", "SPEC_KEY2", c.key2},
            {"QRXQTAB1_K3Q", "SPEC_KEY3", c.key3}};
        for (const auto& [index, column, value] : keys) {
            EXPECT_EQ(count(index, std::string(column) + " = '" + value + "' AND MSGQUEUE = 'QUEUE1'"), 1) << index;
            // Every text is >= '', the empty one included, so this counts all entries of the
            // index. When K1 becomes 000123 and the entry for K1 stayed behind, the count would be
            // 2.
            EXPECT_EQ(count(index, std::string(column) + " >= ''"), 1) << index << " holds a stale entry";
        }
    }
}

TEST_F(Change, UpdateOfTheTraceLeavesAChangedTextReported) {
    // This statement changes the text behind the store's back and leaves the text checksum as it
    // was.
    outsideChange("UPDATE QRXQTAB1 SET MSGTEXTLG = x'41'");
    set(buf->truid, "NU");
    buf->option = QMGT_TRACE;
    EXPECT_EQ(q_update(buf.get()), 0);
    EXPECT_EQ(checkStored(QMGT_TRACE), 0);
    // The trace update wrote only the sum of its own group. Had it computed the text sum again
    // from the row, the outside change would now pass unnoticed.
    EXPECT_EQ(checkStored(QMGT_NULL), 8);
    EXPECT_NE(queueTrace().find("Message Text changed by external"), std::string::npos);
}

// The queue column is not rewritten, but the queue checksum is taken from buf. The row then holds
// QUEUE1 with the sum of QUEUE2, and the next whole check answers 8.
TEST_F(Change, WholeUpdateWithAnotherQueueLeavesTheQueueAndReportsItsName) {
    set(buf->queue, "QUEUE2");
    buf->option = QMGT_NULL;
    EXPECT_EQ(q_update(buf.get()), 0);
    EXPECT_EQ(countWhere("MSGQUEUE = 'QUEUE1'"), 1);
    EXPECT_EQ(checkStored(QMGT_NULL), 8);
    EXPECT_EQ(lastReason, QMGT_RS_CHANGED_EXTERNALLY);
    EXPECT_NE(queueTrace().find("Queue Name changed by external"), std::string::npos);
}

TEST_F(Change, UpdateRefusesATextLongerThan28000Bytes) {
    // These two options write the text. The length is one byte over the limit, 28001, and the
    // changed key shows that a refused whole update stores none of its other groups either.
    for (uint16_t option : {QMGT_NULL, QMGT_TEXT}) {
        buf->option = option;
        buf->length = QMGT_MAX_TEXT + 1;
        set(buf->key1, "NK");
        EXPECT_EQ(q_update(buf.get()), 8);
        EXPECT_EQ(+buf->qmgtca.reason, QMGT_RS_TEXT_TOO_LONG);
        // The refusal is not a database error, so no SQL code comes with it.
        EXPECT_EQ(+buf->qmgtca.sql_code, 0);
        EXPECT_EQ(countWhere("SPEC_KEY1 = 'K1'"), 1);
    }
    EXPECT_NE(queueTrace().find("Message text to long"), std::string::npos);
    // The trace group has no text to refuse.
    buf->option = QMGT_TRACE;
    // buf->length is still too long here; the trace update succeeds because it does not look at
    // it.
    EXPECT_EQ(q_update(buf.get()), 0);
}

// The mrn exists and only the createtime is wrong, so this also shows that one half of the primary
// key is not enough to find a row.
TEST_F(Change, ChangesOfAMissingMessageAnswerNotFound) {
    set(buf->createtime, "2000-01-01-00.00.00.000000");
    buf->option = QMGT_NULL;
    EXPECT_EQ(q_update(buf.get()), 4);
    EXPECT_EQ(+buf->qmgtca.reason, QMGT_RS_NOT_FOUND);
    // 100 is the SQL code for no row found.
    EXPECT_EQ(+buf->qmgtca.sql_code, 100);

    QMGTCA ca;
    qmgt_init_ca(ca, "REQA");
    EXPECT_EQ(q_delete(buf->mrn, buf->createtime, &ca), 4);
    EXPECT_EQ(+ca.rc, 4);
    EXPECT_EQ(+ca.reason, QMGT_RS_NOT_FOUND);
    EXPECT_EQ(q_free(buf->mrn, buf->createtime, &ca), 4);
    EXPECT_EQ(+ca.reason, QMGT_RS_NOT_FOUND);
    EXPECT_NE(queueTrace().find("Message not found in the queue"), std::string::npos);
    EXPECT_FALSE(rdx::current().inWriteUnit()) << "rolled back";
    // The condition is true for every row: the message stored at the start is still there.
    EXPECT_EQ(countWhere("1 = 1"), 1);
}

TEST_F(Change, DeleteRemovesTheRowAndASecondDeleteFindsNone) {
    QMGTCA ca;
    qmgt_init_ca(ca, "REQA");
    EXPECT_EQ(q_delete(buf->mrn, buf->createtime, &ca), 0);
    EXPECT_EQ(countWhere("1 = 1"), 0);
    EXPECT_EQ(q_delete(buf->mrn, buf->createtime, &ca), 4);
    EXPECT_EQ(+ca.reason, QMGT_RS_NOT_FOUND);
}

TEST_F(Change, FreeClearsTheMarkAndSucceedsForAFreeRow) {
    QMGTCA ca;
    qmgt_init_ca(ca, "REQA");
    // Freeing is not tied to a mark, so a caller may repeat it. Answer 4 is kept for a row that
    // does not exist.
    EXPECT_EQ(q_free(buf->mrn, buf->createtime, &ca), 0) << "a row that is not in use";
    markInUse(id, "REQA", "WS1");
    EXPECT_EQ(q_free(buf->mrn, buf->createtime, &ca), 0);
    // The names become empty strings, but the time becomes NULL.
    EXPECT_EQ(countWhere("INUSE = 0 AND INUSE_REQ = '' AND INUSE_WS = '' AND INUSE_TIME IS NULL"), 1);
}

TEST_F(Change, StatusCountsTheMessagesOfAQueueAndThoseInUse) {
    QMGTCA ca;
    qmgt_init_ca(ca, "REQA");
    QMGTSTAT stat;
    // The pattern would show in any field that q_status does not fill, reserved included.
    std::memset(&stat, 0x55, sizeof stat);
    // A queue without messages is no error: the answer is 0 with both counts 0.
    EXPECT_EQ(q_status("EMPTYQ", &stat, &ca), 0);
    EXPECT_STREQ(stat.queue, "EMPTYQ");
    EXPECT_EQ(+stat.messages, 0);
    EXPECT_EQ(+stat.in_use, 0);
    EXPECT_EQ(+stat.reserved, 0);

    // The numbers go on from the message of the set-up. Three messages enter QUEUE123, and the
    // middle one is held by another requester.
    for (int i = 2; i <= 4; ++i) {
        fillMessage(*buf, "ABCDEFGH0000000" + std::to_string(i), "QUEUE123");
        std::string other = putRow(*buf);
        if (i == 3) markInUse(other, "REQB", "WS9");
    }
    std::memset(&stat, 0x55, sizeof stat);
    // The name is cut to its first eight characters, so QUEUE12345 is counted as QUEUE123: 3
    // messages, 1 of them in use.
    EXPECT_EQ(q_status("QUEUE12345", &stat, &ca), 0) << "a name of 10 characters";
    EXPECT_STREQ(stat.queue, "QUEUE123");
    EXPECT_EQ(+stat.messages, 3);
    EXPECT_EQ(+stat.in_use, 1);
    EXPECT_EQ(q_status("QUEUE1", &stat, &ca), 0);
    // Only the message of the set-up counts: QUEUE1 is compared as a whole name and does not take
    // in QUEUE123.
    EXPECT_EQ(+stat.messages, 1);
    EXPECT_EQ(+stat.in_use, 0);
}
