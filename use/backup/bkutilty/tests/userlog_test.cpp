// User log entries of key backup and restore in a running instance: the
// entry as the log server stores it, and an entry the user log refuses.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "rdx/connection.h"
#include "rdx/statement.h"
#include "testsupport/child.h"
#include "testsupport/running.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::Child;

// Shares one running instance among the tests of the suite, because it is started once in
// SetUpTestSuite.
class BackupUserLog : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        inst = std::make_unique<zibol::test::Instance>();
        running = std::make_unique<zibol::test::RunningInstance>(*inst);
        zibol::test::RunningOptions o;
        o.alarmServer = false;
        o.processes.push_back({"bkulprobe", zibol::test::kSignOnOnly, zibol::test::helperPath("bkulprobe"), ""});
        // The failure is kept as text; SetUp then stops each test with it and the diagnosis of the
        // instance.
        failure = running->start(o);
    }
    static void TearDownTestSuite() {
        // The running instance was built on *inst, so it has to go first.
        running.reset();
        inst.reset();
    }
    void SetUp() override { ASSERT_EQ(failure, "") << running->diagnosis(); }

    // PROGRAM, USERID, ACTION and TEXT of the user log rows of the backup.
    static std::vector<std::vector<std::string>> rows() {
        std::vector<std::vector<std::string>> out;
        rdx::Connection c;
        // A database that cannot be opened gives no rows, just like an empty table, so the polling
        // caller simply tries again.
        if (rdx::Connection::open("QRXLOGDB", &c) != 0) return out;
        rdx::Statement s(c, "SELECT PROGRAM, USERID, ACTION, TEXT FROM QRXUALOF WHERE PROGRAM = 'TPZBPRTE'");
        if (s.open() == 0)
            while (s.fetch() == 0) {
                std::vector<std::string> row(4);
                for (int i = 0; i < 4; ++i) s.columnText(i + 1, &row[i]);
                // Strips the padding of the columns. Blanks that ended the original value are lost
                // too, so they cannot be checked.
                for (auto& v : row)
                    while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.pop_back();
                out.push_back(row);
            }
        c.close();
        return out;
    }

    static std::unique_ptr<zibol::test::Instance> inst;
    static std::unique_ptr<zibol::test::RunningInstance> running;
    static std::string failure;
};

std::unique_ptr<zibol::test::Instance> BackupUserLog::inst;
std::unique_ptr<zibol::test::RunningInstance> BackupUserLog::running;
std::string BackupUserLog::failure;

}  // namespace

TEST_F(BackupUserLog, AnEntryCarriesTheProgramTheUserAndAJoinedTextOf240) {
    Child probe(zibol::test::helperPath("bkulprobe"), {inst->root() + "/run.log"});
    // The probe prints ready only after its sign-on and after setting the user id.
    ASSERT_TRUE(probe.waitForOutput("ready", 20s)) << probe.output() << running->diagnosis();
    // The probe splits the line at blanks, so the function name and the text have to be one word
    // each.
    probe.send("127 BackupSWAut2FunctionNameTooLong " + std::string(300, 'x'));
    ASSERT_TRUE(probe.waitForOutput("R ", 20s)) << probe.output();
    // The line end right after the 0 also proves that no response code was sent, since the probe
    // would print codes there.
    EXPECT_NE(probe.output().find("R 0\n"), std::string::npos) << probe.output();
    probe.send("end");
    ASSERT_TRUE(probe.wait(20s));
    std::vector<std::vector<std::string>> found;
    // The row may appear after the probe has ended, so the table is polled for up to 30 seconds.
    ASSERT_TRUE(zibol::test::waitUntil([&] { return !(found = rows()).empty(); }, 30s)) << running->diagnosis();
    EXPECT_EQ(found[0][0], "TPZBPRTE");
    // The probe sets operator0123456789; the stored id keeps the first eight characters.
    EXPECT_EQ(found[0][1], "operator");
    // The three texts are joined with one blank between them, and the first keeps its own two
    // trailing blanks. That makes 19 + 1 + 24 + 1 = 45 characters, so 195 of the 300 x fit into
    // 240.
    const std::string expected = "SWIFT key data V2   Starting Backup with KMA " + std::string(300, 'x');
    EXPECT_EQ(found[0][3], expected.substr(0, 240));
}
