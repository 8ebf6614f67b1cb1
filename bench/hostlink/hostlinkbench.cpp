// hostlinkbench: messages per second over the host link, from a send queue
// through the sender, TCP/IP, the dispatcher and hltcin into the partner ASP's
// receive queue, against the PUT rate of queue management (qmgtbench's (a)
// with one process) measured in the same run. One fresh instance of its own
// whose node names itself as the partner at 127.0.0.1 and the dispatcher's
// port; the sender runs once per phase and sends the whole queue in one
// conversation, first without, then with ISC flag X'80' (no delay).
//
//   hostlinkbench [-n messages] [-s text bytes]      (default 1000 of 1024)
//
// QRX_PATH names the installation (default: the folder above this program's).
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "benchproc.h"
#include "benchqueue.h"
#include "hlnkcomn/act.h"
#include "hlnkcomn/hldefs.h"
#include "qmanager/qmgtbuf.h"
#include "qstoredb/qput.h"
#include "qstoredb/qstorecrc.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "tcpsetup.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/loopback.h"
#include "testsupport/running.h"

namespace {

using namespace std::chrono_literals;
using zibol::test::Child;

const char* kUsage = "Usage: hostlinkbench [-n messages] [-s text bytes]\n";
int port = 0;

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "hostlinkbench: %s\n", why.c_str());
    std::exit(1);
}

template <size_t N>
void set(char (&field)[N], const char* value) {
    std::snprintf(field, N, "%s", value);
}

std::string fillDefinitions() {
    if (rdx::connect("QRXCNTRL") != 0) return "no connection to QRXCNTRL";
    s_localdef local{};
    set(local.nodeName, "NODEB");
    if (int32_t rc = PutLocalDef(&local); rc != 0) return "PutLocalDef " + std::to_string(rc);
    set(local.msgAccessList, "#");
    if (int32_t rc = SaveInboundTrace(&local); rc != 0) return "SaveInboundTrace " + std::to_string(rc);
    ACT_ISC_ENTRY node{};
    set(node.partnerNode, "NODEB");
    set(node.hostName, "127.0.0.1");
    node.msgPort = static_cast<uint16_t>(port);
    // The probe carries conversation security; the dispatcher's hltcin runs
    // with "nosec" for the partner on 127.0.0.1 and checks no password.
    set(node.csi[0].userId, "zibol");
    std::memcpy(node.csi[0].password, "benchpw", 7);
    if (int32_t rc = AddNodeDef(&node); rc != 0) return "AddNodeDef " + std::to_string(rc);
    ACT_ASP_ENTRY a{};
    set(a.localAsp, "ASPA1");
    set(a.sendQueue[0], "API_IN");
    set(a.partnerAsp, "ASPB1");
    set(a.partnerNode, "NODEB");
    a.prefConnection = 2;
    a.autoStart = 1;
    set(a.alarmName, "ZLALARM1");
    a.transferFormat = 'N';
    a.textEncoding = 'E';
    if (int32_t rc = AddASPDef(&a); rc != 0) return "AddASPDef " + std::to_string(rc);
    ACT_ASP_ENTRY b{};
    set(b.localAsp, "ASPB1");
    set(b.receiveQueue, "TXIN");
    set(b.partnerAsp, "ASPA1");
    set(b.partnerNode, "NODEB");
    b.prefConnection = 2;
    b.autoStart = 1;
    if (int32_t rc = AddASPDef(&b); rc != 0) return "AddASPDef " + std::to_string(rc);
    if (rdx::commitWork() != 0) return "commit of the definitions";
    std::string routes = hltcin_test::addRoutes();
    if (routes.empty() && rdx::commitWork() != 0) routes = "commit of the routes";
    rdx::disconnect("QRXCNTRL");
    return routes;
}

void putMessages(long n, long bytes) {
    static long count = 0;
    init_crc();
    if (rdx::connect("QRXQMSGC") != 0) die("no connection to QRXQMSGC");
    auto buf = std::make_unique<QMGTBUF>();
    for (long i = 0; i < n; ++i) {
        *buf = QMGTBUF{};
        std::snprintf(buf->mrn, sizeof buf->mrn, "HLBENCH%09u", static_cast<unsigned>(++count % 1000000000));
        std::memset(buf->text, 'M', static_cast<size_t>(bytes));
        buf->length = static_cast<uint16_t>(bytes);
        if (q_put("DOMAIN01", "API_IN", buf.get()) != 0) die("q_put");
    }
    if (rdx::commitWork() != 0) die("commit of the messages");
    rdx::disconnect("QRXQMSGC");
}

long countIn(const char* queue) {
    if (rdx::connect("QRXQMSGC") != 0) die("no connection to QRXQMSGC");
    rdx::Statement st("SELECT COUNT(*) FROM QRXQTAB1 WHERE MSGQUEUE = ?");
    int64_t n = -1;
    if (st.bindVarchar(1, queue).selectRow() != 0 || st.column(1, &n) != 0) die("cannot count the rows");
    rdx::disconnect("QRXQMSGC");
    return static_cast<long>(n);
}

// The PUT rate of queue management with one process, as qmgtbench measures it.
double qmgtPutRate(const std::string& root, long n, long bytes) {
    Child q(root + "/bin/qmgtbench", {"-n", std::to_string(n), "-s", std::to_string(bytes), "-p", "1"});
    int status = -1;
    if (!q.wait(900s, &status) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) die("qmgtbench failed: " + q.output());
    const std::string out = q.output();
    const size_t at = out.find("(a) qmgt");
    if (at == std::string::npos) die("no qmgt row in the output of qmgtbench: " + out);
    return std::atof(out.c_str() + at + std::strlen("(a) qmgt"));
}

// The messages per second of one sender run over a whole queue. The ISC
// flags live in the ACT only, which the queue request servers hold while
// they run: each phase has an instance of its own.
double sendRate(const std::string& root, const char* flags, long messages, long bytes) {
    zibol::test::Instance inst;
    port = zibol::test::freePort();
    zibol::test::RunningInstance running(inst);
    zibol::test::RunningOptions o;
    o.hostLinkServers = true;
    o.processes.push_back({"actholder", zibol::test::kSignOnOnly, zibol::test::helperPath("actholder"), ""});
    o.processes.push_back({"hlsend", zibol::test::kSignOnOnly, root + "/bin/hlsend", ""});
    o.processes.push_back({"hltcin", zibol::test::kSignOnOnly, root + "/bin/hltcin", ""});
    o.afterFill = fillDefinitions;
    if (std::string why = running.start(o); !why.empty()) die(why);
    // The default application exit, from the instance's user-exit directory.
    std::error_code copied;
    std::filesystem::copy_file(root + "/lib/libhluxsmpl.so", inst.dataDir() + "/libhluxsmpl.so",
                               std::filesystem::copy_options::overwrite_existing, copied);
    if (copied) die("cannot copy the default exit: " + copied.message());
    Child holder(zibol::test::helperPath("actholder"), {flags});
    if (!holder.waitForOutput("ACT created", 60s)) die("no ACT: " + holder.output());
    Child dispatcher = hltcin_test::startDispatcher(inst.root(), port, root + "/bin/hltcin", " nosec");
    if (!dispatcher.waitForOutput("Binding & listening to port " + std::to_string(port), 10s))
        die("the dispatcher did not listen: " + dispatcher.output());

    putMessages(messages, bytes);
    const auto start = std::chrono::steady_clock::now();
    Child sender(root + "/bin/hlsend", {"ASPA1", std::getenv("QRXD_IPC_DIR")});
    int status = -1;
    if (!sender.wait(1800s, &status) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die("hlsend ended with " + std::to_string(status) + ": " + sender.output() + running.diagnosis());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (countIn("API_IN") != 0 || countIn("TXOUT") != messages)
        die("the messages did not all arrive once: " + std::to_string(countIn("TXOUT")) + " of " +
            std::to_string(messages));

    dispatcher.kill(SIGTERM);
    dispatcher.wait(10s);
    holder.kill(SIGTERM);
    holder.wait(30s);
    running.stop();
    return static_cast<double>(messages) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    long messages = 1000, bytes = 1024;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "-n" && i + 1 < argc) messages = std::atol(argv[++i]);
        else if (a == "-s" && i + 1 < argc) bytes = std::atol(argv[++i]);
        else benchproc::refuseArguments(kUsage, ("unknown option \"" + a + "\"").c_str());
    }
    if (messages < 1 || bytes < 1 || bytes > 20000) benchproc::refuseArguments(kUsage, "messages 1 or more, bytes 1 to 20000");
    const std::string root = benchproc::installation();
    setenv("QRX_PATH", root.c_str(), 1);
    setenv("ZIBOL_TEST_BIN", (root + "/tests").c_str(), 1);

    const double putRate = qmgtPutRate(root, messages, bytes);

    std::printf("hostlinkbench: %ld messages of %ld bytes, queue management PUT %.0f msgs/s (qmgtbench -p 1)\n",
                messages, bytes, putRate);
    std::printf("%-22s %10s %8s\n", "host link", "msgs/s", "ratio");
    for (const char* flags : {"-f00", "-f80"}) {
        const double rate = sendRate(root, flags, messages, bytes);
        std::printf("%-22s %10.0f %8.2f\n", flags[2] == '8' ? "ISC flag X'80'" : "without X'80'", rate, rate / putRate);
        std::fflush(stdout);
    }
    return 0;
}
