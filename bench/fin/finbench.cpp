// finbench: the FIN message path against queue management's put rate, in one
// run on one fresh instance (the daemon, queue management, the ZOV database,
// the alarm command server with an alarm on the send queue as its arrival
// event, slinkgpa with the real slengine, the X.25 stand-in capturing every
// XOT segment, and the simulated network acknowledging each input message at
// once):
// (a) qmgt PUT of N new 1 KB messages into a queue without routing, one
//     process (the PUT phase of qmgtbench with one process);
// (b) N FIN messages of about 1 KB put at once into the open LT's send queue,
//     each taken from its put to the stand-in's write of its last Data packet
//     onto the XOT connection (the capture's time stamps): messages per second
//     from the first put to the last write, the median and 95th percentile
//     latency;
// (c) 100 FIN messages put one every 100 ms into the idle open LT: the median
//     and 95th percentile latency, and the idle waits of the message process
//     per message (counted in its trace, which is on for this mode only).
// Prints the rates, the ratio (b)/(a) and the latencies, the disk syncs
// (fsync, fdatasync) and context switches per message of the instance's
// processes in (b) and (c) (perf stat on every process of the instance but
// the putting one and its request processor), and stops with an error unless
// every message went out once, was acknowledged once and was routed on once.
//
//   finbench [-n messages]      (default 200)
//
// QRX_PATH names the installation (default: the folder above this program's);
// the helper programs are those of the build's tests folder.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "../../slink/operation/slinkgpa/tests/gpanetwork.h"
#include "benchrun.h"
#include "daemnapi/daemnapi.h"
#include "qmanager/qmanager.h"

namespace {

using namespace gpatest;

long gMessages = 200;
constexpr long kTextBytes = 1024;
constexpr long kPaced = 100;
constexpr long kPaceMs = 100;
// How often the benchmark looks at a queue's count while it waits: a STATUS
// request every millisecond would load the store beside the measured path.
constexpr std::chrono::milliseconds kCountLook{50};

double now() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The reference of message i of a mode ("FB" at once, "FP" paced) in block 4.
std::string reference(const std::string& mode, long i) {
    char text[32];
    std::snprintf(text, sizeof text, ":20:%s%06ld", mode.c_str(), i);
    return text;
}

// A FIN input message of about 1 KB: header, field 20 with the reference,
// and narrative lines.
std::string finText(const std::string& mode, long i) {
    std::string t = "{1:F01BANKDEFFAXXX0000000000}{2:I103BANKUS33XXXXN}{4:\r\n" + reference(mode, i) +
                    "\r\n:32A:261217EUR500,00\r\n";
    while (t.size() < kTextBytes - 40) t += ":70:BENCHMARK NARRATIVE TEXT 0123456789\r\n";
    return t + "-}";
}

// The outgoing NSDUs of the capture: each with the time of its last Data
// packet (M-bit clear) and its bytes.
struct Nsdu {
    double at;
    std::string bytes;
};

std::vector<Nsdu> outgoing(const std::string& pcap) {
    std::vector<Nsdu> all;
    std::string part;
    size_t at = 24;
    while (at + 16 <= pcap.size()) {
        uint32_t rec[4];
        std::memcpy(rec, pcap.data() + at, sizeof rec);
        const size_t length = rec[2];
        if (at + 16 + length > pcap.size()) break;
        const unsigned char* f = reinterpret_cast<const unsigned char*>(pcap.data() + at + 16);
        at += 16 + length;
        // Ethernet, IPv4, TCP (20 bytes each but the first), XOT, X.25.
        if (length < 14 + 20 + 20 + 4 + 3 || f[26] != 127 || f[29] != 1) continue;  // from the adapter
        const unsigned char* x = f + 58;
        const size_t n = length - 58;
        if ((x[2] & 1) != 0) continue;  // not a Data packet
        part.append(reinterpret_cast<const char*>(x + 3), n - 3);
        if (x[2] & 0x10) continue;      // more to come
        all.push_back({rec[0] + rec[1] / 1e6, part});
        part.clear();
    }
    return all;
}

// The putting process: signs on, attaches and puts count messages into
// queue (kind "plain": 1 KB of letters; "FB", "FP": FIN input messages of
// that mode), one every paceMs (0: at once), writing "T <i> <time>" before
// each put and "DONE <seconds>" at the end.
int putter(const std::string& queue, const std::string& kind, long count, long paceMs) {
    if (QRXDOpen() != 0 || QRXDSignon("finbench") != 0) {
        std::printf("FAILED sign-on\n");
        return 2;
    }
    QMGTCA ca;
    // A requester of its own per run: the name of the last one may still be
    // held while its request processor ends.
    qmgt_init_ca(ca, ("FB" + kind + queue).substr(0, 8).c_str());
    if (qmgt_attach(&ca) != 0) {
        std::printf("FAILED attach\n");
        return 2;
    }
    auto buf = std::make_unique<QMGTBUF>();
    std::string plain(kTextBytes, ' ');
    for (long k = 0; k < kTextBytes; ++k) plain[k] = static_cast<char>('A' + k % 26);
    const double start = now();
    for (long i = 0; i < count; ++i) {
        if (paceMs > 0) {
            const timespec at{static_cast<time_t>(start + i * paceMs / 1000.0),
                              static_cast<long>(std::fmod(start + i * paceMs / 1000.0, 1.0) * 1e9)};
            clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr);
        }
        const std::string text = kind == "plain" ? plain : finText(kind, i);
        std::memset(buf.get(), 0, sizeof *buf);
        buf->qmgtca = ca;
        buf->request = QMGT_PUT;
        std::memcpy(buf->queues, queue.data(), queue.size());
        buf->length = static_cast<uint16_t>(text.size());
        std::memcpy(buf->text, text.data(), text.size());
        std::printf("T %ld %.6f\n", i, now());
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

// The idle waits in the message process's trace: entries of the label "idle
// wait" (an entry: its 12-byte head with the sequence number at offset 4,
// then length-prefixed items: the 16-byte component head, the label, the
// text). Counted by sequence number, so a file read again and again counts
// each once; read often enough, the ring never overtakes the count.
struct WaitCount {
    int32_t last = 0;
    long waits = 0, timeouts = 0;

    void read(const std::string& path) {
        const std::string t = slurp(path);
        const std::string label = "idle wait";
        int32_t highest = last;
        for (size_t at = t.find(label); at != std::string::npos; at = t.find(label, at + 1)) {
            int32_t length = 0, seq = 0, text = 0;
            if (at < 36 || at + label.size() + 4 > t.size()) continue;
            std::memcpy(&length, t.data() + at - 4, 4);
            std::memcpy(&seq, t.data() + at - 32, 4);
            std::memcpy(&text, t.data() + at + label.size(), 4);
            if (length != static_cast<int32_t>(label.size()) || seq <= last) continue;
            highest = std::max(highest, seq);
            ++waits;
            if (t.compare(at + label.size() + 4, 8, "time-out") == 0) ++timeouts;
        }
        last = highest;
    }
};

// The disk syncs and context switches of a set of processes while it runs:
// perf stat on their tracepoints (all threads of each, as they are when it
// starts). Without perf it counts nothing and says so.
class SyncCount {
public:
    void start(const std::vector<int>& pids, const std::string& out) {
        out_ = out;
        std::string list;
        for (int pid : pids) list += (list.empty() ? "" : ",") + std::to_string(pid);
        pid_ = fork();
        if (pid_ == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execlp("perf", "perf", "stat", "--no-inherit", "--per-thread", "-x", ",", "-o", out_.c_str(), "-e",
                   "syscalls:sys_enter_fsync,syscalls:sys_enter_fdatasync,context-switches", "-p", list.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        // perf has attached once its output file holds its first line.
        waitUntil([&] { return !slurp(out_).empty() || waitpid(pid_, nullptr, WNOHANG) == pid_; }, 10s);
    }
    // Stops the count: false when perf did not run.
    bool stop() {
        if (pid_ <= 0) return false;
        ::kill(pid_, SIGINT);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        std::istringstream lines(slurp(out_));
        bool any = false;
        // Per thread: "<program>-<tid>,<value>,,<event>,...".
        for (std::string l; std::getline(lines, l);) {
            const size_t comma = l.find(',');
            if (comma == std::string::npos) continue;
            const std::string thread = l.substr(0, comma);
            const std::string program = thread.substr(0, thread.rfind('-'));
            const long value = std::atol(l.c_str() + comma + 1);
            if (l.find("sys_enter_fsync") != std::string::npos || l.find("sys_enter_fdatasync") != std::string::npos) {
                syncs += value;
                syncsOf[program] += value;
                any = true;
            } else if (l.find("context-switches") != std::string::npos) {
                switches += value;
            }
        }
        return any;
    }
    // The programs that synced, with their syncs per message.
    std::string byProgram(long messages) const {
        std::string out;
        char part[64];
        for (const auto& [program, n] : syncsOf)
            if (n > 0) {
                std::snprintf(part, sizeof part, " %s %.2f", program.c_str(), static_cast<double>(n) / messages);
                out += part;
            }
        return out;
    }
    long syncs = 0, switches = 0;
    std::map<std::string, long> syncsOf;

private:
    pid_t pid_ = -1;
    std::string out_;
};

class FinBench : public GpaNetwork {
protected:
    FinBench() {
        signOnNames.push_back("finbench");
        sendQueueAlarm = true;
    }

    // Runs the putting process to its end, calling meanwhile now and then:
    // its output.
    std::string putAll(const std::string& queue, const std::string& kind, long count, long paceMs = 0,
                       const std::function<void()>& meanwhile = {}) {
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        Child p(self, {"--put", queue, kind, std::to_string(count), std::to_string(paceMs)});
        waitUntil([&] {
            if (meanwhile) meanwhile();
            const std::string o = p.output();
            return o.find("DONE ") != std::string::npos || o.find("FAILED") != std::string::npos;
        }, std::chrono::seconds(60 + count + count * paceMs / 1000));
        return p.output();
    }
    // Every process of the running instance (the putting process and its
    // request processor start later).
    std::vector<int> instancePids() {
        std::vector<int> pids;
        for (const auto& [pid, program] : zibol::test::RunningInstance::processes())
            if (program != "finbench") pids.push_back(pid);
        return pids;
    }
    long messagesIn(const char* queue) {
        return std::atol(qmgtrun::field(client.request("T1", QMGT_STATUS, {{"queues", queue}}), "count").c_str());
    }
    // The put times of the putter's output.
    static std::vector<double> putTimes(const std::string& output) {
        std::vector<double> at;
        std::istringstream lines(output);
        for (std::string l; std::getline(lines, l);) {
            long i = 0;
            double t = 0;
            if (std::sscanf(l.c_str(), "T %ld %lf", &i, &t) == 2) at.push_back(t);
        }
        return at;
    }
    // Each message of the mode found once in the capture: its latency from
    // its put to the last Data packet of its NSDU, sorted; last: the latest
    // of those writes.
    std::vector<double> latencies(const std::string& mode, const std::vector<double>& putAt, double* last) {
        const std::vector<Nsdu> sent = outgoing(slurp(inst.root() + "/x25.pcap"));
        std::vector<double> latency;
        *last = 0;
        for (size_t i = 0; i < putAt.size(); ++i) {
            std::string ref = reference(mode, static_cast<long>(i));
            mematoe(ref.data(), ref.data(), ref.size());
            long found = 0;
            for (const Nsdu& n : sent)
                if (n.bytes.find(ref) != std::string::npos && ++found == 1) {
                    latency.push_back(n.at - putAt[i]);
                    *last = std::max(*last, n.at);
                }
            EXPECT_EQ(found, 1) << mode << " message " << i << " on the line " << found << " times";
        }
        std::sort(latency.begin(), latency.end());
        return latency;
    }
    static double percentile(const std::vector<double>& sorted, double p) {
        if (sorted.empty()) return 0;
        const size_t at = static_cast<size_t>(std::ceil(p * static_cast<double>(sorted.size()))) - 1;
        return sorted[std::min(at, sorted.size() - 1)] * 1000;
    }
};

TEST_F(FinBench, Throughput) {
    benchproc::removeRunFolderAtEnd(inst.root());
    const std::string pcap = inst.root() + "/x25.pcap";
    startLinked({"QRX_X25_PCAP=" + pcap});
    login();
    select();
    sim.send("autoack on");

    // (a) the put rate of queue management.
    const std::string plain = putAll("ARCHIVE", "plain", gMessages);
    ASSERT_NE(plain.find("DONE "), std::string::npos) << plain;
    const double a = static_cast<double>(gMessages) / std::atof(plain.c_str() + plain.find("DONE ") + 5);

    // (b) the FIN path, all messages put at once.
    SyncCount burst;
    burst.start(instancePids(), inst.root() + "/perf-b.txt");
    const std::string fin = putAll("SWIN", "FB", gMessages);
    ASSERT_NE(fin.find("DONE "), std::string::npos) << fin;
    const std::vector<double> putAt = putTimes(fin);
    ASSERT_EQ(putAt.size(), static_cast<size_t>(gMessages));
    ASSERT_TRUE(waitUntil([&] { return messagesIn("USERIN") == gMessages; }, std::chrono::seconds(30 + 5 * gMessages),
                          kCountLook))
        << "routed on: " << messagesIn("USERIN") << " of " << gMessages << "\n" << running.diagnosis();
    const bool counted = burst.stop();

    // (c) one message every 100 ms into the idle LT, the message process's
    // trace on (the log level is read again every 41 cycles).
    const std::string trace = inst.logDir() + "/SLINKGPA.DAT";
    ASSERT_EQ(qmgtrun::field(client.run("log-level 3"), "rc"), "0");
    WaitCount idle;
    idle.read(trace);
    ASSERT_TRUE(waitUntil([&] {
        const long before = idle.waits;
        idle.read(trace);
        return idle.waits > before;
    }, 60s)) << "the trace stays off";
    idle = WaitCount{idle.last};
    SyncCount lone;
    lone.start(instancePids(), inst.root() + "/perf-c.txt");
    const std::string paced = putAll("SWIN", "FP", kPaced, kPaceMs, [&] { idle.read(trace); });
    ASSERT_NE(paced.find("DONE "), std::string::npos) << paced;
    const std::vector<double> pacedAt = putTimes(paced);
    ASSERT_EQ(pacedAt.size(), static_cast<size_t>(kPaced));
    ASSERT_TRUE(waitUntil([&] {
        idle.read(trace);
        return messagesIn("USERIN") == gMessages + kPaced;
    }, std::chrono::seconds(30 + 5 * kPaced), kCountLook))
        << "routed on: " << messagesIn("USERIN") << " of " << gMessages + kPaced << "\n" << running.diagnosis();
    idle.read(trace);
    lone.stop();

    // The simulator may still hold lines that its reader has not taken.
    const size_t all = static_cast<size_t>(gMessages + kPaced);
    std::string o;
    waitUntil([&] { return count(o = sim.output(), "SENT 21 ") >= all; }, 30s);
    EXPECT_EQ(count(o, "INPUT "), all);
    EXPECT_EQ(count(o, "SENT 21 "), all);
    EXPECT_EQ(count(o, " chk=ok mac=ok"), all);
    EXPECT_EQ(messagesIn("SWIN"), 0);
    std::set<std::string> isns;
    for (size_t at = o.find("INPUT "); at != std::string::npos; at = o.find("INPUT ", at + 1))
        isns.insert(o.substr(o.find("isn=", at) + 4, 6));
    EXPECT_EQ(isns.size(), all) << "an ISN went out twice";

    double last = 0, pacedLast = 0;
    const std::vector<double> latency = latencies("FB", putAt, &last);
    const std::vector<double> pacedLatency = latencies("FP", pacedAt, &pacedLast);
    ASSERT_EQ(latency.size(), static_cast<size_t>(gMessages));
    ASSERT_EQ(pacedLatency.size(), static_cast<size_t>(kPaced));
    const double b = static_cast<double>(gMessages) / (last - putAt.front());
    std::printf("\nfinbench: %ld messages of about %ld bytes, then %ld one every %ld ms\n", gMessages, kTextBytes,
                kPaced, kPaceMs);
    std::printf("(a) qmgt PUT, one process          %10.1f msgs/s\n", a);
    std::printf("(b) FIN path, put to line          %10.1f msgs/s   latency median %.1f ms, 95%% %.1f ms\n", b,
                percentile(latency, 0.5), percentile(latency, 0.95));
    std::printf("    (b)/(a)                        %10.3f\n", b / a);
    std::printf("(c) paced, put to line                            latency median %.1f ms, 95%% %.1f ms\n",
                percentile(pacedLatency, 0.5), percentile(pacedLatency, 0.95));
    std::printf("    idle waits per message (c)     %10.2f   of which ran out (200 ms) %.2f\n",
                static_cast<double>(idle.waits) / kPaced, static_cast<double>(idle.timeouts) / kPaced);
    if (counted) {
        std::printf("    syncs / context switches per message (b) %6.2f / %.1f   syncs by program:%s\n",
                    static_cast<double>(burst.syncs) / gMessages, static_cast<double>(burst.switches) / gMessages,
                    burst.byProgram(gMessages).c_str());
        std::printf("    syncs / context switches per message (c) %6.2f / %.1f   syncs by program:%s\n",
                    static_cast<double>(lone.syncs) / kPaced, static_cast<double>(lone.switches) / kPaced,
                    lone.byProgram(kPaced).c_str());
    } else {
        std::printf("    syncs and context switches not counted: perf stat did not run\n");
    }
    std::printf("checks: each message went out once with a correct checksum and MAC, was acknowledged once and "
                "routed on once\n");
    terminate();
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::puts("usage: finbench [-n messages]\n"
                      "  starts a demonstration instance with the simulated network and sends the messages\n"
                      "  through it, against queue management's put rate; see bench/README.md");
            return 0;
        }
    if (argc == 6 && std::strcmp(argv[1], "--put") == 0) {
        benchproc::endWithTheRun();
        return putter(argv[2], argv[3], std::atol(argv[4]), std::atol(argv[5]));
    }
    static const char kUsage[] = "usage: finbench [-n messages]\n";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-n") != 0 || i + 1 == argc)
            benchproc::refuseArguments(kUsage, (std::string("unexpected argument ") + argv[i]).c_str());
        char* end = nullptr;
        gMessages = std::max(1L, std::strtol(argv[++i], &end, 10));
        if (*end != '\0') benchproc::refuseArguments(kUsage, "-n takes a number of messages");
    }
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    const std::string build = self.parent_path().parent_path().string();
    setenv("QRX_PATH", build.c_str(), 0);
    setenv("ZIBOL_TEST_BIN", (build + "/tests").c_str(), 0);
    int gtestArgc = 1;
    testing::InitGoogleTest(&gtestArgc, argv);
    return RUN_ALL_TESTS();
}
