// bkdumper in a running instance (daemon, UFM process) on a pseudo-terminal,
// as the user of this process with right 1403 and a product password: the
// password typed without echo, the print of a record without its ciphered
// keys, and a record that is not there.
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <string>

#include "keyrec/keyrec.h"
#include "keyrec_testing.h"
#include "rdx/timestamp.h"
#include "testsupport/running.h"
#include "testsupport/wrappers.h"
#include "userfix.h"

namespace {

using namespace std::chrono_literals;

constexpr char kPassword[] = "Dump1pw";
constexpr char kUser[] = "dumper";
constexpr char kNoRight[] = "viewer";
// These are library paths of a Debian-style x86_64 system. SetUpTestSuite tries each of them, and
// where one cannot be read the tests are skipped, not failed.
const char* const kNssWrapper = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";
const char* const kPamWrapper = "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so";
const char* const kMatrix = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";

// The account of the test and its PAM service (nss_wrapper, pam_wrapper): the
// whole instance and the tool run under it.
void wrapAccount(const std::string& r) {
    std::ofstream passwd(r + "/passwd");
    // The three names share the user id of this process. A lookup by id takes the first match, so
    // kUser has to come first for the tool to run as that account.
    for (const char* name : {kUser, "zibol", kNoRight})
        passwd << name << ":x:" << geteuid() << ":" << getegid() << ":" << name << ":" << r << ":/bin/sh\n";
    // The group ids come from the real system, looked up while this process is not wrapped; a
    // group that is missing there is left out.
    std::ofstream group(r + "/group");
    for (const char* name : {"zibolsys", "zibollpp"})
        if (const struct group* g = getgrnam(name)) group << name << ":x:" << g->gr_gid << ":zibol\n";
    group.close();
    passwd.close();
    // A second view of the accounts, in which this process is the user without the right.
    std::ofstream(r + "/passwd2") << kNoRight << ":x:" << geteuid() << ":" << getegid() << ":" << kNoRight << ":" << r
                                  << ":/bin/sh\nzibol:x:" << geteuid() << ":" << getegid() << ":zibol:" << r << ":/bin/sh\n";
    // Each line gives user, password and PAM service, and the service must match the file name
    // used in pam.d. Both accounts share one password, so what sets them apart is the right.
    std::ofstream(r + "/passdb") << kUser << ":" << kPassword << ":zibol\n" << kNoRight << ":" << kPassword << ":zibol\n";
    std::filesystem::create_directories(r + "/pam.d");
    std::ofstream(r + "/pam.d/zibol") << "auth required " << kMatrix << " passdb=" << r << "/passdb\n"
                                      << "account required " << kMatrix << " passdb=" << r << "/passdb\n";
    // A preloaded library takes effect when a program starts, so these variables wrap the programs
    // started from now on and not this process. They must be set before the instance starts.
    setenv("LD_PRELOAD", zibol::test::pamPreload().c_str(), 1);
    setenv("NSS_WRAPPER_PASSWD", (r + "/passwd").c_str(), 1);
    setenv("NSS_WRAPPER_GROUP", (r + "/group").c_str(), 1);
    setenv("PAM_WRAPPER", "1", 1);
    setenv("PAM_WRAPPER_SERVICE_DIR", (r + "/pam.d").c_str(), 1);
}

// One instance serves the tests of the suite. SetUpTestSuite only leaves a reason in skipped or
// failure; SetUp turns it into a skip or a failure of each test.
class DumpRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
#if defined(__SANITIZE_ADDRESS__)
        skipped = "nss_wrapper cannot run under AddressSanitizer";
        return;
#endif
        for (const char* f : {kNssWrapper, kPamWrapper, kMatrix})
            if (access(f, R_OK) != 0) {
                skipped = "nss_wrapper or pam_wrapper is missing";
                return;
            }
        // The order counts: wrapAccount needs the root directory of inst, and the processes that
        // running starts inherit the environment set there.
        inst = new zibol::test::Instance();
        wrapAccount(inst->root());
        running = new zibol::test::RunningInstance(*inst);
        zibol::test::RunningOptions o;
        o.alarmServer = false;
        o.processes.push_back({"bkdumper", zibol::test::kSignOnOnly, "", ""});
        // Adds two users, of whom just the first has right 1403, and one key record. A step that
        // fails hands back its cause as text.
        o.afterFill = [] {
            userfix::ControlDb db;
            if (rdx::Connection::open("QRXCNTRL", &db.db) != 0) return std::string("no control database");
            db.add(userfix::User{.id = kUser, .rights = {1403}, .password = std::string(kPassword)});
            db.add(userfix::User{.id = kNoRight, .rights = {1401}, .password = std::string(kPassword)});
            // The record to print, written past the libraries.
            auth_sxxx r = keyrectest::makeRecord("JUXCDEFF", "JUXADEFF");
            // The record is brought into its final form before the check is set on it, and encode
            // comes after both.
            keyrec::normalize(&r);
            keyrec::setRecordCheck(&r);
            char stamp[rdx::kTimestampLength + 1];
            rdx::nextTimestamp("QRXCNTRL", stamp);
            rdx::Statement st(db.db, keyrec::insertStatement());
            keyrec::bind(st, 1, keyrec::encode(r, stamp));
            // The calls are chained, so the commit is reached only when the record and its slot
            // rows have been written.
            if (st.execute() != 0 || keyrec::insertSlotRows(db.db, r) != 0 || db.db.commit() != 0)
                return std::string("no key record");
            db.close();
            return std::string();
        };
        failure = running->start(o);
    }
    static void TearDownTestSuite() {
        // running was built on inst and so goes first. After a skip both are null, and delete then
        // does nothing.
        delete running;
        delete inst;
    }
    void SetUp() override {
        if (!skipped.empty()) GTEST_SKIP() << skipped;
        ASSERT_EQ(failure, "") << running->diagnosis();
    }

    // Runs bkdumper on a pseudo-terminal, types typed after the prompt: its
    // exit status and everything the terminal showed.
    static int dump(const std::vector<std::string>& args, const std::string& typed, std::string* shown,
                    const std::string& passwd = "") {
        int master = -1;
        const std::string program = zibol::test::RunningInstance::program("bkdumper");
        // The child gets a controlling terminal of its own as input, output and error, which a
        // prompt without echo needs; master is the side of the person typing.
        const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            // Set in the child alone, so this view of the accounts holds for one run.
            if (!passwd.empty()) setenv("NSS_WRAPPER_PASSWD", passwd.c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            // Reached when execv fails. _exit leaves without running exit handlers or flushing
            // buffers copied from the test process.
            _exit(127);
        }
        shown->clear();
        bool typedIt = false;
        const auto until = std::chrono::steady_clock::now() + 60s;
        char buf[4096];
        while (std::chrono::steady_clock::now() < until) {
            // A bounded wait for output: a tool that hangs fails the test, not the run.
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 1000) == 0) continue;
            const ssize_t n = read(master, buf, sizeof buf);
            // On Linux, reading the master fails once the other side is closed, so a negative
            // result is a normal end here, as zero is.
            if (n <= 0) break;
            shown->append(buf, static_cast<size_t>(n));
            // The search covers what has been shown so far, as the prompt may arrive split over
            // two reads; typedIt keeps the password from being sent again.
            if (!typedIt && shown->find("password:") != std::string::npos) {
                typedIt = true;
                const std::string line = typed + "\r";
                if (write(master, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
            }
        }
        int status = -1;
        // The loop above can end with the tool still running. It gets 30 seconds more, is then
        // killed and waited for so that no process is left behind, and the result is -1.
        if (!zibol::test::waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30s)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            status = -1;
        }
        close(master);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static zibol::test::Instance* inst;
    static zibol::test::RunningInstance* running;
    static std::string failure, skipped;
};

zibol::test::Instance* DumpRun::inst = nullptr;
zibol::test::RunningInstance* DumpRun::running = nullptr;
std::string DumpRun::failure;
std::string DumpRun::skipped;

}  // namespace

TEST_F(DumpRun, TheRecordOfAnAuthorisedUserWithoutItsCipheredKeys) {
    std::string shown;
    EXPECT_EQ(dump({"/O:JUXCDEFF", "/C:JUXADEFF"}, kPassword, &shown), 0) << shown << running->diagnosis();
    EXPECT_EQ(shown.find(kPassword), std::string::npos) << shown;
    EXPECT_NE(shown.find("\nOwn destination..........: JUXCDEFF   KMA: "), std::string::npos) << shown;
    EXPECT_NE(shown.find("Approved Pre-agreement        Not approved Pre-agreement"), std::string::npos);
    EXPECT_NE(shown.find("     Eff-Date End-Date St   KCV    ID Size Ciphered key"), std::string::npos);
    // The terminal turns a newline into carriage return and newline, hence "\r\n" at the end of
    // the line.
    EXPECT_NE(shown.find("1.snd 240301   250301  3  12345678 B1 32   \r\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("A5A5A5A5"), std::string::npos);

    // A pair without a record is a warning, not a failure: the exit status stays 0.
    EXPECT_EQ(dump({"-o:juxcdeff", "-c:nonedeff"}, kPassword, &shown), 0) << shown;
    EXPECT_NE(shown.find("Warning: Record not found"), std::string::npos) << shown;

    EXPECT_NE(dump({"/O:JUXCDEFF", "/C:JUXADEFF"}, "", &shown), 0) << shown;
    EXPECT_NE(shown.find("You did not enter a password"), std::string::npos) << shown;
    // A user without right 1403.
    EXPECT_NE(dump({"/O:JUXCDEFF", "/C:JUXADEFF"}, kPassword, &shown, inst->root() + "/passwd2"), 0) << shown;
    EXPECT_NE(shown.find("User is not authorized for all AUTH keys"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Own destination"), std::string::npos);
    // A password longer than 8 characters is not cut to the right one.
    EXPECT_NE(dump({"/O:JUXCDEFF", "/C:JUXADEFF"}, std::string(kPassword) + "XY", &shown), 0) << shown;
    EXPECT_NE(shown.find("Verify of ZIBOL password for user"), std::string::npos) << shown;
}
