// qvattachbench: messages per second through the queue-interface attachment,
// in one run on one fresh instance with a Vexline stand-in manager of its own:
// (a) queue management's put rate: one process puts N 1 KB messages through
//     qmgt into a queue without routing (the attachment's send queue, which
//     they then wait in);
// (b) local to Vexline: qvattch started on those N datagrams, from the first
//     to the last data message that the application takes from the Vexline
//     send queue;
// (c) Vexline to local: N 1 KB datagrams committed at once into the Vexline
//     receive queue of the running qvattch, until the last local message has
//     been routed on.
// The instance lies on the disk, as the other benchmarks' do (the attachment's
// test ground puts its instances on a tmpfs, where a commit waits for no
// disk). All of it at LogLevel 1 and again at 4 (option -D of qvattch). Prints the
// rates and (b)/(a), (c)/(a), and stops with an error unless every message
// arrived exactly once.
//
//   qvattachbench [-n messages]      (default 500)
//
// QRX_PATH names the installation (default: the folder above this program's).
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "benchrun.h"
#include "daemnapi/daemnapi.h"
#include "qmanager/qmanager.h"
#include "qvlocal.h"

namespace {

using qvlocal::Qv;
using qvlocal::waitUntil;
using namespace std::chrono_literals;

long gMessages = 500;
constexpr long kTextBytes = 1024;
const char* const kSendQueues = "ZVSendQName=QVSND2,QVSEM2,0,5\n";

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The putting process: signs on, attaches and puts count 1 KB messages of
// network 4 into queue, then writes "DONE <seconds>".
int putter(const std::string& queue, long count) {
    if (QRXDOpen() != 0 || QRXDSignon("qvattbench") != 0) {
        std::printf("FAILED sign-on\n");
        return 2;
    }
    QMGTCA ca;
    qmgt_init_ca(ca, ("QVB" + std::to_string(getpid() % 100000)).c_str());
    if (qmgt_attach(&ca) != 0) {
        std::printf("FAILED attach\n");
        return 2;
    }
    auto buf = std::make_unique<QMGTBUF>();
    std::string text(kTextBytes, ' ');
    for (long k = 0; k < kTextBytes; ++k) text[k] = static_cast<char>('A' + k % 26);
    const double start = now();
    for (long i = 0; i < count; ++i) {
        std::memset(buf.get(), 0, sizeof *buf);
        buf->qmgtca = ca;
        buf->request = QMGT_PUT;
        std::memcpy(buf->queues, queue.data(), queue.size());
        buf->netw = 4;
        buf->length = static_cast<uint16_t>(text.size());
        std::memcpy(buf->text, text.data(), text.size());
        if (qmgt(buf.get()) != 0) {
            std::printf("FAILED PUT reason %d\n", buf->qmgtca.reason);
            return 4;
        }
    }
    std::printf("DONE %.6f\n", now() - start);
    std::fflush(stdout);
    qmgt_detach(QMGT_NULL, &ca);
    QRXDSignoff();
    return 0;
}

// The temporary folder this program was started with (its environment as
// the kernel keeps it), in place of the test ground's tmpfs.
void useTheDisk() {
    std::ifstream environ("/proc/self/environ", std::ios::binary);
    for (std::string entry; std::getline(environ, entry, '\0');)
        if (entry.compare(0, 7, "TMPDIR=") == 0) {
            setenv("TMPDIR", entry.c_str() + 7, 1);
            return;
        }
    unsetenv("TMPDIR");
}

struct Rates {
    double a = 0, b = 0, c = 0;
};

class QvAttachBench : public qvlocal::AttachmentLocalTest {
protected:
    void moreOptions(zibol::test::RunningOptions& o) override {
        AttachmentLocalTest::moreOptions(o);
        o.processes.push_back({"qvattbench", zibol::test::kSignOnOnly, "", ""});
    }

    // (a): the putter's rate into the send queue.
    double putAll(const std::string& queue, long count) {
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        std::vector<std::string> env = accountEnv;
        zibol::test::Child p(self, {"--put", queue, std::to_string(count)}, env);
        waitUntil([&] {
            const std::string o = p.output();
            return o.find("DONE ") != std::string::npos || o.find("FAILED") != std::string::npos;
        }, std::chrono::seconds(60 + count));
        const std::string o = p.output();
        p.wait(30s);
        if (o.find("DONE ") == std::string::npos) {
            ADD_FAILURE() << "the putter: " << o;
            return 0;
        }
        return static_cast<double>(count) / std::atof(o.c_str() + o.find("DONE ") + 5);
    }

    // One round at a log level: the three rates.
    Rates round(int level) {
        Rates r;
        EXPECT_EQ(clearMessages(), "");
        Qv qv;
        std::string body;
        while (qv.take("VS1", &body)) {
        }
        r.a = putAll("QVSND2", gMessages);
        if (r.a == 0) return r;

        // (b): the application takes the data messages with a get-wait.
        std::atomic<bool> stop{false};
        std::set<std::string> ids;
        long taken = 0;
        double first = 0, last = 0;
        std::thread application([&] {
            Qv app;
            auto& get = app.get;
            QVOD d = Qv::od("VS1");
            QVHOBJ o = 0;
            QVLONG cc, rc;
            app.open(app.h, &d, QVOO_INPUT_SHARED, &o, &cc, &rc);
            std::string buf(65536, '\0');
            while (!stop.load() && taken < gMessages) {
                QVMD md;
                QVGMO gmo;
                gmo.Options = QVGMO_WAIT | QVGMO_NO_SYNCPOINT;
                gmo.WaitInterval = 500;
                QVLONG n = 0;
                get(app.h, o, &md, &gmo, 65536, buf.data(), &n, &cc, &rc);
                if (cc != QVCC_OK) continue;
                last = now();
                if (taken++ == 0) first = last;
                ids.insert(std::string(reinterpret_cast<const char*>(md.MsgId), 24));
                if (n != kTextBytes) ADD_FAILURE() << "a data message of " << n << " bytes";
            }
            app.close(app.h, &o, 0, &cc, &rc);
        });
        std::vector<std::string> env = accountEnv;
        env.push_back("ZBLNLS=" + std::string(std::getenv("QRX_PATH")) + "/nls");
        env.push_back("QRX_EVENTLOG_FILE=" + dir + "/events");
        std::filesystem::remove(dir + "/P.LOG");
        zibol::test::Child program(zibol::test::RunningInstance::program("qvattch"),
                                   {"-F", profile(kSendQueues), "-D", std::to_string(level)}, env);
        const bool all = waitUntil([&] { return taken >= gMessages; }, std::chrono::seconds(60 + gMessages));
        stop.store(true);
        application.join();
        EXPECT_TRUE(all) << "taken " << taken << " of " << gMessages << "\n" << log();
        EXPECT_EQ(ids.size(), static_cast<size_t>(gMessages)) << "a data message went out twice";
        EXPECT_EQ(messages("QVSND2"), 0);
        EXPECT_TRUE(waitUntil([&] { return messages("USEROUT") == gMessages; }, 30s)) << messages("USEROUT");
        if (taken > 1) r.b = static_cast<double>(taken - 1) / (last - first);

        // (c): N datagrams committed at once into the receive queue.
        auto commit = reinterpret_cast<decltype(&QVCMIT)>(BZVOS::QVEntry("QVCMIT"));
        QVOD d = Qv::od("VR1");
        QVHOBJ o = 0;
        QVLONG cc, rc;
        qv.open(qv.h, &d, QVOO_OUTPUT, &o, &cc, &rc);
        auto put = reinterpret_cast<decltype(&QVPUT)>(BZVOS::QVEntry("QVPUT"));
        std::string text(kTextBytes, 'c');
        for (long i = 0; i < gMessages; ++i) {
            QVMD md;
            std::memcpy(md.Format, QVFMT_STRING, 8);
            QVPMO pmo;
            pmo.Options = QVPMO_SYNCPOINT;
            const std::string number = std::to_string(i);
            std::memcpy(text.data(), number.data(), number.size());
            put(qv.h, o, &md, &pmo, static_cast<QVLONG>(text.size()), text.data(), &cc, &rc);
            EXPECT_EQ(cc, QVCC_OK) << rc;
        }
        const double committed = now();
        commit(qv.h, &cc, &rc);
        EXPECT_EQ(cc, QVCC_OK) << rc;
        qv.close(qv.h, &o, 0, &cc, &rc);
        const bool in = waitUntil([&] { return messages("USERIN") >= gMessages; }, std::chrono::seconds(60 + gMessages));
        const double arrived = now();
        EXPECT_TRUE(in) << "routed on " << messages("USERIN") << " of " << gMessages << "\n" << log();
        if (in) r.c = static_cast<double>(gMessages) / (arrived - committed);

        program.kill(SIGTERM);
        int status = -1;
        EXPECT_TRUE(program.wait(60s, &status) && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(messages("USERIN"), gMessages) << "a message arrived twice";
        std::string none;
        EXPECT_FALSE(qv.take("VR1", &none)) << "a Vexline message was left";
        EXPECT_FALSE(qv.take("DLQ", &none)) << "a message was dead-lettered";
        EXPECT_FALSE(qv.take("TACT", &none)) << "a transfer was left unfinished";
        EXPECT_EQ(messages("QVRCVD1"), 0) << "a local message was left waiting";
        return r;
    }
};

TEST_F(QvAttachBench, Throughput) {
    benchproc::removeRunFolderAtEnd(inst.root());
    ASSERT_EQ(qm->admin("trigger VR1 TRIG QVATTCH").substr(0, 2), "OK");
    std::printf("\nqvattachbench: %ld datagrams of %ld bytes each way\n", gMessages, kTextBytes);
    std::printf("LogLevel   (a) qmgt PUT   (b) local->Vexline   (c) Vexline->local   (b)/(a)   (c)/(a)\n");
    for (int level : {1, 4}) {
        const Rates r = round(level);
        if (HasFailure()) return;
        std::printf("%8d %10.1f/s %16.1f/s %18.1f/s %9.3f %9.3f\n", level, r.a, r.b, r.c, r.b / r.a, r.c / r.a);
        std::fflush(stdout);
    }
    std::printf("checks: every message arrived once each way; nothing left in the receive, transaction or "
                "dead-letter queue\n");
}

}  // namespace

int main(int argc, char** argv) {
    static const char kUsage[] = "usage: qvattachbench [-n messages]\n";
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("%s  starts an instance with a Vexline stand-in manager and moves the datagrams through\n"
                        "  qvattch both ways, against queue management's put rate; see bench/README.md\n",
                        kUsage);
            return 0;
        }
    if (argc == 4 && std::strcmp(argv[1], "--put") == 0) {
        benchproc::endWithTheRun();
        return putter(argv[2], std::atol(argv[3]));
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-n") != 0 || i + 1 == argc)
            benchproc::refuseArguments(kUsage, (std::string("unexpected argument ") + argv[i]).c_str());
        char* end = nullptr;
        gMessages = std::max(2L, std::strtol(argv[++i], &end, 10));
        if (*end != '\0') benchproc::refuseArguments(kUsage, "-n takes a number of messages");
    }
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    const std::string build = self.parent_path().parent_path().string();
    setenv("QRX_PATH", build.c_str(), 0);
    setenv("ZIBOL_TEST_BIN", (build + "/tests").c_str(), 0);
    useTheDisk();
    int gtestArgc = 1;
    testing::InitGoogleTest(&gtestArgc, argv);
    return RUN_ALL_TESTS();
}
