// rightstl on files and folders with POSIX ACLs: what it shows, what it
// changes, which accounts it selects and where it stops.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "aclfixture.h"
#include "testsupport/running.h"

namespace {

using zibol::test::kGroup1;
using zibol::test::kSudo;
using zibol::test::kUser1;
using zibol::test::kUser2;

class Rightstl : public zibol::test::AclFiles {};

std::string u1(const char* perms) { return "user:" + std::to_string(kUser1) + ":" + perms + "\n"; }

using zibol::test::count;

TEST_F(Rightstl, AnAbsoluteRightsTextReplacesTheEntryAndShowsTheChange) {
    const std::string f = file("file");
    setfacl({"-m", "u:" + std::to_string(kUser1) + ":rwx", f});
    const auto r = run("rightstl", {"-f" + f, "-guser1", "-rRW"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.rfind("\nFile [" + f + "]:\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nFile   [" + f + "], account [user1] :\n\t ==>   Allowed access rights:   "
                         "<RWX>   changed to  <RW>\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(acl(f).find(u1("rw-")), std::string::npos) << acl(f);
}

TEST_F(Rightstl, RightsTextsOnAnEntryThatGrantsRWX) {
    struct Case {
        const char* rights;
        const char* shown;     // what follows the old letters
        const char* entry;     // the user's entry afterwards, "" when gone
        bool note;             // the line about D
    };
    const Case cases[] = {
        {"-rW+", "<RWX>\n", "rwx", false},
        {"-rNR", "<RWX>   changed to  <N>\n", "", false},
        {"-rO", "<RWX>\n", "rwx", false},
        {"-r", "<RWX>\n", "rwx", false},
        {"-rRD", "<RWX>   changed to  <R>\n", "r--", true},
        {"-rX-", "<RWX>   changed to  <RW>\n", "rw-", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rights);
        const std::string f = file(std::string("f") + c.rights);
        setfacl({"-m", "u:" + std::to_string(kUser1) + ":rwx", f});
        const auto r = run("rightstl", {"-f" + f, "-guser1", c.rights});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find(std::string("account [user1] :\n\t ==>   Allowed access rights:   ") + c.shown),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(count(r.out, "Note: D (delete access)"), c.note ? 1u : 0u) << r.out;
        const std::string now = acl(f);
        if (*c.entry)
            EXPECT_NE(now.find(u1(c.entry)), std::string::npos) << now;
        else
            EXPECT_EQ(now.find("user:" + std::to_string(kUser1)), std::string::npos) << now;
    }
}

TEST_F(Rightstl, TheBaseEntriesKeepNoRightsInsteadOfGoing) {
    const std::string f = file("file");
    const auto r = run("rightstl", {"-f" + f, "-t3", "-rN"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("account [Everyone] :\n\t ==>   Allowed access rights:   <N>   changed to  <N>\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(acl(f).find("other::---\n"), std::string::npos) << acl(f);
    const auto owner = run("rightstl", {"-f" + f, "-t4", "-rN"});
    const std::string me = geteuid() == 0 ? "root" : "me";
    EXPECT_NE(owner.out.find("account [" + me + "] [=OWNER]:\n\t ==>   Allowed access rights:   <RW>   changed to  <N>\n"),
              std::string::npos)
        << owner.out;
    EXPECT_NE(acl(f).find("user::---\n"), std::string::npos) << acl(f);
}

TEST_F(Rightstl, AGrantOnAFolderAddsTheEntryAndItsInheritanceEntry) {
    const std::string d = folder("dir");
    const auto r = run("rightstl", {"-f" + d, "-gUser2", "-rR"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\nDirectory [" + d + "]:\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("account [User2] :\n\t ==>   Allowed access rights:   <N>   changed to  <R>\n"
                         "\t\tInheritance [11] rights changed from <N> to <R>\n"),
              std::string::npos)
        << r.out;
    const std::string now = acl(d);
    EXPECT_NE(now.find("user:" + std::to_string(kUser2) + ":r--\n"), std::string::npos) << now;
    EXPECT_NE(now.find("default:user:" + std::to_string(kUser2) + ":r--\n"), std::string::npos) << now;
    // The default list got the folder's own base entries.
    EXPECT_NE(now.find("default:user::rwx\n"), std::string::npos) << now;

    // Changing the account again changes its inheritance entry with it; -i sets it alone.
    const auto again = run("rightstl", {"-f" + d, "-gUser2", "-rRX"});
    EXPECT_NE(again.out.find("\t\tInheritance [11] rights changed from <R> to <RX>\n"), std::string::npos)
        << again.out;
    const auto inherit = run("rightstl", {"-f" + d, "-gUser2", "-rO", "-iR"});
    EXPECT_NE(inherit.out.find("<RX>\n\t\tInheritance [11] rights changed from <RX> to <R>\n"), std::string::npos)
        << inherit.out;
    EXPECT_NE(acl(d).find("default:user:" + std::to_string(kUser2) + ":r--\n"), std::string::npos) << acl(d);
    EXPECT_NE(acl(d).find("\nuser:" + std::to_string(kUser2) + ":r-x\n"), std::string::npos) << acl(d);
}

TEST_F(Rightstl, SubfoldersThatMatchAreTreatedDepthFirst) {
    folder("s1/s2/s3");
    folder("s1/other");
    folder("s4");
    const auto r = run("rightstl", {"-f" + path("s*"), "-u", "-t4"});
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<std::string> order;
    for (size_t at = r.out.find("\nDirectory ["); at != std::string::npos; at = r.out.find("\nDirectory [", at + 1))
        order.push_back(r.out.substr(at + 12, r.out.find(']', at) - at - 12));
    EXPECT_EQ(order, (std::vector<std::string>{path("s1"), path("s1/s2"), path("s1/s2/s3"), path("s4")})) << r.out;
}

TEST_F(Rightstl, DisplayOffPrintsOnlyErrorsAndNoMatchFailsWithoutOutput) {
    const std::string f = file("file");
    auto r = run("rightstl", {"-f" + f, "-guser1", "-rR", "-d-"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(acl(f).find(u1("r--")), std::string::npos);
    r = run("rightstl", {"-f" + f, "-gnobody1", "-rR", "-d-"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\nERROR! Account name <nobody1> not found!\n");
    // A name that matches nothing (a typo) changed nothing: a failure, told on
    // standard error only.
    r = run("rightstl", {"-f" + path("none*"), "-guser1", "-rR"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
}

TEST_F(Rightstl, TheKindDigitsSelectTheAccounts) {
    const std::string f = file("file");
    setfacl({"-m", "u:" + std::to_string(kUser1) + ":rwx,g:" + std::to_string(kGroup1) + ":r-x", f});
    struct Case {
        const char* kinds;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"-t1", {"user1"}},
        {"-t2", {"megrp", "grp1"}},
        {"-t3", {"Everyone"}},
        {"-t4", {"me"}},
        {"-t120", {"user1", "megrp", "grp1", "Everyone"}},
        {"-t1x4", {"user1"}},
        {"-t", {"user1", "megrp", "grp1", "Everyone"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kinds);
        const auto r = run("rightstl", {"-f" + f, c.kinds});
        EXPECT_EQ(r.status, 0) << r.out;
        std::vector<std::string> shown;
        for (size_t at = r.out.find("account ["); at != std::string::npos; at = r.out.find("account [", at + 1))
            shown.push_back(r.out.substr(at + 9, r.out.find(']', at) - at - 9));
        std::vector<std::string> want = c.shown;
        if (geteuid() == 0 && getegid() == 0)
            for (std::string& s : want)
                if (s == "megrp") s = "root";
        if (geteuid() == 0)
            for (std::string& s : want)
                if (s == "me") s = "root";
        EXPECT_EQ(shown, want) << r.out;
    }
}

TEST_F(Rightstl, AnUnknownAccountStopsTheRunAtItsFirstFile) {
    const std::string a = file("a"), b = file("b");
    const std::string before = acl(b);
    const auto r = run("rightstl", {"-f" + path("*"), "-gnobody1", "-rR"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\nERROR! Account name <nobody1> not found!\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("[" + b + "]"), std::string::npos) << r.out;
    EXPECT_EQ(acl(b), before);
}

TEST_F(Rightstl, TheAdministratorsGroupIsResolvedOrTheRunStops) {
    const std::string f = file("file");
    auto r = run("rightstl", {"-f" + f, "-gADMIN_GROUP", "-rR"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(acl(f).find("group:" + std::to_string(kSudo) + ":r--\n"), std::string::npos) << acl(f);

    // Without an administrators' group nothing may be applied to every account instead.
    writeGroups(false);
    const std::string g = file("other");
    const std::string before = acl(g);
    r = run("rightstl", {"-f" + g, "-gADMIN_GROUP", "-rN"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("administrators' group"), std::string::npos) << r.out;
    EXPECT_EQ(acl(g), before);
}

TEST_F(Rightstl, ARefusedCommandLinePrintsTheUsageAndEndsWith1) {
    for (const char* arg : {"-x", "x"}) {
        const auto r = run("rightstl", {arg});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out.rfind("Invalid parameter(s)! Use the following syntax:\n", 0), 0u);
        EXPECT_EQ(count(r.out, "\n"), 39u);
        EXPECT_NE(r.out.find("If you don\xc2\xb4t\n"), std::string::npos);
    }
    const auto help = run("rightstl", {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: rightstl", 0), 0u);
}

}  // namespace
