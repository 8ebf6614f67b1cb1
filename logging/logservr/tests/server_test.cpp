// The log server as a process of a running test instance (a stand-in daemon,
// the control tables held by a helper, the log database): the rows written
// for the logging library's calls, the stop with records queued behind it,
// the stop tool, the log period at start and at a log save, and the end after
// a failed write.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rdx/connection.h"
#include "rdx/instance.h"
#include "rdx/statement.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::helperPath;

namespace {

using zibol::test::slurp;

// Any failure of stat counts as absent, so a directory that can't be searched looks the same as a
// missing file.
bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// QRX_PATH must be set, since a std::string can't be built from the null that getenv returns
// otherwise.
std::string program(const std::string& name) { return std::string(getenv("QRX_PATH")) + "/bin/" + name; }

// CRC-16/XMODEM of bytes, stored with its two bytes exchanged.
uint16_t storedCrc(const std::string& bytes) {
    // Starts at 0, so leading NUL bytes leave the CRC at 0, while NULs after text still change it.
    // The single byte 0x01 gives 0x0100, reaches 0x8000 after seven shifts and 0x1021 after the
    // eighth, and is returned as 0x2110.
    uint16_t crc = 0;
    for (unsigned char b : bytes) {
        crc ^= static_cast<uint16_t>(b << 8);
        for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : crc << 1;
    }
    return static_cast<uint16_t>((crc << 8) | (crc >> 8));
}

// Recomputes a row's checksum from its column texts: each value is padded with NULs to its size,
// and the CRCs are added modulo 65536. The size is part of the result, because padding after text
// alters its CRC. It must not be smaller than the value, or the subtraction wraps around. The sum
// is returned signed so that it compares equal to the column read back through atoi.
int16_t rowChecksum(const std::vector<std::pair<std::string, size_t>>& values) {
    uint16_t sum = 0;
    for (const auto& [value, size] : values)
        sum = static_cast<uint16_t>(sum + storedCrc(value + std::string(size - value.size(), '\0')));
    return static_cast<int16_t>(sum);
}

// Today minus days (local time) as YYYYMMDD.
std::string dateBefore(int days) {
    time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    // The day may drop to zero or below; mktime brings it back into range. 1 March minus 2 gives
    // day -1, which becomes 27 February in a common year.
    t.tm_mday -= days;
    // Noon keeps a daylight saving shift of an hour from moving the result to a neighbouring day.
    t.tm_hour = 12;
    mktime(&t);
    char text[16];
    strftime(text, sizeof text, "%Y%m%d", &t);
    return text;
}

// First line of a trace file, with the date at offset 14. The first 22 characters therefore cover
// everything up to and including the date, which the log save test relies on.
std::string traceStart(const std::string& date) {
    return "[    1]*160   " + date + "  12:00:00       4711 tester              0       0 \r\n";
}

// The status stays -1 when the process is still running at the timeout and also when a signal
// ended it; ended tells the two apart.
struct Ended {
    bool ended = false;
    int status = -1;
};

// Fixture whose SetUp only prepares the log database. The tests start the processes themselves, so
// that one can leave out the server or the daemon, or place trace files before the server looks at
// them. startInstance has to come before startServer.
class LogServerInstance : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        ASSERT_EQ(rdx::createDatabase("QRXLOGDB"), 0);
        rdx::Connection c;
        ASSERT_EQ(rdx::Connection::open("QRXLOGDB", &c), 0);
        ASSERT_EQ(c.runScriptFile(std::string(getenv("QRX_PATH")) + "/samples/schema/qrxlogdb.sql"), 0);
        c.close();
    }
    // Waits for each helper's "ready" before going on, so the daemon is up before the tables are
    // held and both are there before a server starts. The ASSERT macros need a void function and
    // leave only this helper when they fail.
    void startInstance(int logLevel = 4, int logPeriod = 30) {
        daemon = Child(helperPath("logdaemon"), {"zibolsys", inst.logDir()});
        ASSERT_TRUE(daemon.waitForOutput("ready", 20s)) << daemon.output();
        tables = Child(helperPath("ctlhold"), {std::to_string(logLevel), std::to_string(logPeriod)});
        ASSERT_TRUE(tables.waitForOutput("ready", 20s)) << tables.output();
    }
    void startServer(const std::vector<std::string>& args = {}) {
        server = Child(program("logservr"), args);
        // Readiness is read from the diagnosis log, not from the server's output. The spelling
        // "succesfully" has to match the logged text exactly, or the wait runs into its 30
        // seconds.
        ASSERT_TRUE(zibol::test::waitUntil(
            [&] { return diagnosis().find("succesfully started") != std::string::npos; }, 30s))
            << server.output() << diagnosis();
    }
    Ended serverEnd(std::chrono::milliseconds timeout = 30s) {
        Ended e;
        int status = 0;
        e.ended = server.wait(timeout, &status);
        if (e.ended && WIFEXITED(status)) e.status = WEXITSTATUS(status);
        return e;
    }
    struct Run {
        int status = -1;
        std::string output;
    };
    // Runs a program to its end and collects its output. The status stays -1 after a timeout of 60
    // seconds or a death by signal, so it can't be mistaken for an exit code.
    Run run(const std::string& path, const std::vector<std::string>& args) {
        Child child(path, args);
        Run r;
        int status = 0;
        if (child.wait(60s, &status) && WIFEXITED(status)) r.status = WEXITSTATUS(status);
        r.output = child.output();
        return r;
    }
    // Returns every fetched row as column texts, over a connection of its own. Errors are reported
    // with EXPECT because ASSERT can't be used in a function that returns a value. Any nonzero
    // fetch result ends the loop, and column numbers start at 1.
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        rdx::Connection c;
        std::vector<std::vector<std::string>> out;
        EXPECT_EQ(rdx::Connection::open("QRXLOGDB", &c), 0);
        rdx::Statement q(c, sql);
        EXPECT_EQ(q.open(), 0) << sql;
        while (q.fetch() == 0) {
            std::vector<std::string> row;
            for (int i = 1; i <= q.columnCount(); ++i) {
                std::string text;
                q.columnText(i, &text);
                row.push_back(text);
            }
            out.push_back(row);
        }
        q.close();
        c.close();
        return out;
    }
    std::string diagnosis() { return slurp(inst.logDir() + "/Logs/Base/qrxdiag.log"); }
    std::string traceFile(const std::string& name) { return inst.logDir() + "/Traces/" + name; }
    // The name needs a subdirectory, as in "Base/qrxbase.trc", since just that one level is
    // created below Traces. The mkdir results are ignored so that directories already present do
    // no harm.
    void putTrace(const std::string& name, const std::string& content) {
        std::string path = traceFile(name);
        mkdir((inst.logDir() + "/Traces").c_str(), 0770);
        mkdir(path.substr(0, path.rfind('/')).c_str(), 0770);
        // The temporary stream is closed at the end of the statement, so the content is written
        // out before a server can look at it.
        std::ofstream(path, std::ios::binary) << content;
    }
    // Cut to 8 characters, the length at which the stored host name fits its 9 bytes in the
    // checksum with a closing NUL.
    static std::string hostName() {
        char name[256] = "";
        gethostname(name, sizeof name);
        return std::string(name).substr(0, 8);
    }

    // Members are destroyed in reverse order: the server, then the tables, then the daemon, and
    // all of them before the base class's members.
    Child daemon, tables, server;
};

}  // namespace

TEST_F(LogServerInstance, UserLogRowsOfTheLibraryCallsAndTheReplyToACounterIncrement) {
    ASSERT_EQ(rdx::createDatabase("QRXCNTRL"), 0);
    rdx::Connection control;
    ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &control), 0);
    ASSERT_EQ(control.runScriptFile(std::string(getenv("QRX_PATH")) + "/samples/schema/qrxcntrl.sql"), 0);
    startInstance();
    startServer();
    // The changes of letter case mark where the text is cut: 16 characters up to F, 11 up to q, 4
    // up to U, and the remaining 15. A shifted cut shows at once in the columns.
    std::string text = "0123456789ABCDEFghijklmnopqRSTUvwxyz, the rest";
    Run probe = run(helperPath("logprobe"), {"daemon", "userlog", "0", "OPERATOR", "no action given", "userlog", "1",
                                             "oper", text, "counter", "1"});
    ASSERT_EQ(probe.status, 0) << probe.output;
    EXPECT_EQ(probe.output, "daemon 0\nuserlog 0\nuserlog 0\ncounter 0\n");

    auto of = rows("SELECT HOST, PROGRAM, USERID, ACTION, TEXT, CHECKSUM FROM QRXUALOF");
    ASSERT_EQ(of.size(), 1u);
    EXPECT_EQ(of[0][0], hostName());
    EXPECT_EQ(of[0][1], "MENU");
    EXPECT_EQ(of[0][2], "OPERATOR");
    EXPECT_EQ(of[0][3], "ER");
    EXPECT_EQ(of[0][4], "no action given");
    EXPECT_EQ(atoi(of[0][5].c_str()),
              rowChecksum({{of[0][0], 9}, {of[0][1], 9}, {of[0][2], 9}, {of[0][3], 3}, {of[0][4], 241}}));

    auto mf = rows("SELECT HOST, PROGRAM, USERID, ACTION, TEXT1, TEXT2, TEXT3, CHECKSUM, TEXTREST FROM QRXUALMF");
    ASSERT_EQ(mf.size(), 1u);
    EXPECT_EQ(mf[0][3], "AA");
    EXPECT_EQ(mf[0][4], text.substr(0, 16));
    EXPECT_EQ(mf[0][5], text.substr(16, 11));
    EXPECT_EQ(mf[0][6], text.substr(27, 4));
    EXPECT_EQ(mf[0][8], text.substr(31));
    // The sizes are those of the record's fields, not the text lengths plus one: the second part
    // has 11 characters in 13 bytes, so two NULs enter its CRC.
    EXPECT_EQ(atoi(mf[0][7].c_str()), rowChecksum({{mf[0][0], 9}, {mf[0][1], 9}, {mf[0][2], 9}, {mf[0][3], 3},
                                                   {mf[0][4], 17}, {mf[0][5], 13}, {mf[0][6], 5}, {mf[0][8], 241}}));

    rdx::Statement sent(control, "SELECT COUNT2 FROM QRXMSGCC");
    ASSERT_EQ(sent.selectRow(), 0);
    int32_t count = 0;
    sent.column(1, &count);
    EXPECT_EQ(count, 1) << "counter 1 counts the messages sent";
    control.close();
    EXPECT_EQ(diagnosis().find("Invalid command type received by ZARU"), std::string::npos);

    Run stop = run(program("logstopr"), {});
    EXPECT_EQ(stop.status, 0) << stop.output;
    Ended end = serverEnd();
    EXPECT_TRUE(end.ended);
    EXPECT_EQ(end.status, 0) << server.output();
    EXPECT_NE(diagnosis().find("QRXPPUML shutdown OK"), std::string::npos);
}

TEST_F(LogServerInstance, RecordsQueuedBehindAStopAreWrittenAndTheServerEndsAfterTheFirstEmptyRead) {
    startInstance();
    startServer({"-D"});
    // Halting the server lets all four records queue up with the stop in front. Otherwise it could
    // read the stop and end before the others arrive.
    server.kill(SIGSTOP);
    Child feeder(helperPath("zarufeed"), {"stop", "userlog", "81", "first", "one", "userlog", "82", "second", "two",
                                          "userlog", "83", "third", "three"});
    bool sent = feeder.waitForOutput("sent 4", 30s);
    // The clock is read before the server resumes, so the measured time can't come out shorter
    // than the real one.
    long long resumed = zibol::test::nowMs();
    // Resumed before the result of the feeder is asserted, so that a failure there doesn't leave
    // the server halted.
    server.kill(SIGCONT);
    ASSERT_TRUE(sent) << feeder.output();
    Ended end = serverEnd();
    long long took = zibol::test::nowMs() - resumed;
    ASSERT_TRUE(end.ended);
    EXPECT_EQ(end.status, 0);
    EXPECT_GE(took, 900);  // the last read waited its 1000 ms for nothing
    int status = 0;
    ASSERT_TRUE(feeder.wait(30s, &status));
    // Replies are listed for records 2 to 4 only; record 1 is the stop.
    EXPECT_EQ(feeder.output(), "sent 4\nreply 2 rc=0 code=T\nreply 3 rc=0 code=T\nreply 4 rc=0 code=T\n");
    auto written = rows("SELECT USERID, ACTION, TEXT FROM QRXUALOF ORDER BY TEXT");
    ASSERT_EQ(written.size(), 3u);
    // Sorted by text the rows are "one", "three", "two", so index 2 holds the second record sent.
    // The third is covered by the row count alone.
    EXPECT_EQ(written[0], (std::vector<std::string>{"first", "AU", "one"}));
    EXPECT_EQ(written[2], (std::vector<std::string>{"second", "CF", "two"}));

    std::string out = server.output();
    EXPECT_NE(out.find("STRT "), std::string::npos) << out;
    EXPECT_NE(out.find("Log Period date "), std::string::npos) << out;
    EXPECT_NE(out.find("After ReadQueue Result was: 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("END PGM\n"), std::string::npos) << out;
    EXPECT_NE(out.find("The next step is Exit, Returncode 0\n"), std::string::npos) << out;
    EXPECT_NE(diagnosis().find("Log-Manager TERMINATION requested"), std::string::npos);
}

TEST_F(LogServerInstance, WithoutADaemonTheStopToolPrintsTheReasonAndEndsWithMinusOne) {
    Run stop = run(program("logstopr"), {});
    // An exit code keeps the low 8 bits, so -1 arrives as 255.
    EXPECT_EQ(stop.status, 255);
    EXPECT_TRUE(std::regex_match(stop.output, std::regex(R"( .+ 900 \n)"))) << stop.output;
}

TEST_F(LogServerInstance, WithoutALogServerTheStopToolReportsTheFailedRequest) {
    startInstance();
    Run stop = run(program("logstopr"), {});
    EXPECT_EQ(stop.status, 12) << stop.output;
}

TEST_F(LogServerInstance, OldFilesAreSavedAtStartButSwiftLinkOnlyAtALogSaveWhichSignalsEveryConsole) {
    std::string today = dateBefore(0);
    // The boundary is tested from both sides: the QMGT file dated exactly on this day must stay,
    // while the Custom file one day older must be saved.
    std::string periodDate = dateBefore(2);  // a log period of 0 counts as 2 days
    putTrace("Base/qrxbase.trc", traceStart("20000101"));
    // A save file is already there, so the check below also proves that it is replaced.
    putTrace("Base/qrxbase.trc.save", "an old save");
    putTrace("SWIFTLink/qrxswift.trc", traceStart("20000101"));
    putTrace("QMGT/qrxqmgt.trc", traceStart(periodDate));
    putTrace("Custom/qrxcust.trc", traceStart(dateBefore(3)));
    putTrace("API/qrxapi.trc", traceStart(today));
    startInstance(4, 0);
    startServer({"-D"});
    // The expected dates were worked out before the server started. Past midnight the server would
    // count from another day.
    if (dateBefore(0) != today) GTEST_SKIP() << "the day changed during the test";

    // Compares just the part up to the date, so whatever differs behind it has no effect.
    EXPECT_EQ(slurp(traceFile("Base/qrxbase.trc.save")).substr(0, 22), traceStart("20000101").substr(0, 22));
    EXPECT_TRUE(exists(traceFile("SWIFTLink/qrxswift.trc")));
    EXPECT_FALSE(exists(traceFile("SWIFTLink/qrxswift.trc.save")));
    EXPECT_EQ(slurp(traceFile("QMGT/qrxqmgt.trc")), traceStart(periodDate));
    EXPECT_FALSE(exists(traceFile("Custom/qrxcust.trc")));
    EXPECT_TRUE(exists(traceFile("Custom/qrxcust.trc.save")));
    EXPECT_EQ(slurp(traceFile("API/qrxapi.trc")), traceStart(today));
    EXPECT_NE(server.output().find("Log Period date " + periodDate + "\n"), std::string::npos) << server.output();

    std::vector<Child> consoles;
    for (int i = 0; i < 2; ++i) {
        consoles.emplace_back(helperPath("logprobe"),
                              std::vector<std::string>{"daemon", "signon", "msgconsl", "waitsig", "31", "30"});
        // Each console must be signed on and waiting before the save is requested, or the signal
        // could come too early for it.
        ASSERT_TRUE(consoles.back().waitForOutput("ready 0", 30s)) << consoles.back().output();
    }
    Run save = run(helperPath("logprobe"), {"daemon", "savelog"});
    EXPECT_EQ(save.output, "daemon 0\nsavelog 0\n");
    for (Child& console : consoles) {
        int status = 0;
        ASSERT_TRUE(console.wait(40s, &status));
        EXPECT_NE(console.output().find("waitsig 31\n"), std::string::npos) << console.output();
    }
    EXPECT_FALSE(exists(traceFile("SWIFTLink/qrxswift.trc")));
    EXPECT_EQ(slurp(traceFile("SWIFTLink/qrxswift.trc.save")), traceStart("20000101"));
    EXPECT_EQ(slurp(traceFile("QMGT/qrxqmgt.trc")), traceStart(periodDate));
    // One such line satisfies this check; that both consoles got the signal is proved by the loop
    // above.
    EXPECT_NE(daemon.output().find("SIGINST msgconsl 31"), std::string::npos) << daemon.output();
}

TEST_F(LogServerInstance, AFailedWriteEndsTheServerWithAFatalReportToTheDaemon) {
    startInstance();
    startServer();
    rdx::Connection c;
    ASSERT_EQ(rdx::Connection::open("QRXLOGDB", &c), 0);
    // Dropped only after the server has started, so that the start succeeds and the failure comes
    // with the write of the record below.
    ASSERT_EQ(c.runScript("DROP TABLE QRXUALOF;"), 0);
    c.close();
    Run probe = run(helperPath("logprobe"), {"daemon", "userlog", "81", "admin", "cannot be stored"});
    EXPECT_EQ(probe.output, "daemon 0\nuserlog 12\n");
    Ended end = serverEnd();
    ASSERT_TRUE(end.ended);
    EXPECT_EQ(end.status, 255);
    std::string diag = diagnosis();
    EXPECT_NE(diag.find("Cannot write UAL, QRXPPUML stopped"), std::string::npos) << diag;
    EXPECT_NE(diag.find("QRX2201E"), std::string::npos) << diag;
    // Polled, because the daemon's output may show the report only some time after the server has
    // ended.
    EXPECT_TRUE(zibol::test::waitUntil([&] { return daemon.output().find("FATAL ") != std::string::npos; }, 10s))
        << daemon.output();
}

TEST_F(LogServerInstance, AKillInTheMiddleOfABatchLosesNoRecordThatWasAnswered) {
    startInstance();
    startServer();
    // Writers that log side by side keep the server within a batch all the
    // time; the first kills it the moment its 200th record is answered, while
    // the server answers the others of that batch.
    std::vector<Child> writers;
    for (int i = 0; i < 6; ++i) {
        std::vector<std::string> args = {"w" + std::to_string(i)};
        // Only writer 0 gets the server's process id and the record count at which it kills.
        if (i == 0) args.insert(args.end(), {std::to_string(server.pid()), "200"});
        writers.emplace_back(helperPath("zaruwriter"), args);
    }
    Ended end = serverEnd(60s);
    // No exit status is checked, since a process ended by a signal has none.
    ASSERT_TRUE(end.ended);

    // Answered records are looked up in both tables together. The check runs one way: a record
    // stored but never answered is no error.
    std::set<std::string> stored;
    for (const auto& row : rows("SELECT TEXT FROM QRXUALOF")) stored.insert(row[0]);
    for (const auto& row : rows("SELECT MSGID FROM MSGLOG")) stored.insert(row[0]);
    for (size_t i = 0; i < writers.size(); ++i) {
        int status = 0;
        ASSERT_TRUE(writers[i].wait(30s, &status)) << "the writers see the server gone";
        std::istringstream lines(writers[i].output());
        // The word last stays empty if the writer never printed "end", which the check after the
        // loop tells apart from a result of "0".
        std::string word, last;
        long number = 0, answered = 0;
        while (lines >> word) {
            if (word == "end") {
                lines >> last;
                break;
            }
            ASSERT_EQ(word, "ok") << writers[i].output();
            lines >> number;
            ++answered;
            // Rebuilds the id from the writer's position and the number it printed: "ok 7" from
            // the fourth writer stands for "w3-7". The positions must match the names given at the
            // start.
            std::string id = "w" + std::to_string(i) + "-" + std::to_string(number);
            EXPECT_EQ(stored.count(id), 1u) << id << " was answered 0 but is not stored";
        }
        if (i == 0) { EXPECT_EQ(answered, 200); }
        EXPECT_NE(last, "") << writers[i].output();
        // Each writer has to finish with a nonzero result, the sign that its last call failed once
        // the server was gone.
        EXPECT_NE(last, "0");
    }
}
