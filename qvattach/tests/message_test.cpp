// The message object: bodies built from local fields and read back, the TACT
// and REF records, reports and their feedback, and broken bodies from Vexline.
// The expected bodies are assembled byte by byte here, as a peer would.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "qvattach/bzvlog.h"
#include "qvattach/bzvmessage.h"
#include "qvattach/bzvtransaction.h"
#include "testsupport/instance.h"

namespace {

// The four bytes are copied in the host's own order, so the expected bodies are little endian on a
// little endian host.
std::string le32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
// The length counts its own four bytes: "hello" gives 9.
std::string unnamed(const std::string& text) { return le32(4 + text.size()) + text; }
// The length covers itself, the name and the content, so "OK1" gives 4 + 8 + 3 = 15. The name must
// already be padded with blanks to eight characters, as nothing is padded here.
std::string element(const std::string& name, const std::string& content) {
    return le32(12 + content.size()) + name + content;
}
std::string bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

// Wraps one BzvMessage for both directions. Outbound tests call local(), set fields and then
// build(); inbound tests call received() and then inbound() or MapReply(). Either way the result
// is read with body() or text(). One object serves many cases in a row, as local() and received()
// begin with a reset.
class Message {
public:
    explicit Message(BzvLogClient* log = nullptr) : m(log, "ZBL1") {}
    BzvMessage m;
    // A local message as a local read leaves it: text in buffer 0, fields set.
    void local(const std::string& text, int16_t net, const std::string& mrn = "MRN0000000000001") {
        // The reset clears the fields of the case before, so a test has to set msgok, msgack and
        // the like after this call.
        m.Reset();
        memcpy(m.buffer(BZV_BUF_DATA).data, text.data(), text.size());
        m.buffer(BZV_BUF_DATA).length = static_cast<uint32_t>(text.size());
        m.fields().net = net;
        // The reference is a field of 16 bytes without a terminator; a longer string is cut.
        memcpy(m.fields().mrn, mrn.c_str(), std::min<size_t>(mrn.size(), 16));
    }
    // The names and the priority are fixed, and the tests look for them again in the records:
    // LINK1 and SENDQ1 in TACT, VRCV1 as the reply queue, RMT1 as the user, 3 as the priority.
    int build(uint32_t fields, uint32_t report, bool reply = false) {
        return m.BuildOutbound(fields, report, "LINK1", "SENDQ1", 3, "VRCV1", "QM1", "RMT1", "CNVFMT", reply);
    }
    // Building leaves the outgoing body in this buffer, and mapping leaves the received text in
    // the same one, which is why text() can simply return body().
    std::string body() { return bytes(m.buffer(BZV_BUF_TACT_DATA).data, m.buffer(BZV_BUF_TACT_DATA).length); }
    std::string format(int b) { return bytes(m.md(b).Format, 8); }
    // A received message: descriptor 0 and buffer 0.
    void received(const std::string& body, const char* format, int32_t type = QVMT_REQUEST, char identity = 'U') {
        m.Reset();
        // Eight bytes are read whatever the string's length, so a caller has to pass a name
        // already padded with blanks, such as "CNVFMT  ".
        memcpy(m.md(0).Format, format, 8);
        m.md(0).MsgType = type;
        // The first identity letter tells the network: W is mapped to SWIFT and P to telex.
        m.md(0).ApplIdentityData[0] = identity;
        // The two ids differ on purpose, so that a test can tell which of them was carried into a
        // reply.
        memcpy(m.md(0).MsgId, "REQMSGID", 8);
        memcpy(m.md(0).CorrelId, "REQCORREL", 9);
        memcpy(m.buffer(BZV_BUF_DATA).data, body.data(), body.size());
        m.buffer(BZV_BUF_DATA).length = static_cast<uint32_t>(body.size());
        memcpy(m.fields().mrn, "MRNIN00000000001", 16);
    }
    int inbound(bool checkOnly = false) { return m.MapInbound("LINK1", false, checkOnly); }
    std::string text() { return body(); }
};

TEST(AttachmentMessage, InboundElementsAndTheirErrors) {
    Message x;
    const std::string fmt = "CNVFMT  ";
    struct Case {
        std::string body;
        int result;
    } cases[] = {
        {unnamed("hello") + element("MSGOK   ", "OK1"), 0},
        {le32(12) + "        ", 8},                        // the text named as in a reply
        {unnamed("hello") + element("MSGXX   ", "x"), 9},  // unknown name
        {unnamed(std::string(28000, 'a')), 0},
        {unnamed(std::string(28001, 'a')), 10},
        {unnamed("t") + le32(11) + "MSGOK   ", 8},       // named element shorter than 12
        {unnamed("t") + le32(40) + "MSGOK   x", 8},      // length past the body
        {unnamed("t") + le32(0xFFFFFFFF) + "MSGOK   x", 8},
        {unnamed("t") + "ab", 8},                         // a length cut off
        {"", 8},                                          // a request with no body
        {le32(3) + "abc", 8},
    };
    // Result 8 stands for a broken layout, 9 for an unknown name and 10 for a text over 28000
    // characters. In the case with length 40, the element starts at offset 5 and has 13 bytes
    // left. 0xFFFFFFFF checks the bounds test itself: added to offset 5 in 32 bits it would wrap
    // to 4 and seem to fit.
    for (const Case& c : cases) {
        x.received(c.body, fmt.c_str());
        EXPECT_EQ(x.inbound(), c.result) << c.body.size();
    }
    // A named element needs at least 12 bytes for its length and name. Each smaller value must be
    // refused although enough bytes follow; a length of 0 would otherwise keep a parser on the
    // same spot.
    for (uint32_t n = 0; n < 12; ++n) {
        x.received(unnamed("t") + le32(n) + std::string(12, 'M'), fmt.c_str());
        EXPECT_EQ(x.inbound(), BZV_MAP_LAYOUT) << n;
    }
    // A built-in format carries the text alone.
    x.received(std::string(28000, 'b'), QVFMT_STRING);
    // The limit of 28000 applies to the text and not to the body: here both are equal, while the
    // accepted element form above is 28004 bytes long.
    EXPECT_EQ(x.inbound(), 0);
    EXPECT_EQ(x.text(), std::string(28000, 'b'));
    x.received(std::string(28001, 'b'), QVFMT_STRING);
    EXPECT_EQ(x.inbound(), BZV_MAP_TOO_LONG);
}

TEST(AttachmentMessage, RandomBodiesNeverPassUnnoticed) {
    Message x;
    // The fixed seed yields the same 2000 bodies in each run, so a failure can be repeated.
    std::mt19937 rng(107);
    for (int i = 0; i < 2000; ++i) {
        std::string body(rng() % 300, '\0');
        for (char& c : body) c = static_cast<char>(rng());
        x.received(body, "CNVFMT  ", (i & 1) ? QVMT_REPLY : QVMT_DATAGRAM);
        // Odd rounds are mapped as replies and even ones as datagrams, because the two directions
        // have different parsers for their bodies.
        const int r = (i & 1) ? x.m.MapReply(nullptr) : x.inbound();
        EXPECT_TRUE(r == 0 || r == 8 || r == 9 || r == 10) << r;
        // A datagram must begin with a plausible length, and four random bytes will hardly form
        // one below 300, so each of these has to be refused. For a reply, 0 is tolerated.
        if (!(i & 1)) {
            EXPECT_NE(r, 0);
        }
    }
}

TEST(AttachmentMessage, OutboundBodies) {
    Message x;
    // A reply with a text whose send queue selects only MSGOK: the single-field form.
    x.local("some text", BZV_NET_OTHER);
    strcpy(x.m.fields().msgok, "DONE");
    ASSERT_EQ(x.build(BZV_EL_MSGOK, 0, true), 0);
    // The single-field form has no length: eight bytes of name, then the value filled with zeros
    // to nine. The size 17 is given explicitly because a string made from the literal alone would
    // end at its first zero.
    EXPECT_EQ(x.body(), std::string("MSGOK   DONE\0\0\0\0\0", 17));
    EXPECT_EQ(x.format(BZV_BUF_REF), QVFMT_STRING);

    // A request selecting only MSGACK: the unnamed text, then MSGACK.
    x.local("some text", BZV_NET_SWIFT);
    strcpy(x.m.fields().msgack, "ACKED");
    ASSERT_EQ(x.build(BZV_EL_MSGACK, BZV_KIND_REPLY), 0);
    // The text travels in a request even though its bit was not selected.
    EXPECT_EQ(x.body(), unnamed("some text") + element("MSGACK  ", "ACKED"));
    // The converter's format name is used when the body consists of elements. A body without
    // lengths, as in the cases before and after, goes out under the built-in string format.
    EXPECT_EQ(x.format(BZV_BUF_REF), "CNVFMT  ");

    // Only the text: the text alone.
    x.local("plain", BZV_NET_SWIFT);
    strcpy(x.m.fields().msgok, "X");
    // Neither field adds an element: msgok is filled but not selected, and msgack is selected but
    // was emptied by local(). With nothing beside the text, its length prefix is dropped as well.
    ASSERT_EQ(x.build(BZV_EL_TEXT | BZV_EL_MSGACK, 0), 0);
    EXPECT_EQ(x.body(), "plain");
    EXPECT_EQ(x.format(BZV_BUF_REF), QVFMT_STRING);

    // Several fields: elements in table order, empty ones left out.
    x.local("abc", BZV_NET_SWIFT);
    strcpy(x.m.fields().msgok, "OK");
    strcpy(x.m.fields().msgcmnt, "note");
    // 511 sets nine selection bits, yet just three elements appear, with the lengths 4 + 3 = 7, 12
    // + 2 = 14 and 12 + 4 = 16.
    ASSERT_EQ(x.build(511, 0), 0);
    EXPECT_EQ(x.body(), unnamed("abc") + element("MSGOK   ", "OK") + element("MSGCMNT ", "note"));
    // In a reply the text is a named element.
    ASSERT_EQ(x.build(511, 0, true), 0);
    EXPECT_EQ(x.body(), element("        ", "abc") + element("MSGOK   ", "OK") + element("MSGCMNT ", "note"));
}

TEST(AttachmentMessage, TelexRecordsArePackedAndUnpacked) {
    Message x;
    x.local("telex text", BZV_NET_TELEX);
    // Every field of both records filled to its width.
    const int hw[] = {1, 1, 16, 35, 35, 35, 35, 35, 35, 8, 11, 35, 35, 35, 35, 2, 20, 20, 20, 20, 1, 4, 8, 16, 64};
    const int iw[] = {1, 1, 5, 20, 20, 14, 6, 8, 1, 2, 1, 1, 1, 50};
    size_t at = 0;
    int f = 0;
    // In the local form each field is followed by one byte that stays zero, hence the step of w +
    // 1. The letter changes from field to field, so a value shifted by a single byte would not
    // compare equal.
    for (int w : hw) {
        memset(x.m.fields().txHeader + at, 'A' + (f++ % 26), w);
        at += w + 1;
    }
    ASSERT_EQ(at, BZV_TXHEADER_SIZE);
    at = 0;
    for (int w : iw) {
        memset(x.m.fields().txInfo + at, 'a' + (f++ % 26), w);
        at += w + 1;
    }
    // In the body the separating bytes are gone: the 25 header widths add up to 562 and the 14
    // info widths to 131, against 587 and 145 bytes locally.
    ASSERT_EQ(at, BZV_TXINFO_SIZE);
    // The local form is saved now because received() resets the message before the records come
    // back.
    char header[BZV_TXHEADER_SIZE], info[BZV_TXINFO_SIZE];
    memcpy(header, x.m.fields().txHeader, sizeof header);
    memcpy(info, x.m.fields().txInfo, sizeof info);

    ASSERT_EQ(x.build(BZV_EL_TXHEADER | BZV_EL_TXINFO, 0), 0);
    const std::string body = x.body();
    // The records start after the unnamed text, which takes four bytes of length and the ten
    // characters of "telex text".
    const size_t text = 4 + 10;
    ASSERT_EQ(body.size(), text + 12 + 562 + 12 + 131);
    EXPECT_EQ(body.substr(text + 4, 8), "TXHEADER");
    EXPECT_EQ(body.substr(text + 12 + 562 + 4, 8), "TXINFO  ");
    EXPECT_EQ(x.m.md(BZV_BUF_REF).ApplIdentityData[0], 'P');

    // Received back as a telex datagram, both records unpack to their local form.
    x.received(body, "CNVFMT  ", QVMT_DATAGRAM, 'P');
    ASSERT_EQ(x.inbound(), 0);
    EXPECT_EQ(x.m.fields().net, BZV_NET_TELEX);
    EXPECT_EQ(bytes(x.m.fields().txHeader, sizeof header), bytes(header, sizeof header));
    EXPECT_EQ(bytes(x.m.fields().txInfo, sizeof info), bytes(info, sizeof info));
    EXPECT_EQ(x.text(), "telex text");
    // Not a telex: the records are not carried.
    x.local("no telex", BZV_NET_SWIFT);
    memset(x.m.fields().txHeader, 'Z', 10);
    ASSERT_EQ(x.build(BZV_EL_TXHEADER, 0), 0);
    EXPECT_EQ(x.body(), "no telex");
}

TEST(AttachmentMessage, ExceptionFeedbackBecomesMsgok) {
    Message x;
    struct {
        int32_t feedback;
        const char* msgok;
    } cases[] = {{265, "ZBLNOK01"}, {2053, "ZBLNOK05"}, {2048, "ZBLNOK10"}, {9999, "ZBLNOK99"}, {QVFB_COD, "KEEP"}};
    for (const auto& c : cases) {
        x.received("", QVFMT_STRING, QVMT_REPORT);
        // Must follow received(), whose reset would clear it. The COD case relies on it: a
        // confirmation of delivery is no exception and leaves msgok alone, while the unlisted 9999
        // falls to the general ZBLNOK99.
        strcpy(x.m.fields().msgok, "KEEP");
        x.m.md(0).Feedback = c.feedback;
        ASSERT_EQ(x.m.MapReply(nullptr), 0);
        EXPECT_STREQ(x.m.fields().msgok, c.msgok) << c.feedback;
    }
    EXPECT_EQ(BzvMessage::FeedbackText(260), "COD");
    EXPECT_EQ(BzvMessage::FeedbackText(2053), "EXCEPTION 2053");
    EXPECT_EQ(BzvMessage::TypeText(16), "MType 16");
    // 15 has the four kind bits set, and the names are joined in the order of the bits, 1 for COA
    // up to 8 for EXCEPTION.
    EXPECT_EQ(BzvMessage::ReportText(15), "COA-COD-REPLY-EXCEPTION");
}

TEST(AttachmentMessage, ReplyBodies) {
    Message x;
    x.received("MSGOK   GOOD\0\0\0\0\0", QVFMT_STRING, QVMT_REPLY, 'W');
    // The argument becomes a std::string that ends at the literal's first zero, so 12 bytes were
    // copied. The length is raised to the 17 of a complete single-field body.
    x.m.buffer(BZV_BUF_DATA).length = 17;
    x.m.fields().net = BZV_NET_OTHER;
    bool changed = false;
    ASSERT_EQ(x.m.MapReply(&changed), 0);
    EXPECT_STREQ(x.m.fields().msgok, "GOOD");
    EXPECT_TRUE(changed);
    // Both bodies are shorter than the eight bytes of a name, so they fail on layout before a name
    // can be looked up.
    for (const std::string bad : {"M", "MSGOK  "}) {
        x.received(bad, QVFMT_STRING, QVMT_REPLY);
        EXPECT_EQ(x.m.MapReply(nullptr), BZV_MAP_LAYOUT);
    }
    x.received("NOSUCHEL", QVFMT_STRING, QVMT_REPLY);
    EXPECT_EQ(x.m.MapReply(nullptr), BZV_MAP_NAME);
    x.received(element("        ", "new text") + element("MSGROUTE", "R1"), "CNVFMT  ", QVMT_REPLY);
    ASSERT_EQ(x.m.MapReply(nullptr), 0);
    EXPECT_EQ(x.text(), "new text");
    EXPECT_STREQ(x.m.fields().msgroute, "R1");
}

TEST(AttachmentMessage, OutboundRecords) {
    Message x;
    x.local("abc", BZV_NET_SWIFT, "MRN0000000000042");
    strcpy(x.m.fields().msgok, "SENDOK");
    strcpy(x.m.fields().msgack, "ACK1");
    ASSERT_EQ(x.build(BZV_EL_TEXT, BZV_KIND_REPLY), 0);
    QVMD& tmpl = x.m.md(BZV_BUF_REF);
    // Asking for a reply makes the message a request; the build with no report kinds further down
    // gives a datagram.
    EXPECT_EQ(tmpl.MsgType, QVMT_REQUEST);
    EXPECT_EQ(bytes(tmpl.MsgId, 24), std::string("MRN0000000000042") + std::string(8, '\0'));
    EXPECT_EQ(bytes(tmpl.ReplyToQ, 5), "VRCV1");
    EXPECT_EQ(tmpl.ApplIdentityData[0], 'W');
    EXPECT_EQ(tmpl.Priority, 3);

    const unsigned char* t = x.m.buffer(BZV_BUF_TACT).data;
    // The TACT record has a fixed part of 136 bytes, and the message text follows it directly: 136
    // + 3 for "abc".
    EXPECT_EQ(x.m.buffer(BZV_BUF_TACT).length, 136u + 3);
    EXPECT_EQ(bytes(t, 8), "TACTV1.0");
    EXPECT_EQ(bytes(t + 8, 8), std::string("ZBL1\0\0\0\0", 8));
    EXPECT_EQ(bytes(t + 16, 24), std::string("ZVQAT=ZBL1") + std::string(14, '\0'));
    EXPECT_EQ(bytes(t + 40, 16), "MRN0000000000042");
    // The 4 is the reply kind passed to build(). It appears again at offset 44 of the REF record,
    // where the answers to come are checked against it.
    EXPECT_EQ(bytes(t + 64, 4), le32(4));
    EXPECT_EQ(bytes(t + 68, 6), std::string("LINK1\0", 6));
    EXPECT_EQ(bytes(t + 116, 7), std::string("SENDQ1\0", 7));
    EXPECT_EQ(bytes(t + 136, 3), "abc");
    EXPECT_EQ(bytes(x.m.md(BZV_BUF_TACT).CorrelId, 4), std::string("OUT\0", 4));
    // Descriptor fields such as this one are padded with blanks, unlike the names inside the
    // records, which end in zeros.
    EXPECT_EQ(bytes(x.m.md(BZV_BUF_TACT).UserIdentifier, 12), "RMT1        ");

    const unsigned char* r = x.m.buffer(BZV_BUF_REF).data;
    EXPECT_EQ(x.m.buffer(BZV_BUF_REF).length, 196u);
    EXPECT_EQ(bytes(r, 8), "REF V1.0");
    EXPECT_EQ(bytes(r + 44, 4), le32(4));
    EXPECT_EQ(bytes(r + 48, 7), std::string("SENDOK\0", 7));
    EXPECT_EQ(bytes(r + 57, 5), std::string("ACK1\0", 5));
    uint32_t created;
    memcpy(&created, r + 192, 4);
    // The clock may move on between build() and this line, hence a tolerance instead of equality.
    EXPECT_NEAR(static_cast<double>(created), static_cast<double>(BZVOS::TimeBase(false)), 5.0);

    // The data message from the TACT record.
    x.m.RestoreFromTact();
    EXPECT_EQ(bytes(x.m.md(0).MsgId, 16), "MRN0000000000042");
    EXPECT_EQ(bytes(x.m.md(0).CorrelId, 10), "ZVQAT=ZBL1");
    EXPECT_EQ(x.m.buffer(BZV_BUF_TACT_DATA).length, 3u);

    ASSERT_EQ(x.build(BZV_EL_TEXT, 0), 0);
    EXPECT_EQ(x.m.md(BZV_BUF_REF).MsgType, QVMT_DATAGRAM);
    x.local("abc", 4);
    ASSERT_EQ(x.build(BZV_EL_TEXT, 0), 0);
    EXPECT_EQ(x.m.md(BZV_BUF_REF).ApplIdentityData[0], 'U');

    // Report kinds 1, 2 and 8 ask for the three reports.
    x.m.tact().kinds = 1 | 2 | 8;
    x.m.RestoreFromTact();
    // Three kinds give three option bits: 0x100, 0x800 and 0x1000000.
    EXPECT_EQ(x.m.md(0).Report, 0x1000900);

    // With no report options set, the message id is what moves into the correlation id of the
    // report, and the message id itself is cleared.
    x.m.md(0).Report = 0;
    memcpy(x.m.md(0).MsgId, "ID1", 3);
    x.m.MakeExceptionReport(7, "ZVQ");
    // The reason is added to 65536, so 7 becomes 65543.
    EXPECT_EQ(x.m.md(0).Feedback, 65543);
    EXPECT_EQ(x.m.md(0).MsgType, QVMT_REPORT);
    EXPECT_EQ(bytes(x.m.md(0).Format, 8), QVFMT_STRING);
    EXPECT_EQ(x.m.buffer(BZV_BUF_TACT_DATA).length, 0u);
    EXPECT_EQ(bytes(x.m.md(0).CorrelId, 3), "ID1");  // the message id unless the correlation id is passed
    EXPECT_EQ(x.m.md(0).MsgId[0], 0);
}

TEST(AttachmentMessage, InboundRecordsAndTheReplyToThem) {
    Message x;
    x.received(unnamed("req") + element("MSGOK   ", "MAPPED"), "CNVFMT  ", QVMT_REQUEST, 'W');
    x.m.md(0).Report = QVRO_PASS_CORREL_ID | QVRO_COD;
    ASSERT_EQ(x.inbound(), 0);
    EXPECT_STREQ(x.m.fields().msgok, "MAPPED");
    EXPECT_EQ(x.m.fields().net, BZV_NET_SWIFT);
    BzvRefRecord& r = x.m.ref();
    EXPECT_EQ(bytes(r.correlId, 9), "REQCORREL");
    // Of the two report options just the pass option is kept, since it decides how the reply is
    // correlated; the COD bit is masked out.
    EXPECT_EQ(r.passOptions, 0x40u);
    // The REF message carries the request's message id as its correlation id and the local
    // reference as its message id, which ties the two together.
    EXPECT_EQ(bytes(x.m.md(BZV_BUF_REF).CorrelId, 8), "REQMSGID");
    EXPECT_EQ(bytes(x.m.md(BZV_BUF_REF).MsgId, 16), "MRNIN00000000001");
    EXPECT_EQ(bytes(x.m.md(BZV_BUF_TACT).CorrelId, 3), std::string("IN\0", 3));
    EXPECT_EQ(x.m.buffer(BZV_BUF_TACT).length, 136u + 3);
    EXPECT_EQ(bytes(x.m.tact().msgId, 8), "REQMSGID");

    // The local answer leaves as a reply correlated by the request's correlation id.
    memcpy(x.m.buffer(BZV_BUF_DATA).data, "answer", 6);
    // The answer is written into the same object without a reset, because building the reply needs
    // the REF record that inbound() has just filled.
    x.m.buffer(BZV_BUF_DATA).length = 6;
    strcpy(x.m.fields().msgok, "ZVQWAIT");
    ASSERT_EQ(x.build(BZV_EL_TEXT, 0, true), 0);
    EXPECT_EQ(x.m.md(BZV_BUF_TACT).MsgType, QVMT_REPLY);
    EXPECT_EQ(bytes(x.m.tact().correlId, 9), "REQCORREL");
    EXPECT_EQ(bytes(x.m.tact().msgId, 16), "MRNIN00000000001");
    // The local value ZVQWAIT does not leave with the reply; a single blank takes its place.
    EXPECT_STREQ(x.m.tact().msgok, " ");
    // Without the pass option the reply's correlation id is the request's message id.
    x.m.ref().passOptions = 0;
    ASSERT_EQ(x.build(BZV_EL_TEXT, 0, true), 0);
    EXPECT_EQ(bytes(x.m.tact().correlId, 8), "REQMSGID");
}

TEST(AttachmentMessage, ReceivedKindsCompleteTheReference) {
    Message x;
    x.m.Reset();
    x.m.ref().expected = BZV_KIND_REPLY | BZV_KIND_COD;
    x.m.md(0).MsgType = QVMT_REPORT;
    x.m.md(0).Feedback = QVFB_COD;
    x.m.AddReceivedKinds();
    EXPECT_FALSE(x.m.IsComplete());
    // The text names what is still outstanding and not what has arrived: the COD is in, so REPLY
    // is left.
    x.m.ReportTextIntoMsgack();
    EXPECT_STREQ(x.m.fields().msgack, "REPLY");
    x.m.md(0).MsgType = QVMT_REPLY;
    x.m.AddReceivedKinds();
    EXPECT_TRUE(x.m.IsComplete());
    x.m.Reset();
    x.m.ref().expected = BZV_KIND_REPLY;
    x.m.md(0).MsgType = QVMT_REPORT;
    // An exception report completes the reference although a reply was expected.
    x.m.md(0).Feedback = 2053;
    x.m.AddReceivedKinds();
    EXPECT_TRUE(x.m.IsComplete());
}

// A second element of one kind is logged with 4013 and the later value wins.
TEST(AttachmentMessage, SecondElementWinsAndIsLogged) {
    zibol::test::Instance inst;
    const std::string dir = inst.root() + "/qvmsg";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/M.ATN") << "[ZVQATTACHMENT]\nLogDir=" << dir << "\n";
    setenv("QRX_EVENTLOG_FILE", (dir + "/events").c_str(), 1);
    setenv("ZBLNLS", (std::string(std::getenv("QRX_PATH")) + "/nls").c_str(), 1);
    int32_t error = 0;
    void* term = BZVOS::CreateEvent(3, nullptr, &error);
    BzvLogger logger;
    auto server = std::make_unique<BzvLogServer>(term, &logger, (dir + "/M.ATN").c_str());
    ASSERT_TRUE(server->waitReady(3000));
    BzvSetLogLevel(4);
    {
        // The client lives in an inner block, so it is gone before the server stops. This is the
        // one test that gives the message a log.
        BzvLogClient client(static_cast<unsigned long>(getpid()), 2, term);
        Message x(&client);
        x.received(unnamed("t") + element("MSGOK   ", "FIRST") + element("MSGOK   ", "SECOND"), "CNVFMT  ");
        ASSERT_EQ(x.inbound(), 0);
        EXPECT_STREQ(x.m.fields().msgok, "SECOND");
    }
    // The log is read after stop(), when the waiting records have been written.
    server->stop();
    std::ifstream in(dir + "/M.LOG");
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_NE(s.str().find("=4013>"), std::string::npos) << s.str();
    EXPECT_NE(s.str().find("MSGOK"), std::string::npos);
    server.reset();
    BZVOS::CloseEvent(term);
}

}  // namespace

namespace {

// Seconds are shown below 600, hours up to and including 259200 (72 hours), and days above that.
// 4200 / 3600 is rounded to 1.17.
TEST(AttachmentMessage, ResponseTimesAsTheLogsShowThem) {
    EXPECT_EQ(BzvResponseTime(599), "599 sec");
    EXPECT_EQ(BzvResponseTime(600), "10.00 min");
    EXPECT_EQ(BzvResponseTime(4200), "1.17 h");
    EXPECT_EQ(BzvResponseTime(259200), "72.00 h");
    EXPECT_EQ(BzvResponseTime(259201), "3.00 d");
}

}  // namespace
