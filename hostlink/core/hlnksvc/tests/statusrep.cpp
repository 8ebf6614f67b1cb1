// The report data of status reports: generated from a SWIFT message, the
// verdict of an acknowledgement, and the return of the data into the waiting
// message (its text, key1 and ack), with the limits of each.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hlnksvc/hlnksvc.h"
#include "qmanager/qmgtbuf.h"
#include "testsupport/instance.h"

namespace {

// Checks how report data are generated from a message, how an acknowledgement is judged, and how
// report data are put back into a waiting message. Report data travel as a null-ended array of
// allocated elements, each a two-byte length, a two-byte id and the data; element() builds one,
// dataOf() reads one and List owns the array. The fixture holds one message buffer per test, which
// text() refills, so ack and key1 carry over from one step to the next within a test.
std::string dataOf(const unsigned char* e) {
    uint16_t length = 0, id = 0;
    // Copied bytewise because the element is a plain byte buffer with no promised alignment.
    std::memcpy(&length, e, 2);
    std::memcpy(&id, e + 2, 2);
    EXPECT_EQ(id, 0x9503);
    EXPECT_EQ(e[length], 0) << "a terminating zero behind the data";
    // The stored length counts the four header bytes, so they come off again.
    return std::string(reinterpret_cast<const char*>(e + 4), length - 4u);
}

unsigned char* element(const std::string& data) {
    // Room for the header of four, the data and a terminating zero: "BACK" has length 8 and takes
    // 9 bytes. It must come from malloc, since List releases it with free.
    auto* e = static_cast<unsigned char*>(std::malloc(data.size() + 5));
    const uint16_t length = static_cast<uint16_t>(data.size() + 4), id = 0x9503;
    std::memcpy(e, &length, 2);
    std::memcpy(e + 2, &id, 2);
    std::memcpy(e + 4, data.data(), data.size() + 1);
    return e;
}

// Owns its elements and frees them at the end of the scope; free accepts the null slots. It must
// not be copied, or both copies would free the same elements.
struct List {
    ~List() {
        for (auto* e : data) std::free(e);
    }
    // The first null ends the list, but a full list has none, hence the bound.
    int count() const {
        int n = 0;
        while (n < OZW_SR_DATA_MAX && data[n]) ++n;
        return n;
    }
    unsigned char* data[OZW_SR_DATA_MAX] = {};
};

const char* kSwift =
    "{1:F01BANKBEBBAXXX0000123456}{2:I103BANKDEFFXXXXN}{4:\r\n:20:REF\r\n-}{5:{MAC:12345678}{CHK:123456789ABC}}";

class StatusReportData : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        InstanceTest::SetUp();
        msg = std::make_unique<QMGTBUF>();
    }
    void text(const std::string& t, int16_t netw = 2) {
        // No terminating zero is written, and the end of a longer earlier text stays behind it, so
        // the text is valid only up to length.
        std::memcpy(msg->text, t.data(), t.size());
        msg->length = static_cast<uint16_t>(t.size());
        msg->netw = netw;
    }
    std::string textOf() const { return std::string(msg->text, msg->length); }
    std::string diagnosis() const {
        std::ifstream in(inst.logDir() + "/Logs/Base/qrxdiag.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::unique_ptr<QMGTBUF> msg;
};

TEST_F(StatusReportData, GeneratedFromASwiftMessage) {
    std::strcpy(msg->ack, "{1:F21BANKBEBBAXXX0000123456}{4:{177:2612190930}{451:0}}");
    text(kSwift);
    List l;
    ASSERT_EQ(OZWGenerateSR(msg.get(), l.data), 0);
    // The acknowledgement, the two headers and the two trailers. Each record opens with a label
    // padded to eight characters, followed by the block's content without its braces.
    ASSERT_EQ(l.count(), 5);
    EXPECT_EQ(dataOf(l.data[0]), msg->ack);
    EXPECT_EQ(dataOf(l.data[1]), "SWBH    F01BANKBEBBAXXX0000123456");
    EXPECT_EQ(dataOf(l.data[2]), "SWAH    I103BANKDEFFXXXXN");
    EXPECT_EQ(dataOf(l.data[3]), "SWTRAIL MAC:12345678");
    EXPECT_EQ(dataOf(l.data[4]), "SWTRAIL CHK:123456789ABC");

    // A trailer is cut to 52 characters; a second call frees the first list.
    text("{1:F01X}{2:I}{5:{" + std::string(60, 'T') + "}}");
    ASSERT_EQ(OZWGenerateSR(msg.get(), l.data), 0);
    ASSERT_EQ(l.count(), 4);
    EXPECT_EQ(dataOf(l.data[3]), "SWTRAIL " + std::string(52, 'T'));
}

TEST_F(StatusReportData, GenerationLimitsAndOtherNetworks) {
    List l;
    // Eight records and the acknowledgement: seven records are kept.
    std::string t = "{1:F01X}{2:I}{5:";
    // Six trailers and two headers make eight records, but the acknowledgement takes the first of
    // the eight slots even when it is empty, as here. So T0 to T4 land in slots 3 to 7, T5 is
    // dropped, and the result is the warning 4.
    for (int i = 0; i < 6; ++i) t += "{T" + std::to_string(i) + ":x}";
    text(t + "}");
    EXPECT_EQ(OZWGenerateSR(msg.get(), l.data), 4);
    EXPECT_EQ(l.count(), 8);
    EXPECT_EQ(dataOf(l.data[7]), "SWTRAIL T4:x");
    EXPECT_NE(diagnosis().find("QRX8669W"), std::string::npos) << diagnosis();

    text("{1:F01X}{2:I{5:}");
    EXPECT_EQ(OZWGenerateSR(msg.get(), l.data), 8);
    // The list was full from the call before, so this also shows that the old elements are cleared
    // out on failure.
    EXPECT_EQ(l.count(), 0) << "an unbalanced block leaves an empty list";
    EXPECT_NE(diagnosis().find("QRX8665E: A block of the text is unbalanced: Swift Message"), std::string::npos);

    text("a telex", 3);
    EXPECT_EQ(OZWGenerateSR(msg.get(), l.data), 0);
    EXPECT_EQ(l.count(), 0);
    text("own", 4);
    EXPECT_EQ(OZWGenerateSR(msg.get(), l.data), 0);
    text("unknown", 7);
    EXPECT_EQ(OZWGenerateSR(msg.get(), l.data), 8);
    EXPECT_NE(diagnosis().find("QRX8654E"), std::string::npos);
}

TEST_F(StatusReportData, VerdictOfAnAcknowledgement) {
    // In a block acknowledgement field 451 decides: 0 accepts, 1 rejects. An unrecognised or empty
    // text counts as "08" too, but its verdict 'I' keeps it apart from a real rejection.
    struct Row {
        std::string ack;
        const char* rc;
        char verdict;
    } rows[] = {
        {"{1:F21X}{4:{177:2612190930}{451:1}{405:T01}}", "08", '1'},
        {"{1:F21X}{4:{177:2612190930}{451:0}}", "00", '0'},
        {"0 accepted", "00", '0'},
        {"WQN00000", "00", '0'},
        {"N\xFFrejected", "08", '1'},
        {"ZZ unknown", "08", 'I'},
        {"", "08", 'I'},
    };
    for (const Row& r : rows) {
        char verdict = 0;
        EXPECT_STREQ(ExtractSwiftAckNak(r.ack.c_str(), &verdict), r.rc) << r.ack;
        EXPECT_EQ(verdict, r.verdict) << r.ack;
    }
    // Only the first eight characters of the text are quoted in the message.
    EXPECT_NE(diagnosis().find("QRX8668W: The acknowledgement 'ZZ unkno'"), std::string::npos) << diagnosis();
}

TEST_F(StatusReportData, ReturnedIntoTheWaitingMessage) {
    text("{1:F01BANKBEBBAXXX0000000000}{2:I103BANKDEFFXXXXN}{4:\r\n:20:REF\r\n-}{5:{TNG:}}");
    std::strcpy(msg->key1, "old");
    List l;
    l.data[0] = element("{1:F21BANKBEBBAXXX0000123456}{4:{451:0}}");
    l.data[1] = element("SWBH    F01BANKBEBBAXXX4711654321");
    l.data[2] = element("SWAH    I103BANKDEFFXXXXU3003");
    l.data[3] = element("SWTRAIL MAC:12345678");
    l.data[4] = element("SWTRAIL CHK:123456789ABC");
    // Headers are replaced, the old trailer TNG gives way to the two new ones, and block 4 stays
    // untouched.
    ASSERT_EQ(OZWIncomingSR(msg.get(), l.data, "ASPB1bbbIAM"), 0);
    EXPECT_EQ(textOf(),
              "{1:F01BANKBEBBAXXX4711654321}{2:I103BANKDEFFXXXXU3003}{4:\r\n:20:REF\r\n-}{5:{MAC:12345678}{CHK:"
              "123456789ABC}}");
    // The header ends in 4711654321, of which the last six digits go to key1 in place of "old".
    // Only six characters are compared.
    EXPECT_EQ(std::string(msg->key1, 6), "654321") << "the input sequence number of the basic header";
    EXPECT_STREQ(msg->ack, "{1:F21BANKBEBBAXXX0000123456}{4:{451:0}}");

    // A text without block 5 gets one behind its last brace.
    text("{1:F01X}{2:I103}{4:\r\n-}");
    List t;
    t.data[0] = element("SWTRAIL CHK:1");
    // The list holds a trailer alone; neither the acknowledgement nor the headers are required.
    ASSERT_EQ(OZWIncomingSR(msg.get(), t.data, "k"), 0);
    EXPECT_EQ(textOf(), "{1:F01X}{2:I103}{4:\r\n-}{5:{CHK:1}}");

    // Growing beyond the message's room is refused.
    std::string big = "{1:F01X}{4:" + std::string(28001 - 16, 'x') + "}";
    text(big);
    List g;
    g.data[0] = element("SWBH    F01" + std::string(40, 'y'));
    EXPECT_EQ(OZWIncomingSR(msg.get(), g.data, "k"), 12);
    EXPECT_EQ(textOf(), big) << "left as it was";
    EXPECT_NE(diagnosis().find("QRX8666E"), std::string::npos);

    text("{1:F01X}{2:I103", 2);
    // Block 2 is never closed. This failure has a code of its own, distinct from the 12 for lack
    // of room.
    EXPECT_EQ(OZWIncomingSR(msg.get(), g.data, "k"), -3000);
}

TEST_F(StatusReportData, TelexDataJoinIntoAckAndAMissingMessageIsLogged) {
    text("telex", 3);
    List l;
    l.data[0] = element("ANSWER ");
    l.data[1] = element("BACK");
    ASSERT_EQ(OZWIncomingSR(msg.get(), l.data, "k"), 0);
    EXPECT_STREQ(msg->ack, "ANSWER BACK");
    List big;
    big.data[0] = element(std::string(100, 'a'));
    big.data[1] = element(std::string(28, 'b'));
    // Together 128 characters, which is refused with 8 instead of being cut to fit.
    EXPECT_EQ(OZWIncomingSR(msg.get(), big.data, "k"), 8);

    // A missing message is no error for the caller: the result is 0 and the data go to the
    // diagnosis log instead. The elements of l are still intact after the first call, as the list
    // keeps ownership.
    EXPECT_EQ(OZWIncomingSR(nullptr, l.data, "ASPB1bbb0A1B2C3D12345678"), 0);
    const std::string d = diagnosis();
    EXPECT_NE(d.find("QRX8664W: No sent message waits for the status report of ASPB1bbb0A1B2C3D12345678."),
              std::string::npos)
        << d;
    EXPECT_NE(d.find("ANSWER "), std::string::npos) << d;

    List none;
    // An empty list still yields a string, carrying the same remark as a shortened one.
    EXPECT_NE(std::string(LogStringFromReportData(none.data)).find("not all report data could be displayed"),
              std::string::npos);
    List many;
    // Eight elements of 120 characters make 960, far over the limit of 520 checked below, so the
    // string has to be cut and marked with dots.
    for (int i = 0; i < 8; ++i) many.data[i] = element(std::string(120, 'a' + i));
    const std::string s = LogStringFromReportData(many.data);
    EXPECT_LT(s.size(), 520u);
    EXPECT_NE(s.find("\r\n         ..."), std::string::npos);
    EXPECT_NE(s.find("not all report data could be displayed"), std::string::npos);
}

}  // namespace
