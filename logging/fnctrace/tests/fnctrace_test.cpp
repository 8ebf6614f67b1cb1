// The function trace on its own: the dump of nested functions (innermost first,
// nesting levels, ZUSYS for an empty component), a dump inside a dump, entries
// of several threads that end out of order, and the trap file dump's layout.
// Lines go to a writer registered by the test in place of the logging library.
#include "fnctrace/fnctrace.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Holds copies, because the text handed to a writer lies in a stack buffer that ends with the
// dump's loop pass.
struct Line {
    std::string component, function, file, text;
    int line;
};

std::mutex linesMutex;
std::vector<Line> lines;
// Makes recordLine start another dump from within each line it receives.
bool dumpInsideWriter = false;

unsigned short recordLine(const char*, const char* component, const char* function, const char* file, int line,
                          const char* text) {
    {
        // The guard must end before the nested dump: a line written from there would lock the same
        // non-recursive mutex again on this thread.
        std::lock_guard<std::mutex> guard(linesMutex);
        lines.push_back({component, function, file, text, line});
    }
    if (dumpInsideWriter) QRXFuncTrace::dumpTraceStack();
    return 0;
}

// Gives each test an empty record and recordLine as both writers. The expected line counts hold
// only when QRX_FUNCTION_TRACE is not set at process start, since entry and exit lines would be
// recorded as well.
class FuncTrace : public ::testing::Test {
protected:
    void SetUp() override {
        lines.clear();
        dumpInsideWriter = false;
        QRXFuncTrace::setLineWriters(recordLine, recordLine);
    }
    void TearDown() override { QRXFuncTrace::setLineWriters(nullptr, nullptr); }
};

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    // Rewinds first because the dump's writes left the shared file offset at the end. Reading to
    // the end puts it back there, so later writes append.
    lseek(fd, 0, SEEK_SET);
    ssize_t n;
    while ((n = read(fd, buffer, sizeof(buffer))) > 0) text.append(buffer, static_cast<size_t>(n));
    return text;
}

void inner() {
    // The empty component must become ZUSYS and the directories must vanish from the source field.
    QRXFuncTrace trace("", "inner", "/src/deep/inner.cpp", 30);
    // Dumps while inner, middle and outer are all still alive, which makes the expected levels 3,
    // 2 and 1.
    QRXFuncTrace::dumpTraceStack();
}

void middle() {
    QRXFuncTrace trace("QMGT_", "middle", "middle.cpp", 20);
    inner();
}

}  // namespace

TEST_F(FuncTrace, DumpListsNestedFunctionsInnermostFirstBetweenStartAndFinishLines) {
    {
        // The trailing blanks belong to the five-character component and must come through
        // unchanged.
        QRXFuncTrace trace("API  ", "outer", "outer.cpp", 10);
        middle();
    }
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].text, "--------Start Dumping Function Trace Entries after ERROR-------------");
    EXPECT_EQ(lines[0].component, "");
    EXPECT_EQ(lines[4].text, "--------Finish Dumping Function Trace Entries after ERROR-------------");
    std::regex entry(R"(COMPONENT\[(.*)\] TID\[(\d+)\] NL\[(\d+)\] FUNCTION\[(.*)\] SOURCE\[(.*)\] LINE\[(\d+)\] at: \d\d:\d\d:\d\d:\d\d\d)");
    struct Want {
        const char *component, *nl, *function, *source, *line;
    } want[] = {{"ZUSYS", "3", "inner", "inner.cpp", "30"},
                {"QMGT_", "2", "middle", "middle.cpp", "20"},
                {"API  ", "1", "outer", "outer.cpp", "10"}};
    for (int i = 0; i < 3; ++i) {
        std::smatch m;
        const Line& l = lines[static_cast<size_t>(i) + 1];
        ASSERT_TRUE(std::regex_match(l.text, m, entry)) << l.text;
        EXPECT_EQ(m[1], want[i].component);
        EXPECT_EQ(m[2], std::to_string(gettid()));
        EXPECT_EQ(m[3], want[i].nl);
        EXPECT_EQ(m[4], want[i].function);
        EXPECT_EQ(m[5], want[i].source);
        EXPECT_EQ(m[6], want[i].line);
        EXPECT_EQ(l.component, "ZUSYS");  // so each entry goes to the base trace file
        EXPECT_EQ(l.function, want[i].function);
        EXPECT_EQ(l.line, atoi(want[i].line));
    }
}

TEST_F(FuncTrace, EmptyListAndDumpInsideADumpWriteNothing) {
    // With no entries the dump returns before it calls the writer, so not even the start and
    // finish lines appear.
    QRXFuncTrace::dumpTraceStack();
    EXPECT_TRUE(lines.empty());

    QRXFuncTrace trace("ZUSYS", "only", "only.cpp", 1);
    dumpInsideWriter = true;  // every line written tries a second dump
    QRXFuncTrace::dumpTraceStack();
    EXPECT_EQ(lines.size(), 3u);  // start, one entry, finish: the inner dumps wrote nothing
}

TEST_F(FuncTrace, IsDumpingIsSetOnlyWhileTheDumpWrites) {
    // Static, so that the lambda needs no capture and converts to a plain function pointer. The
    // value -1 would remain if the writer were never called.
    static int32_t seenDuring = -1;
    QRXFuncTrace::setLineWriters(
        [](const char*, const char*, const char*, const char*, int, const char*) -> unsigned short {
            seenDuring = *QRXFuncTrace::isDumping();
            return 0;
        },
        nullptr);
    // An active function is needed here, as a dump of an empty list would not reach the writer.
    QRXFuncTrace trace("ZUSYS", "f", "f.cpp", 1);
    EXPECT_EQ(*QRXFuncTrace::isDumping(), 0);
    QRXFuncTrace::dumpTraceStack();
    EXPECT_EQ(seenDuring, 1);
    EXPECT_EQ(*QRXFuncTrace::isDumping(), 0);
}

// Two threads whose functions end in the opposite order of their start: each
// object removes its own entry, so the survivor is still listed.
TEST_F(FuncTrace, EachObjectRemovesItsOwnEntryAcrossThreads) {
    std::mutex m;
    std::condition_variable cv;
    // Orders the two threads; read and changed only under m. Step 1 means the first entry exists,
    // 2 that the second exists, 3 that the first thread has ended.
    int step = 0;
    auto waitFor = [&](int s) {
        std::unique_lock<std::mutex> lock(m);
        // A timeout fails the test and leaves only this lambda; the calling thread runs on, so the
        // joins below still return.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return step >= s; }));
    };
    auto advance = [&] {
        std::lock_guard<std::mutex> lock(m);
        ++step;
        cv.notify_all();
    };
    long firstTid = 0;
    std::thread first([&] {
        firstTid = gettid();
        QRXFuncTrace trace("ZUSYS", "firstThreadFn", "a.cpp", 1);
        advance();  // 1: first has its entry
        waitFor(2);
    });  // ends first, while the second thread's entry is newer
    // Without this wait the second thread could push first, and the first thread's entry would no
    // longer be the older one.
    waitFor(1);
    std::thread second([&] {
        QRXFuncTrace trace("ZUSYS", "secondThreadFn", "b.cpp", 2);
        advance();  // 2
        waitFor(3);
        QRXFuncTrace::dumpTraceStack();
    });
    // The join returns after the first trace object is destroyed, so its entry is gone before step
    // 3 allows the dump. It also makes firstTid readable here without a lock.
    first.join();
    advance();  // 3
    second.join();
    // Start line, the surviving entry and finish line. Popping the newest entry instead of the
    // object's own would have left firstThreadFn listed.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].text.find("FUNCTION[secondThreadFn]"), std::string::npos) << lines[1].text;
    EXPECT_EQ(lines[1].text.find("TID[" + std::to_string(firstTid) + "]"), std::string::npos);
}

TEST_F(FuncTrace, TrapFileDumpWritesCrLfLinesNewestFirst) {
    // An anonymous memory file takes write(2) like a trap file and, unlike a pipe, can be rewound
    // for reading.
    int fd = memfd_create("trapdump", 0);
    ASSERT_GE(fd, 0);
    QRXFuncTrace::dumpTraceStackToTrapFile(fd);
    EXPECT_EQ(readAll(fd), "");  // no active function: nothing

    {
        QRXFuncTrace a("ZUSYS", "first", "first.cpp", 11);
        QRXFuncTrace b("SLINK", "second", "second.cpp", 22);
        // The plain name the trap handler looks up.
        auto entry = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "callDumpTraceStackToTrapFile"));
        // The lookup succeeds only while the function keeps its extern "C" name and is exported
        // from the library.
        ASSERT_NE(entry, nullptr);
        // Called inside the scope of a and b; once they are destroyed the list would be empty and
        // nothing written.
        entry(fd);
    }
    std::string text = readAll(fd);
    // An ordinary string literal, so \r\n stands for the real CR LF bytes; the dump begins with an
    // empty line.
    std::regex layout(
        "\r\n--------Start Dumping Function Trace Entries after ERROR at Date/Time: "
        "\\d\\d\\.\\d\\d\\.\\d\\d/\\d\\d:\\d\\d:\\d\\d\r\n"
        "COMPONENT\\[SLINK\\] TID\\[\\d+\\] NL\\[2\\] FUNCTION\\[second\\] SOURCE\\[second.cpp\\] LINE\\[22\\] "
        "at: \\d\\d:\\d\\d:\\d\\d:\\d\\d\\d\r\n"
        "COMPONENT\\[ZUSYS\\] TID\\[\\d+\\] NL\\[1\\] FUNCTION\\[first\\] SOURCE\\[first.cpp\\] LINE\\[11\\] "
        "at: \\d\\d:\\d\\d:\\d\\d:\\d\\d\\d\r\n"
        "--------Finish Dumping Function Trace Entries after ERROR-------------\r\n");
    // regex_match must cover the whole text, so an extra line or a bare LF fails the test.
    EXPECT_TRUE(std::regex_match(text, layout)) << text;
    close(fd);
}

// Works on an entry alone, without the list or a writer, hence no fixture.
TEST(FuncTraceEntry, AsStringCutsNamesToTheirFields) {
    QRXFuncTraceStackEntry e("COMPONENTX", "a_function_name_longer_than_25", "/x/y/a_long_source_name.cpp", 7u, 4, 99,
                             0u);
    char* text = e.asString();
    ASSERT_NE(text, nullptr);
    std::string s(text);
    free(text);
    // rfind from position 0 tests for a prefix. The time after "at: " is left out because it
    // depends on the clock and time zone of the run.
    EXPECT_EQ(s.rfind("COMPONENT[COMPO] TID[7] NL[4] FUNCTION[a_function_name_longer_th] SOURCE[a_long_sourc] "
                      "LINE[99] at: ",
                      0),
              0u)
        << s;
}
