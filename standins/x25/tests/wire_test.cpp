// The adapter's packet codec and link table reader.
#include <gtest/gtest.h>

#include "linktab.h"
#include "x25wire.h"

namespace {

using x25::Bytes;

TEST(X25Wire, CallRequestRoundTripsAddressesFacilitiesAndUserData) {
    const Bytes fac = {0x42, 7, 7, 0x43, 2, 2, 0x00, 0x0F};
    const Bytes cud = {0xCA, 'Z', 'I', 'B', 'O', '2', 'V', '3', '1'};
    const Bytes p = x25::callRequest(1, "1", "912345", fac, cud);
    EXPECT_EQ(p[2], 0x0B);
    EXPECT_EQ(p[3], 0x61);
    const x25::Packet k = x25::parse(p.data(), p.size());
    ASSERT_EQ(k.kind, x25::Kind::CallRequest);
    EXPECT_EQ(k.called, "1");
    EXPECT_EQ(k.calling, "912345");
    EXPECT_EQ(k.facilities, fac);
    EXPECT_EQ(k.data, cud);
    EXPECT_EQ(k.packetSize, 7);
    EXPECT_EQ(k.window, 2);
}

TEST(X25Wire, DataCarriesSequenceNumbersAndTheMoreBit) {
    const uint8_t d[3] = {1, 2, 3};
    const Bytes p = x25::dataPacket(1, 5, 3, true, d, 3);
    EXPECT_EQ(p[2], 0x7A);
    const x25::Packet k = x25::parse(p.data(), p.size());
    ASSERT_EQ(k.kind, x25::Kind::Data);
    EXPECT_EQ(k.ps, 5);
    EXPECT_EQ(k.pr, 3);
    EXPECT_TRUE(k.more);
    EXPECT_EQ(k.data.size(), 3u);
}

TEST(X25Wire, ShortOrForeignPacketsAreMalformedOrUnknown) {
    struct Case {
        Bytes packet;
        x25::Kind kind;
    } cases[] = {
        {{0x10, 0x01}, x25::Kind::Malformed},
        {{0x20, 0x01, 0x0F}, x25::Kind::Malformed},           // modulo 128
        {{0x10, 0x01, 0x13}, x25::Kind::Malformed},           // clear without cause
        {{0x10, 0x00, 0xFB, 0x00, 0x00}, x25::Kind::Unknown}, // restart
        {{0x10, 0x01, 0xF1, 0x00}, x25::Kind::Unknown},       // diagnostic
        {{0x10, 0x01, 0x0B, 0xFF, 0x12}, x25::Kind::Malformed},  // addresses past the end
        {{0x10, 0x01, 0x0B, 0x00, 0x09, 0x42}, x25::Kind::Malformed},  // facilities past the end
        {{0x10, 0x01, 0x21, 0x00}, x25::Kind::Malformed},     // RR with a tail
        {{0x10, 0x01, 0x13, 0x80, 0x09}, x25::Kind::ClearRequest},
    };
    for (const Case& c : cases) EXPECT_EQ(x25::parse(c.packet.data(), c.packet.size()).kind, c.kind);
}

TEST(X25LinkTable, TakesLoopbackLinksOnlyAndSaysWhyALineIsSkipped) {
    std::string errors;
    const auto links = x25::parseLinks(
        "# name host port listen size window access point\n"
        "QRXX25L 127.0.0.1 1998 0 128 2 123456789012\n"
        "V6 ::1 1998 2000 256 7 000000000000\n"
        "FAR 192.0.2.1 1998 0 128 2 123456789012\n"
        "NAME 127.0.0.1 1998 0 100 2 123456789012\n"
        "WIN 127.0.0.1 1998 0 128 8 123456789012\n"
        "AP 127.0.0.1 1998 0 128 2 12345\n"
        "SHORT 127.0.0.1\n",
        &errors);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].name, "QRXX25L");
    EXPECT_EQ(links[0].port, 1998);
    EXPECT_EQ(links[0].packetSize, 128);
    EXPECT_EQ(links[1].listenPort, 2000);
    EXPECT_NE(errors.find("not a loopback address: 192.0.2.1"), std::string::npos) << errors;
    EXPECT_NE(errors.find("bad packet size"), std::string::npos);
    EXPECT_NE(errors.find("bad window size"), std::string::npos);
    EXPECT_NE(errors.find("twelve access point digits"), std::string::npos);
    EXPECT_NE(errors.find("seven fields"), std::string::npos);
}

}  // namespace
