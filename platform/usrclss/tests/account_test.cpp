// QRXUUser and QRXUUserGroupList on test accounts: the probe process sees only
// the test's account files (nss_wrapper) and its PAM service "zibol"
// (pam_wrapper with pam_matrix and a test module for the password rules and a
// locked-out user), so no account of the machine is read or changed.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/wrappers.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::helperPath;

const char* const kNssWrapper = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";
const char* const kPamWrapper = "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so";
const char* const kMatrix = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";

class Accounts : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        // The wrappers load the C and PAM libraries with RTLD_DEEPBIND, which AddressSanitizer refuses.
        GTEST_SKIP() << "nss_wrapper and pam_wrapper cannot run under AddressSanitizer";
#endif
        for (const char* f : {kNssWrapper, kPamWrapper, kMatrix})
            if (access(f, R_OK) != 0) GTEST_SKIP() << f << " is missing (packages libnss-wrapper, libpam-wrapper)";
        const std::string r = inst.root();
        long today = static_cast<long>(std::time(nullptr) / 86400);
        std::ofstream(r + "/passwd") << "root:x:0:0:root:/root:/bin/sh\n"
                                        "alice:x:1001:1001:Alice Example,Room 1,,:/home/alice:/bin/sh\n"
                                        "bob:x:1002:1500:Bob:/home/bob/:/bin/sh\n"
                                        "nohome:x:1003:1500:No Home::/bin/sh\n"
                                        "boss:x:1010:1010:The Boss:/home/boss:/bin/sh\n"
                                        "frozen:x:1011:1011::/home/frozen:/bin/sh\n"
                                        "locked:x:1012:1012::/home/locked:/bin/sh\n"
                                        "a:x:2001:2001::/home/a:/bin/sh\n"
                                        "b:x:2002:2002::/home/b:/bin/sh\n"
                                        "c:x:2003:1600::/home/c:/bin/sh\n";
        std::ofstream(r + "/group") << "root:x:0:\n"
                                       "sudo:x:27:boss\n"
                                       "staff:x:1500:\n"
                                       "tellers:x:1600:b,a,subgroup,a\n"
                                       "empty:x:1700:\n";
        std::ofstream(r + "/shadow") << "alice:$6$salt$hash:" << today - 2 << ":0:99999:7:::\n"
                                     << "frozen:!$6$salt$hash:" << today - 1 << ":0:99999:7:::\n"
                                     << "bob:$6$salt$hash:" << today << ":5:99999:7:::\n";
        passdb = r + "/passdb";
        std::ofstream(passdb) << "alice:s3cret-Pw:zibol\nlocked:any-Pw-1:zibol\nboss:b0ss-Pw:zibol\n";
        std::string services = r + "/pam.d";
        ASSERT_EQ(mkdir(services.c_str(), 0755), 0);
        std::string module = helperPath("pam_zbltest.so");
        std::ofstream(services + "/zibol")
            << "auth requisite " << module << " lockuser=locked\n"
            << "auth required " << kMatrix << " passdb=" << passdb << "\n"
            << "account required " << kMatrix << " passdb=" << passdb << "\n"
            << "password requisite " << module << " minlen=8\n"
            << "password required " << kMatrix << " passdb=" << passdb << "\n";
        env = {"LD_PRELOAD=" + zibol::test::pamPreload(),
               "NSS_WRAPPER_PASSWD=" + r + "/passwd",
               "NSS_WRAPPER_GROUP=" + r + "/group",
               "NSS_WRAPPER_SHADOW=" + r + "/shadow",
               "PAM_WRAPPER=1",
               "PAM_WRAPPER_SERVICE_DIR=" + services};
    }

    // The probe's output line.
    std::string probe(const std::vector<std::string>& args) {
        Child c(helperPath("acct_probe"), args, env);
        EXPECT_TRUE(c.wait(20s));
        std::string out = c.output();
        return out.substr(0, out.find('\n'));
    }

    // The value of field=... in a probe line.
    static std::string field(const std::string& line, const std::string& name) {
        std::string quoted;
        for (char ch : name) {
            if (std::strchr("()[]{}.*+?^$|\\", ch)) quoted += '\\';
            quoted += ch;
        }
        std::smatch m;
        if (!std::regex_search(line, m, std::regex("(^| )" + quoted + "=(<[^>]*>|[^ ]*)"))) return "?";
        return m[2];
    }

    std::vector<std::string> env;
    std::string passdb;
};

TEST_F(Accounts, AnUnknownIdGivesError1AndIsNotOk) {
    std::string line = probe({"user", "nobody-zz"});
    EXPECT_EQ(field(line, "ok"), "0") << line;
    EXPECT_EQ(field(line, "error"), "1");
}

TEST_F(Accounts, TheHomeDirectoryEndsWithASlashUnlessItIsEmpty) {
    struct Case {
        const char *id, *home;
    } cases[] = {{"alice", "</home/alice/>"}, {"bob", "</home/bob/>"}, {"nohome", "<>"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::string line = probe({"user", c.id});
        EXPECT_EQ(field(line, "ok"), "1") << line;
        EXPECT_EQ(field(line, "error"), "0");
        EXPECT_EQ(field(line, "home"), c.home);
    }
}

TEST_F(Accounts, AccountFieldsComeFromThePasswdAndShadowEntries) {
    std::string alice = probe({"user", "alice"});
    EXPECT_EQ(field(alice, "name"), "<Alice Example>") << alice;
    EXPECT_EQ(field(alice, "disabled"), "0");
    EXPECT_EQ(field(alice, "pwreq"), "1");
    EXPECT_EQ(field(alice, "change"), "1");
    long age = std::stol(field(alice, "age"));
    EXPECT_GE(age, 2 * 86400);
    EXPECT_LT(age, 3 * 86400);
    EXPECT_EQ(field(alice, "user"), "1");
    EXPECT_EQ(field(alice, "admin"), "0");
    EXPECT_EQ(field(alice, "guest"), "0");

    EXPECT_EQ(field(probe({"user", "frozen"}), "disabled"), "1");
    EXPECT_EQ(field(probe({"user", "bob"}), "change"), "0");  // changed today, 5 days minimum

    // The process's own logon user is uid 0 here.
    std::string self = probe({"user", "-"});
    EXPECT_EQ(field(self, "id"), "<root>") << self;
    EXPECT_EQ(field(self, "admin"), "1");
}

TEST_F(Accounts, ReusingTheObjectForAPlainUserClearsTheAdminFlag) {
    Child c(helperPath("acct_probe"), {"reuse", "boss", "alice"}, env);
    ASSERT_TRUE(c.wait(20s));
    std::string out = c.output();
    std::string first = out.substr(0, out.find('\n'));
    std::string second = out.substr(out.find('\n') + 1);
    EXPECT_EQ(field(first, "admin"), "1") << out;
    EXPECT_EQ(field(first, "user"), "0");
    EXPECT_EQ(field(second, "admin"), "0");
    EXPECT_EQ(field(second, "user"), "1");
    EXPECT_EQ(field(second, "name"), "<Alice Example>");
}

TEST_F(Accounts, PasswordChecksGiveTheLogonErrors) {
    EXPECT_EQ(probe({"check", "alice", "s3cret-Pw"}), "ok=1 error=0");
    EXPECT_EQ(probe({"check", "alice", "wrong-Pw"}), "ok=0 error=4");
    EXPECT_EQ(probe({"check", "locked", "any-Pw-1"}), "ok=0 error=6");
    EXPECT_EQ(probe({"check", "alice", ""}), "ok=0 error=4");
}

TEST_F(Accounts, PasswordChangesGiveTheChangeErrors) {
    EXPECT_EQ(probe({"change", "alice", "wrong-Pw", "N3w-Passw0rd"}), "ok=0 error=4");
    EXPECT_EQ(probe({"change", "alice", "s3cret-Pw", "short"}), "ok=0 error=5");
    EXPECT_EQ(probe({"check", "alice", "s3cret-Pw"}), "ok=1 error=0");  // unchanged

    EXPECT_EQ(probe({"change", "alice", "s3cret-Pw", "N3w-Passw0rd"}), "ok=1 error=0");
    EXPECT_EQ(probe({"check", "alice", "N3w-Passw0rd"}), "ok=1 error=0");
    EXPECT_EQ(probe({"check", "alice", "s3cret-Pw"}), "ok=0 error=4");
}

TEST_F(Accounts, ImpersonationChangesTheCallingThreadOnly) {
    std::string line = probe({"impersonate", "boss", "b0ss-Pw"});
    EXPECT_EQ(field(line, "ok"), "1") << line;
    EXPECT_EQ(field(line, "thread_euid"), "1010");
    EXPECT_EQ(field(line, "thread_egid"), "1010");
    EXPECT_EQ(field(line, "main_euid"), "0");
    EXPECT_EQ(field(probe({"impersonate", "boss", "bad"}), "error"), "4");
}

TEST_F(Accounts, AGroupListsItsUsersSortedWithThoseOfThePrimaryGroup) {
    std::string line = probe({"group", "tellers", "a", "A", "c", "subgroup"});
    EXPECT_EQ(field(line, "ok"), "1") << line;
    EXPECT_EQ(field(line, "members"), "a,b,c,");
    EXPECT_EQ(field(line, "end"), "<>");
    EXPECT_EQ(field(line, "contains(a)"), "1");
    EXPECT_EQ(field(line, "contains(A)"), "0");
    EXPECT_EQ(field(line, "contains(c)"), "1");
    EXPECT_EQ(field(line, "contains(subgroup)"), "0");

    std::string empty = probe({"group", "empty"});
    EXPECT_EQ(field(empty, "ok"), "1");
    EXPECT_EQ(field(empty, "members"), "");
}

TEST_F(Accounts, AnUnknownGroupGivesError1AndNoMembers) {
    std::string line = probe({"group", "no-such-group", "a"});
    EXPECT_EQ(field(line, "ok"), "0") << line;
    EXPECT_EQ(field(line, "error"), "1");
    EXPECT_EQ(field(line, "members"), "");
    EXPECT_EQ(field(line, "contains(a)"), "0");
}

}  // namespace
