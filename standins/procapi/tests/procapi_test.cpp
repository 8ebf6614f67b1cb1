// The message processing library on a working storage in process memory: the
// rule table, the mapping of FIN texts, the check of mandatory fields, the
// formatted view and its length knob, and the refusals of bad rule tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gxtcore.h"
#include "procapi/procapi.h"
#include "testsupport/instance.h"

namespace {

// Three fields and one rule that makes all three mandatory in type 103; the storage test counts on
// these numbers.
const char* const kRules =
    "# test rules\n"
    "FIELD 20 Transaction Reference Number\n"
    "FIELD 32A Value Date/Currency/Interbank Settled Amount\n"
    "FIELD 59 Beneficiary Customer\n"
    "MANDATORY 103 20 32A 59\n";

// Complete under kRules. Field 59 has two lines, so that the formatted view can be seen to indent
// each of them.
const char* const kMt103 =
    "{1:F01BANKBEBBAXXX0000000000}{2:I103BANKDEFFXXXXN}{3:{108:MUR1}}{4:\r\n"
    ":20:REF-1\r\n"
    ":32A:261217EUR100,\r\n"
    ":59:/DE123\r\nJOHN DOE\r\n"
    "-}";

// Each test starts with the rule table on disk; init() turns it into a storage and a handle, and
// tests that need neither leave it out. TearDown releases whatever was reached.
class ProcApi : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        dir = inst.root() + "/TABLES/";
        std::filesystem::create_directories(dir);
        writeRules(kRules);
    }
    // The handle goes before its storage ends. Without the termination, the next test's init() in
    // this process would be refused with GXT0014E. ready is false when a test made no storage or
    // ended it itself.
    void TearDown() override {
        if (api) GxtMPAPIDestroy(api);
        if (ready) GxtMPAPITerminateWorkingStorage(storage.data(), error, sizeof error);
    }
    // The temporary stream closes at the end of the statement, so the file is complete when the
    // library reads it. Each call replaces the previous table.
    void writeRules(const std::string& text) { std::ofstream(dir + "test.mrt", std::ios::binary) << text; }
    // A failing ASSERT leaves only init(), not the test that called it. ready is set before the
    // handle is created, so that TearDown ends the storage even if that creation fails.
    void init() {
        const uint32_t size = GxtMPAPIGetLengthOfWorkingStorage((dir + "test.mrt").c_str());
        ASSERT_GT(size, 0u);
        storage.assign(size, 0);
        ASSERT_NE(GxtMPAPIInitializeWorkingStorage(storage.data(), size, dir.c_str(), inst.name("gxtsem").c_str(),
                                                   "test.mrt", error, sizeof error),
                  0)
            << error;
        ready = true;
        api = GxtMPAPICreateForLocalBatch(storage.data(), error, sizeof error);
        ASSERT_NE(api, nullptr) << error;
    }
    // Maps and prints in one step. Result 4, mapped with warnings, becomes the warnings flag, so
    // the print gets the map text only then. The printed text is copied before it is freed.
    std::string print(const std::string& text, const char* queue = "PRTQ", const char* created = "2026-12-17") {
        GxtMPMessageDescriptor d{static_cast<int32_t>(text.size()), 0, 0, 0, text.data(), "", nullptr, nullptr};
        char map[200];
        int32_t r = GxtMPAPIMapMessageFromNet(api, &d, map, sizeof map);
        EXPECT_NE(r, 0) << map;
        char* out = nullptr;
        EXPECT_NE(GxtMPAPIPrintMessage(api, &out, 1, r == 4, map, 0, 0, 0, "", queue, created, error, sizeof error), 0)
            << error;
        std::string s = out ? out : "";
        GxtMPAPIFree(out);
        return s;
    }

    // Ends in "/", because the library puts the file name straight after it.
    std::string dir;
    std::vector<char> storage;
    bool ready = false;
    void* api = nullptr;
    char error[200] = "";
};

TEST_F(ProcApi, FormattedViewListsBlocksAndNamedFieldsWithQueueAndTime) {
    init();
    const std::string out = print(kMt103, "PRTQ", "2026-12-17-10.00.00.000000");
    EXPECT_NE(out.find("Queue: PRTQ    Created: 2026-12-17-10.00.00.000000\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Message type: MT103\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Block 1: F01BANKBEBBAXXX0000000000\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Block 2: I103BANKDEFFXXXXN\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Block 3: {108:MUR1}\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  :20: Transaction Reference Number\r\n        REF-1\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  :59: Beneficiary Customer\r\n        /DE123\r\n        JOHN DOE\r\n"), std::string::npos)
        << out;
}

TEST_F(ProcApi, CheckReportsEachMissingMandatoryFieldOnItsOwnLine) {
    init();
    // Only 32A is present, so 20 and 59 are reported, in the order of the rule.
    const std::string text = "{1:F01BANKBEBBAXXX0000000000}{2:I103BANKDEFFXXXXN}{4:\r\n:32A:261217EUR1,\r\n-}";
    ASSERT_EQ(GxtMPAPIMapFromNet(api, text.c_str(), "", error, sizeof error), 1) << error;
    char answer[400];
    int32_t length = sizeof answer;
    ASSERT_EQ(GxtMPAPICheckMessage(api, answer, &length), 0);
    const std::string expected =
        "Mandatory field :20: (Transaction Reference Number) is missing in MT103\r\n"
        "Mandatory field :59: (Beneficiary Customer) is missing in MT103";
    EXPECT_EQ(std::string(answer, length), expected);

    // A small answer area receives what fits; the length is the full one.
    char small[10];
    // Ten bytes hold just "Mandatory " with no terminator, so the comparison below takes its size
    // from the array.
    int32_t smallLength = sizeof small;
    ASSERT_EQ(GxtMPAPICheckMessage(api, small, &smallLength), 0);
    EXPECT_EQ(smallLength, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(std::string(small, sizeof small), expected.substr(0, sizeof small));

    // A complete message has no violation.
    ASSERT_EQ(GxtMPAPIMapFromNet(api, kMt103, "", error, sizeof error), 1) << error;
    length = sizeof answer;
    ASSERT_EQ(GxtMPAPICheckMessage(api, answer, &length), 0);
    EXPECT_EQ(length, 0);
}

TEST_F(ProcApi, TextsThatCannotBeMappedOrOnlyWithWarnings) {
    init();
    // Result 0 is a failed mapping and 4 one with warnings; errorPart must occur in the text
    // returned.
    struct Case {
        const char* text;
        int32_t result;
        const char* errorPart;
    } cases[] = {
        {"", 0, "{1:"},
        {"hello", 0, "{1:"},
        {" {1:F01}", 0, "{1:"},
        {"{1:F01BANK", 0, "Block 1 is not closed"},
        {"{1:F01}{", 0, "no block identifier"},
        {"{1:F01}{2:I103X}{4:\r\n:20:A\r\n", 0, "not closed"},
        {"{1:F01}{2:XX}{4:\r\n:20:A\r\n-}", 4, "no message type"},
        {"{1:F01}{2:I103X}{4:\r\n:20:A\r\n}", 4, "does not end"},
        {"{1:F01}", 4, "no application header"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GxtMPAPIMapFromNet(api, c.text, "", error, sizeof error), c.result) << c.text;
        EXPECT_NE(std::string(error).find(c.errorPart), std::string::npos) << c.text << ": " << error;
    }
    // No check without a mapped message.
    GxtMPAPIMapFromNet(api, "no", "", error, sizeof error);
    char answer[10];
    int32_t length = sizeof answer;
    // The last case above did map, with warnings, so the 8 shows that the failed mapping of "no"
    // dropped that message.
    EXPECT_EQ(GxtMPAPICheckMessage(api, answer, &length), 8);
}

TEST_F(ProcApi, PrintLengthKnobGivesTextsOfExactlyThatLength) {
    init();
    // The library reads the variable at each print, so one process can go through all lengths. 0
    // and 10 cut the formatted text, 70000 pads it.
    for (long n : {0L, 10L, 39999L, 40000L, 70000L}) {
        setenv("PROCAPI_PRINT_LENGTH", std::to_string(n).c_str(), 1);
        EXPECT_EQ(print(kMt103).size(), static_cast<size_t>(n));
    }
    // The environment belongs to the whole process; left set, the variable would change the prints
    // of later tests.
    unsetenv("PROCAPI_PRINT_LENGTH");
}

TEST_F(ProcApi, BadRuleTablesGiveNoStorage) {
    // The explicit length 13 keeps the bytes from the embedded NUL on; without it the string would
    // end as "FIELD 20 A". The last two tables define a tag or a message type twice.
    const std::vector<std::string> bad = {
        "FIELD\n", "FIELD 20\n", "FIELD 12345678 Name\n", "MANDATORY 10 20\n", "MANDATORY 103\n",
        "RULE 103 20\n", std::string("FIELD 20 A\0B\n", 13), "FIELD 20 A\nFIELD 20 B\n",
        "MANDATORY 103 20\nMANDATORY 103 59\n",
    };
    for (const std::string& text : bad) {
        writeRules(text);
        EXPECT_EQ(GxtMPAPIGetLengthOfWorkingStorage((dir + "test.mrt").c_str()), 0u) << text;
    }
    EXPECT_EQ(GxtMPAPIGetLengthOfWorkingStorage((dir + "missing.mrt").c_str()), 0u);
    std::string many;
    // Gives " T0" to " T39", 40 tags against the limit of 32. The parser is called directly
    // because the length entry answers 0 without the reason.
    for (int i = 0; i < 40; ++i) many += " T" + std::to_string(i);
    GxtRules rules;
    std::string why;
    EXPECT_FALSE(GxtParseRules("MANDATORY 103" + many, &rules, &why));
    EXPECT_NE(why.find("more than 32"), std::string::npos) << why;
}

TEST_F(ProcApi, StorageHoldsOffsetsOnlyAndWorksAtAnotherAddress) {
    init();
    // A copy at another address reads the same rules.
    std::vector<char> copy = storage;
    // From here on the lookups get only the copy's address, so they must find names and tags
    // relative to it.
    const GxtStorageHeader* h = GxtCheckStorage(copy.data(), copy.size());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->fieldCount, 3u);
    EXPECT_EQ(h->ruleCount, 1u);
    EXPECT_EQ(std::string(h->semaphore), inst.name("gxtsem"));
    EXPECT_EQ(GxtFieldName(copy.data(), "32A"), "Value Date/Currency/Interbank Settled Amount");
    EXPECT_EQ(GxtMandatoryTags(copy.data(), "103"), (std::vector<std::string>{"20", "32A", "59"}));
    // A storage whose tables lie outside it is refused.
    reinterpret_cast<GxtStorageHeader*>(copy.data())->ruleCount = 1000;
    EXPECT_EQ(GxtCheckStorage(copy.data(), copy.size()), nullptr);
}

TEST_F(ProcApi, NoHandleOnAStorageThatIsNotInitialisedOrEnded) {
    std::vector<char> empty(4096, 0);
    EXPECT_EQ(GxtMPAPICreateForLocalBatch(empty.data(), error, sizeof error), nullptr);
    EXPECT_NE(std::string(error).find("not initialised"), std::string::npos);
    init();
    ASSERT_NE(GxtMPAPITerminateWorkingStorage(storage.data(), error, sizeof error), 0);
    // Keeps TearDown from ending the storage again. The handle from init() is still destroyed
    // there, which does not touch the storage.
    ready = false;
    EXPECT_EQ(GxtMPAPICreateForLocalBatch(storage.data(), error, sizeof error), nullptr);
    EXPECT_EQ(GxtMPAPITerminateWorkingStorage(storage.data(), error, sizeof error), 0);
}

}  // namespace
