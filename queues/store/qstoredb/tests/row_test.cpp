// The message row: what is written comes back byte for byte, so its checksums
// hold; a change from outside shows in the checksum of its group only.
#include "qstore_fixture.h"

using namespace qtest;

namespace {

// Takes a message from buffer to row to table and back, then compares the bytes and recomputes the
// checksums. putRow() stores the message, fetchAndCheck() reads it by id into a second buffer, and
// messageFields() gives the byte range that must agree. Tests that expect damage change a column
// between the two steps with outsideChange(), which leaves the stored checksums alone.
class MessageRow : public StoreTest {
protected:
    // Reads the row of id back into a fresh buffer (option 0) and tests it.
    int32_t fetchAndCheck(const std::string& id, QMGTBUF* into) {
        auto row = std::make_unique<QMGTMSGREC>();
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(q_select_row(id.c_str(), row.get()), 0);
        // The sums are recomputed from the buffer, not from the row, so the conversion back is
        // tested along with the stored data.
        q_row_to_buffer(*row, into);
        into->option = QMGT_NULL;
        return check_crc(into, row->crc_queue, row->crc_keys, row->crc_msgstats, row->crc_trace, row->crc_control,
                         row->crc_text);
    }
    // The message area from the id on (mrn to the end of the text).
    static std::string messageFields(const QMGTBUF& b) {
        // One range across neighbouring members, so the bytes behind each short value are compared
        // too. It ends at the text's length; what lies behind that is not compared.
        const char* from = b.mrn;
        const char* to = b.text + b.length;
        return std::string(from, static_cast<size_t>(to - from));
    }
};

}  // namespace

TEST_F(MessageRow, ShortValuesReadBackByteIdenticalAndPassTheirChecksums) {
    auto buf = newBuffer();
    fillMessage(*buf, "ABCDEFGH00000001", "QUEUE1");
    set(buf->txt2, "caf\xE9 \xA7 ");      // bytes of a Latin-1 text, trailing blank
    buf->text[3] = '\0';                  // the text is bytes, not a C string
    std::string id = putRow(*buf);
    EXPECT_EQ(id, std::string(buf->mrn) + buf->createtime);
    // 16 characters of MRN and 26 of createtime.
    EXPECT_EQ(id.size(), 42u);

    auto back = newBuffer();
    EXPECT_EQ(fetchAndCheck(id, back.get()), 0);
    EXPECT_EQ(+back->qmgtca.reason, 0);
    EXPECT_EQ(+back->length, +buf->length);
    EXPECT_EQ(messageFields(*back), messageFields(*buf));
    EXPECT_STREQ(back->queuetime, buf->createtime) << "a new row enters its queue when it is created";

    // The columns hold the values without padding.
    EXPECT_EQ(countWhere("SPEC_KEY2 = 'KEY 2 ' AND SPEC_KEY3 = '' AND MSGQUEUE = 'QUEUE1' AND LENGTH(MSGTID) = 4 "
                         "AND INUSE = 0 AND INUSE_TIME IS NULL AND LENGTH(MSGTEXTLG) = " +
                         std::to_string(buf->length)),
              1);
}

TEST_F(MessageRow, FullWidthValuesReadBackWhole) {
    auto buf = newBuffer();
    fillMessage(*buf, "ABCDEFGH00000002", "QUEUE123");
    set(buf->key1, std::string(24, 'A'));
    set(buf->ack, std::string(127, 'c'));
    set(buf->comment, std::string(1999, 'm'));
    set(buf->txt4, std::string(999, '4'));
    set(buf->txt5, std::string(999, '5'));
    // The bytes run from 0 to 250 and start again, so zeros and values above 127 occur. As 251 is
    // no power of two, a piece lost or shifted by a block size shows up as a difference.
    for (size_t i = 0; i < QMGT_MAX_TEXT; ++i) buf->text[i] = static_cast<char>(i % 251);
    buf->length = QMGT_MAX_TEXT;
    std::string id = putRow(*buf);

    auto back = newBuffer();
    EXPECT_EQ(fetchAndCheck(id, back.get()), 0);
    EXPECT_EQ(messageFields(*back), messageFields(*buf));
}

TEST_F(MessageRow, OutsideChangeOfTheNetworkPassesAndOfAKeyIsReported) {
    auto buf = newBuffer();
    fillMessage(*buf, "ABCDEFGH00000003", "QUEUE1");
    std::string id = putRow(*buf);

    // No WHERE is needed, as the test has stored a single row.
    outsideChange("UPDATE QRXQTAB1 SET MSGNETW=7");
    auto back = newBuffer();
    EXPECT_EQ(fetchAndCheck(id, back.get()), 0) << "the network id belongs to no group";
    EXPECT_EQ(back->netw, 7);

    outsideChange("UPDATE QRXQTAB1 SET SPEC_KEY1='X'");
    // A new buffer, so that nothing from the first fetch can pass for a result of the second.
    back = newBuffer();
    EXPECT_EQ(fetchAndCheck(id, back.get()), 8);
    EXPECT_EQ(+back->qmgtca.rc, 8);
    EXPECT_EQ(+back->qmgtca.reason, QMGT_RS_CHANGED_EXTERNALLY);
    std::string trace = queueTrace();
    // The network change is still in the row, yet the key group is the only one reported, and
    // once.
    EXPECT_EQ(occurrences(trace, "Keys fields changed by external"), 1u) << trace;
    EXPECT_EQ(trace.find("Msgstats"), std::string::npos) << "only the changed group is reported";
}

TEST_F(MessageRow, ValueLongerThanItsFieldComesBackCutAndIsReported) {
    auto buf = newBuffer();
    fillMessage(*buf, "ABCDEFGH00000004", "QUEUE1");
    std::string id = putRow(*buf);
    // Five characters for a field that holds four: E1XYZ comes back as E1XY. The cut value is what
    // gets summed, and it does not match the stored checksum.
    outsideChange("UPDATE QRXQTAB1 SET MSGTRERR='E1XYZ'");
    auto back = newBuffer();
    EXPECT_EQ(fetchAndCheck(id, back.get()), 8);
    EXPECT_STREQ(back->trerr, "E1XY");
    EXPECT_NE(queueTrace().find("Trace fields changed by external"), std::string::npos);
}

TEST_F(MessageRow, SameIdTwiceIsADuplicateKey) {
    auto buf = newBuffer();
    fillMessage(*buf, "ABCDEFGH00000005", "QUEUE1");
    putRow(*buf);
    auto row = std::make_unique<QMGTMSGREC>();
    // The same buffer gives the same MRN and createtime, hence the same PRIM_KEY. The checksums
    // are added to the row in a second step, before the insert.
    q_row_from_buffer(*buf, true, row.get());
    q_row_checksums(*buf, row.get());
    EXPECT_EQ(q_insert_row(*row), RDX_SQL_DUPLICATE_KEY);
    // Ends the unit of the failed insert before the table is read again.
    rdx::current().rollback();
    char missing[QMGT_ID_LENGTH + 1];
    // An MRN that was never stored, with a real createtime: a well-formed id without a row, for
    // which the select gives 100.
    q_message_id("ABCDEFGH00000009", buf->createtime, missing);
    EXPECT_EQ(q_select_row(missing, row.get()), 100);
}
