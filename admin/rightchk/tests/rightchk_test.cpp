// rightchk on files with POSIX ACLs: its results as exit codes and lines, and
// that it never changes anything.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../rightstl/tests/aclfixture.h"

namespace {

using zibol::test::kUser1;

// Runs rightchk on files made by the fixture and compares its exit code and printed text with
// fixed expectations. In the table test setfacl first prepares an entry for user1, the run reports
// the rights found against those wanted, and the ACL text is read again to show that the file
// stayed as it was. The cases pin the exit codes 0, 1, 3, 4 and 5, where 0 stands both for a
// failed comparison and for no entry with no rights asked.
class Rightchk : public zibol::test::AclFiles {};

TEST_F(Rightchk, ComparisonResults) {
    struct Case {
        const char* name;
        const char* entry;  // user1's entry, "" for none
        std::vector<std::string> args;
        int status;
        const char* line;
    };
    const Case cases[] = {
        {"all four equal", "r-x", {"-rRX"}, 1, "<RX>\n\t\t Access right comparison was completely successful\n"},
        {"X differs", "r-x", {"-rR"}, 3, "<RX>\n\t\t Access right comparison was partially successful\n"},
        {"no rights wanted, none held", "---", {"-rN"}, 1, "<N>\n\t\t Access right comparison was completely"},
        {"no rights wanted, RWX held", "rwx", {"-rN"}, 3, "<RWX>\n\t\t Access right comparison was partially"},
        {"D is left out on both sides", "rwx", {"-rRWXD"}, 1, "<RWX>\n\t\t Access right comparison was completely"},
        {"any right, none wanted", "rw-", {}, 1, "<RW>\n\t\t Access right comparison was completely successful\n"},
        {"no entry, no rights asked", "", {}, 0, "<No Access>\n\t\t Access right comparison was completely"},
        {"no entry, rights asked", "", {"-rR"}, 0, "<No Access>\n\t\t Access right comparison failed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The index in the table names the file, f0 for the first case and f1 for the next, so no
        // case sees an entry that another one set.
        const std::string f = file(std::string("f") + std::to_string(&c - cases));
        if (*c.entry) setfacl({"-m", "u:" + std::to_string(kUser1) + ":" + c.entry, f});
        // Taken after setfacl, so a difference at the end of the pass can come from the run alone.
        const std::string before = acl(f);
        std::vector<std::string> args = {"-f" + f, "-guser1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = run("rightchk", args);
        EXPECT_EQ(r.status, c.status) << r.out;
        // A search, not an equality test: some expected lines stop before "successful" and match
        // as the beginning of the printed one.
        EXPECT_NE(r.out.find("\nFile   [" + f + "], account [user1] :\n\t ==>   Allowed access rights:   " + c.line),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(acl(f), before);
    }
}

TEST_F(Rightchk, TheOwnerAloneOrNoAccountAtAll) {
    const std::string f = file("file");
    auto r = run("rightchk", {"-f" + f, "-o", "-rRW"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("[=OWNER]:\n\t ==>   Allowed access rights:   <RW>"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("account [user1]"), std::string::npos) << r.out;

    r = run("rightchk", {"-f" + f, "-rR"});
    EXPECT_EQ(r.status, 1);
    // rfind with start 0 can match at the beginning alone, so the missing account must be the
    // first thing said, ahead of the usage.
    EXPECT_EQ(r.out.rfind("\nNo account name specified!!\nInvalid parameter(s)! Use the following syntax:\n", 0), 0u)
        << r.out;
}

TEST_F(Rightchk, NoMatchUnreadableRightsAndTheLastFilesResult) {
    auto r = run("rightchk", {"-f" + path("none*"), "-guser1"});
    EXPECT_EQ(r.status, 5);  // no file is no result: told apart from 0
    EXPECT_EQ(r.out, "ERROR! File(s) not found.\n");

    // A link to nothing: its rights cannot be read, which is not a result.
    ASSERT_EQ(symlink((dir_ + "/gone").c_str(), path("link").c_str()), 0);
    r = run("rightchk", {"-f" + path("link"), "-guser1", "-rR", "-d-"});
    EXPECT_EQ(r.status, 4) << r.out;
    EXPECT_NE(r.out.find("could not read"), std::string::npos) << r.out;

    // With a pattern the last file's result is the exit code.
    const std::string a = file("a1"), b = file("a2");
    // a1 gets an entry and a2 gets none. The pattern a* visits a1 first, which prints
    // "completely", and a2 last, whose failed comparison gives the 0.
    setfacl({"-m", "u:" + std::to_string(kUser1) + ":r--", a});
    r = run("rightchk", {"-f" + path("a*"), "-guser1", "-rR"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("completely"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n-------------------------------"), std::string::npos);

    r = run("rightchk", {"-f" + a, "-gnobody1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\nERROR! Account name <nobody1> not found!\n"), std::string::npos) << r.out;
}

}  // namespace
