// rapiappc started by the transaction program starter for each conversation,
// driven by a partner on the same CPI-C calls: the first record with the turn,
// calls that put a message, a refused record answered with Send_Error and an
// empty send after which the conversation goes on, a deallocation right after
// the first record, a confirmation that comes with the turn, and what the
// executer learns of the partner.
#include <random>

#include <gtest/gtest.h>

#include "apirun.h"
#include "cpic/cpic.h"
#include "cpicwrap/cpicwrap.h"
#include "rapiclient.h"

namespace {

using namespace std::chrono_literals;
using namespace rapiclient;
using zibol::test::Child;
using zibol::test::RunningInstance;
using zibol::test::waitUntil;

const std::string kHundred =
    "{1:F01BANKDEFFAXXX0000000000}{2:I103BANKUS33XXXXN}{4:\r\n:20:REF1\r\n:32A:010101USD1,\r\n-}"
    "0123456789012XY";

// The allocating side of one conversation.
struct AppcPartner {
    QRXSNA sna;
    bool allocate(const char* user, std::string password = apirun::kApiPw) {
        unsigned char dest[] = "QRXRAPI";
        if (sna.cpicInitConv(dest) != 0) return false;
        if (user) {
            sna.cpicSetConvSecurityType(CM_SECURITY_PROGRAM);
            sna.cpicSetConvSecurityUID(const_cast<char*>(user));
            sna.cpicSetConvSecurityPasswd(password.data());
        }
        return sna.cpicAllocate(20) == 0;
    }
    // Sends one record; with the turn unless another send type is given.
    long send(const Bytes& record, long sendType = CM_SEND_AND_PREP_TO_RECEIVE,
              long prepareType = CM_PREP_TO_RECEIVE_FLUSH) {
        sna.cpicSetPrepRecvType(prepareType);
        sna.cpicSetSendType(sendType);
        long rts = 0;
        return sna.cpicSend(const_cast<unsigned char*>(record.data()), static_cast<long>(record.size()), &rts, 30);
    }
    // Receives until the turn comes back: the first non-zero return code, or 0
    // with the data received in between.
    long receive(Bytes& data, long* records = nullptr) {
        data.clear();
        if (records) *records = 0;
        for (int i = 0; i < 10; ++i) {
            unsigned char buf[32767];
            long dr = 0, len = 0, status = 0, rts = 0;
            long rc = sna.cpicReceive(buf, sizeof buf, &dr, &len, &status, &rts, 30);
            if (rc != 0) return rc;
            if (dr != CM_NO_DATA_RECEIVED) {
                data.insert(data.end(), buf, buf + len);
                if (records) ++*records;
            }
            if (status == CM_SEND_RECEIVED) return 0;
        }
        return -100;
    }
    Bytes roundTrip(const Bytes& record) {
        Bytes reply;
        if (send(record) != 0 || receive(reply) != 0) reply.clear();
        return reply;
    }
};

std::string at(const Bytes& b, size_t offset) {
    if (b.size() <= offset) return "";
    return std::string(reinterpret_cast<const char*>(b.data() + offset),
                       strnlen(reinterpret_cast<const char*>(b.data() + offset), b.size() - offset));
}

class RapiAppcTest : public apirun::ApiTest {
protected:
    void moreOptions(zibol::test::RunningOptions& o) override {
        o.processes.push_back({"qrx4xecu", zibol::test::kSignOnOnly, "", ""});
    }
    void SetUp() override {
        apirun::ApiTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const std::string r = inst.root();
        // The conversation logs of the tests before would answer this one's waits.
        logs = r + "/tpilogs";
        std::filesystem::remove_all(logs);
        std::filesystem::create_directories(logs);
        chmod(logs.c_str(), 0700);
        const std::string table = r + "/tptable";
        std::ofstream(table) << "QRXRAPI rapiappc QRXRAPI " << std::getenv("QRXD_IPC_DIR") << " TS=3 TP=" << logs
                             << "\n";
        std::vector<std::string> env = pamEnv();
        env.push_back("QRX_EVENTLOG_FILE=" + r + "/events");
        starter = Child(std::string(std::getenv("QRX_PATH")) + "/bin/cpictpst", {"-p", "0", "-t", table}, env);
        ASSERT_TRUE(starter.waitForOutput("listening on port ", 10s));
        const std::string out = starter.output();
        const int port = std::atoi(out.substr(out.find("port ") + 5).c_str());
        ASSERT_GT(port, 0);
        sideInfo = r + "/sideinfo";
        std::ofstream(sideInfo) << "LOCAL_LU NETA.HOSTLU1\n"
                                << "QRXRAPI 127.0.0.1 " << port << " QRXRAPI\n";
        setenv("QRX_CPIC_SIDEINFO", sideInfo.c_str(), 1);
    }
    void TearDown() override {
        waitUntil([] { return RunningInstance::pidsOf("rapiappc").empty(); }, 20s);
        if (starter.started()) {
            starter.kill(SIGTERM);
            starter.wait(10s);
        }
        unsetenv("QRX_CPIC_SIDEINFO");
        apirun::ApiTest::TearDown();
    }
    std::string conversationLogs() {
        return apirun::folderText(logs);
    }
    bool waitLog(const std::string& text, std::chrono::milliseconds timeout = 30s) {
        return waitUntil([&] { return conversationLogs().find(text) != std::string::npos; }, timeout);
    }

    Child starter;
    std::string logs, sideInfo;
};

TEST_F(RapiAppcTest, FirstRecordWithTheTurnIsAnsweredAndCallsPutAMessage) {
    Partner a;
    AppcPartner p;
    ASSERT_TRUE(p.allocate("apiuser"));
    const Bytes first = a.first("", "", "RAPPC1");
    Bytes reply;
    long records = 0;
    ASSERT_EQ(p.send(first), 0);
    ASSERT_EQ(p.receive(reply, &records), 0) << conversationLogs();
    EXPECT_EQ(records, 1);
    ASSERT_EQ(reply.size(), first.size()) << conversationLogs();
    EXPECT_EQ(reply[0], 0);
    EXPECT_EQ(reply[1], first.size());
    EXPECT_EQ(at(reply, 4), "CONNECT.Response Data");

    const int before = messages("API_IN");
    Bytes attach = p.roundTrip(a.attach("apiuser", apirun::kApiPw, "API"));
    ASSERT_EQ(attach.size(), 42u) << conversationLogs();
    EXPECT_EQ(a.get16(attach, 38), 0u) << apiTrace();
    ASSERT_EQ(p.roundTrip(a.call(3)).size(), 42u);
    EXPECT_EQ(a.get16(p.roundTrip(a.writeNumber(2, 2)), 38), 0u);
    Bytes added = p.roundTrip(a.add(12, 0x01020304, "API_IN", kHundred));
    ASSERT_GE(added.size(), 42u);
    EXPECT_EQ(a.get16(added, 38), 0u) << apiTrace();
    EXPECT_EQ(messages("API_IN"), before + 1);
    EXPECT_EQ(p.roundTrip(a.call(2)).size(), 42u);
    EXPECT_EQ(p.sna.cpicDeallocate(CM_DEALLOCATE_FLUSH, 10), 0);
    ASSERT_TRUE(waitLog("Successfully disconnected from API server")) << conversationLogs();
    const std::string log = conversationLogs();
    // The executer learns the partner LU's name behind its "." and the
    // conversation's security user.
    EXPECT_NE(log.find("SNA symbolic partner name is HOSTLU1"), std::string::npos) << log;
    EXPECT_NE(log.find("SNA APPC inbound TP name  is QRXRAPI"), std::string::npos);
    EXPECT_NE(log.find("Client user name          is apiuser"), std::string::npos);
    EXPECT_NE(log.find("QRXTPI_int Symbolic partner name is NETA.HOSTLU1, user ID is apiuser"), std::string::npos);
    // The attach's password never shows in the dump.
    EXPECT_EQ(log.find(apirun::kApiPw), std::string::npos);
}

// The allocate's user and password are checked before the program starts,
// and the conversation acts for that account: an attach for another user
// needs his password.
TEST_F(RapiAppcTest, TheAllocatesAccountIsCheckedAndAnAttachForAnotherUserNeedsHisPassword) {
    {
        AppcPartner wrong;
        EXPECT_FALSE(wrong.allocate("noqueue", "wr0ngPw1"));
        AppcPartner ghost;
        EXPECT_FALSE(ghost.allocate("ghost", apirun::kApiPw));
    }
    EXPECT_TRUE(RunningInstance::pidsOf("rapiappc").empty());

    Partner a;
    AppcPartner p;
    ASSERT_TRUE(p.allocate("noqueue", apirun::kNoQueuePw));
    ASSERT_EQ(p.roundTrip(a.first("", "", "RAPPCNP")).size(), 64u) << conversationLogs();
    const int before = messages("API_IN");
    for (const char* user : {"apiuser", "zibol"}) {
        Bytes r = p.roundTrip(a.attach(user, "", "API"));
        ASSERT_EQ(r.size(), 42u) << user << conversationLogs();
        EXPECT_EQ(a.get16(r, 38), 415u) << user << apiTrace();
    }
    Bytes sem(46, 0);
    a.put(sem, 46, "RAPPCSEM", 200);
    EXPECT_EQ(a.get16(p.roundTrip(a.call(33, sem)), 38), 5u) << "a semaphore call before an attach";
    EXPECT_EQ(a.get16(p.roundTrip(a.attach("apiuser", apirun::kApiPw, "API")), 38), 0u) << apiTrace();
    EXPECT_EQ(p.roundTrip(a.call(2)).size(), 42u);
    EXPECT_EQ(p.sna.cpicDeallocate(CM_DEALLOCATE_FLUSH, 10), 0);
    ASSERT_TRUE(waitLog("Successfully disconnected from API server")) << conversationLogs();
    EXPECT_EQ(messages("API_IN"), before);
}

TEST_F(RapiAppcTest, RefusedRecordGetsSendErrorAndAnEmptySendAndTheConversationGoesOn) {
    Partner a;
    AppcPartner p;
    ASSERT_TRUE(p.allocate("apiuser"));
    ASSERT_EQ(p.roundTrip(a.first("", "", "RAPPC2")).size(), 64u) << conversationLogs();
    for (unsigned id : {99u, 3u}) {
        SCOPED_TRACE(id);
        ASSERT_EQ(p.send(a.call(id)), 0);
        Bytes reply;
        long records = 0;
        EXPECT_EQ(p.receive(reply), CM_PROGRAM_ERROR_PURGING) << conversationLogs();
        // Then a record of no data with the turn.
        EXPECT_EQ(p.receive(reply, &records), 0) << conversationLogs();
        EXPECT_EQ(records, 1);
        EXPECT_TRUE(reply.empty());
    }
    // Only QRXDetach passes after the refusal.
    Bytes detach = p.roundTrip(a.call(2));
    ASSERT_EQ(detach.size(), 42u) << conversationLogs();
    EXPECT_EQ(p.sna.cpicDeallocate(CM_DEALLOCATE_FLUSH, 10), 0);
    ASSERT_TRUE(waitLog("Successfully disconnected from API server")) << conversationLogs();
    const std::string log = conversationLogs();
    EXPECT_NE(log.find("Incorrect API ID 99 detected"), std::string::npos) << log;
    EXPECT_NE(log.find("Error RC = 7012 received"), std::string::npos) << log;
    EXPECT_NE(log.find("QRXTPI_err Diag code is TR57"), std::string::npos) << log;
    EXPECT_NE(log.find("API function    is QRXDetach"), std::string::npos) << log;
}

// A detach frees the API's text buffer: an add of a full text after it is
// refused by the API and nothing is copied into the freed buffer; after a new
// attach the add has no created message; the conversation goes on to its end.
TEST_F(RapiAppcTest, TextCallsAfterADetachAreRefusedByTheApi) {
    Partner a;
    AppcPartner p;
    ASSERT_TRUE(p.allocate("apiuser"));
    ASSERT_EQ(p.roundTrip(a.first("", "", "RAPPCDT")).size(), 64u) << conversationLogs();
    ASSERT_EQ(a.get16(p.roundTrip(a.attach("apiuser", apirun::kApiPw, "API")), 38), 0u) << apiTrace();
    ASSERT_EQ(a.get16(p.roundTrip(a.call(3)), 38), 0u) << apiTrace();
    // The created message is given up first: a detach with a message pending
    // keeps the session.
    ASSERT_EQ(a.get16(p.roundTrip(a.call(16)), 38), 0u) << apiTrace();
    ASSERT_EQ(a.get16(p.roundTrip(a.call(2)), 38), 0u) << apiTrace();
    const std::string full(28000, 'X');
    Bytes refused = p.roundTrip(a.add(12, 0x0D0D0011, "API_IN", full));
    ASSERT_GE(refused.size(), 42u) << conversationLogs();
    EXPECT_EQ(a.get16(refused, 38), 5u);
    ASSERT_EQ(a.get16(p.roundTrip(a.attach("apiuser", apirun::kApiPw, "API")), 38), 0u) << apiTrace();
    EXPECT_EQ(a.get16(p.roundTrip(a.add(12, 0x0D0D0012, "API_IN", full)), 38), 202u);
    EXPECT_EQ(a.get16(p.roundTrip(a.call(2)), 38), 0u);
    EXPECT_EQ(p.sna.cpicDeallocate(CM_DEALLOCATE_FLUSH, 10), 0);
    ASSERT_TRUE(waitLog("Successfully disconnected from API server")) << conversationLogs();
}

TEST_F(RapiAppcTest, PartnerDeallocatingAfterTheFirstRecordMakesTheExecuterSignOff) {
    Partner a;
    AppcPartner p;
    ASSERT_TRUE(p.allocate(nullptr));
    ASSERT_EQ(p.send(a.first("", "", "RAPPC3"), CM_SEND_AND_DEALLOCATE), 0);
    ASSERT_TRUE(waitLog("Successfully disconnected from API server")) << conversationLogs();
    const std::string log = conversationLogs();
    const size_t connect = log.find("CONNECT.Indication received");
    const size_t disconnect = log.find("DISCONNECT.Indication received");
    ASSERT_NE(connect, std::string::npos) << log;
    ASSERT_NE(disconnect, std::string::npos) << log;
    EXPECT_LT(connect, disconnect);
    EXPECT_NE(log.find("ZIBOL signoff successful", disconnect), std::string::npos) << log;
    EXPECT_NE(log.find("Confirm deallocate received"), std::string::npos) << log;
    // One log per conversation, private to the server's account.
    for (const auto& f : std::filesystem::directory_iterator(logs)) {
        const std::string name = f.path().filename().string();
        EXPECT_EQ(name.rfind("TPI", 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 4), ".log");
        EXPECT_EQ(static_cast<unsigned>(f.status().permissions()) & 0777, 0600u) << name;
    }
    // No secret of the environment is logged.
    EXPECT_EQ(log.find("QRX_INITIAL_PASSWORD"), std::string::npos);
}

TEST_F(RapiAppcTest, ConfirmationWithTheTurnIsConfirmedAndAnswered) {
    Partner a;
    AppcPartner p;
    ASSERT_TRUE(p.allocate("apiuser"));
    // The send returns only once the server has confirmed.
    ASSERT_EQ(p.send(a.first("", "", "RAPPC4"), CM_SEND_AND_PREP_TO_RECEIVE, CM_PREP_TO_RECEIVE_CONFIRM), 0)
        << conversationLogs();
    Bytes reply;
    ASSERT_EQ(p.receive(reply), 0) << conversationLogs();
    EXPECT_EQ(at(reply, 4), "CONNECT.Response Data");
    EXPECT_EQ(p.roundTrip(a.call(2)).size(), 42u);
    EXPECT_EQ(p.sna.cpicDeallocate(CM_DEALLOCATE_FLUSH, 10), 0);
    ASSERT_TRUE(waitLog("Successfully disconnected from API server")) << conversationLogs();
    const std::string log = conversationLogs();
    EXPECT_NE(log.find("Request for confirmation and CD received"), std::string::npos) << log;
    EXPECT_NE(log.find("Conversation has been confirmed"), std::string::npos);
    EXPECT_EQ(log.find("QRXTPI_err"), std::string::npos) << log;
}

TEST_F(RapiAppcTest, SeededRandomRecordsAreAnsweredOrRefusedAndTheConversationGoesOn) {
    Partner a;
    AppcPartner p;
    ASSERT_TRUE(p.allocate("apiuser"));
    ASSERT_EQ(p.roundTrip(a.first("", "", "RAPPC5")).size(), 64u) << conversationLogs();
    std::mt19937 random(20261217);
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        Bytes record(1 + random() % 300);
        for (auto& b : record) b = static_cast<unsigned char>(random());
        // Half of them carry a plausible length field, the others any.
        if (i % 2 == 0 && record.size() >= 2) Partner::setLength(record);
        ASSERT_EQ(p.send(record), 0) << conversationLogs();
        Bytes reply;
        const long rc = p.receive(reply);
        if (rc == CM_PROGRAM_ERROR_PURGING) {
            ASSERT_EQ(p.receive(reply), 0) << conversationLogs();
            EXPECT_TRUE(reply.empty());
        } else {
            ASSERT_EQ(rc, 0) << conversationLogs();
        }
    }
    EXPECT_EQ(p.roundTrip(a.call(2)).size(), 42u) << conversationLogs();
    EXPECT_EQ(p.sna.cpicDeallocate(CM_DEALLOCATE_FLUSH, 10), 0);
    ASSERT_TRUE(waitLog("Successfully disconnected from API server")) << conversationLogs();
}

}  // namespace
