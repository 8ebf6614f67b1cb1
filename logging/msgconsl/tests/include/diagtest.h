// Test support of the log viewers: diagnosis records built byte for byte as
// the logging library writes them, and the instance the viewers run in (a
// stand-in daemon, a stand-in UFM process, the record writer holding the log's
// semaphore, and an account whose home directory is the test's own).
#pragma once

#include <grp.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "guikit/guirun.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"

namespace diagtest {

using namespace std::chrono_literals;

// One record as the logging library writes it: the length field counts every
// byte on disk; LFs of the text become CR LF.
inline std::string record(int counter, const std::string& date, const std::string& time, const std::string& component,
                          char c1, char c2, const std::string& text, const std::string& program = "testprog",
                          const std::string& function = "testfunc") {
    std::string body;
    for (char c : text) {
        if (c == '\n') body += '\r';
        body += c;
    }
    char head[128];
    size_t length = 93 + body.size() + 4;
    snprintf(head, sizeof head, "[%5d]*%-6zu%-8.8s  %-8.8s %-15.15s %-25.25s %-5.5s %c%c\r\n        ", counter, length,
             date.c_str(), time.c_str(), program.c_str(), function.c_str(), component.c_str(), c1, c2);
    std::string r = head;
    return r + body + "\r\n\r\n";
}

// A time stamp "hh:mm:ss" from a second count.
inline std::string clock(int seconds) {
    char t[16];
    snprintf(t, sizeof t, "%02d:%02d:%02d", seconds / 3600 % 24, seconds / 60 % 60, seconds % 60);
    return t;
}

const char* const kNssWrapper = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";

class ViewerInstance : public zibol::test::InstanceTest {
protected:
    // The viewers take the user's home directory from the account database,
    // which is the test's own file through nss_wrapper.
    void SetUp() override {
        if (access(kNssWrapper, R_OK) != 0) GTEST_SKIP() << "nss_wrapper (package libnss-wrapper) is not installed";
    }

    void startInstance(const std::vector<std::string>& ufmArgs = {}) {
        home = inst.root() + "/home/operator1";
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(inst.logDir() + "/Logs/Base");
        std::ofstream(inst.root() + "/passwd") << "operator1:x:0:0:Operator One:" << home << ":/bin/sh\n";
        std::ofstream grp(inst.root() + "/group");
        grp << "root:x:0:\n";
        for (const char* name : {"zibolsys", "zibollpp"})
            if (const group* g = getgrnam(name)) grp << name << ":x:" << g->gr_gid << ":\n";
        grp.close();
        daemon = zibol::test::Child(zibol::test::helperPath("logdaemon"), {"zibolsys", inst.logDir()});
        ASSERT_TRUE(daemon.waitForOutput("ready", 10s));
        ufm = zibol::test::Child(zibol::test::helperPath("console_ufm"), ufmArgs);
        ASSERT_TRUE(ufm.waitForOutput("ready", 10s));
        writer = zibol::test::Child(zibol::test::helperPath("diagwriter"), {logPath()});
        ASSERT_TRUE(writer.waitForOutput("ready", 10s));
    }

    std::string logPath() const { return inst.logDir() + "/Logs/Base/qrxdiag.log"; }
    void writeLog(const std::string& bytes) { guitest::writeText(logPath(), bytes); }

    std::vector<std::string> viewerEnv() const {
        std::string qrxPath = getenv("QRX_PATH") != nullptr ? getenv("QRX_PATH") : "";
        return {std::string("LD_PRELOAD=") + kNssWrapper, "NSS_WRAPPER_PASSWD=" + inst.root() + "/passwd",
                "NSS_WRAPPER_GROUP=" + inst.root() + "/group", "NSS_WRAPPER_HOSTNAME=testhost",
                "HELP=" + qrxPath + "/help", "HOME=" + home,
#if defined(__SANITIZE_ADDRESS__)
                // AddressSanitizer refuses RTLD_DEEPBIND and wants to come first.
                "NSS_WRAPPER_DISABLE_DEEPBIND=1", "ASAN_OPTIONS=verify_asan_link_order=0",
#endif
        };
    }

    // Starts program (in $QRX_PATH/bin) with script in the test's instance.
    guitest::GuiProcess startViewer(const std::string& program, const std::string& name, const std::string& script,
                                    std::vector<std::string> extraEnv = {}) {
        std::vector<std::string> env = viewerEnv();
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        return guitest::startGui(std::string(getenv("QRX_PATH")) + "/bin/" + program, {}, inst.root(), name, script, env);
    }
    // Runs it to its end.
    guitest::GuiRun runViewer(const std::string& program, const std::string& name, const std::string& script,
                              std::vector<std::string> extraEnv = {}) {
        guitest::GuiProcess p = startViewer(program, name, script, std::move(extraEnv));
        return guitest::finishGui(p);
    }
    // Waits until the started program's transcript holds text.
    static bool waitForTranscript(const guitest::GuiProcess& p, const std::string& text,
                                  std::chrono::milliseconds timeout = 20s) {
        return zibol::test::waitUntil([&] { return p.transcript().find(text) != std::string::npos; }, timeout);
    }

    std::string home;
    zibol::test::Child daemon, ufm, writer;
};

}  // namespace diagtest
