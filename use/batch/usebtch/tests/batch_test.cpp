// The ZOV batch process's rounds over its queues in a running instance that
// the tests share (the work table names SWIN as its command queue, ROUTER as
// its message queue and HOLDQ as its error queue; USESEND, its send queue,
// routes to API_OUT); instance_test.cpp holds the tests that stop what the
// instance runs.
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ctltabls/btrecords.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "qmanager/qmgtbuf.h"
#include "usereqs/bkequeue.h"
#include "usetabls/params.h"
#include "usetabls/usetabls.h"
#include "../../../../queues/manager/qserverm/tests/qmgtrun.h"
#include "batchfixture.h"
#include "testsupport/cardreader.h"
#include "testsupport/child.h"
#include "testsupport/running.h"
#include "usetabls/readers.h"

namespace {

using namespace batchtest;

// The tests of this file share one running instance.
class Batch : public SharedBatch {};

// An idle run without an installed key: the command queue is read once a
// round, the first time with the reset option, the rounds 5 seconds apart;
// the message and error queues are never read and message 9072 is given once.
// The process's second is shortened, and its clock, which stamps the trace,
// counts those seconds (a paced clock): the gaps measured are its own 5
// seconds.
TEST_F(Batch, IdleRoundsWithoutKey) {
    ASSERT_NO_FATAL_FAILURE(startInstance());
    Child batch(RunningInstance::program("usebtch"), {}, {"QRX_USEBTCH_PACED_CLOCK=1"});
    ASSERT_TRUE(waitReads("SWIN", 3)) << logs();
    const std::vector<TraceEntry> r = reads("SWIN");
    EXPECT_NE(r[0].bytes.find("SWIN     next 272"), std::string::npos);
    for (size_t i = 1; i < r.size(); ++i) {
        EXPECT_NE(r[i].bytes.find("SWIN     next 0"), std::string::npos) << i;
        EXPECT_GE(r[i].time - r[i - 1].time, 5) << i;
    }
    EXPECT_TRUE(reads("ROUTER").empty());
    EXPECT_TRUE(reads("HOLDQ").empty());
    EXPECT_EQ(count(diagnosis(), "9072"), 1u) << diagnosis();
    std::string out;
    EXPECT_EQ(running.run("usebstop", {}, &out), 0) << out;
    EXPECT_EQ(exitOf(batch), 0);
    EXPECT_NE(logs().find("USEBTCH detach_q() , normally ended... "), std::string::npos);

    // The stop word of the last run does not end the next one at its start;
    // usebstop run twice ends it once.
    std::filesystem::remove(inst.logDir() + "/USEBTCH.DAT");
    Child again(RunningInstance::program("usebtch"), {});
    ASSERT_TRUE(waitUntil([&] { return reads("SWIN").size() >= 2; }, 60s)) << logs();
    EXPECT_EQ(traceFile().find("normally ended"), std::string::npos);
    EXPECT_EQ(running.run("usebstop", {}, &out), 0) << out;
    EXPECT_EQ(running.run("usebstop", {}, &out), 0) << out;
    EXPECT_EQ(exitOf(again), 0) << diagnosis();
}

// Without the installation's storage key (no key settings file, no
// QRX_ZOV_STORAGE_KEY) the programs that encipher or decipher keys refuse at
// their start with the one line that names the setting: the batch process,
// the session key and STK administrations and the key exchange maintenance.
TEST(StorageKey, WithoutItTheKeyProgramsRefuseAtTheirStart) {
    zibol::test::Instance own;
    for (const char* program : {"usebtch", "slsadmin", "stkadmin", "bkemaint"}) {
        Child c("/bin/sh", {"-c", RunningInstance::program(program) + " 2>&1"}, {"QRX_ZOV_STORAGE_KEY="});
        int status = 0;
        ASSERT_TRUE(c.wait(60s, &status)) << program;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 8) << program << " " << status;
        const std::string out = c.output();
        const std::string line = "The installation's storage key is missing: set QRX_ZOV_STORAGE_KEY (16 hexadecimal "
                                 "digits) for the installation fill; no key is enciphered or deciphered without it.\n";
        EXPECT_NE(out.find(line), std::string::npos) << program << ": " << out;
        EXPECT_EQ(out.find(line), out.rfind(line)) << program << ": one line";
    }
    EXPECT_FALSE(std::filesystem::exists(own.root() + "/rdx/TESTINST/qrxzovky"));
    EXPECT_FALSE(std::filesystem::exists(own.logDir() + "/USEBTCH.DAT")) << "the batch process did not start";
}

// MT 999 texts of the host, and another message of the network.
std::string mt999(const std::string& command) {
    return "{1:F01ZIBOLWYBXXXX0000000000}{2:I999ZIBOLUSEXXXXN}{4:\\n:20:" + command + "\\n:79:NOTHING\\n-}";
}
const char* const kMt202 = "{1:F01BANKDEFFAXXX0000000000}{2:I202BANKDEFFXXXXN}{4:\\n:20:REF202\\n-}";

// The command queue: a message of another type is routed on and nothing else
// happens; an MT 999 that the command processing does not know, and one that
// names the host as its sender but carries no link's mark of the terminal it
// came in on (tid), are routed on untouched and sent once more, as new
// messages, to the send queue; the command is not carried out.
TEST_F(Batch, CommandQueue) {
    ASSERT_NO_FATAL_FAILURE(startInstance());
    const std::string other = put("SWIN", kMt202);
    const std::string unknown = put("SWIN", mt999("NO SUCH COMMAND!"));
    const std::string manual = put("SWIN", mt999("BKE MANUAL START"));
    Child batch(RunningInstance::program("usebtch"), {});
    ASSERT_TRUE(waitUntil([&] { return reads("SWIN").size() >= 4; }, 60s)) << logs();
    std::string out;
    EXPECT_EQ(running.run("usebstop", {}, &out), 0) << out;
    EXPECT_EQ(exitOf(batch), 0) << diagnosis();

    EXPECT_TRUE(queueRows("SWIN").empty());
    // Routed on once each, unchanged.
    const std::vector<Stored> routed = queueRows("ROUTER");
    ASSERT_EQ(routed.size(), 3u);
    EXPECT_EQ(routed[0].mrn, other);
    EXPECT_EQ(routed[1].mrn, unknown);
    EXPECT_EQ(routed[2].mrn, manual);
    EXPECT_EQ(routed[0].text, "{1:F01BANKDEFFAXXX0000000000}{2:I202BANKDEFFXXXXN}{4:\r\n:20:REF202\r\n-}");
    for (const Stored& m : routed) EXPECT_EQ(m.route.substr(0, 8), "QRXCUSE ") << m.mrn;
    // Sent anew: new MRNs, ok "2", prt 0, netw 2.
    const std::vector<Stored> sent = queueRows("API_OUT");
    ASSERT_EQ(sent.size(), 2u) << diagnosis();
    for (const Stored& m : sent) {
        EXPECT_NE(m.mrn, other);
        EXPECT_NE(m.mrn, unknown);
        EXPECT_NE(m.mrn, manual);
        EXPECT_EQ(m.ok.substr(0, 1), "2");
        EXPECT_EQ(m.prt, 0);
        EXPECT_EQ(m.netw, 2);
    }
    EXPECT_NE(sent[0].mrn, sent[1].mrn);
    EXPECT_EQ(sent[0].text, routed[1].text);
    EXPECT_EQ(sent[1].text, routed[2].text) << "the start was not carried out";
    EXPECT_EQ(count(traceFile(), "msg 999"), 0u);
    EXPECT_NE(diagnosis().find("QRX9170E"), std::string::npos) << diagnosis();
}

// A session key preload of the host's LT (ZIBOLWYBX) with the keys n.
std::string hostPreload(const std::vector<int>& numbers) {
    std::string t = "{1:F01ZIBOLWYBXXXX0000000000}{2:I999READERAXXXXXN}{4:\r\n:20:SESS KEY PRELOAD\r\n"
                    ":79:ICCPARMS:1203000045\r\n";
    for (int n : numbers) {
        char line[64];
        std::snprintf(line, sizeof line, "SSN:%04d:SK:%s\r\n", n, "00112233445566778899AABBCCDDEEFF");
        t += line;
    }
    return t + "-}";
}

// A command is carried out only when the link that received it vouches in
// tid for the host's LT: the same preload put with the host's LT in tid by
// the services' requester (as the links put what they receive) stores its
// keys, one with another LT in tid or none is refused as from a sender that
// is not the host (and sent on as new).
TEST_F(Batch, CommandCarriedOutOnlyOverTheHostsLt) {
    ASSERT_NO_FATAL_FAILURE(startInstance());
    const std::string none = put("SWIN", hostPreload({1, 2}));
    const std::string other = put("SWIN", hostPreload({1, 2}), -1, {{"tid", "BANKDEFFA"}});
    const std::string delivered = put("SWIN", hostPreload({1, 2, 3}), -1, {{"tid", "ZIBOLWYBX"}});
    Child batch(RunningInstance::program("usebtch"), {});
    ASSERT_TRUE(waitUntil([&] { return queueRows("SWIN").empty() && queueRows("API_OUT").size() == 2; }, 60s))
        << logs();
    std::string out;
    EXPECT_EQ(running.run("usebstop", {}, &out), 0) << out;
    EXPECT_EQ(exitOf(batch), 0) << diagnosis();

    const std::string d = diagnosis();
    EXPECT_EQ(count(d, "QRX9078I"), 1u) << d;
    EXPECT_NE(d.find("QRX9078I: Session keys stored for the LT ZIBOLWYBX: SSN 1 to 3."), std::string::npos) << d;
    EXPECT_EQ(count(d, "QRX9170E"), 2u) << d;
    const std::vector<Stored> sent = queueRows("API_OUT");
    ASSERT_EQ(sent.size(), 2u);
    for (const Stored& m : sent) EXPECT_EQ(m.text.substr(0, 29), "{1:F01ZIBOLWYBXXXX0000000000}");
    EXPECT_EQ(queueRows("ROUTER").size(), 3u) << "each is routed on";
}

// An API program of an operator's account (the fixtures' zibolts, a user of
// the product with a right on the command queue, through the installed
// queue client) puts the host's preload with the host's LT in tid: the mark
// is not his to set, and the command is refused.
TEST_F(Batch, ACommandThatAnOperatorsProgramPutsIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "processes of other accounts need root to start";
    const struct group* g = getgrnam("zibolsys");
    const struct passwd* pw = getpwnam("zibolts");
    if (!g || !pw) GTEST_SKIP() << "the group zibolsys or the account zibolts is missing";
    ASSERT_NO_FATAL_FAILURE(startInstance());
    auto sql = [](const std::string& statement) {
        rdx::Connection c;
        ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &c), 0);
        rdx::Statement s(c, statement);
        const int32_t rc = s.execute();
        ASSERT_TRUE(rc == 0 || rc == 100) << rc << " " << statement;
        c.commit();
        c.close();
    };
    sql("DELETE FROM QRXQEUSR WHERE USERID = 'zibolts '");
    sql("DELETE FROM QRXUSER WHERE USERID = 'zibolts '");
    sql("INSERT INTO QRXUSER (USERID, LTID, STATUS, REVOKECOUNT, INUSE) VALUES ('zibolts ', NULL, 0, 0, 0)");
    sql("INSERT INTO QRXQEUSR (USERID, RIGHTID, QUEUENAME) VALUES ('zibolts ', 402, 'SWIN    ')");
    // The queue client installed setgid to the services' group in a tree of
    // root's with its root-owned configuration.
    char tmpl[] = "/run/zibol-btch-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string tree = tmpl;
    ASSERT_EQ(chmod(tree.c_str(), 0755), 0);
    std::filesystem::create_directories(tree + "/bin");
    std::filesystem::create_directories(tree + "/etc");
    std::filesystem::copy_file(zibol::test::helperPath("qmgt_client"), tree + "/bin/qmgt_client");
    ASSERT_EQ(chown((tree + "/bin/qmgt_client").c_str(), 0, getegid()), 0);
    ASSERT_EQ(chmod((tree + "/bin/qmgt_client").c_str(), 02755), 0);
    {
        std::ofstream conf(tree + "/etc/zibol.conf");
        for (const char* name : {"QRX_PATH", "RDX_HOME", "QRX_OBJ_DIR", "QRX_LOG_DIR", "RDXINSTANCE", "QRXD_IPC_DIR"})
            if (const char* v = std::getenv(name)) conf << name << "=" << v << "\n";
    }
    ASSERT_EQ(chmod((tree + "/etc/zibol.conf").c_str(), 0644), 0);
    {
        qmgtrun::Client op({"/usr/bin/setpriv", "--reuid=" + std::to_string(pw->pw_uid),
                            "--regid=" + std::to_string(pw->pw_gid), "--groups=" + std::to_string(g->gr_gid),
                            tree + "/bin/qmgt_client"},
                           {});
        EXPECT_EQ(op.run("open qmgtclnt"), "open rc=0");
        EXPECT_EQ(qmgtrun::field(op.run("attach OPS"), "rc"), "0");
        std::string line = hostPreload({1, 2, 3});
        for (size_t at; (at = line.find("\r\n")) != std::string::npos;) line.replace(at, 2, "\\n");
        const std::string answer =
            op.request("OPS", QMGT_PUT, {{"queues", "SWIN"}, {"text", line}, {"tid", "ZIBOLWYBX"}});
        EXPECT_EQ(qmgtrun::field(answer, "rc"), "0") << answer << diagnosis();
        op.run("detach OPS");
    }
    std::filesystem::remove_all(tree);
    sql("DELETE FROM QRXQEUSR WHERE USERID = 'zibolts '");
    sql("DELETE FROM QRXUSER WHERE USERID = 'zibolts '");
    ASSERT_EQ(queueRows("SWIN").size(), 1u) << diagnosis();

    Child batch(RunningInstance::program("usebtch"), {});
    ASSERT_TRUE(waitUntil([&] { return queueRows("SWIN").empty() && queueRows("API_OUT").size() == 1; }, 60s))
        << logs();
    std::string out;
    EXPECT_EQ(running.run("usebstop", {}, &out), 0) << out;
    EXPECT_EQ(exitOf(batch), 0) << diagnosis();
    const std::string d = diagnosis();
    EXPECT_EQ(count(d, "QRX9078I"), 0u) << d;
    EXPECT_EQ(count(d, "QRX9170E"), 1u) << d;
}

// The message and error queues wait for the key: message 9072 is given once
// over several rounds; once a key is in ZOV table 1 the next round reads both
// queues without a restart. The messages of the message queue are routed on
// as read, a text that ends in a zero byte one byte shorter, and the command
// queue is still served in the same run. The working key never reaches the
// trace file.
TEST_F(Batch, KeyThenMessageQueue) {
    ASSERT_NO_FATAL_FAILURE(startInstance());
    const std::string other = put("ROUTER", kMt202);
    const std::string noHeader = put("ROUTER", "20 bytes, no header.");
    const std::string zeroEnd = put("ROUTER", "{1:F01BANKDEFFAXXX0000000000} with a zero", 42);
    Child batch(RunningInstance::program("usebtch"), {});
    ASSERT_TRUE(waitReads("SWIN", 2)) << logs();
    EXPECT_TRUE(reads("ROUTER").empty());
    EXPECT_TRUE(reads("HOLDQ").empty());

    ASSERT_EQ(init_use_sql(), 0);
    use_tab1_s row{};
    std::memset(&row, ' ', sizeof row);
    for (int i = 0; i < 16; ++i) row.stk[i] = static_cast<unsigned char>(0x31 + 7 * i);
    std::memcpy(row.stk_kcv, "ABCDEF01", 8);
    row.param_text.length = 0;
    row.autostart_state.length = 0;
    // The daily work of the start made the row of ZOV table 1 (empty): the
    // key goes into it.
    use_tab1_s made{};
    ASSERT_EQ(get_upd_tab1(&made), 0);
    std::memcpy(made.stk, row.stk, sizeof made.stk);
    std::memcpy(made.stk_kcv, row.stk_kcv, sizeof made.stk_kcv);
    ASSERT_EQ(upd_tab1(&made), 0);
    term_upd_tab1();
    ASSERT_TRUE(waitUntil([&] { return queueRows("ROUTER").empty(); }, 60s)) << logs();
    const std::string command = put("SWIN", mt999("NO SUCH COMMAND!"));
    ASSERT_TRUE(waitUntil([&] { return queueRows("API_OUT").size() == 1; }, 60s)) << logs();
    std::string out;
    EXPECT_EQ(running.run("usebstop", {}, &out), 0) << out;
    EXPECT_EQ(exitOf(batch), 0) << diagnosis();

    EXPECT_EQ(count(diagnosis(), "9072"), 1u) << diagnosis();
    ASSERT_FALSE(reads("ROUTER").empty());
    ASSERT_FALSE(reads("HOLDQ").empty());
    EXPECT_NE(reads("ROUTER")[0].bytes.find("ROUTER   next 272"), std::string::npos);
    EXPECT_NE(reads("HOLDQ")[0].bytes.find("HOLDQ    next 272"), std::string::npos);
    // Routed on from the message queue as read.
    std::vector<Stored> routed = queueRows("REPAIR");
    // The command, routed on from the command queue into the message queue,
    // comes last.
    ASSERT_EQ(routed.size(), 4u) << diagnosis();
    EXPECT_EQ(routed[3].mrn, command);
    EXPECT_EQ(routed[0].mrn, other);
    EXPECT_EQ(routed[0].text, "{1:F01BANKDEFFAXXX0000000000}{2:I202BANKDEFFXXXXN}{4:\r\n:20:REF202\r\n-}");
    EXPECT_EQ(routed[1].mrn, noHeader);
    EXPECT_EQ(routed[1].text, "20 bytes, no header.");
    EXPECT_EQ(routed[2].mrn, zeroEnd);
    EXPECT_EQ(routed[2].text, "{1:F01BANKDEFFAXXX0000000000} with a zero");
    for (const Stored& m : routed) EXPECT_EQ(m.route.substr(0, 8), "QRXCUSE ") << m.mrn;
    EXPECT_NE(queueRows("API_OUT")[0].mrn, command);

    unsigned char key[16];
    char kcv[8];
    ASSERT_EQ(tpz_working_key(key, kcv), 0);
    EXPECT_EQ(traceFile().find(std::string(reinterpret_cast<char*>(key), 16)), std::string::npos);
    term_use_sql();
}

// Start-up with its settings, one run each: the background LT list of
// "TPZ_AUTH_BACKGROUND" (the sample terminal JUXZIBOLXXXX has FIN message
// processing and no queue at position 10 of its list), "QRX_USEPC", and a
// work table row without a command queue.
TEST_F(Batch, StartUpSettings) {
    ASSERT_NO_FATAL_FAILURE(startInstance());
    struct Case {
        std::vector<std::string> env;
        int exitCode;        // -1: runs until usebstop
        const char* trace;   // in the trace file
        const char* message; // in the diagnosis log, or null
    } cases[] = {
        {{"TPZ_AUTH_BACKGROUND=JUXZIBOLX"}, 8, nullptr, nullptr},
        {{}, -1, "start10 lt entries 0", nullptr},
        // The catalog of the installation does not hold the ZOV texts: the
        // record names the number.
        {{"QRX_USEPC=ABCDEF123456"}, -1, "start10 lt entries 0", "9302"},
        {{"QRX_USEPC=ABCDEF12345"}, -1, "start10 lt entries 0", nullptr},
    };
    for (const Case& c : cases) {
        const std::string name = c.env.empty() ? "(none)" : c.env[0];
        // What the trace file holds then comes from this run.
        std::filesystem::remove(inst.logDir() + "/USEBTCH.DAT");
        Child batch(RunningInstance::program("usebtch"), {}, c.env);
        if (c.exitCode >= 0) {
            EXPECT_EQ(exitOf(batch), c.exitCode) << name;
        } else {
            EXPECT_TRUE(waitUntil([&] { return traceFile().find(c.trace) != std::string::npos; }, 60s)) << name;
            std::string out;
            EXPECT_EQ(running.run("usebstop", {}, &out), 0) << out;
            EXPECT_EQ(exitOf(batch), 0) << name;
        }
        if (c.message) {
            EXPECT_EQ(count(diagnosis(), c.message), 1u) << name << diagnosis();
        }
    }
    EXPECT_EQ(count(diagnosis(), "9302"), 1u);

    // Without a command queue in the work table the command queue is never
    // read.
    {
        rdx::Connection c;
        ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &c), 0);
        c.beginWrite();
        rdx::Statement s(c, "UPDATE QRXUSEPROCESS SET QRCVCMD = NULL WHERE WKSTNAME = 'USEBTCH '");
        ASSERT_EQ(s.execute(), 0);
        c.commit();
        c.close();
    }
    std::filesystem::remove(inst.logDir() + "/USEBTCH.DAT");
    Child batch(RunningInstance::program("usebtch"), {});
    ASSERT_TRUE(waitUntil([&] { return count(traceFile(), "round") >= 2; }, 60s)) << logs();
    std::string out;
    EXPECT_EQ(running.run("usebstop", {}, &out), 0) << out;
    EXPECT_EQ(exitOf(batch), 0);
    EXPECT_EQ(traceFile().find("getnext"), std::string::npos);
    EXPECT_EQ(diagnosis().find("Abend code"), std::string::npos) << diagnosis();
}

// --- Reader processing at start-up ---

// Two readers SCR1 and SCR2 answer; SCR9, between them in number order,
// cannot be reached; READERA is not a reader of the batch process. Each run
// of the batch process walks them once at its start.
TEST_F(Batch, ReaderProcessing) {
    ASSERT_NO_FATAL_FAILURE(startInstance());
    ASSERT_EQ(init_use_sql(), 0);
    const std::string kept = cvList({"KEPTBANK6912CERT0009"});
    auto reader = [](const char* name, const char* number, int port, const std::string& data) {
        rdr_tab1_s r{};
        std::memcpy(r.rdr_name, name, 8);
        std::memcpy(r.rdr_type, "SCR", 3);
        std::memcpy(r.rdr_no, number, 6);
        r.com_port = static_cast<int16_t>(port);
        r.line_speed = 9600;
        r.line_params[0] = 8;
        std::memcpy(r.rdr_cv_data, data.data(), std::min(data.size(), sizeof r.rdr_cv_data));
        return insert_rdr(&r);
    };
    const std::string blank(320, ' ');
    ASSERT_EQ(reader("SCR1    ", "000001", 1, blank + "001" + blank + "002"), 0);
    ASSERT_EQ(reader("SCR9    ", "000002", 3, kept + "001" + blank + "002"), 0);
    ASSERT_EQ(reader("SCR2    ", "000003", 2, blank + "002" + blank + "003"), 0);
    ASSERT_EQ(reader("READERA ", "000004", 4, kept + "001" + blank + "002"), 0);
    for (const char* d : {"BANKDEFF", "OLDBANKX", "BANKGB2L"}) {
        dest_tab1_s dest{};
        std::memcpy(dest.dest, d, 8);
        std::memcpy(dest.dest_2, d, 8);
        std::memcpy(dest.rdr_nick, "READERA ", 8);
        ASSERT_EQ(insert_dest(&dest), 0) << d;
    }
    use_tab1_s t1{};
    std::memset(t1.stk_kcv, ' ', 8);
    t1.param_text.length = 3;
    std::memcpy(t1.param_text.data, "003", 3);
    ASSERT_EQ(insert_tab1(&t1), 0);

    const std::string scr1List1 = cvList({"BANKDEFF6912CERT0001", "OLDBANKX2001CERT0002"});
    const std::string scr1List2 = cvList({"NEWBANKX6912CERT0003"});
    const std::string scr2List1 = cvList({"BANKGB2L6912CERT0004"});
    struct Case {
        const char* name;
        const char* versionLow;  // or null
        std::string scr2List1, scr2List2;
        const char* table1;      // the version written into ZOV table 1
        const char* message;     // in the diagnosis records of the run
    } cases[] = {
        {"the lowest reader version", nullptr, scr2List1, "3J", "001", "QRX9252I: The BKE version of ZOV table 1 is 003"},
        {"QRX_VERSION_LOW", "000", scr2List1, "3J", "000", "QRX9253I: QRX_VERSION_LOW sets the BKE version to 000"},
        {"an empty list", nullptr, "3J", "3J", "000", "QRX9252I: The BKE version of ZOV table 1 is 000"},
    };
    size_t runs = 0;
    for (const Case& c : cases) {
        ++runs;
        std::filesystem::create_directories(inst.root() + "/scr1");
        std::filesystem::create_directories(inst.root() + "/scr2");
        zibol::test::CardReaderSim scr1(inst.root() + "/scr1", readerTable("000001", scr1List1, scr1List2));
        zibol::test::CardReaderSim scr2(inst.root() + "/scr2", readerTable("000003", c.scr2List1, c.scr2List2));
        ASSERT_FALSE(scr1.device().empty());
        ASSERT_FALSE(scr2.device().empty());
        std::vector<std::string> env = {"QRX_COM1=" + scr1.device(), "QRX_COM2=" + scr2.device(),
                                        "QRX_COM3=" + inst.root() + "/no-such-port"};
        if (c.versionLow) env.push_back(std::string("QRX_VERSION_LOW=") + c.versionLow);
        const size_t seen = diagnosis().size();
        std::filesystem::remove(inst.logDir() + "/USEBTCH.DAT");
        Child batch(RunningInstance::program("usebtch"), {}, env);
        // Asked to stop during its start-up, it ends after the reader
        // processing.
        ASSERT_TRUE(waitUntil([&] { return traceFile().find("start5") != std::string::npos; }, 60s)) << c.name << logs();
        std::string out;
        EXPECT_EQ(running.run("usebstop", {}, &out), 0) << out;
        EXPECT_EQ(exitOf(batch), 0) << c.name;
        EXPECT_EQ(count(logs(), "USEBTCH, normally ended...2 "), runs) << c.name;
        const std::string diag = diagnosis().substr(seen);
        EXPECT_NE(diag.find(c.message), std::string::npos) << c.name << diag;
        // The reader that cannot be reached, and only that one, is reported;
        // its lists stay.
        EXPECT_EQ(count(diag, "QRX9065E"), 1u) << c.name << diag;
        EXPECT_NE(diag.find("SCR9"), std::string::npos) << c.name;
        EXPECT_EQ(diag.find("READERA"), std::string::npos) << c.name;
        EXPECT_EQ(diag.find("QRX9056E"), std::string::npos) << c.name << ": an empty list is no error";

        use_tab1_s back{};
        ASSERT_EQ(get_tab1_1(&back), 0);
        EXPECT_EQ(back.param_text.length, 3) << c.name;
        EXPECT_EQ(std::string(back.param_text.data, 3), c.table1) << c.name;

        rdr_tab1_s r{};
        std::memcpy(r.rdr_name, "SCR1    ", 8);
        ASSERT_EQ(get_rdr_1(&r), 0);
        const std::string data(r.rdr_cv_data, sizeof r.rdr_cv_data);
        // The expired certificate of list 1 is invalidated.
        EXPECT_EQ(data.substr(0, 20), "BANKDEFF6912CERT0001") << c.name;
        EXPECT_EQ(data.substr(20, 20), "TPZINVAL2001CERT0002") << c.name;
        EXPECT_EQ(data.substr(320, 3), "001");
        EXPECT_EQ(data.substr(323, 20), "NEWBANKX6912CERT0003");
        EXPECT_EQ(data.substr(643, 3), "002");
        std::memcpy(r.rdr_name, "SCR9    ", 8);
        ASSERT_EQ(get_rdr_1(&r), 0);
        EXPECT_EQ(std::string(r.rdr_cv_data, 320), kept) << c.name;
        std::memcpy(r.rdr_name, "SCR2    ", 8);
        ASSERT_EQ(get_rdr_1(&r), 0);
        EXPECT_EQ(std::string(r.rdr_cv_data, 320), c.scr2List1 == "3J" ? blank : c.scr2List1) << c.name;
    }
    // The valid certificates of list 1 serve their destinations; an expired
    // one and one of list 2 do not.
    auto nick = [](const char* d) {
        dest_tab1_s dest{};
        std::memcpy(dest.dest, d, 8);
        EXPECT_EQ(get_dest_1(&dest), 0) << d;
        return std::string(dest.rdr_nick, 8);
    };
    EXPECT_EQ(nick("BANKDEFF"), "SCR1    ");
    EXPECT_EQ(nick("BANKGB2L"), "SCR2    ");
    EXPECT_EQ(nick("OLDBANKX"), "READERA ");
    term_use_sql();
}

}  // namespace
