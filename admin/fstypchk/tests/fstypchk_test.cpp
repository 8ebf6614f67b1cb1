// fstypchk: the type of the mount that holds a path, from the system's mount
// table or from one the test writes.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "fstypchk/mountinfo.h"
#include "testsupport/toolrun.h"

namespace {

using zibol::test::runTool;

class Fstypchk : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zibol-fs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // fstypchk resolves the path before it looks for the mount. The table and the expected
        // lines must therefore use the resolved name too, or the test would fail where /tmp is a
        // link.
        root_ = std::filesystem::canonical(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    std::string root_;
};

TEST_F(Fstypchk, TheMountTableDecidesTheExitCode) {
    // Three folders get a mount in the table below. "e" gets none and falls back to the mount on
    // "/".
    for (const char* d : {"n", "m", "v", "e"}) std::filesystem::create_directories(root_ + "/" + d + "/x");
    const std::string table = root_ + "/mountinfo";
    std::ofstream(table) << "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                         << "2 1 8:2 / " << root_ << "/n rw shared:1 - ntfs3 /dev/sdb1 rw\n"
                         << "3 1 8:3 / " << root_ << "/m rw - msdos /dev/sdc1 rw\n"
                         << "4 1 8:4 / " << root_ << "/v rw - vfat /dev/sdd1 rw\n";
    struct Case {
        const char* dir;
        int status;
        std::string line;
    };
    // vfat gives 3 like ext4, since just msdos counts as plain FAT.
    const Case cases[] = {
        {"n", 1, "\nFilesystem type of specified path '" + root_ + "/n' is <ntfs3>\n"},
        {"m", 2, "\nFilesystem type of specified path '" + root_ + "/m' is <msdos>\n"},
        {"v", 3, "\nFilesystem type of specified path '" + root_ + "/v' is <vfat>\n"},
        {"e", 3, "\nFilesystem type of specified path '/' is <ext4>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        // Naming a table also switches off the statfs cross-check, which would otherwise compare
        // these invented mounts with the real file system under them.
        const auto r = runTool("fstypchk", {"-F", root_ + "/" + c.dir + "/x"}, {"QRX_MOUNTINFO=" + table});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.line);
    }
}

TEST_F(Fstypchk, TheSystemsOwnTableOnATmpfs) {
    std::ifstream mounts("/proc/self/mountinfo");
    std::stringstream text;
    text << mounts.rdbuf();
    // Both texts are searched for independently of each other in the whole table; without either
    // of them the test has nothing to stand on.
    if (text.str().find(" /dev/shm ") == std::string::npos || text.str().find(" - tmpfs ") == std::string::npos)
        GTEST_SKIP() << "no tmpfs on /dev/shm";
    char pattern[] = "/dev/shm/zibol-fs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::ofstream(dir + "/x") << "x";
    // No table is named here, so this run reads the system's own and goes through the statfs
    // cross-check. The path is joined to "-F" in one argument, the other form the command line
    // takes.
    const auto r = runTool("fstypchk", {"-F" + dir + "/x"});
    std::filesystem::remove_all(dir);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "\nFilesystem type of specified path '/dev/shm' is <tmpfs>\n");
}

TEST_F(Fstypchk, DisplayUsageAndAPathThatDoesNotExist) {
    // "-D-" silences the line, but the exit status still carries the type.
    auto r = runTool("fstypchk", {"-F", root_, "-D-"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    // A bare "-D" leaves the operator empty, which displays just as "+" does.
    for (const char* d : {"-D", "-D+"}) {
        r = runTool("fstypchk", {"-F", root_, d});
        EXPECT_NE(r.out.find("\nFilesystem type of specified path '"), std::string::npos) << d;
    }
    r = runTool("fstypchk", {"-F", root_ + "/no/such/path"});
    EXPECT_EQ(r.status, 3);
    // realpath fails for this path, so main keeps the path as given for the point and an empty
    // type, and the empty type maps to 3.
    EXPECT_EQ(r.out, "\nFilesystem type of specified path '" + root_ + "/no/such/path' is <>\n");
    // "-D" alone is refused because -F was not given.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{}, {"-D"}, {"-x"}}) {
        r = runTool("fstypchk", args);
        EXPECT_EQ(r.status, 4);  // no type's status: a refused line is no success
        EXPECT_EQ(r.out,
                  "Invalid parameter(s)! Use the following syntax:\n\nfstypchk -F xxx -D {+-}\n"
                  "xxx specifies the path for which to check the filesystem type.\n"
                  "-D  if no operator character or a '+'-operator is specified\n"
                  "    the result is displayed on the screen, otherwise no\n"
                  "    screen output is produced.\n");
    }
}

TEST(MountInfo, EscapedPointsTheTopmostMountAndTheLongestPrefix) {
    const auto mounts = ParseMountInfo(
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "2 1 8:2 / /data rw - xfs /dev/sdb1 rw\n"
        "3 1 8:3 / /data\\040set rw master:2 - vfat /dev/sdc1 rw\n"
        "4 2 8:4 / /data rw - ntfs3 /dev/sdd1 rw\n"
        "garbage line\n"
        "5 1 8:5 / relative rw - ext4 x rw\n");
    // "garbage line" has too few fields and "relative" is no absolute mount point, so four of the
    // six lines remain. This must be an ASSERT, as the checks below index into the result.
    ASSERT_EQ(mounts.size(), 4u);
    EXPECT_EQ(mounts[2].mountPoint, "/data set");
    // Entries 1 and 3 both sit on /data; the later one, ntfs3, lies on top.
    EXPECT_EQ(mounts[MountsHolding(mounts, "/data/x")[0]].fsType, "ntfs3");
    // "/data" is a prefix of this path as well, but a blank follows it and not a "/".
    EXPECT_EQ(mounts[MountsHolding(mounts, "/data set/y")[0]].fsType, "vfat");
    EXPECT_EQ(mounts[MountsHolding(mounts, "/database")[0]].fsType, "ext4");
}

}  // namespace
