// The message processing interface in this process, without a daemon: the
// binding of the library (loaded twice, cleaned up, absent, lacking an
// entry), the format function table, the rule table paths, the calls that
// need an instance or storage, and the soundness check of answers.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "mpfrmttr/fmtpipe.h"
#include "mpfrmttr/mpapi.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace {

using zibol::test::slurp;

// One instance for the whole program: the logging library keeps the log
// directory it found first. Each test sees the diagnosis entries written
// since it began.
class MpApi : public ::testing::Test {
protected:
    static void SetUpTestSuite() { instance = new zibol::test::Instance; }
    static void TearDownTestSuite() {
        delete instance;
        instance = nullptr;
    }
    void SetUp() override {
        qrxPath = std::getenv("QRX_PATH");
        setenv("ZBLNLS", (qrxPath + "/nls").c_str(), 1);
        mark = allDiag().size();
    }
    void TearDown() override {
        QRX_MP_CleanUp();
        setenv("QRX_PATH", qrxPath.c_str(), 1);
    }
    static std::string allDiag() { return slurp(instance->logDir() + "/Logs/Base/qrxdiag.log"); }
    std::string diag() const { return allDiag().substr(mark); }
    static zibol::test::Instance* instance;
    std::string qrxPath;
    size_t mark = 0;
};
zibol::test::Instance* MpApi::instance = nullptr;

TEST_F(MpApi, LoadsOnceThenAnswersTwoAndLoadsAgainAfterCleanUp) {
    ASSERT_EQ(QRX_MP_IsLoaded(), 0);
    EXPECT_EQ(QRX_MP_LoadDLL(), QRX_MP_LOAD_DONE);
    EXPECT_EQ(QRX_MP_IsLoaded(), 1);
    EXPECT_EQ(QRX_MP_LoadDLL(), QRX_MP_LOAD_ALREADY);
    QRX_MP_CleanUp();
    EXPECT_EQ(QRX_MP_IsLoaded(), 0);
    QRX_MP_CleanUp();  // twice is harmless
    EXPECT_EQ(QRX_MP_LoadDLL(), QRX_MP_LOAD_DONE);
    EXPECT_TRUE(std::filesystem::exists(qrxPath + "/lib/libPROCAPI.so"));
}

TEST_F(MpApi, AbsentLibraryGivesThreeAndMessage4091NamingIt) {
    const std::string empty = instance->root() + "/install";
    std::filesystem::create_directories(empty + "/lib");
    setenv("QRX_PATH", empty.c_str(), 1);
    EXPECT_EQ(QRX_MP_LoadDLL(), QRX_MP_LOAD_FAILED);
    EXPECT_EQ(QRX_MP_IsLoaded(), 0);
    EXPECT_NE(diag().find("QRX4091E: The library PROCAPI.DLL cannot be loaded."), std::string::npos) << diag();
    // Nothing stays behind: the next try loads again.
    EXPECT_EQ(QRX_MP_LoadDLL(), QRX_MP_LOAD_FAILED);
}

TEST_F(MpApi, LibraryLackingAnEntryGivesFourNamesTheEntryAndIsUnloaded) {
    setenv("QRX_PATH", (qrxPath + "/tests/procapi-nocheck").c_str(), 1);
    EXPECT_EQ(QRX_MP_LoadDLL(), QRX_MP_LOAD_ENTRY_MISSING);
    EXPECT_EQ(QRX_MP_IsLoaded(), 0);
    const std::string log = diag();
    EXPECT_NE(log.find("QRX4093E: The entry GxtMPAPICheckMessage is missing"), std::string::npos) << log;
    // The only missing entry is named, once.
    EXPECT_EQ(log.find("QRX4093E", log.find("QRX4093E") + 1), std::string::npos) << log;
    // Unloaded, so the next load binds again instead of answering 2.
    EXPECT_EQ(QRX_MP_LoadDLL(), QRX_MP_LOAD_ENTRY_MISSING);
    // With the full library the same process binds everything.
    setenv("QRX_PATH", qrxPath.c_str(), 1);
    EXPECT_EQ(QRX_MP_LoadDLL(), QRX_MP_LOAD_DONE);
}

TEST_F(MpApi, NoInstanceWithoutStorageAndNoFormattingWithoutInstance) {
    EXPECT_EQ(QrxCreateMPApi("tester"), QRX_MP_ERROR);
    EXPECT_NE(diag().find("QRX3914E"), std::string::npos) << diag();
    std::string out(QRX_MP_OUTPUT_SIZE, 'x');
    std::string source(QMGTQBUF_SIZE, '\0');
    EXPECT_EQ(QrxMPFormatMsg(source.data(), out.data()), QRX_MP_ERROR);
    EXPECT_STREQ(out.c_str(), "The message processing library is not available.");
    EXPECT_EQ(QrxMPDestroyStorage(), QRX_MP_OK);  // nothing held, nothing to free
}

TEST_F(MpApi, FormatFunctionTableHasTextViewFormattedViewAndAnEmptyEnd) {
    QrxFormatFunction functions[QRX_MP_FUNCTIONS];
    int32_t ids[QRX_MP_FUNCTIONS] = {-1, -1, -1};
    char names[QRX_MP_FUNCTIONS][QRX_MP_FUNCTION_NAME_SIZE];
    std::memset(names, 'x', sizeof names);
    ASSERT_EQ(RetrieveFormatFunctions(functions, ids, names), 0);
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[1], 1);
    EXPECT_EQ(ids[2], 2);
    EXPECT_STREQ(names[0], "Text view");
    EXPECT_STREQ(names[1], "Formatted view");
    EXPECT_STREQ(names[2], "");
    EXPECT_EQ(functions[0], &unformated);
    EXPECT_EQ(functions[1], &QrxMPFormatMsg);
    EXPECT_EQ(functions[2], nullptr);
}

TEST_F(MpApi, TextViewCopiesTheTextAtTheStartOfTheArea) {
    std::string source(QRX_MP_OUTPUT_SIZE, '\0');
    std::memcpy(source.data(), "plain text\r\n", 12);
    std::string out(QRX_MP_OUTPUT_SIZE, 'x');
    EXPECT_EQ(unformated(source.data(), out.data()), 0);
    EXPECT_STREQ(out.c_str(), "plain text\r\n");
    // A text without a zero in the area is cut at 39999 characters.
    std::string full(QRX_MP_OUTPUT_SIZE, 'a');
    EXPECT_EQ(unformated(full.data(), out.data()), 0);
    EXPECT_EQ(std::strlen(out.c_str()), QRX_MP_TEXT_MAX);
}

TEST_F(MpApi, RuleTablePathsAddOneSlashOnly) {
    struct Case {
        const char* gxtDir;
        const char* file;
        const char* directory;
    } cases[] = {
        {"/opt/gxt", "/opt/gxt/TABLES/zibolson.mrt", "/opt/gxt/TABLES/"},
        {"/opt/gxt/", "/opt/gxt/TABLES/zibolson.mrt", "/opt/gxt/TABLES/"},
        {"rel", "rel/TABLES/zibolson.mrt", "rel/TABLES/"},
        {"/", "/TABLES/zibolson.mrt", "/TABLES/"},
    };
    for (const Case& c : cases) {
        std::string file, directory;
        QrxMPRuleTablePaths(c.gxtDir, "zibolson.mrt", &file, &directory);
        EXPECT_EQ(file, c.file) << c.gxtDir;
        EXPECT_EQ(directory, c.directory) << c.gxtDir;
    }
}

TEST(FmtAnswer, OnlyWholeAnswersAreSound) {
    struct Case {
        int32_t length, textLength;
        bool zero, sound;
    } cases[] = {
        {17, 0, true, true},         {17 + 5, 5, true, true},       {40016, 39999, true, true},
        {16, 0, true, false},        {17 + 4, 5, true, false},      {40017, 40000, true, false},
        {17 + 5, 5, false, false},   {17 + 5, -1, true, false},     {40018, 5, true, false},
    };
    static FmtAnswer a;
    for (const Case& c : cases) {
        std::memset(&a, 'x', sizeof a);
        a.length = c.length;
        a.textLength = c.textLength;
        if (c.zero && c.textLength >= 0 && c.textLength <= FMT_TEXT_MAX) a.text[c.textLength] = '\0';
        EXPECT_EQ(FmtAnswerSound(a), c.sound) << c.length << " " << c.textLength;
    }
}

}  // namespace
