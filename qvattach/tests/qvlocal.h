// Shared ground of the attachment's tests in a running instance: the
// attachment's user "qvuser" with the link's local queues (QVSND1 with the
// rule that brings "ZVQWAIT" messages into QVWAIT1, QVSND2 without it, the
// receive queues QVRCVD1 and QVRCVR1), a Vexline queue manager QM1 of the
// test's own, profiles of one link, probe processes with one link set each,
// and plain Vexline calls of the test through the loaded library.
#pragma once

#include <unistd.h>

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
        dir = inst.root() + "/qvlocal";
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        ApiTest::TearDown();
        qm.reset();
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
