// svcinstl as installation scripts use it, on a private unit directory: the unit
// it writes (and systemd's own check of it), the usage rules, the path length
// limits, removal, the query, and starts through a scripted stand-in for
// systemctl.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace {

using zibol::test::Child;

struct Outcome {
    int status = -1;
    std::string out, err;
};

using zibol::test::slurp;

void put(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

bool hasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

class Svcinstl : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        unitDir = inst.root() + "/units";
        runDir = inst.root() + "/run";
        fake = inst.root() + "/fake";
        mkdir(unitDir.c_str(), 0755);
        mkdir(fake.c_str(), 0755);
    }

    Outcome run(const std::vector<std::string>& args, const std::string& systemctl = "") {
        return runProgram("svcinstl", args, systemctl);
    }

    Outcome runProgram(const std::string& name, const std::vector<std::string>& args,
                       const std::string& systemctl = "") {
        std::string errFile = inst.root() + "/stderr";
        std::vector<std::string> shArgs{"-c", "exec \"$0\" \"$@\" 2>\"$ERRF\"",
                                        std::string(std::getenv("QRX_PATH")) + "/bin/" + name};
        shArgs.insert(shArgs.end(), args.begin(), args.end());
        Child child("/bin/sh", shArgs,
                    {"ERRF=" + errFile, "QRX_UNIT_DIR=" + unitDir, "QRX_SVC_RUN_DIR=" + runDir,
                     "QRX_SYSTEMCTL=" + systemctl, "QRX_INITIAL_PASSWORD=never-in-a-unit"});
        Outcome r;
        int st = 0;
        if (!child.wait(std::chrono::seconds(30), &st)) return r;
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.out = child.output();
        r.err = slurp(errFile);
        return r;
    }

    // A systemctl that answers from files in the fake directory: "show" prints
    // the file named by the property, "start" notes the start parameters, sets
    // the state from start.state and ends with start.rc.
    std::string fakeSystemctl(const std::string& state) {
        std::string script = fake + "/systemctl";
        put(script,
            "#!/bin/sh\n"
            "d=$(dirname \"$0\")\n"
            "echo \"$*\" >> \"$d/calls\"\n"
            "case \"$1\" in\n"
            "show) cat \"$d/$3\" 2>/dev/null; exit 0;;\n"
            "start) cat \"$QRX_SVC_RUN_DIR/${2%.service}.args\" > \"$d/startargs\" 2>&1\n"
            "       cp \"$d/start.state\" \"$d/ActiveState\"; exit $(cat \"$d/start.rc\");;\n"
            "daemon-reload) exit 0;;\n"
            "esac\n"
            "exit 1\n",
            0755);
        put(fake + "/ActiveState", state + "\n");
        put(fake + "/LoadState", "loaded\n");
        put(fake + "/ExecMainStatus", "0\n");
        put(fake + "/start.state", "active\n");
        put(fake + "/start.rc", "0\n");
        return script;
    }

    void install(const std::string& service) {
        ASSERT_EQ(run({"-i", "-s", service, "-t", "/opt/zibol/bin", "-e", "daemonsv"}).status, 0);
    }

    std::string unitDir, runDir, fake;
};

TEST_F(Svcinstl, InstallWritesADemandStartNotifyUnitThatKeepsChildrenAtStop) {
    Outcome r = run({"-i", "-s", "QRX_ZIBOL1", "-t", "/opt/zibol/bin", "-e", "daemonsv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("QRX2199I: The service QRX_ZIBOL1 was installed."), std::string::npos);
    std::string unit = slurp(unitDir + "/QRX_ZIBOL1.service");
    EXPECT_TRUE(hasLine(unit, "ExecStart=/opt/zibol/bin/daemonsv QRX_ZIBOL1 $QRX_START_ARGS")) << unit;
    EXPECT_TRUE(hasLine(unit, "KillMode=process")) << unit;
    EXPECT_TRUE(hasLine(unit, "Type=notify")) << unit;
    EXPECT_TRUE(hasLine(unit, "Description=QRX_ZIBOL1")) << unit;
    EXPECT_TRUE(hasLine(unit, "EnvironmentFile=-" + runDir + "/%N.args")) << unit;
    // The installation's settings go with the unit; the fill's secrets do not.
    EXPECT_TRUE(hasLine(unit, "Environment=\"QRX_PATH=" + std::string(std::getenv("QRX_PATH")) + "\"")) << unit;
    EXPECT_TRUE(hasLine(unit, "Environment=\"QRX_UNIT_DIR=" + unitDir + "\"")) << unit;
    EXPECT_EQ(unit.find("QRX_INITIAL_PASSWORD"), std::string::npos) << unit;
    EXPECT_TRUE(hasLine(unit, "[Install]")) << unit;
    EXPECT_TRUE(hasLine(unit, "WantedBy=multi-user.target")) << unit;

    Outcome again = run({"-i", "-s", "QRX_ZIBOL1", "-t", "/opt/zibol/bin", "-e", "daemonsv"});
    EXPECT_EQ(again.status, 8);
    EXPECT_NE(again.err.find("QRX2196E: CreateService() failed with error 1073 in CreateSvc(). (The specified "
                             "service already exists.)"),
              std::string::npos)
        << again.err;
}

TEST_F(Svcinstl, SystemdAcceptsTheWrittenUnit) {
    if (access("/usr/bin/systemd-analyze", X_OK) != 0) GTEST_SKIP() << "no systemd-analyze";
    // systemd checks that the program exists: install one in a private tree.
    std::string bin = inst.root() + "/bin";
    mkdir(bin.c_str(), 0755);
    put(bin + "/daemonsv", "#!/bin/sh\n", 0755);
    put(inst.root() + "/pw", "x\n", 0600);
    // A setting with quotes, specifiers and a backslash stays one assignment.
    setenv("QRX_ODD_SETTING", "a \"b\" 100% $c \\d", 1);
    Outcome r = run({"-i", "-s", "QRX_ZIBOL1", "-n", "ZIBOL - 100% zibol1 $HOME", "-t", bin, "-e", "daemonsv",
                     "-a", "DOMAIN\\root", "-p", inst.root() + "/pw"});
    unsetenv("QRX_ODD_SETTING");
    ASSERT_EQ(r.status, 0) << r.err;
    Child verify("/usr/bin/systemd-analyze", {"verify", unitDir + "/QRX_ZIBOL1.service"});
    int st = -1;
    ASSERT_TRUE(verify.wait(std::chrono::seconds(60), &st));
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << verify.output();
    std::string unit = slurp(unitDir + "/QRX_ZIBOL1.service");
    EXPECT_TRUE(hasLine(unit, "Description=ZIBOL - 100%% zibol1 $HOME")) << unit;
    EXPECT_TRUE(hasLine(unit, "User=root")) << unit;
    EXPECT_TRUE(hasLine(unit, "Environment=\"QRX_ODD_SETTING=a \\\"b\\\" 100%% $c \\\\d\"")) << unit;
}

TEST_F(Svcinstl, BrokenRulesPrintTheUsageAndEndWithOne) {
    std::string pw = inst.root() + "/pw";
    put(pw, "secret\n", 0600);
    const std::vector<std::vector<std::string>> cases = {
        {"-d", "-s", "X", "-n", "y"},     // more than four words
        {"-q", "-s", "X", "-t", "/x"},
        {"-r", "-sX"},                    // three words
        {"-i", "-d", "-s", "X"},
        {"-i", "-r", "-s", "X"},
        {"-d", "-r", "-s", "X"},
        {"-s", "X"},                      // no action
        {"-i"},                           // no service
        {"-i", "-s", "X", "-a", "DOM\\user"},  // -a without -p
        {"-i", "-s", "X", "-p", pw},           // -p without -a
        {"-i", "-s", "X", "-b", "x"},
        {"-i", "-s", "X", "-h"},
        {"-i", "-s", "X", "-x"},
        {},
    };
    for (const auto& args : cases) {
        Outcome r = run(args);
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        EXPECT_EQ(r.status, 1) << joined;
        EXPECT_NE(r.err.find("Usage:\n  svcinstl -i -s <service> [-y] [-n <display>] [-t <path>] "
                             "[-e <exe>]\n           [-a <account> -p <password>] [-h]\nOR\n  "
                             "svcinstl {-d|-q|-r} -s <service>\n"),
                  std::string::npos)
            << joined << r.err;
        EXPECT_NE(r.err.find("  svcinstl -d -s zibol1\n"), std::string::npos);
    }
    EXPECT_EQ(access((unitDir + "/X.service").c_str(), F_OK), -1);
}

TEST_F(Svcinstl, PasswordIsNeverTakenFromTheCommandLine) {
    std::string loose = inst.root() + "/loose";
    put(loose, "secret\n", 0644);
    for (const std::string& p : {std::string("Secret123"), loose}) {
        Outcome r = run({"-i", "-s", "X", "-t", "/opt", "-a", "DOM\\zibolts", "-p", p});
        EXPECT_EQ(r.status, 1) << p;
        EXPECT_NE(r.err.find("only its owner can read"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Secret123"), std::string::npos);
    }
    std::string pw = inst.root() + "/pw";
    put(pw, "Secret123\n", 0600);
    Outcome r = run({"-i", "-s", "X", "-t", "/opt", "-a", "DOM\\zibolts", "-p", pw});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string unit = slurp(unitDir + "/X.service");
    EXPECT_TRUE(hasLine(unit, "User=zibolts")) << unit;
    EXPECT_EQ(unit.find("Secret123"), std::string::npos);
}

// Under the service account the daemon gets from its unit what it keeps of
// root: the password files' group for its password checker and the capability
// to end the operators' programs; started as root it takes both itself.
TEST_F(Svcinstl, AServiceAccountGetsTheShadowGroupAndOnlyCapKillFromTheUnit) {
    std::string pw = inst.root() + "/pw";
    put(pw, "x\n", 0600);
    for (const char* account : {"zibolsvc", "DOM\\zibolsvc", "root", ""}) {
        std::vector<std::string> args = {"-i", "-s", "S", "-t", "/opt", "-e", "daemonsv"};
        if (*account) args.insert(args.end(), {"-a", account, "-p", pw});
        Outcome r = run(args);
        ASSERT_EQ(r.status, 0) << account << ": " << r.err;
        std::string unit = slurp(unitDir + "/S.service");
        const bool own = std::string(account).find("zibolsvc") != std::string::npos;
        EXPECT_EQ(hasLine(unit, "SupplementaryGroups=shadow"), own) << account << ": " << unit;
        EXPECT_EQ(hasLine(unit, "AmbientCapabilities=CAP_KILL"), own) << account << ": " << unit;
        size_t capabilities = 0;
        for (size_t at = unit.find("CAP_"); at != std::string::npos; at = unit.find("CAP_", at + 1)) ++capabilities;
        EXPECT_EQ(capabilities, own ? 1u : 0u) << "no other capability: " << unit;
        ASSERT_EQ(unlink((unitDir + "/S.service").c_str()), 0);
    }
}

TEST_F(Svcinstl, ProgramPathLengthLimits) {
    std::string dir253 = "/" + std::string(252, 'd');
    std::string dir256 = "/" + std::string(255, 'd');
    struct Case {
        std::string dir, exe;
        int status;
    } cases[] = {
        {dir253, "x", 0},
        {dir253, "xy", 4},
        {dir256, "x", 2},
        {"/opt", std::string(256, 'e'), 3},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string service = "S" + std::to_string(n++);
        Outcome r = run({"-i", "-s", service, "-t", c.dir, "-e", c.exe});
        EXPECT_EQ(r.status, c.status) << c.dir.size() << "+" << c.exe.size();
        if (c.status == 0) {
            EXPECT_TRUE(hasLine(slurp(unitDir + "/" + service + ".service"),
                                "ExecStart=" + c.dir + "/" + c.exe + " " + service +
                                    " $QRX_START_ARGS"));
        } else {
            EXPECT_EQ(r.err, "Concatenation of path and executable must\nnot exceed maximum length "
                             "of 256 characters.\nThe service can not be installed.\n(Path:       " +
                                 c.dir + "\n Executable: " + c.exe + ")\n");
            EXPECT_EQ(access((unitDir + "/" + service + ".service").c_str(), F_OK), -1);
        }
    }
}

TEST_F(Svcinstl, NamesAndTextsCannotAddToTheUnit) {
    Outcome slash = run({"-i", "-s", "../evil", "-t", "/opt"});
    EXPECT_EQ(slash.status, 8);
    EXPECT_NE(slash.err.find("CreateService() failed with error 123"), std::string::npos);
    Outcome line = run({"-i", "-s", "X", "-t", "/opt", "-n", "x\nExecStartPre=/bin/false"});
    EXPECT_EQ(line.status, 8);
    EXPECT_NE(line.err.find("CreateService() failed with error 87"), std::string::npos);
    EXPECT_EQ(access((unitDir + "/X.service").c_str(), F_OK), -1);
}

TEST_F(Svcinstl, QueryPrintsTheServiceConfiguration) {
    put(inst.root() + "/pw", "x\n", 0600);
    ASSERT_EQ(run({"-i", "-s", "QRX_Z2", "-n", "ZIBOL - z2", "-t", "/opt/zibol/bin", "-e",
                   "daemonsv", "-y", "rdxsvc", "-a", "DOM\\zibolts", "-p", inst.root() + "/pw"})
                  .status,
              0);
    Outcome r = run({"-q", "-s", "QRX_Z2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "\nQueryServiceConfig() retrieves following information: \n"
              "  dwServiceType.....: 16 \n"
              "  dwSartType........: 3 \n"
              "  dwErrorControl....: 1 \n"
              "  lpBinaryPathName..: /opt/zibol/bin/daemonsv \n"
              "  dwTagId...........: 0 \n"
              "  lpDependencies....: rdxsvc\n"
              "  lpServiceStartName: zibolts \n"
              "  lpDisplayName.....: ZIBOL - z2 \n");
    Outcome missing = run({"-q", "-s", "NONE"});
    EXPECT_EQ(missing.status, 6);
    EXPECT_NE(missing.err.find("OpenService() failed with error 1060 in QuerySvc()"),
              std::string::npos);
}

TEST_F(Svcinstl, RemoveDeletesAStoppedServiceOnly) {
    install("QRX_Z3");
    std::string systemctl = fakeSystemctl("active");
    Outcome running = run({"-d", "-s", "QRX_Z3"}, systemctl);
    EXPECT_EQ(running.status, 11);
    EXPECT_NE(running.err.find("QRX2197E: The service QRX_Z3 is not stopped"), std::string::npos);
    EXPECT_EQ(access((unitDir + "/QRX_Z3.service").c_str(), F_OK), 0);

    put(fake + "/ActiveState", "inactive\n");
    Outcome r = run({"-d", "-s", "QRX_Z3"}, systemctl);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("QRX2198I: The service QRX_Z3 was removed."), std::string::npos);
    EXPECT_EQ(access((unitDir + "/QRX_Z3.service").c_str(), F_OK), -1);
    EXPECT_NE(slurp(fake + "/calls").find("daemon-reload"), std::string::npos);

    Outcome gone = run({"-d", "-s", "QRX_Z3"});
    EXPECT_EQ(gone.status, 6);
    EXPECT_NE(gone.err.find("OpenService() failed with error 1060 in DeleteSvc()"),
              std::string::npos);
}

TEST_F(Svcinstl, StartPassesDashNOnceAndWaitsForRunning) {
    install("QRX_Z4");
    std::string systemctl = fakeSystemctl("inactive");
    Outcome r = run({"-r", "-s", "QRX_Z4"}, systemctl);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Service QRX_Z4 successfully started\n");
    EXPECT_EQ(slurp(fake + "/startargs"), "QRX_START_ARGS=-n\n");
    EXPECT_EQ(access((runDir + "/QRX_Z4.args").c_str(), F_OK), -1);

    Outcome again = run({"-r", "-s", "QRX_Z4"}, systemctl);
    EXPECT_EQ(again.status, 11);
    EXPECT_EQ(again.err, "Service QRX_Z4 can not be started because it is already running\n");
}

TEST_F(Svcinstl, FailedStartsGiveTheirOwnStatus) {
    install("QRX_Z5");
    std::string systemctl = fakeSystemctl("inactive");
    put(fake + "/start.state", "failed\n");
    put(fake + "/start.rc", "1\n");
    Outcome failed = run({"-r", "-s", "QRX_Z5"}, systemctl);
    EXPECT_EQ(failed.status, 13);
    EXPECT_NE(failed.err.find("QRX2166E: The service QRX_Z5 did not reach the running state."),
              std::string::npos)
        << failed.err;

    put(fake + "/ActiveState", "inactive\n");
    put(fake + "/ExecMainStatus", "217\n");
    Outcome logon = run({"-r", "-s", "QRX_Z5"}, systemctl);
    EXPECT_EQ(logon.status, 12);
    EXPECT_NE(logon.err.find("StartService() failed with error 1069"), std::string::npos);

    Outcome noManager = run({"-r", "-s", "QRX_Z5"});
    EXPECT_EQ(noManager.status, 10);
}

TEST_F(Svcinstl, UnusableUnitDirectoryGivesFive) {
    unitDir = inst.root() + "/missing";
    Outcome r = run({"-q", "-s", "X"});
    EXPECT_EQ(r.status, 5);
    EXPECT_NE(r.err.find("OpenSCManager() failed with error 2 in main()."), std::string::npos)
        << r.err;
}

}  // namespace
