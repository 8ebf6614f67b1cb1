// The outbound sender in a running instance with the ACT held and both queue
// request servers running, against the scripted partner: one message through
// the layers and on to the next queue, an error report of the partner that
// leaves the message in its queue, and the next sender that submits it again
// under the same identifier and number.
#include <sys/wait.h>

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
#include "qmanager/qmgtbuf.h"
#include "qstoredb/qput.h"
#include "qstoredb/qstorecrc.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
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

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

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
    if (int32_t rc = AddASPDef(&e); rc != 0) return "AddASPDef " + std::to_string(rc);
    if (rdx::commitWork() != 0 || rdx::disconnect("QRXCNTRL") != 0) return "commit of the definitions";
    return "";
}

std::string putMessage(const char* queue, const char* text) {
    static int count = 0;
    init_crc();
    EXPECT_EQ(rdx::connect("QRXQMSGC"), 0);
    auto buf = std::make_unique<QMGTBUF>();
    std::snprintf(buf->mrn, sizeof buf->mrn, "HLSEND%010d", ++count);
    std::strcpy(buf->text, text);
    buf->length = static_cast<uint16_t>(std::strlen(text));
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

zibol::test::RunningOptions options() {
    zibol::test::RunningOptions o;
    o.hostLinkServers = true;
    o.processes.push_back({"actholder", zibol::test::kSignOnOnly, helperPath("actholder"), ""});
    o.processes.push_back({"hlsend", zibol::test::kSignOnOnly, HLSEND_PATH, ""});
    o.afterFill = fillDefinitions;
    return o;
}

class SenderTest : public ::testing::Test {
protected:
    // The probe of each connection and the first message are confirmed, the
    // second message is answered with an error report, every later trailer is
    // confirmed.
    static void SetUpTestSuite() { start({"ok", "ok", "ok", "report", "TI0945"}); }
    static void start(const std::vector<std::string>& script) {
        inst = new zibol::test::Instance;
        partner = new Partner(inst->root() + "/peer", script);
        running = new zibol::test::RunningInstance(*inst);
        ASSERT_EQ(running->start(options()), "");
        holder = new Child(helperPath("actholder"), {});
        ASSERT_TRUE(holder->waitForOutput("ACT created", 60s)) << holder->output();
    }
    static void TearDownTestSuite() {
        if (holder) {
            holder->kill(SIGTERM);
            holder->wait(30s);
        }
        delete holder;
        if (running) running->stop();
        delete running;
        delete partner;
        delete inst;
        holder = nullptr;
        running = nullptr;
        partner = nullptr;
        inst = nullptr;
    }
    // Runs a sender for ASPA1 to its end: its exit code, or -1.
    static Child startSender() {
        const char* ipc = std::getenv("QRXD_IPC_DIR");
        return Child(HLSEND_PATH, {"ASPA1", ipc ? ipc : ""});
    }
    static int runSender() {
        Child c = startSender();
        int status = 0;
        if (!c.wait(60s, &status)) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static std::string recordPath() {
        for (const auto& e : std::filesystem::recursive_directory_iterator(inst->root()))
            if (e.path().filename() == "ASPA1.cts") return e.path();
        return "";
    }
    static ctlrec_requestor record() {
        ctlrec_requestor rec{};
        const std::string bytes = slurp(recordPath());
        if (bytes.size() == sizeof rec) std::memcpy(&rec, bytes.data(), sizeof rec);
        return rec;
    }
    static std::string programTrace() { return slurp(inst->logDir() + "/Traces/ZBLLink/qrxzlink.trc"); }

    static zibol::test::Instance* inst;
    static zibol::test::RunningInstance* running;
    static Child* holder;
};
zibol::test::Instance* SenderTest::inst = nullptr;
zibol::test::RunningInstance* SenderTest::running = nullptr;
Child* SenderTest::holder = nullptr;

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
    putMessage("API_IN", "under way");
    Child first = startSender();
    ASSERT_TRUE(zibol::test::waitUntil([] { return partner->text().find("ACTION silent") != std::string::npos; }, 30s))
        << partner->text();
    // A second sender of the ASP ends at once, without an error report.
    EXPECT_EQ(runSender(), 4);
    EXPECT_NE(programTrace().find("8415"), std::string::npos) << programTrace();
    EXPECT_EQ(running->diagnosis().find("QRX8703E"), std::string::npos) << running->diagnosis();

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
    const std::string diag = running->diagnosis();
    EXPECT_NE(diag.find("QRX4033E"), std::string::npos) << diag;
    EXPECT_NE(diag.find("diagnostic code AS5A00"), std::string::npos) << diag;
    EXPECT_EQ(record().sendState, 1) << "submitted, not confirmed";
}

}  // namespace
