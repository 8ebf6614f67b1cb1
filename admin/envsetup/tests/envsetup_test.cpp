// envsetup on a machine configuration folder of the test's own
// (QRX_SYSCONF_DIR): reading the installation path, setting and removing
// values, and who may change what.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/running.h"
#include "testsupport/toolrun.h"

namespace {

using zibol::test::runTool;
using zibol::test::slurp;

// What usage() prints, joined into one string. The test compares it with the whole standard
// output, so a changed blank in either text fails it.
const char kUsage[] =
    "Invocation:  ENVSETUP <options>\noptions:\n"
    "   GETZIP [<name of output file> | [SCREEN]] - get ZIBOL installation path\n"
    "   SETRDXINST <rdx instance name>            - set RDX instance\n"
    "   SETQRXPATH                                - set QRX_PATH\n"
    "   SETIPCDIR <ipc directory>                 - set QRXD_IPC_DIR\n"
    "   DELENVVAR <name of environment variable>  - delete an environment variable\n"
    "   DELENVVARENTRY <name of environment variable> <entry> - delete an entry\n"
    "                                              from an environment variable\n";

class Envsetup : public ::testing::Test {
protected:
    // Builds a fresh configuration folder and home for each test. The "[ZIBOL]" line is passed
    // over by the tool, which looks for a line that starts with "Path=".
    void SetUp() override {
        char pattern[] = "/tmp/zibol-env-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        // mkdtemp makes the folder with mode 0700. Without this the account used by runAsOther
        // could not reach etc_ or home_.
        chmod(root_.c_str(), 0755);
        etc_ = root_ + "/etc";
        home_ = root_ + "/home";
        std::filesystem::create_directories(etc_);
        std::filesystem::create_directories(home_);
        std::ofstream(etc_ + "/install.conf") << "[ZIBOL]\nPath=/opt/zibol\n";
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    std::vector<std::string> env() const { return {"QRX_SYSCONF_DIR=" + etc_, "HOME=" + home_}; }
    zibol::test::ToolRun run(const std::vector<std::string>& args) const { return runTool("envsetup", args, env()); }
    // As an account that is not root (nobody's ids), when the test may switch.
    zibol::test::ToolRun runAsOther(const std::vector<std::string>& args) const {
        // setpriv takes its own options first, then the program, then the program's arguments.
        // Clearing the groups drops root's supplementary groups, so access is decided by the other
        // account's ids alone.
        std::vector<std::string> a = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                      zibol::test::RunningInstance::program("envsetup")};
        a.insert(a.end(), args.begin(), args.end());
        return runTool("/usr/bin/setpriv", a, env());
    }
    std::string root_, etc_, home_;
};

TEST_F(Envsetup, UsageAndTheInstallationPath) {
    // No command, a command without its value and an unknown word end in usage with status 1.
    // "DELENVVAR" alone fails the argument count in main and so falls through to the last branch.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{}, {"DELENVVAR"}, {"bogus"}}) {
        const auto r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, kUsage);
    }
    auto r = run({"getzip"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "/opt/zibol\n");
    r = run({"GETZIP", "screen"});
    EXPECT_EQ(r.out, "/opt/zibol\n");
    const std::string out = root_ + "/out.txt";
    r = run({"GETZIP", out});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    // A file gets the bare path, while the screen output above ends with a newline.
    EXPECT_EQ(slurp(out), "/opt/zibol");

    std::filesystem::remove(etc_ + "/install.conf");
    r = run({"GETZIPATH", out});
    // 2 is ENOENT from the missing install.conf. getZip opens its target before it reads the path,
    // so the old content is already cut away and an empty file stays.
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(std::filesystem::exists(out));
    EXPECT_EQ(slurp(out), "");
    // The target cannot be opened, which gives 1 before install.conf is looked for; the missing
    // record would have given 2.
    EXPECT_EQ(run({"GETZIP", root_ + "/no/such/folder/out"}).status, 1);
}

TEST_F(Envsetup, EntriesLeaveAValueWhole) {
    struct Case {
        const char* value;
        const char* entry;
        const char* left;  // "" when the line goes
    };
    // In "a;b;;c" without "a", the first ";" is dropped because the new text is still empty and
    // the second of ";;" because the text already ends with one: "b;c". "abc;abc;def" takes two
    // rounds of the removal. "C:\x" does not match in "C:\x\z", as a "\" follows it and not a ";".
    // The case that removes the line must stay last, because the checks after the loop expect a
    // file without PATHS.
    const Case cases[] = {
        {"a;b;;c", "a", "b;c"},
        {"a;b", "b", "a;"},
        {"abc;abc;def", "abc", "def"},
        {"C:\\y;C:\\x\\z", "C:\\x", "C:\\y;C:\\x\\z"},
        {"One;TWO;three", "two", "One;three"},
        {"x;y", "z", "x;y"},
        {"only", "ONLY", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value + std::string(" - ") + c.entry);
        // The temporary stream closes at the end of this statement, so the tool finds the text
        // fully written. The lines around PATHS show that its neighbours keep their place.
        std::ofstream(etc_ + "/environment") << "FIRST=1\nPATHS=" << c.value << "\nLAST=2\n";
        const auto r = run({"DELENVVARENTRY", "PATHS", c.entry});
        EXPECT_EQ(r.status, 0);
        const std::string want =
            *c.left ? std::string("FIRST=1\nPATHS=") + c.left + "\nLAST=2\n" : std::string("FIRST=1\nLAST=2\n");
        EXPECT_EQ(slurp(etc_ + "/environment"), want);
    }
    // An empty entry is refused with 1 before the file is opened.
    EXPECT_EQ(run({"DELENVVARENTRY", "PATHS", ""}).status, 1);
    EXPECT_EQ(run({"DELENVVARENTRY", "NOSUCH", "x"}).status, 2);
    EXPECT_EQ(run({"DELENVVAR", "LAST"}).status, 0);
    EXPECT_EQ(slurp(etc_ + "/environment"), "FIRST=1\n");
    EXPECT_EQ(run({"DELENVVAR", "LAST"}).status, 2);
}

TEST_F(Envsetup, WhoMaySetWhat) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
    std::ofstream(etc_ + "/environment") << "KEEP=1\n";
    chmod((etc_ + "/environment").c_str(), 0644);
    const std::string before = slurp(etc_ + "/environment");
    auto r = runAsOther({"SETQRXPATH"});
    // setQrxPath returns -1, of which the exit status keeps the low 8 bits: 255.
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(slurp(etc_ + "/environment"), before);

    r = run({"SETQRXPATH"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(slurp(etc_ + "/environment"), "KEEP=1\nQRX_PATH=/opt/zibol\n");

    // Another account's instance goes into his own file, cut to 21 characters.
    chown(home_.c_str(), 65534, 65534);
    // Neither .config nor the zibol folder in it exists yet. The tool makes both on the way, which
    // is why the home must belong to the account.
    r = runAsOther({"SETRDXINST", std::string(30, 'i')});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(slurp(home_ + "/.config/zibol/environment"), "RDXINSTANCE=" + std::string(21, 'i') + "\n");
    EXPECT_EQ(slurp(etc_ + "/environment").find("RDXINSTANCE"), std::string::npos);

    r = runAsOther({"SETIPCDIR", "/run/other"});
    // 13 is EACCES: the account cannot open the lock file in root's folder for writing, so the
    // change stops before the environment is read.
    EXPECT_EQ(r.status, 13);
    EXPECT_EQ(slurp(etc_ + "/environment").find("QRXD_IPC_DIR"), std::string::npos);
    r = run({"SETIPCDIR", "/run/zibol1"});
    EXPECT_EQ(r.status, 0);
    // The leading newline in the search proves that the setting starts a line of its own.
    EXPECT_NE(slurp(etc_ + "/environment").find("\nQRXD_IPC_DIR=/run/zibol1\n"), std::string::npos);
    // A value cannot add a line of its own.
    EXPECT_EQ(run({"SETIPCDIR", "x\nQRX_PATH=/tmp/evil"}).status, 22);
}

}  // namespace
