// hostlinkbench: messages per second over the host link between two running
// instances A and B (twoinstances.h), against the PUT rate of queue
// management (qmgtbench's (a) with one process) measured in the same run.
//
//   (a)      queue management's PUT rate: one application process of A
//            putting N messages through queue management (a child of this
//            program in A's environment)
//   (b)      A's sender sends N messages to B, each into B's receive queue,
//            then B's sender sends a status report back for each, which
//            completes the message waiting in A's wait queue: N over the
//            time of both sender runs
//   (b)/(a)
//   a lone message: the time of one sender run for one message, from the
//            sender's start to its end (connect, probe, message, confirmation,
//            disconnect), median and 95th percentile of L runs
//   disk syncs (fsync, fdatasync) and context switches per message of (b),
//            counted by perf over every process of both instances and the
//            senders
//
//   hostlinkbench [-n messages] [-s text bytes] [-l lone runs]   (default 300 of 1024, 41)
//
// Traces are off (trace level 0), as in production. QRX_PATH names the
// installation (default: the folder above this program's).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "benchproc.h"
#include "daemnapi/daemnapi.h"
#include "dmnobjts/osfuncs.h"
#include "hlnkcomn/act.h"
#include "qmanager/qmanager.h"
#include "qmanager/qmgtbuf.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "twoinstances.h"

namespace {

using namespace std::chrono_literals;
using hltcin_test::HostLinkNode;
using zibol::test::Child;

const char* kUsage = "Usage: hostlinkbench [-n messages] [-s text bytes] [-l lone runs]\n";

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "hostlinkbench: %s\n", why.c_str());
    std::exit(1);
}

// Child mode (--put n bytes, in instance A's environment): N PUTs of one
// application through queue management into TXOUT; prints the rate.
int putThroughQmgt(long n, long bytes) {
    if (QRXDOpen() != 0 || QRXDSignon("qmgtclnt") != 0) die("the application cannot sign on");
    QMGTCA ca;
    qmgt_init_ca(ca, "APPL1");
    if (qmgt_attach(&ca) != 0) die("the application cannot attach to queue management");
    auto buf = std::make_unique<QMGTBUF>();
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < n; ++i) {
        std::memset(buf.get(), 0, sizeof(QMGTBUF));
        buf->qmgtca = ca;
        buf->request = QMGT_PUT;
        std::memcpy(buf->queues, "TXOUT", 5);
        std::memset(buf->text, 'M', static_cast<size_t>(bytes));
        buf->length = static_cast<uint16_t>(bytes);
        if (const int32_t rc = qmgt(buf.get()); rc != 0) die("PUT ended with " + std::to_string(rc));
        ca = buf->qmgtca;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    qmgt_detach(QMGT_NULL, &ca);
    std::printf("put %.1f\n", static_cast<double>(n) / seconds);
    return 0;
}

// (a): the PUT rate of one application process of A through queue management.
double qmgtPutRate(const HostLinkNode& a, long n, long bytes) {
    Child put("/proc/self/exe", {"--put", std::to_string(n), std::to_string(bytes)}, a.env());
    int status = -1;
    if (!put.wait(900s, &status) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) die("the PUTs failed: " + put.output());
    const std::string out = put.output();
    const size_t at = out.find("put ");
    if (at == std::string::npos) die("no PUT rate: " + out);
    zibol::test::InstanceScope scope(*a.inst);
    if (std::string why = hltcin_test::clearMessages(); !why.empty()) die(why);
    return std::atof(out.c_str() + at + 4);
}

// Trace level 0 for the node's inbound program and every ASP entry.
void tracesOff(const HostLinkNode& n) {
    zibol::test::InstanceScope scope(*n.inst);
    void* address = nullptr;
    void* handle = nullptr;
    if (OsGetNamedSharedMem((n.inst->prefix() + "/ozwactshm").c_str(), &address, &handle) != 0) die("no ACT of " + n.node);
    auto* act = static_cast<ACT_HEADER*>(address);
    act->tciTraceLevel = 0;
    for (int i = 0; i < act->aspCount; ++i) ozwAspAt(act, i)->traceLevel = 0;
    OsFreeNamedSharedMem(&handle);
}

// The counts of perf over this process and every process below it while it runs.
struct Counts {
    double syncs = 0, switches = 0;
};

class Counter {
public:
    Counter() {
        out_ = std::filesystem::temp_directory_path() / ("hostlinkbench-perf-" + std::to_string(getpid()));
        std::string pids = std::to_string(getpid());
        for (pid_t p : zibol::test::descendants()) pids += "," + std::to_string(p);
        perf_ = Child("/usr/bin/perf", {"stat", "-x,", "-o", out_.string(), "-e",
                                        "context-switches,syscalls:sys_enter_fsync,syscalls:sys_enter_fdatasync", "-p",
                                        pids});
        // perf attaches to each process before it counts; a moment for it.
        std::this_thread::sleep_for(500ms);
    }
    Counts stop() {
        perf_.kill(SIGINT);
        perf_.wait(30s);
        Counts c;
        std::ifstream in(out_);
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string value, unit, event;
            std::getline(fields, value, ',');
            std::getline(fields, unit, ',');
            std::getline(fields, event, ',');
            const double v = std::atof(value.c_str());
            if (event == "context-switches") c.switches += v;
            else if (event.find("sys_enter_f") != std::string::npos) c.syncs += v;
        }
        std::filesystem::remove(out_);
        return c;
    }

private:
    std::filesystem::path out_;
    Child perf_;
};

double secondsOf(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void send(const HostLinkNode& from, const char* asp, const std::string& root) {
    if (const int rc = from.runSender(asp, root + "/bin/hlsend"); rc != 0)
        die(std::string("hlsend ") + asp + " ended with " + std::to_string(rc) + "\n" + from.diagnosis());
}

// The MSGKEY3 of each message waiting in A's wait queue, one a line.
std::vector<std::string> waitingKeys(const HostLinkNode& a) {
    std::vector<std::string> keys;
    std::istringstream in(a.columns("ROUTER", "SPEC_KEY3"));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) keys.push_back(line);
    return keys;
}

}  // namespace

int main(int argc, char** argv) {
    long messages = 300, bytes = 1024, lone = 41;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--put" && i + 2 < argc) return putThroughQmgt(std::atol(argv[i + 1]), std::atol(argv[i + 2]));
        if (a == "-n" && i + 1 < argc) messages = std::atol(argv[++i]);
        else if (a == "-s" && i + 1 < argc) bytes = std::atol(argv[++i]);
        else if (a == "-l" && i + 1 < argc) lone = std::atol(argv[++i]);
        else benchproc::refuseArguments(kUsage, ("unknown option \"" + a + "\"").c_str());
    }
    if (messages < 1 || lone < 1 || bytes < 1 || bytes > 20000)
        benchproc::refuseArguments(kUsage, "messages and lone runs 1 or more, bytes 1 to 20000");
    const std::string root = benchproc::installation();
    setenv("QRX_PATH", root.c_str(), 1);
    setenv("ZIBOL_TEST_BIN", (root + "/tests").c_str(), 1);
    hltcin_test::HostLinkPair pair;
    std::vector<zibol::test::ProcessEntry> programs = {{"hlsend", zibol::test::kSignOnOnly, root + "/bin/hlsend", ""},
                                                       {"hltcin", zibol::test::kSignOnOnly, root + "/bin/hltcin", ""},
                                                       {"qmgtclnt", zibol::test::kSignOnOnly, "", ""}};
    if (std::string why = pair.start(zibol::test::helperPath("actholder"), root + "/lib/libhluxsmpl.so",
                                     root + "/bin/hltcin", programs);
        !why.empty())
        die(why);
    HostLinkNode& a = pair.a;
    HostLinkNode& b = pair.b;
    tracesOff(a);
    tracesOff(b);
    const double putRate = qmgtPutRate(a, messages, bytes);
    const std::string text(static_cast<size_t>(bytes), 'M');

    // (b): the messages to B, then their reports back to A.
    for (long i = 0; i < messages; ++i) a.put("SWIN", text.c_str());
    Counter toB;
    const double there = secondsOf([&] { send(a, "ASPA1", root); });
    const Counts countedThere = toB.stop();
    const std::vector<std::string> keys = waitingKeys(a);
    if (static_cast<long>(keys.size()) != messages) die("not every message waits for its report in A");
    const char* report = "{1:F21BANKBEBBAXXX0000123456}{4:{177:2612190930}{451:0}}";
    for (const std::string& key : keys) b.put("API_IN", "{1:F01BANKBEBBAXXX0000123456}{2:I103BANKDEFFXXXXN}{4:\r\n:20:REF\r\n-}", report, key.c_str(), 2);
    Counter toA;
    const double back = secondsOf([&] { send(b, "ASPB1", root); });
    const Counts countedBack = toA.stop();
    if (!waitingKeys(a).empty()) die("a report did not complete its message in A");
    const double rate = static_cast<double>(messages) / (there + back);

    // A lone message, sender run by sender run.
    std::vector<double> lonely;
    for (long i = 0; i < lone; ++i) {
        a.put("SWIN", text.c_str());
        lonely.push_back(secondsOf([&] { send(a, "ASPA1", root); }) * 1000.0);
    }
    std::sort(lonely.begin(), lonely.end());
    const double median = lonely[lonely.size() / 2];
    const double p95 = lonely[std::min(lonely.size() - 1, static_cast<size_t>(static_cast<double>(lonely.size()) * 0.95))];
    pair.stop();

    const double n = static_cast<double>(messages);
    std::printf("hostlinkbench: %ld messages of %ld bytes, %ld lone runs\n", messages, bytes, lone);
    std::printf("(a)     queue management PUT, one application  %10.0f msgs/s\n", putRate);
    std::printf("(b)     host link A to B, reports back         %10.1f msgs/s  (to B %.2f s, back %.2f s)\n", rate,
                there, back);
    std::printf("(b)/(a)                                        %10.3f\n", rate / putRate);
    std::printf("lone message                                   median %.1f ms, 95th percentile %.1f ms\n", median, p95);
    std::printf("per message (message and its report)           %.1f disk syncs (to B %.1f, back %.1f), %.0f context switches\n",
                (countedThere.syncs + countedBack.syncs) / n, countedThere.syncs / n, countedBack.syncs / n,
                (countedThere.switches + countedBack.switches) / n);
    return 0;
}
