// The fixtures of the customization utilities' tests, whose suites run the
// export and the import as an operator does: a folder of a test's own for
// the command lines, and one running instance per suite whose databases are
// put back to those of its start before each test, with the control database
// read and written by SQL. Header only: the test links rdxapp and
// SQLite::SQLite3.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rdx/connection.h"
#include "rdx/statement.h"
#include "testsupport/dbsnapshot.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"
#include "testsupport/tablerows.h"

namespace zibol::test {

// A routing customization file with the host link's queues of each role
// (three send queues, the receive and the acknowledgement queue) among its
// names, before its first field.
inline std::string withHostLinkQueues(std::string text) {
    std::string queues;
    for (const auto& [name, group] : std::vector<std::pair<const char*, const char*>>{
             {"HLSEND1", "HOST OUTPUT"}, {"HLSEND2", "HOST OUTPUT"}, {"HLSEND3", "HOST OUTPUT"},
             {"HLRECV", "HOST INPUT"}, {"HLACK", "HOST ACK WAIT"}})
        queues += std::string("   Queue = (\n      Name = \"") + name + "\"\n      Purpose_Group = \"" + group +
                  "\"\n   )\n";
    text.insert(text.find("   Field = ("), queues);
    return text;
}

// The opening lines of the usage that the export and the import print alike:
// the command line, what the utility does with the file, and the verb of its
// components ("exported", "imported").
inline std::string usageHead(const std::string& commandLine, const std::string& fileUse, const std::string& verb) {
    return "\n   Usage:\n     " + commandLine + "\n" +
           "\n   Option Parameters:\n" +
           "     <file>       " + fileUse + "\n" +
           "                  (with or without path).\n" +
           "     <component>  ZIBOL component(s) to be " + verb + ".\n" +
           "                  Specify one of the following values\n";
}

// A folder of the test's own under /tmp, removed after it.
class CustCommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/custcmdXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
};

// One running instance for the tests of a suite (Suite: the suite's fixture,
// so that each suite has an instance of its own), its databases put back to
// those of its start before each test but the first, and a work folder per
// test inside the instance.
template <class Suite>
class CustRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        start();
        tests = 0;
    }
    static void TearDownTestSuite() {
        running.reset();
        inst.reset();
    }
    // A new instance in place of the suite's; failure says what failed.
    static void start() {
        running.reset();
        inst.reset();
        inst = std::make_unique<Instance>();
        running = std::make_unique<RunningInstance>(*inst);
        failure = running->start();
        if (failure.empty()) failure = takeSnapshot(inst->root() + "/snapshot");
    }
    // The databases of the start again in the middle of a test, for an
    // instance as fresh as a new one (an import writes nothing but rows).
    static void fresh() { failure = restoreSnapshot(inst->root() + "/snapshot"); }

    void SetUp() override {
        ASSERT_EQ(failure, "");
        if (tests++ > 0) {
            ASSERT_EQ(restoreSnapshot(inst->root() + "/snapshot"), "");
        }
        dir = inst->root() + "/work-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(dir);
    }
    // The settings a test sets for its programs end with it, failed or not.
    void TearDown() override {
        unsetenv("QRX_PRINTER");
        unsetenv("QRX_INITIAL_PASSWORD");
    }

    void write(const std::string& name, const std::string& text) { std::ofstream(dir + "/" + name) << text; }

    // Every row of a table of the control database, to compare states.
    static std::string rows(const std::string& table) { return tableRows(table); }
    // A statement of the test's own on a database, committed at once: its code, -1 without the database.
    static int32_t exec(const std::string& sql, const char* database = "QRXCNTRL") {
        rdx::Connection c;
        if (rdx::Connection::open(database, &c) != 0) return -1;
        rdx::Statement s(c, sql);
        int32_t code = s.executeAsUnit();
        c.close();
        return code;
    }
    // The committed customization log records as (function name, text), in
    // the order written, into records; false without the log database.
    static bool custLogRecords(std::vector<std::pair<std::string, std::string>>* records) {
        records->clear();
        rdx::Connection c;
        if (rdx::Connection::open("QRXLOGDB", &c) != 0) return false;
        rdx::Statement s(c, "SELECT FUNCNAME, TEXT FROM QRXCUSTLOG ORDER BY ROWID");
        if (s.open() == 0)
            while (s.fetch() == 0) {
                std::string function, text;
                s.columnText(1, &function);
                s.columnText(2, &text);
                records->emplace_back(function, text);
            }
        c.close();
        return true;
    }

    static inline std::unique_ptr<Instance> inst;
    static inline std::unique_ptr<RunningInstance> running;
    static inline std::string failure;
    static inline int tests = 0;
    std::string dir;
};

}  // namespace zibol::test
