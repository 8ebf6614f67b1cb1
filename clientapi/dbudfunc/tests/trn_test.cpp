// QRXGetTRN over one table of cases: called directly (under AddressSanitizer,
// with the text cut right after the bytes the function may read), and through
// "SELECT zibol2.QRXGetTRN(MSGTEXTLG)" on the message database of the backend
// the test runs on.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbudfunc/dbudfunc.h"
#include "rdx/connection.h"
#include "rdx/instance.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "testsupport/instance.h"

namespace {

struct Case {
    const char* name;
    std::optional<std::string> text;       // nullopt: a null argument
    std::optional<std::string> reference;  // nullopt: a null result
};

const std::string kMt103 =
    "{1:F01BANKBEBBAXXX0000000000}{2:I103BANKDEFFXXXXN}{4:\r\n:20:REF123\r\n:23B:CRED\r\n:32A:261219EUR1000,\r\n"
    ":50K:ORDERING CUSTOMER\r\n:59:BENEFICIARY\r\n:71A:SHA\r\n-}";

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"reference", "XX\r\n:20:REF123\r\n:23B:CRED", "REF123"},
        {"empty field", "\r\n:20:\r\n", ""},
        {"at the very start", ":20:ABC\r\n", std::nullopt},
        {"tag beyond 150", std::string(150, 'A') + "\r\n:20:X\r\n", std::nullopt},
        {"closing beyond 150", std::string(140, 'A') + "\r\n:20:XYZ\r\n", std::nullopt},
        {"two fields", "\r\n:20:ONE\r\n:20:TWO\r\n", "ONE"},
        {"NUL before the field", std::string("AB\0\r\n:20:REF\r\n", 14), std::nullopt},
        {"null argument", std::nullopt, std::nullopt},
        {"142 characters ending at 150", "\r\n:20:" + std::string(142, 'R') + "\r\n", std::string(142, 'R')},
        {"no closing line end", "\r\n:20:REF", std::nullopt},
        {"MT 103", kMt103, "REF123"},
    };
    return all;
}

// The argument block the database hands over: the length, then the text,
// cut after the bytes that the function may read (at most 150).
std::vector<char> argument(const std::string& text, uint16_t length) {
    const std::size_t readable = std::min<std::size_t>(text.size(), QRX_TRN_SCAN);
    std::vector<char> block(sizeof(uint16_t) + readable);
    std::memcpy(block.data(), &length, sizeof length);
    std::memcpy(block.data() + sizeof length, text.data(), readable);
    return block;
}

std::optional<std::string> call(const std::optional<std::string>& text) {
    char reference[QRX_TRN_MAX + 1];
    std::memset(reference, '#', sizeof reference);
    int16_t textNull = text ? 0 : -1, referenceNull = 99;
    char state[6] = "00000", message[71] = "untouched";
    if (!text) {
        QRXGetTRN(nullptr, reference, &textNull, &referenceNull, state, "ZIBOL2.QRXGETTRN", "QRXGETTRN", message);
    } else {
        // A heap block of its own size: a read past it fails the test.
        const std::vector<char> block = argument(*text, static_cast<uint16_t>(text->size()));
        auto* exact = new char[block.size()];
        std::memcpy(exact, block.data(), block.size());
        QRXGetTRN(exact, reference, &textNull, &referenceNull, state, "ZIBOL2.QRXGETTRN", "QRXGETTRN", message);
        delete[] exact;
    }
    EXPECT_STREQ(state, "00000");
    EXPECT_STREQ(message, "untouched");
    EXPECT_TRUE(referenceNull == 0 || referenceNull == -1) << referenceNull;
    if (referenceNull != 0) return std::nullopt;
    return std::string(reference);
}

TEST(QrxGetTrn, TableCalledDirectly) {
    for (const Case& c : cases()) EXPECT_EQ(call(c.text), c.reference) << c.name;
}

TEST(QrxGetTrn, LengthBoundsTheText) {
    // The length says less than the characters behind it: the rest is not text.
    const std::string text = "\r\n:20:REF123\r\n";
    const std::vector<char> shorter = argument(text, 10);
    char reference[QRX_TRN_MAX + 1];
    int16_t null = 0;
    QRXGetTRN(shorter.data(), reference, nullptr, &null, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(null, -1);
    // A length of 28000 with only the first 150 characters readable.
    const std::vector<char> longer = argument("\r\n:20:LONG\r\n" + std::string(200, 'x'), 28000);
    auto* exact = new char[longer.size()];
    std::memcpy(exact, longer.data(), longer.size());
    QRXGetTRN(exact, reference, nullptr, &null, nullptr, nullptr, nullptr, nullptr);
    delete[] exact;
    EXPECT_EQ(null, 0);
    EXPECT_STREQ(reference, "LONG");
}

class QrxGetTrnSql : public zibol::test::InstanceTest {};

TEST_F(QrxGetTrnSql, TableThroughTheMessageDatabase) {
    ASSERT_EQ(rdx::createDatabase("QRXQMSGC"), 0) << rdx::lastSqlca().sqlerrmc;
    rdx::Connection db;
    ASSERT_EQ(rdx::Connection::open("QRXQMSGC", &db), 0) << rdx::lastSqlca().sqlerrmc;
    ASSERT_EQ(db.runScript("CREATE TABLE QRXQTAB1 (PRIM_KEY VARCHAR(42) NOT NULL PRIMARY KEY, MSGTEXTLG BLOB);"), 0)
        << rdx::lastSqlca().sqlerrmc;
    int n = 0;
    for (const Case& c : cases()) {
        rdx::Statement put(db, "INSERT INTO ZIBOL2.QRXQTAB1 (PRIM_KEY, MSGTEXTLG) VALUES (?, ?)");
        put.bindVarchar(1, std::to_string(++n));
        if (c.text)
            put.bindBlob(2, *c.text);
        else
            put.bindNull(2);
        ASSERT_EQ(put.execute(), 0) << rdx::lastSqlca().sqlerrmc;
    }
    ASSERT_EQ(db.commit(), 0);
    n = 0;
    for (const Case& c : cases()) {
        rdx::Statement get(db, "SELECT zibol2.QRXGetTRN(MSGTEXTLG) FROM ZIBOL2.QRXQTAB1 WHERE PRIM_KEY = ?");
        get.bindVarchar(1, std::to_string(++n));
        ASSERT_EQ(get.selectRow(), 0) << c.name << ": " << rdx::lastSqlca().sqlerrmc;
        std::string value;
        int16_t null = 0;
        ASSERT_EQ(get.columnText(1, &value, &null), 0) << c.name;
        EXPECT_EQ(null < 0 ? std::nullopt : std::optional<std::string>(value), c.reference) << c.name;
    }
    // As a search condition, with a bound pattern.
    rdx::Statement like(db, "SELECT COUNT(*) FROM ZIBOL2.QRXQTAB1 WHERE ZIBOL2.QRXGetTRN(MSGTEXTLG) LIKE ?");
    like.bindVarchar(1, "REF%");
    int32_t count = 0;
    ASSERT_EQ(like.selectRow(), 0) << rdx::lastSqlca().sqlerrmc;
    like.column(1, &count);
    EXPECT_EQ(count, 2);
    db.close();
}

}  // namespace
