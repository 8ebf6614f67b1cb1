// The message operations of the client message API with clmsgdrv against one
// running instance: records stored and read back, the length rule, creating,
// storing, locking, copying, moving, routing, deleting and releasing, the
// manual and key-less authentication, the queue rights of the signed-on user
// and bad input.
#include <ctime>
#include <memory>

#include <gtest/gtest.h>

#include "authkydb/authkydb.h"
#include "keyrec_testing.h"
#include "loglibry/zaru.h"
#include "usereqs/fjkmac.h"
#include "usereqs/keysettings.h"
#include "mcadriver.h"
#include "../../../../ctltables/ctltabls/tests/unrouted.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "testsupport/running.h"
#include "testsupport/wrappers.h"
#include "userfix.h"

namespace {

using mcatest::Driver;
using mcatest::Step;
using namespace std::chrono_literals;

// Each of the twelve queue slots ends in a comma, so a call that routed nowhere answers with
// commas only, and one with a single target answers "API_OUT," followed by eleven more.
const std::string kEmptySlots(12, ',');
// A queue of the suite's own that has no routing rules: the router refuses it.
const char* const kNoRouteQueue = "NOROUTE";

// The tests share one running instance, started once for the suite, but each test starts its own
// drivers through server(). Records built with "set", handles and sign-ons therefore end with the
// test, while queue contents, log rows, templates and stored keys stay for the tests after it.
// Tests work on the keys and template ids they made themselves, and helpers such as count() and
// userLog() read the databases directly, so that results are not checked only through the API
// under test.
class McaMessages : public ::testing::Test {
protected:
    // Leaves the reason in `failure` when the instance cannot be used, instead of asserting here;
    // SetUp() then turns it into a skip or a failure of every test.
    static void SetUpTestSuite() {
#if defined(__SANITIZE_ADDRESS__)
        // The prefix "skip" matters: SetUp() skips on a text that begins with it and fails on any
        // other.
        failure = "skip: nss_wrapper cannot run under AddressSanitizer";
        return;
#endif
        if (!zibol::test::wrappersInstalled()) {
            failure = "skip: nss_wrapper or pam_wrapper is missing";
            return;
        }
        // A message server killed inside the template area's reader protocol
        // would hold the template server's next change (and the stop behind
        // it) for ten seconds a round before it reclaims the reader: the
        // server's wait for the read semaphore, 200 ms here.
        setenv("QRX_TMPLSRVR_SEM_WAIT_MS", "200", 1);
        // `running` is built on the instance and `accounts` on its root directory, so the instance
        // has to come first; TearDownTestSuite() resets them in the opposite order.
        inst = std::make_unique<zibol::test::Instance>();
        running = std::make_unique<zibol::test::RunningInstance>(*inst);
        // The ids and passwords have to agree in three places: here, in the users written to the
        // control database below, and in server(), which signs on with them.
        accounts = std::make_unique<zibol::test::TestAccounts>(
            inst->root(), "Zb-Pw123",
            std::vector<zibol::test::TestAccount>{{"clerk1", "Ck1-Pw12", "Clerk One"},
                                                  {"clerk2", "Ck2-Pw12", "Clerk Two"},
                                                  {"clerk3", "Ck3-Pw12", "Clerk Three"}});
        zibol::test::RunningOptions o;
        // Driver::serve() signs on to the daemon under this process name. The tests start the
        // drivers themselves, through server().
        o.processes.push_back({"clmsgdrv", zibol::test::kSignOnOnly, "", ""});
        o.processes.push_back({"tmplsrvr", "S,N,S,10,0,N,T,10,K", "", ""});
        o.processes.push_back({"tmplstop", "T,N,N,4,0,N,N,10,N", "", ""});
        o.ipcElements =
            "  SHAREDMEM[\"TMPLT_SHARED_MEM,tmpltsharedmem\"] QUEUE[\"TMPLT_MSG_QUEUE,tmpltmsgqueue\"]\n"
            "  RESSEM[\"TMPLT_READ_SEM,tmpltreadsem\"] EVENTSEM[\"TMPLT_WRITE_SEM,tmpltwritesem\"]\n"
            "  RESSEM[\"TMPLT_RCOUNT_SEM,tmpltrcountsem\"] RESSEM[\"TMPLT_PROTECTCOUNT_SEM,tmpltprotectsem\"]";
        accounts->useFor(o);
        // Fills in the queue, the users and the templates the tests rely on. Each step that fails
        // returns its reason as text; the empty string at the end means that all went well.
        o.afterFill = [] {
            if (std::string why = ctltest::addQueueWithoutRouting(kNoRouteQueue, BT_PURPOSE_ZBASE, 2); !why.empty())
                return why;
            userfix::ControlDb c;
            if (rdx::Connection::open("QRXCNTRL", &c.db) != 0) return std::string("no control database");
            // clerk1 may authenticate in API_IN; clerk2 may not.
            userfix::User clerk1{.id = "clerk1", .lt = "BANKBEBBAXXX", .rights = {401, 403, 404, 2501, 3301}};
            // Pairs of a right and a queue. What is missing counts as much as what is there:
            // REPAIR is in no user's list, so calls on it answer 29. NOROUTE and MT103 are listed
            // so that "add" and "query" get past the rights and fail for the reason the tests are
            // after.
            clerk1.queues = {{2501, "USERIN"}, {2501, "API_IN"}, {403, "API_IN"}, {401, "API_OUT"},
                             {401, "MT103"},   {2501, "USEROUT"}, {404, "USEROUT"}, {2501, kNoRouteQueue}};
            clerk1.password = "Ck1-Pw12";
            // The first type name of a category is a pattern.
            clerk1.msgTypes = {{"SWIFTFIN", "CAT1", "1?? 202"}};
            c.add(clerk1);
            // Templates for every LT, for clerk1's, for another LT, and of a
            // type clerk1 does not hold.
            const char* const rows[][5] = {{"TPLALL", "", "103", "{1:F01BANKBEBBAXXX0000000000}{2:I103BANKDEFFXXXXN}", "more"},
                                           {"TPLMINE", "BANKBEBBAXXX", "202", "mine", ""},
                                           {"TPLOTHER", "OTHERLTXXXXX", "103", "other", ""},
                                           {"TPLTYPE", "", "999", "type", ""}};
            for (const auto& r : rows) {
                // A row of the table gives id, LT, message type, text and further text. The
                // description is made from the id: TPLALL gets "about TPLALL", which the read test
                // compares.
                rdx::Statement t(c.db, "INSERT INTO QRXTMPLT VALUES (?, ?, ?, 'SWIFTFIN', 'CAT1', ?, 'admin', "
                                       "'2026-12-01', ?, ?)");
                t.bindChar(1, r[0], 8).bindVarchar(2, std::string("about ") + r[0]).bindVarchar(3, r[1]);
                t.bindVarchar(4, r[2]).bindVarchar(5, r[3]).bindVarchar(6, r[4]);
                if (t.execute() != 0) return std::string("no template ") + r[0];
            }
            // The template server and the drivers work over connections of their own and see the
            // rows only once they are committed.
            c.db.commit();
            // clerk2 has no LT, no right 403 and no right 3301: the tests use this user for the
            // refusals 209 (template list), 29 (authentication) and 212 (template replace). With
            // 2501 on API_IN the user can still put and lock messages there.
            userfix::User clerk2{.id = "clerk2", .rights = {401, 404, 2501}};
            clerk2.queues = {{2501, "USERIN"}, {2501, "API_IN"}, {404, "USEROUT"}};
            clerk2.password = "Ck2-Pw12";
            c.add(clerk2);
            // clerk3 may change templates, as clerk1 may.
            userfix::User clerk3{.id = "clerk3", .lt = "BANKBEBBAXXX", .rights = {2501, 3301}};
            clerk3.queues = {{2501, "USERIN"}};
            clerk3.password = "Ck3-Pw12";
            clerk3.msgTypes = {{"SWIFTFIN", "CAT1", "1?? 202"}};
            c.add(clerk3);
            c.close();
            return std::string();
        };
        // The text does not begin with "skip", so an instance that does not start makes the tests
        // fail rather than pass unnoticed as skipped.
        if (std::string why = running->start(o); !why.empty()) failure = "the instance did not start: " + why;
    }
    // Also runs after an early return of SetUpTestSuite(), when `running` is still null; resetting
    // the empty pointers then does nothing.
    static void TearDownTestSuite() {
        if (running) running->stop(true);
        running.reset();
        accounts.reset();
        inst.reset();
        unsetenv("QRX_TMPLSRVR_SEM_WAIT_MS");
    }
    void SetUp() override {
        // rfind with position 0 matches only at the start of the text. Both macros return from
        // SetUp(), and the test framework does not run the test body after a skip or a fatal
        // failure here.
        if (failure.rfind("skip", 0) == 0) GTEST_SKIP() << failure;
        if (!failure.empty()) FAIL() << failure;
    }

    // A message server with the user signed on ("" for none).
    static std::unique_ptr<Driver> server(const std::string& user = "clerk1") {
        // Every call starts a process of its own, so two servers in one test are two separate
        // requesters. The driver ends when the returned pointer goes out of scope.
        auto d = std::make_unique<Driver>(accounts->programEnv());
        // An EXPECT, since the ASSERT macros need a function returning void; a test goes on after
        // a failure here. serve() is not tried when the driver never became ready.
        EXPECT_TRUE(d->ready() && d->serve());
        if (!user.empty()) {
            // Any name other than clerk1 and clerk2 gets clerk3's password, so a further user
            // needs a branch here.
            const std::string pw = user == "clerk1" ? "Ck1-Pw12" : user == "clerk2" ? "Ck2-Pw12" : "Ck3-Pw12";
            EXPECT_EQ(d->rc("signon " + user + " " + pw + " \"\""), 0);
        }
        return d;
    }
    // Puts a message with the driver's records: its primary key.
    static std::string put(Driver& d, const std::string& queue) {
        // The message takes whatever the test has "set" on this driver before. With the last
        // argument 0 it stays in the named queue, so the answer has a primary key to return; a
        // failed put is reported and gives an empty key.
        Step s = d.step("put " + queue + " 0");
        EXPECT_EQ(s.rc, 0) << s.line;
        return s["primkey"];
    }
    // Reads the queue table itself, past the message server. A failed open or select gives -1,
    // which no real count can equal.
    static int count(const std::string& queue) {
        rdx::Connection c;
        if (rdx::Connection::open("QRXQMSGC", &c) != 0) return -1;
        rdx::Statement s(c, "SELECT COUNT(*) FROM QRXQTAB1 WHERE MSGQUEUE = ?");
        s.bindVarchar(1, queue);
        int32_t n = -1;
        if (s.selectRow() == 0) s.column(1, &n);
        c.close();
        return n;
    }
    // The structured user-log rows of an MRN: "ACTION FIELD8 TEXT" lines.
    static std::string userLog(const std::string& mrn) {
        // FIELD1 holds the MRN for message calls and the template id for template calls, so the
        // template tests pass an id such as "TPLALL" here.
        std::string out;
        rdx::Connection c;
        if (rdx::Connection::open("QRXLOGDB", &c) != 0) return "no log database";
        rdx::Statement s(c, "SELECT ACTION, FIELD8, TEXT FROM QRXCLUALMF WHERE FIELD1 = ? ORDER BY ROWID");
        s.bindVarchar(1, mrn);
        if (s.open() == 0) {
            while (s.fetch() == 0) {
                std::string a, q, t;
                s.columnText(1, &a);
                s.columnText(2, &q);
                s.columnText(3, &t);
                // An empty FIELD8 leaves two spaces between action and text. That is why the
                // template tests look for the action followed by "  Get template successfully
                // finished".
                out += a + " " + q + " " + t + "\n";
            }
            s.close();
        }
        c.close();
        return out;
    }
    // Polls for up to 30 seconds, so a record that reaches the log database only after the call
    // has answered is still found.
    static bool waitUserLog(const std::string& mrn, const std::string& text) {
        return zibol::test::waitUntil([&] { return userLog(mrn).find(text) != std::string::npos; }, 30s);
    }
    static std::string action(int kind) { return ZaruActionCode(kind); }
    // The primary key of the message of an MRN in a queue.
    static std::string keyIn(const std::string& queue, const std::string& mrn) {
        // Needed after routing, whose answer names the target queue but not the new key. The first
        // 16 characters of a primary key are the MRN and stay the same from queue to queue. No
        // match, or no database, gives an empty string.
        rdx::Connection c;
        if (rdx::Connection::open("QRXQMSGC", &c) != 0) return "";
        rdx::Statement s(c, "SELECT PRIM_KEY FROM QRXQTAB1 WHERE MSGQUEUE = ? AND SUBSTR(PRIM_KEY, 1, 16) = ?");
        s.bindVarchar(1, queue).bindVarchar(2, mrn);
        std::string key;
        if (s.selectRow() == 0) s.columnText(1, &key);
        c.close();
        return key;
    }
    // A bilateral key of own and its correspondent, as an operator enters it
    // by hand: one key for both directions, enciphered under the storage key
    // with the instance's uninstalled secure transmission key as seed.
    static std::string storeBilateralKey(const char* own, const char* cor) {
        static const unsigned char key[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                              0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
        auth_sxxx r = keyrectest::makeRecord(own, cor);
        // Clears all key slots of the prepared record, so that the only keys left are those
        // written to slot 0 of each direction below.
        std::memset(r.snd_keys, 0, sizeof r.snd_keys);
        std::memset(r.rcv_keys, 0, sizeof r.rcv_keys);
        for (auth_key_slot* slot : {&r.snd_keys[0], &r.rcv_keys[0]}) {
            const unsigned char seed[16] = {};
            unsigned char modifier[8];
            // The modifier has to be filled before fjkst1() uses it together with the seed to
            // encipher the key into the slot.
            tpz_keyfile_key(modifier);
            fjkst1(seed, modifier, key, slot->key);
            slot->key_size = 32;
            // These are fixed-width fields: memcpy writes just the characters, without a
            // terminating null.
            std::memcpy(slot->key_id, "M1", 2);
            std::memcpy(slot->eff_date, "000101", 6);
            std::memcpy(slot->kcv, "ABCDEF12", 8);
        }
        r.preag_state = 2;
        std::memcpy(r.exclusion_val, "\x02", 2);
        std::memset(r.start_date_val, 0, sizeof r.start_date_val);
        std::memset(r.end_date_val, 0, sizeof r.end_date_val);
        if (int rc = dbm_open(1, 'S', 1); rc != 0) return "dbm_open " + std::to_string(rc);
        // The result is kept so that the database is closed whether or not the add worked. Success
        // returns an empty string, so the caller's ASSERT_EQ with "" prints the reason when it
        // fails.
        const int rc = dbm_add(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1);
        dbm_close(1);
        return rc == 0 ? "" : "dbm_add " + std::to_string(rc);
    }
    // Local time as yyyymmdd, the form in which the queue date and the last-change stamp come
    // back.
    static std::string today() {
        char out[16];
        const std::time_t now = std::time(nullptr);
        std::strftime(out, sizeof out, "%Y%m%d", std::localtime(&now));
        return out;
    }

    // Empty while the instance is usable; otherwise the reason, read by SetUp() before each test.
    static std::string failure;
    static std::unique_ptr<zibol::test::Instance> inst;
    static std::unique_ptr<zibol::test::RunningInstance> running;
    static std::unique_ptr<zibol::test::TestAccounts> accounts;
};

std::string McaMessages::failure;
std::unique_ptr<zibol::test::Instance> McaMessages::inst;
std::unique_ptr<zibol::test::RunningInstance> McaMessages::running;
std::unique_ptr<zibol::test::TestAccounts> McaMessages::accounts;

TEST_F(McaMessages, AStoredMessageComesBackInTheControlRecord) {
    auto d = server();
    // The "set" lines only fill the driver's records; the message is stored by the "put" that
    // follows.
    for (const char* line : {"set printed 1", "set status NEW", "set kind 2", "set app XGENERAL", "set body hello"})
        d->step(line);
    Step stored = d->step("put USERIN 0");
    ASSERT_EQ(stored.rc, 0) << stored.line;
    EXPECT_EQ(stored["primkey"].size(), 42u);
    EXPECT_EQ(stored["rqueues"], kEmptySlots);
    // The final 0 reads without a lock, hence handle "0" in the answer; the other tests pass 1 to
    // lock the message and get a handle for later calls.
    Step got = d->step("get USERIN " + stored["primkey"] + " 0");
    ASSERT_EQ(got.rc, 0) << got.line;
    EXPECT_EQ(got["handle"], "0");
    EXPECT_EQ(got["mrn"], stored["primkey"].substr(0, 16));
    EXPECT_EQ(got["status"], "NEW");
    EXPECT_EQ(got["printed"], "1");
    EXPECT_EQ(got["kind"], "4") << "a SWIFT record of application XGENERAL is stored as kind 4";
    EXPECT_EQ(got["qdate"], today());
    EXPECT_EQ(got["qtime"].size(), 12u) << got["qtime"];
    EXPECT_EQ(got["qtime"].find_first_not_of("0123456789"), std::string::npos) << got["qtime"];
    EXPECT_EQ(got["len"], "5");
    EXPECT_EQ(got["head"], "hello");
    // The unlocked read holds no handle of its own.
    EXPECT_EQ(d->rc("getdata 0"), 9999);
}

// The cases sit right on the limits: type 202 passes with 1926 and is refused with 1927, and a
// message without application and type passes with 9926 and is refused with 9927. A refusal is
// code 24 with message 5105.
TEST_F(McaMessages, TheLengthRuleFollowsTheMessageType) {
    auto d = server();
    const struct {
        const char* app;
        const char* type;
        const char* body;
        long rc;
    } cases[] = {
        {"SWIFTFIN", "202", "@fin202:1926", 0}, {"SWIFTFIN", "202", "@fin202:1927", 24},
        {"SWIFTFIN", "103", "@fin103:9926", 0}, {"", "", "@9926", 0},
        {"", "", "@9927", 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        d->step(std::string("set app \"") + c.app + "\"");
        d->step(std::string("set type \"") + c.type + "\"");
        d->step(std::string("set body ") + c.body);
        Step s = d->step("put USERIN 0");
        EXPECT_EQ(s.rc, c.rc) << s.line;
        if (c.rc == 24) {
            EXPECT_NE(s["last"].find("5105"), std::string::npos) << s.line;
        }
    }
    // A cancellation keeps only the limit of 28000 characters.
    d->step("set status CANCELLED");
    // Application and type are still empty from the last case, whose limit was 9926. That 20000 is
    // now taken can thus only come from the status.
    d->step("set body @20000");
    Step created = d->step("create");
    ASSERT_EQ(created.rc, 0) << created.line;
    EXPECT_EQ(d->rc("add " + created["handle"] + " USERIN 0"), 0);
    d->step("set body @28001");
    created = d->step("create");
    // "create" gives out a handle without judging the length; it is "add" that answers 24.
    EXPECT_EQ(d->rc("add " + created["handle"] + " USERIN 0"), 24);
}

TEST_F(McaMessages, CreatedMessagesAreStoredOrRoutedUnderTheirHandle) {
    auto d = server();
    Step created = d->step("create");
    ASSERT_EQ(created.rc, 0) << created.line;
    // Holds because this driver was just started and has created nothing before.
    EXPECT_EQ(created["handle"], "1") << "the first handle after the attach";
    const std::string mrn = created["mrn"];
    EXPECT_EQ(mrn.size(), 16u);
    Step added = d->step("add 1 USERIN 0");
    ASSERT_EQ(added.rc, 0) << added.line;
    EXPECT_EQ(added["primkey"].substr(0, 16), mrn);
    EXPECT_EQ(added["primkey"].size(), 42u);
    EXPECT_EQ(added["rqueues"], kEmptySlots);
    EXPECT_TRUE(waitUserLog(mrn, action(199) + " SMINCMPT add message successful")) << userLog(mrn);

    // Routed by the rules of API_IN.
    created = d->step("create");
    // The last argument 1 has the message routed instead of stored in the named queue, so the
    // answer has no primary key but names the target queue in the first slot.
    Step routed = d->step("add " + created["handle"] + " API_IN 1");
    ASSERT_EQ(routed.rc, 0) << routed.line;
    EXPECT_EQ(routed["primkey"], "");
    EXPECT_EQ(routed["rqueues"], "API_OUT," + std::string(11, ','));
    // The suite's own queue has no routing rule: refused, and the handle stays.
    created = d->step("create");
    Step refused = d->step("add " + created["handle"] + " " + kNoRouteQueue + " 1");
    EXPECT_EQ(refused.rc, 51) << refused.line;
    EXPECT_NE(refused["last"].find("5106"), std::string::npos) << refused.line;
    // The answer 0 shows that the refused "add" left the handle valid; a spent or unknown handle
    // would give 9999.
    EXPECT_EQ(d->rc("release " + created["handle"]), 0);

    // Without a signed-on user.
    auto nobody = server("");
    // Handle 5 was never created on this driver. The answer is 104 and not the 9999 of an unknown
    // handle, so the missing sign-on is noticed first.
    EXPECT_EQ(nobody->rc("add 5 USERIN 0"), 104);
    EXPECT_EQ(nobody->rc("put USERIN 0"), 9999);
}

TEST_F(McaMessages, AReplacedMessageCarriesTheLastChangeStamp) {
    auto d = server();
    const std::string key = put(*d, "USERIN");
    Step locked = d->step("get USERIN " + key + " 1");
    ASSERT_EQ(locked.rc, 0) << locked.line;
    // Changes only the driver's record; the stored message gets the new status with the "replace"
    // below.
    d->step("set status CHANGED");
    Step replaced = d->step("replace " + locked["handle"] + " 0");
    ASSERT_EQ(replaced.rc, 0) << replaced.line;
    Step again = d->step("get USERIN " + key + " 0");
    ASSERT_EQ(again.rc, 0) << again.line;
    EXPECT_EQ(again["status"], "CHANGED");
    // The user id is padded to eight characters, so "clerk1" is followed by two spaces before the
    // date.
    EXPECT_EQ(again["stamp"], "clerk1  " + today());
    // The handle is spent, and the message free for the next reader.
    EXPECT_EQ(d->rc("replace " + locked["handle"] + " 0"), 9999);
    auto other = server("clerk2");
    Step requeued = other->step("get USERIN " + key + " 1");
    ASSERT_EQ(requeued.rc, 0) << requeued.line;
    // A requeue gives the lock back and leaves the message under its old key, which the first
    // driver's lock at the end confirms.
    Step kept = other->step("requeue " + requeued["handle"]);
    ASSERT_EQ(kept.rc, 0) << kept.line;
    EXPECT_EQ(kept["primkey"], key);
    EXPECT_EQ(d->step("get USERIN " + key + " 1").rc, 0);
}

TEST_F(McaMessages, ALockIsOneRequestersUntilReleasedOrDetached) {
    auto first = server("clerk1");
    auto second = server("clerk2");
    const std::string key = put(*first, "USERIN");
    Step locked = first->step("get USERIN " + key + " 1");
    ASSERT_EQ(locked.rc, 0) << locked.line;
    Step busy = second->step("get USERIN " + key + " 1");
    // A lock held by another requester answers 19 at once rather than waiting, and message 5104
    // names the MRN.
    EXPECT_EQ(busy.rc, 19) << busy.line;
    EXPECT_NE(busy["last"].find("5104"), std::string::npos) << busy.line;
    EXPECT_NE(busy["last"].find(key.substr(0, 16)), std::string::npos) << busy.line;
    EXPECT_EQ(first->rc("release " + locked["handle"]), 0);
    // The second driver keeps this lock on purpose. With the one on `other` it holds two when it
    // detaches, and the first driver then has to get both.
    EXPECT_EQ(second->step("get USERIN " + key + " 1").rc, 0);

    // A detach gives up every lock.
    const std::string other = put(*second, "USERIN");
    EXPECT_EQ(second->step("get USERIN " + other + " 1").rc, 0);
    EXPECT_EQ(second->rc("detach"), 0);
    EXPECT_EQ(first->step("get USERIN " + key + " 1").rc, 0);
    EXPECT_EQ(first->step("get USERIN " + other + " 1").rc, 0);
}

TEST_F(McaMessages, MoveCopyRouteDeleteAndRelease) {
    auto d = server();
    const std::string moved = put(*d, "USERIN");
    Step h = d->step("get USERIN " + moved + " 1");
    Step m = d->step("move " + h["handle"] + " USEROUT");
    ASSERT_EQ(m.rc, 0) << m.line;
    // Only the MRN part is compared: the message is read in USEROUT under the key this answer
    // gives, not under the one it had in USERIN.
    EXPECT_EQ(m["primkey"].substr(0, 16), moved.substr(0, 16));
    EXPECT_EQ(d->rc("get USERIN " + moved + " 0"), 21) << "the source is gone";
    EXPECT_EQ(d->rc("get USEROUT " + m["primkey"] + " 0"), 0);

    const std::string copied = put(*d, "USERIN");
    h = d->step("get USERIN " + copied + " 1");
    Step c = d->step("copy " + h["handle"] + " USEROUT");
    ASSERT_EQ(c.rc, 0) << c.line;
    EXPECT_EQ(d->rc("get USERIN " + copied + " 0"), 0) << "the source stays";
    EXPECT_EQ(d->rc("get USEROUT " + c["primkey"] + " 0"), 0);

    const std::string routed = put(*d, "API_IN");
    h = d->step("get API_IN " + routed + " 1");
    // "route" names no target; the rules of the queue the message was locked in decide, here
    // API_IN to API_OUT.
    Step r = d->step("route " + h["handle"]);
    ASSERT_EQ(r.rc, 0) << r.line;
    EXPECT_EQ(r["rqueues"], "API_OUT," + std::string(11, ','));

    const std::string deleted = put(*d, "USERIN");
    h = d->step("get USERIN " + deleted + " 1");
    EXPECT_EQ(d->rc("del " + h["handle"]), 0);
    EXPECT_EQ(d->rc("get USERIN " + deleted + " 0"), 21);

    Step q = d->step("query USERIN");
    ASSERT_EQ(q.rc, 0) << q.line;
    EXPECT_EQ(q["count"], std::to_string(count("USERIN")));
    // A client queue record that names a field of the names table, not a queue.
    EXPECT_EQ(d->rc("query MT103"), 9999);

    // A created message is given up without a request or a user log record; a
    // locked one with both.
    Step created = d->step("create");
    EXPECT_EQ(d->rc("release " + created["handle"]), 0);
    const std::string held = put(*d, "USERIN");
    h = d->step("get USERIN " + held + " 1");
    EXPECT_EQ(d->rc("release " + h["handle"]), 0);
    EXPECT_TRUE(waitUserLog(held.substr(0, 16), action(204) + " USERIN release message successful"))
        << userLog(held.substr(0, 16));
    // The absence is checked only after the record of the later release has arrived, so a record
    // of this earlier one would have had time to show up.
    EXPECT_EQ(userLog(created["mrn"]).find(action(204)), std::string::npos) << userLog(created["mrn"]);
}

TEST_F(McaMessages, AuthenticationMarksOrAuthenticatesAndRoutesTheMessage) {
    auto d = server();
    d->step("set app SWIFTFIN");
    d->step("set type 103");
    d->step("set body @fin103:300");
    // Marked as failed by hand: no key is asked for.
    std::string key = put(*d, "API_IN");
    Step h = d->step("get API_IN " + key + " 1");
    // The last argument chooses the way: 0 marks the message as failed by hand, 1 authenticates
    // it. Either way the message is then routed out of API_IN.
    Step marked = d->step("auth " + h["handle"] + " 0");
    ASSERT_EQ(marked.rc, 0) << marked.line;
    EXPECT_EQ(marked["reason"], "1021");
    EXPECT_EQ(marked["rqueues"], "API_OUT," + std::string(11, ','));
    EXPECT_TRUE(waitUserLog(key.substr(0, 16), action(206) + " API_IN manual authentication: marked as failed"))
        << userLog(key.substr(0, 16));

    // No key record for the correspondent: routed with status "OK" and the
    // library's text as acknowledgement.
    key = put(*d, "API_IN");
    h = d->step("get API_IN " + key + " 1");
    // Has to come before storeBilateralKey(): the key record stays in the instance, and from then
    // on this correspondent has a key.
    Step nokey = d->step("auth " + h["handle"] + " 1");
    ASSERT_EQ(nokey.rc, 0) << nokey.line;
    EXPECT_EQ(nokey["reason"], "1003");
    EXPECT_TRUE(waitUserLog(key.substr(0, 16), action(205) + " API_IN QRX9979")) << userLog(key.substr(0, 16));

    // With the correspondent's key: the MAC trailer, status "OK" and the
    // authentication text as acknowledgement.
    ASSERT_EQ(storeBilateralKey("BANKBEBB", "BANKDEFF"), "");
    key = put(*d, "API_IN");
    h = d->step("get API_IN " + key + " 1");
    Step done = d->step("auth " + h["handle"] + " 1");
    ASSERT_EQ(done.rc, 0) << done.line;
    EXPECT_EQ(done["reason"], "1020");
    EXPECT_EQ(done["rqueues"], "API_OUT," + std::string(11, ','));
    // The routed copy has a key of its own in API_OUT, so it is looked up by the MRN it shares
    // with the original.
    Step routed = d->step("get API_OUT " + keyIn("API_OUT", key.substr(0, 16)) + " 0");
    ASSERT_EQ(routed.rc, 0) << routed.line;
    EXPECT_EQ(routed["status"], "OK");
    EXPECT_EQ(routed["ack"].substr(0, 8), "QRX9131I") << routed.line;
    EXPECT_NE(routed["tail"].find("{MAC:"), std::string::npos) << routed.line;
    EXPECT_TRUE(waitUserLog(key.substr(0, 16), action(205) + " API_IN QRX9131I")) << userLog(key.substr(0, 16));

    // Bad arguments, each logged with 5001 and the parameter's number.
    key = put(*d, "API_IN");
    h = d->step("get API_IN " + key + " 1");
    Step zero = d->step("auth 0 1");
    EXPECT_EQ(zero.rc, 600);
    EXPECT_NE(zero["last"].find("5001"), std::string::npos) << zero.line;
    // The code follows the argument at fault: 600 for the handle, 601 for the kind of
    // authentication, 603 for the missing reason.
    EXPECT_EQ(d->rc("auth " + h["handle"] + " 2"), 601);
    EXPECT_EQ(d->rc("auth " + h["handle"] + " 1 noreason"), 603);
    // A failed call gives the message up.
    auto other = server("clerk2");
    EXPECT_EQ(other->step("get API_IN " + key + " 1").rc, 0);

    // Without right 403 on the queue: 29, and the message is free again.
    const std::string theirs = put(*other, "API_IN");
    h = other->step("get API_IN " + theirs + " 1");
    // clerk2 could lock the message through right 2501 on API_IN, so the refusal comes from the
    // authentication's own check and not from the read.
    EXPECT_EQ(other->rc("auth " + h["handle"] + " 1"), 29);
    EXPECT_EQ(d->step("get API_IN " + theirs + " 1").rc, 0);

    // A text longer than the routing allows.
    d->step("set status CANCEL");
    d->step("set body @fin103:9950");
    Step created = d->step("create");
    ASSERT_EQ(d->rc("add " + created["handle"] + " API_IN 0"), 0);
    h = d->step("get API_IN " + keyIn("API_IN", created["mrn"]) + " 1");
    ASSERT_EQ(h.rc, 0) << h.line;
    EXPECT_EQ(d->rc("auth " + h["handle"] + " 1"), 24);
}

TEST_F(McaMessages, OnlyTheUsersOwnQueuesAreTouched) {
    auto d = server();
    const int before = count("REPAIR");
    EXPECT_EQ(d->rc("put REPAIR 0"), 29);
    // The key has the right length of 42 characters, so the answer can only be about the queue; a
    // malformed key would give 9999.
    EXPECT_EQ(d->rc("get REPAIR " + std::string(42, '0') + " 0"), 29);
    EXPECT_EQ(d->rc("query REPAIR"), 29);
    const std::string key = put(*d, "USERIN");
    Step h = d->step("get USERIN " + key + " 1");
    EXPECT_EQ(d->rc("move " + h["handle"] + " REPAIR"), 29) << "REPAIR is not a move-to queue of the user";
    // The handle outlives the refused move: the copy gets as far as the same rights check, and the
    // release at the end still answers 0.
    EXPECT_EQ(d->rc("copy " + h["handle"] + " REPAIR"), 29);
    EXPECT_EQ(count("REPAIR"), before);
    EXPECT_EQ(d->rc("release " + h["handle"]), 0);
}

TEST_F(McaMessages, BadInputIsRefusedAndTheServerGoesOn) {
    auto d = server();
    Step name = d->step("get QUEUE1234 " + std::string(42, '0') + " 0");
    EXPECT_EQ(name.rc, 9999);
    EXPECT_NE(name["last"].find("Queue is not valid"), std::string::npos) << name.line;
    // Together with the 41 characters below this marks the rule: empty or longer than 42 is an
    // invalid key (9999), while a shorter one is looked up and simply not found (21).
    for (size_t n : {0, 43}) {
        Step key = d->step("get USERIN \"" + std::string(n, '0') + "\" 0");
        EXPECT_EQ(key.rc, 9999) << n;
        // The spelling "Primar" is that of the message text itself; the comparison depends on it.
        EXPECT_NE(key["last"].find("Primar key is not valid"), std::string::npos) << key.line;
    }
    EXPECT_EQ(d->rc("get USERIN " + std::string(41, '0') + " 0"), 21);
    EXPECT_EQ(d->rc("release 77"), 9999);
    EXPECT_EQ(d->rc("del 77"), 9999);
    Step created = d->step("create");
    EXPECT_EQ(d->rc("replace " + created["handle"] + " 0"), 9999) << "a created message is not a locked one";
    EXPECT_EQ(d->rc("copy " + created["handle"] + " USEROUT"), 9999);
    // After all the refusals the same process still answers, which is the second half of what this
    // test is for.
    EXPECT_EQ(d->rc("check"), 0);
}

TEST_F(McaMessages, TemplatesOfTheUsersLtAndTypesAreListedReadAndStored) {
    auto d = server();
    Step list = d->step("tlist");
    ASSERT_EQ(list.rc, 0) << list.line;
    // An entry is id/LT/application/category/type and a comma; TPLALL has no LT, hence the two
    // slashes. The exact comparison needs a table with only the seeded rows, so this test has to
    // stay ahead of those that store templates: LOCKT01, for one, is never deleted.
    EXPECT_EQ(list["list"], "TPLALL//SWIFTFIN/CAT1/103,TPLMINE/BANKBEBBAXXX/SWIFTFIN/CAT1/202,");
    Step read = d->step("tget TPLALL 0");
    ASSERT_EQ(read.rc, 0) << read.line;
    EXPECT_EQ(read["desc"], "about TPLALL");
    EXPECT_EQ(read["type"], "SWIFTFIN/CAT1/103");
    EXPECT_EQ(read["text"], "{1:F01BANKBEBBAXXX0000000000}{2:I103BANKDEFFXXXXN}");
    EXPECT_EQ(read["more"], "more");
    EXPECT_EQ(read["change"], "admin/2026-12-01");
    EXPECT_TRUE(waitUserLog("TPLALL", action(208) + "  Get template successfully finished")) << userLog("TPLALL");
    EXPECT_EQ(d->rc("tget NOSUCH 0"), 203);
    EXPECT_EQ(d->rc("tget TPLOTHER 0"), 210) << "another LT's template is not read either";
    EXPECT_EQ(d->rc("tget TPLTYPE 0"), 208);

    // An id that is empty, longer than eight characters or has a blank in it is refused with 214.
    for (const char* id : {"\"\"", "ABCDEFGHI", "\"AB CD\""})
        EXPECT_EQ(d->rc(std::string("tput ") + id + " new SWIFTFIN CAT1 103 text"), 214) << id;
    // The LT in this header is a placeholder: the read below finds clerk1's LT in its place. The
    // plain text of NEWTPL02, which has no header, comes back unchanged.
    Step stored = d->step("tput NEWTPL01 new SWIFTFIN CAT1 103 {1:F01ZZZZZZZZZZZZ0000000000}{2:I103BANKDEFFXXXXN}");
    ASSERT_EQ(stored.rc, 0) << stored.line;
    EXPECT_EQ(d->rc("tput NEWTPL01 again SWIFTFIN CAT1 103 text"), 202);
    EXPECT_EQ(d->rc("tput NEWTPL02 plain SWIFTFIN CAT1 202 \"plain text\""), 0);
    EXPECT_EQ(d->rc("tput NEWTPL03 wrong SWIFTFIN CAT1 999 text"), 208);
    // The list is reloaded for the next reader; the text took the user's LT.
    list = d->step("tlist");
    EXPECT_NE(list["list"].find("NEWTPL01/BANKBEBBAXXX/SWIFTFIN/CAT1/103"), std::string::npos) << list.line;
    read = d->step("tget NEWTPL01 0");
    ASSERT_EQ(read.rc, 0) << read.line;
    EXPECT_EQ(read["text"], "{1:F01BANKBEBBAXXX0000000000}{2:I103BANKDEFFXXXXN}");
    EXPECT_EQ(read["lt"], "BANKBEBBAXXX");
    EXPECT_EQ(d->step("tget NEWTPL02 0")["text"], "plain text");
    EXPECT_EQ(d->rc("tstop"), 0);

    auto noLt = server("clerk2");
    EXPECT_EQ(noLt->rc("tlist"), 209);
}

TEST_F(McaMessages, TemplateLockedForAChangeIsHeldAcrossCallsAndEndedByReplaceDeleteOrRelease) {
    auto d = server("clerk3");
    auto other = server("clerk1");
    auto noChange = server("clerk2");
    EXPECT_EQ(noChange->rc("trepl TPLALL x \"\" text"), 212) << "without right 3301";
    EXPECT_EQ(d->rc("tput LOCKT01 lockme SWIFTFIN CAT1 103 \"first text\""), 0);
    EXPECT_EQ(d->rc("tput LOCKT02 dropme SWIFTFIN CAT1 202 \"second text\""), 0);

    Step locked = d->step("tget LOCKT01 1");
    ASSERT_EQ(locked.rc, 0) << locked.line;
    EXPECT_EQ(locked["id"], "LOCKT01");
    EXPECT_EQ(locked["text"], "first text");
    EXPECT_EQ(locked["type"], "SWIFTFIN/CAT1/103");
    EXPECT_EQ(d->rc("tget LOCKT02 1"), 213) << "one lock per session";
    EXPECT_EQ(other->rc("tget LOCKT01 1"), 200) << "the other session's lock";
    EXPECT_EQ(other->rc("tget LOCKT01 0"), 0) << "a read without lock goes on";
    // Without a lock these ids would answer 203 and 210. With LOCKT01 held both give 213, so the
    // one-lock rule is checked before the template is looked up.
    EXPECT_EQ(d->rc("tget NOSUCH 1"), 213);
    EXPECT_EQ(d->rc("tget TPLOTHER 1"), 213);

    Step data = d->step("tdata LOCKT01");
    ASSERT_EQ(data.rc, 0) << data.line;
    EXPECT_EQ(data["text"], "first text");
    // The calls on a locked template must name the one this session holds; LOCKT02 exists but is
    // not locked, so all four answer 201.
    EXPECT_EQ(d->rc("tdata LOCKT02"), 201);
    EXPECT_EQ(d->rc("trel LOCKT02"), 201);
    EXPECT_EQ(d->rc("trepl LOCKT02 x \"\" text"), 201);
    EXPECT_EQ(d->rc("tdel LOCKT02"), 201);
    EXPECT_EQ(d->rc("trepl LOCKT01 x OTHERLTXXXXX text"), 210) << "another LT in the header";

    // The lock stayed: release it, and the other session gets it.
    EXPECT_EQ(other->rc("tget LOCKT01 1"), 200);
    ASSERT_EQ(d->rc("trel LOCKT01"), 0);
    EXPECT_TRUE(waitUserLog("LOCKT01", action(211) + "  Release template successfully finished")) << userLog("LOCKT01");
    ASSERT_EQ(other->rc("tget LOCKT01 1"), 0);
    EXPECT_EQ(d->rc("tget LOCKT01 1"), 200);

    // Replace keeps the locked message type and ends the lock.
    ASSERT_EQ(other->rc("trepl LOCKT01 changed \"\" {1:F01ZZZZZZZZZZZZ0000000000}{2:I103BANKDEFFXXXXN}"), 0);
    EXPECT_TRUE(waitUserLog("LOCKT01", action(212) + "  Replace template successfully finished")) << userLog("LOCKT01");
    EXPECT_EQ(other->rc("trel LOCKT01"), 201) << "the lock ended with the replace";
    Step replaced = d->step("tget LOCKT01 1");
    ASSERT_EQ(replaced.rc, 0) << replaced.line;
    EXPECT_EQ(replaced["desc"], "changed");
    EXPECT_EQ(replaced["type"], "SWIFTFIN/CAT1/103");
    EXPECT_EQ(replaced["text"], "{1:F01BANKBEBBAXXX0000000000}{2:I103BANKDEFFXXXXN}");
    EXPECT_EQ(replaced["change"].substr(0, 7), "clerk1/");
    Step served = d->step("tdata LOCKT01");
    ASSERT_EQ(served.rc, 0) << served.line;
    EXPECT_EQ(served["desc"], "changed") << "the server's copy was dropped and loaded again";
    EXPECT_EQ(d->rc("trel LOCKT01"), 0);

    // Delete removes the row and ends the lock.
    ASSERT_EQ(d->rc("tget LOCKT02 1"), 0);
    ASSERT_EQ(d->rc("tdel LOCKT02"), 0);
    EXPECT_TRUE(waitUserLog("LOCKT02", action(209) + "  Delete template successfully finished")) << userLog("LOCKT02");
    // The answer is 201 and not 203: this session no longer holds a lock, and that is noticed
    // before the missing row.
    EXPECT_EQ(d->rc("tdel LOCKT02"), 201);
    EXPECT_EQ(other->rc("tget LOCKT02 1"), 203);
    EXPECT_EQ(other->step("tlist")["list"].find("LOCKT02"), std::string::npos);

    // Records left out are refused, never a crash; the driver goes on.
    Step nulls = d->step("tnull TPLALL");
    EXPECT_EQ(nulls.rc, 9999) << nulls.line;
    EXPECT_EQ(nulls["put"], "9999");
    EXPECT_EQ(nulls["repl"], "9999");
    EXPECT_EQ(d->rc("tstop"), 0);
}

// A change of templates answers once the template server has taken it: a
// read by another session right after it meets neither the old list nor the
// old texts. While the server is stopped the store waits for it.
TEST_F(McaMessages, ATemplateChangeAnswersOnceTheServerHasTakenIt) {
    auto d = server("clerk3");
    auto other = server("clerk1");
    ASSERT_EQ(other->rc("tlist"), 0);  // the server runs and holds the list
    const std::vector<int> servers = zibol::test::RunningInstance::pidsOf("tmplsrvr");
    // Exactly one server has to run; with a second one, stopping the first would not prove that
    // the store waits.
    ASSERT_EQ(servers.size(), 1u);
    ASSERT_EQ(::kill(servers[0], SIGSTOP), 0);
    // Sent without waiting, since the answer cannot come while the server is stopped. The mark is
    // kept to collect that same answer later.
    const std::string mark = d->send("tput WAITT01 waitme SWIFTFIN CAT1 103 \"wait text\"");
    const bool early = d->child().waitForOutput(mark, 500ms);
    ::kill(servers[0], SIGCONT);
    EXPECT_FALSE(early) << "the store answered before the server took the change";
    EXPECT_EQ(d->answer(mark).rc, 0);
    Step read = other->step("tget WAITT01 0");
    EXPECT_EQ(read.rc, 0) << read.line;
    EXPECT_EQ(read["desc"], "waitme");

    // The server's copy of a replaced template is dropped before the replace answers.
    ASSERT_EQ(d->rc("tget WAITT01 1"), 0);
    // Reads the template through the server, so that there is an old copy which the replace has to
    // drop.
    ASSERT_EQ(d->step("tdata WAITT01")["desc"], "waitme");
    ASSERT_EQ(d->rc("trepl WAITT01 changed \"\" \"new text\""), 0);
    ASSERT_EQ(d->rc("tget WAITT01 1"), 0);
    Step served = d->step("tdata WAITT01");
    EXPECT_EQ(served["desc"], "changed") << served.line;
    // The delete needs the lock, which this session has held since the second "tget".
    ASSERT_EQ(d->rc("tdel WAITT01"), 0);
    EXPECT_EQ(other->rc("tget WAITT01 0"), 203);
}

TEST_F(McaMessages, LockOfATemplateGoesWithTheProcessThatHeldIt) {
    auto holder = server("clerk3");
    auto next = server("clerk1");
    ASSERT_EQ(holder->rc("tput LOCKT03 crash SWIFTFIN CAT1 103 text"), 0);
    ASSERT_EQ(holder->rc("tget LOCKT03 1"), 0);
    EXPECT_EQ(next->rc("tget LOCKT03 1"), 200);
    // The process is killed outright, so it cannot release the template or sign off; the lock has
    // to go without its help.
    ASSERT_TRUE(holder->kill());
    if (inst->pg()) {
        // The server ends the holder's unit once it sees its connection gone:
        // a read that waits for the row sees that moment.
        rdx::Connection c;
        ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &c), 0);
        ASSERT_EQ(c.beginRowWrite(), 0);
        // FOR UPDATE blocks while the killed driver's transaction still holds the row, so the
        // select returns only when that lock is gone.
        rdx::Statement wait(c, "SELECT TMPLTID FROM QRXTMPLT WHERE TMPLTID = ? FOR UPDATE");
        ASSERT_EQ(wait.bindChar(1, "LOCKT03", 8).selectRow(), 0);
        // Gives up this connection's own row lock; otherwise the driver's "tget" below would meet
        // it.
        c.close();
    }
    EXPECT_EQ(next->rc("tget LOCKT03 1"), 0);
    EXPECT_EQ(next->rc("tdel LOCKT03"), 0);
}

}  // namespace
