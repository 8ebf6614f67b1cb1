// Shared ground of the control table tests: a fresh instance per test, the
// daemon's name service answered in the process, a private directory for
// image-file sets, the library detached before and after, and small readers of
// the segment and of the base trace file.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "btdaemon.h"
#include "ctltabls/ctltabls.h"
#include "smiset.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace bttest {

// The sample set that the build writes into the installation tree.
inline std::string samplePrefix() {
    const char* path = std::getenv("QRX_PATH");
    return std::string(path ? path : ".") + "/samples/smi/";
}

inline unsigned char* segmentBase() {
    void* dir = nullptr;
    RCODES rc;
    if (BTGetTablePtr(TID_DIRECTORY, &dir, &rc) != 0) return nullptr;
    return static_cast<unsigned char*>(dir) - BT_OFF_DIRECTORY - BT_TOC_OFFSET;
}

inline BTTocEntry tocEntry(int position) {
    BTTocEntry e;
    std::memcpy(&e, segmentBase() + BT_TOC_OFFSET + 8 * position, sizeof e);
    return e;
}

inline void* table(uint16_t id) {
    void* p = nullptr;
    RCODES rc;
    EXPECT_EQ(BTGetTablePtr(id, &p, &rc), 0);
    return p;
}

inline uint16_t tableSize(uint16_t id) {
    uint16_t n = 0;
    RCODES rc;
    EXPECT_EQ(BTTableSize(id, &n, &rc), 0);
    return n;
}

using zibol::test::slurp;

// Writes the load stamp that a completed database load leaves, so that other
// processes accept the segment.
inline void stampSegment() { std::memcpy(segmentBase(), "Date:12:00:00", 14); }

inline std::string rcText(const RCODES& rc) {
    std::ostringstream o;
    o << rc.code << " " << rc.detail1 << " " << rc.detail2 << " " << rc.detail3 << " " << rc.detail4 << " "
      << rc.detail5;
    return o.str();
}

// The log folder of the whole test program. The logging library keeps the
// folder of its first start for the process, and on PostgreSQL a program's
// tests run one after another in one process; so every test of
// BTSharedLogTest logs into this one (made beside the first test's instance,
// with the access an instance's log folder has, and removed at the program's
// end), and each test starts with an empty base trace file.
class ProgramLogDir {
public:
    explicit ProgramLogDir(const std::string& besideRoot) {
        std::string pattern = std::filesystem::path(besideRoot).parent_path().string() + "/ctltabls-log-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data()) != nullptr) dir_ = buf.data();
        ::chmod(dir_.c_str(), 0755);
        if (group* g = getgrnam("zibolsys"))
            if (::chown(dir_.c_str(), static_cast<uid_t>(-1), g->gr_gid) == 0) ::chmod(dir_.c_str(), 02775);
    }
    ~ProgramLogDir() {
        std::error_code ec;
        if (!dir_.empty() && !std::getenv("ZIBOL_KEEP_TEST_DIRS")) std::filesystem::remove_all(dir_, ec);
    }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
};

inline const std::string& programLogDir(const std::string& besideRoot) {
    static ProgramLogDir logs(besideRoot);
    return logs.dir();
}

class BTTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (logDir.empty()) logDir = inst.logDir();
        installSelfDaemon();
        selfDaemonPrefix().clear();
        BTDetachShrSeg();
        BTEnableLog();
        dir = inst.dataDir() + "/smi/";
        mkdir(dir.c_str(), 0770);
    }
    void TearDown() override { BTDetachShrSeg(); }

    void writeSet(const smiset::ImageSet& set) {
        std::string error;
        ASSERT_TRUE(smiset::writeImageSet(set, dir, &error)) << error;
    }
    // Writes the set and loads it; the test fails unless the load succeeds.
    void loadSet(const smiset::ImageSet& set) {
        writeSet(set);
        RCODES rc;
        ASSERT_EQ(BTLoadSMIFile(dir.c_str(), &rc), 0) << rcText(rc);
    }
    void loadSample() {
        RCODES rc;
        ASSERT_EQ(BTLoadSMIFile(samplePrefix().c_str(), &rc), 0) << rcText(rc);
    }
    std::string baseTrace() const { return slurp(logDir + "/Traces/Base/qrxbase.trc"); }

    zibol::test::Instance inst;
    std::string logDir;  // where the base trace is read
    std::string dir;
};

// BTTest logging into the log folder of the whole program (ProgramLogDir).
class BTSharedLogTest : public BTTest {
protected:
    void SetUp() override {
        logDir = programLogDir(inst.root());
        ASSERT_FALSE(logDir.empty());
        setenv("QRX_LOG_DIR", logDir.c_str(), 1);
        std::error_code ec;
        std::filesystem::resize_file(logDir + "/Traces/Base/qrxbase.trc", 0, ec);  // absent before the first trace
        BTTest::SetUp();
    }
};

}  // namespace bttest
