// API services end to end: queue counts, event semaphores across processes
// and through the alarm command service, the trace switch and the program's
// own records, and the user rights of a menu session.
#include <filesystem>
#include <string>

#include "apirun.h"

namespace {

using apirun::Api;
using apirun::ApiTest;
using apirun::Child;
using apirun::RunningInstance;
using apirun::waitUntil;
using qmgtrun::field;
using namespace std::chrono_literals;

std::string f(const std::string& answer, const std::string& key) { return field(" " + answer, key); }

class ApiServices : public ApiTest {
protected:
    void moreOptions(zibol::test::RunningOptions& o) override {
        // The alarm test opens alrmcli by this name, so the process must be among those of the
        // instance.
        o.processes.push_back({"alrmcli", zibol::test::kSignOnOnly, "", ""});
    }
};

TEST_F(ApiServices, SemaphoresAreSharedByNameAndWaitedOnAsAList) {
    Api* a = api();
    Api* b = api();
    std::string created = a->run("createsem X");
    ASSERT_EQ(f(created, "rc"), "0") << created;
    // b is another process, so the 183 shows that the names are shared between programs. Neither
    // of the two has attached: the semaphore calls here need no session.
    EXPECT_EQ(f(b->run("createsem X"), "rc"), "183");
    std::string opened = b->run("opensem X");
    EXPECT_EQ(f(opened, "rc"), "0");
    EXPECT_EQ(f(b->run("opensem NOSUCH"), "rc"), "187");
    for (const char* bad : {"a/b", "a\\b", ".hidden", "with:colon", "sp*ce"})
        EXPECT_EQ(f(a->run(std::string("createsem ") + bad), "rc"), "123") << bad;

    std::string h[3];
    for (int i = 0; i < 3; ++i) {
        std::string c = a->run("createsem L" + std::to_string(i));
        ASSERT_EQ(f(c, "rc"), "0") << c;
        h[i] = f(c, "h");
        ASSERT_EQ(a->rc("setsem " + h[i]), "0");
    }
    std::string second = b->run("opensem L1");
    ASSERT_EQ(f(second, "rc"), "0");
    // Sent without waiting for the answer: the call blocks until a semaphore is cleared, and the
    // test itself has to make b do that.
    a->send("wait 60000 " + h[0] + " " + h[1] + " " + h[2]);
    EXPECT_EQ(b->rc("clearsem " + f(second, "h")), "0");
    std::string woke = a->answer("wait");
    EXPECT_EQ(f(woke, "rc"), "0") << woke;
    // The index is the position in the list of handles, counted from 0: L1 is h[1], the second
    // one. b cleared it through a handle of its own.
    EXPECT_EQ(f(woke, "index"), "1") << woke;

    std::string unknown = a->run("wait 5000 999");
    EXPECT_EQ(f(unknown, "rc"), "255");
    EXPECT_LT(std::stol(f(unknown, "ms")), 5000) << "refused without waiting";
    // The clear by b left L1 cleared, so it must be set again for the next wait to time out.
    ASSERT_EQ(a->rc("setsem " + h[1]), "0");
    // A wait of the caller's 200 ms on a set semaphore times out after them.
    std::string timedOut = a->run("wait 200 " + h[1]);
    EXPECT_EQ(f(timedOut, "rc"), "121");
    EXPECT_GE(std::stol(f(timedOut, "ms")), 180);
    EXPECT_EQ(a->rc("closesem " + h[2]), "0");
    EXPECT_EQ(a->rc("setsem " + h[2]), "255");
    EXPECT_EQ(a->rc("closesem " + h[2]), "255");
    EXPECT_EQ(a->rc("clearsem 0"), "255");
}

TEST_F(ApiServices, AMessageIntoAQueueWithAnEventAlarmWakesTheWaiter) {
    {
        Child writer(zibol::test::helperPath("alarm_client"), {});
        writer.send("open alrmcli");
        ASSERT_TRUE(writer.waitForOutput("open rc=0", 30s)) << writer.output();
        // The definition names the semaphore APISEM before the waiter has created it. It also
        // outlives the client that made it, which is told to quit before the message is added.
        writer.send("define APIALARM - 0 APISEM API_OUT");
        ASSERT_TRUE(writer.waitForOutput("define rc=0", 30s)) << writer.output();
        writer.send("quit");
    }
    Api* waiter = api();
    std::string created = waiter->run("createsem APISEM");
    ASSERT_EQ(f(created, "rc"), "0");
    ASSERT_EQ(waiter->rc("setsem " + f(created, "h")), "0");
    waiter->send("wait 60000 " + f(created, "h"));

    // A requester attached after the definition: its request processor knows the alarm.
    Api* sender = attached("SENDER");
    ASSERT_EQ(sender->rc("create"), "0");
    ASSERT_EQ(sender->rc("wnum 2 4"), "0");
    ASSERT_EQ(sender->rc("settext wake_up"), "0");
    // Nothing in this test calls clearsem; the wait ends because the added message sets off the
    // alarm.
    ASSERT_EQ(sender->rc("add API_OUT"), "0");
    std::string woke = waiter->answer("wait");
    EXPECT_EQ(f(woke, "rc"), "0") << woke << running.daemonLog();
    EXPECT_EQ(f(woke, "index"), "0");
}

TEST_F(ApiServices, QueueCountsOfAnyQueueOfTheControlTables) {
    // Adding 100000000 and cutting off the first digit pads the number with zeros: 1 becomes
    // 00000001 and 70000 becomes 00070000, so each row has a key of its own and of equal length.
    // The check values are all 0, and the counts come out right all the same.
    alterMessages(
        "INSERT INTO QRXQTAB1 (PRIM_KEY, MSGQUEUE, CRC_QUEUE, CRC_KEYS, CRC_MSGSTATS, CRC_TRACE, CRC_CONTROL, CRC_TEXT, "
        "QUEUEENTRY) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 70000) "
        "SELECT 'BULKXXXX' || substr(CAST(100000000 + i AS TEXT), 2) || '2026-12-17-12.00.00.000000', 'API_OUT', 0, 0, 0, 0, 0, 0, "
        "'2026-12-17-12.00.00.000000' FROM n");
    put("USERIN", "outside the list");
    Api* a = attached("COUNTER");
    // 70000 does not fit into 16 bits, where the limit is 65535. query answers -1 with rc 0 where
    // queryex gives the full number, so a caller has to look at the count and not only at rc.
    EXPECT_EQ(a->run("query API_OUT"), "query rc=0 count=-1");
    EXPECT_EQ(a->run("queryex API_OUT"), "queryex rc=0 count=70000");
    EXPECT_EQ(a->run("queryex USERIN"), "queryex rc=0 count=1") << "any queue of the control tables";
    EXPECT_EQ(a->run("queryex API_IN"), "queryex rc=0 count=0");
    for (const char* name : {"MSGTYPE", "MT103", "NOSUCH"}) EXPECT_EQ(a->rc(std::string("query ") + name), "102") << name;
    EXPECT_EQ(a->rc("query ABCDEFGHI"), "101");
    Api* idle = api();
    EXPECT_EQ(idle->rc("query API_OUT"), "5");
}

TEST_F(ApiServices, TheTraceSwitchAndTheProgramsOwnRecords) {
    Api* a = attached("TRACER");
    EXPECT_EQ(a->rc("wtrace off"), "111");
    EXPECT_EQ(a->rc("trace 1"), "0");
    EXPECT_EQ(a->rc("trace 2"), "107");
    EXPECT_EQ(a->rc("wtrace still_on"), "0") << "the switch stayed on";
    EXPECT_EQ(a->run("wtraceliteral"), "wtraceliteral rc=0 length=300") << "the literal is left as it was";
    const std::string literal = [] {
        std::string s;
        for (int i = 0; i < 30; ++i) s += "L123456789";
        return s;
    }();
    const std::string trace = apiTrace();
    EXPECT_NE(trace.find(literal.substr(0, 241)), std::string::npos) << trace;
    // 241 characters of the 300 are found and 242 are not, which fixes the exact place where the
    // record is cut.
    EXPECT_EQ(trace.find(literal.substr(0, 242)), std::string::npos);
    EXPECT_NE(trace.find("Trace-Status: ON"), std::string::npos);
    EXPECT_EQ(a->rc("first API_IN 0"), "302");
    EXPECT_NE(apiTrace().find("QueueID: API_IN Lock: OFF"), std::string::npos) << "call records are written";
    EXPECT_EQ(a->rc("trace 0"), "0");
    EXPECT_EQ(a->rc("wtrace off_again"), "111");
}

TEST_F(ApiServices, WithTheTraceFileUnwritableCallsReturn1Or7AndDoNothingElseButDetachSignsOff) {
    put("API_IN", "untouched");
    Api* a = attached("BROKEN");
    ASSERT_EQ(a->rc("trace 1"), "0");
    // A directory in place of the trace file: no process can write it.
    const std::string file = inst.logDir() + "/Traces/API/qrxapi.trc";
    // The file must go first, as create_directory fails on a name taken by a file. File
    // permissions would not do instead: root can write to a protected file, but no account can
    // open a directory for writing.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    for (const char* call : {"first API_IN 1", "create", "keyread API_IN 0 123456 1", "query API_IN", "wnum 2 2"}) {
        const std::string rc = a->rc(call);
        EXPECT_TRUE(rc == "1" || rc == "7") << call << " gave " << rc;
    }
    std::string s = queue->request("T1", QMGT_STATUS, {{"queues", "API_IN"}});
    // Had first API_IN 1 gone on after its trace record failed, the message would now be in use.
    EXPECT_EQ(field(s, "inuse"), "0") << "nothing was got";
    const std::string rc = a->rc("detach");
    EXPECT_TRUE(rc == "1" || rc == "7") << rc;
    EXPECT_FALSE(signedOn(a->pid())) << status();
    // The directory has to go, or the trace would stay unwritable for whatever uses this instance
    // next.
    std::filesystem::remove(file);
}

TEST_F(ApiServices, WriteLogBeforeTheAttachFixesTheApplicationName) {
    Api* a = api();
    EXPECT_EQ(a->rc("wlog own_record I R"), "0");
    const std::string diag = running.diagnosis();
    // The markers stand in the reverse order of the arguments: I R is written as RI. With a dot as
    // the first argument, as in the next call, both places show dots although R was given.
    EXPECT_NE(diag.find("QRXWriteLog               API   RI\r\n        own_record"), std::string::npos) << diag;
    EXPECT_EQ(a->rc("wlog dotted . R"), "0");
    EXPECT_NE(running.diagnosis().find("QRXWriteLog               API   ..\r\n        dotted"), std::string::npos);
    EXPECT_EQ(a->rc("setappl OTHER"), "20");
    ASSERT_EQ(a->rc(std::string("attach apiuser ") + apirun::kApiPw + " API"), "0");
    // The name is cut to seven characters but not put into capitals, unlike in an attach without
    // an earlier log call, where demotool becomes DEMOTOO.
    EXPECT_EQ(field(queue->run("entry api_pro"), "client"), std::to_string(a->pid()))
        << "the program's name, case unchanged";
}

TEST_F(ApiServices, UserRightsAreAnsweredInAMenuSessionOnly) {
    Api* plain = attached("PLAIN");
    EXPECT_EQ(plain->rc("right 0"), "417");
    menuSession();
    Api* menu = menuProgram("MENURGT");
    EXPECT_EQ(menu->run("right 4"), "right rc=0 answer=1") << "right 4401";
    EXPECT_EQ(menu->run("right 0"), "right rc=0 answer=0") << "right 4001";
    EXPECT_EQ(menu->run("right 9"), "right rc=0 answer=0");
    // A number without a right gives the same rc=0 answer=0 as a right the user lacks, so the
    // caller cannot tell the two apart.
    EXPECT_EQ(menu->run("right 10"), "right rc=0 answer=0") << "no right id: lacks the right";
    EXPECT_EQ(menu->run("right -1"), "right rc=0 answer=0");
}

}  // namespace
