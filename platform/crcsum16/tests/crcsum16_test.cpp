// The stored form of the CRC: standard check values with their bytes exchanged,
// stepped input, and the empty input.
#include <gtest/gtest.h>

#include <cstring>

#include "crcsum16/crcsum16.h"

namespace {

class Crc16 : public ::testing::Test {
protected:
    static void SetUpTestSuite() { crc_tab_init(); }
    static unsigned short crcOf(const char* text) {
        return calccrc(reinterpret_cast<const unsigned char*>(text), 1, static_cast<unsigned>(strlen(text)));
    }
};

TEST_F(Crc16, StandardCheckValuesComeBackWithTheirBytesExchanged) {
    EXPECT_EQ(crcOf("123456789"), 0xC331);  // CRC-16/XMODEM check value 0x31C3
    EXPECT_EQ(crcOf("abc"), 0xD69D);        // 0x9DD6
}

TEST_F(Crc16, StoredLittleEndianShowsTheCrcBigEndian) {
    unsigned short value = crcOf("123456789");
    unsigned char stored[2];
    memcpy(stored, &value, 2);
    EXPECT_EQ(stored[0], 0x31);
    EXPECT_EQ(stored[1], 0xC3);
}

TEST_F(Crc16, StepTakesEveryNthByte) {
    const unsigned char spread[] = {1, 0, 2, 0, 3, 0};
    const unsigned char dense[] = {1, 2, 3};
    EXPECT_EQ(calccrc(spread, 2, 3), calccrc(dense, 1, 3));
    EXPECT_NE(calccrc(spread, 1, 3), calccrc(dense, 1, 3));
}

TEST_F(Crc16, CountZeroGivesZeroAndReadsNothing) {
    EXPECT_EQ(calccrc(nullptr, 1, 0), 0);
}

TEST_F(Crc16, CountIsTakenAsSixteenBits) {
    const unsigned char data[] = {'a', 'b', 'c'};
    // 0x10003 is count 3 in 16 bits.
    EXPECT_EQ(calccrc(data, 1, 0x10003), calccrc(data, 1, 3));
}

}  // namespace
