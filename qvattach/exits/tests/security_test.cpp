// The security exits as the channel agents of both sides call them: a message
// secured on a sender channel and checked on a receiver channel, with its mark
// in the descriptor, and a segment secured by a send exit and checked by the
// receive exit of a connection channel; damaged or unsecured data, buffers too
// short for the result, and what each exit answers at its start.
#include "channelagent.h"

namespace {

using qvexit::ChannelAgent;

// Both entries come from one library, which has to be declared before them because their
// initialisers use it.
class SecurityExit : public ::testing::Test {
protected:
    void SetUp() override {
        // The pointer is null when the library did not load as well as when it lacks the entry;
        // dlerror tells which.
        ASSERT_NE(msgExit, nullptr) << dlerror();
        ASSERT_NE(sndRcvExit, nullptr) << dlerror();
    }
    qvexit::ExitLibrary library{"qvsecxit"};
    QVCHANNELEXIT* msgExit = library.entry("QVAMsgExit");
    QVCHANNELEXIT* sndRcvExit = library.entry("QVASndRcvExit");
};

// Repeats the alphabet, so text(28) ends in AB. It holds no zero byte, and text(0) is empty for
// the cases without data.
std::string text(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + i % 26);
    return s;
}

// The last of the 32 bytes of ApplIdentityData, counted from the start of the transmission header;
// the exit writes its mark at the same place.
constexpr size_t kMarkAt = offsetof(QVXQH, MsgDesc) + offsetof(QVMD, ApplIdentityData) + 31;

TEST_F(SecurityExit, AMessageWithoutDataIsMarkedAndLeftAlone) {
    ChannelAgent a(msgExit, QVCHT_SENDER);
    a.message("");
    // The copy includes the spare bytes behind the message, so the comparison at the end also
    // catches a write beyond the data.
    const std::vector<unsigned char> before = a.buffer;
    a.call(QVXR_MSG);
    EXPECT_EQ(a.cxp.ExitResponse, QVXCC_OK);
    EXPECT_EQ(a.dataLength, 428);
    EXPECT_EQ(a.mark(), 1);
    std::vector<unsigned char> expected = before;
    expected[kMarkAt] = 1;
    EXPECT_EQ(a.buffer, expected);
}

TEST_F(SecurityExit, ASecuredMessageIsRestoredOnReceiptAndDamageIsMarked) {
    const std::string clear = text(100);
    for (QVLONG sender : {QVCHT_SENDER, QVCHT_SERVER, QVCHT_CLUSSDR}) {
        ChannelAgent s(msgExit, sender);
        s.message(clear);
        s.call(QVXR_MSG);
        ASSERT_EQ(s.cxp.ExitResponse, QVXCC_OK);
        // 100 bytes of data grow by the 16-byte value and two 8-byte keys. The agent's buffer has
        // 64 spare bytes, enough for these 32, so the message is secured in place.
        EXPECT_EQ(s.dataLength, 428 + 132);
        EXPECT_EQ(s.mark(), 2);
        EXPECT_NE(s.data().substr(0, 100), clear) << "the data leaves scrambled";

        ChannelAgent r(msgExit, QVCHT_RECEIVER);
        r.receiveFrom(s);
        r.call(QVXR_MSG);
        EXPECT_EQ(r.cxp.ExitResponse, QVXCC_OK);
        EXPECT_EQ(r.dataLength, 428 + 100);
        EXPECT_EQ(r.mark(), 13);
        EXPECT_EQ(r.data(), clear);
    }
    // Two messages of the same text never leave alike: fresh keys each time.
    ChannelAgent one(msgExit, QVCHT_SENDER), two(msgExit, QVCHT_SENDER);
    one.message(clear);
    two.message(clear);
    one.call(QVXR_MSG);
    two.call(QVXR_MSG);
    EXPECT_NE(one.data(), two.data());

    // One byte changed in data, value or keys gives mark 15 (bytes 0 and 7 of a
    // key take no part in its keystream).
    for (size_t at : {size_t{0}, size_t{57}, size_t{99}, size_t{100}, size_t{115}, size_t{117}, size_t{130}}) {
        ChannelAgent s(msgExit, QVCHT_SENDER);
        s.message(clear);
        s.call(QVXR_MSG);
        // Any channel type that sending() does not name takes the checking path, a requester as
        // well as a receiver.
        ChannelAgent r(msgExit, QVCHT_REQUESTER);
        r.receiveFrom(s);
        // Offsets count from the start of the data: 0 to 99 are the data, 100 to 115 the value,
        // 116 to 123 key 1 and 124 to 131 key 2. So 117 is byte 1 of key 1 and 130 is byte 6 of
        // key 2.
        r.buffer[428 + at] ^= 0x01;
        r.call(QVXR_MSG);
        // A failed check does not close a message channel. The trailer is cut off as after a good
        // check, and only the mark tells the two apart.
        EXPECT_EQ(r.cxp.ExitResponse, QVXCC_OK);
        EXPECT_EQ(r.mark(), 15) << "byte " << at;
        EXPECT_EQ(r.dataLength, 428 + 100);
    }
}

TEST_F(SecurityExit, AnUnsecuredMessageWithDataIsMarkedAsFailed) {
    // With mark 2 and 31 bytes the message is one byte short of the 32-byte trailer, so nothing is
    // descrambled and the length stays. Rows without data keep the mark they came with.
    struct Case {
        unsigned char mark;
        size_t length;
        unsigned char expected;
        QVLONG dataLength;
    } cases[] = {
        {' ', 100, 15, 428 + 100},  // never secured
        {2, 31, 15, 428 + 31},      // marked, too short for the trailer
        {1, 20, 15, 428 + 20},
        {' ', 0, ' ', 428},         // no data: nothing to check
        {1, 0, 1, 428},
    };
    for (const Case& c : cases) {
        ChannelAgent r(msgExit, QVCHT_RECEIVER);
        r.md.ApplIdentityData[31] = static_cast<char>(c.mark);
        r.message(text(c.length));
        r.call(QVXR_MSG);
        EXPECT_EQ(r.cxp.ExitResponse, QVXCC_OK);
        EXPECT_EQ(r.mark(), c.expected) << "mark " << int(c.mark) << " length " << c.length;
        EXPECT_EQ(r.dataLength, c.dataLength);
    }
}

TEST_F(SecurityExit, AShortAgentBufferMovesTheMessageIntoTheExitBuffer) {
    const std::string clear = text(300);
    ChannelAgent s(msgExit, QVCHT_SENDER);
    // With no spare bytes the agent's buffer holds 728 bytes and 760 are needed, so the exit
    // allocates its own.
    s.message(clear, 0);
    s.call(QVXR_MSG);
    ASSERT_EQ(s.cxp.ExitResponse, QVXCC_OK);
    EXPECT_EQ(s.cxp.ExitResponse2, QVXR2_USE_EXIT_BUFFER);
    ASSERT_NE(s.exitBuffer, nullptr);
    EXPECT_GE(s.exitBufferLength, 428 + 332);
    EXPECT_EQ(s.dataLength, 428 + 332);
    void* kept = s.exitBuffer;
    // A second message reuses the buffer; termination frees it.
    s.message(text(200), 0);
    s.call(QVXR_MSG);
    EXPECT_EQ(s.exitBuffer, kept);
    ChannelAgent r(msgExit, QVCHT_RECEIVER);
    r.receiveFrom(s, 0);
    r.call(QVXR_MSG);
    EXPECT_EQ(r.mark(), 13);
    EXPECT_EQ(r.data(), text(200));
    s.call(QVXR_TERM);
    // The pointer must be cleared along with the free, since the agent's destructor frees it once
    // more and that is harmless only for null.
    EXPECT_EQ(s.exitBuffer, nullptr);
    EXPECT_EQ(s.exitBufferLength, 0);
}

TEST_F(SecurityExit, TheMessageExitStartsOnlyAsAMessageExitAndRefusesBadLengths) {
    ChannelAgent a(msgExit, QVCHT_SENDER, "", QVXT_CHANNEL_MSG_EXIT);
    a.call(QVXR_INIT);
    EXPECT_EQ(a.cxp.ExitResponse, QVXCC_OK);
    ChannelAgent b(msgExit, QVCHT_SENDER, "", QVXT_CHANNEL_SEND_EXIT);
    b.call(QVXR_INIT);
    EXPECT_EQ(b.cxp.ExitResponse, QVXCC_SUPPRESS_EXIT);
    for (QVLONG type : {QVCHT_SENDER, QVCHT_RECEIVER}) {
        ChannelAgent c(msgExit, type);
        c.message(text(10));
        // One byte less than the header. Both directions must refuse it before they touch the
        // mark, which lies inside the header.
        c.dataLength = 427;
        c.call(QVXR_MSG);
        EXPECT_EQ(c.cxp.ExitResponse, QVXCC_CLOSE_CHANNEL) << type;
        c.message(text(10), 0);
        // One byte more than the buffer holds. message() has set both lengths anew, so the first
        // refusal leaves nothing behind.
        c.dataLength = c.agentBufferLength + 1;
        c.call(QVXR_MSG);
        EXPECT_EQ(c.cxp.ExitResponse, QVXCC_CLOSE_CHANNEL) << type;
    }
}

// n counts the 8 header bytes and must be at least 8, or the unsigned subtraction wraps around.
std::string segmentOf(size_t n) {
    std::string s = "SEGHDR01";
    s += text(n - 8);
    return s;
}

TEST_F(SecurityExit, ASegmentIsSecuredByTheSendExitAndRestoredByTheReceiveExit) {
    ChannelAgent s(sndRcvExit, QVCHT_CLNTCONN, "", QVXT_CHANNEL_SEND_EXIT);
    s.segment("12345678");
    s.call(QVXR_XMIT);
    EXPECT_EQ(s.cxp.ExitResponse, QVXCC_OK);
    EXPECT_EQ(s.segmentBytes(), "12345678") << "a bare header passes unchanged";

    const std::string clear = segmentOf(100);
    s.segment(clear);
    s.call(QVXR_XMIT);
    ASSERT_EQ(s.cxp.ExitResponse, QVXCC_OK);
    const std::string sent = s.segmentBytes();
    // Behind the 8 header bytes come the lead mark at 8, 92 data bytes from 9, the value from 101,
    // key 1 from 117, key 2 from 125 and the tail mark at 133.
    ASSERT_EQ(sent.size(), 134u);
    EXPECT_EQ(sent.substr(0, 8), "SEGHDR01");
    EXPECT_EQ(sent[8], '\0');
    EXPECT_EQ(sent[133], '\x02');

    ChannelAgent r(sndRcvExit, QVCHT_SVRCONN, "", QVXT_CHANNEL_RCV_EXIT);
    r.segment(sent);
    r.call(QVXR_XMIT);
    EXPECT_EQ(r.cxp.ExitResponse, QVXCC_OK);
    EXPECT_EQ(r.segmentBytes(), clear);

    for (size_t at : {size_t{9}, size_t{60}, size_t{108}, size_t{131}}) {
        ChannelAgent d(sndRcvExit, QVCHT_SVRCONN, "", QVXT_CHANNEL_RCV_EXIT);
        d.segment(sent);
        // The offsets hit data at 9 and 60, the value at 108 and key 2 at 131. The marks stay
        // whole, so the segment is still taken as secured and has to fail its check.
        d.buffer[at] ^= 0x10;
        d.call(QVXR_XMIT);
        EXPECT_EQ(d.cxp.ExitResponse, QVXCC_CLOSE_CHANNEL) << "byte " << at;
    }
    // A segment without the marks is not the exit's: it passes.
    ChannelAgent p(sndRcvExit, QVCHT_SVRCONN, "", QVXT_CHANNEL_RCV_EXIT);
    // Byte 8 is A and the last byte is N, so neither mark is there. One matching mark would be
    // enough to have the segment checked.
    p.segment(clear);
    p.call(QVXR_XMIT);
    EXPECT_EQ(p.cxp.ExitResponse, QVXCC_OK);
    EXPECT_EQ(p.segmentBytes(), clear);
}

TEST_F(SecurityExit, ASegmentThatCannotGrowClosesTheChannel) {
    ChannelAgent s(sndRcvExit, QVCHT_CLNTCONN, "", QVXT_CHANNEL_SEND_EXIT);
    // 100 bytes grow by 34 to 134, so 133 is the largest limit that must refuse and 134, set
    // below, the smallest that must not.
    s.cxp.MaxSegmentLength = 133;
    s.segment(segmentOf(100));
    s.call(QVXR_XMIT);
    EXPECT_EQ(s.cxp.ExitResponse, QVXCC_CLOSE_CHANNEL);
    s.cxp.MaxSegmentLength = 134;
    s.segment(segmentOf(100), 0);
    s.call(QVXR_XMIT);
    EXPECT_EQ(s.cxp.ExitResponse, QVXCC_OK);
    EXPECT_EQ(s.cxp.ExitResponse2, QVXR2_USE_EXIT_BUFFER);
    EXPECT_EQ(s.dataLength, 134);
    ChannelAgent r(sndRcvExit, QVCHT_SVRCONN, "", QVXT_CHANNEL_RCV_EXIT);
    // Checking only shrinks a segment, so the receiving side manages without spare bytes.
    r.segment(s.segmentBytes(), 0);
    r.call(QVXR_XMIT);
    EXPECT_EQ(r.segmentBytes(), segmentOf(100));
    s.call(QVXR_TERM);
    EXPECT_EQ(s.exitBuffer, nullptr);
}

TEST_F(SecurityExit, TheSendReceiveExitWorksOnConnectionsOrWhereTheExitDataSaysAll) {
    struct Case {
        QVLONG exitId, channelType;
        const char* exitData;
        QVLONG response;
    } cases[] = {
        {QVXT_CHANNEL_SEND_EXIT, QVCHT_SENDER, "ALL", QVXCC_OK},
        {QVXT_CHANNEL_RCV_EXIT, QVCHT_RECEIVER, "all", QVXCC_OK},
        {QVXT_CHANNEL_SEND_EXIT, QVCHT_SENDER, "SOME", QVXCC_SUPPRESS_EXIT},
        {QVXT_CHANNEL_RCV_EXIT, QVCHT_RECEIVER, "", QVXCC_SUPPRESS_EXIT},
        {QVXT_CHANNEL_SEND_EXIT, QVCHT_CLNTCONN, "", QVXCC_OK},
        {QVXT_CHANNEL_RCV_EXIT, QVCHT_SVRCONN, "", QVXCC_OK},
        {QVXT_CHANNEL_MSG_EXIT, QVCHT_CLNTCONN, "ALL", QVXCC_SUPPRESS_EXIT},
    };
    for (const Case& c : cases) {
        ChannelAgent a(sndRcvExit, c.channelType, "", c.exitId);
        // Fills the rest of the field with blanks; the exit compares the first 3 characters, in
        // all capitals or all small letters.
        qvexit::blankCopy(a.cxp.ExitData, sizeof a.cxp.ExitData, c.exitData);
        // The start call needs no segment, because the exit decides from its kind, the exit data
        // and the channel type alone. The last row shows that the wrong kind is refused even with
        // ALL on a connection.
        a.call(QVXR_INIT);
        EXPECT_EQ(a.cxp.ExitResponse, c.response) << c.exitId << " " << c.channelType << " " << c.exitData;
    }
}

}  // namespace
