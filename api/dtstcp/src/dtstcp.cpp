// dtstcp: the data-transfer server over TCP/IP. The TCP dispatcher starts one
// process per connection:
//
//   dtstcp <socket handle> [<IPC directory>] [<trace directory>/<level 0..3>] [nosec] [delay] [pause]
//
// It receives the partner's connect request, checks the client user against
// the machine's accounts, lets the data-transfer service answer it, then
// returns the service's answers to application data until the partner ends the
// conversation, and reports a failure to the partner with an error report.
#include <arpa/inet.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "basetool/cmdargs.h"
#include "dtsconv/dtsconv.h"
#include "dtslib/dtslib.h"
#include "dtsmask.h"
#include "osfacet/osutil.h"
#include "sockwrap/sockwrap.h"
#include "usrclss/user.h"

namespace {

constexpr const char* kTag = "DTSTCP";
constexpr const char* kHsi = "DTSTCP_hsi";

// The connection to the partner: a byte stream.
class SocketTransport : public DtsTransport {
public:
    QRXSocket socket;

    bool stream() const override { return true; }
    long receive(DtsState&, unsigned char* into, long length, uint32_t seconds) override {
        return socket.sockReceive(reinterpret_cast<char*>(into), static_cast<unsigned long>(length), seconds);
    }
    bool send(DtsState& s, const unsigned char* data, long length, Next) override {
        const long n = socket.sockSend(reinterpret_cast<char*>(const_cast<unsigned char*>(data)),
                                       static_cast<unsigned long>(length), s.service.timeout);
        if (n == length) return true;
        if (n == 0) DtsFail(s, 41, static_cast<int32_t>(s.service.timeout), error());
        else DtsFail(s, 40, error());
        return false;
    }
    long piece() const override { return 28672; }
    int32_t error() override { return static_cast<int32_t>(socket.sockError(nullptr)); }
    std::string errorText() override {
        char text[256] = "";
        socket.sockError(text);
        return text;
    }
};

struct Conversation : DtsState {
    SocketTransport link;
    bool nosec = false;
    bool delay = false;
    char peerName[65] = "", peerAddress[65] = "";
};

Conversation c;

template <typename... Args>
void tr(const char* format, Args... args) { dtsTrace(c, format, args...); }

bool loopbackPeer() {
    return std::strncmp(c.peerAddress, "127.", 4) == 0 || std::strcmp(c.peerAddress, "::1") == 0;
}

void lower8(char* text) {
    for (int i = 0; i < 8 && text[i]; ++i) text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
}

// The client user of the connect request (in c.service.user) against the
// machine's accounts, with the password the request carries.
void checkUser(DtsState&) {
    unsigned char* block = gxttlde(c.pdu, GXT_DE_CONNECT_USER);
    unsigned char* scrambled = block ? gxttlde(block, GXT_DE_PASSWORD) : nullptr;
    unsigned char* scramble = block ? gxttlde(block, GXT_DE_SCRAMBLE) : nullptr;
    char password[9] = "";
    if (scrambled && gxttget16(scrambled) >= 12) {
        const unsigned char* s = scramble && gxttget16(scramble) >= 8 ? scramble + 4 : scrambled + 4;
        const uint32_t value = (uint32_t{s[0]} << 24) | (uint32_t{s[1]} << 16) | (uint32_t{s[2]} << 8) | s[3];
        unsigned char mask[8];
        DtsPasswordMask(value, mask);
        for (int i = 0; i < 8; ++i) password[i] = static_cast<char>(scrambled[4 + i] ^ mask[i]);
    }
    std::memcpy(c.service.password, password, sizeof password);
    if (c.nosec) {
        if (loopbackPeer()) {
            tr("%s Conversation security checks are skipped as requested\n", kHsi);
            tr("%s WARNING: no user check for the partner %s (\"nosec\")\n", kHsi, c.peerAddress);
            explicit_bzero(password, sizeof password);
            return;
        }
        tr("%s WARNING: \"nosec\" is honoured only for a partner on this machine; %s is checked\n", kHsi,
           c.peerAddress);
    }
    QRXUUser account;
    account.setId(c.service.user);
    if (account.error() == QRXUUser::NO_SUCH_USER) {
        tr("%s access denied for client user %s\n", kHsi, c.service.user);
        lower8(c.service.user);
        tr("%s looking for user %s in the NT user data base\n", kHsi, c.service.user);
        account.setId(c.service.user);
    }
    if (account.error() != 0) {
        tr("%s client user %s not found in user database (or home dir missing)\n", kHsi, c.service.user);
        gxtttpe(c.pdu, &c.service, kTag);
        DtsFail(c, 70);
    } else {
        tr("%s user %s has been found in the NT user data base\n", kHsi, c.service.user);
        // The password is checked once, as it came: a second try in lower case
        // would make it partly case-blind.
        account.checkPassword(password);
        if (!account.isOk()) {
            tr("%s access denied for client user %s\n", kHsi, c.service.user);
            gxtttpe(c.pdu, &c.service, kTag);
            DtsFail(c, 70);
        } else {
            tr("%s Password check ok, user is authorized\n", kHsi);
        }
    }
    explicit_bzero(password, sizeof password);
}

// The short partner name of the trace file: what comes before the first "."
// or apostrophe.
std::string shortName(const char* partner) { return std::string(partner, std::strcspn(partner, ".'")); }

void setUpTrace(const char* path) {
    c.start = time(nullptr);
    const char* partner = c.peerName[0] ? c.peerName : c.peerAddress[0] ? c.peerAddress : "unknown.partner.host";
    std::snprintf(c.service.partner, sizeof c.service.partner, "%s", partner);
    const size_t n = path ? std::strlen(path) : 0;
    if (n >= 2 && path[n - 1] >= '1' && path[n - 1] <= '3' && path[n - 2] == '/') {
        const std::string dir(path, n - 1);
        c.trace = DtsOpenTrace(dir, shortName(partner));
        if (c.trace) c.level = path[n - 1];
    }
    if (!c.trace) c.level = '0';
    c.service.traceFile = c.trace;
    c.service.traceLevel = c.level;
    gxttint(&c.service);
}

void traceHead(int argc, char** argv) {
    tr("%s     Conversation start      on %s\n", kTag, DtsNow().c_str());
    if (const char* g = std::getenv("GXT_DIR")) tr("%s     %s environment variable is %s\n", kTag, "GXT_DIR", g);
    tr("%s     Processing trace level  is %c\n", kTag, c.level);
    char local[66] = "", localAddr[66] = "";
    c.link.socket.sockGetHostName(local);
    tr("%s     Local host name         is %s\n", kTag, local);
    c.link.socket.sockLocalName(local);
    c.link.socket.sockLocalAddr(localAddr);
    tr("%s     Local official name     is %s, address %s\n", kTag, local, localAddr);
    tr("%s     Partner host name       is %s, address %s\n", kTag, c.service.partner, c.peerAddress);
    gxttgev(kTag);
    for (int i = 0; i < argc; ++i) tr("%s     Argument %2d is %s\n", kTag, i, argv[i]);
}

void termination() {
    c.link.socket.sockClose();
    tr("%s_trm Receiving TCP/IP task is about to terminate\n", kTag);
    DtsTraceEnd(c);
}

}  // namespace

int main(int argc, char** argv) {
    static const char* const kUsage =
        "Usage: dtstcp <socket handle> [<IPC directory>] [<trace directory>/<level 1..3>] [nosec] [delay] [pause]\n"
        "Serves one data-transfer conversation on the connection that the TCP dispatcher (netstrtr)\n"
        "hands over. Configure it as a line of qrxinetd.cfg, for example\n"
        "  qrxdts stream tcp nowait root dtstcp <IPC directory> /var/log/zibol/dts/1\n"
        "\"nosec\" skips the user check, and only for a partner on this machine.\n"
        "Exit code 0 after a conversation without error; 4 without a partner; 1 after another\n"
        "error; 2 for an unknown option or a socket handle that is not a number.\n";
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesOptions("dtstcp", argc, argv, kUsage, {})) return CMD_EXIT_USAGE;
    // Without a handle nothing is adopted: the lookups below fail.
    const bool handleGiven = argc > 1 && argv[1][0] >= '0' && argv[1][0] <= '9';
    if (argc > 1 && !handleGiven)
        return CmdUsageError("dtstcp", kUsage, "the socket handle \"%s\" is not a number", argv[1]);
    c.link.socket.sockSetHandle(handleGiven ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : ~0u);
    const std::string env = std::string("QRXD_IPC_DIR=") + (argc > 2 ? argv[2] : "");
    OSPutenvEq(env.c_str());
    c.data.data = static_cast<unsigned char*>(dtslib_malloc(40));
    c.data.size = c.data.data ? 40 : 0;
    c.tag = kTag;
    c.service.transport = '2';
    c.service.timeout = 600;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "nosec") == 0) c.nosec = true;
        if (std::strcmp(argv[i], "delay") == 0) c.delay = true;
        if (std::strcmp(argv[i], "pause") == 0) OsSleep(15);
    }
    const long peer = handleGiven ? c.link.socket.sockPeerAddr(c.peerAddress) : 10022;
    if (peer == 0) c.link.socket.sockPeerName(c.peerName);
    setUpTrace(argc > 3 ? argv[3] : nullptr);
    traceHead(argc, argv);
    if (peer != 0) {
        std::printf("\n%s_int Get peer name failed, error number %ld\n", kTag, peer);
        std::printf("%s_int Errno %d: %s", kTag, errno, std::strerror(errno));
        std::printf("\n\n%s is probably not connected to a partner host system", kTag);
        std::printf("\n%s must not be started from a display terminal\n\n", kTag);
        std::fflush(stdout);
        std::fprintf(stderr, "dtstcp: no connection on the socket handle (error %ld); it is started by the TCP "
                             "dispatcher netstrtr for one connection\n",
                     peer);
        tr("%s_int Get peer name failed, rc = %ld\n", kTag, peer);
        c.terminated = true;
        c.rc = 4;
        termination();
        return c.rc;
    }
    if (!c.delay) {
        c.link.socket.sockOption(1, 1);
        const int32_t e = c.link.error();
        tr("%s_int TCP_NODELAY flag has been set, rc = %d\n", kTag, e);
        if (e != 0) {
            c.rc = e;
            termination();
            return 1;
        }
    }
    DtsConnectPhase(c, c.link, checkUser);
    if (c.rc == 0) DtsDataPhase(c, c.link);
    if (c.rc != 0) DtsSendErrorReport(c, c.link, 12);
    DtsDisconnect(c);
    termination();
    return c.rc == 0 ? 0 : 1;
}
