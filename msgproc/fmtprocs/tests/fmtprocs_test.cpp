// The format process started by the daemon and left running for the tests
// of this file: it reports ready and serves clients (probe processes calling
// HandlePipe) at the same time, answers unknown format ids, checks texts on
// its working storage for another process, and a library that lacks an entry
// or cannot be read is never called through.
#include "fmttest.h"

namespace {

using namespace std::chrono_literals;
using fmttest::lines;
using zibol::test::Child;
using zibol::test::helperPath;

// The tests of this file share one instance.
class FormatProcess : public fmttest::FormatProcess {
protected:
    static void SetUpTestSuite() { shareGround(); }
};

TEST_F(FormatProcess, StartedByTheDaemonItServesTwoClientsAtTheSameTime) {
    startInstance();
    EXPECT_TRUE(waitTrace("QRX4304I: Program fmtprocs started.")) << trace();
    EXPECT_TRUE(zibol::test::waitUntil([&] { return userLog("fmtprocs") == "68 "; }, 20s))
        << zibol::test::slurp(userLogFile);

    Child first(helperPath("mp_probe"), {"open", "handle", "20", "1"});
    Child second(helperPath("mp_probe"), {"open", "handle", "20", "1"});
    for (Child* c : {&first, &second}) {
        ASSERT_TRUE(c->waitForOutput("done", 120s)) << c->output() << trace();
        const auto answers = lines(c->output(), "handle");
        ASSERT_EQ(answers.size(), 20u) << c->output();
        for (const auto& a : answers) {
            EXPECT_EQ(a.at("rc"), "0");
            EXPECT_EQ(a.at("type"), a.at("pid"));
            EXPECT_EQ(a.at("result"), "0");
            EXPECT_EQ(a.at("id"), "1");
            EXPECT_EQ(std::stoi(a.at("length")), 17 + std::stoi(a.at("n")));
            EXPECT_EQ(a.at("n"), a.at("textlen"));
            EXPECT_EQ(a.at("queue"), "1");
            EXPECT_EQ(a.at("field"), "1");
        }
    }
    EXPECT_TRUE(alive(formatPid()));
}

TEST_F(FormatProcess, UnknownFormatIdIsAnsweredWithTwelveAndTheNextRequestServed) {
    startInstance();
    const std::string out = probe({"open", "handle", "1", "7", "handle", "1", "2", "handle", "1", "0", "handle", "1", "1"});
    const auto answers = lines(out, "handle");
    ASSERT_EQ(answers.size(), 4u) << out;
    for (int i : {0, 1}) {
        EXPECT_EQ(answers[i].at("rc"), "12");
        EXPECT_EQ(answers[i].at("result"), "12");
        EXPECT_EQ(answers[i].at("n"), "0");
        EXPECT_EQ(answers[i].at("length"), "17");
    }
    EXPECT_EQ(answers[0].at("id"), "7");
    // The text view gives the zero-terminated text at the start of the
    // message part: here its first field is empty.
    EXPECT_EQ(answers[2].at("rc"), "0");
    EXPECT_EQ(answers[3].at("rc"), "0");
    EXPECT_EQ(answers[3].at("field"), "1");
    EXPECT_TRUE(alive(formatPid()));
}

TEST_F(FormatProcess, ChecksOnItsWorkingStorageFromAnotherProcess) {
    startInstance();
    const std::string missing =
        "{1:F01BANKBEBBAXXX0000000000}{2:I103BANKDEFFXXXXN}{4:\\r\\n:20:R\\r\\n:23B:CRED\\r\\n:32A:261217EUR1,\\r\\n"
        ":50K:A\\r\\n:71A:SHA\\r\\n-}";
    const std::string complete =
        "{1:F01BANKBEBBAXXX0000000000}{2:I103BANKDEFFXXXXN}{4:\\r\\n:20:R\\r\\n:23B:CRED\\r\\n:32A:261217EUR1,\\r\\n"
        ":50K:A\\r\\n:59:B\\r\\n:71A:SHA\\r\\n-}";
    const std::string out =
        probe({"open", "check", "400", "hello", "check", "20", "hello", "check", "400", missing, "check", "400",
               complete, "storage", "create", "create"});
    const auto checks = lines(out, "check");
    ASSERT_EQ(checks.size(), 4u) << out;
    // Not mappable: kind 2 with the mapping's text, cut to the capacity less one.
    EXPECT_EQ(checks[0].at("rc"), "0");
    EXPECT_EQ(checks[0].at("kind"), "2");
    EXPECT_NE(checks[0].at("answer").find("{1:"), std::string::npos) << out;
    EXPECT_EQ(checks[1].at("kind"), "2");
    EXPECT_EQ(checks[1].at("length"), "19");
    EXPECT_EQ(checks[1].at("zero"), "1");
    // A missing mandatory field: kind 3 with the violation.
    EXPECT_EQ(checks[2].at("rc"), "0");
    EXPECT_EQ(checks[2].at("kind"), "3");
    EXPECT_EQ(checks[2].at("answer"), "Mandatory field :59: (Beneficiary Customer) is missing in MT103");
    // None: the kind stays as the caller set it.
    EXPECT_EQ(checks[3].at("rc"), "0");
    EXPECT_EQ(checks[3].at("kind"), "-1");
    EXPECT_EQ(checks[3].at("length"), "0");
    // A second instance in the same process is refused.
    const auto creates = lines(out, "create");
    ASSERT_EQ(creates.size(), 2u);
    EXPECT_EQ(creates[0].at("rc"), "0");
    EXPECT_EQ(creates[1].at("rc"), "12");
}

TEST_F(FormatProcess, LibraryThatLacksAnEntryOrIsRefusedIsNeverCalledThrough) {
    startInstance();
    // A library without GxtMPAPICheckMessage: 4, and the calls fail instead.
    const std::string nocheck = "QRX_PATH=" + qrxPath + "/tests/procapi-nocheck";
    const std::string nls = "ZBLNLS=" + qrxPath + "/nls";
    std::string out = probe({"open", "load", "isloaded", "storage", "create", "check", "400", "hello"}, {nocheck, nls});
    EXPECT_EQ(lines(out, "load").at(0).at("rc"), "4") << out;
    EXPECT_EQ(lines(out, "isloaded").at(0).at("rc"), "0");
    EXPECT_EQ(lines(out, "storage").at(0).at("rc"), "0");
    EXPECT_EQ(lines(out, "create").at(0).at("rc"), "4");
    EXPECT_EQ(lines(out, "check").at(0).at("rc"), "1");

    // A library the process may not read: 2 as for a loaded one, nothing bound.
    const std::string refused = inst.root() + "/refused";
    std::filesystem::create_directories(refused + "/lib");
    std::filesystem::copy_file(qrxPath + "/lib/libPROCAPI.so", refused + "/lib/libPROCAPI.so");
    chmod((refused + "/lib/libPROCAPI.so").c_str(), 0);
    out = probe({"drop", "open", "load", "isloaded", "storage", "create", "check", "400", "hello"},
                {"QRX_PATH=" + refused, nls});
    ASSERT_EQ(lines(out, "drop").at(0).at("rc"), "0") << out;
    EXPECT_EQ(lines(out, "load").at(0).at("rc"), "2") << out;
    EXPECT_EQ(lines(out, "isloaded").at(0).at("rc"), "0");
    EXPECT_EQ(lines(out, "create").at(0).at("rc"), "12") << out;
    EXPECT_EQ(lines(out, "check").at(0).at("rc"), "1") << out;
}

}  // namespace
