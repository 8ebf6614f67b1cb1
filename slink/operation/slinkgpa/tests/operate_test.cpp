// Who may command the message process on its GPA command pipe: a sender the
// kernel proves, of the instance's own account or of a user holding right
// 1901 (operate RERID Avod). Records without a proof and commands of an
// account without the right are dropped with a line in the diagnosis log, and
// change nothing.
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include "gpanetwork.h"

namespace {

using namespace gpatest;


class GpaOperate : public GpaProcess {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "processes of other accounts need root to start";
        const struct group* g = getgrnam("zibolsys");
        if (!g) GTEST_SKIP() << "the group zibolsys is missing";
        groupId = g->gr_gid;
        // The machine's test accounts: "zibolts" holds right 1901, "zibolnone" does not.
        for (auto [name, uid] : {std::pair{"zibolts", &operatorUid}, std::pair{"zibolnone", &noRightUid}}) {
            const struct passwd* pw = getpwnam(name);
            if (!pw) GTEST_SKIP() << "the test account " << name << " is missing";
            *uid = static_cast<int>(pw->pw_uid);
        }
        GpaProcess::SetUp();
        if (HasFatalFailure()) return;
        rdx::Connection c;
        ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &c), 0);
        rdx::Statement right(c, "INSERT INTO QRXRIGHT (USERID, RIGHTID, RIGHTGROUP) VALUES (?, ?, ?)");
        ASSERT_EQ(right.bindChar(1, "zibolts", 8).bindInt16(2, 1901).bindInt16(3, 19).execute(), 0);
        c.commit();
        c.close();
    }

    // A sender of GUI commands under the account uid, in the user group.
    Child sender(int uid) {
        const std::string id = std::to_string(uid);
        Child c("/usr/bin/setpriv",
                {"--reuid=" + id, "--regid=" + id, "--groups=" + std::to_string(groupId),
                 zibol::test::helperPath("gpa_sender")});
        EXPECT_TRUE(c.waitForOutput("attached", 10s)) << c.output();
        return c;
    }

    static size_t count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    }

    static std::string hex(const char* data, size_t length) {
        std::string s;
        char two[3];
        for (size_t i = 0; i < length; ++i) {
            std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(data[i]));
            s += two;
        }
        return s;
    }

    static std::string commandData(int32_t code, const std::string& lt = "") {
        char c[512] = {};
        std::memcpy(c, &code, 4);
        std::memcpy(c + GPA_OFF_LT, lt.data(), lt.size());
        return hex(c, sizeof c);
    }

    bool diagnosisHas(const std::string& text) {
        return waitUntil([&] { return running.diagnosis().find(text) != std::string::npos; }, 30s);
    }

    gid_t groupId = 0;
    int operatorUid = 0, noRightUid = 0;
};

TEST_F(GpaOperate, OnlyAProvenSenderOfTheInstanceOrWithRight1901CommandsTheMessageProcess) {
    start();
    // A record whose sender nobody proves.
    {
        fjkdint_s r{};
        r.buf_len = FJK_DINT_SIZE;
        std::memcpy(r.data, init, sizeof init);
        r.data_len = static_cast<int16_t>(sizeof init);
        ASSERT_EQ(q_write_pipe(&cmdPipe, &r, FJK_DINT_SIZE), 0);
    }
    EXPECT_TRUE(diagnosisHas("GPA command " + std::to_string(GPA_CMD_INIT) +
                             " refused: the kernel does not confirm its sender"))
        << running.diagnosis();

    // An account of the user group without the right: neither the start of
    // the link nor a login nor the end is taken.
    Child stranger = sender(noRightUid);
    const std::string refused = "(user id " + std::to_string(noRightUid) + ", zibolnone) refused: no right 1901";
    for (const std::string& data :
         {hex(init, sizeof init), commandData(GPA_CMD_LOGIN, "BANKDEFFA"), commandData(GPA_CMD_TERMINATE)}) {
        stranger.send(data);
    }
    ASSERT_TRUE(waitUntil([&] { return count(stranger.output(), "R send rc=0") == 3; }, 10s)) << stranger.output();
    for (int code : {GPA_CMD_INIT, GPA_CMD_LOGIN, GPA_CMD_TERMINATE})
        EXPECT_TRUE(diagnosisHas("GPA command " + std::to_string(code) + " from PID=" +
                                 std::to_string(stranger.pid()) + " " + refused))
            << running.diagnosis();
    EXPECT_EQ(ltt.open(object("gpasegltt").c_str()), nullptr) << "no INIT was carried out";
    int code = -1;
    EXPECT_FALSE(exits(&code, 0ms)) << "the message process runs on";

    // The operator holding right 1901 starts it, and the instance's own
    // account ends it.
    Child oper = sender(operatorUid);
    oper.send(hex(init, sizeof init));
    gret a{};
    int16_t block = 0;
    ASSERT_TRUE(answer(&a, &block, 60s)) << running.diagnosis();
    EXPECT_EQ(block, 320);
    EXPECT_EQ(a.kind, 12);
    EXPECT_EQ(a.result, 0);
    command(GPA_CMD_TERMINATE);
    ASSERT_TRUE(exits(&code, 60s)) << running.diagnosis();
    EXPECT_EQ(code, 0);
}

}  // namespace
