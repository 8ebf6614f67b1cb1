// The start guard of set-id programs: what an operator's environment may still
// give a setgid program, and that its paths come only from a configuration
// that root alone may change.
#include "osfacet/setidguard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/child.h"

namespace {

using namespace std::chrono_literals;
using osfacet_setid::Setting;
namespace fs = std::filesystem;

bool has(const std::vector<std::string>& env, const std::string& entry) {
    for (const std::string& e : env)
        if (e == entry) return true;
    return false;
}

bool hasName(const std::vector<std::string>& env, const std::string& name) {
    for (const std::string& e : env)
        if (e.compare(0, name.size() + 1, name + "=") == 0) return true;
    return false;
}

TEST(SetidGuard, CleanEnvironmentKeepsOnlyTheAllowListAndTakesPathsFromTheConfiguration) {
    const std::vector<std::string> env = {
        "DISPLAY=:0", "TERM=xterm", "HOME=/home/op", "LANG=de_DE.UTF-8", "LC_ALL=/tmp/evil-locale",
        "LC_MESSAGES=en_US", "QT_QPA_PLATFORM=offscreen", "QT_PLUGIN_PATH=/tmp/evil",
        "QT_QPA_PLATFORM_PLUGIN_PATH=/tmp/evil", "LD_PRELOAD=/tmp/evil.so", "LD_LIBRARY_PATH=/tmp",
        "QRX_PATH=/tmp/evil", "RDX_HOME=/tmp/evil", "QRX_OBJ_DIR=/tmp/evil", "QRX_LOG_DIR=/tmp/evil",
        "ZBLNLS=/tmp/evil", "PATH=/tmp/evil", "RDXINSTANCE=TEST2", "QRXD_IPC_DIR=../../etc",
        "QRX_SERVICE_USER=op"};
    const std::vector<Setting> config = {{"QRX_PATH", "/opt/zibol"}, {"RDX_HOME", "/var/lib/zibol/rdx"},
                                         {"QRX_OBJ_DIR", "/run/zibol"}, {"RDXINSTANCE", "PROD"},
                                         {"QRXD_IPC_DIR", "PROD"}, {"QRX_SERVICE_USER", "zibolsvc"}};
    std::vector<std::string> clean = osfacet_setid::cleanEnvironment(env, config);
    for (const char* kept : {"DISPLAY=:0", "TERM=xterm", "HOME=/home/op", "LANG=de_DE.UTF-8", "LC_MESSAGES=en_US",
                             "QT_QPA_PLATFORM=offscreen", "QRX_PATH=/opt/zibol", "RDX_HOME=/var/lib/zibol/rdx",
                             "QRX_OBJ_DIR=/run/zibol", "RDXINSTANCE=TEST2", "QRXD_IPC_DIR=PROD",
                             "QRX_SERVICE_USER=zibolsvc", "PATH=/usr/bin:/bin"})
        EXPECT_TRUE(has(clean, kept)) << kept;
    EXPECT_FALSE(has(clean, "QRX_SERVICE_USER=op")) << "the caller names no server account";
    for (const char* gone : {"LC_ALL", "QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH", "LD_PRELOAD",
                             "LD_LIBRARY_PATH", "QRX_LOG_DIR", "ZBLNLS"})
        EXPECT_FALSE(hasName(clean, gone)) << gone;
    EXPECT_EQ(clean.size(), 13u);  // nothing kept twice

    // A platform plugin that Qt does not ship by that name is not passed on.
    EXPECT_FALSE(hasName(osfacet_setid::cleanEnvironment({"QT_QPA_PLATFORM=evil:plugin=x"}, {}), "QT_QPA_PLATFORM"));
}

// The length of a wait comes from the configuration only: the caller's own
// value is dropped, with or without one there.
TEST(SetidGuard, WaitSettingsComeOnlyFromTheConfiguration) {
    const std::vector<std::string> asked = {"QRX_GPA_SECOND_MS=10", "QRX_SLINKOP_SECOND_MS=10"};
    std::vector<std::string> clean = osfacet_setid::cleanEnvironment(asked, {{"QRX_GPA_SECOND_MS", "50"}});
    EXPECT_TRUE(has(clean, "QRX_GPA_SECOND_MS=50"));
    EXPECT_FALSE(has(clean, "QRX_GPA_SECOND_MS=10"));
    EXPECT_FALSE(hasName(clean, "QRX_SLINKOP_SECOND_MS"));
    clean = osfacet_setid::cleanEnvironment(asked, {});
    EXPECT_EQ(clean.size(), 1u) << "only PATH";
}

// A GUI script and transcript only as plain names in the configuration's
// GUI folder; without one, or with a path, they are gone.
TEST(SetidGuard, GuiFilesAreKeptOnlyAsPlainNamesInTheConfiguredFolder) {
    const std::vector<std::string> asked = {"QRX_GUI_SCRIPT=key.script", "QRX_GUI_TRANSCRIPT=key.transcript",
                                            "QRX_GUI_SCRIPT_WAIT=9000", "QRX_GUI_DIR=/tmp/evil",
                                            "QRX_GUI_DEBUG=/tmp/evil"};
    std::vector<std::string> clean =
        osfacet_setid::cleanEnvironment(asked, {{"QRX_PATH", "/opt/zibol"}, {"QRX_GUI_DIR", "/run/zibol-gui"}});
    for (const char* kept : {"QRX_GUI_SCRIPT=/run/zibol-gui/key.script",
                             "QRX_GUI_TRANSCRIPT=/run/zibol-gui/key.transcript", "QRX_GUI_SCRIPT_WAIT=9000",
                             "QRX_GUI_DIR=/run/zibol-gui"})
        EXPECT_TRUE(has(clean, kept)) << kept;
    EXPECT_FALSE(hasName(clean, "QRX_GUI_DEBUG"));

    clean = osfacet_setid::cleanEnvironment(asked, {{"QRX_PATH", "/opt/zibol"}});
    for (const char* gone : {"QRX_GUI_SCRIPT", "QRX_GUI_TRANSCRIPT", "QRX_GUI_SCRIPT_WAIT", "QRX_GUI_DIR"})
        EXPECT_FALSE(hasName(clean, gone)) << gone;

    // The full path the main menu passes on to the programs it starts.
    clean = osfacet_setid::cleanEnvironment({"QRX_GUI_SCRIPT=/run/zibol-gui/key.script"},
                                            {{"QRX_GUI_DIR", "/run/zibol-gui"}});
    EXPECT_TRUE(has(clean, "QRX_GUI_SCRIPT=/run/zibol-gui/key.script"));

    // "%p", the program's name, gives the menu and each program it starts a script of its own.
    clean = osfacet_setid::cleanEnvironment({"QRX_GUI_SCRIPT=%p.script", "QRX_GUI_TRANSCRIPT=/run/zibol-gui/%p.t"},
                                            {{"QRX_GUI_DIR", "/run/zibol-gui"}});
    EXPECT_TRUE(has(clean, "QRX_GUI_SCRIPT=/run/zibol-gui/%p.script"));
    EXPECT_TRUE(has(clean, "QRX_GUI_TRANSCRIPT=/run/zibol-gui/%p.t"));

    for (const char* bad : {"QRX_GUI_TRANSCRIPT=/var/lib/zibol/rdx/QRXCNTRL.db", "QRX_GUI_TRANSCRIPT=../rdx/x",
                            "QRX_GUI_TRANSCRIPT=.hidden", "QRX_GUI_SCRIPT=sub/x", "QRX_GUI_SCRIPT_WAIT=1e9",
                            "QRX_GUI_SCRIPT=/run/zibol-gui/../rdx/x", "QRX_GUI_SCRIPT=/run/zibol-gui/sub/x",
                            "QRX_GUI_SCRIPT=/run/zibol-guiX/x", "QRX_GUI_SCRIPT=/run/zibol-gui/",
                            "QRX_GUI_TRANSCRIPT=/run/zibol-gui/.hidden", "QRX_GUI_SCRIPT=%s.script",
                            "QRX_GUI_SCRIPT=%2e%2e", "QRX_GUI_SCRIPT=%p/x", "QRX_GUI_SCRIPT=%"}) {
        clean = osfacet_setid::cleanEnvironment({bad}, {{"QRX_GUI_DIR", "/run/zibol-gui"}});
        EXPECT_EQ(clean.size(), 2u) << bad << ": only the folder and PATH";
    }
}

TEST(SetidGuard, TheServiceAccountComesOnlyFromTheConfiguration) {
    std::vector<std::string> clean = osfacet_setid::cleanEnvironment({"QRX_SERVICE_USER=root"}, {});
    EXPECT_FALSE(hasName(clean, "QRX_SERVICE_USER"));
    clean = osfacet_setid::cleanEnvironment({"QRX_SERVICE_USER=root"}, {{"QRX_SERVICE_USER", "banksvc"}});
    EXPECT_TRUE(has(clean, "QRX_SERVICE_USER=banksvc"));
    EXPECT_FALSE(has(clean, "QRX_SERVICE_USER=root"));
}

// A session process id counts only for a process of the named program under
// the caller's real uid.
TEST(SetidGuard, TheSessionIsTheCallersOwnMenu) {
    zibol::test::Child menu("/bin/sleep", {"30"});  // spawned: running sleep once it returns
    const std::string pid = std::to_string(menu.pid());
    const std::string exe = fs::read_symlink("/proc/" + pid + "/exe").string();
    EXPECT_TRUE(osfacet_setid::callersSession(pid, exe));
    EXPECT_FALSE(osfacet_setid::callersSession(pid, "/opt/zibol/bin/menuwndw")) << "another program";
    for (const char* bad : {"", "-1", "12a", "../1", "99999999999"})
        EXPECT_FALSE(osfacet_setid::callersSession(bad, exe)) << bad;
}

// The installed menu runs setgid, so the kernel hides its program from the
// caller's programs: its name and its effective group, the caller's own
// set-id group, stand for it; another user's menu, or a process that only
// bears the name, is not the session.
TEST(SetidGuard, ASetgidMenuIsKnownByItsNameAndGroup) {
    const std::string menu = "/opt/zibol/bin/menuwndw";
    auto status = [](const char* name, const char* uid, const char* gid) {
        return std::string("Name:\t") + name + "\nUmask:\t0007\nState:\tS (sleeping)\nUid:\t" + uid +
               "\nGid:\t" + gid + "\nFDSize:\t64\n";
    };
    const uid_t uid = 1005;
    const gid_t service = 995;
    ASSERT_NE(::getgid(), service);
    struct Case {
        std::string status, exe;
        bool session;
    };
    const Case cases[] = {
        {status("menuwndw", "1005\t1005\t1005\t1005", "1005\t995\t995\t995"), "", true},
        {status("menuwndw", "1005\t1005\t1005\t1005", "1005\t995\t995\t995"), menu, true},
        {status("menuwndw", "1005\t1005\t1005\t1005", "1005\t995\t995\t995"), "/tmp/menuwndw", false},
        {status("menuwndw", "1006\t1006\t1006\t1006", "1006\t995\t995\t995"), "", false},
        {status("menuwndw", "1005\t1005\t1005\t1005", "1005\t1005\t1005\t1005"), "", false},
        {status("menuwndw2", "1005\t1005\t1005\t1005", "1005\t995\t995\t995"), "", false},
        {status("useradm", "1005\t1005\t1005\t1005", "1005\t995\t995\t995"), "", false},
        {"", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(osfacet_setid::menuOfCaller(c.status, c.exe, menu, uid, service), c.session) << c.status << c.exe;
}

TEST(SetidGuard, ParseConfigTakesOnlyPathAndInstanceSettings) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"# paths\nQRX_PATH=/opt/zibol\n\n  RDX_HOME=/var/lib/zibol/rdx  \r\nRDXINSTANCE=PROD\n", true},
        {"QRX_PATH=relative/path\n", false},
        {"LD_PRELOAD=/tmp/evil.so\n", false},
        {"RDXINSTANCE=../x\n", false},
        {"QRX_PATH\n", false},
        {"QRX_OBJ_DIR=\n", false},
        // The length of a wait, a number only.
        {"QRX_GPA_SECOND_MS=50\n", true},
        {"QRX_GPA_SECOND_MS=\n", false},
        {"QRX_GPA_SECOND_MS=5e1\n", false},
        {"QRX_GPA_SECOND_MS=/tmp/x\n", false},
        {"QRX_GPA_SECOND_MS=123456789\n", false},
        {"QRX_gpa_MS=50\n", false},
        {"LD_BIND_NOW_MS=1\n", false},
        // The services' account, by which the program proves its servers.
        {"QRX_SERVICE_USER=zibolsvc\n", true},
        {"QRX_SERVICE_USER=/tmp/x\n", false},
        {"QRX_SERVICE_USER=../x\n", false},
        {"QRX_ZOV_STORAGE_KEY_FILE=/var/lib/zibol/storage.key\n", true},
        {"QRX_ZOV_STORAGE_KEY_FILE=storage.key\n", false},
    };
    for (const Case& c : cases) {
        std::vector<Setting> out;
        std::string why;
        EXPECT_EQ(osfacet_setid::parseConfig(c.text, out, why), c.ok) << c.text << why;
    }
    std::vector<Setting> out;
    std::string why;
    ASSERT_TRUE(osfacet_setid::parseConfig(cases[0].text, out, why));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1].name, "RDX_HOME");
    EXPECT_EQ(out[1].value, "/var/lib/zibol/rdx");
    EXPECT_FALSE(osfacet_setid::parseConfig("A=1\nQRX_PATH=x\n", out, why));
    EXPECT_NE(why.find("line 1"), std::string::npos) << why;
}

// An installation in a folder that only root may change (under /run, as /tmp
// may be written by anyone), holding a setgid copy of the helper.
class SetidInstall : public ::testing::Test {
protected:
    static constexpr gid_t kServiceGid = 54321;  // a group no account is in
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to install a setgid program";
        char tmpl[] = "/run/zibol-guard-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        ::chmod(root_.c_str(), 0755);
        fs::create_directories(root_ + "/bin");
        fs::create_directories(root_ + "/etc");
        program_ = root_ + "/bin/guard_env";
        fs::copy_file(helper(), program_);
        ASSERT_EQ(::chown(program_.c_str(), 0, kServiceGid), 0);
        ASSERT_EQ(::chmod(program_.c_str(), 02755), 0);
    }
    void TearDown() override {
        if (!root_.empty()) fs::remove_all(root_);
    }
    static std::string helper() {
        const char* root = std::getenv("QRX_PATH");
        return std::string(root != nullptr ? root : ".") + "/tests/guard_env";
    }
    void writeConfig(const std::string& text, mode_t mode) {
        std::string path = root_ + "/etc/zibol.conf";
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
    }
    // Runs the setgid copy as an unprivileged account with extra environment;
    // its stdout and stderr, and the exit status.
    std::string runAsOperator(const std::vector<std::string>& env, int& status) {
        std::string cmd = "exec setpriv --reuid=65534 --regid=65534 --clear-groups " + program_ + " 2>&1";
        zibol::test::Child child("/bin/sh", {"-c", cmd}, env);
        EXPECT_TRUE(child.wait(30s, &status));
        return child.output();
    }
    std::string root_;
    std::string program_;
};

TEST_F(SetidInstall, AnOperatorCannotChooseWhatASetgidProgramLoadsOrOpens) {
    writeConfig("QRX_PATH=/opt/zibol\nRDX_HOME=/var/lib/zibol/rdx\nQRX_OBJ_DIR=/run/zibol\n", 0644);
    int status = -1;
    std::string out = runAsOperator({"LD_PRELOAD=/tmp/evil.so", "QT_PLUGIN_PATH=/tmp/evil", "QRX_PATH=/tmp/evil",
                                     "RDX_HOME=/tmp/evil", "QRX_OBJ_DIR=/tmp/evil", "LANG=C"},
                                    status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("egid=54321 gid=65534"), std::string::npos) << out;
    EXPECT_NE(out.find("\nQRX_PATH=/opt/zibol\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nRDX_HOME=/var/lib/zibol/rdx\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nQRX_OBJ_DIR=/run/zibol\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nLANG=C\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("=/tmp/evil"), std::string::npos) << out;  // the loader may still name it, unloaded
}

// Each variable alone, as an operator would try them one by one.
TEST_F(SetidInstall, EachLoaderPluginOrPathVariableAloneIsIgnored) {
    writeConfig("QRX_PATH=/opt/zibol\nRDX_HOME=/var/lib/zibol/rdx\nQRX_OBJ_DIR=/run/zibol\n", 0644);
    for (const char* name : {"LD_PRELOAD", "LD_LIBRARY_PATH", "QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH",
                             "QRX_PATH", "RDX_HOME", "QRX_OBJ_DIR", "QRX_LOG_DIR", "QRX_OS_TRACE", "QRX_GUI_DIR"}) {
        int status = -1;
        std::string out = runAsOperator({std::string(name) + "=/tmp/evil"}, status);
        EXPECT_EQ(status, 0) << name << ": " << out;
        EXPECT_EQ(out.find("\n" + std::string(name) + "=/tmp/evil"), std::string::npos) << name << ": " << out;
    }
}

TEST_F(SetidInstall, AConfigurationThatOthersMayChangeStopsTheProgram) {
    struct Case {
        mode_t mode;
        bool folderWritable;
    };
    for (Case c : {Case{0664, false}, Case{0646, false}, Case{0644, true}}) {
        writeConfig("QRX_PATH=/opt/zibol\n", c.mode);
        ::chmod((root_ + "/etc").c_str(), c.folderWritable ? 0777 : 0755);
        int status = -1;
        std::string out = runAsOperator({"QRX_PATH=/tmp/evil"}, status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 126) << out;
        EXPECT_NE(out.find("cannot be trusted"), std::string::npos) << out;
        EXPECT_EQ(out.find("QRX_PATH="), std::string::npos) << out;
    }
    ::chmod((root_ + "/etc").c_str(), 0755);
}

// The layer's own start (its trace switch, the process's objects) reads the
// environment before the program's first line: the guard runs before it, so a
// trace file or object folder of the caller's choosing is never used, not
// even a file the service group may write.
TEST_F(SetidInstall, TheLayerStartsOnlyAfterTheGuard) {
    writeConfig("QRX_PATH=/opt/zibol\nQRX_OBJ_DIR=" + root_ + "/obj\n", 0644);
    fs::create_directories(root_ + "/obj");
    const std::string target = root_ + "/data";
    std::ofstream(target) << "rows\n";
    ASSERT_EQ(::chown(target.c_str(), 0, kServiceGid), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0660), 0);
    fs::create_directories(root_ + "/chosen");
    ::chmod((root_ + "/chosen").c_str(), 0777);
    int status = -1;
    std::string out = runAsOperator({"QRX_OS_TRACE=" + target, "QRX_OS_TRACE_PERPRC=" + root_ + "/chosen/t",
                                     "QRX_OBJ_DIR=" + root_ + "/chosen"},
                                    status);
    EXPECT_EQ(status, 0) << out;
    std::ifstream in(target);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "rows\n");
    EXPECT_TRUE(fs::is_empty(root_ + "/chosen")) << "nothing made in the caller's folder";
}

// The GUI folder of the configuration is root's and others may not write it;
// otherwise the program does not start.
TEST_F(SetidInstall, TheGuiFolderMustBeRootsAndClosedToOthers) {
    const std::string gui = root_ + "/gui";
    fs::create_directories(gui);
    writeConfig("QRX_PATH=/opt/zibol\nQRX_GUI_DIR=" + gui + "\n", 0644);
    struct Case {
        mode_t mode;
        uid_t owner;
        bool starts;
    };
    for (Case c : {Case{02770, 0, true}, Case{0773, 0, false}, Case{0770, 65534, false}}) {
        ::chmod(gui.c_str(), c.mode);
        ASSERT_EQ(::chown(gui.c_str(), c.owner, kServiceGid), 0);
        int status = -1;
        std::string out = runAsOperator({"QRX_GUI_TRANSCRIPT=t", "QRX_GUI_SCRIPT=/etc/shadow"}, status);
        if (c.starts) {
            EXPECT_EQ(status, 0) << out;
            EXPECT_NE(out.find("\nQRX_GUI_TRANSCRIPT=" + gui + "/t\n"), std::string::npos) << out;
            EXPECT_EQ(out.find("QRX_GUI_SCRIPT="), std::string::npos) << out;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 126) << std::oct << c.mode << out;
            EXPECT_NE(out.find(gui + " is not a folder of root's"), std::string::npos) << out;
        }
    }
    ::rmdir(gui.c_str());
    ::symlink("/tmp", gui.c_str());
    int status = -1;
    std::string out = runAsOperator({"QRX_GUI_TRANSCRIPT=t"}, status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 126) << "a link in its place: " << out;
}

}  // namespace
