// The remote card reader client against replies written by the test: plain and
// scrambled replies give the same result, a reply too long or whose counts do
// not fit gives 83, a server failure 99, a wrong reply kind 11 to 13, and 20000
// seeded random replies end with one of the defined codes, never a crash.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "basetool/scramble.h"
#include "rdrclien/crspdu.h"
#include "rdrclien/rdrclien.h"
#include "rdrclien_internal.h"

namespace {

std::string replyPdu(uint16_t function, int16_t rc, const std::string& data, const std::string& message = "") {
    crs_pdu_s p{};
    p.total_length = static_cast<uint16_t>(CRS_PDU_MIN + data.size() + message.size());
    p.function = function;
    p.return_code = rc;
    p.data_length = static_cast<uint16_t>(data.size());
    p.message_length = static_cast<uint16_t>(message.size());
    std::memcpy(p.data, data.data(), data.size());
    std::memcpy(p.data + data.size(), message.data(), message.size());
    return std::string(reinterpret_cast<char*>(&p), p.total_length);
}

std::string scrambled(std::string pdu, const unsigned char* key) {
    BzvScrambleData(key, reinterpret_cast<unsigned char*>(pdu.data()) + 2, pdu.size() - 2);
    return std::string(2, '\0') + std::string(reinterpret_cast<const char*>(key), 8) + pdu;
}

// The client on a connection whose replies the test has written in advance;
// the connection ends after them.
class Client : public ::testing::Test {
protected:
    void feed(const std::string& replies) {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        if (!replies.empty()) {
            ASSERT_EQ(write(fds[0], replies.data(), replies.size()), (ssize_t)replies.size());
        }
        shutdown(fds[0], SHUT_WR);
        if (peer >= 0) close(peer);
        peer = fds[0];
        rdrclienAdoptConnection(fds[1]);
    }
    void TearDown() override {
        if (peer >= 0) close(peer);
    }
    short read(std::string& data) {
        char buffer[3000];
        unsigned short length = 0;
        short rc = read_rcom(buffer, &length, 10, text);
        data.assign(buffer, length);
        return rc;
    }
    int peer = -1;
    char text[256] = {};
};

const unsigned char kKey[8] = {9, 8, 7, 6, 5, 4, 3, 2};

TEST_F(Client, PlainAndScrambledRepliesGiveTheSameResult) {
    std::string record = "\x02record\x03";
    for (bool scramble : {false, true}) {
        std::string r = replyPdu(11, 0, record);
        feed(scramble ? scrambled(r, kKey) : r);
        std::string data;
        EXPECT_EQ(read(data), 0) << text;
        EXPECT_EQ(data, record);
        EXPECT_STREQ(text, "");
    }
}

TEST_F(Client, FrozenKeyDescramblesWithTheFrozenKeystream) {
    // The reply as a server scrambles it with the frozen key: its bytes after
    // the length combined with the frozen keystream, written out here.
    const unsigned char frozenKey[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    const unsigned char keystream[] = {0x64, 0x0D, 0x60, 0xBF, 0xE7, 0x0A, 0xCD, 0x11, 0xE3, 0x63, 0x81, 0x45,
                                       0xCB, 0xB7, 0x1C, 0xFC, 0x01, 0x3E, 0x2F, 0x92, 0xA2, 0x8E};
    std::string pdu = replyPdu(11, 0, "\x02\x03");
    ASSERT_EQ(pdu.size(), 22u);
    for (size_t i = 2; i < pdu.size(); ++i) pdu[i] = static_cast<char>(pdu[i] ^ keystream[i - 2]);
    feed(std::string(2, '\0') + std::string(reinterpret_cast<const char*>(frozenKey), 8) + pdu);
    std::string data;
    EXPECT_EQ(read(data), 0) << text;
    EXPECT_EQ(data, "\x02\x03");
}

TEST_F(Client, ReplyLengthsAreCheckedBeforeAnythingIsCopied) {
    const struct {
        const char* what;
        std::string reply;
        short rc;
    } cases[] = {
        {"exactly 4096", replyPdu(11, 0, "", std::string(4076, 'm')), 0},
        {"4097", [] {
             std::string r = replyPdu(11, 0, std::string(3000, 'd'));
             uint16_t big = 4097;
             std::memcpy(r.data(), &big, 2);
             return r + std::string(4097 - r.size(), 'x');
         }(), 83},
        {"data past the length", [] {
             std::string r = replyPdu(11, 0, "abc");
             r[14] = 50;
             return r;
         }(), 83},
        {"message past the length", [] {
             std::string r = replyPdu(11, 0, "abc");
             r[16] = 9;
             return r;
         }(), 83},
        {"data beyond the caller's 3000 bytes", replyPdu(11, 0, std::string(3001, 'd')), 83},
        {"below 20", std::string("\x10\x00", 2) + std::string(14, '\0'), 83},
        {"truncated body", replyPdu(11, 0, "abcdef").substr(0, 21), 42},
        {"no length", std::string("\x05", 1), 82},
        {"key cut short", std::string("\0\0\1\2\3", 5), 82},
        {"wrong kind", replyPdu(12, 0, ""), 11},
        {"server failure", replyPdu(11, 8, "", "port failed"), 99},
    };
    for (const auto& c : cases) {
        feed(c.reply);
        std::string data;
        EXPECT_EQ(read(data), c.rc) << c.what << " " << text;
        if (c.rc != 0) {
            EXPECT_TRUE(data.empty()) << c.what;
        }
    }
}

TEST_F(Client, ServerFailureGives99WithItsTextAndNoData) {
    feed(scrambled(replyPdu(11, 8, "\x02xx\x03", "RDRSRV text"), kKey));
    std::string data = "unchanged";
    EXPECT_EQ(read(data), 99);
    EXPECT_TRUE(data.empty());
    EXPECT_STREQ(text, "RDRSRV text");
}

TEST_F(Client, TransportFailureEndsTheConnectionAndOthersKeepIt) {
    feed(replyPdu(12, 0, ""));
    std::string data;
    EXPECT_EQ(read(data), 11);
    EXPECT_EQ(read(data), 82);  // still connected: the next read was sent; no reply came
    EXPECT_EQ(read(data), 8);
    EXPECT_STREQ(text, "RDRCLIEN Connection not initialized");
}

TEST(ClientWithoutConnection, CloseReturnsEightAndSendsNothing) {
    char text[256] = {};
    EXPECT_EQ(close_rcom(text), 8);
    EXPECT_STREQ(text, "RDRCLIEN Connection not initialized");
    unsigned short n = 1;
    char b[3000] = {};
    EXPECT_EQ(write_rcom(b, &n, text), 8);
    EXPECT_EQ(read_rcom(b, &n, 1, text), 8);
}

TEST(ClientWithoutConnection, ConnectFailureGives22AndPlainOpenReplyIsTaken) {
    char text[256] = {};
    const unsigned char params[4] = {8, 0, 0, 0};
    // A port that nobody listens on.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    unsigned short closedPort = ntohs(a.sin_port);
    close(fd);
    EXPECT_EQ(init_rcom("127.0.0.1", closedPort, 9600, params, text), 22);
    EXPECT_EQ(std::string(text).rfind("Connect to remote host failed, RS = ", 0), 0u) << text;

    // A server that answers the OPEN plain.
    int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    a.sin_port = 0;
    bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
    listen(l, 1);
    std::string request;
    std::thread server([&] {
        int c = accept(l, nullptr, nullptr);
        char buf[20];
        size_t got = 0;
        while (got < 20) {
            ssize_t n = ::read(c, buf + got, 20 - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        request.assign(buf, got);
        std::string r = replyPdu(10, 0, "");
        ssize_t w = write(c, r.data(), r.size());
        (void)w;
        // The CLOSE request comes; the server ends without answering it.
        char more[20];
        got = 0;
        while (got < 20) {
            ssize_t n = ::read(c, more + got, 20 - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        close(c);
    });
    const unsigned char line[4] = {7, 2, 1, 0};
    EXPECT_EQ(init_rcom("127.0.0.1", ntohs(a.sin_port), 4800, line, text), 0) << text;
    EXPECT_EQ(close_rcom(text), 82);  // no reply to CLOSE: its length is missing
    server.join();
    close(l);
    ASSERT_EQ(request.size(), 20u);
    crs_pdu_s p{};
    std::memcpy(&p, request.data(), 20);
    EXPECT_EQ(p.total_length, 20);
    EXPECT_EQ(p.function, 0);
    EXPECT_EQ(p.line_speed, 4800);
    EXPECT_EQ(std::memcmp(p.line_params, line, 4), 0);
    EXPECT_EQ(p.read_count, 0);
    EXPECT_EQ(p.data_length, 0);
}

TEST_F(Client, TwentyThousandRandomRepliesEndWithDefinedCodes) {
    std::mt19937 rng(48);
    const std::set<short> defined = {0, 11, 42, 82, 83, 99};
    for (int i = 0; i < 20000; ++i) {
        std::string r;
        int kind = static_cast<int>(rng() % 4);
        if (kind == 0) {
            // Random bytes of a random length.
            r.resize(rng() % 5000);
            for (auto& c : r) c = static_cast<char>(rng());
        } else {
            // A reply whose fields are random within and around their ranges.
            crs_pdu_s p{};
            unsigned dataLen = rng() % 3200, msgLen = rng() % 300;
            p.function = static_cast<uint16_t>(rng() % 3 == 0 ? rng() : 11);
            p.return_code = static_cast<int16_t>(rng() % 4 == 0 ? rng() : 0);
            p.data_length = static_cast<uint16_t>(rng() % 8 == 0 ? rng() : dataLen);
            p.message_length = static_cast<uint16_t>(rng() % 8 == 0 ? rng() : msgLen);
            unsigned total = CRS_PDU_MIN + dataLen + msgLen;
            p.total_length = static_cast<uint16_t>(rng() % 8 == 0 ? rng() : total);
            for (unsigned k = 0; k < sizeof p.data; ++k) p.data[k] = static_cast<char>(rng());
            r.assign(reinterpret_cast<char*>(&p), total > CRS_PDU_MAX ? CRS_PDU_MAX : total);
            if (kind == 2) {
                unsigned char key[8];
                for (auto& b : key) b = static_cast<unsigned char>(rng());
                r = scrambled(r, key);
            }
            if (rng() % 6 == 0) r.resize(rng() % (r.size() + 1));
        }
        feed(r);
        std::string data;
        short rc = read(data);
        ASSERT_TRUE(defined.count(rc)) << "case " << i << " gave " << rc;
        ASSERT_LE(data.size(), 3000u);
        if (rc != 0) {
            ASSERT_TRUE(data.empty());
        }
    }
}

}  // namespace
