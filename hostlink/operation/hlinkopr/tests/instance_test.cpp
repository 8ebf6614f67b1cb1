// hlinkopr in a running instance: hldmon holds the ACT built from the host
// link definitions, the stand-in UFM process grants the rights a test asks
// for, and scripts of the GUI kit drive the program headless. Each run keeps
// a PNG picture of every window and dialog it opens beside its transcript.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dmnobjts/osfuncs.h"
#include "guikit/guirun.h"
#include "hlinkopr.h"
#include "hlnkcomn/hldefs.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::slurp;
namespace fs = std::filesystem;

// env() preloads this library into the program, so that its user and group lookups read the passwd
// and group files the suite writes into the instance folder.
const char kNssWrapper[] = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";

// Clears the whole field first and copies at most width - 1 characters, so the field ends with a
// null byte and holds no rest of an older value. A longer value is cut. The SET macro takes the
// width from sizeof and therefore needs an array.
void set(char* field, size_t width, const char* value) {
    std::memset(field, 0, width);
    std::strncpy(field, value, width - 1);
}
#define SET(field, value) set(field, sizeof field, value)

// QRX_PATH has to be set in the environment of the test; env() needs it too, for the help folder.
std::string bin(const char* program) { return std::string(std::getenv("QRX_PATH")) + "/bin/" + program; }

// Lies outside the fixture because fillDefinitions, which is passed on as a plain function, writes
// it into the local definition. It has to be set before the instance starts.
std::string traceDirSetting;

// Node NODEA with the partner node NODEB; ASPA1 to ASPA3 send to NODEB, held,
// without automatic start (the daemon starts no sender by itself).
std::string fillDefinitions() {
    // An empty result means success. Any other result names the call that failed, mostly with its
    // return code.
    if (rdx::connect("QRXCNTRL") != 0) return "no connection to QRXCNTRL";
    s_localdef local{};
    SET(local.nodeName, "NODEA");
    SET(local.traceDirectory, traceDirSetting.c_str());
    local.tpiTraceLevel = 1;
    local.tciTraceLevel = 2;
    if (int32_t rc = PutLocalDef(&local); rc != 0) return "PutLocalDef " + std::to_string(rc);
    ACT_ISC_ENTRY node{};
    SET(node.partnerNode, "NODEB");
    SET(node.hostName, "127.0.0.1");
    // The port and the user id below are the values the security test expects to read in dialog
    // 104.
    node.msgPort = 5999;
    SET(node.csi[0].userId, "zibol");
    // Copies the seven characters without a null byte; the rest of the field is zero from the
    // initialization.
    std::memcpy(node.csi[0].password, "secret1", 7);
    if (int32_t rc = AddNodeDef(&node); rc != 0) return "AddNodeDef " + std::to_string(rc);
    for (const char* name : {"ASPA1", "ASPA2", "ASPA3"}) {
        ACT_ASP_ENTRY a{};
        SET(a.localAsp, name);
        SET(a.localMtp, "MTPA");
        SET(a.sendQueue[0], "API_IN");
        SET(a.receiveQueue, "TXIN");
        SET(a.partnerAsp, "ASPB1");
        SET(a.partnerNode, "NODEB");
        // The details of ASPA1 are the ones the security test opens: it expects the modifier
        // masked as "********" there, and the text ACKWAIT in control 57.
        if (std::strcmp(name, "ASPA1") == 0) {
            SET(a.keyModifier, "KEYMODX1");
            SET(a.ackWaitQueue, "ACKWAIT");
        }
        a.prefConnection = 2;
        a.inHold = 1;
        // 'N' with 'E' makes hloTransferFormat return "Net/EBCDIC", which the security test
        // expects in control 63.
        a.transferFormat = 'N';
        a.textEncoding = 'E';
        if (int32_t rc = AddASPDef(&a); rc != 0) return "AddASPDef " + std::to_string(rc);
    }
    // The commit has to come before the disconnect, so that other connections, such as the one of
    // nodeDef, can read the rows.
    if (rdx::commitWork() != 0) return "commit of the definitions";
    rdx::disconnect("QRXCNTRL");
    return "";
}

class HlinkoprInstance : public ::testing::Test {
protected:
    // The order matters: the trace directory is created before the start, because fillDefinitions
    // stores its path, and the passwd and group files are in place before a test preloads the
    // wrapper. A reason to skip or a failure is kept in a string here and turned into a result by
    // SetUp.
    static void SetUpTestSuite() {
        if (access(kNssWrapper, R_OK) != 0) {
            skip = "nss_wrapper (package libnss-wrapper) is not installed";
            return;
        }
#if defined(__SANITIZE_ADDRESS__)
        skip = "nss_wrapper cannot run under AddressSanitizer";
        return;
#endif
        inst = new zibol::test::Instance;
        traceDirSetting = inst->logDir() + "/tr";
        fs::create_directories(traceDirSetting);
        running = new zibol::test::RunningInstance(*inst);
        zibol::test::RunningOptions o;
        // The instance starts no UFM process of its own, because startUfm provides one with the
        // rights a test chooses.
        o.ufmProcess = false;
        for (const char* p : {"hldmon", "hldstop", "hlinkopr"})
            o.processes.push_back({p, zibol::test::kSignOnOnly, bin(p), ""});
        o.afterFill = fillDefinitions;
        if (std::string why = running->start(o); !why.empty()) {
            failure = why;
            return;
        }
        home = inst->root() + "/home/operator1";
        fs::create_directories(home);
        // User and group id are 0, and the home folder lies inside the instance, so the defaults
        // file of the program is the one writeDefaults writes and not that of the real user.
        std::ofstream(inst->root() + "/passwd") << "operator1:x:0:0:Operator One:" << home << ":/bin/sh\n";
        // The groups of the machine, so that the instance's folders pass the owner checks.
        fs::copy_file("/etc/group", inst->root() + "/group", fs::copy_options::overwrite_existing);
        startUfm("2001");
        startDaemon();
    }
    // The daemon goes first, while the instance that hldstop works with is still running. The
    // running instance is deleted before inst, which it was built on. After a skipped or failed
    // setup some pointers are still null, which delete accepts and the other steps check for.
    static void TearDownTestSuite() {
        stopDaemon();
        delete ufm;
        ufm = nullptr;
        if (running) running->stop();
        delete running;
        delete inst;
        running = nullptr;
        inst = nullptr;
    }
    // A failure noted by startUfm or startDaemon inside one test stays set, so the tests after it
    // fail here at once instead of running into long timeouts.
    void SetUp() override {
        if (!skip.empty()) GTEST_SKIP() << skip;
        ASSERT_EQ(failure, "");
        // No title parts and no automatic refresh unless a test says so.
        writeDefaults("0");
    }

    static void startUfm(const std::string& rights) {
        delete ufm;
        ufm = new Child(zibol::test::helperPath("console_ufm"),
                        std::vector<std::string>{"hold=" + rights, "signon=ufmprocs"});
        if (!ufm->waitForOutput("ready", 10s)) failure = "console_ufm: " + ufm->output();
    }
    // The daemon holds its ACT once its own "successfully initialized" line is
    // written: a daemon started again adds one to those of the one before. The
    // queue server of the daemon before may hold the ACT a moment after that
    // daemon ended: a start that finds it still there ends at once, and the
    // daemon is started again.
    static void startDaemon() {
        // The traces of earlier daemons stay on disk, so the line alone proves nothing. If two are
        // there already, the new daemon is up when a third appears.
        const size_t before = count(trace(), "successfully initialized");
        const auto until = std::chrono::steady_clock::now() + 30s;
        bool up = false;
        // A new round starts only before the 30 s are over, but a round may itself wait 30 s. A
        // round begun at second 29 can thus last until about second 59.
        while (!up && std::chrono::steady_clock::now() < until) {
            delete daemon;
            // A tenth of a second per second of the daemon: its rounds of
            // 6 s and the 5 s before it frees the ACT at its end in half a second.
            daemon = new Child(bin("hldmon"), std::vector<std::string>{"trace"},
                               std::vector<std::string>{"HLDMON_SECOND_MS=100"});
            bool ended = false;
            // Ends as soon as the line appears or the daemon has exited, so an early exit leads to
            // a new start without waiting out the time limit. The wait of 0 ms merely polls the
            // process.
            zibol::test::waitUntil([&] {
                up = count(trace(), "successfully initialized") > before;
                ended = !up && daemon->wait(std::chrono::milliseconds(0));
                return up || ended;
            }, 30s);
        }
        if (!up) failure = "hldmon: " + trace() + daemon->output();
    }
    // Ends hldmon as the stop list does, through hldstop (signal 15 by the daemon).
    static void stopDaemon() {
        // Does nothing but release the mapping when no daemon was started. Otherwise hldstop runs
        // first, then the daemon has 60 s to end; after that it is killed, so that a hanging
        // daemon cannot block the suite.
        if (daemon) {
            Child stop(bin("hldstop"), std::vector<std::string>{}, std::vector<std::string>{"QRX_HLDSTOP_WAIT_MS=50"});
            stop.wait(60s);
            if (!daemon->wait(60s)) {
                daemon->kill(SIGKILL);
                daemon->wait(10s);
            }
        }
        delete daemon;
        daemon = nullptr;
        // Comes last and runs in every case; pointers a test got from act() before are invalid
        // from here on.
        releaseAct();
    }
    // Joins the hldmon files of both folders, the configured trace directory and the one below the
    // log directory. With the error code argument a folder that does not exist gives an empty loop
    // instead of an exception. The files come in no fixed order, so the result suits counting and
    // searching but not comparing the order of lines of different files.
    static std::string trace() {
        std::string all;
        std::error_code e;
        for (const auto& f : fs::directory_iterator(traceDirSetting, e))
            if (f.path().filename().string().rfind("hldmon.", 0) == 0) all += slurp(f.path());
        for (const auto& f : fs::directory_iterator(inst->logDir() + "/traces/ZBLLink", e))
            if (f.path().filename().string().rfind("hldmon.", 0) == 0) all += slurp(f.path());
        return all;
    }
    // Moves on by one character after a match, so overlapping matches count as well: "aa" is found
    // twice in "aaa".
    static size_t count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    // With an empty argument the whole ZIBOLLink block is left out and the program uses its
    // default interval of 1 second; "0" switches the automatic refresh off.
    static void writeDefaults(const std::string& refresh) {
        std::string text =
            "DEFAULTS {\n   {WIN_TITLE:\n      {USER_ID: 0}\n      {INSTNAME: 0}\n      {HOSTNAME: 0}\n   }";
        if (!refresh.empty()) text += "\n   {ZIBOLLink:\n      {Refresh: " + refresh + "}\n   }";
        guitest::writeText(home + "/zblux.def", text + "\n}\n");
    }
    static std::vector<std::string> env() {
        return {std::string("LD_PRELOAD=") + kNssWrapper, "NSS_WRAPPER_PASSWD=" + inst->root() + "/passwd",
                "NSS_WRAPPER_GROUP=" + inst->root() + "/group", "NSS_WRAPPER_HOSTNAME=testhost",
                "HELP=" + std::string(std::getenv("QRX_PATH")) + "/help", "HOME=" + home};
    }
    // The picture of a window or dialog, kept beside the run's transcript.
    static std::string shot(const std::string& name, int win) {
        // Returns a script line and takes no picture itself; it has to stand in the script where
        // the window is open. For "operations" and 101 the file is operations-101.png.
        return "screenshot " + std::to_string(win) + " \"" + inst->root() + "/" + name + "-" + std::to_string(win) +
               ".png\"\n";
    }
    // Blocks until the program has ended, with a limit of 120 s. Whatever a test has to do
    // meanwhile needs a second thread or start().
    static guitest::GuiRun run(const std::string& name, const std::string& script) {
        return guitest::runGui(bin("hlinkopr"), {}, inst->root(), name, script, env(), 120s);
    }
    // Returns while the program is still running, so the test can change the ACT or stop the
    // daemon between two script steps. guitest::finishGui then collects the result.
    static guitest::GuiProcess start(const std::string& name, const std::string& script) {
        return guitest::startGui(bin("hlinkopr"), {}, inst->root(), name, script, env());
    }
    // The ACT as the program sees it, mapped for the test's look (again once
    // the daemon has made a new one).
    static ACT_HEADER* act() {
        // The mapping is kept as long as its name still begins with "OZWACT", the mark that
        // hloActAlive goes by too. Otherwise it is released and opened again by name. The result
        // is null when no ACT can be opened, so tests check it before use.
        if (held == nullptr || std::strncmp(held->name, "OZWACT", 6) != 0) {
            releaseAct();
            void* address = nullptr;
            if (OsGetNamedSharedMem((inst->prefix() + "/ozwactshm").c_str(), &address, &actHandle) == 0)
                held = static_cast<ACT_HEADER*>(address);
        }
        return held;
    }
    // The test's own mapping would keep the freed ACT in being, so that the
    // next daemon could not make its own.
    static void releaseAct() {
        if (actHandle != nullptr) OsFreeNamedSharedMem(&actHandle);
        actHandle = nullptr;
        held = nullptr;
    }
    // Reads the stored definition from the database, not the copy in the ACT, so a test can check
    // both. The checks are EXPECT because ASSERT cannot be used in a function that returns a
    // value; when the read fails, the test is marked failed and goes on.
    static ACT_ISC_ENTRY nodeDef() {
        ACT_ISC_ENTRY isc{};
        EXPECT_EQ(rdx::connect("QRXCNTRL"), 0);
        EXPECT_EQ(GetNodeDef(&isc, "NODEB"), 0);
        rdx::rollbackWork();
        rdx::disconnect("QRXCNTRL");
        return isc;
    }
    // A row becomes "PROGRAM USERID ACTION TEXT" with single blanks, which lets a test search for
    // an action as " SE ". If the database cannot be opened the list is empty, so a polling caller
    // simply tries again.
    static std::vector<std::string> userLog() {
        std::vector<std::string> rows;
        rdx::Connection c;
        if (rdx::Connection::open("QRXLOGDB", &c) != 0) return rows;
        // Process actions (start, end) and the others (a refused start) lie in two tables.
        for (const char* table : {"QRXUALPS", "QRXUALOF"}) {
        rdx::Statement s(c, std::string("SELECT PROGRAM, USERID, ACTION, TEXT FROM ") + table + " ORDER BY ROWID");
        if (s.open() == 0) {
            while (s.fetch() == 0) {
                std::string p, u, a, t;
                s.columnText(1, &p);
                s.columnText(2, &u);
                s.columnText(3, &a);
                s.columnText(4, &t);
                rows.push_back(p + " " + u + " " + a + " " + t);
            }
            s.close();
        }
        }
        c.close();
        return rows;
    }
    static size_t userLogCount(const std::string& text) {
        size_t n = 0;
        // Adds 1 for a row that contains the text, however often it occurs in that row.
        for (const std::string& r : userLog()) n += r.find(text) != std::string::npos;
        return n;
    }

    static inline std::string skip, failure, home;
    static inline zibol::test::Instance* inst = nullptr;
    static inline zibol::test::RunningInstance* running = nullptr;
    static inline Child* ufm = nullptr;
    static inline Child* daemon = nullptr;
    static inline void* actHandle = nullptr;
    // Points into the mapping that actHandle stands for, so the two are set and cleared together.
    static inline ACT_HEADER* held = nullptr;
};

// The line of an idle ASP of NODEB.
std::string idleLine(const char* name, bool hold, bool disabled) {
    // Uses the list line function of the program, so the expected text follows its layout and the
    // tests check the state shown, not the format. Statuses and counters are zero and the
    // diagnostic fields empty; an ASP with anything left in them does not match.
    ACT_ASP_ENTRY a{};
    SET(a.localAsp, name);
    SET(a.partnerNode, "NODEB");
    a.inHold = hold;
    a.disabled = disabled;
    return hloListLine(a);
}

TEST_F(HlinkoprInstance, OperationsOnTheSelectedAspsChangeTheActAndWakeTheDaemonOnce) {
    ACT_HEADER* a = act();
    ASSERT_NE(a, nullptr);
    // Sets the hold in the ACT itself, because another test may have released it and the first
    // expected line shows "hold".
    for (int i = 0; i < 3; ++i) ozwAspAt(a, i)->inHold = 1;
    const size_t wakes = count(trace(), "HLDMON activated after sleeping");
    // ASPA1 goes back on hold only once the daemon has taken the three start
    // requests: a hold that came first would take ASPA1's away.
    const std::string kicked = inst->root() + "/kicked";
    // True once the trace holds the request line of all three ASPs; one missing line is enough for
    // false.
    auto allKicked = [&] {
        for (const char* name : {"ASPA1", "ASPA2", "ASPA3"})
            if (trace().find(std::string("Kickoff ASP ") + name + " requested, ASP is in NOHOLD status") ==
                std::string::npos)
                return false;
        return true;
    };
    // Runs beside the program because run() blocks. It creates the file the script waits for
    // before its stop command, and only if the three requests were seen. Its wait is limited to 60
    // s, so the join below returns in any case.
    std::thread watcher([&] {
        if (zibol::test::waitUntil(allKicked, 60s)) guitest::writeText(kicked, "");
    });
    const guitest::GuiRun r = run("operations",
        "expect window 101\n"
        "expect title 101 \"ZIBOL Link Operating - Local Node NODEA\"\n"
        "expect list 101 2 count 3\n"
        "expect list 101 2 line 0 \"" + idleLine("ASPA1", true, false) + "\"\n"
        "expect list 101 2 selected 0\n"
        "expect menu 101 1015 enabled\n"
        "expect menu 101 1016 enabled\n"
        "expect menu 101 1013 enabled\n" + shot("operations", 101) +
        "menu 101 1004\n"
        "expect menu 101 1015 disabled\n"
        "menu 101 1001\n"
        "expect list 101 2 line 2 \"" + idleLine("ASPA3", false, false) + "\"\n"
        // Changed lines keep their selection.
        "expect list 101 2 selected 1\n"
        "expect list 101 2 selected 2\n"
        "menu 101 1009\n"
        "expect list 101 2 line 1 \"" + idleLine("ASPA2", false, true) + "\"\n"
        "menu 101 1006\n"
        "expect list 101 2 line 1 \"" + idleLine("ASPA2", false, false) + "\"\n"
        "menu 101 1003\n"
        "expect note 8101\n"
        "menu 101 1013\n"
        "expect note \"ASPA1 ASPA2 ASPA3\"\n"
        "menu 101 1002\n"
        "expect list 101 2 selected 0\n"
        "expect menu 101 1015 enabled\n"
        "waitfile \"" + kicked + "\" within 60000\n"
        "menu 101 1005\n"
        "expect list 101 2 line 0 \"" + idleLine("ASPA1", true, false) + "\"\n"
        "close 101\n"
        "expect end\n");
    // Has to come before the function ends: destroying a thread that was not joined terminates the
    // whole test program.
    watcher.join();
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    // Only ASPA1 is on hold again, since the stop came after the deselect. The reset flags stand
    // on all three, and the disable was taken back by the enable.
    for (int i = 0; i < 3; ++i) {
        const ACT_ASP_ENTRY* asp = ozwAspAt(a, i);
        EXPECT_EQ(asp->inHold, i == 0 ? 1 : 0) << asp->localAsp;
        EXPECT_EQ(asp->recvMipReset, 1) << asp->localAsp;
        EXPECT_EQ(asp->sendMipReset, 1) << asp->localAsp;
        EXPECT_EQ(asp->disabled, 0) << asp->localAsp;
    }
    // The daemon took the three start requests after a wake-up (its alarm
    // may wake it as well while the test runs, so the count is no exact one).
    for (const char* name : {"ASPA1", "ASPA2", "ASPA3"})
        EXPECT_TRUE(zibol::test::waitUntil(
            [&] { return trace().find(std::string("Kickoff ASP ") + name + " requested, ASP is in NOHOLD status") !=
                         std::string::npos; },
            30s))
            << trace();
    EXPECT_GE(count(trace(), "HLDMON activated after sleeping"), wakes + 1) << trace();
    // The receiver was reset before the sender, so note 8101 has to come before 8102.
    EXPECT_TRUE(guitest::inOrder(r.transcript, {"note \"QRX8101I", "note \"QRX8102I"})) << r.transcript;
}

TEST_F(HlinkoprInstance, RightsDecideTheItemsAndAUserWithoutRightsCannotStart) {
    // With these rights the kickoff (1016) and the refresh (1012) stay enabled, while start, stop,
    // enable, disable, the resets and the trace commands are disabled. The details open, but their
    // button 50, which leads to the node information, is disabled.
    startUfm("2002");
    ASSERT_EQ(failure, "");
    const guitest::GuiRun kick = run("kickoffonly",
        "expect window 101\n"
        "expect menu 101 1016 enabled\n"
        "expect menu 101 1001 disabled\n"
        "expect menu 101 1005 disabled\n"
        "expect menu 101 1013 disabled\n"
        "expect menu 101 1003 disabled\n"
        "expect menu 101 1006 disabled\n"
        "expect menu 101 1009 disabled\n"
        "expect menu 101 1007 disabled\n"
        "expect menu 101 1010 disabled\n"
        "expect menu 101 1019 disabled\n"
        "expect menu 101 1012 enabled\n"
        "menu 101 1015\n"
        "expect dialog 102\n"
        "expect disabled 102 50\n" + shot("kickoffonly", 102) +
        "click 102 1\n"
        "expect closed 102\n"
        "close 101\n"
        "expect end\n");
    EXPECT_EQ(kick.status, 0) << kick.transcript << kick.output;
    // With this value the program shows note 4024 and ends without opening its main window.
    startUfm("2999");
    ASSERT_EQ(failure, "");
    const guitest::GuiRun none = run("norights", "expect note 4024\nexpect end\n");
    EXPECT_EQ(none.status, 0) << none.transcript << none.output;
    startUfm("2001");
    ASSERT_EQ(failure, "");
    // Polls, because the row of the refused start may reach the log database later than the
    // program's end.
    EXPECT_TRUE(zibol::test::waitUntil([] { return userLogCount("QRX4024E") >= 1; }, 30s));
    const std::vector<std::string> rows = userLog();
    std::string all;
    for (const std::string& row : rows) all += row + "\n";
    // Lower bounds, since other program runs write starts and ends into the same tables. The
    // refusal is counted exactly, because a single run of the suite is refused.
    EXPECT_GE(count(all, " SE "), 2u) << all;  // program start, kind 74
    EXPECT_GE(count(all, " QU "), 2u) << all;  // program end, kind 73
    EXPECT_EQ(count(all, " AF "), 1u) << all;  // refused, kind 80
}

// Goes from the list (101) by double click to the details (102), on to the node information (104)
// and to the dialog for user id and password (105). Two different passwords bring note 4027 and
// leave dialog 105 open. Two equal ones bring note 8610, close it and show the new user id in 104.
// The change has to arrive both in the stored definition and in the ACT.
TEST_F(HlinkoprInstance, DetailsAndSessionSecurityKeepThePasswordsOutOfSight) {
    const guitest::GuiRun r = run("security",
        "expect window 101\n"
        "dblclick 101 2 0\n"
        "expect dialog 102\n"
        "expect title 102 \"ZIBOL Link Operating - ASP Details for ASPA1\"\n"
        "expect text 102 69 \"********\"\n"
        "expect text 102 57 \"ACKWAIT\"\n"
        "expect text 102 55 \"TCP/IP\"\n"
        "expect text 102 63 \"Net/EBCDIC\"\n"
        "expect text 102 72 \"Application User Exit Flag 1: no \"\n" + shot("security", 102) +
        "click 102 50\n"
        "expect dialog 104\n"
        "expect title 104 \"ISC information for node NODEB\"\n"
        "expect text 104 13 \"zibol\"\n"
        "expect text 104 14 \"specified\"\n"
        "expect text 104 9 \"5999\"\n" + shot("security", 104) +
        "click 104 16\n"
        "expect dialog 105\n"
        "expect text 105 9 \"NODEB\"\n"
        "settext 105 10 \"opuser1\"\n"
        "type 105 11 \"abcxyz1\"\n"
        "type 105 12 \"abcxyz2\"\n" + shot("security", 105) +
        "click 105 1\n"
        "expect note 4027\n"
        "expect dialog 105\n"
        "type 105 11 \"newpw1\"\n"
        "type 105 12 \"newpw1\"\n"
        "click 105 1\n"
        "expect note 8610\n"
        "expect closed 105\n"
        "expect text 104 13 \"opuser1\"\n"
        "expect text 104 14 \"specified\"\n"
        "click 104 1\n"
        "expect closed 104\n"
        "click 102 1\n"
        "expect closed 102\n"
        "close 101\n"
        "expect end\n");
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    ACT_ISC_ENTRY stored = nodeDef();
    EXPECT_STREQ(stored.csi[0].userId, "opuser1");
    // Compares six bytes, the length of the password typed, because the field is a byte array and
    // need not end like a C string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.csi[0].password), 6), "newpw1");
    // Looks the node up in the ACT of the running daemon, which has to show the new user id
    // without a restart.
    ACT_ISC_ENTRY* isc = ozwlce("NODEB", act());
    ASSERT_NE(isc, nullptr);
    EXPECT_STREQ(isc->csi[0].userId, "opuser1");
    EXPECT_EQ(isc->csi[0].state, OZW_CSI_STATE_SCRAMBLED);
    // Neither the passwords nor the modifier reach the transcript or the logs.
    std::string logs;
    // Searches the log directory with all its subfolders, so the traces of the daemon are covered
    // as well as the log files.
    for (const auto& f : fs::recursive_directory_iterator(inst->logDir()))
        if (f.is_regular_file()) logs += slurp(f.path());
    for (const char* secret : {"newpw1", "abcxyz1", "abcxyz2", "KEYMODX1"}) {
        EXPECT_EQ(r.transcript.find(secret), std::string::npos) << secret;
        EXPECT_EQ(logs.find(secret), std::string::npos) << secret;
    }

    // A user id with both passwords empty removes the password only; an empty
    // user id removes both. Too long entries keep their first 8 characters.
    const std::string change = "expect window 101\nmenu 101 1015\nexpect dialog 102\nclick 102 50\nexpect dialog 104\n"
                               "click 104 16\nexpect dialog 105\n";
    // Dialog 105 comes up with the stored user id, so a click on OK with untouched password fields
    // is the case of a user id without a password. Opening it again shows that the user id was
    // kept.
    const guitest::GuiRun keep = run("keepuser", change +
        "click 105 1\n"
        "expect note 8610\n"
        "expect closed 105\n"
        "expect text 104 14 \"not specified\"\n"
        "click 104 16\n"
        "expect dialog 105\n"
        "expect text 105 10 \"opuser1\"\n"
        "click 105 2\n"
        "click 104 1\nclick 102 1\nclose 101\nexpect end\n");
    EXPECT_EQ(keep.status, 0) << keep.transcript << keep.output;
    stored = nodeDef();
    EXPECT_STREQ(stored.csi[0].userId, "opuser1");
    EXPECT_EQ(stored.csi[0].password[0], 0);
    // Nine typed characters bring the length note and leave eight: "ABCDEFGHI" becomes "ABCDEFGH".
    // The user id is then emptied while the first password field still holds text and the second
    // none. The expected note is 8610 and not 4027, so the empty user id decides and the typed
    // password is not stored.
    const guitest::GuiRun clear = run("clearuser", change +
        "settext 105 10 \"\"\n"
        "type 105 10 \"ABCDEFGHI\"\n"
        "expect note \"The length of the User ID must not exceed 8 characters.\"\n"
        "expect text 105 10 \"ABCDEFGH\"\n"
        "type 105 11 \"123456789\"\n"
        "expect note \"The length of the Password must not exceed 8 characters.\"\n"
        "settext 105 10 \"\"\n"
        "click 105 1\n"
        "expect note 8610\n"
        "expect text 104 13 \"\"\n"
        "expect text 104 14 \"not specified\"\n"
        "click 104 1\nclick 102 1\nclose 101\nexpect end\n");
    EXPECT_EQ(clear.status, 0) << clear.transcript << clear.output;
    stored = nodeDef();
    EXPECT_STREQ(stored.csi[0].userId, "");
    EXPECT_EQ(stored.csi[0].password[0], 0);
    EXPECT_EQ(clear.transcript.find("12345678"), std::string::npos);
    // A missing picture makes file_size throw and an empty one fails the check, so the screenshots
    // of the three dialogs were really written.
    for (int win : {102, 104, 105}) EXPECT_GT(fs::file_size(inst->root() + "/security-" + std::to_string(win) + ".png"), 0u);
}

TEST_F(HlinkoprInstance, TheDiagnosticCodeOfAFailedSendIsAButtonUntilTheErrorIsReset) {
    ACT_HEADER* a = act();
    ASSERT_NE(a, nullptr);
    ACT_ASP_ENTRY* asp = ozwAspAt(a, 0);
    // Puts ASPA1 into the state of a failed send. The dialog then shows "in Error" and offers the
    // code in control 74, which can be clicked; after the reset the same code appears in control
    // 77.
    asp->asoRc = 8;
    asp->sendStatus = 12;
    set(asp->sendDiag, sizeof asp->sendDiag, "TO0C05");
    const std::string flag = inst->root() + "/error-reset";
    // Uses start() because the fields of the ACT have to change while the details dialog is open.
    guitest::GuiProcess p = start("diagcode",
        "expect window 101\n"
        "menu 101 1015\n"
        "expect dialog 102\n"
        "expect text 102 20 \"in Error\"\n"
        "expect text 102 74 \"TO0C05\"\n"
        "expect text 102 53 \"12\"\n" + shot("diagcode", 102) +
        "click 102 74\n"
        "expect note\n"
        "waitfile \"" + flag + "\" within 60000\n"
        "menu 101 1012\n"
        "expect text 102 20 \"hold\"\n"
        "expect text 102 77 \"TO0C05\"\n"
        "expect text 102 53 \"0\"\n"
        "click 102 1\nexpect closed 102\n"
        "close 101\nexpect end\n");
    // Waits for the note in the transcript: it proves that the button was shown and clicked. A
    // reset before that would take the button away too early.
    ASSERT_TRUE(zibol::test::waitUntil([&] { return p.transcript().find("note ") != std::string::npos; }, 60s))
        << p.transcript();
    // Clears the error but leaves the diagnostic code, so the dialog has to show "TO0C05" still,
    // now with status 0 and "hold". The zeros also bring the shared ACT back to what idleLine
    // expects.
    asp->asoRc = 0;
    asp->sendStatus = 0;
    asp->inHold = 1;
    // Written after the fields, so the refresh command behind the waitfile step reads the new
    // values.
    guitest::writeText(flag, "");
    const guitest::GuiRun r = guitest::finishGui(p, 60s);
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    // The note holds the explanation of the code, not the bare code alone.
    const size_t note = r.transcript.find("note \"");
    ASSERT_NE(note, std::string::npos) << r.transcript;
    // The bare code would make note "TO0C05", 13 characters with the quotes; more than 20
    // therefore means that a text came with it.
    EXPECT_GT(r.transcript.find('\n', note) - note, 20u) << r.transcript;
    set(asp->sendDiag, sizeof asp->sendDiag, "");
    EXPECT_GT(fs::file_size(inst->root() + "/diagcode-102.png"), 0u);
}

// Covers both uses of dialog 106, the trace directory dialog (109) and the refresh dialog (108) in
// one run. The spin steps follow hloTraceStep and hloRefreshStep, including their wraps: 0 down to
// 3, and 0 seconds down to 990 and up to 0 again.
TEST_F(HlinkoprInstance, TraceLevelsTraceDirectoryAndRefreshInterval) {
    ACT_HEADER* a = act();
    ASSERT_NE(a, nullptr);
    // Known start values for the spin steps. The outbound level goes 0, 3, 2, 3, 0, 1 and ends at
    // 1; the inbound levels go up one step each, from 1 to 2 and from 2 to 3.
    ozwAspAt(a, 0)->traceLevel = 0;
    a->tpiTraceLevel = 1;
    a->tciTraceLevel = 2;
    // A path without its closing "/" gets it when the dialog opens.
    set(a->traceDirectory, sizeof a->traceDirectory, traceDirSetting.c_str());
    const std::string outside = inst->root() + "/out";
    fs::create_directories(outside);
    // The link lies under the log directory by its name but leads out of it, so a comparison of
    // the paths alone would accept it. hloTraceDirAllowed refuses it, as it does the folder
    // "none", which does not exist.
    fs::create_symlink(outside, inst->logDir() + "/ln");
    // Replaces the "0" written by SetUp, so that the program starts with its default interval and
    // there is a timer to switch off.
    writeDefaults("");
    // A path of 31 characters grows to 32 with its closing "/". For a longer one the dialog is
    // expected to come up with an empty field, and the directory in the ACT is not checked.
    const bool fits = traceDirSetting.size() <= 31;
    const guitest::GuiRun r = run("traces",
        "expect window 101\n"
        "menu 101 1007\n"
        "expect dialog 106\n"
        "expect title 106 \"ZIBOL Link - Set Outbound Trace Level\"\n"
        "expect text 106 5 \"Set ASP outbound trace\"\n"
        "expect text 106 6 \"0\"\n" + shot("traces", 106) +
        "spin 106 7 down\nexpect text 106 6 \"3\"\n"
        "spin 106 7 down\nexpect text 106 6 \"2\"\n"
        "spin 106 7 up\nspin 106 7 up\nexpect text 106 6 \"0\"\n"
        "spin 106 7 up\nexpect text 106 6 \"1\"\n"
        "click 106 1\nexpect closed 106\n"
        "menu 101 1010\n"
        "expect dialog 106\n"
        "expect text 106 5 \"Set APPC inbound trace\"\n"
        "expect text 106 6 \"1\"\n"
        "expect text 106 9 \"2\"\n"
        "spin 106 7 up\nspin 106 10 up\n"
        "click 106 1\nexpect closed 106\n"
        "menu 101 1019\n"
        "expect dialog 109\n"
        "expect text 109 5 \"" + (fits ? traceDirSetting + "/" : std::string()) + "\"\n" + shot("traces", 109) +
        "settext 109 5 \"" + inst->logDir() + "/none\"\n"
        "click 109 1\nexpect note 4034\nexpect dialog 109\n"
        "settext 109 5 \"" + inst->logDir() + "/ln\"\n"
        "click 109 1\nexpect note 4034\nexpect dialog 109\n"
        "click 109 2\nexpect closed 109\n"
        "menu 101 1011\n"
        "expect dialog 108\n"
        "expect text 108 5 \"1\"\n" + shot("traces", 108) +
        "spin 108 6 down\nexpect text 108 5 \"0\"\n"
        "spin 108 6 down\nexpect text 108 5 \"990\"\n"
        "spin 108 6 up\nexpect text 108 5 \"0\"\n"
        "click 108 1\nexpect closed 108\n"
        "close 101\nexpect end\n");
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_EQ(ozwAspAt(a, 0)->traceLevel, 1);
    EXPECT_EQ(a->tpiTraceLevel, 2);
    EXPECT_EQ(a->tciTraceLevel, 3);
    if (fits) {
        // The dialog was left with button 2 and not with OK, so the closing "/" in the ACT comes
        // from opening the dialog.
        EXPECT_EQ(std::string(a->traceDirectory), traceDirSetting + "/");
    }
    // Started with the default of 1 second, the timer stays off once the interval is 0.
    EXPECT_NE(r.transcript.find("start 1000 ms on window 101"), std::string::npos) << r.transcript;
    // The transcript is searched from the OK click on, because the timer start at the beginning of
    // the program is expected.
    const size_t ok = r.transcript.find("click 108 1");
    ASSERT_NE(ok, std::string::npos);
    EXPECT_EQ(r.transcript.find(" start ", ok), std::string::npos) << r.transcript.substr(ok);
    // The interval must also outlast the program: it is written into the defaults file in the
    // user's home folder.
    EXPECT_NE(guitest::readText(home + "/zblux.def").find("Refresh: 0"), std::string::npos)
        << guitest::readText(home + "/zblux.def");
}

// Two cases without an ACT: a program that loses it while running ends by itself at the next
// refresh, and one that starts without it keeps its empty window open until it is closed.
TEST_F(HlinkoprInstance, TheProgramEndsWhenTheDaemonFreesTheAct) {
    const std::string flag = inst->root() + "/daemon-stopped";
    guitest::GuiProcess p = start("lostact",
        "expect window 101\n"
        "expect list 101 2 count 3\n"
        "waitfile \"" + flag + "\" within 90000\n"
        "menu 101 1012\n"
        "expect end\n");
    // The filled list shows that the program has found the ACT; stopping the daemon earlier would
    // test the start without an ACT instead.
    ASSERT_TRUE(zibol::test::waitUntil([&] { return p.transcript().find("list 101 2 count 3") != std::string::npos; },
                                       60s))
        << p.transcript();
    // Also releases the test's own mapping. The flag file follows only after the daemon has ended,
    // so the refresh in the script meets an ACT that is already gone.
    stopDaemon();
    guitest::writeText(flag, "");
    const guitest::GuiRun r = guitest::finishGui(p, 60s);
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    // The program has to end without a message box, which would wait for an answer.
    EXPECT_EQ(r.transcript.find("note"), std::string::npos) << r.transcript;
    // Without an ACT the window stays open, empty, with its menus disabled.
    const guitest::GuiRun empty = run("noact",
        "expect window 101\n"
        "expect list 101 2 count 0\n"
        "expect menu 101 1022 disabled\n"
        "expect menu 101 1023 disabled\n"
        "expect menu 101 1008 disabled\n" + shot("noact", 101) +
        "menu 101 1012\n"
        "close 101\nexpect end\n");
    EXPECT_EQ(empty.status, 0) << empty.transcript << empty.output;
    // The suite shares the daemon, so it has to run again for whichever test comes next; the check
    // reports a failed restart here and not only there.
    startDaemon();
    EXPECT_EQ(failure, "");
}

}  // namespace
