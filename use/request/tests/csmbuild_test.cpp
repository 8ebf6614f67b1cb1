// The texts of the key exchange messages: the header, the CSM bodies and
// their MAC, the narrative of the error messages, and the bounds every
// builder keeps.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "testsupport/instance.h"
#include "testsupport/mtcheck.h"
#include "usereqs/csmbuild.h"
#include "usereqs/keycheck.h"

namespace {

// Everything not set here is zero. A name shorter than twelve characters therefore leaves zero
// bytes behind it, which build_hdr has to complete: BANKDEFF ends up as BANKDEFFAXXX in the
// header.
dest_tab1_s row(const char* lt, char priority = 'N', char monitoring = '2') {
    dest_tab1_s r{};
    std::memcpy(r.emitting_lt, lt, std::strlen(lt));
    r.priority = priority;
    r.deliv_notif = monitoring;
    std::memcpy(r.obsol_period, "020", 3);
    return r;
}

// length counts four bytes more than the text holds, so an area with length 4 is empty and length
// 56 means 52 characters. The tests use the same offset to find the end of the text.
std::string textOf(const apdu01tx_s& a) { return std::string(a.text, static_cast<size_t>(a.length - 4)); }

// Copies 16 bytes without a terminating zero, so text must have at least 16 characters.
bk_id_s id(const char* text) {
    bk_id_s k{};
    std::memcpy(&k, text, 16);
    return k;
}

const unsigned char kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

class Builders : public zibol::test::InstanceTest {};

TEST_F(Builders, HeaderOfAnMt960) {
    apdu01tx_s a{};
    const dest_tab1_s r = row("BANKDEFFAXXX");
    build_hdr(&r, "CORRUS33XXXX", "960", "REF_0000_0000001", "", &a);
    // The underscores of the reference come out as blanks. Behind the receiver stand priority N,
    // monitoring 2 and the period 020, all from the row; an empty related reference gives no field
    // 21.
    EXPECT_EQ(textOf(a), "{1:F01BANKDEFFAXXX0000000000}{2:I960CORRUS33XXXXN2020}{4:\r\n:20:REF 0000 0000001\r\n");
}

TEST_F(Builders, HeaderAddressRules) {
    apdu01tx_s a{};
    const dest_tab1_s r = row("BANKDEFF", 'U', ' ');
    build_hdr(&r, "CORRUS33", "964", "", "RELATED", &a);
    // Blank LT code and branch, an 8-character receiver, no monitoring.
    EXPECT_EQ(textOf(a), "{1:F01BANKDEFFAXXX0000000000}{2:I964CORRUS33XXXXU}{4:\r\n:21:RELATED\r\n");
    // The header builders start the text anew, so the one area serves twice here, while build_gpa
    // appends to what is there.
    build_hdr_gpa(&r, "SWHQBECAACKC", "074", &a);
    EXPECT_EQ(a.length, 56);
    EXPECT_EQ(textOf(a), "{1:A01BANKDEFFAXXX0000000000}{2:I074SWHQBECAACKC}{4:");
    build_gpa("{128:X}", &a);
    EXPECT_EQ(textOf(a).substr(52), "{128:X}}}");
}

TEST_F(Builders, Mt960EndsWithTheRsi) {
    apdu01tx_s a{};
    const dest_tab1_s r = row("BANKDEFFAXXX");
    build_hdr(&r, "CORRUS33XXXX", "960", "REF", "", &a);
    build_960("BANKDEFF", "CORRUS33", &a);
    const std::string t = textOf(a);
    const std::string tail = ":91A:CSM(MCL/RSI RCV/CORRUS33 ORG/BANKDEFF SVR/CVO)\r\n-}";
    // Checked first because the sizes are unsigned: with a shorter text the subtraction below
    // would wrap and substr would throw.
    ASSERT_GE(t.size(), tail.size());
    EXPECT_EQ(t.substr(t.size() - tail.size()), tail);
}

TEST_F(Builders, AddressFieldsEndAtTheWildcardAndABlank) {
    // Eight bytes more than the builder may use, all set to 0x5A, so a write past CSM_ROOM_RSI
    // shows up in the loop below.
    char t[CSM_ROOM_RSI + 8];
    std::memset(t, 0x5A, sizeof t);
    char* end = build_rsi("BANK    ", "ABCDEF*G", t);
    EXPECT_EQ(std::string(t, end), ":91A:CSM(MCL/RSI RCV/ABCDEF ORG/BANK SVR/CVO)\r\n-}");
    for (size_t i = CSM_ROOM_RSI; i < sizeof t; ++i) ASSERT_EQ(t[i], 0x5A) << i;
    // field_cpy keeps the blank at the end of a fixed text, unlike the address fields above, which
    // stop at one.
    char* p = field_cpy("CSM(MCL/RSI ", t);
    EXPECT_EQ(std::string(t, p), "CSM(MCL/RSI ");
}

TEST_F(Builders, RsmTakesTheShortCertificateWhenItsEndIsBlank) {
    std::string cert(160, 'C');
    // 160 characters and 128 blanks make the full 288; with that tail blank only the first 160 go
    // into CV.
    cert += std::string(128, ' ');
    char t[CSM_ROOM_RSM];
    char* end = build_rsm("BANKDEFF", "CORRUS33", cert.c_str(), t);
    EXPECT_EQ(std::string(t, end), ":91B:CSM(MCL/RSM RCV/CORRUS33 ORG/BANKDEFF CV/" + std::string(160, 'C') + ")\r\n-}");
}

TEST_F(Builders, KsmFields) {
    const std::string cert(288, 'C'), b1(256, '1');
    std::string b2(100, '2');
    // The second block is 256 long in the call, but its 156 trailing blanks are left out of the
    // message, so ND follows directly after the 100 digits. The date in EDK, 240301, is the same
    // as characters 3 to 8 of the key id.
    b2 += std::string(156, ' ');
    const bk_id_s k = id("B2240301ABCDEF01");
    char t[CSM_ROOM_LONG];
    char* end = build_ksm("BANKDEFF", "CORRUS33", &k, cert.c_str(), b1.c_str(), b2.c_str(), "00000000000007", "", t);
    const std::string s(t, end);
    EXPECT_NE(s.find(" BE/" + b1 + " BES/" + std::string(100, '2') + " ND/.3.B2240301ABCDEF01 EDK/240301000100 "
                     "CTP/00000000000007 "),
              std::string::npos)
        << s;
}

TEST_F(Builders, NarrativeOfTwoHundredGivesThreeLinesAndDropsTheRest) {
    // 47 + 47 + 47 + 59 makes 200. Three lines of 47 take 141 characters, and the last 59, the
    // only lower-case d's, must not appear.
    const std::string narrative = std::string(47, 'a') + std::string(47, 'b') + std::string(47, 'c') +
                                  std::string(59, 'd');
    apdu01tx_s a{};
    a.length = 4;
    char code[8] = "";
    char info[128] = "";
    build_964("BANKDEFF", "CORRUS33", nullptr, code, &a, narrative.c_str(), info);
    const std::string t = textOf(a);
    EXPECT_EQ(t.find(":79: " + std::string(47, 'a') + "\r\n" + std::string(47, 'b') + "\r\n" + std::string(47, 'c') +
                     "\r\n:91E:"),
              0u)
        << t;
    EXPECT_EQ(t.find('d'), std::string::npos);
    EXPECT_NE(t.find("ERF/E)\r\n-}"), std::string::npos) << t;
    // An empty code is replaced by E in the caller's own buffer as well as in the ERF field.
    EXPECT_STREQ(code, "E");
}

// A narrative of lines ended by CR LF keeps them, each cut at 47, at most
// three in all.
TEST_F(Builders, NarrativeLinesKeepTheirLineEnds) {
    // The first line has 40 characters and stays whole. The 50 x's are cut into 47 and 3, which
    // uses up the three lines, so DROPPED would be a fourth.
    const std::string narrative = "PROTOCOL ERROR:DUPLICATE MESSAGE, PLEASE\r\n" + std::string(50, 'x') +
                                  "\r\nDROPPED\r\n";
    apdu01tx_s a{};
    a.length = 4;
    char code[8] = "R";
    char info[128] = "";
    build_964("BANKDEFF", "CORRUS33", nullptr, code, &a, narrative.c_str(), info);
    const std::string t = textOf(a);
    EXPECT_EQ(t.find(":79: PROTOCOL ERROR:DUPLICATE MESSAGE, PLEASE\r\n" + std::string(47, 'x') + "\r\nxxx\r\n:91E:"), 0u)
        << t;
    EXPECT_EQ(t.find("DROPPED"), std::string::npos);
}

// An MT 964 or 965 whole: the header, then the builder's field 79 and ESM.
std::string errorMessage(bool mt965, const std::string& narrative, char* information) {
    apdu01tx_s a{};
    const dest_tab1_s r = row("BANKDEFFAXXX");
    build_hdr(&r, "CORRUS33XXXX", mt965 ? "965" : "964", "REF0000000000001", "", &a);
    char code[8] = "X12";
    const bk_id_s k = id("B2240301ABCDEF01");
    if (mt965)
        build_965("BANKDEFF", "CORRUS33", &k, code, "00000000000001", "", &a, narrative.c_str(), information);
    else
        build_964("BANKDEFF", "CORRUS33", &k, code, &a, narrative.c_str(), information);
    return textOf(a);
}

TEST_F(Builders, EveryNarrativeLineEndsSoTheEsmStartsALineOfItsOwn) {
    for (const bool mt965 : {false, true}) {
        // The lengths lie around the cuts: 47 and 48 for the first line, 94 for two full ones, 141
        // and 142 for the third, and 200 well past it. Zero brings the default text.
        for (const size_t n : {0, 1, 47, 48, 94, 141, 142, 200}) {
            std::string narrative;
            for (size_t i = 0; i < n; ++i) narrative += static_cast<char>('A' + i % 26);
            char info[128] = "";
            const std::string t = errorMessage(mt965, narrative, info);
            SCOPED_TRACE((mt965 ? "MT 965, narrative of " : "MT 964, narrative of ") + std::to_string(n));
            EXPECT_EQ(zibol::test::mt::problems(t), "");
            // Lines of 47 with their line ends, at most three; the rest dropped.
            std::string field79 = n == 0 ? "NO ADDITIONAL ERROR INFORMATION AVAILABLE\r\n" : " ";
            // For 142 characters the offsets are 0, 47 and 94; the bound 141 stops the loop before
            // the last character gets a fourth line.
            for (size_t at = 0; at < n && at < 141; at += 47) field79 += narrative.substr(at, 47) + "\r\n";
            const std::string tag = mt965 ? ":91F:" : ":91E:";
            EXPECT_NE(t.find("\r\n:79:" + field79 + tag + "CSM(MCL/ESM "), std::string::npos) << t;
        }
    }
}

// With an empty narrative the information text fills field 79. Its lines are cut at 50, not at 47
// like a narrative: the last case has 62 characters and splits into 50, with the blank at the end,
// and 12.
TEST_F(Builders, AnInformationTextEndsItsLinesWhetherItsCallerDidOrNot) {
    const struct {
        const char* information;
        const char* field79;
    } cases[] = {
        {"KEY CHECK VALUE DOES NOT MATCH", "KEY CHECK VALUE DOES NOT MATCH\r\n"},
        {"KEY CHECK VALUE DOES NOT MATCH\r\n", "KEY CHECK VALUE DOES NOT MATCH\r\n"},
        {"FIRST LINE\r\nSECOND LINE", "FIRST LINE\r\nSECOND LINE\r\n"},
        {"THE KEY IS NOT VALID THE KEY IS NOT VALID THE KEY IS NOT VALID",
         "THE KEY IS NOT VALID THE KEY IS NOT VALID THE KEY \r\nIS NOT VALID\r\n"},
    };
    for (const bool mt965 : {false, true}) {
        for (const auto& c : cases) {
            char info[128] = {};
            std::strcpy(info, c.information);
            const std::string t = errorMessage(mt965, "", info);
            SCOPED_TRACE(c.information);
            EXPECT_EQ(zibol::test::mt::problems(t), "");
            EXPECT_NE(t.find(std::string("\r\n:79:") + c.field79 + (mt965 ? ":91F:" : ":91E:")), std::string::npos) << t;
            EXPECT_STREQ(info, c.information) << "the caller's text stays as it was";
        }
    }
}

// Each key exchange message as its sender assembles it: the header, then its
// builder, and where the builder leaves the end to its caller, the CSM MAC.
TEST_F(Builders, EveryKeyExchangeMessageFollowsTheBlockAndFieldRules) {
    const std::string cert(288, 'C');
    resp53_s reply53{};
    // Filled with a letter, so that what build_962 takes from the reply is printable text and not
    // zero bytes.
    std::memset(&reply53, 'B', sizeof reply53);
    const bk_id_s k = id("B2240301ABCDEF01");
    const bk_id_s ids[2] = {id("B2240301ABCDEF01"), id("B1240301ABCDEF02")};
    const std::string narrative =
        "ATTENTION:DISCONTINUATION OF ACTIVE KEY.\r\nPLEASE ACKNOWLEDGE VIA MT 967.\r\n";
    const struct {
        const char* type;
        std::function<void(apdu01tx_s&)> build;
    } kinds[] = {
        {"960", [&](apdu01tx_s& a) { build_960("BANKDEFF", "CORRUS33", &a); }},
        {"961", [&](apdu01tx_s& a) { build_961("BANKDEFF", "CORRUS33", cert.c_str(), &a); }},
        {"962",
         [&](apdu01tx_s& a) {
             // start is taken before the builder raises length, so it marks the first character of
             // the body. gen_csm_mac needs it to look for the opening parenthesis; it returns the
             // new end, from which length is worked out again, or the MAC would not count as text.
             char* start = a.text + (a.length - 4);
             build_962("BANKDEFF", "CORRUS33", &k, cert.c_str(), &reply53, "00000000000007", "", &a);
             char* end = gen_csm_mac(start, a.text + (a.length - 4), kKey);
             a.length = static_cast<int16_t>(end - a.text + 4);
         }},
        {"963",
         [&](apdu01tx_s& a) {
             char* start = a.text + (a.length - 4);
             build_963("BANKDEFF", "CORRUS33", &a);
             char* end = gen_csm_mac(start, a.text + (a.length - 4), kKey);
             a.length = static_cast<int16_t>(end - a.text + 4);
         }},
        {"964",
         [&](apdu01tx_s& a) {
             char code[8] = "";
             char info[128] = "";
             build_964("BANKDEFF", "CORRUS33", &k, code, &a, "THE KEY IS NOT VALID", info);
         }},
        {"965",
         [&](apdu01tx_s& a) {
             char code[8] = "X12";
             char info[128] = "COUNTER DOES NOT MATCH";
             build_965("BANKDEFF", "CORRUS33", &k, code, "00000000000001", "00000000000002", &a, "", info);
         }},
        {"966",
         [&](apdu01tx_s& a) {
             // build_dsm writes no field 79, so it is put in front here. The narrative ends with
             // CR LF, which lets field 91G begin a line of its own.
             const std::string n = ":79:" + narrative;
             std::memcpy(a.text + (a.length - 4), n.data(), n.size());
             a.length = static_cast<int16_t>(a.length + n.size());
             char* end = build_dsm("BANKDEFF", "CORRUS33", ids, 2, k, kKey, a.text + (a.length - 4));
             a.length = static_cast<int16_t>(end - a.text + 4);
         }},
        {"967",
         [&](apdu01tx_s& a) {
             char* end = build_rsm_dsm("BANKDEFF", "CORRUS33", ids, 2, k, kKey, a.text + (a.length - 4));
             a.length = static_cast<int16_t>(end - a.text + 4);
         }},
    };
    const dest_tab1_s r = row("BANKDEFFAXXX");
    for (const auto& kind : kinds) {
        apdu01tx_s a{};
        // Of the types in this table only MT 967 gets a related reference, and with it a field 21.
        build_hdr(&r, "CORRUS33XXXX", kind.type, "REF0000000000001", kind.type[2] == '7' ? "REF0000000000000" : "", &a);
        kind.build(a);
        SCOPED_TRACE(std::string("MT ") + kind.type);
        EXPECT_EQ(zibol::test::mt::problems(textOf(a)), "");
    }
}

TEST_F(Builders, ErrorWithoutNarrativeGetsTheDefaultInformation) {
    apdu01tx_s a{};
    a.length = 4;
    char code[8] = "";
    char info[128] = "";
    build_964("BANKDEFF", "CORRUS33", nullptr, code, &a, "", info);
    EXPECT_EQ(textOf(a).find(":79:NO ADDITIONAL ERROR INFORMATION AVAILABLE\r\n:91E:CSM(MCL/ESM "), 0u) << textOf(a);
}

TEST_F(Builders, DsmWithoutKeyIdsAndItsMac) {
    char t[CSM_ROOM_LONG];
    const bk_id_s auth = id("B2240301ABCDEF01");
    char* end = build_dsm("BANKDEFF", "CORRUS33", nullptr, 0, auth, kKey, t);
    const std::string s(t, end);
    const std::string before = ":91G:CSM(MCL/DSM RCV/CORRUS33 ORG/BANKDEFF IDD/ IDA/B2240301ABCDEF01 ";
    ASSERT_EQ(s.find(before), 0u) << s;
    // The MAC is that of the text after "(" under the key.
    std::string covered = before.substr(std::strlen(":91G:CSM("));
    char mac[9] = {};
    fjkmaca(reinterpret_cast<const char*>(kKey), 16, covered.data(), static_cast<int>(covered.size()), mac);
    EXPECT_EQ(s.substr(before.size()), "MAC/" + std::string(mac, 4) + " " + std::string(mac + 4, 4) + ")\r\n-}");
}

TEST_F(Builders, MacNeedsAnOpeningParenthesis) {
    char t[64] = "NO PARENTHESIS HERE";
    char copy[64];
    std::memcpy(copy, t, sizeof t);
    // Without a parenthesis there is no start for the covered text: the result is null and the
    // area stays untouched, so a caller must test for null before it works out a length.
    EXPECT_EQ(gen_csm_mac(t, t + std::strlen(t), kKey), nullptr);
    EXPECT_EQ(std::memcmp(t, copy, sizeof t), 0);
}

TEST_F(Builders, RequestBlockOfACertificate) {
    char t[CSM_RFC_LENGTH + 4];
    std::memset(t, 0x5A, sizeof t);
    build_rfc(t, "BANKDEFF", "0312", "SWHQBECA", "", 2);
    // The block has a fixed length and no terminating zero behind it, as the 0x5A bytes checked
    // below prove, so the string is built with its length.
    const std::string s(t, CSM_RFC_LENGTH);
    EXPECT_EQ(s.find("CSM(MCL/RFC RCV/SWHQBECA ORG/BANKDEFF EXP/0312 PKA/"), 0u);
    EXPECT_NE(s.find("VER/002 CTC/00000000000000 SCR/"), std::string::npos);
    EXPECT_EQ(s.back(), ')');
    for (size_t i = CSM_RFC_LENGTH; i < sizeof t; ++i) ASSERT_EQ(t[i], 0x5A);
}

TEST_F(Builders, AFullAreaIsNotWrittenBeyond) {
    struct {
        apdu01tx_s a;
        char guard[64];
    } s;
    std::memset(&s, 0x5A, sizeof s);
    // Twenty characters are left. build_960 needs more, so it fills them and stops at the limit;
    // the two builders after it find no room at all and must change neither length nor guard.
    s.a.length = APDU_TEXT_SIZE + 4 - 20;
    build_960("BANKDEFF", "CORRUS33", &s.a);
    EXPECT_EQ(s.a.length, APDU_TEXT_SIZE + 4);
    char code[8] = "";
    char info[128] = "";
    build_964("BANKDEFF", "CORRUS33", nullptr, code, &s.a, std::string(200, 'n').c_str(), info);
    build_gpa(std::string(100, 'g').c_str(), &s.a);
    EXPECT_EQ(s.a.length, APDU_TEXT_SIZE + 4);
    for (char c : s.guard) ASSERT_EQ(c, 0x5A);
}

}  // namespace
