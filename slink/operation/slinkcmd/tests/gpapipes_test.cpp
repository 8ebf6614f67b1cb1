// The GPA command and return pipes between the operating GUI and a message
// process: attaching creates what is missing and opens what the message
// process made, records travel whole but for their last 4 bytes, a flush of an
// empty pipe succeeds, and the answer read never blocks for good.
#include <cstring>

#include "../../../../use/request/tests/reridtest.h"
#include "usereqs/fjkdint.h"

namespace {

using reridtest::Peer;
using namespace std::chrono_literals;

class GpaPipes : public reridtest::ReridTest {
protected:
    // The GUI side: a process of its own that signs on as "slinkop".
    Peer gui() {
        Peer p;
        p = Peer::of(zibol::test::helperPath("gui_peer"), {});
        return p;
    }
};

unsigned long sumOfPattern() {
    unsigned long sum = 0;
    for (int i = 0; i < FJK_DINT_SIZE - 4; ++i) sum = sum * 31 + static_cast<unsigned char>(i * 13 + 1);
    return sum;
}

TEST_F(GpaPipes, CommandsReachTheMessageProcessAndAnswersComeBack) {
    Peer gpa("slinkgpa");
    ASSERT_TRUE(gpa.ok());
    ASSERT_EQ(gpa.step("gpacmd").rc, 0);  // the message process made the command pipe
    Peer op = gui();
    ASSERT_TRUE(op.ok());
    QRXOSMessageQueue probe;
    ASSERT_FALSE(probe.exists(objectName("gparetpipe").c_str()));
    EXPECT_EQ(op.step("attach").rc, 0);
    EXPECT_TRUE(probe.exists(objectName("gparetpipe").c_str()));  // created for the GUI
    reridtest::Outcome again = op.step("attach");                  // before the next command
    EXPECT_EQ(again.rc, 0);
    EXPECT_EQ(again.detail, "kept");
    EXPECT_EQ(op.step("flush").rc, 0);  // both pipes empty

    // A record full to its last byte: the first 11143 bytes arrive unchanged.
    ASSERT_EQ(op.step("writecmd").rc, 0);
    reridtest::Outcome read = gpa.step("readcmd");
    ASSERT_EQ(read.rc, 0);
    EXPECT_EQ(read.detail, "sum=" + std::to_string(sumOfPattern()));

    // The answer: the message process opens the return pipe that the GUI made.
    ASSERT_EQ(gpa.step("gparet").rc, 0);
    ASSERT_EQ(gpa.step("writeret 90").rc, 0);
    reridtest::Outcome answer = op.step("readret");
    EXPECT_EQ(answer.rc, 0);
    EXPECT_EQ(answer.detail.substr(0, 5), "90 90");

    // No answer: 4 after about a second, not an endless wait.
    answer = op.step("readret");
    EXPECT_EQ(answer.rc, 4);
    const int ms = std::atoi(answer.detail.substr(answer.detail.find("ms=") + 3).c_str());
    EXPECT_GE(ms, 900);
    EXPECT_LT(ms, 5000);
}

// The operating program waits for the answer to INIT with this read: an answer
// written while the read waits is taken at once, not at the end of its second.
TEST_F(GpaPipes, AnAnswerWrittenDuringTheReadIsTakenAtOnce) {
    Peer gpa("slinkgpa");
    ASSERT_TRUE(gpa.ok());
    ASSERT_EQ(gpa.step("gpacmd").rc, 0);
    Peer op = gui();
    ASSERT_TRUE(op.ok());
    ASSERT_EQ(op.step("attach").rc, 0);
    ASSERT_EQ(op.step("flush").rc, 0);
    ASSERT_EQ(gpa.step("gparet").rc, 0);
    const std::string mark = "R readret rc=";
    op.send("readret");
    ASSERT_EQ(gpa.step("writeret 91").rc, 0);
    ASSERT_TRUE(zibol::test::waitUntil([&] { return zibol::test::count(op.child().output(), mark) == 1; }, 20s))
        << op.child().output();
    const std::string out = op.child().output();
    const std::string line = out.substr(out.find(mark), out.find('\n', out.find(mark)) - out.find(mark));
    EXPECT_EQ(line.substr(mark.size(), 8), "0 91 91 ") << line;
    const int ms = std::atoi(line.substr(line.find("ms=") + 3).c_str());
    EXPECT_LT(ms, 500) << line;  // generous: the wake is a matter of milliseconds
}

TEST_F(GpaPipes, AnswerReadGives4OnceTheReturnPipesCreatorHasEnded) {
    Peer gpa("slinkgpa");
    ASSERT_TRUE(gpa.ok());
    ASSERT_EQ(gpa.step("gpacmd").rc, 0);
    ASSERT_EQ(gpa.step("gparet").rc, 0);
    Peer op = gui();
    ASSERT_TRUE(op.ok());
    ASSERT_EQ(op.step("attach").rc, 0);
    gpa.send("quit");
    ASSERT_TRUE(gpa.child().wait(10s));
    EXPECT_EQ(op.step("readret").rc, 4);
    reridtest::Outcome detached = op.step("detach");
    EXPECT_EQ(detached.rc, 0);
    EXPECT_EQ(detached.detail, "cleared");
    EXPECT_EQ(op.step("detach").rc, 8);
}

}  // namespace
