// Two running instances of the host link on this machine, A (node NODEA) and
// B (node NODEB), each with its own name prefix, folders, databases, daemon,
// queue request servers, ACT holder and TCP dispatcher on a port of
// 127.0.0.1, each node naming the other as its partner:
//   A: ASPA1 sends from SWIN to ASPB1 (net format, EBCDIC); its messages
//      wait for their reports in ROUTER (where the routing of SWIN puts
//      them; routed on to REPAIR); it receives into TXIN. ASPA2 sends from
//      API_IN to ASPB2 as queue buffers.
//   B: ASPB1 receives into TXIN (routed into TXOUT, a copy into the control
//      queue ZLIN) and sends from API_IN back to ASPA1 (user exit flag 1: a
//      status report in place of a message); ASPB2 receives into TXIN.
// The dispatchers start hltcin with "nosec" (the partner is on 127.0.0.1).
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hlnkcomn/act.h"
#include "hlnkcomn/hldefs.h"
#include "loglibry/zaru.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "tcpsetup.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/loopback.h"
#include "testsupport/running.h"

namespace hltcin_test {

using zibol::test::slurp;

inline void setField(char* field, size_t width, const char* value) {
    std::memset(field, 0, width);
    std::strncpy(field, value, width - 1);
}

// One instance of the pair.
struct HostLinkNode {
    std::string node, partner;  // "NODEA", "NODEB"
    int port = 0, partnerPort = 0;
    // A third node NODEC, when its port is set: on B a partner at 127.0.0.1
    // and that port, on A one whose own port is closed and that is reached
    // through the gateway NODEB (A's ASPA3 sends from QVSND2 to ASPC1 there).
    int nodeCPort = 0;
    // The host link daemon hldmon (its path) holds the ACT in place of the
    // ACT holder, started with its trace and a time base of 20 ms a second.
    std::string hostLinkDaemon{};
    // Definitions of a suite of its own, written behind the pair's in the
    // instance's scope: empty, or what failed.
    std::function<std::string()> moreDefinitions{};
    std::unique_ptr<zibol::test::Instance> inst{};
    std::unique_ptr<zibol::test::RunningInstance> running{};
    zibol::test::Child holder{}, dispatcher{};

    std::string root() const { return inst->root(); }
    std::string ipc() const { return inst->ipcDir(); }
    std::string traceDir() const { return inst->root() + "/hltrace"; }
    std::string events() const { return slurp(inst->root() + "/events"); }
    // What hldmon traced (its generations hldmon.NNN, in one text).
    std::string daemonTrace() const {
        std::string all;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(inst->logDir() + "/traces/ZBLLink", ec))
            if (e.path().filename().string().rfind("hldmon.", 0) == 0) all += slurp(e.path());
        return all;
    }
    std::string diagnosis() const { return running->diagnosis(); }
    // Every trace file of the conversations of this instance, in one text.
    std::string traces() const {
        std::string all;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(traceDir(), ec))
            all += "==== " + e.path().filename().string() + "\n" + slurp(e.path());
        return all;
    }
    void clearTraces() const {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(traceDir(), ec)) std::filesystem::remove(e.path(), ec);
    }
    std::vector<std::string> env() const { return inst->environment(); }

    // Puts a message into a queue of this instance (see putMessage).
    std::string put(const char* queue, const char* text, const char* ack = "", const char* key3 = "", int16_t netw = 0) {
        zibol::test::InstanceScope scope(*inst);
        return putMessage(queue, text, ack, key3, netw, node == "NODEA" ? "TCPSENDA" : "TCPSENDB");
    }
    std::string columns(const char* queue, const std::string& cols) const {
        zibol::test::InstanceScope scope(*inst);
        return columnsIn(queue, cols);
    }
    // The number of messages in all queues of this instance.
    int messageCount() const {
        zibol::test::InstanceScope scope(*inst);
        int32_t n = -1;
        if (rdx::connect("QRXQMSGC") != 0) return -1;
        {
            rdx::Statement st("SELECT COUNT(*) FROM QRXQTAB1");
            if (st.selectRow() != 0 || st.column(1, &n) != 0) n = -1;
        }
        rdx::disconnect("QRXQMSGC");
        return n;
    }
    // The host link's user log of this instance (see hltcin_test::userLog).
    std::string userLog() const {
        zibol::test::InstanceScope scope(*inst);
        return hltcin_test::userLog();
    }
    // A control record (".cts", ".ctr") of this instance, or zeros.
    template <typename Rec>
    Rec record(const std::string& file) const {
        Rec rec{};
        for (const auto& e : std::filesystem::recursive_directory_iterator(inst->root()))
            if (e.path().filename() == file) {
                const std::string bytes = slurp(e.path());
                if (bytes.size() == sizeof rec) std::memcpy(&rec, bytes.data(), sizeof rec);
            }
        return rec;
    }
    // Runs the sender of an ASP of this instance to its end: its exit code, or -1.
    int runSender(const char* asp, const std::string& sender) const {
        zibol::test::Child c(sender, {asp, ipc()}, env());
        int status = 0;
        if (!c.wait(std::chrono::seconds(60), &status)) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// The definitions of one node of the pair (run inside its instance's scope).
inline std::string fillPairDefinitions(const HostLinkNode& n) {
    const bool a = n.node == "NODEA";
#define PAIR_SET(field, value) setField(field, sizeof field, value)
    if (rdx::connect("QRXCNTRL") != 0) return "no connection to QRXCNTRL";
    s_localdef local{};
    PAIR_SET(local.nodeName, n.node.c_str());
    if (int32_t rc = PutLocalDef(&local); rc != 0) return "PutLocalDef " + std::to_string(rc);
    PAIR_SET(local.msgAccessList, "#");
    std::snprintf(local.traceDirectory, sizeof local.traceDirectory, "%s/", n.traceDir().c_str());
    local.tciTraceLevel = 5;
    if (int32_t rc = SaveInboundTrace(&local); rc != 0) return "SaveInboundTrace " + std::to_string(rc);
    ACT_ISC_ENTRY partner{};
    PAIR_SET(partner.partnerNode, n.partner.c_str());
    PAIR_SET(partner.hostName, "127.0.0.1");
    partner.msgPort = static_cast<uint16_t>(n.partnerPort);
    // The conversation security of the probes: the test's account "zibol"
    // (hltcin under "nosec" does not check its password).
    PAIR_SET(partner.csi[0].userId, "zibol");
    std::memcpy(partner.csi[0].password, "testpw", 6);
    if (int32_t rc = AddNodeDef(&partner); rc != 0) return "AddNodeDef " + std::to_string(rc);
    if (n.nodeCPort != 0) {
        ACT_ISC_ENTRY c{};
        PAIR_SET(c.partnerNode, "NODEC");
        PAIR_SET(c.hostName, "127.0.0.1");
        c.msgPort = static_cast<uint16_t>(n.nodeCPort);
        if (a) PAIR_SET(c.gatewayNode, "NODEB");
        PAIR_SET(c.csi[0].userId, "zibol");
        std::memcpy(c.csi[0].password, "testpw", 6);
        if (int32_t rc = AddNodeDef(&c); rc != 0) return "AddNodeDef NODEC " + std::to_string(rc);
    }
    auto asp = [&](const char* name, const char* send, const char* wait, const char* receive, const char* partnerAsp,
                   const char* alarm, unsigned char format, unsigned char encoding, unsigned char exitFlag) {
        ACT_ASP_ENTRY e{};
        PAIR_SET(e.localAsp, name);
        PAIR_SET(e.sendQueue[0], send);
        PAIR_SET(e.ackWaitQueue, wait);
        PAIR_SET(e.receiveQueue, receive);
        PAIR_SET(e.partnerAsp, partnerAsp);
        PAIR_SET(e.partnerNode, n.partner.c_str());
        PAIR_SET(e.alarmName, alarm);
        e.prefConnection = 2;
        e.autoStart = 1;
        e.transferFormat = format;
        e.textEncoding = encoding;
        e.userExitFlag1 = exitFlag;
        e.traceLevel = 5;
        return AddASPDef(&e);
    };
    int32_t rc = a ? asp("ASPA1", "SWIN", "ROUTER", "TXIN", "ASPB1", "ZLALARM1", 'N', 'E', 0)
                   : asp("ASPB1", "API_IN", "", "TXIN", "ASPA1", "ZLALARMB", 'N', 'A', 1);
    if (rc == 0)
        rc = a ? asp("ASPA2", "API_IN", "", "", "ASPB2", "ZLALARM2", 'Q', 'A', 0)
               : asp("ASPB2", "", "", "TXIN", "ASPA2", "", 'Q', 'A', 0);
    if (rc == 0 && a && n.nodeCPort != 0) {
        rc = asp("ASPA3", "QVSND2", "", "", "ASPC1", "ZLALARM3", 'N', 'E', 0);
        ACT_ASP_ENTRY e{};
        PAIR_SET(e.localAsp, "ASPA3");
        if (rc == 0 && (rc = GetASPDef(&e)) == 0) {
            PAIR_SET(e.partnerNode, "NODEC");
            rc = UpdateASPDef(&e);
        }
    }
    if (rc != 0) return "AddASPDef " + std::to_string(rc);
#undef PAIR_SET
    if (rdx::commitWork() != 0) return "commit of the definitions";
    rdx::disconnect("QRXCNTRL");
    if (rdx::connect("QRXCNTRL") != 0) return "no connection to QRXCNTRL";
    std::string routes = addRoutes();
    if (routes.empty() && rdx::commitWork() != 0) routes = "commit of the routes";
    rdx::disconnect("QRXCNTRL");
    return routes;
}

// Starts one node: its instance with the host link's servers and the
// programs' PROCESS entries, the ACT holder (three trace generations of
// the inbound program) and the dispatcher. Empty, or what failed.
inline std::string startNode(HostLinkNode& n, const std::string& actholder, const std::string& uxsample,
                             const std::vector<zibol::test::ProcessEntry>& programs) {
    n.inst = std::make_unique<zibol::test::Instance>(zibol::test::Instance::Environment::List);
    std::filesystem::copy_file(uxsample, n.inst->dataDir() + "/libhluxsmpl.so",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::create_directories(n.traceDir());
    n.running = std::make_unique<zibol::test::RunningInstance>(*n.inst);
    zibol::test::RunningOptions o;
    o.hostLinkServers = true;
    o.processes = programs;
    o.processes.push_back({"actholder", zibol::test::kSignOnOnly, actholder, ""});
    o.afterFill = [&n] {
        std::string why = fillPairDefinitions(n);
        return why.empty() && n.moreDefinitions ? n.moreDefinitions() : why;
    };
    if (std::string why = n.running->start(o); !why.empty()) return n.node + ": " + why;
    if (!n.hostLinkDaemon.empty()) {
        std::vector<std::string> env = n.env();
        env.push_back("HLDMON_SECOND_MS=20");
        n.holder = zibol::test::Child(n.hostLinkDaemon, {"trace"}, env);
        const bool up = zibol::test::waitUntil(
            [&n] { return n.daemonTrace().find("successfully initialized") != std::string::npos; },
            std::chrono::seconds(60));
        return up ? "" : n.node + ": " + n.daemonTrace() + n.holder.output();
    }
    n.holder = zibol::test::Child(actholder, {"-w3"}, n.env());
    if (!n.holder.waitForOutput("ACT created", std::chrono::seconds(60))) return n.node + ": " + n.holder.output();
    return "";
}

inline std::string startDispatcherOf(HostLinkNode& n, const std::string& hltcin) {
    n.dispatcher = startDispatcher(n.root(), n.port, hltcin, " nosec", n.env());
    if (!n.dispatcher.waitForOutput("Binding & listening to port " + std::to_string(n.port), std::chrono::seconds(10)))
        return n.node + ": " + n.dispatcher.output();
    return "";
}

// The pair: A and B started one after the other (their settings are lists, so
// that neither is this process's own).
struct HostLinkPair {
    HostLinkNode a{"NODEA", "NODEB"}, b{"NODEB", "NODEA"};

    // nodeC: the port of a partner NODEC for B (0: none).
    std::string start(const std::string& actholder, const std::string& uxsample, const std::string& hltcin,
                      const std::vector<zibol::test::ProcessEntry>& programs, int nodeC = 0) {
        a.port = zibol::test::freePort();
        do b.port = zibol::test::freePort();
        while (b.port == a.port);
        a.partnerPort = b.port;
        b.partnerPort = a.port;
        if (nodeC != 0) {
            b.nodeCPort = nodeC;
            // Nothing listens there.
            do a.nodeCPort = zibol::test::freePort();
            while (a.nodeCPort == a.port || a.nodeCPort == b.port || a.nodeCPort == nodeC);
        }
        for (HostLinkNode* n : {&a, &b})
            if (std::string why = startNode(*n, actholder, uxsample, programs); !why.empty()) return why;
        for (HostLinkNode* n : {&a, &b})
            if (std::string why = startDispatcherOf(*n, hltcin); !why.empty()) return why;
        return "";
    }
    // Stops both: the dispatchers and their conversations, the ACT holders,
    // then the instances (each instance's end kills what is left below this
    // process, so both stop before either goes).
    void stop() {
        using namespace std::chrono_literals;
        for (HostLinkNode* n : {&a, &b})
            if (n->dispatcher.started()) {
                n->dispatcher.kill(SIGTERM);
                n->dispatcher.wait(10s);
            }
        zibol::test::waitUntil([] { return zibol::test::RunningInstance::pidsOf("hltcin").empty(); }, 20s);
        for (HostLinkNode* n : {&a, &b})
            if (n->holder.started()) {
                n->holder.kill(SIGTERM);
                n->holder.wait(30s);
            }
        // Both systems stop at once (the stop only starts programs with the
        // instance's own environment; nothing here changes this process's).
        std::thread other([this] {
            if (a.running) a.running->stop();
        });
        if (b.running) b.running->stop();
        other.join();
        for (HostLinkNode* n : {&a, &b}) n->running.reset();
        for (HostLinkNode* n : {&a, &b}) n->inst.reset();
    }
};

}  // namespace hltcin_test
