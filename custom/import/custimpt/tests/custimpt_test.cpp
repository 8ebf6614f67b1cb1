// custimpt as an operator runs it: the command line it refuses with its usage,
// and, next to one running instance for the suite, the runs that must leave the
// control database and the customization log as they were.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs custimpt in dir with args, standard error kept apart in a file.
Outcome runImport(const std::string& dir, const std::vector<std::string>& args) {
    const std::string err = dir + "/stderr";
    std::vector<std::string> shell = {"-c", "cd \"$1\" && err=$2 && shift 2 && exec \"$@\" 2>\"$err\" </dev/null",
                                      "sh", dir, err, zibol::test::RunningInstance::program("custimpt")};
    shell.insert(shell.end(), args.begin(), args.end());
    zibol::test::Child child("/bin/sh", shell);
    Outcome r;
    int status = 0;
    if (child.wait(120s, &status) && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    r.out = child.output();
    r.err = slurp(err);
    return r;
}

class CustimptCommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/custimptXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir;
};

TEST_F(CustimptCommandLine, RefusedLinesPrintTheUsageAndEndWithMinusTwo) {
    const std::vector<std::vector<std::string>> refused = {
        {"-c", "1"},
        {"-f", "cust", "-c", "4"},
        {"-f", "cust", "-c", "260"},
        {"-f", "cust", "-c", "128"},
        {"-f", "cust", "-c", "0"},
        {"-f", "cust", "-c", "2x"},
        {"-f", "a", "-f", "b", "-c", "1"},
        {"-f", "cust", "-c", "1", "-x"},
        {"-f", std::string(252, 'f'), "-c", "1"},
    };
    for (const auto& args : refused) {
        SCOPED_TRACE(args[args.size() - 1]);
        Outcome r = runImport(dir, args);
        EXPECT_EQ(r.status, 254);
        EXPECT_NE(r.err.find("\n   Usage:"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\n     custimpt  -f <file>  -c <component>  [-t]\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("                   2  for ZIBOL Link        \n"), std::string::npos);
        EXPECT_EQ(r.out.rfind("\n   ZIBOL Import Utility\n   ====================\n   Date: ", 0), 0u) << r.out;
        EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(Date: \d{4}-\d\d-\d\d   Time:  \d\d:\d\d\n)"))) << r.out;
    }
    Outcome r = runImport(dir, {"-f", "cust", "-c"});
    EXPECT_EQ(r.status, 254);
    EXPECT_NE(r.out.find("   Error in parameter -c\n   Missing ZIBOL-component\n"), std::string::npos) << r.out;
    r = runImport(dir, {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage:"), std::string::npos);
}

// One running instance for the runs that reach the control database.
class CustimptRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        inst = std::make_unique<zibol::test::Instance>();
        running = std::make_unique<zibol::test::RunningInstance>(*inst);
        failure = running->start();
    }
    static void TearDownTestSuite() {
        running.reset();
        inst.reset();
    }
    void SetUp() override {
        ASSERT_EQ(failure, "");
        dir = inst->root() + "/work-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir);
    }
    static inline std::unique_ptr<zibol::test::Instance> inst;
    static inline std::unique_ptr<zibol::test::RunningInstance> running;
    static inline std::string failure;
    std::string dir;
};

TEST_F(CustimptRun, AMissingComponentFileNamesItAndEndsWithOne) {
    Outcome r = runImport(dir, {"-f", "cust", "-c", "5"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("6416"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cust.ROU"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Imported data successfully"), std::string::npos);
}

}  // namespace
