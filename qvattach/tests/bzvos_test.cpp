// The attachment's operating-system services: loading the application API and
// the Vexline libraries by name, run and wait, the time base and the utilities.
#include "qvattach/bzvos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "kobj/kobj.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/vexline.h"

using zibol::test::QueueManager;

namespace {
struct Unload {
    ~Unload() { BZVOS::QVIACleanUpDLLs(); }
};
}  // namespace

TEST(BzvosLoading, LoadsOnceRefusesALibraryWithoutBackoutAndLoadsAgainAfterCleanUp) {
    Unload unload;
    EXPECT_EQ(BZVOS::LoadApplAPI(), 1);
    EXPECT_EQ(BZVOS::LoadApplAPI(), 0);
    ASSERT_EQ(BZVOS::ApplAPIEntryNames().size(), 39u);
    for (const char* e : BZVOS::ApplAPIEntryNames()) EXPECT_NE(BZVOS::ApplAPIEntry(e), nullptr) << e;

    EXPECT_EQ(BZVOS::LoadQVLibrary(false), 1);
    EXPECT_EQ(BZVOS::QVLibraryName(), "qvm");
    EXPECT_EQ(BZVOS::LoadQVLibrary(true), 0);
    ASSERT_EQ(BZVOS::QVEntryNames().size(), 14u);
    for (const char* e : BZVOS::QVEntryNames()) EXPECT_NE(BZVOS::QVEntry(e), nullptr) << e;
    char target[8];
    EXPECT_STREQ(BZVOS::TrimQVField("QM1         ", 12, target, sizeof target), "QM1");
    EXPECT_STREQ(BZVOS::TrimQVField("ABCDEFGHIJ", 10, target, sizeof target), "ABCDEFG");

    BZVOS::QVIACleanUpDLLs();
    EXPECT_EQ(BZVOS::QVEntry("QVBACK"), nullptr);
    EXPECT_EQ(BZVOS::LoadQVLibrary(true), 1);
    EXPECT_EQ(BZVOS::QVLibraryName(), "qvic32");
    BZVOS::QVIACleanUpDLLs();

    // An installation whose "qvm" lacks QVBACK.
    const std::string real = std::getenv("QRX_PATH");
    char tmpl[] = "/tmp/zibolbzvos.XXXXXX";
    const std::string tree = mkdtemp(tmpl);
    std::filesystem::create_directories(tree + "/lib");
    std::filesystem::create_symlink(real + "/tests/libqvnoback.so", tree + "/lib/libqvm.so");
    setenv("QRX_PATH", tree.c_str(), 1);
    EXPECT_EQ(BZVOS::LoadQVLibrary(false), 2);
    EXPECT_EQ(BZVOS::QVLibraryName(), "");
    EXPECT_EQ(BZVOS::QVEntry("QVCMIT"), nullptr);
    setenv("QRX_PATH", real.c_str(), 1);
    std::filesystem::remove_all(tree);
    EXPECT_EQ(BZVOS::LoadQVLibrary(false), 1);
    EXPECT_EQ(BZVOS::LoadApplAPI(), 1);
}

TEST(BzvosRunAndWait, StartsTheQueueManagerAndReturnsWhenItsStartCommandEnds) {
    QueueManager qm("QMS1");
    ASSERT_TRUE(qm.stop());
    BZVOS os;
    int checks = -1;
    EXPECT_EQ(os.RunAndWait("strqvm QMS1", 30, 2000, &checks), 0);
    EXPECT_TRUE(qm.running());
    EXPECT_LE(checks, 15);
}

TEST(BzvosRunAndWait, GivesUpAfterItsChecksAndReportsAStartFailure) {
    BZVOS os;
    char tmpl[] = "/tmp/zibolrun.XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string fifo = dir + "/hold";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string never = std::string(std::getenv("QRX_PATH")) + "/tests/neverends " + fifo;
    int checks = -1;
    const long long start = zibol::test::nowMs();
    // One second in checks of 300 ms: three checks, then it gives up.
    EXPECT_EQ(os.RunAndWait(never.c_str(), 1, 300, &checks), 0);
    EXPECT_EQ(checks, 3);
    EXPECT_GE(zibol::test::nowMs() - start, 900);
    // Let the program end: it reads to the end of the fifo.
    const int w = open(fifo.c_str(), O_WRONLY);
    close(w);
    std::filesystem::remove_all(dir);

    EXPECT_EQ(os.RunAndWait("/nonexistent/program arg", 6, 2000, &checks), ENOENT);
    EXPECT_EQ(os.lastError(), ENOENT);
    EXPECT_EQ(checks, 0);
}

TEST(BzvosUtilities, TimeBaseSplitAndDecimal) {
    const long before = static_cast<long>(std::time(nullptr)) - 15000000;
    const long base = static_cast<long>(BZVOS::TimeBase(false));
    EXPECT_GE(base, before);
    EXPECT_LE(base, static_cast<long>(std::time(nullptr)) - 15000000);
    const uint32_t a = BZVOS::TimeBase(true), b = BZVOS::TimeBase(true);
    EXPECT_LE(static_cast<uint32_t>(b - a), 1000u);

    struct Case {
        const char* text;
        int skip;
        std::vector<std::string> words;
    } cases[] = {
        {"prog -a  b", 1, {"L", "-a", "b"}},
        {"prog \"two words\" x", 1, {"L", "two words", "x"}},
        {"prog \\\"q x", 0, {"L", "prog", "\\\"q", "x"}},
        {"", 0, {"L"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> out;
        EXPECT_EQ(BZVOS::SplitCommandLine({"L"}, c.text, c.skip, &out), 1);
        EXPECT_EQ(out, c.words) << c.text;
    }
    std::vector<std::string> out;
    EXPECT_EQ(BZVOS::SplitCommandLine({}, nullptr, 0, &out), 0);
    for (auto [text, want] : {std::pair{"123", 1}, {"", 0}, {"12a", 0}, {"-1", 0}})
        EXPECT_EQ(BZVOS::IsDecimal(text), want) << text;
}

TEST(BzvosEvents, InheritableManualResetEventSetByTheParentShowsSignalledInTheChild) {
    int32_t error = -1;
    void* e = BZVOS::CreateEvent(1 | 2, nullptr, &error);
    ASSERT_NE(e, nullptr) << error;
    auto* event = static_cast<kobj::Event*>(static_cast<kobj::Waitable*>(e));
    EXPECT_FALSE(event->isSignaled());
    const int fd = BZVOS::EventDescriptor(e);
    ASSERT_GE(fd, 0);
    const std::string child = std::string(std::getenv("QRX_PATH")) + "/tests/eventchild";
    for (bool set : {false, true}) {
        if (set) {
            ASSERT_EQ(event->signal(), kobj::Rc::Ok);
        }
        zibol::test::Child c(child, {std::to_string(fd)});
        int status = -1;
        ASSERT_TRUE(c.wait(std::chrono::seconds(30), &status));
        EXPECT_EQ(c.output(), set ? "SIGNALLED SIGNALLED\n" : "CLEAR CLEAR\n");
    }
    EXPECT_TRUE(event->isSignaled());
    BZVOS::CloseEvent(e);

    EXPECT_EQ(BZVOS::CreateEvent(1, nullptr, &error), nullptr);
    EXPECT_EQ(error, 87);
    void* signalled = BZVOS::CreateEvent(2 | 4, nullptr, &error);
    ASSERT_NE(signalled, nullptr);
    EXPECT_TRUE(static_cast<kobj::Event*>(static_cast<kobj::Waitable*>(signalled))->isSignaled());
    EXPECT_EQ(BZVOS::EventDescriptor(signalled), -1);
    BZVOS::CloseEvent(signalled);
    EXPECT_EQ(BZVOS::OpenInheritedEvent(0, &error), nullptr);
}

TEST(BzvosStatistics, ATerminalGetsCursorSequencesElsePlainLines) {
    EXPECT_EQ(BZVOS::StatsSequence(28, 4, "12"), "\x1b[5;29H12\n");
    EXPECT_EQ(BZVOS::StatsSequence(0, 0, ""), "\x1b[1;1H\n");
    // The test's standard output is no terminal: the base row is 0 and the
    // counts come as plain lines.
    zibol::test::Child c(std::string(std::getenv("QRX_PATH")) + "/tests/qvdialogs", {"stats"});
    int status = -1;
    ASSERT_TRUE(c.wait(std::chrono::seconds(30), &status));
    EXPECT_EQ(c.output(), "BASE 0\n     7     3\nEND\n");
}
