// The option checks and the message record of the ZOV batch process.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "msgrec.h"
#include "options.h"
#include "qmanager/qmgtbuf.h"

namespace {

// Each value goes through all four checks, which judge it separately: "2024-06-30" is a date to
// the first (0), while the two number checks take its first three digits, 202. The first gives -1
// only for an unset value and -2 for anything else it does not accept, such as a year before 2006
// or after 2069.
TEST(Options, ValuesAsTheProcessReadsThem) {
    struct Case {
        const char* value;
        // The number checks differ on a bad character: "3x" falls back to the default 30 for
        // keepDel, but versionLow keeps the digits before it, 3, and gives 0 for "x12". Unset or
        // empty gives 30 and 999.
        int autobkend, keepDel, versionLow;
        // True only for exactly six letters followed by six digits.
        bool usepc;
    } cases[] = {
        {nullptr, -1, 30, 999, false},
        {"", -2, 30, 999, false},
        {"2024-06-30", 0, 202, 202, false},
        {"2006-01-01", 0, 200, 200, false},
        {"2069-12-31", 0, 206, 206, false},
        {"2005-12-31", -2, 200, 200, false},
        {"2070-01-01", -2, 207, 207, false},
        {"2024-13-01", -2, 202, 202, false},
        {"2024-00-10", -2, 202, 202, false},
        {"2024-01-32", -2, 202, 202, false},
        {"2024/01/01", -2, 202, 202, false},
        {"2024-01-1", -2, 202, 202, false},
        {"3x", -2, 30, 3, false},
        {"7", -2, 7, 7, false},
        {"000", -2, 0, 0, false},
        {"045", -2, 45, 45, false},
        {"12345", -2, 123, 123, false},
        {"x12", -2, 30, 0, false},
        {"ABCDEF123456", -2, 30, 0, true},
        {"ABCDE1123456", -2, 30, 0, false},
        {"ABCDEF12345", -2, 30, 0, false},
        {"ABCDEF1234567", -2, 30, 0, false},
    };
    for (const Case& c : cases) {
        // A std::string must not be built from a null pointer, so the unset case gets a name of
        // its own.
        const std::string name = c.value ? c.value : "(unset)";
        EXPECT_EQ(usebtch_check_autobkend(c.value), c.autobkend) << name;
        EXPECT_EQ(usebtch_keep_del(c.value), c.keepDel) << name;
        EXPECT_EQ(usebtch_version_low(c.value), c.versionLow) << name;
        EXPECT_EQ(usebtch_usepc_noted(c.value), c.usepc) << name;
    }
}

TEST(MessageRecord, ReadAndWrittenBack) {
    auto buffer = std::make_unique<QMGTBUF>();
    auto record = std::make_unique<useb_msg_s>();
    char type[4];
    struct Case {
        // A std::string, because a text may hold a zero byte that still counts in its size.
        std::string text;
        // A zero byte at the end is not counted: the second text goes in with 51 bytes and comes
        // out with 50.
        int32_t length;
        const char* type;
    } cases[] = {
        {"{1:F01BANKBEBBAXXX0000000000}{2:O999BANKDEFFXXXXN}{4:\r\n:20:X\r\n-}", 64, "999"},
        {std::string("{1:F01BANKBEBBAXXX0000000000}{2:I960BANKDEFFXXXXN}") + '\0', 50, "960"},
        {"20 bytes, no header.", 20, ""},
        {std::string(1, '\0'), 0, ""},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        // The buffer is reused, and the fields below are copied without a terminator, so the zeros
        // end them.
        std::memset(buffer.get(), 0, sizeof *buffer);
        std::memcpy(buffer->text, c.text.data(), c.text.size());
        buffer->length = static_cast<uint16_t>(c.text.size());
        std::memcpy(buffer->ack, "ACK", 3);
        std::memcpy(buffer->truid, "USER", 4);
        std::memcpy(buffer->trtim, "123456", 6);
        useb_fill_record(record.get(), buffer.get());
        EXPECT_EQ(record->length, c.length) << c.text;
        EXPECT_TRUE(record->whole);
        EXPECT_STREQ(useb_message_type(record.get(), type), c.type) << c.text;
        // A second buffer, so that what is compared can only have come through the record.
        auto copy = std::make_unique<QMGTBUF>();
        useb_copy_record(copy.get(), record.get());
        EXPECT_EQ(copy->length, c.length);
        EXPECT_EQ(std::memcmp(copy->text, c.text.data(), static_cast<size_t>(c.length)), 0);
        EXPECT_STREQ(copy->ack, "ACK");
        EXPECT_STREQ(copy->truid, "USER");
        EXPECT_STREQ(copy->trtim, "123456");
    }
}

// A text longer than the record is never cut when it is written back: the
// queue buffer keeps the whole text it was read with.
TEST(MessageRecord, LongTextStaysWhole) {
    auto buffer = std::make_unique<QMGTBUF>();
    auto record = std::make_unique<useb_msg_s>();
    const std::string text(QMGT_MAX_TEXT, 'L');
    std::memcpy(buffer->text, text.data(), text.size());
    buffer->length = static_cast<uint16_t>(text.size());
    useb_fill_record(record.get(), buffer.get());
    EXPECT_FALSE(record->whole);
    EXPECT_EQ(record->length, USEB_TEXT_SIZE);
    // Written back into the buffer it was read from, since the text beyond USEB_TEXT_SIZE exists
    // only there.
    useb_copy_record(buffer.get(), record.get());
    EXPECT_EQ(buffer->length, QMGT_MAX_TEXT);
    EXPECT_EQ(std::string(buffer->text, buffer->length), text);
    // A length field beyond the text room counts as the longest text.
    buffer->length = 65535;
    useb_fill_record(record.get(), buffer.get());
    EXPECT_EQ(record->length, USEB_TEXT_SIZE);
}

}  // namespace
