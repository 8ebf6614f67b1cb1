// An operator with a shell ("zibolts": in the instance's user group, not the
// services' account) puts his own socket or queue where a server's was. The
// sticky object folder refuses him the removal; where the folder lacked that
// bit, the clients still refuse him: no request, password or record reaches
// his stand-in, every call answers as with the server gone, and the
// diagnosis log names what was refused and the uid that served it. Each test
// has an instance of its own (see ufmfix.h).
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include "daemnapi/apierror.h"
#include "daemnapi/protocol.h"
#include "daemnapi/sendergate.h"
#include "ufmfix.h"

namespace {

using namespace std::chrono_literals;
using ufmfix::kInitialPw;
using ufmfix::Probe;
using ufmfix::UfmProcess;
using zibol::test::Child;

class UfmImpostor : public UfmProcess {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "nss_wrapper cannot run under AddressSanitizer";
#endif
        if (geteuid() != 0) GTEST_SKIP() << "a process of another account needs root to start";
        operatorAccount = getpwnam("zibolts");
        if (operatorAccount == nullptr) GTEST_SKIP() << "the fixture account zibolts is missing";
        operatorUid = operatorAccount->pw_uid;
        UfmProcess::SetUp();
        if (HasFatalFailure()) return;
        if (wrappersMissing()) GTEST_SKIP() << "nss_wrapper or pam_wrapper is missing (libnss-wrapper, libpam-wrapper)";
        env = wrapped();
        startInstance(false);
        if (HasFatalFailure()) return;
        startUfm(env);
        if (HasFatalFailure()) return;
        client = Probe(env);
        ASSERT_GT(client.pid(), 0) << client.child().output();
        ASSERT_EQ(client.rc("user zibol"), "0");
        caught = inst.root() + "/caught";
    }

    // The operator's stand-in (kind and where as ufm_impostor takes them),
    // started under his own uid and groups; what removing the server's file
    // gave him ("0" when he could).
    std::string standIn(const std::string& kind, const std::string& where) {
        int n = 32;
        std::vector<gid_t> list(static_cast<size_t>(n));
        getgrouplist("zibolts", operatorAccount->pw_gid, list.data(), &n);
        std::string groups;
        for (int i = 0; i < n; ++i) groups += (i ? "," : "") + std::to_string(list[static_cast<size_t>(i)]);
        impostor = Child("/usr/bin/setpriv",
                         {"--reuid=" + std::to_string(operatorUid), "--regid=" + std::to_string(operatorAccount->pw_gid),
                          "--groups=" + groups, zibol::test::helperPath("ufm_impostor"), kind, where, caught},
                         env);
        EXPECT_TRUE(impostor.waitForOutput("unlink rc=", 20s)) << impostor.output();
        const std::string out = impostor.output();
        const size_t at = out.find("unlink rc=");
        return at == std::string::npos ? "none" : out.substr(at + 10, out.find('\n', at) - at - 10);
    }
    // The stand-in as the folder would let him place it without its sticky
    // bit: the bit is off while he removes the server's file, and on again
    // (as the instance's programs want it) when he puts his own there.
    void standInWhereTheFolderWasNotSticky(const std::string& kind, const std::string& where) {
        struct stat st {};
        ASSERT_EQ(stat(inst.objDir().c_str(), &st), 0);
        ASSERT_NE(st.st_mode & S_ISVTX, 0u) << "the fixture's folder is sticky";
        EXPECT_EQ(standIn(kind, where), std::to_string(EPERM)) << "the sticky folder refuses the removal";
        EXPECT_TRUE(impostor.wait(10s)) << "with the server's file in place he has nothing to stand in for";
        ASSERT_EQ(chmod(inst.objDir().c_str(), st.st_mode & 07777 & ~S_ISVTX), 0);
        const std::string removed = standIn(kind, where);
        ASSERT_EQ(chmod(inst.objDir().c_str(), st.st_mode & 07777), 0);
        ASSERT_EQ(removed, "0") << impostor.output();
        impostor.send("go");
        ASSERT_TRUE(impostor.waitForOutput("ready", 20s)) << impostor.output();
    }
    std::string diagnosis() const { return zibol::test::slurp(inst.logDir() + "/Logs/Base/qrxdiag.log"); }
    // The diagnosis line of a refusal of what at where, served by the operator.
    bool refusalLogged(const std::string& where) {
        const std::string uid = "served by uid " + std::to_string(operatorUid);
        return zibol::test::waitUntil(
            [&] {
                const std::string d = diagnosis();
                const size_t at = d.find(where);
                return at != std::string::npos && d.find(uid, at) != std::string::npos;
            },
            20s);
    }
    std::string caughtBytes() const { return zibol::test::slurp(caught); }

    const passwd* operatorAccount = nullptr;
    uid_t operatorUid = 0;
    std::vector<std::string> env;
    Probe client;
    Child impostor;
    std::string caught;
};

TEST_F(UfmImpostor, HisRequestSocketGetsNoPasswordAndTheNotifyLogonAndRightCheckRefuse) {
    const std::string path = requestSocket();
    ASSERT_NE(path, "");
    standInWhereTheFolderWasNotSticky("stream", path);
    struct Case {
        std::string command, rc;
    } cases[] = {
        {"notify", std::to_string(UFM_RC_NO_SERVER)},
        {std::string("logon ") + kInitialPw + " 0", std::to_string(UFM_RC_ERROR)},
        {"right 501", std::to_string(UFM_RC_NO_SERVER)},
    };
    for (const Case& c : cases) EXPECT_EQ(client.rc(c.command), c.rc) << c.command;
    EXPECT_TRUE(refusalLogged("The socket " + path)) << diagnosis();
    impostor.send("end");
    EXPECT_TRUE(impostor.wait(10s));
    EXPECT_EQ(caughtBytes(), "") << "no request reached him";
    EXPECT_EQ(diagnosis().find(kInitialPw), std::string::npos);
}

TEST_F(UfmImpostor, HisSenderGateOfTheDaemonsCommandQueueGetsNoProofAndTheCommandIsRefused) {
    const std::string gate = QrxdSenderGatePath(inst.prefix() + "/" + QRXD_CMD_QUEUE_NAME);
    standInWhereTheFolderWasNotSticky("dgram", gate);
    auto s = client.ask("signon PROBE");
    EXPECT_EQ(s["rc"], "8");
    EXPECT_EQ(s["reason"], std::to_string(QRXD_RS_NO_DAEMON));
    EXPECT_TRUE(refusalLogged("The socket " + gate)) << diagnosis();
    impostor.send("end");
    EXPECT_TRUE(impostor.wait(10s));
    EXPECT_EQ(caughtBytes(), "") << "no proof reached him";
}

TEST_F(UfmImpostor, HisQueueInPlaceOfTheLogServersGetsNoRecord) {
    const std::string queue = inst.prefix() + "/logpipefile";
    standInWhereTheFolderWasNotSticky("queue", queue);
    // A program that starts now finds his queue under the log server's name.
    Probe later(env);
    ASSERT_GT(later.pid(), 0) << later.child().output();
    ASSERT_EQ(later.rc("user zibol"), "0");
    EXPECT_NE(later.rc("userlog for-the-log-server-only"), "0");
    EXPECT_TRUE(refusalLogged("The object " + queue)) << diagnosis();
    impostor.send("end");
    EXPECT_TRUE(impostor.wait(10s));
    EXPECT_EQ(caughtBytes().find("for-the-log-server-only"), std::string::npos) << "no record reached him";
}

}  // namespace
