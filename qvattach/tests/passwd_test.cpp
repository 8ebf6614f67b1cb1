// The password tool as an administrator runs it: on a terminal (a
// pseudo-terminal that the test types into after each prompt) and from the
// command line, on profiles of its own in a temporary folder.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qvattach/bzvprofile.h"
#include "testsupport/running.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using zibol::test::slurp;

// qvpasswd on a pseudo-terminal: its screen so far, typed lines, and its end.
class Terminal {
public:
    explicit Terminal(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {std::string(std::getenv("QRX_PATH")) + "/bin/qvpasswd"};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            std::vector<char*> p;
            for (std::string& a : argv) p.push_back(a.data());
            p.push_back(nullptr);
            execv(p[0], p.data());
            _exit(127);
        }
    }
    ~Terminal() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) close(fd_);
    }
    // Reads until the screen holds text after what was awaited before.
    bool await(const std::string& text, std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const size_t at = screen_.find(text, from_);
            if (at != std::string::npos) {
                from_ = at + text.size();
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char buf[512];
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) return false;
            screen_.append(buf, static_cast<size_t>(n));
        }
    }
    void type(const std::string& line) { ASSERT_EQ(write(fd_, (line + "\r").data(), line.size() + 1), static_cast<ssize_t>(line.size() + 1)); }
    // The exit status, after the rest of the screen was read; -1 (and the
    // tool is killed) when it still waits for input.
    int end() {
        while (await("\x01never", 2s)) {
        }
        int status = 0;
        const auto limit = std::chrono::steady_clock::now() + 10s;
        pid_t done = 0;
        while ((done = waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < limit)
            usleep(10000);
        if (done != pid_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            return status_ = -1;
        }
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        return status_;
    }
    const std::string& screen() const { return screen_; }

private:
    int fd_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
    std::string screen_;
    size_t from_ = 0;
};

class PasswordTool : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qvpasswd-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string profile(const std::string& text, const std::string& name = "p.ATN") {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    // The password as the attachment reads it from the profile's secure form.
    std::string plainPassword(const std::string& path) {
        const std::string text = slurp(path);
        const size_t at = text.find("ZBLPwd=");
        if (at == std::string::npos) return "<none>";
        const std::string value = BzvTrimValue(text.substr(at + 7, text.find('\n', at) - at - 7));
        std::string bytes;
        if (!BzvDecodeSecure(value, 8, &bytes)) return "<plain " + value + ">";
        return BzvScramblePassword(bytes);
    }
    std::string dir_;
};

const char kPlain[] = "[ZVQATTACHMENT]\nZBLName=ZBLQV\nZBLUser=qvuser\nZBLPwd=secret   ; keep\n";

TEST_F(PasswordTool, ModeZeroSecuresOnlyThePlainPasswordAndASecondRunChangesNothing) {
    const std::string p = profile(kPlain);
    Terminal first({p});
    EXPECT_TRUE(first.await("Encryption utility."));
    EXPECT_TRUE(first.await("BZV2118I")) << first.screen();
    EXPECT_NE(first.screen().find("the password"), std::string::npos);
    EXPECT_EQ(first.end(), 0) << first.screen();
    const std::string written = slurp(p);
    EXPECT_NE(written.find("ZBLUser=qvuser\n"), std::string::npos) << written;
    EXPECT_NE(written.find("ZBLPwd=<SECURE_0x"), std::string::npos) << written;
    EXPECT_NE(written.find("; keep"), std::string::npos) << "the comment of the old line is kept";
    EXPECT_EQ(written.find("secret"), std::string::npos);
    EXPECT_EQ(plainPassword(p), "secret");

    Terminal second({p});
    EXPECT_TRUE(second.await("BZV2117W")) << second.screen();
    EXPECT_EQ(second.end(), 1) << "a password already secure is a failed mode";
    EXPECT_EQ(slurp(p), written);
}

TEST_F(PasswordTool, NewUserAndPasswordArePromptedUntilValid) {
    const std::string p = profile("[ZVQATTACHMENT]\nZBLName=ZBLQV\n");
    Terminal t({"-n", p});
    ASSERT_TRUE(t.await("BZV2110I")) << t.screen();
    t.type("qvuser2");
    ASSERT_TRUE(t.await("qvuser2")) << "the user id is echoed";
    // Two different entries.
    ASSERT_TRUE(t.await("BZV2111I")) << t.screen();
    t.type("ab");
    ASSERT_TRUE(t.await("**"));
    ASSERT_TRUE(t.await("BZV2113I"));
    t.type("cd");
    ASSERT_TRUE(t.await("BZV2104E")) << t.screen();
    // Nine characters.
    ASSERT_TRUE(t.await("BZV2111I"));
    t.type("123456789");
    ASSERT_TRUE(t.await("BZV2113I"));
    t.type("123456789");
    ASSERT_TRUE(t.await("BZV2109E")) << t.screen();
    EXPECT_TRUE(t.await("8"));
    // Empty.
    ASSERT_TRUE(t.await("BZV2111I"));
    t.type("");
    ASSERT_TRUE(t.await("BZV2113I"));
    t.type("");
    ASSERT_TRUE(t.await("BZV2106E")) << t.screen();
    ASSERT_TRUE(t.await("BZV2111I"));
    t.type("pw1");
    ASSERT_TRUE(t.await("BZV2113I"));
    t.type("pw1");
    ASSERT_TRUE(t.await("BZV2116I")) << t.screen();
    EXPECT_TRUE(t.await("user id"));
    ASSERT_TRUE(t.await("BZV2118I")) << t.screen();
    EXPECT_EQ(t.end(), 0) << t.screen();
    EXPECT_EQ(t.screen().find("pw1"), std::string::npos) << "a password never shows";
    EXPECT_EQ(t.screen().find("123456789"), std::string::npos);
    EXPECT_NE(slurp(p).find("ZBLUser=qvuser2"), std::string::npos) << slurp(p);
    EXPECT_EQ(plainPassword(p), "pw1");
}

TEST_F(PasswordTool, AnotherKeyIsSecuredAndCommandLineFaultsEndWithOne) {
    const std::string p = profile("[ZVQATTACHMENT]\nZBLName=ZBLQV\nZBLUser=qvuser\nZVQName=qvname1\n");
    {
        Terminal t({"-k", "ZVQName", p});
        EXPECT_TRUE(t.await("BZV2119I")) << t.screen();
        EXPECT_EQ(t.end(), 0);
        EXPECT_NE(slurp(p).find("ZVQName=<SECURE_0x"), std::string::npos) << slurp(p);
    }
    const std::string noCommon = profile("[OTHER]\nA=B\n", "n.ATN");
    struct Case {
        std::vector<std::string> args;
        std::string message;
        bool usage;
    };
    const std::vector<Case> cases = {
        {{"-n", "-k", "X", p}, "BZV2101E", true},
        {{"-k", "ZBLUser", p}, "BZV2101E", true},  // a scrambled user id could not be read back
        {{"-x", p}, "BZV2101E", true},
        {{}, "BZV2103E", true},
        {{dir_ + "/missing.ATN"}, "BZV2102E", false},
        {{noCommon}, "BZV2100E", false},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        Terminal t(c.args);
        EXPECT_TRUE(t.await("Encryption utility.")) << line;
        EXPECT_TRUE(t.await(c.message)) << line << t.screen();
        EXPECT_EQ(t.end(), 1) << line;
        EXPECT_EQ(t.screen().find("usage: ") != std::string::npos, c.usage) << line << t.screen();
    }
    Terminal help({"-h"});
    EXPECT_TRUE(help.await("usage: "));
    EXPECT_EQ(help.end(), 0);
}

}  // namespace
