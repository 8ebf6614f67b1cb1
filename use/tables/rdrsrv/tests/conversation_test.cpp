// The card reader server's conversation, driven in this process over a local
// connection: replies are always scrambled, unknown and out-of-order requests
// are answered with -1 and the conversation goes on, bad lengths end it without
// a reply, and the log shows neither card data nor variables outside its list.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crsserve.h"
#include "testsupport/cardreader.h"
#include "testsupport/instance.h"

namespace {

// A port that answers at once: every call 0, a READ gives "\x02OK\x03".
short fakeInit(const char*, unsigned short, unsigned short, const unsigned char*, unsigned short, char*) { return 0; }
short fakeRead(char* buffer, short* length, unsigned short, unsigned short, unsigned short, char*) {
    std::memcpy(buffer, "\x02OK\x03", 4);
    *length = 4;
    return 0;
}
std::string written;
short fakeWrite(char* buffer, short* length, unsigned short, unsigned short, char*) {
    written.assign(buffer, static_cast<size_t>(*length));
    return 0;
}
short fakeClose(unsigned short, unsigned short, char*) { return 0; }

std::string pdu(uint16_t function, const std::string& data = "", uint16_t readCount = 0) {
    crs_pdu_s p{};
    p.total_length = static_cast<uint16_t>(CRS_PDU_MIN + data.size());
    p.function = function;
    p.line_speed = 9600;
    p.line_params[0] = 8;
    p.read_count = readCount;
    p.data_length = static_cast<uint16_t>(data.size());
    std::memcpy(p.data, data.data(), data.size());
    return std::string(reinterpret_cast<char*>(&p), p.total_length);
}

struct Reply {
    crs_pdu_s pdu{};
    std::string scrambledPart;  // as it travelled
    std::string message() const { return std::string(pdu.data + pdu.data_length, pdu.message_length); }
};

// Splits what the server sent into descrambled replies; false when a reply is
// not in the scrambled form.
bool replies(const std::string& stream, std::vector<Reply>& out) {
    size_t at = 0;
    while (at < stream.size()) {
        if (stream.size() - at < CRS_SCRAMBLE_PREFIX + 2 || stream[at] != 0 || stream[at + 1] != 0) return false;
        unsigned char key[8];
        std::memcpy(key, stream.data() + at + 2, 8);
        Reply r;
        std::memcpy(&r.pdu, stream.data() + at + 10, 2);
        unsigned length = r.pdu.total_length;
        if (length < CRS_PDU_MIN || length > CRS_PDU_MAX || stream.size() - at - 10 < length) return false;
        std::memcpy(&r.pdu, stream.data() + at + 10, length);
        r.scrambledPart.assign(stream.data() + at + 12, length - 2);
        BzvScrambleData(key, reinterpret_cast<unsigned char*>(&r.pdu) + 2, length - 2);
        if (!crsLengthsAgree(r.pdu)) return false;
        out.push_back(r);
        at += 10 + length;
    }
    return true;
}

std::string readAll(int fd) {
    std::string s;
    char buf[8192];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
}

// One conversation: the requests go in, then the input ends; what came back.
struct Exchange {
    std::vector<Reply> replies;
    bool scrambled = false;
    std::string raw;
};

class Conversation : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        s = std::make_unique<CrsServer>();
        s->port = CrsPortCalls{fakeInit, fakeRead, fakeWrite, fakeClose};
        Crs_port(*s, "COM1");
    }

    Exchange run(const std::string& input) {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        EXPECT_EQ(write(fds[0], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        shutdown(fds[0], SHUT_WR);
        s->socket.sockSetHandle(static_cast<unsigned>(fds[1]));
        s->connected = true;
        Crs_serve(*s);
        Crs_trm(*s);
        Exchange r;
        r.raw = readAll(fds[0]);
        close(fds[0]);
        r.scrambled = replies(r.raw, r.replies);
        return r;
    }

    std::unique_ptr<CrsServer> s;
};

TEST_F(Conversation, RepliesAreScrambledAndCarryTheRequestsAnswers) {
    Exchange r = run(pdu(CRS_OPEN) + pdu(CRS_WRITE, "\x02\x10\x03") + pdu(CRS_READ, "", 10) + pdu(CRS_CLOSE));
    ASSERT_TRUE(r.scrambled);
    ASSERT_EQ(r.replies.size(), 4u);
    const uint16_t functions[] = {10, 12, 11, 13};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r.replies[i].pdu.function, functions[i]);
        EXPECT_EQ(r.replies[i].pdu.return_code, 0);
        EXPECT_EQ(r.replies[i].pdu.message_length, 0);
        // What travelled is not the reply in clear.
        EXPECT_NE(r.replies[i].scrambledPart,
                  std::string(reinterpret_cast<char*>(&r.replies[i].pdu) + 2, r.replies[i].pdu.total_length - 2));
    }
    EXPECT_EQ(written, std::string("\x02\x10\x03"));
    EXPECT_EQ(std::string(r.replies[2].pdu.data, r.replies[2].pdu.data_length), "\x02OK\x03");
    EXPECT_EQ(r.replies[2].pdu.total_length, 24);
}

TEST_F(Conversation, UnknownFunctionIsAnsweredWithItsCodeAndTheConversationGoesOn) {
    Exchange r = run(pdu(7) + pdu(CRS_OPEN) + pdu(CRS_CLOSE));
    ASSERT_TRUE(r.scrambled);
    ASSERT_EQ(r.replies.size(), 3u);
    EXPECT_EQ(r.replies[0].pdu.function, 7);
    EXPECT_EQ(r.replies[0].pdu.return_code, -1);
    EXPECT_EQ(r.replies[0].message(), "RDRSRV_inv Invalid card reader request received");
    EXPECT_EQ(r.replies[0].pdu.message_length, 47);
    EXPECT_EQ(r.replies[0].pdu.total_length, 20 + 47);
    EXPECT_EQ(r.replies[1].pdu.function, 10);
    EXPECT_EQ(r.replies[2].pdu.function, 13);
}

TEST_F(Conversation, BadRequestLengthsEndTheRunWithoutAReply) {
    std::string big(4097, '\0');
    big[0] = static_cast<char>(4097 & 0xFF);
    big[1] = static_cast<char>(4097 >> 8);
    std::string shortOne = pdu(CRS_OPEN).substr(0, 2);
    shortOne[0] = 19;
    std::string truncated = pdu(CRS_WRITE, "abcdef").substr(0, 22);
    for (const std::string& bad : {big, shortOne}) {
        SetUp();
        Exchange r = run(bad + pdu(CRS_OPEN));
        EXPECT_TRUE(r.raw.empty()) << bad.size();
    }
    // A body cut short: the connection ends before it is whole.
    SetUp();
    EXPECT_TRUE(run(pdu(CRS_OPEN) + truncated).replies.size() == 1);
}

TEST_F(Conversation, RequestsBeforeOpenAreRefusedAndTheConversationGoesOn) {
    Exchange r = run(pdu(CRS_READ, "", 3) + pdu(CRS_WRITE, "x") + pdu(CRS_OPEN) + pdu(CRS_CLOSE) + pdu(CRS_OPEN));
    ASSERT_TRUE(r.scrambled);
    ASSERT_EQ(r.replies.size(), 4u);  // nothing after the reply to CLOSE
    EXPECT_EQ(r.replies[0].pdu.function, 11);
    EXPECT_EQ(r.replies[0].pdu.return_code, -1);
    EXPECT_EQ(r.replies[0].pdu.data_length, 0);
    EXPECT_FALSE(r.replies[0].message().empty());
    EXPECT_EQ(r.replies[1].pdu.function, 12);
    EXPECT_EQ(r.replies[1].pdu.return_code, -1);
    EXPECT_TRUE(written.empty() || written == "\x02\x10\x03");
    EXPECT_EQ(r.replies[2].pdu.return_code, 0);
    EXPECT_EQ(r.replies[3].pdu.function, 13);

    SetUp();
    Exchange c = run(pdu(CRS_CLOSE) + pdu(CRS_OPEN));
    ASSERT_EQ(c.replies.size(), 1u);
    EXPECT_EQ(c.replies[0].pdu.function, 13);
    EXPECT_EQ(c.replies[0].pdu.return_code, -1);
    EXPECT_FALSE(c.replies[0].message().empty());
}

TEST_F(Conversation, WriteWithMoreDataThanArrivedIsRefused) {
    written.clear();
    std::string w = pdu(CRS_WRITE, "abc");
    w[14] = 40;  // data_length beyond the request
    Exchange r = run(pdu(CRS_OPEN) + w + pdu(CRS_CLOSE));
    ASSERT_EQ(r.replies.size(), 3u);
    EXPECT_EQ(r.replies[1].pdu.function, 12);
    EXPECT_EQ(r.replies[1].pdu.return_code, -1);
    EXPECT_FALSE(r.replies[1].message().empty());
    EXPECT_TRUE(written.empty());
}

TEST_F(Conversation, SecondOpenIsRefusedInsteadOfWaitingForItself) {
    Exchange r = run(pdu(CRS_OPEN) + pdu(CRS_OPEN) + pdu(CRS_CLOSE));
    ASSERT_EQ(r.replies.size(), 3u);
    EXPECT_EQ(r.replies[1].pdu.function, 10);
    EXPECT_EQ(r.replies[1].pdu.return_code, -1);
    EXPECT_EQ(r.replies[2].pdu.return_code, 0);
}

TEST_F(Conversation, ReadTimeOutOfTheRealPortIsEightWithoutDataOrMessage) {
    zibol::test::CardReaderSim sim(inst.root(), {"* -"});
    ASSERT_FALSE(sim.device().empty());
    setenv("QRX_COM1", sim.device().c_str(), 1);
    s->port = CrsPortCalls{};
    Exchange r = run(pdu(CRS_OPEN) + pdu(CRS_WRITE, "\x02\x03") + pdu(CRS_READ, "", 1) + pdu(CRS_CLOSE));
    unsetenv("QRX_COM1");
    ASSERT_EQ(r.replies.size(), 4u);
    EXPECT_EQ(r.replies[0].pdu.return_code, 0);
    EXPECT_EQ(r.replies[2].pdu.function, 11);
    EXPECT_EQ(r.replies[2].pdu.return_code, 8);
    EXPECT_EQ(r.replies[2].pdu.data_length, 0);
    EXPECT_EQ(r.replies[2].pdu.message_length, 0);
    EXPECT_EQ(r.replies[2].pdu.total_length, 20);
    EXPECT_EQ(r.replies[3].pdu.return_code, 0);
}

TEST(ConversationLog, NameIsTheSameWithOrWithoutTheClosingSlash) {
    time_t when = 1700000000;
    tm local{};
    localtime_r(&when, &local);
    char t[32];
    strftime(t, sizeof t, "%m%d%H%M%S", &local);
    EXPECT_EQ(Crs_logName("/var/log/zibol", when), std::string("/var/log/zibol/rdrsrv.t.") + t);
    EXPECT_EQ(Crs_logName("/var/log/zibol/", when), Crs_logName("/var/log/zibol", when));
}

TEST(ConversationDump, MaskedDumpTextKeepsTheLayout) {
    const unsigned char bytes[16] = {'S', 'E', 'C', 'R', 'E', 'T', 0x01, 0x7F, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    char text[64];
    Crs_dumpText(bytes, 16, false, text);
    EXPECT_EQ(std::string(text), "53454352  4554017F  61626364  65666768  * SECRET .abcdefgh *");
    Crs_dumpText(bytes, 16, true, text);
    EXPECT_EQ(std::string(text).find("SECRET"), std::string::npos);
    EXPECT_EQ(std::string(text).find("5345"), std::string::npos);
    EXPECT_EQ(std::strlen(text), 60u);
    EXPECT_EQ(text[40], '*');
    EXPECT_EQ(text[59], '*');
}

}  // namespace
