// The defaults API: opening with create and lock, the lock between processes,
// the tree functions by key path, and the whole write of the file (which keeps
// the old file when the write fails).
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemnapi/daemnapi.h"
#include "profilib/defaults.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::helperPath;
using zibol::test::slurp;

// A running stand-in daemon (the lock semaphore is made for the instance's
// group, which the daemon names) and an open daemon API.
class DefaultsApi : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        daemon = Child(helperPath("inst_daemon"), {});
        ASSERT_TRUE(daemon.waitForOutput("ready", 10s));
        ASSERT_EQ(QRXDOpen(), 0);
        path = inst.dataDir() + "/zblux.def";
    }
    void TearDown() override { CloseDefaultsFile(); }

    // Opens a file of the given text and reads it.
    void openWith(const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
        ASSERT_EQ(OpenDefaultsFile(path.c_str(), 0), 0);
        ASSERT_EQ(ReadDefaultsFile(0), 0) << qrxrc_reason;
    }

    // The texts delivered for path into an array of count slots.
    std::vector<std::string> get(const char* p, unsigned short count, unsigned short* delivered = nullptr) {
        char** array = QRXRCNewPtrArray(count, 40);
        unsigned short n = QRXRCGetDefault(p, array);
        if (delivered) *delivered = n;
        std::vector<std::string> texts;
        for (unsigned short i = 0; i < n; ++i) texts.emplace_back(array[i]);
        QRXRCFreePtrArray(array);
        return texts;
    }

    Child daemon;
    std::string path;
};

// A null-terminated array of texts.
struct Texts {
    explicit Texts(std::vector<std::string> t) : texts(std::move(t)) {
        for (auto& s : texts) pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
    char** get() { return pointers.data(); }
    std::vector<std::string> texts;
    std::vector<char*> pointers;
};

TEST_F(DefaultsApi, CreateAndLockOnAMissingFileGives4With701AndHoldsTheLock) {
    ASSERT_NE(access(path.c_str(), F_OK), 0);
    EXPECT_EQ(OpenDefaultsFile(path.c_str(), 3), 4);
    EXPECT_EQ(qrxrc_reason, 701);
    EXPECT_EQ(access(path.c_str(), F_OK), 0);
    // The lock is held: a read that asks for it is refused, and the new empty
    // file does not parse, which is why writers skip the read.
    EXPECT_EQ(ReadDefaultsFile(2), 4);
    EXPECT_EQ(qrxrc_reason, 810);
    EXPECT_EQ(ReadDefaultsFile(0), 8);
    EXPECT_EQ(qrxrc_reason, 802);
    EXPECT_EQ(CloseDefaultsFile(), 0);
    EXPECT_EQ(UnlockDefaultsFile(), 8);
    EXPECT_EQ(qrxrc_reason, 810);
}

TEST_F(DefaultsApi, MissingFileWithoutCreateGives809) {
    EXPECT_EQ(OpenDefaultsFile(path.c_str(), 0), 8);
    EXPECT_EQ(qrxrc_reason, 809);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

// The five seconds of the wait run as half a second here.
TEST_F(DefaultsApi, ASecondProcessWaitsForTheLockAndFailsWith814) {
    std::ofstream(path) << "DEFAULTS{}";
    ASSERT_EQ(OpenDefaultsFile(path.c_str(), 2), 0);
    Child other(helperPath("profi_probe"), {"lock", path}, {"QRX_PROFILE_LOCK_WAIT_MS=500"});
    ASSERT_TRUE(other.wait(30s));
    std::smatch m;
    std::string out = other.output();
    ASSERT_TRUE(std::regex_search(out, m, std::regex("rc=(\\d+) reason=(\\d+) ms=(\\d+)"))) << out;
    EXPECT_EQ(m[1], "8");
    EXPECT_EQ(m[2], "814");
    EXPECT_GE(std::stol(m[3]), 490);
    EXPECT_LT(std::stol(m[3]), 4900);

    // Once it is given back the other process gets it at once.
    ASSERT_EQ(CloseDefaultsFile(), 0);
    Child later(helperPath("profi_probe"), {"lock", path});
    ASSERT_TRUE(later.wait(30s));
    out = later.output();
    ASSERT_TRUE(std::regex_search(out, m, std::regex("rc=(\\d+) reason=(\\d+) ms=(\\d+)"))) << out;
    EXPECT_EQ(m[1], "0");
    EXPECT_LT(std::stol(m[3]), 4000);
}

TEST_F(DefaultsApi, AddingATopLevelKeyTwiceFailsWith811) {
    openWith("DEFAULTS{{CA:{Refresh:30}}}");
    Texts section({"@DLOG"});
    EXPECT_EQ(QRXRCAddDefault("", section.get()), 0);
    EXPECT_EQ(QRXRCAddDefault("", section.get()), 8);
    EXPECT_EQ(qrxrc_reason, 811);
    EXPECT_EQ(get("", 5), (std::vector<std::string>{"@CA", "@DLOG"}));

    Texts keyWithValues({"@Size", "10", "20"});
    EXPECT_EQ(QRXRCAddDefault("DLOG", keyWithValues.get()), 0);
    EXPECT_EQ(get("DLOG,Size", 5), (std::vector<std::string>{"10", "20"}));
}

TEST_F(DefaultsApi, GetWithFewerSlotsThanValuesDeliversWhatFitsWith807) {
    openWith("DEFAULTS{{A:{K:1,2,3}}}");
    unsigned short delivered = 0;
    EXPECT_EQ(get("A,K", 2, &delivered), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(delivered, 2);
    EXPECT_EQ(qrxrc_reason, 807);
    EXPECT_EQ(get("A,K", 3, &delivered).size(), 3u);
    EXPECT_EQ(qrxrc_reason, 0);
}

TEST_F(DefaultsApi, UpdateReplacesTheValuesOfAKey) {
    openWith("DEFAULTS{{A:{K:1,2},{L:x}}}");
    Texts five({"5"});
    EXPECT_EQ(QRXRCUpdDefault("A,K", five.get()), 0) << qrxrc_reason;
    EXPECT_EQ(get("A,K", 5), (std::vector<std::string>{"5"}));
    EXPECT_EQ(get("A,L", 5), (std::vector<std::string>{"x"}));
}

TEST_F(DefaultsApi, LookupReasonsTellWhereAPathEnds) {
    openWith("DEFAULTS{{A:{K:1},{E},v,vvvvv}}");
    unsigned short count = 99, length = 99;
    struct Case {
        const char* path;
        int reason;
    } cases[] = {
        {"B", 804},        // not in a non-empty list
        {"A,X", 804},
        {"A,v,x", 805},    // below a value
        {"A,E,x", 806},    // into a key without entries
        {"A,K,1,x", 805},  // below a value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(QRXRCGetDefaultDimensions(c.path, &count, &length), 8);
        EXPECT_EQ(qrxrc_reason, c.reason);
        EXPECT_EQ(count, 99);
    }
    ASSERT_EQ(QRXRCGetDefaultDimensions("A", &count, &length), 0);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(length, 5);  // "@K", "@E", "v", "vvvvv"

    // Removing a section that is not there: 804, or 805 on an empty tree.
    EXPECT_EQ(QRXRCRmvDefault("WIN_TITLE", nullptr), 8);
    EXPECT_EQ(qrxrc_reason, 804);
    EXPECT_EQ(QRXRCRmvDefault("A", nullptr), 0);
    EXPECT_EQ(QRXRCRmvDefault("WIN_TITLE", nullptr), 8);
    EXPECT_EQ(qrxrc_reason, 805);
    // The running maximum of the lengths never goes down.
    Texts small({"@Z"});
    ASSERT_EQ(QRXRCAddDefault("", small.get()), 0);
    ASSERT_EQ(QRXRCGetDefaultDimensions("", &count, &length), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(length, 5);
}

TEST_F(DefaultsApi, RemovingValuesByTextReportsTheLastText) {
    openWith("DEFAULTS{{A:1,2,3}}");
    Texts some({"1", "9", "3"});
    EXPECT_EQ(QRXRCRmvDefault("A", some.get()), 0);
    EXPECT_EQ(qrxrc_reason, 804);  // "9" was not there
    EXPECT_EQ(get("A", 5), (std::vector<std::string>{"2"}));
    Texts missing({"2", "7"});
    EXPECT_EQ(QRXRCRmvDefault("A", missing.get()), 8);
    EXPECT_TRUE(get("A", 5).empty());
}

TEST_F(DefaultsApi, WriteRebuildsTheFileInTheWritersLayout) {
    ASSERT_EQ(OpenDefaultsFile(path.c_str(), 3), 4);
    Texts title({"@WIN_TITLE"}), user({"@USER_ID", "1"}), instance({"@INSTNAME", "1"}), host({"@HOSTNAME", "0"});
    Texts ca({"@CA"}), order({"@ViewOrder", "1"}), refresh({"@Refresh", "30"});
    ASSERT_EQ(QRXRCAddDefault("", title.get()), 0);
    ASSERT_EQ(QRXRCAddDefault("WIN_TITLE", user.get()), 0);
    ASSERT_EQ(QRXRCAddDefault("WIN_TITLE", instance.get()), 0);
    ASSERT_EQ(QRXRCAddDefault("WIN_TITLE", host.get()), 0);
    ASSERT_EQ(QRXRCAddDefault("", ca.get()), 0);
    ASSERT_EQ(QRXRCAddDefault("CA", order.get()), 0);
    ASSERT_EQ(QRXRCAddDefault("CA", refresh.get()), 0);
    ASSERT_EQ(WriteDefaultsFile(), 0) << qrxrc_reason;
    EXPECT_EQ(slurp(path),
              "DEFAULTS {\n"
              "   NAME[ZIBOL]\n"
              "   {WIN_TITLE:\n"
              "      {USER_ID: 1},\n"
              "      {INSTNAME: 1},\n"
              "      {HOSTNAME: 0}\n"
              "   }\n"
              "   {CA:\n"
              "      {ViewOrder: 1},\n"
              "      {Refresh: 30}\n"
              "   }\n"
              "}\n");
    EXPECT_NE(access((path + ".tmp").c_str(), F_OK), 0);
    // The open file is the new one: a read finds what was written.
    ASSERT_EQ(ReadDefaultsFile(0), 0);
    EXPECT_EQ(get("CA,Refresh", 2), (std::vector<std::string>{"30"}));
}

TEST_F(DefaultsApi, WriteNeedsTheLock) {
    openWith("DEFAULTS{{A:1}}");
    EXPECT_EQ(WriteDefaultsFile(), 8);
    EXPECT_EQ(qrxrc_reason, 810);
}

TEST_F(DefaultsApi, AFailedWriteLeavesTheOldFileWhole) {
    const std::string old = "DEFAULTS{{A:1}}";
    std::ofstream(path) << old;
    ASSERT_EQ(OpenDefaultsFile(path.c_str(), 2), 0);
    ASSERT_EQ(ReadDefaultsFile(0), 0);
    Texts more({"@B", "2"});
    ASSERT_EQ(QRXRCAddDefault("", more.get()), 0);
    // The temporary file cannot be made: a directory holds its name.
    ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0700), 0);
    EXPECT_EQ(WriteDefaultsFile(), 8);
    EXPECT_EQ(qrxrc_reason, 803);
    EXPECT_EQ(slurp(path), old);
    rmdir((path + ".tmp").c_str());
    EXPECT_EQ(WriteDefaultsFile(), 0);
    EXPECT_NE(slurp(path).find("{B: 2}"), std::string::npos);
}

}  // namespace
