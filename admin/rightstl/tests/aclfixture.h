// Files with ACLs in a folder of their own, and the accounts of the test
// (nss_wrapper files) that the rights tools see, for the tests of rightstl and
// rightchk. ACLs are set with setfacl and read back with getfacl (numeric).
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/child.h"
#include "testsupport/toolrun.h"
#include "testsupport/wrappers.h"

namespace zibol::test {

constexpr int kUser1 = 5001, kUser2 = 5002, kGroup1 = 6001, kSudo = 6027;

class AclFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zibol-acl-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        dir_ = root_ + "/files";
        std::filesystem::create_directories(dir_);
        std::ofstream(root_ + "/passwd") << "root:x:0:0:root:/root:/bin/sh\n"
                                         << "me:x:" << geteuid() << ":" << getegid() << "::/tmp:/bin/sh\n"
                                         << "user1:x:" << kUser1 << ":" << kUser1 << "::/tmp:/bin/sh\n"
                                         << "User2:x:" << kUser2 << ":" << kUser2 << "::/tmp:/bin/sh\n";
        writeGroups(true);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // The group file: grp1, the test's own group and, when withAdmins, "sudo"
    // and the group of id 0.
    void writeGroups(bool withAdmins) {
        std::ofstream group(root_ + "/group");
        group << "grp1:x:" << kGroup1 << ":\n";
        if (getegid() != 0) group << "megrp:x:" << getegid() << ":\n";
        if (withAdmins) group << "root:x:0:\nsudo:x:" << kSudo << ":\n";
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string file(const std::string& name) {
        const std::string p = path(name);
        std::ofstream(p) << "x";
        chmod(p.c_str(), 0640);
        return p;
    }
    std::string folder(const std::string& name) {
        const std::string p = path(name);
        std::filesystem::create_directories(p);
        chmod(p.c_str(), 0750);
        return p;
    }
    static void setfacl(const std::vector<std::string>& args) {
        Child c("/usr/bin/setfacl", args);
        int status = 0;
        ASSERT_TRUE(c.wait(std::chrono::seconds(10), &status));
        ASSERT_EQ(status, 0) << c.output();
    }
    // getfacl's lines without the header and the mask, numeric.
    static std::string acl(const std::string& p) {
        Child c("/usr/bin/getfacl", {"-n", "-p", "-E", "--omit-header", p});
        c.wait(std::chrono::seconds(10));
        std::string out;
        std::istringstream lines(c.output());
        std::string line;
        while (std::getline(lines, line))
            if (!line.empty() && line.find("mask:") == std::string::npos) out += line + "\n";
        return out;
    }
    ToolRun run(const std::string& tool, const std::vector<std::string>& args) const {
        return runTool(tool, args,
                       {"LD_PRELOAD=" + nssPreload(), "NSS_WRAPPER_PASSWD=" + root_ + "/passwd",
                        "NSS_WRAPPER_GROUP=" + root_ + "/group"});
    }

    std::string root_, dir_;
};

}  // namespace zibol::test
