// The inbound AS interface in a running instance with the ACT held and the
// inbound queue request server running: a test program plays the inbound P1
// processor of a conversation from ASPA1 at NODEA. Its messages reach the
// receive queue of ASPB1 (whose routing copies them into the host link
// control queue) in order, once, or are refused with the sequence error.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ctltabls/btrecords.h"
#include "hlnkcomn/act.h"
#include "hlnkcomn/hldefs.h"
#include "hlnksvc/hlnksvc.h"
#include "loglibry/zaru.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "tcpsetup.h"
#include "testsupport/running.h"
#include "hlnkcomn/pdu.h"
#include "hlnkcomn/probe.h"
#include "hlpeer.h"
#include "qmanager/qmgtbuf.h"
#include "qstoredb/qput.h"
#include "qstoredb/qstorecrc.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::helperPath;

// Zeroes the whole field before copying at most width - 1 characters, so the result is terminated,
// a longer value is cut silently, and nothing of a longer earlier value stays behind. That last
// point matters for the ASP entry in fillDefinitions, which is refilled for several ASPs.
void set(char* field, size_t width, const char* value) {
    std::memset(field, 0, width);
    std::strncpy(field, value, width - 1);
}
// The field must be a char array, since sizeof supplies the width; for a char pointer it would
// give the pointer's size.
#define SET(field, value) set(field, sizeof field, value)

using zibol::test::slurp;

// At namespace scope because fillDefinitions runs as a plain callback without arguments and needs
// the partner's port. SetUpTestSuite creates it before the instance starts, and TearDownTestSuite
// deletes it.
hlnkprot_test::Peer* peer = nullptr;

// Runs inside running->start as its afterFill step. Returns an empty string on success, otherwise
// the name of the step that failed, with its return code where there is one.
std::string fillDefinitions() {
    if (rdx::connect("QRXCNTRL") != 0) return "no connection to QRXCNTRL";
    s_localdef local{};
    SET(local.nodeName, "NODEB");
    if (int32_t rc = PutLocalDef(&local); rc != 0) return "PutLocalDef " + std::to_string(rc);
    // The access lists are filled in after PutLocalDef, so they reach the definitions through the
    // SaveInboundTrace call, which gets the same structure.
    SET(local.msgAccessList, "#");
    SET(local.cmdAccessList, "peer1");
    if (int32_t rc = SaveInboundTrace(&local); rc != 0) return "SaveInboundTrace " + std::to_string(rc);
    ACT_ISC_ENTRY node{};
    SET(node.partnerNode, "NODEA");
    SET(node.hostName, "127.0.0.1");
    // The partner listens on a free port that it reports at its start, so the Peer must exist
    // before this runs.
    node.msgPort = static_cast<uint16_t>(peer->port);
    if (int32_t rc = AddNodeDef(&node); rc != 0) return "AddNodeDef " + std::to_string(rc);
    // One entry serves for all the ASPs: AddASPDef is called with whatever the entry holds at that
    // moment, and a field set for one ASP carries over to the next unless it is overwritten or
    // cleared. ASPB3, for example, differs from ASPB1 in its name alone.
    ACT_ASP_ENTRY e{};
    SET(e.localAsp, "ASPB1");
    SET(e.receiveQueue, "TXIN");
    SET(e.partnerAsp, "ASPA1");
    SET(e.partnerNode, "NODEA");
    e.prefConnection = 2;
    e.autoStart = 1;
    e.transferFormat = 'N';
    e.textEncoding = 'E';
    if (int32_t rc = AddASPDef(&e); rc != 0) return "AddASPDef " + std::to_string(rc);
    // ASPB3 and ASPB4 receive like ASPB1, each with a record of its own.
    for (const char* name : {"ASPB3", "ASPB4"}) {
        SET(e.localAsp, name);
        if (int32_t rc = AddASPDef(&e); rc != 0) return "AddASPDef " + std::to_string(rc);
    }
    // ASPB5 has ROUTER (routed on to REPAIR) as its acknowledgement wait queue;
    // ASPB6 has the security exit of the tests.
    SET(e.localAsp, "ASPB5");
    SET(e.ackWaitQueue, "ROUTER");
    if (int32_t rc = AddASPDef(&e); rc != 0) return "AddASPDef " + std::to_string(rc);
    // Cleared so that ASPB6 and ASPB2 do not inherit ROUTER as their acknowledgement wait queue.
    e.ackWaitQueue[0] = 0;
    SET(e.localAsp, "ASPB6");
    SET(e.securityExit, "secx");
    if (int32_t rc = AddASPDef(&e); rc != 0) return "AddASPDef " + std::to_string(rc);
    // Cleared so that ASPB2, added next, runs without the exit.
    e.securityExit[0] = 0;
    // ASPB2 receives into API_IN, whose routing makes no copy in the control queue.
    SET(e.localAsp, "ASPB2");
    // Changed for the last ASP, so no other one inherits API_IN.
    SET(e.receiveQueue, "API_IN");
    if (int32_t rc = AddASPDef(&e); rc != 0) return "AddASPDef " + std::to_string(rc);
    if (rdx::commitWork() != 0) return "commit of the definitions";
    rdx::disconnect("QRXCNTRL");
    if (rdx::connect("QRXCNTRL") != 0) return "no connection to QRXCNTRL";
    std::string routes = hltcin_test::addRoutes();
    // The routes are committed only if addRoutes reported nothing. A failed commit goes into the
    // same string instead of returning at once, so the disconnect below runs in either case.
    if (routes.empty() && rdx::commitWork() != 0) routes = "commit of the routes";
    rdx::disconnect("QRXCNTRL");
    return routes;
}

using hltcin_test::columnsIn;
using hltcin_test::userLog;

// Puts a message straight into a queue without a conversation, so that a test finds it waiting
// there. Returns the mrn as it stands in the buffer after q_put. The checks are EXPECT and not
// ASSERT because a gtest ASSERT can only be used in a function returning void.
std::string putMessage(const char* queue, const char* text, const char* key3) {
    init_crc();
    EXPECT_EQ(rdx::connect("QRXQMSGC"), 0);
    auto buf = std::make_unique<QMGTBUF>();
    std::strcpy(buf->mrn, "WAITING000000001");
    std::strcpy(buf->text, text);
    buf->length = static_cast<uint16_t>(std::strlen(text));
    std::strcpy(buf->key3, key3);
    EXPECT_EQ(q_put("DOMAIN01", queue, buf.get()), 0);
    EXPECT_EQ(rdx::commitWork(), 0);
    rdx::disconnect("QRXQMSGC");
    return buf->mrn;
}

// The tests share one instance, one ACT holder and one scripted partner. SetUp empties the queues
// and the user log, but the control records, the program trace and the partner's log carry over. A
// test that counts from number 1 therefore needs an ASP into which no earlier test has delivered;
// otherwise it has to begin with an R delivery, as the two tests on ASPB3 do.
class AsInterface : public ::testing::Test {
protected:
    // The order matters: the exits are copied and the partner is up before the instance starts,
    // because the definitions written during the start name the partner's port. The ACT holder
    // comes last, once the definitions are committed, and the tests begin only after it has
    // reported the ACT.
    static void SetUpTestSuite() {
        inst = new zibol::test::Instance;
        // The default user exit sits in the instance's user-exit directory.
        std::filesystem::copy_file(HLUXSMPL_PATH, inst->dataDir() + "/libhluxsmpl.so",
                                   std::filesystem::copy_options::overwrite_existing);
        // The file name matches the exit name "secx" in the definition of ASPB6.
        std::filesystem::copy_file(SECX_PATH, inst->dataDir() + "/libsecx.so",
                                   std::filesystem::copy_options::overwrite_existing);
        // The partner node NODEA is the scripted partner, for the T-probes.
        peer = new hlnkprot_test::Peer(inst->root() + "/peer", {});
        running = new zibol::test::RunningInstance(*inst);
        zibol::test::RunningOptions o;
        o.hostLinkServers = true;
        // Both programs are only registered for sign-on here. The suite starts them itself as
        // child processes: the holder below, and the driver in conversation().
        o.processes.push_back({"actholder", zibol::test::kSignOnOnly, helperPath("actholder"), ""});
        o.processes.push_back({"hlp2idrv", zibol::test::kSignOnOnly, helperPath("hlp2idrv"), ""});
        o.afterFill = fillDefinitions;
        ASSERT_EQ(running->start(o), "");
        holder = new Child(helperPath("actholder"), {});
        ASSERT_TRUE(holder->waitForOutput("ACT created", 60s)) << holder->output();
    }
    static void TearDownTestSuite() {
        // A failed setup can leave holder or running null, hence the checks. The holder is ended
        // and waited for while the instance still runs, and the instance object goes last because
        // running was built on it.
        if (holder) {
            holder->kill(SIGTERM);
            holder->wait(30s);
        }
        delete holder;
        if (running) running->stop();
        delete running;
        delete peer;
        delete inst;
        peer = nullptr;
        holder = nullptr;
        running = nullptr;
        inst = nullptr;
    }
    // One conversation: what the driver printed.
    static std::string conversation(const std::string& asp, const std::vector<std::string>& steps) {
        std::vector<std::string> args = {asp};
        args.insert(args.end(), steps.begin(), steps.end());
        // A new driver process for each call. Variables such as SECX_WARN must be set before the
        // call, since the tests rely on the driver inheriting them, and unset afterwards so that
        // the next conversation starts without them.
        Child c(helperPath("hlp2idrv"), args);
        c.wait(120s);
        return c.output();
    }
    // Searches the whole instance directory for <asp>.ctr and copies its bytes over the structure.
    // If there is no such file, or its size differs from the structure's, the record returned is
    // all zero; a nonzero lastDelivered therefore also proves that the record was found.
    static ctlrec_server record(const std::string& asp) {
        ctlrec_server rec{};
        for (const auto& e : std::filesystem::recursive_directory_iterator(inst->root()))
            if (e.path().filename() == asp + ".ctr") {
                const std::string bytes = slurp(e.path());
                if (bytes.size() == sizeof rec) std::memcpy(&rec, bytes.data(), sizeof rec);
            }
        return rec;
    }
    // The trace of the whole suite so far. A test that looks for its own lines remembers the size
    // first and searches from there.
    static std::string programTrace() { return slurp(inst->logDir() + "/Traces/ZBLLink/qrxzlink.trc"); }
    // The suite's tests run in one process on one instance: each starts with
    // empty queues and user log.
    void SetUp() override {
        ASSERT_NE(running, nullptr);
        ASSERT_EQ(hltcin_test::clearMessages(), "");
        ASSERT_EQ(hltcin_test::clearUserLog(), "");
        // The diagnosis log is not emptied between tests, so its present length is kept and
        // diagnosis() returns what comes after it. This relies on the log only growing: substr
        // throws if the start lies beyond the end.
        diagnosisSeen = running->diagnosis().size();
    }
    // The diagnosis log from the test's start on.
    static std::string diagnosis() { return running->diagnosis().substr(diagnosisSeen); }
    static inline size_t diagnosisSeen = 0;

    static zibol::test::Instance* inst;
    static zibol::test::RunningInstance* running;
    static Child* holder;
};
zibol::test::Instance* AsInterface::inst = nullptr;
zibol::test::RunningInstance* AsInterface::running = nullptr;
Child* AsInterface::holder = nullptr;

// Takes ASPB1 through numbers 1 and 2, a repetition of each, and a gap. It needs ASPB1's record
// untouched, so it has to stay ahead of any other test that delivers to this ASP.
TEST_F(AsInterface, MessagesAreDeliveredInSequenceAndOnce) {
    const std::string out = conversation("ASPB1", {"test", "deliver", "1", "FIRST TEXT", "E", "disconnect"});
    EXPECT_NE(out.find("TEST 0 -"), std::string::npos) << out << programTrace() << diagnosis();
    EXPECT_NE(out.find("DELIVER 0 -"), std::string::npos) << out << programTrace() << diagnosis();
    EXPECT_NE(out.find("DISCONNECT 0 -"), std::string::npos) << out;
    // SPEC_KEY3 is the partner ASP filled up to eight characters with b, followed by the 16
    // characters of the message identifier: ASPA1bbb + 0A1B2C3D12340001.
    EXPECT_EQ(columnsIn("TXOUT", "MSGTEXTLG, MSGTXT1, MSGTXT3, SPEC_KEY3"),
              "FIRST TEXT|NODEA|ASPA1|ASPA1bbb0A1B2C3D12340001\n")
        << "EBCDIC arrives as ASCII";
    EXPECT_EQ(columnsIn("ZLIN", "SPEC_KEY3"), "") << "its copy in the control queue is gone";
    ctlrec_server rec = record("ASPB1");
    EXPECT_EQ(rec.recvState, 0);
    EXPECT_EQ(rec.lastDelivered, 1);
    const std::string ulog = userLog();
    // The blank after the code keeps a longer code that begins with the same characters from
    // matching.
    for (int kind : {68, 40, 90, 69}) EXPECT_NE(ulog.find(std::string(ZaruActionCode(kind)) + " "), std::string::npos) << kind << "\n" << ulog;

    // Number 1 again in a new conversation, as the partner repeats it when its
    // confirmation did not come through: its identifier is the one delivered,
    // so it starts no new MIP and is discarded.
    const std::string again = conversation("ASPB1", {"test", "deliver", "1", "FIRST TEXT", "E", "disconnect"});
    // A repeated message is answered with 0 like a new one. That it was discarded shows only in
    // the unchanged queue and in the warning.
    EXPECT_NE(again.find("DELIVER 0 -"), std::string::npos) << again << diagnosis();
    EXPECT_EQ(columnsIn("TXOUT", "MSGTEXTLG"), "FIRST TEXT\n");
    EXPECT_NE(diagnosis().find("QRX8657W: The message with the sequence number 1 was received before"), std::string::npos)
        << diagnosis();

    // The next number, the same again (discarded) and a gap (refused).
    const std::string more = conversation(
        "ASPB1", {"test", "deliver", "2", "SECOND", "A", "deliver", "2", "AGAIN", "A", "deliver", "5", "GAP", "A", "disconnect"});
    // One string covers the consecutive output lines, so their order is checked too: 2 is taken,
    // the second 2 is discarded with result 0, and 5 is refused because 3 was due.
    EXPECT_NE(more.find("DELIVER 0 -\nDELIVER 0 -\nDC AR2720 from inbound AS processor OZWASI:\nDELIVER 86 AR2720"), std::string::npos) << more << diagnosis();
    EXPECT_EQ(columnsIn("TXOUT", "MSGTEXTLG"), "FIRST TEXT\nSECOND\n");
    const std::string diag = diagnosis();
    EXPECT_NE(diag.find("QRX8657W: The message with the sequence number 2 was received before"), std::string::npos) << diag;
    EXPECT_NE(diag.find("QRX8658E: A message is out of sequence (5 instead 3)."), std::string::npos) << diag;
    // Neither the discarded repetition nor the refused 5 moved the record on.
    EXPECT_EQ(record("ASPB1").lastDelivered, 2);
}

TEST_F(AsInterface, AResetAcceptsAnyNumberAnd9999IsFollowedBy1) {
    const std::string out =
        conversation("ASPB3", {"test", "deliver", "9998", "RESET", "R", "deliver", "9999", "LAST", "A", "deliver", "1",
                               "WRAPPED", "A", "disconnect"});
    EXPECT_NE(out.find("DELIVER 0 -\nDELIVER 0 -\nDELIVER 0 -"), std::string::npos) << out << diagnosis();
    EXPECT_EQ(columnsIn("TXOUT", "MSGTEXTLG").find("RESET\nLAST\nWRAPPED\n") != std::string::npos, true)
        << columnsIn("TXOUT", "MSGTEXTLG");
    // 9998 came in by the reset, 9999 followed it, and the next number after that was 1, not
    // 10000; the record has to show the wrapped value.
    EXPECT_EQ(record("ASPB3").lastDelivered, 1);
    EXPECT_NE(diagnosis().find("QRX8705I"), std::string::npos) << diagnosis();
}

// A SWIFT text is marked with the LT of its basic header, on this link's
// word: tid, which queue management keeps only as the services write it.
TEST_F(AsInterface, ASwiftTextIsMarkedWithTheLtOfItsHeader) {
    // No application header: the routing of the tests copies only a message
    // of no type into the control queue.
    const std::string text = "{1:F01ZIBOLWYBXXXX0000000000}{4:-}";
    // The R lets 4711 in whatever number the earlier test left in the record of ASPB3.
    const std::string out = conversation("ASPB3", {"test", "deliver", "4711", text, "R", "disconnect"});
    EXPECT_NE(out.find("DELIVER 0 -"), std::string::npos) << out << diagnosis();
    const std::string rows = columnsIn("TXOUT", "MSGTID, MSGTEXTLG");
    // The LT address in the header is ZIBOLWYBXXXX. MSGTID holds its first nine characters, the
    // eight of the BIC and the terminal code X, without the branch XXX.
    EXPECT_NE(rows.find("ZIBOLWYBX|" + text + "\n"), std::string::npos) << rows;
}

TEST_F(AsInterface, BodiesTooLongOrBrokenAreRefusedAndAQueueBufferGetsANewIdentity) {
    const size_t before = diagnosis().size();
    const std::string out = conversation(
        "ASPB4", {"test", "qbuf", "1", "BINARY", "Z", "qbuf", "2", "CUT", "C", "big", "2", "disconnect"});
    EXPECT_NE(out.find("DELIVER 0 -\nDC AR2437 from inbound AS processor OZWASI:\nDELIVER 86 AR2437"), std::string::npos) << out << diagnosis();
    const std::string rows =
        columnsIn("TXOUT", "SPEC_KEY3, MSGQUEUE, MSGTID, MSGSENT, MSGTRUID, MSGTRTIM, MSGOK, length(MSGTEXTLG)");
    // The five empty columns between TXOUT and the length are MSGTID, MSGSENT, MSGTRUID, MSGTRTIM
    // and MSGOK.
    EXPECT_NE(rows.find("ASPA1bbb0A1B2C3D12340001|TXOUT||||||8\n"), std::string::npos)
        << "the text kept, the partner's marks cleared\n" << rows;
    EXPECT_EQ(rows.find("PARTNERMRN000001"), std::string::npos);
    EXPECT_EQ(rows.find("CUT"), std::string::npos) << "nothing of the broken buffer is routed";
    // A net text of 28001 bytes (on a new conversation: the refusal ended the last one's step).
    const std::string big = conversation("ASPB4", {"test", "big", "2", "disconnect"});
    EXPECT_NE(big.find("DELIVER 86 AR2337"), std::string::npos) << big;
    // Each conversation's first error: text too long for both.
    const std::string diag = diagnosis().substr(before);
    size_t tooLong = 0;
    for (size_t at = diag.find("QRX8655E: The message text is longer than 28000 bytes."); at != std::string::npos;
         at = diag.find("QRX8655E", at + 1))
        ++tooLong;
    EXPECT_EQ(tooLong, 2u) << diag;
}

TEST_F(AsInterface, ADeliveredStatusReportCompletesTheWaitingMessage) {
    // ROUTER is the acknowledgement wait queue of ASPB5. The key has to be the partner ASP filled
    // up with b plus the identifier that the report names, 0A1B2C3D77770001; this is how the two
    // are matched below.
    putMessage("ROUTER", "sent earlier", "ASPA1bbb0A1B2C3D77770001");
    const std::string out =
        conversation("ASPB5", {"test", "report", "1", "0A1B2C3D77770001", "ACCEPTED BY SWIFT", "disconnect"});
    EXPECT_NE(out.find("DELIVER 0 -"), std::string::npos) << out << programTrace() << diagnosis();
    EXPECT_EQ(columnsIn("ROUTER", "SPEC_KEY3"), "");
    // The completed message has left ROUTER by its routing and carries the text of the report as
    // its acknowledgement.
    EXPECT_EQ(columnsIn("REPAIR", "SPEC_KEY3, MSGTXT1, MSGACK"), "ASPA1bbb0A1B2C3D77770001|NODEA|ACCEPTED BY SWIFT\n");
    EXPECT_NE(userLog().find(std::string(ZaruActionCode(42)) + " "), std::string::npos) << userLog();
    // A status report uses up a sequence number just as a message does, which is why its
    // repetition below is recognised as number 1.
    EXPECT_EQ(record("ASPB5").lastDelivered, 1);

    // The same report again in a new conversation (its confirmation was lost):
    // discarded, not taken for a report that finds no message.
    const std::string again =
        conversation("ASPB5", {"test", "report", "1", "0A1B2C3D77770001", "ACCEPTED BY SWIFT", "disconnect"});
    EXPECT_NE(again.find("DELIVER 0 -"), std::string::npos) << again << diagnosis();
    EXPECT_EQ(diagnosis().find("QRX8664W"), std::string::npos) << diagnosis();
    EXPECT_NE(diagnosis().find("QRX8657W: The message with the sequence number 1 was received before"), std::string::npos)
        << diagnosis();
}

TEST_F(AsInterface, TheSecurityExitMarksTheMessage) {
    // Makes secx return result 4 on its function 7. The warning does not stop the delivery: the
    // driver still gets 0, and the message is marked AUTH_ERR instead of AUTH_OK.
    setenv("SECX_WARN", "7", 1);
    const std::string warned = conversation("ASPB6", {"test", "deliver", "1", "WARNED", "A", "disconnect"});
    unsetenv("SECX_WARN");
    const std::string checked = conversation("ASPB6", {"test", "deliver", "2", "CHECKED", "A", "disconnect"});
    EXPECT_NE(warned.find("DELIVER 0 -"), std::string::npos) << warned << diagnosis();
    EXPECT_NE(checked.find("DELIVER 0 -"), std::string::npos) << checked;
    EXPECT_EQ(columnsIn("TXOUT", "MSGTEXTLG, MSGOK"), "WARNED|AUTH_ERR\nCHECKED|AUTH_OK\n");
    EXPECT_NE(diagnosis().find("QRX8740W: The security exit of the ASP ASPB6 warned"), std::string::npos)
        << diagnosis();
}

TEST_F(AsInterface, AnRProbeGetsATProbeAfterTheTestAndAfterTheDisconnect) {
    const std::string out = conversation("ASPB1", {"test", "R", "disconnect"});
    EXPECT_NE(out.find("TEST 0 -\nDISCONNECT 0 -"), std::string::npos) << out << diagnosis();
    // An END followed by a new CONNECTED shows that the partner has finished one connection and
    // accepted another. Without this wait the log could be read before the second probe arrived.
    ASSERT_TRUE(peer->holds("END\nCONNECTED")) << peer->text();
    const std::string t = peer->text();
    size_t probes = 0;
    // Counts over the partner's whole log, which SetUp does not empty. A test placed before this
    // one must therefore not cause a T-probe; the C-probe test, which does, comes later.
    for (size_t at = t.find("B004E3 PROBE"); at != std::string::npos; at = t.find("B004E3 PROBE", at + 1)) ++probes;
    EXPECT_EQ(probes, 2u) << t;
}

TEST_F(AsInterface, AfterTheActEndedNothingIsDelivered) {
    const size_t before = diagnosis().size();
    // The ACT is restored within the same conversation, before the disconnect, because the later
    // tests use the same ACT.
    const std::string out =
        conversation("ASPB1", {"test", "endact", "deliver", "1", "LATE", "A", "restoreact", "disconnect"});
    EXPECT_NE(out.find("DELIVER 86 AR0500"), std::string::npos) << out;
    EXPECT_NE(out.find("DC AR0500 from inbound AS processor OZWASI:\n"), std::string::npos) << out;
    EXPECT_NE(diagnosis().substr(before).find("QRX8602E"), std::string::npos) << diagnosis().substr(before);
    EXPECT_EQ(columnsIn("TXOUT", "MSGTEXTLG"), "");
    EXPECT_EQ(record("ASPB1").recvState, 0);
}

// The disconnect of a conversation whose ACT ended meanwhile still detaches
// it from the inbound queue request server.
TEST_F(AsInterface, ADisconnectAfterTheActEndedStillDetachesFromTheServer) {
    const size_t before = programTrace().size();
    // Here restoreact comes after the disconnect, so the disconnect itself has to manage without
    // the ACT.
    const std::string out = conversation("ASPB1", {"test", "endact", "disconnect", "restoreact"});
    EXPECT_NE(out.find("TEST 0 -"), std::string::npos) << out;
    // The detach line may reach the trace after the driver has ended, so it is polled for up to 10
    // seconds, and only in the part written since the test began.
    EXPECT_TRUE(zibol::test::waitUntil(
        [&] {
            return programTrace().substr(before).find("ozwosrequestorsegment.ASPB1 detached, 0 attached clients") !=
                   std::string::npos;
        },
        10s))
        << out << programTrace().substr(before);
}

TEST_F(AsInterface, KickAndHoldCommandsOfAnAdmittedUser) {
    // Two conversations in one driver process. After H the flags show hold=1 and start=0; after K
    // start is 1 as well, and the hold is still set. The user is admitted through the
    // cmdAccessList set in fillDefinitions.
    const std::string out = conversation("ASPB1", {"test", "H", "flags", "disconnect", "test", "K", "disconnect", "flags"});
    EXPECT_NE(out.find("FLAGS hold=1 disabled=0 start=0"), std::string::npos) << out;
    EXPECT_NE(out.find("FLAGS hold=1 disabled=0 start=1"), std::string::npos) << out;
}

TEST_F(AsInterface, WithoutTheCopyInTheControlQueueTheDeliveryFails) {
    const size_t before = diagnosis().size();
    // ASPB2 receives into API_IN, whose routing puts nothing into ZLIN, so the delivery has to
    // come back as an error and not as a success.
    const std::string out =
        conversation("ASPB2", {"test", "deliver", "1", "NO COPY", "E", "deliver", "2", "AGAIN", "A", "disconnect"});
    EXPECT_NE(out.find("DELIVER 86 AR213B"), std::string::npos) << out << programTrace() << diagnosis();
    // The diagnosis texts of an error, once per process.
    const std::string diag = diagnosis();
    size_t n = 0;
    for (size_t at = diag.find("QRX8704E"); at != std::string::npos; at = diag.find("QRX8704E", at + 1)) ++n;
    EXPECT_EQ(n, 1u) << diag;
    EXPECT_NE(diag.find("QRX8100I: Diagnostic code AR213B"), std::string::npos) << diag;
    EXPECT_NE(out.find("DC AR213B from inbound AS processor OZWASI:\n"), std::string::npos) << out;
    EXPECT_NE(diag.substr(before).find("QRX8659E: The message was not routed into the control queue ZLIN"),
              std::string::npos)
        << diag.substr(before);
}

TEST_F(AsInterface, ACProbeIsTakenOnlyFromTheAuthenticatedNodeAndAnAdmittedUser) {
    // Both C-probes run in one conversation from NODEA. The one naming NODEX is refused and leaves
    // the printed CSI empty; the one naming NODEA is accepted and sets newuser.
    const std::string out = conversation(
        "ASPB1", {"cprobe", "NODEX", "intruder", "secret1", "cprobe", "NODEA", "newuser", "secret2", "disconnect"});
    EXPECT_NE(out.find("CPROBE 60 HR3C00\nCSI \n"), std::string::npos) << "another node than the conversation's\n" << out;
    EXPECT_NE(out.find("CPROBE 0 -\nCSI newuser"), std::string::npos) << out << programTrace() << diagnosis();
    ASSERT_TRUE(peer->holds("0005B004E3")) << "a T-probe for the new security\n" << peer->text();
    EXPECT_NE(userLog().find("conversation security of node NODEA changed to user newuser by peer1"), std::string::npos)
        << userLog();
    ASSERT_EQ(rdx::connect("QRXCNTRL"), 0);
    ACT_ISC_ENTRY node{};
    std::strcpy(node.partnerNode, "NODEA");
    // Reads the node back from the database on a connection of the test's own, which shows that
    // the new user was stored and not just taken over into the ACT.
    EXPECT_EQ(GetNodeDef(&node, "NODEA"), 0);
    rdx::disconnect("QRXCNTRL");
    EXPECT_STREQ(node.csi[0].userId, "newuser") << "saved in the node definition";
}

TEST_F(AsInterface, ASecondConversationForTheAspIsRefusedAfterItsWaits) {
    // The first conversation stops at its pause step and so keeps the ASP occupied. Waiting for
    // PAUSED makes sure that it got there before the second one starts.
    Child first(helperPath("hlp2idrv"), {"ASPB1", "test", "pause", "disconnect"});
    ASSERT_TRUE(first.waitForOutput("PAUSED", 60s)) << first.output();
    // The second's three tries at the segment, 2 s apart in the product, 100 ms apart here.
    setenv("QRX_OZWASI_RETRY_MS", "100", 1);
    const std::string second = conversation("ASPB1", {"test", "disconnect"});
    unsetenv("QRX_OZWASI_RETRY_MS");
    // Releases the first conversation only after the second has given up. Its clean disconnect,
    // checked last, shows that the refused attempt did not disturb it.
    first.send("go");
    first.wait(60s);
    EXPECT_NE(second.find("TEST 85 AR0C00"), std::string::npos) << second;
    EXPECT_NE(diagnosis().find("QRX8716E"), std::string::npos) << diagnosis();
    EXPECT_NE(diagnosis().find("QRX8603E: Another conversation for the ASP ASPB1 is active"), std::string::npos)
        << programTrace();
    EXPECT_NE(first.output().find("DISCONNECT 0 -"), std::string::npos) << first.output();
}

}  // namespace
