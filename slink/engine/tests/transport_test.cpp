// The transport layer between a fake network link layer and a fake
// association layer: connection set-up and its refusals, segmentation and
// credit, reception with acknowledgement and reassembly, the answers to a
// partner's faults, retransmission after RJ, and the layer's own checks.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "../src/tl_internal.h"
#include "harness/tlharness.h"
#include "testsupport/instance.h"
#include "usereqs/timers.h"

namespace {

using tlbench::Bench;
using tlbench::Bytes;
using tlbench::hex;
using tlbench::hexOf;

// Low byte first, the order in which references stand in the TPDUs here: 0x0700 becomes 00 07.
Bytes refBytes(uint16_t ref) { return {static_cast<uint8_t>(ref), static_cast<uint8_t>(ref >> 8)}; }

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A DT of the normal format to our connection id.
Bytes dt(uint16_t id, uint8_t number, bool eot, const Bytes& data) {
    // The LI of 4 counts the code, the two reference bytes and the number byte, but neither itself
    // nor the data. The number has to stay below 0x80, because the top bit of its byte is the
    // end-of-TSDU mark: number 2 with eot gives 82.
    return cat({{4, 0xF0}, refBytes(id), {static_cast<uint8_t>(number | (eot ? 0x80 : 0))}, data});
}

// Looks the id up in the layer's own control block, so a test sees the live state and can also
// change it. The result is null once the connection is gone, so a test that dereferences it relies
// on the block still being there, for example in TR_CLOSING.
FJKTTRB* connection(uint16_t id) { return fjktl::FJKTG102(id, nullptr, &fjktl::gcb); }

class Transport : public zibol::test::InstanceTest {
protected:
    Bench bench;
    const uint16_t peer = 0x0700;
    const Bytes peerRef = refBytes(0x0700);
    // Reads the log afresh on each call, so it also shows what a child process of EXPECT_EXIT
    // wrote before it ended. A log that cannot be opened gives an empty string.
    std::string diag() {
        std::ifstream in(inst.logDir() + "/Logs/Base/qrxdiag.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// ---- connect ---------------------------------------------------------------

TEST_F(Transport, AConnectRequestSendsTheCrOfTheSettings) {
    bench.init();
    bench.networkUp();
    const Bytes calling(16, 'A'), called(16, 'B');
    const uint16_t id = bench.connect(calling, called);
    ASSERT_NE(id, 0);
    const auto sent = bench.takeSent();
    ASSERT_EQ(sent.size(), 1u);
    // LI 0x30 is 48: 6 bytes from the code to the class, 18 for each address with its code and
    // length, and 3 each for the last two parameters. The F in EF is the credit of 15, the
    // destination reference is still 0, and size code 08 means 2^8 = 256 bytes.
    const Bytes cr = cat({hex("30 EF 00 00"), refBytes(id), hex("30 C1 10"), calling, hex("C2 10"), called,
                          hex("C0 01 08 C6 01 00")});
    EXPECT_EQ(hexOf(sent[0]), hexOf(cr));
}

TEST_F(Transport, AConnectRequestWithoutANetworkWaitsForItsConfirmation) {
    bench.init();
    const Bytes address(16, 'A');
    const uint16_t id = bench.connect(address, address);
    ASSERT_EQ(bench.requests().size(), 1u);
    EXPECT_EQ(bench.requests()[0].code, 1);  // the network connect request only
    // The network's confirmation is built by hand and passed to the layer. The CR held back since
    // connect() leaves only after this, when the bench pumps.
    FJKNSIQE n{};
    std::memcpy(n.eye, "FJKNSIQE", 8);
    n.type = FJKN_CONCON;
    n.qualifier = 1;
    FJKTCN64(&n);
    bench.pump();
    const auto sent = bench.takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][1], 0xEF);
    EXPECT_EQ(Bytes(sent[0].begin() + 4, sent[0].begin() + 6), refBytes(id));
    // The address starts at offset 9, after LI, code, two references, class, and the parameter's
    // own code and length.
    EXPECT_EQ(Bytes(sent[0].begin() + 9, sent[0].begin() + 25), address);
}

TEST_F(Transport, ACcProposing128MakesItTheNegotiatedSize) {
    bench.init();
    bench.networkUp();
    const uint16_t id = bench.connect(Bytes(16, 'A'), Bytes(16, 'B'));
    bench.takeSent();
    // Size code 07 is 2^7 = 128. That is below the 256 of the CR, so the partner may choose it.
    bench.inject(cat({hex("09 DF"), refBytes(id), peerRef, hex("30 C0 01 07")}));
    const auto ind = bench.takeIndications();
    ASSERT_EQ(ind.size(), 1u);
    EXPECT_EQ(ind[0].type, FJKT_IND_CONFIRM);
    EXPECT_EQ(connection(id)->tpdu_size, 128);
    // Five bytes of each 128-byte DT are header, so the first carries 123 of the 200 bytes and the
    // second the other 77, which makes it 82 bytes long.
    EXPECT_EQ(bench.data(id, Bytes(200, 'x')), 0);
    const auto sent = bench.takeSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].size(), 128u);
    EXPECT_EQ(sent[1].size(), 5u + 200 - 123);
}

TEST_F(Transport, ACcWithASizeAboveTheProposedOneIsRefusedWithReason130) {
    bench.init();
    bench.networkUp();
    const uint16_t id = bench.connect(Bytes(16, 'A'), Bytes(16, 'B'));
    bench.takeSent();
    // Size code 09 is 512, twice what the CR proposed. A partner may lower the size but not raise
    // it.
    bench.inject(cat({hex("09 DF"), refBytes(id), peerRef, hex("30 C0 01 09")}));
    const auto sent = bench.takeSent();
    ASSERT_EQ(sent.size(), 1u);
    // The DR can name the partner's reference although the connection never opened, because the
    // refused CC brought it. 0x82 is the 130 of the test's name.
    EXPECT_EQ(hexOf(sent[0]), hexOf(cat({hex("06 80"), peerRef, refBytes(id), hex("82")})));
    const auto ind = bench.takeIndications();
    ASSERT_EQ(ind.size(), 1u);
    EXPECT_EQ(ind[0].type, FJKT_IND_DISCONNECT);
    EXPECT_EQ(connection(id)->state, TR_CLOSING);
}

TEST_F(Transport, AnIncomingCrIsIndicatedAndAnsweredWithTheCcOfTheResponse) {
    bench.init();
    bench.networkUp();
    // LI 0x10 covers the 16 bytes up to C6 01 00. The 55 44 behind them lies outside the header
    // and is therefore user data, not a parameter.
    const Bytes cr = cat({hex("10 E5 00 00"), peerRef, hex("30 C0 01 0A C2 02 41 42 C6 01 00"), hex("55 44")});
    bench.inject(cr);
    auto ind = bench.takeIndications();
    ASSERT_EQ(ind.size(), 1u);
    EXPECT_EQ(ind[0].type, FJKT_IND_CONNECT);
    EXPECT_EQ(hexOf(ind[0].called), "41 42");
    EXPECT_EQ(hexOf(ind[0].user_data), "55 44");
    const uint16_t id = ind[0].conn_id;
    // Nothing is answered until the upper layer responds; its address 43 then comes back in the CC
    // as parameter C2.
    bench.respond(id, hex("43"));
    const auto sent = bench.takeSent();
    ASSERT_EQ(sent.size(), 1u);
    // The smaller of our 256 and the proposed 1024.
    EXPECT_EQ(hexOf(sent[0]), hexOf(cat({hex("0F DF"), peerRef, refBytes(id), hex("30 C2 01 43 C0 01 08 C6 01 00")})));
    EXPECT_EQ(connection(id)->state, TR_OPEN);
}

// ---- data out ----------------------------------------------------------------

TEST_F(Transport, ATsduGoesAsDtsOfAtMostTheSizeLessFiveAndWaitsBeyondTheCredit) {
    bench.init();
    bench.networkUp();
    const uint16_t id = bench.open(peer, 15);
    Bytes tsdu(1000);
    for (size_t i = 0; i < tsdu.size(); ++i) tsdu[i] = static_cast<uint8_t>(i);
    // At 251 data bytes per DT, 1000 bytes make three full DTs and one of 247, numbered 0 to 3,
    // with the end mark on the last.
    EXPECT_EQ(bench.data(id, tsdu), 0);
    auto sent = bench.takeSent();
    ASSERT_EQ(sent.size(), 4u);
    Bytes joined;
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_LE(sent[i].size(), 256u);
        EXPECT_EQ(hexOf(Bytes(sent[i].begin(), sent[i].begin() + 4)), hexOf(cat({hex("04 F0"), peerRef})));
        EXPECT_EQ(sent[i][4], static_cast<uint8_t>(i | (i == 3 ? 0x80 : 0)));
        joined.insert(joined.end(), sent[i].begin() + 5, sent[i].end());
    }
    EXPECT_EQ(sent[0].size() - 5, 251u);
    EXPECT_EQ(joined, tsdu);
    // These two TSDUs use numbers 4 to 11, which leaves 12, 13 and 14 of the 15 credits for the
    // next one.
    EXPECT_EQ(bench.data(id, tsdu), 0);
    EXPECT_EQ(bench.data(id, tsdu), 0);
    // The 16th DT meets the end of the peer's window.
    EXPECT_EQ(bench.data(id, tsdu), FJKT_RESULT_WAIT);
    sent = bench.takeSent();
    // Four, four and three DTs from the last three calls. Number 15, the end of the fourth TSDU,
    // is held by the layer, so the caller must not send that TSDU again after FJKT_RESULT_WAIT.
    ASSERT_EQ(sent.size(), 11u);
    EXPECT_EQ(sent.back()[4], 14);
    EXPECT_TRUE(bench.takeIndications().empty());
    // The peer acknowledges everything and opens a new window.
    bench.inject(cat({hex("04 6F"), refBytes(id), hex("0F")}));
    sent = bench.takeSent();
    ASSERT_EQ(sent.size(), 1u);
    // The AK named 15 as the next number expected, with a credit of 15, so the held DT goes out
    // first and still carries its end mark.
    EXPECT_EQ(sent[0][4], 0x80 | 15);
    const auto ind = bench.takeIndications();
    ASSERT_EQ(ind.size(), 1u);
    // The indication comes only after a request has had to wait; it tells the upper layer that it
    // may go on.
    EXPECT_EQ(ind[0].type, FJKT_IND_ACK);
    EXPECT_EQ(connection(id)->pending_flag, 0);
}

TEST_F(Transport, AnRjResendsEveryUnacknowledgedDtFromItsNumberInBothLengths) {
    for (const char* rj : {"04 5F", "05 5F"}) {
        SCOPED_TRACE(rj);
        Bench b;
        b.init();
        b.networkUp();
        const uint16_t id = b.open(peer, 15);
        // 600 bytes make DTs of 251, 251 and 98 data bytes, numbered 0, 1 and 2.
        EXPECT_EQ(b.data(id, Bytes(600, 'd')), 0);
        ASSERT_EQ(b.takeSent().size(), 3u);
        // The number in an RJ is the next one the partner expects. 01 therefore acknowledges DT 0
        // and asks for 1 and 2 again.
        Bytes nsdu = cat({hex(rj), refBytes(id), hex("01")});
        // The longer form needs one more byte, so that the NSDU is as long as its LI says.
        if (nsdu[0] == 5) nsdu.push_back(0);
        b.inject(nsdu);
        const auto sent = b.takeSent();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0][4], 1);
        EXPECT_EQ(sent[1][4], 0x82);
        EXPECT_EQ(connection(id)->state, TR_OPEN);
        b.terminate();
    }
}

TEST_F(Transport, AnExtendedRjIsTakenWithIsosLengthAndTheLongerOne) {
    for (int li : {9, 11}) {
        SCOPED_TRACE(li);
        Bench b;
        tlbench::Settings s;
        s.extended = 'Y';
        b.init(s);
        b.networkUp();
        // Class byte 0x32 instead of 0x30 brings in the extended format. The assertion below makes
        // sure it was really agreed, since the byte counts that follow depend on it.
        const uint16_t id = b.open(peer, 15, 0x32);
        ASSERT_TRUE(connection(id)->options & 1);
        EXPECT_EQ(b.data(id, Bytes(500, 'd')), 0);
        // The extended DT header has 8 bytes, so 256 leaves 248 for data and 500 bytes need three
        // DTs: 248, 248 and 4. With the normal header two would do.
        ASSERT_EQ(b.takeSent().size(), 3u);
        // LI 9 counts the code, two reference bytes, a four-byte number and a two-byte credit. LI
        // 11 needs the two further bytes added below.
        Bytes nsdu = cat({{static_cast<uint8_t>(li), 0x50}, refBytes(id), hex("00 00 00 01 00 0F")});
        if (li == 11) nsdu.insert(nsdu.end(), {0, 0});
        b.inject(nsdu);
        const auto sent = b.takeSent();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(hexOf(Bytes(sent[0].begin(), sent[0].begin() + 8)), hexOf(cat({hex("07 F0"), peerRef, hex("00 00 00 01")})));
        b.terminate();
    }
}

// ---- data in -------------------------------------------------------------------

TEST_F(Transport, OfThePeersDtsTheFirstSevenGetNoAkTheEighthOne) {
    bench.init();
    bench.networkUp();
    const uint16_t id = bench.open(peer, 15);
    for (uint8_t n = 0; n < 8; ++n) {
        bench.inject(dt(id, n, true, {0x06, n}));
        const auto ind = bench.takeIndications();
        ASSERT_EQ(ind.size(), 1u);
        EXPECT_EQ(ind[0].type, FJKT_IND_DATA);
        EXPECT_EQ(hexOf(ind[0].user_data), hexOf({0x06, n}));
        const auto sent = bench.takeSent();
        if (n < 7) EXPECT_TRUE(sent.empty()) << n;
        else {
            ASSERT_EQ(sent.size(), 1u);
            // The AK carries the number expected next, 8, not the last one received, 7. Its low
            // nibble F renews the credit of 15.
            EXPECT_EQ(hexOf(sent[0]), hexOf(cat({hex("04 6F"), peerRef, hex("08")})));
        }
    }
}

// Kept outside the test because the clock hook is a plain function without arguments. Each test
// using it sets the start value again.
time_t fakeNow = 1700000000;
time_t fakeClock() { return fakeNow; }

TEST_F(Transport, ALoneDtIsAcknowledgedByTheTickOnceSixtySecondsHavePassed) {
    fakeNow = 1700000000;
    fjkSetClock(fakeClock);
    bench.init();
    bench.networkUp();
    const uint16_t id = bench.open(peer, 15);
    bench.inject(dt(id, 0, true, {1, 2, 3}));
    EXPECT_TRUE(bench.takeSent().empty());
    // After 30 seconds the tick must stay silent; 31 more bring the age of the DT to 61 and the AK
    // is due.
    fakeNow += 30;
    bench.tick();
    EXPECT_TRUE(bench.takeSent().empty());
    fakeNow += 31;
    bench.tick();
    const auto sent = bench.takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(hexOf(sent[0]), hexOf(cat({hex("04 6F"), peerRef, hex("01")})));
    // With DT 0 acknowledged nothing is owed any more, so a further 60 seconds must not produce a
    // second AK.
    fakeNow += 60;
    bench.tick();
    EXPECT_TRUE(bench.takeSent().empty());
    fjkSetClock(nullptr);
}

TEST_F(Transport, DtSegmentsAreDeliveredAsOneTsduFromItsFirstByteWithItsExactLength) {
    bench.init();
    bench.networkUp();
    const uint16_t id = bench.open(peer, 15);
    bench.inject(dt(id, 0, false, {0x06, 'a', 'b'}));
    // Without the end mark the segments are only collected, hence no indication yet. The
    // indication after DT 2 must hold all six bytes, including the leading 06 of the first
    // segment.
    bench.inject(dt(id, 1, false, {'c'}));
    EXPECT_TRUE(bench.takeIndications().empty());
    bench.inject(dt(id, 2, true, {'d', 'e'}));
    const auto ind = bench.takeIndications();
    ASSERT_EQ(ind.size(), 1u);
    EXPECT_EQ(hexOf(ind[0].user_data), hexOf({0x06, 'a', 'b', 'c', 'd', 'e'}));
    // The collecting count must be back at 0, or the next TSDU would start behind the bytes of
    // this one.
    EXPECT_EQ(connection(id)->recv_bytes, 0u);
}

TEST_F(Transport, ExtendedWindowsAreReducedModulo2To31AcrossTheWrap) {
    tlbench::Settings s;
    s.extended = 'Y';
    bench.init(s);
    bench.networkUp();
    const uint16_t id = bench.open(peer, 15, 0x32);
    FJKTTRB* t = connection(id);
    // The window is moved directly, as no test could send 2^31 DTs. Both ends must move together:
    // 0x7FFFFFF8 + 15 is 0x80000007, which the mask reduces to an upper edge of 7, numerically
    // below recv_next.
    t->recv_next = 0x7FFFFFF8;
    t->recv_upper = (0x7FFFFFF8u + 15u) & 0x7FFFFFFFu;
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t n = (0x7FFFFFF8 + i) & 0x7FFFFFFF;
        // Numbers have 31 bits and go high byte first, unlike the references. The free top bit is
        // the end mark, so each DT here is a whole TSDU.
        const Bytes number = {static_cast<uint8_t>(0x80 | (n >> 24)), static_cast<uint8_t>(n >> 16),
                              static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
        bench.inject(cat({hex("07 F0"), refBytes(id), number, {'x'}}));
        const auto sent = bench.takeSent();
        if (i < 7) EXPECT_TRUE(sent.empty()) << i;
        else {
            ASSERT_EQ(sent.size(), 1u);
            // The eighth DT has number 0x7FFFFFFF, so the next one expected is 0 and not
            // 0x80000000. The last two bytes are the credit of 15.
            EXPECT_EQ(hexOf(sent[0]), hexOf(cat({hex("09 60"), peerRef, hex("00 00 00 00 00 0F")})));
        }
    }
    EXPECT_EQ(bench.takeIndications().size(), 8u);
}

// ---- a partner's faults, none fatal ----------------------------------------------

// Decodes an ER: LI, code, destination, cause and the rejected bytes; the LI
// must count exactly the bytes that follow it.
struct Er {
    // The other fields have meaning only when this is true; for anything malformed they keep their
    // zero values.
    bool ok = false;
    uint16_t dst = 0;
    uint8_t cause = 0;
    Bytes rejected;
};
Er decodeEr(const Bytes& b) {
    Er e;
    // The size is tested first, which keeps the later indexes inside the buffer. For a rejected DT
    // of 9 bytes the ER has 16: LI 15, and a length of 9 behind C1.
    if (b.size() < 7 || b[1] != 0x70 || b[0] != b.size() - 1 || b[5] != 0xC1 || b[6] != b.size() - 7) return e;
    e.ok = true;
    e.dst = static_cast<uint16_t>(b[2] | b[3] << 8);
    e.cause = b[4];
    e.rejected.assign(b.begin() + 7, b.end());
    return e;
}

TEST_F(Transport, ACrWithADestinationReferenceIsRefusedWith138) {
    bench.init();
    bench.networkUp();
    // The destination reference is 1, but a CR opens a new connection and has none to name, so it
    // must be 0. The source reference in the DR is 0 because no connection was made.
    bench.inject(cat({hex("0F E5 01 00"), peerRef, hex("30 C0 01 08 C6 01 00 C1 01 41")}));
    const auto sent = bench.takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(hexOf(sent[0]), hexOf(cat({hex("06 80"), peerRef, hex("00 00 8A")})));
    EXPECT_TRUE(bench.takeIndications().empty());
}

TEST_F(Transport, ACrWhenAllConnectionsAreInUseIsRefusedWith129) {
    tlbench::Settings s;
    s.connections = 1;
    bench.init(s);
    bench.networkUp();
    // Takes the only connection there is. The CR below uses another reference, so it cannot be
    // taken for a repeat from the same peer.
    bench.open(peer, 15);
    bench.inject(cat({hex("0F E5 00 00"), refBytes(0x0900), hex("30 C0 01 08 C6 01 00 C1 01 41")}));
    const auto sent = bench.takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(hexOf(sent[0]), hexOf(cat({hex("06 80"), refBytes(0x0900), hex("00 00 81")})));
}

TEST_F(Transport, ADtWithoutCreditGetsAnErOfCause0AndADisconnectIndication) {
    tlbench::Settings s;
    // With no credit given, the window is closed from the start and even DT 0, the right number,
    // lies outside it.
    s.initialCredit = 0;
    bench.init(s);
    bench.networkUp();
    const uint16_t id = bench.open(peer, 15);
    const Bytes d = dt(id, 0, true, {1, 2, 3, 4});
    bench.inject(d);
    const auto sent = bench.takeSent();
    ASSERT_EQ(sent.size(), 1u);
    const Er er = decodeEr(sent[0]);
    ASSERT_TRUE(er.ok) << hexOf(sent[0]);
    EXPECT_EQ(er.dst, peer);
    EXPECT_EQ(er.cause, 0);
    // The faulty byte is the last: the whole DT is rejected.
    EXPECT_EQ(hexOf(er.rejected), hexOf(d));
    const auto ind = bench.takeIndications();
    ASSERT_EQ(ind.size(), 1u);
    EXPECT_EQ(ind[0].type, FJKT_IND_DISCONNECT);
    EXPECT_EQ(connection(id)->state, TR_CLOSING);
}

TEST_F(Transport, AnEdOrEaOnAnOpenConnectionIsAProtocolError) {
    // An ED runs to the end of its NSDU, an EA has the length its LI gives.
    for (const char* code : {"04 10", "04 20"}) {
        SCOPED_TRACE(code);
        Bench b;
        b.init();
        b.networkUp();
        const uint16_t id = b.open(peer, 15);
        b.inject(cat({hex(code), refBytes(id), hex("80")}));
        const auto sent = b.takeSent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_TRUE(decodeEr(sent[0]).ok) << hexOf(sent[0]);
        const auto ind = b.takeIndications();
        ASSERT_EQ(ind.size(), 1u);
        EXPECT_EQ(ind[0].type, FJKT_IND_DISCONNECT);
        // After its ER the layer keeps the block in TR_CLOSING, while the upper layer has already
        // been told of the disconnect.
        EXPECT_EQ(connection(id)->state, TR_CLOSING);
        b.terminate();
    }
}

TEST_F(Transport, AnErPointsAtTheFaultyByteAndCountsItsLength) {
    bench.init();
    bench.networkUp();
    const uint16_t id = bench.open(peer, 15);
    // A DT with the wrong LI: the faulty byte is the code byte.
    const Bytes d = cat({hex("05 F0"), refBytes(id), hex("80 00 41")});
    bench.inject(d);
    const auto sent = bench.takeSent();
    ASSERT_EQ(sent.size(), 1u);
    const Er er = decodeEr(sent[0]);
    ASSERT_TRUE(er.ok) << hexOf(sent[0]);
    EXPECT_EQ(er.cause, 3);
    // The LI of 5 shows up as wrong only once the code says that this is a DT, so the rejected
    // part ends with the code byte: 05 F0.
    EXPECT_EQ(hexOf(er.rejected), hexOf(Bytes(d.begin(), d.begin() + 2)));
}

TEST_F(Transport, AnNsduWithAnLiOf0IsAnsweredWithANetworkDisconnect) {
    bench.init();
    bench.networkUp();
    const uint16_t id = bench.open(peer, 15);
    // One NSDU with two TPDUs: a valid AK of five bytes, then one whose LI is 0. Such a length
    // gives no usable TPDU, so the fault is answered on the network connection and not with an ER.
    bench.inject(cat({hex("04 6F"), refBytes(id), hex("00 00 F0")}));
    ASSERT_FALSE(bench.requests().empty());
    EXPECT_EQ(bench.requests().back().code, 4);
    const auto ind = bench.takeIndications();
    ASSERT_EQ(ind.size(), 1u);
    EXPECT_EQ(ind[0].type, FJKT_IND_DISCONNECT);
    // Unlike after an ER, the block is gone at once.
    EXPECT_EQ(connection(id), nullptr);
}

TEST_F(Transport, ADrForAnUnknownConnectionIsAnsweredWithDc) {
    bench.init();
    bench.networkUp();
    bench.inject(cat({hex("06 80 33 44"), refBytes(0x0900), hex("80")}));
    const auto sent = bench.takeSent();
    ASSERT_EQ(sent.size(), 1u);
    // The DC goes to the source reference of the DR. Its own source reference is 0, not the
    // unknown 0x4433 the partner had named.
    EXPECT_EQ(hexOf(sent[0]), hexOf(cat({hex("05 C0"), refBytes(0x0900), hex("00 00")})));
}

TEST_F(Transport, ADisconnectWhileTheCrIsOutstandingWaitsForTheCcAndAnswersItWithDr) {
    bench.init();
    bench.networkUp();
    const uint16_t id = bench.connect(Bytes(16, 'A'), Bytes(16, 'B'));
    bench.takeSent();
    bench.disconnect(id);
    // Nothing can be sent yet: a DR needs the partner's reference, which only the CC will bring.
    EXPECT_TRUE(bench.takeSent().empty());
    bench.inject(cat({hex("09 DF"), refBytes(id), peerRef, hex("30 C0 01 08")}));
    const auto sent = bench.takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(hexOf(sent[0]), hexOf(cat({hex("06 80"), peerRef, refBytes(id), hex("80")})));
    // The DC completes the exchange, and only then is the connection released.
    bench.inject(cat({hex("05 C0"), refBytes(id), peerRef}));
    EXPECT_EQ(connection(id), nullptr);
}

// ---- the layer's own checks, each in a child process ----------------------------

TEST_F(Transport, MaximumCredit16NeedsTheExtendedFormat) {
    tlbench::Settings s;
    s.maxCredit = 16;
    // The child ends inside init(), so the layer in this process is still not started and can be
    // initialised below with the corrected settings. A normal AK has four bits for the credit,
    // which is why 16 does not fit.
    EXPECT_EXIT(bench.init(s), testing::ExitedWithCode(12), "");
    EXPECT_NE(diag().find("Abend code: 160"), std::string::npos) << diag();
    s.extended = 'Y';
    bench.init(s);
    EXPECT_EQ(fjktl::gcb.max_credit, 16);
    bench.terminate();
}

TEST_F(Transport, AReentryWithAnotherLetterEndsTheEngineWith152) {
    bench.init();
    FJKTTSR r{};
    r.type = FJKT_REENTER;
    r.reentry = 'X';
    EXPECT_EXIT(FJKTCN01(&r), testing::ExitedWithCode(12), "");
    EXPECT_NE(diag().find("Abend code: 152"), std::string::npos) << diag();
}

TEST_F(Transport, ADisconnectForAnUnknownIdIsIgnoredADataRequestEndsTheEngine) {
    bench.init();
    bench.networkUp();
    bench.disconnect(4711);
    EXPECT_TRUE(bench.takeSent().empty());
    // The request has no connection to return a result on, so the layer treats it as a fault of
    // its caller, unlike the late disconnect above.
    EXPECT_EXIT(bench.data(4711, {1}), testing::ExitedWithCode(12), "");
    EXPECT_NE(diag().find("Abend code: 163"), std::string::npos) << diag();
}

TEST_F(Transport, TerminateAfterTrafficFindsAllStorageReturned) {
    bench.init();
    bench.networkUp();
    const uint16_t id = bench.open(peer, 15);
    bench.data(id, Bytes(700, 'x'));
    bench.inject(dt(id, 0, false, {1}));
    bench.inject(dt(id, 1, true, {2}));
    // Acknowledges DT 0 of the three that 700 bytes need. DTs 1 and 2 are thus still kept for
    // resending when the layer ends, along with the half-closed second connection.
    bench.inject(cat({hex("04 6F"), refBytes(id), hex("01")}));
    const uint16_t second = bench.open(0x0800, 15);
    bench.disconnect(second);
    // The exit with 0 is reached only if terminate() returns; a failed storage check would end the
    // child with 12. The child works on a copy, so the parent can terminate again below.
    EXPECT_EXIT(
        {
            bench.terminate();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    bench.terminate();
    EXPECT_EQ(diag().find("Abend code"), std::string::npos) << diag();
}

TEST_F(Transport, ReferencesWrapFrom65535To1AndSkipThoseInUse) {
    bench.init();
    bench.networkUp();
    // The next references tried are 65535 and then 1. 0 is left out, since in a CR it means that
    // no reference is assigned yet.
    fjktl::gcb.last_ref = 65534;
    const uint16_t a = bench.open(0x0101, 15);
    const uint16_t b = bench.open(0x0102, 15);
    EXPECT_EQ(a, 65535);
    EXPECT_EQ(b, 1);
    fjktl::gcb.last_ref = 65534;
    const uint16_t c = bench.open(0x0103, 15);
    // Starting from 65534 again, 65535 and 1 are both still in use, so the search goes on to 2.
    EXPECT_EQ(c, 2);
}

TEST_F(Transport, FreeingABlockStillOnAQueueEndsTheEngineWith188) {
    bench.init();
    FJKTQUA q;
    fjktl::queueInit(&q, 'Z');
    void* block = fjktl::allocate(32);
    fjktl::FJKTSQ01(&q, block);
    // The abend happens in the child; here the block stays allocated and queued, which the calls
    // below depend on.
    EXPECT_EXIT(fjktl::release(block), testing::ExitedWithCode(12), "");
    EXPECT_NE(diag().find("Abend code: 188"), std::string::npos) << diag();
    void* out = nullptr;
    // 4 comes with the block that leaves the queue empty, 8 with a null pointer when there was
    // nothing to take.
    EXPECT_EQ(fjktl::FJKTSQ02(&q, &out), 4);
    EXPECT_EQ(out, block);
    EXPECT_EQ(fjktl::FJKTSQ02(&q, &out), 8);
    EXPECT_EQ(out, nullptr);
    fjktl::release(block);
}

}  // namespace
