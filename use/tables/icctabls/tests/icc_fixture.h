// Test support for the chip card table tests: a fresh control database, the
// library on the process's connection (init_use_sql), and sets and cards built
// from a few values.
#pragma once

#include <cstring>
#include <string>

#include "icctabls/icctabls.h"
#include "keyrec_testing.h"
#include "usetabls/usetabls.h"

namespace icctest {

// Brackets each test with the library's start and end and offers short calls that fill the
// library's records from a few values. The add calls for cards and rights return the SQL code
// unchecked, so tests can expect failures as well.
class Tables : public keyrectest::Database {
protected:
    // The database must stand before init_use_sql runs. If that fails, the test body is skipped,
    // but TearDown still runs.
    void SetUp() override {
        keyrectest::Database::SetUp();
        ASSERT_EQ(init_use_sql(), 0);
    }
    // Reverse order of SetUp: the library lets go before the database is taken down.
    void TearDown() override {
        term_use_sql();
        keyrectest::Database::TearDown();
    }

    // Mind the order of the kinds: k0, k2, then k1.
    static SETRECORD setRecord(const char* dest, const char* setId, const char* k0, const char* k2,
                               const char* k1, short orderNumber = 3) {
        SETRECORD r{};
        std::strcpy(r.order_date, "15-03-24");
        std::strcpy(r.set_id, setId);
        std::strcpy(r.destination, dest);
        std::strcpy(r.cards_kind0, k0);
        std::strcpy(r.cards_kind2, k2);
        std::strcpy(r.cards_kind1, k1);
        r.order_number = orderNumber;
        return r;
    }

    // Adds a set with its id and gives its last change.
    std::string addSet(const char* dest, const char* setId, const char* k0 = "1", const char* k2 = "0",
                       const char* k1 = "2") {
        SETRECORD r = setRecord(dest, setId, k0, k2, k1);
        EXPECT_EQ(add_set2(&r), 0);
        return stampOf(dest, setId);
    }

    std::string stampOf(const char* dest, const char* setId) {
        // Both keys are filled with blanks to 8 and 2 characters before they are bound.
        return text("SELECT LASTCHANGE FROM QRXICCSET WHERE DEST = ? AND SETID = ?", {pad(dest, 8), pad(setId, 2)});
    }

    // A value already wide enough is returned uncut, which also keeps the subtraction from
    // wrapping below zero.
    static std::string pad(const std::string& v, std::size_t width) {
        return v.size() >= width ? v : v + std::string(width - v.size(), ' ');
    }

    // Card number "893201 00001 SSNN 7" of set SS.
    static std::string cardNumber(const char* setId, int n) {
        // Holds 19 characters and the terminator: set "01" and 1 give "893201 00001 0101 7". Keep
        // n within 0 to 99, since 100 needs a third digit and the closing 7 is cut off.
        char number[20];
        std::snprintf(number, sizeof number, "893201 00001 %.2s%02d 7", setId, n);
        return number;
    }

    long addCard(const char* dest, const std::string& number, const char* kind) {
        ADDCARDRECORD r{};
        std::strcpy(r.destination, dest);
        std::strcpy(r.card_number, number.c_str());
        std::strcpy(r.card_kind, kind);
        return add_card(&r);
    }

    long addRights(const char* setId, const char* dest, const std::string& number, const char* letter,
                   const char* first, const char* second) {
        LTACCESSRECORD r{};
        std::strcpy(r.set_id, setId);
        std::strcpy(r.destination, dest);
        std::strcpy(r.card_number, number.c_str());
        std::strcpy(r.lt_letter, letter);
        std::strcpy(r.right1, first);
        std::strcpy(r.right2, second);
        return add_lt_access(&r);
    }

    // A table name cannot be bound as a parameter, so it is joined into the text.
    long rows(const char* table) { return count(std::string("SELECT COUNT(*) FROM ") + table); }
};

}  // namespace icctest
