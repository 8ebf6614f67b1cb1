// Processes that start together under pam_wrapper, each with a PAM service of
// its own: with the folder claim preloaded, each gets a pam_wrapper folder of
// its own that holds its own service only.
#include <dirent.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/wrappers.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::Child;

// The pam_wrapper folder whose pid file names pid, or "".
std::string folderOf(pid_t pid) {
    DIR* tmp = opendir("/tmp");
    if (tmp == nullptr) return "";
    std::string found;
    while (dirent* e = readdir(tmp)) {
        const std::string name = e->d_name;
        if (name.size() != 5 || name.compare(0, 4, "pam.") != 0) continue;
        std::ifstream in("/tmp/" + name + "/pid");
        long owner = 0;
        if (in >> owner && owner == pid) found = "/tmp/" + name;
    }
    closedir(tmp);
    return found;
}

std::set<std::string> filesOf(const std::string& folder) {
    std::set<std::string> files;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.' && std::string(e->d_name) != "pid") files.insert(e->d_name);
        closedir(d);
    }
    return files;
}

class PamClaim : public zibol::test::InstanceTest {};

TEST_F(PamClaim, ProcessesStartingTogetherEachGetAFolderOfTheirOwn) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a preloaded library built with AddressSanitizer cannot load into /bin/sleep";
#endif
    if (!zibol::test::wrappersInstalled()) GTEST_SKIP() << "pam_wrapper is missing";
    const int count = 40;
    std::vector<Child> children;
    for (int i = 0; i < count; ++i) {
        const std::string services = inst.root() + "/pam" + std::to_string(i);
        std::filesystem::create_directories(services);
        std::ofstream(services + "/service" + std::to_string(i)) << "auth required pam_permit.so\n";
        children.emplace_back("/bin/sleep", std::vector<std::string>{"8"},
                              std::vector<std::string>{"LD_PRELOAD=" + zibol::test::helperPath("pamclaim.so") + ":" +
                                                           zibol::test::kPamWrapper,
                                                       "PAM_WRAPPER=1", "PAM_WRAPPER_SERVICE_DIR=" + services});
    }
    // Every process has made its folder well before it ends (and removes it).
    const auto until = std::chrono::steady_clock::now() + 6s;
    auto allMade = [&] {
        for (Child& c : children)
            if (folderOf(c.pid()).empty()) return false;
        return true;
    };
    while (!allMade() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(100ms);
    std::set<std::string> folders;
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const std::string folder = folderOf(children[i].pid());
        ASSERT_FALSE(folder.empty());
        folders.insert(folder);
        EXPECT_EQ(filesOf(folder), std::set<std::string>{"service" + std::to_string(i)}) << folder;
    }
    EXPECT_EQ(folders.size(), static_cast<size_t>(count));
    for (Child& c : children) EXPECT_TRUE(c.wait(30s));
}

}  // namespace
