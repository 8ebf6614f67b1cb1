// The trace file merger run as a program on the trace files of a test
// instance: the order of the merged records, the copy of a record by its
// length field on CR LF files (records written by the logging library), the
// handling of damaged files, and the appending of each run.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

using namespace std::chrono_literals;

namespace {

// The position in this array is the tie-break between equal records, because the merger gives them
// to the earlier slot. The entries have to match kTraceFiles of the merger one for one. Two loops
// below run over the literal 7, so a new trace file has to be added there as well.
const char* const kOrder[] = {"Base/qrxbase.trc",     "API/qrxapi.trc",       "QMGT/qrxqmgt.trc",
                              "SWIFTLink/qrxswift.trc", "ZBLLink/qrxzlink.trc", "Custom/qrxcust.trc",
                              "ExpImp/qrxexpim.trc"};

using zibol::test::slurp;

// Right-aligns the text in the field. Text that is too long keeps its first characters: "abcdef"
// at width 3 gives "abc".
std::string padLeft(const std::string& text, size_t width) {
    return text.size() >= width ? text.substr(0, width) : std::string(width - text.size(), ' ') + text;
}
// Left-aligns the text in the field. Text that is too long keeps its last characters, the opposite
// of padLeft: "abcdef" at width 3 gives "def".
std::string padRight(const std::string& text, size_t width) {
    return text.size() >= width ? text.substr(text.size() - width) : text + std::string(width - text.size(), ' ');
}

// A trace record as the logging library writes it: CR LF line ends, the length
// field 152 plus the text counted with one byte per line end.
std::string traceRecord(int counter, const std::string& date, const std::string& time, const std::string& text) {
    // The columns have to stay where the merger reads them: counter at bytes 1 to 5, "]" at 6,
    // length from 8, date from 14, time at 24 to 31. The merger reads the length and date fields a
    // little wider than the digits, and the blanks after them end the number.
    std::string line1 = "[" + padLeft(std::to_string(counter), 5) + "]*" + padRight(std::to_string(152 + text.size()), 5) +
                        " " + date + "  " + time + " " + padLeft("4711", 10) + " " + padRight("tester", 15) + " " +
                        padLeft("0", 5) + " " + padLeft("0", 7) + " \n";
    // The fixed part adds up to the 152 of the length field: 75 bytes in the first line, 73 in
    // this one and 4 in the trailer, each line end counted as one byte. Changing a column width
    // changes that sum.
    std::string line2 = padRight("function", 25) + " " + padRight("called", 25) + " " + padRight("file.cpp", 12) +
                        " " + padLeft("1", 6) + " \n";
    std::string memory = line1 + line2 + text + "  \n\n";
    std::string disk;
    // Text without line breaks gains exactly four CRs here, which are the 4 bytes the merger adds
    // to the length field. The text "b2" gives a length of 154 and 158 bytes on disk.
    for (char c : memory) {
        if (c == '\n') disk += '\r';
        disk += c;
    }
    return disk;
}

// The status stays -1 when the program did not exit by itself within the wait. An exit status lies
// between 0 and 255, so -1 cannot be mistaken for one; a merger that returns -1 shows up as 255.
struct MergeRun {
    int status = -1;
    std::string output;
};

class TraceMerge : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        work = inst.dataDir() + "/work";
        ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
        ASSERT_EQ(chdir(work.c_str()), 0);  // the merge goes to the current directory
    }
    // Makes the directories on the way, outer one first because mkdir creates a single level. The
    // results are ignored: on the second call for a component both directories exist already.
    std::string traceFile(const std::string& name) {
        std::string path = inst.logDir() + "/Traces/" + name;
        std::string dir = path.substr(0, path.rfind('/'));
        mkdir((inst.logDir() + "/Traces").c_str(), 0770);
        mkdir(dir.c_str(), 0770);
        return path;
    }
    // Adds to the end of the file, so the order of the calls is the order of the records in it.
    // Binary mode keeps the CR LF bytes as given, and the temporary stream is closed at the end of
    // the statement, before a merge can start.
    void append(const std::string& name, const std::string& bytes) {
        std::ofstream(traceFile(name), std::ios::binary | std::ios::app) << bytes;
    }
    // The default path is worked out at each call and needs QRX_PATH to be set, since a
    // std::string cannot be built from a null pointer.
    MergeRun merge(const std::string& program = std::string(getenv("QRX_PATH")) + "/bin/trcjoinr") {
        zibol::test::Child child(program, {});
        MergeRun run;
        int status = 0;
        if (child.wait(60s, &status) && WIFEXITED(status)) run.status = WEXITSTATUS(status);
        run.output = child.output();
        return run;
    }
    std::string merged() { return slurp(work + "/qrxplog.log"); }

    std::string work;
};

// Records of a file as the library wrote them: each begins with "[" at a line
// start and runs to the next such line.
std::vector<std::string> splitRecords(const std::string& file) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < file.size()) {
        // The cut falls between the line end and the "[", so the CR LF stays with the record
        // before it: "[a\r\n[b" is found at 2, cut at 4 and gives "[a\r\n" and "[b". A text line
        // that starts with "[" would be taken for a new record.
        size_t next = file.find("\r\n[", pos);
        size_t end = next == std::string::npos ? file.size() : next + 2;
        out.push_back(file.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

}  // namespace

TEST_F(TraceMerge, RecordsOfTheSameSecondComeOutInTheOrderOfTheirCounters) {
    // The counters interleave between the two files, and Base is the earlier slot. If the counter
    // were not compared, both Base records would come out before the first API record.
    append("Base/qrxbase.trc", traceRecord(2, "20240301", "12:00:00", "b2") + traceRecord(4, "20240301", "12:00:00", "b4"));
    append("API/qrxapi.trc", traceRecord(1, "20240301", "12:00:00", "a1") + traceRecord(3, "20240301", "12:00:00", "a3"));
    MergeRun run = merge();
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(merged(), traceRecord(1, "20240301", "12:00:00", "a1") + traceRecord(2, "20240301", "12:00:00", "b2") +
                            traceRecord(3, "20240301", "12:00:00", "a3") + traceRecord(4, "20240301", "12:00:00", "b4"));
}

TEST_F(TraceMerge, DateComesBeforeTimeAndTimeBeforeTheCounter) {
    append("Base/qrxbase.trc", traceRecord(1, "20240302", "00:00:00", "next day") +
                                   traceRecord(2, "20240302", "00:00:01", "a second later"));
    // The first record here has the larger time (235959 against 0) and the larger counter, yet
    // goes first by its date. In the last pair date and time are equal, and counter 2 goes before
    // 9.
    append("QMGT/qrxqmgt.trc", traceRecord(9, "20240301", "23:59:59", "day before") +
                                   traceRecord(9, "20240302", "00:00:01", "same second, higher counter"));
    MergeRun run = merge();
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(merged(), traceRecord(9, "20240301", "23:59:59", "day before") +
                            traceRecord(1, "20240302", "00:00:00", "next day") +
                            traceRecord(2, "20240302", "00:00:01", "a second later") +
                            traceRecord(9, "20240302", "00:00:01", "same second, higher counter"));
}

TEST_F(TraceMerge, EqualRecordsComeOutInTheFileOrderAndTheRoutingTraceIsLeftOut) {
    std::string expected;
    // Written in reverse, so that only the file order can put them right.
    for (int i = 6; i >= 0; --i) append(kOrder[i], traceRecord(7, "20240301", "12:00:00", kOrder[i]));
    // Date, time and counter are the same in all seven records, so nothing but the slot order is
    // left to decide. The text is the file name, which makes a swapped pair visible.
    for (int i = 0; i < 7; ++i) expected += traceRecord(7, "20240301", "12:00:00", kOrder[i]);
    // Dated long before the others, this record would head the merge if the file were read.
    append("Routing/qrxroute.trc", traceRecord(1, "20000101", "00:00:00", "routing"));
    MergeRun run = merge();
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(merged(), expected);
    std::string out = run.output;
    size_t at = 0;
    for (const char* name : kOrder) {
        // Each search starts at the previous hit, so the messages have to appear in file order,
        // not merely somewhere in the output.
        size_t next = out.find("Start processing <" + inst.logDir() + "/Traces/" + name + ">.", at);
        EXPECT_NE(next, std::string::npos) << name << "\n" << out;
        at = next;
    }
    EXPECT_NE(out.find("Finished processing <" + inst.logDir() + "/Traces/ExpImp/qrxexpim.trc>."), std::string::npos);
    EXPECT_EQ(out.find("Routing"), std::string::npos) << out;
}

TEST_F(TraceMerge, RecordsOfTheLoggingLibraryAreCopiedToTheirExactBoundaries) {
    // Up to four line breaks in a text cost no bytes: the CR LFs after the
    // counted length are copied with the record. More leave the record's
    // trailer behind, which the next header search passes over.
    std::string probe = zibol::test::helperPath("logprobe");
    // A failed ASSERT leaves only this lambda, not the test. The count of records checked further
    // down stops the test when a record is missing.
    auto write = [&](const std::string& comp, const std::string& text) {
        zibol::test::Child child(probe, {"trace", comp, "1", "0", "0", text});
        int status = 0;
        ASSERT_TRUE(child.wait(60s, &status)) << child.output();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << child.output();
    };
    write("ZUSYS", "plain text");
    write("API  ", "two\\nline\\nbreaks");
    // Each break adds a CR that the length field does not count, so as many bytes remain after the
    // counted copy as the text has breaks. Four breaks leave "\r\n\r\n", which the merger copies
    // as line ends.
    write("QMGT_", "four\\nline\\nbreaks\\nin\\nit");
    // Six breaks leave the six bytes "  \r\n\r\n". They begin with a blank, so the copying of line
    // ends stops at once.
    write("ZUSYS", "six\\nline\\nbreaks\\nin\\nthis\\none\\n");
    write("API  ", "last");

    struct Rec {
        std::string date, time;
        int slot;
        std::string raw;
    };
    std::vector<Rec> records;
    for (int i = 0; i < 7; ++i)
        for (const std::string& raw : splitRecords(slurp(inst.logDir() + "/Traces/" + kOrder[i])))
            records.push_back({raw.substr(14, 8), raw.substr(24, 8), i, raw});
    ASSERT_GE(records.size(), 5u);
    // Date and time are digits of fixed width, so comparing them as text gives the order of their
    // numbers. The stable sort keeps records of one file and second as they were written.
    std::stable_sort(records.begin(), records.end(), [](const Rec& a, const Rec& b) {
        return std::tie(a.date, a.time, a.slot) < std::tie(b.date, b.time, b.slot);
    });
    std::string expected;
    for (const Rec& r : records) {
        bool six = r.raw.find("six\r\nline") != std::string::npos;
        expected += six ? r.raw.substr(0, r.raw.size() - 6) : r.raw;  // its "  \r\n\r\n" stays behind
    }
    MergeRun run = merge();
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(merged(), expected);
}

TEST_F(TraceMerge, EveryRunAppendsTheWholeMergeAgain) {
    std::string a = traceRecord(1, "20240301", "12:00:00", "one");
    std::string b = traceRecord(2, "20240301", "12:00:01", "two");
    append("Base/qrxbase.trc", a);
    append("ZBLLink/qrxzlink.trc", b);
    ASSERT_EQ(merge().status, 0);
    // The trace files are only read by a merge, so the second run finds the same records and adds
    // them after the first copy.
    ASSERT_EQ(merge().status, 0);
    EXPECT_EQ(merged(), a + b + a + b);
}

TEST_F(TraceMerge, WithoutTheLogDirectoryVariableTheMergerRefusesWithMinusOne) {
    unsetenv("QRX_LOG_DIR");
    MergeRun run = merge();
    EXPECT_EQ(run.status, 255);
    // The merger also writes a line to stderr here; the exact comparison holds the text of stdout
    // alone.
    EXPECT_EQ(run.output, "Error Retrieving LogPath. Please set environment variable QRX_LOG_DIR.\n");
    EXPECT_FALSE(std::ifstream(work + "/qrxplog.log").good());
}

TEST_F(TraceMerge, AnEmptyTraceDirectoryFailsWithoutATargetAndMissingFilesAreNotMentioned) {
    MergeRun run = merge();
    EXPECT_EQ(run.status, 1);
    // The single line end is the one printed after the attempts to open the files. A file that
    // cannot be opened prints nothing.
    EXPECT_EQ(run.output, "\n");
    EXPECT_FALSE(std::ifstream(work + "/qrxplog.log").good());
}

TEST_F(TraceMerge, AnUnwritableTargetIsReported) {
    append("Base/qrxbase.trc", traceRecord(1, "20240301", "12:00:00", "one"));
    // A directory under the target's name makes the open fail whatever rights the user has, which
    // permission bits would not do for root.
    ASSERT_EQ(mkdir((work + "/qrxplog.log").c_str(), 0700), 0);
    MergeRun run = merge();
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.output.find("Target-File qrxplog.log could not be opened.\n"), std::string::npos) << run.output;
}

TEST_F(TraceMerge, AFormatErrorEndsItsFileOnlyAndLinesBeforeAHeaderArePassedOver) {
    std::string good = traceRecord(1, "20240301", "12:00:00", "good");
    std::string later = traceRecord(2, "20240301", "12:00:05", "later");
    // Byte 6 of the broken line is the "n" of "broken" where "]" is expected. The slot is closed
    // there, so the well-formed record behind it is lost too. The message shows the 31 bytes after
    // the "[", which end at "brack".
    append("Base/qrxbase.trc", "some stray line\r\n\r\n" + good + "[broken header without its bracket......]\r\n" +
                                   traceRecord(3, "20240301", "12:00:09", "lost"));
    append("Custom/qrxcust.trc", later);
    MergeRun run = merge();
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(merged(), good + later);
    std::string base = inst.logDir() + "/Traces/Base/qrxbase.trc";
    EXPECT_NE(run.output.find("\nFile format error found in <" + base + ">.\n"
                              "There may be an error after message <1>.\n"
                              "Corrupted content is: <broken header without its brack>.\n\n\n"
                              "Error processing file <" + base + ">.\n"),
              std::string::npos)
        << run.output;
}

TEST_F(TraceMerge, ARecordCutShortEndsItsFileButTheOtherFilesAreStillMerged) {
    std::string first = traceRecord(1, "20240301", "12:00:00", "first");
    std::string cut = traceRecord(2, "20240301", "12:00:01", "cut short");
    std::string other = traceRecord(3, "20240301", "12:00:02", "other file");
    // The cut leaves the header whole, so the record is still chosen by its time and fails only
    // while being copied. The merger writes after a full read, so no part of it reaches the
    // target.
    append("Base/qrxbase.trc", first + cut.substr(0, cut.size() - 20));
    append("API/qrxapi.trc", other);
    MergeRun run = merge();
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(merged(), first + other);
    std::string base = inst.logDir() + "/Traces/Base/qrxbase.trc";
    // The number asked for is the length field plus 4: 152 + 9 + 4 = 165 for "cut short", the full
    // size of the record. 145 bytes are there.
    EXPECT_NE(run.output.find("Error reading file " + base + ". Tried to read " + std::to_string(cut.size()) +
                              " characters,\nbut got " + std::to_string(cut.size() - 20) + "!\nReached end of file!\n"),
              std::string::npos)
        << run.output;
}
