// Shared ground of the attachment's tests in a running instance: the
// attachment's user "qvuser" with the link's local queues (QVSND1 with the
// rule that brings "ZVQWAIT" messages into QVWAIT1, QVSND2 without it, the
// receive queues QVRCVD1 and QVRCVR1), a Vexline queue manager QM1 of the
// test's own, profiles of one link, probe processes with one link set each,
// and plain Vexline calls of the test through the loaded library. The tests
// of a file share the running instance (see apirun.h); each has a queue
// manager and a folder of its own, and ends the attachment's processes it
// started before the next begins.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/magic.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../../api/applapi/tests/apirun.h"
#include "qvattach/bzvos.h"
#include "testsupport/vexline.h"
#include "vexline/qv.h"

namespace qvlocal {

using apirun::Api;
using apirun::ApiTest;
using apirun::waitUntil;
using qmgtrun::field;
using namespace std::chrono_literals;

inline std::string f(const std::string& answer, const std::string& key) { return field(" " + answer, key); }

// The instance of these suites (its databases, the PostgreSQL cluster, the
// queue manager's files) lies on a tmpfs where there is one: the tests kill
// processes, never the machine, and what a process's death leaves does not
// depend on the disk's syncs, which took most of the time of the hundreds of
// commits that the suites' transfers make. The request processors of the
// attachment's processes that a test ends or kills see their requester gone
// after 50 ms instead of half a second (QRX_MSGQ_PARTNER_LOOK_MS): each test
// waits for their names to come back before the next attaches. Set before
// the first instance is made, at the program's start.
inline const bool kOnTmpfs = [] {
    struct statfs fs {};
    if (::statfs("/dev/shm", &fs) == 0 && fs.f_type == TMPFS_MAGIC && ::access("/dev/shm", W_OK) == 0)
        ::setenv("TMPDIR", "/dev/shm", 1);
    ::setenv("QRX_MSGQ_PARTNER_LOOK_MS", "50", 1);
    return true;
}();

// The command line of a process, its arguments separated by spaces; empty
// when it has ended (a read of a process that ends meanwhile fails).
inline std::string commandLine(int pid) {
    std::string text;
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    ::close(fd);
    for (char& c : text)
        if (c == '\0') c = ' ';
    return text;
}

// The living attachment programs whose command line names a profile in folder.
inline std::vector<int> programsOf(const std::string& folder) {
    std::vector<int> pids;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string cmd = commandLine(std::stoi(name));
        if (cmd.find("qvattch") != std::string::npos && cmd.find(folder + "/") != std::string::npos &&
            apirun::alive(std::stoi(name)))
            pids.push_back(std::stoi(name));
    }
    return pids;
}

// The process of the attachment whose command line says "-Type 2" and names a
// profile in folder, or 0.
inline int childProcess(const std::string& folder) {
    for (int pid : programsOf(folder))
        if (commandLine(pid).find("-Type 2") != std::string::npos) return pid;
    return 0;
}

// The environment of an attachment program: the test's accounts, the
// catalogues and an event log in folder.
inline std::vector<std::string> programEnv(const std::vector<std::string>& accounts, const std::string& folder) {
    std::vector<std::string> env = accounts;
    env.push_back("ZBLNLS=" + std::string(std::getenv("QRX_PATH")) + "/nls");
    env.push_back("QRX_EVENTLOG_FILE=" + folder + "/events");
    return env;
}

// Plain Vexline calls of the test through the loaded server library.
struct Qv {
    decltype(&QVCONN) conn;
    decltype(&QVOPEN) open;
    decltype(&QVPUT1) put1;
    decltype(&QVGET) get;
    decltype(&QVCLOSE) close;
    decltype(&QVDISC) disc;
    QVHCONN h = QVHC_UNUSABLE;
    Qv() {
        BZVOS::LoadQVLibrary(false);
        conn = reinterpret_cast<decltype(&QVCONN)>(BZVOS::QVEntry("QVCONN"));
        open = reinterpret_cast<decltype(&QVOPEN)>(BZVOS::QVEntry("QVOPEN"));
        put1 = reinterpret_cast<decltype(&QVPUT1)>(BZVOS::QVEntry("QVPUT1"));
        get = reinterpret_cast<decltype(&QVGET)>(BZVOS::QVEntry("QVGET"));
        close = reinterpret_cast<decltype(&QVCLOSE)>(BZVOS::QVEntry("QVCLOSE"));
        disc = reinterpret_cast<decltype(&QVDISC)>(BZVOS::QVEntry("QVDISC"));
        QVLONG cc, rc;
        conn("QM1", &h, &cc, &rc);
    }
    ~Qv() {
        QVLONG cc, rc;
        if (h != QVHC_UNUSABLE) disc(&h, &cc, &rc);
    }
    static QVOD od(const std::string& q) {
        QVOD d;
        memset(d.ObjectName, ' ', 48);
        memcpy(d.ObjectName, q.data(), q.size());
        return d;
    }
    // options: put options beside no syncpoint, e.g. set identity context to keep the identity data.
    QVLONG put(const std::string& q, const std::string& body, QVMD md = QVMD{}, QVLONG options = 0) {
        QVOD d = od(q);
        QVPMO pmo;
        pmo.Options |= options;
        QVLONG cc, rc;
        put1(h, &d, &md, &pmo, static_cast<QVLONG>(body.size()), body.data(), &cc, &rc);
        return rc;
    }
    // Takes the oldest message of q.
    bool take(const std::string& q, std::string* body, QVMD* md = nullptr) {
        QVOD d = od(q);
        QVHOBJ o = 0;
        QVLONG cc, rc;
        open(h, &d, QVOO_INPUT_SHARED, &o, &cc, &rc);
        QVMD local;
        QVMD* m = md ? md : &local;
        *m = QVMD{};
        QVGMO gmo;
        std::string buf(65536, '\0');
        QVLONG n = 0;
        get(h, o, m, &gmo, 65536, buf.data(), &n, &cc, &rc);
        close(h, &o, 0, &rc, &rc);
        if (cc != QVCC_OK) return false;
        *body = buf.substr(0, static_cast<size_t>(n));
        return true;
    }
};

inline const char* const kQvPw = "qvPw1234";

class AttachmentLocalTest : public ApiTest {
protected:
    std::unique_ptr<zibol::test::QueueManager> qm;
    std::string dir;

    void moreOptions(zibol::test::RunningOptions& o) override {
        // The attachment's user, with the link's local queues in his list.
        const std::string r = inst.root();
        std::ofstream(r + "/passwd", std::ios::app) << "qvuser:x:1024:1024::/home/qvuser:/bin/sh\n";
        std::ofstream(r + "/passdb", std::ios::app) << "qvuser:" << kQvPw << ":zibol\n";
        auto base = o.afterFill;
        o.afterFill = [base] {
            if (std::string e = base ? base() : ""; !e.empty()) return e;
            userfix::ControlDb db;
            if (rdx::Connection::open("QRXCNTRL", &db.db) != 0) return std::string("QRXCNTRL");
            userfix::User u{.id = "qvuser", .rights = {101}, .password = kQvPw};
            for (const char* q : {"QVSND1", "QVSND2", "QVWAIT1", "QVRCVD1", "QVRCVR1"}) u.queues.push_back({101, q});
            db.add(u);
            db.db.commit();
            db.close();
            return std::string();
        };
    }
    void SetUp() override {
        ApiTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        qm = std::make_unique<zibol::test::QueueManager>(
            "QM1", std::vector<std::string>{"define local REF", "define local TRIG", "define local TACT",
                                            "define local DLQ", "define local VR1", "define local VS1", "dlq DLQ"});
        // The logs, events and profiles of a test stay apart from those of
        // the tests before, whose last log records may still come in.
        dir = inst.root() + "/qvlocal" + std::to_string(shared.tests);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        ApiTest::TearDown();
        endPrograms();
        namesGivenBack();
        qm.reset();
    }
    // Ends the attachment programs of the test's profiles that still run: the
    // child of a parent that was killed runs on by itself.
    void endPrograms() {
        if (dir.empty()) return;
        std::vector<int> left, killed;
        EXPECT_TRUE(waitUntil([&] {
            left = programsOf(dir);
            for (int pid : left) ::kill(pid, SIGKILL);
            killed.insert(killed.end(), left.begin(), left.end());
            return left.empty();
        }, 30s)) << left.size() << " attachment programs do not end";
        // Those that came to this process as their subreaper are reaped.
        for (int pid : killed) waitpid(pid, nullptr, WNOHANG);
    }
    // The next test attaches under the same names: queue management gives
    // them back once it has seen the processes that held them end.
    void namesGivenBack() {
        if (!queue) return;
        for (const char* name : {"ZBLQV", "QVZBLQV"}) {
            std::string entry;
            EXPECT_TRUE(waitUntil([&] {
                entry = queue->run(std::string("entry ") + name);
                return f(entry, "rc") != "0" || f(entry, "state") == std::to_string(QMGT_PIPE_PAUSED);
            }, 60s)) << name << " stays attached: " << entry;
        }
    }
    // A profile of one link on the instance's queues.
    std::string profile(const std::string& sendQueues, const std::string& name = "P") {
        const std::string path = dir + "/" + name + ".ATN";
        std::ofstream(path) << "[ZVQATTACHMENT]\nZBLUser=qvuser\nZBLPwd=" << kQvPw
                            << "\nQVQMgrName=QM1\nQVRefQName=REF\nQVTrigQName=TRIG\nQVTActQName=TACT\n"
                               "ScanInterval=30\nLogLevel=4\nZBLName=ZBLQV\nZVQName=ZVQ\nLogDir="
                            << dir << "\n[L1]\n" << sendQueues
                            << "ZVRcvQName=QVRCVD1,1\nZVRcvQName=QVRCVR1,2\nZVWaitQName=QVWAIT1\nQVSendQName=VS1\n"
                               "QVRcvQName=VR1\nRmtUser=R1\nConvExitName=CNV\n";
        return path;
    }
    Api* probe(const std::vector<std::string>& more = {}) {
        std::vector<std::string> env = accountEnv;
        env.insert(env.end(), more.begin(), more.end());
        env.push_back("ZBLNLS=" + std::string(std::getenv("QRX_PATH")) + "/nls");
        env.push_back("QRX_EVENTLOG_FILE=" + dir + "/events");
        apis.push_back(std::make_unique<Api>("qvlinkprobe", env));
        EXPECT_GT(apis.back()->pid(), 0) << apis.back()->child().output();
        return apis.back().get();
    }
    std::string log(const std::string& name = "P") { return apirun::slurp(dir + "/" + name + ".LOG"); }
    // The log once it holds text: the last records of a process that ended
    // reach the file through the log server after the process is gone.
    std::string logWith(const std::string& text, const std::string& name = "P") {
        waitUntil([&] { return log(name).find(text) != std::string::npos; }, 20s);
        return log(name);
    }
    static bool logged(const std::string& log, int number) {
        return log.find("=" + std::to_string(number) + ">") != std::string::npos;
    }
    // A local message of network 4 put into a queue by the plain client: its reference number.
    std::string putLocal(const std::string& queueName, const std::string& text, const std::string& msgok = "",
                         const std::string& mrn = "") {
        queue->run("req T1 9");
        queue->run("set queues " + queueName);
        queue->run("set text " + text);
        if (!msgok.empty()) queue->run("set ok " + msgok);
        if (!mrn.empty()) queue->run("set mrn " + mrn);
        queue->run("num netw 4");
        std::string reply = queue->run("send");
        EXPECT_EQ(field(reply, "rc"), "0") << reply;
        return field(reply, "mrn");
    }
};

}  // namespace qvlocal
