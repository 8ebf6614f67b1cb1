// The daily test of the daemon log against a fixed clock: which first dates
// make the log be saved as "<name>.save" and a new one begin, and that the
// file is renamed directly, whatever its name holds, without a child process.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "daemnapi/logfile.h"
#include "daemonmain/daemonmain.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace {

// 2024-03-10 12:00 local time.
time_t fixedNow() {
    struct tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 10;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return mktime(&t);
}

std::atomic<int> childSignals{0};
void onChild(int) { ++childSignals; }

using zibol::test::slurp;

class DaemonLogSwitch : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        QRXDSetDaemonClock(fixedNow);
        struct sigaction sa{};
        sa.sa_handler = onChild;
        sigaction(SIGCHLD, &sa, nullptr);
        childSignals = 0;
    }
    void TearDown() override {
        if (hLogFile && hLogFile != stdout) std::fclose(hLogFile);
        hLogFile = nullptr;
        qrxcilog_szLogFile[0] = '\0';
        QRXDSetDaemonClock(nullptr);
        signal(SIGCHLD, SIG_DFL);
    }

    // Writes a log that starts with first, opens it as the daemon does and runs
    // the test; true when it was saved.
    bool saved(const std::string& first, unsigned short period, const std::string& name = "daemon.log") {
        log = inst.logDir() + "/" + name;
        std::filesystem::remove(log + ".save");
        std::ofstream(log, std::ios::binary) << first << " an old line\n";
        std::snprintf(qrxcilog_szLogFile, sizeof qrxcilog_szLogFile, "%s", log.c_str());
        ReopenLogFile("a");
        QRXDSetDaemonLogPeriod(period);
        CheckSwitchDaemonLogFile();
        return std::filesystem::exists(log + ".save");
    }

    std::string log;
};

struct SwitchCase {
    const char* first;
    unsigned short period;
    bool save;
};

TEST_F(DaemonLogSwitch, FirstDateDecidesWhetherTheLogIsSaved) {
    const SwitchCase cases[] = {
        {"20240310", 2, false},  // begun today
        {"20240309", 2, false},  // due tomorrow
        {"20240308", 2, true},   // due today
        {"20240301", 2, true},
        {"20240229", 10, true},  // leap day plus ten: due March 10
        {"20240229", 11, false},
        {"20231231", 2, true},   // across the year
        {"20240310", 0, true},   // a period of no days
        {"20240311", 2, true},   // a future date
        {"QRX2001E", 2, true},   // text that is no date
        {"20241301", 2, true},   // no such month
        {"20230229", 2, true},   // no such day outside a leap year
        {"19000101", 2, true},   // year not above 1900
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " period " + std::to_string(c.period));
        const bool wasSaved = saved(c.first, c.period);
        EXPECT_EQ(wasSaved, c.save);
        if (wasSaved) {
            EXPECT_EQ(slurp(log + ".save"), std::string(c.first) + " an old line\n");
            EXPECT_EQ(slurp(log).find("an old line"), std::string::npos);
        } else {
            EXPECT_EQ(slurp(log).rfind(c.first, 0), 0u);
        }
        // The daemon goes on writing into the file of that name.
        ASSERT_NE(hLogFile, nullptr);
        EXPECT_NE(hLogFile, stdout);
    }
}

TEST_F(DaemonLogSwitch, LogShorterThanADateIsKept) {
    log = inst.logDir() + "/short.log";
    std::ofstream(log) << "2024";
    std::snprintf(qrxcilog_szLogFile, sizeof qrxcilog_szLogFile, "%s", log.c_str());
    ReopenLogFile("a");
    CheckSwitchDaemonLogFile();
    EXPECT_FALSE(std::filesystem::exists(log + ".save"));
}

TEST_F(DaemonLogSwitch, NameIsRenamedAsItStandsWithoutAChildProcess) {
    const std::string name = "d;touch injected;x $(touch injected2).log";
    ASSERT_TRUE(saved("20000101", 2, name));
    EXPECT_FALSE(std::filesystem::exists(inst.logDir() + "/injected"));
    EXPECT_FALSE(std::filesystem::exists("injected"));
    EXPECT_FALSE(std::filesystem::exists("injected2"));
    EXPECT_EQ(childSignals.load(), 0);
    // An earlier save is replaced.
    ASSERT_TRUE(saved("20000102", 2, name));
    EXPECT_EQ(slurp(log + ".save"), "20000102 an old line\n");
}

// A link planted in the place of the daemon log (its folder is shared by the
// instance's group) is not followed: the target stays as it was.
TEST_F(DaemonLogSwitch, PlantedLinkInPlaceOfTheLogIsNotWritten) {
    const std::string target = inst.root() + "/target";
    std::ofstream(target) << "keep";
    log = inst.logDir() + "/daemon.log";
    std::filesystem::create_symlink(target, log);
    int error = 0;
    EXPECT_EQ(qrxdOpenFile(log.c_str(), "a", 0, nullptr, &error), nullptr);
    EXPECT_NE(error, 0);
    std::snprintf(qrxcilog_szLogFile, sizeof qrxcilog_szLogFile, "%s", log.c_str());
    ReopenLogFile("a");
    EXPECT_TRUE(hLogFile == nullptr || hLogFile == stdout);
    EXPECT_EQ(slurp(target), "keep");
}

}  // namespace
