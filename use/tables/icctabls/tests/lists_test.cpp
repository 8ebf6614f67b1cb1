// The LT access rights of cards, the card users of a set, the destinations,
// the USOF card numbers of a destination and the reader values, on a fresh
// control database.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "icc_fixture.h"
#include "rdx/fault.h"
#include "rdx/sqlcode.h"

namespace {

// Runs the list calls for LT access rights, user cards, destinations and readers against real
// tables and checks both their return codes and what they write into the caller's buffers. Rows go
// in through the fixture's helpers or as plain SQL on `direct`, then the call under test runs, and
// changes are read back with SQL. The lists share one protocol: a count call fills a short, then
// the cursor is opened, fetched until RDX_SQL_NOT_FOUND and closed. Reader values come from a
// single call without a cursor.
class Lists : public icctest::Tables {};

}  // namespace

// The rows go in as B, then A, and must come out as A, then B, so the cursor has to sort by letter
// and cannot rely on insertion order. "DENIED" is stored without blanks and read back as ten
// characters, "DENIED    ".
TEST_F(Lists, RightsKeepTheirBlanksAndAreCopiedIntoTheirAsReadFields) {
    const std::string number = cardNumber("01", 1);
    ASSERT_EQ(addRights("01", "BANKBEBB", number, "B", "DENIED", "REVOKED"), 0);
    ASSERT_EQ(addRights("01", "BANKBEBB", number, "A", "AUTHORIZED", "DENIED    "), 0);
    // A card number such as "893201 00001 0101 4" has 19 characters, so 20 bytes hold it with its
    // terminator.
    char card[20];
    std::strcpy(card, number.c_str());
    short n = 0;
    EXPECT_EQ(get_lt_access_count(card, &n), 0);
    EXPECT_EQ(n, 2);

    ASSERT_EQ(open_lt_access_cursor(card), 0);
    LTACCESSRECORD r{};
    ASSERT_EQ(fetch_lt_access_record(&r), 0);
    EXPECT_STREQ(r.lt_letter, "A");
    EXPECT_STREQ(r.right1, "AUTHORIZED");
    EXPECT_STREQ(r.right2, "DENIED    ");
    // Each fetch fills a right twice, in the field itself and in its _read twin, so a caller can
    // change the first and still know what was read.
    EXPECT_STREQ(r.right2_read, "DENIED    ");
    EXPECT_STREQ(r.right1_read, "AUTHORIZED");
    ASSERT_EQ(fetch_lt_access_record(&r), 0);
    EXPECT_STREQ(r.lt_letter, "B");
    EXPECT_STREQ(r.right1, "DENIED    ");
    EXPECT_STREQ(r.right2_read, "REVOKED   ");
    EXPECT_EQ(fetch_lt_access_record(&r), RDX_SQL_NOT_FOUND);
    EXPECT_EQ(close_lt_access_cursor(), 0);
}

TEST_F(Lists, ACardWithoutRowsCountsNoneAndItsFirstFetchGives100) {
    char card[20];
    std::strcpy(card, cardNumber("01", 5).c_str());
    // Starts at 7 so that the 0 below can come only from the call writing it; a count of no rows
    // is a success, not a "not found".
    short n = 7;
    EXPECT_EQ(get_lt_access_count(card, &n), 0);
    EXPECT_EQ(n, 0);
    ASSERT_EQ(open_lt_access_cursor(card), 0);
    LTACCESSRECORD r{};
    EXPECT_EQ(fetch_lt_access_record(&r), RDX_SQL_NOT_FOUND);
    EXPECT_EQ(close_lt_access_cursor(), 0);
}

TEST_F(Lists, UpdateLtAccessChangesTheRowOfTheOldNumberAndLetter) {
    const std::string old = cardNumber("01", 1), renewed = cardNumber("01", 2);
    ASSERT_EQ(addRights("01", "BANKBEBB", old, "A", "AUTHORIZED", "DENIED"), 0);
    LTACCESSRECORD r{};
    // The old number and the letter select the row, while card_number is the value to store. That
    // is how one call can move a right from number 1 to number 2.
    std::strcpy(r.old_card_number, old.c_str());
    std::strcpy(r.card_number, renewed.c_str());
    std::strcpy(r.lt_letter, "A");
    std::strcpy(r.right1, "REVOKED");
    std::strcpy(r.right2, "AUTHORIZED");
    EXPECT_EQ(update_lt_access(&r), 0);
    EXPECT_EQ(text("SELECT CARDNO || RIGHT1 || RIGHT2 FROM QRXICCLTACC"), renewed + "REVOKED   AUTHORIZED");

    std::strcpy(r.lt_letter, "B");  // no row for this letter
    // The row now carries the renewed number, so the old number must follow it. Otherwise the call
    // would miss on the number, and the test would prove nothing about the letter.
    std::strcpy(r.old_card_number, renewed.c_str());
    EXPECT_EQ(update_lt_access(&r), RDX_SQL_NOT_FOUND);

    char card[20];
    std::strcpy(card, renewed.c_str());
    EXPECT_EQ(delete_lt_access(card), 0);
    EXPECT_EQ(rows("QRXICCLTACC"), 0);
    // Deleting for a card that has no rows gives RDX_SQL_NOT_FOUND here, whereas replace_lt_access
    // treats the same situation as success.
    EXPECT_EQ(delete_lt_access(card), RDX_SQL_NOT_FOUND);
}

TEST_F(Lists, ReplaceLtAccessPutsTheGivenRowsInPlaceOfTheCardsAllOrNothing) {
    const std::string card = cardNumber("01", 1), other = cardNumber("01", 2);
    ASSERT_EQ(addRights("01", "BANKBEBB", card, "A", "AUTHORIZED", "DENIED"), 0);
    // Z is not among the new rows, so it must disappear. The card goes from A and Z to A and B,
    // which keeps its count at 2, and the other card's row makes 3 in the table.
    ASSERT_EQ(addRights("01", "BANKBEBB", card, "Z", "AUTHORIZED", "DENIED"), 0);
    ASSERT_EQ(addRights("01", "BANKBEBB", other, "A", "DENIED", "DENIED"), 0);
    LTACCESSRECORD rows2[2]{};
    for (int i = 0; i < 2; ++i) {
        std::strcpy(rows2[i].set_id, "01");
        std::strcpy(rows2[i].destination, "BANKBEBB");
        std::strcpy(rows2[i].card_number, card.c_str());
        // Writes the letter alone; the terminator after it comes from the zero initialisation of
        // the array.
        rows2[i].lt_letter[0] = static_cast<char>('A' + i);
        std::strcpy(rows2[i].right1, "REVOKED   ");
        std::strcpy(rows2[i].right2, "AUTHORIZED");
    }
    char number[20];
    std::strcpy(number, card.c_str());
    EXPECT_EQ(replace_lt_access(number, rows2, 2), 0);
    const std::string mine = "SELECT COUNT(*) FROM QRXICCLTACC WHERE CARDNO = '" + card + "'";
    EXPECT_EQ(text(mine), "2");
    EXPECT_EQ(text("SELECT RIGHT1 || RIGHT2 FROM QRXICCLTACC WHERE LTLETTER = 'B'"), "REVOKED   AUTHORIZED");
    EXPECT_EQ(rows("QRXICCLTACC"), 3);

    // An insert that fails keeps the rows the card had.
    ASSERT_EQ(refuse("REFUSE", "INSERT", "QRXICCLTACC", "NEW.LTLETTER = 'B'"), 0) << rdx::lastSqlca().sqlerrmc;
    // Row A now differs from what is stored, and the refusal hits only row B. Finding REVOKED in A
    // afterwards shows that neither the removal of the old rows nor the new A survived.
    std::strcpy(rows2[0].right1, "DENIED    ");
    EXPECT_LT(replace_lt_access(number, rows2, 2), 0);
    EXPECT_EQ(text("SELECT RIGHT1 FROM QRXICCLTACC WHERE CARDNO = '" + card + "' AND LTLETTER = 'A'"), "REVOKED   ");
    EXPECT_EQ(text(mine), "2");
    ASSERT_EQ(dropRefusal("REFUSE", "QRXICCLTACC"), 0);

    // A commit that fails (a full disk) rolls the unit back: the rows stay.
    ASSERT_EQ(rdx::fault::setCallResult(rdx::fault::Call::Commit, -968, 1), 0);
    // Passes one row where the card has two, so a replacement that took effect would leave a count
    // of 1. The commit's own code, -968, reaches the caller unchanged.
    EXPECT_EQ(replace_lt_access(number, rows2, 1), -968);
    EXPECT_EQ(text(mine), "2");
    EXPECT_EQ(text("SELECT RIGHT1 FROM QRXICCLTACC WHERE CARDNO = '" + card + "' AND LTLETTER = 'A'"), "REVOKED   ");

    // No rows: the card has none afterwards; a card without rows is no failure.
    EXPECT_EQ(replace_lt_access(number, rows2, 0), 0);
    EXPECT_EQ(text(mine), "0");
    // The card has no rows at this point, so there is nothing to remove before the insert, and the
    // result must still be 0.
    EXPECT_EQ(replace_lt_access(number, rows2, 1), 0);
    EXPECT_EQ(text(mine), "1");
}

// Three cards are added but the USOF card is left out by both the count and the cursor. Two
// fetches succeed, beginning with card 2, and the third reports the end.
TEST_F(Lists, UserCursorGivesTheUserCardsOfTheSet) {
    ASSERT_EQ(addCard("BANKBEBB", cardNumber("01", 1), "USOF"), 0);
    ASSERT_EQ(addCard("BANKBEBB", cardNumber("01", 2), "USER"), 0);
    ASSERT_EQ(addCard("BANKBEBB", cardNumber("01", 3), "USER"), 0);
    ASSERT_EQ(direct.runScript("UPDATE QRXICCCARD SET HOLDER = 'Jane Doe', WHITELIST = '04'"), 0);
    char set[] = "01", dest[] = "BANKBEBB";
    short n = 0;
    EXPECT_EQ(get_icc_user_count(set, dest, &n), 0);
    EXPECT_EQ(n, 2);
    ASSERT_EQ(open_icc_user_cursor(set, dest), 0);
    // The call gets bare pointers and cannot see these sizes, so each buffer must have room for
    // the longest text plus its terminator, as in 2 + 1 for the whitelist and 26 + 1 for the
    // stamp.
    char number[20], holder[31], white[3], stamp[27];
    ASSERT_EQ(fetch_icc_user_record(number, holder, white, stamp), 0);
    EXPECT_EQ(std::string(number), cardNumber("01", 2));
    EXPECT_STREQ(holder, "Jane Doe");
    EXPECT_STREQ(white, "04");
    ASSERT_EQ(fetch_icc_user_record(number, holder, white, stamp), 0);
    EXPECT_EQ(fetch_icc_user_record(number, holder, white, stamp), RDX_SQL_NOT_FOUND);
    EXPECT_EQ(close_icc_user_cursor(), 0);
}

TEST_F(Lists, DestinationsComeFromTheDestinationTableInOrder) {
    // Inserted in descending order, so that a cursor without sorting would be likely to show
    // itself by returning ZZZZBEBB first.
    ASSERT_EQ(direct.runScript("INSERT INTO TPZDESTTAB1 (DEST) VALUES ('ZZZZBEBB');"
                               "INSERT INTO TPZDESTTAB1 (DEST) VALUES ('AAAABEBB');"),
              0);
    short n = 0;
    EXPECT_EQ(get_destination_count(&n), 0);
    EXPECT_EQ(n, 2);
    ASSERT_EQ(open_destination_cursor(), 0);
    char dest[9];
    ASSERT_EQ(fetch_destination_record(dest), 0);
    EXPECT_STREQ(dest, "AAAABEBB");
    ASSERT_EQ(fetch_destination_record(dest), 0);
    EXPECT_STREQ(dest, "ZZZZBEBB");
    EXPECT_EQ(fetch_destination_record(dest), RDX_SQL_NOT_FOUND);
    EXPECT_EQ(close_destination_cursor(), 0);
}

// Set 02 is added before 01 and must come second. The set of OTHERBNK must not appear at all, so
// the third fetch already finds the end.
TEST_F(Lists, UsofCardNumbersOfADestinationsSets) {
    addSet("BANKBEBB", "02");
    addSet("BANKBEBB", "01");
    addSet("OTHERBNK", "03");
    ASSERT_EQ(direct.runScript("UPDATE QRXICCSET SET USOFCARD = '893201 00001 0101 4' WHERE SETID = '01'"), 0);
    char dest[] = "BANKBEBB", set[3], usof[20];
    ASSERT_EQ(open_icc_dest_cursor(dest), 0);
    ASSERT_EQ(fetch_icc_USOF(set, usof), 0);
    EXPECT_STREQ(set, "01");
    EXPECT_STREQ(usof, "893201 00001 0101 4");
    ASSERT_EQ(fetch_icc_USOF(set, usof), 0);
    EXPECT_STREQ(set, "02");
    EXPECT_STREQ(usof, "");  // the set has none
    EXPECT_EQ(fetch_icc_USOF(set, usof), RDX_SQL_NOT_FOUND);
    EXPECT_EQ(close_icc_dest_cursor(), 0);
}

TEST_F(Lists, ReaderValuesOfANameWithoutRowsLeaveTheRecord) {
    RDR_VALUES v;
    // Fills the record with a known byte so that any field the call writes would differ from the
    // untouched copy below.
    std::memset(&v, 0x5A, sizeof v);
    short n = 9;
    char name[] = "READERA ";
    EXPECT_EQ(get_rdr_values(&v, name, &n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(v.count, 0);
    RDR_VALUES untouched;
    std::memset(&untouched, 0x5A, sizeof untouched);
    // Compares everything after the two-byte count at the front, which the call does set to 0. A
    // change to the place or size of that field makes the offset wrong.
    EXPECT_EQ(std::memcmp(reinterpret_cast<char*>(&v) + 2, reinterpret_cast<char*>(&untouched) + 2, sizeof v - 2), 0);
}

TEST_F(Lists, ReaderValuesGiveThePortLineAndTextOrTheDefaults) {
    ASSERT_EQ(direct.runScript(
                  "INSERT INTO TPZRDRTAB1 (RDRTYPE, RDRNAME, COMPORT, LINESPEED, LINEPARAMS, RDRREF5) "
                  "VALUES ('SCR', 'READERA ', 3, 19200, X'070102', 'REF5TEXT');"
                  "INSERT INTO TPZRDRTAB1 (RDRTYPE, RDRNAME) VALUES ('SCR', 'READERB ');"
                  "INSERT INTO TPZRDRTAB1 (RDRTYPE, RDRNAME) VALUES ('BCR', 'READERC ');"),
              0);
    short n = 0;
    // Of the three readers two have the type SCR; the BCR one is not counted.
    EXPECT_EQ(get_scr_count(&n), 0);
    EXPECT_EQ(n, 2);

    RDR_VALUES v{};
    // READERB is passed without the trailing blank that its row was stored with, and must be found
    // all the same.
    char a[] = "READERA ", b[] = "READERB";
    ASSERT_EQ(get_rdr_values(&v, a, &n), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(v.count, 1);
    EXPECT_EQ(v.com_port, 3);
    // The field has two bytes, and 19200 fits even when signed, whose limit is 32767.
    EXPECT_EQ(v.line_speed, 19200);
    EXPECT_EQ(v.line_params_length, 3);
    // The parameters are binary and may hold zero bytes, as the defaults below do, so they are
    // compared by length and not as a string.
    EXPECT_EQ(std::memcmp(v.line_params, "\x07\x01\x02", 3), 0);
    EXPECT_STREQ(v.rdr_ref_5, "REF5TEXT");

    // Reuses the record that still holds the values of READERA. The defaults must therefore be
    // written over them: port 3 becomes 1, speed 19200 becomes 9600, and the text becomes empty.
    ASSERT_EQ(get_rdr_values(&v, b, &n), 0);
    EXPECT_EQ(v.com_port, 1);
    EXPECT_EQ(v.line_speed, 9600);
    EXPECT_EQ(std::memcmp(v.line_params, "\x08\x00\x00", 3), 0);
    EXPECT_STREQ(v.rdr_ref_5, "");
}
