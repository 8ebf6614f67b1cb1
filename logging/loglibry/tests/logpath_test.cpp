// Where the log directory comes from without a daemon: QRX_LOG_DIR, then the
// PathLog entry of the instance configuration, then a private directory of
// the temporary directory; with none of them the process ends with -42 (214).
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "logtest.h"

namespace fs = std::filesystem;
using namespace logtest;

namespace {

// Runs the probe with chosen sources for the log directory and checks which one it reports or
// uses. Each child inherits the test's environment plus the entries passed to it, so SetUp removes
// QRX_LOG_DIR first; otherwise an inherited value would win over the configuration and the
// temporary directory. The configuration path is only computed there, and a test that wants the
// file writes it. QRXD_IPC_DIR must be set before SetUp, as it names that file.
class LogPath : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        unsetenv("QRX_LOG_DIR");
        install = inst.root() + "/install";
        fs::create_directories(install + "/instances");
        config = install + "/instances/" + getenv("QRXD_IPC_DIR") + ".cfg";
    }
    // Takes the rest of the line after the 8 characters of "logpath ": "logpath /x/logs/" gives
    // "/x/logs/". Without such a line the result is empty, so a comparison with a real path fails.
    std::string pathOf(const ProbeRun& run) {
        size_t at = run.output.find("logpath ");
        return at == std::string::npos ? "" : run.output.substr(at + 8, run.output.find('\n', at) - at - 8);
    }
    std::string install, config;
};

}  // namespace

TEST_F(LogPath, TheEnvironmentComesFirstWithItsBackslashesTurned) {
    // A usable entry is present on purpose, so the result shows that the variable wins and not
    // merely that it works alone.
    writeFile(config, "PathLog[\"/from/config\"]\n");
    ProbeRun run = runProbe({"logpath", "1"}, {"QRX_LOG_DIR=/x/logs\\instance", "QRX_PATH=" + install});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(pathOf(run), "/x/logs/instance/");
    // The first value had no final slash and gained one; this one already ends with a slash, which
    // must not be doubled.
    run = runProbe({"logpath", "0"}, {"QRX_LOG_DIR=/x/logs/", "QRX_PATH=" + install});
    EXPECT_EQ(pathOf(run), "/x/logs/");
}

TEST_F(LogPath, WithoutTheVariableThePathLogEntryOfTheConfigurationDecides) {
    // Only the third entry has the exact form PathLog[" without blanks. The two before it would
    // yield a /not/this path if blanks were tolerated, and the one after it shows that the first
    // match is taken.
    writeFile(config,
              "INSTANCE{ GENERAL(\n"
              "  ; PathLog [ \"/not/this\" ] is no value: a blank follows the bracket\n"
              "  PathLog [ \"/not/this/either\"]\n"
              "  PathLog[\"/var/zibol/logs\"]\n"
              "  PathLog[\"/not/the/second\"]\n"
              ") }\n");
    ProbeRun run = runProbe({"logpath", "0"}, {"QRX_PATH=" + install});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(pathOf(run), "/var/zibol/logs/");
}

TEST_F(LogPath, LastComesAPrivateDirectoryOfTheTemporaryDirectory) {
    std::string tmp = inst.root() + "/tmp";
    fs::create_directories(tmp);
    // Both commands run in one process, so the directory it reports can be compared with the one
    // its record lands in.
    ProbeRun run = runProbe({"logpath", "0", "trace", "ZUSYS", "1", "0", "0", "in temp"},
                            {"QRX_PATH=" + install, "TMPDIR=" + tmp});
    ASSERT_EQ(run.status, 0) << run.output;
    std::string dir = tmp + "/qrxlog-" + std::to_string(geteuid()) + "/";
    EXPECT_EQ(pathOf(run), dir);
    struct stat st;
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    // The mask strips the file type bits; the mode must be exactly 0700, with nothing for group or
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(withText(traceRecords(slurp(dir + "Traces/Base/qrxbase.trc")), "in temp").size(), 1u);
}

TEST_F(LogPath, APlantedLinkInPlaceOfThePrivateDirectoryIsNotFollowed) {
    std::string tmp = inst.root() + "/tmp";
    fs::create_directories(tmp + "/elsewhere");
    // The link takes the very name the probe would use, built from the effective user id, and must
    // exist before the probe starts.
    fs::create_directory_symlink(tmp + "/elsewhere", tmp + "/qrxlog-" + std::to_string(geteuid()));
    ProbeRun run = runProbe({"logpath", "0"}, {"QRX_PATH=" + install, "TMPDIR=" + tmp});
    // An exit status keeps only the low eight bits, so -42 arrives as 256 - 42 = 214.
    EXPECT_EQ(run.status, 214) << run.output;
    EXPECT_TRUE(fs::is_empty(tmp + "/elsewhere"));
}

TEST_F(LogPath, WithNoDirectoryAtAllTheProcessEndsWithMinus42) {
    // Started by hand, so that its standard error goes into a file.
    std::string errors = inst.root() + "/stderr.txt";
    std::string program = zibol::test::helperPath("logprobe");
    std::vector<std::string> words = {program, "trace", "ZUSYS", "1", "0", "0", "nowhere"};
    std::vector<char*> argv;
    // The array holds pointers into the strings of words, so words must not change or go away
    // before the spawn. The same holds for envText and envp below.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // This list is the child's whole environment, unlike with runProbe. The two instance variables
    // therefore have to be copied over, and TMPDIR names a folder that is never created.
    std::vector<std::string> envText = {"QRX_PATH=" + install, "TMPDIR=" + inst.root() + "/missing", "LC_ALL=C",
                                        std::string("QRX_OBJ_DIR=") + getenv("QRX_OBJ_DIR"),
                                        std::string("QRXD_IPC_DIR=") + getenv("QRXD_IPC_DIR")};
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // Polling with WNOHANG keeps a hanging child from blocking the test for good. The call that
    // returns pid also fills status and reaps the child.
    ASSERT_TRUE(zibol::test::waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                                       std::chrono::seconds(30)));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 214);
    // Searching backwards from position 0 can match only at the start, so the message must be the
    // first thing in the file.
    EXPECT_EQ(slurp(errors).rfind("GetLogPath(): Cannot create log path. PANIC !!!", 0), 0u) << slurp(errors);
}

// A log folder that others may write, or a link in its place, is not used:
// nothing is made or written there, and the program says so in one line.
TEST_F(LogPath, AFolderOthersMayWriteOrALinkInItsPlaceGetsNothing) {
    const std::string open = inst.root() + "/openlog", own = inst.root() + "/ownlog", link = inst.root() + "/linklog";
    ASSERT_TRUE(fs::create_directories(open));
    // The mode is set separately because the umask would take bits away from a newly created
    // directory.
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    ASSERT_TRUE(fs::create_directories(own));
    ASSERT_EQ(chmod(own.c_str(), 0755), 0);
    // The link's target is a folder that is accepted under its own path, as the last run shows, so
    // the refusal can only come from the link.
    fs::create_directory_symlink(own, link);
    struct Case {
        std::string dir, why;
    };
    for (const Case& c : {Case{open, "writable by others"}, Case{link, "a symbolic link"}}) {
        SCOPED_TRACE(c.dir);
        // The shell takes the word after the script as $0, here the probe, and the rest as "$@".
        // It joins standard error to the output that the test reads, and exec then replaces the
        // shell with the probe.
        ProbeRun run = runProbe({"-c", "exec \"$0\" \"$@\" 2>&1", zibol::test::helperPath("logprobe"), "trace",
                                 "ZUSYS", "1", "0", "0", "not here"},
                                {"QRX_LOG_DIR=" + c.dir}, std::chrono::seconds(60), "/bin/sh");
        EXPECT_NE(run.output.find("logprobe: the log folder " + c.dir + " is not used: " + c.why),
                  std::string::npos)
            << run.output;
    }
    EXPECT_TRUE(fs::is_empty(open)) << "nothing is made in the open folder";
    EXPECT_TRUE(fs::is_empty(own)) << "nothing is made through the link";
    // The same folder that only its owner may write takes the record.
    ProbeRun run = runProbe({"trace", "ZUSYS", "1", "0", "0", "here"}, {"QRX_LOG_DIR=" + own});
    EXPECT_NE(slurp(own + "/Traces/Base/qrxbase.trc").find("here"), std::string::npos) << run.output;
}
