// proglaunch as scripts use it: it starts the command line's program directly,
// reports a program it cannot start on standard error, and always ends with 0.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/child.h"
#include "testsupport/instance.h"

namespace {

using zibol::test::Child;
using zibol::test::waitUntil;

struct Outcome {
    int status = -1;
    std::string err;
};

class Proglaunch : public zibol::test::InstanceTest {
protected:
    Outcome run(const std::vector<std::string>& args) {
        std::string errFile = inst.root() + "/stderr";
        std::vector<std::string> shArgs{"-c", "exec \"$0\" \"$@\" 2>\"$ERRF\"",
                                        std::string(std::getenv("QRX_PATH")) + "/bin/proglaunch"};
        shArgs.insert(shArgs.end(), args.begin(), args.end());
        Child child("/bin/sh", shArgs, {"ERRF=" + errFile});
        Outcome r;
        int st = 0;
        if (!child.wait(std::chrono::seconds(10), &st)) return r;
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        std::ifstream in(errFile);
        std::stringstream s;
        s << in.rdbuf();
        r.err = s.str();
        return r;
    }
};

TEST_F(Proglaunch, WithoutArgumentStartsNothingAndFails) {
    Outcome r = run({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("proglaunch: no command line given: nothing to start\n", 0), 0u) << r.err;
}

TEST_F(Proglaunch, HelpPrintsTheUsageAndOptionsStartNothing) {
    Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    const std::vector<std::string> refused[] = {{"--dry-run"}, {"-x"}, {"true", "surplus"}};
    for (const auto& args : refused) {
        Outcome r = run(args);
        EXPECT_EQ(r.status, 1) << args.back();
        EXPECT_NE(r.err.find("Usage:          proglaunch"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Could not start"), std::string::npos) << r.err;
    }
}

TEST_F(Proglaunch, MissingProgramIsReportedAndEndsWithOne) {
    struct Case {
        std::string commandLine;
        std::string result;
    } cases[] = {
        {inst.root() + "/nosuchprog -x", "2"},
        {inst.root() + "/nodir/nosuchprog", "2"},
        {"nosuchprog.exe arg", "2"},
    };
    for (const auto& c : cases) {
        Outcome r = run({c.commandLine});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Starting ...\nCould not start '" + c.commandLine +
                             "'!\nWinExec() returns: " + c.result + "\n");
    }
}

TEST_F(Proglaunch, StartsTheProgramWithItsQuotedArgumentsAndNoShell) {
    std::string target = inst.root() + "/a b;$(x)";
    Outcome r = run({"/usr/bin/touch \"" + target + "\""});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(waitUntil([&] { return access(target.c_str(), F_OK) == 0; },
                          std::chrono::seconds(10)));
}

}  // namespace
