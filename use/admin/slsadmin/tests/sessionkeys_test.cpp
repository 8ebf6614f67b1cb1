// slsadmin's session keys in a running instance: their pregeneration on the
// simulated card reader (pseudo-terminal QRX_COM1), the MT 999 preload texts
// routed through queue management (the sample's TP2_SND renamed USESEND, the
// ZOV send queue, whose messages go on to API_OUT), their deletion, and the
// kernel version and technology flag requests. One instance serves the suite.
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "../../../../queues/manager/qserverm/tests/qmgtrun.h"
#include "comports/comports.h"
#include "msgfrmts/msgfields.h"
#include "testsupport/cardreader.h"
#include "usereqs/defrows.h"
#include "usereqs/keycheck.h"
#include "usereqs/netmsgs.h"
#include "usetabls/hexconv.h"
#include "usetabls/lts.h"
#include "usetabls/readers.h"
#include "usetabls/usetabls.h"
#include "zovtest/zovrun.h"

namespace {

using namespace std::chrono_literals;

const char kLt[] = "ABCDEF12X";
const char kCloseAndEnd[] = "close 101\nexpect end\n";

// The key the simulated reader gives for its n-th command 20.
std::string simKey(int n) {
    char k[33];
    std::snprintf(k, sizeof k, "00112233445566778899AABBCCDD%04X", n);
    return k;
}

// The row of key n of kind of the test's LT (whitelist flag 0, kernel
// version 1, ICC set 1) as it rests in the table, for a key the reader gave:
// transformed as a login or select from disk hands it to the message process,
// then under the row's own keystream.
std::string stored(const std::string& hex, char kind, int n) {
    unsigned char plain[16];
    short written = 0;
    trans_to_cbt(hex.c_str(), 32, plain, &written);
    lt_tab2_s row{};
    row.sk_kind = kind;
    std::memcpy(row.sk_lt_name, kLt, 9);
    row.sk_num_2 = 1;
    row.sk_num_3 = 1;
    row.sk_seq = static_cast<int16_t>(n);
    tpz_session_key_transform(plain, row.sk_key);
    tpz_session_key_at_rest(&row);
    return std::string(reinterpret_cast<char*>(row.sk_key), 16);
}

class SlsadminKeys : public zovtest::ZovRunning<SlsadminKeys> {
public:
    static constexpr const char* kProgram = "slsadmin";

protected:
    static void SetUpTestSuite() {
        runSettings = zovtest::kQuickRuns;
        startSuite({"slsadmin", "qmgtclnt"}, {"hold=801"}, zovtest::zovSendQueue);
        if (!failure.empty() || !skip.empty()) return;
        if (init_use_sql() != 0) fail("init_use_sql");
    }
    void SetUp() override {
        ZovRunning::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_EQ(zovtest::sql({"DELETE FROM QRXUSELT", "DELETE FROM QRXUSESK", "DELETE FROM TPZRDRTAB1",
                                "DELETE FROM TPZDESTTAB1"}),
                  "");
        rdx::Connection c;
        ASSERT_EQ(rdx::Connection::open("QRXQMSGC", &c), 0);
        rdx::Statement(c, "DELETE FROM QRXQTAB1 WHERE MSGQUEUE IN ('API_OUT', 'USESEND')").execute();
        c.close();
        rdr_tab1_s r{};
        std::memcpy(r.rdr_type, "SCR", 3);
        std::memcpy(r.rdr_no, "100001", 6);
        std::memcpy(r.rdr_name, "RDRONE  ", 8);
        r.com_port = 1;
        r.line_speed = 9600;
        r.line_params[0] = 8;
        ASSERT_EQ(insert_rdr(&r), 0);
        lt_tab1_s lt{};
        std::memcpy(lt.lt_name, kLt, 9);
        std::memcpy(lt.lt_rdr_name, "RDRONE  ", 8);
        std::memcpy(lt.lt_seq_1, "0001", 4);
        std::memcpy(lt.lt_seq_2, "0001", 4);
        lt.lt_num_2 = 1;
        lt.lt_num_3 = 1;
        ASSERT_EQ(insert_lt(&lt), 0);
    }
    // The reader of the card of set (command 11) and the keys (command 20),
    // one table line each; status "12" at key failAt (0: none).
    static std::unique_ptr<zibol::test::CardReaderSim> reader(const std::string& set, int keys, int failAt = 0) {
        std::vector<std::string> table = {
            zibol::test::CardReaderSim::line("11", "100001", "00", {{17, "0893201"}, {23, "00001"}, {28, set + "00"}})};
        for (int n = 1; n <= keys; ++n)
            table.push_back(zibol::test::CardReaderSim::line("20", "100001", n == failAt ? "12" : "00",
                                                             {{39, simKey(n)}}, "once"));
        auto sim = std::make_unique<zibol::test::CardReaderSim>(inst->root(), table);
        return sim;
    }
    // Stored keys of kind: sequence number -> stored key.
    static std::map<int, std::string> keys(char kind) {
        std::map<int, std::string> out;
        rdx::Connection c;
        if (rdx::Connection::open("QRXCNTRL", &c) != 0) return out;
        {
            rdx::Statement s(c, "SELECT SKSEQ, SKKEY FROM QRXUSESK WHERE SKKIND = ? ORDER BY SKSEQ");
            s.bindChar(1, std::string(1, kind), 1);
            if (s.open() == 0) {
                while (s.fetch() == 0) {
                    int32_t seq = 0;
                    std::string key;
                    s.column(1, &seq);
                    s.columnBlob(2, &key);
                    out[seq] = key;
                }
                s.close();
            }
        }
        c.close();
        return out;
    }
    // Keys from to to (but skip) of the series whitelist flag, kernel
    // version and ICC set.
    static void storeKeys(char kind, int from, int to, int skip = 0, int16_t white = 0, int16_t kernel = 1,
                          int16_t iccSet = 1) {
        for (int n = from; n <= to; ++n) {
            if (n == skip) continue;
            lt_tab2_s k{};
            k.sk_kind = kind;
            std::memcpy(k.sk_lt_name, kLt, 9);
            k.sk_num_1 = white;
            k.sk_num_2 = kernel;
            k.sk_num_3 = iccSet;
            k.sk_seq = static_cast<int16_t>(n);
            for (int i = 0; i < 16; ++i) k.sk_key[i] = static_cast<unsigned char>(n + i);
            ASSERT_EQ(tpz_session_key_at_rest(&k), 0);
            ASSERT_EQ(insert_lt2(&k), 0);
        }
    }
    static std::vector<std::string> com1(const zibol::test::CardReaderSim& sim) {
        return {"QRX_COM1=" + sim.device()};
    }
};

std::string pregen(const std::string& lsnCount, const std::string& ssnCount, const std::string& more = "") {
    return "expect window 101\nmenu 101 1008\nexpect dialog 107\nsettext 107 23 \"" + lsnCount +
           "\"\nsettext 107 26 \"" + ssnCount + "\"\n" + more;
}

TEST_F(SlsadminKeys, TheReaderGeneratesTheCountedKeysWhichAreStoredEnciphered) {
    auto sim = reader("01", 5);
    ASSERT_FALSE(sim->device().empty());
    const std::string picture = shot("slsadmin107");
    guitest::GuiRun r = run("generate",
                            pregen("0003", "0002", "expect text 107 21 \"0000\"\nscreenshot 107 \"" + picture + "\"\n"
                                                   "click 107 1\nexpect note 3275\nexpect note 3277 within 60000\n"
                                                   "expect text 107 21 \"0001\"\nexpect text 107 22 \"0003\"\n"
                                                   "expect text 107 24 \"0001\"\nexpect text 107 25 \"0002\"\n"
                                                   "click 107 4\nexpect closed 107\n") + kCloseAndEnd,
                            com1(*sim));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 560, 400), "");
    const std::vector<std::string> cmds = sim->commands();
    ASSERT_EQ(cmds.size(), 6u) << ::testing::PrintToString(cmds);
    EXPECT_EQ(cmds[0].substr(0, 2), "11");
    const std::string lt = std::string(kLt) + "       ";
    const std::vector<std::string> wanted = {"20 " + lt + "010001", "20 " + lt + "010002", "20 " + lt + "010003",
                                             "20 " + lt + "110001", "20 " + lt + "110002"};
    for (size_t i = 0; i < wanted.size(); ++i) EXPECT_EQ(cmds[i + 1], wanted[i]);
    const auto login = keys('G'), select = keys('F');
    ASSERT_EQ(login.size(), 3u);
    ASSERT_EQ(select.size(), 2u);
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(login.at(n), stored(simKey(n), 'G', n)) << n;
    for (int n = 1; n <= 2; ++n) EXPECT_EQ(select.at(n), stored(simKey(3 + n), 'F', n)) << n;
    // A login and a select from disk take them as slinkop does (the LT's
    // whitelist flag, kernel version and ICC set), and the message process's
    // transform gives back the keys the card made, which the network knows.
    for (const auto& [kind, seq, made] : {std::tuple{'G', "0002", 2}, std::tuple{'F', "0001", 4}}) {
        unsigned char key[16], back[16];
        char message[CR_ERROR_TEXT_SIZE] = "";
        ASSERT_EQ(get_key_disk(kLt, seq, kind, "0", "1", "1", key, 0, message), 0) << message;
        ASSERT_EQ(tpz_session_key_transform(key, back), 0);
        char hex[33] = {};
        short written = 0;
        trans_to_rdr(back, 16, hex, &written);
        EXPECT_EQ(std::string(hex), simKey(made)) << kind;
    }
    EXPECT_TRUE(waitUserLog("Pregenerated 0003 Session keys with ICC set 01 for LT ABCDEF12X"))
        << ::testing::PrintToString(userLog());
    EXPECT_TRUE(waitUserLog("Pregenerated 0002 Session keys with ICC set 01 for LT ABCDEF12X"));
    // No key reaches the transcript or the traces.
    for (int n = 1; n <= 5; ++n) EXPECT_EQ(r.transcript.find(simKey(n)), std::string::npos);
}

TEST_F(SlsadminKeys, TheNumbersFollowTheStoredKeysAndStopAt9999) {
    {
        auto sim = reader("01", 3);
        guitest::GuiRun r = run("top", pregen("0050", "0000", "settext 107 21 \"9997\"\nclick 107 1\nexpect note 3275\n"
                                                              "expect note 3277 within 60000\n"
                                                              "expect text 107 23 \"0003\"\n"
                                                              "expect text 107 22 \"9999\"\nclick 107 4\n") +
                                              kCloseAndEnd,
                                com1(*sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        const auto login = keys('G');
        EXPECT_EQ(login.size(), 3u);
        EXPECT_TRUE(login.count(9997) && login.count(9999));
    }
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXUSESK"}), "");
    storeKeys('G', 1, 3);
    auto sim = reader("01", 2);
    guitest::GuiRun r = run("after", pregen("0002", "0000", "expect text 107 22 \"0003\"\nsettext 107 21 \"0002\"\n"
                                                            "click 107 1\nexpect note 3275\nexpect note 3277 within 60000\n"
                                                            "expect text 107 22 \"0005\"\nclick 107 4\n") +
                                         kCloseAndEnd,
                            com1(*sim));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    const auto login = keys('G');
    EXPECT_EQ(login.size(), 5u);
    EXPECT_EQ(login.at(4), stored(simKey(1), 'G', 4));
    EXPECT_EQ(login.at(5), stored(simKey(2), 'G', 5));
}

TEST_F(SlsadminKeys, AWrongCardABadFieldOrAReaderErrorStopsTheGeneration) {
    {
        auto sim = reader("02", 1);
        guitest::GuiRun r = run("wrongset",
                                pregen("0001", "0000",
                                       "click 107 1\nexpect note 3275\n"
                                       "expect error \"Inserted card (set: 02) does not belong to the specified set "
                                       "(set: 01)\" within 30000\n"
                                       // A kernel version of 9, an ICC set 0 and a letter in a count.
                                       "settext 107 9 \"9\"\nclick 107 1\nexpect error 3272\nsettext 107 9 \"1\"\n"
                                       "settext 107 13 \"00\"\nclick 107 1\nexpect error 3274\n"
                                       "type 107 23 \"x\"\nexpect text 107 23 \"0001\"\nclick 107 4\n") +
                                    kCloseAndEnd,
                                com1(*sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_EQ(guitest::countLines(r.transcript, "beep"), 1) << r.transcript;
        for (const std::string& c : sim->commands()) EXPECT_NE(c.substr(0, 2), "20") << c;
        EXPECT_TRUE(keys('G').empty());
    }
    {
        auto sim = reader("01", 3, 2);
        guitest::GuiRun r = run("readererror", pregen("0003", "0000", "click 107 1\nexpect note 3275\n"
                                                                      "expect error 3276 within 30000\n"
                                                                      "expect text 107 22 \"0001\"\nclick 107 4\n") +
                                                   kCloseAndEnd,
                                com1(*sim));
        ASSERT_EQ(r.status, 0) << r.transcript << r.output;
        EXPECT_EQ(keys('G').size(), 1u);
    }
    ASSERT_EQ(zovtest::sql({"DELETE FROM TPZRDRTAB1"}), "");
    guitest::GuiRun r = run("noreader", pregen("0001", "0000", "click 107 1\nexpect note 3275\n"
                                                               "expect error \"Database access error - card reader not "
                                                               "found\"\nclick 107 4\n") +
                                            kCloseAndEnd);
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
}

std::string send(const std::string& lsn, const std::string& ssn, const std::string& expect) {
    const size_t a = lsn.find('-'), b = ssn.find('-');
    return "expect window 101\nmenu 101 1008\nexpect dialog 107\n"
           "settext 107 30 \"" + lsn.substr(0, a) + "\"\nsettext 107 31 \"" + lsn.substr(a + 1) + "\"\n"
           "settext 107 34 \"" + ssn.substr(0, b) + "\"\nsettext 107 35 \"" + ssn.substr(b + 1) + "\"\n"
           "click 107 3\n" + expect + "click 107 4\nexpect closed 107\n" + kCloseAndEnd;
}

TEST_F(SlsadminKeys, SendRoutesPreloadTextsOf34KeysAtMost) {
    storeKeys('G', 1, 35);
    guitest::GuiRun r = run("send", send("1-35", "0-0", "expect note \"1 to 35\" within 30000\nexpect note 3279\n"));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    std::vector<zovtest::Stored> out;
    ASSERT_TRUE(zibol::test::waitUntil([&] { return (out = zovtest::queueRows("API_OUT")).size() >= 2; }, 30s));
    ASSERT_EQ(out.size(), 2u);
    const std::string head =
        "{1:F01ABCDEF12XGPA0000000000}{2:I999RDRONEXXXXXXN}{4:\r\n:20:SESS KEY PRELOAD\r\n:79:ICCPARMS:0001000001\r\n";
    for (size_t m = 0; m < 2; ++m) {
        const zovtest::Stored& s = out[m];
        EXPECT_EQ(s.text.compare(0, head.size(), head), 0) << s.text;
        EXPECT_EQ(s.text.substr(s.text.size() - 2), "-}");
        EXPECT_LE(s.text.size(), 1668u);
        EXPECT_EQ(zovtest::count(s.text, "LSN:"), m == 0 ? 34u : 1u);
        EXPECT_EQ(s.ok, "2");
        EXPECT_EQ(s.route, "TPZSLSGN");
        EXPECT_EQ(s.netw, 2);
        s_messagefields f{};
        f.network = 2;
        EXPECT_EQ(parse(s.text.c_str(), &f), 0) << s.text;
        EXPECT_STREQ(f.msg_type, "999");
    }
    // The first line of the second text: key 35 as stored, in hexadecimal.
    char hex[33] = {};
    unsigned char key[16];
    for (int i = 0; i < 16; ++i) key[i] = static_cast<unsigned char>(35 + i);
    short written = 0;
    trans_to_rdr(key, 16, hex, &written);
    EXPECT_NE(out[1].text.find(std::string("LSN:0035:SK:") + hex + "\r\n-}"), std::string::npos) << out[1].text;
    EXPECT_EQ(r.transcript.find(hex), std::string::npos);

    // Select keys only: one FIN text, note 3288 and no 3287.
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXUSESK"}), "");
    rdx::Connection c;
    ASSERT_EQ(rdx::Connection::open("QRXQMSGC", &c), 0);
    rdx::Statement(c, "DELETE FROM QRXQTAB1 WHERE MSGQUEUE = 'API_OUT'").execute();
    c.close();
    storeKeys('F', 1, 10);
    r = run("sendssn", send("0-0", "1-10", "expect note 3288 within 30000\nexpect note 3279\n"));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(r.transcript.find("QRX3287"), std::string::npos);
    ASSERT_TRUE(zibol::test::waitUntil([&] { return (out = zovtest::queueRows("API_OUT")).size() >= 1; }, 30s));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NE(out[0].text.find("ABCDEF12XFIN0000000000}"), std::string::npos);
    EXPECT_EQ(zovtest::count(out[0].text, "SSN:"), 10u);
}

TEST_F(SlsadminKeys, ABadRangeAMissingKeyOrAnotherRequesterStopsTheSending) {
    storeKeys('G', 1, 50, 40);
    guitest::GuiRun r = run("badrange", send("10-60", "0-0", "expect error \"Incorrect boundaries (from/to) specified\"\n"));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_TRUE(zovtest::queueRows("API_OUT").empty());
    r = run("missing", send("1-50", "0-0", "expect error \"(rc:100, LSN/SSN:40)\" within 30000\n"));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    std::vector<zovtest::Stored> out;
    ASSERT_TRUE(zibol::test::waitUntil([&] { return !(out = zovtest::queueRows("API_OUT")).empty(); }, 30s));
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(zovtest::count(out[0].text, "LSN:"), 34u);
    // Another process holds the requester name.
    qmgtrun::Client other;
    ASSERT_EQ(other.run("open qmgtclnt"), "open rc=0");
    ASSERT_NE(other.run("attach TPZSLSGN").find("rc=0"), std::string::npos);
    r = run("taken", send("1-10", "0-0", "expect error \"Queue management attach failed\"\n"));
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    other.run("detach TPZSLSGN");
}

std::string del(const std::string& lsn, const std::string& ssn, const std::string& expect) {
    const size_t a = lsn.find('-'), b = ssn.find('-');
    return "menu 101 1009\nexpect dialog 108\n"
           "settext 108 24 \"" + lsn.substr(0, a) + "\"\nsettext 108 25 \"" + lsn.substr(a + 1) + "\"\n"
           "settext 108 28 \"" + ssn.substr(0, b) + "\"\nsettext 108 29 \"" + ssn.substr(b + 1) + "\"\n"
           "click 108 1\n" + expect;
}

TEST_F(SlsadminKeys, DeletionCutsTheStoredKeysFromEitherEnd) {
    storeKeys('G', 1, 50);
    storeKeys('F', 5, 9);
    const std::string picture = shot("slsadmin108");
    guitest::GuiRun r = run(
        "delete",
        "expect window 101\nmenu 101 1009\nexpect dialog 108\nexpect text 108 16 \"1\"\nexpect text 108 17 \"50\"\n"
        "screenshot 108 \"" + picture + "\"\nclick 108 2\nexpect closed 108\n" +
            del("1-10", "0-0", "expect ask 3269\nanswer \"No\"\nexpect dialog 108\nclick 108 1\nexpect ask 3269\n"
                               "answer \"Yes\"\nexpect note \"from 1 to 10\"\nexpect note 3271\nexpect closed 108\n") +
            "menu 101 1009\nexpect dialog 108\nexpect text 108 16 \"11\"\nexpect text 108 17 \"50\"\nclick 108 2\n" +
            del("20-30", "0-0", "expect error 3268\nclick 108 2\n") +
            del("41-50", "0-0", "expect ask 3269\nanswer \"Yes\"\nexpect note \"from 41 to 50\"\nexpect note 3271\n") +
            del("", "0-0", "expect error 3267\nclick 108 2\n") +
            del("0-0", "5-9", "expect ask 3269\nanswer \"Yes\"\nexpect note 3286\nexpect note 3271\n") +
            del("11-40", "0-0", "expect ask 3269\nanswer \"Yes\"\nexpect note 3285\nexpect note 3271\n") +
            "menu 101 1009\nexpect dialog 108\nexpect text 108 16 \"0\"\nexpect text 108 17 \"0\"\n"
            "expect text 108 24 \"0\"\nexpect text 108 25 \"0\"\nclick 108 2\n" + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.transcript.find("buttons \"No\" \"Yes\" -> 0"), std::string::npos);
    EXPECT_EQ(zovtest::checkPicture(picture, 560, 330), "");
    EXPECT_TRUE(keys('G').empty());
    EXPECT_TRUE(keys('F').empty());

    // Keys that are gone when OK comes: nothing deleted, and it says so.
    storeKeys('F', 5, 9);
    guitest::GuiProcess p = start("gone", "expect window 101\nmenu 101 1009\nexpect dialog 108\n"
                                          "expect text 108 20 \"9\"\nwaitfile \"" + inst->root() + "/gone.go\"\n"
                                          "click 108 1\nexpect ask 3269\nanswer \"Yes\"\n"
                                          "expect error \"No LSN/SSN in database, no records deleted\"\n"
                                          "click 108 2\n" + kCloseAndEnd);
    ASSERT_TRUE(zibol::test::waitUntil([&] { return p.transcript().find("108 20") != std::string::npos; }, 60s));
    ASSERT_EQ(zovtest::sql({"DELETE FROM QRXUSESK"}), "");
    guitest::writeText(inst->root() + "/gone.go", "");
    r = guitest::finishGui(p);
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
}

// Keys stored under another series than the LT's own (whitelist flag 7,
// kernel version 3, ICC set 2): both dialogs show the keys' values and
// ranges, the keys go out with their own parameters and can be deleted.
TEST_F(SlsadminKeys, StoredKeysOfAnotherSeriesAreShownSentAndDeleted) {
    storeKeys('G', 1, 10, 0, 7, 3, 2);
    storeKeys('F', 1, 5, 0, 7, 3, 2);
    guitest::GuiRun r = run(
        "series",
        "expect window 101\nmenu 101 1008\nexpect dialog 107\nexpect text 107 9 \"3\"\nexpect text 107 11 \"07\"\n"
        "expect text 107 13 \"02\"\nexpect text 107 21 \"0001\"\nexpect text 107 22 \"0010\"\n"
        "expect text 107 24 \"0001\"\nexpect text 107 25 \"0005\"\n"
        "settext 107 34 \"0\"\nsettext 107 35 \"0\"\nclick 107 3\nexpect note \"1 to 10\" within 30000\n"
        "expect note 3279\nclick 107 4\nexpect closed 107\n"
        "menu 101 1009\nexpect dialog 108\nexpect text 108 7 \"3\"\nexpect text 108 9 \"7\"\n"
        "expect text 108 11 \"2\"\nexpect text 108 16 \"1\"\nexpect text 108 17 \"10\"\n"
        "expect text 108 19 \"1\"\nexpect text 108 20 \"5\"\nclick 108 1\nexpect ask 3269\nanswer \"Yes\"\n"
        "expect note 3285\nexpect note 3286\nexpect note 3271\nexpect closed 108\n" +
            std::string(kCloseAndEnd));
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    std::vector<zovtest::Stored> out;
    ASSERT_TRUE(zibol::test::waitUntil([&] { return !(out = zovtest::queueRows("API_OUT")).empty(); }, 30s));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NE(out[0].text.find(":79:ICCPARMS:0703000002\r\n"), std::string::npos) << out[0].text;
    EXPECT_EQ(zovtest::count(out[0].text, "LSN:"), 10u);
    EXPECT_TRUE(keys('G').empty());
    EXPECT_TRUE(keys('F').empty());
}

TEST_F(SlsadminKeys, KernelVersionAndTechnologyOfADestination) {
    dest_tab1_s dest{};
    ASSERT_EQ(gen_default_dest("ABCDEFGHXXXX", &dest), 0);
    // An LT whose ninth character is "0" belongs to the destination too.
    for (const char* name : {"ABCDEFGH0", "ABCDEFGHA", "ABCDEFGHB", "ABCDEFGHC"}) {
        lt_tab1_s lt{};
        std::memcpy(lt.lt_name, name, 9);
        std::memcpy(lt.lt_rdr_name, "RDRONE  ", 8);
        lt.lt_num_2 = 1;
        lt.lt_num_3 = 1;
        ASSERT_EQ(insert_lt(&lt), 0);
    }
    char usof[17] = "893201000010100";
    usof[15] = luhn_code(usof);
    usof[16] = '\0';
    const char wrong = usof[15] == '9' ? '0' : static_cast<char>(usof[15] + 1);
    const std::string picture = shot("slsadmin103"), picture104 = shot("slsadmin104");
    const std::string kernel =
        "expect window 101\nmenu 101 1004\nexpect dialog 103\n"
        "screenshot 103 \"" + picture + "\"\nsettext 103 8 \"893201\"\nsettext 103 9 \"00001\"\nsettext 103 10 \"0100\"\n"
        "settext 103 11 \"" + std::string(1, wrong) + "\"\nclick 103 1\nexpect error 3259\n"
        "settext 103 11 \"" + std::string(1, usof[15]) + "\"\n"
        "settext 103 20 \"24\"\nclick 103 1\nexpect error 3254\nsettext 103 20 \"12\"\n"
        "settext 103 16 \"2501\"\nclick 103 1\nexpect error 3255\n"
        "settext 103 16 \"2100\"\nsettext 103 17 \"02\"\nsettext 103 18 \"29\"\nclick 103 1\nexpect error 3255\n"
        "settext 103 16 \"2020\"\nclick 103 1\nexpect error 3291\n"
        "settext 103 16 \"2099\"\nsettext 103 17 \"01\"\nsettext 103 18 \"15\"\n"
        "settext 103 13 \"8\"\nspin 103 14 up\nexpect text 103 13 \"1\"\nspin 103 14 down\nexpect text 103 13 \"8\"\n"
        "spin 103 14 up\nspin 103 14 up\nexpect text 103 13 \"2\"\n"
        "click 103 1\nexpect ask 3283\nanswer \"No\"\nexpect dialog 103\n"
        "click 103 1\nexpect ask 3283\nanswer \"Yes\"\nexpect note 3261 within 30000\nexpect closed 103\n";
    guitest::GuiRun r = run("kernel", kernel + "menu 101 1005\nexpect dialog 104\nexpect unchecked 104 8\n"
                                               "expect checked 104 9\nscreenshot 104 \"" + picture104 + "\"\n"
                                               "settext 104 11 \"2099\"\nclick 104 1\nexpect ask 3284\n"
                                               "answer \"Yes\"\nexpect note 3256 within 30000\nexpect closed 104\n" +
                                               kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(zovtest::checkPicture(picture, 520, 300), "");
    EXPECT_EQ(zovtest::checkPicture(picture104, 520, 280), "");
    EXPECT_EQ(guitest::countLines(r.transcript, "ask \"QRX3283"), 2) << r.transcript;
    for (const char* name : {"ABCDEFGH0", "ABCDEFGHA", "ABCDEFGHB", "ABCDEFGHC"}) {
        lt_tab1_s lt{};
        std::memcpy(lt.lt_name, name, 9);
        ASSERT_EQ(get_lt_1(&lt), 0);
        EXPECT_EQ(lt.lt_num_2, 2) << name;
    }
    EXPECT_TRUE(waitUserLog("Updated Kernel version for ABCDEFGH")) << ::testing::PrintToString(userLog());
    EXPECT_TRUE(waitUserLog("Changed Technology flag to PT for LT ABCDEFGH"));
    dest_tab1_s after{};
    std::memcpy(after.dest, "ABCDEFGH", 8);
    ASSERT_EQ(get_dest_1(&after), 0);
    EXPECT_EQ(std::string(after.dest_ext_10, 2), "PT");
    std::vector<zovtest::Stored> out;
    ASSERT_TRUE(zibol::test::waitUntil([&] { return (out = zovtest::queueRows("API_OUT")).size() >= 2; }, 30s));
    EXPECT_NE(out[0].text.find("INCREMENT ICC KERNEL VERSION REQUEST"), std::string::npos) << out[0].text;
    EXPECT_NE(out[1].text.find("CHANGE ACCESS TECHNOLOGY REQUEST"), std::string::npos) << out[1].text;
}

}  // namespace
