// The scan of incoming MT 960 and MT 966 texts: what is listed, what is left
// out, and that nothing is read past the text length (each text is copied to
// a buffer of exactly its length, so AddressSanitizer sees a read past it).
#include <cstring>
#include <memory>
#include <string>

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
