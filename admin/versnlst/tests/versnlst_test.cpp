// versnlst over an installation folder of the test's own: version texts in
// file order, across block ends and at the end of a file, MD5 checksums as
// md5sum gives them, and the early ends.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/child.h"
#include "testsupport/running.h"
#include "testsupport/toolrun.h"

namespace {

namespace fs = std::filesystem;
using zibol::test::runTool;

class Versnlst : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zibol-versions-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        chmod(root_.c_str(), 0755);
        fs::create_directories(root_ + "/bin");
        fs::create_directories(root_ + "/lib");
    }
    void TearDown() override { fs::remove_all(root_); }
    std::string put(const std::string& rel, const std::string& bytes) {
        const std::string p = root_ + "/" + rel;
        std::ofstream(p, std::ios::binary) << bytes;
        chmod(p.c_str(), 0755);
        return p;
    }
    static std::string md5sum(const std::string& path) {
        zibol::test::Child c("/usr/bin/md5sum", {path});
        c.wait(std::chrono::seconds(10));
        const std::string hex = c.output().substr(0, 32);
        std::string pairs;
        for (size_t i = 0; i < hex.size(); i += 2) pairs += hex.substr(i, 2) + " ";
        return "   MD5 checksum: " + pairs + "\n";
    }
    std::string root_;
};

TEST_F(Versnlst, VersionTextsAndChecksumsOfEveryFile) {
    using namespace std::string_literals;
    const std::string a = put("bin/a", "xx@(#)a 1.0\0yy@(#)a part 2\0zz"s);
    const std::string b = put("bin/b", "@@(#)x\0 and @(#"s);
    const std::string c = put("bin/c", "text @(#)"s);
    const std::string d = put("bin/d", "");
    // A mark that begins in one block of 64 KiB and ends in the next.
    const std::string e = put("bin/e", std::string(65534, 'n') + "@(#)across\0"s);
    const std::string lib = put("lib/libz.so", "@(#)libz 3\0"s);
    put("lib/notalib.txt", "@(#)no\0"s);
    const auto r = runTool("versnlst", {}, {"QRX_PATH=" + root_});
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string want = "File: " + a + "\n   @(#)a 1.0\n   @(#)a part 2\n" + md5sum(a) +  //
                             "File: " + b + "\n" + md5sum(b) +                                 //
                             "File: " + c + "\n   @(#)\n" + md5sum(c) +                        //
                             "File: " + d + "\n" + md5sum(d) +                                 //
                             "File: " + e + "\n   @(#)across\n" + md5sum(e) +                 //
                             "File: " + lib + "\n   @(#)libz 3\n" + md5sum(lib);
    EXPECT_EQ(r.out, want);
    EXPECT_NE(md5sum(d).find("d4 1d 8c d9 8f 00 b2 04 e9 80 09 98 ec f8 42 7e "), std::string::npos);
}

TEST_F(Versnlst, AFileThatCannotBeReadIsToldAndTheRunGoesOn) {
    const std::string a = put("bin/a", "1");
    const std::string b = put("bin/b", "2");
    put("lib/liby.so", "3");
    chmod(a.c_str(), 0);
    std::vector<std::string> args;
    std::string program = "versnlst";
    if (geteuid() == 0) {
        // Root reads every file: run as an account that may not.
        program = "/usr/bin/setpriv";
        args = {"--reuid=65534", "--regid=65534", "--clear-groups", zibol::test::RunningInstance::program("versnlst")};
    }
    const auto r = runTool(program, args, {"QRX_PATH=" + root_});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("File: " + a + "\n  WARNING: File " + a + " could not be opened.\nFile: " + b + "\n"),
              std::string::npos)
        << r.out;
}

TEST_F(Versnlst, NoPathOrNoFilesEndTheRun) {
    auto r = runTool("/usr/bin/env", {"-u", "QRX_PATH", zibol::test::RunningInstance::program("versnlst")});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "Error: Environment variable QRX_PATH not found!\n");
    r = runTool("versnlst", {}, {"QRX_PATH=" + root_});
    EXPECT_EQ(r.status, 254);
    EXPECT_EQ(r.out, "Cannot find files for '" + root_ + "/bin/*'. GLE=2\n");
    put("bin/a", "");
    r = runTool("versnlst", {}, {"QRX_PATH=" + root_});
    EXPECT_EQ(r.status, 254);
    EXPECT_NE(r.out.find("Cannot find files for '" + root_ + "/lib/*.so'. GLE=2\n"), std::string::npos) << r.out;
}

TEST(VersnlstInstallation, EveryProgramAndLibraryCarriesItsVersionText) {
    const auto r = runTool("versnlst", {});
    EXPECT_EQ(r.status, 0);
    for (const char* name : {"versnlst", "daemoncn", "libosfacet.so"}) {
        const std::string target = std::string(name).rfind("lib", 0) == 0 ? std::string(name).substr(3, std::string(name).size() - 6) : name;
        EXPECT_NE(r.out.find("/" + std::string(name) + "\n   @(#)" + target + " "), std::string::npos) << name;
    }
}

}  // namespace
