// QRXUserAuth: password checks through PAM service "zibol". The checks run in
// a helper under pam_wrapper with a pam_matrix password file, so no account
// of the machine is read or changed.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::helperPath;

// Checks passwords in a child process whose PAM calls are diverted to a password file written by
// SetUp. SetUp also writes the PAM service file that points both the auth and the account step at
// that password file, and check() passes the directory to the child in its environment. The
// child's exit status is the result the tests compare, and its trace file shows what was logged.
const char* const kWrapper = "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so";
const char* const kMatrix = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";

using zibol::test::slurp;

class UserAuthTest : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        // pam_wrapper loads the PAM library with RTLD_DEEPBIND, which AddressSanitizer refuses.
        GTEST_SKIP() << "pam_wrapper cannot run under AddressSanitizer";
#endif
        if (access(kWrapper, R_OK) != 0 || access(kMatrix, R_OK) != 0)
            GTEST_SKIP() << "pam_wrapper (package libpam-wrapper) is not installed";
        services = inst.root() + "/pam.d";
        ASSERT_EQ(mkdir(services.c_str(), 0755), 0);
        // One line per account: user, password and the PAM service it may use. The password of bob
        // is therefore right but belongs to sshd, not zibol.
        std::string passdb = inst.root() + "/passdb";
        std::ofstream(passdb) << "alice:s3cret-Pw:zibol\nbob:other:sshd\n";
        std::ofstream svc(services + "/zibol");
        svc << "auth required " << kMatrix << " passdb=" << passdb << "\n"
            << "account required " << kMatrix << " passdb=" << passdb << "\n";
        trace = inst.root() + "/os.trc";
    }

    // Result of checkPassword in the helper.
    int check(const std::string& user, const std::string& password) {
        // The preload and wrapper settings go to the child alone, so the test process itself keeps
        // the normal PAM library.
        zibol::test::Child c(helperPath("proc_authcheck"), {user, password},
                             {"LD_PRELOAD=" + zibol::test::helperPath("pamclaim.so") + ":" + kWrapper, "PAM_WRAPPER=1",
                              "PAM_WRAPPER_SERVICE_DIR=" + services, "QRX_OS_TRACE=" + trace});
        int status = -1;
        EXPECT_TRUE(c.wait(10000ms, &status));
        EXPECT_TRUE(WIFEXITED(status)) << c.output();
        // After death by a signal there is no exit status to read; -1 lies outside 0 to 255 and so
        // fails a test that expects 0 or 8.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string services, trace;
};

TEST_F(UserAuthTest, RightPasswordIsAcceptedAndEveryOtherCaseIs8) {
    EXPECT_EQ(check("alice", "s3cret-Pw"), 0);
    EXPECT_EQ(check("alice", "wrong-Pw"), 8);
    EXPECT_EQ(check("alice", ""), 8);
    EXPECT_EQ(check("nobody-zz", "s3cret-Pw"), 8);
    EXPECT_EQ(check("bob", "other"), 8);  // allowed for another service only
}

TEST_F(UserAuthTest, FailedCheckTracesTheUserButNeverThePassword) {
    EXPECT_EQ(check("alice", "Wrong-Secret-77"), 8);
    std::string text = slurp(trace);
    // This also proves that the trace was written; without it, the search for the password below
    // would succeed on an empty file.
    EXPECT_NE(text.find("Password check for User <alice> failed."), std::string::npos) << text;
    EXPECT_EQ(text.find("Wrong-Secret-77"), std::string::npos);
}

}  // namespace
