// The card reader calls through the remote card reader server: rdrsrv started
// per connection by the TCP dispatcher netstrtr on loopback, the simulated
// reader on its COM1. The bytes are those of the local case; a capture between
// client and server shows the requests plain and every reply scrambled.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "basetool/scramble.h"
#include "rdrclien/crspdu.h"
#include "readrapi/readrapi.h"
#include "testsupport/cardreader.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace {

using zibol::test::CardReaderSim;
using zibol::test::Child;

const unsigned char kLine[4] = {8, 0, 0, 0};

// The port stays 0 in the zeroed address, so the kernel picks a free one and getsockname reads it
// back into port. The caller owns the returned descriptor. SOCK_CLOEXEC keeps it out of programs
// the test starts later.
int listenLoopback(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    listen(fd, 4);
    port = ntohs(a.sin_port);
    return fd;
}

// The dispatcher's port must be known before it starts, because start() writes it into the
// services file. The probing socket is closed again at once, so that the dispatcher can bind the
// number itself.
int freePort() {
    int port = 0;
    close(listenLoopback(port));
    return port;
}

// Gives a connected descriptor that the caller closes, or -1 with nothing left open.
int connectLoopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Relays one connection to the target port and keeps both directions.
class CaptureProxy {
public:
    explicit CaptureProxy(int target) : target_(target) {
        // Listening comes before the thread, so port() is valid as soon as the constructor
        // returns, and a client that connects before relay() accepts waits in the backlog.
        listen_ = listenLoopback(port_);
        // Started in the body and not in the initializer list: relay() uses m_, up_ and down_,
        // which are declared after thread_ and would not be constructed yet.
        thread_ = std::thread([this] { relay(); });
    }
    ~CaptureProxy() {
        // relay() looks at stop_ after each poll of at most 50 ms, so the join ends without any
        // traffic. The listening socket is closed only after the join because relay() still polls
        // it.
        stop_ = true;
        thread_.join();
        close(listen_);
    }
    int port() const { return port_; }
    std::string toServer() {
        // The relay thread may be appending at this moment, so the caller gets a copy taken under
        // the lock.
        std::lock_guard<std::mutex> l(m_);
        return up_;
    }
    std::string toClient() {
        std::lock_guard<std::mutex> l(m_);
        return down_;
    }

private:
    void relay() {
        pollfd p{listen_, POLLIN, 0};
        // A timeout (0) or an interrupted poll (-1) just goes round again; the loop ends on a
        // waiting connection or on stop_.
        while (!stop_ && poll(&p, 1, 50) <= 0) {}
        if (stop_) return;
        int c = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        int s = connectLoopback(target_);
        // When the accept or the connection to the target failed, its descriptor is negative, the
        // loop is skipped and only the other one is closed below.
        while (!stop_ && c >= 0 && s >= 0) {
            pollfd fds[2] = {{c, POLLIN, 0}, {s, POLLIN, 0}};
            if (poll(fds, 2, 50) <= 0) continue;
            char buf[8192];
            bool ended = false;
            for (int i = 0; i < 2; ++i) {
                // POLLHUP counts as readable: a hangup may come without POLLIN, and unless read()
                // is called to see the end, poll would report it again at once and the loop would
                // spin.
                if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n <= 0) {
                    // Only marks the end, so that bytes ready from the other side in the same pass
                    // are still recorded and forwarded before both sockets close.
                    ended = true;
                    continue;
                }
                {
                    // Recorded before it is forwarded: once a client has received a reply,
                    // toClient() already holds it. The lock ends before the write, so a blocked
                    // write doesn't hold up a reader of the capture.
                    std::lock_guard<std::mutex> l(m_);
                    (i == 0 ? up_ : down_).append(buf, static_cast<size_t>(n));
                }
                ssize_t w = write(i == 0 ? s : c, buf, static_cast<size_t>(n));
                (void)w;
            }
            if (ended) break;
        }
        if (c >= 0) close(c);
        if (s >= 0) close(s);
    }
    int target_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex m_;
    std::string up_, down_;
};

class RemoteReader : public zibol::test::InstanceTest {
protected:
    // The reader (or a missing device when table is empty) and the dispatcher
    // serving rdrsrv for COM1 (with the further argument, if any).
    void start(const std::vector<std::string>& table, const std::string& argument = "") {
        // With an empty table the device stays at this path, which nothing creates, and the
        // server's open of COM1 has to fail.
        std::string device = inst.root() + "/no-such-port";
        if (!table.empty()) {
            sim = std::make_unique<CardReaderSim>(inst.root(), table);
            // A failing ASSERT leaves only start(), not the test that called it; hence the tests
            // wrap the call in ASSERT_NO_FATAL_FAILURE.
            ASSERT_FALSE(sim->device().empty());
            device = sim->device();
        }
        std::string etc = inst.root() + "/etc", work = inst.root() + "/work";
        mkdir(etc.c_str(), 0755);
        mkdir(work.c_str(), 0755);
        port = freePort();
        // The service name ties the two files together: the configuration line below starts with
        // the same qrxcrdr, and the port comes from here.
        std::ofstream(etc + "/services") << "qrxcrdr\t" << port << "/tcp\n";
        std::string cfg = work + "/qrxinetd.cfg";
        // With the argument "-d" the line ends in "rdrsrv COM1 -d"; without one it ends at COM1
        // with no trailing blank.
        std::ofstream(cfg) << "qrxcrdr stream tcp nowait root rdrsrv COM1" << (argument.empty() ? "" : " ")
                           << argument << "\n";
        chmod(cfg.c_str(), 0644);
        std::string netstrtr = std::string(std::getenv("QRX_PATH")) + "/bin/netstrtr";
        // The first word after the script becomes $0 and the rest "$@", so the shell changes to
        // the directory of qrxinetd.cfg and runs "netstrtr /c". exec replaces the shell, which
        // leaves the dispatcher itself as the child process. The directory travels in the
        // environment and needs no quoting in the script.
        dispatcher = Child("/bin/sh", {"-c", "cd \"$WORKDIR\" && exec \"$0\" \"$@\"", netstrtr, "/c"},
                           {"WORKDIR=" + work, "QRX_ETC_DIR=" + etc, "QRX_EVENTLOG_FILE=" + inst.root() + "/events",
                            "QRX_COM1=" + device, "QRX_RDRSRV_PEERS=127.0.0.1"});
        // Without this wait a test could connect before the port is bound and be refused.
        ASSERT_TRUE(dispatcher.waitForOutput("Binding & listening to port " + std::to_string(port),
                                             std::chrono::seconds(10)))
            << dispatcher.output();
    }

    // Members are destroyed in reverse order, so the dispatcher object goes before the simulated
    // reader whose device its servers use.
    std::unique_ptr<CardReaderSim> sim;
    Child dispatcher;
    int port = 0;
    char text[CR_ERROR_TEXT_SIZE] = {};
};

// How many card reader servers below the test sleep in the kernel on a futex:
// a port semaphore's wait.
int serversWaitingForAPort() {
    int n = 0;
    for (pid_t pid : zibol::test::descendants()) {
        const std::string proc = "/proc/" + std::to_string(pid);
        std::ifstream comm(proc + "/comm");
        std::string name;
        // A process that ended since the list was made has no readable comm and is skipped here.
        if (!(comm >> name) || name != "rdrsrv") continue;
        std::ifstream call(proc + "/syscall");
        long number = -1;
        std::ifstream wchan(proc + "/wchan");
        std::string where;
        // Its system call, or where it waits where that cannot be read.
        if (call >> number ? number == SYS_futex : wchan >> where && where.find("futex") != std::string::npos) ++n;
    }
    return n;
}

using zibol::test::slurp;

std::vector<crs_pdu_s> plainPdus(const std::string& stream, bool& plain) {
    std::vector<crs_pdu_s> out;
    plain = true;
    size_t at = 0;
    while (at + 2 <= stream.size()) {
        crs_pdu_s p{};
        std::memcpy(&p, stream.data() + at, 2);
        // The lower bound makes sure that at advances, since a length of 0 would loop forever; the
        // second test keeps the copy within the stream. A scrambled reply begins with 00 00, reads
        // as length 0 and so counts as not plain.
        if (p.total_length < CRS_PDU_MIN || at + p.total_length > stream.size()) {
            plain = false;
            break;
        }
        std::memcpy(&p, stream.data() + at, p.total_length);
        out.push_back(p);
        at += p.total_length;
    }
    return out;
}

TEST_F(RemoteReader, SameBytesAsLocallyAndTheCaptureShowsPlainRequestsAndScrambledReplies) {
    // The answer is eight bytes in three pieces with an 03 already in third place; the read must
    // return all eight and not stop at that first 03.
    ASSERT_NO_FATAL_FAILURE(start({"02A1B203 02410342|4344|4503 300"}));
    CaptureProxy proxy(port);
    ASSERT_EQ(init_cr("127.0.0.1", static_cast<unsigned short>(proxy.port()), 1, 9600, kLine, text), 0) << text;
    char command[] = {0x02, static_cast<char>(0xA1), static_cast<char>(0xB2), 0x03};
    short n = sizeof command;
    ASSERT_EQ(write_cr(0, 1, command, &n, text), 0) << text;
    char buffer[CR_READ_MAX];
    short length = 0;
    ASSERT_EQ(read_cr(0, 1, buffer, &length, 10, text), 0) << text;
    ASSERT_EQ(length, 8);
    EXPECT_EQ(std::string(buffer, 8), std::string("\x02\x41\x03\x42\x43\x44\x45\x03", 8));
    ASSERT_EQ(close_cr(0, 1, text), 0) << text;
    EXPECT_TRUE(sim->received("02A1B203"));

    bool plain = false;
    std::vector<crs_pdu_s> requests = plainPdus(proxy.toServer(), plain);
    EXPECT_TRUE(plain);
    ASSERT_EQ(requests.size(), 4u);
    const uint16_t asked[] = {CRS_OPEN, CRS_WRITE, CRS_READ, CRS_CLOSE};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(requests[i].function, asked[i]);
    EXPECT_EQ(requests[0].line_speed, 9600);
    EXPECT_EQ(std::string(requests[1].data, requests[1].data_length), std::string(command, 4));
    EXPECT_EQ(requests[2].read_count, 10);

    // Every reply: 00 00, the key, the length in clear, the rest scrambled.
    std::string down = proxy.toClient();
    size_t at = 0;
    // The reply codes to open, write, read and close in the order of the calls; they do not
    // ascend, as the write answers 12 and the read 11.
    const uint16_t answered[] = {10, 12, 11, 13};
    for (int i = 0; i < 4; ++i) {
        // Twelve bytes are needed before the length can be read: two zero bytes, eight of key and
        // two of length.
        ASSERT_LE(at + 12, down.size());
        EXPECT_EQ(down[at], 0);
        EXPECT_EQ(down[at + 1], 0);
        unsigned char key[8];
        std::memcpy(key, down.data() + at + 2, 8);
        crs_pdu_s r{};
        std::memcpy(&r, down.data() + at + 10, 2);
        ASSERT_LE(r.total_length, CRS_PDU_MAX);
        ASSERT_LE(at + 10 + r.total_length, down.size());
        std::memcpy(&r, down.data() + at + 10, r.total_length);
        // BzvScrambleData works in place, so the bytes as they travelled are copied first. The
        // comparison after it shows that they really differed from the plain ones.
        std::string travelled(reinterpret_cast<char*>(&r) + 2, r.total_length - 2u);
        BzvScrambleData(key, reinterpret_cast<unsigned char*>(&r) + 2, r.total_length - 2u);
        EXPECT_NE(travelled, std::string(reinterpret_cast<char*>(&r) + 2, r.total_length - 2u));
        EXPECT_TRUE(crsLengthsAgree(r));
        EXPECT_EQ(r.function, answered[i]);
        EXPECT_EQ(r.return_code, 0);
        if (i == 2) {
            EXPECT_EQ(std::string(r.data, r.data_length), std::string(buffer, 8));
        }
        // total_length includes its own two bytes, so only the ten before it are added: a reply of
        // length 20 takes 30 bytes of the stream.
        at += 10 + r.total_length;
    }
    EXPECT_EQ(at, down.size());
}

TEST_F(RemoteReader, ReadThatTimesOutAtTheServerGives99WithoutMessage) {
    ASSERT_NO_FATAL_FAILURE(start({"* -"}));
    ASSERT_EQ(init_cr("127.0.0.1", static_cast<unsigned short>(port), 1, 9600, kLine, text), 0) << text;
    char command[] = {0x02, 0x03};
    short n = 2;
    ASSERT_EQ(write_cr(0, 1, command, &n, text), 0) << text;
    char buffer[CR_READ_MAX];
    // Starts at 5 so that the check for 0 proves that the read set it.
    short length = 5;
    EXPECT_EQ(read_cr(0, 1, buffer, &length, 1, text), 99);
    EXPECT_EQ(length, 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(close_cr(0, 1, text), 0) << text;
}

TEST_F(RemoteReader, OpenThatTheServerRefusesGives99AndLeavesTheClientNotConnected) {
    ASSERT_NO_FATAL_FAILURE(start({}));
    EXPECT_EQ(init_cr("127.0.0.1", static_cast<unsigned short>(port), 1, 9600, kLine, text), 99);
    // Code 8 and the text show that the refused open left no connection behind that would have to
    // be closed.
    EXPECT_EQ(close_cr(static_cast<unsigned short>(port), 1, text), 8);
    EXPECT_STREQ(text, "RDRCLIEN Connection not initialized");
}

TEST_F(RemoteReader, SecondServerForThePortWaitsForTheFirst) {
    ASSERT_NO_FATAL_FAILURE(start({"* 0203"}));
    ASSERT_EQ(init_cr("127.0.0.1", static_cast<unsigned short>(port), 1, 9600, kLine, text), 0) << text;
    int other = connectLoopback(port);
    ASSERT_GE(other, 0);
    crs_pdu_s open{};
    open.total_length = CRS_PDU_MIN;
    open.function = CRS_OPEN;
    open.line_speed = 9600;
    // An open carries no data, so the shortest PDU is sent and not the whole structure.
    ASSERT_EQ(write(other, &open, CRS_PDU_MIN), CRS_PDU_MIN);
    pollfd p{other, POLLIN, 0};
    // The second server waits for the port, without an answer.
    EXPECT_TRUE(zibol::test::waitUntil([] { return serversWaitingForAPort() == 1; }, std::chrono::seconds(10)));
    // Silence means something only after the wait above: before it, the second server might simply
    // not have started yet.
    EXPECT_EQ(poll(&p, 1, 0), 0);
    // Closing the first session frees the port, after which the second server can answer its open.
    ASSERT_EQ(close_cr(0, 1, text), 0) << text;
    ASSERT_EQ(poll(&p, 1, 15000), 1);
    unsigned char reply[CRS_SCRAMBLE_PREFIX + CRS_PDU_MIN];
    size_t got = 0;
    // TCP may deliver the reply in parts, so reading goes on until it is complete or the
    // connection ends.
    while (got < sizeof reply) {
        ssize_t n = read(other, reply + got, sizeof reply - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ASSERT_EQ(got, sizeof reply);
    // The key follows the two zero bytes at the start of the prefix. The PDU's length travels in
    // clear, so unscrambling starts two bytes into the PDU and covers two bytes fewer.
    BzvScrambleData(reply + 2, reply + CRS_SCRAMBLE_PREFIX + 2, CRS_PDU_MIN - 2);
    crs_pdu_s r{};
    std::memcpy(&r, reply + CRS_SCRAMBLE_PREFIX, CRS_PDU_MIN);
    EXPECT_EQ(r.function, 10);
    EXPECT_EQ(r.return_code, 0);
    close(other);
}

TEST_F(RemoteReader, DumpsOfClientAndServerLieInTheLogDirectoryWithTheCardDataMasked) {
    // Written before the first reader call, so that the client finds its trace switched on; the
    // server's dump is asked for by the "-d" passed to start().
    std::ofstream(inst.logDir() + "/QRXTRACE.TXT") << ":RDRCLIEN: ON\n";
    ASSERT_NO_FATAL_FAILURE(start({"*  0250494E424C4F434B03"}, "-d"));
    ASSERT_EQ(init_cr("127.0.0.1", static_cast<unsigned short>(port), 1, 9600, kLine, text), 0) << text;
    char command[] = "\x02SECRETKEY\x03";
    // 02, nine letters and 03; sizeof would give 12 because of the string's terminator.
    short n = 11;
    ASSERT_EQ(write_cr(0, 1, command, &n, text), 0) << text;
    char buffer[CR_READ_MAX];
    short length = 0;
    ASSERT_EQ(read_cr(0, 1, buffer, &length, 10, text), 0) << text;
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), "\x02PINBLOCK\x03");
    ASSERT_EQ(close_cr(0, 1, text), 0) << text;
    std::string server, client;
    // The server writes its dump in a process of its own and may still be busy when close_cr
    // returns. Its last line shows that the dump is complete, so the search for card data covers
    // all of it.
    ASSERT_TRUE(zibol::test::waitUntil(
        [&] {
            server = slurp(inst.logDir() + "/RDRSRV.DMP");
            return server.find("*** RDRSRV STOPPED ***") != std::string::npos;
        },
        std::chrono::seconds(10)))
        << server;
    client = slurp(inst.logDir() + "/RDRCLIEN.DMP");
    // These two checks give the search below its value, as an empty dump would contain no card
    // data either.
    EXPECT_NE(client.find("RDRCLIEN request"), std::string::npos) << client;
    EXPECT_NE(server.find("RDRSRV reply"), std::string::npos) << server;
    for (const std::string& dump : {server, client}) {
        // The data is looked for as text and as hexadecimal with and without blanks: 53 45 43 is
        // "SEC" and 50 49 4E is "PIN", the beginnings of the two texts.
        for (const char* secret : {"SECRETKEY", "PINBLOCK", "534543", "53 45 43", "50494E", "50 49 4E"})
            EXPECT_EQ(dump.find(secret), std::string::npos) << secret << "\n" << dump;
    }
}

}  // namespace
