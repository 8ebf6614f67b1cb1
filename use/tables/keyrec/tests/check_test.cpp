// The record check of the key records: the lane function and its table against
// published values, frozen values of a fixed record (they pin the check text:
// stored records depend on it), and which byte changes the check sees.
#include <gtest/gtest.h>

#include <cstring>

#include "crcsum16/crcsum16.h"
#include "keyrec/keyrec.h"

namespace {

// A record whose every byte is a function of its offset.
auth_sxxx patternRecord() {
    auth_sxxx r;
    auto* b = reinterpret_cast<unsigned char*>(&r);
    for (std::size_t i = 0; i < sizeof r; ++i) b[i] = static_cast<unsigned char>(i * 31 + 7);
    return r;
}

}  // namespace

TEST(RecordCheck, LaneFunctionAndTableGivePublishedValues) {
    const unsigned char abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(keyrec::laneValue(abc, 1, 3), 0x90C3);
    // The table itself is that of CRC-16/XMODEM: its check value over "123456789".
    const char* digits = "123456789";
    uint16_t crc = 0;
    for (const char* p = digits; *p; ++p)
        crc = static_cast<uint16_t>((crc << 8) ^ crc_tab_value(((crc >> 8) ^ static_cast<unsigned char>(*p)) & 0xFF));
    EXPECT_EQ(crc, 0x31C3);
    // The lanes step over the data: every fourth byte from the first.
    const unsigned char spread[] = {'a', 0, 0, 0, 'b', 0, 0, 0, 'c'};
    EXPECT_EQ(keyrec::laneValue(spread, 4, 3), 0x90C3);
}

TEST(RecordCheck, FrozenRecordGivesFrozenLaneValues) {
    auth_sxxx r = patternRecord();
    keyrec::setRecordCheck(&r);
    const auto* b = reinterpret_cast<const unsigned char*>(&r);
    const unsigned char expected[8] = {0x48, 0x2D, 0xEB, 0x8E, 0x28, 0xA7, 0x32, 0xC8};
    EXPECT_EQ(0, std::memcmp(b + 26, expected, 8));
    for (int i = 45; i <= 48; ++i) EXPECT_EQ(b[i], 0) << i;
    // Nothing else changed.
    auth_sxxx original = patternRecord();
    std::memset(reinterpret_cast<unsigned char*>(&original) + 45, 0, 4);
    EXPECT_EQ(0, std::memcmp(b + 34, reinterpret_cast<const unsigned char*>(&original) + 34, sizeof r - 34));
    EXPECT_EQ(0, std::memcmp(b, &original, 26));
}

TEST(RecordCheck, ChangesInLanesZeroAndOneFailAndInLanesTwoAndThreePass) {
    struct Case {
        std::size_t offset;
        bool detected;
    };
    const Case cases[] = {
        {49, true},   {50, true},   {51, false},  {52, false},   // 45 + 4, 46 + 4, 47 + 4, 48 + 4
        {1301, true}, {1302, true}, {1303, false}, {1304, false},
        {1749, true}, {1750, true}, {1751, false}, {1752, false},
    };
    for (const Case& c : cases) {
        auth_sxxx r = patternRecord();
        std::memset(reinterpret_cast<unsigned char*>(&r) + 45, 0, 4);
        keyrec::setRecordCheck(&r);
        reinterpret_cast<unsigned char*>(&r)[c.offset] ^= 0x40;
        const auth_sxxx changed = r;
        EXPECT_EQ(keyrec::testRecordCheck(&r), !c.detected) << c.offset;
        // A failed test gives the check words back as they were.
        if (c.detected) {
            EXPECT_EQ(0, std::memcmp(&r, &changed, sizeof r)) << c.offset;
        }
    }
    // Bytes outside 45-1752 are not covered.
    auth_sxxx r = patternRecord();
    keyrec::setRecordCheck(&r);
    reinterpret_cast<unsigned char*>(&r)[20] ^= 1;
    reinterpret_cast<unsigned char*>(&r)[1760] ^= 1;
    EXPECT_TRUE(keyrec::testRecordCheck(&r));
}
