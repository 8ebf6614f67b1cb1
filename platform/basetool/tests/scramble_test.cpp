// The data scrambler: scrambling twice restores the data, the keystream blocks
// are reorderings of their sources, and the frozen key gives the frozen
// keystream, which every program that links the scrambler must reproduce.
#include "basetool/scramble.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

const unsigned char kFrozenKey[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

std::string hex(const unsigned char* p, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X", p[i]);
        s += b;
    }
    return s;
}

// The keystream of length bytes: the scrambling of as many zero bytes.
std::vector<unsigned char> keystream(const unsigned char* key, size_t length) {
    std::vector<unsigned char> ks(length, 0);
    BzvScrambleData(key, ks.data(), ks.size());
    return ks;
}

TEST(Scrambler, ByteOrderFunctions) {
    EXPECT_EQ(ozwssw(0x1234), 0x3412);
    EXPECT_EQ(ozwlsw(0x11223344u), 0x44332211u);
    EXPECT_EQ(ozwssw(ozwssw(0xBEEF)), 0xBEEF);
}

TEST(Scrambler, TwiceWithOneKeyRestoresSixHundredRandomBytes) {
    std::mt19937 rng(600);
    std::vector<unsigned char> data(600);
    for (auto& b : data) b = static_cast<unsigned char>(rng());
    unsigned char key[8];
    for (auto& b : key) b = static_cast<unsigned char>(rng());
    std::vector<unsigned char> work = data;
    BzvScrambleData(key, work.data(), work.size());
    EXPECT_NE(work, data);
    BzvScrambleData(key, work.data(), work.size());
    EXPECT_EQ(work, data);
}

TEST(Scrambler, SixHundredBytesUseBlocksOf256And256And88) {
    // The keystream of 600 bytes is the first 600 bytes of three whole blocks
    // made one after the other from the key.
    std::vector<unsigned char> ks = keystream(kFrozenKey, 600);
    unsigned char state[8];
    std::copy(kFrozenKey, kFrozenKey + 8, state);
    unsigned char block[256] = {};
    std::vector<unsigned char> blocks;
    for (int i = 0; i < 3; ++i) {
        BzvScrambleBlock(block, state);
        blocks.insert(blocks.end(), block, block + 256);
    }
    EXPECT_TRUE(std::equal(ks.begin(), ks.end(), blocks.begin()));
    // A shorter run of data is the start of the same keystream.
    std::vector<unsigned char> shorter = keystream(kFrozenKey, 88);
    EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), ks.begin()));
}

TEST(Scrambler, EveryKeystreamBlockIsAReorderingOfItsSource) {
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        unsigned char key[8];
        for (auto& b : key) b = static_cast<unsigned char>(rng());
        std::vector<unsigned char> ks = keystream(key, 256 * 4);
        // The first block reorders the table, a reordering of all byte values;
        // each later block reorders the block before it.
        std::vector<unsigned char> all(256);
        for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
        std::vector<unsigned char> previous = all;
        for (int b = 0; b < 4; ++b) {
            std::vector<unsigned char> block(ks.begin() + b * 256, ks.begin() + (b + 1) * 256);
            std::vector<unsigned char> sorted = block;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(sorted, all) << "round " << round << " block " << b;
            EXPECT_NE(block, previous);
            previous = block;
        }
    }
}

TEST(Scrambler, KeyBytesZeroAndSevenTakeNoPart) {
    unsigned char other[8];
    std::copy(kFrozenKey, kFrozenKey + 8, other);
    other[0] ^= 0xFF;
    other[7] ^= 0x5A;
    EXPECT_EQ(keystream(kFrozenKey, 600), keystream(other, 600));
    other[3] ^= 0x01;
    EXPECT_NE(keystream(kFrozenKey, 600), keystream(other, 600));
}

TEST(Scrambler, FrozenKeyGivesTheFrozenKeystream) {
    std::vector<unsigned char> ks = keystream(kFrozenKey, 600);
    EXPECT_EQ(hex(ks.data(), 16), "640D60BFE70ACD11E3638145CBB71CFC");
    EXPECT_EQ(hex(ks.data() + 256, 16), "EC2D52C87E80BA7330AA19DEC0ADF1BD");
    EXPECT_EQ(hex(ks.data() + 512, 16), "085E3C403D8AB5C19F425D71A7514FA9");
    EXPECT_EQ(hex(ks.data() + 584, 16), "6797D38DA10B2C7AE60CE821D7A5364E");
}

TEST(Scrambler, ClockKeyHasTheReadingsAndTheMaskBits) {
    unsigned char key[8];
    BzvScrambleClockKey(key, 0x04030201u, 0);
    EXPECT_EQ(hex(key, 4), "01020304");
    uint32_t second = 0;
    std::copy(key + 4, key + 8, reinterpret_cast<unsigned char*>(&second));
    BzvScrambleClockKey(key, 0, 0xFFFFFFFFu);
    EXPECT_EQ(hex(key + 4, 4), "FFFFFFFF");
    // The mask bits are set whatever the clock said.
    EXPECT_NE(second, 0u);
    BzvScrambleClockKey(key, 0, second);
    uint32_t again = 0;
    std::copy(key + 4, key + 8, reinterpret_cast<unsigned char*>(&again));
    EXPECT_EQ(again, second);
}

}  // namespace
