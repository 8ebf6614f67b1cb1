// The in-use release tool in a running instance: requesters (qmgt_client
// processes) hold messages, one of them is killed without detaching, and the
// tool lists the holders of a reference number, asks per requester and frees
// by attaching under the requester's name.
#include <signal.h>

#include <sstream>

#include "qmgtshared.h"
#include "qmanager/qmgtbuf.h"
#include "rdx/connection.h"
#include "rdx/statement.h"

namespace {

using namespace qmgtrun;

const std::string kBox =
    "\n+---------------------------------------------------------+\n"
    "!  inuserel <mrn>                                         !\n"
    "!                                                         !\n"
    "!  <mrn> Message Reference Number of message to be freed. !\n"
    "!                                                         !\n"
    "!  Note:                                                  !\n"
    "!                                                         !\n"
    "+---------------------------------------------------------+\n\n";

TEST(InUseReleaseUsage, ZeroOrTwoArgumentsPrintTheBoxAndAreAWrongCall) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"A", "B"}}) {
        Child tool(RunningInstance::program("inuserel"), args);
        int status = -1;
        ASSERT_TRUE(tool.wait(60s, &status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
        EXPECT_EQ(tool.output(), kBox);
    }
    std::istringstream lines(kBox);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) { EXPECT_EQ(line.size(), 59u) << line; }
}

class InUseRelease : public SharedQueueManagement {
protected:
    zibol::test::RunningOptions options() override {
        zibol::test::RunningOptions o = SharedQueueManagement::options();
        o.processes.push_back({"applapi", zibol::test::kSignOnOnly, "inuserel", ""});
        return o;
    }

    // Runs inuserel on mrn with the answers typed (one per line): its exit
    // status and what it printed.
    int release(const std::string& mrn, const std::vector<std::string>& answers, std::string* out) {
        Child tool(RunningInstance::program("inuserel"), {mrn});
        for (const std::string& a : answers) tool.send(a);
        int status = -1;
        bool ended = tool.wait(120s, &status);
        *out = tool.output();
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string put(Client* c, const std::string& req, const std::string& queues) {
        std::string p = c->request(req, queues.find(',') == std::string::npos ? QMGT_PUT : QMGT_MPUT,
                                   {{"queues", queues}, {"text", kMt103}});
        EXPECT_EQ(field(p, "rc"), "0") << p;
        return field(p, "mrn");
    }
    void hold(Client* c, const std::string& req, const std::string& queue, const std::string& mrn) {
        std::string g = c->request(req, QMGT_GET, {{"num:key_kind", "2"}, {"mrn", mrn}, {"queues", queue}});
        ASSERT_EQ(field(g, "rc"), "0") << g;
    }
    // A requester's program killed while it holds its messages: its request
    // processor gives up its entry and ends, the marks stay.
    void kill(Client* c, const std::string& req, Client* look) {
        const int processor = std::stoi(field(look->run("entry " + req), "processor"));
        c->child().kill(SIGKILL);
        ASSERT_TRUE(waitUntil([&] { return field(look->run("entry " + req), "rc") == "8"; }, 60s));
        ASSERT_TRUE(waitUntil([&] { return !alive(processor); }, 60s));
    }
    int held(const std::string& condition) {
        rdx::Connection db;
        if (rdx::Connection::open("QRXQMSGC", &db) != 0) return -1;
        rdx::Statement s(db, "SELECT COUNT(*) FROM QRXQTAB1 WHERE INUSE <> 0 AND " + condition);
        int32_t n = -1;
        if (s.selectRow() == 0) s.column(1, &n);
        db.close();
        return n;
    }
    void sql(const std::string& statement) {
        rdx::Connection db;
        ASSERT_EQ(rdx::Connection::open("QRXQMSGC", &db), 0);
        ASSERT_EQ(rdx::Statement(db, statement).execute(), 0) << statement;
        ASSERT_EQ(db.commit(), 0);
        db.close();
    }
    std::vector<std::string> userLog() {
        std::vector<std::string> rows;
        rdx::Connection c;
        if (rdx::Connection::open("QRXLOGDB", &c) != 0) return rows;
        rdx::Statement s(c, "SELECT TEXT1 || TEXT2 || TEXT3 || TEXTREST FROM QRXUALMF WHERE PROGRAM = 'inuserel'");
        if (s.open() == 0) {
            std::string t;
            while (s.fetch() == 0) rows.push_back((s.columnText(1, &t), t));
            s.close();
        }
        c.close();
        return rows;
    }
};

TEST_F(InUseRelease, TwoHoldersOfOneMrnAreAskedInTurnTheActiveOneStaysAndTheKilledOneIsFreed) {
    Client* r1 = client();
    Client* r2 = client();
    Client* look = client();
    ASSERT_EQ(field(r1->run("attach R1"), "rc"), "0");
    ASSERT_EQ(field(r2->run("attach R2"), "rc"), "0");
    const std::string mrn = put(r1, "R1", "USERIN,USEROUT");
    hold(r1, "R1", "USERIN", mrn);
    hold(r2, "R2", "USEROUT", mrn);
    const std::string other = put(r2, "R2", "REPAIR");
    hold(r2, "R2", "REPAIR", other);

    std::string out;
    EXPECT_EQ(release(mrn, {"n", "n"}, &out), 0) << out;
    EXPECT_NE(out.find("\nMessages with mrn '" + mrn + "' locked by requestor: 'R1', 'R2'\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("\nFollowing messages are in use by requestor 'R1':\n\nMRN               QUEUE    REQ.     "
                       "STAT     TIME                       XXX\n" +
                       std::string(80, '-') + "\n" + mrn + "  USERIN   R1       ZIBOL    "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\nFollowing messages are in use by requestor 'R2':\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n" + other + "  REPAIR   R2       ZIBOL    "), std::string::npos) << out;
    EXPECT_EQ(count(out, "\nDo you really want to free them (y/N):\n"), 2u) << out;
    EXPECT_EQ(count(out, "\nNot Freed!\n"), 2u) << out;

    // Twenty characters: the first sixteen are the reference number.
    EXPECT_EQ(release(mrn + "ABCD", {"n", "n"}, &out), 0) << out;
    EXPECT_NE(out.find("\nMessages with mrn '" + mrn + "' locked by requestor: 'R1', 'R2'\n"), std::string::npos)
        << out;

    kill(r2, "R2", look);
    EXPECT_EQ(release(mrn, {"y"}, &out), 12) << out;
    EXPECT_NE(out.find("\nERROR: The message with mrn '" + mrn + "' can not be freed \n"
                       "       because requestor 'R1' is still active.\n\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(held("INUSE_REQ = 'R2'"), 2);

    ASSERT_EQ(field(r1->run("detach R1"), "rc"), "0");
    EXPECT_EQ(release(mrn, {"y"}, &out), 0) << out;
    EXPECT_NE(out.find("locked by requestor: 'R2'\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nMessages in use by requestor 'R2' are freed successfully.\n\n"), std::string::npos) << out;
    EXPECT_EQ(held("1 = 1"), 0);
    ASSERT_TRUE(waitUntil([&] { return !userLog().empty(); }, 30s)) << running.diagnosis();
    EXPECT_NE(userLog()[0].find("requestor 'R2' freed by operator '"), std::string::npos) << userLog()[0];

    EXPECT_EQ(release(mrn, {}, &out), 1) << out;  // nothing in use: nothing released
    EXPECT_EQ(out, "\nWARNING: No in use message found with mrn '" + mrn + "'.\n");
}

// A requester killed while it holds a message is freed right after the kill,
// before its request processor has noticed the end, every time.
TEST_F(InUseRelease, AHolderKilledJustNowIsFreedAtOnceEveryTime) {
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Client* r3 = client();
        ASSERT_EQ(field(r3->run("attach R3"), "rc"), "0");
        const std::string mrn = put(r3, "R3", "USERIN");
        hold(r3, "R3", "USERIN", mrn);
        r3->child().kill(SIGKILL);
        // Ended as the kernel sees it (a signal sent is not yet a process
        // gone: on a loaded machine it may still run for a while).
        ASSERT_TRUE(r3->child().wait(30s));
        std::string out;
        EXPECT_EQ(release(mrn, {"y"}, &out), 0) << out;
        EXPECT_NE(out.find("\nMessages in use by requestor 'R3' are freed successfully.\n\n"), std::string::npos)
            << out;
        EXPECT_EQ(held("INUSE_REQ = 'R3'"), 0);
    }
}

TEST_F(InUseRelease, MessagesHeldOnAnotherWorkstationStayAndTheMrnIsComparedExactly) {
    Client* r2 = client();
    Client* look = client();
    ASSERT_EQ(field(r2->run("attach R2"), "rc"), "0");
    const std::string here = put(r2, "R2", "USERIN");
    const std::string there = put(r2, "R2", "USERIN");
    hold(r2, "R2", "USERIN", here);
    hold(r2, "R2", "USERIN", there);
    kill(r2, "R2", look);
    sql("UPDATE QRXQTAB1 SET INUSE_WS = 'OTHERWS' WHERE substr(PRIM_KEY, 1, 16) = '" + there + "'");

    // An underscore is a character of the number, not a pattern.
    std::string out;
    const std::string pattern = here.substr(0, 15) + "_";
    EXPECT_EQ(release(pattern, {}, &out), 1) << out;
    EXPECT_EQ(out, "\nWARNING: No in use message found with mrn '" + pattern + "'.\n");

    EXPECT_EQ(release(here, {"y"}, &out), 0) << out;
    EXPECT_NE(out.find("\n" + there + "  USERIN   R2       OTHERWS  "), std::string::npos) << out;
    EXPECT_NE(out.find("\nERROR: Messages are still in use by requestor 'R2'.\n\n"), std::string::npos) << out;
    EXPECT_EQ(held("INUSE_WS = 'OTHERWS'"), 1);
    EXPECT_EQ(held("INUSE_WS = 'ZIBOL'"), 0);
}

}  // namespace
