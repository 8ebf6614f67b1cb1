// The message environment strings: items and their order, optional and fixed
// items, the data, telex and host link strings of a queue buffer, and the
// bounds of the buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "mpfrmttr/mpenv.h"
#include "msgfrmts/ctldata.h"
#include "qmanager/qmgtbuf.h"
#include "testsupport/instance.h"

namespace {

// Drives the environment string builders through a queue buffer that each test fills, and compares
// the returned text with exact expected strings. The fixture allocates the environment buffers and
// registers its own queue buffer before each test, then undoes both in reverse. Tests fill plain
// fields directly and pass control data through the converters, so the builders meet the same
// 0xFF-padded areas that lie in a queue. The last test works without the fixture because it needs
// the states in which one of the two preparations is absent.
const std::string S = "\xFF";  // the item separator

// Demanding a size below N leaves at least one zero at the end, so this helper cannot make a field
// that fills its width; tests that need one use memset. The assertion returns from this helper
// only, and the calling test then runs on with the field unchanged.
template <size_t N>
void set(char (&field)[N], const std::string& text) {
    ASSERT_LT(text.size(), N);
    memset(field, 0, N);
    memcpy(field, text.data(), text.size());
}

class Environment : public ::testing::Test {
protected:
    void SetUp() override {
        // A failure here is fatal, so the test body is skipped and does not run without
        // environment buffers.
        ASSERT_EQ(QrxMPAllocEnv(), 0);
        QrxMPSetQmgtBuf(buffer.get());
    }
    void TearDown() override {
        // The registered pointer is cleared while the queue buffer still exists, since the
        // fixture's members are destroyed only after TearDown.
        QrxMPSetQmgtBuf(nullptr);
        EXPECT_EQ(QrxMPFreeEnv(), 0);
    }
    void writeTelex(const TELEX& telex) {
        QRXWriteTelex16(reinterpret_cast<BUFTELEX*>(buffer->txt4), &telex);
    }

    zibol::test::Instance instance;  // private log folders for anything logged
    std::unique_ptr<QMGTBUF> buffer = std::make_unique<QMGTBUF>();
};

TEST_F(Environment, CurrentBufferIsTheOneSet) {
    EXPECT_EQ(QrxMPGetQmgtBuf(), buffer.get());
    QMGTBUF other{};
    // This pointer to a local outlives the test body; TeardDown replaces it with null before
    // anything reads through it.
    QrxMPSetQmgtBuf(&other);
    EXPECT_EQ(QrxMPGetQmgtBuf(), &other);
}

TEST_F(Environment, DataEnvironmentItemsInOrder) {
    set(buffer->mrn, "ZBL0000100000042");
    set(buffer->queuetime, "2005-07-02-09.10.53.000000");
    set(buffer->ok, "OK");
    buffer->prt = 0;
    set(buffer->sent, "USER1   20050702");
    set(buffer->ack, "ACK TEXT");
    // MAC and PAC share txt5 but are written separately. The empty PAC becomes 127 pad bytes,
    // reads back as an empty text and so yields no item below.
    QRXWriteMSGMAC16(reinterpret_cast<BUFSWIFT*>(buffer->txt5), "ABCD1234");
    QRXWriteMSGPAC16(reinterpret_cast<BUFSWIFT*>(buffer->txt5), "");
    set(buffer->comment, "A COMMENT");
    set(buffer->truid, "OPER1");
    set(buffer->trfun, "UPDATE");
    set(buffer->trerr, "0000");
    set(buffer->trdat, "20050702");
    set(buffer->trtim, "091053");
    // The sent field is split after eight characters: "USER1   " keeps its blanks in USR and
    // "20050702" goes to DAT. The queue time loses its punctuation, so "09.10.53.000000" becomes
    // "091053000000".
    EXPECT_EQ(std::string(QrxMPMapQmgtToData()),
              ":ZIBOL:relUXQ" + S + ":MID:ZBL0000100000042" + S + ":MDT:20050702" + S + ":MTM:091053000000" + S +
                  ":MOK:OK" + S + ":PRT:0" + S + ":USR:USER1   " + S + ":DAT:20050702" + S + ":ACK:ACK TEXT" + S +
                  ":MAC:ABCD1234" + S + ":CMT:A COMMENT" + S + ":TRU:OPER1" + S + ":TRF:UPDATE" + S + ":TRE:0000" +
                  S + ":TRD:20050702" + S + ":TRT:091053" + S);
}

TEST_F(Environment, EmptyValuesLeaveTheirItemsOut) {
    // PRT is a flag and not a count: 7 comes out as 1, and 0 still gives an item, as the test
    // above shows.
    buffer->prt = 7;
    set(buffer->sent, "USER1");
    EXPECT_EQ(std::string(QrxMPMapQmgtToData()), ":ZIBOL:relUXQ" + S + ":PRT:1" + S + ":USR:USER1" + S);
}

TEST_F(Environment, FullFieldsStayWithinTheDataBuffer) {
    // Fields from the queue that fill their width carry no terminator.
    memset(buffer.get(), 'A', sizeof(QMGTBUF));
    std::string data = QrxMPMapQmgtToData();
    // Each item: tag, the field's full width (date and time without their
    // separators: all 'A' here), separator.
    size_t expected = 14 + (5 + 17 + 1) + (5 + 10 + 1) + (5 + 15 + 1) + (5 + 9 + 1) + 7 + 2 * (5 + 8 + 1) +
                      (5 + 128 + 1) + 2 * (5 + 127 + 1) + (5 + 2000 + 1) + (5 + 9 + 1) + (5 + 9 + 1) + (5 + 5 + 1) +
                      (5 + 9 + 1) + (5 + 7 + 1);
    // The sum is 2599. Its 14 is the 13 characters of ":ZIBOL:relUXQ" plus a separator, and its 7
    // is ":PRT:1" plus a separator, because prt filled with 'A' bytes is not zero.
    EXPECT_EQ(data.size(), expected);
    // Strictly less, so that the closing zero fits too.
    EXPECT_LT(data.size(), QRX_MP_DATA_ENV_SIZE);
    EXPECT_EQ(data.substr(data.size() - 13), ":TRT:AAAAAAA" + S);
    EXPECT_NE(data.find(":CMT:" + std::string(2000, 'A') + S), std::string::npos);
}

TEST_F(Environment, TelexEnvironmentWithFixedAndOptionalItems) {
    TELEX t{};
    set(t.header.sender_addr0, "SENDER");
    set(t.header.sender_addr1, "LINE 2");
    set(t.header.date, "20050702");
    set(t.header.receiver_addr0, "RECEIVER");
    set(t.header.dial_up1, "0041-1");
    set(t.header.type, "N");
    set(t.header.testkey_rc, "C");
    set(t.header.testkey_comment2, "COMMENT");
    set(t.header.note, "NOTE");
    set(t.info.info_type, "X");
    set(t.info.poss_dup, "Y");
    set(t.info.appl_doc_no, "NOT PASSED");
    writeTelex(t);
    buffer->netw = 3;
    // Empty address lines such as FA2 and TA1 keep their tags, whereas an empty dial_up2 gives no
    // item at all. CMT carries the note, while the test key comments go to TC1 and TC2.
    EXPECT_EQ(std::string(QrxMPMapQmgtToTelexEnv()),
              ":ZIBOL:envTelex" + S + ":FA0:SENDER" + S + ":FA1:LINE 2" + S + ":FA2:" + S + ":FA3:" + S +
                  ":DAT:20050702" + S + ":TA0:RECEIVER" + S + ":TA1:" + S + ":TA2:" + S + ":TA3:" + S +
                  ":TN1:0041-1" + S + ":PRI:N" + S + ":CMT:NOTE" + S + ":FLG:C" + S + ":TC1:" + S +
                  ":TC2:COMMENT" + S + ":XTP:X" + S + ":XPD:Y" + S);
}

TEST_F(Environment, TelexEnvironmentOnlyForTelexMessages) {
    TELEX t{};
    set(t.header.sender_addr0, "SENDER");
    writeTelex(t);
    buffer->netw = 3;
    EXPECT_NE(std::string(QrxMPMapQmgtToTelexEnv()), "");
    // The telex data in txt4 stays as it was, so the empty result can come only from the network
    // number.
    buffer->netw = 2;
    EXPECT_EQ(std::string(QrxMPMapQmgtToTelexEnv()), "");
}

TEST_F(Environment, HostLinkEnvironmentFromTheNinthCharacterOfKey3) {
    struct Case {
        std::string key3;
        std::string env;
    };
    // Eight characters or fewer give no string at all, not even the heading; the ninth is the
    // first to count, so "12345678H" gives IAM the value "H".
    const Case cases[] = {
        {"", ""},
        {"12345678", ""},
        {"12345678H", ":ZIBOL:envZlink" + S + ":IAM:H" + S},
        {"12345678HOSTREF", ":ZIBOL:envZlink" + S + ":IAM:HOSTREF" + S},
    };
    for (const Case& c : cases) {
        set(buffer->key3, c.key3);
        EXPECT_EQ(std::string(QrxMPMapQmgtToZLinkEnv()), c.env) << c.key3;
    }
    memset(buffer->key3, 'K', sizeof(buffer->key3));  // no terminator
    // The value must stop at the field's width: 17 characters remain after the eight that are
    // skipped.
    EXPECT_EQ(std::string(QrxMPMapQmgtToZLinkEnv()), ":ZIBOL:envZlink" + S + ":IAM:" + std::string(17, 'K') + S);
}

TEST(EnvironmentWithoutBuffers, BuildersGiveEmptyStrings) {
    zibol::test::Instance instance;
    QMGTBUF buffer{};
    // Network 3 makes the telex builder applicable, so its empty result below is due to the
    // environment buffers not being allocated.
    buffer.netw = 3;
    QrxMPSetQmgtBuf(&buffer);
    EXPECT_STREQ(QrxMPMapQmgtToData(), "");
    EXPECT_STREQ(QrxMPMapQmgtToTelexEnv(), "");
    EXPECT_STREQ(QrxMPMapQmgtToZLinkEnv(), "");
    ASSERT_EQ(QrxMPAllocEnv(), 0);
    QrxMPSetQmgtBuf(nullptr);
    EXPECT_STREQ(QrxMPMapQmgtToData(), "");
    EXPECT_STREQ(QrxMPMapQmgtToTelexEnv(), "");
    EXPECT_STREQ(QrxMPMapQmgtToZLinkEnv(), "");
    EXPECT_EQ(QrxMPFreeEnv(), 0);
    // Freeing a second time is allowed and also returns 0.
    EXPECT_EQ(QrxMPFreeEnv(), 0);
}

}  // namespace
