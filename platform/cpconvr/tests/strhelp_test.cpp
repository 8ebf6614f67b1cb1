// The fixed-field helpers at their edges, and the directory check that accepts
// only real directories.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "cpconvr/strhelp.h"
#include "testsupport/instance.h"

namespace {

TEST(StringHelpers, StrtranCopiesTheFirstWordAndZeroFillsTheField) {
    char field[6];
    memset(field, 'x', sizeof field);
    strtran(field, "AB CD", 5);
    EXPECT_EQ(std::string(field, 5), std::string("AB\0\0\0", 5));
    EXPECT_EQ(field[5], 'x') << "nothing is written past size";

    memset(field, 'x', sizeof field);
    EXPECT_EQ(strtran(field, "ABCDEF", 3), field);
    EXPECT_EQ(std::string(field, 4), "ABCx") << "a full word leaves no terminator";
}

TEST(StringHelpers, MTrimDropsTrailingBlanksWithinSize) {
    const struct { const char* src; long size; const char* dst; long n; } cases[] = {
        {"AB  ", 10, "AB", 2}, {"AB  ", 1, "A", 1}, {"    ", 10, "", 0}, {"A B ", 3, "A B", 3}, {"", 5, "", 0},
    };
    for (const auto& c : cases) {
        char dst[16];
        memset(dst, 'x', sizeof dst);
        EXPECT_EQ(m_trim(dst, c.src, c.size), c.n) << c.src << "/" << c.size;
        EXPECT_STREQ(dst, c.dst) << c.src << "/" << c.size;
    }
}

TEST(StringHelpers, MTrimReadsAFieldWithoutTerminatorOnlyUpToSize) {
    const char field[4] = {'A', 'B', ' ', ' '};  // no terminator
    char dst[8];
    EXPECT_EQ(m_trim(dst, field, 4), 2);
    EXPECT_STREQ(dst, "AB");
}

TEST(StringHelpers, StccpyAlwaysTerminates) {
    char dst[8];
    stccpy(dst, "ABCDE", 3);
    EXPECT_STREQ(dst, "AB");
    memset(dst, 'x', sizeof dst);
    stccpy(dst, "ABCDE", 1);
    EXPECT_STREQ(dst, "");
    stccpy(dst, "AB", 8);
    EXPECT_STREQ(dst, "AB");
}

TEST(StringHelpers, SmallHelpers) {
    char text[] = "name=value=x";
    trunc_from(text, '=');
    EXPECT_STREQ(text, "name");
    trunc_from(text, '#');
    EXPECT_STREQ(text, "name");

    EXPECT_EQ(blank_string(""), 1);
    EXPECT_EQ(blank_string("   "), 1);
    EXPECT_EQ(blank_string(" a "), 0);
    EXPECT_EQ(blank_string("\t"), 0);

    EXPECT_STREQ(stpblk(" \t\nword "), "word ");
    const char* blanks = "  \t";
    EXPECT_EQ(stpblk(blanks), blanks + 3);
}

TEST(StringHelpers, OnlyARealDirectoryIsADirectory) {
    zibol::test::Instance inst;
    std::string file = inst.root() + "/plain.txt";
    std::ofstream(file) << "x";
    EXPECT_EQ(QrxCheckForDirectory(inst.root().c_str(), nullptr), 0);
    EXPECT_EQ(QrxCheckForDirectory(file.c_str(), nullptr), 8) << "a writable file is no directory";
    EXPECT_EQ(QrxCheckForDirectory((inst.root() + "/missing").c_str(), nullptr), 8);
}

}  // namespace
