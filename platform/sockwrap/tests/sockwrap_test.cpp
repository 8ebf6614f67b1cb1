// QRXSocket on loopback: whole-buffer receive and send with their failure
// results, the portions handed to the kernel, not-connected and unknown-host
// cases, numeric addresses without a name, the listening road and the trace file.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sockwrap/sockwrap.h"
#include "testsupport/instance.h"

namespace {

using zibol::test::nowMs;

// A raw loopback listener on an ephemeral port, the test's side of a connection.
struct Listener {
    int fd = -1;
    int port = 0;
    Listener() {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd, 4);
        // The port was left at 0, so bind chose a free one; only getsockname can tell which, in
        // network byte order.
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() { close(fd); }
    // The kernel completes a connection through the listen backlog, so connectPair can connect
    // first and accept afterwards on one thread.
    int acceptOne() { return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
};

// Connects a QRXSocket to the listener and returns the test's end.
int connectPair(QRXSocket& s, Listener& l, const char* host = "127.0.0.1") {
    // The fatal ASSERT macros need a function returning void, so failures here are only recorded
    // and callers check the returned descriptor themselves.
    EXPECT_EQ(s.initSockAddr(host, l.port), 0);
    EXPECT_EQ(s.sockConnect(0, 0), 0);
    return l.acceptOne();
}

std::string errorText(QRXSocket& s) {
    char text[256] = {};
    s.sockError(text);
    return text;
}

// The listener is destroyed on return, after its port number has been read, so the caller gets a
// port with nothing bound to it.
int freePort() {
    Listener l;
    return l.port;
}

TEST(QRXSocket, ReceiveOfTenWhenPeerSendsFourAndClosesGivesMinusSix) {
    Listener l;
    QRXSocket s;
    int peer = connectPair(s, l);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(write(peer, "abcd", 4), 4);
    // Closing ends the stream, so the receive stops before its 5 seconds are up. The result is
    // what arrived less what was asked for: 4 - 10 = -6.
    close(peer);
    char buf[10];
    EXPECT_EQ(s.sockReceive(buf, 10, 5), -6);
    EXPECT_EQ(errorText(s), "SOCKWRAP: Error receiving: missing data\n");
    // The part that did arrive is still delivered to the buffer, although the call reports a
    // failure.
    EXPECT_EQ(std::string(buf, 4), "abcd");
    s.sockClose();
}

TEST(QRXSocket, ReceiveWithSilentPeerTimesOutWithZero) {
    Listener l;
    QRXSocket s;
    int peer = connectPair(s, l);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(write(peer, "abcd", 4), 4);
    char buf[10];
    long long start = nowMs();
    // The peer stays open here, so the shortfall is a timeout and not an end of stream: the result
    // is 0 and not -6, although four bytes came.
    EXPECT_EQ(s.sockReceive(buf, 10, 1), 0);
    long long took = nowMs() - start;
    // The timeout counts in seconds. The lower bound gives 100 ms of slack to clock rounding, the
    // upper one leaves room for a busy machine.
    EXPECT_GE(took, 900);
    EXPECT_LT(took, 5000);
    EXPECT_EQ(errorText(s), "SOCKWRAP: Receive timeout\n");
    close(peer);
    s.sockClose();
}

TEST(QRXSocket, ZeroTimeOutWaitsWithoutLimit) {
    Listener l;
    QRXSocket s;
    int peer = connectPair(s, l);
    ASSERT_GE(peer, 0);
    std::thread late([peer] {
        // The data comes long after the receive has begun, so a timeout of 0 taken as "return at
        // once" would give 0 instead of 10.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ssize_t ignored = write(peer, "0123456789", 10);
        (void)ignored;
    });
    char buf[10];
    EXPECT_EQ(s.sockReceive(buf, 10, 0), 10);
    // The thread must have finished writing before the descriptor it uses is closed.
    late.join();
    close(peer);
    s.sockClose();
}

// The observer is a plain function without captured state, so the portion sizes are gathered at
// namespace level, under a lock.
std::mutex portionsLock;
std::vector<unsigned long> portions;
void recordPortion(unsigned long n) {
    std::lock_guard<std::mutex> g(portionsLock);
    portions.push_back(n);
}

TEST(QRXSocket, SendOf100000BytesGoesInPortionsOf28672) {
    Listener l;
    QRXSocket s;
    int peer = connectPair(s, l);
    ASSERT_GE(peer, 0);
    std::vector<char> data(100000);
    // As 7 is odd, the pattern runs through all 256 byte values, zero included, before it repeats;
    // a transfer that stopped at a zero byte would show.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    std::string got;
    // The peer is drained while the send runs. Otherwise 100000 bytes could fill the socket
    // buffers and hold the send up until its timeout.
    std::thread reader([&] {
        char buf[65536];
        ssize_t n;
        while ((n = read(peer, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    });
    portions.clear();
    QRXSocketSendObserver = recordPortion;
    EXPECT_EQ(s.sockSend(data.data(), data.size(), 10), 100000);
    // The observer is global, so it is taken out again before other tests send.
    QRXSocketSendObserver = nullptr;
    // This close must come before the join: the reader's loop ends only when read reports the end
    // of the stream.
    s.sockClose();
    reader.join();
    close(peer);
    // Three full portions make 3 * 28672 = 86016 bytes, which leaves 100000 - 86016 = 13984 for
    // the last.
    EXPECT_EQ(portions, (std::vector<unsigned long>{28672, 28672, 28672, 13984}));
    EXPECT_EQ(got, std::string(data.begin(), data.end()));
}

TEST(QRXSocket, UnconnectedObjectRefusesTransferAndQueries) {
    QRXSocket s;
    // The text is a marker: the refused receive and the failed name and address queries must not
    // write into the caller's buffer.
    char buf[16] = "unchanged";
    EXPECT_EQ(s.sockSend(buf, 5, 1), 0);
    EXPECT_EQ(errorText(s), "SOCKWRAP: Socket not connected, invalid handle\n");
    EXPECT_EQ(s.sockReceive(buf, 5, 1), 0);
    EXPECT_EQ(s.sockPeerName(buf), 10022);
    // With a null buffer sockError gives just the code, here the one the failed query before it
    // returned.
    EXPECT_EQ(s.sockError(nullptr), 10022u);
    EXPECT_EQ(s.sockLocalName(buf), 10022);
    EXPECT_EQ(s.sockPeerAddr(buf), 10022);
    EXPECT_EQ(s.sockLocalAddr(buf), 10022);
    EXPECT_STREQ(buf, "unchanged");
    EXPECT_EQ(s.sockSelectSend(1), 0);
}

TEST(QRXSocket, UnknownHostGivesOneAndItsText) {
    QRXSocket s;
    // A malformed name fails in the resolver itself, so no name server is asked.
    EXPECT_EQ(s.initSockAddr("no-such-host..invalid", 4000), 1);
    EXPECT_EQ(errorText(s), "SOCKWRAP: Error getting host by name\n");
    // The call itself returns 1; the detailed code is kept in the object and read separately.
    EXPECT_EQ(s.sockError(nullptr), 11001u);
    s.sockClose();
}

TEST(QRXSocket, NumericAddressWithoutHostNameConnects) {
    // 127.0.0.2 has no entry in the hosts file: a reverse lookup would refuse it.
    Listener l;
    QRXSocket s;
    int peer = connectPair(s, l, "127.0.0.2");
    ASSERT_GE(peer, 0);
    // Sixteen bytes hold the longest dotted address, 15 characters, and its terminating null.
    char addr[16] = {};
    EXPECT_EQ(s.sockPeerAddr(addr), 0);
    EXPECT_STREQ(addr, "127.0.0.2");
    ASSERT_EQ(write(peer, "hi", 2), 2);
    char buf[2];
    EXPECT_EQ(s.sockReceive(buf, 2, 5), 2);
    close(peer);
    s.sockClose();
}

TEST(QRXSocket, NamedHostResolvesAndPeerNameComesFromAddress) {
    Listener l;
    QRXSocket s;
    int peer = connectPair(s, l, "localhost");
    ASSERT_GE(peer, 0);
    char name[256] = {};
    EXPECT_EQ(s.sockPeerName(name), 0);
    EXPECT_STREQ(name, "localhost");
    char local[16] = {};
    EXPECT_EQ(s.sockLocalAddr(local), 0);
    EXPECT_STREQ(local, "127.0.0.1");
    close(peer);
    s.sockClose();
}

TEST(QRXSocket, ListeningObjectServesOneConnection) {
    int port = freePort();
    QRXSocket server;
    ASSERT_EQ(server.initSockAddr(port), 0);
    // Listening starts before the client thread does, so the client's connect cannot be refused
    // for coming too early.
    ASSERT_EQ(server.sockBindListen(5), 0);
    std::thread client([port] {
        QRXSocket c;
        ASSERT_EQ(c.initSockAddr("127.0.0.1", port), 0);
        ASSERT_EQ(c.sockConnect(QRX_SO_TCP_NODELAY, 1), 0);
        char msg[] = "ping";
        EXPECT_EQ(c.sockSend(msg, 4, 5), 4);
        char reply[4];
        EXPECT_EQ(c.sockReceive(reply, 4, 5), 4);
        EXPECT_EQ(std::string(reply, 4), "pong");
        c.sockClose();
    });
    // After the accept the same object carries the connection: the receive, send and options below
    // act on the client's socket.
    ASSERT_EQ(server.sockAccept(), 0);
    char buf[4];
    EXPECT_EQ(server.sockReceive(buf, 4, 5), 4);
    EXPECT_EQ(std::string(buf, 4), "ping");
    char reply[] = "pong";
    EXPECT_EQ(server.sockSend(reply, 4, 5), 4);
    client.join();
    EXPECT_EQ(server.sockOption(QRX_SO_KEEPALIVE, 1), 0u);
    EXPECT_EQ(server.sockIoctl(QRX_FIONBIO, 0), 0);
    EXPECT_EQ(server.sockClose(), 0);
    // The listening socket was closed by the accept: the port is free again.
    QRXSocket again;
    ASSERT_EQ(again.initSockAddr(port), 0);
    // Address reuse takes effect at bind, so the option has to be set between initSockAddr and
    // sockBindListen.
    EXPECT_EQ(again.sockOption(QRX_SO_REUSEADDR, 1), 0u);
    EXPECT_EQ(again.sockBindListen(5), 0);
    again.sockClose();
}

TEST(QRXSocket, AdoptedHandleIsUsedAsConnected) {
    Listener l;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(l.port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    int peer = l.acceptOne();
    QRXSocket s;
    // The object takes over the accepted end without initSockAddr or sockConnect. That end is
    // later closed through sockClose; the test itself closes only fd.
    EXPECT_EQ(s.sockSetHandle(static_cast<unsigned int>(peer)), 0);
    char addr[16] = {};
    EXPECT_EQ(s.sockPeerAddr(addr), 0);
    EXPECT_STREQ(addr, "127.0.0.1");
    char msg[] = "xyz";
    EXPECT_EQ(s.sockSend(msg, 3, 5), 3);
    char buf[3];
    ASSERT_EQ(read(fd, buf, 3), 3);
    EXPECT_EQ(s.sockClose(), 0);
    close(fd);
}

class SocketTrace : public zibol::test::InstanceTest {};

TEST_F(SocketTrace, LinesCarryTimeProgramAndHandleOrDashes) {
    std::string path = inst.root() + "/nss.trc";
    // The switch is set before the socket object exists, because the trace is expected to begin
    // with the object's init lines.
    setenv("QRX_NSS_TRACE", path.c_str(), 1);
    {
        // The inner block makes the destructor run before the file is read; its line is expected
        // to be the last.
        Listener l;
        QRXSocket s;
        int peer = connectPair(s, l);
        close(peer);
        s.sockClose();
    }
    unsetenv("QRX_NSS_TRACE");
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "Time     Process  Soc Description");
    std::regex noSocket(R"(^\d\d:\d\d:\d\d sockwrap --- .*)");
    // The handle is right-aligned in three columns, as in "  7", " 12" or "123"; without a socket
    // three dashes fill them.
    std::regex withSocket(R"(^\d\d:\d\d:\d\d sockwrap [ \d]{2}\d .*)");
    EXPECT_TRUE(std::regex_match(lines[1], noSocket)) << lines[1];
    EXPECT_NE(lines[1].find("-----"), std::string::npos);
    EXPECT_NE(lines[2].find("QRXSocket::init() - Socket trace started."), std::string::npos);
    bool sawHandle = false;
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], noSocket) || std::regex_match(lines[i], withSocket))
            << lines[i];
        if (std::regex_match(lines[i], withSocket)) sawHandle = true;
    }
    EXPECT_TRUE(sawHandle);
    EXPECT_NE(lines.back().find("Executing Destructor"), std::string::npos);
}

TEST_F(SocketTrace, NoFileWithoutTheSwitch) {
    unsetenv("QRX_NSS_TRACE");
    std::string path = inst.root() + "/nss.trc";
    {
        QRXSocket s;
        s.initSockAddr(freePort());
        s.sockClose();
    }
    // The object has been through its destructor by now, so none of its stages created the file.
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

}  // namespace
