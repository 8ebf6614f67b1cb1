// The store under pressure: a lock held by another unit of work, a database
// that goes away under the store, and rows whose numbers were overwritten with
// text by an outside tool.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "qstore_fixture.h"
#include "qstoredb/qget.h"
#include "qstoredb/qput.h"
#include "rdx/fault.h"

using namespace qtest;
using Clock = std::chrono::steady_clock;

namespace {

// Each test starts from one stored message in Q1 that REQA holds at WS1, so a request that fails
// has a known state to leave untouched: one row, marked in use. The tests break the ground under
// the store (a foreign write lock, lost connections, a renamed directory), run the requests and
// read the outcome from the return code and the communication area alike.
class Pressure : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        fillMessage(*held, "ABCDEFGH00000001", "Q1");
        heldId = putRow(*held);
        // The mark gives UPDATE, DELETE and FREE a message that their requester holds, and lets a
        // later count of INUSE = 1 show that none of them took effect.
        markInUse(heldId, "REQA", "WS1");
        qmgt_init_ca(held->qmgtca, "REQA");
        qmgt_init_ca(ca, "REQA");
    }

    // A new message for PUT, MPUT and ROUTE.
    std::unique_ptr<QMGTBUF> newMessage(const std::string& queues) {
        auto b = newBuffer();
        // The number differs from the held message's, so a row stored by mistake would not clash
        // with it but show as a second row in the count.
        fillMessage(*b, "ABCDEFGH00000002", "");
        set(b->queues, queues);
        qmgt_init_ca(b->qmgtca, "REQA");
        return b;
    }
    // A GET or READ of the first message with key1 "K1" in Q1.
    std::unique_ptr<QMGTBUF> selection(uint16_t request) {
        auto b = newBuffer();
        qmgt_init_ca(b->qmgtca, "REQA");
        b->request = request;
        b->key_kind = QMGT_KEY1Q;
        set(b->queues, "Q1");
        set(b->key1, "K1");
        return b;
    }

    std::unique_ptr<QMGTBUF> held = newBuffer();
    std::string heldId;
    // Answers the requests that take no message buffer, such as GETMRN, STATUS, DELETE and FREE;
    // the others answer in the area inside their own buffer.
    QMGTCA ca;
    _rg_tab position{};
};

// A request and the communication area it answers in.
struct Request {
    const char* name;
    // Sets *answer before it makes the call and returns the request's own code. The area must
    // outlive the call, because the test loops read rc, reason and sql_code from it afterwards.
    std::function<int32_t(QMGTCA** answer)> run;
};

using Ms = std::chrono::milliseconds;

TEST_F(Pressure, LockHeldByAnotherUnitFailsGetRouteAndGetmrnAfterOneBusyTimeOut) {
    // A second connection to the same database. Its open write unit keeps the lock for the whole
    // loop, so each request meets it afresh and has to give up by itself.
    rdx::Connection blocker;
    ASSERT_EQ(rdx::Connection::open("QRXQMSGC", &blocker), 0);
    ASSERT_EQ(blocker.beginWrite(), 0);
    // Short enough to tell one wait from repeated ones: a single time-out takes about 100 ms,
    // while eleven would take at least 1100 ms and break the limit of 1000 ms below.
    ASSERT_EQ(rdx::current().setBusyTimeout(100), 0);

    std::unique_ptr<QMGTBUF> get = selection(QMGT_GET);
    std::unique_ptr<QMGTBUF> route = newMessage("Q2");
    char mrn[17] = {};
    const std::vector<Request> requests = {
        {"GET", [&](QMGTCA** a) { *a = &get->qmgtca; return q_get("WS1", &position, get.get()); }},
        {"ROUTE", [&](QMGTCA** a) { *a = &route->qmgtca; return q_route("WS1", "DOMAIN01", route.get()); }},
        {"GETMRN", [&](QMGTCA** a) { *a = &ca; return q_getmrn("DOMAIN01", mrn, &ca); }},
    };
    for (const Request& r : requests) {
        QMGTCA* answer = nullptr;
        const auto start = Clock::now();
        EXPECT_EQ(r.run(&answer), 8) << r.name;
        const auto took = std::chrono::duration_cast<Ms>(Clock::now() - start);
        EXPECT_EQ(+answer->rc, 8) << r.name;
        EXPECT_EQ(+answer->reason, QMGT_RS_SQL_ERROR) << r.name;
        EXPECT_EQ(+answer->sql_code, RDX_SQL_DEADLOCK_OR_TIMEOUT) << r.name;
        // One wait of 100 ms, not eleven.
        EXPECT_LT(took.count(), 1000) << r.name;
        // The requests share this connection, so a unit left open by one that failed would still
        // be there when the next one starts.
        EXPECT_FALSE(rdx::current().inWriteUnit()) << r.name;
    }
    // The lock statement and the opener of the allocation run once each.
    EXPECT_EQ(occurrences(queueTrace(), "SQL code -911: statement repeated"), 0u);
    // The lock is given up before the rows are counted. The one row expected is the held message
    // of the set-up; the ROUTE must not have added its own.
    blocker.rollback();
    EXPECT_EQ(countWhere("1 = 1"), 1) << "nothing was stored";
}

TEST_F(Pressure, EveryRequestAnswers12WithMinus900WhenTheDatabaseIsTakenAway) {
    // Declared outside the lambdas because the answer points into this buffer after the lambda has
    // returned. Each request that needs a buffer replaces the one before it.
    std::unique_ptr<QMGTBUF> b;
    char mrn[17] = {};
    QMGTSTAT stat;
    auto heldRequest = [&](uint16_t option) {
        b = newBuffer();
        // Works on a copy, so that the option and the answer of UPDATE do not touch held, whose
        // MRN and create time DELETE, FREE and the holder's check still need.
        std::memcpy(b.get(), held.get(), sizeof *b);
        b->option = option;
        return b.get();
    };
    const std::vector<Request> requests = {
        {"PUT", [&](QMGTCA** a) { b = newMessage("Q2"); *a = &b->qmgtca; return q_put("DOMAIN01", "Q2", b.get()); }},
        {"MPUT", [&](QMGTCA** a) { b = newMessage("Q2,Q3"); *a = &b->qmgtca; return q_mput("DOMAIN01", b.get()); }},
        {"ROUTE", [&](QMGTCA** a) { b = newMessage("Q2"); *a = &b->qmgtca; return q_route("WS1", "DOMAIN01", b.get()); }},
        {"GET", [&](QMGTCA** a) { b = selection(QMGT_GET); *a = &b->qmgtca; return q_get("WS1", &position, b.get()); }},
        {"GETMRN", [&](QMGTCA** a) { *a = &ca; return q_getmrn("DOMAIN01", mrn, &ca); }},
        {"READ", [&](QMGTCA** a) { b = selection(QMGT_READ); *a = &b->qmgtca; return q_read("WS1", &position, b.get()); }},
        {"STATUS", [&](QMGTCA** a) { *a = &ca; return q_status("Q1", &stat, &ca); }},
        {"UPDATE", [&](QMGTCA** a) { QMGTBUF* u = heldRequest(QMGT_NULL); *a = &u->qmgtca; return q_update(u); }},
        {"DELETE", [&](QMGTCA** a) { *a = &ca; return q_delete(held->mrn, held->createtime, &ca); }},
        {"FREE", [&](QMGTCA** a) { *a = &ca; return q_free(held->mrn, held->createtime, &ca); }},
    };
    bool first = true;
    for (const Request& r : requests) {
        // Every request needs a live connection to lose. On the first pass the fixture's is still
        // open, hence "already connected"; on later passes the previous one was lost, and
        // connecting again has to succeed with 0.
        const int32_t connected = rdx::connect("QRXQMSGC");
        if (first)
            ASSERT_EQ(connected, RDX_SQL_ALREADY_CONNECTED);
        else
            ASSERT_EQ(connected, 0) << r.name << ": a lost connection is replaced";
        first = false;
        // Done after the connect and right before the request, so that the request itself is what
        // discovers the loss.
        ASSERT_EQ(rdx::fault::loseConnections("QRXQMSGC"), 0);
        QMGTCA* answer = nullptr;
        EXPECT_EQ(r.run(&answer), 12) << r.name;
        EXPECT_EQ(+answer->rc, 12) << r.name;
        EXPECT_EQ(+answer->reason, QMGT_RS_SQL_ERROR) << r.name;
        EXPECT_EQ(+answer->sql_code, RDX_SQL_NO_CONNECTION) << r.name;
    }
    // The last pass of the loop left its connection lost and nobody has connected since, so the
    // holder's check meets the same condition.
    EXPECT_EQ(q_verify_inuse(0, "WS1", "REQA", held->mrn, held->createtime, &ca), 12);
    EXPECT_EQ(+ca.sql_code, RDX_SQL_NO_CONNECTION);

    // Connected again, the store goes on: nothing of the failed requests was kept.
    ASSERT_EQ(rdx::connect("QRXQMSGC"), 0);
    EXPECT_EQ(countWhere("1 = 1"), 1);
    // The mark is still set, so neither FREE nor DELETE got through, and the counter at 0 shows
    // that GETMRN left no draw behind.
    EXPECT_EQ(countWhere("INUSE = 1"), 1);
    EXPECT_EQ(counter(), 0);
}

TEST_F(Pressure, DatabaseFilesThatCannotBeOpenedDuringWorkGiveMinus900) {
    // The instance's directory taken away: the open connection still reads,
    // but the files opened during work (the time stamps) cannot be.
    std::string dir;
    ASSERT_EQ(rdx::instanceDirectory(&dir), 0);
    const std::string away = dir + ".away";
    ASSERT_EQ(std::rename(dir.c_str(), away.c_str()), 0);
    // Both results are only kept here and judged after the directory is back: an ASSERT that
    // failed in between would leave the test with the instance still renamed.
    std::unique_ptr<QMGTBUF> b = newMessage("Q2");
    const int32_t rc = q_put("DOMAIN01", "Q2", b.get());
    QMGTSTAT stat;
    const int32_t status = q_status("Q1", &stat, &ca);
    ASSERT_EQ(std::rename(away.c_str(), dir.c_str()), 0);
    EXPECT_EQ(rc, 12);
    EXPECT_EQ(+b->qmgtca.sql_code, RDX_SQL_NO_CONNECTION);
    EXPECT_STREQ(b->createtime, "") << "no row, no create time in the reply";
    EXPECT_EQ(status, 0) << "what needs no new file still works";
    // q_put leaves the end of the unit to its caller, who commits on 0 and calls the recovery
    // otherwise; this put failed.
    q_recovery();
}

// Rows that an outside tool changed: a number column set to text.
class TamperedRows : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        for (const char* mrn : {"ABCDEFGH00000001", "ABCDEFGH00000002"}) {
            auto b = newBuffer();
            fillMessage(*b, mrn, "Q1");
            // ids[0] is the row that the tests damage, ids[1] the intact one behind it that shows
            // whether the store gets past the damage.
            ids.push_back(putRow(*b));
        }
    }
    int32_t request(uint16_t request, uint16_t option = QMGT_NULL, uint16_t next = 0) {
        // A fresh buffer for every call, so nothing of an earlier reply can pass for this one. Any
        // request code other than QMGT_GET is run as a READ.
        reply = newBuffer();
        qmgt_init_ca(reply->qmgtca, "REQA");
        reply->request = request;
        reply->key_kind = QMGT_KEY1Q;
        reply->option = option;
        reply->next = next;
        set(reply->queues, "Q1");
        set(reply->key1, "K1");
        return request == QMGT_GET ? q_get("WS1", &position, reply.get()) : q_read("WS1", &position, reply.get());
    }
    // MRN (16 characters) and create time joined, the same form as PRIM_KEY and the ids from
    // putRow, so the two compare directly.
    std::string replyId() const { return std::string(reply->mrn) + reply->createtime; }
    std::string row(const std::string& condition) const { return "PRIM_KEY = '" + ids[0] + "' AND " + condition; }

    std::vector<std::string> ids;
    std::unique_ptr<QMGTBUF> reply;
    _rg_tab position{};
};

TEST_F(TamperedRows, NumberColumnSetToTextIsReportedDamagedAndMovedAndTheNextGetGoesOn) {
    if (inst.pg()) GTEST_SKIP() << "a server's number column takes no text";
    struct Case {
        const char* column;
        const char* text;  // the report that the communication area ends with
        uint16_t option;
    };
    // The option is part of the case: the damaged checksum is paired with the part of the message
    // that the request asks for. MSGPRT runs with two options and must give the same report under
    // both.
    const Case cases[] = {
        {"MSGPRT", "Msgstats fields changed by external", QMGT_NULL},
        {"MSGPRT", "Msgstats fields changed by external", QMGT_KEYS},
        {"CRC_QUEUE", "Queue Name changed by external", QMGT_NULL},
        {"CRC_KEYS", "Keys fields changed by external", QMGT_KEYS},
        {"CRC_MSGSTATS", "Msgstats fields changed by external", QMGT_NULL},
        {"CRC_TRACE", "Trace fields changed by external", QMGT_TRACE},
        {"CRC_CONTROL", "Control fields changed by external", QMGT_C_TRACE},
        {"CRC_TEXT", "Message Text changed by external", QMGT_TEXT},
    };
    for (const Case& c : cases) {
        for (uint16_t req : {QMGT_GET, QMGT_READ}) {
            const std::string what = std::string(c.column) + (req == QMGT_GET ? " GET" : " READ");
            // The trace grows over all passes and some reports recur (the Msgstats text belongs to
            // three cases), so only a rise above this count proves that the present request wrote
            // one.
            const size_t traced = occurrences(queueTrace(), c.text);
            // Also brings the row back to Q1 and frees it, because the pass before ended with it
            // moved to ZBCRCERR.
            outsideChange("UPDATE QRXQTAB1 SET MSGQUEUE = 'Q1', INUSE = 0, " + std::string(c.column) +
                          " = 'x' WHERE PRIM_KEY = '" + ids[0] + "'");
            EXPECT_EQ(request(req, c.option), 8) << what;
            EXPECT_EQ(replyId(), ids[0]) << what;
            EXPECT_EQ(+reply->qmgtca.rc, 8) << what;
            EXPECT_EQ(+reply->qmgtca.reason, QMGT_RS_CHANGED_EXTERNALLY) << what;
            EXPECT_GT(occurrences(queueTrace(), c.text), traced) << what;
            EXPECT_EQ(countWhere(row("MSGQUEUE = 'ZBCRCERR' AND INUSE = 0")), 1) << what;
            // The message behind it is handed out by the next request.
            EXPECT_EQ(request(req, c.option), 0) << what;
            EXPECT_EQ(replyId(), ids[1]) << what;
            // Frees both rows: a GET has just marked ids[1], and the next pass would find it held
            // and pass it over.
            outsideChange("UPDATE QRXQTAB1 SET INUSE = 0");
            // The damaged row put back as it was, but for the column.
            auto b = newBuffer();
            fillMessage(*b, ids[0].substr(0, 16), "Q1");
            set(b->createtime, ids[0].substr(16));
            // All checksums are written in every pass, whichever column was hit, computed from a
            // buffer rebuilt out of the id (16 characters of MRN, then the create time). The queue
            // is left to the next pass's damaging statement.
            outsideChange("UPDATE QRXQTAB1 SET MSGPRT = 2, QUEUEENTRY = '" + ids[0].substr(16) +
                          "', CRC_QUEUE = " + std::to_string(crc_queue(*b)) +
                          ", CRC_KEYS = " + std::to_string(crc_keys(*b)) +
                          ", CRC_MSGSTATS = " + std::to_string(crc_msgstats(*b)) +
                          ", CRC_TRACE = " + std::to_string(crc_trace(*b)) +
                          ", CRC_CONTROL = " + std::to_string(crc_control(*b)) +
                          ", CRC_TEXT = " + std::to_string(crc_text(*b)) + " WHERE PRIM_KEY = '" + ids[0] + "'");
        }
    }
}

TEST_F(TamperedRows, OnlyTheValueOneOfInuseHoldsARow) {
    struct Case {
        const char* value;
        int32_t get;  // what a GET of the first message answers
    };
    const Case cases[] = {{"2", 0}, {"-1", 0}, {"'x'", 0}, {"1", 4}};
    for (const Case& c : cases) {
        if (inst.pg() && c.value[0] == '\'') continue;  // a server's number column takes no text
        outsideChange("UPDATE QRXQTAB1 SET INUSE = 0");
        // The holder is someone other than the REQA that request() uses, so the value 1 means a
        // message held by another requester.
        outsideChange("UPDATE QRXQTAB1 SET INUSE = " + std::string(c.value) + ", INUSE_REQ = 'OTHER' WHERE PRIM_KEY = '" +
                      ids[0] + "'");
        // The READ has to come before the GET, which marks the row it hands out and would change
        // what the READ sees.
        EXPECT_EQ(request(QMGT_READ), c.get) << c.value << ": a READ warns of a held row only";
        EXPECT_EQ(replyId(), ids[0]) << c.value;
        EXPECT_EQ(request(QMGT_GET), 0) << c.value;
        EXPECT_EQ(replyId(), c.get == 0 ? ids[0] : ids[1]) << c.value << ": a held row is passed over";
        QMGTCA ca;
        QMGTSTAT stat;
        ASSERT_EQ(q_status("Q1", &stat, &ca), 0);
        // With "2" the GET takes ids[0] and its mark is the only one: 1. With "1" ids[0] stays
        // held by OTHER and the GET marks ids[1] as well: 2.
        EXPECT_EQ(+stat.in_use, c.get == 0 ? 1 : 2) << c.value << ": only the value 1 counts as in use";
    }
    // A text in netw, which no checksum covers, reads as 0 and passes.
    if (inst.pg()) return;
    // Without a condition on the key both rows are freed and get the text, so it does not matter
    // which of them the GET returns.
    outsideChange("UPDATE QRXQTAB1 SET INUSE = 0, MSGNETW = 'x'");
    EXPECT_EQ(request(QMGT_GET), 0);
    EXPECT_EQ(reply->netw, 0);
}

}  // namespace
