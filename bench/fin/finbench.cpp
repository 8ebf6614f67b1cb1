// finbench: throughput of the FIN message path against queue management's put
// rate, in one run on one fresh instance (the daemon, queue management, the
// ZOV database, slinkgpa with the real slengine, the X.25 stand-in capturing
// every XOT segment, and the simulated network acknowledging each input
// message at once):
// (a) qmgt PUT of N new 1 KB messages into a queue without routing, one
//     process (the PUT phase of qmgtbench with one process);
// (b) N FIN messages of about 1 KB put into the open LT's send queue, each
//     taken from its put to the stand-in's write of its last Data packet onto
//     the XOT connection (the capture's time stamps): messages per second
//     from the first put to the last write, and the median latency.
// Prints both rates and the ratio (b)/(a), and stops with an error unless
// every message went out once, was acknowledged once and was routed on once.
//
//   finbench [-n messages]      (default 200)
//
// QRX_PATH names the installation (default: the folder above this program's);
// the helper programs are those of the build's tests folder.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <sstream>

#include "../../slink/operation/slinkgpa/tests/gpanetwork.h"
#include "daemnapi/daemnapi.h"
#include "qmanager/qmanager.h"

namespace {

using namespace gpatest;

long gMessages = 200;
constexpr long kTextBytes = 1024;

double now() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The reference of message i in block 4, in EBCDIC as it crosses the line.
std::string reference(long i) {
    char text[32];
    std::snprintf(text, sizeof text, ":20:FB%06ld", i);
    return text;
}

// A FIN input message of about 1 KB: header, field 20 with the reference,
// and narrative lines.
std::string finText(long i) {
    std::string t = "{1:F01BANKDEFFAXXX0000000000}{2:I103BANKUS33XXXXN}{4:\r\n" + reference(i) +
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
// queue (kind "plain": 1 KB of letters; "fin": FIN input messages), writing
// "T <i> <time>" before each put and "DONE <seconds>" at the end.
int putter(const std::string& queue, const std::string& kind, long count) {
    if (QRXDOpen() != 0 || QRXDSignon("finbench") != 0) {
        std::printf("FAILED sign-on\n");
        return 2;
    }
    QMGTCA ca;
    // A requester of its own per run: the name of the last one may still be
    // held while its request processor ends.
    qmgt_init_ca(ca, ("FB" + queue).substr(0, 8).c_str());
    if (qmgt_attach(&ca) != 0) {
        std::printf("FAILED attach\n");
        return 2;
    }
    auto buf = std::make_unique<QMGTBUF>();
    std::string plain(kTextBytes, ' ');
    for (long k = 0; k < kTextBytes; ++k) plain[k] = static_cast<char>('A' + k % 26);
    const double start = now();
    for (long i = 0; i < count; ++i) {
        const std::string text = kind == "fin" ? finText(i) : plain;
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

class FinBench : public GpaNetwork {
protected:
    FinBench() { signOnNames.push_back("finbench"); }

    // Runs the putting process to its end: its output.
    std::string putAll(const std::string& queue, const std::string& kind) {
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        Child p(self, {"--put", queue, kind, std::to_string(gMessages)});
        waitUntil([&] {
            const std::string o = p.output();
            return o.find("DONE ") != std::string::npos || o.find("FAILED") != std::string::npos;
        }, std::chrono::seconds(60 + gMessages));
        return p.output();
    }
    long messagesIn(const char* queue) {
        return std::atol(qmgtrun::field(client.request("T1", QMGT_STATUS, {{"queues", queue}}), "count").c_str());
    }
};

TEST_F(FinBench, Throughput) {
    const std::string pcap = inst.root() + "/x25.pcap";
    startLinked({"QRX_X25_PCAP=" + pcap});
    login();
    select();
    sim.send("autoack on");

    // (a) the put rate of queue management.
    const std::string plain = putAll("ARCHIVE", "plain");
    ASSERT_NE(plain.find("DONE "), std::string::npos) << plain;
    const double a = static_cast<double>(gMessages) / std::atof(plain.c_str() + plain.find("DONE ") + 5);

    // (b) the FIN path, put to the last Data packet on the line.
    const std::string fin = putAll("SWIN", "fin");
    ASSERT_NE(fin.find("DONE "), std::string::npos) << fin;
    std::vector<double> putAt;
    std::istringstream lines(fin);
    for (std::string l; std::getline(lines, l);) {
        long i = 0;
        double t = 0;
        if (std::sscanf(l.c_str(), "T %ld %lf", &i, &t) == 2) putAt.push_back(t);
    }
    ASSERT_EQ(putAt.size(), static_cast<size_t>(gMessages));
    ASSERT_TRUE(waitUntil([&] { return messagesIn("USERIN") == gMessages; }, std::chrono::seconds(30 + 5 * gMessages)))
        << "routed on: " << messagesIn("USERIN") << " of " << gMessages << "\n" << running.diagnosis();
    // The simulator may still hold lines that its reader has not taken.
    std::string o;
    waitUntil([&] { return count(o = sim.output(), "SENT 21 ") >= static_cast<size_t>(gMessages); }, 30s);
    EXPECT_EQ(count(o, "INPUT "), static_cast<size_t>(gMessages));
    EXPECT_EQ(count(o, "SENT 21 "), static_cast<size_t>(gMessages));
    EXPECT_EQ(count(o, " chk=ok mac=ok"), static_cast<size_t>(gMessages));
    EXPECT_EQ(messagesIn("SWIN"), 0);
    std::set<std::string> isns;
    for (size_t at = o.find("INPUT "); at != std::string::npos; at = o.find("INPUT ", at + 1))
        isns.insert(o.substr(o.find("isn=", at) + 4, 6));
    EXPECT_EQ(isns.size(), static_cast<size_t>(gMessages)) << "an ISN went out twice";

    const std::vector<Nsdu> sent = outgoing(slurp(pcap));
    std::vector<double> latency;
    double last = 0;
    for (long i = 0; i < gMessages; ++i) {
        std::string ref = reference(i);
        mematoe(ref.data(), ref.data(), ref.size());
        long found = 0;
        for (const Nsdu& n : sent)
            if (n.bytes.find(ref) != std::string::npos) {
                if (++found == 1) {
                    latency.push_back(n.at - putAt[static_cast<size_t>(i)]);
                    last = std::max(last, n.at);
                }
            }
        EXPECT_EQ(found, 1) << "message " << i << " on the line " << found << " times";
    }
    ASSERT_EQ(latency.size(), static_cast<size_t>(gMessages));
    std::sort(latency.begin(), latency.end());
    const double b = static_cast<double>(gMessages) / (last - putAt.front());
    std::printf("\nfinbench: %ld messages of about %ld bytes\n", gMessages, kTextBytes);
    std::printf("(a) qmgt PUT, one process          %10.1f msgs/s\n", a);
    std::printf("(b) FIN path, put to line          %10.1f msgs/s   median latency %.1f ms (min %.1f, max %.1f)\n",
                b, latency[latency.size() / 2] * 1000, latency.front() * 1000, latency.back() * 1000);
    std::printf("    (b)/(a)                        %10.3f\n", b / a);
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
    if (argc == 5 && std::strcmp(argv[1], "--put") == 0) return putter(argv[2], argv[3], std::atol(argv[4]));
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-n") == 0) gMessages = std::max(1L, std::strtol(argv[i + 1], nullptr, 10));
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    const std::string build = self.parent_path().parent_path().string();
    setenv("QRX_PATH", build.c_str(), 0);
    setenv("ZIBOL_TEST_BIN", (build + "/tests").c_str(), 0);
    int gtestArgc = 1;
    testing::InitGoogleTest(&gtestArgc, argv);
    return RUN_ALL_TESTS();
}
