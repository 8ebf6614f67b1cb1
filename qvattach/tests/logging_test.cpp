// The attachment's logging: the filter and level, headers and file names, the
// catalogue, the log server with records of both processes, its end, and a
// client whose records cannot be sent.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kobj/kobj.h"
#include "qvattach/bzvexcept.h"
#include "qvattach/bzvlog.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

using namespace std::chrono_literals;

namespace {

using zibol::test::count;
using zibol::test::slurp;

// Every test derived from this gets a profile named A.ATN whose LogDir is the test's own
// directory, so the server's log is found at dir + "/A.LOG". Event log entries go to a plain file
// there, which the tests read back with slurp().
class AttachmentLogging : public zibol::test::InstanceTest {
protected:
    std::string dir, profile, eventLog;
    void SetUp() override {
        InstanceTest::SetUp();
        dir = inst.root() + "/qvlog";
        std::filesystem::create_directories(dir);
        profile = dir + "/A.ATN";
        std::ofstream(profile) << "[ZVQATTACHMENT]\nLogDir=" << dir << "/\n";
        eventLog = dir + "/events";
        setenv("QRX_EVENTLOG_FILE", eventLog.c_str(), 1);
        setenv("QRXD_IPC_DIR", "zib1", 1);
        // The level belongs to the whole process and the filter tests change it too, the first of
        // them ending at 2. It is therefore set again before each test, so that the result does
        // not depend on the order in which tests run.
        BzvSetLogLevel(4);
    }
    void TearDown() override {
        unsetenv("QRX_EVENTLOG_FILE");
        InstanceTest::TearDown();
    }
};

}  // namespace

// Flags and level are compared in two parts: the low value must not exceed the level's low value,
// and bit 8 in the flags needs bit 8 in the level. So 12 (8 + 4) fails at 4, which lacks the bit,
// and at 9 (8 + 1), where 4 exceeds 1. 19 passes even at level 0, where 3 does not.
TEST(AttachmentLogFilter, FlagsAgainstLevels) {
    struct Case {
        int flags, level;
        bool passes;
    } cases[] = {
        {4, 3, false}, {4, 4, true}, {12, 4, false}, {12, 12, true}, {12, 9, false}, {19, 1, true},
        {19, 0, true}, {1, 1, true}, {2, 1, false}, {3, 0, false}, {11, 11, true}, {11, 3, false},
    };
    for (const Case& c : cases) EXPECT_EQ(BzvLogPasses(c.flags, c.level), c.passes) << c.flags << " at " << c.level;

    // Setting 7 does not store 7: it puts the low part back to 1 and leaves bit 8 as it was. After
    // 3 the result is 1, and after 12 (8 + 4) it is 9 (8 + 1).
    BzvSetLogLevel(3);
    BzvSetLogLevel(7);
    EXPECT_EQ(BzvGetLogLevel(), 1);
    BzvSetLogLevel(12);
    BzvSetLogLevel(7);
    EXPECT_EQ(BzvGetLogLevel(), 9) << "bit 8 kept";
    // An ordinary level replaces the whole value, bit 8 included, so 9 becomes 2 and not 10.
    BzvSetLogLevel(2);
    EXPECT_EQ(BzvGetLogLevel(), 2);
}

TEST(AttachmentLogFilter, FileNamesHeadersAndCatalogue) {
    // The directory may come with or without its closing slash. The name ends at the first dot of
    // the last path part, so "C.x.ATN" gives C, while the dot in the directory "p.d" does not
    // count.
    EXPECT_EQ(BzvLogFileName("/logs/", "/p/A.ATN"), "/logs/A.LOG");
    EXPECT_EQ(BzvLogFileName("/logs", "/p/B"), "/logs/B.LOG");
    EXPECT_EQ(BzvLogFileName("/logs", "/p.d/C.x.ATN"), "/logs/C.LOG");

    // The object is cut from 30 to 24 characters and the function ends before its "(". Process
    // type 2 shows as QV2ZV and type 1, below, as ZV2QV.
    const std::string h = BzvLogHeader(7, 2, std::string(30, 'o'), "run(int, char**)", "ZIB1", 1, 12, 34, 4137);
    EXPECT_TRUE(std::regex_match(h, std::regex(R"(\*7 \d{8} \d\d:\d\d:\d\d:\d{3} \[I-ZIB1;P-QV2ZV-12/34\] <o{24}-run=4137>\n )")))
        << h;
    // With no object, instance or number, their separators go too: no "I-...;", no "-" and no "=".
    // The function then has 48 characters to itself.
    const std::string n = BzvLogHeader(8, 1, "", std::string(50, 'f'), "", 1, 12, 34, 0);
    EXPECT_TRUE(std::regex_match(n, std::regex(R"(\*8 \d{8} \d\d:\d\d:\d\d:\d{3} \[P-ZV2QV-12/34\] <f{48}>\n )"))) << n;

    char text[800];
    // A failed lookup must still leave a terminated, empty text in the buffer, because the caller
    // may print it whatever the result.
    EXPECT_EQ(globalMsgCatalog.GetMsgFromCat(text, 3999), 13);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(globalMsgCatalog.GetMsgFromCat(text, 4137), 0);
    EXPECT_EQ(std::string(text).substr(0, 9), "QRX4137I:");
    EXPECT_EQ(globalMsgCatalog.GetMsgFromCat(text, 7999), 1);
    std::string filled;
    // When the lookup fails, the inserts themselves become the text, joined by one blank, and the
    // empty one adds no second blank. What a record had to say thus survives a missing catalogue
    // entry.
    EXPECT_EQ(globalMsgCatalog.Text(8001, {"one", "", "two"}, &filled), 1);
    EXPECT_EQ(filled, "one two");
    // Inserts can hold paths or user input, so "%s" and "%n" have to come out as they went in and
    // must not be taken as conversions.
    EXPECT_EQ(globalMsgCatalog.Text(4103, {"/x%s", "%n"}, &filled), 0);
    EXPECT_NE(filled.find("/x%s"), std::string::npos) << "inserts are data: " << filled;
}

TEST(AttachmentLogFilter, RecordsSplitAndUnknownFields) {
    BzvLogRecord r;
    r.flags = 3;
    r.number = 4210;
    r.processType = 2;
    r.object = std::string(30, 'x');
    r.function = "f";
    r.pid = 5;
    // The byte 0xFF separates the fields of a record, so one inside an insert has to become "?" or
    // it would split the insert in two. The literal is written in two pieces because "\xFFb" would
    // read the b as another hex digit.
    r.inserts = {"a\xFF" "b", "", std::string(2000, 'i')};
    const std::string text = BzvBuildLogRecord(r);
    EXPECT_LE(text.size(), BZV_LOG_RECORD_SIZE);
    BzvLogRecord back;
    ASSERT_TRUE(BzvParseLogRecord(text, &back));
    EXPECT_EQ(back.object, std::string(24, 'x'));
    EXPECT_EQ(back.processType, 2);
    ASSERT_EQ(back.inserts.size(), 2u);
    EXPECT_EQ(back.inserts[0], "a?b");
    // Flags, number and process type are enough for a record. Object and function then get
    // placeholder names, while flags that are not a number, or flags alone, are refused.
    ASSERT_TRUE(BzvParseLogRecord("3\xFF" "4210\xFF" "1", &back));
    EXPECT_EQ(back.object, "Unknown Object");
    EXPECT_EQ(back.function, "Unknown Function");
    EXPECT_FALSE(BzvParseLogRecord("x\xFF" "1", &back));
    EXPECT_FALSE(BzvParseLogRecord("3", &back));
}

TEST_F(AttachmentLogging, RecordsOfBothProcessesArriveWholeAndTheEndFollowsTheLast) {
    int32_t error = 0;
    void* term = BZVOS::CreateEvent(3, nullptr, &error);
    ASSERT_NE(term, nullptr);
    BzvLogger logger;
    ASSERT_EQ(logger.EventLogInit("ZIBOL", "ZIB1"), 0);
    auto server = std::make_unique<BzvLogServer>(term, &logger, profile.c_str());
    ASSERT_TRUE(server->waitReady(3000));
    EXPECT_TRUE(BzvLogServerRunning());
    EXPECT_EQ(server->logFile(), dir + "/A.LOG");

    // The client has to come after waitReady(), as its constructor throws when the server's
    // mailslot does not exist yet.
    BzvLogClient client(static_cast<unsigned long>(getpid()), 1, term);
    zibol::test::Child child(std::string(std::getenv("QRX_PATH")) + "/tests/qvlogchild",
                             {std::to_string(getpid()), "100"});
    // Two threads share one client while the child process sends through its own, so records from
    // three senders meet in one log. The 600 letters in each insert make a torn or mixed record
    // visible in the counts below.
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                ASSERT_EQ(client.log(BZV_LOG_ERROR, "Parent", "send", __LINE__, 4107,
                                     {"parent" + std::to_string(t) + "-" + std::to_string(i) + "-" + std::string(600, 'p')}),
                          0);
        });
    for (auto& t : threads) t.join();
    // The server may be stopped only after the child has reported SENT; before that, some of its
    // 100 records might still be on their way.
    ASSERT_TRUE(child.waitForOutput("SENT", 30s));
    // Filtered, and a record without object or function.
    EXPECT_EQ(client.log(BZV_LOG_TRACE | BZV_LOG_EXTENDED, "Parent", "dropped", __LINE__, 4121, {"x"}), 0);
    EXPECT_EQ(client.raw({"raw line"}), 0);
    server->stop();
    EXPECT_FALSE(BzvLogServerRunning());

    const std::string log = slurp(dir + "/A.LOG");
    EXPECT_EQ(log.substr(0, 3), "\n\n\n");
    EXPECT_NE(log.find("<QVIA-BzvLogServer=4137>\n QRX4137I: The ZIBOL QVI Attachment of instance ZIB1 starts logging.\n\n"),
              std::string::npos)
        << log.substr(0, 400);
    EXPECT_EQ(count(log, "QRX4107E: Record that was not logged: parent"), 100u);
    EXPECT_EQ(count(log, "QRX4107E: Record that was not logged: child-"), 100u) << slurp(eventLog).substr(0, 3000);
    // Whole: every record's insert is on one line of its own, followed by an empty one.
    EXPECT_EQ(count(log, std::string(600, 'p') + "\n\n"), 100u);
    EXPECT_EQ(count(log, std::string(600, 'c') + "\n\n"), 100u);
    // The parent's client is of process type 1 and writes ZV2QV, so this count covers the child's
    // records alone.
    EXPECT_EQ(count(log, "P-QV2ZV-"), 100u);
    EXPECT_EQ(count(log, "<Parent-send=4107>"), 100u);
    EXPECT_EQ(count(log, "<Child-send=4107>"), 100u) << "the function up to its \"(\"";
    // log() returned 0 for the filtered record just as for a written one, so its absence here is
    // what shows that the filter worked.
    EXPECT_EQ(log.find("dropped"), std::string::npos);
    EXPECT_NE(log.find("\nraw line\n\n"), std::string::npos);
    const size_t end = log.find("=4125>\n QRX4125I");
    ASSERT_NE(end, std::string::npos) << log.substr(log.size() > 500 ? log.size() - 500 : 0);
    EXPECT_GT(end, log.rfind("QRX4107E"));
    BZVOS::CloseEvent(term);
}

TEST_F(AttachmentLogging, AStopWithTheStopFlagEndsWith4148AfterEveryWaitingRecord) {
    int32_t error = 0;
    void* term = BZVOS::CreateEvent(3, nullptr, &error);
    BzvLogger logger;
    ASSERT_EQ(logger.EventLogInit("ZIBOL", "ZIB1"), 0);
    BzvLogServer server(term, &logger, profile.c_str());
    ASSERT_TRUE(server.waitReady(3000));
    BzvLogClient client(static_cast<unsigned long>(getpid()), 1, term);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(client.log(BZV_LOG_ALWAYS | BZV_LOG_INFO, "", "waiting", __LINE__, 4210), 0);
    // The flag must be set before stop(), since it decides which closing message is written: 4148
    // here, 4125 in the test above. It is process-wide, so it is cleared again for the tests that
    // follow.
    BZVOS::SetStopFlag(true);
    server.stop();
    BZVOS::SetStopFlag(false);
    const std::string log = slurp(dir + "/A.LOG");
    EXPECT_EQ(count(log, "<waiting=4210>"), 50u);
    EXPECT_GT(log.find("=4148>"), log.rfind("<waiting=4210>"));
    BZVOS::CloseEvent(term);
}

TEST_F(AttachmentLogging, AClientWithoutTheMailslotThrowsAndALostRecordSetsTheErrorEvent) {
    zibol::test::Child none(std::string(std::getenv("QRX_PATH")) + "/tests/qvlogchild", {std::to_string(getpid()), "none"});
    ASSERT_TRUE(none.waitForOutput("THREW 4101", 30s)) << none.output();

    int32_t error = 0;
    void* term = BZVOS::CreateEvent(3, nullptr, &error);
    // The client gets an event of its own, apart from the server's, so that a signal on it can
    // only come from the lost record.
    void* clientError = BZVOS::CreateEvent(3, nullptr, &error);
    BzvLogger logger;
    ASSERT_EQ(logger.EventLogInit("ZIBOL", "ZIB1"), 0);
    auto server = std::make_unique<BzvLogServer>(term, &logger, profile.c_str());
    ASSERT_TRUE(server->waitReady(3000));
    BzvLogClient client(static_cast<unsigned long>(getpid()), 1, clientError);
    server.reset();  // its mailslot goes with it
    EXPECT_EQ(client.log(BZV_LOG_ERROR, "Obj", "fn", __LINE__, 4211, {"77"}), 1);
    EXPECT_TRUE(static_cast<kobj::Event*>(static_cast<kobj::Waitable*>(clientError))->isSignaled());
    const std::string events = slurp(eventLog);
    EXPECT_NE(events.find("QRX4100E"), std::string::npos) << events;
    // The lost record appears as the insert of 4107 with "|" between its fields: flags 1, number
    // 4211, process type 1, then object and function.
    EXPECT_NE(events.find("QRX4107E: Record that was not logged: 1|4211|1|Obj|fn|"), std::string::npos) << events;
    EXPECT_NE(events.find("ZIBOL|error|0xC0000003|"), std::string::npos) << events;
    BZVOS::CloseEvent(term);
    BZVOS::CloseEvent(clientError);
}

// Levels 1, 2, 3 and 19 are accepted; 5 is refused and leaves no entry. The low digit of the event
// id runs against the level: level 1 is written with 3, level 2 with 2 and level 3 with 1.
TEST_F(AttachmentLogging, EventLogTypesAndAWriteWithoutSource) {
    BZVNTBaseEvtLog none;
    EXPECT_EQ(none.write(1, "x"), BZV_EVT_NO_SOURCE);
    BZVNTBaseEvtLog log;
    ASSERT_EQ(log.EventLogInit("ZIBOL", "ZIB1"), 0);
    EXPECT_EQ(log.write(1, "level one"), 0);
    EXPECT_EQ(log.write(2, "level two"), 0);
    EXPECT_EQ(log.write(3, "level three"), 0);
    EXPECT_EQ(log.write(19, "always"), 0);
    EXPECT_EQ(log.write(5, "never"), BZV_EVT_NOT_WRITTEN);
    const std::string events = slurp(eventLog);
    EXPECT_NE(events.find("ZIBOL|error|0xC0000003|level one"), std::string::npos) << events;
    EXPECT_NE(events.find("ZIBOL|warning|0x80000002|level two"), std::string::npos) << events;
    EXPECT_NE(events.find("ZIBOL|information|0x00000001|level three"), std::string::npos) << events;
    EXPECT_EQ(events.find("never"), std::string::npos);
}
