// dtsapc started by the transaction program starter, driven by a partner on
// the same CPI-C calls: connect and echo, a partner that deallocates after its
// last answer, a partner that reports an error while the server receives, the
// termination trailer that deallocates, and the start without arguments.
#include <filesystem>
#include <random>
#include <set>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cpic/cpic.h"
#include "cpicwrap/cpicwrap.h"
#include "dtssegments.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::RunningInstance;
using zibol::test::waitUntil;
using namespace dtstest;

// The user name sits two elements deep in the request, because the server first finds the user
// block in the PDU and then reads the user ID out of that block.
Bytes connectRequest(const std::string& user) {
    return element(0x0100, element(0x1003, element(0xA108, Bytes(user.begin(), user.end()))));
}

// The client end of one conversation, used in the order allocate, connect, then sends and
// receives. When receive returns 0 the turn is with the test, which has to send or deallocate, or
// the server waits on for the next segment until its timeout.
struct DtsPartner {
    QRXSNA sna;
    bool allocate(const char* destination) {
        // Room for an eight-character destination and its terminator; DTSNOARG uses all nine
        // bytes.
        unsigned char dest[9] = {};
        std::snprintf(reinterpret_cast<char*>(dest), sizeof dest, "%s", destination);
        if (sna.cpicInitConv(dest) != 0) return false;
        // With flush the turn passes at once, without a confirmation that the server would have to
        // give first.
        sna.cpicSetPrepRecvType(CM_PREP_TO_RECEIVE_FLUSH);
        return sna.cpicAllocate(20) == 0;
    }
    long send(const Bytes& b, long type = CM_BUFFER_DATA) {
        // The send type stays with the conversation, so it is set before each send; otherwise a
        // plain record sent after one that passed the turn would pass the turn too.
        sna.cpicSetSendType(type);
        long rts = 0;
        return sna.cpicSend(const_cast<unsigned char*>(b.data()), static_cast<long>(b.size()), &rts, 20);
    }
    // The records up to the turn or the end: 0 with the turn, else the code
    // that ended the conversation (a deallocation with confirmation confirmed).
    long receive(std::vector<Bytes>& records) {
        records.clear();
        // The 70000-byte echo takes five receives when its data comes in pieces of 32000: the PDU,
        // three pieces and the trailer. The limit of twenty makes a server that never passes the
        // turn end in -100 and not in an endless loop.
        for (int i = 0; i < 20; ++i) {
            unsigned char buf[32767];
            long dr = 0, len = 0, status = 0, rts = 0;
            long rc = sna.cpicReceive(buf, sizeof buf, &dr, &len, &status, &rts, 20);
            if (rc != 0) return rc;
            // One receive can bring a record together with a status, so the record is kept before
            // the status is allowed to return.
            if (dr != CM_NO_DATA_RECEIVED) records.emplace_back(buf, buf + len);
            if (status == CM_SEND_RECEIVED) return 0;
            // The deallocating side waits for this confirmation. A test sees the same code whether
            // the end came with a request to confirm or without one.
            if (status == CM_CONFIRM_DEALLOC_RECEIVED) {
                sna.cpicConfirmed(20);
                return CM_DEALLOCATED_NORMAL;
            }
        }
        return -100;
    }
    // ASSERT_EQ needs a void function, and a fatal failure returns from this helper only, with the
    // test marked as failed. On success the confirmation and its trailer came as two records and
    // the turn is back with the test.
    void connect() {
        ASSERT_EQ(send(connectRequest("dtsuser")), 0);
        ASSERT_EQ(send(kTurn, CM_SEND_AND_PREP_TO_RECEIVE), 0);
        std::vector<Bytes> r;
        ASSERT_EQ(receive(r), 0);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(get16(r[0], 2), 0x0101u);
        EXPECT_EQ(r[1], kTurn);
    }
};

class DtsApcTest : public zibol::test::InstanceTest {
protected:
    // The steps depend on each other: the table must exist before the starter reads it, the port
    // is known only from the starter's output, and the side information needs that port.
    void SetUp() override {
        const std::string r = inst.root();
        traces = r + "/traces";
        work = r + "/work";
        std::filesystem::create_directories(traces);
        std::filesystem::create_directories(work);
        const std::string table = r + "/tptable";
        // The trailing /3 selects trace level 3. The second entry has no arguments, for the test
        // of the defaults.
        std::ofstream(table) << "DTSAPC dtsapc " << r << "/ipc " << traces << "/3\n"
                             << "DTSNOARG dtsapc\n";
        // The shell changes to the work folder and then replaces itself with the starter through
        // exec, so the SIGTERM of TearDown reaches the starter and not a shell around it. Port 0
        // lets the system choose a free port.
        starter = Child("/bin/sh",
                        {"-c", "cd \"$WORKDIR\" && exec \"$0\" \"$@\"",
                         std::string(std::getenv("QRX_PATH")) + "/bin/cpictpst", "-p", "0", "-t", table},
                        {"WORKDIR=" + work});
        ASSERT_TRUE(starter.waitForOutput("listening on port ", 10s));
        const std::string out = starter.output();
        const int port = std::atoi(out.substr(out.find("port ") + 5).c_str());
        sideInfo = r + "/sideinfo";
        std::ofstream(sideInfo) << "LOCAL_LU NETB.BRANCH7\n"
                                << "DTSAPC 127.0.0.1 " << port << " DTSAPC\n"
                                << "DTSNOARG 127.0.0.1 " << port << " DTSNOARG\n";
        // The partner's CPI-C calls run in the test process, so the variable is set here and not
        // only for the child.
        setenv("QRX_CPIC_SIDEINFO", sideInfo.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("QRX_CPIC_SIDEINFO");
        // TearDown also runs after a fatal failure in SetUp, when the starter may not be running.
        if (starter.started()) {
            starter.kill(SIGTERM);
            starter.wait(10s);
        }
    }
    std::string traceText() { return traceFolderText(traces); }
    // The server writes this line after the error report and the disconnect, so their trace lines
    // are already there. The whole folder is searched, so it fits a test with one conversation: an
    // earlier one would satisfy it at once.
    bool waitEnded() {
        return waitUntil([&] { return traceText().find("about to terminate") != std::string::npos; }, 20s);
    }
    Child starter;
    std::string traces, work, sideInfo;
};

TEST_F(DtsApcTest, EchoAndANormalDeallocationEndWithoutAnErrorReport) {
    DtsPartner p;
    ASSERT_TRUE(p.allocate("DTSAPC"));
    p.connect();
    Bytes data(70000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 13);
    // The announcement goes first, then the data in records of 32000, 32000 and 6000 bytes, then
    // the trailer with the turn, which the server needs before it may answer.
    ASSERT_EQ(p.send(adPdu(70000)), 0);
    for (size_t at = 0; at < data.size(); at += 32000)
        ASSERT_EQ(p.send(Bytes(data.begin() + at, data.begin() + std::min(data.size(), at + 32000))), 0);
    ASSERT_EQ(p.send(kTurn, CM_SEND_AND_PREP_TO_RECEIVE), 0);
    std::vector<Bytes> r;
    ASSERT_EQ(p.receive(r), 0) << traceText();
    ASSERT_GE(r.size(), 3u);
    EXPECT_EQ(get16(r[0], 2), 0x0102u);
    Bytes echoed;
    // The records between the PDU and the trailer are joined, so the check does not depend on how
    // the answer was split.
    for (size_t i = 1; i + 1 < r.size(); ++i) echoed.insert(echoed.end(), r[i].begin(), r[i].end());
    EXPECT_EQ(echoed, data);
    EXPECT_EQ(r.back(), kTurn);
    // The server sees this as a normal deallocation, which sets no RC, so it has nothing to
    // report.
    EXPECT_EQ(p.sna.cpicDeallocate(CM_DEALLOCATE_FLUSH, 10), 0);
    ASSERT_TRUE(waitEnded()) << traceText();
    const std::string t = traceText();
    EXPECT_EQ(t.find("Error information type"), std::string::npos) << t;
    EXPECT_NE(t.find("Disconnect from QKW AS entity"), std::string::npos);
    EXPECT_NE(t.find("Symbolic partner system name is NETB.BRANCH7"), std::string::npos);
    // The trace file takes its name from the part of the partner name after the dot.
    EXPECT_TRUE(std::filesystem::exists(traces + "/BRANCH7.000")) << t;
}

TEST_F(DtsApcTest, PartnerErrorWhileTheServerReceivesAbendsWithoutAnErrorReport) {
    DtsPartner p;
    ASSERT_TRUE(p.allocate("DTSAPC"));
    p.connect();
    long rts = 0;
    // The server is waiting for the next segment. It answers the error with an abend that closes
    // its side, so the later attempt at a report is refused before anything is sent.
    ASSERT_EQ(p.sna.cpicSendError(&rts, 10), 0);
    std::vector<Bytes> r;
    EXPECT_EQ(p.receive(r), CM_DEALLOCATED_ABEND);
    EXPECT_TRUE(r.empty());
    ASSERT_TRUE(waitEnded()) << traceText();
    const std::string t = traceText();
    EXPECT_NE(t.find("Error indicated by partner process"), std::string::npos) << t;
    EXPECT_NE(t.find("Conversation abended"), std::string::npos);
    EXPECT_NE(t.find("Cannot send Error Report PDU"), std::string::npos);
    EXPECT_NE(t.find("Final RC = 98, RS = 22"), std::string::npos);
}

TEST_F(DtsApcTest, TerminationTrailerOfTheServerDeallocates) {
    DtsPartner p;
    ASSERT_TRUE(p.allocate("DTSAPC"));
    // One byte more than DTS_MAX_DATA, so the server refuses the announcement with RC 33 before it
    // reads data. It then drops the trailer record to get the turn for its report.
    p.connect();
    // An AD announcing too much gets the error report and the termination trailer.
    ASSERT_EQ(p.send(adPdu(4194305)), 0);
    ASSERT_EQ(p.send(kTurn, CM_SEND_AND_PREP_TO_RECEIVE), 0);
    std::vector<Bytes> r;
    EXPECT_EQ(p.receive(r), CM_DEALLOCATED_NORMAL) << traceText();
    ASSERT_EQ(r.size(), 2u) << traceText();
    EXPECT_EQ(get16(r[0], 2), 0x0109u);
    // The numbers element starts at byte 4 with a four-byte head; the type follows at 8 and the RC
    // at 12, so its low half is at 14.
    EXPECT_EQ(get16(r[0], 14), 33u);
    EXPECT_EQ(r[1], kEnd);
    ASSERT_TRUE(waitEnded()) << traceText();
    EXPECT_NE(traceText().find("Error Report PDU has been sent"), std::string::npos);
}

TEST_F(DtsApcTest, ARecordInPlaceOfTheTurnIsRefusedInsteadOfWaitedOn) {
    DtsPartner p;
    ASSERT_TRUE(p.allocate("DTSAPC"));
    p.connect();
    // A change-direction trailer that keeps the turn, then more data.
    ASSERT_EQ(p.send(kTurn), 0);
    // The server's receive of 0 bytes, meant to fetch the turn, meets this record and fails with
    // RC 25. The turn sent along with it lets the report go out.
    ASSERT_EQ(p.send(adPdu(4), CM_SEND_AND_PREP_TO_RECEIVE), 0);
    std::vector<Bytes> r;
    EXPECT_EQ(p.receive(r), CM_DEALLOCATED_NORMAL) << traceText();
    ASSERT_EQ(r.size(), 2u) << traceText();
    EXPECT_EQ(get16(r[0], 2), 0x0109u);
    EXPECT_EQ(get16(r[0], 14), 25u);
    EXPECT_EQ(r[1], kEnd);
    ASSERT_TRUE(waitEnded()) << traceText();
    EXPECT_NE(traceText().find("Data received where the partner had to pass the turn"), std::string::npos);
}

TEST_F(DtsApcTest, WithoutArgumentsThereIsNoTrace) {
    DtsPartner p;
    ASSERT_TRUE(p.allocate("DTSNOARG"));
    p.connect();
    // The conversation runs with no arguments at all.
    const std::vector<int> pids = RunningInstance::pidsOf("dtsapc");
    ASSERT_EQ(pids.size(), 1u);
    // The one argument is the program name. The open conversation keeps the process alive while it
    // is examined.
    EXPECT_EQ(RunningInstance::argumentsOf(pids[0]).size(), 1u);
    EXPECT_EQ(p.sna.cpicDeallocate(CM_DEALLOCATE_FLUSH, 10), 0);
    EXPECT_TRUE(waitUntil([] { return RunningInstance::pidsOf("dtsapc").empty(); }, 20s));
    EXPECT_TRUE(std::filesystem::is_empty(traces));
    EXPECT_TRUE(std::filesystem::is_empty(work));
}

TEST_F(DtsApcTest, SeededRandomSegmentsEndWithTheRefusalsOfTheConversation) {
    // A fixed seed gives the same segments in each run, so a failing round can be repeated by its
    // number.
    std::mt19937 random(20261217);
    // RC 57 is missing because it belongs to byte streams, and 54 because the noise has at least
    // one byte and so is never an empty record.
    const std::set<unsigned> refusals = {25, 31, 32, 33, 34, 51, 52, 53, 54, 55, 56, 58, 59};
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        DtsPartner p;
        ASSERT_TRUE(p.allocate("DTSAPC"));
        p.connect();
        Bytes noise(1 + random() % 64);
        for (auto& b : noise) b = static_cast<unsigned char>(random());
        // Even rounds get a matching length and the AD id, so they pass the envelope checks and
        // reach the later ones.
        if (i % 2 == 0 && noise.size() >= 4) {
            noise[0] = static_cast<unsigned char>(noise.size() >> 8);
            noise[1] = static_cast<unsigned char>(noise.size());
            noise[2] = 0x01;
            noise[3] = 0x02;
        }
        ASSERT_EQ(p.send(noise, CM_SEND_AND_PREP_TO_RECEIVE), 0);
        std::vector<Bytes> r;
        long rc = p.receive(r);
        if (rc == 0) {
            // Taken as an AD or an empty status: the conversation goes on; end it.
            EXPECT_EQ(p.sna.cpicDeallocate(CM_DEALLOCATE_FLUSH, 10), 0);
        } else {
            EXPECT_EQ(rc, CM_DEALLOCATED_NORMAL);
            ASSERT_FALSE(r.empty());
            EXPECT_EQ(get16(r[0], 2), 0x0109u);
            EXPECT_TRUE(refusals.count(get16(r[0], 14))) << get16(r[0], 14);
            EXPECT_EQ(r.back(), kEnd);
        }
        // Waiting until the process is gone keeps one round's server out of the next round.
        EXPECT_TRUE(waitUntil([] { return RunningInstance::pidsOf("dtsapc").empty(); }, 20s));
    }
}

}  // namespace
