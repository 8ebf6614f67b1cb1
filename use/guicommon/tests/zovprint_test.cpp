// The work file of the printouts: a new file of the owner alone, never one
// of the user's files, and none without a home directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "guicommon/zovprint.h"

namespace {

std::string textOf(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ZovPrint, WorkFileIsNewAndPrivateAndLeavesTheUsersFilesAlone) {
    char dir[] = "/tmp/zovprint-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string home = std::string(dir) + "/";
    std::ofstream(home + "1") << "mine";
    ::umask(0);  // the file's mode must not depend on the caller's mask
    std::string first, second;
    std::FILE* a = zov_print_private_file(home, &first);
    std::FILE* b = zov_print_private_file(home, &second);
    ::umask(022);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.rfind(home, 0), 0u) << first;
    for (const std::string& path : {first, second}) {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << path;
    }
    EXPECT_TRUE(zov_print_text(a, "work"));
    std::fclose(a);
    std::fclose(b);
    EXPECT_EQ(textOf(first), "work");
    EXPECT_EQ(textOf(home + "1"), "mine");
    // No home directory, or one that is not there: no work file.
    std::string none;
    EXPECT_EQ(zov_print_private_file("", &none), nullptr);
    EXPECT_EQ(zov_print_private_file(home + "missing/", &none), nullptr);
    EXPECT_TRUE(none.empty());
    std::filesystem::remove_all(dir);
}

}  // namespace
