#include "basetool/settingms.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(SettingMs, OnlyAWholeNumberInsideTheRangeReplacesTheProgramsValue) {
    struct Case {
        const char* text;  // nullptr: unset
        long expected;
    };
    for (const Case& c : {Case{nullptr, 1000}, Case{"", 1000}, Case{"250", 250}, Case{"10", 10}, Case{"1000", 1000},
                          Case{"9", 1000}, Case{"1001", 1000}, Case{"-5", 1000}, Case{"25ms", 1000}, Case{" 25", 25},
                          Case{"99999999999999999999", 1000}}) {
        if (c.text == nullptr) ::unsetenv("QRX_TEST_WAIT_MS");
        else ::setenv("QRX_TEST_WAIT_MS", c.text, 1);
        EXPECT_EQ(SettingMs("QRX_TEST_WAIT_MS", 10, 1000, 1000), c.expected) << (c.text ? c.text : "unset");
    }
    ::unsetenv("QRX_TEST_WAIT_MS");
}

}  // namespace
