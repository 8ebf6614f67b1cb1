// Shared ground of the end-to-end tests of rapitcps: the application API's
// running instance that a suite shares (its accounts, UFM process and API
// users), and for each test the TCP dispatcher netstrtr on a free loopback
// port that starts rapitcps for each connection at trace level 3, with its
// logs in a private folder. rapitcps
// checks passwords, so it runs under the account and PAM wrappers (through
// preload_exec); the dispatcher itself does not.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "apirun.h"
#include "rapiclient.h"
#include "testsupport/wrappers.h"

namespace rapirun {

using namespace std::chrono_literals;
using namespace rapiclient;
using zibol::test::Child;
using zibol::test::freePort;
using zibol::test::RunningInstance;
using zibol::test::waitUntil;

class RapiTest : public apirun::ApiTest {
protected:
    void SetUp() override {
        apirun::ApiTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        startDispatcher("TS=3");
    }
    // Every rapitcps process signs on under the executer's name.
    void moreOptions(zibol::test::RunningOptions& o) override {
        o.processes.push_back({"qrx4xecu", zibol::test::kSignOnOnly, "", ""});
    }
    // The test's dispatcher ends with it; the instance serves the next test.
    void TearDown() override {
        if (dispatcher.started()) {
            dispatcher.kill(SIGTERM);
            dispatcher.wait(10s);
        }
        // The conversations still running end with their connections.
        waitUntil([] { return RunningInstance::pidsOf("rapitcps").empty(); }, 20s);
        apirun::ApiTest::TearDown();
    }

    // Each test's conversations log into a folder of its own.
    void startDispatcher(const std::string& options, const std::vector<std::string>& env = {},
                         const std::string& preload = "") {
        const std::string r = inst.root();
        etc = r + "/etc";
        work = r + "/work";
        logs = r + "/tcilogs" + std::to_string(shared.tests);
        std::filesystem::create_directories(etc);
        std::filesystem::create_directories(work);
        std::filesystem::create_directories(logs);
        chmod(logs.c_str(), 0700);
        const std::string link = r + "/rapitcps";
        if (!std::filesystem::exists(link))
            std::filesystem::create_symlink(zibol::test::helperPath("preload_exec"), link);
        port = freePort();
        std::ofstream(etc + "/services") << "qrxrapi\t" << port << "/tcp\n";
        std::ofstream(work + "/qrxinetd.cfg") << "qrxrapi stream tcp nowait root " << link << " "
                                              << std::getenv("QRXD_IPC_DIR") << " " << options << " TP=" << logs
                                              << "\n";
        std::vector<std::string> e = {"WORKDIR=" + work, "QRX_ETC_DIR=" + etc,
                                      "QRX_EVENTLOG_FILE=" + r + "/events",
                                      "PRELOAD_EXEC_LIBS=" + zibol::test::preloadList((preload.empty() ? "" : preload + ":") + zibol::test::pamLibs()),
                                      "NSS_WRAPPER_PASSWD=" + r + "/passwd", "NSS_WRAPPER_GROUP=" + r + "/group",
                                      "PAM_WRAPPER=1", "PAM_WRAPPER_SERVICE_DIR=" + r + "/pam.d"};
        e.insert(e.end(), env.begin(), env.end());
        dispatcher = Child("/bin/sh",
                           {"-c", "cd \"$WORKDIR\" && exec \"$0\" \"$@\"",
                            std::string(std::getenv("QRX_PATH")) + "/bin/netstrtr", "/c"},
                           e);
        ASSERT_TRUE(dispatcher.waitForOutput("Binding & listening to port " + std::to_string(port), 10s))
            << dispatcher.output();
    }

    // Every conversation log so far, in one text.
    std::string conversationLogs() {
        return apirun::folderText(logs);
    }
    // Waits until the conversations have ended and their logs hold text.
    bool waitLog(const std::string& text, std::chrono::milliseconds timeout = 30s) {
        return waitUntil([&] { return conversationLogs().find(text) != std::string::npos; }, timeout);
    }
    bool waitConversationsEnded() {
        return waitUntil([] { return RunningInstance::pidsOf("rapitcps").empty(); }, 30s);
    }

    // The request processors of the instance: one per requester attached to
    // queue management.
    size_t requestProcessors() { return RunningInstance::pidsOf("qrequest").size(); }
    // A conversation that ended without a detach leaves its application name
    // attached until its request processor has seen the partner gone, which
    // it polls for: before the name attaches again, the processors have to be
    // back to the count from before that conversation.
    bool waitRequestProcessors(size_t count) {
        return waitUntil([&] { return requestProcessors() <= count; }, 60s);
    }
    // Until queue management holds no entry of the application name (the
    // processors of the suite's earlier tests may end meanwhile, so the count
    // alone does not tell that this one's has).
    bool waitNameFree(const std::string& appl) {
        return waitUntil([&] { return qmgtrun::field(queue->run("entry " + appl), "rc") != "0"; }, 60s);
    }

    // A conversation past its first record and an attach as apiuser.
    std::unique_ptr<Connection> session(const Partner& p, const std::string& appl, bool attach = true) {
        auto c = std::make_unique<Connection>(port);
        EXPECT_TRUE(c->ok());
        Bytes reply = c->roundTrip(p.first("apiuser", apirun::kApiPw, appl));
        EXPECT_EQ(reply.size(), 64u) << conversationLogs();
        if (attach) {
            Bytes r = c->roundTrip(p.attach("apiuser", apirun::kApiPw, "API"));
            EXPECT_EQ(p.get16(r, 38), 0u) << conversationLogs() << apiTrace();
        }
        return c;
    }

    std::string statusFile(const std::string& appl8) { return inst.dataDir() + "/" + appl8 + ".CTL"; }

    Child dispatcher;
    std::string etc, work, logs;
    int port = 0;
};

}  // namespace rapirun
