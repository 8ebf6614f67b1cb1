// Test ground of the main menu: an instance with the control database filled
// by the installation fill, the test's own account (nss_wrapper), a program
// directory whose programs are links to menu_child, and the menu run headless
// by a script. MenuInstance adds a stand-in daemon, the log server stand-in
// that records the user log, and a stand-in UFM process with the answers a
// test asks for. The tests of one file run as one program and share the
// instance and the fill (the fill and a PostgreSQL cluster took most of a
// test's time); each test starts with the fill's groups and programs, its own
// program directory, home, account files and log folder.
#pragma once

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "guikit/guirun.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"

namespace menutest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const kNssWrapper = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";

inline std::string qrxPath() { return std::getenv("QRX_PATH") != nullptr ? std::getenv("QRX_PATH") : "."; }

inline size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// A 24-bit BMP of width x height pixels.
inline void writeBmp(const std::string& path, int width, int height) {
    const int row = (width * 3 + 3) / 4 * 4;
    const uint32_t data = static_cast<uint32_t>(row * height), size = 54 + data;
    std::string b(54, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    b[26] = 1;
    b[28] = 24;
    put32(34, data);
    std::string pixels(data, '\x60');
    std::ofstream(path, std::ios::binary) << b << pixels;
}

// Width and height of a PNG file (0, 0 when it is none).
inline std::pair<int, int> pngSize(const std::string& path) {
    std::string s = guitest::readText(path);
    if (s.size() < 24 || s.compare(1, 3, "PNG") != 0) return {0, 0};
    auto be = [&](size_t at) {
        return (static_cast<unsigned char>(s[at]) << 24) | (static_cast<unsigned char>(s[at + 1]) << 16) |
               (static_cast<unsigned char>(s[at + 2]) << 8) | static_cast<unsigned char>(s[at + 3]);
    };
    return {static_cast<int>(be(16)), static_cast<int>(be(20))};
}

// Keeps a test's own screenshot beside the build for a look
// (screenshots/<name>): the two backends' runs of a test, which run at once,
// would take each other's file away if they shot there.
inline void keepScreenshot(const std::string& shot, const std::string& name) {
    std::error_code ec;
    std::filesystem::create_directories("screenshots", ec);
    const std::string part = "screenshots/." + name + "." + std::to_string(getpid());
    if (std::filesystem::copy_file(shot, part, std::filesystem::copy_options::overwrite_existing, ec))
        std::filesystem::rename(part, "screenshots/" + name, ec);
}

// Runs statements on the instance's control database: empty, or what failed.
inline std::string sql(const std::vector<std::string>& statements) {
    rdx::Connection c;
    if (int32_t rc = rdx::Connection::open("QRXCNTRL", &c); rc != 0) return "QRXCNTRL: " + std::to_string(rc);
    c.beginWrite();
    for (const std::string& s : statements)
        if (int32_t rc = rdx::Statement(c, s).execute(); rc != 0 && rc != 100) return s + ": " + std::to_string(rc);
    c.commit();
    c.close();
    return "";
}

// The instance that the tests of the program share: made by the first test,
// ended after the last (by SharedEnd). own: what its folder held when it was
// made, which stays; filled: the control database holds the fill, its groups
// and programs kept in the tables KEPT_QRXPRGGP and KEPT_QRXPRG.
struct SharedInstance {
    std::unique_ptr<zibol::test::Instance> inst;
    std::set<std::string> own;
    bool filled = false;
};

inline SharedInstance& sharedInstance() {
    static SharedInstance s;
    if (!s.inst) {
        s.inst = std::make_unique<zibol::test::Instance>();
        for (const auto& e : fs::directory_iterator(s.inst->root())) s.own.insert(e.path().filename().string());
    }
    return s;
}

class SharedEnd : public ::testing::Environment {
public:
    void TearDown() override { sharedInstance() = SharedInstance(); }
};
inline ::testing::Environment* const kSharedEnd = ::testing::AddGlobalTestEnvironment(new SharedEnd);

// The account, program directory and environment the menu runs with.
class MenuGround : public ::testing::Test {
protected:
    MenuGround() : inst(*sharedInstance().inst) {}

    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "nss_wrapper cannot run under AddressSanitizer";
#endif
        if (access(kNssWrapper, R_OK) != 0) GTEST_SKIP() << "nss_wrapper (package libnss-wrapper) is not installed";
        // What an earlier test left: its files beside the instance's own
        // folders (program directory, home, logs of the stand-ins, files a
        // script waits for) and its traces.
        // A program of the test before may still write its last trace as it
        // ends: a folder it wrote into meanwhile is removed again.
        auto clear = [](const fs::path& p) {
            return zibol::test::waitUntil([&] {
                std::error_code ec;
                fs::remove_all(p, ec);
                return !ec;
            }, std::chrono::seconds(10));
        };
        for (const auto& e : fs::directory_iterator(inst.root()))
            if (!sharedInstance().own.contains(e.path().filename().string())) {
                ASSERT_TRUE(clear(e.path())) << e.path();
            }
        for (const auto& e : fs::directory_iterator(inst.logDir())) ASSERT_TRUE(clear(e.path())) << e.path();
        qrx = inst.root() + "/qrx";
        fs::create_directories(qrx + "/bin");
        fs::create_symlink(qrxPath() + "/nls", qrx + "/nls");
        fs::create_symlink(qrxPath() + "/help", qrx + "/help");
        home = inst.root() + "/home";
        fs::create_directories(home);
        childLog = inst.root() + "/children";
        setAccount(userName);
    }

    // The test process's user is name in the account files.
    void setAccount(const std::string& name) {
        std::ofstream(inst.root() + "/passwd") << name << ":x:" << geteuid() << ":" << getegid() << ":Operator:" << home
                                               << ":/bin/sh\nroot:x:0:0:root:/root:/bin/sh\n";
        std::ofstream grp(inst.root() + "/group");
        grp << "root:x:0:\n";
        for (const char* g : {"zibolsys", "zibollpp"})
            if (const group* e = getgrnam(g)) grp << g << ":x:" << e->gr_gid << ":" << name << "\n";
    }

    // A program of the program directory: a link to menu_child.
    void addProgram(const std::string& name) {
        fs::create_symlink(zibol::test::helperPath("menu_child"), qrx + "/bin/" + name);
    }

    // Fills the control database (once for the program; later tests get the
    // fill's groups and programs back) and replaces its groups and programs.
    void fillControlDatabase(const std::vector<std::string>& groups = {},
                             const std::vector<std::string>& programs = {}) {
        if (!sharedInstance().filled) {
            zibol::test::Child f(qrxPath() + "/bin/fillctrl",
                                 {qrxPath() + "/samples/install", "QRXCNTRL", inst.root() + "/fill.log"});
            int status = -1;
            ASSERT_TRUE(f.wait(120s, &status));
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << f.output();
            ASSERT_EQ(sql({"CREATE TABLE KEPT_QRXPRGGP AS SELECT * FROM QRXPRGGP",
                           "CREATE TABLE KEPT_QRXPRG AS SELECT * FROM QRXPRG"}),
                      "");
            sharedInstance().filled = true;
        } else {
            ASSERT_EQ(sql({"DELETE FROM QRXPRGGP", "DELETE FROM QRXPRG", "INSERT INTO QRXPRGGP SELECT * FROM KEPT_QRXPRGGP",
                           "INSERT INTO QRXPRG SELECT * FROM KEPT_QRXPRG"}),
                      "");
        }
        if (groups.empty() && programs.empty()) return;
        std::vector<std::string> s = {"DELETE FROM QRXPRGGP", "DELETE FROM QRXPRG"};
        for (const std::string& g : groups) s.push_back("INSERT INTO QRXPRGGP (GROUPID, GROUPNAME) VALUES " + g);
        for (const std::string& p : programs)
            s.push_back("INSERT INTO QRXPRG (PRGNAME, GROUPID, TITLE, COMPID) VALUES " + p);
        ASSERT_EQ(sql(s), "");
    }

    std::vector<std::string> menuEnv(std::vector<std::string> extra = {}) const {
        std::vector<std::string> env = {std::string("LD_PRELOAD=") + kNssWrapper,
                                        "NSS_WRAPPER_PASSWD=" + inst.root() + "/passwd",
                                        "NSS_WRAPPER_GROUP=" + inst.root() + "/group",
                                        "NSS_WRAPPER_HOSTNAME=testhost",
                                        "QRX_PATH=" + qrx,
                                        "HELP=" + qrx + "/help",
                                        "HOME=" + home,
                                        "MENU_CHILD_LOG=" + childLog,
                                        "ZBLLOGO=no",
                                        // The ten pauses of a start's wait at 300 ms.
                                        "QRX_MENUWNDW_PAUSE_MS=300",
                                        // The script's steps follow each other at once.
                                        "QRX_GUI_SCRIPT_STEP_MS=0"};
        // An entry of extra replaces the default of its name.
        for (const std::string& e : extra) {
            std::string name = e.substr(0, e.find('=') + 1);
            bool replaced = false;
            for (std::string& d : env)
                if (d.compare(0, name.size(), name) == 0) {
                    d = e;
                    replaced = true;
                }
            if (!replaced) env.push_back(e);
        }
        return env;
    }

    guitest::GuiProcess startMenu(const std::string& name, const std::string& script,
                                  const std::vector<std::string>& args = {}, std::vector<std::string> extra = {}) {
        return guitest::startGui(qrxPath() + "/bin/menuwndw", args, inst.root(), name, script, menuEnv(std::move(extra)));
    }
    guitest::GuiRun runMenu(const std::string& name, const std::string& script,
                            const std::vector<std::string>& args = {}, std::vector<std::string> extra = {}) {
        guitest::GuiProcess p = startMenu(name, script, args, std::move(extra));
        return guitest::finishGui(p, 90s);
    }
    static bool waitForTranscript(const guitest::GuiProcess& p, const std::string& text,
                                  std::chrono::milliseconds timeout = 30s) {
        return zibol::test::waitUntil([&] { return p.transcript().find(text) != std::string::npos; }, timeout);
    }
    std::string children() const { return guitest::readText(childLog); }
    std::string baseTrace() const { return guitest::readText(inst.logDir() + "/Traces/Base/qrxbase.trc"); }

    zibol::test::Instance& inst;
    std::string userName = "operator";
    std::string qrx, home, childLog;
};

// The menu beside stand-ins of the daemon, the log server and UFM.
class MenuInstance : public MenuGround {
protected:
    // mode: the daemon's mode answer ("ZIBOL_CONF" for customization mode).
    // levels: the daemon's log levels "PT,QT,RT".
    void startStandIns(const std::vector<std::string>& ufmArgs = {}, const std::string& mode = "ZIBOL_RUN",
                       const std::string& levels = "1,0,0") {
        userLogFile = inst.root() + "/userlog";
        daemon = zibol::test::Child(zibol::test::helperPath("menu_daemon"),
                                    {"zibolsys", inst.logDir(), qrx + "/bin", mode, levels});
        ASSERT_TRUE(daemon.waitForOutput("ready", 10s)) << daemon.output();
        logServer = zibol::test::Child(zibol::test::helperPath("fmt_logsrv"), {"logservr", userLogFile});
        ASSERT_TRUE(daemon.waitForOutput("REGP logservr", 10s)) << logServer.output();
        ufm = zibol::test::Child(zibol::test::helperPath("menu_ufm"), ufmArgs);
        ASSERT_TRUE(ufm.waitForOutput("ready", 10s)) << ufm.output();
    }
    // Ends the stand-ins (for a test that starts them again).
    void stopStandIns() {
        for (zibol::test::Child* c : {&ufm, &logServer, &daemon}) {
            c->kill(SIGKILL);
            c->wait(10s);
        }
    }
    std::string userLog() const { return guitest::readText(userLogFile); }
    bool waitUserLog(const std::string& text) const {
        return zibol::test::waitUntil([&] { return userLog().find(text) != std::string::npos; }, 20s);
    }

    std::string userLogFile;
    zibol::test::Child daemon, logServer, ufm;
};

}  // namespace menutest
