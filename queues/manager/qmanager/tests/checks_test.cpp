// The checks of a request in the order the client runs them before sending
// (request id, key, queue name, options, text length): what passes, and the
// rc and reason that a refused request leaves in its QMGTCA.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "qmanager/qchecks.h"
#include "testsupport/instance.h"

namespace {

// Builds one valid request, lets each case spoil one part of it, and runs the checks in the
// client's order, where the first refusal ends the chain. The return value, the rc and reason left
// in the request's QMGTCA, and the untouched state of the rest of the buffer are then compared
// with the case. Two further tests call the id and option checks directly on a bare QMGTCA, since
// those two need no whole buffer. Every case gets a new buffer, so no case sees the codes of
// another.
class RequestChecks : public zibol::test::InstanceTest {
protected:
    // A valid READ by key1 in queue QIN; each case changes what it tests.
    std::unique_ptr<QMGTBUF> request(uint16_t id) {
        auto buf = std::make_unique<QMGTBUF>();
        // Zeroing the whole buffer sets option, next and length to 0, values that pass for every
        // request in the table. It also gives the later byte comparison a defined start.
        std::memset(buf.get(), 0, sizeof(QMGTBUF));
        buf->request = id;
        buf->key_kind = QMGT_KEY1;
        std::strcpy(buf->key1, "KEY-1_A");
        std::strcpy(buf->queues, "QIN");
        qmgt_init_ca(buf->qmgtca, "CHECKER");
        return buf;
    }

    // The checks as the client runs them, stopping at the first failure.
    static int32_t runChecks(QMGTBUF* buf) {
        // The order decides which reason a request with several errors reports. A later check is
        // skipped as soon as rc is not 0, so it cannot overwrite the reason of an earlier one.
        int32_t rc = q_chk_req_id(buf->request, &buf->qmgtca);
        if (rc == 0) rc = q_chk_key(buf);
        if (rc == 0) rc = q_chk_qid(buf);
        if (rc == 0) rc = q_chk_options(buf->request, buf->option, buf->next, &buf->qmgtca);
        if (rc == 0) rc = q_chk_text_length(buf);
        return rc;
    }
};

// The change is applied to the valid request after its id is set. The expected rc stands both for
// the return value of the checks and for the rc in the QMGTCA, which must agree; a passing case
// expects 0 for rc and reason.
struct Case {
    const char* what;
    uint16_t request;
    std::function<void(QMGTBUF&)> change;
    int32_t rc;
    int32_t reason;
};

}  // namespace

TEST_F(RequestChecks, EachRefusalLeavesItsReasonAndValidRequestsPass) {
    // What a row does not change stays valid: key1 KEY-1_A, queue QIN and zero options. A row that
    // expects a refusal thus has one cause, except the one with option 49 and next 1, which shows
    // that the option is judged before next. Limits come in pairs where possible: 28000 bytes pass
    // and 28001 are refused, an mrn of 16 characters passes and one of 15 is refused.
    const Case cases[] = {
        {"READ with key kind 0, queue given", QMGT_READ, [](QMGTBUF& b) { b.key_kind = 0; },
         QMGT_RC_ERROR, QMGT_RS_INVALID_KEY},
        {"GET with key kind 10", QMGT_GET, [](QMGTBUF& b) { b.key_kind = 10; }, QMGT_RC_ERROR, QMGT_RS_INVALID_KEY},
        {"READ by an mrn of 15 characters", QMGT_READ,
         [](QMGTBUF& b) { b.key_kind = QMGT_MRN; std::strcpy(b.mrn, "ABCDEFGH0000001"); },
         QMGT_RC_ERROR, QMGT_RS_KEY_NOT_ALPHA},
        {"READ by an mrn of 16 characters", QMGT_READ,
         [](QMGTBUF& b) { b.key_kind = QMGT_MRN; std::strcpy(b.mrn, "ABCD_FGH-0000001"); }, 0, 0},
        {"READ by an empty mrn", QMGT_READ, [](QMGTBUF& b) { b.key_kind = QMGT_MRNQ; }, QMGT_RC_ERROR, QMGT_RS_NO_KEY},
        {"READ by key1 \"AB C\"", QMGT_READ, [](QMGTBUF& b) { std::strcpy(b.key1, "AB C"); },
         QMGT_RC_ERROR, QMGT_RS_KEY_NOT_ALPHA},
        {"GET by an empty key2 in a queue", QMGT_GET, [](QMGTBUF& b) { b.key_kind = QMGT_KEY2Q; },
         QMGT_RC_ERROR, QMGT_RS_NO_KEY},
        {"GET by key3 with a point", QMGT_GET,
         [](QMGTBUF& b) { b.key_kind = QMGT_KEY3; std::strcpy(b.key3, "A.B"); }, QMGT_RC_ERROR, QMGT_RS_KEY_NOT_ALPHA},
        {"READ by primary key", QMGT_READ,
         [](QMGTBUF& b) {
             // This key kind needs both the mrn and the createtime. The three primary key rows
             // fill both, shorten the createtime, or leave it empty, and each has its own result.
             b.key_kind = QMGT_PRIMKEYQ;
             std::strcpy(b.mrn, "ABCDEFGH00000001");
             // A full createtime has 26 characters: 10 for the date, a hyphen, 8 for the time, a
             // point and 6 digits of the fraction.
             std::strcpy(b.createtime, "2024-01-31-23.59.59.123456");
         },
         0, 0},
        {"READ by primary key with a short createtime", QMGT_READ,
         [](QMGTBUF& b) {
             b.key_kind = QMGT_PRIMKEYQ;
             std::strcpy(b.mrn, "ABCDEFGH00000001");
             // One digit of the fraction is missing, so there are 25 characters instead of 26.
             // This gives reason 185, while a wholly empty createtime counts as no key.
             std::strcpy(b.createtime, "2024-01-31-23.59.59.12345");
         },
         8, 185},
        {"READ by primary key without createtime", QMGT_READ,
         [](QMGTBUF& b) { b.key_kind = QMGT_PRIMKEYQ; std::strcpy(b.mrn, "ABCDEFGH00000001"); },
         QMGT_RC_ERROR, QMGT_RS_NO_KEY},
        {"READ by mrn needs no queue", QMGT_READ,
         [](QMGTBUF& b) { b.key_kind = QMGT_MRN; std::strcpy(b.mrn, "ABCDEFGH00000001"); b.queues[0] = 0; }, 0, 0},
        {"READ by key1 in a queue without a queue", QMGT_READ,
         [](QMGTBUF& b) { b.key_kind = QMGT_KEY1Q; b.queues[0] = 0; }, QMGT_RC_ERROR, QMGT_RS_NO_QUEUE},
        {"MPUT to Q1,Q2 ,Q3", QMGT_MPUT, [](QMGTBUF& b) { std::strcpy(b.queues, "Q1,Q2 ,Q3"); }, 0, 0},
        {"MPUT list with hyphen and underscore", QMGT_MPUT, [](QMGTBUF& b) { std::strcpy(b.queues, "Q-1,Q_2"); }, 0, 0},
        {"MPUT list with a semicolon", QMGT_MPUT, [](QMGTBUF& b) { std::strcpy(b.queues, "Q1;Q2"); },
         QMGT_RC_ERROR, QMGT_RS_QUEUE_NOT_ALPHA},
        {"PUT to a 12-character name with valid first 8", QMGT_PUT,
         [](QMGTBUF& b) { std::strcpy(b.queues, "QUEUE_01+*#!"); }, 0, 0},
        {"PUT to a name with a comma", QMGT_PUT, [](QMGTBUF& b) { std::strcpy(b.queues, "Q1,Q2"); },
         QMGT_RC_ERROR, QMGT_RS_QUEUE_NOT_ALPHA},
        {"STATUS without a queue", QMGT_STATUS, [](QMGTBUF& b) { b.queues[0] = 0; }, QMGT_RC_ERROR, QMGT_RS_NO_QUEUE},
        {"ROUTE needs no queue", QMGT_ROUTE, [](QMGTBUF& b) { b.queues[0] = 0; }, 0, 0},
        {"PUT of 28001 bytes", QMGT_PUT, [](QMGTBUF& b) { b.length = 28001; }, QMGT_RC_ERROR, QMGT_RS_TEXT_TOO_LONG},
        {"PUT of 28000 bytes", QMGT_PUT, [](QMGTBUF& b) { b.length = 28000; }, 0, 0},
        {"UPDATE of 28001 bytes", QMGT_UPDATE, [](QMGTBUF& b) { b.length = 28001; },
         QMGT_RC_ERROR, QMGT_RS_TEXT_TOO_LONG},
        {"READ carries no text to check", QMGT_READ, [](QMGTBUF& b) { b.length = 60000; }, 0, 0},
        {"request 16 (terminate)", QMGT_TERMINATE, [](QMGTBUF&) {}, QMGT_RC_ERROR, QMGT_RS_INVALID_REQUEST},
        {"request 2 (detach)", QMGT_DETACH, [](QMGTBUF&) {}, QMGT_RC_ERROR, QMGT_RS_INVALID_REQUEST},
        {"request 18", 18, [](QMGTBUF&) {}, QMGT_RC_ERROR, QMGT_RS_INVALID_REQUEST},
        {"GET with next 272", QMGT_GET, [](QMGTBUF& b) { b.next = QMGT_RESET; }, QMGT_RC_ERROR, QMGT_RS_INVALID_NEXT},
        {"GET with next 304", QMGT_GET, [](QMGTBUF& b) { b.next = QMGT_NEXT_RES; }, 0, 0},
        {"GETNEXT with next 256", QMGT_GETNEXT, [](QMGTBUF& b) { b.next = QMGT_NEXT; },
         QMGT_RC_ERROR, QMGT_RS_INVALID_NEXT},
        {"PUT with option 48", QMGT_PUT, [](QMGTBUF& b) { b.option = QMGT_TEXT; },
         QMGT_RC_ERROR, QMGT_RS_INVALID_OPTION},
        {"PUT with option 112 and next 288", QMGT_PUT,
         [](QMGTBUF& b) { b.option = QMGT_AUTODEL; b.next = QMGT_NO_UPDATE; }, 0, 0},
        {"READ with a bad option and a bad next: option first", QMGT_READ,
         [](QMGTBUF& b) { b.option = 49; b.next = 1; }, QMGT_RC_ERROR, QMGT_RS_INVALID_OPTION},
        {"ROUTE option not checked", QMGT_ROUTE, [](QMGTBUF& b) { b.option = 999; b.next = QMGT_NO_UPDATE; }, 0, 0},
        {"ROUTE with next 256", QMGT_ROUTE, [](QMGTBUF& b) { b.next = QMGT_NEXT; },
         QMGT_RC_ERROR, QMGT_RS_INVALID_NEXT},
        {"UPDATE next not checked", QMGT_UPDATE, [](QMGTBUF& b) { b.option = QMGT_KEYS; b.next = 1; }, 0, 0},
        {"DELETE options not checked", QMGT_DELETE, [](QMGTBUF& b) { b.option = 1; b.next = 1; }, 0, 0},
    };
    for (const Case& c : cases) {
        // Names the case in every failure message of this turn, as all cases share the same
        // expectation lines.
        SCOPED_TRACE(c.what);
        auto buf = request(c.request);
        c.change(*buf);
        // The copy is taken after the change and before the checks, so that it differs from the
        // checked buffer only by what the checks wrote.
        auto before = std::make_unique<QMGTBUF>(*buf);
        EXPECT_EQ(runChecks(buf.get()), c.rc);
        // The unary plus makes a temporary value, so the macro binds its reference to that and not
        // to the field inside the structure.
        EXPECT_EQ(+buf->qmgtca.rc, +c.rc);
        EXPECT_EQ(+buf->qmgtca.reason, +c.reason);
        // A check changes nothing but the codes.
        before->qmgtca.rc = buf->qmgtca.rc;
        // With rc and reason made equal on both sides, the comparison covers all the rest: key,
        // queue list, options, length and the other codes of the QMGTCA. A check that trimmed a
        // name in place would fail here.
        before->qmgtca.reason = buf->qmgtca.reason;
        EXPECT_EQ(std::memcmp(before.get(), buf.get(), sizeof(QMGTBUF)), 0);
    }
}

// Zero stands for no option and no next, so it must pass even for requests that refuse most other
// values. Detach and terminate are left out because the id check refuses them, as the table above
// shows.
TEST_F(RequestChecks, OptionAndNextBothZeroPassForEveryValidRequest) {
    for (uint16_t id : {QMGT_READ, QMGT_READNEXT, QMGT_READPREVIOUS, QMGT_GET, QMGT_GETNEXT, QMGT_GETPREVIOUS,
                        QMGT_PUT, QMGT_MPUT, QMGT_ROUTE, QMGT_UPDATE, QMGT_DELETE, QMGT_FREE, QMGT_STATUS,
                        QMGT_GETMRN}) {
        // A new QMGTCA for each id keeps a refusal of one request from showing up as the rc of the
        // next.
        QMGTCA ca;
        qmgt_init_ca(ca, "CHECKER");
        EXPECT_EQ(q_chk_req_id(id, &ca), 0) << id;
        EXPECT_EQ(q_chk_options(id, 0, 0, &ca), 0) << id;
        EXPECT_EQ(+ca.rc, 0) << id;
    }
}

// Calls the option check without the id check before it, because the id check refuses a detach.
TEST_F(RequestChecks, AttachAndDetachOptions) {
    QMGTCA ca;
    qmgt_init_ca(ca, "CHECKER");
    EXPECT_EQ(q_chk_options(QMGT_ATTACH, QMGT_SIZE, 0, &ca), 0);
    EXPECT_EQ(q_chk_options(QMGT_ATTACH, QMGT_SIZE, 12345, &ca), 0);  // next is not checked
    EXPECT_EQ(q_chk_options(QMGT_ATTACH, QMGT_PAUSE, 0, &ca), 8);
    EXPECT_EQ(+ca.reason, 188);
    // The next value of 7 passes with each of these options, so next is not checked for a detach
    // either.
    for (uint16_t option : {0, 32, 2457}) EXPECT_EQ(q_chk_options(QMGT_DETACH, option, 7, &ca), 0) << option;
    EXPECT_EQ(q_chk_options(QMGT_DETACH, 16, 0, &ca), 8);
    EXPECT_EQ(+ca.reason, 188);
    // Option 16 gave reason 188 for a detach just before. With the unknown request 18 the reason
    // is 192 instead, so the request is judged before its option.
    EXPECT_EQ(q_chk_options(18, 16, 0, &ca), 8);
    EXPECT_EQ(+ca.reason, 192);
}
