// The association layer between a scripted transport layer and recording
// upper layers: the PDUs and transport addresses it sends, the records the
// message process gets, its state rules, the deferred suspend of the LT
// control association, and PDUs from the network that do not fit their
// layout.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "slengine/fjkserv.h"
#include "slengine/fjkupper.h"
#include "upper/aibench.h"
#include "usereqs/timers.h"
#include "usereqs/trace.h"

using namespace aibench;

namespace {

// Nine bytes that open most association names here, and that also stand at the front of the
// transport addresses expected for APC and FIN.
const Bytes kLtName = {0xC2, 0xC1, 0xD5, 0xD2, 0xC4, 0xC5, 0xC6, 0xC6, 0xC1};  // EBCDIC "BANKDEFFA"
const std::string kLt(kLtName.begin(), kLtName.end());

// 64 bytes is the width of the parameter field in the PDUs: offsets 49 to 112 in an ASS or CON and
// 41 to 104 in a RES. A different fill in each test shows whose parameters came through.
Bytes params(uint8_t fill) { return Bytes(64, fill); }

// The range is not checked: from + n must not exceed b.size(). That is why tests assert the length
// of a PDU before they cut fields out of it.
Bytes slice(const Bytes& b, size_t from, size_t n) { return Bytes(b.begin() + from, b.begin() + from + n); }

// The characters are taken byte for byte, without conversion to EBCDIC, so user data can be
// compared directly with what comes out of the layer.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Each test gets its own bench on the instance of the base class. The bench is a member, so it is
// already built when SetUp points the trace into that instance; tests that end in a trace message
// look for it through traceText.
class Assoc : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        tracePath = inst.root() + "/SLENGINE.DAT";
        // Path, size limit and level are in place before fjkxopen is called. The path lies under
        // the root of the instance, so traceText finds nothing of another test there.
        std::snprintf(gpTRA->path, sizeof gpTRA->path, "%s", tracePath.c_str());
        gpTRA->max_size = 4194304;
        log_level = 3;
        fjkxopen();
    }
    // The deferred suspend test installs a fake clock for the whole process. Taking it off here,
    // and not in the test, also covers a test that stops early at a failed ASSERT.
    void TearDown() override { fjkSetClock(nullptr); }
    // Reads the whole file anew on each call, in binary because records may hold any byte. A file
    // that cannot be opened gives an empty string, so a search for a message then fails.
    std::string traceText() {
        std::ifstream in(tracePath, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The data requests sent since the last take.
    std::vector<Bytes> sent() {
        // takeRequests empties the bench's list, so connects, responses and disconnects taken here
        // are dropped. A test that wants to see those calls takeRequests itself and looks at the
        // types.
        std::vector<Bytes> out;
        for (const TRequest& r : bench.takeRequests())
            if (r.type == FJKT_DATA) out.push_back(r.data);
        return out;
    }
    std::string tracePath;
    Bench bench{inst};
};

// ---- encodings -------------------------------------------------------------

struct AddressCase {
    // Upper layer that makes the request; it is also appended to the LT bytes to form name A, so
    // each case has an association of its own.
    const char* layer;
    Bytes calling;
    Bytes called;
};

// An address is 9 LT bytes, 3 middle bytes, a 2-byte layer id and 2 zeros, 16 in all. The id is
// EBCDIC "AL" for LTC, "AA" for APC and "AF" for FIN; the middle is zeros for LTC and "XXX" for
// the others.
TEST_F(Assoc, TheAssociationRequestBuildsTheAddressesOfItsLayer) {
    auto address = [](const Bytes& lt, Bytes middle, Bytes id) {
        Bytes a = lt;
        a.insert(a.end(), middle.begin(), middle.end());
        a.insert(a.end(), id.begin(), id.end());
        a.insert(a.end(), {0, 0});
        return a;
    };
    // LT control calls an address whose LT part is nine zeros, while APC and FIN put the same LT
    // into both the calling and the called address.
    const Bytes none(9, 0);
    const AddressCase cases[] = {
        {"LTC", address(kLtName, {0, 0, 0}, {0xC1, 0xD3}), address(none, {0, 0, 0}, {0xC1, 0xD3})},
        {"APC", address(kLtName, {0xE7, 0xE7, 0xE7}, {0xC1, 0xC1}), address(kLtName, {0xE7, 0xE7, 0xE7}, {0xC1, 0xC1})},
        {"FIN", address(kLtName, {0xE7, 0xE7, 0xE7}, {0xC1, 0xC6}), address(kLtName, {0xE7, 0xE7, 0xE7}, {0xC1, 0xC6})},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.layer);
        bench.request("AIAS-REQ", c.layer, kLt + c.layer);
        bench.serve();
        const auto r = bench.takeRequests();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].type, FJKT_CONNECT);
        EXPECT_EQ(r[0].calling, c.calling);
        EXPECT_EQ(r[0].called, c.called);
        EXPECT_EQ(bench.state(kLt + c.layer), "WFTC");
    }
}

// The fixed part of an ASS is 1 type byte, 8 zeros, 20 bytes of name B, 20 of name A and 64 of
// parameters: 1 + 8 + 20 + 20 + 64 = 113. User data follows from offset 113, so nine characters
// make 122 bytes.
TEST_F(Assoc, TheAssPduCarriesNamesParametersAndUserData) {
    bench.request("AIAS-REQ", "APC", kLt + "ASSOC", params(0x11), text("LOGIN PDU"));
    bench.serve();
    const uint16_t id = bench.takeRequests().at(0).conn_id;
    // The layer holds the ASS back until the transport connection is confirmed. The connect
    // request was taken above, so what is sent from here on is the reaction to the confirmation.
    bench.confirm(id);
    const auto pdus = sent();
    ASSERT_EQ(pdus.size(), 1u);
    const Bytes& ass = pdus[0];
    ASSERT_EQ(ass.size(), 113u + 9u);
    EXPECT_EQ(ass[0], 1);
    EXPECT_EQ(slice(ass, 1, 8), Bytes(8, 0));
    EXPECT_EQ(slice(ass, 9, 20), Bytes(20, 0));  // name B: none given
    EXPECT_EQ(slice(ass, 29, 20), text(name20(kLt + "ASSOC")));
    EXPECT_EQ(slice(ass, 49, 64), params(0x11));
    EXPECT_EQ(slice(ass, 113, 9), text("LOGIN PDU"));
    EXPECT_EQ(bench.state(kLt + "ASSOC"), "WFAC");
}

// Follows one association through data, suspend, resume and disconnect, since each PDU can only be
// provoked in the state that the step before it leaves behind. A DAT is its type byte and the
// text, 1 + 7 = 8 bytes; a SUS is the type byte alone.
TEST_F(Assoc, ThePdusOfAnOpenAssociationHaveTheirLengths) {
    const std::string name = kLt + "APPL";
    const uint16_t id = bench.open("APC", name);
    bench.request("AIDT-REQ", "APC", name, {}, text("MESSAGE"));
    bench.serve();
    auto pdus = sent();
    ASSERT_EQ(pdus.size(), 1u);
    EXPECT_EQ(pdus[0], (Bytes{6, 'M', 'E', 'S', 'S', 'A', 'G', 'E'}));

    bench.request("AISUS-REQ", "APC", name);
    bench.serve();
    pdus = sent();
    ASSERT_EQ(pdus.size(), 1u);
    EXPECT_EQ(pdus[0], Bytes{2});
    EXPECT_EQ(bench.state(name), "WFSC");

    // The partner confirms; the association is suspended and resumed.
    bench.data(id, pduCon("", name));
    bench.serve();
    EXPECT_EQ(bench.state(name), "SUSPEND");
    bench.request("AIRES-REQ", "APC", name, params(0x22));
    bench.serve();
    const auto r = bench.takeRequests();
    // The list also covers the time of the suspend confirmation, so the connect of the resume is
    // looked for at its end. It brings a new connection id, which the rest of the resume has to
    // use.
    ASSERT_EQ(r.back().type, FJKT_CONNECT);
    bench.confirm(r.back().conn_id);
    pdus = sent();
    ASSERT_EQ(pdus.size(), 1u);
    // 1 type byte, two names of 20 bytes and 64 of parameters make 105. Unlike an ASS, a RES has
    // no 8 bytes between type and name B, so name A starts at 21 and not at 29.
    ASSERT_EQ(pdus[0].size(), 105u);
    EXPECT_EQ(pdus[0][0], 3);
    EXPECT_EQ(slice(pdus[0], 21, 20), text(name20(name)));
    EXPECT_EQ(slice(pdus[0], 41, 64), params(0x22));
    bench.data(r.back().conn_id, pduCon("", name));
    EXPECT_EQ(bench.state(name), "OPEN");

    bench.request("AIDIS-REQ", "APC", name, {}, text("BYE"), 0x0102, 0x03);
    bench.serve();
    pdus = sent();
    ASSERT_EQ(pdus.size(), 1u);
    ASSERT_EQ(pdus[0].size(), 52u + 3u);
    EXPECT_EQ(pdus[0][0], 4);
    EXPECT_EQ(slice(pdus[0], 29, 20), text(name20(name)));
    // The two reason bytes are compared in the byte order of the machine, as the layer puts them
    // into the PDU; on a little-endian machine they are 02 01. The single reason byte follows at
    // 51 and user data at 52.
    const uint16_t reason = 0x0102;
    EXPECT_EQ(std::memcmp(pdus[0].data() + 49, &reason, 2), 0);
    EXPECT_EQ(pdus[0][51], 0x03);
    EXPECT_EQ(slice(pdus[0], 52, 3), text("BYE"));
    EXPECT_EQ(bench.state(name), "CLOSING-WD");
}

// The transport connection is answered at once, with the called address as the responding one,
// before it is known which association it is for. Only the ASS names that; its name A is the name
// under which the block is found and the upper layer answers.
TEST_F(Assoc, AnIncomingAssociationIsAnsweredWithAConPduOf113Bytes) {
    const Bytes called(16, 0x33);
    bench.connectIndication(700, called);
    auto r = bench.takeRequests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].type, FJKT_RESPONSE);
    EXPECT_EQ(r[0].responding, called);
    bench.data(700, pduAss("PEER", "NETWORK", params(0x44), text("UD")));
    const auto d = bench.takeDeliveries();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].layer, "LTC");
    EXPECT_EQ(d[0].event, "AIAS-IND");
    EXPECT_EQ(d[0].params, params(0x44));
    EXPECT_EQ(d[0].userData, text("UD"));
    EXPECT_EQ(bench.state("NETWORK"), "WFAR");
    bench.request("AIAS-RESP", "LTC", "NETWORK", params(0x55));
    bench.serve();
    const auto pdus = sent();
    ASSERT_EQ(pdus.size(), 1u);
    ASSERT_EQ(pdus[0].size(), 113u);
    EXPECT_EQ(pdus[0][0], 5);
    EXPECT_EQ(slice(pdus[0], 49, 64), params(0x55));
    EXPECT_EQ(bench.state("NETWORK"), "OPEN");
}

// ---- records for the message process ---------------------------------------

TEST_F(Assoc, EveryReceivedPduGoesToTheMessageProcessWithNameAAtOffset72) {
    const std::string name = kLt + "FIN";
    bench.request("AIAS-REQ", "FIN", name);
    bench.serve();
    const uint16_t id = bench.takeRequests().at(0).conn_id;
    bench.confirm(id);
    // Drops what setting up the connection may have written, so that the CON is the only PDU
    // behind the next records.
    bench.takeRecords();
    const Bytes con = pduCon("", name, params(0x66));
    bench.data(id, con);
    auto rec = bench.takeRecords();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].kind, FJKNINT_KIND_STATUS);
    // The length counts 4 bytes more than the data it describes: 113 + 4 = 117 for the whole CON.
    // For the DAT below, the type byte is taken off as well: 7 + 4 - 1 = 10.
    EXPECT_EQ(rec[0].dataLength, 113 + 4);
    EXPECT_EQ(slice(rec[0].data, 0, 113), con);
    EXPECT_EQ(rec[0].name2, name20(name));
    EXPECT_EQ(rec[0].status, 0);
    EXPECT_EQ(rec[0].statusDetail, 0);

    // A DAT goes as message data, without its type byte.
    const Bytes dat = {6, 0xC0, 0xF1, 0x7A, 0xC6, 0xF0, 0xF1};
    bench.data(id, dat);
    rec = bench.takeRecords();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].kind, FJKNINT_KIND_MESSAGE);
    EXPECT_EQ(rec[0].dataLength, 7 + 4 - 1);
    EXPECT_EQ(slice(rec[0].data, 0, 6), slice(dat, 1, 6));
    EXPECT_EQ(rec[0].name2, name20(name));
}

// The marker is a status record with the single data byte 0xFF, length 1 + 4 = 5, which tells the
// message process that a DAT has gone. At most one DAT may wait for its acknowledgement; a further
// request stays queued in the meantime.
TEST_F(Assoc, ADatTakenByTheTransportGivesAMarkerRecordAndOneWaitingGivesItWithTheAcknowledgement) {
    const std::string name = kLt + "FIN";
    const uint16_t id = bench.open("FIN", name);
    bench.request("AIDT-REQ", "FIN", name, {}, text("ONE"));
    bench.serve();
    auto rec = bench.takeRecords();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].kind, FJKNINT_KIND_STATUS);
    EXPECT_EQ(rec[0].dataLength, 5);
    EXPECT_EQ(rec[0].data.at(0), 0xFF);
    EXPECT_EQ(rec[0].name2, name20(name));
    EXPECT_EQ(sent().size(), 1u);

    // Taken later: no marker now, the next request waits, the
    // acknowledgement brings the marker and lets it go.
    bench.dataResult = FJKT_RESULT_WAIT;
    bench.request("AIDT-REQ", "FIN", name, {}, text("TWO"));
    bench.serve();
    EXPECT_TRUE(bench.takeRecords().empty());
    // From here the transport would take data at once again. THREE still has to wait, because what
    // holds it back is the outstanding acknowledgement of TWO and not the result of its own
    // request.
    bench.dataResult = 0;
    bench.request("AIDT-REQ", "FIN", name, {}, text("THREE"));
    bench.serve();
    EXPECT_EQ(sent().size(), 1u);  // only TWO
    bench.ack(id);
    const auto pdus = sent();
    ASSERT_EQ(pdus.size(), 1u);
    EXPECT_EQ(pdus[0], (Bytes{6, 'T', 'H', 'R', 'E', 'E'}));
    rec = bench.takeRecords();
    // One acknowledgement gives two records: the marker owed for TWO, then the one for THREE,
    // which is sent in the same call and taken immediately.
    ASSERT_EQ(rec.size(), 2u);
    EXPECT_EQ(rec[0].data.at(0), 0xFF);  // the acknowledgement
    EXPECT_EQ(rec[1].data.at(0), 0xFF);  // THREE taken
}

// ---- state rules -----------------------------------------------------------

TEST_F(Assoc, ASecondAssociationRequestWhileOneIsQueuedEndsTheEngineWith225) {
    // No serve() between the two requests, so the first is still queued when the second arrives.
    bench.request("AIAS-REQ", "APC", kLt + "APPL");
    // The statement runs in a child process, whose exit with code 12 leaves this one alive. The
    // message can still be checked afterwards because the child writes it to the trace file and
    // not to memory.
    EXPECT_EXIT(bench.request("AIAS-REQ", "APC", kLt + "APPL"), testing::ExitedWithCode(12), "");
    EXPECT_NE(traceText().find("225 - "), std::string::npos);
}

// The association request was never served, so replacing it means that no connect goes out at all,
// and the block that it had made is released.
TEST_F(Assoc, ACloseRequestReplacesTheQueuedRequest) {
    bench.request("AIAS-REQ", "APC", kLt + "APPL");
    bench.request("AICLOSE-REQ", "APC", kLt + "APPL");
    bench.serve();
    EXPECT_TRUE(bench.takeRequests().empty());
    EXPECT_EQ(bench.blockCount(), 0);
}

// The request itself makes the block, in state CLOSED; the main loop's next pass finds nothing to
// close and frees it, without a word to the transport or the upper layer. Other tests rely on this
// when they close names that may be gone already.
TEST_F(Assoc, ACloseRequestForAnUnknownNameMakesABlockThatIsReleasedAtOnce) {
    bench.request("AICLOSE-REQ", "FIN", kLt + "NOBODY");
    EXPECT_EQ(bench.blockCount(), 1);
    EXPECT_EQ(bench.state(kLt + "NOBODY"), "CLOSED");
    bench.serve();
    EXPECT_EQ(bench.blockCount(), 0);
    EXPECT_TRUE(bench.takeRequests().empty());
    EXPECT_TRUE(bench.takeDeliveries().empty());
}

// A DIS is well formed but has no place in OPEN. The upper layer gets an abort with bit 2 of
// error2 set, the transport connection is disconnected and the block is gone.
TEST_F(Assoc, ADisReceivedInOpenIsAProtocolError) {
    const std::string name = kLt + "APPL";
    const uint16_t id = bench.open("APC", name);
    bench.data(id, pduDis("", name));
    const auto d = bench.takeDeliveries();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].layer, "APC");
    EXPECT_EQ(d[0].event, "AIAB-IND");
    EXPECT_TRUE(d[0].error2 & 2);
    const auto r = bench.takeRequests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].type, FJKT_DISCONNECT);
    EXPECT_EQ(r[0].conn_id, id);
    EXPECT_EQ(bench.blockCount(), 0);
}

// A fault of the own upper layer is marked by bit 1 in error1 and error2, where a protocol error
// of the partner has bit 2 in error2. The block is released here too, but the transport gets no
// request.
TEST_F(Assoc, ARefusedRequestComesBackAsAnAbortWithItsBitsSet) {
    const std::string name = kLt + "APPL";
    bench.open("APC", name);
    bench.request("AIRES-RESP", "APC", name);  // not in OPEN
    bench.serve();
    const auto d = bench.takeDeliveries();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].event, "AIAB-IND");
    EXPECT_EQ(d[0].error1 & 1, 1u);
    EXPECT_EQ(d[0].error2 & 1, 1u);
    EXPECT_TRUE(bench.takeRequests().empty());  // no disconnect
    EXPECT_EQ(bench.blockCount(), 0);
}

// A block exists from the connect indication on, still without a name. Since no upper layer knows
// of it, a wrong first PDU (types 2, 4, 5 and 6 are tried) ends in a disconnect and a released
// block, with no indication.
TEST_F(Assoc, AnIncomingConnectionWhoseFirstPduIsNotAssOrResIsClosed) {
    const Bytes firsts[] = {{2}, pduDis("A", "B"), pduCon("A", "B"), {6, 1, 2, 3}};
    uint16_t id = 800;
    for (const Bytes& first : firsts) {
        SCOPED_TRACE(static_cast<int>(first[0]));
        bench.connectIndication(++id);
        EXPECT_EQ(bench.blockCount(), 1);
        // Takes away the response to the connection, so that the disconnect is the only request
        // left to count.
        bench.takeRequests();
        bench.data(id, first);
        const auto r = bench.takeRequests();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].type, FJKT_DISCONNECT);
        EXPECT_EQ(r[0].conn_id, id);
        EXPECT_EQ(bench.blockCount(), 0);
        EXPECT_TRUE(bench.takeDeliveries().empty());
    }
}

// The two states are the two halves of the own resume: RWTC waits for the transport connection,
// RWRC for the partner's CON. In both, the partner's RES loses: its block goes away unannounced
// and the own resume stays where it was.
TEST_F(Assoc, AResumeFromThePartnerWhileResumingOurselvesIsACollision) {
    for (const char* state : {"RWTC", "RWRC"}) {
        SCOPED_TRACE(state);
        const std::string name = kLt + "SUS" + state;
        const uint16_t id = bench.open("FIN", name);
        bench.request("AISUS-REQ", "FIN", name);
        bench.serve();
        bench.data(id, pduCon("", name));
        ASSERT_EQ(bench.state(name), "SUSPEND");
        bench.request("AIRES-REQ", "FIN", name);
        bench.serve();
        // The connect is the last request since the suspend. Confirming it moves the association
        // from RWTC to RWRC; leaving it unconfirmed keeps the first case in RWTC.
        const uint16_t ours = bench.takeRequests().back().conn_id;
        if (std::string(state) == "RWRC") bench.confirm(ours);
        ASSERT_EQ(bench.state(name), state);
        bench.takeDeliveries();
        const int before = bench.blockCount();
        bench.connectIndication(900);
        EXPECT_EQ(bench.blockCount(), before + 1);
        bench.takeRequests();
        // Name B of the RES is the own name A, and by it the layer finds the association that is
        // meant.
        bench.data(900, pduRes(name, "PEER"));
        EXPECT_EQ(bench.blockCount(), before);
        EXPECT_EQ(bench.state(name), state);
        EXPECT_TRUE(bench.takeDeliveries().empty());
        EXPECT_TRUE(bench.takeRequests().empty());
        bench.request("AICLOSE-REQ", "FIN", name);
        bench.serve();
    }
    EXPECT_NE(traceText().find("Resume collision"), std::string::npos);
}

// The incoming connection first has a block of its own. When the RES names the suspended
// association, that block is merged into the existing one, so the count stays at 1 and the
// response leaves on connection 901 instead of the old id.
TEST_F(Assoc, AResumeFromThePartnerOfASuspendedAssociationTakesOverTheNewConnection) {
    const std::string name = kLt + "FIN";
    const uint16_t id = bench.open("FIN", name);
    bench.request("AISUS-REQ", "FIN", name);
    bench.serve();
    bench.data(id, pduCon("", name));
    bench.takeDeliveries();
    bench.takeRequests();
    bench.connectIndication(901);
    bench.data(901, pduRes(name, "PEER", params(0x77)));
    const auto d = bench.takeDeliveries();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].layer, "FIN");
    EXPECT_EQ(d[0].event, "AIRES-IND");
    EXPECT_EQ(d[0].nameA, name20(name));
    EXPECT_EQ(d[0].params, params(0x77));
    EXPECT_EQ(bench.state(name), "RWRR");
    EXPECT_EQ(bench.blockCount(), 1);
    bench.takeRequests();
    bench.request("AIRES-RESP", "FIN", name);
    bench.serve();
    const auto r = bench.takeRequests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].conn_id, 901);
    EXPECT_EQ(bench.state(name), "OPEN");
}

struct DisconnectCase {
    const char* what;
    Bytes userData;
    uint8_t reason;
    // Whether the association is expected to survive as SUSPEND; otherwise it is aborted.
    bool orderly;
};

// If there is user data, its first byte decides: 0 is orderly, and 1 is not, even with reason
// 0x80. The reason counts only without user data, and then 0x80 is orderly and 0x81 is not.
TEST_F(Assoc, ATransportDisconnectAfterTheSuspendConfirmationSuspendsOnlyWhenOrderly) {
    const DisconnectCase cases[] = {
        {"user data starting with 0", {0, 5}, 0, true},
        {"no user data, reason 0x80", {}, 0x80, true},
        {"user data starting with 1", {1, 0}, 0x80, false},
        {"no user data, reason 0x81", {}, 0x81, false},
    };
    uint16_t n = 0;
    for (const DisconnectCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = kLt + "A" + std::to_string(++n);
        const uint16_t id = bench.open("APC", name);
        bench.data(id, {2});
        auto d = bench.takeDeliveries();
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].event, "AISUS-IND");
        bench.request("AISUS-RESP", "APC", name);
        bench.serve();
        EXPECT_EQ(bench.state(name), "SUS-WTR");
        bench.disconnectIndication(id, c.userData, c.reason);
        d = bench.takeDeliveries();
        if (c.orderly) {
            EXPECT_TRUE(d.empty());
            EXPECT_EQ(bench.state(name), "SUSPEND");
        } else {
            ASSERT_EQ(d.size(), 1u);
            EXPECT_EQ(d[0].event, "AIAB-IND");
            EXPECT_TRUE(d[0].error2 & 2);
            EXPECT_EQ(bench.state(name), "");
        }
        // Clears up for both outcomes. After an abort the name is unknown, so this makes a new
        // block that serve() releases again.
        bench.request("AICLOSE-REQ", "APC", name);
        bench.serve();
    }
}

// ---- deferred suspend ------------------------------------------------------

time_t fakeNow = 1'800'000'000;
// Handed to fjkSetClock, so that the test moves time by changing fakeNow instead of sleeping.
time_t fakeClock() { return fakeNow; }

// In seconds after the SUS: at 29 nothing is due; data at 25 moves the end to 25 + 20 = 45; at 44
// still nothing, although the first 30 are over; at 46 the suspend is delivered. Until then the
// association stays OPEN and the request is only noted in the control block.
TEST_F(Assoc, ASuspendOfTheLtControlAssociationIsDelivered30SecondsLaterOr20AfterTheLastData) {
    fjkSetClock(fakeClock);
    const std::string name = "LTCNAME";
    const uint16_t id = bench.open("LTC", name);
    bench.data(id, {2});
    EXPECT_TRUE(bench.takeDeliveries().empty());
    EXPECT_EQ(bench.cbt.deferred_suspend_request, 1);
    EXPECT_EQ(bench.state(name), "OPEN");
    ASSERT_TRUE(fjkSuspendTimerStart(&bench.cbt));

    // Plays the main loop: let the timers run, ask whether the suspend is due, and if so pass the
    // event to the layer, which then delivers the indication.
    auto check = [&] {
        dsltim(DSLTIM_CHECK, nullptr, nullptr, nullptr, nullptr);
        if (!fjkSuspendTimerDue(&bench.cbt)) return false;
        FJKNAIPA p{&bench.cbt, {'F', 'J', 'K', 'N', 'A', 'E', 'V', '3'}};
        FJKNAI00(&p);
        return true;
    };
    fakeNow += 29;
    EXPECT_FALSE(check());
    // Data arrives at 25 s: the suspend waits 20 s more from then.
    fakeNow -= 4;
    bench.data(id, {6, 0xC0});
    fjkSuspendTimerRestart(&bench.cbt);
    EXPECT_EQ(bench.takeDeliveries().size(), 1u);  // the data itself
    fakeNow += 19;
    EXPECT_FALSE(check());
    fakeNow += 2;
    EXPECT_TRUE(check());
    const auto d = bench.takeDeliveries();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].layer, "LTC");
    EXPECT_EQ(d[0].event, "AISUS-IND");
    EXPECT_EQ(bench.state(name), "WFSR");
}

// The event is passed in directly, without the timer, after the disconnect has released the block.
// The layer must cope with a suspend whose association no longer exists.
TEST_F(Assoc, ADeferredSuspendOfAnAssociationLostMeanwhileDeliversNothing) {
    const uint16_t id = bench.open("LTC", "LTCNAME");
    bench.data(id, {2});
    bench.disconnectIndication(id, {}, 0);
    bench.takeDeliveries();
    EXPECT_EQ(bench.blockCount(), 0);
    FJKNAIPA p{&bench.cbt, {'F', 'J', 'K', 'N', 'A', 'E', 'V', '3'}};
    FJKNAI00(&p);
    EXPECT_TRUE(bench.takeDeliveries().empty());
}

// ---- bad input -------------------------------------------------------------

TEST_F(Assoc, APduOfUnknownTypeOrShorterThanItsLayoutAbortsOnlyItsAssociation) {
    const struct {
        const char* what;
        Bytes pdu;
    } cases[] = {
        {"type 9", {9, 1, 2, 3}},
        {"type 0", {0}},
        {"CON of 50 bytes", slice(pduCon("", "X"), 0, 50)},
        {"DIS of 20 bytes", slice(pduDis("", "X"), 0, 20)},
        {"RES of 104 bytes", slice(pduRes("", "X"), 0, 104)},
        {"ASS of 112 bytes", slice(pduAss("", "X", {}), 0, 112)},
        {"empty", {}},
    };
    // A bystander that stays open through all cases. It is checked after each one, and at the end
    // it must still take data.
    const uint16_t other = bench.open("APC", kLt + "OTHER");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = kLt + "B" + std::to_string(++n);
        const uint16_t id = bench.open("FIN", name);
        bench.data(id, c.pdu);
        const auto d = bench.takeDeliveries();
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].event, "AIAB-IND");
        EXPECT_TRUE(d[0].error2 & 2);
        const auto r = bench.takeRequests();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].type, FJKT_DISCONNECT);
        EXPECT_EQ(bench.state(name), "");
        EXPECT_EQ(bench.state(kLt + "OTHER"), "OPEN");
    }
    bench.data(other, {6, 0xC1});
    EXPECT_EQ(bench.takeDeliveries().at(0).event, "AIDT-IND");
}

}  // namespace
