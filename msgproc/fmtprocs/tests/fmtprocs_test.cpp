// The format process in a private instance: started by the daemon it reports
// ready and serves clients (probe processes calling HandlePipe) at the same
// time; the length limit of its answers; its stop tool, its end on a pipe
// shutdown and on signal 15; clients when it is not running or ends under
// them; unknown format ids; the check of texts on its working storage; and a
// start without GXT_DIR.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "../../../daemon/daemoncn/tests/dmntest.h"
#include "mpfrmttr/fmtpipe.h"
#include "osfacet/kernelobj.h"
#include "osfacet/msgqueue.h"

namespace {

using namespace std::chrono_literals;
using dmntest::Client;
using dmntest::Proc;
using dmntest::Settings;
using zibol::test::Child;
using zibol::test::helperPath;

const char kAliases[] =
    "  QUEUE[\"FMSGINPUT,fmsginput\"] QUEUE[\"FMSGOUTPUT,fmsgoutput\"]\n"
    "  SHAREDMEM[\"ShrMemDDMclass,shrmemddmclass\"] RESSEM[\"SemaDDMclass,semaddmclass\"]\n"
    "  QUEUE[\"LOG_PIPE_FILE,logpipefile\"] QUEUE[\"LOG_RET_QUEUE,logretqueue\"]";

// The fields of one probe line ("call k=v k=v ...").
std::map<std::string, std::string> fields(const std::string& line) {
    std::map<std::string, std::string> f;
    std::istringstream in(line);
    std::string word;
    in >> f["call"];
    while (in >> word) {
        size_t eq = word.find('=');
        if (eq != std::string::npos) f[word.substr(0, eq)] = word.substr(eq + 1);
    }
    // The answer of a check is the rest of its line.
    size_t at = line.find(" answer=");
    if (at != std::string::npos) f["answer"] = line.substr(at + 8);
    return f;
}

std::vector<std::map<std::string, std::string>> lines(const std::string& output, const std::string& call) {
    std::vector<std::map<std::string, std::string>> out;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(call + " ", 0) == 0) out.push_back(fields(line));
    return out;
}

class FormatProcess : public dmntest::DaemonTest {
protected:
    void SetUp() override {
        DaemonTest::SetUp();
        qrxPath = std::getenv("QRX_PATH");
        setenv("GXT_DIR", (qrxPath + "/samples/gxt").c_str(), 1);
        unsetenv("PROCAPI_PRINT_LENGTH");
    }
    void TearDown() override {
        unsetenv("PROCAPI_PRINT_LENGTH");
        DaemonTest::TearDown();
    }

    // The instance with fmtprocs in the start list (started by the daemon and
    // awaited until ready) or, with byDaemon false, as a process that only
    // signs on; fmtstopr in the stop list; the log server stand-in running.
    void startInstance(bool byDaemon = true, bool expectStart = true) {
        Settings s;
        s.extraIpc = kAliases;
        s.loglevel = logLevel;
        s.shuttime = shutTicks;
        Proc format{"fmtprocs", byDaemon ? "S,N,R,3,0,N,T,10,K" : "R,N,N,0,0,N,N,10,N", "", "Format process",
                    program("fmtprocs")};
        Proc stop{"fmtstopr", "T,N,N,4,0,N,N,10,N", "", "Format process stop", program("fmtstopr")};
        // The log server stand-in comes first in the start list (and is waited
        // for until ready): the format process writes user-log records.
        userLogFile = inst.root() + "/userlog";
        Proc log{"logservr", "S,N,R,5,0,N,T,10,K", "logservr " + userLogFile, "Log server", helperPath("fmt_logsrv")};
        std::vector<Proc> procs = {format, stop};
        if (withLogServer) procs.insert(procs.begin(), log);
        writeConfig(procs, s);
        startDaemon();
        op = client();
        if (!byDaemon || expectStart) {
            ASSERT_EQ(op.step("start", 60s).rc, 0) << daemonLog() << trace();
            if (byDaemon) { ASSERT_GT(formatPid(), 0); }
        }
    }
    int formatPid() { return op.step("query 1 fmtprocs").num; }

    // Runs the probe with args to its end: its output.
    std::string probe(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                      std::chrono::milliseconds timeout = 90s) {
        Child p(helperPath("mp_probe"), args, env);
        EXPECT_TRUE(p.waitForOutput("done", timeout)) << p.output() << trace();
        p.wait(10s);
        return p.output();
    }
    int run(const std::string& name, std::string* out = nullptr) {
        Child c(program(name), {});
        int status = 0;
        if (!c.wait(60s, &status)) return -2;
        if (out) *out = c.output();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
    }

    std::string trace() const { return dmntest::slurp(inst.logDir() + "/Traces/Base/qrxbase.trc"); }
    std::string diag() const { return dmntest::slurp(inst.logDir() + "/Logs/Base/qrxdiag.log"); }
    bool waitTrace(const std::string& text, size_t times = 1) {
        return dmntest::waitUntil([&] { return dmntest::count(trace(), text) >= times; }, 20s);
    }
    bool objectGone(const std::string& base) {
        QRXOSMessageQueue q;
        return !q.exists((inst.prefix() + "/" + base).c_str());
    }
    bool storageGone() {
        QRXOSNamedSharedMemory s;
        return s.open((inst.prefix() + "/shrmemddmclass").c_str()) == nullptr;
    }
    // The user-log records of a program that the log server received.
    std::string userLog(const std::string& program) {
        std::string out;
        for (const auto& r : lines(dmntest::slurp(userLogFile), "USERLOG"))
            if (r.count("program") && r.at("program") == program && r.count("index")) out += r.at("index") + " ";
        return out;
    }

    std::string qrxPath;
    int logLevel = 3;
    int shutTicks = 30;
    bool withLogServer = true;
    Client op;
    std::string userLogFile;
};

TEST_F(FormatProcess, StartedByTheDaemonItServesTwoClientsAtTheSameTime) {
    startInstance();
    EXPECT_TRUE(waitTrace("QRX4304I: Program fmtprocs started.")) << trace();
    EXPECT_TRUE(dmntest::waitUntil([&] { return userLog("fmtprocs") == "68 "; }, 20s)) << dmntest::slurp(userLogFile);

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

class AnswerLength : public FormatProcess, public ::testing::WithParamInterface<int> {};

TEST_P(AnswerLength, PrintedTextsAreWholeUpTo39999CharactersAndCutBeyond) {
    const int printed = GetParam();
    setenv("PROCAPI_PRINT_LENGTH", std::to_string(printed).c_str(), 1);
    startInstance();
    const auto answers = lines(probe({"open", "handle", "1", "1"}), "handle");
    ASSERT_EQ(answers.size(), 1u);
    const auto& a = answers[0];
    EXPECT_EQ(a.at("rc"), "0");
    EXPECT_EQ(a.at("n"), std::to_string(std::min(printed, 39999)));
    EXPECT_EQ(a.at("textlen"), a.at("n"));
    EXPECT_EQ(std::stoi(a.at("length")), 17 + std::min(printed, 39999));
    const std::string cut = "QRX0259W: The formatted text of " + std::to_string(printed) +
                            " characters was cut to 39999 characters.";
    if (printed < 40000) {
        EXPECT_EQ(a.at("truncated"), "0");
        EXPECT_EQ(diag().find("QRX0259W"), std::string::npos);
    } else {
        EXPECT_EQ(a.at("truncated"), "1");
        EXPECT_NE(diag().find(cut), std::string::npos) << diag();
    }
}

INSTANTIATE_TEST_SUITE_P(FormatProcess, AnswerLength, ::testing::Values(39999, 40000, 70000));

TEST_F(FormatProcess, StopToolEndsTheFormatProcessWhichCleansUpAndSignsOff) {
    startInstance(false);
    Child format(program("fmtprocs"), {});
    ASSERT_TRUE(waitTrace("QRX4304I: Program fmtprocs started.")) << trace();
    std::string out;
    EXPECT_EQ(run("fmtstopr", &out), 0) << out << trace();
    EXPECT_EQ(userLog("fmtstopr"), "68 69 ") << dmntest::slurp(userLogFile);
    EXPECT_NE(trace().find("Info: fmtprocs successfully terminated by user"), std::string::npos) << trace();

    int status = -1;
    ASSERT_TRUE(format.wait(30s, &status)) << trace();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(trace().find("Info: SHUTDOWN indication received; terminate"), std::string::npos) << trace();
    EXPECT_NE(trace().find("QRX4305I: Program fmtprocs ended."), std::string::npos) << trace();
    EXPECT_TRUE(dmntest::waitUntil([&] { return userLog("fmtprocs") == "68 69 "; }, 20s)) << dmntest::slurp(userLogFile);
    EXPECT_TRUE(objectGone("fmsginput"));
    EXPECT_TRUE(objectGone("fmsgoutput"));
    EXPECT_TRUE(storageGone());
    EXPECT_EQ(formatPid(), 0);  // signed off
}

TEST_F(FormatProcess, ClientWaitingWhileTheFormatProcessEndsGetsEightAndMessage4100) {
    logLevel = 4;  // the pipe library traces each write
    startInstance();
    const int pid = formatPid();
    // Frozen, the format process cannot read: the shutdown request comes
    // first in its pipe, the client's request after it.
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    QRXOSMessageQueue input;
    ASSERT_EQ(input.msgget((inst.prefix() + "/fmsginput").c_str(), 0, nullptr), 0);
    FmtRequest shutdown{};
    shutdown.type = static_cast<int32_t>(getpid());
    shutdown.length = FMT_SHUTDOWN_LENGTH;
    shutdown.formatId = FMT_ID_SHUTDOWN;
    ASSERT_EQ(input.msgsnd(reinterpret_cast<Mesg*>(&shutdown), FMT_SHUTDOWN_LENGTH, MSGQ_IPC_NOWAIT), 0);
    input.close();
    const size_t writes = dmntest::count(trace(), "Writing to MessageQueue");
    Child client(helperPath("mp_probe"), {"open", "handle", "1", "1"});
    ASSERT_TRUE(waitTrace("Writing to MessageQueue", writes + 1)) << trace();
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    ASSERT_TRUE(client.waitForOutput("done", 60s)) << client.output() << trace();
    const auto answers = lines(client.output(), "handle");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].at("rc"), "8");
    EXPECT_NE(trace().find("QRX4100E: Reading the answer of the format process failed (code 8)."), std::string::npos)
        << trace();
    EXPECT_TRUE(dmntest::waitUntil([&] { return !alive(pid); }, 20s));
}

TEST_F(FormatProcess, SignalFifteenWhileWaitingRunsTheEndStepsOnce) {
    startInstance(false);
    Child format(program("fmtprocs"), {});
    ASSERT_TRUE(waitTrace("QRX4304I: Program fmtprocs started.")) << trace();
    std::this_thread::sleep_for(300ms);  // blocked in its read
    format.kill(SIGTERM);
    int status = -1;
    ASSERT_TRUE(format.wait(30s, &status)) << trace();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string t = trace();
    EXPECT_EQ(dmntest::count(t, "Info: kill or quit signal received\r\n Process terminates"), 1u) << t;
    // Signed off once.
    EXPECT_EQ(dmntest::count(daemonLog(), "Remove now PID " + std::to_string(format.pid()) + "."), 1u) << daemonLog();
    EXPECT_TRUE(objectGone("fmsginput"));
    EXPECT_TRUE(storageGone());
    EXPECT_EQ(formatPid(), 0);
}

TEST_F(FormatProcess, ClientWithoutFormatProcessGetsTheOpenCodeAndWritesNothing) {
    startInstance(false);
    const auto answers = lines(probe({"open", "handle", "1", "1"}), "handle");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].at("rc"), "8");
    EXPECT_NE(trace().find("QRX4102E: The pipes of the format process cannot be opened (code 8)."), std::string::npos)
        << trace();
    EXPECT_TRUE(objectGone("fmsginput"));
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

TEST_F(FormatProcess, WithoutGxtDirTheStorageFailsAndTheProcessEndsAfterItsEndSteps) {
    unsetenv("GXT_DIR");
    startInstance(false);
    // The creation of the storage answers 8 with message 3910; the format
    // process ends after its end steps with the sign-off's result and serves
    // nothing.
    Child format(program("fmtprocs"), {});
    int status = -1;
    ASSERT_TRUE(format.wait(30s, &status)) << trace();
    EXPECT_NE(diag().find("QRX3910E: GXT_DIR is not set"), std::string::npos) << diag();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(trace().find("Error: QrxMPAllocateStorage() failed"), std::string::npos) << trace();
    EXPECT_EQ(trace().find("QRX4304I: Program fmtprocs started."), std::string::npos);
    EXPECT_TRUE(objectGone("fmsginput"));
    EXPECT_EQ(formatPid(), 0);
}

TEST_F(FormatProcess, WithoutGxtDirTheDaemonWaitsInVainForTheReadyReport) {
    unsetenv("GXT_DIR");
    shutTicks = 3;
    startInstance(true, false);
    EXPECT_NE(op.step("start", 60s).rc, 0);
    EXPECT_NE(daemonLog().find("QRX2005E: The process fmtprocs did not sign on or report ready in time"),
              std::string::npos)
        << daemonLog();
    EXPECT_TRUE(waitTrace("Error: QrxMPAllocateStorage() failed")) << trace();
}

}  // namespace

namespace {

TEST_F(FormatProcess, WithoutTheLogServerNeitherServesNorSendsAShutdown) {
    withLogServer = false;
    startInstance(false);
    // The format process reports ready, cannot write its user-log record and
    // ends without serving.
    Child format(program("fmtprocs"), {});
    int status = -1;
    ASSERT_TRUE(format.wait(60s, &status)) << trace();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(trace().find("ERROR: function call to userlog()"), std::string::npos) << trace();
    EXPECT_TRUE(objectGone("fmsginput"));
    EXPECT_TRUE(storageGone());
    // The stop tool says so and sends nothing, ending with its sign-off.
    EXPECT_EQ(run("fmtstopr"), 0);
    EXPECT_NE(diag().find("QRX4007E: The user log record cannot be written."), std::string::npos) << diag();
    EXPECT_EQ(trace().find("Info: fmtprocs successfully terminated"), std::string::npos);
}

TEST_F(FormatProcess, StopToolWithoutFormatProcessLogsTheFailedSendAndEndsWithZero) {
    startInstance(false);
    EXPECT_EQ(run("fmtstopr"), 0);
    EXPECT_NE(trace().find("QRX4102E: The pipes of the format process cannot be opened (code 8)."), std::string::npos)
        << trace();
    EXPECT_NE(trace().find("ERROR: QRXSendMessage() returned 8"), std::string::npos) << trace();
    EXPECT_EQ(userLog("fmtstopr"), "68 69 ");
}

TEST_F(FormatProcess, StopToolWithoutDaemonEndsWithEight) {
    writeConfig({});
    EXPECT_EQ(run("fmtstopr"), 8);
    EXPECT_FALSE(diag().empty());
}

}  // namespace
