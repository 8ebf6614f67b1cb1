// The message list with clmsgdrv against one running instance whose message
// database the suite fills through queue management: paging by the last
// primary key, the search by MRN and by transaction reference (QRXGetTRN in
// the database), the elements, the refusals, input that must stay a value,
// and that no cursor or unit of work outlives a call.
#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "mcadriver.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "testsupport/pgcluster.h"
#include "testsupport/running.h"
#include "testsupport/wrappers.h"
#include "userfix.h"

namespace {

using mcatest::Driver;
using mcatest::Step;

// One FIN message of type 103 with the given field 20 (escapes as the
// driver's "@esc:" reads them).
std::string fin(const std::string& reference) {
    // The backslashes are doubled so that the driver receives the two-character escapes and turns
    // them into CR and LF itself. Block 1 carries the sender and block 2 the receiver that
    // ElementsShowTheParsedMessage expects, so a change to the headers here must be matched there.
    return "@esc:{1:F01BANKBEBBAXXX0000000000}{2:I103BANKDEFFXXXXN}{4:\\r\\n:20:" + reference +
           "\\r\\n:23B:CRED\\r\\n:32A:261219EUR1000,\\r\\n-}";
}

// The elements of a list answer: queue|primkey|user|mrn|type|sender|receiver|printed|keyvalues.
std::vector<std::vector<std::string>> elements(const Step& s) {
    std::vector<std::vector<std::string>> out;
    // The paging tests compare rows by position, so the "e" entries have to come back in the order
    // of the answer.
    for (auto [it, end] = s.all.equal_range("e"); it != end; ++it) {
        std::vector<std::string> f;
        size_t at = 0;
        for (;;) {
            const size_t bar = it->second.find('|', at);
            // Empty fields are kept: "a||b" gives three strings, and a trailing bar gives an empty
            // last one. An element listed without search keys therefore still has nine fields, the
            // ninth being "".
            f.push_back(it->second.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
            if (bar == std::string::npos) break;
            at = bar + 1;
        }
        out.push_back(f);
    }
    return out;
}

std::vector<std::string> keys(const Step& s) {
    std::vector<std::string> out;
    for (const auto& e : elements(s)) out.push_back(e[1]);
    return out;
}

// One instance, its accounts and its messages serve the whole suite, held in static members. The
// tests index into the stored keys and expect exact totals, so a test must not add, delete or
// alter messages.
class McaMsgList : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
#if defined(__SANITIZE_ADDRESS__)
        // SetUpTestSuite records its outcome as text instead of asserting. SetUp reads it before
        // each test: a text starting with "skip" skips the test, other text fails it, and an empty
        // one lets it run.
        failure = "skip: nss_wrapper cannot run under AddressSanitizer";
        return;
#endif
        if (!zibol::test::wrappersInstalled()) {
            failure = "skip: nss_wrapper or pam_wrapper is missing";
            return;
        }
        // The running instance and the accounts are both built from inst, so it has to exist
        // first, and TearDownTestSuite releases it last.
        inst = std::make_unique<zibol::test::Instance>();
        running = std::make_unique<zibol::test::RunningInstance>(*inst);
        accounts = std::make_unique<zibol::test::TestAccounts>(
            inst->root(), "Zb-Pw123",
            std::vector<zibol::test::TestAccount>{{"clerk1", "Ck1-Pw12", "Clerk One"},
                                                  {"clerk2", "Ck2-Pw12", "Clerk Two"}});
        zibol::test::RunningOptions o;
        o.processes.push_back({"clmsgdrv", zibol::test::kSignOnOnly, "", ""});
        accounts->useFor(o);
        o.afterFill = [] {
            userfix::ControlDb c;
            if (rdx::Connection::open("QRXCNTRL", &c.db) != 0) return std::string("no control database");
            userfix::User clerk1{.id = "clerk1", .lt = "BANKBEBBAXXX", .rights = {401, 404, 2501}};
            clerk1.queues = {{2501, "USERIN"}, {2501, "API_IN"}, {2501, "USEROUT"}};
            // The same password stands in three places that must agree: the test account above,
            // this user record and server().
            clerk1.password = "Ck1-Pw12";
            clerk1.msgTypes = {{"SWIFTFIN", "CAT1", "1?? 202"}};
            c.add(clerk1);
            // clerk2 may not see USEROUT.
            userfix::User clerk2{.id = "clerk2", .rights = {2501}};
            clerk2.queues = {{2501, "USERIN"}};
            clerk2.password = "Ck2-Pw12";
            c.add(clerk2);
            c.close();
            return std::string();
        };
        if (std::string why = running->start(o); !why.empty()) {
            failure = "the instance did not start: " + why;
            return;
        }
        // The messages of the suite, stored through queue management.
        auto d = server();
        // The driver keeps these settings from one put to the next, so the loop below changes just
        // the printed flag and the body.
        for (const char* line : {"set kind 2", "set app SWIFTFIN", "set type 103"}) d->step(line);
        // The values are chosen for the searches: two start with REF, XREF03 has REF inside, and
        // the last two hold a quote, a percent sign and SQL text that must be matched literally.
        // PagesFollowTheLastPrimaryKey, SetUp and other tests rely on there being five.
        const char* const references[] = {"REF001", "REF002", "XREF03", "O'BRIEN", "%' OR 1=1 --"};
        for (const char* r : references) {
            // REF002 alone is stored as printed. The tests find it again as userIn[1], which holds
            // because primary keys rise in the order of storing.
            d->step(std::string("set printed ") + (std::string(r) == "REF002" ? "1" : "0"));
            d->step("set body \"" + fin(r) + "\"");
            userIn.push_back(put(*d, "USERIN"));
        }
        d->step("set printed 0");
        d->step("set body \"" + fin("REF999") + "\"");
        apiIn.push_back(put(*d, "API_IN"));
        // No field 20, and an empty one.
        d->step("set body \"@esc:{1:F01BANKBEBBAXXX0000000000}{2:I103BANKDEFFXXXXN}{4:\\r\\n:23B:CRED\\r\\n-}\"");
        apiIn.push_back(put(*d, "API_IN"));
        d->step("set body \"" + fin("") + "\"");
        apiIn.push_back(put(*d, "API_IN"));
        // A telex with its answerbacks in the envelope.
        for (const char* line : {"set kind 3", "set app TELEX", "set type \"\"", "set telexsnd SENDERAB1234XX",
                                 "set telexrcv RECEIVERAB12XX", "set body \"@esc:telex text\\r\\n\""})
            d->step(line);
        // API_IN now holds four messages: REF999, one without field 20, one with it empty, and the
        // telex. With the five in USERIN that makes the 9 expected of the two-queue list.
        apiIn.push_back(put(*d, "API_IN"));
        // The telex replaced kind, application and type, so they are set back before the next FIN
        // message.
        for (const char* line : {"set kind 2", "set app SWIFTFIN", "set type 103"}) d->step(line);
        d->step("set body \"" + fin("REF500") + "\"");
        userOut.push_back(put(*d, "USEROUT"));
        // Sorted keys let the tests use an index as the position in an ascending list: userIn[0]
        // is the first row of USERIN.
        std::sort(userIn.begin(), userIn.end());
        std::sort(apiIn.begin(), apiIn.end());
    }
    static void TearDownTestSuite() {
        // The shared client goes before the instance it is signed on to. After a skipped setup
        // nothing was created, hence the test on running; resetting the empty pointers does no
        // harm.
        shared.reset();
        if (running) running->stop(true);
        running.reset();
        accounts.reset();
        inst.reset();
    }
    void SetUp() override {
        if (failure.rfind("skip", 0) == 0) GTEST_SKIP() << failure;
        if (!failure.empty()) FAIL() << failure;
        // The tests index userIn up to 4. A fatal failure in SetUp keeps the test body from
        // running, so a short list is reported here rather than read past its end.
        ASSERT_EQ(userIn.size(), 5u);
    }

    static std::unique_ptr<Driver> server(const std::string& user = "clerk1") {
        auto d = std::make_unique<Driver>(accounts->programEnv());
        // serve() is tried only if the driver is ready. ASSERT macros need a function returning
        // void, so a failure here is recorded and the driver is returned all the same.
        EXPECT_TRUE(d->ready() && d->serve());
        const std::string pw = user == "clerk1" ? "Ck1-Pw12" : "Ck2-Pw12";
        EXPECT_EQ(d->rc("signon " + user + " " + pw + " \"\""), 0);
        return d;
    }
    static std::string put(Driver& d, const std::string& queue) {
        Step s = d.step("put " + queue + " 0");
        EXPECT_EQ(s.rc, 0) << s.line;
        return s["primkey"];
    }
    // The driver shared by the tests that need no user of their own.
    static Driver& clerk() {
        // Created on first use, so any test can run alone or first. Search keys set in this driver
        // stay until "key clear", which is why the tests clear them before listing.
        if (!shared) shared = server();
        return *shared;
    }

    static std::string failure;
    static std::unique_ptr<zibol::test::Instance> inst;
    static std::unique_ptr<zibol::test::RunningInstance> running;
    static std::unique_ptr<zibol::test::TestAccounts> accounts;
    static std::unique_ptr<Driver> shared;
    static std::vector<std::string> userIn, apiIn, userOut;
};

std::string McaMsgList::failure;
std::unique_ptr<zibol::test::Instance> McaMsgList::inst;
std::unique_ptr<zibol::test::RunningInstance> McaMsgList::running;
std::unique_ptr<zibol::test::TestAccounts> McaMsgList::accounts;
std::unique_ptr<Driver> McaMsgList::shared;
std::vector<std::string> McaMsgList::userIn, McaMsgList::apiIn, McaMsgList::userOut;

const char* const kHeads = "MRN,Msg_Type,Sender,Receiver,Printed,";

TEST_F(McaMsgList, PagesFollowTheLastPrimaryKey) {
    Driver& d = clerk();
    d.step("key clear");
    // The arguments are the queues, the direction (1 ascending, 0 descending), a flag that is
    // refused when 1, the last primary key and the maximum number of entries.
    Step first = d.step("msglist USERIN 1 0 \"\" 2");
    ASSERT_EQ(first.rc, 0) << first.line;
    EXPECT_EQ(keys(first), (std::vector<std::string>{userIn[0], userIn[1]}));
    EXPECT_EQ(first["entire"], "5");
    EXPECT_EQ(first["lastkey"], userIn[1]);
    EXPECT_EQ(first["stmts"], "2") << "a full page costs the list and the count";
    // The last key itself is excluded: after userIn[1] the list resumes at userIn[2], and 5 - 2 =
    // 3 rows remain to be counted.
    Step second = d.step("msglist USERIN 1 0 " + first["lastkey"] + " 2");
    EXPECT_EQ(keys(second), (std::vector<std::string>{userIn[2], userIn[3]}));
    EXPECT_EQ(second["entire"], "3") << "the count has the same condition: the rows from this page on";
    Step third = d.step("msglist USERIN 1 0 " + second["lastkey"] + " 2");
    EXPECT_EQ(keys(third), (std::vector<std::string>{userIn[4]}));
    EXPECT_EQ(third["entire"], "1");
    EXPECT_EQ(third["lastkey"], userIn[4]);
    EXPECT_EQ(third["stmts"], "1") << "a page that is not full runs no count";
    // Beyond the last row: nothing, and LastPrimKey stays.
    Step after = d.step("msglist USERIN 1 0 " + third["lastkey"] + " 2");
    EXPECT_EQ(after.rc, 0);
    EXPECT_EQ(after["n"], "0");
    EXPECT_EQ(after["entire"], "0");
    EXPECT_EQ(after["lastkey"], userIn[4]);
    // ulMaxEntries 0: one element and the total.
    Step one = d.step("msglist USERIN 1 0 \"\" 0");
    EXPECT_EQ(keys(one), (std::vector<std::string>{userIn[0]}));
    EXPECT_EQ(one["entire"], "5");
    // Descending: from below LastPrimKey, so an empty one gives nothing.
    Step none = d.step("msglist USERIN 0 0 \"\" 10");
    EXPECT_EQ(none.rc, 0);
    EXPECT_EQ(none["n"], "0");
    Step down = d.step("msglist USERIN 0 0 " + userIn[3] + " 10");
    EXPECT_EQ(keys(down), (std::vector<std::string>{userIn[2], userIn[1], userIn[0]}));
    EXPECT_EQ(down["entire"], "3");
    // Two queues in one list.
    Step both = d.step("msglist USERIN,API_IN 1 0 \"\" 100");
    EXPECT_EQ(both["n"], "9");
    EXPECT_EQ(both["heads"], kHeads);
}

TEST_F(McaMsgList, SearchByTransactionReferenceAndMrn) {
    Driver& d = clerk();
    d.step("key clear");
    // A key is given as type, operator and value; type 1 is the MRN and type 2 the transaction
    // reference.
    d.step("key 2 = REF*");
    Step ref = d.step("msglist USERIN,API_IN 1 0 \"\" 100");
    ASSERT_EQ(ref.rc, 0) << ref.line;
    std::vector<std::string> found;
    for (const auto& e : elements(ref)) found.push_back(e[8]);
    // Sorting makes the comparison independent of how the two queues' rows interleave. XREF03 must
    // be absent because the pattern is anchored at the start.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"2:REF001;", "2:REF002;", "2:REF999;"}));
    EXPECT_EQ(ref["keyvals"], "REF%,") << "the library rewrites the wildcards in place";
    // One-character wildcards of the client's own choice.
    d.step("key clear");
    // The two characters after the value replace the default wildcards. Here "#" stands for
    // exactly one character, so "#REF0#" fits X + REF0 + 3, while REF001 has nothing in front of
    // its REF0.
    d.step("key 2 = #REF0# # $");
    Step one = d.step("msglist USERIN 1 0 \"\" 100");
    ASSERT_EQ(elements(one).size(), 1u) << one.line;
    EXPECT_EQ(elements(one)[0][8], "2:XREF03;");
    // The wildcard alone: every message with a non-empty reference.
    d.step("key clear");
    d.step("key 2 = *");
    Step any = d.step("msglist USERIN,API_IN 1 0 \"\" 100");
    // All five of USERIN and REF999 match. "_%" demands at least one character, which leaves out
    // the empty reference, the missing one and the telex.
    EXPECT_EQ(any["n"], "6") << any.line;
    EXPECT_EQ(any["keyvals"], "_%,");
    // "<>" is NOT LIKE on the value as it stands: the other references (a
    // message without one has no value to compare); a wildcard with it is refused.
    d.step("key clear");
    d.step("key 2 <> REF001");
    Step other = d.step("msglist USERIN 1 0 \"\" 100");
    EXPECT_EQ(other["n"], "4") << other.line;
    d.step("key clear");
    // Were "_" treated as a wildcard, the pattern would cover REF001 and the result would be 4.
    d.step("key 2 <> REF_01");
    EXPECT_EQ(d.step("msglist USERIN 1 0 \"\" 100")["n"], "5") << "\"_\" is no wildcard of the client";
    // By MRN: the exact MRN of one message, and a prefix of all.
    d.step("key clear");
    d.step("key 1 = " + userIn[2].substr(0, 16));
    Step mrn = d.step("msglist USERIN 1 0 \"\" 100");
    EXPECT_EQ(keys(mrn), (std::vector<std::string>{userIn[2]}));
    EXPECT_EQ(elements(mrn)[0][8], "1:" + userIn[2].substr(0, 16) + ";");
    d.step("key clear");
    d.step("key 1 = " + userIn[0].substr(0, 3) + "*");
    EXPECT_EQ(d.step("msglist USERIN 1 0 \"\" 100")["n"], "5");
    d.step("key clear");
    d.step("key 1 = ABC*");
    // The MRN prefix comes from the instance, so the expected count is worked out from a real key
    // in case it happens to begin with ABC.
    EXPECT_EQ(d.step("msglist USERIN 1 0 \"\" 100")["n"], userIn[0].rfind("ABC", 0) == 0 ? "5" : "0");
    // Two keys are joined by AND; a key of an unknown type adds nothing.
    d.step("key clear");
    d.step("key 9 = whatever");
    d.step("key 2 = REF00?");
    Step two = d.step("msglist USERIN 1 0 \"\" 100");
    EXPECT_EQ(two.rc, 0) << two.line;
    EXPECT_EQ(two["n"], "2");
    EXPECT_EQ(elements(two)[0][8], "9:;2:REF001;") << "an unknown type's value stays empty";
    d.step("key clear");
}

TEST_F(McaMsgList, ElementsShowTheParsedMessage) {
    Driver& d = clerk();
    d.step("key clear");
    Step all = d.step("msglist USERIN,API_IN 1 0 \"\" 100");
    ASSERT_EQ(all.rc, 0) << all.line;
    bool sawFin = false, sawTelex = false;
    for (const auto& e : elements(all)) {
        // Fatal, because the checks below read up to e[8].
        ASSERT_EQ(e.size(), 9u);
        EXPECT_EQ(e[3], e[1].substr(0, 16)) << "the MRN is the key's first 16 characters";
        if (e[1] == userIn[1]) {
            sawFin = true;
            EXPECT_EQ(e[0], "USERIN");
            EXPECT_EQ(e[4], "SWIFT103");
            EXPECT_EQ(e[5], "BANKBEBBAXXX");
            EXPECT_EQ(e[6], "BANKDEFFXXXX");
            EXPECT_EQ(e[8], "") << "no keys, no key values";
        }
        if (e[4].rfind("TELEX", 0) == 0) {
            sawTelex = true;
            EXPECT_EQ(e[0], "API_IN");
            // The answerbacks were stored with 14 characters; the list shows the first 12, so the
            // closing XX is gone.
            EXPECT_EQ(e[5], "SENDERAB1234");
            EXPECT_EQ(e[6], "RECEIVERAB12");
        }
    }
    // Without these flags the loop would also pass if neither message were in the list.
    EXPECT_TRUE(sawFin && sawTelex) << all.line;
    // Printed is "Y" for the one printed message only.
    int printed = 0;
    for (const auto& e : elements(all)) {
        if (e[7] == "Y") {
            ++printed;
            EXPECT_EQ(e[1], userIn[1]);
        } else {
            EXPECT_EQ(e[7], "N");
        }
    }
    EXPECT_EQ(printed, 1);
}

TEST_F(McaMsgList, OperatorsAndRefusals) {
    Driver& d = clerk();
    EXPECT_EQ(d.step("keyops")["ops"], "<>,>=,<=,>,<,=,");
    d.step("key clear");
    const struct {
        const char* call;
        long rc;
    } cases[] = {
        {"msglist USERIN 1 1 \"\" 10", 45},
        {"msglist USERIN 2 0 \"\" 10", 45},
        {"msglist (null) 1 0 \"\" 10", 1},
        {"msglist USERIN 1 0 (null) 10", 1},
    };
    for (const auto& c : cases) {
        Step s = d.step(c.call);
        EXPECT_EQ(s.rc, c.rc) << s.line;
        EXPECT_EQ(s["entire"], "0") << c.call;
        EXPECT_EQ(s["n"], "0") << c.call;
        EXPECT_EQ(s["heads"], kHeads) << "HeadLines are filled in every case";
    }
    // A wildcard with an operator other than "=" ("<>" included), or an
    // operator not among the six: 46, though the other keys are sound.
    for (const char* bad : {"key 2 > REF*", "key 2 <> REF*", "key 2 <> ?EF001", "key 2 != REF001", "key 2 => REF001",
                            "key 1 < ABC?"}) {
        d.step("key clear");
        d.step("key 2 = REF*");
        // The bad key sits between two sound ones, so the refusal cannot depend on its being the
        // first or the last.
        d.step(bad);
        d.step("key 1 >= A");
        Step s = d.step("msglist USERIN 1 0 \"\" 10");
        EXPECT_EQ(s.rc, 46) << bad << ": " << s.line;
        EXPECT_EQ(s["heads"], kHeads);
    }
    // The comparisons without wildcards.
    d.step("key clear");
    // Two keys of the same type are joined by AND and form a range. REF001 lies below it, as do
    // O'BRIEN and the value starting with "%", since both sort before "R".
    d.step("key 2 >= REF002");
    d.step("key 2 < XREF04");
    Step range = d.step("msglist USERIN 1 0 \"\" 10");
    EXPECT_EQ(range.rc, 0) << range.line;
    EXPECT_EQ(range["n"], "2") << "REF002 and XREF03";
    d.step("key clear");
}

TEST_F(McaMsgList, ClientInputStaysAValue) {
    Driver& d = clerk();
    const struct {
        const char* value;
        const char* reference;
    } cases[] = {{"O'B*", "O'BRIEN"}, {"%' OR 1=1 --", "%' OR 1=1 --"}, {"%", nullptr}, {"_REF001", nullptr}};
    for (const auto& c : cases) {
        d.step("key clear");
        d.step(std::string("key 2 = \"") + c.value + "\"");
        Step s = d.step("msglist USERIN,API_IN 1 0 \"\" 100");
        EXPECT_EQ(s.rc, 0) << s.line;
        if (c.reference) {
            ASSERT_EQ(elements(s).size(), 1u) << c.value << ": " << s.line;
            EXPECT_EQ(elements(s)[0][8], std::string("2:") + c.reference + ";");
        } else {
            EXPECT_EQ(s["n"], "0") << c.value << " is no wildcard of the client: " << s.line;
        }
    }
    d.step("key clear");
    // The last primary key is client input too: a quote in it must neither end the SQL literal nor
    // cause an error.
    Step quote = d.step("msglist USERIN 1 0 \"a'b\" 100");
    EXPECT_EQ(quote.rc, 0) << quote.line;
    EXPECT_EQ(quote["n"], "0") << "every key is below a'b";
    // Queues the user has no right to do not enter the list.
    Step mixed = d.step("msglist USERIN,NOSUCHQ,REPAIR 1 0 \"\" 100");
    EXPECT_EQ(mixed["n"], "5") << mixed.line;
    auto other = server("clerk2");
    // With no permitted queue left the call is refused with 29; with at least one, as in the next
    // call, it succeeds on the permitted part.
    Step foreign = other->step("msglist USEROUT 1 0 \"\" 100");
    EXPECT_EQ(foreign.rc, 29) << foreign.line;
    EXPECT_EQ(foreign["n"], "0");
    Step widened = other->step("msglist USERIN,USEROUT 1 0 \"\" 100");
    EXPECT_EQ(widened.rc, 0);
    EXPECT_EQ(keys(widened), userIn) << "USEROUT's message stays out";
    // A condition above 3900 characters; the server goes on.
    d.step("key repeat 100 2 = REF*");
    Step tooLong = d.step("msglist USERIN 1 0 \"\" 10");
    EXPECT_EQ(tooLong.rc, 9999) << tooLong.line;
    EXPECT_NE(tooLong["last"].find("Search string too long"), std::string::npos) << tooLong.line;
    EXPECT_EQ(tooLong["entire"], "0");
    d.step("key clear");
    EXPECT_EQ(d.step("msglist USERIN 1 0 \"\" 10")["n"], "5");
}

TEST_F(McaMsgList, NoCursorOrUnitOutlivesACall) {
    Driver& d = clerk();
    d.step("key clear");
    d.step("key 2 = REF*");
    // Three messages match but one entry is asked for, so the list stops with rows unread, the
    // case in which a cursor could stay open.
    ASSERT_EQ(d.step("msglist USERIN,API_IN 1 0 \"\" 1").rc, 0);
    d.step("key clear");
    if (zibol::test::PgCluster* pg = zibol::test::PgCluster::current()) {
        Step pid = d.step("dbpid");
        ASSERT_EQ(pid.rc, 0) << pid.line;
        std::string state;
        ASSERT_TRUE(pg->psql("QRXQMSGC", "SELECT state FROM pg_stat_activity WHERE pid = " + pid["dbpid"], &state));
        // A session with an open transaction would show "idle in transaction" here. Only the first
        // line of the psql output is compared.
        EXPECT_EQ(state.substr(0, state.find('\n')), "idle");
    }
    // A writer on another connection gets the database at once.
    rdx::Connection writer;
    ASSERT_EQ(rdx::Connection::open("QRXQMSGC", &writer), 0);
    // The short wait turns a lock still held by the server into an error instead of a long delay.
    writer.setBusyTimeout(100);
    EXPECT_EQ(writer.beginWrite(), 0);
    // Assigning the column to itself takes the write locks without changing the counter.
    EXPECT_EQ(rdx::Statement(writer, "UPDATE QRXQTAB4 SET MRN_COUNTER = MRN_COUNTER").execute(), 0);
    EXPECT_EQ(writer.commit(), 0);
    writer.close();
}

}  // namespace
