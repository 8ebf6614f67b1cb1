// A new installation has no databases: the fill makes them with the
// installation's schemas, and the log database beside the control database.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rdx/connection.h"
#include "rdx/statement.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"

namespace fs = std::filesystem;

namespace {

class NewInstallation : public zibol::test::InstanceTest {
protected:
    int fill(const char* database, const std::vector<std::string>& env = {}, std::string* out = nullptr) {
        std::string qrxPath = std::getenv("QRX_PATH");
        zibol::test::Child child(qrxPath + "/bin/fillctrl", {qrxPath + "/samples/install", database}, env);
        int status = 0;
        EXPECT_TRUE(child.wait(std::chrono::seconds(120), &status));
        if (out) *out = child.output();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Whether the database of alias is there: its file, or on PostgreSQL the
    // server's database of that name.
    bool made(const std::string& alias) {
        if (inst.pg()) {
            std::string out;
            return inst.pg()->psql(alias, "SELECT 1", &out);
        }
        return fs::exists(inst.root() + "/rdx/TESTINST/" + alias + ".sqlite");
    }
    long rows(const char* alias, const char* table) {
        rdx::Connection c;
        EXPECT_EQ(rdx::Connection::open(alias, &c), 0);
        rdx::Statement st(c, std::string("SELECT COUNT(*) FROM ") + table);
        int64_t n = -1;
        EXPECT_EQ(st.selectRow(), 0);
        st.column(1, &n);
        c.close();
        return static_cast<long>(n);
    }
};

TEST_F(NewInstallation, FillMakesTheDatabasesWithTheirSchemas) {
    std::string work = inst.root() + "/work";
    fs::create_directories(work);
    ASSERT_EQ(chdir(work.c_str()), 0);
    ASSERT_FALSE(made("QRXCNTRL"));

    EXPECT_EQ(fill("QRXCNTRL"), 0);
    EXPECT_EQ(fill("QRXQMSGC"), 0);
    EXPECT_TRUE(made("QRXCNTRL"));
    EXPECT_TRUE(made("QRXQMSGC"));
    EXPECT_TRUE(made("QRXLOGDB"));
    EXPECT_EQ(rows("QRXCNTRL", "QRXOADT"), 3);
    EXPECT_EQ(rows("QRXQMSGC", "QRXQTAB4"), 1);
    EXPECT_EQ(rows("QRXLOGDB", "MSGLOG"), 0);
}

TEST_F(NewInstallation, MissingSchemaLeavesNoDatabaseAndTheNextFillSucceeds) {
    std::string work = inst.root() + "/work";
    fs::create_directories(work);
    ASSERT_EQ(chdir(work.c_str()), 0);
    // An installation tree without samples/schema.
    std::string real = std::getenv("QRX_PATH");
    std::string partial = inst.root() + "/partial";
    fs::create_directories(partial + "/samples");
    for (const char* d : {"bin", "lib", "nls"}) fs::create_directory_symlink(real + "/" + d, partial + "/" + d);

    std::string out;
    EXPECT_EQ(fill("QRXCNTRL", {"QRX_PATH=" + partial}, &out), 255);
    EXPECT_NE(out.find("The schema file " + partial + "/samples/schema/qrxcntrl.sql of the database QRXCNTRL "
                       "cannot be read"),
              std::string::npos)
        << out;
    EXPECT_FALSE(made("QRXCNTRL"));

    EXPECT_EQ(fill("QRXCNTRL"), 0);
    EXPECT_EQ(rows("QRXCNTRL", "QRXOADT"), 3);
}

}  // namespace
