// The current FIN Copy definitions as the ZOV request library reads them: the
// latest activation not in the future counts, a service with only planned
// definitions is left out of the whole list but answered alone, and the next
// planned activation travels in the node.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fincpyqr/fincpyqr.h"
#include "rdx/connection.h"
#include "rdx/instance.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "testsupport/instance.h"

namespace {

// Checks the query functions against a real database: each test starts on a newly created QRXCNTRL
// with the sample schema, inserts rows through the fixture's helpers, and walks the linked list
// that comes back. Services hang on next, each with its own chain of message types, and each of
// those with a chain of fields. The list belongs to the test, which hands it to QRXFreeFinCopyDef
// after the last look at its nodes.
const char* const kPast = "2001-02-03-04.05.00.000000";
const char* const kLater = "2010-06-30-12.00.00.000000";
const char* const kFuture = "2999-01-01-00.00.00.000000";

class FinCopyQuery : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        ASSERT_EQ(rdx::createDatabase("QRXCNTRL"), 0);
        ASSERT_EQ(rdx::connect("QRXCNTRL"), 0);
        ASSERT_EQ(rdx::current().runScriptFile(std::string(std::getenv("QRX_PATH")) + "/samples/schema/qrxcntrl.sql"), 0);
    }
    void TearDown() override {
        // Resets until a call returns nonzero, so a connection left over from one test does not
        // reach the next.
        while (rdx::connectReset() == 0) {
        }
    }
    // Returns void because the ASSERT macros need it. The literals in the insert come back in the
    // first test as flag1 'Y', code3 "SDK" and number2 7.
    static void definition(const char* id, const char* activation, const char* text8, int16_t n1) {
        rdx::Statement st("INSERT INTO QRXFINCOPYID VALUES (?, ?, ?, 'Y', ?, 'N', 'T', 'SDK', 7)");
        ASSERT_EQ(st.bindChar(1, id, 3).bindChar(2, activation, 26).bindChar(3, text8, 8).bindInt16(4, n1).execute(), 0);
    }
    // Adds one field row per tag; an empty list leaves QRXFINCOPYFIELD untouched, which the
    // failing-read test relies on.
    static void msgType(const char* id, const char* activation, const char* mt, std::vector<const char*> fields) {
        rdx::Statement st("INSERT INTO QRXFINCOPYMSGTYPE VALUES (?, ?, ?, 'A', 'B', 'C')");
        ASSERT_EQ(st.bindChar(1, id, 3).bindChar(2, activation, 26).bindChar(3, mt, 3).execute(), 0);
        for (const char* f : fields) {
            rdx::Statement fs("INSERT INTO QRXFINCOPYFIELD VALUES (?, ?, ?, ?)");
            ASSERT_EQ(fs.bindChar(1, id, 3).bindChar(2, activation, 26).bindChar(3, mt, 3).bindChar(4, f, 3).execute(), 0);
        }
    }
    // Keeps the list's order, so comparisons check sorting as well as content; a null list gives
    // an empty vector.
    static std::vector<std::string> ids(const CSID* list) {
        std::vector<std::string> out;
        for (; list; list = list->next) out.push_back(list->serviceId);
        return out;
    }
};

}  // namespace

TEST_F(FinCopyQuery, AllListHoldsTheCurrentDefinitionWithTypesFieldsAndNextActivation) {
    definition("TGT", kPast, "OLD", 1);
    definition("TGT", kLater, "CURRENT", 2);
    definition("TGT", kFuture, "PLANNED", 3);
    // Belongs to the superseded 2001 activation, so 999 must not appear among the types of the
    // 2010 one.
    msgType("TGT", kPast, "999", {});
    msgType("TGT", kLater, "202", {"21"});
    // Inserted after 202, and with 32A before 20, so that reading 103, 202 and 20, 32A back cannot
    // come from insertion order.
    msgType("TGT", kLater, "103", {"32A", "20"});
    definition("PLN", kFuture, "ONLY", 4);
    definition("CHF", kPast, "SWISS", 5);

    CSID* list = nullptr;
    ASSERT_EQ(QRXQueryAllFinCopyDef(&list), 0);
    EXPECT_EQ(ids(list), (std::vector<std::string>{"CHF", "TGT"}));
    const CSID* tgt = list->next;
    EXPECT_STREQ(tgt->text8, "CURRENT") << "trailing blanks removed";
    EXPECT_EQ(tgt->number1, 2);
    EXPECT_EQ(tgt->flag1, 'Y');
    EXPECT_STREQ(tgt->code3, "SDK");
    EXPECT_EQ(tgt->number2, 7);
    // The node's activation is the planned 2999 one, although its other values come from the 2010
    // row.
    EXPECT_STREQ(tgt->activation, kFuture);
    ASSERT_NE(tgt->firstMsgType, nullptr);
    EXPECT_STREQ(tgt->firstMsgType->msgType, "103");
    EXPECT_STREQ(tgt->firstMsgType->text1, "A");
    ASSERT_NE(tgt->firstMsgType->firstField, nullptr);
    EXPECT_STREQ(tgt->firstMsgType->firstField->fieldTag, "20");
    EXPECT_STREQ(tgt->firstMsgType->firstField->next->fieldTag, "32A");
    EXPECT_STREQ(tgt->firstMsgType->next->msgType, "202");
    EXPECT_EQ(tgt->firstMsgType->next->next, nullptr);
    EXPECT_STREQ(list->activation, "") << "no planned activation for CHF";
    QRXFreeFinCopyDef(list);
}

TEST_F(FinCopyQuery, OneServiceWithOnlyAPlannedDefinitionGetsAnIdOnlyNode) {
    definition("PLN", kFuture, "ONLY", 4);
    // Gives the planned definition a type and a field, so the null firstMsgType below shows they
    // are held back rather than absent.
    msgType("PLN", kFuture, "103", {"20"});
    CSID* list = nullptr;
    ASSERT_EQ(QRXQueryAllFinCopyDef(&list), 0);
    // Finding no current service is success with a null list, whereas asking for one unknown id
    // returns RDX_SQL_NOT_FOUND.
    EXPECT_EQ(list, nullptr);

    ASSERT_EQ(QRXQueryOneFinCopyDef("PLN", &list), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->serviceId, "PLN");
    EXPECT_STREQ(list->activation, kFuture);
    EXPECT_STREQ(list->text8, "");
    EXPECT_EQ(list->firstMsgType, nullptr);

    CSID* none = nullptr;
    EXPECT_EQ(QRXQueryOneFinCopyDef("XXX", &none), RDX_SQL_NOT_FOUND);
    EXPECT_EQ(none, nullptr);
    QRXFreeFinCopyDef(list);
    QRXFreeFinCopyDef(nullptr);
}

TEST_F(FinCopyQuery, AFailingReadIsReportedAndTheListSoFarStaysWithTheCaller) {
    definition("AAA", kPast, "FIRST", 1);
    // The definition and its type stay readable; the read fails only on reaching the fields, when
    // the AAA node already exists.
    ASSERT_EQ(rdx::current().runScript("DROP TABLE QRXFINCOPYFIELD"), 0);
    msgType("AAA", kPast, "103", {});
    CSID* list = nullptr;
    EXPECT_EQ(QRXQueryAllFinCopyDef(&list), RDX_SQL_UNDEFINED_NAME);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->serviceId, "AAA");
    // An error code does not release the caller from freeing the partial list.
    QRXFreeFinCopyDef(list);
}
