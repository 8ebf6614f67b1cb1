// The card reader frame's parsing under AddressSanitizer: random records and
// every prefix of valid ones, each in a buffer of exactly its characters, end
// in 12 (cannot be parsed) or 32 (wrong LRC), never read or write outside the
// buffer, and a parsed record's data lies within it.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "usereqs/cardframe.h"

namespace {

// The receive check of one record: 0, 12 or 32, as receive_from_rdr decides.
int16_t check(const std::string& serial) {
    std::vector<char> buffer(serial.begin(), serial.end());
    card_rec_s card{};
    card.serial_length = static_cast<int16_t>(buffer.size());
    const int16_t rc = set_struc_rec(buffer.data(), &card);
    if (rc != 0) return rc;
    const char* data = reinterpret_cast<const char*>(card.data);
    EXPECT_GE(data, buffer.data());
    EXPECT_LE(data + card.data_length, buffer.data() + buffer.size());
    const unsigned char received = card.lrc;
    calc_lrc(&card);
    return card.lrc == received ? 0 : CARD_RC_LRC;
}

std::string valid(const std::string& data, bool raw) {
    std::vector<unsigned char> bytes(data.begin(), data.end());
    std::vector<char> buffer(CARD_AREA_SIZE);
    card_rec_s card{};
    card.data = bytes.data();
    card.data_length = static_cast<int16_t>(bytes.size());
    card.raw = raw;
    build_card_rec(buffer.data(), &card);
    return std::string(buffer.data(), static_cast<size_t>(card.serial_length));
}

TEST(CardFrameBounds, RandomRecordsGiveTwelveOrThirtyTwo) {
    std::mt19937 random(62);
    const std::string alphabet = "0123456789ABCDEF0123456789ABCDEFabcdefXZ\x03\x80";
    const char* heads[] = {"60", "68", "E0", "6081", "6082", "6881", "6882", ""};
    for (int i = 0; i < 10000; ++i) {
        std::string serial = heads[random() % 8];
        const size_t n = random() % 300;
        for (size_t k = 0; k < n; ++k)
            serial += (i % 3 == 0) ? static_cast<char>(random() & 0xFF) : alphabet[random() % alphabet.size()];
        serial += '\x03';
        const int16_t rc = check(serial);
        if (rc == 0) continue;  // by chance a well-formed record with its LRC
        ASSERT_TRUE(rc == 12 || rc == 32) << rc;
    }
}

TEST(CardFrameBounds, EveryPrefixOfValidRecordsGivesTwelve) {
    const std::vector<std::string> records = {
        valid("10", false), valid("30", true), valid(std::string(127, 'a'), false),
        valid(std::string(200, 'b'), true), valid(std::string(700, 'c'), false), valid(std::string(2000, 'd'), true)};
    for (const std::string& record : records) {
        EXPECT_EQ(check(record), 0);
        for (size_t n = 0; n < record.size(); ++n) ASSERT_EQ(check(record.substr(0, n)), 12) << n;
    }
}

TEST(CardFrameBounds, ValidRecordsWithOneByteChangedGiveTwelveOrThirtyTwo) {
    const std::string record = valid("0123456789", false);
    // The data and LRC characters, past header and length.
    for (size_t at = 4; at + 1 < record.size(); ++at) {
        std::string changed = record;
        changed[at] = changed[at] == '1' ? '2' : '1';
        const int16_t rc = check(changed);
        EXPECT_TRUE(rc == 12 || rc == 32) << at << " " << rc;
    }
}

}  // namespace
