// The fields the key exchange handlers take from a message text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bkemsg.h"

namespace {

// A text whose fields start behind the 47 characters of the headers.
std::string withHeader(const std::string& fields) { return std::string(46, 'h') + " " + fields; }

// One text carries each field at or over its limit, so the expected values show where the parser
// cuts, pads or stops: the related reference REL001:X, for example, ends before its second colon.
TEST(BkeFields, TakenAsTheHandlersReadThem) {
    const std::string t = withHeader(
        ":20:TRN0000000000000001\r\n:21:REL001:X\r\n:91E:CSM(MCL/ESM RCV/BANK ORG/BANKGB ERF/WRONG) IDA/B0200101KCV00001 "
        "IDD/B1200101KCV00002 IDD/B1200102KCV00003 PDE: /BKEVERSION/002 MAC/ABCD EF01)\r\n-}");
    bke_fields_s f;
    bke_parse(t.data(), static_cast<int>(t.size()), &f);
    EXPECT_STREQ(f.trn, "TRN0000000000000");  // at most 16 characters
    EXPECT_STREQ(f.related, "REL001");
    EXPECT_STREQ(f.receiver, "BANK****");  // completed: country and location
    EXPECT_STREQ(f.originator, "BANKGB**");  // completed: location
    EXPECT_STREQ(f.erf, "WRONG");
    EXPECT_STREQ(f.ida, "B0200101KCV00001");
    // Stops the test here when the count differs, so that idd[1] below is read only if a second
    // entry was taken.
    ASSERT_EQ(f.iddCount, 2);
    EXPECT_STREQ(f.idd[1], "B1200102KCV00003");
    EXPECT_FALSE(f.iddAll);
    EXPECT_TRUE(f.duplicate);
    EXPECT_STREQ(f.version, "002");
    // csm is an offset into the text, not a copy; it must be known not to be negative before the
    // cast to size_t below.
    ASSERT_GE(f.csm, 0);
    EXPECT_EQ(t.compare(static_cast<size_t>(f.csm), 4, "CSM("), 0);
    // Eight characters are kept with the blank counted as one, so the last digit of ABCD EF01 is
    // dropped.
    EXPECT_STREQ(f.macValue, "ABCD EF0");
}

// The key transfer's values: lengths by the character after the short form,
// a tag found only where a word begins.
TEST(BkeFields, KeyTransferValues) {
    const std::string cv160 = std::string(160, 'C'), be = std::string(256, 'E');
    const std::string t = withHeader("CSM(MCL/KSM RCV/BANKDEFF ORG/BANKGB2L CV/" + cv160 + " BE/" + be + " BES/" +
                                     std::string(128, 'S') + " ND/.1.B0270101KCVNEW01 EDK/270101000100 CTP/12 MAC/");
    bke_fields_s f;
    bke_parse(t.data(), static_cast<int>(t.size()), &f);
    EXPECT_EQ(f.cvLength, 160);
    EXPECT_EQ(t.substr(static_cast<size_t>(f.cv), 160), cv160);
    EXPECT_EQ(f.beLength, 256);
    EXPECT_EQ(f.besLength, 128);
    // ND/.1.B0270101KCVNEW01 splits into the type 1 between the dots, the key id B0, the date
    // 270101 and the check value.
    EXPECT_EQ(f.ndType, '1');
    EXPECT_STREQ(f.ndDate, "270101");
    // Only the date is kept of 270101000100; the six digits behind it are dropped.
    EXPECT_STREQ(f.edk, "270101");
    // The counter is filled with zeros on the left to 14 digits.
    EXPECT_STREQ(f.ctp, "00000000000012");
    // "CV/" cut short, and a counter of 20 digits taken as its first 14.
    const std::string cut = withHeader("RCV/BANKDEFF CV/" + std::string(100, 'C') + " CTP/12345678901234567890 ");
    // f still holds the first parse's values, so the length 0 below also shows that a parse resets
    // what it does not find. The tag behind the short value is still read.
    bke_parse(cut.data(), static_cast<int>(cut.size()), &f);
    EXPECT_EQ(f.cvLength, 0);
    EXPECT_STREQ(f.receiver, "BANKDEFF");
    EXPECT_STREQ(f.ctp, "12345678901234");
}

// An incomplete value is dropped whole rather than taken in part: IDA/ with 8 of its 16 characters
// gives an empty string. The text with tags inside the headers is 51 characters long, but its tags
// end at 41, before the fields may start at 47.
TEST(BkeFields, CutShortOrMissingValuesStayEmpty) {
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"IDA/ cut short", withHeader("IDA/B0200101")},
        {"MAC/ at the end", withHeader("CSM(MCL/KSM MAC/")},
        {"tags inside the headers", std::string(":20:TRN RCV/BANKDEFF IDA/B0200101KCV00001") + std::string(10, 'h')},
        {"nothing behind the headers", std::string(47, 'h')},
        {"shorter than the headers", "{1:F01"},
    };
    for (const Case& c : cases) {
        bke_fields_s f;
        bke_parse(c.text.data(), static_cast<int>(c.text.size()), &f);
        EXPECT_STREQ(f.ida, "") << c.name;
        EXPECT_STREQ(f.macValue, "") << c.name;
        EXPECT_STREQ(f.trn, "") << c.name;
        EXPECT_FALSE(f.hasReceiver) << c.name;
        // Without a version in the text the field is 000, not empty.
        EXPECT_STREQ(f.version, "000") << c.name;
    }
    // IDD/ followed by a blank names no single key: it sets iddAll, and the IDA/ word behind it is
    // not counted as an entry.
    const std::string all = withHeader("IDD/ IDA/B0200101KCV00001");
    bke_fields_s f;
    bke_parse(all.data(), static_cast<int>(all.size()), &f);
    EXPECT_TRUE(f.iddAll);
    EXPECT_EQ(f.iddCount, 0);
}

}  // namespace
