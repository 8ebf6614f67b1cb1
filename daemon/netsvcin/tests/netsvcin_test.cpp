// netsvcin on a private unit directory: the argument count rule, creating and
// deleting the dispatcher's unit, and its fixed texts and exit statuses.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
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
    std::string out;
};

const std::string kUsage =
    "\nWrong parameters. Usage:\n"
    "netsvcin {cd} ServiceName PathName [Account] [Password]\n"
    "c  Create a service\nd  Delete a service\n"
    "Provide Account and Password to create a service which runs under\n"
    "the user provided. PathName must contain the full path of the service\n"
    "executable.\n";

using zibol::test::slurp;

class Netsvcin : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        unitDir = inst.root() + "/units";
        mkdir(unitDir.c_str(), 0755);
    }
    Outcome run(const std::vector<std::string>& args) {
        Child child(std::string(std::getenv("QRX_PATH")) + "/bin/netsvcin", args,
                    {"QRX_UNIT_DIR=" + unitDir, "QRX_SVC_RUN_DIR=" + inst.root() + "/run",
                     "QRX_SYSTEMCTL="});
        Outcome r;
        int st = 0;
        if (!child.wait(std::chrono::seconds(20), &st)) return r;
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.out = child.output();
        return r;
    }
    std::string unitDir;
};

TEST_F(Netsvcin, WrongNumberOfArgumentsPrintsUsageAndEndsWithOne) {
    const std::vector<std::vector<std::string>> cases = {
        {}, {"c"}, {"c", "qrxccmid"}, {"c", "qrxccmid", "/p", "acct"},
        {"c", "qrxccmid", "/p", "acct", "pw", "extra"}};
    for (const auto& args : cases) {
        Outcome r = run(args);
        EXPECT_EQ(r.status, 1) << args.size();
        EXPECT_EQ(r.out, kUsage);
    }
}

TEST_F(Netsvcin, CreatesAndDeletesTheDispatcherUnit) {
    Outcome r = run({"c", "qrxccmid", "/opt/zibol/bin/netstrtr"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Creating Service qrxccmid, Path /opt/zibol/bin/netstrtr...\n"
                     "Ok, service qrxccmid created.\n");
    std::string unit = slurp(unitDir + "/qrxccmid.service");
    EXPECT_NE(unit.find("\nExecStart=/opt/zibol/bin/netstrtr $QRX_START_ARGS\n"), std::string::npos)
        << unit;
    EXPECT_NE(unit.find("\nKillMode=process\n"), std::string::npos);

    Outcome twice = run({"C", "qrxccmid", "/opt/zibol/bin/netstrtr"});
    EXPECT_EQ(twice.status, 2);
    EXPECT_NE(twice.out.find("CreateService() failed, RC = 1073 (The specified service already exists.)\n"), std::string::npos);

    Outcome del = run({"d", "qrxccmid", "unused"});
    EXPECT_EQ(del.status, 0);
    EXPECT_EQ(del.out, "Ok, service qrxccmid deleted.\n");
    EXPECT_EQ(access((unitDir + "/qrxccmid.service").c_str(), F_OK), -1);
}

TEST_F(Netsvcin, DeletingAnUnknownServiceEndsWithFour) {
    Outcome r = run({"D", "nosuchsvc", "x"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "Error opening service nosuchsvc, RC = 1060 (The specified service does not exist as an "
                     "installed service.)\nService nosuchsvc does not exist.\n");
}

TEST_F(Netsvcin, OtherActionPrintsUsageAndEndsWithOneAndUnusableDirectoryGivesThree) {
    for (const char* action : {"x", "--help", ""}) {
        Outcome other = run({action, "qrxccmid", "/p"});
        EXPECT_EQ(other.status, 1) << action;
        EXPECT_EQ(other.out, kUsage) << action;
    }
    Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, kUsage);
    EXPECT_TRUE(std::filesystem::is_empty(unitDir));
    unitDir = inst.root() + "/missing";
    Outcome r = run({"c", "qrxccmid", "/p"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "Error accessing the Service DB Manager, RC = 2 (No such file or directory)\n");
}

TEST_F(Netsvcin, AccountNeedsAPrivatePasswordFileNotAPassword) {
    Outcome plain = run({"c", "qrxccmid", "/p", "DOM\\zibolts", "Secret123"});
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.out.find("Secret123"), std::string::npos);
    std::string pw = inst.root() + "/pw";
    std::ofstream(pw) << "Secret123\n";
    chmod(pw.c_str(), 0600);
    Outcome r = run({"c", "qrxccmid", "/p", "DOM\\zibolts", pw});
    EXPECT_EQ(r.status, 0) << r.out;
    std::string unit = slurp(unitDir + "/qrxccmid.service");
    EXPECT_NE(unit.find("\nUser=zibolts\n"), std::string::npos) << unit;
    EXPECT_EQ(unit.find("Secret123"), std::string::npos);
}

}  // namespace
