// dtstcp behind netstrtr on loopback, driven by a partner written from the
// conversation's segments: the user check of the connect request, the data
// phase with its echo and its refusals, and the conversation trace files.
// dtstcp checks passwords, so it runs under the account and PAM wrappers
// (through preload_exec); the dispatcher itself does not.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dtsmask.h"
#include "dtssegments.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/loopback.h"
#include "testsupport/running.h"
#include "testsupport/wrappers.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::waitUntil;
using namespace dtstest;

const char* const kNssWrapper = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";
const char* const kPamWrapper = "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so";
const char* const kMatrix = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";
Bytes connectRequest(const std::string& user, const std::string& password, uint32_t value = 0x00A1B2C3) {
    unsigned char mask[8];
    DtsPasswordMask(value, mask);
    Bytes pw(8, 0), v;
    for (size_t i = 0; i < 8; ++i) pw[i] = static_cast<unsigned char>((i < password.size() ? password[i] : 0) ^ mask[i]);
    put32(v, value);
    Bytes inner = element(0xA108, text(user));
    Bytes p = element(0xA109, pw), s = element(0xA10A, v);
    inner.insert(inner.end(), p.begin(), p.end());
    inner.insert(inner.end(), s.begin(), s.end());
    return element(0x0100, element(0x1003, inner));
}
using zibol::test::slurp;
using Connection = zibol::test::LoopbackConnection;
using zibol::test::freePort;

class DtsTest : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        for (const char* f : {kNssWrapper, kPamWrapper, kMatrix})
            if (access(f, R_OK) != 0) GTEST_SKIP() << f << " is missing (packages libnss-wrapper, libpam-wrapper)";
        const std::string r = inst.root();
        std::ofstream(r + "/passwd") << "root:x:0:0:root:/root:/bin/sh\n"
                                        "dtsuser:x:1001:1001:Dts User:/home/dtsuser:/bin/sh\n";
        std::ofstream(r + "/group") << "root:x:0:\ndtsuser:x:1001:\n";
        std::ofstream(r + "/passdb") << "dtsuser:Secr3tPw:zibol\n";
        std::filesystem::create_directories(r + "/pam.d");
        std::ofstream(r + "/pam.d/zibol") << "auth required " << kMatrix << " passdb=" << r << "/passdb\n"
                                          << "account required " << kMatrix << " passdb=" << r << "/passdb\n";
        hosts("host1.example");
        traces = r + "/dtstrace";
        std::filesystem::create_directories(traces);
        chmod(traces.c_str(), 0700);
    }
    void TearDown() override {
        if (dispatcher.started()) {
            dispatcher.kill(SIGTERM);
            dispatcher.wait(10s);
        }
    }
    void hosts(const std::string& name) { std::ofstream(inst.root() + "/hosts") << "127.0.0.1 " << name << "\n"; }
    void startDispatcher(const std::string& options) {
        const std::string r = inst.root();
        const std::string etc = r + "/etc", work = r + "/work";
        std::filesystem::create_directories(etc);
        std::filesystem::create_directories(work);
        const std::string link = r + "/dtstcp";
        if (!std::filesystem::exists(link))
            std::filesystem::create_symlink(zibol::test::helperPath("preload_exec"), link);
        port = freePort();
        std::ofstream(etc + "/services") << "qrxdts\t" << port << "/tcp\n";
        std::ofstream(work + "/qrxinetd.cfg") << "qrxdts stream tcp nowait root " << link << " " << r << "/ipc "
                                              << traces << "/" << options << "\n";
        dispatcher = Child("/bin/sh",
                           {"-c", "cd \"$WORKDIR\" && exec \"$0\" \"$@\"",
                            std::string(std::getenv("QRX_PATH")) + "/bin/netstrtr", "/c"},
                           {"WORKDIR=" + work, "QRX_ETC_DIR=" + etc,
                            "PRELOAD_EXEC_LIBS=" + zibol::test::pamPreload(),
                            "NSS_WRAPPER_PASSWD=" + r + "/passwd", "NSS_WRAPPER_GROUP=" + r + "/group",
                            "NSS_WRAPPER_HOSTS=" + r + "/hosts", "PAM_WRAPPER=1",
                            "PAM_WRAPPER_SERVICE_DIR=" + r + "/pam.d"});
        ASSERT_TRUE(dispatcher.waitForOutput("Binding & listening to port " + std::to_string(port), 10s))
            << dispatcher.output();
    }
    std::string traceText() { return traceFolderText(traces); }
    bool waitTrace(const std::string& t) {
        return waitUntil([&] { return traceText().find(t) != std::string::npos; }, 20s);
    }
    // A connection past an accepted connect.
    std::unique_ptr<Connection> connected() {
        auto c = std::make_unique<Connection>(port);
        EXPECT_TRUE(c->ok());
        c->send(connectRequest("dtsuser", "Secr3tPw"));
        c->send(kTurn);
        Bytes confirm = c->segment();
        EXPECT_EQ(get16(confirm, 2), 0x0101u) << traceText();
        EXPECT_EQ(c->receive(5), kTurn);
        return c;
    }
    // The RC of the error report that must come next, then the termination trailer.
    uint32_t reportedRc(Connection& c) {
        Bytes report = c.segment();
        if (get16(report, 2) != 0x0109 || get16(report, 6) != 0x9600) return 0xFFFFFFFF;
        EXPECT_EQ(get16(report, 4), 20u);
        EXPECT_EQ(get32(report, 8), 12u);  // error information type
        EXPECT_EQ(c.receive(5), kEnd);
        EXPECT_TRUE(c.closedByServer());
        return get32(report, 12);
    }

    Child dispatcher;
    std::string traces;
    int port = 0;
};

TEST_F(DtsTest, ConnectRequestIsCheckedAgainstTheAccounts) {
    startDispatcher("2");
    struct Case {
        std::string user, password;
        bool accepted;
    };
    for (const Case& k : {Case{"nobody", "Secr3tPw", false}, Case{"dtsuser", "Secr3tPw", true},
                          Case{"DTSUSER", "Secr3tPw", true}, Case{"dtsuser", "secr3tpw", false},
                          Case{"dtsuser", "Wrong-Pw", false}}) {
        SCOPED_TRACE(k.user + "/" + k.password);
        Connection c(port);
        ASSERT_TRUE(c.ok());
        c.send(connectRequest(k.user, k.password));
        c.send(kTurn);
        if (k.accepted) {
            Bytes confirm = c.segment();
            EXPECT_EQ(get16(confirm, 2), 0x0101u) << traceText();
            EXPECT_EQ(c.receive(5), kTurn);
            c.send(kEnd);
            EXPECT_TRUE(c.closedByServer());
        } else {
            EXPECT_EQ(reportedRc(c), 70u) << traceText();
        }
    }
    EXPECT_TRUE(waitTrace("looking for user dtsuser in the NT user data base"));
    EXPECT_TRUE(waitTrace("Password check ok, user is authorized"));
    // The scrambled password shows as "*" in the dumps of trace level 2 and up.
    std::string dumps = traceText();
    std::erase(dumps, ' ');
    EXPECT_NE(dumps.find("****************"), std::string::npos) << traceText();
    EXPECT_EQ(dumps.find("*****************"), std::string::npos) << "only the 8 password bytes";
}

TEST_F(DtsTest, NosecFromLoopbackAcceptsAnUnknownUserWithAWarning) {
    startDispatcher("1 nosec");
    Connection c(port);
    c.send(connectRequest("nobody", "x"));
    c.send(kTurn);
    EXPECT_EQ(get16(c.segment(), 2), 0x0101u) << traceText();
    EXPECT_EQ(c.receive(5), kTurn);
    c.send(kEnd);
    EXPECT_TRUE(c.closedByServer());
    EXPECT_TRUE(waitTrace("Conversation security checks are skipped as requested"));
    EXPECT_TRUE(waitTrace("WARNING: no user check"));
}

TEST_F(DtsTest, DataPhaseEchoesDataAndAnswersTurnsUntilTheEnd) {
    startDispatcher("2");
    auto c = connected();
    for (int i = 0; i < 3; ++i) {
        c->send(kTurn);
        EXPECT_EQ(c->receive(5), kTurn) << i;
    }
    Bytes data(100000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7 + 3);
    c->send(adPdu(100000));
    c->send(data);
    c->send(kTurn);
    Bytes answer = c->segment();
    EXPECT_EQ(get16(answer, 2), 0x0102u);
    EXPECT_EQ(get32(answer, 8), 100000u);
    EXPECT_EQ(c->receive(100000), data);
    EXPECT_EQ(c->receive(5), kTurn);
    c->send(kEnd);
    EXPECT_TRUE(c->closedByServer());
    EXPECT_TRUE(waitTrace("New application data buffer of 102400 bytes allocated"));
    EXPECT_TRUE(waitTrace("1 Application data elements handled in this conversation"));
}

TEST_F(DtsTest, BadSegmentsEndWithTheirErrorReports) {
    startDispatcher("1");
    struct Case {
        const char* what;
        Bytes segments;
        uint32_t rc;
    };
    Bytes tooLong = {0x04, 0x01, 0x01, 0x02};
    tooLong.resize(1025, 0);
    Bytes badTrailer = adPdu(3);
    badTrailer.insert(badTrailer.end(), {'a', 'b', 'c', 0x00, 0x05, 0x81, 0xFF, 0xF3});
    const Case cases[] = {
        {"one byte beyond the limit", adPdu(4194305), 33},
        {"length 4", {0x00, 0x04, 0x01, 0x02}, 50},
        {"length 1025", tooLong, 50},
        {"trailer neither F1 nor F7", badTrailer, 34},
        {"not a PDU", {0x00, 0x06, 0x77, 0x77, 0x00, 0x00}, 55},
        {"control segment that is no trailer", {0x00, 0x05, 0x12, 0x34, 0xF7}, 52},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto c = connected();
        c->send(k.segments);
        EXPECT_EQ(reportedRc(*c), k.rc) << traceText();
    }
    // Before the connect: anything but a connect request.
    Connection c(port);
    c.send(adPdu(1));
    EXPECT_EQ(reportedRc(c), 25u);
}

TEST_F(DtsTest, TraceFilesAreNumberedPerPartnerAndKeptInTheirDirectory) {
    startDispatcher("2");
    for (int i = 0; i < 2; ++i) {
        auto c = connected();
        c->send(kEnd);
        EXPECT_TRUE(c->closedByServer());
    }
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(traces + "/host1.001"); }, 20s)) << traceText();
    EXPECT_TRUE(std::filesystem::exists(traces + "/host1.000"));
    struct stat st {};
    ASSERT_EQ(stat((traces + "/host1.000").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A peer name that would lead out of the directory is cleaned.
    std::filesystem::remove_all(traces);
    std::filesystem::create_directories(traces);
    hosts("../x/../evil.example");
    {
        auto c = connected();
        c->send(kEnd);
        EXPECT_TRUE(c->closedByServer());
    }
    EXPECT_TRUE(waitUntil([&] { return !std::filesystem::is_empty(traces); }, 20s));
    for (const auto& f : std::filesystem::directory_iterator(traces))
        EXPECT_EQ(f.path().filename().string().find_first_not_of(
                      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-."),
                  std::string::npos)
            << f.path();
    EXPECT_FALSE(std::filesystem::exists(inst.root() + "/x"));

    // All numbers taken (the 1001st conversation of the partner): the last
    // number is written again, as the server's own file, and its trace says
    // once that the numbers have wrapped.
    std::filesystem::remove_all(traces);
    std::filesystem::create_directories(traces);
    hosts("host1.example");
    for (int i = 0; i <= 999; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "/host1.%03d", i);
        std::ofstream(traces + name) << "kept";
    }
    chmod((traces + "/host1.999").c_str(), 0644);
    {
        auto c = connected();
        c->send(kEnd);
        EXPECT_TRUE(c->closedByServer());
    }
    EXPECT_TRUE(waitUntil(
        [&] { return slurp(traces + "/host1.999").find("Conversation end") != std::string::npos; }, 20s))
        << slurp(traces + "/host1.999");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(traces), {}), 1000);
    const std::string reused = slurp(traces + "/host1.999");
    const std::string wrapped = "Trace file numbers have wrapped: " + traces + "/host1.999 is written again\n";
    EXPECT_EQ(reused.find(wrapped), 0u) << reused;
    EXPECT_EQ(reused.find(wrapped, 1), std::string::npos) << "once";
    EXPECT_EQ(reused.find("kept"), std::string::npos);
    ASSERT_EQ(stat((traces + "/host1.999").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(slurp(traces + "/host1.000"), "kept");
}

TEST_F(DtsTest, StartedByHandWithoutASocketPrintsItsFourLinesAndEndsWithFour) {
    Child c(std::string(std::getenv("QRX_PATH")) + "/bin/dtstcp", {});
    int status = -1;
    ASSERT_TRUE(c.wait(10s, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << status;
    const std::string out = c.output();
    EXPECT_NE(out.find("DTSTCP_int Get peer name failed, error number"), std::string::npos) << out;
    EXPECT_NE(out.find("DTSTCP_int Errno"), std::string::npos);
    EXPECT_NE(out.find("DTSTCP is probably not connected to a partner host system"), std::string::npos);
    EXPECT_NE(out.find("DTSTCP must not be started from a display terminal"), std::string::npos);
}

TEST(DtsMask, FrozenVector) {
    unsigned char mask[8];
    DtsPasswordMask(0x00A1B2C3, mask);
    // 0xA1B2C3 divided by 0xC3, 0xCA, 0xD1 and 0xD8, each as 16 bits.
    const unsigned char expected[8] = {0xD4, 0x47, 0xCC, 0xEC, 0xC6, 0x0F, 0xBF, 0xA4};
    EXPECT_EQ(Bytes(mask, mask + 8), Bytes(expected, expected + 8));
    DtsPasswordMask(0x12345600, mask);  // low byte 0: the default divisor
    EXPECT_EQ((mask[0] << 8) | mask[1], (0x12345600u / DTS_MASK_DEFAULT_DIVISOR) & 0xFFFF);
}

TEST_F(DtsTest, SeededRandomSegmentsEndWithTheRefusalsOfTheConversation) {
    startDispatcher("1");
    std::mt19937 random(20261217);
    const std::set<uint32_t> refusals = {25, 31, 32, 33, 34, 50, 51, 52, 54, 55, 56, 57, 58, 59};
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        auto c = connected();
        Bytes noise(1 + random() % 64);
        for (auto& b : noise) b = static_cast<unsigned char>(random());
        // Some start like a trailer or an AD PDU, to get past the first checks.
        if (i % 3 == 0) noise.insert(noise.begin(), kTurn.begin(), kTurn.end());
        if (i % 3 == 1) {
            Bytes ad = adPdu(random() % 50);
            noise.insert(noise.begin(), ad.begin(), ad.end());
        }
        c->send(noise);
        c->endSending();
        Bytes rest;
        for (Bytes seg = c->segment(); seg.size() >= 4; seg = c->segment()) {
            if (get16(seg, 2) == 0x0109) {
                EXPECT_TRUE(refusals.count(get32(seg, 12))) << get32(seg, 12);
                EXPECT_EQ(c->receive(5), kEnd);
                break;
            }
        }
        EXPECT_TRUE(c->closedByServer());
    }
    EXPECT_TRUE(waitUntil(
        [&] {
            const std::string t = traceText();
            size_t n = 0;
            for (size_t at = t.find("about to terminate"); at != std::string::npos; at = t.find("about to terminate", at + 1)) ++n;
            return n == 30;
        },
        20s));
}

}  // namespace
