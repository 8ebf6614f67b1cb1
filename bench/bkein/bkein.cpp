// bkein: bkeinmsg's list of the incoming MT 960 against a plain walk over the
// same queue, in one run on one fresh instance (the daemon, queue management,
// the stand-in UFM process with one queue of right 1501, the control
// database). The queue USESEND is filled with N MT 960, half of them for a
// pair with a key record; then
// (a) the baseline: one QMGT_READNEXT walk over the queue by a plain
//     requester (a process of the instance, this program as its worker);
// (b) bkeinmsg's refresh ("Refresh now": FnFillLB over the queue with one key
//     record read per message), from the menu command to the next step of
//     its script.
// (c) the key record reads of (b) alone, in this process (where the time of
//     (b) goes).
// Prints the times and the ratio (a)/(b), and stops with an error unless N
// rows were listed.
//
//   bkein [-n messages]      (default 2000)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "authkydb/authkydb.h"
#include "daemnapi/daemnapi.h"
#include "keyrec_testing.h"
#include "qmanager/qmanager.h"
#include "zovtest/zovrun.h"

namespace {

using namespace std::chrono_literals;

long gMessages = 2000;

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "bkein: %s\n", why.c_str());
    std::exit(1);
}

std::string correspondent(long i) {
    char name[24];  // room for any long
    std::snprintf(name, sizeof name, "BNK%05ld", i);
    return name;
}

class Bkein : public zovtest::ZovRunning<Bkein> {
public:
    static constexpr const char* kProgram = "bkeinmsg";
    static void SetUpTestSuite() {
        startSuite({"bkeinmsg", "bkein"}, {"hold=1501", "queues=USESEND"}, zovtest::zovSendQueue);
    }
};

// The moment a line holding text appears in the program's transcript after from.
double when(const guitest::GuiProcess& p, const std::string& text, size_t from = 0, size_t* at = nullptr) {
    size_t found = std::string::npos;
    if (!zibol::test::waitUntil([&] { return (found = p.transcript().find(text, from)) != std::string::npos; }, 3600s))
        die("no \"" + text + "\" in the transcript:\n" + p.transcript());
    if (at) *at = found;
    return now();
}

// Runs this program as a worker of the instance: what it printed.
std::string worker(const std::vector<std::string>& args) {
    zibol::test::Child c(std::filesystem::read_symlink("/proc/self/exe").string(), args);
    if (!c.waitForOutput("done", 3600s)) die("the worker: " + c.output());
    return c.output();
}

TEST_F(Bkein, Run) {
    // Half of the pairs hold an approved pre-agreement.
    ASSERT_EQ(dbm_open(1, 'S', 1), 0);
    for (long i = 0; i < gMessages; i += 2) {
        auth_sxxx r = keyrectest::makeRecord("BANKBEBB", correspondent(i).c_str());
        if (dbm_add(DBM_SEL_AUTK_ADD, reinterpret_cast<char*>(&r), 3) != 0) die("dbm_add");
    }
    dbm_close(1);
    worker({"--fill", std::to_string(gMessages)});
    // (a) the walk.
    const std::string walked = worker({"--walk"});
    const double walk = std::atof(walked.c_str() + walked.find("walk ") + 5);
    const long seen = std::atol(walked.c_str() + walked.find(" messages ") + 10);
    if (seen != gMessages) die("the walk read " + std::to_string(seen) + " messages");
    // (b) bkeinmsg's refresh.
    const std::string n = std::to_string(gMessages);
    guitest::GuiProcess p = start("fill", "expect window 101\nexpect list 101 1 count " + n + " within 3600000\n"
                                          "menu 101 1004\nexpect list 101 1 count " + n + "\nclose 101\nexpect end\n");
    size_t at = 0;
    const double f0 = when(p, "menu 101 1004", 0, &at);
    const double f1 = when(p, "expect list 101 1 count", at);
    guitest::GuiRun r = guitest::finishGui(p, 600s);
    if (r.status != 0) die("bkeinmsg: " + r.transcript);
    const double fill = f1 - f0;
    // (c) where the list's time goes: the key record reads alone, one per
    // message, in this process.
    ASSERT_EQ(dbm_open(1, 'S', 1), 0);
    const double k0 = now();
    for (long i = 0; i < gMessages; ++i) {
        auth_sxxx key{};
        std::memset(key.own_dest, '*', 8);
        std::memset(key.cor_dest, '*', 8);
        std::memcpy(key.own_dest, "BANKBEBB", 8);
        std::memcpy(key.cor_dest, correspondent(i).c_str(), 8);
        const int rc = dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&key), 1, 1024);
        if (rc != 0 && rc != DBM_RC_NOT_FOUND) die("dbm_read " + std::to_string(rc));
    }
    const double reads = now() - k0;
    dbm_close(1);
    std::printf("messages: %ld MT 960 in one queue, %ld with a key record\n", gMessages, (gMessages + 1) / 2);
    std::printf("(a) READNEXT walk                %8.3f s\n", walk);
    std::printf("(b) bkeinmsg FnFillLB            %8.3f s   (a)/(b) = %.3f\n", fill, walk / fill);
    std::printf("(c) key record reads alone       %8.3f s   (a + c)/(b) = %.3f\n", reads, (walk + reads) / fill);
}

}  // namespace

// The workers sign on as "bkein" and attach as requester BKEIN.
QMGTCA attach() {
    if (QRXDOpen() != 0 || QRXDSignon("bkein") != 0) die(std::string("no sign-on: ") + ucaQRXDErrorMessage);
    QMGTCA ca;
    qmgt_init_ca(ca, "BKEIN");
    if (qmgt_attach(&ca) > 4) die("no attach: " + std::to_string(ca.reason));
    return ca;
}

void detach(QMGTCA& ca) {
    qmgt_detach(0, &ca);
    QRXDSignoff();
    std::printf("done\n");
    std::fflush(stdout);
}

int fill(long count) {
    QMGTCA ca = attach();
    auto buf = std::make_unique<QMGTBUF>();
    for (long i = 0; i < count; ++i) {
        std::memset(buf.get(), 0, sizeof *buf);
        buf->qmgtca = ca;
        buf->request = QMGT_PUT;
        std::memcpy(buf->queues, "USESEND", 7);
        const std::string text = "{1:F01BANKBEBBAXXX0000000000}{2:O9601200201231BANKDEFFAXXX00000000002012311200N}"
                                 "{4:\r\n:20:RCV/BANKBEBB ORG/" + correspondent(i) + "\r\n:79:PRE-AGREEMENT\r\n-}";
        buf->length = static_cast<uint16_t>(text.size());
        std::memcpy(buf->text, text.data(), text.size());
        if (qmgt(buf.get()) != 0) die("PUT answered " + std::to_string(buf->qmgtca.rc));
    }
    detach(ca);
    return 0;
}

int walk() {
    QMGTCA ca = attach();
    auto buf = std::make_unique<QMGTBUF>();
    long messages = 0;
    const double t0 = now();
    for (bool first = true;; first = false) {
        std::memset(buf.get(), 0, offsetof(QMGTBUF, qmgtstat));
        buf->qmgtca = ca;
        buf->request = QMGT_READNEXT;
        buf->next = first ? QMGT_RESET : 0;
        std::memcpy(buf->queues, "USESEND", 7);
        qmgt(buf.get());
        if (buf->qmgtca.rc != 0 && !(buf->qmgtca.rc == 4 && buf->qmgtca.reason == QMGT_RS_IN_USE)) break;
        ++messages;
    }
    std::printf("walk %.4f messages %ld\n", now() - t0, messages);
    detach(ca);
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--fill") == 0 && argc > 2) return fill(std::atol(argv[2]));
    if (argc > 1 && std::strcmp(argv[1], "--walk") == 0) return walk();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::printf("usage: bkein [-n messages]   (default 2000)\n");
            return 0;
        }
        if (a == "-n" && i + 1 < argc) {
            gMessages = std::atol(argv[++i]);
            if (gMessages < 2) die("-n wants at least 2");
        } else {
            std::fprintf(stderr, "bkein: unknown option %s\nusage: bkein [-n messages]   (default 2000)\n", a.c_str());
            return 2;
        }
    }
    ::testing::InitGoogleTest();
    return RUN_ALL_TESTS();
}
