// zovkeys: the session keys of slsadmin against the simulated card reader and
// queue management, in one run on one fresh instance (the daemon, queue
// management, the stand-in UFM process, the control database):
// (a) N times init_cr, gen_key and close_cr alone, in this process, on the
//     simulated reader (the reader layer's open pauses 1 s, as the device's
//     DTR wait asks);
// (b) slsadmin's generation of N login keys on the same reader (FnGenSessionKeys,
//     from "Generate" to its note), which opens and closes the reader per key
//     and stores each key enciphered;
// (c) slsadmin's preload of 9999 stored login keys (295 MT 999 routes through
//     queue management, from "Send" to its note), against
// (d) queue management PUT of 295 texts of the same size from this process.
// Prints the rates, the ratios (b)/(a) and (c)/(d), and stops with an error
// unless every key was stored once and every preload text was routed once.
//
//   zovkeys [-n keys]      (default 200)
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "benchrun.h"
#include "comports/comports.h"
#include "daemnapi/daemnapi.h"
#include "qmanager/qmanager.h"
#include "readrapi/readrapi.h"
#include "testsupport/cardreader.h"
#include "usereqs/readercmds.h"
#include "usetabls/lts.h"
#include "usetabls/readers.h"
#include "usetabls/usetabls.h"
#include "zovtest/zovrun.h"

namespace {

using namespace std::chrono_literals;

long gKeys = 200;
constexpr int kPreloadKeys = 9999;
constexpr int kPreloadTexts = (kPreloadKeys + 33) / 34;

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "zovkeys: %s\n", why.c_str());
    std::exit(1);
}

class ZovKeys : public zovtest::ZovRunning<ZovKeys> {
public:
    static constexpr const char* kProgram = "slsadmin";
    static void SetUpTestSuite() { startSuite({"slsadmin", "zovkeys"}, {"hold=801"}, zovtest::zovSendQueue); }
};

// The moment a line holding text appears in the program's transcript.
double when(const guitest::GuiProcess& p, const std::string& text) {
    if (!zibol::test::waitUntil([&] { return p.transcript().find(text) != std::string::npos; }, 3600s))
        die("no \"" + text + "\" in the transcript:\n" + p.transcript());
    return now();
}

TEST_F(ZovKeys, Run) {
    ASSERT_EQ(init_use_sql(), 0);
    rdr_tab1_s r{};
    std::memcpy(r.rdr_type, "SCR", 3);
    std::memcpy(r.rdr_no, "100001", 6);
    std::memcpy(r.rdr_name, "RDRONE  ", 8);
    r.com_port = 1;
    r.line_speed = 9600;
    r.line_params[0] = 8;
    ASSERT_EQ(insert_rdr(&r), 0);
    lt_tab1_s lt{};
    std::memcpy(lt.lt_name, "ABCDEF12X", 9);
    std::memcpy(lt.lt_rdr_name, "RDRONE  ", 8);
    lt.lt_num_2 = 1;
    lt.lt_num_3 = 1;
    ASSERT_EQ(insert_lt(&lt), 0);
    const std::string key = "00112233445566778899AABBCCDDEEFF";
    zibol::test::CardReaderSim sim(inst->root(),
                                   {zibol::test::CardReaderSim::line("11", "100001", "00", {{28, "0100"}}),
                                    zibol::test::CardReaderSim::line("20", "100001", "00", {{39, key}})});
    if (sim.device().empty()) die("the simulated reader did not start");
    setenv("QRX_COM1", sim.device().c_str(), 1);

    // (a) the reader alone.
    const unsigned char params[4] = {8, 0, 0, 0};
    double t0 = now();
    for (long i = 1; i <= gKeys; ++i) {
        char text[CR_ERROR_TEXT_SIZE] = {}, number[8];
        std::snprintf(number, sizeof number, "%04ld", i % 10000);
        if (init_cr("", 0, 1, 9600, params, text) != 0) die(std::string("init_cr: ") + text);
        resp20_s reply{};
        if (gen_key("ABCDEF12X", '0', '1', number, &reply, 1, 0, text) != 0) die(std::string("gen_key: ") + text);
        close_cr(0, 1, text);
    }
    const double alone = static_cast<double>(gKeys) / (now() - t0);
    std::printf("(a) done: %.2f keys/s\n", alone);
    std::fflush(stdout);

    // (b) slsadmin's generation.
    char count[8];
    std::snprintf(count, sizeof count, "%04ld", gKeys);
    guitest::GuiProcess p = start("generate", std::string("expect window 101\nmenu 101 1008\nexpect dialog 107\n") +
                                                  "settext 107 23 \"" + count + "\"\nsettext 107 26 \"0000\"\n"
                                                  "click 107 1\nexpect note 3275\nexpect note 3277 within 3600000\n"
                                                  "click 107 4\nclose 101\nexpect end\n",
                                  std::vector<std::string>{"QRX_COM1=" + sim.device()});
    const double g0 = when(p, "do: click 107 1");
    const double g1 = when(p, "note \"QRX3277");
    guitest::GuiRun g = guitest::finishGui(p, 600s);
    if (g.status != 0) die("slsadmin generation: " + g.transcript);
    const double generated = static_cast<double>(gKeys) / (g1 - g0);
    std::set<int> seqs;
    {
        rdx::Connection c;
        rdx::Connection::open("QRXCNTRL", &c);
        rdx::Statement s(c, "SELECT SKSEQ FROM QRXUSESK WHERE SKKIND = 'G'");
        long rows = 0;
        if (s.open() == 0)
            while (s.fetch() == 0) {
                int32_t seq = 0;
                s.column(1, &seq);
                seqs.insert(seq);
                ++rows;
            }
        s.close();
        c.close();
        if (rows != gKeys || static_cast<long>(seqs.size()) != gKeys || *seqs.begin() != 1 || *seqs.rbegin() != gKeys)
            die("the keys were not stored once each: " + std::to_string(rows) + " rows");
    }

    // (c) the preload of 9999 stored keys.
    {
        rdx::Connection c;
        rdx::Connection::open("QRXCNTRL", &c);
        c.beginWrite();
        rdx::Statement(c, "DELETE FROM QRXUSESK").execute();
        rdx::Statement ins(c, "INSERT INTO QRXUSESK (SKLTNAME, SKKIND, SKNUM1, SKNUM2, SKNUM3, SKSEQ, SKKEY, ROWSTAMP) "
                              "VALUES (?, 'G', 0, 1, 1, ?, ?, ?)");
        for (int n = 1; n <= kPreloadKeys; ++n) {
            unsigned char k[16];
            for (int i = 0; i < 16; ++i) k[i] = static_cast<unsigned char>(n + i);
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "2026-01-01-00.00.00.%06d", n);
            ins.bindChar(1, "ABCDEF12X", 9).bindInt16(2, static_cast<int16_t>(n)).bindBlob(3, k, 16).bindChar(4, stamp, 26);
            if (ins.execute() != 0) die("cannot store the keys to preload");
        }
        c.commit();
        c.close();
    }
    guitest::GuiProcess q = start("preload", "expect window 101\nmenu 101 1008\nexpect dialog 107\n"
                                             "expect text 107 31 \"9999\"\nclick 107 3\n"
                                             "expect note 3287 within 3600000\nexpect note 3279\nclick 107 4\n"
                                             "close 101\nexpect end\n");
    const double s0 = when(q, "do: click 107 3");
    const double s1 = when(q, "note \"QRX3287");
    guitest::GuiRun sent = guitest::finishGui(q, 600s);
    if (sent.status != 0) die("slsadmin preload: " + sent.transcript);
    const double routes = kPreloadTexts / (s1 - s0);
    std::printf("(b) %.2f keys/s, (c) %.1f routes/s\n", generated, routes);
    std::fflush(stdout);
    std::vector<zovtest::Stored> out;
    zibol::test::waitUntil([&] { return (out = zovtest::queueRows("API_OUT")).size() >= kPreloadTexts; }, 120s);
    size_t lines = 0;
    for (const auto& m : out) lines += zovtest::count(m.text, "LSN:");
    if (out.size() != kPreloadTexts || lines != kPreloadKeys)
        die("the preload texts were not routed once each: " + std::to_string(out.size()) + " texts");

    // (d) queue management PUT of texts of the same size, from a process of
    // the instance (this program as its worker).
    const size_t size = out.empty() ? 1668 : out.front().text.size();
    zibol::test::Child putter(std::filesystem::read_symlink("/proc/self/exe").string(),
                              {"--put", std::to_string(kPreloadTexts), std::to_string(size)});
    if (!putter.waitForOutput("puts/s ", 600s)) die("the PUT worker: " + putter.output());
    const std::string said = putter.output();
    const double puts = std::atof(said.c_str() + said.find("puts/s ") + 7);

    std::printf("keys: %ld, reader opens pause 1 s each\n", gKeys);
    std::printf("(a) init_cr + gen_key + close_cr      %8.2f keys/s\n", alone);
    std::printf("(b) slsadmin generation               %8.2f keys/s   (b)/(a) = %.3f\n", generated, generated / alone);
    std::printf("(c) slsadmin preload of %d keys     %8.1f routes/s (%d texts)\n", kPreloadKeys, routes, kPreloadTexts);
    std::printf("(d) queue management PUT              %8.1f puts/s   (c)/(d) = %.3f\n", puts, routes / puts);
}

}  // namespace

// The PUT worker: count texts of size bytes into HOLDQ as requester ZOVKEYS;
// prints "puts/s <rate>".
int putter(long count, long size) {
    if (QRXDOpen() != 0 || QRXDSignon("zovkeys") != 0) die(std::string("no sign-on: ") + ucaQRXDErrorMessage);
    QMGTCA ca;
    qmgt_init_ca(ca, "ZOVKEYS");
    if (qmgt_attach(&ca) != 0) die("no attach");
    auto buf = std::make_unique<QMGTBUF>();
    const double p0 = now();
    for (long i = 0; i < count; ++i) {
        std::memset(buf.get(), 0, sizeof *buf);
        buf->qmgtca = ca;
        buf->request = QMGT_PUT;
        std::memcpy(buf->queues, "HOLDQ", 5);
        buf->length = static_cast<uint16_t>(size);
        for (long k = 0; k < size; ++k) buf->text[k] = static_cast<char>('A' + k % 26);
        if (qmgt(buf.get()) != 0) die("PUT answered " + std::to_string(buf->qmgtca.rc));
    }
    std::printf("puts/s %.1f\n", static_cast<double>(count) / (now() - p0));
    std::fflush(stdout);
    qmgt_detach(0, &ca);
    QRXDSignoff();
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--put") == 0) {
        benchproc::endWithTheRun();
        return putter(std::atol(argv[2]), std::atol(argv[3]));
    }
    static const char kUsage[] = "usage: zovkeys [-n keys]\n";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("%s  generates and preloads session keys of slsadmin on the simulated card reader, against\n"
                        "  the reader alone and queue management's put rate; see bench/README.md\n",
                        kUsage);
            return 0;
        }
        if (std::strcmp(argv[i], "-n") != 0 || i + 1 == argc)
            benchproc::refuseArguments(kUsage, (std::string("unexpected argument ") + argv[i]).c_str());
        char* end = nullptr;
        gKeys = std::strtol(argv[++i], &end, 10);
        if (*end != '\0' || gKeys < 1 || gKeys > 9999) benchproc::refuseArguments(kUsage, "-n takes 1 to 9999 keys");
    }
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    const std::string build = self.parent_path().parent_path().string();
    setenv("QRX_PATH", build.c_str(), 0);
    setenv("ZIBOL_TEST_BIN", (build + "/tests").c_str(), 0);
    int gtestArgc = 1;
    testing::InitGoogleTest(&gtestArgc, argv);
    return RUN_ALL_TESTS();
}
