// The BKE entries of the defaults file: missing file and entries, the older
// print options, saving twice, "<all>", a file that is no defaults file and
// a file that cannot be written.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bkemaint/bkedefs.h"
#include "profilib/defaults.h"
#include "daemnapi/daemnapi.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/wrappers.h"

using namespace std::chrono_literals;

namespace {

// Whether a test failed, kept past the end of the test program's main.
struct Result : ::testing::Environment {
    void TearDown() override { failed = !::testing::UnitTest::GetInstance()->Passed(); }
    static inline bool failed = false;
};

// The defaults file lies in the account's home directory: the test runs
// under nss_wrapper with an account file of its own whose home directory is a
// fresh folder, so that no real home directory is touched.
const std::string& testHome() {
    static const std::string home = [] {
        const char* given = std::getenv("BKEMAINT_TEST_HOME");
        if (given) {
            // nss_wrapper is finished before the libraries' own exit work,
            // which still looks up groups: end with the tests' result first.
            ::testing::AddGlobalTestEnvironment(new Result);
            std::atexit([] {
                std::error_code ec;
                std::filesystem::remove_all(std::filesystem::path(std::getenv("BKEMAINT_TEST_HOME")).parent_path(), ec);
                std::fflush(nullptr);
                _exit(Result::failed ? 1 : 0);
            });
            return std::string(given);
        }
        char pattern[] = "/tmp/bkedefsXXXXXX";
        std::string root = mkdtemp(pattern);
        std::string dir = root + "/home";
        std::filesystem::create_directories(dir);
        const std::string passwd = root + "/passwd", group = root + "/group";
        // The machine's accounts and groups, with this account's home moved.
        {
            std::ifstream in("/etc/passwd");
            std::ofstream out(passwd);
            const std::string uid = ":" + std::to_string(geteuid()) + ":";
            for (std::string line; std::getline(in, line);) {
                std::size_t colon = line.find(':', line.find(':') + 1);
                if (colon != std::string::npos && line.compare(colon, uid.size(), uid) == 0) {
                    std::vector<std::string> f;
                    std::size_t at = 0;
                    for (std::size_t next; (next = line.find(':', at)) != std::string::npos; at = next + 1)
                        f.push_back(line.substr(at, next - at));
                    f.push_back(line.substr(at));
                    if (f.size() >= 7) f[5] = dir;
                    line.clear();
                    for (std::size_t i = 0; i < f.size(); ++i) line += (i ? ":" : "") + f[i];
                }
                out << line << "\n";
            }
        }
        std::filesystem::copy_file("/etc/group", group);
        setenv("NSS_WRAPPER_PASSWD", passwd.c_str(), 1);
        setenv("NSS_WRAPPER_GROUP", group.c_str(), 1);
        setenv("LD_PRELOAD", zibol::test::preloadList(zibol::test::kNssWrapper).c_str(), 1);
        setenv("BKEMAINT_TEST_HOME", dir.c_str(), 1);
        std::vector<char*> args;
        std::ifstream cmd("/proc/self/cmdline");
        static std::vector<std::string> words;
        for (std::string w; std::getline(cmd, w, '\0');) words.push_back(w);
        for (std::string& w : words) args.push_back(w.data());
        args.push_back(nullptr);
        execv("/proc/self/exe", args.data());
        return dir;
    }();
    return home;
}

const bool kUnderWrapper = !testHome().empty();

class Defaults : public zibol::test::InstanceTest {
protected:
    // The defaults file's lock is a semaphore of the instance.
    void SetUp() override {
        daemon = zibol::test::Child(zibol::test::helperPath("inst_daemon"), {});
        ASSERT_TRUE(daemon.waitForOutput("ready", 10s));
        ASSERT_EQ(QRXDOpen(), 0);
        home = testHome();
        std::filesystem::remove(home + "/zblux.def");
    }
    std::string file() const { return home + "/zblux.def"; }
    std::string content() const {
        std::ifstream in(file());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // How many trace lines of the defaults functions the log folder holds.
    int logged() const {
        int n = 0;
        for (auto& e : std::filesystem::recursive_directory_iterator(inst.logDir())) {
            if (!e.is_regular_file()) continue;
            std::ifstream in(e.path());
            for (std::string line; std::getline(in, line);)
                if (line.find("tpzcbfn2") != std::string::npos || line.find("4310") != std::string::npos) ++n;
        }
        return n;
    }
    zibol::test::Child daemon;
    std::string home;
};

TEST_F(Defaults, WithoutTheFileEveryReaderReturnsFourAndLogsNothing) {
    const int before = logged();
    print_opts_s opts{};
    opts.preag = 5;
    print_opts_s* p = &opts;
    bke_include_s inc{};
    inc.list_kind = 77;
    BkeSettings = {9, 9, 9, 9};
    EXPECT_EQ(FnReadPrintOpts(&p), 4);
    EXPECT_EQ(FnReadSettings(), 4);
    EXPECT_EQ(FnReadInclude(&inc), 4);
    EXPECT_EQ(opts.preag, 5);
    EXPECT_EQ(inc.list_kind, 77);
    EXPECT_EQ(BkeSettings.show_info, 9);
    EXPECT_EQ(logged(), before);
}

TEST_F(Defaults, SavingTwiceLeavesOneEntryInANewFileWithSectionBke) {
    print_opts_s opts{};
    opts.preag = 1;
    opts.order = 2;
    opts.sort_key = 5;
    EXPECT_EQ(FnWritePrintOpts(&opts), 0);
    opts.bk_details = 1;
    EXPECT_EQ(FnWritePrintOpts(&opts), 0);
    BkeSettings = {0, 1, 1, 0};
    EXPECT_EQ(FnWriteSettings(), 0);
    const std::string text = content();
    EXPECT_NE(text.find("BKE"), std::string::npos) << text;
    EXPECT_EQ(text.find("PRINT_OPTS"), text.rfind("PRINT_OPTS")) << text;
    print_opts_s back{};
    print_opts_s* p = &back;
    ASSERT_EQ(FnReadPrintOpts(&p), 0);
    EXPECT_EQ(back.preag, 1);
    EXPECT_EQ(back.bk_details, 1);
    EXPECT_EQ(back.sort_key, 5);
    EXPECT_EQ(back.order, 2);
    BkeSettings = {};
    ASSERT_EQ(FnReadSettings(), 0);
    EXPECT_EQ(BkeSettings.warn_no_corr, 1);
    EXPECT_EQ(BkeSettings.with_address, 1);
    // No include entry in the file: 4.
    bke_include_s inc{};
    EXPECT_EQ(FnReadInclude(&inc), 4);
}

TEST_F(Defaults, OlderPrintOptionsAndTheIncludeEntryRead) {
    std::ofstream(file()) << "DEFAULTS{{BKE:{PRINT_OPTS:1,1,0,1,4,1},{INCLUDE:<all>,BANKBE%,1004}}}";
    print_opts_s opts{};
    opts.rel_list_only = 1;
    print_opts_s* p = &opts;
    ASSERT_EQ(FnReadPrintOpts(&p), 0) << content();
    EXPECT_EQ(opts.rel_list_only, 0);
    EXPECT_EQ(opts.preag, 1);
    EXPECT_EQ(opts.bk_details, 1);
    EXPECT_EQ(opts.with_address, 0);
    EXPECT_EQ(opts.sort, 1);
    EXPECT_EQ(opts.sort_key, 4);
    EXPECT_EQ(opts.order, 1);
    bke_include_s inc{};
    std::strcpy(inc.cor_mask, "OLD");
    ASSERT_EQ(FnReadInclude(&inc), 0);
    EXPECT_STREQ(inc.cor_mask, "");
    EXPECT_STREQ(inc.own_mask, "BANKBE%");
    EXPECT_EQ(inc.list_kind, 1004);
}

TEST_F(Defaults, AFileThatIsNoDefaultsFileGivesEightAndAFailedWriteIsReported) {
    std::ofstream(file()) << "this is { not a defaults file\n";
    BkeSettings = {1, 1, 0, 0};
    bke_include_s inc{};
    inc.list_kind = 1000;
    EXPECT_EQ(FnReadSettings(), 8);
    EXPECT_EQ(FnReadInclude(&inc), 8);
    EXPECT_EQ(BkeSettings.show_info, 1);
    EXPECT_EQ(inc.list_kind, 1000);
    std::filesystem::remove(file());
    // The new text cannot be put beside the file: the write fails and says so.
    ASSERT_EQ(FnWriteSettings(), 0);
    std::filesystem::create_directory(file() + ".tmp");
    BkeSettings.hide_end_date = 1;
    EXPECT_EQ(FnWriteSettings(), 8);
    std::filesystem::remove(file() + ".tmp");
    BkeSettings = {};
    ASSERT_EQ(FnReadSettings(), 0);
    EXPECT_EQ(BkeSettings.hide_end_date, 0);
}

}  // namespace
