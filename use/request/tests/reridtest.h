// Shared ground of the tests that need a running instance: the daemon of a
// private instance whose configuration knows the RERID Avod processes and their
// objects, and test processes (helpers/rerid_peer) driven step by step.
#pragma once

#include <cstdlib>
#include <string>

#include "testsupport/daemontest.h"
#include "daemnapi/daemnapi.h"
#include "osfacet/kernelobj.h"

namespace reridtest {

using namespace std::chrono_literals;

// The objects of the RERID Avod processes, as the sample configuration names them.
inline const char* kIpc =
    "  QUEUE[\"GPA_CMD_PIPE,gpacmdpipe\"] QUEUE[\"GPA_RET_PIPE,gparetpipe\"]\n"
    "  QUEUE[\"GPA_OSI_CMD_PIPE,gpaosicmdpipe\"] QUEUE[\"GPA_OSI_MSG_PIPE,gpaosimsgpipe\"]\n"
    "  QUEUE[\"AEVC_OSI_CMD_PIPE,aevcosicmdpipe\"] QUEUE[\"AEVC_OSI_MSG_PIPE,aevcosimsgpipe\"]\n"
    "  RESSEM[\"QRXGPA_GPA_OSI_C_SEM,qrxgpagpaosicsem\"] RESSEM[\"QRXGPA_GPA_OSI_M_SEM,qrxgpagpaosimsem\"]\n"
    "  RESSEM[\"QRXGPA_AEVC_OSI_C_SEM,qrxgpaaevcosicsem\"] RESSEM[\"QRXGPA_AEVC_OSI_M_SEM,qrxgpaaevcosimsem\"]\n"
    "  RESSEM[\"QRXGPA_MSGLOG_SEM,qrxgpamsglogsem\"]\n"
    "  SHAREDMEM[\"GPA_SEG_LTT,gpasegltt\"] SHAREDMEM[\"GPA_SEG_MSG,gpasegmsg\"]\n"
    "  SHAREDMEM[\"FJKNLNKX,fjknlnkx\"]";

// One step's outcome line of a peer.
struct Outcome {
    bool done = false;
    int rc = -1;
    std::string detail;
};

class Peer {
public:
    Peer() = default;
    // A rerid_peer signed on under name.
    explicit Peer(const std::string& name) : Peer(of(zibol::test::helperPath("rerid_peer"), {name})) {}
    // Another helper program of the same step protocol.
    static Peer of(const std::string& program, const std::vector<std::string>& args) {
        Peer p;
        p.child_ = zibol::test::Child(program, args);
        p.ok_ = p.child_.waitForOutput("signed on\n", 20s);
        return p;
    }
    Peer(Peer&&) = default;
    Peer& operator=(Peer&&) = default;
    bool ok() const { return ok_; }
    Outcome step(const std::string& line, std::chrono::milliseconds timeout = 20s) {
        std::string word = line.substr(0, line.find(' '));
        const std::string mark = "R " + word + " rc=";
        const size_t seen = zibol::test::count(child_.output(), mark);
        child_.send(line);
        Outcome o;
        if (!zibol::test::waitUntil([&] { return zibol::test::count(child_.output(), mark) > seen; }, timeout))
            return o;
        const std::string out = child_.output();
        size_t at = 0;
        for (size_t i = 0; i <= seen; ++i) at = out.find(mark, i == 0 ? 0 : at + 1);
        const size_t end = out.find('\n', at);
        const std::string rest = out.substr(at + mark.size(), end - at - mark.size());
        o.done = true;
        o.rc = std::atoi(rest.c_str());
        const size_t space = rest.find(' ');
        o.detail = space == std::string::npos ? "" : rest.substr(space + 1);
        return o;
    }
    void send(const std::string& line) { child_.send(line); }
    zibol::test::Child& child() { return child_; }

private:
    zibol::test::Child child_;
    bool ok_ = false;
};

// A segment mapped by the test to look into it, unmapped again at its end.
struct Looked : QRXOSNamedSharedMemory {
    ~Looked() override { close(); }
};

class ReridTest : public zibol::test::DaemonTest {
protected:
    void SetUp() override {
        DaemonTest::SetUp();
        zibol::test::Settings s;
        s.extraIpc = kIpc;
        std::vector<zibol::test::Proc> procs;
        for (const char* name : {"slinkgpa", "slengine", "slinkop", "gpapeer"})
            procs.push_back({name, zibol::test::kSignOnOnly, "", ""});
        writeConfig(procs, s);
        startDaemon();
        // Processes sign on only to a started system.
        op = client();
        ASSERT_EQ(op.step("start", 60s).rc, 0) << daemonLog();
    }
    zibol::test::Client op;
    // The object name of an alias of the configuration.
    std::string objectName(const std::string& base) const { return inst.prefix() + "/" + base; }
    std::string diag() const { return zibol::test::slurp(inst.logDir() + "/Logs/Base/qrxdiag.log"); }
    // Whether the daemon lists a running process of that name.
    bool listed(const std::string& name) { return op.step("query 1 " + name).num > 0; }
    // Maps the segment of the object name base in the test process, which
    // only looks (it never signs on: its liveness mark predates the
    // instance, so the daemon would not answer it).
    void* look(const std::string& base, QRXOSNamedSharedMemory& shm) {
        return shm.open(objectName(base).c_str());
    }
};

}  // namespace reridtest
