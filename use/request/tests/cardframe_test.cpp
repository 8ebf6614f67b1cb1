// The card reader record frame: the serial forms built for text, binary and
// control records, the length characters, the hexadecimal converters, and the
// parsing of received records, which refuses what it cannot read safely.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "usereqs/cardframe.h"

namespace {

std::string built(const std::string& data, bool raw, bool control = false) {
    static char buffer[CARD_AREA_SIZE];
    std::vector<unsigned char> bytes(data.begin(), data.end());
    card_rec_s card{};
    card.data = bytes.data();
    card.data_length = static_cast<int16_t>(bytes.size());
    card.raw = raw;
    card.control = control;
    EXPECT_EQ(build_card_rec(buffer, &card), 0);
    return std::string(buffer, static_cast<size_t>(card.serial_length));
}

struct Parsed {
    int16_t rc;
    std::string data;
    bool lrcOk;
};

Parsed parse(const std::string& serial) {
    std::vector<char> buffer(serial.begin(), serial.end());
    card_rec_s card{};
    card.serial_length = static_cast<int16_t>(buffer.size());
    Parsed p{set_struc_rec(buffer.data(), &card), "", false};
    if (p.rc == 0) {
        p.data.assign(reinterpret_cast<char*>(card.data), static_cast<size_t>(card.data_length));
        const unsigned char received = card.lrc;
        calc_lrc(&card);
        p.lrcOk = card.lrc == received;
    }
    return p;
}

TEST(CardFrame, TextRecordOfCommand10Alone) { EXPECT_EQ(built("10", false), "6002313063\x03"); }

TEST(CardFrame, BinaryRecordOfCommand30Alone) { EXPECT_EQ(built("30", true), "680230" "69\x03"); }

TEST(CardFrame, NakControlRecord) { EXPECT_EQ(built("\x05", false, true), "E00105E4\x03"); }

TEST(CardFrame, LengthCharactersByDataLength) {
    const struct {
        int length;
        const char* characters;
    } cases[] = {{0, "00"}, {127, "7F"}, {128, "8180"}, {255, "81FF"}, {256, "820100"}, {1000, "8203E8"}};
    for (const auto& c : cases) {
        const std::string serial = built(std::string(static_cast<size_t>(c.length), 'x'), true);
        const size_t n = std::strlen(c.characters);
        EXPECT_EQ(serial.substr(2, n), c.characters) << c.length;
        EXPECT_EQ(serial.size(), 2 + n + static_cast<size_t>(c.length) + 3) << c.length;
        // What is built parses back to the same data with a good LRC.
        const Parsed p = parse(serial);
        EXPECT_EQ(p.rc, 0) << c.length;
        EXPECT_EQ(p.data.size(), static_cast<size_t>(c.length));
        EXPECT_TRUE(p.lrcOk);
    }
}

TEST(CardFrame, RecordThatWouldNotFitTheBufferIsNotBuilt) {
    // 1500 data bytes as text are 3000 characters before LRC and ETX.
    std::vector<unsigned char> data(1500, 0x11);
    std::vector<char> buffer(CARD_AREA_SIZE + 64, 0x5A);
    card_rec_s card{};
    card.data = data.data();
    card.data_length = 1500;
    EXPECT_EQ(build_card_rec(buffer.data(), &card), 12);
    EXPECT_EQ(card.serial_length, 0);
    for (char c : buffer) ASSERT_EQ(c, 0x5A);
}

TEST(CardFrame, HexadecimalConverters) {
    unsigned char bytes[4] = {};
    short written = -1;
    EXPECT_EQ(trans_to_cbt("0G", 2, bytes, &written), 2);
    EXPECT_EQ(written, -1);
    EXPECT_EQ(trans_to_cbt("A0", 2, bytes, &written), 0);
    EXPECT_EQ(written, 1);
    EXPECT_EQ(bytes[0], 0xA0);
    EXPECT_EQ(trans_to_cbt("a0", 2, bytes, &written), 1) << "lower case is not hexadecimal";
}

TEST(CardFrame, ParsingTable) {
    const struct {
        const char* what;
        std::string serial;
        int16_t rc;
        std::string data;
    } cases[] = {
        {"text record", "6002313063\x03", 0, "10"},
        {"lower case in the header", "6a02313063\x03", 12, ""},
        {"lower case in the length", "600a313063\x03", 12, ""},
        {"lower case in the long length", "6081a03132\x03", 12, ""},
        {"lower case in text data", "60023a3063\x03", 12, ""},
        {"lower case in binary data is data", "6802ab69\x03", 0, "ab"},
        {"binary LRC not hexadecimal", "6802abZ9\x03", 12, ""},
        {"length beyond the characters received", "6005313063\x03", 12, ""},
        {"binary length beyond the characters received", "68053130\x03", 12, ""},
        {"length beyond the reply area", "6882FFFF" + std::string(40, '0') + "\x03", 12, ""},
        {"more than three length bytes", "6083000001" "30" "00\x03", 12, ""},
        {"nothing after the header", "60", 12, ""},
        {"empty", "", 12, ""},
    };
    for (const auto& c : cases) {
        const Parsed p = parse(c.serial);
        EXPECT_EQ(p.rc, c.rc) << c.what;
        if (c.rc == 0) {
            EXPECT_EQ(p.data, c.data) << c.what;
        }
    }
}

TEST(CardFrame, WrongLrcParsesButDoesNotMatch) {
    const Parsed p = parse("6002313064\x03");
    EXPECT_EQ(p.rc, 0);
    EXPECT_FALSE(p.lrcOk);
}

}  // namespace
