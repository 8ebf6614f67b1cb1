// Error filling: the codes that reach the QMGTCA, the diagnosis records of the
// database conditions, the trace text with the database's message, and the
// trace level of each kind of result.
#include <filesystem>

#include "probe.h"
#include "qmanager/qchecks.h"

namespace fs = std::filesystem;
using namespace qtest;

namespace {

class ErrorFilling : public zibol::test::InstanceTest {
protected:
    // The trace text of a fill as the file holds it: the "%5ld %5ld %5ld %8s %s"
    // head, then the database's whole text for the code without its line end.
    static std::string expectedTrace(const std::string& head, int sqlCode) {
        char message[500];
        // The length returned counts the line end of the message but no terminator, so the line
        // end is the character at n - 1.
        int n = q_sql_msg_text(sqlCode, message, sizeof message);
        EXPECT_GT(n, 1);
        EXPECT_EQ(message[n - 1], '\n');
        // The line end of the message is cut off, because the entry closes with two blanks and a
        // line end of its own.
        return asWritten(head + "\r\n" + std::string(message, static_cast<size_t>(n) - 1)) + "  \r\n";
    }
};

}  // namespace

TEST_F(ErrorFilling, DatabaseFullAndTooManyApplicationsReachTheDiagnosisLog) {
    Probe probe;
    EXPECT_EQ(probe.run("fill 8 133 0 -1040 0 q_put REQ1 insert failed"),
              "fill rc=8 reason=133 dos=0 sql=-1040 quorvel=0 router=7 more=115 bt=9");
    // The numbers of the command are rc, reason, dos, sql and quorvel, followed by function,
    // requester and text. The fill sets only these five codes; router, more and bt keep the values
    // they have in every answer here.
    EXPECT_EQ(probe.run("fill 12 133 5 -968 3 q_getmrn LONGNAME update of tab4"),
              "fill rc=12 reason=133 dos=5 sql=-968 quorvel=3 router=7 more=115 bt=9");
    // Only the low 16 bits of the code count.
    EXPECT_EQ(probe.run("fill 8 133 0 64496 0 q_update REQ1 wrapped code"),
              "fill rc=8 reason=133 dos=0 sql=64496 quorvel=0 router=7 more=115 bt=9");
    // A fill for this function name leaves all codes at 0, yet its text still reaches both the
    // diagnosis log and the trace, as checked below.
    EXPECT_EQ(probe.run("fill 8 133 0 -1 0 SqlConnectToDBs - connect to QRXQMSGC"),
              "fill rc=0 reason=0 dos=0 sql=0 quorvel=0 router=7 more=115 bt=9");
    // An ordinary database code is filled in like the others, but must give no diagnosis record.
    EXPECT_EQ(probe.run("fill 8 133 0 -911 0 q_put REQ1 busy"),
              "fill rc=8 reason=133 dos=0 sql=-911 quorvel=0 router=7 more=115 bt=9");
    // The logs are read only after the probe has ended, so everything it wrote is in them.
    ASSERT_TRUE(probe.quit());

    std::string diag = diagLog(inst);
    size_t first = diag.find("QRX2252S Maximum number of applications already connected to database");
    ASSERT_NE(first, std::string::npos) << diag;
    // 64496 is 65536 - 1040, so its low 16 bits are those of -1040 and it must give the same
    // record a second time. The sql code in the answer above still stays 64496.
    EXPECT_NE(diag.find("QRX2252S", first + 1), std::string::npos) << "the wrapped code gives the record too";
    EXPECT_NE(diag.find("QRX2251S Error adding data to database, DISK FULL !"), std::string::npos) << diag;
    EXPECT_NE(diag.find("QRX2253S database error:   connect to QRXQMSGC      SQL code=-1"), std::string::npos)
        << diag;
    EXPECT_NE(diag.find("ZUSYS RF"), std::string::npos) << diag;
    EXPECT_NE(diag.find("q_put"), std::string::npos) << "the function goes into the record";
    EXPECT_EQ(diag.find("busy"), std::string::npos) << "no record for another code";
    EXPECT_EQ(diag.find("-911"), std::string::npos);

    std::string trace = qmgtTrace(inst);
    // The three codes are right-aligned in five places and the requester in eight, so REQ1 has
    // four blanks of padding after the separating one. LONGNAME in the next entry fills its eight
    // places and has none.
    EXPECT_NE(trace.find(expectedTrace("    0 -1040     0     REQ1 insert failed", -1040)), std::string::npos) << trace;
    EXPECT_NE(trace.find(expectedTrace("    5  -968     3 LONGNAME update of tab4", -968)), std::string::npos) << trace;
    EXPECT_NE(trace.find(expectedTrace("    0    -1     0     connect to QRXQMSGC", -1)), std::string::npos) << trace;
    // The code and the SQLSTATE stay whole.
    EXPECT_NE(trace.find("-1040."), std::string::npos) << trace;
    EXPECT_NE(trace.find("SQLSTATE=57011"), std::string::npos) << trace;
}

TEST_F(ErrorFilling, WithoutSqlCodeTheTraceHoldsOnlyTheCodesAndText) {
    Probe probe;
    EXPECT_EQ(probe.run("fill 12 131 601 0 0 q_open_pipe PROC12 cannot open"),
              "fill rc=12 reason=131 dos=601 sql=0 quorvel=0 router=7 more=115 bt=9");
    ASSERT_TRUE(probe.quit());
    std::string trace = qmgtTrace(inst);
    // The entry ends right after the text: with an sql code of 0 no database message is added,
    // although the dos code is 601.
    EXPECT_NE(trace.find("  601     0     0   PROC12 cannot open  \r\n"), std::string::npos) << trace;
    EXPECT_EQ(diagLog(inst).find("cannot open"), std::string::npos);
}

// The level of a record shows only through the process log level, which the
// control table library gives: a stand-in of it goes into a private tree.
class FillLevels : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        tree = inst.root() + "/install";
        fs::create_directories(tree + "/lib");
        fs::copy_file(zibol::test::helperPath("libctlstub.so"), tree + "/lib/libctltabls.so");
        // The default mode of this call replaces the permissions: the owner gets full access,
        // while group and others may read and enter the directory.
        fs::permissions(tree, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    std::string traceAtLevel(const std::string& level) {
        // Both settings go to the probe process only, so the test process keeps its own
        // environment.
        Probe probe({"QRX_PATH=" + tree, "CTLSTUB_LOG_LEVEL=" + level});
        // The first two fills both have rc 4 and differ in their reason, 119 or 117. They are
        // written at different levels, so the level cannot follow from rc alone.
        probe.run("fill 4 119 0 0 0 q_get_np REQ end of queue");
        probe.run("fill 4 117 0 0 0 q_update REQ not found warning");
        probe.run("fill 0 0 0 0 0 q_free REQ zero result");
        probe.run("fill 8 185 0 0 0 q_chk_key REQ error result");
        EXPECT_TRUE(probe.quit());
        return qmgtTrace(inst);
    }
    std::string tree;
};

TEST_F(FillLevels, EndOfQueueIsLevelFourWarningsLevelThreeErrorsLevelOne) {
    std::string trace = traceAtLevel("3");
    // An entry is written when its level is not above the log level. At 3 this drops only the end
    // of queue, a normal result of reading, and keeps the warning, the zero result and the error.
    EXPECT_EQ(trace.find("end of queue"), std::string::npos) << trace;
    EXPECT_NE(trace.find("not found warning"), std::string::npos) << trace;
    EXPECT_NE(trace.find("zero result"), std::string::npos) << trace;
    EXPECT_NE(trace.find("error result"), std::string::npos) << trace;
}

TEST_F(FillLevels, AtLevelTwoOnlyErrorsAreWritten) {
    std::string trace = traceAtLevel("2");
    EXPECT_EQ(trace.find("end of queue"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("not found warning"), std::string::npos) << trace;
    // The zero result appears at level 3 but not here, so it has the same level as a warning.
    EXPECT_EQ(trace.find("zero result"), std::string::npos) << trace;
    EXPECT_NE(trace.find("error result"), std::string::npos) << trace;
}

TEST_F(FillLevels, AtLevelFourEverythingIsWritten) {
    std::string trace = traceAtLevel("4");
    EXPECT_NE(trace.find("end of queue"), std::string::npos) << trace;
    EXPECT_NE(trace.find("not found warning"), std::string::npos) << trace;
    EXPECT_NE(trace.find("error result"), std::string::npos) << trace;
}

TEST_F(ErrorFilling, NoErrorClearsTheCodesButKeepsMoreData) {
    QMGTCA ca;
    qmgt_init_ca(ca, "REQ");
    // Each code gets a value other than 0, so one that is not cleared shows up in the check below.
    ca.rc = 8;
    ca.dos_rc = 1;
    ca.sql_code = 2;
    ca.reason = 3;
    ca.router_rc = 4;
    ca.more_data = QMGT_MORE_DATA;
    ca.quorvel_rc = 5;
    ca.bt_rc = 6;
    fill_if_no_error(&ca);
    // The combined bits are 0 only if every one of the seven codes is 0.
    EXPECT_EQ(ca.rc | ca.dos_rc | ca.sql_code | ca.reason | ca.router_rc | ca.quorvel_rc | ca.bt_rc, 0);
    // More data tells the caller something about the result, not about an error, so it must
    // survive the clearing, as must the requester.
    EXPECT_EQ(+ca.more_data, QMGT_MORE_DATA);
    EXPECT_STREQ(ca.requester, "REQ");
    fill_if_no_error(nullptr);  // nothing to do
}
