// The currency file load, line by line: the blank rules between the fields, the
// checks in their order with the line number counted over skipped lines, the
// stored record, duplicates, and lines that end early.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "currydb/currrec.h"
#include "fill.h"
#include "rdx/connection.h"
#include "rdx/instance.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "testsupport/instance.h"

namespace {

// A line in the file's layout: code letters, name of 35, text of 10, digits.
std::string line(const char* cc, const char* sep, char letter, const char* name, const char* digits,
                 const char* tail = "") {
    char buf[200];
    std::snprintf(buf, sizeof buf, "%s%s%c %-35s %-10s %s%s", cc, sep, letter, name, "840", digits, tail);
    return buf;
}

class CurrencyLoad : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        ASSERT_EQ(rdx::createDatabase("QRXCNTRL"), 0);
        ASSERT_EQ(rdx::connect("QRXCNTRL"), 0);
        ASSERT_EQ(rdx::current().runScriptFile(std::string(std::getenv("QRX_PATH")) + "/samples/schema/qrxcntrl.sql"), 0);
        ASSERT_EQ(rdx::current().commit(), 0);
        dir = inst.root() + "/smi/";
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        while (rdx::connectReset() == 0) {
        }
    }
    // Loads a file of these lines; the output printed, and the result.
    bool load(const std::vector<std::string>& lines, std::string* out, const char* eol = "\n") {
        std::ofstream f(dir + "currency.txt", std::ios::binary | std::ios::trunc);
        for (const auto& l : lines) f << l << eol;
        f.close();
        testing::internal::CaptureStdout();
        bool ok = fill::loadCurrencyFile(dir);
        *out = testing::internal::GetCapturedStdout();
        return ok;
    }
    static std::vector<std::string> codes() {
        rdx::Statement st("SELECT CURRCODE FROM QRXCCURR ORDER BY CURRCODE");
        EXPECT_EQ(st.open(), 0);
        std::vector<std::string> out;
        while (st.fetch() == 0) {
            std::string c;
            st.columnText(1, &c);
            out.push_back(c);
        }
        st.close();
        return out;
    }
    static QRXCURRREC record(const char* code) {
        rdx::Statement st("SELECT CURRDATA FROM QRXCCURR WHERE CURRCODE = ?");
        EXPECT_EQ(st.bindChar(1, code, 3).selectRow(), 0);
        QRXCURRREC r{};
        std::size_t n = 0;
        EXPECT_EQ(st.columnBlob(1, &r, sizeof r, &n), 0);
        EXPECT_EQ(n, sizeof r);
        return r;
    }
    std::string dir;
};

}  // namespace

TEST_F(CurrencyLoad, CodeWithAndWithoutBlankBeforeTheLetterIsTheSameAndTheRecordIsLaidOut) {
    std::string out;
    ASSERT_TRUE(load({line("US", " ", 'D', "US Dollar", "2")}, &out)) << out;
    QRXCURRREC a = record("USD");
    ASSERT_EQ(rdx::Statement("DELETE FROM QRXCCURR").execute(), 0);
    ASSERT_TRUE(load({line("US", "", 'D', "US Dollar", "2")}, &out)) << out;
    QRXCURRREC b = record("USD");
    EXPECT_EQ(std::memcmp(a.countryCode, b.countryCode, sizeof a - offsetof(QRXCURRREC, countryCode)), 0);

    EXPECT_EQ(std::string(b.countryCode, 2), "US");
    EXPECT_EQ(b.currencyLetter, 'D');
    EXPECT_EQ(std::string(b.name), std::string("US Dollar") + std::string(26, ' ')) << "35 characters, blanks kept";
    EXPECT_EQ(std::string(b.text1, 10), "840       ");
    EXPECT_EQ(b.fractionDigits, '2');
    EXPECT_EQ(b.oneChar, '\0') << "fields the line does not reach stay zero";
    time_t now = std::time(nullptr);
    struct tm t{};
    gmtime_r(&now, &t);
    char century = static_cast<char>('0' + t.tm_year / 100);
    EXPECT_EQ(b.insertDate[0], century);
    EXPECT_EQ(b.insertDate[3], '\0');
    EXPECT_EQ(b.insertTime[2], '\0');
    for (unsigned char z : a.zero187) EXPECT_EQ(z, 0);
}

TEST_F(CurrencyLoad, BadLinesEndTheLoadWithTheirMessageAndLineNumber) {
    struct Case {
        std::vector<std::string> lines;
        const char* message;
        int loaded;
    };
    const Case cases[] = {
        {{line("US", "  ", 'D', "US Dollar", "2")}, "\n'Currency' error occured in line 1 in file ", 0},
        {{line("EU", " ", 'R', "Euro", "7")}, "\n'Format' error occured in line 1 in file ", 0},
        {{line("EU", " ", 'R', "Euro", "X")}, "\n'Format' error occured in line 1 in file ", 0},
        {{"US D"}, "\n'Format' error occured in line 1 in file ", 0},
        {{"   D"}, "\n'Country code' error occured in line 1 in file ", 0},
        {{"-US D"}, "\nCannot delete country code in line 1 in file ", 0},
        {{" *comment"}, "\n'Format' error occured in line 1 in file ", 0},
        {{"* comment", "", " \t ", line("CH", " ", 'F', "Swiss Franc", "2"), line("GB", "  ", 'P', "Pound", "2")},
         "\n'Currency' error occured in line 5 in file ", 1},
        {{line("US", " ", 'D', "US Dollar", "2"), line("US", "", 'D', "Again", "2")},
         "\nDBM error occured in line 2 in file ", 1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(rdx::Statement("DELETE FROM QRXCCURR").execute() >= 0, true);
        rdx::current().commit();
        std::string out;
        EXPECT_FALSE(load(c.lines, &out)) << c.lines.back();
        EXPECT_EQ(out, c.message + dir + "currency.txt") << c.lines.back();
        EXPECT_EQ(static_cast<int>(codes().size()), c.loaded) << c.lines.back();
    }
}

TEST_F(CurrencyLoad, DigitsZeroAndSixAndWindowsLineEndsAreAcceptedAndAnEmptyFileLoadsNothing) {
    std::string out;
    EXPECT_TRUE(load({}, &out)) << out;
    EXPECT_EQ(out, "");
    EXPECT_TRUE(codes().empty());
    EXPECT_TRUE(load({line("JP", " ", 'Y', "Yen", "0"), line("XX", " ", 'Q', "Six", "6")}, &out, "\r\n")) << out;
    EXPECT_EQ(codes(), (std::vector<std::string>{"JPY", "XXQ"}));
}

TEST_F(CurrencyLoad, LineLongerThan150CharactersIsReadInPieces) {
    std::string longLine = line("CH", " ", 'F', "Swiss Franc", "2") + std::string(200, ' ');
    std::string out;
    EXPECT_FALSE(load({longLine, line("GB", "  ", 'P', "Pound", "2")}, &out));
    // Pieces 1 and 2 of the long line, then the bad line as the third.
    EXPECT_EQ(out, "\n'Currency' error occured in line 3 in file " + dir + "currency.txt");
    EXPECT_EQ(codes(), (std::vector<std::string>{"CHF"}));
}

TEST_F(CurrencyLoad, MissingFileIsReported) {
    std::string out;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(fill::loadCurrencyFile(inst.root() + "/none/"));
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "\nCannot open file " + inst.root() + "/none/currency.txt");
}
