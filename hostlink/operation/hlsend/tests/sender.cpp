// The outbound sender in a running instance with the ACT held and both queue
// request servers running, against the scripted partner: one message through
// the layers and on to the next queue, an error report of the partner that
// leaves the message in its queue, and the next sender that submits it again
// under the same identifier and number.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "hlnkcomn/act.h"
#include "hlnkcomn/hldefs.h"
#include "hlnksvc/hlnksvc.h"
#include "loglibry/zaru.h"
#include "qmanager/qmgtbuf.h"
#include "qstoredb/qput.h"
#include "qstoredb/qstorecrc.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "tcpsetup.h"
#include "testsupport/running.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::helperPath;

void set(char* field, size_t width, const char* value) {
    std::memset(field, 0, width);
    std::strncpy(field, value, width - 1);
}
#define SET(field, value) set(field, sizeof field, value)

using zibol::test::slurp;

// The partner with the script of the suite (see hlpeer).
struct Partner {
    Partner(const std::string& dir, std::vector<std::string> script) : log(dir + "/peer.log") {
        std::filesystem::create_directories(dir);
        script.insert(script.begin(), log);
        child = Child(helperPath("hlpeer"), script);
        EXPECT_TRUE(child.waitForOutput("port ", 10s)) << child.output();
        port = std::atoi(child.output().c_str() + child.output().find("port ") + 5);
    }
    std::string text() const { return slurp(log); }
    std::string log;
    Child child;
    int port = 0;
};

Partner* partner = nullptr;

// ASPA1 sends from API_IN (routed on to API_OUT) to ASPB1 at NODEB, the partner.
std::string fillDefinitions() {
    if (rdx::connect("QRXCNTRL") != 0) return "no connection to QRXCNTRL";
    s_localdef local{};
    SET(local.nodeName, "NODEA");
    if (int32_t rc = PutLocalDef(&local); rc != 0) return "PutLocalDef " + std::to_string(rc);
    ACT_ISC_ENTRY node{};
    SET(node.partnerNode, "NODEB");
    SET(node.hostName, "127.0.0.1");
    node.msgPort = static_cast<uint16_t>(partner->port);
    if (int32_t rc = AddNodeDef(&node); rc != 0) return "AddNodeDef " + std::to_string(rc);
    ACT_ASP_ENTRY e{};
    SET(e.localAsp, "ASPA1");
    SET(e.sendQueue[0], "API_IN");
    SET(e.partnerAsp, "ASPB1");
    SET(e.partnerNode, "NODEB");
    e.prefConnection = 2;
    e.autoStart = 1;
    e.transferFormat = 'N';
    e.textEncoding = 'A';
    e.userExitFlag1 = 1;
    SET(e.alarmName, "ZLALARM1");
    if (int32_t rc = AddASPDef(&e); rc != 0) return "AddASPDef " + std::to_string(rc);
    // ASPA2 sends from ROUTER (routed on to REPAIR) through the test exit, and
    // is put into hold when its sender ends.
    ACT_ASP_ENTRY t = e;
    SET(t.localAsp, "ASPA2");
    SET(t.sendQueue[0], "ROUTER");
    SET(t.applExit, "hluxtest");
    t.autoStart = 0;
    t.alarmName[0] = 0;
    if (int32_t rc = AddASPDef(&t); rc != 0) return "AddASPDef " + std::to_string(rc);
    // ASPA3 sends from SWIN (routed on to ROUTER, its acknowledgement wait
    // queue, and from there to REPAIR) with the default exit.
    ACT_ASP_ENTRY w = e;
    SET(w.localAsp, "ASPA3");
    SET(w.sendQueue[0], "SWIN");
    SET(w.ackWaitQueue, "ROUTER");
    SET(w.alarmName, "ZLALARM3");
    if (int32_t rc = AddASPDef(&w); rc != 0) return "AddASPDef " + std::to_string(rc);
    // ASPA4 waits for its reports in ROUTER as ASPA3 does, through the test exit.
    ACT_ASP_ENTRY x = w;
    SET(x.localAsp, "ASPA4");
    SET(x.applExit, "hluxtest");
    x.autoStart = 0;
    x.alarmName[0] = 0;
    if (int32_t rc = AddASPDef(&x); rc != 0) return "AddASPDef " + std::to_string(rc);
    if (rdx::commitWork() != 0 || rdx::disconnect("QRXCNTRL") != 0) return "commit of the definitions";
    return "";
}

std::string putMessage(const char* queue, const char* text, const char* ack = "", int16_t netw = 0,
                       const char* key3 = "") {
    static int count = 0;
    init_crc();
    EXPECT_EQ(rdx::connect("QRXQMSGC"), 0);
    auto buf = std::make_unique<QMGTBUF>();
    std::snprintf(buf->mrn, sizeof buf->mrn, "HLSEND%010d", ++count);
    std::strcpy(buf->text, text);
    buf->length = static_cast<uint16_t>(std::strlen(text));
    std::strcpy(buf->ack, ack);
    std::strcpy(buf->key3, key3);
    buf->netw = netw;
    EXPECT_EQ(q_put("DOMAIN01", queue, buf.get()), 0);
    EXPECT_EQ(rdx::commitWork(), 0);
    rdx::disconnect("QRXQMSGC");
    return buf->mrn;
}

// The key3 values of the messages in the queue, one a line.
std::string keysIn(const char* queue) {
    EXPECT_EQ(rdx::connect("QRXQMSGC"), 0);
    rdx::Statement st("SELECT SPEC_KEY3 FROM QRXQTAB1 WHERE MSGQUEUE = ? ORDER BY PRIM_KEY");
    std::string keys;
    if (st.bindVarchar(1, queue).open() == 0)
        for (std::string k; st.fetch() == 0 && st.columnText(1, &k) == 0;) keys += k + "\n";
    rdx::disconnect("QRXQMSGC");
    return keys;
}

using hltcin_test::columnsIn;
using hltcin_test::userLog;

// The sending state of the ASP's entry in the ACT.
std::string aspState(const std::string& asp, const std::string& how = "-show") {
    Child c(helperPath("hlcorrel"), {how, asp});
    c.wait(60s);
    return c.output();
}

// Runs the inbound correlation of a status report: what it printed.
std::string correlate(const std::string& asp, const std::string& iam, const std::string& ack) {
    Child c(helperPath("hlcorrel"), {asp, iam, ack});
    c.wait(60s);
    return c.output();
}

zibol::test::RunningOptions options() {
    zibol::test::RunningOptions o;
    o.hostLinkServers = true;
    o.processes.push_back({"actholder", zibol::test::kSignOnOnly, helperPath("actholder"), ""});
    o.processes.push_back({"hlsend", zibol::test::kSignOnOnly, HLSEND_PATH, ""});
    o.processes.push_back({"hlcorrel", zibol::test::kSignOnOnly, helperPath("hlcorrel"), ""});
    o.afterFill = fillDefinitions;
    return o;
}

// The node's port in the definitions: that of the suite's partner.
std::string pointNodeAtPartner() {
    if (rdx::connect("QRXCNTRL") != 0) return "no connection to QRXCNTRL";
    ACT_ISC_ENTRY node{};
    if (int32_t rc = GetNodeDef(&node, "NODEB"); rc != 0) return "GetNodeDef " + std::to_string(rc);
    node.msgPort = static_cast<uint16_t>(partner->port);
    if (int32_t rc = UpdateNodeDef(&node); rc != 0) return "UpdateNodeDef " + std::to_string(rc);
    if (rdx::commitWork() != 0 || rdx::disconnect("QRXCNTRL") != 0) return "commit of the node's port";
    return "";
}

class SenderTest : public ::testing::Test {
protected:
    // The probe of each connection and the first message are confirmed, the
    // second message is answered with an error report, every later trailer is
    // confirmed.
    static void SetUpTestSuite() { start({"ok", "ok", "ok", "report", "TI0945"}); }
    // The suites share one running instance, started by the first: each has
    // a partner of its own that plays its script, the node's port set to it,
    // an ACT made anew from the definitions, and no senders' records of the
    // suite before.
    static void start(const std::vector<std::string>& script) {
        if (running == nullptr) {
            inst = new zibol::test::Instance;
            // The user exits sit in the instance's user-exit directory.
            for (const char* module : {HLUXSMPL_PATH, HLUXTEST_PATH})
                std::filesystem::copy_file(module,
                                           inst->dataDir() + "/" + std::filesystem::path(module).filename().string(),
                                           std::filesystem::copy_options::overwrite_existing);
            partner = new Partner(inst->root() + "/peer", script);
            running = new zibol::test::RunningInstance(*inst);
            ASSERT_EQ(running->start(options()), "");
        } else {
            static int suites = 0;
            delete partner;
            partner = new Partner(inst->root() + "/peer" + std::to_string(++suites), script);
            ASSERT_EQ(pointNodeAtPartner(), "");
            std::vector<std::filesystem::path> records;
            for (const auto& e : std::filesystem::recursive_directory_iterator(inst->root()))
                if (e.path().extension() == ".cts") records.push_back(e.path());
            for (const auto& r : records) std::filesystem::remove(r);
        }
        holder = new Child(helperPath("actholder"), {});
        ASSERT_TRUE(holder->waitForOutput("ACT created", 60s)) << holder->output();
    }
    static void TearDownTestSuite() {
        if (holder) {
            holder->kill(SIGTERM);
            holder->wait(30s);
        }
        delete holder;
        holder = nullptr;
    }
public:
    // The instance's end, behind the last suite.
    struct End : ::testing::Environment {
        void TearDown() override {
            if (running) running->stop();
            delete running;
            delete partner;
            delete inst;
            running = nullptr;
            partner = nullptr;
            inst = nullptr;
        }
    };

protected:
    // The suites' tests run in one process, on the instance they share, whose
    // partner plays the suite's script in the tests' order; each test starts
    // with empty queues and user log.
    void SetUp() override {
        ASSERT_NE(running, nullptr);
        ASSERT_EQ(hltcin_test::clearMessages(), "");
        ASSERT_EQ(hltcin_test::clearUserLog(), "");
    }
    // Runs a sender for ASPA1 to its end: its exit code, or -1.
    static Child startSender(const char* asp = "ASPA1") {
        const char* ipc = std::getenv("QRXD_IPC_DIR");
        return Child(HLSEND_PATH, {asp, ipc ? ipc : ""});
    }
    static int runSender(const char* asp = "ASPA1") {
        Child c = startSender(asp);
        int status = 0;
        if (!c.wait(60s, &status)) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static std::string recordPath(const std::string& asp = "ASPA1") {
        for (const auto& e : std::filesystem::recursive_directory_iterator(inst->root()))
            if (e.path().filename() == asp + ".cts") return e.path();
        return "";
    }
    static ctlrec_requestor record(const std::string& asp = "ASPA1") {
        ctlrec_requestor rec{};
        const std::string bytes = slurp(recordPath(asp));
        if (bytes.size() == sizeof rec) std::memcpy(&rec, bytes.data(), sizeof rec);
        return rec;
    }
    static bool waitUserLog(const std::string& text) {
        return zibol::test::waitUntil([&] { return userLog().find(text) != std::string::npos; }, 30s);
    }
    static std::string action(int kind) { return ZaruActionCode(kind); }
    static std::string programTrace() { return slurp(inst->logDir() + "/Traces/ZBLLink/qrxzlink.trc"); }

    static zibol::test::Instance* inst;
    static zibol::test::RunningInstance* running;
    static Child* holder;
};
zibol::test::Instance* SenderTest::inst = nullptr;
zibol::test::RunningInstance* SenderTest::running = nullptr;
Child* SenderTest::holder = nullptr;
::testing::Environment* const instanceEnd = ::testing::AddGlobalTestEnvironment(new SenderTest::End);

TEST_F(SenderTest, MessagesReachThePartnerAndAreRoutedOnOnlyAfterTheirConfirmation) {
    putMessage("API_IN", "first message");
    ASSERT_EQ(keysIn("API_IN"), "\n");
    ASSERT_EQ(runSender(), 0) << programTrace() << running->diagnosis();
    const std::string peer = partner->text();
    EXPECT_NE(peer.find("PROBE"), std::string::npos) << peer;
    EXPECT_NE(peer.find("ENVELOPE"), std::string::npos) << peer;
    ASSERT_NE(peer.find("HEADING"), std::string::npos) << peer << programTrace();
    EXPECT_NE(peer.find("BODY 13"), std::string::npos) << peer;
    std::string keys = keysIn("API_OUT");
    EXPECT_EQ(keys.substr(0, 8), "ASPB1bbb") << keys;
    EXPECT_EQ(keysIn("API_IN"), "");
    ctlrec_requestor rec = record();
    EXPECT_EQ(rec.sendState, 0);
    EXPECT_EQ(rec.lastConfirmed, 1);
    EXPECT_EQ(rec.current, 1);
    EXPECT_EQ(rec.mrn[0], 0);
    ASSERT_TRUE(waitUserLog(action(69) + " ")) << userLog();
    const std::string ulog = userLog();
    for (int kind : {68, 39, 90, 69}) EXPECT_NE(ulog.find(action(kind) + " "), std::string::npos) << kind << "\n" << ulog;

    // An error report of the partner: the message stays free in its queue,
    // the next sender submits it again under the same identifier and number.
    const std::string mrn = putMessage("API_IN", "second message");
    EXPECT_EQ(runSender(), 8);
    EXPECT_EQ(keysIn("API_IN").size(), 1u) << "still in its send queue, free (no key written back)";
    rec = record();
    EXPECT_EQ(rec.sendState, 1);
    EXPECT_EQ(rec.current, 2);
    EXPECT_EQ(std::string(rec.mrn), mrn);
    const std::string iam = rec.iam;
    const std::string diag = running->diagnosis();
    EXPECT_NE(diag.find("partner (SC=9)"), std::string::npos) << diag;
    EXPECT_NE(diag.find("TI0945"), std::string::npos) << diag;
    EXPECT_NE(diag.find("QRX8100I: Diagnostic code TI0945"), std::string::npos) << diag;
    EXPECT_NE(aspState("ASPA1").find("status=9 text=TI0945"), std::string::npos) << aspState("ASPA1");

    ASSERT_EQ(runSender(), 0) << programTrace() << running->diagnosis();
    rec = record();
    EXPECT_EQ(rec.sendState, 0);
    EXPECT_EQ(rec.lastConfirmed, 2);
    EXPECT_EQ(rec.current, 2);
    keys = keysIn("API_OUT");
    EXPECT_NE(keys.find("ASPB1bbb" + iam.substr(0, 16)), std::string::npos) << keys << " " << iam;
    EXPECT_EQ(keysIn("API_IN"), "");
}

TEST_F(SenderTest, AControlFileWithAWrongCrcEndsTheSenderBeforeItSends) {
    ASSERT_EQ(runSender(), 0) << "nothing to send; the control file is created";
    const std::string path = recordPath();
    ASSERT_NE(path, "");
    std::string bytes = slurp(path);
    ASSERT_EQ(bytes.size(), sizeof(ctlrec_requestor));
    bytes[4] ^= 1;  // the send state
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    const size_t before = partner->text().size();
    putMessage("API_IN", "not sent");
    EXPECT_EQ(runSender(), 8);
    EXPECT_EQ(partner->text().size(), before) << "no connection";
    const std::string diag = running->diagnosis();
    EXPECT_NE(diag.find("QRX8677E: The control file ASPA1.cts failed its CRC check."), std::string::npos) << diag;
    EXPECT_EQ(keysIn("API_IN"), "\n");
    EXPECT_EQ(slurp(path), bytes) << "left as it was found";
}

TEST_F(SenderTest, AMessageHeldBackByTheExitIsRoutedOnUnsentAndCountedAsSent) {
    // Without automatic start the ASP begins in hold.
    EXPECT_NE(aspState("ASPA2").find("hold=1"), std::string::npos) << aspState("ASPA2");
    ASSERT_NE(aspState("ASPA2", "-release").find("hold=0"), std::string::npos);
    const size_t before = partner->text().size();
    const std::string mrn = putMessage("ROUTER", "hold this one");
    ASSERT_EQ(runSender("ASPA2"), 0) << programTrace() << running->diagnosis();
    EXPECT_EQ(keysIn("ROUTER"), "");
    EXPECT_EQ(keysIn("REPAIR"), "\n") << "routed on, its key not changed";
    EXPECT_EQ(partner->text().substr(before).find("HEADING"), std::string::npos) << partner->text().substr(before);
    EXPECT_TRUE(waitUserLog(mrn)) << userLog();
    const std::string ulog = userLog();
    const size_t at = ulog.find(action(51) + " " + mrn);
    ASSERT_NE(at, std::string::npos) << ulog;
    const std::string line = ulog.substr(at, ulog.find('\n', at) - at);
    const std::string note = " Application user exit prevents sending of message";
    EXPECT_EQ(line.substr(line.size() - note.size()), note) << line;
    const ctlrec_requestor rec = record("ASPA2");
    EXPECT_EQ(rec.sendState, 0);
    EXPECT_EQ(rec.current, 0) << "no number of its own";
    EXPECT_EQ(rec.lastConfirmed, rec.current);
    EXPECT_TRUE(waitUserLog(action(90) + " ")) << ulog;
    EXPECT_NE(aspState("ASPA2").find("hold=1 active=0"), std::string::npos) << "no automatic start: in hold after the end\n"
                                                                           << aspState("ASPA2");
    EXPECT_NE(programTrace().find("ASPB1 ASPA2 1"), std::string::npos) << "one message counted as sent\n"
                                                                        << programTrace();
}

TEST_F(SenderTest, TheDefaultExitSendsAnAcknowledgedSwiftInputMessageAsAStatusReport) {
    // The control file that an earlier test spoiled starts anew.
    std::filesystem::remove(recordPath());
    const size_t before = partner->text().size();
    const char* swift = "{1:F01BANKBEBBAXXX0000123456}{2:I103BANKDEFFXXXXN}{4:\r\n:20:REF\r\n-}{5:{CHK:123456789ABC}}";
    // A message the partner sent: its key names the partner's identifier,
    // which the report carries back.
    putMessage("API_IN", swift, "{1:F21BANKBEBBAXXX0000123456}{4:{177:2612190930}{451:0}}", 2,
               "ASPB1bbb0A1B2C3D12345678");
    ASSERT_EQ(runSender(), 0) << programTrace() << running->diagnosis();
    const std::string peer = partner->text().substr(before);
    const size_t report = peer.find(" 0112 ");
    ASSERT_NE(report, std::string::npos) << peer;
    EXPECT_EQ(peer.find("HEADING"), std::string::npos) << peer;
    const std::string seg = peer.substr(report, peer.find('\n', report) - report);
    EXPECT_NE(seg.find("00069501F0F0"), std::string::npos) << "receipt return code 00\n" << seg;
    size_t elements = 0;
    for (size_t at = seg.find("9503"); at != std::string::npos; at = seg.find("9503", at + 1)) ++elements;
    EXPECT_GE(elements, 4u) << "ack, basic and application header, one trailer\n" << seg;
    EXPECT_NE(seg.find("00149202F0C1F1C2F2C3F3C4F1F2F3F4F5F6F7F8"), std::string::npos) << "the partner's identifier\n"
                                                                                    << seg;
    EXPECT_NE(keysIn("API_OUT").find("ASPB1bbb"), std::string::npos);
    EXPECT_TRUE(waitUserLog(action(41) + " ")) << userLog();
    EXPECT_EQ(record().sendState, 0);
}

TEST_F(SenderTest, AStatusReportCompletesTheMessageWaitingForIt) {
    putMessage("SWIN", "waits for its report", "", 4);
    ASSERT_EQ(runSender("ASPA3"), 0) << programTrace() << running->diagnosis();
    const std::string key = keysIn("ROUTER");
    ASSERT_EQ(key.substr(0, 8), "ASPB1bbb") << key;
    const std::string iam = key.substr(8, 16);

    EXPECT_NE(correlate("ASPA3", iam, "ACCEPTED BY PARTNER").find("AckCorrelate 0"), std::string::npos)
        << programTrace() << running->diagnosis();
    EXPECT_EQ(keysIn("ROUTER"), "");
    EXPECT_EQ(columnsIn("REPAIR", "SPEC_KEY3, MSGTXT1, MSGACK"), key.substr(0, 24) + "|NODEB|ACCEPTED BY PARTNER\n");
    EXPECT_TRUE(waitUserLog(action(42) + " ")) << userLog();

    // A report for which nothing waits is logged with its data.
    EXPECT_NE(correlate("ASPA3", "0000000000000000", "LOST REPORT").find("AckCorrelate 0"), std::string::npos);
    const std::string diag = running->diagnosis();
    const size_t lost = diag.find("QRX8664W: No sent message waits for the status report of 0000000000000000.");
    ASSERT_NE(lost, std::string::npos) << diag;
    // Its head line names the host link's component and asks for an operator's
    // intervention: the message console shows it.
    const size_t textLine = diag.rfind('\n', lost);
    ASSERT_NE(textLine, std::string::npos) << diag;
    const size_t head = diag.rfind('\n', textLine - 1);
    std::string headLine = diag.substr(head == std::string::npos ? 0 : head + 1, textLine - (head + 1));
    while (!headLine.empty() && (headLine.back() == '\r' || headLine.back() == ' ')) headLine.pop_back();
    EXPECT_NE(headLine.find("ZLINK"), std::string::npos) << headLine;
    EXPECT_EQ(headLine.substr(headLine.size() - 2), "RW") << headLine;
    EXPECT_NE(diag.find("LOST REPORT"), std::string::npos) << diag;

    // An ASP without acknowledgement wait queue.
    EXPECT_NE(correlate("ASPA2", iam, "X").find("AckCorrelate 60"), std::string::npos);
    EXPECT_NE(running->diagnosis().find("QRX8660E"), std::string::npos);
}

// A correlation killed between its read of the waiting message and its route
// leaves the message in the wait queue; the report that the partner sends
// again for want of a confirmation completes it, although every correlation
// reads through the one attachment of the inbound queue request server.
TEST_F(SenderTest, AReportSentAgainAfterACorrelationKilledBeforeItsRouteCompletesTheMessage) {
    const std::string key = "ASPB1bbb0A1B2C3D00000042";
    putMessage("ROUTER", "waits while its correlation dies", "", 4, key.c_str());
    const size_t from = running->diagnosis().size();
    const std::string killed = correlate("ASPA4", key.substr(8), "die in the exit");
    EXPECT_EQ(killed.find("AckCorrelate"), std::string::npos) << killed;
    ASSERT_EQ(keysIn("ROUTER"), key + "\n");

    EXPECT_NE(correlate("ASPA4", key.substr(8), "SENT AGAIN").find("AckCorrelate 0"), std::string::npos)
        << programTrace() << running->diagnosis();
    EXPECT_EQ(keysIn("ROUTER"), "");
    EXPECT_EQ(columnsIn("REPAIR", "SPEC_KEY3, MSGACK, INUSE"), key + "|SENT AGAIN|0\n");
    EXPECT_EQ(running->diagnosis().substr(from).find("QRX8664W"), std::string::npos) << running->diagnosis().substr(from);
}

TEST_F(SenderTest, AWaitingMessageThatFailsItsChecksumIsReadThreeTimesOnly) {
    const std::string mrn = putMessage("ROUTER", "changed outside", "", 4, "ASPB1bbb0A1B2C3D00000099");
    ASSERT_EQ(rdx::connect("QRXQMSGC"), 0);
    rdx::Statement st("UPDATE QRXQTAB1 SET MSGACK = 'changed' WHERE MSGQUEUE = 'ROUTER'");
    ASSERT_EQ(st.execute(), 0);
    ASSERT_EQ(rdx::commitWork(), 0);
    rdx::disconnect("QRXQMSGC");
    // The correlation ends (the store may refuse the row for good after its
    // first failed read, or keep answering with the checksum failure).
    const std::string out = correlate("ASPA3", "0A1B2C3D00000099", "X");
    EXPECT_TRUE(out.find("AckCorrelate 53") != std::string::npos || out.find("AckCorrelate 0") != std::string::npos)
        << out << running->diagnosis();
    const std::string diag = running->diagnosis();
    size_t n = 0;
    for (size_t at = diag.find("QRX8661E: The message"); at != std::string::npos; at = diag.find("QRX8661E: The message", at + 1))
        ++n;
    EXPECT_GE(n, 1u) << diag;
    EXPECT_LE(n, 3u) << diag;
}

// The partner stays silent on the first message: its sender waits for the
// confirmation.
class SenderRestartTest : public SenderTest {
protected:
    static void SetUpTestSuite() { start({"ok", "silent", "ok", "ok", "ok", "silent"}); }
    static size_t silences() {
        const std::string peer = partner->text();
        size_t n = 0;
        for (size_t at = peer.find("ACTION silent"); at != std::string::npos; at = peer.find("ACTION silent", at + 1)) ++n;
        return n;
    }
};

TEST_F(SenderRestartTest, ASenderKilledBeforeTheConfirmationIsFollowedByOneThatSendsTheSameMessageOnce) {
    // The diagnosis log and the trace of this test (the instance served the
    // suites before).
    const size_t from = running->diagnosis().size(), traceFrom = programTrace().size();
    auto diagnosis = [&] { return running->diagnosis().substr(from); };
    auto trace = [&] { return programTrace().substr(std::min(traceFrom, programTrace().size())); };
    putMessage("API_IN", "under way");
    Child first = startSender();
    ASSERT_TRUE(zibol::test::waitUntil([] { return partner->text().find("ACTION silent") != std::string::npos; }, 30s))
        << partner->text();
    // A second sender of the ASP ends at once, without an error report.
    EXPECT_EQ(runSender(), 4);
    EXPECT_NE(trace().find("8415"), std::string::npos) << trace();
    EXPECT_EQ(diagnosis().find("QRX8703E"), std::string::npos) << diagnosis();

    ctlrec_requestor rec = record();
    EXPECT_EQ(rec.sendState, 1);
    const std::string iam = rec.iam;
    first.kill(SIGKILL);
    first.wait(30s);

    ASSERT_EQ(runSender(), 0) << programTrace() << running->diagnosis();
    rec = record();
    EXPECT_EQ(rec.sendState, 0);
    EXPECT_EQ(rec.lastConfirmed, 1);
    EXPECT_EQ(rec.current, 1);
    const std::string keys = keysIn("API_OUT");
    EXPECT_EQ(keys, "ASPB1bbb" + iam.substr(0, 16) + "\n") << "routed exactly once";
    EXPECT_EQ(keysIn("API_IN"), "");
    const std::string peer = partner->text();
    size_t headings = 0;
    for (size_t at = peer.find("HEADING"); at != std::string::npos; at = peer.find("HEADING", at + 1)) ++headings;
    EXPECT_EQ(headings, 2u) << peer;

    // Signal 15 while the sender waits for the partner: state 90, exit code 8.
    putMessage("API_IN", "terminated");
    Child fourth = startSender();
    ASSERT_TRUE(zibol::test::waitUntil([] { return silences() == 2; }, 30s)) << partner->text();
    fourth.kill(SIGTERM);
    int status = 0;
    ASSERT_TRUE(fourth.wait(30s, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 8) << status;
    const std::string diag = diagnosis();
    EXPECT_NE(diag.find("QRX4033E"), std::string::npos) << diag;
    EXPECT_NE(diag.find("diagnostic code AS5A00"), std::string::npos) << diag;
    EXPECT_EQ(record().sendState, 1) << "submitted, not confirmed";
}

// The partner took the message but its confirmation did not come through:
// its status report finds the sender's record still at the submit.
class SenderOvertakenTest : public SenderTest {
protected:
    static void SetUpTestSuite() { start({"ok", "report", "TI0945"}); }
};

TEST_F(SenderOvertakenTest, AStatusReportThatOvertookItsSenderCompletesTheSendersStepFirst) {
    putMessage("SWIN", "overtaken", "", 4);
    EXPECT_EQ(runSender("ASPA3"), 8);
    ctlrec_requestor rec = record("ASPA3");
    ASSERT_EQ(rec.sendState, 1);
    const std::string iam = std::string(rec.iam).substr(0, 16);

    EXPECT_NE(correlate("ASPA3", iam, "OVERTAKING REPORT").find("AckCorrelate 0"), std::string::npos)
        << programTrace() << running->diagnosis();
    rec = record("ASPA3");
    EXPECT_EQ(rec.sendState, 0) << programTrace() << running->diagnosis();
    EXPECT_EQ(rec.lastConfirmed, rec.current);
    EXPECT_EQ(keysIn("SWIN"), "");
    EXPECT_EQ(keysIn("ROUTER"), "");
    EXPECT_EQ(columnsIn("REPAIR", "SPEC_KEY3, MSGTXT1, MSGACK"), "ASPB1bbb" + iam + "|NODEB|OVERTAKING REPORT\n");
}

}  // namespace
