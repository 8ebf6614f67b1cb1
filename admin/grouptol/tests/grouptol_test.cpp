// grouptol on account files of the test's own (their prefix for the shadow
// tools, read back through nss_wrapper): no account of the machine is touched.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/toolrun.h"
#include "testsupport/wrappers.h"

namespace {

using zibol::test::runTool;

// Runs grouptol against a throwaway account tree and judges it by exit status, printed text and
// the account files it leaves behind. SetUp writes passwd, shadow, group and gshadow under a fresh
// folder, run() points the tool at that folder, and read() and groupLine() fetch the files
// afterwards. GoogleTest builds a new fixture for each test, so tests share no accounts, but the
// steps inside one test build on each other and must keep their order. Without root every test is
// skipped.
class Grouptol : public ::testing::Test {
protected:
    // GTEST_SKIP returns from here at once, so no folder is made and the test body does not run.
    // TearDown still runs and then finds root_ empty.
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "the shadow tools change account files as root only";
        // A writable array, since mkdtemp replaces the X characters in place; root_ takes the
        // finished name.
        char pattern[] = "/tmp/zibol-accounts-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        std::filesystem::create_directories(root_ + "/etc");
        // The tests count on these entries: u2 and u3 have primary gid 100 (users), u3 is also
        // listed in sudo and u2 in MyGroup. Changing a membership here changes the expected group
        // lines and counts below, and group and gshadow must name the same members.
        write("passwd", "root:x:0:0:root:/root:/bin/sh\nu2:x:2002:100::/nonexistent:/usr/sbin/nologin\n"
                        "u3:x:2003:100::/nonexistent:/usr/sbin/nologin\n");
        write("shadow", "root:*:19000:0:99999:7:::\nu2:!:19000::::::\nu3:!:19000::::::\n");
        write("group", "root:x:0:\nusers:x:100:\nsudo:x:27:u3\nnogroup:x:65534:\nMyGroup:x:3000:u2\n");
        write("gshadow", "root:*::\nusers:*::\nsudo:*::u3\nnogroup:*::\nMyGroup:!::u2\n");
    }
    void TearDown() override {
        // The check keeps remove_all from being given an empty path after a skip or a failed
        // mkdtemp.
        if (!root_.empty()) std::filesystem::remove_all(root_);
    }
    void write(const std::string& name, const std::string& text) {
        // The temporary stream is closed at the end of the statement, so the text is in the file
        // before the tool starts.
        std::ofstream(root_ + "/etc/" + name) << text;
    }
    std::string read(const std::string& name) {
        std::ifstream in(root_ + "/etc/" + name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string groupLine(const std::string& group) {
        std::istringstream lines(read("group"));
        std::string line;
        // The colon belongs to the search text, so g1 does not match a line of g10. A missing
        // group yields an empty string, which the tests use as their sign of absence.
        while (std::getline(lines, line))
            if (line.rfind(group + ":", 0) == 0) return line;
        return "";
    }
    // The wrapper variables and the accounts prefix must name the same etc folder; otherwise name
    // lookups would not see what the shadow tools have just written there.
    zibol::test::ToolRun run(const std::vector<std::string>& args) {
        return runTool("grouptol", args,
                       {"LD_PRELOAD=" + zibol::test::nssPreload(), "NSS_WRAPPER_PASSWD=" + root_ + "/etc/passwd",
                        "NSS_WRAPPER_GROUP=" + root_ + "/etc/group", "QRX_ACCOUNTS_PREFIX=" + root_});
    }
    std::string root_;
};

TEST_F(Grouptol, CreatesWhatIsNotFoundOnlyWithC) {
    auto r = run({"-gNewGroup"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "\n  Local group [NewGroup] not found!\n\n");
    r = run({"-gNewGroup", "-c"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\n\t->  Local group [NewGroup] created successfully!"), std::string::npos) << r.out;
    EXPECT_NE(groupLine("NewGroup"), "");
    r = run({"-uu1", "-c"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\n\t->  User [u1] created successfully!"), std::string::npos) << r.out;
    // Locked, with no password of any kind.
    EXPECT_NE(read("shadow").find("\nu1:!:"), std::string::npos) << read("shadow");
    // A refused command line is status 1, apart from the 2 for a group not found. rfind with
    // position 0 matches at the start only, so this checks how the output begins and leaves the
    // rest open.
    r = run({"-t5X"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("Invalid parameter(s)! Use the following syntax:\n\n", 0), 0u);
}

TEST_F(Grouptol, AttachesAndDetachesTheNamesOfAList) {
    run({"-uu1", "-c"});
    auto r = run({"-gMyGroup[u1,-u2]"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\n\t  ==>  User [u1] attached to local group [MyGroup]."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n\t  ==>  User [u2] detached from local group [MyGroup]."), std::string::npos) << r.out;
    EXPECT_EQ(groupLine("MyGroup"), "MyGroup:x:3000:u1");
    // Attaching a member again is reported as such and not as a new attachment.
    r = run({"-gMyGroup[u1]"});
    EXPECT_NE(r.out.find("\n\t  ==>  User [u1] already attached to local group [MyGroup]."), std::string::npos);

    // g1 does not exist: attaching u1 to it is status 4, while detaching from it succeeds and must
    // not create the group.
    r = run({"-uu1[g1]"});
    EXPECT_EQ(r.status, 4) << r.out;
    r = run({"-uu1[-g1]"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(groupLine("g1"), "");

    // From every group: sudo never held u1, which is no failure.
    r = run({"-uu1[-A-]"});
    EXPECT_EQ(r.status, 0) << r.out;
    // u2 was detached and u1 attached above, so removing u1 leaves the member list empty while the
    // group itself stays.
    EXPECT_EQ(groupLine("MyGroup"), "MyGroup:x:3000:");
    EXPECT_EQ(groupLine("sudo"), "sudo:x:27:u3");

    // A pair that fails in a group's list fails the group.
    r = run({"-gMyGroup[nobody9]"});
    EXPECT_EQ(r.status, 2) << r.out;
}

TEST_F(Grouptol, ListsAndTypes) {
    auto r = run({"-g"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("\nLocal group list:", 0), 0u) << r.out;
    for (const char* g : {"root", "users", "sudo", "nogroup", "MyGroup"}) {
        const std::string line = std::string("\n\t--> [") + g + "]";
        EXPECT_NE(r.out.find(line), std::string::npos) << g;
        // Equal first and last positions mean the line occurs exactly once, so a group listed
        // twice fails here.
        EXPECT_EQ(r.out.find(line), r.out.rfind(line)) << g;
    }
    r = run({"-u", "-a"});
    // The two groups come from different places: users through primary gid 100 in passwd, sudo
    // through its member list.
    EXPECT_NE(r.out.find("\n\t- User [u3]\n\t\tUser [u3] belongs to [2] local groups:"), std::string::npos) << r.out;
    r = run({"-gsudo", "-ts"});
    EXPECT_NE(r.out.find("\n  Local group [sudo] <ADMIN> found"), std::string::npos) << r.out;
    // Both display settings must give this listing, with the sudo line ahead of the nogroup line.
    for (const char* display : {"-d+", "-d-"}) {
        r = run({"-t57", display});
        EXPECT_EQ(r.status, 0);
        const size_t admins = r.out.find("\n\t--> Local group [sudo] is of account type <ADMINS>\n");
        const size_t guests = r.out.find("\n\t--> Local group [nogroup] is of account type <GUESTS>\n");
        EXPECT_NE(admins, std::string::npos) << r.out;
        EXPECT_LT(admins, guests) << r.out;
        EXPECT_NE(r.out.find("\n\t\tGroup [sudo] contains 1 users: \n\t\t\t- User [u3]"), std::string::npos) << r.out;
    }
    // The listings above must not have removed the account.
    EXPECT_NE(read("passwd").find("u3:"), std::string::npos);
}

TEST_F(Grouptol, RemovesOnlyWhatItsOptionNames) {
    // Listing all groups with their members while u2 is removed: only u2 goes.
    auto r = run({"-g", "-a", "-u", "u2", "-ru"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\n\t--> Local user [u2] removed"), std::string::npos) << r.out;
    // The leading newline ties the match to the start of a line. It works for u2 and u3 because
    // root holds the first line of the file.
    EXPECT_EQ(read("passwd").find("\nu2:"), std::string::npos);
    EXPECT_NE(read("passwd").find("\nu3:"), std::string::npos);
    EXPECT_NE(groupLine("sudo"), "");

    // The group goes with display on and off alike.
    r = run({"-gMyGroup", "-rg", "-d-"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(groupLine("MyGroup"), "");
    run({"-gOther", "-c"});
    r = run({"-gOther", "-rg"});
    EXPECT_NE(r.out.find("\n\t--> Local group [Other] removed"), std::string::npos) << r.out;
    EXPECT_EQ(groupLine("Other"), "");
    EXPECT_NE(groupLine("users"), "");
}

}  // namespace
