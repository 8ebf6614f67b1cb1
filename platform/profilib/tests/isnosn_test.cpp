// The sequence numbers of the SWIFT basic header copied into the key fields of
// a queue request buffer, with the header check that precedes the copy.
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "profilib/isnosn.h"
#include "testsupport/instance.h"

namespace {

// Basic header "{1:F01BANKDEFFAXXX" + session "0001" + sequence "123456" + "}".
const std::string kBasic = "{1:F01BANKDEFFAXXX0001123456}";
const std::string kInput = kBasic + "{2:I103BANKUS33XXXXN}{4:\r\n:20:REF\r\n-}";
// Output: MT, input time, MIR (date, sender LT, session, ISN), then more.
const std::string kOutput = kBasic + "{2:O1031200210101BANKGB2LAXXX0002654321" "2101011201N}{4:\r\n-}";

struct Case {
    const char* name;
    std::string text;
    const char* caller;
    long result;
    const char* key1;  // expected contents; "" = left as it was
    const char* key2;
};

class FillIsnOsn : public zibol::test::InstanceTest {};

TEST_F(FillIsnOsn, CopiesTheSequenceNumberIntoTheKeyOfTheDirection) {
    std::string badTerminal = kInput;
    badTerminal[6] = '1';  // the bank code must be letters
    std::string badReceiver = kInput;
    badReceiver.replace(36, 4, "12AB");
    std::string badIsn = kOutput;
    badIsn[64] = 'X';
    const Case cases[] = {
        {"output message", kOutput, "QMGT", 0, "", "123456"},
        {"input message", kInput, "QMGT", 0, "123456", ""},
        {"no basic header", "{4:\r\n:20:X\r\n-}", "QMGT", 0, "", ""},
        {"no basic header, API", "abc", "API", 0, "", ""},
        {"no application header", kBasic + "{4:-}", "QMGT", 8, "", ""},
        {"no application header, API", kBasic + "{4:-}", "API", 0, "", ""},
        {"bad terminal", badTerminal, "QMGT", 8, "", ""},
        {"bad terminal, API", badTerminal, "APIC", 0, "123456", ""},
        {"bad receiver", badReceiver, nullptr, 8, "", ""},
        {"bad input sequence number", badIsn, "QMGT", 8, "", ""},
        {"bad service id", "{1:F0XBANKDEFFAXXX0001123456}{2:I103BANKUS33XXXXN}", "QMGT", 8, "", ""},
        {"short text", "{1:F01BANK", "QMGT", 8, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto buffer = std::make_unique<QMGTBUF>();
        std::memset(buffer.get(), 0, sizeof(QMGTBUF));
        std::strcpy(buffer->key1, "OLDKEY1");
        std::strcpy(buffer->key2, "OLDKEY2");
        std::memcpy(buffer->text, c.text.data(), c.text.size());
        buffer->length = static_cast<uint16_t>(c.text.size());
        char caller[8] = {};
        if (c.caller) std::strcpy(caller, c.caller);
        EXPECT_EQ(fill_isn_osn(buffer.get(), c.caller ? caller : nullptr), c.result);
        EXPECT_STREQ(buffer->key1, *c.key1 ? c.key1 : "OLDKEY1");
        EXPECT_STREQ(buffer->key2, *c.key2 ? c.key2 : "OLDKEY2");
        EXPECT_STREQ(buffer->key3, "");
    }
}

TEST_F(FillIsnOsn, HeaderFaultsAreTracedWithTheirTexts) {
    auto buffer = std::make_unique<QMGTBUF>();
    std::memset(buffer.get(), 0, sizeof(QMGTBUF));
    std::string noApplication = kBasic + "{4:-}";
    std::memcpy(buffer->text, noApplication.data(), noApplication.size());
    char caller[] = "QMGT";
    EXPECT_EQ(fill_isn_osn(buffer.get(), caller), 8);
    std::string badService = "{1:F0X";
    std::memcpy(buffer->text, badService.data(), badService.size());
    EXPECT_EQ(fill_isn_osn(buffer.get(), caller), 8);
    FILE* f = std::fopen((inst.logDir() + "/Traces/Base/qrxbase.trc").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    std::fclose(f);
    EXPECT_NE(text.find("check_head_input error sw_rc = default"), std::string::npos);
    EXPECT_NE(text.find("ISNOSN(SWHEAD_ERR) "), std::string::npos);
}

}  // namespace
