// The attachment's ends that need an instance of their own, so each test
// here runs in a program of its own: qvattch killed at random moments and
// started again, which leaves queue management requesters that ended in the
// middle of their work, and the end of queue management itself.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "qvlocal.h"

namespace {

using qvlocal::childProcess;
using qvlocal::programEnv;
using qvlocal::Qv;
using qvlocal::waitUntil;
using namespace std::chrono_literals;

const char* const kSendQueues = "ZVSendQName=QVSND1,QVSEM1,4,5\nZVSendQName=QVSND2,QVSEM2,0,5\n";

class AttachmentWorker : public qvlocal::AttachmentLocalTest {};

// The texts of the stored rows of a queue.
std::vector<std::string> texts(const std::string& queueName) {
    std::vector<std::string> out;
    rdx::Connection c;
    if (rdx::Connection::open("QRXQMSGC", &c) != 0) return out;
    rdx::Statement st(c, "SELECT MSGTEXTLG FROM QRXQTAB1 WHERE MSGQUEUE = ?");
    st.bindVarchar(1, queueName);
    if (st.open() == 0) {
        while (st.fetch() == 0) {
            std::string t;
            st.columnText(1, &t);
            out.push_back(t);
        }
        st.close();
    }
    c.close();
    return out;
}

int countWhere(const std::string& condition) {
    rdx::Connection c;
    if (rdx::Connection::open("QRXQMSGC", &c) != 0) return -1;
    rdx::Statement st(c, "SELECT COUNT(*) FROM QRXQTAB1 WHERE " + condition);
    int32_t n = -1;
    if (st.selectRow() == 0) st.column(1, &n);
    c.close();
    return n;
}

TEST_F(AttachmentWorker, KilledAtRandomMomentsAndRestartedItDeliversEveryMessageOnce) {
    constexpr int kEach = 200;
    ASSERT_EQ(qm->admin("trigger VR1 TRIG QVATTCH").substr(0, 2), "OK");
    // Local: half requests (QVSND1, report options 4), half datagrams.
    std::map<std::string, int> localMrn;
    for (int i = 0; i < kEach; ++i) {
        char t[16];
        std::snprintf(t, sizeof t, "KL%03d", i);
        localMrn[putLocal(i % 2 ? "QVSND2" : "QVSND1", t)] = 0;
    }
    ASSERT_EQ(localMrn.size(), static_cast<size_t>(kEach));
    // Vexline: half requests, half datagrams, numbered in their texts.
    Qv qv;
    for (int i = 0; i < kEach; ++i) {
        QVMD md;
        memcpy(md.Format, QVFMT_STRING, 8);
        char t[16];
        std::snprintf(t, sizeof t, "KV%03d", i);
        if (i % 2 == 0) {
            md.MsgType = QVMT_REQUEST;
            std::snprintf(reinterpret_cast<char*>(md.MsgId), sizeof md.MsgId, "KREQ%03d", i);
        }
        ASSERT_EQ(qv.put("VR1", t, md), 0);
    }

    // The application: takes what the attachment sends and answers each request.
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::map<std::string, int> sent;
    std::atomic<int> taken{0};
    std::thread application([&] {
        Qv app;
        QVOD d = Qv::od("VS1");
        QVHOBJ o = 0;
        QVLONG cc, rc;
        app.open(app.h, &d, QVOO_INPUT_SHARED, &o, &cc, &rc);
        std::string buf(65536, '\0');
        while (!stop.load()) {
            QVMD md;
            QVGMO gmo;
            gmo.Options = QVGMO_WAIT | QVGMO_NO_SYNCPOINT;
            gmo.WaitInterval = 200;
            QVLONG n = 0;
            app.get(app.h, o, &md, &gmo, 65536, buf.data(), &n, &cc, &rc);
            if (cc != QVCC_OK) continue;
            const std::string id(reinterpret_cast<const char*>(md.MsgId), strnlen(reinterpret_cast<const char*>(md.MsgId), 24));
            {
                std::lock_guard<std::mutex> g(lock);
                ++sent[id];
            }
            ++taken;
            if (md.MsgType == QVMT_REQUEST) {
                QVMD reply;
                reply.MsgType = QVMT_REPLY;
                memcpy(reply.Format, QVFMT_STRING, 8);
                memcpy(reply.CorrelId, md.MsgId, sizeof reply.CorrelId);
                app.put("VR1", "", reply);
            }
        }
        app.close(app.h, &o, 0, &cc, &rc);
    });
    // The application ends with the test, also when an assertion ends it early.
    struct Joiner {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Joiner() {
            stop.store(true);
            if (thread.joinable()) thread.join();
        }
    } joiner{stop, application};

    const std::string path = profile(kSendQueues);
    const std::vector<std::string> env = programEnv(accountEnv, dir);
    std::unique_ptr<zibol::test::Child> program;
    // As a service manager would: a qvattch that ended is started again. (A
    // start that comes before queue management has seen the killed processes
    // end finds their names still attached and ends at once.)
    int starts = 0;
    auto supervise = [&] {
        if (program && apirun::alive(program->pid())) return;
        if (program) program->wait(10s);
        program = std::make_unique<zibol::test::Child>(zibol::test::RunningInstance::program("qvattch"),
                                                       std::vector<std::string>{"-F", path, "-D", "3"}, env);
        ++starts;
    };
    auto progress = [&] { return taken.load() + messages("USERIN"); };
    const int all = kEach + kEach + kEach / 2 + kEach;  // sent, delivered, completed requests, routed on
    std::mt19937 random(108);
    for (int kill = 0; kill < 5; ++kill) {
        const int at = progress() + std::uniform_int_distribution<int>(15, 80)(random);
        const bool parent = std::uniform_int_distribution<int>(0, 1)(random) == 0;
        EXPECT_TRUE(waitUntil([&] {
            supervise();
            return progress() >= at || progress() >= 600;
        }, 120s)) << progress() << log();
        const int child = childProcess(dir);
        // The one chosen first, then the other, which would only end with its next partner check.
        if (const int first = parent ? program->pid() : child; first > 0) ::kill(first, SIGKILL);
        if (child > 0) ::kill(child, SIGKILL);
        program->kill(SIGKILL);
        program->wait(30s);
        // A child the parent started just before its end goes too.
        ASSERT_TRUE(waitUntil([&] {
            const int late = childProcess(dir);
            if (late > 0) ::kill(late, SIGKILL);
            return late == 0;
        }, 30s));
    }
    const bool done = waitUntil(
        [&] {
            supervise();
            return taken.load() >= kEach && messages("USERIN") >= kEach + kEach / 2 && messages("USEROUT") >= kEach / 2;
        },
        240s);
    program->kill(SIGTERM);
    int status = -1;
    EXPECT_TRUE(program->wait(60s, &status));
    stop.store(true);
    application.join();
    if (!done) {
        std::string errors;
        std::istringstream lines(log());
        for (std::string l; std::getline(lines, l);)
            if (l.find("E: ") != std::string::npos || l.find("W: ") != std::string::npos) errors += l + "\n";
        FAIL() << "started " << starts << " times; sent " << taken.load() << ", in USERIN " << messages("USERIN") << ", in USEROUT "
               << messages("USEROUT") << " of " << all << "; QVRCVR1 " << messages("QVRCVR1") << ", QVRCVD1 "
               << messages("QVRCVD1") << ", QVWAIT1 " << messages("QVWAIT1") << ", QVSND1 " << messages("QVSND1")
               << ", QVSND2 " << messages("QVSND2") << "\n" << qm->admin("depth") << "\n"
               << errors.substr(errors.size() > 6000 ? errors.size() - 6000 : 0);
    }

    // Every local message reached Vexline once.
    for (const auto& [id, n] : sent) EXPECT_EQ(n, 1) << id << " was sent " << n << " times";
    for (const auto& [mrn, n] : localMrn) EXPECT_EQ(sent.count(mrn), 1u) << mrn << " never reached Vexline";
    // Every Vexline message reached the local side once.
    std::map<std::string, int> arrived;
    for (const std::string& t : texts("USERIN"))
        if (t.rfind("KV", 0) == 0) ++arrived[t.substr(0, 5)];
    EXPECT_EQ(arrived.size(), static_cast<size_t>(kEach));
    for (const auto& [t, n] : arrived) EXPECT_EQ(n, 1) << t << " arrived " << n << " times";
    // The answered requests were routed on, the datagrams went on as their queue says.
    EXPECT_EQ(messages("USERIN"), kEach + kEach / 2);
    EXPECT_EQ(messages("USEROUT"), kEach / 2);
    EXPECT_EQ(messages("QVWAIT1"), 0);
    EXPECT_EQ(countWhere("MSGOK = 'ZVQWAIT'"), 0);
    std::string none;
    EXPECT_FALSE(qv.take("TACT", &none)) << "a transfer was left in the transaction queue";
    EXPECT_FALSE(qv.take("DLQ", &none)) << "a message was dead-lettered";
    EXPECT_FALSE(qv.take("VR1", &none)) << "a Vexline message was left";
}

// Queue management ends here.
class AttachmentQueueManagementDown : public qvlocal::AttachmentLocalTest {};

TEST_F(AttachmentQueueManagementDown, WithoutRecoveryAnIdleProbeThatFailsEndsBothWith4326) {
    ASSERT_EQ(qm->admin("trigger VR1 TRIG QVATTCH").substr(0, 2), "OK");
    std::vector<std::string> env = programEnv(accountEnv, dir);
    env.push_back("QVATTCH_IDLE_WAIT_MS=300");
    zibol::test::Child program(zibol::test::RunningInstance::program("qvattch"), {"-F", profile(kSendQueues), "-D", "4"},
                               env);
    ASSERT_TRUE(waitUntil([&] { return logged(log(), 4222); }, 20s)) << log() << apirun::slurp(dir + "/events");
    int child = 0;
    ASSERT_TRUE(waitUntil([&] { return (child = childProcess(dir)) != 0; }, 20s)) << log();
    // While queue management answers, the idle probes keep the parent running.
    EXPECT_TRUE(waitUntil([&] {
        const std::string text = log();
        size_t waits = 0;
        for (size_t at = text.find("=4303>"); at != std::string::npos; at = text.find("=4303>", at + 1)) ++waits;
        return waits >= 4;
    }, 20s)) << log();
    EXPECT_FALSE(logged(log(), 4326));

    std::string out;
    ASSERT_EQ(running.run("qtermcmd", {}, &out, 60s), 0) << out;
    int status = -1;
    ASSERT_TRUE(program.wait(60s, &status)) << log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << log();
    EXPECT_TRUE(waitUntil([&] { return !apirun::alive(child); }, 30s));
    const std::string text = logWith("Vexline->ZIBOL: taken");
    EXPECT_TRUE(logged(text, 4326)) << text;
    // The parent's end put the termination message that ended the child: both wrote their counters.
    EXPECT_NE(text.find("ZIBOL->Vexline: taken 0"), std::string::npos) << text;
    EXPECT_NE(text.find("Vexline->ZIBOL: taken 0"), std::string::npos) << text;
    EXPECT_LT(text.find("=4326>"), text.find("Vexline->ZIBOL: taken 0")) << text;
}

}  // namespace
