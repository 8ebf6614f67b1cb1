// The FIN Copy definitions as the customizer edits them: a definition inserted
// and read back with its message types and field tags, deleted under its
// stored key after the activation was edited, and the choice lists of message
// types (from GXTNMTU when installed, else from the database) and currencies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fincpydb/fincpydb.h"
#include "rdx/connection.h"
#include "rdx/instance.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "testsupport/instance.h"

namespace {

class FinCopyDb : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        ASSERT_EQ(rdx::createDatabase("QRXCNTRL"), 0);
        ASSERT_EQ(rdx::connect("QRXCNTRL"), 0);
        ASSERT_EQ(rdx::current().runScriptFile(std::string(std::getenv("QRX_PATH")) + "/samples/schema/qrxcntrl.sql"), 0);
    }
    void TearDown() override {
        while (rdx::connectReset() == 0) {
        }
    }
    static int64_t rows(const char* table) {
        rdx::Statement st(std::string("SELECT COUNT(*) FROM ") + table);
        EXPECT_EQ(st.selectRow(), 0);
        int64_t n = 0;
        st.column(1, &n);
        return n;
    }
    static COPYMSGTYPE* msgType(const char* type, std::vector<const char*> tags) {
        auto* mt = static_cast<COPYMSGTYPE*>(std::calloc(1, sizeof(COPYMSGTYPE)));
        std::strcpy(mt->msgType, type);
        std::strcpy(mt->text1, "T1");
        mt->fieldTags = xvt_slist_create();
        for (const char* t : tags) xvt_slist_add_at_elt(mt->fieldTags, nullptr, t, 0);
        return mt;
    }
    static COPYSERVICEID definition() {
        COPYSERVICEID d{};
        std::strcpy(d.serviceId, "TGT");
        std::strcpy(d.activationDate, "20240102");
        std::strcpy(d.activationTime, "1030");
        d.flag1 = 'Y';
        std::strcpy(d.text8, "SERVICE");
        d.number1 = 3;
        d.flag2 = 'N';
        std::strcpy(d.code2, "TC");
        std::strcpy(d.code3, "SDK");
        d.number2 = 9;
        d.msgTypes = xvt_slist_create();
        xvt_slist_add_at_elt(d.msgTypes, nullptr, "103", reinterpret_cast<long>(msgType("103", {"32A", "20", "50K"})));
        xvt_slist_add_at_elt(d.msgTypes, nullptr, "202", reinterpret_cast<long>(msgType("202", {})));
        return d;
    }
};

void freeDefinition(COPYSERVICEID* d) {
    for (int i = 0; i < xvt_slist_count(d->msgTypes); ++i) {
        long data = 0;
        xvt_slist_get_elt(d->msgTypes, i, &data);
        auto* mt = reinterpret_cast<COPYMSGTYPE*>(data);
        xvt_slist_destroy(mt->fieldTags);
        std::free(mt);
    }
    xvt_slist_destroy(d->msgTypes);
}

void withListControl(const std::function<void(GkWin list)>& body) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static const std::function<void(GkWin)>* run;
    run = &body;
    static char name[] = "fincpydb_test";
    static char* argv[] = {name, nullptr};
    GkHandler task = [](GkWin, GkEvent* ev) -> long {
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
        gk_app_destroy();
        return 0;
    };
    ASSERT_EQ(gk_app_create(1, argv, nullptr, task, 0), 0);
}

std::vector<std::string> lines(GkWin list) {
    std::vector<std::string> out;
    char buf[64];
    for (int i = 0; i < gk_list_count(list); ++i) out.push_back(gk_list_get_elt(list, i, buf, sizeof buf));
    return out;
}

}  // namespace

TEST_F(FinCopyDb, InsertedDefinitionReadsBackWithItsTypesAndTags) {
    COPYSERVICEID d = definition();
    ASSERT_EQ(SqlInsertCSID(&d), 0);
    EXPECT_EQ(rows("QRXFINCOPYFIELD"), 3);
    rdx::Statement act("SELECT ACTIVATION FROM QRXFINCOPYID");
    ASSERT_EQ(act.selectRow(), 0);
    std::string stamp;
    act.columnText(1, &stamp);
    EXPECT_EQ(stamp, "2024-01-02-10.30.00.000000");
    EXPECT_EQ(SqlInsertCSID(&d), RDX_SQL_DUPLICATE_KEY);

    GkSList* list = xvt_slist_create();
    EXPECT_EQ(SqlReadCSID(list), RDX_SQL_NOT_FOUND);
    ASSERT_EQ(xvt_slist_count(list), 1);
    long data = 0;
    EXPECT_STREQ(xvt_slist_get_elt(list, 0, &data), "TGT  20240102  1030");
    auto* read = reinterpret_cast<COPYSERVICEID*>(data);
    EXPECT_STREQ(read->text8, "SERVICE");
    EXPECT_STREQ(read->storedDate, "20240102");
    EXPECT_STREQ(read->storedTime, "1030");
    EXPECT_EQ(read->number1, 3);
    EXPECT_EQ(read->flag2, 'N');
    ASSERT_EQ(xvt_slist_count(read->msgTypes), 2);
    xvt_slist_get_elt(read->msgTypes, 0, &data);
    auto* mt = reinterpret_cast<COPYMSGTYPE*>(data);
    EXPECT_STREQ(mt->msgType, "103");
    EXPECT_STREQ(mt->text1, "T1");
    ASSERT_EQ(xvt_slist_count(mt->fieldTags), 3);
    EXPECT_STREQ(xvt_slist_get_elt(mt->fieldTags, 0, nullptr), "20");

    // Edited in the customizer: the delete takes the key it was read with.
    std::strcpy(read->activationDate, "20250101");
    EXPECT_EQ(SqlDeleteCSID(read), 0);
    EXPECT_EQ(rows("QRXFINCOPYID"), 0);
    EXPECT_EQ(rows("QRXFINCOPYMSGTYPE"), 0);
    EXPECT_EQ(rows("QRXFINCOPYFIELD"), 0);
    EXPECT_EQ(SqlDeleteCSID(read), RDX_SQL_NOT_FOUND);
    freeDefinition(read);
    std::free(read);
    xvt_slist_destroy(list);
    freeDefinition(&d);
}

TEST_F(FinCopyDb, MessageTypesComeFromTheLibraryWhenInstalledElseFromTheDatabase) {
    COPYSERVICEID d = definition();
    ASSERT_EQ(SqlInsertCSID(&d), 0);
    freeDefinition(&d);
    ASSERT_EQ(rdx::Statement("INSERT INTO QRXFINCOPYMSGTYPE VALUES ('TGT', '2024-01-02-10.30.00.000000', '019', '', '', '')")
                  .execute(),
              0);
    GkSList* exclude = xvt_slist_create();
    xvt_slist_add_at_elt(exclude, nullptr, "202", 0);
    xvt_slist_add_at_elt(exclude, nullptr, "910", 0);

    // An installation without the library: the database's types, "0" ones too.
    std::string qrxPath = std::getenv("QRX_PATH");
    std::string empty = inst.root() + "/nolib";
    std::filesystem::create_directories(empty + "/lib");
    setenv("QRX_PATH", empty.c_str(), 1);
    std::vector<std::string> fromDb, fromLibrary;
    int16_t dbResult = -1, libResult = -1;
    withListControl([&](GkWin ctl) {
        dbResult = SqlFillMsgTypesCSID(ctl, exclude);
        fromDb = lines(ctl);
        // The library installed later is found by the next call.
        setenv("QRX_PATH", qrxPath.c_str(), 1);
        libResult = SqlFillMsgTypesCSID(ctl, exclude);
        fromLibrary = lines(ctl);
    });
    EXPECT_EQ(dbResult, RDX_SQL_NOT_FOUND);
    EXPECT_EQ(fromDb, (std::vector<std::string>{"019", "103"}));
    EXPECT_EQ(libResult, 0);
    ASSERT_FALSE(fromLibrary.empty());
    for (const auto& t : fromLibrary) {
        EXPECT_TRUE(t[0] >= '1' && t[0] <= '9') << t;
        EXPECT_EQ(t.size(), 3u);
        EXPECT_NE(t, "202");
        EXPECT_NE(t, "910");
    }
    EXPECT_TRUE(std::is_sorted(fromLibrary.begin(), fromLibrary.end()));
    EXPECT_NE(std::find(fromLibrary.begin(), fromLibrary.end(), "103"), fromLibrary.end());
    xvt_slist_destroy(exclude);
}

TEST_F(FinCopyDb, CurrencyChoiceListGetsEveryCode) {
    ASSERT_EQ(rdx::current().runScript("INSERT INTO QRXCCURR VALUES ('USD', x'00');"
                                       "INSERT INTO QRXCCURR VALUES ('CHF', x'00');"),
              0);
    std::vector<std::string> got;
    int16_t result = -1;
    withListControl([&](GkWin ctl) {
        result = SqlFillCurrencyCSID(ctl);
        got = lines(ctl);
    });
    EXPECT_EQ(result, RDX_SQL_NOT_FOUND);
    EXPECT_EQ(got, (std::vector<std::string>{"CHF", "USD"}));
}
