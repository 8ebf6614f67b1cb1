// The field-group checksums: the CRC form of one field, the sums of the
// groups, and which groups check_crc tests and reports for each option.
#include <algorithm>
#include <vector>

#include "qstore_fixture.h"

using namespace qtest;

namespace {

// The tests compare two buffers in memory. stored stands for the row and supplies the checksums,
// while buf is changed by the test and then checked against them.
class Checksums : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        init_crc();
        fillMessage(*buf, "ABCDEFGH00000001", "QUEUE1");
        set(buf->createtime, "2024-02-03-04.05.06.123456");
        // Copied last, after the createtime is set, because that field enters the status sum.
        stored = *buf;
    }
    // check_crc of buf against the checksums of the message as it was stored.
    int32_t check(uint16_t option) {
        buf->option = option;
        // rc and reason of an earlier check are cleared, so a 0 found afterwards belongs to this
        // call.
        std::memset(&buf->qmgtca, 0, sizeof buf->qmgtca);
        return check_crc(buf.get(), crc_queue(stored), crc_keys(stored), crc_msgstats(stored), crc_trace(stored),
                         crc_control(stored), crc_text(stored));
    }
    std::string queueTrace() const { return slurp(inst.logDir() + "/Traces/QMGT/qrxqmgt.trc"); }
    std::unique_ptr<QMGTBUF> buf = newBuffer();
    QMGTBUF stored;
};

}  // namespace

TEST_F(Checksums, FieldChecksumIsTheByteSwappedCrc16OfItsCharacters) {
    // For these nine digits the CRC-16 with polynomial 0x1021 and start value 0 is 0x31C3; with
    // its bytes swapped it is 0xC331.
    EXPECT_EQ(field_crc(9, "123456789"), 0xC331);
    EXPECT_EQ(field_crc(0, ""), 0);
    set(buf->key1, "123456789");
    set(buf->key2, "");
    set(buf->key3, "");
    // The empty keys add 0, so the sum equals the checksum of key1. The cast is needed because the
    // sum is a signed 16-bit value, in which 0xC331 would read as -15567.
    EXPECT_EQ(static_cast<uint16_t>(crc_keys(*buf)), 0xC331) << "a group is the sum of its fields";
    buf->length = 0;
    // The length alone decides: the bytes still in text do not count.
    EXPECT_EQ(crc_text(*buf), 0);
}

TEST_F(Checksums, PriorityEntersTheMessageStatusSumAsItsValue) {
    buf->prt = 5;
    int16_t five = crc_msgstats(*buf);
    buf->prt = 6;
    // All other fields stay the same, so the difference of the two sums is the difference of the
    // priorities, 6 - 5.
    EXPECT_EQ(static_cast<uint16_t>(crc_msgstats(*buf) - five), 1);
    // The sum wraps at 65536 like the stored signed value.
    buf->prt = -1;
    int16_t minusOne = crc_msgstats(*buf);
    buf->prt = 0;
    // -1 enters the sum as 65535, and the step from there to 0 is 1 modulo 65536. The cast brings
    // the difference back into that range.
    EXPECT_EQ(static_cast<uint16_t>(crc_msgstats(*buf) - minusOne), 1);
}

TEST_F(Checksums, CreateTimestampBelongsToTheMessageStatusAndNetworkToNoGroup) {
    int16_t before = crc_msgstats(*buf);
    set(buf->createtime, "2024-02-03-04.05.06.123457");
    EXPECT_NE(crc_msgstats(*buf), before) << "a copy has its own status checksum";

    // The new createtime is taken over into stored, so that the network number is the only
    // difference left for the checks below.
    stored = *buf;
    buf->netw = 7;
    for (uint16_t option : {QMGT_NULL, QMGT_TEXT, QMGT_TRACE, QMGT_C_TRACE, QMGT_KEYS})
        EXPECT_EQ(check(option), 0) << "option " << option;
}

TEST_F(Checksums, EachOptionTestsItsOwnGroups) {
    struct Case {
        const char* group;
        void (*damage)(QMGTBUF&);
        const char* text;
        std::vector<uint16_t> noticedBy;
    };
    // Each entry damages a single field and lists the options that must notice it. Priority
    // belongs to the status group, which is tested with the keys under QMGT_KEYS.
    const std::vector<Case> cases = {
        {"queue", [](QMGTBUF& b) { set(b.queue, "QUEUE2"); }, "Queue Name changed by external", {QMGT_NULL}},
        {"keys", [](QMGTBUF& b) { set(b.key3, "X"); }, "Keys fields changed by external", {QMGT_NULL, QMGT_KEYS}},
        {"status", [](QMGTBUF& b) { b.prt = 3; }, "Msgstats fields changed by external", {QMGT_NULL, QMGT_KEYS}},
        {"trace", [](QMGTBUF& b) { set(b.trerr, "E2"); }, "Trace fields changed by external",
         {QMGT_NULL, QMGT_TRACE, QMGT_C_TRACE}},
        {"control", [](QMGTBUF& b) { set(b.txt5, "five"); }, "Control fields changed by external",
         {QMGT_NULL, QMGT_C_TRACE}},
        {"text", [](QMGTBUF& b) { b.text[0] = '['; }, "Message Text changed by external", {QMGT_NULL, QMGT_TEXT}},
    };
    for (const Case& c : cases) {
        // QMGT_AUTODEL is in no list of the table: it tests no group and must answer 0 for each
        // damage.
        for (uint16_t option : {QMGT_NULL, QMGT_TEXT, QMGT_TRACE, QMGT_C_TRACE, QMGT_KEYS, QMGT_AUTODEL}) {
            *buf = stored;
            c.damage(*buf);
            bool noticed = std::find(c.noticedBy.begin(), c.noticedBy.end(), option) != c.noticedBy.end();
            int32_t rc = check(option);
            SCOPED_TRACE(std::string(c.group) + " group, option " + std::to_string(option));
            if (noticed) {
                EXPECT_EQ(rc, 8);
                EXPECT_EQ(+buf->qmgtca.rc, 8);
                EXPECT_EQ(+buf->qmgtca.reason, QMGT_RS_CHANGED_EXTERNALLY);
                EXPECT_NE(queueTrace().find(c.text), std::string::npos);
            } else {
                EXPECT_EQ(rc, 0);
                // check cleared the reason beforehand, so 0 means that no mismatch was reported.
                EXPECT_EQ(+buf->qmgtca.reason, 0);
            }
        }
    }
}

// One control field and one key are damaged. Both mismatches give the same reason code, so only
// the trace can show that both were found and in which order.
TEST_F(Checksums, WholeMessageReportsEveryMismatchAndKeepsTheLast) {
    set(buf->txt1, "T9");
    set(buf->key1, "K9");
    EXPECT_EQ(check(QMGT_NULL), 8);
    EXPECT_EQ(+buf->qmgtca.reason, QMGT_RS_CHANGED_EXTERNALLY);
    std::string trace = queueTrace();
    size_t control = trace.find("Control fields changed by external");
    size_t keys = trace.find("Keys fields changed by external");
    ASSERT_NE(control, std::string::npos) << trace;
    ASSERT_NE(keys, std::string::npos) << trace;
    EXPECT_LT(control, keys) << "the keys mismatch is the last one reported";
}

TEST_F(Checksums, EmptyTextIsNotTested) {
    buf->text[0] = '[';
    buf->length = 0;
    // The checksum passed in is still that of the full stored text. The test of the text is left
    // out because the length in buf is 0, not because the sums agree.
    EXPECT_EQ(check(QMGT_TEXT), 0);
    EXPECT_EQ(check(QMGT_NULL), 0);
}
