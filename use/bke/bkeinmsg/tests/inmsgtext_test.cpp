// The scan of incoming MT 960 and MT 966 texts: what is listed, what is left
// out, and that nothing is read past the text length (each text is copied to
// a buffer of exactly its length, so AddressSanitizer sees a read past it).
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "inmsgtext.h"

namespace {

struct Scanned {
    InMsgScan scan;
    InMsgFields fields;
};

Scanned scan(const std::string& text) {
    std::unique_ptr<char[]> exact(new char[text.size() ? text.size() : 1]);
    std::memcpy(exact.get(), text.data(), text.size());
    Scanned s{};
    s.scan = in_msg_scan(exact.get(), text.size(), &s.fields);
    return s;
}

TEST(InMsgText, ListsTypeReceiverAndOriginator) {
    const struct {
        std::string text, type, receiver, originator;
    } cases[] = {
        {"{1:F01BANKBEBBAXXX}{2:O960BANKDEFFXXXX}{4:\r\n:20:RCV/BANKBEBB ORG/BANKDEFF\r\n-}", "960", "BANKBEBB",
         "BANKDEFF"},
        {"{2:I966X}RCV/OWNBANKX ORG/CORR", "966", "OWNBANKX", "CORR"},
        // A receiver of 10 characters before the blank is cut to 8.
        {"{2:O960}RCV/ABCDEFGHIJ ORG/CORRBANK", "960", "ABCDEFGH", "CORRBANK"},
        // A field that runs to the end of the text stops there.
        {"{2:O960}RCV/OWN ORG/CORR", "960", "OWN", "CORR"},
    };
    for (const auto& c : cases) {
        const Scanned s = scan(c.text);
        EXPECT_EQ(s.scan, IN_MSG_LISTED) << c.text;
        EXPECT_EQ(std::string(s.fields.type), c.type) << c.text;
        EXPECT_EQ(std::string(s.fields.receiver), c.receiver) << c.text;
        EXPECT_EQ(std::string(s.fields.originator), c.originator) << c.text;
    }
}

TEST(InMsgText, LeavesOutBadTexts) {
    const struct {
        std::string text;
        InMsgScan scan;
    } cases[] = {
        {"", IN_MSG_NO_BLOCK2},
        {"RCV/OWN ORG/CORR", IN_MSG_NO_BLOCK2},
        {"{2:O96", IN_MSG_NO_BLOCK2},
        {"xx{2:", IN_MSG_NO_BLOCK2},
        {"{2:O999}RCV/OWN ORG/CORR", IN_MSG_OTHER_TYPE},
        {"{2:O960}ORG/CORR", IN_MSG_NO_RCV},
        {"{2:O960}RCV", IN_MSG_NO_RCV},
        // "ORG/" only before "RCV/" does not count.
        {"{2:O960}ORG/CORR RCV/OWN", IN_MSG_NO_ORG},
        {"{2:O960}RCV/", IN_MSG_NO_ORG},
        {"{2:O960}RCV/OWN ORG/", IN_MSG_NO_ORG},
        {"{2:O960}RCV/OWN ORG", IN_MSG_NO_ORG},
    };
    for (const auto& c : cases) EXPECT_EQ(scan(c.text).scan, c.scan) << c.text;
}

TEST(InMsgText, StopsAtTheTextLength) {
    // The buffer holds more than its length says: what follows is not read.
    const char buffer[] = "{2:O960}RCV/OWNBANK ORG/CORRBANK";
    InMsgFields f{};
    EXPECT_EQ(in_msg_scan(buffer, 20, &f), IN_MSG_NO_ORG);
    EXPECT_EQ(in_msg_scan(buffer, 26, &f), IN_MSG_LISTED);
    EXPECT_STREQ(f.originator, "CO");
}

}  // namespace

namespace {

std::vector<std::string> preag(const std::string& text) {
    std::unique_ptr<char[]> exact(new char[text.size() ? text.size() : 1]);
    std::memcpy(exact.get(), text.data(), text.size());
    return in_msg_preag_rows(exact.get(), text.size());
}

InMsgKeys keys(const std::string& text) {
    std::unique_ptr<char[]> exact(new char[text.size() ? text.size() : 1]);
    std::memcpy(exact.get(), text.data(), text.size());
    return in_msg_disc_keys(exact.get(), text.size());
}

const std::vector<std::string> kNone = {"*** No pre-agreement found in the MT960 message ***"};

TEST(InMsgText, PreAgreementRowsOfField79) {
    const std::string head = "{2:O960X}{4:\r\n:20:RCV/BANKBEBB ORG/BANKDEFF\r\n";
    const struct {
        std::string text;
        std::vector<std::string> rows;
    } cases[] = {
        {head + ":79:FIRST LINE\r\nSECOND LINE\r\n-}", {"FIRST LINE", "SECOND LINE"}},
        {head + ":79:ONE\r\n:91A:ABCDEF\r\n-}", {"ONE"}},
        {head + ":79:ONE\r\n:91a:ABCDEF\r\n-}", {"ONE"}},
        {head + ":79:" + std::string(75, 'X') + "\r\n-}", {std::string(70, 'X'), std::string(5, 'X')}},
        {head + "-}", kNone},
        // A ":79:" inside a line is no field.
        {head + "TEXT :79:NOT\r\n-}", kNone},
        // Cut right after ":79:", and a field without an end mark.
        {head + ":79:", {""}},
        {head + ":79:AB", {"AB"}},
        {":79:AT THE START\r\n-}", kNone},
    };
    for (const auto& c : cases) EXPECT_EQ(preag(c.text), c.rows) << c.text;
    // A field of more than 1750 characters is cut there.
    std::string longField = head + ":79:";
    for (int i = 0; i < 30; ++i) longField += std::string(68, 'A' + i % 26) + "\r\n";
    longField += "-}";
    size_t shown = 0;
    for (const std::string& r : preag(longField)) shown += r.size() + 2;
    EXPECT_LE(shown, 1750u + 2);
    EXPECT_GE(shown, 1700u);
}

TEST(InMsgText, DiscontinuedKeysOfField91G) {
    const std::string head = "{2:O966X}{4:\r\n:20:RCV/BANKBEBB ORG/BANKDEFF\r\n:91G:";
    std::string seven;
    for (int i = 0; i < 7; ++i) seven += "IDD/B" + std::to_string(1000000000000000LL + i).substr(1) + " ";
    const struct {
        std::string text, reason;
        std::vector<std::string> rows;
    } cases[] = {
        {head + "IDD/ ALL IDA/BANKDEFF\r\n-}", "", {"*** All keys ***"}},
        {head + "IDD/B123456789012345 IDD/X1 IDD/B999999999999999 IDA/BANKDEFF\r\n-}", "",
         {"B123456789012345", "B999999999999999"}},
        {head + seven + "IDA/BANKDEFF\r\n-}", "More than 6 IDD", {}},
        {head + "IDD/B123456789012345\r\n-}", "No IDA", {}},
        {"{2:O966X}{4:\r\nIDD/B1 IDA/X\r\n-}", "No 91G", {}},
        {head + "IDA/BANKDEFF", "No IDD", {}},
        // Cut right after "IDD/" or "IDA/", and a key shorter than 16 at the text's end.
        {head + "IDD/", "No IDA", {}},
        {head + "IDD/B1 IDA/", "", {"B1 IDA/"}},
    };
    for (const auto& c : cases) {
        const InMsgKeys k = keys(c.text);
        EXPECT_EQ(k.reason, c.reason) << c.text;
        EXPECT_EQ(k.rows, c.rows) << c.text;
    }
}

}  // namespace
