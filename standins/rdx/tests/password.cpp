// The password of the server's database user: read from the settings'
// password file when a connection is made, and nowhere else. It shows in no
// log, trace, message, connection information, process argument or
// environment of the instance's processes (this one and the server's).
#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "rdx_fixture.h"
#include "testsupport/running.h"

using namespace rdx;
namespace fs = std::filesystem;

namespace {

using zibol::test::slurp;

// The server's processes: its postmaster and every child of it.
std::vector<std::string> serverProcesses(const std::string& dataDir) {
    std::vector<std::string> pids;
    // The first line of postmaster.pid is the process number of the postmaster. Without a readable
    // file the list stays empty.
    std::ifstream pidFile(dataDir + "/postmaster.pid");
    std::string postmaster;
    if (!(pidFile >> postmaster)) return pids;
    pids.push_back(postmaster);
    for (const auto& e : fs::directory_iterator("/proc")) {
        std::string pid = e.path().filename();
        // Entries of /proc with a purely numeric name are processes; the others are skipped.
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = slurp("/proc/" + pid + "/stat");
        // The command name stands in parentheses and may itself hold blanks or a ')', so the
        // fields are counted from the last one. In "812 (a) b) S 640" the text from close + 2 is
        // "S 640", which gives state S and parent 640.
        size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state, ppid;
        fields >> state >> ppid;
        if (ppid == postmaster) pids.push_back(pid);
    }
    return pids;
}

class PasswordTest : public RdxTest {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so neither the databases are created nor the test body
        // run; TearDown still runs.
        if (!inst.pg()) GTEST_SKIP() << "only a server's user has a password";
        RdxTest::SetUp();
    }
};

}  // namespace

TEST_F(PasswordTest, AppearsInNoLogTraceMessageArgumentOrEnvironment) {
    const std::string password = inst.pg()->password();
    // A very short password could turn up in some file by chance and fail the searches below.
    ASSERT_GE(password.size(), 12u);
    ASSERT_EQ(connect("QRXCNTRL"), 0);
    ASSERT_EQ(insert(current(), "A", "a"), 0);
    // Errors and their messages.
    EXPECT_EQ(insert(current(), "A", "again"), RDX_SQL_DUPLICATE_KEY);
    char text[1024];
    ASSERT_GT(rdxFormatMessage(text, sizeof text, &lastSqlca(), 0), 0);
    EXPECT_EQ(std::string(text).find(password), std::string::npos);
    std::string info;
    ASSERT_EQ(queryConnection(&info), 0);
    EXPECT_EQ(info.find(password), std::string::npos) << info;
    // Shows that the information was really filled, since an empty text would pass the search
    // above.
    EXPECT_NE(info.find("QRXCNTRL"), std::string::npos);

    std::vector<std::string> places = {"/proc/self/cmdline", "/proc/self/environ"};
    for (const std::string& pid : serverProcesses(inst.pg()->dataDir())) {
        places.push_back("/proc/" + pid + "/cmdline");
        places.push_back("/proc/" + pid + "/environ");
    }
    // This process and the postmaster give two places each, so more than four means that at least
    // one child was found too.
    EXPECT_GT(places.size(), 4u) << "the server's processes were found";
    for (const auto& dir : {inst.logDir(), inst.root() + "/rdx"})
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file()) places.push_back(e.path());
    places.push_back(inst.pg()->dataDir() + "/server.log");
    for (const std::string& place : places)
        EXPECT_EQ(slurp(place).find(password), std::string::npos) << "the password is in " << place;
}

TEST_F(PasswordTest, PasswordFileOpenToOthersIsRefusedAndAWrongPasswordIsNoPrivilege) {
    const std::string file = inst.pg()->passwordFile();
    const std::string password = inst.pg()->password();
    // Read permission for others is enough for a refusal, even though the password in the file is
    // right. Mode 0640, with read permission for the group, is accepted, as the last connect
    // shows.
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    EXPECT_EQ(connect("QRXCNTRL"), RDX_SQL_NO_PRIVILEGE);
    EXPECT_NE(std::string(lastSqlca().sqlerrmc).find("open to others"), std::string::npos);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);

    { std::ofstream(file) << "not-the-password\n"; }
    // Rewriting the existing file keeps its mode of 0640, so this refusal comes from the password
    // and not from the permissions.
    EXPECT_EQ(connect("QRXCNTRL"), RDX_SQL_NO_PRIVILEGE);
    EXPECT_EQ(std::string(lastSqlca().sqlerrmc).find("not-the-password"), std::string::npos);
    { std::ofstream(file) << password << "\n"; }
    // Succeeds with no step other than restoring the file, so its content is read anew for a new
    // connection.
    EXPECT_EQ(connect("QRXCNTRL"), 0);
}
