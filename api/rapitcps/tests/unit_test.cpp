// The parts of rapitcps that need no instance: the frozen password mask, the
// dump picture with its masked bytes, the two command-line forms, and the
// conversation machine on a socket pair for partners that send nothing or
// break the framing.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tciconv.h"

namespace {

std::string hex(const unsigned char* b, size_t n) {
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[b[i] >> 4];
        s += d[b[i] & 15];
    }
    return s;
}

TEST(TciMask, ConstantsAndVectorsAreFrozen) {
    EXPECT_EQ(TCI_MASK_DEFAULT_DIVISOR, 0x2B);
    EXPECT_EQ(TCI_MASK_STEP, 0x11);
    // 0x100: remainder 0, the default divisor; -5: a negative remainder.
    const struct {
        int32_t seed;
    } cases[] = {{0x12345678}, {0x00000100}, {-5}, {0x7FFFFFFF}};
    for (const auto& c : cases) {
        unsigned char m[8];
        TciPasswordMask(c.seed, m);
        // Recomputed here from the rule, so that a change of the code shows.
        uint16_t d = static_cast<uint16_t>(c.seed % 256);
        if (d == 0) d = 0x2B;
        std::string want;
        for (int i = 0; i < 4; ++i) {
            uint16_t w = static_cast<uint16_t>(c.seed / static_cast<int32_t>(d));
            unsigned char b[2] = {static_cast<unsigned char>(w >> 8), static_cast<unsigned char>(w)};
            want += hex(b, 2);
            d = static_cast<uint16_t>(d + 0x11);
        }
        EXPECT_EQ(hex(m, 8), want) << c.seed;
    }
    unsigned char m[8];
    TciPasswordMask(0x12345678, m);
    EXPECT_EQ(hex(m, 8), "D60D045E430E40E1") << "frozen vector of seed 0x12345678";
}

TEST(TciDump, MaskedBytesShowAsStars) {
    unsigned char b[16];
    for (int i = 0; i < 16; ++i) b[i] = static_cast<unsigned char>('A' + i);
    b[0] = 0x01;
    bool mask[16] = {};
    mask[4] = mask[5] = true;
    const std::string line = TciDumpLine(b, 16, mask);
    EXPECT_EQ(line, "01424344  ****4748  494A4B4C  4D4E4F50  * .BCD**GHIJKLMNOP *");
    EXPECT_EQ(line.size(), 60u);
}

TEST(TciArguments, DispatcherFormAndNamedForm) {
    {
        TciContext c;
        std::vector<std::string> a = {"rapitcps", "3", "inst1", "TS = 5", "tp=/var/log/zibol/", "TCP=delay"};
        std::vector<char*> v;
        for (auto& s : a) v.push_back(s.data());
        ASSERT_TRUE(TciArguments(c, static_cast<int>(v.size()), v.data()));
        EXPECT_EQ(c.handle, 3u);
        EXPECT_STREQ(c.ipcDirectory, "inst1");
        EXPECT_EQ(c.trace, 3);
        EXPECT_STREQ(c.logDirectory, "/var/log/zibol");
        EXPECT_TRUE(c.delay);
    }
    {
        TciContext c;
        std::vector<std::string> a = {"/opt/inst2/rapitcps", "trace", "delay"};
        std::vector<char*> v;
        for (auto& s : a) v.push_back(s.data());
        ASSERT_TRUE(TciArguments(c, static_cast<int>(v.size()), v.data()));
        EXPECT_EQ(c.handle, 0u);
        EXPECT_STREQ(c.ipcDirectory, "/opt/inst2");
        EXPECT_EQ(c.trace, 3);
        EXPECT_STREQ(c.logDirectory, "") << "never the shared temporary directory";
    }
    {
        TciContext c;
        std::vector<std::string> a = {"rapitcps", "3"};
        std::vector<char*> v;
        for (auto& s : a) v.push_back(s.data());
        EXPECT_FALSE(TciArguments(c, static_cast<int>(v.size()), v.data()));
        EXPECT_EQ(c.error.rs, 10);
    }
}

// Runs a conversation whose partner sends input and then stays silent (or
// closes): what the server sent and its log.
std::string converse(const std::string& input, bool close, std::string* log) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    EXPECT_EQ(write(fds[0], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    if (close) shutdown(fds[0], SHUT_WR);
    char* text = nullptr;
    size_t size = 0;
    {
        TciContext c;
        c.log = open_memstream(&text, &size);
        c.receiveSeconds = 1;
        TciAdopt(c, fds[1]);
        TciConversation(c);
    }
    *log = std::string(text, size);
    free(text);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    return out;
}

TEST(TciConversation, SilenceAndBadFramingEndWithoutAReply) {
    std::string log;
    EXPECT_EQ(converse("", false, &log), "");
    EXPECT_NE(log.find("No data received, terminate normally"), std::string::npos) << log;
    EXPECT_NE(log.find("Disconnect from API server is not necessary"), std::string::npos) << log;
    EXPECT_EQ(converse(std::string("\x00\x04", 2), true, &log), "");
    EXPECT_NE(log.find("Invalid data received: 0004"), std::string::npos) << log;
    EXPECT_EQ(converse(std::string("\x80\x00", 2), true, &log), "");
    EXPECT_EQ(converse(std::string("\x00\x40\x00\x00", 4), true, &log), "");
    EXPECT_NE(log.find("Incomplete data segment received"), std::string::npos) << log;
    EXPECT_EQ(converse(std::string("\x00\x05\x81\xFF\x99", 5), true, &log), "");
    EXPECT_NE(log.find("Function ID is invalid, 99"), std::string::npos) << log;
    // An invitation before any record has no reply to give: the error segment.
    EXPECT_EQ(converse(std::string("\x00\x05\x81\xFF\xF7", 5), true, &log), std::string("\x00\x05\x81\xFF\xF5", 5));
}

}  // namespace
