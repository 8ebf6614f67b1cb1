// Opening the diagnosis log under its writers' semaphore (qrx_fopenDiagLog and
// its companions), with the semaphore held by another process; and the pure
// parts of the viewers: spin steps, record starts and lengths, dates, text.
#include <gtest/gtest.h>

#include <cstring>

#include "diaglog.h"
#include "diagtest.h"
#include "interval.h"

namespace {

using namespace std::chrono_literals;

class DiagLogOpen : public diagtest::ViewerInstance {};

// The open calls wait kDiagLogWaitMs for the semaphore here instead of 5000 ms
// (QRX_DIAGLOG_WAIT_MS), set before the process's first open.
constexpr long kDiagLogWaitMs = 1000;
const bool diagLogWaitSet = setenv("QRX_DIAGLOG_WAIT_MS", std::to_string(kDiagLogWaitMs).c_str(), 1) == 0;

TEST_F(DiagLogOpen, ResultsForMissingSemaphoreHeldSemaphoreMissingFileAndSuccess) {
    // No process holds a semaphore of that name: -2.
    FILE* f = nullptr;
    EXPECT_EQ(qrx_fopenDiagLog(&f, QRXString((inst.logDir() + "/Logs/Base/none.log").c_str()), 1), DIAGLOG_NO_SEMAPHORE);

    startInstance();
    QRXString path(logPath().c_str());
    // The file does not exist yet: -3, and the semaphore is given back.
    EXPECT_EQ(qrx_fopenDiagLog(&f, path, 1), DIAGLOG_NO_FILE);
    writer.send("try 100");
    EXPECT_TRUE(writer.waitForOutput("taken", 10s)) << writer.output();

    writeLog(diagtest::record(1, "20261216", "10:00:00", "ZUSYS", '.', 'I', "QRX4052E: text"));
    ASSERT_EQ(qrx_fopenDiagLog(&f, path, 1), DIAGLOG_OK);
    ASSERT_NE(f, nullptr);
    char head[8] = "";
    EXPECT_EQ(fread(head, 1, 7, f), 7u);
    EXPECT_STREQ(head, "[    1]");
    writer.send("try 200");  // held by the reader meanwhile
    EXPECT_TRUE(writer.waitForOutput("timeout", 10s)) << writer.output();
    EXPECT_EQ(qrx_fcloseDiagLog(&f), DIAGLOG_OK);
    EXPECT_EQ(f, nullptr);

    // Held by the writer past the wait: -1; afterwards the log opens again.
    ASSERT_TRUE(diagLogWaitSet);
    EXPECT_EQ(DiagLogWaitMs(), kDiagLogWaitMs);
    writer.send("hold " + std::to_string(kDiagLogWaitMs + 1500));
    ASSERT_TRUE(writer.waitForOutput("held", 10s));
    long long start = zibol::test::nowMs();
    EXPECT_EQ(qrx_fopenDiagLog(&f, path, 1), DIAGLOG_TIMEOUT);
    EXPECT_GE(zibol::test::nowMs() - start, kDiagLogWaitMs - 100);
    ASSERT_TRUE(writer.waitForOutput("released", 10s));
    ASSERT_EQ(qrx_fopenDiagLog(&f, path, 0), DIAGLOG_OK);
    EXPECT_EQ(qrx_fcloseDiagLog(&f), DIAGLOG_OK);

    // The descriptor forms: a missing file gives descriptor -1 and no semaphore held.
    int fd = 0;
    EXPECT_EQ(qrx_openDiagLog(&fd, QRXString((inst.logDir() + "/Logs/Base/QRXDIAG.LOG").c_str())), DIAGLOG_OK);
    EXPECT_EQ(fd, -1);
    EXPECT_FALSE(diagLogIsOpen());
    EXPECT_EQ(qrx_openDiagLog(&fd, path), DIAGLOG_OK);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(qrx_closeDiagLog(&fd), DIAGLOG_OK);
    EXPECT_EQ(qrx_closeDiagLog(&fd), DIAGLOG_NO_SEMAPHORE);  // nothing held any more
}

TEST(DiagLogLogic, SpinSteps) {
    const struct {
        unsigned long from;
        bool up;
        unsigned long to;
    } cases[] = {{59, true, 60}, {60, true, 70},  {990, true, 0},  {0, false, 990}, {60, false, 59},
                 {70, false, 60}, {0, true, 1},  {65, true, 70},  {65, false, 50}, {985, true, 990}, {995, true, 0}};
    for (const auto& c : cases) EXPECT_EQ(fncNextInterval(c.from, c.up), c.to) << c.from << (c.up ? " up" : " down");
}

TEST(DiagLogLogic, RecordStartsLengthsAndWholeRecords) {
    std::string r = diagtest::record(12, "20261216", "10:11:12", "ZUSYS", 'R', 'F', "QRX4002E: a\nb");
    std::string log = r + diagtest::record(13, "20261216", "10:11:13", "ZUSYS", '.', 'I', "x");
    EXPECT_TRUE(diagIsRecordStart(log.data(), log.size()));
    EXPECT_FALSE(diagIsRecordStart(log.data() + 1, log.size() - 1));
    EXPECT_FALSE(diagIsRecordStart(log.data(), 29));
    EXPECT_EQ(diagRecordLength(log.data(), static_cast<long>(log.size())), static_cast<long>(r.size()));
    // A record start cut short: only the bytes there are read.
    EXPECT_EQ(diagRecordLength(log.data(), DIAG_LENGTH_AT), 0);
    EXPECT_EQ(diagRecordLength(log.data(), DIAG_LENGTH_AT + 1), std::to_string(r.size())[0] - '0');
    EXPECT_TRUE(diagRecordIsWhole(log.data(), static_cast<long>(r.size()), static_cast<long>(log.size())));
    EXPECT_FALSE(diagRecordIsWhole(log.data(), static_cast<long>(r.size()) + 1, static_cast<long>(log.size())));
    EXPECT_FALSE(diagRecordIsWhole(log.data(), 94, static_cast<long>(log.size())));
    EXPECT_FALSE(diagRecordIsWhole(log.data(), static_cast<long>(log.size()) + 10, static_cast<long>(log.size())));
    DiagLogEntry* e = diagNewEntry(log.data(), diagRecordLength(log.data(), static_cast<long>(log.size())), 'E', '.');
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->date, "16.12.2026");
    EXPECT_STREQ(e->time, "10:11:12");
    EXPECT_STREQ(e->component, "ZUSYS");
    EXPECT_STREQ(e->program, "testprog       ");
    EXPECT_EQ(e->c1, 'R');
    EXPECT_EQ(e->c2, 'F');
    EXPECT_STREQ(e->text, "QRX4002E: a\r\nb\r\n\r\n");
    diagFreeEntry(e);
    char out[11];
    diagFormatDate("20261216", 'S', '-', out);
    EXPECT_STREQ(out, "2026-12-16");
    diagFormatDate("20261216", 'U', '/', out);
    EXPECT_STREQ(out, "12/16/2026");
}

TEST(DiagLogLogic, CleaningTurnsLineEndsIntoBlanksAndShortensLongRuns) {
    const std::pair<const char*, const char*> cases[] = {
        {"a\r\nb", "a  b"},
        {"a        b", "a b"},        // eight blanks: one, and the b stays
        {"a         b", "a b"},       // nine blanks: one
        {"a          b", "a  b"},     // ten: one, then the tenth
        {"a       b", "a       b"},   // seven stay
        {"text\r\n\r\n", "text    "},
    };
    for (auto [in, want] : cases) {
        std::string t = in;
        diagCleanText(t.data());
        EXPECT_STREQ(t.c_str(), want) << in;
    }
}

}  // namespace
