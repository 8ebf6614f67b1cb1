// Readers of the template area, following the shared reader protocol in
// processes of their own, against the server's changes: at most ten inside,
// a reload that waits for them, and readers that end inside without leaving.
#include <signal.h>

#include "tmplsrvr/tptshare.h"
#include "tpttest.h"

namespace {

using namespace std::chrono_literals;
using tpttest::sample;
using zibol::test::Child;

class Reader {
public:
    Reader() : child_(zibol::test::helperPath("tpt_reader"), {}) {
        EXPECT_TRUE(child_.waitForOutput("OPEN rc=0\n", 20s)) << child_.output();
    }
    // Sends the step and waits for its result; -1 when none came in time.
    long step(const std::string& line, std::chrono::milliseconds timeout = 20s) {
        post(line);
        return await(timeout);
    }
    void post(const std::string& line) { child_.send(line); ++sent_; }
    long await(std::chrono::milliseconds timeout) {
        const std::string mark = "R " + std::to_string(sent_) + " rc=";
        if (!child_.waitForOutput(mark, timeout)) return -1;
        const std::string out = child_.output();
        return std::atol(out.c_str() + out.find(mark) + mark.size());
    }
    void killHard() {
        child_.kill(SIGKILL);
        child_.wait(10s);
    }

private:
    Child child_;
    int sent_ = 0;
};

// The tests share one instance (see TemplateServerTest), whose server waits
// 200 ms instead of 10000 for the read semaphore before it looks for readers
// that ended inside.
class TemplateReaders : public tpttest::TemplateServerTest {
protected:
    static void SetUpTestSuite() {
        setenv("QRX_TMPLSRVR_SEM_WAIT_MS", "200", 1);
        shareGround();
    }
    static void TearDownTestSuite() {
        tpttest::TemplateServerTest::TearDownTestSuite();
        unsetenv("QRX_TMPLSRVR_SEM_WAIT_MS");
    }
    long readersInside() {
        QRXOSSemaphore count;
        if (count.open(objectName("tmpltrcountsem").c_str()) != 0) return -1;
        return count.getCount();
    }
};

TEST_F(TemplateReaders, TenInsideHoldOffTheEleventhAndTheReload) {
    startServer({sample("A"), sample("B")});
    std::vector<std::unique_ptr<Reader>> readers;
    for (int i = 0; i < 10; ++i) {
        readers.push_back(std::make_unique<Reader>());
        ASSERT_EQ(readers.back()->step("enter"), 0) << i;
    }
    Reader eleventh;
    EXPECT_EQ(eleventh.step("enter"), TPT_RC_READERS_FULL);
    EXPECT_EQ(readersInside(), 10);

    // The reload waits while they are inside (through three of the server's
    // waits for the read semaphore), and goes on when they have left.
    const int32_t before = header()->list_change;
    send(TPT_REQ_GET_LIST, "TESTER", "");
    EXPECT_FALSE(zibol::test::waitUntil([&] { return header()->list_change != before; }, 600ms));
    // New readers are held back meanwhile.
    eleventh.post("enter");
    EXPECT_EQ(eleventh.await(300ms), -1);
    for (auto& r : readers) ASSERT_EQ(r->step("leave"), 0);
    ASSERT_TRUE(waitList(before)) << diag();
    EXPECT_EQ(eleventh.await(20s), 0);
    EXPECT_EQ(eleventh.step("leave"), 0);
    EXPECT_EQ(readersInside(), 0);
}

// A reader killed inside: either the one that took the read semaphore for the
// group, or one whose count keeps the group's unit held after the first has
// left. The reload goes on (in the second case after the server's wait for the
// read semaphore), the
// count is reclaimed and new readers enter.
TEST_F(TemplateReaders, ReaderKilledInsideDoesNotBlockTheServer) {
    startServer({sample("A")});
    struct Case {
        const char* name;
        bool holderSurvives;
    };
    for (const Case c : {Case{"holder killed", false}, Case{"member killed", true}}) {
        SCOPED_TRACE(c.name);
        Reader first;
        ASSERT_EQ(first.step("enter"), 0);
        Reader second;
        ASSERT_EQ(second.step("enter"), 0);
        if (c.holderSurvives) {
            second.killHard();
            ASSERT_EQ(first.step("leave"), 0);
        } else {
            first.killHard();
            ASSERT_EQ(second.step("leave"), 0);
        }
        EXPECT_EQ(readersInside(), 1);
        const int32_t before = header()->list_change;
        send(TPT_REQ_GET_LIST, "TESTER", "");
        ASSERT_TRUE(zibol::test::waitUntil([&] { return header()->list_change != before; }, 30s)) << diag();
        EXPECT_EQ(readersInside(), 0);
        Reader next;
        EXPECT_EQ(next.step("enter"), 0);
        EXPECT_EQ(next.step("leave"), 0);
        if (c.holderSurvives) {
            EXPECT_NE(diag().find("Unable to request Resource semaphore <121>."), std::string::npos) << diag();
        }
    }
}

}  // namespace
