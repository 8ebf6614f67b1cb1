// The main window's user list and the template list, filled into list boxes
// of the GUI kit in a probe process that sees the test's own accounts and
// instance group (nss_wrapper): members with and without a user row, users
// that are not members, a member whose name is too long, and more members
// than any fixed table would hold.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <grp.h>

#include "../../ufmsrvr/tests/userfix.h"
#include "guikit/guirun.h"
#include "rdx/connection.h"
#include "testsupport/instance.h"

namespace {

using namespace std::chrono_literals;

const char* const kNssWrapper = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";
constexpr int kMany = 501;

std::string member(int i) {
    char id[8];
    std::snprintf(id, sizeof id, "m%04d", i);
    return id;
}

std::vector<std::string> linesOf(const std::string& output) {
    std::vector<std::string> out;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("line=", 0) == 0) out.push_back(line.substr(5));
    return out;
}

class UserList : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "nss_wrapper cannot run under AddressSanitizer";
#endif
        if (access(kNssWrapper, R_OK) != 0) GTEST_SKIP() << kNssWrapper << " is missing (package libnss-wrapper)";
        cntrl.create();
        add("admin1", 0, -1);
        add("clerk", 1, 2);
        add("outsider", 0, 0);
        for (int i = 1; i <= kMany; ++i) add(member(i), 3, 0);
        ASSERT_EQ(cntrl.db.commit(), 0);

        const std::string r = inst.root();
        // Primary groups that are none of the instance's.
        std::ofstream passwd(r + "/passwd");
        passwd << "root:x:0:0:root:/root:/bin/sh\n"
                  "admin1:x:1001:65534:Admin One:/home/admin1:/bin/sh\n"
                  "clerk:x:1002:65534:Clerk Two:/home/clerk:/bin/sh\n"
                  "norow:x:1003:65534:No Row Yet:/home/norow:/bin/sh\n"
                  "outsider:x:1004:65534:Outsider:/home/outsider:/bin/sh\n"
                  "longname9:x:1005:65534::/home/longname9:/bin/sh\n";
        for (int i = 1; i <= kMany; ++i) passwd << member(i) << ":x:" << 2000 + i << ":65534::/home/m:/bin/sh\n";
        passwd.close();
        std::ofstream group(r + "/group");
        group << "root:x:0:\n";
        std::string members = "admin1,clerk,norow,longname9";
        for (int i = 1; i <= kMany; ++i) members += "," + member(i);
        // getgrnam's answer lives until its next call: each gid is taken at once.
        const struct group* sys = getgrnam("zibolsys");
        const gid_t sysGid = sys ? sys->gr_gid : 4711;
        const struct group* lpp = getgrnam("zibollpp");
        group << "zibolsys:x:" << sysGid << ":" << members << "\n";
        if (lpp) group << "zibollpp:x:" << lpp->gr_gid << ":\n";
        env = {std::string("LD_PRELOAD=") + kNssWrapper, "NSS_WRAPPER_PASSWD=" + r + "/passwd",
               "NSS_WRAPPER_GROUP=" + r + "/group"};
    }
    void TearDown() override { cntrl.close(); }

    void add(const std::string& id, int16_t status, int16_t revoke) {
        rdx::Statement s(cntrl.db,
                         "INSERT INTO QRXUSER (USERID, STATUS, REVOKECOUNT, INUSE) VALUES (?, ?, ?, 0)");
        ASSERT_EQ(s.bindChar(1, id, 8).bindInt16(2, status).bindInt16(3, revoke).execute(), 0);
    }

    // Runs the probe to its end: its output.
    std::string run(const std::vector<std::string>& args, const std::string& name, const std::string& script) {
        guitest::GuiProcess p =
            guitest::startGui(zibol::test::helperPath("useradm_probe"), args, inst.root(), name, script, env);
        int status = -1;
        EXPECT_TRUE(p.child.wait(120s, &status)) << p.child.output();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << status << "\n" << p.child.output() << "\n" << p.transcript();
        return p.child.output();
    }

    userfix::ControlDb cntrl;
    std::vector<std::string> env;
};

TEST_F(UserList, MembersAreListedWithTheirStatusAndOnlyMembers) {
    // The note on the long name comes once in the run, not at the second fill.
    std::string out = run({"fill", "2"}, "fill", "expect note 350\n");
    EXPECT_NE(out.find("run=1 rc=0 count=504\n"), std::string::npos) << out;
    EXPECT_NE(out.find("run=2 rc=0 count=504\n"), std::string::npos) << out;
    std::vector<std::string> lines = linesOf(out);
    ASSERT_EQ(lines.size(), 504u);
    // Members without a row first, then the rows in reverse table order.
    EXPECT_EQ(lines.front(), " norow       No Row Yet                Not defined           status=4");
    EXPECT_EQ(lines.back(), " admin1      Admin One                 Approved              revoked    status=0");
    EXPECT_EQ(lines[lines.size() - 2], " clerk       Clerk Two                 Updated                          status=1");
    EXPECT_EQ(lines[1].substr(0, 8), " m0501  ");
    for (const std::string& l : lines) {
        EXPECT_EQ(l.find("outsider"), std::string::npos);
        EXPECT_EQ(l.find("longname9"), std::string::npos);
    }
    std::string diag = guitest::readText(inst.logDir() + "/Logs/Base/qrxdiag.log");
    std::size_t first = diag.find("QRX0349W");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(diag.find("QRX0349W", first + 1), std::string::npos);
}

TEST_F(UserList, TemplatesOfferTheThreeChoicesAndTheOtherMembersWithNoneSelected) {
    std::string out = run({"template", "clerk"}, "template", "expect note 350\n");
    EXPECT_NE(out.find("rc=0 selected=0\n"), std::string::npos) << out;
    std::vector<std::string> lines = linesOf(out);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "*none*");
    EXPECT_EQ(lines[1], "*all*");
    EXPECT_EQ(lines[2], "*all+i*");
    EXPECT_EQ(lines[3], "admin1");
    EXPECT_EQ(lines[4], "m0001");
    EXPECT_EQ(lines.size(), 3u + 1u + kMany);
    for (const std::string& l : lines) {
        EXPECT_NE(l, "clerk");
        EXPECT_NE(l, "outsider");
    }
}

}  // namespace
