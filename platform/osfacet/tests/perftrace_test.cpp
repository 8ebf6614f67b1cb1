// The performance trace: the lines of a measured step on each kind of
// destination, and the objects that write nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "osfacet/perftrace.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace {

// Reads the state, which the trace keeps to itself.
struct Peek : QRXNPerfTrace {
    using QRXNPerfTrace::QRXNPerfTrace;
    int state() const { return state_; }
};

using zibol::test::slurp;

// The text with a short step's "1 seconds" (a second boundary passed) read as 0.
std::string shortSteps(const std::string& path) {
    return std::regex_replace(slurp(path), std::regex("needed 1 seconds"), "needed 0 seconds");
}

class PerfTrace : public zibol::test::InstanceTest {
protected:
    std::string path(const char* name) const { return inst.root() + "/" + name; }
};

TEST_F(PerfTrace, BothModesWriteTheTicksLineThenTheSecondsLine) {
    std::string out = path("both.trc");
    FILE* f = fopen(out.c_str(), "w");
    ASSERT_NE(f, nullptr);
    long seconds = -5;
    {
        // The count is whole seconds of the clock, so it is checked against the
        // clock read around the start and the end (a loaded machine oversleeps).
        const time_t beforeStart = time(nullptr);
        QRXNPerfTrace trace(f, QRXNPerfTrace::MODE_BOTH, 1, const_cast<char*>("load"));
        const time_t afterStart = time(nullptr);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const time_t beforeEnd = time(nullptr);
        trace.EndTrace(&seconds);
        const time_t afterEnd = time(nullptr);
        EXPECT_GE(seconds, 2);
        EXPECT_GE(seconds, static_cast<long>(beforeEnd - afterStart));
        EXPECT_LE(seconds, static_cast<long>(afterEnd - beforeStart));
        long ticks = -5;
        trace.GetResult(2, &ticks, &seconds);
        EXPECT_GE(ticks, 0);
        EXPECT_LT(ticks, 1000) << "a sleeping step uses little processor time";
    }
    fclose(f);
    std::string text = slurp(out);
    const std::string ticksHead = "\nQRXNPerfTrace: load needed ";
    const std::string secondsLine = "\nQRXNPerfTrace: load needed " + std::to_string(seconds) + " seconds\n";
    ASSERT_EQ(text.rfind(ticksHead, 0), 0u) << text;
    size_t ticksEnd = text.find(" processor ticks\n");
    ASSERT_NE(ticksEnd, std::string::npos) << text;
    EXPECT_EQ(text.substr(ticksEnd + 17), secondsLine);
}

TEST_F(PerfTrace, OutputStreamGetsTheSameLine) {
    std::string out = path("stream.trc");
    std::ofstream s(out);
    {
        QRXNPerfTrace trace(s, QRXNPerfTrace::MODE_SECONDS, 0, nullptr);
        trace.StrTrace(const_cast<char*>("step"));
        trace.EndTrace();
    }
    EXPECT_EQ(shortSteps(out), "\nQRXNPerfTrace: step needed 0 seconds\n");
}

TEST_F(PerfTrace, DescriptorStaysTheCallersAndGetsTheLine) {
    std::string out = path("fd.trc");
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    {
        QRXNPerfTrace trace(fd, QRXNPerfTrace::MODE_TICKS, 1, const_cast<char*>("parse"));
    }  // the destructor ends the running measurement
    EXPECT_EQ(write(fd, "#", 1), 1) << "the descriptor is still open";
    close(fd);
    std::string text = slurp(out);
    EXPECT_EQ(text.rfind("\nQRXNPerfTrace: parse needed ", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 18), " processor ticks\n#");
}

TEST_F(PerfTrace, NamedFileIsAppendedToOnlyWhenItExists) {
    std::string missing = path("missing.trc");
    {
        Peek trace(missing.c_str(), QRXNPerfTrace::MODE_SECONDS, 1, "step");
        EXPECT_EQ(trace.state(), QRXNPerfTrace::STATE_RUNNING) << "it measures all the same";
        long seconds = -5;
        trace.EndTrace(&seconds);
        EXPECT_LE(seconds, 1);
        EXPECT_GE(seconds, 0);
    }
    EXPECT_FALSE(std::ifstream(missing).good()) << "the file is not created";

    std::string existing = path("existing.trc");
    std::ofstream(existing) << "old";
    for (int i = 0; i < 2; ++i) {
        QRXNPerfTrace trace(existing.c_str(), QRXNPerfTrace::MODE_SECONDS, 1, "step");
    }
    EXPECT_EQ(shortSteps(existing), "old\nQRXNPerfTrace: step needed 0 seconds\n\nQRXNPerfTrace: step needed 0 seconds\n");
}

TEST_F(PerfTrace, EndWithoutStartWritesNothingAndEndsTheObject) {
    std::string out = path("end.trc");
    FILE* f = fopen(out.c_str(), "w");
    ASSERT_NE(f, nullptr);
    {
        Peek trace(f, QRXNPerfTrace::MODE_SECONDS, 0, nullptr);
        EXPECT_EQ(trace.state(), QRXNPerfTrace::STATE_READY);
        trace.EndTrace();
        EXPECT_EQ(trace.state(), QRXNPerfTrace::STATE_ENDED);
        fflush(f);
        EXPECT_EQ(slurp(out), "");
        trace.StrTrace("again");
        EXPECT_EQ(trace.state(), QRXNPerfTrace::STATE_RUNNING) << "an ended object starts afresh";
        trace.EndTrace();
    }
    fclose(f);
    EXPECT_EQ(shortSteps(out), "\nQRXNPerfTrace: again needed 0 seconds\n");
}

TEST_F(PerfTrace, DestinationsThatCannotBeUsedGiveStateZero) {
    std::ofstream failed(path("no/such/dir.trc"));
    ASSERT_TRUE(failed.fail());
    Peek a(static_cast<FILE*>(nullptr), 0, 1, "x");
    Peek b(0, 0, 1, "x");
    Peek c(failed, 0, 1, "x");
    Peek d(static_cast<const char*>(nullptr), 0, 1, "x");
    Peek e("", 0, 1, "x");
    for (Peek* p : {&a, &b, &c, &d, &e}) {
        EXPECT_EQ(p->state(), QRXNPerfTrace::STATE_NO_DESTINATION);
        p->StrTrace("y");
        EXPECT_EQ(p->state(), QRXNPerfTrace::STATE_NO_DESTINATION) << "it never starts";
    }
}

TEST_F(PerfTrace, DefaultObjectMeasuresSecondsWithoutWriting) {
    QRXNPerfTrace trace;
    trace.StrTrace("quiet");
    trace.EndTrace();
    long seconds = -5, ticks = -5;
    trace.GetResult(0, &seconds);
    EXPECT_TRUE(seconds == 0 || seconds == 1) << seconds;
    trace.GetResultTick(0, &ticks);
    EXPECT_EQ(ticks, -5) << "ticks are only given for mode 1";
}

TEST_F(PerfTrace, UnknownModeGivesMinusOneAndWritesNothing) {
    std::string out = path("mode.trc");
    FILE* f = fopen(out.c_str(), "w");
    {
        QRXNPerfTrace trace(f, 7, 1, "odd");
        long seconds = 0;
        trace.EndTrace(&seconds);
        EXPECT_EQ(seconds, -1);
    }
    fclose(f);
    EXPECT_EQ(slurp(out), "");
}

TEST_F(PerfTrace, GlobalPrefixReachesObjectsConstructedLater) {
    QRXNPerfTrace before;
    QRXNPerfTrace::SetGlobalEntryPrefix("LOADER");
    QRXNPerfTrace after;
    EXPECT_STREQ(before.GetTraceEntryPrefix(), "QRXNPerfTrace");
    EXPECT_STREQ(after.GetTraceEntryPrefix(), "LOADER");
    std::string out = path("prefix.trc");
    FILE* f = fopen(out.c_str(), "w");
    {
        QRXNPerfTrace trace(f, 0, 1, "read");
    }
    fclose(f);
    EXPECT_EQ(shortSteps(out), "\nLOADER: read needed 0 seconds\n");
}

}  // namespace
