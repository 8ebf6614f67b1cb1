// The logon and termination dialogs, driven by scripts of the GUI kit, and the
// console control handlers of the two attachment processes.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "guikit/guirun.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"

using namespace std::chrono_literals;

namespace {

std::string helperPath() {
    const char* root = std::getenv("QRX_PATH");
    return std::string(root ? root : ".") + "/tests/qvdialogs";
}
#define helper helperPath()

struct Dir {
    std::string path;
    Dir() {
        char tmpl[] = "/tmp/zibolqvdlg.XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~Dir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

bool isPng(const std::string& file) { return guitest::readText(file).substr(1, 3) == "PNG"; }

}  // namespace

TEST(AttachmentLogon, AUserIdFromTheProfileIsShownCutAndGreyedAndOkAnswersWithBoth) {
    Dir dir;
    const std::string shot = dir.path + "/logon.png";
    auto r = guitest::runGui(helper, {"logon", "ABCDEFGHI", ""}, dir.path, "logon", R"(expect dialog 258
expect title 258 "ZIBOL QVI Attachment Logon"
expect text 258 259 "ABCDEFGH"
expect disabled 258 259
expect enabled 258 1
type 258 260 "secret12"
screenshot 258 ")" + shot + R"("
click 258 1
expect closed 258
)");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.output.find("LOGON 0 USER <ABCDEFGH> PASSWORD <secret12>"), std::string::npos) << r.output;
    EXPECT_EQ(r.transcript.find("secret12"), std::string::npos) << "the transcript masks the password";
    EXPECT_TRUE(isPng(shot));
}

TEST(AttachmentLogon, WithoutAUserIdOkWaitsForACharacterAndCancelAnswersOne) {
    Dir dir;
    auto r = guitest::runGui(helper, {"logon", "", ""}, dir.path, "cancel", R"(expect dialog 258
expect text 258 259 ""
expect enabled 258 259
expect disabled 258 1
type 258 259 "u"
expect enabled 258 1
settext 258 259 ""
expect disabled 258 1
click 258 2
expect closed 258
)");
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(r.output.find("LOGON 1 "), std::string::npos) << r.output;
}

TEST(AttachmentTermination, CtrlCAsksNoRunsOnYesEndsWithBothMessages) {
    Dir dir;
    const std::string shot = dir.path + "/termination.png";
    auto p = guitest::startGui(helper, {"ctrl", "1"}, dir.path, "ctrl", R"(expect dialog 257
expect title 257 "ZIBOL QVI Attachment Termination"
expect text 257 3 "Terminating ZIBOL QVI Attachment?"
screenshot 257 ")" + shot + R"("
click 257 2
expect closed 257
expect dialog 257
click 257 1
expect closed 257
)");
    ASSERT_TRUE(p.child.waitForOutput("READY", 30s));
    p.child.kill(SIGINT);
    ASSERT_TRUE(zibol::test::waitUntil([&] { return p.transcript().find("expect closed 257") != std::string::npos; }, 30s))
        << p.transcript();
    // NO: the attachment runs on.
    p.child.send("status");
    ASSERT_TRUE(p.child.waitForOutput("ALIVE TERM 0 STOPFLAG 0", 30s));
    p.child.kill(SIGINT);
    ASSERT_TRUE(p.child.waitForOutput("QRX4403I", 30s)) << p.transcript();
    ASSERT_TRUE(p.child.waitForOutput("END STOPFLAG", 30s));
    p.child.send("quit");
    auto r = guitest::finishGui(p, 30s);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    const size_t asked = r.output.find("QRX4402I"), ended = r.output.find("QRX4403I"), end = r.output.find("END STOPFLAG 1");
    ASSERT_NE(asked, std::string::npos) << r.output;
    ASSERT_NE(ended, std::string::npos) << r.output;
    ASSERT_NE(end, std::string::npos) << r.output;
    EXPECT_LT(asked, ended);
    EXPECT_EQ(r.output.find("QRX4402I", asked + 1), std::string::npos) << "NO printed nothing";
    EXPECT_TRUE(isPng(shot));
}

TEST(AttachmentTermination, SigtermAndSighupEndWithoutAQuestion) {
    for (int sig : {SIGTERM, SIGHUP}) {
        Dir dir;
        // A dialog would fail the empty script.
        auto p = guitest::startGui(helper, {"ctrl", "1"}, dir.path, "term", "");
        ASSERT_TRUE(p.child.waitForOutput("READY", 30s));
        p.child.kill(sig);
        ASSERT_TRUE(p.child.waitForOutput("QRX4403I", 30s)) << sig << " " << p.child.output();
        ASSERT_TRUE(p.child.waitForOutput("END STOPFLAG", 30s));
        p.child.send("quit");
        auto r = guitest::finishGui(p, 30s);
        ASSERT_EQ(r.status, 0) << sig << r.transcript << r.output;
        EXPECT_EQ(r.output.find("QRX4402I"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("QRX4403I"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("END STOPFLAG 1"), std::string::npos) << r.output;
    }
}

TEST(AttachmentTermination, TheChildIgnoresAllThreeSignals) {
    zibol::test::Child c(helper, {"ctrl", "2"}, {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(c.waitForOutput("READY", 30s));
    for (int sig : {SIGINT, SIGHUP, SIGTERM}) c.kill(sig);
    // The answer comes after the signals were delivered: a fatal one would have ended it.
    c.send("status");
    ASSERT_TRUE(c.waitForOutput("ALIVE TERM 0 STOPFLAG 0", 30s)) << c.output();
    EXPECT_EQ(c.output().find("QRX440"), std::string::npos) << c.output();
}

namespace {

// The helper on a pseudo-terminal of its own (its controlling terminal), without display.
struct OnTerminal {
    pid_t pid = -1;
    int master = -1;
    std::string seen;
    explicit OnTerminal(const std::vector<std::string>& args) {
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
        pid = fork();
        if (pid == 0) {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, 0), dup2(slave, 1), dup2(slave, 2);
            close(master);
            unsetenv("QT_QPA_PLATFORM"), unsetenv("DISPLAY"), unsetenv("WAYLAND_DISPLAY");
            std::vector<char*> argv;
            std::string program = helper;
            argv.push_back(program.data());
            std::vector<std::string> copy = args;
            for (auto& a : copy) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(slave);
    }
    ~OnTerminal() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
    }
    // Reads until text has been seen (true) or 30 s pass.
    bool waitFor(const std::string& text) {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (seen.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) != 1) return false;
            char buf[256];
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) return false;
            seen.append(buf, static_cast<size_t>(n));
        }
        return true;
    }
    void type(const std::string& line) { ASSERT_EQ(write(master, line.data(), line.size()), static_cast<ssize_t>(line.size())); }
};

}  // namespace

TEST(AttachmentLogon, WithoutADisplayTheTerminalIsAskedAndThePasswordNotEchoed) {
    OnTerminal t({"logon", "", ""});
    ASSERT_GT(t.pid, 0);
    ASSERT_TRUE(t.waitFor("User ID: ")) << t.seen;
    t.type("oper1\n");
    ASSERT_TRUE(t.waitFor("Password: ")) << t.seen;
    t.type("pw%s9\n");
    ASSERT_TRUE(t.waitFor("LOGON 0 USER <oper1> PASSWORD <pw%s9>")) << t.seen;
    EXPECT_EQ(t.seen.find("pw%s9\r\n"), std::string::npos) << "the typed password is not echoed: " << t.seen;
}

TEST(AttachmentTermination, WithoutADisplayCtrlCAsksOnTheTerminal) {
    OnTerminal t({"ctrl", "1", "nostdin"});
    ASSERT_GT(t.pid, 0);
    ASSERT_TRUE(t.waitFor("READY"));
    kill(t.pid, SIGINT);
    ASSERT_TRUE(t.waitFor("Terminating ZIBOL QVI Attachment? (YES/NO) ")) << t.seen;
    t.type("no\n");
    const size_t first = t.seen.size();
    // Asked again: NO left it running.
    kill(t.pid, SIGINT);
    ASSERT_TRUE(t.waitFor("(YES/NO) no\r\n\r\nTerminating ZIBOL QVI Attachment? (YES/NO) ")) << t.seen;
    EXPECT_EQ(t.seen.find("QRX4402I"), std::string::npos) << t.seen;
    t.type("yes\n");
    ASSERT_TRUE(t.waitFor("END STOPFLAG 1")) << t.seen;
    ASSERT_TRUE(t.waitFor("QRX4403I")) << t.seen;
    EXPECT_NE(t.seen.find("QRX4402I", first), std::string::npos) << t.seen;
}
