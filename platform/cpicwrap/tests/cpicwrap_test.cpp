// QRXSNA against the CPI-C stand-in: a real transaction program starter on
// loopback starts the partner helper as a second process. Destination names,
// the two-process exchange up to CM_DEALLOCATED_NORMAL, the worker time-out
// against a silent partner, outputs left alone on failure, and the verbs that
// fail before any worker runs.
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cpic/cpic.h"
#include "cpicwrap/cpicwrap.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"
#include "testsupport/wrappers.h"

namespace {

using zibol::test::Child;
using zibol::test::helperPath;
using zibol::test::nowMs;
using zibol::test::waitUntil;

std::string errorText(QRXSNA& s) {
    char text[264] = {};
    s.cpicError(text);
    return text;
}

using zibol::test::slurp;

class Cpic : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        std::string partner = helperPath("cpic_partner");
        serveLog = inst.root() + "/serve.log";
        silentLog = inst.root() + "/silent.log";
        std::string table = inst.root() + "/tptable";
        std::ofstream(table) << "# TP name, program, arguments\n"
                             << "SERVE " << partner << " serve " << serveLog << "\n"
                             << "SILENT " << partner << " silent " << silentLog << "\n";
        // The starter checks a secured allocate's user and password through
        // the test's accounts: "operator" with the password "secret" (the
        // wrappers cannot be preloaded into a sanitizer build).
        std::vector<std::string> env;
#if !defined(__SANITIZE_ADDRESS__)
        if (zibol::test::wrappersInstalled()) {
            accounts = std::make_unique<zibol::test::TestAccounts>(inst.root(), "n0tUsed1");
            std::ofstream(inst.root() + "/passwd", std::ios::app)
                << "operator:x:" << geteuid() << ":" << getegid() << "::" << accounts->home() << ":/bin/sh\n";
            std::ofstream(inst.root() + "/passdb", std::ios::app) << "operator:secret:zibol\n";
            env.push_back("LD_PRELOAD=" + zibol::test::pamPreload());
        }
#endif
        starter = Child(std::string(std::getenv("QRX_PATH")) + "/bin/cpictpst", {"-p", "0", "-t", table}, env);
        ASSERT_TRUE(starter.waitForOutput("listening on port ", std::chrono::seconds(10)));
        std::string out = starter.output();
        int port = std::atoi(out.substr(out.find("port ") + 5).c_str());
        ASSERT_GT(port, 0);
        std::string p = std::to_string(port);
        sideInfo = inst.root() + "/sideinfo";
        std::ofstream(sideInfo) << "LOCAL_LU TESTLU\n"
                                << "SERVE    127.0.0.1 " << p << " SERVE PARTNER1\n"
                                << "SILENT   127.0.0.1 " << p << " SILENT\n"
                                << "ABC      127.0.0.1 " << p << " SERVE\n"
                                << "ABCDEFGH localhost " << p << " SERVE\n"
                                << "NOTP     127.0.0.1 " << p << " NOSUCHTP\n"
                                << "FAR      192.0.2.1 " << p << " SERVE\n";
        setenv("QRX_CPIC_SIDEINFO", sideInfo.c_str(), 1);
    }
    void TearDown() override { unsetenv("QRX_CPIC_SIDEINFO"); }

    bool logHas(const std::string& path, const std::string& line) {
        return waitUntil([&] { return slurp(path).find(line + "\n") != std::string::npos; },
                         std::chrono::seconds(15));
    }

    std::unique_ptr<zibol::test::TestAccounts> accounts;
    Child starter;
    std::string serveLog, silentLog, sideInfo;
};

TEST_F(Cpic, DestinationIsUpperCasedAndBlankPaddedOrCutToEight) {
    // The stand-in takes exactly 8 characters and refuses zero bytes in them, so
    // a match proves the blank padding.
    QRXSNA s;
    unsigned char shortName[] = "abc";
    EXPECT_EQ(s.cpicInitConv(shortName), 0) << errorText(s);
    EXPECT_STREQ(reinterpret_cast<char*>(shortName), "ABC");
    QRXSNA t;
    unsigned char longName[] = "abcdefghij";
    EXPECT_EQ(t.cpicInitConv(longName), 0) << errorText(t);
    EXPECT_STREQ(reinterpret_cast<char*>(longName), "ABCDEFGHIJ");

    struct Refused {
        const char* name;
    } refused[] = {{"xyz"}, {"far"} /* not on loopback */, {""}};
    for (const auto& r : refused) {
        QRXSNA u;
        std::string n = r.name;
        EXPECT_EQ(u.cpicInitConv(reinterpret_cast<unsigned char*>(n.data())),
                  CM_PROGRAM_PARAMETER_CHECK)
            << r.name;
        EXPECT_EQ(errorText(u), "CPICWRAP: Error in cminit()\n");
    }
}

TEST_F(Cpic, SendConfirmDeallocateEndsPartnerWithDeallocatedNormal) {
    if (!accounts) GTEST_SKIP() << "the test's accounts need nss_wrapper and pam_wrapper";
    QRXSNA s;
    unsigned char dest[] = "serve";
    ASSERT_EQ(s.cpicInitConv(dest), 0) << errorText(s);
    char user[] = "operator01";
    char password[] = "secret";
    EXPECT_EQ(s.cpicSetConvSecurityType(CM_SECURITY_PROGRAM), 0);
    EXPECT_EQ(s.cpicSetConvSecurityUID(user), 0);
    EXPECT_EQ(s.cpicSetConvSecurityPasswd(password), 0);
    ASSERT_EQ(s.cpicAllocate(10), 0) << errorText(s);
    unsigned char plu[18];
    EXPECT_EQ(s.cpicExtractPLU(plu), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(plu), "PARTNER1");

    unsigned char hello[] = "hello";
    long rts = -7;
    EXPECT_EQ(s.cpicSend(hello, 5, &rts, 10), 0) << errorText(s);
    EXPECT_EQ(rts, CM_REQ_TO_SEND_NOT_RECEIVED);
    EXPECT_EQ(s.cpicConfirm(&rts, 10), 0) << errorText(s);
    EXPECT_EQ(s.cpicDeallocate(CM_DEALLOCATE_FLUSH, 10), 0) << errorText(s);

    ASSERT_TRUE(logHas(serveLog, "recv 18")) << slurp(serveLog);
    EXPECT_EQ(slurp(serveLog),
              "accept 0\nuid=operator\nplu=TESTLU\ndata hello dr=2\nconfirmed 0\nrecv 18\n");
}

TEST_F(Cpic, ASecuredAllocateWithAWrongPasswordOrAnUnknownUserStartsNoProgram) {
    if (!accounts) GTEST_SKIP() << "the test's accounts need nss_wrapper and pam_wrapper";
    struct Case {
        char user[16], password[16];
    } cases[] = {{"operator", "wr0ng"}, {"ghost", "secret"}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.user);
        QRXSNA s;
        unsigned char dest[] = "serve";
        ASSERT_EQ(s.cpicInitConv(dest), 0) << errorText(s);
        EXPECT_EQ(s.cpicSetConvSecurityType(CM_SECURITY_PROGRAM), 0);
        EXPECT_EQ(s.cpicSetConvSecurityUID(c.user), 0);
        EXPECT_EQ(s.cpicSetConvSecurityPasswd(c.password), 0);
        EXPECT_NE(s.cpicAllocate(10), 0);
    }
    EXPECT_EQ(slurp(serveLog), "") << "no program was started";
}

TEST_F(Cpic, PartnerAnswerThenDeallocationLeavesOutputsOfTheLastReceive) {
    QRXSNA s;
    unsigned char dest[] = "serve";
    ASSERT_EQ(s.cpicInitConv(dest), 0);
    ASSERT_EQ(s.cpicAllocate(10), 0) << errorText(s);
    unsigned char hello[] = "hello";
    long rts = 0;
    ASSERT_EQ(s.cpicSend(hello, 5, &rts, 10), 0);

    // The receive in send state hands the turn over; the partner answers.
    unsigned char buf[32] = {};
    long dataReceived = -7, length = -7, status = -7, toSend = -7;
    ASSERT_EQ(s.cpicReceive(buf, sizeof buf, &dataReceived, &length, &status, &toSend, 10), 0)
        << errorText(s);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(length)), "HELLO");
    EXPECT_EQ(dataReceived, CM_COMPLETE_DATA_RECEIVED);
    EXPECT_EQ(status, CM_NO_STATUS_RECEIVED);

    long d2 = -7, l2 = -7, s2 = -7, r2 = -7;
    unsigned char untouched[8] = {'u', 'n', 't', 'o', 'u', 'c', 'h', 'd'};
    EXPECT_EQ(s.cpicReceive(untouched, sizeof untouched, &d2, &l2, &s2, &r2, 10),
              CM_DEALLOCATED_NORMAL);
    EXPECT_EQ(errorText(s), "CPICWRAP: Error in cmrcv()\n");
    EXPECT_EQ(d2, -7);
    EXPECT_EQ(l2, -7);
    EXPECT_EQ(s2, -7);
    EXPECT_EQ(r2, -7);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(untouched), 8), "untouchd");
    ASSERT_TRUE(logHas(serveLog, "dealloc 0")) << slurp(serveLog);
    EXPECT_NE(slurp(serveLog).find("sent 0\n"), std::string::npos);
}

// The wait is the caller's, in seconds: one second shows it as well as the
// longer ones the host link passes.
TEST_F(Cpic, ReceiveFromSilentPartnerTimesOutAfterItsWait) {
    QRXSNA s;
    unsigned char dest[] = "silent";
    ASSERT_EQ(s.cpicInitConv(dest), 0);
    ASSERT_EQ(s.cpicAllocate(10), 0) << errorText(s);
    ASSERT_TRUE(logHas(silentLog, "accept 0"));

    unsigned char buf[16];
    long dataReceived = -7, length = -7, status = -7, rts = -7;
    long long start = nowMs();
    EXPECT_EQ(s.cpicReceive(buf, sizeof buf, &dataReceived, &length, &status, &rts, 1),
              QRX_CPIC_THREAD_TIMEOUT);
    long long took = nowMs() - start;
    EXPECT_GE(took, 900);
    EXPECT_LE(took, 1500);
    EXPECT_EQ(errorText(s), "CPICWRAP: Thread termination timeout\n");
    EXPECT_EQ(length, -7);

    // Ending the broken conversation releases the receive that still waits, and
    // the partner sees the connection end.
    EXPECT_EQ(s.cpicDeallocate(CM_DEALLOCATE_FLUSH, 5), 0) << errorText(s);
    EXPECT_TRUE(logHas(silentLog, "ended")) << slurp(silentLog);
}

TEST_F(Cpic, FailingDeallocateTypeReturnsBeforeAnyWorker) {
    QRXSNA s;
    unsigned char dest[] = "serve";
    ASSERT_EQ(s.cpicInitConv(dest), 0);
    EXPECT_EQ(s.cpicDeallocate(99, 5), CM_PROGRAM_PARAMETER_CHECK);
    EXPECT_EQ(errorText(s), "CPICWRAP: Error in cmsdt()\n");
    // The conversation is still there: no deallocation ran.
    EXPECT_EQ(s.cpicDeallocate(CM_DEALLOCATE_FLUSH, 5), 0);
    EXPECT_EQ(s.cpicDeallocate(CM_DEALLOCATE_FLUSH, 5), CM_PROGRAM_PARAMETER_CHECK);
    EXPECT_EQ(errorText(s), "CPICWRAP: Error in cmsdt()\n");
}

TEST_F(Cpic, UnknownTransactionProgramFailsTheAllocate) {
    QRXSNA s;
    unsigned char dest[] = "notp";
    ASSERT_EQ(s.cpicInitConv(dest), 0);
    EXPECT_EQ(s.cpicAllocate(10), CM_TPN_NOT_RECOGNIZED);
    EXPECT_EQ(errorText(s), "CPICWRAP: Error in cmallc()\n");
}

TEST_F(Cpic, SignalBehaviourCallsNoVerbAndAnswersZero) {
    QRXSNA s;
    unsigned char dest[] = "nowhere";
    EXPECT_NE(s.cpicInitConv(dest), 0);
    EXPECT_EQ(s.cpicSetSignalBehavior(12345), 0);
    EXPECT_EQ(s.cpicError(nullptr), 0);
}

TEST(CpicLibrary, MissingSideInformationFailsTheStart) {
    zibol::test::Instance inst;
    setenv("QRX_CPIC_SIDEINFO", (inst.root() + "/none").c_str(), 1);
    unsetenv("QRX_CPIC_CONV_FD");
    QRXSNA s;
    char text[264] = {};
    EXPECT_NE(s.cpicError(text), 0);
    EXPECT_STREQ(text, "CPICWRAP: Error, no usable wincpic.dll found\n");
    unsetenv("QRX_CPIC_SIDEINFO");
}

}  // namespace
