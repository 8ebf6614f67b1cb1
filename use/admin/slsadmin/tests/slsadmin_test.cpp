// slsadmin in a running instance: its start and end through the frame of the
// ZOV operator programs, the LT list of window 101, the New LT and Logical
// Terminal dialogs and the deletion of an LT with its session keys. One
// instance serves the suite.
#include <cstring>
#include <string>
#include <vector>

#include "usetabls/lts.h"
#include "usetabls/readers.h"
#include "usetabls/usetabls.h"
#include "zovtest/zovrun.h"

namespace {

using namespace std::chrono_literals;

const char kHead3[] = "                       Current           Default";
const char kHead2[] = "Logical Terminal    Whitelist flag    Kernel Version";
const char kCloseAndEnd[] = "close 101\nexpect end\n";

std::string ltLine(const std::string& name, int white, int kernel) {
    char line[80];
    std::snprintf(line, sizeof line, "%-9.9s                %-2.2d                 %1.1d", name.c_str(), white, kernel);
    return line;
}

class Slsadmin : public zovtest::ZovRunning<Slsadmin> {
protected:
    static void SetUpTestSuite() {
        startSuite({"slsadmin"}, {"hold=801"});
        if (!failure.empty() || !skip.empty()) return;
        if (init_use_sql() != 0) fail("init_use_sql");
    }
    void SetUp() override {
        ZovRunning::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        // Each test begins with the readers RDRONE (ID 100001) and RDRTWO
        // (100002) and no LT.
        ASSERT_EQ(zovtest::sql({"DELETE FROM QRXUSELT", "DELETE FROM QRXUSESK", "DELETE FROM TPZRDRTAB1"}), "");
        addReader("RDRONE", "100001");
        addReader("RDRTWO", "100002");
    }
    static void addReader(const char* name, const char* id) {
        rdr_tab1_s r{};
        std::memcpy(r.rdr_type, "SCR", 3);
        std::memcpy(r.rdr_no, id, 6);
        std::snprintf(r.rdr_name, sizeof r.rdr_name + 1, "%-8.8s", name);
        r.com_port = 1;
        r.line_speed = 9600;
        ASSERT_EQ(insert_rdr(&r), 0) << name;
    }
    static void addLt(const char* name, const char* reader, int16_t white = 0, int16_t kernel = 1) {
        lt_tab1_s lt{};
        std::memcpy(lt.lt_name, name, 9);
        std::snprintf(lt.lt_rdr_name, sizeof lt.lt_rdr_name + 1, "%-8.8s", reader);
        std::memcpy(lt.lt_seq_1, "0001", 4);
        std::memcpy(lt.lt_seq_2, "0001", 4);
        lt.lt_num_1 = white;
        lt.lt_num_2 = kernel;
        lt.lt_num_3 = 1;
        ASSERT_EQ(insert_lt(&lt), 0) << name;
    }
};

TEST_F(Slsadmin, SignsOnShowsItsListAndEndsWhenWindow101Closes) {
    addLt("ABCDEF12X", "RDRONE");
    const std::string picture = shot("slsadmin101");
    guitest::GuiRun r = run("slsadmin", "start",
                            "expect window 101\n"
                            "expect text 101 3 \"" + std::string(kHead3) + "\"\n"
                            "expect text 101 2 \"" + kHead2 + "\"\n"
                            "expect list 101 1 count 1\n"
                            "expect list 101 1 line 0 \"" + ltLine("ABCDEF12X", 0, 1) + "\"\n"
                            "expect menu 101 1001 enabled\n"
                            "screenshot 101 \"" + picture + "\"\n" + kCloseAndEnd);
    EXPECT_EQ(r.status, 0) << r.transcript << r.output;
    std::cerr << r.transcript << "\n----\n" << running->daemonLog() << "\n---\n" << ufmRequests();
    EXPECT_EQ(zovtest::checkPicture(picture, 620, 380), "");
}

}  // namespace
