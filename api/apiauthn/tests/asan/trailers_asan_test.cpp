// The checksum and authentication trailers of messages in a caller's buffer.
// The API session and the request library's authentication are doubles (they
// take the place of the libraries' entries), so that every session state and
// every result pair of the authentication can be set.
// Built with AddressSanitizer: a read past the message or the buffer fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "apiauthn/apiauthn.h"
#include "session_double.h"

namespace {

// State of the fjkautp double. A test sets the first four members before a call and reads calls
// and mode after it. The preset mode 99 is neither of the values the tests expect (0 and 2), so a
// call that never reached the double cannot pass for one.
struct Authentication {
    int16_t result = 0;
    int16_t reason = 0;
    std::string explanation;
    std::string append;  // characters the library adds to the message
    int calls = 0;
    uint16_t mode = 99;
} authentication;

}  // namespace

// Stands outside the unnamed namespaces because a function in one has internal linkage, and the
// extension's call could not bind to it.
int16_t fjkautp(uint16_t* bufferSize, uint16_t* textLength, char* text, int16_t* status, uint16_t mode,
                char* messages) {
    ++authentication.calls;
    authentication.mode = mode;
    // The sum is formed in size_t, so it cannot wrap at 16 bits. Characters that do not fit are
    // left out silently, and the length then stays as it was.
    if (!authentication.append.empty() && *textLength + authentication.append.size() <= *bufferSize) {
        std::memcpy(text + *textLength, authentication.append.data(), authentication.append.size());
        *textLength = static_cast<uint16_t>(*textLength + authentication.append.size());
    }
    // Copies the characters without a terminating zero and without a limit, so the caller's area
    // must hold the longest explanation a test sets, which is 2047 characters.
    std::memcpy(messages, authentication.explanation.data(), authentication.explanation.size());
    *status = authentication.reason;
    // The text has been extended by now even when the result reports a failure. This lets a test
    // see whether QRXAuthenticate keeps such a change from its caller.
    return authentication.result;
}

namespace {

// An input message from BANKBEBBAXXX to BANKDEFFAXXX (an MT 103) and an
// output message received by the same LT.
const std::string kHeaderIn = "{1:F01BANKBEBBAXXX0000000000}{2:I103BANKDEFFAXXXN}";
// This block has 37 characters and the header in front of it 50, so the input message has 87. The
// sizes in the tests below follow from that.
const std::string kTextIn = "{4:\r\n:20:REF1\r\n:32A:091230EUR1,00\r\n-}";
const std::string kOut =
    "{1:F01BANKBEBBAXXX0000000000}{2:O1031200091230BANKDEFFAXXX00000000000912301200N}{4:\r\n:20:REF1\r\n-}";
// The checksums of the two messages: over the receiver address with its
// ninth character 'X' and the text block, in EBCDIC.
const std::string kSumIn = "DADE42A1641D";
const std::string kSumOut = "A5934A1645F7";

class Trailers : public ::testing::Test {
protected:
    // Both doubles are globals that outlive a test. Without the reset, a session state or result
    // pair set by one test would carry over to the next; the defaults are a running, attached
    // session and a successful authentication.
    void SetUp() override {
        sessionDouble = SessionDouble{};
        authentication = Authentication{};
    }

    // A message in a buffer of its length + room (a guard byte behind).
    struct Buffer {
        std::vector<char> bytes;
        uint32_t length = 0;
        uint32_t size = 0;
        std::string text() const { return std::string(bytes.data(), length); }
        std::string all() const { return std::string(bytes.data(), size); }
    };
    // The vector holds exactly size bytes, so an access behind the stated buffer size leaves the
    // allocation. The '#' filling makes a write between message end and buffer end visible through
    // all(), which text() would not show.
    static Buffer buffer(const std::string& message, uint32_t room) {
        Buffer b;
        b.size = static_cast<uint32_t>(message.size()) + room;
        b.bytes.assign(b.size, '#');
        std::memcpy(b.bytes.data(), message.data(), message.size());
        b.length = static_cast<uint32_t>(message.size());
        return b;
    }
    // Passes b.length by address, so text() afterwards covers the message at whatever length the
    // call left.
    static int32_t checksum(Buffer& b, uint32_t option) {
        return QRXChecksum(b.size, &b.length, b.bytes.data(), option);
    }
};

TEST_F(Trailers, AnInputMessageWithoutTrailerBlockGetsOneWithTheChecksum) {
    Buffer b = buffer(kHeaderIn + kTextIn, 100);
    ASSERT_EQ(checksum(b, 0), 0);
    // A new block takes 22 characters: "{5:" 3, "{CHK:" 5, the checksum 12 and two closing braces.
    // The message grows from 87 to 109.
    EXPECT_EQ(b.length, kHeaderIn.size() + kTextIn.size() + 22);
    EXPECT_EQ(b.text(), kHeaderIn + kTextIn + "{5:{CHK:" + kSumIn + "}}");
}

TEST_F(Trailers, TheTrailerGoesBehindMacAndPacAndInFrontOfTngAndPde) {
    struct Case {
        std::string block, expected;
    };
    const std::string chk = "{CHK:" + kSumIn + "}";
    // The three cases cover both kinds of neighbour: trailers only in front, one on each side, and
    // only behind, where the checksum follows "{5:" directly.
    for (const Case& c : {Case{"{5:{MAC:12345678}{PAC:ABCDEF01}}", "{5:{MAC:12345678}{PAC:ABCDEF01}" + chk + "}"},
                          Case{"{5:{MAC:12345678}{TNG:}}", "{5:{MAC:12345678}" + chk + "{TNG:}}"},
                          Case{"{5:{PDE:}}", "{5:" + chk + "{PDE:}}"}}) {
        Buffer b = buffer(kHeaderIn + kTextIn + c.block, 100);
        ASSERT_EQ(checksum(b, 0), 0) << c.block;
        EXPECT_EQ(b.text(), kHeaderIn + kTextIn + c.expected);
    }
}

TEST_F(Trailers, ATestAndTrainingLtGetsTheTrainingMarkerOnce) {
    std::string header = kHeaderIn;
    // Index 13 is the eighth character of the sender's address in block 1 (BANKBEBB becomes
    // BANKBEB0). The checksum covers the receiver's address and the text block, so kSumIn still
    // holds.
    header[13] = '0';
    Buffer b = buffer(header + kTextIn, 100);
    ASSERT_EQ(checksum(b, 0), 0);
    const std::string once = b.text();
    // The whole trailer block has 28 characters: the 22 of a checksum block and 6 for "{TNG:}".
    EXPECT_EQ(once.substr(once.size() - 28), "{5:{CHK:" + kSumIn + "}{TNG:}}");
    ASSERT_EQ(checksum(b, 0), 0);
    EXPECT_EQ(b.text(), once) << "the trailer is rewritten in place";
}

TEST_F(Trailers, AnOutputMessageIsCheckedWithOptionZeroAndRewrittenWithOptionOne) {
    // With option 0 a missing trailer counts as a different checksum, and none is added to an
    // output message.
    Buffer none = buffer(kOut, 100);
    EXPECT_EQ(checksum(none, 0), QRX_CSUM_DIFFERENT);
    EXPECT_EQ(none.text(), kOut);

    const std::string right = kOut + "{5:{CHK:" + kSumOut + "}}";
    // One byte of room is enough here, since a check adds nothing. Comparing all() also covers
    // that spare byte.
    Buffer good = buffer(right, 1);
    const std::string before = good.all();
    EXPECT_EQ(checksum(good, 0), 0);
    EXPECT_EQ(good.all(), before) << "nothing changes";

    const std::string wrong = kOut + "{5:{CHK:000000000000}}";
    Buffer bad = buffer(wrong, 100);
    EXPECT_EQ(checksum(bad, 0), QRX_CSUM_DIFFERENT);
    EXPECT_EQ(bad.text(), wrong);
    // The same buffer is used again: the failed check left it unchanged, and option 1 then
    // replaces the twelve zeros without changing the length.
    EXPECT_EQ(checksum(bad, 1), 0);
    EXPECT_EQ(bad.text(), right);
}

TEST_F(Trailers, MalformedTrailersAndTextBlocksGive1023) {
    // An empty checksum is malformed only in the output message; an input message gets it filled.
    // In the third case "12345}789012" has the right twelve characters and a brace behind them, so
    // only looking at the characters themselves reveals the error. The last two messages have a
    // text block without its proper end.
    for (const std::string& m : {kOut + "{5:{CHK:}}", kHeaderIn + kTextIn + "{5:{CHK:12345}}",
                                 kHeaderIn + kTextIn + "{5:{CHK:12345}789012}}",
                                 kHeaderIn + "{4:\r\n:20:REF1\r\n", kHeaderIn + "{4:{x}"}) {
        Buffer b = buffer(m, 100);
        EXPECT_EQ(checksum(b, 0), QRX_CSUM_MALFORMED) << m;
        EXPECT_EQ(b.text(), m);
        EXPECT_EQ(b.length, m.size());
    }
}

TEST_F(Trailers, AnEmptyTrailerOfAnInputMessageIsFilled) {
    Buffer b = buffer(kHeaderIn + kTextIn + "{5:{CHK:}}", 100);
    ASSERT_EQ(checksum(b, 0), 0);
    EXPECT_EQ(b.text(), kHeaderIn + kTextIn + "{5:{CHK:" + kSumIn + "}}");
}

TEST_F(Trailers, AFailureAfterWideningLeavesTextAndLengthAsTheyWere) {
    // Room for the widening by 12, not for the training marker behind it.
    std::string header = kHeaderIn;
    header[13] = '0';
    const std::string m = header + kTextIn + "{5:{CHK:}}";
    // The message has 97 characters and the buffer 110. Filling in the checksum gives 109, which
    // fits, but the 6 characters of "{TNG:}" would make 115. The call must therefore undo a step
    // that had already succeeded, in the text and in the length.
    Buffer b = buffer(m, 13);
    const std::string before = b.all();
    EXPECT_EQ(checksum(b, 0), QRX_AUTH_TOO_LONG);
    EXPECT_EQ(b.all(), before);
    EXPECT_EQ(b.length, m.size());
}

TEST_F(Trailers, RoomAndLimits) {
    const std::string m = kHeaderIn + kTextIn;
    // The lengthened message must stay shorter than the buffer.
    Buffer tight = buffer(m, 22);
    // 87 + 22 gives 109, equal to the buffer size and so refused; with room 23 the buffer has 110
    // and the same message passes.
    EXPECT_EQ(checksum(tight, 0), QRX_AUTH_TOO_LONG);
    EXPECT_EQ(tight.text(), m);
    Buffer enough = buffer(m, 23);
    EXPECT_EQ(checksum(enough, 0), 0);

    Buffer shortBuffer = buffer(m, 0);
    // Only the stated size shrinks, to 86 for a message of 87; the bytes themselves are all still
    // there.
    shortBuffer.size -= 1;
    EXPECT_EQ(checksum(shortBuffer, 0), QRX_AUTH_SHORT_BUFFER);

    std::string service = m;
    // Turns the "F01" at the start of block 1 into "F21".
    service[4] = '2';
    service[5] = '1';
    Buffer other = buffer(service, 100);
    EXPECT_EQ(checksum(other, 0), QRX_CSUM_NOT_FIN_SERVICE);

    Buffer option = buffer(m, 100);
    EXPECT_EQ(checksum(option, 2), QRX_AUTH_BAD_OPTION);
    uint32_t length = QRX_AUTH_MAX_MESSAGE + 1;
    std::vector<char> big(length + 100, 'x');
    EXPECT_EQ(QRXChecksum(static_cast<uint32_t>(big.size()), &length, big.data(), 0), QRX_AUTH_TOO_LONG);
    EXPECT_EQ(QRXChecksum(100, nullptr, big.data(), 0), QRX_AUTH_BAD_OPTION);

    // A message of the type's maximum (2000 for an MT 999) cannot grow.
    std::string mt999 = kHeaderIn;
    mt999.replace(33, 3, "999");
    // The 13 are the 9 characters in front of the filling and the 4 behind it. With a header of 50
    // that leaves 1937 times 'A'. The buffer has 100 bytes to spare, so the refusal can come only
    // from the type's limit.
    mt999 += "{4:\r\n:79:" + std::string(2000 - mt999.size() - 13, 'A') + "\r\n-}";
    ASSERT_EQ(mt999.size(), 2000u);
    Buffer full = buffer(mt999, 100);
    EXPECT_EQ(checksum(full, 0), QRX_AUTH_TOO_LONG);
}

TEST_F(Trailers, MessagesShorterThanTheirHeadersAreRefusedWithoutReadingPastThem) {
    struct Case {
        std::string message;
        std::size_t n;
    };
    const std::string in = kHeaderIn + kTextIn;
    // The cuts fall inside block 1 (1 and 5), behind "{2:" (32), behind the direction letter (33),
    // before the last character of the receiver's address (47) and inside the output message's
    // type (35).
    for (const Case& c : {Case{in, 1}, Case{in, 5}, Case{in, 32}, Case{in, 33}, Case{in, 47}, Case{kOut, 35}}) {
        const std::size_t n = c.n;
        // Exactly n characters in a buffer of n: AddressSanitizer sees any read past it.
        std::vector<char> exact(c.message.begin(), c.message.begin() + static_cast<long>(n));
        uint32_t length = static_cast<uint32_t>(n);
        EXPECT_EQ(QRXChecksum(static_cast<uint32_t>(n), &length, exact.data(), 1), QRX_CSUM_MALFORMED) << n;
        EXPECT_EQ(length, n);
        // Option 0 asks for 32 bytes of room. Giving exactly that makes the missing header the
        // reason for the refusal, not a short buffer.
        std::vector<char> room(n + 32);
        std::copy(exact.begin(), exact.end(), room.begin());
        unsigned short l16 = static_cast<unsigned short>(n);
        char explanation[QRX_AUTH_EXPLANATION_SIZE];
        EXPECT_EQ(QRXAuthenticate(static_cast<unsigned short>(room.size()), &l16, room.data(), 0, explanation),
                  QRX_AUTH_NO_FIN_HEADER)
            << n;
    }
    EXPECT_EQ(authentication.calls, 0);
}

TEST_F(Trailers, BeforeAttachBothCallsGiveOneOrFive) {
    const std::string m = kHeaderIn + kTextIn;
    char explanation[QRX_AUTH_EXPLANATION_SIZE];
    // With the queues closed the answer is 1, whatever the attach state; with them open but no
    // attach it is 5. Only the first prints the line, once for each of the two calls.
    for (int32_t up : {0, 1}) {
        sessionDouble.up = up;
        sessionDouble.attached = 0;
        Buffer b = buffer(m, 100);
        unsigned short l16 = static_cast<unsigned short>(b.length);
        testing::internal::CaptureStdout();
        EXPECT_EQ(checksum(b, 0), up ? 5 : 1);
        EXPECT_EQ(QRXAuthenticate(static_cast<unsigned short>(b.size), &l16, b.bytes.data(), 0, explanation),
                  up ? 5 : 1);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed, up ? "" : "\nZIBOL Instance not started, rc = 1\n\nZIBOL Instance not started, rc = 1\n");
        EXPECT_EQ(b.text(), m);
    }
    EXPECT_EQ(authentication.calls, 0);
}

TEST_F(Trailers, AuthenticateNeedsRoomForItsTrailersAndAnOptionOfZeroOrOne) {
    const std::string m = kHeaderIn + kTextIn;
    char explanation[QRX_AUTH_EXPLANATION_SIZE];
    struct Case {
        unsigned short option;
        unsigned room;
        unsigned short code;
    };
    // Option 1 needs 18 bytes behind the message and option 0 needs 32; each is tried at its limit
    // and one below.
    for (const Case& c : {Case{1, 18, 0}, Case{1, 17, QRX_AUTH_SHORT_BUFFER}, Case{0, 32, 0},
                          Case{0, 31, QRX_AUTH_SHORT_BUFFER}, Case{2, 100, QRX_AUTH_BAD_OPTION}}) {
        Buffer b = buffer(m, c.room);
        unsigned short l16 = static_cast<unsigned short>(b.length);
        EXPECT_EQ(QRXAuthenticate(static_cast<unsigned short>(b.size), &l16, b.bytes.data(), c.option, explanation),
                  c.code)
            << c.option << " " << c.room;
    }
    // Only the two accepted cases reach the library; the refusals come before the call.
    EXPECT_EQ(authentication.calls, 2);
    unsigned short l16 = QRX_AUTH_MAX_MESSAGE + 1;
    std::vector<char> big(l16 + 40, 'x');
    EXPECT_EQ(QRXAuthenticate(static_cast<unsigned short>(big.size()), &l16, big.data(), 0, explanation),
              QRX_AUTH_TOO_LONG);
}

TEST_F(Trailers, TheResultPairsOfTheAuthenticationMapToTheCodes) {
    struct Case {
        int16_t result, reason;
        unsigned short code;
    };
    // Result and reason count together: reason 4 gives 1004 with result 4 but 1007 with result 8.
    // Reason 9 gives 1009 even with result 0, and pairs without a code of their own fall to 1007.
    const Case cases[] = {{0, 0, 0},    {0, 9, 1009}, {4, 4, 1004}, {4, 5, 1005}, {4, 9, 1009}, {8, 1, 1001},
                          {8, 2, 1002}, {8, 3, 1003}, {8, 7, 1007}, {8, 8, 1008}, {8, 9, 1009}, {8, 4, 1007},
                          {4, 1, 1007}, {0, 3, 1007}, {12, 0, 1007}, {8, 10, 1007}};
    const std::string m = kHeaderIn + kTextIn;
    for (const Case& c : cases) {
        authentication.result = c.result;
        authentication.reason = c.reason;
        authentication.append = "{5:{MAC:12345678}}";
        Buffer b = buffer(m, 40);
        unsigned short l16 = static_cast<unsigned short>(b.length);
        char explanation[QRX_AUTH_EXPLANATION_SIZE];
        EXPECT_EQ(QRXAuthenticate(static_cast<unsigned short>(b.size), &l16, b.bytes.data(), 0, explanation), c.code)
            << c.result << "/" << c.reason;
        // The message changes only with success.
        if (c.code == 0) {
            EXPECT_EQ(std::string(b.bytes.data(), l16), m + "{5:{MAC:12345678}}");
        } else {
            EXPECT_EQ(l16, m.size());
            EXPECT_EQ(b.text(), m);
        }
    }
    EXPECT_EQ(authentication.mode, 0);
    Buffer b = buffer(m, 40);
    unsigned short l16 = static_cast<unsigned short>(b.length);
    char explanation[QRX_AUTH_EXPLANATION_SIZE];
    // The result pair left from the last case makes this call fail, which does not matter, as the
    // double notes the mode on entry.
    QRXAuthenticate(static_cast<unsigned short>(b.size), &l16, b.bytes.data(), 1, explanation);
    EXPECT_EQ(authentication.mode, 2) << "option 1 authenticates in mode 2";
}

TEST_F(Trailers, TheExplanationAreaReceivesAtMost256Characters) {
    const std::string m = kHeaderIn + kTextIn;
    authentication.result = 8;
    authentication.reason = 3;
    authentication.explanation = std::string(2047, 'x');
    Buffer b = buffer(m, 40);
    unsigned short l16 = static_cast<unsigned short>(b.length);
    // The 8 bytes behind the area show a write past its end.
    char area[QRX_AUTH_EXPLANATION_SIZE + 8];
    std::memset(area, '#', sizeof area);
    EXPECT_EQ(QRXAuthenticate(static_cast<unsigned short>(b.size), &l16, b.bytes.data(), 0, area), 1003);
    // A full area holds no terminating zero, so a caller may not read it as a C string without a
    // bound.
    EXPECT_EQ(std::string(area, QRX_AUTH_EXPLANATION_SIZE), std::string(QRX_AUTH_EXPLANATION_SIZE, 'x'));
    EXPECT_EQ(std::string(area + QRX_AUTH_EXPLANATION_SIZE, 8), "########");

    authentication.explanation = "no usable key";
    std::memset(area, '#', sizeof area);
    QRXAuthenticate(static_cast<unsigned short>(b.size), &l16, b.bytes.data(), 0, area);
    // The area was filled with '#' and the double copies no zero, so the terminator found here was
    // written by QRXAuthenticate.
    EXPECT_STREQ(area, "no usable key");
}

}  // namespace
