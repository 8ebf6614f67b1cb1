// The account password functions on test accounts: the probe process sees only
// the test's account files (nss_wrapper) and its PAM service "zibol"
// (pam_wrapper with pam_matrix and the test module that locks out, denies or
// fails named users and holds the password rules), so no account of the
// machine is read or changed.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/wrappers.h"
#include "ufmclnt/cryptpw.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::helperPath;

const char* const kNssWrapper = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";
const char* const kPamWrapper = "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so";
const char* const kMatrix = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";

std::string hex(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

class SysPwd : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        for (const char* f : {kNssWrapper, kPamWrapper, kMatrix})
            if (access(f, R_OK) != 0) GTEST_SKIP() << f << " is missing (packages libnss-wrapper, libpam-wrapper)";
        const std::string r = inst.root();
        passwd = r + "/passwd";
        std::ofstream(passwd) << "root:x:0:0:root:/root:/bin/sh\n"
                                 "alice:x:1001:1001:Alice:/home/alice:/bin/sh\n"
                                 "nohome:x:1003:1500:No Home::/bin/sh\n"
                                 "locked:x:1012:1012::/home/locked:/bin/sh\n"
                                 "denied:x:1013:1013::/home/denied:/bin/sh\n"
                                 "broken:x:1014:1014::/home/broken:/bin/sh\n";
        std::ofstream(r + "/group") << "root:x:0:\n";
        std::string passdb = r + "/passdb";
        std::ofstream(passdb) << "alice:s3cret-Pw:zibol\nnohome:n0home-Pw:zibol\nlocked:any-Pw-1:zibol\n"
                                 "denied:d3nied-Pw:zibol\nbroken:br0ken-Pw:zibol\n";
        std::string services = r + "/pam.d";
        ASSERT_EQ(mkdir(services.c_str(), 0755), 0);
        std::string module = helperPath("pam_zbltest.so");
        std::ofstream(services + "/zibol")
            << "auth requisite " << module << " lockuser=locked denyuser=denied failuser=broken\n"
            << "auth required " << kMatrix << " passdb=" << passdb << "\n"
            << "account required " << kMatrix << " passdb=" << passdb << "\n"
            << "password requisite " << module << " minlen=8\n"
            << "password required " << kMatrix << " passdb=" << passdb << "\n";
        env = {"LD_PRELOAD=" + zibol::test::pamPreload(),
               "NSS_WRAPPER_PASSWD=" + passwd,
               "NSS_WRAPPER_GROUP=" + r + "/group",
               "PAM_WRAPPER=1",
               "PAM_WRAPPER_SERVICE_DIR=" + services};
    }

    // The probe's line; with wrapped, under the test's accounts and PAM service.
    std::string probe(const std::vector<std::string>& args, const std::vector<std::string>& extra = {},
                      bool wrapped = true) {
        if (wrapped && underSanitizer) {
            ADD_FAILURE() << "the account wrappers do not run under the sanitizer";
            return "";
        }
        std::vector<std::string> e = wrapped ? env : std::vector<std::string>{};
        e.insert(e.end(), extra.begin(), extra.end());
        Child c(helperPath("syspwd_probe"), args, e);
        EXPECT_TRUE(c.wait(20s));
        std::string out = c.output();
        return out.substr(0, out.find('\n'));
    }

    // nss_wrapper loads the C library with RTLD_DEEPBIND, which AddressSanitizer refuses.
#if defined(__SANITIZE_ADDRESS__)
    static constexpr bool underSanitizer = true;
#else
    static constexpr bool underSanitizer = false;
#endif

    std::string passwd;
    std::vector<std::string> env;
};

TEST_F(SysPwd, CheckMapsTheAccountErrorsAndStoresTheDigestOfAnOpenedAccount) {
    if (underSanitizer) GTEST_SKIP() << "nss_wrapper cannot run under AddressSanitizer";
    std::string digest = "digest=" + hex(std::string(CryptZibolPassword("alice", "s3cret-Pw", "")));
    struct Case {
        const char *id, *password, *expected;
    } cases[] = {
        {"alice", "s3cret-Pw", "rc=0 "},
        {"alice", "wrong-Pw1", "rc=-415 "},
        {"locked", "any-Pw-1", "rc=-425 "},
        {"nobody-zz", "s3cret-Pw", "rc=-405 "},
        {"nohome", "n0home-Pw", "rc=-427 "},
        {"denied", "d3nied-Pw", "rc=-426 "},
        {"broken", "br0ken-Pw", "rc=4028 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + "/" + c.password);
        std::string line = probe({"check", c.id, c.password});
        EXPECT_EQ(line.substr(0, std::string(c.expected).size()), c.expected) << line;
    }
    EXPECT_EQ(probe({"check", "alice", "s3cret-Pw"}), "rc=0 " + digest);
    EXPECT_NE(probe({"check", "alice", "wrong-Pw1"}), "rc=-415 " + digest) << "the digest is of the password given";
    EXPECT_EQ(probe({"check", "nobody-zz", "s3cret-Pw"}), "rc=-405 digest=" + hex("unset"))
        << "no digest for an account that cannot be opened";

    // No password and no digest reaches a trace or a log.
    std::string logs;
    for (const auto& e : std::filesystem::recursive_directory_iterator(inst.logDir())) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        logs.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (const std::string& secret : std::vector<std::string>{"s3cret-Pw", "wrong-Pw1", "any-Pw-1", "n0home-Pw", "d3nied-Pw", "br0ken-Pw",
                                     std::string(CryptZibolPassword("alice", "s3cret-Pw", ""))})
        EXPECT_EQ(logs.find(secret), std::string::npos) << secret;
}

TEST_F(SysPwd, ChangeGivesTheAccountErrorAndNeverZeroForAnAccountItCannotOpen) {
    if (underSanitizer) GTEST_SKIP() << "nss_wrapper cannot run under AddressSanitizer";
    EXPECT_EQ(probe({"change", "alice", "wrong-Pw1", "N3w-Passw0rd"}), "rc=4");
    EXPECT_EQ(probe({"change", "alice", "s3cret-Pw", "short"}), "rc=5");
    EXPECT_EQ(probe({"change", "nobody-zz", "s3cret-Pw", "N3w-Passw0rd"}), "rc=1");
    EXPECT_EQ(probe({"check", "alice", "s3cret-Pw"}).substr(0, 5), "rc=0 ") << "unchanged";
    EXPECT_EQ(probe({"change", "alice", "s3cret-Pw", "N3w-Passw0rd"}), "rc=0");
    EXPECT_EQ(probe({"check", "alice", "N3w-Passw0rd"}).substr(0, 5), "rc=0 ");
}

TEST_F(SysPwd, LogonNamesOfMoreThanEightCharactersAreRefused) {
    if (underSanitizer) GTEST_SKIP() << "nss_wrapper cannot run under AddressSanitizer";
    struct Case {
        const char *name, *expected;
    } cases[] = {
        {"eightchr", "name=eightchr buffer=eightchr pid=ok"},
        {"ninechars", "name=(null) buffer= pid=ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(passwd) << c.name << ":x:0:0::/root:/bin/sh\n";
        EXPECT_EQ(probe({"login"}), c.expected);
    }
}

TEST_F(SysPwd, SystemIdIsTheComputerNameForKind0AndDisplayCutTo31ForKind1) {
    char host[256] = "";
    ASSERT_EQ(gethostname(host, sizeof host), 0);
    if (std::string(host).size() <= 31) {
        EXPECT_EQ(probe({"sysid", "0"}, {}, false), "id=" + std::string(host) + " kind=4");
    }
    std::string display(40, 'd');
    display.replace(0, 5, "disp:");
    EXPECT_EQ(probe({"sysid", "1"}, {"Display=" + display}, false), "id=" + display.substr(0, 31) + " kind=1");
    EXPECT_EQ(probe({"sysid", "1"}, {"Display=ws1:0"}, false), "id=ws1:0 kind=1");
    EXPECT_EQ(probe({"sysid", "3"}, {"Display=ws1:0"}, false), "id= kind=3");
}

}  // namespace
