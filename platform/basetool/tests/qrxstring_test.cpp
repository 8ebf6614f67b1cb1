// QRXString: the 1-based position rules, the padding of subString, the
// out-of-range error of remove and the unsigned ordering that callers rely on.
#include "basetool/qrxstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

const unsigned int kWhole = static_cast<unsigned int>(-1);

TEST(QRXString, NumbersGiveTheirPlainDecimalText) {
    EXPECT_STREQ(QRXString(-42), "-42");
    EXPECT_STREQ(QRXString(0), "0");
    EXPECT_STREQ(QRXString(-2147483647L - 1), "-2147483648");
    QRXString s("n=");
    s += 7;
    s += -3L;
    s += "x";
    s += QRXString("y");
    EXPECT_STREQ(s, "n=7-3xy");
}

TEST(QRXString, EmptyStringHandsOutAnEmptyTextNeverNull) {
    QRXString s;
    const char* p = s;
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "");
    EXPECT_EQ(s.length(), 0u);
    const unsigned char* u = s;
    ASSERT_NE(u, nullptr);
}

struct SearchCase {
    const char* text;
    const char* needle;
    unsigned int start;
    bool last;
    unsigned int expected;
};

TEST(QRXString, SearchesCountFromOneAndAnswerZeroWhenNotFound) {
    const SearchCase cases[] = {
        {"a\\b\\c", "\\", kWhole, true, 4},
        {"a\\b\\c", "\\", 1, false, 2},
        {"a\\b\\c", "\\", 3, false, 4},
        {"a\\b\\c", "\\", 5, false, 0},
        {"a\\b\\c", "x", 1, false, 0},
        {"a\\b\\c", "x", kWhole, true, 0},
        {"abc", "", 0, false, 1},
        {"abc", "", 1, false, 1},
        {"abc", "", 4, false, 4},
        {"abc", "", 5, false, 0},
        {"abc", "", 2, true, 2},
        {"abc", "", 4, true, 4},
        {"abc", "", kWhole, true, 4},
        {"abc", "abcd", kWhole, true, 0},
        {"abc", "abcd", 1, false, 0},
        {"abc", "bc", 3, false, 0},  // fewer characters remain than the needle holds
        {"abc", "c", 3, false, 3},
        // lastIndexOf with start 0 or 1 only looks at position 1
        {"aba", "a", 0, true, 1},
        {"aba", "a", 1, true, 1},
        {"bab", "a", 1, true, 0},
        {"bab", "a", 0, true, 0},
        {"abab", "ab", 2, true, 1},
        {"abab", "ab", 3, true, 3},
        {"abab", "ab", kWhole, true, 3},
        {"abab", "ab", 2, false, 3},
        {"aBc", "b", 1, false, 0},  // no case folding
    };
    for (const auto& c : cases) {
        QRXString s(c.text);
        unsigned int got = c.last ? s.lastIndexOf(c.needle, c.start) : s.indexOf(c.needle, c.start);
        EXPECT_EQ(got, c.expected) << (c.last ? "lastIndexOf" : "indexOf") << " \"" << c.needle
                                   << "\" in \"" << c.text << "\" from " << c.start;
    }
}

TEST(QRXString, IncludesIsTrueForTheEmptyTextEvenOnAnEmptyString) {
    EXPECT_TRUE(QRXString().includes(""));
    EXPECT_TRUE(QRXString("abc").includes("bc"));
    EXPECT_FALSE(QRXString("abc").includes("cb"));
    EXPECT_FALSE(QRXString().includes("a"));
}

struct SubCase {
    unsigned int start;
    unsigned int count;
    char fill;
    bool counted;
    const char* expected;
};

TEST(QRXString, SubStringPadsWithFillOnlyWhenStartLiesInsideTheText) {
    const SubCase cases[] = {
        {2, 5, '*', true, "bc***"},
        {1, 2, ' ', true, "ab"},
        {4, 3, ' ', true, ""},
        {0, 3, ' ', true, "abc"},
        {1, 3, ' ', true, "abc"},
        {3, 1, ' ', true, "c"},
        {1, 6, ' ', true, "abc   "},
        {2, 0, ' ', true, ""},
        {0, 0, 0, false, "abc"},
        {1, 0, 0, false, "abc"},
        {3, 0, 0, false, "c"},
        {4, 0, 0, false, ""},
        {9, 0, 0, false, ""},
    };
    const QRXString s("abc");
    for (const auto& c : cases) {
        QRXString r = c.counted ? s.subString(c.start, c.count, c.fill) : s.subString(c.start);
        EXPECT_STREQ(r, c.expected) << "start " << c.start << " count " << c.count;
        EXPECT_EQ(r.length(), std::strlen(c.expected));
    }
    EXPECT_STREQ(s, "abc");
}

TEST(QRXString, IndexOperatorIsOneBasedAndZeroPastTheEnd) {
    QRXString s("abc");
    const QRXString& cs = s;
    EXPECT_EQ(s[1], 'a');
    EXPECT_EQ(s[0], 'a');
    EXPECT_EQ(s[3], 'c');
    EXPECT_EQ(s[4], 0);
    EXPECT_EQ(s[-1], 0);
    EXPECT_EQ(s[-1L], 0);
    EXPECT_EQ(s[2u], 'b');
    EXPECT_EQ(s[2UL], 'b');
    EXPECT_EQ(s[kWhole], 0);
    EXPECT_EQ(s[static_cast<unsigned long>(-1)], 0);
    EXPECT_EQ(cs[0], 'a');
    EXPECT_EQ(cs[4], 0);
    EXPECT_EQ(cs[-1], 0);
    EXPECT_EQ(cs[3UL], 'c');
}

struct RemoveCase {
    unsigned int start;
    unsigned int count;
    bool counted;
    const char* expected;
};

TEST(QRXString, RemoveCutsAtOneBasedPositionsAndRejectsAStartBeyondLengthPlusOne) {
    const RemoveCase cases[] = {
        {3, 2, true, "abef"},
        {3, 0, false, "ab"},
        {7, 0, false, "abcdef"},
        {7, 5, true, "abcdef"},
        {0, 1, true, "bcdef"},
        {1, 1, true, "bcdef"},
        {5, 10, true, "abcd"},
        {0, 0, false, ""},
    };
    for (const auto& c : cases) {
        QRXString s("abcdef");
        QRXString& r = c.counted ? s.remove(c.start, c.count) : s.remove(c.start);
        EXPECT_EQ(&r, &s);
        EXPECT_STREQ(s, c.expected) << "start " << c.start << " count " << c.count;
    }
    QRXString s("abcdef");
    EXPECT_THROW(s.remove(8), std::out_of_range);
    EXPECT_THROW(s.remove(8, 1), std::out_of_range);
    EXPECT_STREQ(s, "abcdef");
}

TEST(QRXString, ComparesBytesAsUnsignedValues) {
    EXPECT_TRUE(QRXString("ABC") < QRXString("abc"));
    EXPECT_TRUE(QRXString("abc") < "abd");
    EXPECT_TRUE(QRXString("ab") < "abc");
    EXPECT_TRUE(QRXString("\xE4") > "z");
    EXPECT_TRUE(QRXString("\xE4") >= QRXString("z"));
    EXPECT_FALSE(QRXString("\xE4") <= "z");
    EXPECT_TRUE(QRXString("abc") == "abc");
    EXPECT_TRUE(QRXString("abc") != QRXString("abd"));
    EXPECT_TRUE(QRXString("abc") <= QRXString("abc"));
    EXPECT_TRUE(QRXString("abc") >= "abc");
    EXPECT_TRUE(QRXString() < "a");
    EXPECT_TRUE(QRXString() == "");
}

TEST(QRXString, CopiesAreIndependentValues) {
    QRXString a("abc");
    QRXString b(a);
    QRXString c;
    c = a;
    b += "d";
    c.upperCase();
    EXPECT_STREQ(a, "abc");
    EXPECT_STREQ(b, "abcd");
    EXPECT_STREQ(c, "ABC");
    QRXString d = a + b + "!";
    EXPECT_STREQ(d, "abcabcd!");
    EXPECT_STREQ(a, "abc");
}

TEST(QRXString, AssignmentCopiesUpToTheFirstZeroByte) {
    QRXString padded = QRXString("ab").subString(1, 4, '\0');
    EXPECT_EQ(padded.length(), 4u);
    QRXString c;
    c = padded;
    EXPECT_EQ(c.length(), 2u);
    EXPECT_STREQ(c, "ab");
}

TEST(QRXString, CaseChangesOnlyTouchAsciiLetters) {
    QRXString s("aZ09-\xE4\xC4");
    s.upperCase();
    EXPECT_STREQ(s, "AZ09-\xE4\xC4");
    s.lowerCase();
    EXPECT_STREQ(s, "az09-\xE4\xC4");
    EXPECT_STREQ(QRXString("MiXeD").lowerCase().upperCase(), "MIXED");
}

}  // namespace
