// The user's and the system's default printer and the printer names of the
// machine, asked by a probe whose account database is a test file
// (nss_wrapper): uid 0 is "operator1" with a home directory of the test's own.
#include <grp.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::helperPath;

// Runs the program prt_probe with a made-up account database and compares what it prints. SetUp
// lays out a home directory, passwd and group files and an empty printer folder; a test then
// writes a defaults file or printer folders and calls the probe. The wrapper is preloaded into the
// probe alone, so the test process keeps the real accounts. Answers are read from the probe's
// output, and the reasons for a missing default from the diagnosis log.
const char* const kNssWrapper = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";

using zibol::test::slurp;

class DefaultPrinter : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        if (access(kNssWrapper, R_OK) != 0) GTEST_SKIP() << "nss_wrapper (package libnss-wrapper) is not installed";
        home = inst.root() + "/home/operator1";
        std::filesystem::create_directories(home);
        std::ofstream(inst.root() + "/passwd") << "operator1:x:0:0:Operator One:" << home << ":/bin/sh\n";
        std::ofstream grp(inst.root() + "/group");
        grp << "root:x:0:\n";
        // The group file replaces the system's for the probe, so these groups are carried over
        // with their real numbers; one that does not exist here is left out.
        for (const char* name : {"zibolsys", "zibollpp"})
            if (const group* g = getgrnam(name)) grp << name << ":x:" << g->gr_gid << ":\n";
        printers = inst.root() + "/printers";
        std::filesystem::create_directories(printers);
    }

    // Writes the file anew, so a second call in the same test replaces the earlier default.
    void userDefault(const std::string& value) {
        std::ofstream(home + "/zblux.def") << "DEFAULTS{{ZIBOL:{ZU_PRINT_QUEUE:" << value << "}}}";
    }

    // Starts a new process for each call and returns its output. The wrapper's settings are added
    // after the caller's own variables; a probe that does not end within 30 seconds fails the
    // test.
    std::string probe(std::vector<std::string> args, std::vector<std::string> env = {}) {
        env.push_back(std::string("LD_PRELOAD=") + kNssWrapper);
        env.push_back("NSS_WRAPPER_PASSWD=" + inst.root() + "/passwd");
        env.push_back("NSS_WRAPPER_GROUP=" + inst.root() + "/group");
        env.push_back("NSS_WRAPPER_DISABLE_DEEPBIND=1");
        // In the sanitizer build the preloaded wrapper comes before the sanitizer's runtime.
        env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
        env.push_back("QRX_PRINTER=file:" + printers);
        Child child(helperPath("prt_probe"), args, env);
        int status = 0;
        EXPECT_TRUE(child.wait(30s, &status));
        return child.output();
    }
    std::string diagnosis() const { return slurp(inst.logDir() + "/Logs/Base/qrxdiag.log"); }

    std::string home, printers;
};

TEST_F(DefaultPrinter, TheUsersDefaultComesFromTheDefaultsFile) {
    userDefault("lp-second-floor");
    EXPECT_EQ(probe({"default"}), "default=lp-second-floor\n");
    EXPECT_EQ(probe({"defined", "SYSPRT"}), "defined=lp-second-floor\n");
    // 64 characters is the longest name that is accepted; the next test takes one more.
    userDefault(std::string(64, 'p'));
    EXPECT_EQ(probe({"default"}), "default=" + std::string(64, 'p') + "\n");
}

TEST_F(DefaultPrinter, ANameOf65CharactersIsNoneAndTheSystemsDefaultIsTaken) {
    userDefault(std::string(65, 'p'));
    EXPECT_EQ(probe({"default"}), "default=(none)\n");
    // The name that is too long is reported as message 240, not cut to 64 characters.
    EXPECT_NE(diagnosis().find("QRX0240E"), std::string::npos) << diagnosis();
    // With no usable default of the user, the name given to the probe comes back unchanged.
    EXPECT_EQ(probe({"defined", "SYSPRT"}), "defined=SYSPRT\n");
}

TEST_F(DefaultPrinter, WithoutEitherDefaultThereIsNone) {
    EXPECT_EQ(probe({"default"}), "default=(none)\n");
    // There is no defaults file at this point, which gives message 233; a file that lacks the key
    // gives 235 further down.
    EXPECT_NE(diagnosis().find("QRX0233E"), std::string::npos) << diagnosis();
    EXPECT_EQ(probe({"defined", ""}), "defined=(none)\n");
    EXPECT_NE(diagnosis().find("QRX0211E"), std::string::npos) << diagnosis();
    // A defaults file without the key.
    std::ofstream(home + "/zblux.def") << "DEFAULTS{{ZIBOL:{OTHER:x}}}";
    EXPECT_EQ(probe({"default"}), "default=(none)\n");
    EXPECT_NE(diagnosis().find("QRX0235E"), std::string::npos) << diagnosis();
}

TEST_F(DefaultPrinter, NetworkPrintersAreListedUnlessTheSearchIsSwitchedOff) {
    for (const char* name : {"local1", "local2", "remote1"}) std::filesystem::create_directories(printers + "/" + name);
    // The setting remote=1 turns the folder into a network printer, which only the second search
    // reports.
    std::ofstream(printers + "/remote1/settings") << "remote=1\n";
    const std::string all = "name=local1\nname=local2\nname=remote1\n";
    const std::string local = "name=local1\nname=local2\n";
    EXPECT_EQ(probe({"names"}), all);
    // The library reads the variable once per process, so each spelling needs a probe of its own.
    // The mixed spellings show that case does not matter.
    for (const char* off : {"off", "NO", "0", "Off"})
        EXPECT_EQ(probe({"names"}, {std::string("QRX_SEARCH_NETWORK_PRINTERS=") + off}), local) << off;
    // A value that is not one of the "off" words leaves the search on, as does an unset variable.
    EXPECT_EQ(probe({"names"}, {"QRX_SEARCH_NETWORK_PRINTERS=yes"}), all);
}

}  // namespace
