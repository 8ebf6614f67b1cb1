// The dump file's lines: the header and hexadecimal lines with their padding,
// the folding of repeated lines, the limit of 10000 bytes, the title, version
// and null-data lines, and where the file may be written.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "memdumpr/memdumpr.h"
#include "osfacet/kernelobj.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace {

using zibol::test::slurp;

// The lines of a file without their CR LF (every line must end with CR LF).
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        // Stopping here matters: npos + 2 would wrap round to 1 and the loop would start again
        // near the front of the text.
        if (end == std::string::npos) {
            ADD_FAILURE() << "a line without CR LF at offset " << pos;
            break;
        }
        // Two CR LF in a row give an empty string, so the tests can count blank lines; the CR LF
        // at the very end adds no further element.
        out.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return out;
}

// Matches the 32 characters of linePrefix: 1 blank, 20 of date and time, 2 blanks, 7 for the
// padded word, 2 blanks. Hence the substr(0, 32) and substr(32) below; only the shape of the time
// is checked, not its value.
const std::regex kPrefix(R"( \d\d-\d\d-\d{4}  \d\d:\d\d:\d\d   ZIBOL   )");

class DumpFileTest : public zibol::test::InstanceTest {
protected:
    std::string dumpFile() const { return inst.logDir() + "/QRXTRACE.DMP"; }
    std::vector<std::string> dumped() const { return lines(slurp(dumpFile())); }
};

}  // namespace

TEST_F(DumpFileTest, TwentyBytesGiveAFullAndAPartialLineBothPaddedToFiftyBeforeTheStar) {
    const char data[] = "0123456789ABCDEFGHIJ";
    ASSERT_EQ(Dump(DumpFile, 20, data, "twenty bytes"), 0);
    auto l = dumped();
    // Header, two dump lines and the blank line that ends a dump. The array holds 21 bytes, but
    // its terminating NUL lies outside the length given.
    ASSERT_EQ(l.size(), 4u);
    ASSERT_GT(l[0].size(), 32u);
    EXPECT_TRUE(std::regex_match(l[0].substr(0, 32), kPrefix)) << l[0];
    // Two blanks follow the colon because lengthField puts one of its own before a four-digit
    // length.
    EXPECT_EQ(l[0].substr(32), "  Length:  0020  twenty bytes");
    EXPECT_EQ(l[1], "00000 00000  30313233 34353637 38394142 43444546  *0123456789ABCDEF*");
    // The offset stands in decimal and in hexadecimal, 16 being 10 hex. The 13 characters of
    // offsets, 8 digits and one group blank make 22, so 28 blanks are added to reach 50; a full
    // line has 49 and gets one.
    EXPECT_EQ(l[2], "00016 00010  4748494A                             *GHIJ*");
    EXPECT_EQ(l[1].find('*'), 50u);
    EXPECT_EQ(l[2].find('*'), 50u);
    EXPECT_EQ(l[3], "");
}

TEST_F(DumpFileTest, RepeatedLinesAreFoldedIntoANoteAndTheLastIsShownAgainAtTheEnd) {
    std::vector<unsigned char> zeros(64, 0);
    ASSERT_EQ(Dump(DumpFile, 64, zeros.data(), "zeros"), 0);
    auto l = dumped();
    // Of the four rows the first is printed and three are folded; the last of them follows the
    // note, so header, row, note, row and blank line make five. Its offset 48 shows how far the
    // data went.
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(l[1], "00000 00000  00000000 00000000 00000000 00000000  *................*");
    EXPECT_EQ(l[2], "  *** The previous line repeated 3 times ***");
    EXPECT_EQ(l[3], "00048 00030  00000000 00000000 00000000 00000000  *................*");
    EXPECT_EQ(l[4], "");
}

TEST_F(DumpFileTest, ARepeatNoteComesBeforeTheNextDifferentLine) {
    // Two equal rows of FF, then a row of 15 letters and 1F, the highest of the control values
    // that are shown as a dot.
    std::vector<unsigned char> data(48, 0xFF);
    for (int i = 32; i < 48; ++i) data[i] = 'A';
    data[47] = 0x1F;
    ASSERT_EQ(Dump(DumpFile, 48, data.data(), "mixed"), 0);
    auto l = dumped();
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(l[1], "00000 00000  FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF  *................*");
    // The row at offset 16 is counted but not printed again; that happens only when a run of
    // repeats reaches the end of the data.
    EXPECT_EQ(l[2], "  *** The previous line repeated 1 times ***");
    EXPECT_EQ(l[3], "00032 00020  41414141 41414141 41414141 4141411F  *AAAAAAAAAAAAAAA.*");
}

TEST_F(DumpFileTest, MoreThanTenThousandBytesAreCutWithTheLimitNote) {
    std::vector<unsigned char> data(12000);
    // The values step on from byte to byte, so neighbouring rows differ and none is folded: 10000
    // / 16 gives exactly 625 rows.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i);
    ASSERT_EQ(Dump(DumpFile, 12000, data.data(), "big"), 0);
    auto l = dumped();
    ASSERT_EQ(l.size(), 1u + 625u + 3u);
    // The header gives the length asked for, not the 10000 bytes shown; with five digits it has no
    // extra blank.
    EXPECT_EQ(l[0].substr(32), "  Length: 12000  big");
    EXPECT_EQ(l[625].substr(0, 13), "09984 02700  ");  // the last of the 10000 bytes
    EXPECT_EQ(l[626], "");
    EXPECT_EQ(l[627], "*** DUMP LIMIT reached - DUMP truncated ***");
    EXPECT_EQ(l[628], "");
}

TEST_F(DumpFileTest, TitleVersionAndNullDataLines) {
    ASSERT_EQ(Dump(DumpFile, -1, nullptr, "a title of more than thirty-four characters"), 0);
    ASSERT_EQ(Dump(DumpFile, -2, nullptr, "a version title longer than 26"), 0);
    ASSERT_EQ(Dump(DumpFile, 16, nullptr, "no data at all, twenty+"), 0);
    auto l = dumped();
    // Title and blank line, then blank, version and blank line, then null-data and blank line: 2 +
    // 3 + 2. Each kind cuts its text at its own width: 34, 26 and 20 characters.
    ASSERT_EQ(l.size(), 7u);
    EXPECT_TRUE(std::regex_match(l[0].substr(0, 32), kPrefix)) << l[0];
    EXPECT_EQ(l[0].substr(32), "  Trace info:  a title of more than thirty-four c");
    EXPECT_EQ(l[1], "");
    EXPECT_EQ(l[2], "");
    // The day may begin with a blank, as __DATE__ pads days below 10 that way.
    EXPECT_TRUE(std::regex_match(l[3], std::regex(R"(_MEMDUMPR\.CPP__R1\.0__[A-Z][a-z]{2} [ \d]\d \d{4}__)"
                                                  R"(\d\d:\d\d:\d\d__ ZIBOL ___a version title longer tha)")))
        << l[3];
    EXPECT_EQ(l[4], "");
    EXPECT_EQ(l[5].substr(32), "0000:0000  0016  ! NULL !  no data at all, twen");
    EXPECT_EQ(l[6], "");
}

TEST_F(DumpFileTest, DumpsGoOnlyIntoTheLogDirectoryAsGroupReadableFiles) {
    // This mask takes nothing from 0640; one that removed group read would make the mode check at
    // the end fail.
    umask(007);  // as every process of an instance runs
    const char data[] = "x";
    ASSERT_EQ(Dump("C:\\QRXTRACE.DMP", 1, data, "drive"), 0);
    ASSERT_EQ(Dump("../../outside.dmp", 1, data, "escape"), 0);
    ASSERT_EQ(Dump("/tmp/elsewhere/cardrdr.dmp", 1, data, "absolute"), 0);
    EXPECT_NE(slurp(dumpFile()).find("drive"), std::string::npos);
    EXPECT_NE(slurp(inst.logDir() + "/outside.dmp").find("escape"), std::string::npos);
    EXPECT_NE(slurp(inst.logDir() + "/cardrdr.dmp").find("absolute"), std::string::npos);
    EXPECT_FALSE(std::ifstream(inst.root() + "/outside.dmp").good());
    struct stat st {};
    ASSERT_EQ(stat(dumpFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(DumpFileTest, ASymbolicLinkIsNotFollowedAndTheFailureIsNoted) {
    std::string target = inst.root() + "/target";
    { std::ofstream(target) << "keep"; }
    // The link has to be there before the first dump, so that the open with O_NOFOLLOW meets it
    // and fails.
    ASSERT_EQ(symlink(target.c_str(), dumpFile().c_str()), 0);
    const char data[] = "secret";
    EXPECT_EQ(Dump(DumpFile, 6, data, "linked"), 0);  // the note itself was written
    EXPECT_EQ(slurp(target), "keep");
    // A failed open has the plain code 200000 without an errno. Comparing the whole file also
    // shows that no semaphore step left a note before it.
    EXPECT_EQ(slurp(inst.logDir() + "/MEMDUMPR.LOG"),
              "\r\n Error in dump 'linked'     Returncode = 200000\r\n");
}

TEST_F(DumpFileTest, ANoteThatCannotBeWrittenGives99) {
    ASSERT_EQ(mkdir((inst.logDir() + "/MEMDUMPR.LOG").c_str(), 0700), 0);  // cannot be opened as a file
    // Both names must be blocked: if the dump itself succeeded, no note would be tried and the
    // result would be 0.
    ASSERT_EQ(mkdir((inst.logDir() + "/QRXTRACE.DMP").c_str(), 0700), 0);
    const char data[] = "x";
    EXPECT_EQ(Dump(DumpFile, 1, data, "nowhere"), 99);
}

// The ten seconds of the semaphore wait last kSemaWaitMs here
// (QRX_MEMDUMPR_SEMA_WAIT_MS), set before the process's first dump.
constexpr long kSemaWaitMs = 1000;
// Initialised before main runs, because semaWaitMs keeps the first value it reads for the life of
// the process; setting it inside the test would be too late after an earlier dump.
const bool semaWaitSet = setenv("QRX_MEMDUMPR_SEMA_WAIT_MS", std::to_string(kSemaWaitMs).c_str(), 1) == 0;

TEST_F(DumpFileTest, ADumpIsWrittenWhenTheSemaphoreIsNotHadWithinTenSeconds) {
    ASSERT_TRUE(semaWaitSet);
    QRXOSResourceSema holder;
    ASSERT_EQ(holder.createLocal("MEMDUMPR"), 0);
    // Holding the semaphore under the same name lets Dump open it but makes its request run out of
    // time.
    ASSERT_EQ(holder.request(0), 0);
    const char data[] = "late";
    long long start = zibol::test::nowMs();
    EXPECT_EQ(Dump(DumpFile, 4, data, "held"), 0);
    long long took = zibol::test::nowMs() - start;
    EXPECT_GE(took, kSemaWaitMs * 95 / 100);
    EXPECT_LT(took, kSemaWaitMs + 20000);
    EXPECT_NE(slurp(dumpFile()).find("  Length:  0004  held"), std::string::npos);
    // The timeout is noted with the code of the request, while Dump still returns 0 because both
    // the note and the entry were written.
    EXPECT_EQ(slurp(inst.logDir() + "/MEMDUMPR.LOG"),
              "\r\n RequestResourceSem, Returncode = 121     'held'\r\n");
    holder.clear();
}
