// The chip card table library: the chip card sets and cards of the ZOV
// security functions, the LT access rights of cards, the lists of card users
// and destinations, and the values of a secure card reader row, in the control
// database.
//
// It opens no connection: it works on the calling process's connection to the
// control database (init_use_sql of the ZOV tables library). Every function
// returns the SQL code of its last statement (0 done, 100 no row, negative an
// error) unless it says otherwise. Texts are zero-terminated fields of the
// stated widths plus one; "cut" means trailing blanks removed. A column that
// may be null reads as the empty text.
//
// Commits: every change, read_set, read_card and get_rdr_values end with a
// commit; search_card, opening a cursor and fetching do not; closing a cursor
// commits. The counts of all sets, all cards and the destinations commit; the
// other counts do not. Rows of sets and cards carry a last-change time stamp,
// new at every rewrite, that update_card and viewchng_set compare with the one
// read, so that a change made in between is not overwritten.
//
// A cursor reads its rows when it opens, so that the caller may change rows
// in the middle of a walk. A fetch copies the columns of the row into the
// caller's fields; at the end (100) the fields get the values of the last row
// again. Not thread-safe: one thread of the process uses the library.
#pragma once

#include "icctabls/records.h"

extern "C" {

// The library's own codes (negative and outside the database's SQL codes).
enum : long {
    // update_set_cards: the count of the kind is 99 already (two characters
    // hold no more); nothing was changed.
    ICC_COUNT_FULL = -99,
    // update_set, ack_set: the destination holds a set of this set id from a
    // receipt recorded before; nothing was changed.
    ICC_SET_HELD = -98,
};

// ---- Sets ----

// The number of set rows; commits.
long get_icc_set_count(short* count);

// The cursor over all sets, by destination, set id and last change.
long open_icc_set_cursor(void);
// The next set: set id (2), receipt value (6), status (15, cut), environment
// ("TEST/TRAINING" when the eighth character of the destination is "0", else
// "LIVE"; the field takes 14 bytes), destination (8), order date (8), receipt
// date (8), activation date (8), activation time (6), cards of kind 0, kind 2
// and kind 1 (2 each, cut), last change (26), USOF card number (19), current
// mark (2), order number.
long fetch_icc_set_record(char* set_id, char* receipt_value, char* status, char* environment,
                          char* destination, char* order_date, char* receipt_date,
                          char* activation_date, char* activation_time, char* cards_kind0,
                          char* cards_kind2, char* cards_kind1, char* last_change, char* usof_card,
                          char* current_mark, short* order_number);
long close_icc_set_cursor(void);

// Inserts an ordered set ("ORDERED", without set id) from destination, order
// date, the three counts and the order number; commits.
long add_set(SETRECORD* record);
// The same with the record's set id (a set first seen on one of its cards).
long add_set2(SETRECORD* record);

// Status, current mark and order number of the set with the record's set id
// and destination, and the read's communication area; commits.
long read_set(READSETRECORD* record);

// Records the receipt of an ordered set: when a set with the record's set id
// and destination exists, changes nothing and returns ICC_SET_HELD; otherwise the set
// whose last change the record holds gets the set id, receipt date, receipt
// value, USOF card number and the status "IN_STOCK". Commits.
long update_set(SETUPDATERECORD* record);
// update_set and add_card for each of the count cards in one unit of work:
// the commit's code, or the first failure's (-803 for a card that exists,
// ICC_SET_HELD) with everything rolled back.
long ack_set(SETUPDATERECORD* record, const ADDCARDRECORD* cards, short count);

// Counts one more card of the record's kind (0, 1 or 2; another kind changes
// no count but still writes them back) for the set with the record's set id
// and destination, and commits. A failing read returns its code without a
// commit; a count of 99 gives ICC_COUNT_FULL and changes nothing.
long update_set_cards(SETRECORD* record);

// Stores the changes of the set view: -1 when another user changed the set
// since it was read, 1 when another set holds the new set id and destination
// (nothing changed in either case). When the set id or destination changed, the set's cards
// and LT access rows move with it. All or nothing: on any failure everything
// is rolled back and the failing code returned. Commits.
long viewchng_set(VIEWCHNGSETRECORD* record);

// By the record's status: "AVAILABLE" stores it with the USOF card number;
// "PENDING ACTIVE" with activation date and time; "CURRENT" and "OBSOLETE"
// with the current mark and activation date and time; any other status
// changes nothing (0).
// The set is the one with the record's set id and destination. Commits.
long update_set_status(SETUPDATERECORD* record);

// Makes the set current in one unit of work: the destination's "PREVIOUS" sets
// become "OBSOLETE", its "CURRENT" set "PREVIOUS", then the given set
// "CURRENT". Commits and returns the last statement's code; on a failure
// everything is rolled back.
long make_new_current_set(char* set_id, char* destination);

// Deletes the set with the last change, its cards and their LT access rows,
// all or nothing; commits and returns the set delete's code (100: no such set).
long delete_set(char* last_change);

// ---- Cards ----

// 0 when a card with the number exists, 100 when not; no commit.
long search_card(char* card_number);

// Inserts a card (state "IN_STOCK") with number, set id (characters 14 and 15
// of the number), destination and kind; -803 when the number exists. Commits.
long add_card(ADDCARDRECORD* record);
// The same with the card information 1 to 8.
long add_card2(ADDCARDRECORD2* record);

// The card with the record's number, holder name, second holder text and
// state cut, and the read's communication area (SQL code 0, or 100 for an
// unknown card); commits.
long read_card(READCARDRECORD* record);

// Rewrites the card with all values of the record: -1 when the card's last
// change differs from the record's (changed by another user; nothing changed),
// 100 for an unknown card. Commits.
long update_card(UPDATECARDRECORD* record);

// Marks the card as blacklisted (state "OUT_OF_USE"); commits.
long blacklist_card(char* card_number);
// Sets the card's white-list value (2 characters); commits.
long whitelist_card(char* card_number, char* white_list);
// Deletes the card and its LT access rows, all or nothing; commits and returns
// the card delete's code.
long delete_card(char* card_number);

// The cards of one set of one destination, by card number: set id (2), card
// number (19, cut), kind (4, cut), holder name (30, cut), state (15, cut), last
// change (26).
long get_icc_card_count(char* set_id, char* destination, short* count);
long open_icc_card_cursor(char* set_id, char* destination);
long fetch_icc_card_record(char* set_id, char* card_number, char* card_kind, char* holder_name,
                           char* card_state, char* last_change);
long close_icc_card_cursor(void);

// The cards of a set id over all destinations, by card number: set id,
// card number (cut), kind (cut), destination (cut), state (cut), last change.
long open_icc_card_cursor2(char* set_id);
long fetch_icc_card_record2(char* set_id, char* card_number, char* card_kind, char* destination,
                            char* card_state, char* last_change);
long close_icc_card_cursor2(void);

// All cards, by card number: set id, destination, card number (cut), kind
// (cut), holder name (cut), state (cut), last change. The count commits.
long get_icc_total_card_count(short* count);
long open_icc_total_card_cursor(void);
long fetch_icc_total_card_record(char* set_id, char* destination, char* card_number,
                                 char* card_kind, char* holder_name, char* card_state,
                                 char* last_change);
long close_icc_total_card_cursor(void);

// ---- LT access rights ----

// The number of LT access rows of the card; no commit.
long get_lt_access_count(char* card_number, short* count);
// The rows of one card by LT letter. A fetch fills LT letter and the two
// rights (blank-padded to 10, not cut) and copies each right into its "as
// read" field; the caller fills set id, destination and card numbers.
long open_lt_access_cursor(char* card_number);
long fetch_lt_access_record(LTACCESSRECORD* record);
long close_lt_access_cursor(void);
// Inserts a row from set id, destination, card number, LT letter and the two
// rights; commits.
long add_lt_access(LTACCESSRECORD* record);
// Gives the row stored under the old card number and the LT letter the card
// number and the two rights of the record (100: no such row); commits.
long update_lt_access(LTACCESSRECORD* record);
// Deletes all LT access rows of the card; commits.
long delete_lt_access(char* card_number);

// ---- Card users, destinations, readers ----

// The USER cards of a set by card number: card number (19, cut), holder name
// (30, cut), white-list value (2), last change (26). The count, no commit.
long get_icc_user_count(char* set_id, char* destination, short* count);
long open_icc_user_cursor(char* set_id, char* destination);
long fetch_icc_user_record(char* card_number, char* holder_name, char* white_list,
                           char* last_change);
long close_icc_user_cursor(void);

// The destinations of the destination table, in order (8 characters each);
// the count commits.
long get_destination_count(short* count);
long open_destination_cursor(void);
long fetch_destination_record(char* destination);
long close_destination_cursor(void);

// The USOF card numbers recorded with the sets of one destination, by set id:
// the set id (2, cut) and the USOF card number (19, empty when none).
long open_icc_dest_cursor(char* destination);
long fetch_icc_USOF(char* set_id, char* usof_card);
long close_icc_dest_cursor(void);

// The number of secure card reader rows (type "SCR"); no commit.
long get_scr_count(short* count);

// The values of the reader with the 8-character name: the number of its rows
// goes to *count and the record's count. None (or a failing count): the
// record's count is 0, the other fields stay, and the count's code is
// returned. Otherwise the record gets COM port, line speed, line settings and
// the fifth reference text (null columns: the reader table's defaults 1, 9600,
// 8 0 0 and the empty text). Commits.
long get_rdr_values(RDR_VALUES* values, char* reader_name, short* count);

}  // extern "C"
