// The date rules of the certificate handling on 15 March 2024.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cvrules.h"

namespace {

// Pins the expiry and state rules of cvrules.h with fixed dates, so the results do not depend on
// the clock. cvCheckExpiry takes MM.YY text, while cvCompare and cvState take YYMM digits, and the
// century of a two-digit year is settled differently in those two.
TEST(CvRules, TheExpiryOfARequestLiesInTheTwelveMonthsAfterThisOne) {
    char text[6];
    cvDefaultExpiry(2024, 3, text);
    EXPECT_STREQ(text, "03.25");
    const struct {
        const char* text;
        int result;
    } cases[] = {
        {"04.24", 0}, {"03.25", 0}, {"12.24", 0}, {"01.25", 0},
        {"03.24", -1}, {"04.25", -1}, {"13.24", -1}, {"00.25", -1}, {"02.23", -1}, {"05.75", -1}, {"04.99", -1},
        {"3.25", 1},  {"3.255", 1},  {"03-25", 1},  {"", 1},     {"03.2", 1},   {"a3.25", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(cvCheckExpiry(c.text, 2024, 3), c.result) << c.text;
    // In December the next year's December is the last month.
    EXPECT_EQ(cvCheckExpiry("12.25", 2024, 12), 0);
    EXPECT_EQ(cvCheckExpiry("01.26", 2024, 12), -1);
}

std::string entry(const std::string& dest, const std::string& expiry) {
    // Builds the bytes cvCompare reads: destination padded to 8, then YYMM at offset 8.
    return (dest + "        ").substr(0, 8) + expiry + "0001" + std::string(4, ' ');
}

TEST(CvRules, ListsSortByDestinationAndNewestExpiryFirst) {
    std::vector<std::string> list = {entry("BANKBEBB", "2512"), entry("AAAABEBB", "9912"), entry("BANKBEBB", "2606"),
                                     entry("BANKBEBB", "9901"), entry("BANKBEBB", "7012"), entry("AAAABEBB", "0101")};
    std::stable_sort(list.begin(), list.end(),
                     [](const std::string& l, const std::string& r) { return cvCompare(l.data(), r.data()) < 0; });
    std::string order;
    for (const std::string& e : list) order += e.substr(0, 12) + " ";
    // 7012 ranks as newer than 2606, while 9901 ranks as the oldest.
    EXPECT_EQ(order, "AAAABEBB0101 AAAABEBB9912 BANKBEBB7012 BANKBEBB2606 BANKBEBB2512 BANKBEBB9901 ");
    // An expiry in neither range compares equal with every other.
    EXPECT_EQ(cvCompare(entry("BANKBEBB", "0000").data(), entry("BANKBEBB", "2606").data()), 0);
    EXPECT_EQ(cvCompare(entry("BANKBEBB", "9913").data(), entry("BANKBEBB", "2606").data()), 0);
}

TEST(CvRules, TheNewestUnexpiredCertificateIsValidOlderOnesArchivedAndPastOnesExpired) {
    // Years count from 1900, so this is 12403, and 2606 is raised by 10000 to 12606 before the two
    // are compared.
    const long march2024 = 124 * 100 + 3;
    EXPECT_EQ(cvState("2606", march2024, false), 3);
    EXPECT_EQ(cvState("2512", march2024, true), 5);
    EXPECT_EQ(cvState("2301", march2024, true), 6);
    EXPECT_EQ(cvState("2403", march2024, false), 3);  // this month is not past
    EXPECT_EQ(cvState("2402", march2024, false), 6);
    EXPECT_EQ(cvState("7012", march2024, false), 6);  // above 7000: not raised
    EXPECT_EQ(cvState("7000", march2024, false), 3);
}

}  // namespace
