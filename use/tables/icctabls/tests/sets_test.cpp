// The chip card sets on a fresh control database: the walk with its derived
// environment and cut texts, orders, receipts, card counts, the status steps,
// the set view's changes with their conflict check, and the delete, the last
// two all or nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "icc_fixture.h"
#include "rdx/connection.h"
#include "rdx/sqlcode.h"

namespace {

// Exercises the life of a chip card set through the library's calls: ordering, receipt, card
// counts, status steps, the view's changes and deletion, each checked by return code and by SQL on
// the tables. SetRow holds the buffers for one step of the set walk, and the Sets fixture adds
// builders, forced failures and a snapshot of the three tables. The LASTCHANGE stamp ties the
// tests together: a caller passes back the stamp it read, a successful change renews it, and an
// outdated one no longer matches. The failure tests take a snapshot or a stamp first and expect it
// unchanged afterwards.
struct SetRow {
    char set_id[3], receipt[7], status[16], environment[14], destination[9], order_date[9],
        receipt_date[9], activation_date[9], activation_time[7], k0[3], k2[3], k1[3], last_change[27],
        usof[20], mark[3];
    short order_number;
};

// The counts are passed in the order kind 0, kind 2, kind 1. Nearly all arguments are plain char
// pointers, so a swapped pair would compile and fill the wrong buffers.
long fetchSet(SetRow* r) {
    return fetch_icc_set_record(r->set_id, r->receipt, r->status, r->environment, r->destination,
                                r->order_date, r->receipt_date, r->activation_date, r->activation_time,
                                r->k0, r->k2, r->k1, r->last_change, r->usof, r->mark, &r->order_number);
}

// The helpers that return a value use EXPECT, because ASSERT needs a function returning void.
class Sets : public icctest::Tables {
protected:
    // Makes every statement of the given kind on the table fail, as a damaged
    // or locked table would.
    void refuseAll(const char* event, const char* table) {
        // The name is built from event and table, for example REFUSE_UPDATE_QRXICCSET. Whoever
        // lifts the refusal has to build the same name. A failed ASSERT here ends this helper, not
        // the test that called it.
        ASSERT_EQ(refuse(std::string("REFUSE_") + event + "_" + table, event, table), 0) << rdx::lastSqlca().sqlerrmc;
    }

    // Pads the keys to the column widths, which also lets "  " find a set that has no id yet. The
    // status comes back with its blanks, 15 characters in all, so expected values must be written
    // that way.
    std::string statusOf(const char* dest, const char* setId) {
        return text("SELECT STATUS FROM QRXICCSET WHERE DEST = ? AND SETID = ?", {pad(dest, 8), pad(setId, 2)});
    }

    // A set with two cards, each with the rights on LT A.
    std::string setWithCards(const char* dest, const char* setId) {
        std::string stamp = addSet(dest, setId);
        for (int n = 1; n <= 2; ++n) {
            std::string number = cardNumber(setId, n);
            EXPECT_EQ(addCard(dest, number, "USER"), 0);
            EXPECT_EQ(addRights(setId, dest, number, "A", "AUTHORIZED", "DENIED"), 0);
        }
        // Read after the cards and rights are in, so the caller gets the stamp the set has at the
        // end of the setup.
        return stampOf(dest, setId);
    }

    // Fills a view record as a user's screen would return it, with the stamp the row has at this
    // moment. Any later change of the row makes the record outdated, so tests call this before or
    // after another change depending on the outcome they want. Overwriting set_id or destination
    // afterwards asks for a move; the record has no field for the old id, so the stamp has to
    // identify the row.
    VIEWCHNGSETRECORD viewOf(const char* dest, const char* setId) {
        VIEWCHNGSETRECORD v{};
        std::strcpy(v.set_id, setId);
        std::strcpy(v.status, "AVAILABLE");
        std::strcpy(v.destination, dest);
        std::strcpy(v.receipt_value, "REF001");
        std::strcpy(v.cards_kind1, "2");
        std::strcpy(v.cards_kind0, "1");
        std::strcpy(v.cards_kind2, "0");
        v.order_number = 4;
        std::strcpy(v.order_date, "15-03-24");
        std::strcpy(v.receipt_date, "20-03-24");
        std::strcpy(v.activation_date, "01-04-24");
        std::strcpy(v.current_mark, "05");
        std::strcpy(v.last_change, stampOf(dest, setId).c_str());
        return v;
    }

    // Sets, cards and LT access rows, one text per table, to see that nothing moved.
    std::string snapshot() {
        // The stamp is part of the set's text, so even an update that wrote the same values again
        // would show. Of the rights only the keys are included, not RIGHT1 and RIGHT2.
        std::string all;
        for (const char* sql : {"SELECT group_concat(SETID || DEST || STATUS || LASTCHANGE, '|') FROM QRXICCSET",
                                "SELECT group_concat(CARDNO || SETID || DEST, '|') FROM QRXICCCARD",
                                "SELECT group_concat(CARDNO || SETID || DEST || LTLETTER, '|') FROM QRXICCLTACC"})
            all += text(sql) + "\n";
        return all;
    }
};

}  // namespace

// The last character of the destination decides the environment in these rows: ABCDEFG0 gives
// TEST/TRAINING and ABCDEFGH gives LIVE. Texts lose their trailing blanks on the way, so a status
// of 15 blanks arrives as an empty string.
TEST_F(Sets, WalkDerivesTheEnvironmentAndCutsStatusAndCounts) {
    addSet("ABCDEFG0", "01", "2", "0", "5");
    addSet("ABCDEFGH", "02", "1", "0", "12");
    ASSERT_EQ(direct.runScript("UPDATE QRXICCSET SET STATUS = '               ' WHERE SETID = '02'"), 0);

    ASSERT_EQ(open_icc_set_cursor(), 0);
    // All three start zeroed, so whatever `after` holds at the end was put there by the fetch that
    // found no row.
    SetRow first{}, second{}, after{};
    ASSERT_EQ(fetchSet(&first), 0);
    EXPECT_STREQ(first.destination, "ABCDEFG0");
    EXPECT_STREQ(first.environment, "TEST/TRAINING");
    EXPECT_STREQ(first.status, "ORDERED");
    EXPECT_STREQ(first.set_id, "01");
    EXPECT_STREQ(first.k0, "2");
    EXPECT_STREQ(first.k2, "0");
    EXPECT_STREQ(first.k1, "5");
    EXPECT_STREQ(first.receipt, "");  // null columns read as empty texts
    EXPECT_STREQ(first.usof, "");
    EXPECT_STREQ(first.mark, "");
    EXPECT_EQ(first.order_number, 3);
    EXPECT_EQ(std::strlen(first.last_change), 26u);

    ASSERT_EQ(fetchSet(&second), 0);
    EXPECT_STREQ(second.environment, "LIVE");
    EXPECT_STREQ(second.status, "");  // blanks only
    EXPECT_STREQ(second.k1, "12");
    // A fetch past the end still copies values out. Callers must look at the return code, since
    // the buffers look like a valid row.
    EXPECT_EQ(fetchSet(&after), RDX_SQL_NOT_FOUND);
    EXPECT_STREQ(after.destination, "ABCDEFGH");  // the last row's values again
    EXPECT_EQ(close_icc_set_cursor(), 0);
    // Closing is not repeatable: the second close reports that the cursor is not open.
    EXPECT_EQ(close_icc_set_cursor(), RDX_SQL_CURSOR_NOT_OPEN);
}

TEST_F(Sets, AddSetOrdersWithoutSetIdAndAddSet2WithIt) {
    // The id "77" is passed on purpose: add_set must ignore it and store two blanks, because an
    // ordered set has no id yet, while add_set2 keeps its "07".
    SETRECORD ordered = setRecord("BANKBEBB", "77", "1", "0", "3", 9);
    ASSERT_EQ(add_set(&ordered), 0);
    ASSERT_EQ(add_set(&ordered), 0);  // one row per set ordered
    SETRECORD read = setRecord("BANKBEBB", "07", "1", "0", "0");
    ASSERT_EQ(add_set2(&read), 0);

    short n = 0;
    EXPECT_EQ(get_icc_set_count(&n), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM QRXICCSET WHERE SETID = '  ' AND STATUS = 'ORDERED        ' "
                    "AND ORDERNO = 9 AND CARDSKIND1 = '3 '"),
              2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM QRXICCSET WHERE SETID = '07'"), 1);
    // Three rows written in quick succession still need three different stamps, since other calls
    // pick out a set by its stamp alone.
    EXPECT_EQ(count("SELECT COUNT(DISTINCT LASTCHANGE) FROM QRXICCSET"), 3);
}

TEST_F(Sets, ReadSetGivesStatusMarkNumberAndTheCommunicationArea) {
    addSet("BANKBEBB", "04");
    READSETRECORD r{};
    std::strcpy(r.set_id, "04");
    std::strcpy(r.destination, "BANKBEBB");
    ASSERT_EQ(read_set(&r), 0);
    // This call keeps the blanks of the status, unlike the walk, which cuts them.
    EXPECT_STREQ(r.status, "ORDERED        ");
    EXPECT_STREQ(r.current_mark, "");
    EXPECT_EQ(r.order_number, 3);
    // The eye-catcher fills its eight bytes without a terminator, so it is compared by length.
    EXPECT_EQ(std::memcmp(r.sqlca.sqlcaid, "SQLCA   ", 8), 0);
    EXPECT_EQ(r.sqlca.sqlcabc, 136);
    EXPECT_EQ(r.sqlca.sqlcode, 0);

    std::strcpy(r.set_id, "05");
    EXPECT_EQ(read_set(&r), RDX_SQL_NOT_FOUND);
    // The outcome is given twice, as the return value and in the record's own communication area,
    // and the two must agree.
    EXPECT_EQ(r.sqlca.sqlcode, 100);
    // The state fills the last five bytes of the area with no terminator behind it, so the length
    // has to be given.
    EXPECT_EQ(std::string(r.sqlca.sqlstate, 5), "02000");
}

TEST_F(Sets, UpdateSetRecordsTheReceiptOfAnOrderedSetOnce) {
    SETRECORD ordered = setRecord("BANKBEBB", "", "1", "0", "3");
    ASSERT_EQ(add_set(&ordered), 0);
    SETUPDATERECORD u{};
    std::strcpy(u.set_id, "06");
    std::strcpy(u.destination, "BANKBEBB");
    std::strcpy(u.receipt_date, "20-03-24");
    std::strcpy(u.receipt_value, "SHIP01");
    std::strcpy(u.usof_card, "893201 00001 0601 3");
    // The ordered row has a blank id, so the record's "06" cannot find it; the stamp does, and
    // "06" is then stored as its id. The query needs no condition because the table holds a single
    // set.
    std::strcpy(u.last_change, text("SELECT LASTCHANGE FROM QRXICCSET").c_str());
    ASSERT_EQ(update_set(&u), 0);
    EXPECT_EQ(statusOf("BANKBEBB", "06"), "IN_STOCK       ");
    EXPECT_EQ(text("SELECT RECEIPTVAL || RECEIPTDATE || USOFCARD FROM QRXICCSET"),
              "SHIP0120-03-24893201 00001 0601 3");
    const std::string stamp = stampOf("BANKBEBB", "06");
    // The record keeps the stamp it was sent with, so the repeated call below presents an outdated
    // one and gets ICC_SET_HELD.
    EXPECT_NE(stamp, u.last_change);

    // The set is received already: it says so and nothing changes.
    std::strcpy(u.receipt_value, "OTHER1");
    EXPECT_EQ(update_set(&u), ICC_SET_HELD);
    EXPECT_EQ(stampOf("BANKBEBB", "06"), stamp);
    EXPECT_EQ(text("SELECT RECEIPTVAL FROM QRXICCSET"), "SHIP01");
}

// The receipt and the cards of a set are recorded together or not at all, so
// that a failed acknowledgement can be made again.
TEST_F(Sets, AnAcknowledgementRecordsTheSetAndItsCardsInOneUnit) {
    SETRECORD ordered = setRecord("BANKBEBB", "", "1", "0", "1");
    ASSERT_EQ(add_set(&ordered), 0);
    SETUPDATERECORD u{};
    std::strcpy(u.set_id, "06");
    std::strcpy(u.destination, "BANKBEBB");
    std::strcpy(u.receipt_date, "20-03-24");
    std::strcpy(u.receipt_value, "SHIP01");
    std::strcpy(u.usof_card, "893201 00001 0601 3");
    std::strcpy(u.last_change, text("SELECT LASTCHANGE FROM QRXICCSET").c_str());
    // This card occupies the number of the second card in the list. The first could be inserted,
    // the second collides, and the call ends with -803, the code for a duplicate key.
    ASSERT_EQ(addCard("BANKBEBB", "893201 00001 0602 1", "USER"), 0);
    ADDCARDRECORD cards[2] = {{"BANKBEBB", "893201 00001 0601 3", "USOF"}, {"BANKBEBB", "893201 00001 0602 1", "USER"}};
    EXPECT_EQ(ack_set(&u, cards, 2), -803);
    // The set is still found under its blank id and the first card is absent, so both the receipt
    // and the card inserted before the collision were taken back.
    EXPECT_EQ(statusOf("BANKBEBB", "  "), "ORDERED        ");
    EXPECT_EQ(count("SELECT COUNT(*) FROM QRXICCCARD WHERE CARDNO = '893201 00001 0601 3'"), 0);
    // Clears the colliding card so that the acknowledgement can be repeated. The same `u` still
    // serves, because the failed call left the set's stamp as it was.
    ASSERT_EQ(rdx::Statement(direct, "DELETE FROM QRXICCCARD").execute(), 0);
    ASSERT_EQ(direct.commit(), 0);
    std::strcpy(cards[1].card_number, "893201 00001 0603 9");
    EXPECT_EQ(ack_set(&u, cards, 2), 0);
    EXPECT_EQ(statusOf("BANKBEBB", "06"), "IN_STOCK       ");
    EXPECT_EQ(count("SELECT COUNT(*) FROM QRXICCCARD WHERE SETID = '06'"), 2);
    // A second set of the same id at the destination is refused whole.
    SETRECORD other = setRecord("BANKBEBB", "", "1", "0", "1");
    ASSERT_EQ(add_set(&other), 0);
    // Takes the new order's own stamp, so the refusal below comes from the id 06 being held
    // already and not from an outdated stamp.
    std::strcpy(u.last_change, text("SELECT LASTCHANGE FROM QRXICCSET WHERE SETID = '  '").c_str());
    ADDCARDRECORD more[1] = {{"BANKBEBB", "893201 00001 0604 7", "USOF"}};
    EXPECT_EQ(ack_set(&u, more, 1), ICC_SET_HELD);
    // Still the two cards of the first set; card 0604 was not kept.
    EXPECT_EQ(count("SELECT COUNT(*) FROM QRXICCCARD"), 2);
}

TEST_F(Sets, UpdateSetCardsCountsOneCardOfTheKind) {
    // The expected text joins three columns of two characters each, in the order kinds 0, 2, 1.
    // "100 5 " is therefore "10", "0 " and "5 ", the result of adding one to a kind 0 count of 9.
    // Two characters hold at most 99, so one more card gives ICC_COUNT_FULL. Kind 3 returns 0 and
    // moves none of the counts.
    struct Case {
        const char* k0;
        const char* k2;
        const char* k1;
        short kind;
        long result;
        const char* written;  // counts of kinds 0, 2, 1 afterwards
    } cases[] = {
        {"2", "0", "5", 1, 0, "2 0 6 "},
        {"2", "0", "5", 0, 0, "3 0 5 "},
        {"2", "0", "5", 2, 0, "2 1 5 "},
        {"2", "0", "5", 3, 0, "2 0 5 "},
        {"9", "0", "5", 0, 0, "100 5 "},
        {"99", "0", "5", 0, ICC_COUNT_FULL, "990 5 "},
        {"1", "0", "99", 1, ICC_COUNT_FULL, "1 0 99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.k0) + "," + c.k2 + "," + c.k1 + " kind " + std::to_string(c.kind));
        // Each case starts from an empty table, so the unconditioned queries below read the row of
        // this case.
        ASSERT_EQ(direct.runScript("DELETE FROM QRXICCSET"), 0);
        const std::string before = addSet("BANKBEBB", "01", c.k0, c.k2, c.k1);
        SETRECORD r = setRecord("BANKBEBB", "01", "", "", "");
        r.card_kind = c.kind;
        EXPECT_EQ(update_set_cards(&r), c.result);
        EXPECT_EQ(text("SELECT CARDSKIND0 || CARDSKIND2 || CARDSKIND1 FROM QRXICCSET"), c.written);
        if (c.result != 0) {
            EXPECT_EQ(stampOf("BANKBEBB", "01"), before);  // the row unchanged
        }
    }
    SETRECORD none = setRecord("BANKBEBB", "02", "", "", "");
    EXPECT_EQ(update_set_cards(&none), RDX_SQL_NOT_FOUND);
}

// One record with every field filled goes through all the steps, so the columns that stay null
// show which fields a status ignores. AVAILABLE stores the USOF card but no activation date,
// PENDING ACTIVE adds date and time but no mark, and CURRENT stores the mark.
TEST_F(Sets, UpdateSetStatusStoresWhatTheStatusCarries) {
    addSet("BANKBEBB", "01");
    SETUPDATERECORD u{};
    std::strcpy(u.set_id, "01");
    std::strcpy(u.destination, "BANKBEBB");
    std::strcpy(u.usof_card, "893201 00001 0101 5");
    std::strcpy(u.activation_date, "01-04-24");
    std::strcpy(u.activation_time, "083000");
    std::strcpy(u.current_mark, "07");

    std::strcpy(u.status, "AVAILABLE");
    ASSERT_EQ(update_set_status(&u), 0);
    EXPECT_EQ(text("SELECT STATUS || USOFCARD FROM QRXICCSET"), "AVAILABLE      893201 00001 0101 5");
    EXPECT_EQ(text("SELECT ACTDATE FROM QRXICCSET"), "<null>");

    std::strcpy(u.status, "PENDING ACTIVE");
    ASSERT_EQ(update_set_status(&u), 0);
    EXPECT_EQ(text("SELECT STATUS || ACTDATE || ACTTIME FROM QRXICCSET"), "PENDING ACTIVE 01-04-24083000");
    EXPECT_EQ(text("SELECT CURMARK FROM QRXICCSET"), "<null>");

    std::strcpy(u.status, "CURRENT");
    // A different time from the step before, so that 090000 in the row proves CURRENT writes the
    // time again.
    std::strcpy(u.activation_time, "090000");
    ASSERT_EQ(update_set_status(&u), 0);
    EXPECT_EQ(text("SELECT STATUS || CURMARK || ACTTIME FROM QRXICCSET"), "CURRENT        07090000");

    // A whitelist flag of 30: out of use, with the flag.
    std::strcpy(u.status, "OBSOLETE");
    std::strcpy(u.current_mark, "30");
    ASSERT_EQ(update_set_status(&u), 0);
    // Reads as the status padded to 15 characters, then 30, 01-04-24 and 090000; the activation
    // values of the earlier steps are still there.
    EXPECT_EQ(text("SELECT STATUS || CURMARK || ACTDATE || ACTTIME FROM QRXICCSET"), "OBSOLETE       3001-04-24090000");

    std::strcpy(u.status, "AVAILABLE");
    std::strcpy(u.set_id, "09");
    EXPECT_EQ(update_set_status(&u), RDX_SQL_NOT_FOUND);
}

TEST_F(Sets, UpdateSetStatusPreviousCommitsAndChangesNothing) {
    const std::string stamp = addSet("BANKBEBB", "01");
    // A change of the caller's, not committed yet.
    rdx::Statement mine("INSERT INTO QRXICCLTACC (SETID, DEST, CARDNO, LTLETTER, RIGHT1, RIGHT2) "
                        "VALUES ('01', 'BANKBEBB', 'X', 'A', 'DENIED', 'DENIED')");
    // Runs on the library's current connection, not on `direct`, so it belongs to the same unit of
    // work that update_set_status commits.
    ASSERT_EQ(mine.execute(), 0);

    SETUPDATERECORD u{};
    std::strcpy(u.set_id, "01");
    std::strcpy(u.destination, "BANKBEBB");
    std::strcpy(u.status, "PREVIOUS");
    EXPECT_EQ(update_set_status(&u), 0);
    EXPECT_EQ(statusOf("BANKBEBB", "01"), "ORDERED        ");
    EXPECT_EQ(stampOf("BANKBEBB", "01"), stamp);
    // Without a commit inside the call this rollback would remove the inserted row and the count
    // below would be 0.
    rdx::current().rollback();
    EXPECT_EQ(rows("QRXICCLTACC"), 1);  // committed by the call
}

// Sets 01, 02 and 03 start as PREVIOUS, CURRENT and PENDING ACTIVE, and each moves one step. The
// old PREVIOUS has to become OBSOLETE before CURRENT becomes PREVIOUS; in the opposite order set
// 02 would be swept on to OBSOLETE as well.
TEST_F(Sets, MakeNewCurrentSetMovesTheDestinationsSetsOn) {
    addSet("BANKBEBB", "01");
    addSet("BANKBEBB", "02");
    addSet("BANKBEBB", "03");
    addSet("OTHERBNK", "01");
    ASSERT_EQ(direct.runScript("UPDATE QRXICCSET SET STATUS = 'PREVIOUS       ' WHERE SETID = '01';"
                               "UPDATE QRXICCSET SET STATUS = 'CURRENT        ' WHERE SETID = '02';"
                               "UPDATE QRXICCSET SET STATUS = 'PENDING ACTIVE ' WHERE SETID = '03';"),
              0);
    char setId[] = "03", dest[] = "BANKBEBB";
    EXPECT_EQ(make_new_current_set(setId, dest), 0);
    EXPECT_EQ(statusOf("BANKBEBB", "01"), "OBSOLETE       ");
    EXPECT_EQ(statusOf("BANKBEBB", "02"), "PREVIOUS       ");
    EXPECT_EQ(statusOf("BANKBEBB", "03"), "CURRENT        ");
    EXPECT_EQ(statusOf("OTHERBNK", "01"), "PREVIOUS       ");  // another destination's
    // Four rows with four different stamps: the sets moved by one call do not share a stamp.
    EXPECT_EQ(count("SELECT COUNT(DISTINCT LASTCHANGE) FROM QRXICCSET"), 4);
}

TEST_F(Sets, MakeNewCurrentSetIsOneUnitOfWork) {
    addSet("BANKBEBB", "01");
    addSet("BANKBEBB", "02");
    ASSERT_EQ(direct.runScript("UPDATE QRXICCSET SET STATUS = 'CURRENT        ' WHERE SETID = '01';"
                               "UPDATE QRXICCSET SET STATUS = 'PENDING ACTIVE ' WHERE SETID = '02';"),
              0);
    // The last of the three statements fails.
    ASSERT_EQ(refuse("REFUSE_CURRENT", "UPDATE", "QRXICCSET", "NEW.SETID = '02'"), 0) << rdx::lastSqlca().sqlerrmc;
    char setId[] = "02", dest[] = "BANKBEBB";
    EXPECT_LT(make_new_current_set(setId, dest), 0);
    // Set 01 would have become PREVIOUS earlier in the unit. Finding it CURRENT shows the
    // destination is not left without a current set when the last step fails.
    EXPECT_EQ(statusOf("BANKBEBB", "01"), "CURRENT        ");
    EXPECT_EQ(statusOf("BANKBEBB", "02"), "PENDING ACTIVE ");
}

TEST_F(Sets, ViewChangeStoresTheValuesAndRenewsTheStamp) {
    addSet("BANKBEBB", "01");
    VIEWCHNGSETRECORD v = viewOf("BANKBEBB", "01");
    ASSERT_EQ(viewchng_set(&v), 0);
    // The expected text runs together as status (15 characters), REF001, the counts "2 ", "1 " and
    // "0 ", order number 4, the two dates and the mark 05. The counts are listed here as kinds 1,
    // 0, 2, unlike the column order used elsewhere.
    EXPECT_EQ(text("SELECT STATUS || RECEIPTVAL || CARDSKIND1 || CARDSKIND0 || CARDSKIND2 || ORDERNO || "
                   "RECEIPTDATE || ACTDATE || CURMARK FROM QRXICCSET"),
              "AVAILABLE      REF0012 1 0 420-03-2401-04-2405");
    EXPECT_NE(stampOf("BANKBEBB", "01"), v.last_change);
}

TEST_F(Sets, ViewChangeAfterAnotherUsersChangeOrOfATakenIdChangesNothing) {
    addSet("BANKBEBB", "01");
    VIEWCHNGSETRECORD v = viewOf("BANKBEBB", "01");
    SETUPDATERECORD other{};
    std::strcpy(other.set_id, "01");
    std::strcpy(other.destination, "BANKBEBB");
    std::strcpy(other.status, "AVAILABLE");
    // Renews the stamp of the row, so the view taken just before is now outdated and must be
    // turned down with -1.
    ASSERT_EQ(update_set_status(&other), 0);  // another user, in between
    const std::string before = snapshot();
    EXPECT_EQ(viewchng_set(&v), -1);
    EXPECT_EQ(snapshot(), before);
    // Also when the view gave it another set id.
    std::strcpy(v.set_id, "05");
    EXPECT_EQ(viewchng_set(&v), -1);
    EXPECT_EQ(snapshot(), before);

    // Nor may the view give the set the id of another set of the destination.
    addSet("BANKBEBB", "02");
    // The view is taken afresh, so its stamp is valid and the id 02 is the sole obstacle. The
    // result 1 tells the caller that the id is taken, as opposed to -1 for a conflict with another
    // change.
    VIEWCHNGSETRECORD taken = viewOf("BANKBEBB", "01");
    std::strcpy(taken.set_id, "02");
    const std::string both = snapshot();
    EXPECT_EQ(viewchng_set(&taken), 1);
    EXPECT_EQ(snapshot(), both);
}

// Changes both id and destination, which are stored in the cards and the rights too, so all three
// tables have to follow. Set 03 at the old destination guards against moving rows by destination
// alone.
TEST_F(Sets, ViewChangeOfTheSetIdMovesCardsAndRights) {
    setWithCards("BANKBEBB", "01");
    setWithCards("BANKBEBB", "03");
    VIEWCHNGSETRECORD v = viewOf("BANKBEBB", "01");
    std::strcpy(v.set_id, "02");
    std::strcpy(v.destination, "BANKBEBX");
    ASSERT_EQ(viewchng_set(&v), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM QRXICCSET WHERE SETID = '02' AND DEST = 'BANKBEBX'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM QRXICCCARD WHERE SETID = '02' AND DEST = 'BANKBEBX'"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM QRXICCLTACC WHERE SETID = '02' AND DEST = 'BANKBEBX'"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM QRXICCCARD WHERE SETID = '03'"), 2);  // the other set's stay
    EXPECT_EQ(count("SELECT COUNT(*) FROM QRXICCLTACC WHERE SETID = '03'"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM QRXICCCARD WHERE SETID = '01'"), 0);
}

TEST_F(Sets, ViewChangeThatFailsInAnyStatementLeavesEverythingAsItWas) {
    // Each round makes one of the three tables refuse its update, so that the failure falls at a
    // different point of the unit and what was already changed must be undone.
    struct Case {
        const char* event;
        const char* table;
    } cases[] = {{"UPDATE", "QRXICCCARD"}, {"UPDATE", "QRXICCLTACC"}, {"UPDATE", "QRXICCSET"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.event) + " " + c.table);
        ASSERT_EQ(direct.runScript("DELETE FROM QRXICCSET; DELETE FROM QRXICCCARD; DELETE FROM QRXICCLTACC;"), 0);
        setWithCards("BANKBEBB", "01");
        // Set up after the rows are in place, so that the refusal meets the call under test and
        // not the preparation.
        refuseAll(c.event, c.table);
        VIEWCHNGSETRECORD v = viewOf("BANKBEBB", "01");
        // Without a new id the cards and rights would have no reason to be updated, and the
        // refusals on their tables might not be reached.
        std::strcpy(v.set_id, "02");
        const std::string before = snapshot();
        EXPECT_LT(viewchng_set(&v), 0);
        EXPECT_EQ(snapshot(), before);
        // Lifted before the next round, which must fail through its own refusal and not through
        // one left over.
        ASSERT_EQ(dropRefusal(std::string("REFUSE_") + c.event + "_" + c.table, c.table), 0);
    }
}

TEST_F(Sets, DeleteSetRemovesTheSetItsCardsAndRightsOrNothing) {
    const std::string gone = setWithCards("BANKBEBB", "01");
    setWithCards("BANKBEBB", "02");
    char stamp[27];
    // The stamp is the only argument, so it must lead the call to the set and from there to the
    // cards and rights with its id and destination.
    std::strcpy(stamp, gone.c_str());
    EXPECT_EQ(delete_set(stamp), 0);
    EXPECT_EQ(rows("QRXICCSET"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM QRXICCCARD WHERE SETID = '01'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM QRXICCLTACC WHERE SETID = '01'"), 0);
    EXPECT_EQ(rows("QRXICCCARD"), 2);
    EXPECT_EQ(rows("QRXICCLTACC"), 2);
    // The stamp went away with its row, so a repeated delete finds nothing and leaves set 02
    // alone.
    EXPECT_EQ(delete_set(stamp), RDX_SQL_NOT_FOUND);

    refuseAll("DELETE", "QRXICCLTACC");
    const std::string before = snapshot();
    // Uses the stamp of the set that still exists; with the old one the call would end as not
    // found and never meet the refusal.
    std::strcpy(stamp, stampOf("BANKBEBB", "02").c_str());
    EXPECT_LT(delete_set(stamp), 0);
    EXPECT_EQ(snapshot(), before);
}
