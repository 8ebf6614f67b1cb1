// The key exchange functions in a running instance with queue management and
// a key store of its own (the messages leave from a queue of the sample
// customization instead of USESEND, which it does not define): the MT 960 of a start and its refusals, the reset,
// the MT 966 of a discontinuation and the MT 999 key reports, each read back
// from the queue the router put it into, and the library's queue client (one
// attachment per process, the batch process's attachment, distinct requester
// names of two processes of one user).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "authkydb/authkydb.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "mt999text.h"
#include "testsupport/cardreader.h"
#include "testsupport/child.h"
#include "testsupport/mtcheck.h"
#include "testsupport/running.h"
#include "usereqs/dates.h"
#include "usereqs/defrows.h"
#include "usereqs/keys.h"
#include "usereqs/keyslots.h"
#include "usetabls/certs.h"
#include "usetabls/params.h"
#include "usetabls/readers.h"
#include "usetabls/usetabls.h"

#include "../../../ctltables/ctltabls/tests/unrouted.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::waitUntil;

// A bke_peer process: one command, one answer line.
class Peer {
public:
    Peer() : child_(zibol::test::helperPath("bke_peer"), {}) {}
    // The answer line of the command.
    std::string run(const std::string& cmd, std::chrono::milliseconds timeout = 60s) {
        // The length of the output before the command is sent. The search starts there, so the
        // second "dist" of one peer finds its own answer and not the line the first one left in
        // the same output.
        const size_t seen = child_.output().size();
        child_.send(cmd);
        // The first word of the command and " rc=" mark the answer: "start BANKDEFF CORRUS33"
        // waits for "start rc=". A command without a blank, such as "quit", is taken whole,
        // because find gives npos and substr then runs to the end.
        const std::string word = cmd.substr(0, cmd.find(' ')) + " rc=";
        std::string out;
        if (!waitUntil(
                [&] {
                    // The output is read as it grows, so a match counts once its newline has come
                    // too. Without that second condition a line cut in the middle could be
                    // returned, with a return code or a name that is not complete.
                    out = child_.output();
                    const size_t at = out.find(word, seen);
                    return at != std::string::npos && out.find('\n', at) != std::string::npos;
                },
                timeout))
            return "(no answer to " + cmd + ")";
        // The position is searched again because the one in the predicate is local to it. The
        // variable out still holds the text for which the predicate was true, so both finds
        // succeed, and the returned line starts with the command word and has no newline.
        const size_t at = out.find(word, seen);
        return out.substr(at, out.find('\n', at) - at);
    }
    // Gives -1 for a line without "rc=", which is what run returns on a timeout, so a missing
    // answer fails a comparison with 0, 12 or 16. For "dist rc=0 name=..." atoi stops at the blank
    // and gives 0.
    static int rc(const std::string& line) {
        const size_t at = line.find("rc=");
        return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 3);
    }
    // Takes the rest of the line after "name=", so the name must be the last item of an answer. An
    // answer without a name gives an empty string, which the length checks of the tests tell from
    // a real one.
    static std::string name(const std::string& line) {
        const size_t at = line.find("name=");
        return at == std::string::npos ? "" : line.substr(at + 5);
    }
    // Detaches, signs off and waits for the process's end: the next peer of
    // the suite's instance attaches the same name, and a peer killed on its
    // way out would leave that to the instance to clear up.
    void quit() {
        // Waits for the end of the process once "quit" was answered with 0. After another answer
        // or none the process may not be ending, and the wait could use up its 60 seconds.
        if (rc(run("quit")) == 0) child_.wait(60s);
    }

private:
    Child child_;
};

// One row of the queue table as messages() reads it: the queue, the whole message text, the
// acknowledgement text and the route field, whose first 8 characters the tests compare.
struct Message {
    std::string queue, text, ack, route;
};

// The running instance of a suite, shared by its tests; the diagnosis log as
// each test sees it: from its own start on.
class SuiteInstance {
public:
    // Reports a failed start through failure and not through an assertion, since it is called from
    // the set-up of a suite. SetUp then compares failure with the empty string, so each test names
    // the reason. The running instance is built on *inst and therefore has to be created second.
    void start(const zibol::test::RunningOptions& o) {
        inst = std::make_unique<zibol::test::Instance>();
        running = std::make_unique<zibol::test::RunningInstance>(*inst);
        failure = running->start(o);
        if (!failure.empty()) failure = "the instance did not start: " + failure;
    }
    // Ends in the reverse order of start: the processes first, then the object that uses *inst,
    // then *inst itself. The test of the pointer allows a call when start never got that far.
    void stop() {
        if (running) running->stop();
        running.reset();
        inst.reset();
    }
    // Keeps the length of the log as an offset. The log itself is not emptied, so a message number
    // found in diagnosis() was written after this call and not by an earlier test.
    void beginTest() { seen = running->diagnosis().size(); }
    std::string diagnosis() const {
        const std::string all = running->diagnosis();
        return all.size() > seen ? all.substr(seen) : "";
    }

    std::unique_ptr<zibol::test::Instance> inst;
    std::unique_ptr<zibol::test::RunningInstance> running;
    std::string failure;
    size_t seen = 0;
};

// Runs statements of a script on database alias: empty, or what failed.
std::string runOn(const char* alias, const std::string& script) {
    rdx::Connection c;
    if (rdx::Connection::open(alias, &c) != 0) return std::string("no database ") + alias;
    // The script runs inside one write transaction, and the commit and the close follow whatever
    // it returned, so no open transaction stays behind to block the processes that use the same
    // tables.
    c.beginWrite();
    const int32_t rc = c.runScript(script);
    c.commit();
    c.close();
    // 100 is the SQL code for "no row": a DELETE on a table that is already empty counts as
    // success here. SetUp depends on this, as its tables may hold nothing.
    return rc == 0 || rc == 100 ? "" : std::string(alias) + ": " + script + " gave " + std::to_string(rc);
}

// One running instance serves both suites (the fixture's and the one derived
// from it): started by the first, stopped at the end of the program; each
// test starts with no messages, key records (and their slot rows), parameter
// rows, certificates or user log records, with the reader of the set-up and
// without the trigger a test lays on the key records, and sees the diagnosis
// log from its own start on.
class KeyExchange : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // GoogleTest calls this for each suite, and the derived suite inherits it. The second call
        // finds the pointer set and returns, so both suites use one instance and its queues,
        // tables and log.
        if (shared != nullptr) return;
        zibol::test::RunningOptions o;
        o.processes.push_back({"bkepeer", zibol::test::kSignOnOnly, "", ""});
        o.processes.push_back({"bkepeer2", zibol::test::kSignOnOnly, "", ""});
        // The queue that key exchange routes from takes no routing here, so
        // that a refused route can be seen.
        o.afterFill = [] { return ctltest::dropRoutingSet("SMCREATE"); };
        shared = new SuiteInstance;
        shared->start(o);
        if (!shared->failure.empty()) return;
        // The own destination's defaults, once.
        dest_tab1_s dest{};
        // The calls are chained, so the first that fails skips the rest and sets failure. The
        // connection is closed again below in either case, because SetUp opens one for each test
        // and TearDown closes it.
        if (init_use_sql() != 0 || tpz_open_db() != 0 || gen_default_dest("BANKDEFFAXXX", &dest) != 0)
            shared->failure = "the default destination could not be made";
        dbm_close(1);
        term_use_sql();
    }
public:
    // Public because the global environment calls it from outside the fixture. The pointer is null
    // when a filter left out the tests of both suites, and it is set to null again so that a
    // second call does nothing.
    static void stopShared() {
        if (shared == nullptr) return;
        shared->stop();
        delete shared;
        shared = nullptr;
    }

protected:
    void SetUp() override {
        // A fatal failure here skips the test body, but GoogleTest still calls TearDown. For that
        // reason TearDown checks that there is a peer before it uses it.
        ASSERT_EQ(shared->failure, "");
        ASSERT_EQ(runOn("QRXQMSGC", "DELETE FROM QRXQTAB1;"), "");
        // The trigger goes before the function, since PostgreSQL does not drop a function that a
        // trigger still depends on. IF EXISTS covers the tests that laid no trigger. Dropping it
        // here and not at the end of its own test also clears it when that test stopped early.
        ASSERT_EQ(runOn("QRXCNTRL", std::string(inst.pg() ? "DROP TRIGGER IF EXISTS refuse ON QRXXAUTK;"
                                                            "DROP FUNCTION IF EXISTS refuse();"
                                                          : "DROP TRIGGER IF EXISTS refuse;") +
                                        "DELETE FROM QRXXAUTK; DELETE FROM BK_DATA; DELETE FROM QRXUSEPARAM; DELETE FROM QRXUSECV;"),
                  "");
        ASSERT_EQ(runOn("QRXLOGDB", "DELETE FROM QRXUALOF;"), "");
        shared->beginTest();
        ASSERT_EQ(init_use_sql(), 0);
        ASSERT_EQ(tpz_open_db(), 0);
        // The reader's certificate ends on 691231, which the key exchange takes as still valid.
        // RefusalsLeaveTheRecordUnchanged replaces the reader with one of 000101 to get the
        // refusal.
        ASSERT_EQ(insertReader("691231"), 0);
        // The host, and an LT whose session keys the host manages.
        setenv("QRX_ZOV_HOST", "ZIBOLWYBXXXX BANKDEFFAGXX", 1);
        // Created after the setenv above, because a child process receives the environment as it
        // is when it starts. A change made later in this process would not reach the peer.
        peer = std::make_unique<Peer>();
        ASSERT_EQ(Peer::rc(peer->run("open bkepeer")), 0);
        // The sample customization has no ZOV queues: the messages leave
        // from SWIN, whose rules put them into ROUTER.
        ASSERT_EQ(Peer::rc(peer->run("from SWIN")), 0);
    }
    void TearDown() override {
        // The peer signs off first, while the instance and its own attachments still exist.
        // QRX_COM1 is cleared here as well, although startReader of the derived fixture sets it,
        // so that the next test's peers do not inherit a device that is gone.
        if (peer) peer->quit();
        peer.reset();
        unsetenv("QRX_ZOV_HOST");
        unsetenv("QRX_COM1");
        dbm_close(1);
        term_use_sql();
    }

    static SuiteInstance* shared;
    // Both references are bound when the fixture object is constructed, which is after
    // SetUpTestSuite has made the shared instance. They stay valid until stopShared. In the tests,
    // running.diagnosis() is therefore the log cut at the start of the test, not the full one.
    zibol::test::Instance& inst = *shared->inst;
    const SuiteInstance& running = *shared;

    // The reader "READERA " with one certificate of the own KMA, of class "ABC".
    long insertReader(const std::string& expiry) {
        rdr_tab1_s r{};
        // The name is exactly 8 characters with its blank and has no terminator, hence memcpy. The
        // same holds for the other fixed fields of the row.
        std::memcpy(r.rdr_name, "READERA ", 8);
        std::memcpy(r.rdr_type, "SCR", 3);
        r.com_port = 1;
        r.line_speed = 9600;
        std::memset(r.rdr_cv_data, ' ', sizeof r.rdr_cv_data);
        // One entry of 20 bytes: the 8 of the KMA, 6 of the expiry date as year, month and day,
        // and 6 of filling. The class stands apart from it at offset 320, and the MT 960 shows it
        // again as "/BKEVERSION/ABC/".
        const std::string entry = "BANKDEFF" + expiry + "XXXXXX";
        std::memcpy(r.rdr_cv_data, entry.data(), entry.size());
        std::memcpy(r.rdr_cv_data + 320, "ABC", 3);
        // Removes a reader of the same name first, so a test can call this again with another
        // expiry date. The result is ignored because there may be no such reader yet; the result
        // of the insert is what counts.
        delete_rdr(&r);
        return insert_rdr(&r);
    }

    // A key record of the two KMAs with key type type.
    void storeRecord(const char* own, const char* cor, char type, const std::string& activation, bool sendTerms,
                     const std::function<void(auth_sxxx&)>& more = {}) {
        // The record starts as zeros, so the key slots are empty unless the function more fills
        // them. A start on such a record puts its key into slot 0.
        auth_sxxx r{};
        std::strcpy(r.own_dest, own);
        std::strcpy(r.cor_dest, cor);
        std::strcpy(r.kma_usr, own);
        std::strcpy(r.kma_cor, cor);
        // The agreed values are packed into val_pr by offset: the key type at 0, the months as a
        // 2-byte integer at 1, the activation date at 3 and the time at 10. memcpy is used because
        // an integer at an odd offset need not be aligned. The time "1230" comes out as "12:30
        // GMT" in the MT 960.
        r.val_pr[0] = static_cast<unsigned char>(type);
        const int16_t months = 6;
        std::memcpy(r.val_pr + 1, &months, 2);
        std::memcpy(r.val_pr + 3, activation.data(), 6);
        std::memcpy(r.val_pr + 10, "1230", 4);
        const int16_t flag = sendTerms ? 1 : 0;
        std::memcpy(r.send_preag_val, &flag, 2);
        // Two bytes are copied, the letter and its terminator, so the field is a complete string.
        std::memcpy(r.deleted, "N", 2);
        std::memcpy(r.del_approved, "N", 2);
        r.own_counter = 1;
        r.cor_counter = 1;
        // Runs after the defaults and before the insert, so it can replace any of them. The
        // refusal test, for example, changes kma_cor to "AAAADEFF" while the destinations stay as
        // given.
        if (more) more(r);
        // A fatal failure inside this helper leaves the helper and not the test that called it.
        // The failure is still recorded, with the database's error text.
        ASSERT_EQ(dbm_add(DBM_SEL_AUTK_ADD, reinterpret_cast<char*>(&r), 1), 0) << vsqlerr;
    }
    auth_sxxx record(const char* own, const char* cor) {
        auth_sxxx r{};
        std::strcpy(r.own_dest, own);
        std::strcpy(r.cor_dest, cor);
        // A failed read is reported, but the caller still gets a record, zeros apart from the two
        // destinations. Use this where the record must exist; the deletion test reads directly
        // because it expects "not found".
        EXPECT_EQ(dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1, DBM_EQUAL), 0);
        return r;
    }
    std::vector<Message> messages() {
        std::vector<Message> all;
        rdx::Connection c;
        if (rdx::Connection::open("QRXQMSGC", &c) != 0) return all;
        // The order of the queue entries makes the index usable: the tests take all[0] as the
        // first message sent and all[1] as the next.
        rdx::Statement st(c, "SELECT MSGQUEUE, MSGTEXTLG, MSGACK, MSGROUTE FROM QRXQTAB1 ORDER BY QUEUEENTRY");
        if (st.open() != 0) return all;
        while (st.fetch() == 0) {
            Message m;
            st.columnText(1, &m.queue);
            st.columnBlob(2, &m.text);
            st.columnText(3, &m.ack);
            st.columnText(4, &m.route);
            // Whatever the flows put into a queue is a message the network takes.
            EXPECT_EQ(zibol::test::mt::problems(m.text), "") << "in queue " << m.queue;
            all.push_back(m);
        }
        st.close();
        return all;
    }
    // The answer of the host command text, run by the peer.
    std::string command(const std::string& text, int* rc = nullptr, Peer* by = nullptr) {
        // The counter gives each command of a test its own file, so the ".out" file read below
        // belongs to this command and not to an earlier one of the test.
        const std::string file = inst.root() + "/cmd" + std::to_string(++commands) + ".txt";
        // The stream is a temporary that is destroyed at the end of this statement. The file is
        // thus flushed and closed before the peer is told to read it.
        std::ofstream(file, std::ios::binary) << text;
        // Without a peer of its own the command goes to the fixture's. A missing answer gives -1
        // in r, and reading a file that was not made gives an empty answer, which skips the format
        // check below.
        const int r = Peer::rc((by ? by : peer.get())->run("cmd999 " + file));
        if (rc) *rc = r;
        std::ifstream in(file + ".out", std::ios::binary);
        const std::string answer((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(zibol::test::mt::problems(text), "") << "the command itself";
        if (!answer.empty()) { EXPECT_EQ(zibol::test::mt::problems(answer), "") << "the answer"; }
        return answer;
    }
    // The text of the user log record of the user, once the log server wrote it.
    std::string userLog(const std::string& user) {
        std::string text;
        // The log server is a separate process, so the row can appear some time after the command
        // returned. Each try opens a new connection, and a failed open is just another try. After
        // 30 seconds without a row the text stays empty.
        waitUntil(
            [&] {
                rdx::Connection c;
                if (rdx::Connection::open("QRXLOGDB", &c) != 0) return false;
                rdx::Statement st(c, "SELECT TEXT FROM QRXUALOF WHERE USERID = ?");
                st.bindVarchar(1, user);
                const bool found = st.selectRow() == 0 && st.columnText(1, &text) == 0;
                c.close();
                return found;
            },
            30s);
        return text;
    }
    int commands = 0;
    static std::string today() {
        // The first six bytes of the date structure are year, month and day as digits, the same
        // form as eff_date in a key slot. It is the GMT date, so a comparison does not depend on
        // the local time zone.
        date_s_s d;
        get_gm_date(&d);
        return std::string(reinterpret_cast<const char*>(&d), 6);
    }
    std::unique_ptr<Peer> peer;
};

SuiteInstance* KeyExchange::shared = nullptr;

// The shared instance ends after the last test of the program.
class SharedEnd : public ::testing::Environment {
public:
    // GoogleTest tears down its global environments after the last suite has finished. Stopping in
    // TearDownTestSuite instead would end the instance after the first suite, while the derived
    // suite still needs it.
    void TearDown() override { KeyExchange::stopShared(); }
};
::testing::Environment* const kSharedEnd = ::testing::AddGlobalTestEnvironment(new SharedEnd);

// The record asks for the terms to be sent, so the first message carries them and clears the flag
// in the record. The second start reads that cleared flag and sends the version line alone.
// Message and record are compared with each other as well: the reference in field 20 must be the
// one stored in trn_init_snd.
TEST_F(KeyExchange, StartRoutesTheMt960AndAwaitsTheMt961) {
    storeRecord("BANKDEFF", "CORRUS33", '2', "200101", true);
    EXPECT_EQ(Peer::rc(peer->run("start BANKDEFF CORRUS33")), 0) << running.diagnosis();
    const std::vector<Message> all = messages();
    ASSERT_EQ(all.size(), 1u) << running.diagnosis();
    EXPECT_EQ(all[0].queue, "ROUTER");
    EXPECT_EQ(all[0].route.substr(0, 8), "QRXCUSE ");
    const std::string& t = all[0].text;
    EXPECT_EQ(t.find("{1:F01BANKDEFFAXXX0000000000}{2:I960CORRUS33XXXXN"), 0u) << t;
    const auth_sxxx r = record("BANKDEFF", "CORRUS33");
    const std::string mrn(r.trn_init_snd, 16);
    EXPECT_NE(t.find(":20:" + mrn + "\r\n:79:/BKEVERSION/ABC/\r\n"), std::string::npos) << t;
    EXPECT_NE(t.find("/PROPOSED BKE TERMS/\r\n"), std::string::npos) << t;
    EXPECT_NE(t.find("5 TYPE OF KEY                      UNI-DIRECTIONAL\r\n"), std::string::npos) << t;
    EXPECT_NE(t.find("7 KEY ACTIVATION TIME              12:30  GMT\r\n"), std::string::npos) << t;
    // Compared with the end of the text and not merely searched for, so anything added after the
    // last tag or after the "-}" makes the test fail.
    const std::string tail = ":91A:CSM(MCL/RSI RCV/CORRUS33 ORG/BANKDEFF SVR/CVO)\r\n-}";
    ASSERT_GE(t.size(), tail.size());
    EXPECT_EQ(t.substr(t.size() - tail.size()), tail);
    EXPECT_EQ(r.snd_keys[0].status, BK_AWAIT_961);
    EXPECT_EQ(std::string(r.snd_keys[0].key_id, 2), "B2");
    EXPECT_EQ(r.snd_keys[0].key_size, 32);
    EXPECT_EQ(std::string(r.snd_keys[0].eff_date, 6), today()) << "an activation date in the past gives today";
    // Starts as -1, a value that neither "send" (1) nor "do not send" (0) has, and is copied out
    // with memcpy because the field is a byte array.
    int16_t flag = -1;
    std::memcpy(&flag, r.send_preag_val, 2);
    EXPECT_EQ(flag, 0);

    // Started again without terms: only the version line.
    ASSERT_EQ(Peer::rc(peer->run("start BANKDEFF CORRUS33")), 0);
    const std::vector<Message> again = messages();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1].text.find("PROPOSED"), std::string::npos);
}

// Key type 2 is refused where the own KMA sorts above the other, here BANKDEFF against AAAADEFF,
// while the other tests start BANKDEFF towards CORRUS33 with the same type. A refusal returns 16,
// writes its reason to the log, leaves the key slots as they were and sends nothing.
TEST_F(KeyExchange, RefusalsLeaveTheRecordUnchanged) {
    storeRecord("CORRUS33", "BANKDEFF", '2', "200101", false, [](auth_sxxx& r) { std::strcpy(r.kma_usr, "BANKDEFF"); std::strcpy(r.kma_cor, "AAAADEFF"); });
    const auth_sxxx before = record("CORRUS33", "BANKDEFF");
    EXPECT_EQ(Peer::rc(peer->run("start CORRUS33 BANKDEFF")), 16);
    EXPECT_NE(running.diagnosis().find("QRX9084E"), std::string::npos);
    const auth_sxxx after = record("CORRUS33", "BANKDEFF");
    EXPECT_EQ(std::memcmp(before.snd_keys, after.snd_keys, sizeof before.snd_keys), 0);
    EXPECT_TRUE(messages().empty());

    // Key type 3 lets the higher KMA start; equal KMAs start any type.
    storeRecord("BANKDEFF", "AAAADEFF", '3', "200101", false);
    EXPECT_EQ(Peer::rc(peer->run("start BANKDEFF AAAADEFF")), 0) << running.diagnosis();
    storeRecord("BANKDEFF", "BANKDEFF", '0', "200101", false);
    EXPECT_EQ(Peer::rc(peer->run("start BANKDEFF BANKDEFF")), 0) << running.diagnosis();
    const std::vector<Message> all = messages();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_NE(all[1].ack.find("QRX9073I"), std::string::npos) << all[1].ack;

    // Certificates that expired by month.
    ASSERT_EQ(insertReader("000101"), 0);
    storeRecord("BANKDEFF", "CORRUS33", '2', "200101", false);
    EXPECT_EQ(Peer::rc(peer->run("start BANKDEFF CORRUS33")), 16);
    EXPECT_NE(running.diagnosis().find("QRX9093E"), std::string::npos);
    EXPECT_EQ(record("BANKDEFF", "CORRUS33").snd_keys[0].status, 0);
    EXPECT_EQ(messages().size(), 2u);
}

TEST_F(KeyExchange, PreviousDiscontinuedKeyGivesTodayAndAFailedWriteRoutesNothing) {
    // Slot 0 holds a key that is already discontinued, although its end date of 690701 still lies
    // ahead. The new key must go into slot 1 and must not wait for that end date: it takes
    // today's.
    storeRecord("BANKDEFF", "CORRUS33", '2', "200101", false, [](auth_sxxx& r) {
        r.snd_keys[0].key_size = 32;
        std::memcpy(r.snd_keys[0].key_id, "B2", 2);
        std::memcpy(r.snd_keys[0].eff_date, "200101", 6);
        std::memcpy(r.snd_keys[0].end_date, "690701", 6);
        r.snd_keys[0].status = BK_DISCONTINUED;
    });
    ASSERT_EQ(Peer::rc(peer->run("start BANKDEFF CORRUS33")), 0) << running.diagnosis();
    const auth_sxxx r = record("BANKDEFF", "CORRUS33");
    EXPECT_EQ(r.snd_keys[1].status, BK_AWAIT_961);
    EXPECT_EQ(std::string(r.snd_keys[1].eff_date, 6), today());

    rdx::Connection c;
    // The trigger is laid through a connection of the test's own and has to be committed, as the
    // peer is another process and would not see it before that. It fires on UPDATE, so the peer
    // can still read the record and fails when it writes it back.
    ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &c), 0);
    // A trigger refuses every rewrite of the record (each engine's own form).
    ASSERT_EQ(c.runScript(inst.pg() ? "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                                      "'BEGIN RAISE EXCEPTION ''no''; END';"
                                      "CREATE TRIGGER refuse BEFORE UPDATE ON QRXXAUTK FOR EACH ROW EXECUTE FUNCTION refuse();"
                                    : "CREATE TRIGGER refuse BEFORE UPDATE ON QRXXAUTK BEGIN SELECT RAISE(ABORT, 'no'); END;"),
              0);
    c.commit();
    EXPECT_EQ(Peer::rc(peer->run("start BANKDEFF CORRUS33")), 16);
    EXPECT_NE(running.diagnosis().find("QRX9121E"), std::string::npos);
    // The one message is that of the first start. A second one would tell the correspondent of a
    // key that the record on this side does not hold.
    EXPECT_EQ(messages().size(), 1u) << "the message of an exchange the record does not show is not sent";
}

TEST_F(KeyExchange, ResetOfAMissingRecordCreatesItWithEmptySlots) {
    // No record was stored for this pair, so the reset has to insert one. The log may hold no
    // number that begins with QRX912, such as the QRX9121E of a failed write, and the new record
    // has key type 2 as its default.
    EXPECT_EQ(Peer::rc(peer->run("reset BANKDEFF NEWCORRX")), 0);
    EXPECT_EQ(running.diagnosis().find("QRX912"), std::string::npos) << running.diagnosis();
    const auth_sxxx r = record("BANKDEFF", "NEWCORRX");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.snd_keys[i].key_size, 0);
        EXPECT_EQ(r.snd_keys[i].key_id[0], '\0');
        EXPECT_EQ(r.rcv_keys[i].key_id[1], '\0');
    }
    EXPECT_EQ(r.val_pr[0], '2');
}

TEST_F(KeyExchange, DiscontinuationRoutesTheMt966) {
    const std::string now = today();
    // Slot 0 holds the active keys of both directions, dated 200101, and slot 1 the future ones,
    // dated 680101. The command names these four and a fifth, B2990101EEEEEEEE, that the record
    // does not hold.
    storeRecord("BANKDEFF", "CORRUS33", '2', "200101", false, [&](auth_sxxx& r) {
        auto key = [](auth_key_slot& s, const char* id, const std::string& eff) {
            s.key_size = 32;
            std::memcpy(s.key_id, id, 16);
            std::memcpy(s.eff_date, eff.data(), 6);
            std::memset(s.key, 0x42, 16);
            s.status = 0;
        };
        key(r.snd_keys[0], "B2200101AAAAAAAA", "200101");
        key(r.rcv_keys[0], "B3200101BBBBBBBB", "200101");
        key(r.snd_keys[1], "B2680101CCCCCCCC", "680101");
        key(r.rcv_keys[1], "B3680101DDDDDDDD", "680101");
        (void)now;
    });
    const std::string ids = "B2200101AAAAAAAA B3200101BBBBBBBB B2680101CCCCCCCC B3680101DDDDDDDD B2990101EEEEEEEE";
    ASSERT_EQ(Peer::rc(peer->run("disc BANKDEFF CORRUS33 " + ids)), 0) << running.diagnosis();
    const std::vector<Message> all = messages();
    ASSERT_EQ(all.size(), 1u);
    const std::string& t = all[0].text;
    EXPECT_EQ(t.find("{1:F01BANKDEFFAXXX0000000000}{2:I966CORRUS33XXXXN"), 0u) << t;
    // Counts the passages on future keys. Two future keys are discontinued, one for each
    // direction, but they share one text, so the count must be 1. The search goes on at at + 1 so
    // that it does not find the same place again.
    size_t futureTexts = 0;
    for (size_t at = t.find("EXCHANGED FUTURE"); at != std::string::npos; at = t.find("EXCHANGED FUTURE", at + 1))
        ++futureTexts;
    EXPECT_EQ(futureTexts, 1u) << t;
    EXPECT_NE(t.find("ACTIVE UNI-DIRECTIONAL SEND KEY IS STOPPED. THIS\r\nMEANS THAT I STOP"), std::string::npos) << t;
    EXPECT_NE(t.find("YOUR ACTIVE UNI-DIRECTIONAL SEND KEY IS STOPPED."), std::string::npos) << t;
    EXPECT_EQ(t.find("OUR PREVIOUS AUTHENTICATION KEY"), std::string::npos) << "the fifth key chooses no narrative";
    // The IDD tags follow the order of the command and include the fifth key, though it chose no
    // text. The IDA tag names B3680101DDDDDDDD, the last of the listed keys that the record holds.
    EXPECT_NE(t.find("IDD/B2200101AAAAAAAA IDD/B3200101BBBBBBBB IDD/B2680101CCCCCCCC IDD/B3680101DDDDDDDD "
                     "IDD/B2990101EEEEEEEE IDA/B3680101DDDDDDDD MAC/"),
              std::string::npos)
        << t;
    const auth_sxxx r = record("BANKDEFF", "CORRUS33");
    EXPECT_EQ(r.snd_keys[0].status, BK_AWAIT_967);
    EXPECT_EQ(r.rcv_keys[1].status, BK_AWAIT_967);
    EXPECT_EQ(std::string(r.trn_init_snd, 16).size(), 16u);
}

TEST_F(KeyExchange, KeyReportsShareOneAttachmentAndOneWorkingKey) {
    storeRecord("BANKDEFF", "CORRUS33", '2', "200101", false);
    use_tab1_s tab1{};
    std::memset(tab1.stk, 0x11, sizeof tab1.stk);
    std::memcpy(tab1.stk_kcv, "AAAAAAAA", 8);
    // The row must be there before the first report, because the peer derives its working key at
    // that point and keeps it.
    ASSERT_EQ(insert_tab1(&tab1), 0);
    const std::string first = peer->run("dist BANKDEFF CORRUS33");
    EXPECT_EQ(Peer::rc(first), 0) << running.diagnosis();
    const std::string name = Peer::name(first);
    EXPECT_EQ(name.size(), 8u);
    EXPECT_EQ(name.substr(0, 2), "KD");
    // A changed check value in the table is not read again: the working key
    // was derived once.
    rdx::Connection c;
    ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &c), 0);
    // Changes the check value behind the peer's back, and the commit makes it visible to other
    // processes. Both reports must still show AAAAAAAA; a BBBBBBBB would mean that the table was
    // read a second time.
    ASSERT_EQ(rdx::Statement(c, "UPDATE QRXUSEPARAM SET STKKCV = 'BBBBBBBB'").execute(), 0);
    c.commit();
    const std::string second = peer->run("dist BANKDEFF CORRUS33");
    EXPECT_EQ(Peer::rc(second), 0);
    EXPECT_EQ(Peer::name(second), name);
    std::vector<Message> all = messages();
    ASSERT_EQ(all.size(), 2u);
    for (const Message& m : all) {
        // The report has fixed lines: the command line starts at 153 and is 25 characters long,
        // which with CR LF gives 180 for the line of the check value. A changed line length before
        // these moves both offsets.
        EXPECT_EQ(m.text.substr(180, 23), "STK KCV       :AAAAAAAA");
        EXPECT_EQ(m.text.substr(153, 25), "COMMAND       :KEY-UPDATE");
    }
    // After a detach the next report attaches again under the same name.
    EXPECT_EQ(Peer::rc(peer->run("detach")), 0);
    const std::string third = peer->run("del BANKDEFF CORRUS33");
    EXPECT_EQ(Peer::rc(third), 0);
    EXPECT_EQ(Peer::name(third), name);
    all = messages();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].text.substr(153, 25), "COMMAND       :DEL-RECORD");

    // A second process of the same user gets a name of its own.
    Peer other;
    ASSERT_EQ(Peer::rc(other.run("open bkepeer2")), 0);
    ASSERT_EQ(Peer::rc(other.run("from SWIN")), 0);
    const std::string its = other.run("dist BANKDEFF CORRUS33");
    EXPECT_EQ(Peer::rc(its), 0) << running.diagnosis();
    EXPECT_NE(Peer::name(its), name);
    EXPECT_EQ(Peer::name(its).size(), 8u);
    // Signs off explicitly, since later tests open "bkepeer2" again through startReader.
    other.quit();
}

TEST_F(KeyExchange, DeletionByTheHostIsAUserLogRecord) {
    // The first deletion removes the record and is logged twice, in the diagnosis log and as a
    // user log record. The second finds nothing to delete, which is a warning, QRX9135W, and still
    // return code 0.
    storeRecord("BANKDEFF", "CORRUS33", '2', "200101", false);
    EXPECT_EQ(Peer::rc(peer->run("hostdel BANKDEFF CORRUS33")), 0);
    EXPECT_NE(running.diagnosis().find("QRX9118I"), std::string::npos) << running.diagnosis();
    auth_sxxx r{};
    std::strcpy(r.own_dest, "BANKDEFF");
    std::strcpy(r.cor_dest, "CORRUS33");
    EXPECT_EQ(dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1, DBM_EQUAL), DBM_RC_NOT_FOUND);
    // The log server writes the user log record of action 136 for the user "dist".
    std::string text;
    // Waits for the row because another process writes it. The text is filled by the try that
    // succeeds and is checked afterwards.
    EXPECT_TRUE(waitUntil(
        [&] {
            rdx::Connection c;
            if (rdx::Connection::open("QRXLOGDB", &c) != 0) return false;
            rdx::Statement st(c, "SELECT TEXT FROM QRXUALOF WHERE USERID = 'dist'");
            const bool found = st.selectRow() == 0 && st.columnText(1, &text) == 0;
            c.close();
            return found;
        },
        30s));
    EXPECT_NE(text.find("BANKDEFF/ CORRUS33"), std::string::npos) << text;
    EXPECT_EQ(Peer::rc(peer->run("hostdel BANKDEFF CORRUS33")), 0);
    EXPECT_NE(running.diagnosis().find("QRX9135W"), std::string::npos);
}

TEST_F(KeyExchange, BatchAttachmentIsUsedWithTheIndicator) {
    storeRecord("BANKDEFF", "CORRUS33", '2', "200101", false);
    EXPECT_EQ(Peer::rc(peer->run("batch")), 0);
    // After "batch" the report leaves under the name USEBTCH1. Without it the same command answers
    // with a name that begins with "KD", as the test of the key reports shows.
    const std::string line = peer->run("dist BANKDEFF CORRUS33");
    EXPECT_EQ(Peer::rc(line), 0) << running.diagnosis();
    EXPECT_EQ(Peer::name(line), "USEBTCH1");
    EXPECT_EQ(messages().size(), 1u);
}

// --- Commands of the host through the batch process's buffer ---

TEST_F(KeyExchange, HostPreagreementAndManualStartRouteThroughTheBatchBuffer) {
    // No record is stored here: SetUp has removed them, so the one read at the end comes from the
    // commands themselves. The answers have fixed columns, with the message number at 1282 and the
    // return code at 626.
    int rc = -1;
    std::string a = command(mt999::bke("BKE PREAGREEMENT", mt999::preagreement()), &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(a.substr(1282, 12), "MSG:QRX9197I") << a;
    EXPECT_NE(userLog("host").find("BANKDEFF/ CORRUS33"), std::string::npos);
    EXPECT_TRUE(messages().empty()) << "DISTRIBUTE NO sends no key report";

    a = command(mt999::bke("BKE MANUAL START", mt999::preagreement()), &rc);
    EXPECT_EQ(rc, 0) << running.diagnosis();
    EXPECT_EQ(a.substr(626, 21), "RETURN CODE       :00") << a.substr(1282) << running.diagnosis();
    // The return code line is 21 characters, so with its CR LF the status starts at 626 + 23 =
    // 649. The value is 16 wide: "AWAIT MT 961" has 12 characters and is followed by 4 blanks.
    EXPECT_EQ(a.substr(649, 35), "STATUS OR ACTION  :AWAIT MT 961    ");
    EXPECT_EQ(a.substr(699, 19), "1. SEND KEY       :");
    // The answer must end with its "-}", with nothing left over from the buffer behind it. If the
    // mark were missing, npos + 2 would wrap round to 1 and the comparison would fail as well.
    EXPECT_EQ(a.size(), static_cast<size_t>(a.find("-}", 1282) + 2));
    const std::vector<Message> all = messages();
    ASSERT_EQ(all.size(), 1u) << running.diagnosis();
    EXPECT_EQ(all[0].text.find("{1:F01BANKDEFFAXXX0000000000}{2:I960CORRUS33XXXXN"), 0u) << all[0].text;
    EXPECT_EQ(record("BANKDEFF", "CORRUS33").snd_keys[0].status, BK_AWAIT_961);
    // The batch process's attachment carried it: the library attached nothing.
    EXPECT_EQ(Peer::rc(peer->run("tryattach USEBTCH1")), 12);
}

TEST_F(KeyExchange, HostDiscontinuationRoutesTheMt966OfTheKeysTheRecordHolds) {
    // The record holds one key, in its first slot, while the command names it as the second send
    // key. The key is thus found by its identifier and not by its position.
    storeRecord("BANKDEFF", "CORRUS33", '2', "200101", false, [](auth_sxxx& r) {
        r.snd_keys[0].key_size = 32;
        std::memcpy(r.snd_keys[0].key_id, "B2200101AAAAAAAA", 16);
        std::memcpy(r.snd_keys[0].end_date, "690101", 6);
        std::memset(r.snd_keys[0].key, 0x42, 16);
    });
    std::string text = mt999::bke("BKE DISCONTINUAT", mt999::preagreement());
    // Inserted before the last two characters, the "-}" that closes the message, so the lines
    // still belong to its text. The first status is written without padding and the second is
    // filled with blanks to 16.
    text.insert(text.size() - 2,
                "STATUS OR ACTION  :DISCONTINUE\r\n1. SEND KEY       :B2990101ZZZZZZZZ\r\n"
                "STATUS OR ACTION  :DISCONTINUE     \r\n2. SEND KEY       :B2200101AAAAAAAA\r\n");
    int rc = -1;
    const std::string a = command(text, &rc);
    EXPECT_EQ(rc, 0) << running.diagnosis();
    EXPECT_EQ(a.substr(626, 21), "RETURN CODE       :00") << a.substr(1282) << running.diagnosis();
    EXPECT_EQ(a.substr(649, 35), "STATUS OR ACTION  :AWAIT MT 967    ");
    const std::vector<Message> all = messages();
    ASSERT_EQ(all.size(), 1u) << running.diagnosis();
    const std::string& t = all[0].text;
    EXPECT_EQ(t.find("{1:F01BANKDEFFAXXX0000000000}{2:I966CORRUS33XXXXN"), 0u) << t;
    EXPECT_EQ(t.find(":79:"), std::string::npos) << "no narrative";
    EXPECT_NE(t.find("IDD/B2200101AAAAAAAA IDA/"), std::string::npos) << t;
    EXPECT_EQ(t.find("ZZZZZZZZ"), std::string::npos) << "a key the record lacks is not named";
    EXPECT_EQ(record("BANKDEFF", "CORRUS33").snd_keys[0].status, BK_AWAIT_967);
    EXPECT_NE(userLog("host").find("BANKDEFF/ CORRUS33"), std::string::npos);
}

TEST_F(KeyExchange, HostSessionKeyPreloadIsAUserLogRecord) {
    std::vector<std::string> lines;
    // Three key lines, numbered 1 to 3. The user log gets one record for the whole range, "from 1
    // to 3", and not one for each key.
    for (int n = 1; n <= 3; ++n) lines.push_back(mt999::keyLine("LSN", n, std::string(32, 'A')));
    int rc = -1;
    command(mt999::session("BANKDEFFA", 'G', "SESS KEY PRELOAD", "1203000045", lines, "ZIBOLUSEXXXX"), &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(userLog("dist"), "BANKDEFFA/ LSN/ from 1 to 3");
    EXPECT_NE(running.diagnosis().find("QRX9078I"), std::string::npos);
}

// --- Administrative messages to the network ---

TEST_F(KeyExchange, NetworkRequestsGoToTheAdministrativeDestinations) {
    // Four kinds of request from one peer, each of which must add exactly one message. They are
    // system messages, whose block 4 consists of fields in braces and therefore ends with "}}"
    // instead of "-}".
    ASSERT_EQ(Peer::rc(peer->run("blackcv BANKDEFF")), 0) << running.diagnosis();
    ASSERT_EQ(Peer::rc(peer->run("blackrdr BANKDEFF")), 0);
    ASSERT_EQ(Peer::rc(peer->run("ukmo BANKDEFF 4000001234567899 5000001234567890")), 0);
    ASSERT_EQ(Peer::rc(peer->run("delivery BANKDEFF ABCDEF 1234567890123456789")), 0);
    const std::vector<Message> all = messages();
    ASSERT_EQ(all.size(), 4u) << running.diagnosis();
    for (const Message& m : all) {
        EXPECT_EQ(m.route.substr(0, 8), "TPZCUSE ");
        EXPECT_EQ(m.text.substr(m.text.size() - 2), "}}");
    }
    EXPECT_EQ(all[0].text, "{1:A01BANKDEFFAXXX0000000000}{2:I090SWHQBECAACKC}{4:"
                           "{311:/REQUEST FOR CERTIFICATE BLACKLIST/\r\n.\r\n"
                           "PLEASE SEND A COPY OF THE MOST RECENT CERTIFICATE\r\nBLACKLIST}}");
    // 52 is where the fields of block 4 begin: 29 characters of block 1, 20 of block 2 and the 3
    // of "{4:".
    EXPECT_EQ(all[1].text.substr(52), "{311:/BLACKLIST SCR REQUEST/\r\n.\r\n-- SCR SERIAL NUMBER UNKNOWN --\r\n"
                                      "PLEASE BLACKLIST MY SCR NOT INCLUDED BELOW:\r\n}}")
        << "count 0: the title lines only";
    // A card number of 16 digits is printed in groups of 6, 5, 4 and 1: 4000001234567899 becomes
    // "400000 12345 6789 9".
    EXPECT_NE(all[2].text.find("UKMO CARD NUMBER        400000 12345 6789 9\r\n"
                               "UKMO CARD NUMBER        500000 12345 6789 0\r\n}}"),
              std::string::npos)
        << all[2].text;
    // 36 is the 29 of block 1 and the 7 of "{2:I" with the message type, so the comparison starts
    // at the destination.
    EXPECT_EQ(all[3].text.substr(36, 16), "SWHQBECAACMC}{4:");
    EXPECT_EQ(all[3].text.substr(52), "{220:ABCDEF}{221:1234567890123456789}}");
    // The requester "TPZCVGEN" was detached after each request.
    EXPECT_EQ(Peer::rc(peer->run("tryattach TPZCVGEN")), 0);
}

TEST_F(KeyExchange, RevocationMarksTheCertificates) {
    // An identifier of 16 characters is the key of a row in three parts: BANKDEFF, AB12 and CD34.
    // Both rows start with status 1, so the 8 found afterwards was set by the revocation.
    for (const char* id : {"BANKDEFFAB12CD34", "BANKDEFFEF56GH78"}) {
        cv_tab2_s row{};
        std::memcpy(row.cv_dest, id, 8);
        std::memcpy(row.cv_id_1, id + 8, 4);
        std::memcpy(row.cv_id_2, id + 12, 4);
        row.cv_status = 1;
        ASSERT_EQ(insert_cv(&row), 0);
    }
    // Each certificate is given with 20 characters. The first 16 find the row, and the last 4
    // appear in the message after two blanks, as in "BANKDEFFAB12CD34  WXYZ".
    ASSERT_EQ(Peer::rc(peer->run("revoke BANKDEFFAXXX SWHQBECAXCKC 1 SECOND BANKDEFFAB12CD34WXYZ BANKDEFFEF56GH78ABCD")),
              0)
        << running.diagnosis();
    const std::vector<Message> all = messages();
    ASSERT_EQ(all.size(), 1u);
    const std::string& t = all[0].text;
    EXPECT_EQ(t.find("{1:A01BANKDEFFAXXX0000000000}{2:I074SWHQBECAXCKC}{4:{128:1/20261217}{304:ALL}"), 0u) << t;
    EXPECT_NE(t.find("{134:BANKDEFF\r\n\r\nSECOND}"), std::string::npos) << "the empty first line keeps its CR LF";
    EXPECT_NE(t.find("    BANKDEFFAB12CD34  WXYZ\r\n    BANKDEFFEF56GH78  ABCD\r\n"), std::string::npos) << t;
    EXPECT_EQ(t.substr(t.size() - 23), "EARLIEST OPPORTUNITY.}}");
    for (const char* id : {"BANKDEFFAB12CD34", "BANKDEFFEF56GH78"}) {
        cv_tab2_s row{};
        std::memcpy(row.cv_dest, id, 8);
        std::memcpy(row.cv_id_1, id + 8, 4);
        std::memcpy(row.cv_id_2, id + 12, 4);
        ASSERT_EQ(get_cv_1(&row), 0);
        EXPECT_EQ(row.cv_status, 8);
        EXPECT_EQ(std::string(row.cv_status_text, 11), "AWAIT MT094");
    }
    // Route flag 0 routes from "SMCREATE" with the "ok" field "INCOMPLT"; the
    // suite's customization has no routing set for that queue, so the router
    // puts the message into its error queue.
    EXPECT_EQ(Peer::rc(peer->run("revoke BANKDEFFAXXX SWHQBECAXCKC 0 SECOND")), 12);
    EXPECT_NE(running.diagnosis().find("QRX9102E"), std::string::npos);
    rdx::Connection c;
    ASSERT_EQ(rdx::Connection::open("QRXQMSGC", &c), 0);
    // The message of the first revocation is in ROUTER, so leaving that queue out selects the one
    // that could not be routed.
    rdx::Statement st(c, "SELECT MSGQUEUE, MSGOK FROM QRXQTAB1 WHERE MSGQUEUE <> 'ROUTER'");
    std::string queue, ok;
    ASSERT_EQ(st.selectRow(), 0);
    st.columnText(1, &queue);
    st.columnText(2, &ok);
    EXPECT_EQ(queue, "ZBRERROR");
    EXPECT_EQ(ok.substr(0, 8), "INCOMPLT");
}

// --- Certificate requests of a card reader ---

class CertificateRequest : public KeyExchange {
protected:
    // A reader whose "15" answers with status, and whose templates are "F"
    // (command "50") and "S" (command "70"); a peer that reaches it.
    void startReader(const std::string& status) {
        // The two digits after the 8 leading characters are the status under test: with "00" the
        // reader leads to two requests, with "11" to one.
        const std::string info = "RDRIN2.." + status + std::string(9, 'i');
        // 13 leading characters, then 400 of data, of which the first 245 are the template in
        // capitals and the other 155 are small letters. If too much were copied, small letters
        // would show in the message. The template of command 70 is built the same way with 381 and
        // 19.
        const std::string t50 = "RFCT50..00ddd" + std::string(245, 'F') + std::string(155, 'f');
        const std::string t70 = "RFCT70..00ddd" + std::string(381, 'S') + std::string(19, 's');
        sim = std::make_unique<zibol::test::CardReaderSim>(
            inst.root(), std::vector<std::string>{"cmd=15 text:" + mt999::hex(info), "cmd=50 bin:" + mt999::hex(t50),
                                                  "cmd=70 bin:" + mt999::hex(t70)});
        ASSERT_FALSE(sim->device().empty());
        // Set before the second peer is started, which inherits it. The fixture's own peer was
        // started in SetUp and does not have the device, so card reader commands must go through
        // reader.
        setenv("QRX_COM1", sim->device().c_str(), 1);
        reader = std::make_unique<Peer>();
        ASSERT_EQ(Peer::rc(reader->run("open bkepeer2")), 0);
        ASSERT_EQ(Peer::rc(reader->run("from SWIN")), 0);
    }
    void TearDown() override {
        // The reader's peer goes before the simulator whose device it may have open, and the base
        // class clears the environment and the database last. Either pointer can be null when
        // startReader stopped early.
        if (reader) reader->quit();
        reader.reset();
        sim.reset();
        KeyExchange::TearDown();
    }
    cv_tab2_s certificate(const char* id2) {
        cv_tab2_s row{};
        std::memcpy(row.cv_dest, "BANKDEFF", 8);
        std::memcpy(row.cv_id_1, "ABCD", 4);
        std::memcpy(row.cv_id_2, id2, 4);
        // The result of the read is kept in last, since the row itself is returned: 0 means found
        // and 100 that there is no such certificate.
        last = get_cv_1(&row);
        return row;
    }
    std::unique_ptr<zibol::test::CardReaderSim> sim;
    std::unique_ptr<Peer> reader;
    long last = 0;
};

TEST_F(CertificateRequest, ReaderWithExtendedInformationMakesTwoRequests) {
    // The assertions in startReader end that function and not the test. This wrapper stops the
    // test too, so it does not go on with a null reader.
    ASSERT_NO_FATAL_FAILURE(startReader("00"));
    EXPECT_EQ(Peer::rc(reader->run("cvgen BANKDEFF ABCD READERA")), 0) << running.diagnosis();
    const std::vector<Message> all = messages();
    ASSERT_EQ(all.size(), 2u) << running.diagnosis();
    for (const Message& m : all) {
        EXPECT_NE(m.text.find("{2:I075SWHQBECAXCKCS"), std::string::npos) << m.text;
        // Block 4 in the brace form of the system fields, the reference as field 20.
        EXPECT_NE(m.text.find("}{4:{20:ZIBOL"), std::string::npos) << m.text;
        EXPECT_EQ(m.route.substr(0, 8), "TPZCUSE ");
    }
    EXPECT_EQ(all[0].text.substr(all[0].text.find("{604:")), "{604:" + std::string(245, 'F') + "}}")
        << "counter 0: the template of command 50";
    EXPECT_EQ(all[1].text.substr(all[1].text.find("{604:")), "{604:" + std::string(381, 'S') + "}}")
        << "counter 1: the template of command 70";
    for (const char* id : {"???1", "???2"}) {
        const cv_tab2_s row = certificate(id);
        ASSERT_EQ(last, 0) << id;
        EXPECT_EQ(row.cv_status, 7);
        EXPECT_EQ(std::string(row.cv_status_text, 11), "AWAIT MT087");
    }
}

TEST_F(CertificateRequest, ReaderWithoutExtendedInformation) {
    ASSERT_NO_FATAL_FAILURE(startReader("11"));
    EXPECT_EQ(Peer::rc(reader->run("cvgen BANKDEFF ABCD READERA")), 0) << running.diagnosis();
    EXPECT_EQ(messages().size(), 1u);
    certificate("???1");
    EXPECT_EQ(last, 0);
    certificate("???2");
    EXPECT_EQ(last, 100);

    // With the table's version above "000" no request is made.
    use_tab1_s tab1{};
    std::memcpy(tab1.stk_kcv, "        ", 8);
    // The version is a text with an explicit length, 3 for "001". It is inserted after the first
    // request, so that one ran without it. The second uses ABCE as a new identifier, is refused
    // with 16, and the count of messages stays at 1.
    tab1.param_text.length = 3;
    std::memcpy(tab1.param_text.data, "001", 3);
    ASSERT_EQ(insert_tab1(&tab1), 0);
    EXPECT_EQ(Peer::rc(reader->run("cvgen BANKDEFF ABCE READERA")), 16);
    EXPECT_NE(running.diagnosis().find("QRX9250E"), std::string::npos);
    EXPECT_EQ(messages().size(), 1u);
}

}  // namespace
