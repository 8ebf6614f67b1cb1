// qrsrvbench: queue requests per second through the host link's outbound queue
// request server against the same requests sent directly with qmgt. In one
// run on one fresh instance of its own (the base processes, both queue request
// servers and an ACT holder), for 1, 4 and 16 requestors at once:
// (a) pairs of GETNEXT and ROUTE on one queue, each requestor a process of its
//     own with an ASP of its own, through the server;
// (b) the same pairs from one process attached to queue management itself.
// Prints the pairs per second of each and the ratio (a)/(b).
//
//   qrsrvbench [-n pairs per run] [-p 1,4,16]
//
// QRX_PATH names the installation (default: the folder above this program's);
// the requestor processes are the test helper hlrequestor of the build tree.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "benchproc.h"
#include "ctltabls/btrecords.h"
#include "hlnkcomn/act.h"
#include "hlnkcomn/hldefs.h"
#include "qmanager/qmgtbuf.h"
#include "qstoredb/qput.h"
#include "qstoredb/qstorecrc.h"
#include "rdx/connection.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::Child;

constexpr const char* kQueue = "API_IN";  // routed on to API_OUT
constexpr int kMaxRequestors = 16;

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "qrsrvbench: %s\n", why.c_str());
    std::exit(1);
}

std::string aspName(int i) { return "BASP" + std::to_string(i); }
std::string requestorName(int i) { return "bnchreq" + std::to_string(i); }

std::string fillDefinitions() {
    if (rdx::connect("QRXCNTRL") != 0) return "no connection to QRXCNTRL";
    for (int i = 0; i < kMaxRequestors; ++i) {
        ACT_ASP_ENTRY e{};
        std::snprintf(e.localAsp, sizeof e.localAsp, "%s", aspName(i).c_str());
        std::snprintf(e.sendQueue[0], sizeof e.sendQueue[0], "%s", kQueue);
        e.autoStart = 1;
        if (int32_t rc = AddASPDef(&e); rc != 0) return "AddASPDef " + std::to_string(rc);
    }
    if (rdx::commitWork() != 0 || rdx::disconnect("QRXCNTRL") != 0) return "commit";
    return "";
}

void putMessages(int n) {
    static unsigned count = 0;
    init_crc();
    if (rdx::connect("QRXQMSGC") != 0) die("no connection to QRXQMSGC");
    auto buf = std::make_unique<QMGTBUF>();
    for (int i = 0; i < n; ++i) {
        *buf = QMGTBUF{};
        std::snprintf(buf->mrn, sizeof buf->mrn, "QRSRVB%010u", ++count);
        std::strcpy(buf->text, "{1:F01BANKBEBBAXXX0000000000}{2:I103BANKDEFFXXXXN}{4:\r\n:20:REF\r\n-}");
        buf->length = static_cast<uint16_t>(std::strlen(buf->text));
        if (q_put("DOMAIN01", kQueue, buf.get()) != 0) die("q_put");
    }
    if (rdx::commitWork() != 0) die("commit of the messages");
    rdx::disconnect("QRXQMSGC");
}

// Sends the command to every worker at once and waits for all answers: the
// seconds from the first send to the last answer, and the sum of the counts.
double phase(std::vector<std::unique_ptr<Child>>& workers, const std::string& command, int tag, long* done) {
    const auto start = std::chrono::steady_clock::now();
    for (auto& w : workers) w->send("#" + std::to_string(tag) + " " + command);
    *done = 0;
    for (auto& w : workers) {
        const std::string head = "#" + std::to_string(tag) + " " + command.substr(0, command.find(' ')) + " ";
        if (!w->waitForOutput(head, 600s)) die("a worker did not answer: " + w->output());
        const std::string out = w->output();
        *done += std::atol(out.c_str() + out.find(head) + head.size());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    long pairs = 2000;
    std::vector<int> counts = {1, 4, 16};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::puts("Usage: qrsrvbench [-n pairs per run] [-p 1,4,16]");
            return 0;
        }
        if (a == "-n" && i + 1 < argc) {
            pairs = std::atol(argv[++i]);
        } else if (a == "-p" && i + 1 < argc) {
            counts.clear();
            std::stringstream in(argv[++i]);
            for (std::string c; std::getline(in, c, ',');) counts.push_back(std::min(kMaxRequestors, std::atoi(c.c_str())));
        } else {
            std::fprintf(stderr, "qrsrvbench: unknown option \"%s\"\nUsage: qrsrvbench [-n pairs] [-p 1,4,16]\n", argv[i]);
            return 2;
        }
    }
    const std::string root = benchproc::installation();
    setenv("QRX_PATH", root.c_str(), 1);
    setenv("ZIBOL_TEST_BIN", (root + "/tests").c_str(), 1);
    zibol::test::Instance inst;
    zibol::test::RunningInstance running(inst);
    zibol::test::RunningOptions o;
    o.hostLinkServers = true;
    o.processes.push_back({"actholder", zibol::test::kSignOnOnly, zibol::test::helperPath("actholder"), ""});
    for (int i = 0; i <= kMaxRequestors; ++i)
        o.processes.push_back({requestorName(i), zibol::test::kSignOnOnly, zibol::test::helperPath("hlrequestor"), ""});
    o.afterFill = fillDefinitions;
    if (std::string why = running.start(o); !why.empty()) die(why);
    Child holder(zibol::test::helperPath("actholder"), {});
    if (!holder.waitForOutput("ACT created", 60s)) die("no ACT: " + holder.output());

    std::printf("%-11s %14s %14s %8s\n", "requestors", "server pairs/s", "direct pairs/s", "ratio");
    int tag = 0;
    for (int n : counts) {
        std::vector<std::unique_ptr<Child>> workers;
        for (int i = 0; i < n; ++i) {
            workers.push_back(std::make_unique<Child>(zibol::test::helperPath("hlrequestor"),
                                                      std::vector<std::string>{requestorName(i)}));
            if (!workers.back()->waitForOutput("signed on", 30s)) die("a requestor did not sign on");
            workers.back()->send("#0 init " + aspName(i));
            workers.back()->send("#0 attach");
            if (!workers.back()->waitForOutput("#0 attach 0", 30s)) die("attach: " + workers.back()->output());
        }
        const long each = pairs / n;
        putMessages(static_cast<int>(each * n));
        long done = 0;
        const double serverSeconds = phase(workers, std::string("loop ") + kQueue + " " + std::to_string(each), ++tag, &done);
        const double serverRate = done / serverSeconds;
        for (auto& w : workers) w->send("#0 detach");
        workers.clear();

        std::vector<std::unique_ptr<Child>> single;
        single.push_back(std::make_unique<Child>(zibol::test::helperPath("hlrequestor"),
                                                 std::vector<std::string>{requestorName(kMaxRequestors)}));
        if (!single.back()->waitForOutput("signed on", 30s)) die("the direct process did not sign on");
        putMessages(static_cast<int>(each * n));
        long directDone = 0;
        const double directSeconds =
            phase(single, std::string("direct ") + kQueue + " " + std::to_string(each * n), ++tag, &directDone);
        const double directRate = directDone / directSeconds;
        std::printf("%-11d %14.0f %14.0f %8.2f\n", n, serverRate, directRate, serverRate / directRate);
        std::fflush(stdout);
    }
    holder.kill(SIGTERM);
    holder.wait(30s);
    running.stop();
    return 0;
}
