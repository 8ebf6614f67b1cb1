// The simulated network's answers hold each field at the text position the
// engine and the message process read it from, echo what the request they
// answer carries, and carry a MAC over their block under the login's key.
#include "swiftpdu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "usereqs/codepage.h"
#include "usereqs/fjkmac.h"

namespace {

using swiftsim::composeAnswer;
using swiftsim::parseRequest;
using swiftsim::Request;

// The requests as the message process writes them: field 501 with day 17,
// 10:15:30, sequence number 0042 and recovery counter 0000.
const std::string kAuth = "1710153000420000" + std::string(48, ' ');
const std::string kLogin = "{1:L02BANKDEFFAXXX}{4:{501:" + kAuth + "}{110:003}}";
const std::string kSelect = "{1:A03BANKDEFFAXXX0007000012}{4:{101:F}{501:" + kAuth + "}{110:005}{204:YN}{208:Y}}";
const std::string kQuit = "{1:F05BANKDEFFAXXX0008000003}{4:{173:171200}}";
const std::string kLogout = "{1:A06BANKDEFFAXXX0007000013}{4:{173:171210}}";
const std::string kApplAbort = "{1:A33BANKDEFFAXXX0008}{4:{101:F}{441:U01}}";
const std::string kLtAbort = "{1:L35BANKDEFFAXXX}{4:{441:U01}}";
const std::string kKey = "!\"#$%&'()*+,-./0";  // the 16-byte session key of the tests

std::string today() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char out[8];
    std::strftime(out, sizeof out, "%y%m%d", &tm);
    return out;
}

struct Field {
    size_t at;
    std::string value;
};

struct Case {
    const char* name;
    std::string service, request;
    std::map<std::string, std::string> values;
    std::vector<Field> fields;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class Answers : public testing::TestWithParam<Case> {};

TEST_P(Answers, HoldTheirFieldsAtTheirPositions) {
    const Case& c = GetParam();
    Request r;
    ASSERT_TRUE(parseRequest(c.request, r));
    const std::string text = composeAnswer(c.service, r, c.values, kKey);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.substr(0, 3), "{1:");
    EXPECT_EQ(text.substr(4, 2), c.service);
    EXPECT_EQ(text.substr(text.size() - 2), "}}");
    EXPECT_EQ(std::count(text.begin(), text.end(), '{'), std::count(text.begin(), text.end(), '}')) << text;
    for (const Field& f : c.fields) {
        ASSERT_LE(f.at + f.value.size(), text.size()) << f.at << "\n" << text;
        EXPECT_EQ(text.substr(f.at, f.value.size()), f.value) << "at " << f.at << "\n" << text;
    }
}

const std::string kToday = today();

INSTANTIATE_TEST_SUITE_P(
    SwiftAnswers, Answers,
    testing::Values(
        Case{"LoginAnswerEchoesTheLtAndTheWindowAndIsDatedToday", "22", kLogin, {},
             {{3, "L"}, {6, "BANKDEFFAXXX"}, {18, "}{4:{501:"}, {35, "0042"}, {39, "0042"}, {43, "0000"},
              {97, "0001"}, {107, kToday}, {123, "003"}}},
        Case{"LoginAnswerWithTheTestsSessionSequenceWindowAndDate", "22", kLogin,
             {{"session", "0815"}, {"nlsn", "43"}, {"window", "7"}, {"date", "261231"}},
             {{39, "0043"}, {97, "0815"}, {107, "261231"}, {123, "007"}}},
        Case{"LoginRefusalL33WithTheExpectedSequenceNumber", "42", kLogin, {{"reason", "L33"}, {"nlsn", "0050"}},
             {{3, "L"}, {6, "BANKDEFFAXXX"}, {39, "0050"}, {97, "L33"}}},
        Case{"LoginRefusalL34WithWhitelistKernelAndCardSet", "42", kLogin,
             {{"reason", "L34"}, {"whl", "07"}, {"kernel", "03"}, {"icc", "123456"}},
             {{67, "07"}, {69, "03"}, {71, "123456"}, {97, "L34"}}},
        Case{"SelectAnswerEchoesTheHeaderTheApplicationAndTheSelection", "23", kSelect, {},
             {{3, "A"}, {6, "BANKDEFFAXXX"}, {18, "0007"}, {22, "000012"}, {37, "F"}, {56, "0042"}, {114, "0008"},
              {124, kToday}, {140, "005"}, {149, "YN"}, {157, "Y"}, {159, "{333:"}, {190, "000000000000"}}},
        Case{"SelectAnswerWithField333SessionAndWindow", "23", kSelect,
             {{"isn333", "000017"}, {"osn333", "000023"}, {"session", "0100"}, {"window", "009"}, {"nlsn", "0044"}},
             {{56, "0044"}, {114, "0100"}, {140, "009"}, {190, "000017"}, {196, "000023"}}},
        Case{"SelectRefusalS33WithTheExpectedSequenceNumber", "43", kSelect, {{"reason", "S33"}, {"nlsn", "0051"}},
             {{22, "000012"}, {37, "F"}, {56, "0051"}, {114, "S33"}}},
        Case{"SelectRefusalS34WithWhitelistKernelAndCardSet", "43", kSelect,
             {{"reason", "S34"}, {"whl", "11"}, {"kernel", "22"}, {"icc", "654321"}},
             {{84, "11"}, {86, "22"}, {88, "654321"}, {114, "S34"}}},
        Case{"QuitAnswerEchoesTheFinSessionAndCarriesTheSummary", "25", kQuit,
             {{"opened", "2612171015"}, {"closed", "2612171120"}, {"isnfrom", "1"}, {"osnto", "9"}},
             {{3, "F"}, {6, "BANKDEFFAXXX"}, {18, "0008"}, {22, "000003"}, {37, "171200"}, {47, "17"}, {49, "10"},
              {57, "17"}, {59, "11"}, {76, "000001"}, {82, "000003"}, {88, "000001"}, {94, "000009"}}},
        Case{"LogoutAnswerEchoesTheLtSession", "26", kLogout, {},
             {{3, "A"}, {6, "BANKDEFFAXXX"}, {18, "0007"}, {22, "000013"}, {37, "171210"}, {82, "000013"}}},
        Case{"ApplicationAbortAnswerNamesTheApplication", "13", kApplAbort, {},
             {{3, "A"}, {6, "BANKDEFFAXXX"}, {18, "0008"}, {31, "F"}}},
        Case{"ApplicationEndingWithItsReason", "12", kSelect, {{"reason", "S40"}},
             {{3, "A"}, {6, "BANKDEFFAXXX"}, {31, "F"}, {38, "S40"}}},
        Case{"LtEndingWithItsReason", "14", kLogin, {{"reason", "L40"}}, {{6, "BANKDEFFAXXX"}, {27, "L40"}}},
        Case{"LtAbortAnswerEchoesTheReason", "15", kLtAbort, {}, {{6, "BANKDEFFAXXX"}, {27, "U01"}}},
        Case{"AnAnswerForAnotherLt", "14", kLogin, {{"lt", "BANKXXXXXXXX"}}, {{6, "BANKXXXXXXXX"}, {18, "}"}}}),
    [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The MAC of a login or select answer is that of its 32-character block,
// under the session key or under random and response.
TEST(SwiftAnswers, TheMacOfTheBlockIsComputedUnderTheKeyOfTheLogin) {
    struct Row {
        std::string service, request, key;
        size_t block;
    };
    for (const Row& row : {Row{"22", kLogin, kKey, 27}, Row{"42", kLogin, kKey, 27}, Row{"23", kSelect, kKey, 44},
                           Row{"43", kSelect, kKey, 44}, Row{"22", kLogin, "RANDRESP", 27},
                           Row{"23", kSelect, "RANDRESP", 44}}) {
        SCOPED_TRACE(row.service + " key " + row.key);
        Request r;
        ASSERT_TRUE(parseRequest(row.request, r));
        const std::string text = composeAnswer(row.service, r, {}, row.key);
        char block[33] = {}, mac[9] = {};
        std::copy_n(text.data() + row.block, 32, block);
        std::string key = row.key;
        if (key.size() == 8) fjkmaca4(key.data(), 8, block, 32, mac);
        else fjkmaca3(key.data(), 16, block, 32, mac);
        EXPECT_EQ(text.substr(row.block + 32, 8), std::string(mac, 8)) << text;
        // Under another key, or asked to, the MAC does not match.
        EXPECT_NE(composeAnswer(row.service, r, {}, "0123456789ABCDEF").substr(row.block + 32, 8), std::string(mac, 8));
        EXPECT_NE(composeAnswer(row.service, r, {{"mac", "bad"}}, row.key).substr(row.block + 32, 8), std::string(mac, 8));
    }
}

TEST(SwiftAnswers, RequestsAreReadWithoutTheirMissingFieldsAndShortTextsAreRefused) {
    Request r;
    ASSERT_TRUE(parseRequest(kSelect, r));
    EXPECT_EQ(r.service, "03");
    EXPECT_EQ(r.lt, "BANKDEFFAXXX");
    EXPECT_EQ(r.session, "0007");
    EXPECT_EQ(r.isn, "000012");
    EXPECT_EQ(r.finAppl, 'F');
    EXPECT_EQ(r.window, "005");
    EXPECT_EQ(r.selct, "YNY");
    ASSERT_TRUE(parseRequest(kApplAbort, r));
    EXPECT_EQ(r.session, "0008");
    EXPECT_EQ(r.isn, "");
    EXPECT_EQ(r.reason, "U01");
    ASSERT_TRUE(parseRequest("{1:L02BANKDEFFAXXX}{4:{501:1710", r));
    EXPECT_EQ(r.auth, "1710");
    EXPECT_EQ(r.window, "");
    for (const std::string& bad : std::vector<std::string>{"", "{1:L02BANKDEFF", "{2:L02BANKDEFFAXXX}", std::string(40, '\0')})
        EXPECT_FALSE(parseRequest(bad, r)) << bad;
    // An answer to nothing seen still keeps its layout; an unknown service
    // has none.
    EXPECT_EQ(composeAnswer("22", Request(), {}, kKey).substr(123, 3), "001");
    EXPECT_EQ(composeAnswer("99", Request(), {}, kKey), "");
}

// The acknowledgement echoes the input message's LT, session and ISN at the
// positions the message process reads; an output message carries the
// checksum of its LT and block 4, which any change of block 4 spoils.
TEST(SwiftAnswers, AcknowledgementsAndOutputMessagesKeepTheirLayoutAndChecksum) {
    Request r;
    ASSERT_TRUE(parseRequest("{1:F01BANKDEFFAXXX0012000001}{2:I199BANKUS33XXXXN}{4:\r\n:20:X\r\n-}", r));
    const std::string ack = swiftsim::composeAck(r, {{"date", "261217"}});
    EXPECT_EQ(ack.substr(0, 37), "{1:F21BANKDEFFAXXX0012000001}{4:{177:");
    EXPECT_EQ(ack.substr(37, 6), "261217");
    EXPECT_EQ(ack.substr(47), "}{451:0}}");
    EXPECT_EQ(swiftsim::composeAck(r, {{"nak", "T26"}}).substr(47), "}{451:1}{405:T26}}");

    const std::string out = swiftsim::composeOutput("BANKDEFFAXXX", "12", "7", {{"text", "HELLO"}});
    EXPECT_EQ(out.substr(0, 29), "{1:F01BANKDEFFAXXX0012000007}");
    const size_t chk = out.find("{5:{CHK:");
    ASSERT_NE(chk, std::string::npos);
    EXPECT_EQ(out.substr(chk + 8, 12), swiftsim::finChecksum(out, false));
    EXPECT_EQ(out.substr(chk + 20), "}}");
    std::string changed = out;
    changed.replace(changed.find("HELLO"), 5, "HELLP");
    EXPECT_NE(swiftsim::finChecksum(changed, false), swiftsim::finChecksum(out, false));
    EXPECT_EQ(swiftsim::composeOutput("BANKDEFFAXXX", "12", "7", {{"chk", "none"}}).find("{CHK:"), std::string::npos);
    EXPECT_EQ(swiftsim::finChecksum("{1:F01BANKDEFFAXXX0012000007}{2:O199", false), "");
}

// The confirmation names the association it confirms where the message
// process looks for it (name B, bytes 9 to 28): a copy of the ASS would name
// nothing there, and the link would never be taken for up.
TEST(SwiftAnswers, AConfirmationCarriesTheNameOfTheAssociationItConfirms) {
    std::string ass(113 + 4, '\0');
    ass[0] = 1;
    const std::string nameA = std::string(9, '\0') + "L1217170022";
    ass.replace(29, 20, nameA);
    ass.replace(49, 64, std::string(64, '\x40'));
    const std::string con = swiftsim::confirmationOf(ass);
    ASSERT_EQ(con.size(), 113u);
    EXPECT_EQ(con[0], 5);
    EXPECT_EQ(con.substr(1, 8), std::string(8, '\0'));
    EXPECT_EQ(con.substr(9, 20), nameA);
    EXPECT_EQ(con.substr(29, 20), nameA);
    EXPECT_EQ(con.substr(49, 64), std::string(64, '\x40'));

    std::string dis(52, '\0');
    dis[0] = 4;
    dis.replace(29, 20, "BANKDEFFAA1217170023");
    EXPECT_EQ(swiftsim::confirmationOf(dis).substr(9, 20), "BANKDEFFAA1217170023");
    EXPECT_EQ(swiftsim::confirmationOf(std::string(1, '\x02')), std::string(1, '\x05') + std::string(112, '\0'));
    EXPECT_EQ(swiftsim::confirmationOf(std::string(20, '\x04')).substr(9, 20), std::string(20, '\0'));
}

// The MAC covers block 4's content only: a change there spoils it, a change
// of the header does not; the wrong key gives another.
TEST(SwiftAnswers, TheMacOfAnInputMessageIsThatOfBlock4UnderTheBilateralKey) {
    const std::string key = "0123456789ABCDEF";
    const std::string body = "\r\n:20:REF1\r\n-";
    const std::string text = "{1:F01BANKDEFFAXXX0002000001}{2:I103BANKUS33XXXXN}{4:" + body + "}{5:{CHK:X}}";
    std::string work(32, '\0');
    mematoe(work.data(), body.data(), body.size());
    char value[8];
    fjkmac(key.data(), 16, work.data(), static_cast<int>(body.size()), value);
    memetoa(value, value, 8);
    EXPECT_EQ(swiftsim::finMac(text, key), std::string(value, 8));
    std::string header = text;
    header[25] = '9';
    EXPECT_EQ(swiftsim::finMac(header, key), swiftsim::finMac(text, key));
    std::string changed = text;
    changed.replace(changed.find("REF1"), 4, "REF2");
    EXPECT_NE(swiftsim::finMac(changed, key), swiftsim::finMac(text, key));
    EXPECT_NE(swiftsim::finMac(text, "FEDCBA9876543210"), swiftsim::finMac(text, key));
    EXPECT_EQ(swiftsim::finMac(text, "short"), "");
    EXPECT_EQ(swiftsim::finMac("{1:F01BANKDEFFAXXX}{4:\r\n:20:X", key), "");
}

// The answers to a recovery login and select carry field 330 and the
// recovery counter of the request at the positions the message process
// compares (77 to 80, 94 to 97); the select answer then has no field 333.
TEST(SwiftAnswers, RecoveryAnswersCarryField330AndTheRecoveryCounter) {
    Request login;
    ASSERT_TRUE(parseRequest("{1:L02BANKDEFFAXXX}{4:{501:1712000000420003        }{110:001}{329:Y}{330:x}}", login));
    const std::string f330 = "0001000001000000000000000000" "0";
    const std::string a22 = composeAnswer("22", login, {{"f330", f330}}, kKey);
    EXPECT_EQ(a22.substr(77, 4), "0003") << a22;
    EXPECT_NE(a22.find("{330:" + f330 + "}}"), std::string::npos) << a22;
    EXPECT_EQ(composeAnswer("22", login, {{"f330", f330}, {"counter", "0009"}}, kKey).substr(77, 4), "0009");
    EXPECT_EQ(composeAnswer("22", login, {}, kKey).substr(77, 4), "    ");

    Request select;
    ASSERT_TRUE(parseRequest("{1:A03BANKDEFFAXXX0001000001}{4:{101:F}{501:1712000000430002        }{110:005}}", select));
    const std::string a23 = composeAnswer("23", select, {{"f330", f330}}, kKey);
    EXPECT_EQ(a23.substr(94, 4), "0002") << a23;
    EXPECT_EQ(a23.find("{333:"), std::string::npos) << a23;
    EXPECT_NE(a23.find("{330:" + f330 + "}}"), std::string::npos) << a23;
}

}  // namespace
