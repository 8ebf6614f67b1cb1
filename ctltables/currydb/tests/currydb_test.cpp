// The currency table through currydb: the three checks and lists with their own
// connection (counts, delivered characters, error texts), single currencies
// added, read, changed and removed, and the list controls of the customizer
// filled headless.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "currydb/currydb.h"
#include "rdx/connection.h"
#include "rdx/fault.h"
#include "rdx/instance.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "testsupport/instance.h"

namespace {

// The copies are unbounded: code may have at most 3 characters and name at most 35. The state
// stays 0.
CURRENCY_S currency(const char* code, const char* name, char digits) {
    CURRENCY_S c{};
    std::strcpy(c.code, code);
    std::strcpy(c.name, name);
    c.fractionDigits = digits;
    return c;
}

// Gives each test its own control database with the sample schema and a current connection to it.
// The Sql functions and plain statements use that connection, while the QRX functions open
// another, so rows must be committed before those can count on them.
class CurrencyDb : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        ASSERT_EQ(rdx::createDatabase("QRXCNTRL"), 0);
        ASSERT_EQ(rdx::connect("QRXCNTRL"), 0);
        // QRX_PATH must be set in the environment, because the script's path is built from it.
        ASSERT_EQ(rdx::current().runScriptFile(std::string(std::getenv("QRX_PATH")) + "/samples/schema/qrxcntrl.sql"), 0);
    }
    void TearDown() override {
        // A connect fault set by a test is lifted here, so that it doesn't reach the next one.
        rdx::fault::clearCallResult(rdx::fault::Call::Connect);
        // Repeats until the reset reports that it can't go on, which also ends connections that a
        // test left open.
        while (rdx::connectReset() == 0) {
        }
    }
    // Two currencies, committed so that the calls' own connections see them.
    static void twoCurrencies() {
        // USD goes in before EUR, so a result of EUR first shows that the order comes from the
        // query and not from the insertion.
        CURRENCY_S usd = currency("USD", "US Dollar", '2');
        CURRENCY_S eur = currency("EUR", "Euro", '2');
        ASSERT_EQ(SqlAddCurrency(&usd), 0);
        ASSERT_EQ(SqlAddCurrency(&eur), 0);
        ASSERT_EQ(rdx::current().commit(), 0);
    }
};

// Runs body inside the GUI kit with a window holding a list box (id 1).
void withListControl(const std::function<void(GkWin list)>& body) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The handler lambda captures nothing and reaches body through this static pointer. It is
    // assigned separately because a static initializer would run only once and keep the first
    // call's body.
    static const std::function<void(GkWin)>* run;
    run = &body;
    static char name[] = "currydb_test";
    static char* argv[] = {name, nullptr};
    GkHandler task = [](GkWin, GkEvent* ev) -> long {
        // The work is done once, on the application's create event; other events are ignored.
        if (ev->type != GK_E_CREATE) return 0;
        static GkCtlDef table[3];
        table[0].kind = GK_DEF_WINDOW;
        table[0].id = 100;
        table[0].rect = {0, 0, 300, 300};
        table[1].kind = GK_CTL_LISTBOX;
        table[1].id = 1;
        table[1].rect = {10, 10, 200, 250};
        table[2].kind = GK_DEF_END;
        GkWin win = gk_win_create_def(table, 0, [](GkWin, GkEvent*) -> long { return 0; }, 0);
        (*run)(gk_win_get_ctl(win, 1));
        // Called after body has returned, so its checks are complete before the application goes
        // away.
        gk_app_destroy();
        return 0;
    };
    ASSERT_EQ(gk_app_create(1, argv, nullptr, task, 0), 0);
}

// Each entry is copied into its own string, because the one buffer is reused for the next.
std::vector<std::string> lines(GkWin list) {
    std::vector<std::string> out;
    char buf[64];
    for (int i = 0; i < gk_list_count(list); ++i) out.push_back(gk_list_get_elt(list, i, buf, sizeof buf));
    return out;
}

}  // namespace

// Starts with an empty table, then takes two currencies with room for more, then cuts the list to
// one.
TEST_F(CurrencyDb, CodesAreDeliveredThreeCharactersEachUpToTheCountWanted) {
    char codes[64];
    // The filler makes a stray write visible: on an empty table not even a terminating zero may be
    // stored.
    std::memset(codes, 'x', sizeof codes);
    long count = 10;
    char error[100];
    EXPECT_EQ(QRXGetCurrenciesData(codes, &count, error, sizeof error), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(codes[0], 'x') << "the buffer is not touched when no code is delivered";

    twoCurrencies();
    count = 10;
    EXPECT_EQ(QRXGetCurrenciesData(codes, &count, error, sizeof error), 1);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(codes, "EURUSD");
    // Filled again so that the zero behind "EUR" can only come from this call.
    std::memset(codes, 'x', sizeof codes);
    count = 1;
    EXPECT_EQ(QRXGetCurrenciesData(codes, &count, error, sizeof error), 1);
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(codes, "EUR");
    EXPECT_STREQ(error, "");

    // Starts at a value that no count can have, so the 2 must have been set by the call.
    long n = -1;
    EXPECT_EQ(QRXGetNrOfCurrencies(&n, error, sizeof error), 1);
    EXPECT_EQ(n, 2);
}

TEST_F(CurrencyDb, CheckFindsTheFractionDigitsAndAMissingCodeIsTrueWithFoundZero) {
    twoCurrencies();
    // Zero digits show that the character '0' becomes the number 0; the value 2 left by the USD
    // check must be overwritten.
    CURRENCY_S jpy = currency("JPY", "Yen", '0');
    ASSERT_EQ(SqlAddCurrency(&jpy), 0);
    ASSERT_EQ(rdx::current().commit(), 0);
    int found = -1;
    long digits = -1;
    // Text left in the buffer must be gone after a successful call too.
    char error[100] = "junk";
    EXPECT_EQ(QRXCheckCurrency("USD", &found, &digits, error, sizeof error), 1);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(digits, 2);
    EXPECT_STREQ(error, "");
    EXPECT_EQ(QRXCheckCurrency("JPY", &found, &digits, error, sizeof error), 1);
    EXPECT_EQ(digits, 0);
    EXPECT_EQ(QRXCheckCurrency("XXX", &found, &digits, error, sizeof error), 1);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(rdx::current().alias(), "QRXCNTRL") << "the caller's connection stays current";
}

TEST_F(CurrencyDb, FailedConnectIsFalseWithTheMessageCutToTheCallersBuffer) {
    // The fault applies to every call in this test and is lifted in TearDown.
    rdx::fault::setCallResult(rdx::fault::Call::Connect, RDX_SQL_MANAGER_NOT_STARTED);
    // An unlikely value, to show later that a failed connect doesn't write it.
    int found = 7;
    long digits = 0;
    // Larger than the 199 character limit, so the buffer itself doesn't cut the text.
    char error[300];
    // Without the catalogue the built-in text names the function.
    setenv("ZBLNLS", (inst.root() + "/nonls").c_str(), 1);
    EXPECT_EQ(QRXCheckCurrency("USD", &found, &digits, error, sizeof error), 0);
    EXPECT_STREQ(error, "QRXCheckCurrency: Cannot connect to the control database. (RC: -1032)");
    unsetenv("ZBLNLS");

    // With the catalogue found again, the text starts with the message number instead of the
    // function name.
    EXPECT_EQ(QRXCheckCurrency("USD", &found, &digits, error, sizeof error), 0);
    EXPECT_EQ(found, 7) << "found is not set after a failed connect";
    std::string text = error;
    EXPECT_EQ(text.rfind("QRX4001E", 0), 0u) << text;
    EXPECT_NE(text.find("-1032"), std::string::npos) << text;

    // Ten bytes leave room for nine characters and the zero. The text compared comes from another
    // function, which is possible because the catalogue message gets only the code as its insert.
    char small[10];
    // Starts at 5 to show that the count is set to 0 although the connect fails.
    long n = 5;
    EXPECT_EQ(QRXGetNrOfCurrencies(&n, small, sizeof small), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(std::string(small), text.substr(0, 9));
    char none[4] = "abc";
    EXPECT_EQ(QRXGetNrOfCurrencies(&n, none, 0), 0);
    EXPECT_STREQ(none, "abc") << "a size of 0 copies nothing";
}

TEST_F(CurrencyDb, DatabaseThatMustBeRestartedIsRestartedForTheCall) {
    twoCurrencies();
    // The fixture's own connection is given up first; otherwise the last check of this test could
    // not tell it from the one made by the restart.
    ASSERT_EQ(rdx::disconnect("QRXCNTRL"), 0);
    ASSERT_EQ(rdx::fault::setRestartNeeded("QRXCNTRL", true), 0);
    long n = 0;
    char error[100];
    EXPECT_EQ(QRXGetNrOfCurrencies(&n, error, sizeof error), 1) << error;
    EXPECT_EQ(n, 2);
    // Had the restart's connection been kept, this disconnect would succeed.
    EXPECT_EQ(rdx::disconnect("QRXCNTRL"), RDX_SQL_NOT_CONNECTED) << "the restart's connection is given up";
}

TEST_F(CurrencyDb, AddedCurrencyReadsBackWithZeroInsertionStampAndCanBeChangedAndRemoved) {
    CURRENCY_S chf = currency("CHF", "Swiss Franc", '2');
    ASSERT_EQ(SqlAddCurrency(&chf), 0);
    EXPECT_EQ(SqlAddCurrency(&chf), RDX_SQL_DUPLICATE_KEY);
    // Name and digits start empty, so the values checked next must come from the table.
    CURRENCY_S read = currency("CHF", "", 0);
    ASSERT_EQ(SqlReadCurrencyInfo(&read), 0);
    EXPECT_STREQ(read.name, "Swiss Franc");
    EXPECT_EQ(read.fractionDigits, '2');

    // Reads the raw record over the fixture's connection, which sees its own insert without a
    // commit.
    rdx::Statement st("SELECT CURRDATA FROM QRXCCURR WHERE CURRCODE = 'CHF'");
    ASSERT_EQ(st.selectRow(), 0);
    std::string bytes;
    st.columnBlob(1, &bytes);
    ASSERT_EQ(bytes.size(), QRX_CURR_RECORD_SIZE);
    QRXCURRREC r;
    std::memcpy(&r, bytes.data(), sizeof r);
    EXPECT_EQ(std::string(r.insertDate, sizeof r.insertDate), std::string(10, '\0'));
    EXPECT_EQ(std::string(r.insertTime, sizeof r.insertTime), std::string(9, '\0'));
    // The three letters are stored apart: "CH", a zero byte, then 'F'.
    EXPECT_EQ(std::string(r.countryCode, 2), "CH");
    EXPECT_EQ(r.zero90, '\0');
    EXPECT_EQ(r.currencyLetter, 'F');
    EXPECT_EQ(std::string(r.text1, sizeof r.text1), std::string(10, '\0'));

    CURRENCY_S changed = currency("CHF", "Franken", '0');
    EXPECT_EQ(SqlUpdateCurrency(&changed), 0);
    ASSERT_EQ(SqlReadCurrencyInfo(&read), 0);
    EXPECT_STREQ(read.name, "Franken");
    EXPECT_EQ(read.fractionDigits, '0');
    EXPECT_EQ(SqlDeleteCurrency("CHF"), 0);
    EXPECT_EQ(SqlReadCurrencyInfo(&read), RDX_SQL_NOT_FOUND);
    // Changing a code that has no row reports 100 and does not add one.
    CURRENCY_S none = currency("XYZ", "", '1');
    EXPECT_EQ(SqlUpdateCurrency(&none), RDX_SQL_NOT_FOUND);
}

TEST_F(CurrencyDb, ListControlsGetTheCodesAndTheExtendedListTrimmedNames) {
    // A name as the installation's currency file stores it: 35 characters.
    QRXCURRREC padded{};
    // Built by hand because SqlAddCurrency pads names with zeros, and this test needs trailing
    // blanks to be trimmed.
    std::memcpy(padded.countryCode, "US", 2);
    padded.currencyLetter = 'D';
    // Nine characters are padded with 26 blanks to 35, and the zero takes the last of the 36
    // bytes.
    std::snprintf(padded.name, sizeof padded.name, "%-35s", "US Dollar");
    padded.fractionDigits = '2';
    ASSERT_EQ(rdx::Statement("INSERT INTO QRXCCURR VALUES ('USD', ?)").bindBlob(1, &padded, sizeof padded).execute(), 0);
    CURRENCY_S eur = currency("EUR", "Euro", '2');
    ASSERT_EQ(SqlAddCurrency(&eur), 0);

    // Created outside the window's lifetime, since its elements are checked after the GUI kit has
    // ended.
    GkSList* list = xvt_slist_create();
    withListControl([&](GkWin ctl) {
        // 100 is the good result here: it says that the rows were read to their end.
        EXPECT_EQ(SqlFillCurrency(ctl), RDX_SQL_NOT_FOUND);
        EXPECT_EQ(lines(ctl), (std::vector<std::string>{"EUR", "USD"}));
        EXPECT_EQ(SqlFillCurrencyExt(ctl, list), RDX_SQL_NOT_FOUND);
        EXPECT_EQ(lines(ctl), (std::vector<std::string>{"EUR", "USD"})) << "cleared before it is filled again";
    });
    ASSERT_EQ(xvt_slist_count(list), 2);
    long data = 0;
    // Index 1 is USD because the elements follow the code order, although USD was inserted first.
    EXPECT_STREQ(xvt_slist_get_elt(list, 1, &data), "USD");
    auto* usd = reinterpret_cast<CURRENCY_S*>(data);
    EXPECT_STREQ(usd->name, "US Dollar");
    EXPECT_EQ(usd->fractionDigits, '2');
    EXPECT_EQ(usd->state, CURRYDB_STATE_READ);
    // The structures were allocated one by one by SqlFillCurrencyExt, so they are freed before the
    // list that holds their addresses.
    for (int i = 0; i < xvt_slist_count(list); ++i) {
        xvt_slist_get_elt(list, i, &data);
        std::free(reinterpret_cast<void*>(data));
    }
    xvt_slist_destroy(list);
}
