// daemonsv in the foreground with "/cmd": it runs the daemon until the command
// tools end it, tells no service manager anything and writes no events; its
// start failures still show in the exit status; -v ends it at once.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "daemnapi/msgtext.h"
#include "svctest.h"

namespace svctest {
namespace {

using DaemonServiceConsole = ServiceTest;

TEST_F(DaemonServiceConsole, RunsTheDaemonUntilDaemntrm) {
    writeConfig({});
    NotifySocket notify(inst.root() + "/notify");
    daemon = startService({"/cmd", "-c", cfgPath, "-l", logPath}, serviceEnv(notify));
    ASSERT_TRUE(daemon.waitForOutput("ZIBOL Daemon Service is running in command line mode.", 10s))
        << daemon.output();
    ASSERT_TRUE(waitUntil([&] { return daemonQueueExists(); }, 10s)) << daemonLog();
    {
        Client c = client();
        EXPECT_EQ(c.step("query 4").text, "IDLE");
    }
    EXPECT_TRUE(daemon.started() && !daemon.wait(500ms));

    Child term(programPath("daemntrm"), {});
    EXPECT_EQ(exitStatus(term, 20s), 0) << term.output();
    EXPECT_EQ(exitStatus(daemon, 20s), 0) << daemonLog();
    EXPECT_EQ(notify.next(300ms), "");
    EXPECT_EQ(events(), "");
    EXPECT_NE(daemonLog().find("state: IDLE, command: TERM."), std::string::npos) << daemonLog();
}

TEST_F(DaemonServiceConsole, TerminationRequestEndsItAtOnce) {
    writeConfig({});
    NotifySocket notify(inst.root() + "/notify");
    daemon = startService({"/cmd", "-c", cfgPath, "-l", logPath}, serviceEnv(notify));
    ASSERT_TRUE(waitUntil([&] { return daemonQueueExists(); }, 10s)) << daemonLog();
    daemon.kill(SIGTERM);
    int status = 0;
    ASSERT_TRUE(daemon.wait(10s, &status));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(daemonLog().find("command: TERM"), std::string::npos);
}

TEST_F(DaemonServiceConsole, StartFailuresShowInTheExitStatus) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* unset;
        int status;
    } cases[] = {
        {"no configuration file", {"/cmd", "-c", inst.root() + "/none.cfg", "-l", logPath}, nullptr, 5},
        {"QRX_PATH unset", {"/cmd", "-c", cfgPath, "-l", logPath}, "QRX_PATH", 3},
    };
    writeConfig({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NotifySocket notify(inst.root() + "/notify");
        Child run = startService(c.args, serviceEnv(notify), c.unset);
        EXPECT_EQ(exitStatus(run, 20s), c.status);
        EXPECT_EQ(notify.next(200ms), "");
        EXPECT_FALSE(daemonQueueExists());
    }
    EXPECT_EQ(events(), "");
}

// An account outside the instance made the object folder first, open to all:
// the instance does not start, says so in one line and makes nothing there.
TEST_F(DaemonServiceConsole, SquattedObjectFolderStopsTheStart) {
    writeConfig({});
    const std::string squat = inst.root() + "/squat";
    ASSERT_EQ(mkdir(squat.c_str(), 0777), 0);
    passwd* outsider = getpwnam("zibolnone");
    ASSERT_NE(outsider, nullptr);
    ASSERT_EQ(chown(squat.c_str(), outsider->pw_uid, outsider->pw_gid), 0);
    ASSERT_EQ(chmod(squat.c_str(), 0777), 0);
    NotifySocket notify(inst.root() + "/notify");
    // Through a shell that joins standard error to the output the test reads.
    Child run("/bin/sh", {"-c", "exec \"$0\" \"$@\" 2>&1", programPath("daemonsv"), "/cmd", "-c", cfgPath, "-l", logPath},
              serviceEnv(notify, {"QRX_OBJ_DIR=" + squat}));
    EXPECT_EQ(exitStatus(run, 20s), EPERM);
    const std::string line = "daemonsv: the object folder " + squat + " is not used: owned by uid ";
    EXPECT_NE(run.output().find(line), std::string::npos) << run.output();
    EXPECT_EQ(rmdir(squat.c_str()), 0) << "the daemon made something in the squatted folder";
}

// A folder of the instance's own accounts and group, but without the sticky
// bit: a member of the group could remove or replace the objects of others
// there. The instance does not start; its one line says how to mend it.
TEST_F(DaemonServiceConsole, ObjectFolderWithoutTheStickyBitStopsTheStartWithTheMend) {
    writeConfig({});
    const std::string plain = inst.root() + "/plainobj";
    ASSERT_EQ(mkdir(plain.c_str(), 0700), 0);
    if (const group* g = getgrnam("zibolsys")) {
        ASSERT_EQ(chown(plain.c_str(), static_cast<uid_t>(-1), g->gr_gid), 0);
    }
    ASSERT_EQ(chmod(plain.c_str(), 02770), 0);
    NotifySocket notify(inst.root() + "/notify");
    Child run("/bin/sh", {"-c", "exec \"$0\" \"$@\" 2>&1", programPath("daemonsv"), "/cmd", "-c", cfgPath, "-l", logPath},
              serviceEnv(notify, {"QRX_OBJ_DIR=" + plain}));
    EXPECT_EQ(exitStatus(run, 20s), EPERM);
    const std::string line = "daemonsv: the object folder " + plain + " is not used: without the sticky bit";
    EXPECT_NE(run.output().find(line), std::string::npos) << run.output();
    EXPECT_NE(run.output().find("(mend it with: chmod 3770 " + plain + ")\n"), std::string::npos) << run.output();
    EXPECT_EQ(rmdir(plain.c_str()), 0) << "the daemon made something in the folder";
}

// The same for the log folder: a symbolic link to a folder of the instance's
// own, and a folder of the outsider open to all.
TEST_F(DaemonServiceConsole, SquattedOrLinkedLogFolderStopsTheStart) {
    writeConfig({});
    passwd* outsider = getpwnam("zibolnone");
    ASSERT_NE(outsider, nullptr);
    const std::string squat = inst.root() + "/squatlog", link = inst.root() + "/linklog";
    ASSERT_EQ(mkdir(squat.c_str(), 0777), 0);
    ASSERT_EQ(chown(squat.c_str(), outsider->pw_uid, outsider->pw_gid), 0);
    ASSERT_EQ(chmod(squat.c_str(), 0777), 0);
    ASSERT_EQ(symlink(inst.logDir().c_str(), link.c_str()), 0);
    struct Case {
        std::string folder, why;
    };
    for (const Case& c : {Case{squat, "owned by uid " + std::to_string(outsider->pw_uid)},
                          Case{link, "a symbolic link"}}) {
        NotifySocket notify(inst.root() + "/notify");
        Child run("/bin/sh",
                  {"-c", "exec \"$0\" \"$@\" 2>&1", programPath("daemonsv"), "/cmd", "-c", cfgPath, "-l", logPath},
                  serviceEnv(notify, {"QRX_LOG_DIR=" + c.folder}));
        EXPECT_EQ(exitStatus(run, 20s), EPERM) << run.output();
        EXPECT_NE(run.output().find("daemonsv: the log folder " + c.folder + " is not used: " + c.why),
                  std::string::npos)
            << run.output();
        EXPECT_FALSE(daemonQueueExists());
    }
    EXPECT_EQ(rmdir(squat.c_str()), 0) << "something was made in the squatted log folder";
}

TEST_F(DaemonServiceConsole, VersionOptionEndsAtOnceWithZero) {
    writeConfig({});
    for (const char* first : {"/cmd", "QRX_T1"}) {
        SCOPED_TRACE(first);
        NotifySocket notify(inst.root() + "/notify");
        Child run = startService({first, "-v", "-c", cfgPath, "-l", logPath}, serviceEnv(notify));
        EXPECT_EQ(exitStatus(run, 10s), 0);
        EXPECT_EQ(notify.next(200ms), "");
        EXPECT_FALSE(daemonQueueExists());
    }
}

// An option it does not know, or an argument too many, starts nothing in
// either mode: the usage goes to standard error and the exit status is 255.
TEST_F(DaemonServiceConsole, UnknownOptionsAndSurplusArgumentsStartNothing) {
    writeConfig({});
    const std::vector<std::vector<std::string>> cases = {
        {"/cmd", "--dry-run", "-c", cfgPath, "-l", logPath},
        {"/cmd", "-c", cfgPath, "-l", logPath, "now"},
        {"QRX_T1", "-x", "-c", cfgPath, "-l", logPath},
        {"QRX_T1", "-c", cfgPath, "-l", logPath, "extra"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[1] + " " + args.back());
        NotifySocket notify(inst.root() + "/notify");
        std::string errFile = inst.root() + "/stderr";
        std::vector<std::string> sh{"-c", "exec \"$0\" \"$@\" 2>\"$ERRF\"", programPath("daemonsv")};
        sh.insert(sh.end(), args.begin(), args.end());
        Child run("/bin/sh", sh, serviceEnv(notify, {"ERRF=" + errFile}));
        EXPECT_EQ(exitStatus(run, 20s), 255);
        EXPECT_NE(slurp(errFile).find("Usage: daemonsv <service>"), std::string::npos) << slurp(errFile);
        EXPECT_EQ(notify.next(200ms), "");
        EXPECT_FALSE(daemonQueueExists());
    }
}

}  // namespace
}  // namespace svctest
