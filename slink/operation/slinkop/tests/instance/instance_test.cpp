// slinkop in a running instance (daemon, queue management, the message process
// slinkgpa with the real engine against the simulated network, a stand-in UFM
// process), driven headless by scripts. One instance serves the whole suite:
// its tests run in order and each leaves the RERID Avod as the next expects
// it (the first starts it).
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "../../../../../use/request/tests/reridtest.h"
#include "guikit/guirun.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "slinkop.h"
#include "slinkoprun.h"
#include "testsupport/cardreader.h"
#include "testsupport/running.h"
#include "usereqs/cardframe.h"
#include "usereqs/keycheck.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::waitUntil;
namespace fs = std::filesystem;

using slotest::kNssWrapper;
const char kHeading[] = "LT           GPA Status           FIN Status           ISN(FIN)  OSN(FIN)";

std::string hex(const unsigned char* bytes, int n) {
    std::string s;
    char two[3];
    for (int i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02X", bytes[i]);
        s += two;
    }
    return s;
}

// The session key that the message process takes from a stored disk key (the
// test's rows hold base + i): the key transform of the stored bytes.
std::string diskSessionKey(char base) {
    unsigned char stored[16], key[16];
    for (int i = 0; i < 16; ++i) stored[i] = static_cast<unsigned char>(base + i);
    key_transform(stored, key);
    return hex(key, 16);
}

// The start, the list, the commands of the menu bar and the end.
class SlinkopInstance : public slotest::RunningSlinkop<SlinkopInstance> {
protected:
    static void SetUpTestSuite() { startSuite({"SLOTESTAA", "SLOTESTBB"}, {"QRXX25L", "ABCDEFGH"}); }
};

// The session key sources: paper table, manual input, card reader (the third
// LT's login sequence number is 0000).
class SlinkopKeySources : public slotest::RunningSlinkop<SlinkopKeySources> {
protected:
    static void SetUpTestSuite() {
        startSuite({"SLOTESTAA", "SLOTESTBB", "SLOTESTCC=0000"}, {"QRXX25L", "ABCDEFGH"});
    }
};

using slotest::kCloseAndEnd;
std::string closeAndEnd() { return kCloseAndEnd; }

TEST_F(SlinkopInstance, StartsTheMessageProcessSendsInitAndShowsOneLinePerLt) {
    ASSERT_TRUE(gpaPids().empty());
    const std::string shot = inst->root() + "/window101.png";
    auto r = run("start", std::string("expect window 101 within 90000\n") + "expect text 101 2 \"" + kHeading +
                              "\"\nexpect text 101 3 \"Line Status:\"\n"
                              "expect list 101 1 count 2\n"
                              "expect list 101 1 line 0 \"SLOTESTAA    logged out           ap closed            "
                              "000000    000000\"\n"
                              "expect list 101 1 line 1 \"SLOTESTBB    logged out           ap closed            "
                              "000000    000000\"\n"
                              "expect menu 101 1009 enabled\nexpect menu 101 1027 disabled within 15000\n"
                              "screenshot 101 \"" + shot + "\"\n" + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << running->diagnosis();
    EXPECT_TRUE(waitUserLog("RS DGPA started")) << ::testing::PrintToString(userLog());
    EXPECT_EQ(userLogCount("slinkop operator RS DGPA started"), 1) << ::testing::PrintToString(userLog());
    // slinkop has ended; the message process runs on.
    EXPECT_EQ(gpaPids().size(), 1u);
    // The picture has the window's size (the client area of 740 x 400 and the
    // menu bar) and is not of one colour.
    QImage image(QString::fromStdString(shot));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 740);
    EXPECT_GE(image.height(), 400);
    EXPECT_LE(image.height(), 440);
    bool varied = false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height() && !varied; y += 3)
        for (int x = 0; x < image.width() && !varied; x += 3) varied = image.pixel(x, y) != first;
    EXPECT_TRUE(varied);
    // The settings were saved at the end: the intervals and each LT's seven numbers.
    const std::string defaults = defaultsFile();
    EXPECT_NE(defaults.find("{REFRESH: 5, 5, 5}"), std::string::npos) << defaults;
    EXPECT_NE(defaults.find("{SLOTESTAA: 1, 1, 1, 1, 0, 0, 2}"), std::string::npos) << defaults;
    EXPECT_NE(defaults.find("{SLOTESTBB: 1, 1, 1, 1, 0, 0, 2}"), std::string::npos) << defaults;
}

TEST_F(SlinkopInstance, WithTheMessageProcessRunningInitIsSentAgainAndNoProcessStarted) {
    const std::vector<int> before = gpaPids();
    ASSERT_EQ(before.size(), 1u);
    // An LT with its own entry keeps it; the other reads 1, 1, 1, 1, 0, 0.
    writeDefaults({{"SLOTESTAA", "3, 2, 0, 1, 1, 0, 1"}});
    auto r = run("again", std::string("expect window 101 within 60000\nexpect list 101 1 count 2\n") +
                              "menu 101 1027\nexpect note 8921\n" + kCloseAndEnd);
    ASSERT_EQ(r.status, 0) << r.transcript << running->diagnosis();
    EXPECT_EQ(gpaPids(), before);
    EXPECT_EQ(userLogCount("DGPA started"), 1);
    const std::string defaults = defaultsFile();
    EXPECT_NE(defaults.find("{REFRESH: 1, 5, 5}"), std::string::npos) << defaults;
    // The technology is not read back: it comes from the destination table.
    EXPECT_NE(defaults.find("{SLOTESTAA: 3, 2, 0, 1, 1, 0, 2}"), std::string::npos) << defaults;
    EXPECT_NE(defaults.find("{SLOTESTBB: 1, 1, 1, 1, 0, 0, 2}"), std::string::npos) << defaults;
}

// The LT table entry of an LT (is_lt set), or its FIN application entry.
lttentry_s* tableEntry(ltthead_s* h, const char* lt, bool application) {
    auto* e = reinterpret_cast<lttentry_s*>(reinterpret_cast<char*>(h) + LTT_HEAD_SIZE);
    for (int i = 0; i < 32 && e[i].end_mark != 0xFF; ++i)
        if (e[i].is_lt && std::memcmp(e[i].lt_name, lt, 9) == 0) return application ? &e[i + 1] : &e[i];
    return nullptr;
}

TEST_F(SlinkopInstance, LoginSelectLogoutAndAbortCbtFromTheMenu) {
    // Keys from disk, no dialogs.
    writeDefaults({{"SLOTESTAA", "2, 2, 0, 0, 0, 0, 2"}});
    const std::string go1 = inst->root() + "/go-login", go2 = inst->root() + "/go-open";
    auto p = start("login", std::string("expect window 101 within 60000\n") +
                                "select 101 1 0\nexpect menu 101 1007 enabled\nmenu 101 1007\n"
                                "expect dialog 115 within 20000\nexpect text 115 2 \"2\"\n"
                                "expect closed 115 within 10000\n"
                                "waitfile \"" + go1 + "\" within 90000\n"
                                "expect list 101 1 contains \"logged in\" within 20000\n"
                                "expect menu 101 1010 enabled\nexpect menu 101 1007 disabled\nmenu 101 1010\n"
                                "expect dialog 115 within 20000\n"
                                "expect list 101 1 contains \"select p\" within 20000\n"
                                "waitfile \"" + go2 + "\" within 90000\n"
                                "expect list 101 1 contains \"ap open\" within 20000\n"
                                "expect menu 101 1011 enabled\nmenu 101 1008\n"
                                "menu 101 1004\nexpect ask 8902\nanswer \"Yes\"\n" + kCloseAndEnd);
    // The login goes to the network with the keys from disk.
    ASSERT_TRUE(sim->waitForOutput("GOT 02 {1:L02SLOTESTAAXXX}{4:{501:", 90s)) << sim->output() << p.transcript();
    sim->send("key " + diskSessionKey('\x21'));
    sim->send("mackey " + diskSessionKey('\x21'));
    sim->send("send 22 lt=SLOTESTAA");
    EXPECT_TRUE(sim->waitForOutput("AUTH ok", 30s)) << sim->output();
    ASSERT_TRUE(waitUntil([] { return running->diagnosis().find("QRX9902I: LT SLOTESTAA logged in.") !=
                                      std::string::npos; },
                          30s))
        << running->diagnosis();
    guitest::writeText(go1, "");
    ASSERT_TRUE(waitUntil([] { return running->diagnosis().find("QRX9915I: SELECT of LT SLOTESTAA accepted") !=
                                      std::string::npos; },
                          60s))
        << p.transcript() << running->diagnosis();
    // Pending while the FIN association comes up, proceeding once the select
    // is sent: it has no answer yet either way.
    ASSERT_TRUE(transcriptHas(p, "ok: expect list 101 1 contains \"select p\"")) << p.transcript();
    // The select goes to the network on the FIN association with the select
    // key from disk; the network's answer opens the application.
    ASSERT_TRUE(sim->waitForOutput("GOT 03 ", 90s)) << sim->output() << p.transcript();
    sim->send("key " + diskSessionKey('\x41'));
    sim->send("mackey " + diskSessionKey('\x41'));
    sim->send("send 23 lt=SLOTESTAA isn333=000000 osn333=000000");
    reridtest::Looked shm;
    ltthead_s* h = ltTable(&shm);
    ASSERT_NE(h, nullptr);
    lttentry_s* ap = tableEntry(h, "SLOTESTAA", true);
    ASSERT_NE(ap, nullptr);
    EXPECT_TRUE(waitUntil([&] { return ap->lsst[2] == 1; }, 30s)) << sim->output() << running->diagnosis();
    guitest::writeText(go2, "");
    auto r = guitest::finishGui(p, 120s);
    ASSERT_EQ(r.status, 0) << r.transcript << running->diagnosis();
    EXPECT_TRUE(waitUserLog("NL LT: SLOTESTAA")) << ::testing::PrintToString(userLog());
    EXPECT_TRUE(waitUserLog("SE LT: SLOTESTAA   AP: FIN")) << ::testing::PrintToString(userLog());
    EXPECT_TRUE(waitUserLog("Aborting CBT")) << ::testing::PrintToString(userLog());
    // Logout of an LT with its application open: QUIT first, then LOGOUT.
    const std::vector<std::string> rows = userLog();
    const auto quit = std::find(rows.begin(), rows.end(), "slinkop operator QU LT: SLOTESTAA   AP:FIN");
    const auto logout = std::find(rows.begin(), rows.end(), "slinkop operator LO LT: SLOTESTAA");
    EXPECT_NE(quit, rows.end()) << ::testing::PrintToString(rows);
    EXPECT_NE(logout, rows.end()) << ::testing::PrintToString(rows);
    EXPECT_LT(quit, logout);
}

TEST_F(SlinkopInstance, WithoutRight1901TheProgramSaysSoAndEnds) {
    startUfm({"deny"});
    ASSERT_TRUE(failure.empty()) << failure;
    auto r = run("noright", "expect error 4024 within 60000\nexpect end\n");
    startUfm({});
    EXPECT_EQ(r.status, 0) << r.transcript;
    EXPECT_NE(r.transcript.find("QRX4024E"), std::string::npos) << r.transcript;
}

// The message process stops the link on the byte (and goes on after it is reset).
TEST_F(SlinkopInstance, TheAbnormalEndByteShowsError8917AndOffersOnlyStart) {
    const std::string go = inst->root() + "/go-abend";
    auto p = start("abend", "expect window 101 within 60000\nwaitfile \"" + go + "\" within 60000\n"
                            "expect error 8917 within 30000\nexpect menu 101 1027 enabled\n"
                            "expect menu 101 1005 disabled\nexpect menu 101 1004 disabled\n" +
                                closeAndEnd());
    reridtest::Looked shm;
    ltthead_s* h = ltTable(&shm);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(transcriptHas(p, "script 1 ok")) << p.transcript();
    h->abend = 1;
    guitest::writeText(go, "");
    auto r = guitest::finishGui(p, 60s);
    h->abend = 0;
    EXPECT_EQ(r.status, 0) << r.transcript;
}

// The RERID Avod ends: every LT logged out, only Start offered.
TEST_F(SlinkopInstance, TerminateShowsEveryLtLoggedOutAndOffersStart) {
    auto r = run("terminate",
                 "expect window 101 within 60000\nmenu 101 1005\nexpect ask 8903\nanswer \"Yes\"\n"
                 "expect menu 101 1005 disabled within 20000\nexpect menu 101 1027 enabled\n"
                 "expect list 101 1 line 0 \"SLOTESTAA    logged out           ap closed            000000    000000\"\n"
                 "expect menu 101 1004 disabled\nexpect menu 101 1009 disabled\nexpect menu 101 1023 disabled\n" +
                     closeAndEnd());
    EXPECT_EQ(r.status, 0) << r.transcript << running->diagnosis();
    EXPECT_TRUE(waitUntil([] { return gpaPids().empty(); }, 30s)) << running->diagnosis();
}

// Start brings the message process back after a terminate in the same run of
// the program (the ended process lets go of its pipes before it pauses).
// Start is chosen once the ended process is gone: the list shows it ended
// from its stop byte, which comes before it signs off.
TEST_F(SlinkopInstance, StartAfterTerminateBringsTheMessageProcessBack) {
    const std::string go = inst->root() + "/go-start";
    auto p = start("start", "expect window 101 within 60000\nexpect menu 101 1005 enabled within 60000\n"
                            "menu 101 1005\nexpect ask 8903\nanswer \"Yes\"\n"
                            "expect menu 101 1005 disabled within 20000\n"
                            "waitfile \"" + go + "\" within 60000\nmenu 101 1027\n"
                            "expect menu 101 1005 enabled within 90000\nexpect menu 101 1027 disabled\n" +
                                closeAndEnd());
    ASSERT_TRUE(transcriptHas(p, "ok: expect menu 101 1005 disabled")) << p.transcript();
    ASSERT_TRUE(waitUntil([] { return gpaPids().empty(); }, 30s)) << running->diagnosis();
    guitest::writeText(go, "");
    auto r = guitest::finishGui(p, 120s);
    EXPECT_EQ(r.status, 0) << r.transcript << running->diagnosis() << running->daemonLog();
    EXPECT_EQ(gpaPids().size(), 1u) << running->diagnosis();
}

TEST_F(SlinkopKeySources, ThePaperTableGivesTheKeysOfTheRowAndTheLoginCarriesThem) {
    writeDefaults({{"SLOTESTAA", "1, 1, 1, 1, 0, 0, 2"}});
    int r42 = 0, s42 = 0, r0 = 0, s0 = 0, r599 = 0, s599 = 0;
    ASSERT_EQ(paper_table_keys(42, &r42, &s42), 0);
    ASSERT_EQ(paper_table_keys(0, &r0, &s0), 0);
    ASSERT_EQ(paper_table_keys(599, &r599, &s599), 0);
    const std::string script =
        "expect window 101 within 90000\nselect 101 1 0\nmenu 101 1018\nmenu 101 1007\nexpect dialog 111 within 20000\n"
        "expect title 111 \"SWIFT Login (PT) SLOTESTAA\"\nexpect text 111 4 \"LSN\"\nexpect text 111 5 \"0042\"\n"
        "click 111 3\nexpect text 111 7 \"" + paper_key_text(r42) + "\"\n"
        "expect text 111 9 \"" + paper_key_text(s42) + "\"\n"
        "settext 111 5 \"0000\"\nclick 111 3\nexpect text 111 7 \"" + paper_key_text(r0) + "\"\n"
        "expect text 111 9 \"" + paper_key_text(s0) + "\"\nexpect enabled 111 1\n"
        "settext 111 5 \"0599\"\nclick 111 3\nexpect text 111 7 \"" + paper_key_text(r599) + "\"\n"
        "expect text 111 9 \"" + paper_key_text(s599) + "\"\n"
        "settext 111 5 \"0600\"\nclick 111 3\nexpect error \"Unable to get random and response key\"\n"
        // A letter is refused and the last accepted text comes back.
        "settext 111 9 \"12a\"\nexpect text 111 9 \"" + paper_key_text(s599) + "\"\n"
        "settext 111 9 \"12\"\nexpect disabled 111 1\n"
        "settext 111 5 \"0042\"\nclick 111 3\nclick 111 1\nexpect closed 111\n" + closeAndEnd();
    auto r = run("paper", script);
    ASSERT_EQ(r.status, 0) << r.transcript << running->diagnosis();
    EXPECT_NE(r.transcript.find("beep"), std::string::npos) << r.transcript;
    EXPECT_TRUE(waitUserLog("NL LT: SLOTESTAA")) << ::testing::PrintToString(userLog());
    EXPECT_TRUE(waitUntil([] { return running->diagnosis().find("QRX9927I: LOGIN of LT SLOTESTAA accepted") !=
                                      std::string::npos; },
                          20s))
        << running->diagnosis();
}

TEST_F(SlinkopKeySources, AManualKeyIsCheckedAndGoesWithTheLogin) {
    writeDefaults({{"SLOTESTBB", "4, 4, 0, 0, 0, 0, 2"}});
    const std::string key = "0123456789ABCDEF0011223344556677";
    char cv[5] = {};
    ASSERT_EQ(gen_chk(key.c_str(), cv), 0);
    const std::string wrong = std::string(cv) == "0000" ? "1111" : "0000";
    std::string fields;
    for (int i = 0; i < 7; ++i)
        fields += "settext 114 " + std::to_string(6 + i) + " \"" + key.substr(4 * i, 4) + "\"\n";
    auto p = start("manual", "expect window 101 within 90000\nselect 101 1 1\nmenu 101 1007\nexpect dialog 114\n"
                             "expect focus 114 6\n" + fields +
                             "type 114 13 \"667\"\nsettext 114 14 \"" + std::string(cv) + "\"\nclick 114 1\n"
                             "expect note 8900\n"
                             "settext 114 13 \"6677\"\nexpect focus 114 14\nsettext 114 14 \"" + wrong +
                             "\"\nclick 114 1\nexpect note 8900\n"
                             // A field takes four characters.
                             "settext 114 12 \"44556677\"\nexpect text 114 12 \"4455\"\n"
                             "settext 114 12 \"4455\"\nsettext 114 14 \"" + cv + "\"\nclick 114 1\n"
                             "expect closed 114\nwaitfile \"" + inst->root() + "/go-manual\" within 90000\n" +
                             closeAndEnd());
    // The message process takes the login with the key the operator typed.
    EXPECT_TRUE(waitUntil([] { return running->diagnosis().find("QRX9927I: LOGIN of LT SLOTESTBB accepted") !=
                                      std::string::npos; },
                          90s))
        << p.transcript() << running->diagnosis();
    // It recovered the typed key: the network checks the authentication of the
    // association that follows the login's answer under that key.
    ASSERT_TRUE(sim->waitForOutput("GOT 02 {1:L02SLOTESTBBXXX}", 90s)) << sim->output() << p.transcript();
    sim->send("key " + key);
    sim->send("mackey " + key);
    sim->send("send 22 lt=SLOTESTBB");
    EXPECT_TRUE(sim->waitForOutput("AUTH ok", 30s)) << sim->output() << running->diagnosis();
    EXPECT_EQ(simCount("AUTH bad"), 0u) << sim->output();
    guitest::writeText(inst->root() + "/go-manual", "");
    auto r = guitest::finishGui(p, 60s);
    ASSERT_EQ(r.status, 0) << r.transcript;
    EXPECT_NE(r.transcript.find("note \"QRX8900W: The input is not valid: key or check value."), std::string::npos)
        << r.transcript;
    EXPECT_TRUE(waitUserLog("NL LT: SLOTESTBB")) << ::testing::PrintToString(userLog());
}

// The reply of the reader's key generation: its status, then the card serial
// number, key id and version, then the key as 32 hexadecimal characters.
std::string keyReply(const std::string& status, const std::string& key) {
    std::string r = "GENKEY.." + status + std::string(6, 'x') + "SCN0123456745XYZ" + "12" + "12345" + key;
    return "text:" + hex(reinterpret_cast<const unsigned char*>(r.data()), static_cast<int>(r.size()));
}

TEST_F(SlinkopKeySources, TheCardReaderGeneratesTheKeyAndAFailureShowsError8909) {
    writeDefaults({{"SLOTESTCC", "3, 3, 0, 0, 0, 0, 2"}});
    const std::string key = "00112233445566778899AABBCCDDEEFF";
    // The first generation fails (status class 1), the second gives the key.
    zibol::test::CardReaderSim reader(inst->root(),
                                      {"cmd=20 " + keyReply("11", std::string(32, '0')) + " 0 once",
                                       "cmd=20 " + keyReply("00", key)});
    ASSERT_FALSE(reader.device().empty());
    const std::string go = inst->root() + "/go-reader";
    auto p = start("reader", "expect window 101 within 90000\nselect 101 1 2\nmenu 101 1007\n"
                             "expect error 8909 within 30000\nmenu 101 1007\nwaitfile \"" + go +
                             "\" within 90000\n" + closeAndEnd(),
                   {"QRX_COM1=" + reader.device()});
    // The LT's name and, for its sequence number 0000, "????" go to the reader
    // (the frame carries them as hexadecimal text, which the reader's log
    // shows in hexadecimal again).
    const auto twice = [](const std::string& text) {
        const std::string once = hex(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        return hex(reinterpret_cast<const unsigned char*>(once.data()), static_cast<int>(once.size()));
    };
    const std::string lt = twice("SLOTESTCC"), unknown = twice("????");
    EXPECT_TRUE(waitUntil([&] { return zibol::test::count(reader.process().output(), unknown) >= 2; }, 90s))
        << reader.process().output() << p.transcript();
    EXPECT_NE(reader.process().output().find(lt), std::string::npos) << reader.process().output();
    EXPECT_TRUE(waitUntil([] { return running->diagnosis().find("QRX9927I: LOGIN of LT SLOTESTCC accepted") !=
                                      std::string::npos; },
                          90s))
        << p.transcript() << running->diagnosis();
    guitest::writeText(go, "");
    auto r = guitest::finishGui(p, 60s);
    ASSERT_EQ(r.status, 0) << r.transcript << running->diagnosis();
    EXPECT_NE(r.transcript.find("error \"QRX8909E: No session key was obtained: "), std::string::npos)
        << r.transcript;
}

// An operator of his own uid ("zibolts", in the instance's user group) runs
// slinkop as it is installed: setgid to the services' group (here the test's
// own, which the services of the test run with) in a tree of root's with its
// root-owned configuration, which names the folder where root puts a GUI
// script and the program writes its transcript. His environment names his own
// libraries, plugins, paths and files; the program takes none of them.
class SlinkopOperator : public slotest::RunningSlinkop<SlinkopOperator> {
protected:
    static void SetUpTestSuite() {
        startSuite({"SLOTESTAA", "SLOTESTBB"}, {"QRXX25L", "ABCDEFGH"});
        if (!skip.empty() || !failure.empty()) return;
        // Only the system operator may have the daemon start the message
        // process: a first run of his starts it.
        guitest::GuiRun r = run("first", "expect window 101 within 90000\n" + closeAndEnd());
        if (r.status != 0) return fail("the system operator's first run: " + r.transcript);
        // The operator is a user of the product with the right to operate.
        rdx::Connection c;
        if (rdx::Connection::open("QRXCNTRL", &c) != 0 ||
            c.runScript("INSERT INTO QRXUSER (USERID, STATUS) VALUES ('zibolts ', 0);"
                        "INSERT INTO QRXRIGHT (USERID, RIGHTID, RIGHTGROUP) VALUES ('zibolts ', 1901, 19);") != 0 ||
            c.commit() != 0)
            fail("the operator's user row was not written");
        c.close();
    }
    void SetUp() override {
        RunningSlinkop::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (geteuid() != 0) GTEST_SKIP() << "a process of another account needs root to start";
        const struct passwd* ts = getpwnam("zibolts");
        const struct group* sys = getgrnam("zibolsys");
        if (ts == nullptr || sys == nullptr) GTEST_SKIP() << "the test account zibolts is missing";
        uid_ = ts->pw_uid;
        gid_ = ts->pw_gid;
        userGroup_ = sys->gr_gid;
        char tmpl[] = "/run/zibol-slinkop-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        tree_ = tmpl;
        ASSERT_EQ(chmod(tree_.c_str(), 0755), 0);
        for (const char* dir : {"/bin", "/etc", "/gui", "/home"}) fs::create_directories(tree_ + dir);
        fs::copy_file(std::string(std::getenv("QRX_PATH")) + "/bin/slinkop", tree_ + "/bin/slinkop");
        ASSERT_EQ(chown((tree_ + "/bin/slinkop").c_str(), 0, getegid()), 0);
        ASSERT_EQ(chmod((tree_ + "/bin/slinkop").c_str(), 02755), 0);
        ASSERT_EQ(chown((tree_ + "/gui").c_str(), 0, getegid()), 0);
        ASSERT_EQ(chmod((tree_ + "/gui").c_str(), 02770), 0);
        ASSERT_EQ(chown((tree_ + "/home").c_str(), uid_, gid_), 0);
        std::ofstream conf(tree_ + "/etc/zibol.conf");
        // The waits of the suite's instance come from root's configuration:
        // the operator's environment would not reach the program.
        for (const char* name : {"QRX_PATH", "RDX_HOME", "QRX_OBJ_DIR", "QRX_LOG_DIR", "RDXINSTANCE", "QRXD_IPC_DIR",
                                 "QRX_GPA_SECOND_MS", "QRX_SLINKOP_SECOND_MS"})
            if (const char* v = std::getenv(name)) conf << name << "=" << v << "\n";
        conf << "HELP=" << std::getenv("QRX_PATH") << "/help\nQRX_GUI_DIR=" << tree_ << "/gui\n";
        conf.close();
        ASSERT_EQ(chmod((tree_ + "/etc/zibol.conf").c_str(), 0644), 0);
        // The installation's permission step: the databases and logs are the
        // services' group's to write (here the test's group).
        for (const char* dir : {"RDX_HOME", "QRX_LOG_DIR"}) {
            fs::permissions(std::getenv(dir), fs::perms::group_all, fs::perm_options::add);
            for (const auto& e : fs::recursive_directory_iterator(std::getenv(dir)))
                fs::permissions(e.path(), e.is_directory() ? fs::perms::group_all
                                                           : fs::perms::group_read | fs::perms::group_write,
                                fs::perm_options::add);
        }
    }
    void TearDown() override {
        if (!tree_.empty()) fs::remove_all(tree_);
    }
    // Starts the installed slinkop as the operator with script (root's, in
    // the GUI folder) and his environment plus more.
    Child startAsOperator(const std::string& name, const std::string& script, std::vector<std::string> more = {}) {
        guitest::writeText(tree_ + "/gui/" + name + ".script", script);
        std::vector<std::string> e = {
            // What his own build would load or open: each is ignored.
            std::string("LD_PRELOAD=") + slotest::kNssWrapper, "LD_LIBRARY_PATH=/tmp/evil",
            "QT_PLUGIN_PATH=/tmp/evil", "QT_QPA_PLATFORM_PLUGIN_PATH=/tmp/evil", "QRX_PATH=/tmp/evil",
            "RDX_HOME=/tmp/evil", "QRX_OBJ_DIR=/tmp/evil", "QRX_LOG_DIR=/tmp/evil", "QRX_GUI_DIR=/tmp/evil",
            "QRX_GUI_DEBUG=" + tree_ + "/home/debug", "HOME=" + tree_ + "/home", "QT_QPA_PLATFORM=offscreen",
            "QRX_GUI_SCRIPT=" + name + ".script", "QRX_GUI_TRANSCRIPT=" + name + ".transcript"};
        e.insert(e.end(), more.begin(), more.end());
        return Child("/usr/bin/setpriv",
                     {"--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
                      "--groups=" + std::to_string(userGroup_), tree_ + "/bin/slinkop"},
                     e);
    }
    std::string transcript(const std::string& name) const {
        return guitest::readText(tree_ + "/gui/" + name + ".transcript");
    }
    std::string tree_;
    uid_t uid_ = 0;
    gid_t gid_ = 0, userGroup_ = 0;
};

// The key dialog offscreen: the operator chooses the manual key source for an
// LT (it has no card reader) and types a session key; a wrong check value is
// refused, the right one logs the LT in with his key.
// The transcript is his run's, with no key in it, and nothing lands where his
// environment pointed.
TEST_F(SlinkopOperator, TheInstalledProgramTakesHisKeyOffscreenAndNothingFromHisEnvironment) {
    const std::string key = "0123456789ABCDEF0011223344556677";
    char cv[5] = {};
    ASSERT_EQ(gen_chk(key.c_str(), cv), 0);
    const std::string wrong = std::string(cv) == "0000" ? "1111" : "0000";
    std::string fields;
    for (int i = 0; i < 8; ++i)
        fields += "settext 114 " + std::to_string(6 + i) + " \"" + key.substr(4 * i, 4) + "\"\n";
    const std::string go = tree_ + "/gui/go";
    Child p = startAsOperator(
        "key", "expect window 101 within 90000\nselect 101 1 1\nmenu 101 1007\nexpect note 8908\n"
                   "expect dialog 104\nclick 104 8\nclick 104 1\nexpect dialog 114\n" + fields +
                   "settext 114 14 \"" + wrong + "\"\nclick 114 1\nexpect note 8900\n"
                   "settext 114 14 \"" + cv + "\"\nclick 114 1\nexpect closed 114\n"
                   "screenshot 101 \"list.png\"\n"
                   "waitfile \"" + go + "\" within 90000\n"
                   // The machine's test account has no home folder for his settings.
                   "close 101\nexpect ask 8904\nanswer \"Yes\"\nexpect error 4311\nexpect end\n");
    ASSERT_TRUE(waitUntil([&] { return transcript("key").find("ok: expect closed 114") != std::string::npos ||
                                       transcript("key").find("script FAILED") != std::string::npos; },
                          120s));
    ASSERT_EQ(transcript("key").find("script FAILED"), std::string::npos)
        << transcript("key") << p.output() << running->diagnosis() << running->daemonLog();
    EXPECT_TRUE(waitUntil([] { return running->diagnosis().find("QRX9927I: LOGIN of LT SLOTESTBB accepted") !=
                                      std::string::npos; },
                          90s))
        << transcript("key") << p.output() << running->diagnosis();
    // The message process has the key he typed: the association after the
    // login authenticates under it.
    ASSERT_TRUE(sim->waitForOutput("GOT 02 {1:L02SLOTESTBBXXX}", 90s)) << sim->output() << transcript("key");
    sim->send("key " + key);
    sim->send("mackey " + key);
    sim->send("send 22 lt=SLOTESTBB");
    EXPECT_TRUE(sim->waitForOutput("AUTH ok", 30s)) << sim->output() << running->diagnosis();
    guitest::writeText(go, "");
    int status = -1;
    ASSERT_TRUE(p.wait(60s, &status)) << transcript("key") << p.output();
    const std::string t = transcript("key");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << t << p.output();
    EXPECT_NE(t.find("note \"QRX8900W: The input is not valid: key or check value."), std::string::npos) << t;
    EXPECT_EQ(t.find(key.substr(0, 4)), std::string::npos) << "the typed key is masked: " << t;
    EXPECT_TRUE(waitUserLog("NL LT: SLOTESTBB")) << ::testing::PrintToString(userLog());
    bool his = false;
    for (const std::string& row : userLog()) his = his || (row.find(" zibolts ") != std::string::npos &&
                                                           row.find("NL LT: SLOTESTBB") != std::string::npos);
    EXPECT_TRUE(his) << ::testing::PrintToString(userLog());
    struct stat st {};
    ASSERT_EQ(stat((tree_ + "/gui/key.transcript").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, uid_) << "written by his run";
    EXPECT_EQ(stat((tree_ + "/gui/list.png").c_str(), &st), 0) << t;
    EXPECT_NE(stat((tree_ + "/home/debug").c_str(), &st), 0) << "no debug file of his choosing";

    // A second run may not write over the first one's transcript, nor put a
    // picture outside the folder: the refused picture ends its script (3).
    Child again = startAsOperator("again", "expect window 101 within 90000\nscreenshot 101 \"../home/list.png\"\n",
                                  {"QRX_GUI_TRANSCRIPT=key.transcript"});
    ASSERT_TRUE(again.wait(120s, &status)) << again.output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << again.output();
    EXPECT_EQ(transcript("key"), t);
    EXPECT_NE(stat((tree_ + "/home/list.png").c_str(), &st), 0) << "a picture only in the GUI folder";

    // A script that is not root's drives nothing.
    guitest::writeText(tree_ + "/gui/his.script", "expect window 101 within 90000\n" + closeAndEnd());
    ASSERT_EQ(chown((tree_ + "/gui/his.script").c_str(), uid_, gid_), 0);
    Child foreign("/usr/bin/setpriv",
              {"--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
               "--groups=" + std::to_string(userGroup_), tree_ + "/bin/slinkop"},
              {"QT_QPA_PLATFORM=offscreen", "QRX_GUI_SCRIPT=his.script", "QRX_GUI_TRANSCRIPT=his.transcript"});
    ASSERT_TRUE(foreign.wait(60s, &status)) << foreign.output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << foreign.output();
    EXPECT_NE(transcript("his").find("his.script: not a file of root's"), std::string::npos) << transcript("his");
}

}  // namespace
