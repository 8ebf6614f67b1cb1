// The Luhn check digit of chip card numbers.
#include <gtest/gtest.h>

#include "usereqs/netmsgs.h"

namespace {

TEST(Luhn, CheckDigitOfTheFirstFifteenDigits) {
    const struct {
        const char* card;
        char digit;
    } cases[] = {
        {"000000000000000", '0'},
        {"400000000000000", '2'},
        {"4000000000000002", '2'},  // the sixteenth digit is not looked at
        {"453201511283036", '6'},   // 4532 0151 1283 0366
        {"500000123456789", '6'},
        {"000000000000009", '1'},   // 9 doubled: 18, counted as 9
    };
    for (const auto& c : cases) EXPECT_EQ(luhn_code(c.card), c.digit) << c.card;
}

}  // namespace
