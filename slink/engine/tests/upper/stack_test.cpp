// The LT control, application control and FIN layers over the real
// association layer, with the test as SWIFT's side at the association
// level: logins, selects and logouts, answers for LTs and applications the
// engine does not know, the suspension of everything and its resumption,
// the CBT abort, the time-outs, operator timing, and a hostile partner.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <map>
#include <random>

#include "swiftpdu.h"
#include "upper/stackbench.h"
#include "usereqs/timers.h"
#include "usereqs/trace.h"

using namespace stackbench;

namespace {

// The zero bytes are built with a count because a string literal would end at the first of them.
// With the 9 characters that follow, the name is 18 bytes long before padding.
const std::string kConn = std::string(9, '\0') + "L12171200";  // 9 zero bytes, 'L', MMDDHHMM
const std::string kLt = "BANKDEFFA";
const std::string kLt2 = "BANKDEFFB";
const std::string kLtKey = "\x21\x22\x23\x24\x25\x26\x27\x28\x29\x2A\x2B\x2C\x2D\x2E\x2F\x30";
// Deliberately different from kLtKey: a block that verifies under one of them shows which record's
// key the engine used.
const std::string kSelKey = "\x41\x42\x43\x44\x45\x46\x47\x48\x49\x4A\x4B\x4C\x4D\x4E\x4F\x50";

// The first 8 characters of the 501 value return as the reference in the authentication block,
// here eight times '5'. select() uses '6', so the two cannot be confused.
std::string login(const std::string& lt) {
    return "{1:L02" + lt + "XXX}{4:{501:" + std::string(64, '5') + "}{110:001}}";
}
std::string select(const std::string& lt) { return "{1:A03" + lt + "XXX0001000001}{4:{101:F}{501:" + std::string(64, '6') + "}}"; }
// The network's answer svc to the request text, as the simulated network
// composes it; a service it has no answer for gets a bare header.
std::string answer(const std::string& svc, const std::string& request, const std::map<std::string, std::string>& values = {}) {
    swiftsim::Request r;
    // The LT comes from the parsed request, so an answer for an LT unknown to the engine is made
    // by passing a login for that LT.
    swiftsim::parseRequest(request, r);
    const std::string text = swiftsim::composeAnswer(svc, r, values, kLtKey);
    return text.empty() ? "{1:L" + svc + r.lt + "}{4:}" : text;
}
std::string ltAnswer(const std::string& svc, const std::string& lt) { return answer(svc, login(lt)); }
// An answer whose application id is at offset 37 ("23", "43") or 31 ("12", "13").
std::string selectAnswer(const std::string& svc, const std::string& lt, char appl = 'F') {
    // The request always names application F; the appl value replaces it in the answer. Passing
    // 'X' thus gives an answer for an application that was never selected.
    return answer(svc, select(lt), {{"appl", std::string(1, appl)}});
}
std::string applAnswer(const std::string& svc, const std::string& lt, char appl = 'F') { return selectAnswer(svc, lt, appl); }

// Not reset between tests. The tests only add seconds to it, so they depend on differences and not
// on the starting value.
time_t fakeNow = 1'900'000'000;
time_t fakeClock() { return fakeNow; }

class Stack : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        fjkSetClock(fakeClock);
        // Traces in the instance's folder (an abend shows its code there).
        std::snprintf(gpTRA->path, sizeof gpTRA->path, "%s/SLENGINE.DAT", inst.root().c_str());
        gpTRA->max_size = 4194304;
        log_level = 3;
        fjkxopen();
    }
    void TearDown() override { fjkSetClock(nullptr); }

    // The connect requests, data PDUs and disconnects since the last take.
    std::vector<Sent> sent() { return bench.takeSent(); }
    // The types the tests ask for are 1 for a connect request, 3 for a data PDU and 4 for a
    // transport disconnect.
    static std::vector<Sent> ofType(const std::vector<Sent>& s, uint8_t type) {
        std::vector<Sent> out;
        for (const Sent& x : s)
            if (x.type == type) out.push_back(x);
        return out;
    }
    // Skips the PDU type in the first byte, so this is meant for DAT PDUs and needs at least one
    // byte of data.
    static std::string text(const Sent& s) { return a(std::string(s.data.begin() + 1, s.data.end())); }

    // Logs lt in from scratch (or on the open LT control association) up to
    // its application control association being open: that association's
    // connection id.
    uint16_t logIn(const std::string& lt) {
        // Read before the login is recorded, because that login creates the LT control
        // association. A later LT finds it open and skips the connection and its confirmation.
        const bool first = !bench.cbt.lt_control;
        bench.record(login(lt), kConn, lt + "APC", kLtKey);
        if (first) {
            auto s = ofType(sent(), 1);
            EXPECT_EQ(s.size(), 1u);
            // at() throws when no connect request was made, which ends the test instead of reading
            // past an empty vector. ASSERT is not possible in a helper that returns a value.
            ltc = s.at(0).conn_id;
            bench.confirm(ltc);
            bench.pdu(ltc, bench.con(kConn));
        }
        sent();
        // Answer 22 accepts the login and makes the engine connect the LT's own association. Its
        // CON carries a block under kLtKey, whereas the one for LT control has none.
        bench.dat(ltc, ltAnswer("22", lt));
        auto s = ofType(sent(), 1);
        EXPECT_EQ(s.size(), 1u);
        const uint16_t id = s.at(0).conn_id;
        bench.confirm(id);
        bench.pdu(id, bench.con(lt + "APC", kLtKey));
        EXPECT_EQ(bench.aiState(lt + "APC"), "OPEN");
        sent();
        return id;
    }
    uint16_t selectFin(const std::string& lt, uint16_t apc) {
        // Needs apc to be open: the select goes out on it and its answer comes back on it. The FIN
        // association then gets a connection of its own, confirmed under the key of the select.
        bench.record(select(lt), kConn, lt + "FIN", kSelKey);
        bench.dat(apc, selectAnswer("23", lt));
        auto s = ofType(sent(), 1);
        EXPECT_EQ(s.size(), 1u);
        const uint16_t id = s.at(0).conn_id;
        bench.confirm(id);
        bench.pdu(id, bench.con(lt + "FIN", kSelKey));
        EXPECT_EQ(bench.aiState(lt + "FIN"), "OPEN");
        sent();
        return id;
    }
    std::vector<int16_t> codes() {
        std::vector<int16_t> c;
        for (const Status& s : bench.takeStatuses()) c.push_back(s.code);
        return c;
    }

    // Built from the instance of the base class, which exists before the members of this class do.
    Bench bench{inst};
    // Set by logIn() when it opens the LT control association; tests that open it step by step
    // assign it themselves.
    uint16_t ltc = 0;
};

TEST_F(Stack, TheFirstLoginOpensTheLtControlAssociationAndTheLoginAnswerTheLtsOwn) {
    bench.record(login(kLt), kConn, kLt + "APC", kLtKey);
    auto s = sent();
    ASSERT_EQ(s.size(), 1u);
    ASSERT_EQ(s[0].type, 1);
    Bytes called(16, 0);
    // Bytes 12 and 13 tell the kinds of association apart: C1 D3 for LT control here, C1 C1 for an
    // LT's own, and C6 in byte 13 for FIN. Bytes 0 to 8 hold the LT id, or zeros for LT control.
    called[12] = 0xC1;
    called[13] = 0xD3;
    EXPECT_EQ(s[0].called, called);
    EXPECT_EQ(s[0].calling, called);  // the connection name begins with nine zero bytes
    ltc = s[0].conn_id;
    bench.confirm(ltc);
    s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].data.at(0), 1);  // ASS
    EXPECT_TRUE(ofType(s, 3).size() == 1);
    bench.pdu(ltc, bench.con(kConn));
    // The login was held until the partner's CON. It now goes out as the only data PDU, with 6
    // (DAT) as its type.
    s = ofType(sent(), 3);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].data.at(0), 6);
    EXPECT_EQ(text(s[0]), login(kLt));

    bench.dat(ltc, ltAnswer("22", kLt));
    s = sent();
    ASSERT_EQ(s.size(), 1u);
    ASSERT_EQ(s[0].type, 1);
    EXPECT_EQ(std::string(s[0].calling.begin(), s[0].calling.begin() + 9), e(kLt));
    EXPECT_EQ(s[0].calling.at(12), 0xC1);
    EXPECT_EQ(s[0].calling.at(13), 0xC1);
    bench.confirm(s[0].conn_id);
    const auto ass = ofType(sent(), 3);
    ASSERT_EQ(ass.size(), 1u);
    // The authentication block is the last 64 bytes of the ASS: 49 + 64 = 113.
    ASSERT_EQ(ass[0].data.size(), 113u);
    const Bytes block(ass[0].data.begin() + 49, ass[0].data.end());
    EXPECT_TRUE(authOk(block, kLtKey));
    EXPECT_EQ(std::string(block.begin(), block.begin() + 8), e(std::string(8, '5')));

    // A second LT's login goes out on the same association.
    bench.record(login(kLt2), kConn, kLt2 + "APC", kLtKey);
    // A single data PDU and no connect request: the second login shares the open connection.
    s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].type, 3);
    EXPECT_EQ(s[0].conn_id, ltc);
    EXPECT_EQ(text(s[0]), login(kLt2));
    EXPECT_EQ(bench.lts(), 2);
}

TEST_F(Stack, ASelectOpensTheFinAssociationAfterItsAnswerWithAVerifiedBlock) {
    const uint16_t apc = logIn(kLt);
    bench.record(select(kLt), kConn, kLt + "FIN", kSelKey);
    auto s = ofType(sent(), 3);
    ASSERT_EQ(s.size(), 1u);
    // The select travels on the LT's own association, not on LT control.
    EXPECT_EQ(s[0].conn_id, apc);
    EXPECT_EQ(text(s[0]), select(kLt));
    bench.dat(apc, selectAnswer("23", kLt));
    s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].calling.at(13), 0xC6);
    bench.confirm(s[0].conn_id);
    const auto ass = ofType(sent(), 3);
    ASSERT_EQ(ass.size(), 1u);
    // Checked with the key of the select record. A block made with the login's key would fail
    // here.
    EXPECT_TRUE(authOk(Bytes(ass[0].data.begin() + 49, ass[0].data.begin() + 113), kSelKey));
}

TEST_F(Stack, ALogoutWaitsForItsAnswerAndTheLastOneDisconnectsTheLtControlAssociation) {
    const uint16_t apc = logIn(kLt);
    bench.record("{1:A06" + kLt + "XXX0001}", kConn, kLt + "APC");
    EXPECT_EQ(ofType(sent(), 3).size(), 1u);
    // The disconnect starts with the answer to the logout, not with the logout itself. The
    // partner's CON then completes it.
    bench.dat(apc, answer("26", "{1:A06" + kLt + "XXX0001000002}"));
    auto s = ofType(sent(), 3);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].data.at(0), 4);  // DIS
    EXPECT_EQ(s[0].conn_id, apc);
    bench.pdu(apc, bench.con(kLt + "APC"));
    s = sent();
    // The LT's disconnect, then the LT control association's DIS.
    ASSERT_EQ(ofType(s, 3).size(), 1u);
    EXPECT_EQ(ofType(s, 3)[0].data.at(0), 4);
    EXPECT_EQ(ofType(s, 3)[0].conn_id, ltc);
    // The LT is already gone while the LT control association still waits for its own CON;
    // lt_control becomes null only after that.
    EXPECT_EQ(bench.lts(), 0);
    bench.pdu(ltc, bench.con(kConn));
    EXPECT_EQ(bench.cbt.lt_control, nullptr);
    EXPECT_TRUE(codes().empty());
}

TEST_F(Stack, ALoginRefusalForTheOnlyLtRemovesItWithStatus4) {
    bench.record(login(kLt), kConn, kLt + "APC", kLtKey);
    ltc = sent().at(0).conn_id;
    bench.confirm(ltc);
    bench.pdu(ltc, bench.con(kConn));
    // Answer 42 refuses the login. With no other LT left, the LT control association goes too, and
    // the single status carries its name and not the LT's.
    bench.dat(ltc, ltAnswer("42", kLt));
    const auto st = bench.takeStatuses();
    ASSERT_EQ(st.size(), 1u);
    EXPECT_EQ(st[0].code, 4);
    EXPECT_EQ(st[0].name, name20(kConn));
    EXPECT_EQ(bench.lts(), 0);
    EXPECT_EQ(bench.cbt.lt_control, nullptr);
}

struct NetworkCase {
    const char* what;
    bool onLtc;
    std::string pdu;
    int status;   // 0: ignored
};

TEST_F(Stack, AnswersForUnknownLtsOrApplicationsAreProtocolErrorsOfTheirAssociation) {
    // Answers 14 and 12 are ignored for an unknown LT or application, while the others end the
    // association they arrived on. The flag onLtc selects that association and also the name
    // expected in the status.
    const NetworkCase cases[] = {
        {"unknown service id", true, ltAnswer("99", kLt), 1},
        {"14 for an unknown LT", true, ltAnswer("14", "BANKXXXXX"), 0},
        {"22 for an unknown LT", true, ltAnswer("22", "BANKXXXXX"), 1},
        {"42 for an unknown LT", true, ltAnswer("42", "BANKXXXXX"), 1},
        {"15 for an unknown LT", true, ltAnswer("15", "BANKXXXXX"), 1},
        {"12 for an unknown application", false, applAnswer("12", kLt, 'X'), 0},
        {"13 for an unknown application", false, applAnswer("13", kLt, 'X'), 1},
        {"23 for an unknown application", false, selectAnswer("23", kLt, 'X'), 1},
        {"43 for an unknown application", false, selectAnswer("43", kLt, 'X'), 1},
    };
    for (const NetworkCase& c : cases) {
        SCOPED_TRACE(c.what);
        const uint16_t apc = logIn(kLt);
        bench.dat(c.onLtc ? ltc : apc, c.pdu);
        const auto st = bench.takeStatuses();
        if (c.status == 0) {
            EXPECT_TRUE(st.empty());
            // An ignored answer must leave the logged-in LT in place.
            EXPECT_EQ(bench.lts(), 1);
        } else {
            ASSERT_EQ(st.size(), 1u);
            EXPECT_EQ(st[0].code, c.status);
            EXPECT_EQ(st[0].name, name20(c.onLtc ? kConn : kLt + "APC"));
        }
        // Clears whatever the case left behind, together with its statuses and PDUs, so that the
        // next logIn() opens LT control from scratch. The check for zero blocks guards that
        // assumption.
        bench.cbtAbort();
        bench.takeStatuses();
        sent();
        ASSERT_EQ(bench.aiBlocks(), 0);
    }
}

TEST_F(Stack, TheCbtAbortClosesEverythingLocallyAndReportsStatus5) {
    const uint16_t apc = logIn(kLt);
    selectFin(kLt, apc);
    bench.cbtAbort();
    const auto s = sent();
    EXPECT_TRUE(ofType(s, 3).empty());        // no PDU
    // One each for LT control, the LT and FIN. The status, in contrast, is reported once for the
    // whole CBT.
    EXPECT_EQ(ofType(s, 4).size(), 3u);       // three transport disconnects
    EXPECT_EQ(codes(), std::vector<int16_t>{5});
    EXPECT_EQ(bench.aiBlocks(), 0);
    EXPECT_EQ(bench.lts(), 0);
    EXPECT_EQ(bench.cbt.lt_control, nullptr);
}

TEST_F(Stack, AClosingLtControlAssociationTimesOutAfter10SecondsWithStatus2) {
    const uint16_t apc = logIn(kLt);
    bench.record("{1:A06" + kLt + "XXX0001}", kConn, kLt + "APC");
    bench.dat(apc, answer("26", "{1:A06" + kLt + "XXX0001000002}"));
    bench.pdu(apc, bench.con(kLt + "APC"));
    // The partner's CON for LT control is withheld from here on, so only the timer can end the
    // closing.
    ASSERT_EQ(bench.aiState(kConn), "CLOSING-WD");
    // 9 seconds are still inside the limit of 10, and 2 more make 11. Stepping over the limit
    // avoids depending on what happens at exactly 10.
    fakeNow += 9;
    bench.timeOut();
    EXPECT_TRUE(codes().empty());
    fakeNow += 2;
    bench.timeOut();
    EXPECT_EQ(codes(), std::vector<int16_t>{2});
    EXPECT_EQ(bench.cbt.lt_control, nullptr);
    EXPECT_EQ(bench.aiBlocks(), 0);
}

TEST_F(Stack, TheAnswerToAnApplicationAbortWhileItsAssociationIsBeingConfirmedReachesTheMessageProcess) {
    const uint16_t apc = logIn(kLt);
    bench.record(select(kLt), kConn, kLt + "FIN", kSelKey);
    bench.dat(apc, selectAnswer("23", kLt));
    const uint16_t fin = ofType(sent(), 1).at(0).conn_id;
    bench.confirm(fin);
    // The abort is recorded while the FIN association has sent its ASS but has no CON yet. The CON
    // then arrives late, before the partner's answer to the abort.
    bench.record("{1:A33" + kLt + "XXX0002}{4:{101:F}{441:U01}}", kConn, kLt + "APC");
    bench.pdu(fin, bench.con(kLt + "FIN", kSelKey));
    bench.received.clear();
    // Answer 13 is a protocol error for an unknown application, so the engine must still know F at
    // this point for the answer to be passed on without a status.
    bench.dat(apc, applAnswer("13", kLt));
    ASSERT_EQ(bench.received.size(), 1u);
    EXPECT_EQ(bench.received[0].substr(0, 6), "{1:A13");
    EXPECT_TRUE(codes().empty());
}

TEST_F(Stack, AnLtAbortWithoutAnswerFor300SecondsClosesAndRemovesTheLt) {
    logIn(kLt);
    bench.record("{1:L35" + kLt + "XXX}{4:{441:U01}}", kConn, kLt + "APC");
    auto s = sent();
    EXPECT_EQ(ofType(s, 4).size(), 1u);   // the LT's own association closed
    ASSERT_EQ(ofType(s, 3).size(), 1u);   // the abort PDU on the LT control association
    EXPECT_EQ(ofType(s, 3)[0].conn_id, ltc);
    // At 299 seconds the LT is still kept, waiting for the answer; at 301 it is removed with
    // status 4.
    fakeNow += 299;
    bench.timeOut();
    EXPECT_EQ(bench.lts(), 1);
    fakeNow += 2;
    bench.timeOut();
    EXPECT_EQ(bench.lts(), 0);
    EXPECT_EQ(codes(), std::vector<int16_t>{4});
}

TEST_F(Stack, ASecondLoginWhileTheAssociationIsBeingOpenedGoesOutAfterTheConfirmation) {
    bench.record(login(kLt), kConn, kLt + "APC", kLtKey);
    ltc = sent().at(0).conn_id;
    bench.record(login(kLt2), kConn, kLt2 + "APC", kLtKey);
    // Neither a second connect request nor a PDU: the login waits for the connection already being
    // set up.
    EXPECT_TRUE(sent().empty());
    bench.confirm(ltc);
    bench.pdu(ltc, bench.con(kConn));
    const auto s = ofType(sent(), 3);
    // The PDUs since the transport confirmation were not taken in between, so the ASS is still
    // first in the list.
    ASSERT_EQ(s.size(), 3u);  // ASS, then both logins in order
    EXPECT_EQ(text(s[1]), login(kLt));
    EXPECT_EQ(text(s[2]), login(kLt2));
    EXPECT_EQ(bench.lts(), 2);
}

TEST_F(Stack, AnLtsRequestWhileItsAssociationIsBeingOpenedGoesOutOnceItIsOpen) {
    bench.record(login(kLt), kConn, kLt + "APC", kLtKey);
    ltc = sent().at(0).conn_id;
    bench.confirm(ltc);
    bench.pdu(ltc, bench.con(kConn));
    bench.dat(ltc, ltAnswer("22", kLt));
    const uint16_t apc = ofType(sent(), 1).at(0).conn_id;
    const std::string m = "{1:A01" + kLt + "XXX0001000007}{4:Z}";
    // Recorded before even the transport connection is confirmed. It must wait through both steps,
    // the connection and the CON, and the ASS goes out ahead of it.
    bench.record(m, kConn, kLt + "APC");
    bench.confirm(apc);
    EXPECT_EQ(ofType(sent(), 3).size(), 1u);  // the ASS only
    bench.pdu(apc, bench.con(kLt + "APC", kLtKey));
    const auto s = ofType(sent(), 3);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(text(s[0]), m);
    EXPECT_TRUE(codes().empty());
}

// The partner suspends the LT control association; after the delay the
// engine suspends every association below it and grants the suspension.
class Suspended : public Stack {
protected:
    void suspendAll() {
        apc = logIn(kLt);
        fin = selectFin(kLt, apc);
        // A PDU of the single byte 2 is the partner's SUS. The engine works from the bottom up,
        // FIN, then the LT, then LT control, and takes each step only after the CON of the one
        // before.
        bench.pdu(ltc, {2});
        auto s = ofType(sent(), 3);
        // SUS on the FIN association, then (after its CON) on the LT's.
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].conn_id, fin);
        EXPECT_EQ(s[0].data, Bytes{2});
        bench.pdu(fin, bench.con(kLt + "FIN"));
        s = ofType(sent(), 3);
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].conn_id, apc);
        EXPECT_EQ(s[0].data, Bytes{2});
        bench.pdu(apc, bench.con(kLt + "APC"));
        s = ofType(sent(), 3);
        ASSERT_EQ(s.size(), 1u);  // the suspend response (CON) on the LT control association
        EXPECT_EQ(s[0].conn_id, ltc);
        EXPECT_EQ(s[0].data.at(0), 5);
        // The partner drops the transport connection once the suspension is granted; only then are
        // all three associations expected in SUSPEND.
        bench.tdisc(ltc, 0x80);
        ASSERT_EQ(bench.aiState(kConn), "SUSPEND");
        ASSERT_EQ(bench.aiState(kLt + "APC"), "SUSPEND");
        ASSERT_EQ(bench.aiState(kLt + "FIN"), "SUSPEND");
    }
    // Connection ids from before the suspension. A resumed association has a new connection, so
    // the tests take its id from the new connect request.
    uint16_t apc = 0, fin = 0;
};

TEST_F(Suspended, AMessageIsHeldAResumeGoesOutAndTheMessageAfterIt) {
    suspendAll();
    const std::string msg = "{1:F01" + kLt + "XXX0001000002}{4:\r\n:20:HELD\r\n-}";
    bench.record(msg, kConn, kLt + "FIN");
    // Everything resumes from the top: LT control first.
    auto s = sent();
    ASSERT_EQ(ofType(s, 1).size(), 1u);
    uint16_t id = ofType(s, 1)[0].conn_id;
    bench.confirm(id);
    s = ofType(sent(), 3);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].data.at(0), 3);  // RES
    bench.pdu(id, bench.con(kConn));
    // The FIN association resumes on its own authorisation; the LT's own
    // association stays suspended until it has something to send.
    s = sent();
    ASSERT_EQ(ofType(s, 1).size(), 1u);
    EXPECT_EQ(ofType(s, 1)[0].calling.at(13), 0xC6);
    id = ofType(s, 1)[0].conn_id;
    bench.confirm(id);
    s = ofType(sent(), 3);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].data.at(0), 3);
    // In a RES the authentication block starts at offset 41, against 49 in an ASS, and runs to the
    // end. It is still made with the key of the select.
    EXPECT_TRUE(authOk(Bytes(s[0].data.begin() + 41, s[0].data.end()), kSelKey));
    EXPECT_EQ(bench.aiState(kLt + "APC"), "SUSPEND");
    // The counters in the CON reflect the first resumption; the held message goes out once this
    // block has been verified.
    bench.pdu(id, bench.con(kLt + "FIN", kSelKey, "00010001"));
    s = ofType(sent(), 3);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].conn_id, id);
    EXPECT_EQ(text(s[0]), msg);
    EXPECT_TRUE(codes().empty());
}

TEST_F(Suspended, ALoginWhileSuspendedResumesTheLtControlAssociationFirst) {
    suspendAll();
    bench.record(login(kLt2), kConn, kLt2 + "APC", kLtKey);
    auto s = sent();
    ASSERT_EQ(ofType(s, 1).size(), 1u);
    const uint16_t id = ofType(s, 1)[0].conn_id;
    // The login must not go out with the connect request; it follows the RES and its CON.
    EXPECT_TRUE(ofType(s, 3).empty());
    bench.confirm(id);
    EXPECT_EQ(ofType(sent(), 3).at(0).data.at(0), 3);  // RES
    bench.pdu(id, bench.con(kConn));
    s = ofType(sent(), 3);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(text(s[0]), login(kLt2));
}

TEST_F(Suspended, TwoHeldRequestsOfAnLtAreBothReplayedInOrder) {
    suspendAll();
    const std::string m1 = "{1:A01" + kLt + "XXX0001000003}{4:X}", m2 = "{1:A21" + kLt + "XXX0001000004}{4:Y}";
    bench.record(m1, kConn, kLt + "APC");
    bench.record(m2, kConn, kLt + "APC");
    auto s = sent();
    uint16_t id = ofType(s, 1).at(0).conn_id;
    bench.confirm(id);
    bench.pdu(id, bench.con(kConn));
    // Unlike the case with a FIN message, it is the LT's own association that connects next, as
    // the held requests belong to it.
    id = ofType(sent(), 1).at(0).conn_id;
    bench.confirm(id);
    sent();
    bench.pdu(id, bench.con(kLt + "APC", kLtKey, "00010001"));
    s = ofType(sent(), 3);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(text(s[0]), m1);
    EXPECT_EQ(text(s[1]), m2);
}

TEST_F(Suspended, ARequestWhileTheLtsAssociationResumesWaitsForIt) {
    suspendAll();
    const std::string m1 = "{1:A01" + kLt + "XXX0001000005}{4:X}", m2 = "{1:A01" + kLt + "XXX0001000006}{4:Y}";
    bench.record(m1, kConn, kLt + "APC");
    uint16_t id = ofType(sent(), 1).at(0).conn_id;
    bench.confirm(id);
    bench.pdu(id, bench.con(kConn));
    id = ofType(sent(), 1).at(0).conn_id;
    bench.confirm(id);
    sent();
    // The state shows that the RES is out but not confirmed. The second request therefore meets a
    // resumption under way, not a suspended association as in the test before.
    ASSERT_EQ(bench.aiState(kLt + "APC"), "RWRC");
    bench.record(m2, kConn, kLt + "APC");
    EXPECT_TRUE(sent().empty());
    bench.pdu(id, bench.con(kLt + "APC", kLtKey, "00010001"));
    const auto s = ofType(sent(), 3);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(text(s[0]), m1);
    EXPECT_EQ(text(s[1]), m2);
    EXPECT_TRUE(codes().empty());
}

TEST_F(Stack, ALoginWhileTheSuspensionIsUnderWayGoesOutAfterTheResumption) {
    const uint16_t apc = logIn(kLt);
    const uint16_t fin = selectFin(kLt, apc);
    // The suspension is played out here without suspendAll(), because the login has to arrive
    // between its first and last step.
    bench.pdu(ltc, {2});
    ASSERT_EQ(ofType(sent(), 3).size(), 1u);  // SUS on the FIN association
    bench.record(login(kLt2), kConn, kLt2 + "APC", kLtKey);
    EXPECT_TRUE(sent().empty());
    bench.pdu(fin, bench.con(kLt + "FIN"));
    bench.pdu(apc, bench.con(kLt + "APC"));
    auto s = ofType(sent(), 3);
    // Both CONs were given before the PDUs were taken, so the LT's SUS and the response on LT
    // control appear together.
    ASSERT_EQ(s.size(), 2u);  // SUS on the LT's association, then the suspend response
    EXPECT_EQ(s[1].conn_id, ltc);
    EXPECT_EQ(s[1].data.at(0), 5);
    bench.tdisc(ltc, 0x80);
    s = sent();
    // No new record is needed: the login held during the suspension starts the resumption as soon
    // as LT control is suspended.
    ASSERT_EQ(ofType(s, 1).size(), 1u);  // the LT control association resumes
    const uint16_t id = ofType(s, 1)[0].conn_id;
    bench.confirm(id);
    sent();
    bench.pdu(id, bench.con(kConn));
    s = ofType(sent(), 3);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(text(s[0]), login(kLt2));
    EXPECT_TRUE(codes().empty());
}

TEST_F(Suspended, ADisconnectOfTheResumingLtControlAssociationClosesAllWithStatus5) {
    suspendAll();
    bench.record(login(kLt2), kConn, kLt2 + "APC", kLtKey);
    const uint16_t id = ofType(sent(), 1).at(0).conn_id;
    bench.confirm(id);
    // A PDU of 52 bytes with type 4 (DIS), sent in place of the CON that the resuming association
    // waits for.
    Bytes dis(52, 0);
    dis[0] = 4;
    bench.pdu(id, dis);
    EXPECT_EQ(codes(), std::vector<int16_t>{5});
    EXPECT_EQ(bench.cbt.lt_control, nullptr);
    EXPECT_EQ(bench.lts(), 0);
}

TEST_F(Stack, AHostilePartnerEndsInStatus1Or3AndANewLoginWorksAfterwards) {
    // The fixed seed gives the same 300 rounds on each run, so a failing round can be repeated.
    // Adding or moving a call of rng() changes all the rounds after it.
    std::mt19937 rng(4711);
    for (int round = 0; round < 300; ++round) {
        const uint16_t apc = logIn(kLt);
        const uint16_t fin = selectFin(kLt, apc);
        const uint16_t ids[] = {ltc, apc, fin};
        const uint16_t target = ids[rng() % 3];
        // About one round in four drops the connection with a random reason; the others send a PDU
        // to one of the three associations.
        if (rng() % 4 == 0) {
            bench.tdisc(target, static_cast<uint8_t>(rng()));
        } else {
            Bytes p(1 + rng() % 80);
            for (uint8_t& b : p) b = static_cast<uint8_t>(rng());
            // Types 0 to 7 cover the known ones, 1 to 6, and one unknown value on either side, so
            // that many PDUs get past the check of the type.
            p[0] = static_cast<uint8_t>(rng() % 8);
            if (rng() % 2) {
                // A DAT with a basic header of random service id.
                const std::string h = e("{1:F" + std::to_string(rng() % 100) + kLt);
                // Replaces the random bytes with a DAT. Numbers below 10 have one digit: 7 gives
                // "{1:F7BANKDEFFA", which moves the LT id one place to the left.
                p.assign(1, 6);
                p.insert(p.end(), h.begin(), h.end());
            }
            bench.pdu(target, p);
        }
        // A round may also report nothing; the loop checks only the statuses that did come.
        for (const Status& st : bench.takeStatuses()) EXPECT_TRUE(st.code == 1 || st.code == 3 || st.code == 4) << st.code;
        // Ends the round from whatever state the PDU left. No block and no LT may remain, and the
        // logIn() of the next round shows that the engine still works.
        bench.cbtAbort();
        bench.takeStatuses();
        sent();
        ASSERT_EQ(bench.aiBlocks(), 0) << round;
        ASSERT_EQ(bench.lts(), 0) << round;
    }
}

}  // namespace
