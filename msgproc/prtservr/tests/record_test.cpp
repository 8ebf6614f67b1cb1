// The print record of one message as the print server writes it, the number
// it recovers from the end of a print file, and the user-log text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "autpserver.h"
#include "msgfrmts/msgfields.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace {

using zibol::test::slurp;

class PrintRecord : public zibol::test::InstanceTest {
protected:
    // What the line writer makes of text.
    std::string lines(const std::string& text, bool stamped, unsigned long number) {
        const std::string path = inst.root() + "/lines";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_TRUE(AutpWriteLines(f, text.data(), static_cast<long>(text.size()), stamped, number));
        std::fclose(f);
        return slurp(path);
    }
    std::string file(const std::string& content) {
        const std::string path = inst.root() + "/autoprt.001";
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // A whole record as the server writes it.
    std::string record(const char* queue, unsigned long number, const std::string& text, uint16_t separator,
                       bool stamped = false) {
        return AutpHeaderLine(queue, number) + lines(text, stamped, number) + AutpSeparator(separator);
    }
};

const std::string kEnd1 = "------------------------>   End of Message   <---------------------#000001---\r\n";

TEST_F(PrintRecord, HeaderLinesEndLineAndSeparators) {
    EXPECT_EQ(AutpHeaderLine("Q1", 1), std::string(48, ' ') + "*** Q1: #000001 ***\r\n");
    EXPECT_EQ(AutpHeaderLine("SWIN", 1000000), std::string(48, ' ') + "*** SWIN: #1000000 ***\r\n");
    EXPECT_EQ(AutpEndLine(1), kEnd1);
    EXPECT_EQ(AutpEndLine(42), "------------------------>   End of Message   <---------------------#000042---\r\n");
    // Beyond six digits the end line starts again at 1.
    EXPECT_EQ(AutpEndLine(1000000), kEnd1);
    EXPECT_EQ(AutpSeparator(0), "\r\n\r\n");
    EXPECT_EQ(AutpSeparator(1), "\f");
    EXPECT_EQ(AutpSeparator(2), "     " + std::string(60, '.') + " \r\n\r\n");
    EXPECT_EQ(AutpSeparator(3), "");
}

TEST_F(PrintRecord, TheLineWriterDropsEmptyLinesCutsAt78AndShowsZeroBytesAsDots) {
    struct Case {
        std::string text, printed;
    } const cases[] = {
        {"a\r\n\r\nb", "a\r\nb\r\n"},
        {"\r\nfirst", "\r\nfirst\r\n"},
        {std::string("x\0y", 3), "x.y\r\n"},
        {std::string(80, 'L'), std::string(78, 'L') + "\r\n" + "LL\r\n"},
        {"tab\there\n", "tab\there\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(lines(c.text, false, 1), c.printed + kEnd1) << c.text;
    // An empty unformatted text prints nothing, not even the end line.
    EXPECT_EQ(lines("", false, 1), "");
}

TEST_F(PrintRecord, ALengthOfZeroPrintsTheTextUpToItsTerminatingZero) {
    const std::string path = inst.root() + "/lines";
    const char text[] = "unformatted\r\nwithout its length\0after the end";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(AutpWriteLines(f, text, 0, false, 7));
    std::fclose(f);
    // The length was not given: no end line follows the text.
    EXPECT_EQ(slurp(path), "unformatted\r\nwithout its length\r\n");
    f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(AutpWriteLines(f, "formatted text of twenty", 0, true, 7));
    std::fclose(f);
    EXPECT_EQ(slurp(path), "formatted text#000007---\r\n");
}

TEST_F(PrintRecord, AFormattedTextCarriesTheStampInItsLastTenCharacters) {
    EXPECT_EQ(lines("formatted line one\r\nline two ends here", true, 3),
              "formatted line one\r\nline two#000003---\r\n");
    EXPECT_EQ(lines("0123456789", true, 12), "#000012---\r\n");
    // Too short for the stamp: the end line follows instead, and nothing before
    // the text is touched.
    EXPECT_EQ(lines("short", true, 7),
              "short\r\n------------------------>   End of Message   <---------------------#000007---\r\n");
    EXPECT_EQ(lines("123456789", true, 7).substr(0, 11), "123456789\r\n");
}

TEST_F(PrintRecord, TheLastNumberComesFromEachOfTheFourEndings) {
    const std::string text = "a message\r\n";
    for (uint16_t kind : {0, 1, 2, 3}) {
        const std::string content = record("Q1", 40, text, kind) + record("Q1", 41, text, kind);
        EXPECT_EQ(AutpLastMessageNumber(file(content).c_str()), 41u) << "separator " << kind;
        // A formatted record ends the same way.
        const std::string stamped = record("Q1", 41, "{1:F01...}formatted text", kind, true);
        EXPECT_EQ(AutpLastMessageNumber(file(stamped).c_str()), 41u) << "stamped, separator " << kind;
    }
    EXPECT_EQ(AutpLastMessageNumber(file("a foreign tail\r\n").c_str()), 0u);
    EXPECT_EQ(AutpLastMessageNumber(file("\r\n\r\n").c_str()), 0u);
    EXPECT_EQ(AutpLastMessageNumber(file("").c_str()), 0u);
    EXPECT_EQ(AutpLastMessageNumber((inst.root() + "/missing").c_str()), 0u);
    // An ending of the right form without the number restarts at 0.
    EXPECT_EQ(AutpLastMessageNumber(file(std::string(20, 'x') + "---\r\n").c_str()), 0u);
}

TEST_F(PrintRecord, TheUserLogTextNamesMessageAddressTypeDestinationAndQueue) {
    static QMGTBUF b;
    std::memset(&b, 0, sizeof b);
    std::memcpy(b.mrn, "ZIBOLXXX00000007", 16);
    int32_t parsed = -1;
    EXPECT_EQ(AutpUserLogText(&b, QRX_MSG_OTHER, "Sent to file autoprt.001", "Q1", &parsed),
              "ZIBOLXXX00000007" + std::string(14, ' ') + " Sent to file autoprt.001 from queue Q1");
    EXPECT_EQ(parsed, 0);

    const std::string mt103 = "{1:F01BANKDEFFAXXX0000000000}{2:I103BANKUS33XXXXN}{4:\r\n:20:REF1\r\n-}";
    b.netw = 2;
    b.length = static_cast<uint16_t>(mt103.size());
    std::memcpy(b.text, mt103.data(), mt103.size());
    const std::string text = AutpUserLogText(&b, QRX_MSG_SWIFT_USER, "Sent to print manager queue \\\\srv\\p1",
                                             "SWOUT", &parsed);
    EXPECT_EQ(parsed, 0);
    // The logical terminal letter of the receiver is left out.
    EXPECT_EQ(text, "ZIBOLXXX00000007BANKUS33XXX103 Sent to print manager queue \\\\srv\\p1 from queue SWOUT");
    const std::string longQueue(300, 'Q');
    EXPECT_EQ(AutpUserLogText(&b, QRX_MSG_SWIFT_USER, "Sent", longQueue.c_str(), &parsed).size(), 240u);
}

}  // namespace
