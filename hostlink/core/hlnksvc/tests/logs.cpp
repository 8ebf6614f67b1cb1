// The program trace and diagnosis log entries of the host link from their
// catalogue texts: a missing text writes nothing, an over-long one is refused,
// and only the AS processes write their component and intervention mark.
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "hlnksvc/hlnksvc.h"
#include "loglibry/loglibry.h"
#include "testsupport/instance.h"

namespace {

// Runs the log writers of the host link and checks both what they return and what they leave
// behind: pLoggingBuf, the last message kept by QRXLogGetLastMsg, and the diagnosis file.
// ProgramName is shared by the whole process, so each test sets it before the first write and the
// second empties it again at its end. That test finds its records through line(), which locates a
// text in the file and hands back the head line above it.
class HostLinkLogs : public zibol::test::InstanceTest {
protected:
    std::string diagnosis() const {
        std::ifstream in(inst.logDir() + "/Logs/Base/qrxdiag.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The head line of the diagnosis record whose text holds text.
    std::string line(const std::string& text) const {
        // A record is a head line followed by a text line. With "a\nHEAD\r\nx HLQUEUE0" the text
        // is at 10, the newline before it at 7 and the one before that at 1, so characters 2 to 6
        // are taken and stripped to "HEAD".
        const std::string all = diagnosis();
        const size_t at = all.find(text);
        if (at == std::string::npos) return "";
        const size_t textLine = all.rfind('\n', at);
        // Position 0 has to be caught here: textLine - 1 would wrap round and the next rfind would
        // search the whole file.
        if (textLine == std::string::npos || textLine == 0) return "";
        const size_t head = all.rfind('\n', textLine - 1);
        const size_t begin = head == std::string::npos ? 0 : head + 1;
        std::string l = all.substr(begin, textLine - begin);
        while (!l.empty() && (l.back() == '\r' || l.back() == ' ')) l.pop_back();
        // With carriage return and blanks gone, the mark and the kind are the last two characters,
        // which the caller's check relies on.
        return l;
    }
};

TEST_F(HostLinkLogs, ProgramTraceFromTheSecondCatalogue) {
    ProgramName[0] = '\0';
    ASSERT_EQ(WritePlog(1, "AttachACT", 8050, 8, "OsGetNamedSharedMem(), rc=-1"), 0);
    EXPECT_STREQ(QRXLogGetLastMsg(2), "QRX8050E: OsGetNamedSharedMem(), rc=-1");
    EXPECT_STREQ(pLoggingBuf, "QRX8050E: OsGetNamedSharedMem(), rc=-1");
    // A number the catalogue lacks: nothing written.
    EXPECT_EQ(WritePlog(1, "AttachACT", 8999, 8, "not written"), 4);
    EXPECT_STREQ(QRXLogGetLastMsg(2), "QRX8050E: OsGetNamedSharedMem(), rc=-1");
    EXPECT_EQ(WritePlogf(4, "CreateOpenSem", 8001, 0, "OsCreateResourceSem(); SemName=%s, rc=%ld", "x", 0L), 0);

    char* text = nullptr;
    EXPECT_EQ(GetLogMessage('P', 8050, &text, "from the second"), 0);
    EXPECT_STREQ(text, "QRX8050E: from the second");
    // Even on failure text points to something printable, naming the number that was asked for.
    EXPECT_EQ(GetLogMessage('E', 8999, &text), 4);
    EXPECT_STREQ(text, "unable to retrieve message 8999");
    const std::string huge(1200, 'x');
    EXPECT_EQ(GetLogMessage('E', 8050, &text, huge.c_str()), 4);
    EXPECT_STREQ(text, "ERROR msgtxt to long ");
}

TEST_F(HostLinkLogs, DiagnosisComponentAndMarkOnlyForTheAsProcesses) {
    struct Row {
        const char* program;
        char mark;
        const char* component;
        char writtenMark;
    };
    const Row rows[] = {
        {"hltcin", 'R', "     ", '.'},
        {"", 'R', "     ", '.'},
        {"hlsend", 'R', "ZLINK", 'R'},
        {"hlqsrver", 'R', "ZLINK", 'R'},
        {"ozwasi", 0, "     ", '.'},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.program);
        std::strcpy(ProgramName, r.program);
        // The file grows with every row and find() stops at the first hit, so each row needs a
        // queue name of its own, HLQUEUE0 to HLQUEUE4.
        const std::string queue = "HLQUEUE" + std::to_string(n++);
        ASSERT_EQ(WriteDlog("CheckQueue", 8650, r.mark, 'E', queue.c_str()), 0);
        const std::string l = line(queue);
        ASSERT_FALSE(l.empty()) << diagnosis();
        EXPECT_NE(l.find(std::string(r.component)), std::string::npos) << l;
        // Five blanks can turn up anywhere in a head line, so the rows without a component are
        // really decided here: ZLINK must be absent.
        EXPECT_EQ(l.find("ZLINK") != std::string::npos, std::strcmp(r.component, "ZLINK") == 0) << l;
        EXPECT_EQ(l.substr(l.size() - 2), std::string(1, r.writtenMark) + "E") << l;
    }
    // Over 450 characters: refused, nothing written.
    std::strcpy(ProgramName, "hlsend");
    const std::string big = "Q" + std::string(460, 'y');
    EXPECT_EQ(WriteDlog("CheckQueue", 8650, 'R', 'E', big.c_str()), 4);
    EXPECT_STREQ(pLoggingBuf, "ERROR msgtxt to long ");
    EXPECT_EQ(diagnosis().find(std::string(460, 'y')), std::string::npos);
    EXPECT_EQ(WriteDlog("CheckQueue", 8999, 'R', 'E'), 4);
    ProgramName[0] = '\0';
}

}  // namespace
