// Processes that start together under pam_wrapper, each with a PAM service of
// its own: with the folder claim preloaded, each gets a pam_wrapper folder of
// its own that holds its own service only, in the test's folder beside the
// services rather than in the machine's /tmp.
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

// The pam_wrapper folder under parent whose pid file names pid, or "".
std::string folderOf(const std::string& parent, pid_t pid) {
    DIR* dir = opendir(parent.c_str());
    if (dir == nullptr) return "";
    std::string found;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() != 5 || name.compare(0, 4, "pam.") != 0) continue;
        std::ifstream in(parent + "/" + name + "/pid");
        long owner = 0;
        if (in >> owner && owner == pid) found = parent + "/" + name;
    }
    closedir(dir);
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
    GTEST_SKIP() << "a preloaded library built with AddressSanitizer cannot load into /usr/bin/head";
#endif
    if (!zibol::test::wrappersInstalled()) GTEST_SKIP() << "pam_wrapper is missing";
    const int count = 40;
    const std::string folders0 = inst.root() + "/services/pamwrap";
    std::vector<Child> children;
    for (int i = 0; i < count; ++i) {
        const std::string services = inst.root() + "/services/pam" + std::to_string(i);
        std::filesystem::create_directories(services);
        std::ofstream(services + "/service" + std::to_string(i)) << "auth required pam_permit.so\n";
        children.emplace_back("/usr/bin/head", std::vector<std::string>{"-n", "1"},
                              std::vector<std::string>{"LD_PRELOAD=" + zibol::test::helperPath("pamclaim.so") + ":" +
                                                           zibol::test::kPamWrapper,
                                                       "PAM_WRAPPER=1", "PAM_WRAPPER_SERVICE_DIR=" + services});
    }
    // Each process lives until it reads a line, so every folder is there at once.
    const auto until = std::chrono::steady_clock::now() + 30s;
    auto allMade = [&] {
        for (Child& c : children)
            if (folderOf(folders0, c.pid()).empty()) return false;
        return true;
    };
    while (!allMade() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(100ms);
    std::set<std::string> folders;
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const std::string folder = folderOf(folders0, children[i].pid());
        ASSERT_FALSE(folder.empty());
        EXPECT_EQ(folderOf("/tmp", children[i].pid()), "");
        folders.insert(folder);
        EXPECT_EQ(filesOf(folder), std::set<std::string>{"service" + std::to_string(i)}) << folder;
    }
    EXPECT_EQ(folders.size(), static_cast<size_t>(count));
    for (Child& c : children) c.send("end");
    for (Child& c : children) EXPECT_TRUE(c.wait(30s));
    // Each gave its folder back at its end.
    for (const auto& f : std::filesystem::directory_iterator(folders0)) ADD_FAILURE() << f.path() << " is left";
}

}  // namespace
