// The correspondent lookup over one control database per suite: searches by
// BIC parts and masks, paging, single reads, and the address expansion with
// and without the caller's connection.
#include "corrlkup/corrlkup.h"

#include "rdx/connection.h"
#include "rdx/instance.h"
#include "rdx/statement.h"
#include "testsupport/instance.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Exercises the lookup library against a real database that is filled once and shared by the tests
// of the suite. Ten hand-picked rows cover shared nicknames, null columns and quote characters,
// and 2500 generated rows serve the paging. The tests only read these rows, so their order does
// not matter for the data. The process's current connection is shared too: one test drops it, and
// SetUp connects again when none is left.
struct Row {
    const char* sadd;
    const char* nickname;   // null: the column is null
    const char* finInst;
    const char* city;
    const char* subtype;
    const char* testkeyLine;
};

// The rows lean on each other. ABSHARED occurs twice to show which row a nickname read picks, and
// the nickname ABCDEFGH equals the first 8 characters of another row's BIC. A new row changes the
// expected sets of the mask tests if its BIC starts with ABCD or its branch with X.
const Row kRows[] = {
    {"ABCDDEFFXXX", "ABCDNICK", "Alpha Bank Corp", "Frankfurt", "BANK", "Y12"},
    {"ABCDDEFF100", "ABSHARED", "ABCD Branch Bank", "FRANKFURT AM MAIN", "BANK", "N"},
    {"ABCDGB2LXXX", "ABSHARED", "ABCD London Bank", "LONDON", "BROK", nullptr},
    {"ABCDEFGHXXX", "EXPAND", "Expansion Bank", "BERLIN", "BANK", nullptr},
    {"ABCDEFGHABC", "EXPBR", "Expansion Branch", "BERLIN", "BANK", nullptr},
    {"NICKFRSTXXX", "ABCDEFGH", "Nickname First", "PARIS", "BANK", nullptr},
    {"OBRIIE2DXXX", "OBRIEN", "O'Brien Bank", "DUBLIN", "BANK", nullptr},
    {"INJCUS33XXX", "INJ", "%' OR 1=1 --", "NEW YORK", "CUST", nullptr},
    {"XBRCDEFFXAB", "XBRANCH", "X Branch Bank", "FRANKFURT", "BANK", nullptr},
    {"ZZZZDEFFXXX", nullptr, nullptr, nullptr, nullptr, nullptr},
};
// Two and a half pages of 1000, so that paging meets full pages, a partial one and an empty one.
constexpr int kPageRows = 2500;

// Gives 11 characters whose text order equals the order of i, which the paging test relies on: 0
// is "PAGEAAFF000", 999 is "PAGEAJFF099", 1000 is "PAGEBAFF000" and 2499 is "PAGECEFF099". The
// branch part starts with 0, so the search for branch X finds none of these rows.
std::string pageBic(int i) {
    char bic[12];
    std::snprintf(bic, sizeof bic, "PAGE%c%cFF%03d", 'A' + i / 1000, 'A' + (i / 100) % 10, i % 100);
    return bic;
}

class CorrLookup : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The instance has to exist before the database is created and connected, and the schema
        // script must run before the inserts.
        inst = new zibol::test::Instance;
        ASSERT_EQ(rdx::createDatabase("QRXCNTRL"), 0);
        ASSERT_EQ(rdx::connect("QRXCNTRL"), 0);
        rdx::Connection c = rdx::current();
        // The schema is found through the environment variable QRX_PATH, which must be set, since
        // std::string cannot be built from a null pointer.
        ASSERT_EQ(c.runScriptFile(std::string(std::getenv("QRX_PATH")) + "/samples/schema/qrxcntrl.sql"), 0);
        // The inserts below share one write transaction, ended by the commit after the last page
        // row.
        ASSERT_EQ(c.beginWrite(), 0);
        for (const Row& r : kRows) {
            rdx::Statement insert(c, "INSERT INTO QRXCORRR (SADD, NICKNAME, FIN_INST, CITY, SUBTYPE, TESTKEY_LINE) "
                                     "VALUES (?, ?, ?, ?, ?, ?)");
            insert.bindVarchar(1, r.sadd);
            const char* values[] = {r.nickname, r.finInst, r.city, r.subtype, r.testkeyLine};
            for (int i = 0; i < 5; ++i) {
                // Parameter 1 is the BIC, so value i goes to parameter i + 2. Null pointers become
                // null columns, which the read test needs to differ from empty text.
                if (values[i] == nullptr) insert.bindNull(i + 2);
                else insert.bindVarchar(i + 2, values[i]);
            }
            ASSERT_EQ(insert.execute(), 0) << r.sadd;
        }
        for (int i = 0; i < kPageRows; ++i) {
            rdx::Statement insert(c, "INSERT INTO QRXCORRR (SADD, NICKNAME) VALUES (?, 'PAGED')");
            insert.bindVarchar(1, pageBic(i));
            ASSERT_EQ(insert.execute(), 0);
        }
        ASSERT_EQ(c.commit(), 0);
    }
    static void TearDownTestSuite() {
        // Releases connections until the call reports that none is left; only then is the instance
        // deleted.
        while (rdx::connectReset() == 0) {
        }
        delete inst;
    }
    void SetUp() override {
        // Needed after the test that gives up the caller's connection; otherwise the connection of
        // the suite is reused.
        if (!rdx::current().valid()) {
            ASSERT_EQ(rdx::connect("QRXCNTRL"), 0);
        }
    }

    // Each slot is read up to its terminator, so count must not exceed the number of slots
    // returned. With a count of 0 the list is not touched and may be null.
    static std::vector<std::string> slots(const char* list, int32_t count) {
        std::vector<std::string> bics;
        for (int32_t i = 0; i < count; ++i) bics.emplace_back(list + i * CORR_SLOT);
        return bics;
    }

    static zibol::test::Instance* inst;
};
zibol::test::Instance* CorrLookup::inst = nullptr;

// Each text must fit its part with the terminator, 4, 2, 2 and 3 characters at most, because
// strcpy does not check.
corr_search_s searchOf(const char* bank, const char* country, const char* location, const char* branch) {
    corr_search_s s{};
    std::strcpy(s.bank_code, bank);
    std::strcpy(s.country_code, country);
    std::strcpy(s.location_code, location);
    std::strcpy(s.branch_code, branch);
    return s;
}

TEST_F(CorrLookup, BicPartsBecomeOneMaskWrittenBack) {
    struct Case {
        corr_search_s search;
        const char* parts[4];
        std::set<std::string> found;
    };
    const Case cases[] = {
        {searchOf("ABCD", "", "", ""), {"ABCD", "__", "__", "___"},
         {"ABCDDEFFXXX", "ABCDDEFF100", "ABCDGB2LXXX", "ABCDEFGHXXX", "ABCDEFGHABC"}},
        {searchOf("", "", "", "X"), {"____", "__", "__", "X__"},
         {"ABCDDEFFXXX", "ABCDGB2LXXX", "ABCDEFGHXXX", "NICKFRSTXXX", "OBRIIE2DXXX", "INJCUS33XXX", "XBRCDEFFXAB", "ZZZZDEFFXXX"}},
        {searchOf("AB*D", "D ", "FF", "1"), {"AB_D", "D_", "FF", "1__"}, {"ABCDDEFF100"}},
    };
    for (const Case& c : cases) {
        // A copy, because the call writes the padded parts back into its argument.
        corr_search_s search = c.search;
        char* list = nullptr;
        int32_t matching = -1, returned = -1;
        // Code 100 and not 0, since fewer than 1000 rows match and the fetch runs into the end of
        // the rows.
        ASSERT_EQ(QRXFindFirstBIC(&search, &list, &matching, &returned, 1000), CORR_RC_NO_MORE);
        EXPECT_STREQ(search.bank_code, c.parts[0]);
        EXPECT_STREQ(search.country_code, c.parts[1]);
        EXPECT_STREQ(search.location_code, c.parts[2]);
        EXPECT_STREQ(search.branch_code, c.parts[3]);
        EXPECT_EQ(matching, static_cast<int32_t>(c.found.size()));
        const std::vector<std::string> bics = slots(list, returned);
        EXPECT_EQ(std::set<std::string>(bics.begin(), bics.end()), c.found);
        EXPECT_TRUE(std::is_sorted(bics.begin(), bics.end()));
        std::free(list);
    }
}

TEST_F(CorrLookup, NoConditionOrNoMatchLeavesTheListAlone) {
    char marker = 0;
    for (corr_search_s search : {corr_search_s{}, searchOf("QQQQ", "", "", "")}) {
        // A pointer to a local variable shows whether *list was written; it must never reach
        // free(). The counters start at -1 so that their zeros have to come from the call.
        char* list = &marker;
        int32_t matching = -1, returned = -1;
        EXPECT_EQ(QRXFindFirstBIC(&search, &list, &matching, &returned, 1000), 0);
        EXPECT_EQ(list, &marker);
        EXPECT_EQ(matching, 0);
        EXPECT_EQ(returned, 0);
    }
}

TEST_F(CorrLookup, PagesFollowEachOtherAndRestartAfterSetLastBic) {
    corr_search_s search = searchOf("PAGE", "", "", "");
    char* list = nullptr;
    int32_t matching = 0, returned = 0;
    ASSERT_EQ(QRXFindFirstBIC(&search, &list, &matching, &returned, 1000), 0);
    EXPECT_EQ(matching, kPageRows);
    ASSERT_EQ(returned, 1000);
    std::vector<std::string> all = slots(list, returned);
    std::free(list);
    struct Page { int16_t rc; int32_t returned; };
    // After the first 1000 of 2500 rows come a full page with 0, then 500 rows with 100, then an
    // empty page with 100. Even the empty page hands out a list that has to be freed.
    for (const Page p : {Page{0, 1000}, Page{CORR_RC_NO_MORE, 500}, Page{CORR_RC_NO_MORE, 0}}) {
        list = nullptr;
        ASSERT_EQ(QRXFindNextBIC(&list, &returned, 1000), p.rc);
        ASSERT_EQ(returned, p.returned);
        ASSERT_NE(list, nullptr);
        for (const std::string& bic : slots(list, returned)) all.push_back(bic);
        std::free(list);
    }
    ASSERT_EQ(all.size(), static_cast<size_t>(kPageRows));
    // Comparing with pageBic(i) at every index proves that no row is skipped, repeated or out of
    // order across the page borders.
    for (int i = 0; i < kPageRows; ++i) ASSERT_EQ(all[i], pageBic(i));

    // The paging had reached its end; setting the last BIC to "PAGEAJFF099" moves it back, and the
    // next page starts with "PAGEBAFF000". The mask of the search still holds. The result 12 is 11
    // characters plus one.
    EXPECT_EQ(SetLastBIC(all[999].c_str()), 12);
    ASSERT_EQ(QRXFindNextBIC(&list, &returned, 1000), 0);
    EXPECT_EQ(std::string(list), all[1000]);
    std::free(list);

    ASSERT_EQ(SqlSelectAllBIC(&list, &matching, &returned, 1000), 0);
    EXPECT_EQ(matching, kPageRows + static_cast<int32_t>(std::size(kRows)));
    // Digits sort before letters, so "ABCDDEFF100" comes ahead of "ABCDDEFFXXX" and opens the
    // table.
    EXPECT_EQ(std::string(list), "ABCDDEFF100");
    std::free(list);
}

TEST_F(CorrLookup, MasksCombineAndQuotesStayValues) {
    struct Case { const char* nickname; const char* finInst; const char* city; const char* subtype;
                  std::set<std::string> found; };
    // The first case needs its conditions together: the nickname mask alone also fits the rows in
    // London and Paris, and the city mask removes them. The quoted texts match only as plain
    // characters, so "%' OR 1=1 --" finds the one institution whose name ends that way.
    const Case cases[] = {
        {"AB%", "%BANK%", "FRANK%", "BANK", {"ABCDDEFFXXX", "ABCDDEFF100"}},
        {"AB%", "", "", "BROK", {"ABCDGB2LXXX"}},
        {"", "O'B%", "", "", {"OBRIIE2DXXX"}},
        {"", "%' OR 1=1 --", "", "", {"INJCUS33XXX"}},
        {"' OR 1=1 --", "", "", "", {}},
        {"ab%", "", "", "", {}},   // the nickname is compared as it is stored
    };
    for (const Case& c : cases) {
        corr_search_s search{};
        std::strcpy(search.nickname, c.nickname);
        std::strcpy(search.fin_inst, c.finInst);
        std::strcpy(search.city, c.city);
        std::strcpy(search.subtype, c.subtype);
        char* list = nullptr;
        int32_t matching = -1, returned = -1;
        const int16_t rc = QRXFindFirstBIC(&search, &list, &matching, &returned, 1000);
        // A search without matches returns 0 and leaves list null, so there is nothing to free in
        // that case.
        EXPECT_EQ(rc, c.found.empty() ? 0 : CORR_RC_NO_MORE) << c.nickname << c.finInst;
        EXPECT_EQ(matching, static_cast<int32_t>(c.found.size())) << c.nickname << c.finInst;
        const std::vector<std::string> bics = slots(list, returned);
        EXPECT_EQ(std::set<std::string>(bics.begin(), bics.end()), c.found) << c.nickname << c.finInst;
        if (!c.found.empty()) std::free(list);
    }
}

TEST_F(CorrLookup, ReadsByBicAndNickname) {
    corr_record_s record{};
    std::strcpy(record.sadd, "ABCDDEFFXXX");
    ASSERT_EQ(SqlReadBIC(&record), 0);
    EXPECT_STREQ(record.nickname, "ABCDNICK");
    EXPECT_STREQ(record.fin_inst, "Alpha Bank Corp");
    EXPECT_EQ(record.testkey, 'Y');
    EXPECT_STREQ(record.line, "12");

    corr_record_s empty{};
    // Old content in the field shows that a null column overwrites it with an empty text.
    std::memset(empty.city, 'x', 10);
    std::strcpy(empty.sadd, "ZZZZDEFFXXX");
    ASSERT_EQ(SqlReadBIC(&empty), 0);
    EXPECT_STREQ(empty.nickname, "");
    EXPECT_STREQ(empty.city, "");
    EXPECT_EQ(empty.testkey, '\0');

    corr_record_s missing{};
    std::strcpy(missing.sadd, "NONEDEFFXXX");
    std::strcpy(missing.city, "kept");
    // The record consists of characters alone and has no padding, so comparing all its bytes is a
    // fair test that a miss changes nothing.
    const corr_record_s before = missing;
    EXPECT_EQ(SqlReadBIC(&missing), CORR_RC_NO_MORE);
    EXPECT_EQ(std::memcmp(&missing, &before, sizeof before), 0);

    corr_record_s byNick{};
    std::strcpy(byNick.nickname, "ABSHARED");
    ASSERT_EQ(QRXFindBICNick(&byNick), 0);
    // Two rows carry this nickname; the read orders by BIC and takes the first, "ABCDDEFF100"
    // before "ABCDGB2LXXX".
    EXPECT_STREQ(byNick.sadd, "ABCDDEFF100");
    EXPECT_STREQ(byNick.city, "FRANKFURT AM MAIN");
}

TEST_F(CorrLookup, ExpansionFormsTheBicAndClearsTheMessage) {
    struct Case { const char* address; const char* bic; };
    const Case cases[] = {
        {"  abcdefgh ", "ABCDEFGHXXX"}, {"ABCDEFGHXABC", "ABCDEFGHABC"}, {"ABCDEFGHX", "ABCDEFGHXXX"},
        {"ABCDEFGHABC", "ABCDEFGHABC"}, {"ABCDEFGHXA", nullptr}, {"NONEDEFF", nullptr}, {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        char message[64];
        std::memset(message, 'm', sizeof message);
        // Any pointer that is not null will do here, since the call has to reset it itself when no
        // correspondent is found. It is never followed.
        corr_record_s* result = reinterpret_cast<corr_record_s*>(message);
        // The result is 1 in every case, including the 10-character address, the unknown one and
        // null; only the pointer tells a hit from a miss.
        EXPECT_EQ(QRXBICExpansion(&result, c.address, message, sizeof message), 1);
        EXPECT_EQ(std::string(message, sizeof message), std::string(sizeof message, '\0'));
        if (c.bic == nullptr) {
            EXPECT_EQ(result, nullptr) << (c.address ? c.address : "null");
        } else {
            ASSERT_NE(result, nullptr) << c.address;
            EXPECT_STREQ(result->sadd, c.bic);
        }
    }
}

TEST_F(CorrLookup, GetBicUsesItsOwnConnectionAndPrefersTheNickname) {
    // Kept to check after each call that the library's own connection did not replace the current
    // one, even when the call returned 0.
    const rdx::Connection caller = rdx::current();
    struct Case { const char* text; int32_t rc; const char* bic; };
    const Case cases[] = {
        {"ABCDEFGH", 1, "NICKFRSTXXX"},   // a nickname first, though also a BIC
        {"ABCDNICK", 1, "ABCDDEFFXXX"},
        {"abcdefghabc", 1, "ABCDEFGHABC"},
        {"ABCDEFGHXABCD", 0, nullptr},     // 13 characters
        {"", 0, nullptr},
        {"NOSUCH", 1, nullptr},
    };
    for (const Case& c : cases) {
        char message[16];
        std::memset(message, 'm', sizeof message);
        corr_record_s* result = nullptr;
        EXPECT_EQ(QRXGetBIC(&result, c.text, message, sizeof message), c.rc) << c.text;
        EXPECT_EQ(std::string(message, sizeof message), std::string(sizeof message, '\0'));
        // The last branch reports a missing record as a failure instead of following a null
        // pointer.
        if (c.bic == nullptr) EXPECT_EQ(result, nullptr) << c.text;
        else if (result != nullptr) EXPECT_STREQ(result->sadd, c.bic);
        else ADD_FAILURE() << c.text;
        EXPECT_TRUE(rdx::current() == caller);
    }
    // Without a connection of the caller's, the process has none afterwards.
    while (rdx::connectReset() == 0) {
    }
    corr_record_s* result = nullptr;
    char message[4];
    EXPECT_EQ(QRXGetBIC(&result, "ABCDNICK", message, sizeof message), 1);
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result->sadd, "ABCDDEFFXXX");
    EXPECT_FALSE(rdx::current().valid());
    // QRXGetBIC has already released the library's connection, so this call finds none open and
    // returns 0.
    EXPECT_EQ(rdx_connect_reset(), 0);
}

}  // namespace
