// The parent and child of the attachment watching each other: the child's
// command line and password pipe, the inherited termination event, links ok
// on either side, the service command line, the end with a child that does not
// answer; and the wait objects of the worker.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "osfacet/kernelobj.h"
#include "qvattach/bzvpartner.h"
#include "qvattach/bzvsync.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

using namespace std::chrono_literals;

namespace {

using zibol::test::slurp;

// The test process is neither parent nor child: it starts the helper as the parent, and the helper
// starts the child. The test steers the parent by lines of text and follows the child through the
// files child.ready, child.out and child.term in dir.
class AttachmentPartner : public zibol::test::InstanceTest {
protected:
    std::string dir, helper;
    std::vector<std::string> env;
    void SetUp() override {
        InstanceTest::SetUp();
        dir = inst.root() + "/qvpart";
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "/P.ATN") << "[ZVQATTACHMENT]\nLogDir=" << dir << "\n";
        helper = std::string(std::getenv("QRX_PATH")) + "/tests/qvpartner";
        env = {"QRX_EVENTLOG_FILE=" + dir + "/events", "QRXD_IPC_DIR=zib1"};
    }
    bool waitFile(const std::string& name) {
        return zibol::test::waitUntil([&] { return std::filesystem::exists(dir + "/" + name); }, 30s);
    }
    std::string log() { return slurp(dir + "/P.LOG"); }
};

}  // namespace

TEST_F(AttachmentPartner, TheChildGetsItsLineItsPasswordThroughThePipeAndTheTerminationEvent) {
    zibol::test::Child parent(helper, {"parent", dir}, env);
    ASSERT_TRUE(parent.waitForOutput("STARTED", 30s)) << parent.output();
    // STARTED comes from the parent and says nothing about how far the child has got, so child.out
    // is read once the child has left its marker.
    ASSERT_TRUE(waitFile("child.ready"));
    const std::string out = slurp(dir + "/child.out");
    // The password contains "%s" so that any use of it as a format string would change it.
    EXPECT_NE(out.find("PASSWORD <pw%s9> PIPE closed S <> I 1 U <OPER1> D <3>"), std::string::npos) << out;
    // The child's command line, from the kernel, holds no password.
    const std::string pidText = parent.output().substr(parent.output().find("STARTED ") + 8);
    // 8 is the length of "STARTED ". atol stops at the first character that is not a digit, so
    // later output does no harm.
    const long childPid = std::atol(pidText.c_str());
    std::string cmdline = slurp("/proc/" + std::to_string(childPid) + "/cmdline");
    // The kernel separates the arguments with zero bytes; blanks make them searchable as one line.
    for (char& c : cmdline)
        if (c == '\0') c = ' ';
    EXPECT_NE(cmdline.find(" -F " + dir + "/P.ATN -Type 2 -TermHandle "), std::string::npos) << cmdline;
    EXPECT_NE(cmdline.find(" -U OPER1 -D 3 -I -P "), std::string::npos) << cmdline;
    EXPECT_EQ(cmdline.find("pw%s9"), std::string::npos);

    parent.send("links");
    ASSERT_TRUE(parent.waitForOutput("LINKS 0", 30s));
    parent.send("end");
    ASSERT_TRUE(parent.waitForOutput("ENDED", 30s));
    EXPECT_TRUE(std::filesystem::exists(dir + "/child.term")) << "the child saw the inherited termination event";
    // The /proc entry of a process stays until its exit status has been collected, so this also
    // shows that the parent has waited for its child.
    ASSERT_TRUE(zibol::test::waitUntil([&] { return !std::filesystem::exists("/proc/" + std::to_string(childPid)); }, 30s));
    parent.send("links");
    ASSERT_TRUE(parent.waitForOutput("LINKS 20", 30s)) << "the child is gone";
    parent.send("quit");
    ASSERT_TRUE(parent.wait(30s));
    const std::string l = log();
    const size_t started = l.find("=4218>");
    ASSERT_NE(started, std::string::npos) << l;
    // The search begins at message 4218, so an earlier mention of the command line would not do.
    EXPECT_NE(l.find(" -F " + dir + "/P.ATN -Type 2 -TermHandle ", started), std::string::npos);
    for (int n : {4212, 4216, 4205, 4207, 4261}) EXPECT_NE(l.find("=" + std::to_string(n) + ">"), std::string::npos) << n;
    EXPECT_EQ(l.find("pw%s9"), std::string::npos) << "the password is in no log";
}

TEST_F(AttachmentPartner, AChildThatDoesNotAnswerIsTerminatedAndAChildWithoutParentEnds) {
    zibol::test::Child parent(helper, {"parent", dir, "hang"}, env);
    ASSERT_TRUE(parent.waitForOutput("STARTED", 30s)) << parent.output();
    ASSERT_TRUE(waitFile("child.ready"));
    EXPECT_NE(slurp(dir + "/child.out").find(" S <hang> I 0 "), std::string::npos) << slurp(dir + "/child.out");
    parent.send("end");
    ASSERT_TRUE(parent.waitForOutput("ENDED", 30s));
    const long childPid = std::atol(parent.output().substr(parent.output().find("STARTED ") + 8).c_str());
    ASSERT_TRUE(zibol::test::waitUntil([&] { return !std::filesystem::exists("/proc/" + std::to_string(childPid)); }, 30s))
        << "terminated";
    parent.send("links");
    ASSERT_TRUE(parent.waitForOutput("LINKS 20", 30s));
    parent.send("quit");
    ASSERT_TRUE(parent.wait(30s));
    const std::string l = log();
    EXPECT_NE(l.find("=4206>\n QRX4206W: The child did not end within 300 ms and is terminated."), std::string::npos) << l;

    // A child whose parent is gone sees it at once, not at its next look: its
    // termination event is set (with 4342, which goes to the event log, as the
    // parent's log server went with it).
    std::filesystem::remove(dir + "/child.ready");
    // Both markers are left over from the first child. If they stayed, the waits below would end
    // at once, before the second child had done anything.
    std::filesystem::remove(dir + "/child.term");
    zibol::test::Child second(helper, {"parent", dir}, env);
    ASSERT_TRUE(second.waitForOutput("STARTED", 30s));
    ASSERT_TRUE(waitFile("child.ready"));
    // SIGKILL cannot be caught, so the parent has no chance to signal the termination event
    // itself.
    second.kill(SIGKILL);
    second.wait(30s);
    // Waits for the content and not for the file, which exists for a moment before its line has
    // been written.
    ASSERT_TRUE(zibol::test::waitUntil([&] { return slurp(dir + "/child.term") == "seen\n"; }, 30s));
    EXPECT_NE(slurp(dir + "/events").find("4342"), std::string::npos);
}

TEST(AttachmentPartnerLine, TheChildsArgumentsAndTheServiceCommandLine) {
    EXPECT_EQ(BzvChildArguments("/p/A.ATN", 5, 100, 6, "OPER1", true, "3", "9", true, 7),
              "-F /p/A.ATN -Type 2 -TermHandle 5 -PID 100 -VResponse 6 -U OPER1 -S 3 -D 9 -I -P 7");
    // An empty -S is left out together with its blank, while a missing -I leaves its blank behind,
    // hence the two before -P. The value of -P is the number 7 and not a password.
    EXPECT_EQ(BzvChildArguments("/p/A.ATN", 5, 100, 6, "OPER1", false, "", "1", false, 7),
              "-F /p/A.ATN -Type 2 -TermHandle 5 -PID 100 -VResponse 6 -U OPER1 -D 1  -P 7");
    // The service name is put in where B has no value; "-F" after it is an option and no value. A
    // bare B becomes "-B", a name already present is kept, and a quoted program path stays one
    // word. Each result ends in a blank.
    EXPECT_EQ(BzvRebuildServiceCommandLine("prog -B -F p", "qvattch-zib1"), "prog -B qvattch-zib1 -F p ");
    EXPECT_EQ(BzvRebuildServiceCommandLine("prog -F p B", "svc"), "prog -F p -B svc ");
    EXPECT_EQ(BzvRebuildServiceCommandLine("prog -B given", "svc"), "prog -B given ");
    EXPECT_EQ(BzvRebuildServiceCommandLine("\"/opt/my dir/prog\" /B", "svc"), "\"/opt/my dir/prog\" /B svc ");
}

TEST(AttachmentWaitObjects, OrderNumbersRoundRobinAndLimits) {
    BzvMultiSema list;
    QRXOSEventSema s[6];
    for (auto& e : s) ASSERT_EQ(e.createLocale(nullptr), 0);
    EXPECT_EQ(list.add(s[0], 0), BZV_MS_NOT_ALLOCATED);
    // allocate(4) leaves room for five objects, three of link 0 and two of link 1 here; the sixth
    // is refused.
    ASSERT_EQ(list.allocate(4), 0);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(list.add(s[i], 0), 0);
    for (int i = 3; i < 5; ++i) ASSERT_EQ(list.add(s[i], 1), 0);
    EXPECT_EQ(list.add(s[5], 1), BZV_MS_FULL);
    // The order number starts at 0 within each link, so s[4], the second object of link 1, is
    // found as (1, 1).
    EXPECT_EQ(list.find(0, 2), &s[2]);
    EXPECT_EQ(list.find(1, 1), &s[4]);
    EXPECT_EQ(list.find(1, 2), nullptr);
    // Event semaphores: set is "blocked", clear lets waiters run.
    for (auto& e : s) e.set();
    uint16_t link = 0, order = 0;
    EXPECT_EQ(list.nextSignalled(&link, &order), 1);
    // With nothing signalled, the link comes back as 65535.
    EXPECT_EQ(link, 65535);
    s[1].clear();
    s[4].clear();
    // Each search goes on behind the object found last. With s[1] and s[4] signalled, the calls
    // yield (0, 1), (1, 1) and then (0, 1) again, so a busy link cannot starve the others.
    ASSERT_EQ(list.nextSignalled(&link, &order), 0);
    EXPECT_EQ(link, 0);
    EXPECT_EQ(order, 1);
    ASSERT_EQ(list.nextSignalled(&link, &order), 0);
    EXPECT_EQ(link, 1);
    EXPECT_EQ(order, 1);
    ASSERT_EQ(list.nextSignalled(&link, &order), 0);
    EXPECT_EQ(link, 0) << "the first again while it stays signalled";
    EXPECT_EQ(order, 1);
    int index = -1;
    EXPECT_NE(list.waitOne(0, &index, &link), 0);
    EXPECT_EQ(index, 1);
}

TEST(AttachmentWaitObjects, AStateEventReleasesOneWaitPerSignal) {
    BzvStateEvent state;
    EXPECT_EQ(state.state(), BZV_STATE_ENDED);
    // The state begins as ended, but without a signal: the state and the signals are separate, and
    // a wait needs a signal.
    EXPECT_EQ(state.wait(0), 1);
    std::atomic<int> released{0};
    std::thread a([&] { released += state.wait(30000) == 0; });
    std::thread b([&] { released += state.wait(30000) == 0; });
    state.setStarted();
    EXPECT_EQ(state.state(), BZV_STATE_STARTED);
    // Follows setStarted() at once, perhaps before either thread has woken. Both threads are
    // released all the same, so signals are counted and do not merge into one.
    state.setEnded();
    a.join();
    b.join();
    EXPECT_EQ(released.load(), 2) << "two signals, two waits";
    EXPECT_EQ(state.state(), BZV_STATE_ENDED);
    EXPECT_EQ(state.wait(0), 1) << "no signal left for a third";
}
