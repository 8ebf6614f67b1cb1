// The chip cards on a fresh control database: insert with the set id taken
// from the number, read with cut texts and the communication area, the
// rewrite against the last change read, black and white list, delete with the
// card's rights, and the walks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "icc_fixture.h"
#include "rdx/sqlcode.h"

namespace {

// Adds to the shared fixture the two halves of a rewrite: a read that brings the card's last
// change with it, and an update record built from that read. The tests then alter single fields of
// the update record between calls, and the stamp it still carries decides whether the library
// takes it as current or stale.
class Cards : public icctest::Tables {
protected:
    // Hands the record back even when read_card fails, with the code in result, so that a test can
    // still look at the communication area of a card that was not found.
    READCARDRECORD readOf(const std::string& number, long* result) {
        READCARDRECORD r{};
        std::strcpy(r.card_number, number.c_str());
        *result = read_card(&r);
        return r;
    }

    // Number, kind and last change come from the record read, the other texts are fixed. Fields
    // not named here stay empty because the record starts zeroed.
    UPDATECARDRECORD updateOf(const READCARDRECORD& read) {
        UPDATECARDRECORD u{};
        std::strcpy(u.card_number, read.card_number);
        std::strcpy(u.card_kind, read.card_kind);
        std::strcpy(u.card_state, "IN_USE");
        std::strcpy(u.holder_name, "A. Holder");
        std::strcpy(u.holder_text2, "B. Second");
        std::strcpy(u.card_info1, "PU1");
        std::strcpy(u.card_info4, "S");
        std::strcpy(u.card_info8, "9999");
        std::strcpy(u.white_list, "12");
        // This stamp ties the update to one read: update_card answers -1 when the card has been
        // rewritten since and the stamps no longer agree.
        std::strcpy(u.last_change, read.last_change);
        return u;
    }
};

}  // namespace

// The second insert differs in destination and kind and is still a duplicate, so neither of them
// makes a card distinct from another with the same number.
TEST_F(Cards, AddCardTakesTheSetIdFromTheNumberAndRefusesADuplicate) {
    const std::string number = "893201 00001 1234 5";
    EXPECT_EQ(addCard("BANKBEBB", number, "USOF"), 0);
    // No set id is passed in; it is the 14th and 15th character of the number. After "893201 00001
    // " comes "1234", which gives set 12.
    EXPECT_EQ(text("SELECT SETID FROM QRXICCCARD"), "12");
    // A new card starts in stock. Plain SQL shows the state filled with blanks to 15 characters,
    // whereas read_card and the walks give it without them.
    EXPECT_EQ(text("SELECT CARDSTATE FROM QRXICCCARD"), "IN_STOCK       ");
    EXPECT_EQ(addCard("OTHERBNK", number, "USER"), RDX_SQL_DUPLICATE_KEY);
    EXPECT_EQ(rows("QRXICCCARD"), 1);
}

TEST_F(Cards, AddCard2StoresTheCardInformationUpToEachWidth) {
    ADDCARDRECORD2 r{};
    std::strcpy(r.destination, "BANKBEBB");
    std::strcpy(r.card_number, "893201 00001 0102 9");
    std::strcpy(r.card_kind, "USER");
    std::memcpy(r.card_info1, "ABCD", 4);  // no terminator: the first three count
    std::strcpy(r.card_info2, "1234");
    std::strcpy(r.card_info3, "56");
    r.card_info4[0] = 'S';
    std::strcpy(r.card_info6, "07");
    r.card_info5[0] = '2';
    std::strcpy(r.card_info7, "003");
    std::strcpy(r.card_info8, "0004");
    ASSERT_EQ(add_card2(&r), 0);
    // Plain SQL shows what is really stored: a value shorter than its column is filled with
    // blanks, so "56" comes back as "56  ".
    EXPECT_EQ(text("SELECT CARDINFO1 || '|' || CARDINFO2 || '|' || CARDINFO3 || '|' || CARDINFO4 || '|' || "
                   "CARDINFO5 || '|' || CARDINFO6 || '|' || CARDINFO7 || '|' || CARDINFO8 FROM QRXICCCARD"),
              "ABC|1234|56  |S|2|07|003|0004");
    EXPECT_EQ(add_card2(&r), RDX_SQL_DUPLICATE_KEY);
}

TEST_F(Cards, SearchCardTellsWhetherTheCardExists) {
    const std::string number = cardNumber("01", 1);
    ASSERT_EQ(addCard("BANKBEBB", number, "USER"), 0);
    char known[20], unknown[20];
    std::strcpy(known, number.c_str());
    std::strcpy(unknown, cardNumber("01", 2).c_str());
    EXPECT_EQ(search_card(known), 0);
    EXPECT_EQ(search_card(unknown), RDX_SQL_NOT_FOUND);
}

TEST_F(Cards, ReadCardCutsHolderTextsAndStateAndCopiesTheCommunicationArea) {
    const std::string number = cardNumber("01", 1);
    ASSERT_EQ(addCard("BANKBEBB", number, "USER"), 0);
    // Plain SQL puts chosen trailing blanks into the row. The two kinds of field differ on
    // reading: a HOLDER2 of blanks alone becomes an empty text, while CARDINFO2 keeps its two
    // blanks.
    ASSERT_EQ(direct.runScript("UPDATE QRXICCCARD SET HOLDER = 'Jane Doe', HOLDER2 = '   ', "
                               "CARDINFO2 = 'P1  ', WHITELIST = '05'"),
              0);
    long rc = -1;
    READCARDRECORD r = readOf(number, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_STREQ(r.destination, "BANKBEBB");
    EXPECT_STREQ(r.card_kind, "USER");
    EXPECT_STREQ(r.card_state, "IN_STOCK");
    EXPECT_STREQ(r.holder_name, "Jane Doe");
    EXPECT_STREQ(r.holder_text2, "");
    EXPECT_STREQ(r.card_info1, "");  // null
    EXPECT_STREQ(r.card_info2, "P1  ");
    EXPECT_STREQ(r.white_list, "05");
    // The stamp is 26 characters long, which is why a buffer that takes one needs 27.
    EXPECT_EQ(std::strlen(r.last_change), 26u);
    // The eight characters fill sqlcaid completely and leave no terminator, so the bytes are
    // compared and not a string.
    EXPECT_EQ(std::memcmp(r.sqlca.sqlcaid, "SQLCA   ", 8), 0);
    EXPECT_EQ(r.sqlca.sqlcode, 0);

    READCARDRECORD none = readOf(cardNumber("01", 9), &rc);
    EXPECT_EQ(rc, RDX_SQL_NOT_FOUND);
    // The area is filled on a miss as well: it carries the SQL code 100 and its own length, so a
    // caller can rely on it whatever read_card returns.
    EXPECT_EQ(none.sqlca.sqlcode, 100);
    EXPECT_EQ(none.sqlca.sqlcabc, 136);
}

TEST_F(Cards, UpdateCardRewritesTheCardAndRenewsItsStamp) {
    const std::string number = cardNumber("01", 1);
    ASSERT_EQ(addCard("BANKBEBB", number, "USER"), 0);
    long rc = -1;
    READCARDRECORD read = readOf(number, &rc);
    ASSERT_EQ(rc, 0);
    UPDATECARDRECORD u = updateOf(read);
    ASSERT_EQ(update_card(&u), 0);
    READCARDRECORD after = readOf(number, &rc);
    EXPECT_STREQ(after.card_state, "IN_USE");
    EXPECT_STREQ(after.holder_name, "A. Holder");
    EXPECT_STREQ(after.holder_text2, "B. Second");
    EXPECT_STREQ(after.card_info1, "PU1");
    EXPECT_STREQ(after.card_info4, "S");
    EXPECT_STREQ(after.card_info8, "9999");
    EXPECT_STREQ(after.white_list, "12");
    // Each rewrite must give a new stamp, otherwise a second writer holding the old one would pass
    // the check below.
    EXPECT_STRNE(after.last_change, read.last_change);

    // The record read before that rewrite is stale now.
    std::strcpy(u.holder_name, "Late Writer");
    // Text and stamp are compared as one value, so a refused rewrite that only renewed the stamp
    // would show too.
    const std::string before = text("SELECT HOLDER || LASTCHANGE FROM QRXICCCARD");
    EXPECT_EQ(update_card(&u), -1);
    EXPECT_EQ(text("SELECT HOLDER || LASTCHANGE FROM QRXICCCARD"), before);

    // The stamp in the record is still stale here, yet the answer is not found and not -1: a
    // missing card is told apart from a changed one.
    std::strcpy(u.card_number, cardNumber("01", 9).c_str());
    EXPECT_EQ(update_card(&u), RDX_SQL_NOT_FOUND);
}

TEST_F(Cards, UpdateCardLtAccessWritesTheCardAndItsRightsInOneUnit) {
    const std::string number = cardNumber("01", 1);
    ASSERT_EQ(addCard("BANKBEBB", number, "USER"), 0);
    // Two rights rows on the card, so that a write to letter B can be seen to leave letter A
    // alone.
    ASSERT_EQ(addRights("01", "BANKBEBB", number, "A", "DENIED", "DENIED"), 0);
    ASSERT_EQ(addRights("01", "BANKBEBB", number, "B", "DENIED", "DENIED"), 0);
    long rc = -1;
    READCARDRECORD read = readOf(number, &rc);
    ASSERT_EQ(rc, 0);
    UPDATECARDRECORD u = updateOf(read);
    LTACCESSRECORD b{};
    std::strcpy(b.old_card_number, number.c_str());
    std::strcpy(b.card_number, number.c_str());
    std::strcpy(b.lt_letter, "B");
    // Each right fills 10 characters, which is why the joined texts below are 20 long, as in
    // "DENIED    DENIED    ".
    std::strcpy(b.right1, "REVOKED   ");
    std::strcpy(b.right2, "AUTHORIZED");
    const std::string rights = "SELECT RIGHT1 || RIGHT2 FROM QRXICCLTACC WHERE LTLETTER = ?";
    // The last argument is the number of rights records passed; with 1 only b is written.
    EXPECT_EQ(update_card_lt_access(&u, &b, 1), 0);
    EXPECT_EQ(readOf(number, &rc).holder_name, std::string("A. Holder"));
    EXPECT_EQ(text(rights, {"B"}), "REVOKED   AUTHORIZED");
    EXPECT_EQ(text(rights, {"A"}), "DENIED    DENIED    ");

    // The stale record changes nothing, neither the card nor its rights.
    std::strcpy(u.holder_name, "Late Writer");
    // The rights record is changed along with the holder, so a write of either half under the
    // stale stamp would show.
    std::strcpy(b.right1, "AUTHORIZED");
    const std::string before = text("SELECT HOLDER || LASTCHANGE FROM QRXICCCARD");
    EXPECT_EQ(update_card_lt_access(&u, &b, 1), -1);
    EXPECT_EQ(text("SELECT HOLDER || LASTCHANGE FROM QRXICCCARD"), before);
    EXPECT_EQ(text(rights, {"B"}), "REVOKED   AUTHORIZED");

    // A rights row that cannot be written leaves the card as it was too.
    read = readOf(number, &rc);
    u = updateOf(read);
    std::strcpy(u.holder_name, "Not Stored");
    ASSERT_EQ(refuse("REFUSE", "UPDATE", "QRXICCLTACC"), 0) << rdx::lastSqlca().sqlerrmc;
    EXPECT_LT(update_card_lt_access(&u, &b, 1), 0);
    EXPECT_EQ(text("SELECT HOLDER || LASTCHANGE FROM QRXICCCARD"), before);
    EXPECT_EQ(text(rights, {"B"}), "REVOKED   AUTHORIZED");
    ASSERT_EQ(dropRefusal("REFUSE", "QRXICCLTACC"), 0);

    // A row of an LT letter the card has not: nothing is written.
    std::strcpy(b.lt_letter, "C");
    EXPECT_EQ(update_card_lt_access(&u, &b, 1), RDX_SQL_NOT_FOUND);
    EXPECT_EQ(text("SELECT HOLDER || LASTCHANGE FROM QRXICCCARD"), before);
    // With a count of 0 the rights record for letter C is ignored and the card is written alone.
    // The stamp from the last read still passes, which shows that the two failed calls before did
    // not renew it.
    EXPECT_EQ(update_card_lt_access(&u, &b, 0), 0);
    EXPECT_EQ(readOf(number, &rc).holder_name, std::string("Not Stored"));
}

TEST_F(Cards, BlackAndWhiteListChangeTheCard) {
    const std::string number = cardNumber("01", 1);
    ASSERT_EQ(addCard("BANKBEBB", number, "USER"), 0);
    // Taken before both list calls and compared once after them.
    const std::string stamp = text("SELECT LASTCHANGE FROM QRXICCCARD");
    char card[20], value[] = "30";
    std::strcpy(card, number.c_str());
    EXPECT_EQ(blacklist_card(card), 0);
    EXPECT_EQ(text("SELECT CARDSTATE FROM QRXICCCARD"), "OUT_OF_USE     ");
    EXPECT_EQ(whitelist_card(card, value), 0);
    EXPECT_EQ(text("SELECT WHITELIST FROM QRXICCCARD"), "30");
    EXPECT_NE(text("SELECT LASTCHANGE FROM QRXICCCARD"), stamp);
    std::strcpy(card, cardNumber("01", 9).c_str());
    EXPECT_EQ(blacklist_card(card), RDX_SQL_NOT_FOUND);
}

TEST_F(Cards, DeleteCardRemovesTheCardAndItsRightsOnly) {
    const std::string gone = cardNumber("01", 1), kept = cardNumber("01", 2);
    ASSERT_EQ(addCard("BANKBEBB", gone, "USER"), 0);
    ASSERT_EQ(addCard("BANKBEBB", kept, "USER"), 0);
    // Two rights rows for the card to be deleted and one for the other: after the delete one card
    // and one row must remain.
    ASSERT_EQ(addRights("01", "BANKBEBB", gone, "A", "AUTHORIZED", "DENIED"), 0);
    ASSERT_EQ(addRights("01", "BANKBEBB", gone, "B", "AUTHORIZED", "DENIED"), 0);
    ASSERT_EQ(addRights("01", "BANKBEBB", kept, "A", "AUTHORIZED", "DENIED"), 0);
    char card[20];
    std::strcpy(card, gone.c_str());
    EXPECT_EQ(delete_card(card), 0);
    EXPECT_EQ(rows("QRXICCCARD"), 1);
    EXPECT_EQ(rows("QRXICCLTACC"), 1);
    EXPECT_EQ(delete_card(card), RDX_SQL_NOT_FOUND);

    // A failing delete of the rights leaves the card too.
    ASSERT_EQ(refuse("REFUSE", "DELETE", "QRXICCLTACC"), 0) << rdx::lastSqlca().sqlerrmc;
    std::strcpy(card, kept.c_str());
    EXPECT_LT(delete_card(card), 0);
    EXPECT_EQ(rows("QRXICCCARD"), 1);
    EXPECT_EQ(rows("QRXICCLTACC"), 1);
}

TEST_F(Cards, WalksGiveTheCardsOfASetOfASetIdAndAll) {
    // Inserted out of order, number 2 before number 1, so that the walk has to sort. Set 01 gets
    // three cards, two of them for BANKBEBB, and set 02 one.
    ASSERT_EQ(addCard("BANKBEBB", cardNumber("01", 2), "USER"), 0);
    ASSERT_EQ(addCard("BANKBEBB", cardNumber("01", 1), "USOF"), 0);
    ASSERT_EQ(addCard("OTHERBNK", cardNumber("01", 3), "UKMO"), 0);
    ASSERT_EQ(addCard("BANKBEBB", cardNumber("02", 1), "USER"), 0);
    ASSERT_EQ(direct.runScript("UPDATE QRXICCCARD SET HOLDER = 'Jane  '"), 0);

    char set[] = "01", dest[] = "BANKBEBB";
    short n = 0;
    EXPECT_EQ(get_icc_card_count(set, dest, &n), 0);
    EXPECT_EQ(n, 2);
    // Each buffer is one longer than its text, for the terminator: a card number has 19
    // characters, a state 15, a destination 8.
    char setId[3], number[20], kind[5], holder[31], state[16], stamp[27], destination[9];
    ASSERT_EQ(open_icc_card_cursor(set, dest), 0);
    // Opening twice is refused but does no harm to the open walk; the fetches below still start at
    // its first card.
    EXPECT_EQ(open_icc_card_cursor(set, dest), RDX_SQL_CURSOR_ALREADY_OPEN);
    ASSERT_EQ(fetch_icc_card_record(setId, number, kind, holder, state, stamp), 0);
    EXPECT_EQ(std::string(number), cardNumber("01", 1));
    EXPECT_STREQ(kind, "USOF");
    EXPECT_STREQ(holder, "Jane");
    EXPECT_STREQ(state, "IN_STOCK");
    ASSERT_EQ(fetch_icc_card_record(setId, number, kind, holder, state, stamp), 0);
    EXPECT_EQ(fetch_icc_card_record(setId, number, kind, holder, state, stamp), RDX_SQL_NOT_FOUND);
    EXPECT_EQ(close_icc_card_cursor(), 0);

    // This walk takes the set id without a destination, so the OTHERBNK card counts too and three
    // cards are seen.
    ASSERT_EQ(open_icc_card_cursor2(set), 0);
    int seen = 0;
    while (fetch_icc_card_record2(setId, number, kind, destination, state, stamp) == 0) ++seen;
    EXPECT_EQ(seen, 3);
    // The fetch that ends the loop leaves the buffers as they were, so they still hold the third
    // card.
    EXPECT_STREQ(destination, "OTHERBNK");  // the last card by number
    EXPECT_EQ(close_icc_card_cursor2(), 0);

    EXPECT_EQ(get_icc_total_card_count(&n), 0);
    EXPECT_EQ(n, 4);
    ASSERT_EQ(open_icc_total_card_cursor(), 0);
    // The destination comes second here but fifth in fetch_icc_card_record2, which gives no
    // holder; keep the order of the buffers in mind when copying a call.
    ASSERT_EQ(fetch_icc_total_card_record(setId, destination, number, kind, holder, state, stamp), 0);
    EXPECT_STREQ(setId, "01");
    EXPECT_STREQ(destination, "BANKBEBB");
    // Closing is allowed with rows left: one of the four cards was fetched.
    EXPECT_EQ(close_icc_total_card_cursor(), 0);
}
