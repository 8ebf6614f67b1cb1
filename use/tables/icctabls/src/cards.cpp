// The chip cards: existence, insert, read, the rewrite against the last change
// read, black and white list, delete with the card's LT access rows, and the
// three walks over cards (of one set of a destination, of a set id, all).
#include <cstring>

#include "icc.h"
#include "icctabls/icctabls.h"
#include "rdx/connection.h"

namespace {

using icc::fieldText;
using icc::putText;

// Widths in characters as the columns hold them. A caller's text field is one byte larger for the
// terminator, so reads from bare pointers and the fetch size tables use the width plus one:
// kCardNo is 19, the field takes 20.
enum : std::size_t {
    kCardNo = 19, kSetId = 2, kDest = 8, kKind = 4, kState = 15, kHolder = 30, kWhite = 2, kStamp = 26
};
// Widths of the card information columns 1 to 8.
constexpr std::size_t kInfo[8] = {3, 4, 4, 1, 1, 2, 3, 4};

// The set id of a card: characters 14 and 15 of its number.
std::string setIdOf(std::string_view cardNumber) {
    // substr counts from 0, so position 13 is character 14: "1234567890123AB4567" gives "AB". A
    // number under 15 characters lacks the full pair and gives the empty text; the length check
    // also keeps substr from throwing on a short number.
    return cardNumber.size() >= 15 ? std::string(cardNumber.substr(13, 2)) : std::string();
}

// A field's text taken up to the column's width, terminated in the field or not.
std::string_view upTo(const char* field, std::size_t width) { return fieldText(field, width); }

// info is null for a card without card information, else it points to eight texts in the order of
// the columns CARDINFO1 to CARDINFO8. The row insert itself does not commit; that step is added
// here, so insertCardRow can also serve a larger unit of work.
long insertCard(const char* destination, const char* cardNumber, const char* kind,
                const std::string_view* info) {
    return icc::commitEnd(static_cast<int32_t>(icc::insertCardRow(destination, cardNumber, kind, info)));
}


// A walk over card rows whose fetch copies column c into fields[c - 1], cut
// where cutColumns says so.
long fetchCards(icc::Walk& walk, char* const* fields, const std::size_t* sizes, const bool* cutColumns, int n) {
    // The fields are filled whatever the code is, so a caller has to look at the code before it
    // takes them for a new row.
    int32_t code = walk.fetch();
    // Columns count from 1 and the three arrays from 0. The arrays run parallel in the order of
    // the walk's SELECT list, and n must not exceed the length of any of them.
    for (int c = 0; c < n; ++c) putText(fields[c], sizes[c], walk.value(c + 1), cutColumns[c]);
    return code;
}

// Rewrites the card in the open unit of work when its last change is still
// the record's: kStale when it is not (nothing changed), else the update's
// code (100 for an unknown card); no commit.
constexpr int32_t kStale = -1;

int32_t rewriteCard(const UPDATECARDRECORD& record) {
    const std::string_view number = fieldText(record.card_number);
    rdx::Statement read("SELECT LASTCHANGE FROM QRXICCCARD WHERE CARDNO = ?");
    int32_t code = read.bindChar(1, number, kCardNo).selectRow();
    // An unknown card is let through: the UPDATE below then matches no row and its own code, 100,
    // becomes the result. Any other failure of the read ends the rewrite before anything is
    // changed.
    if (code == RDX_SQL_OK) {
        std::string stamp;
        read.columnText(1, &stamp);
        // Both stamps lose their trailing blanks before they are compared, so a blank-padded
        // column value still equals the record's text.
        if (icc::cut(stamp) != icc::cut(std::string(fieldText(record.last_change)))) return kStale;
    } else if (code != RDX_SQL_NOT_FOUND) {
        return code;
    }
    // The rewrite stores a fresh stamp, which makes every record read before it stale for a later
    // update_card. If no stamp can be made, the row is left alone.
    icc::Stamp stamp;
    if ((code = icc::newStamp(stamp)) != RDX_SQL_OK) return code;
    rdx::Statement st(
        "UPDATE QRXICCCARD SET CARDKIND = ?, CARDSTATE = ?, HOLDER = ?, HOLDER2 = ?, CARDINFO1 = ?, "
        "CARDINFO2 = ?, CARDINFO3 = ?, CARDINFO4 = ?, CARDINFO5 = ?, CARDINFO6 = ?, CARDINFO7 = ?, "
        "CARDINFO8 = ?, WHITELIST = ?, LASTCHANGE = ? WHERE CARDNO = ?");
    // The numbers follow the question marks of the statement: 1 to 14 are the SET list, 15 is the
    // card number of the WHERE clause. A column added to the list shifts all numbers after it.
    st.bindChar(1, fieldText(record.card_kind), kKind)
        .bindChar(2, fieldText(record.card_state), kState)
        .bindChar(3, fieldText(record.holder_name), kHolder)
        .bindChar(4, fieldText(record.holder_text2), kHolder)
        .bindChar(5, fieldText(record.card_info1), kInfo[0])
        .bindChar(6, fieldText(record.card_info2), kInfo[1])
        .bindChar(7, fieldText(record.card_info3), kInfo[2])
        .bindChar(8, fieldText(record.card_info4), kInfo[3])
        .bindChar(9, fieldText(record.card_info5), kInfo[4])
        .bindChar(10, fieldText(record.card_info6), kInfo[5])
        .bindChar(11, fieldText(record.card_info7), kInfo[6])
        .bindChar(12, fieldText(record.card_info8), kInfo[7])
        .bindChar(13, fieldText(record.white_list), kWhite)
        .bindChar(14, stamp, kStamp)
        .bindChar(15, number, kCardNo);
    return st.execute();
}

// The walk is made at the first call and shared by open, fetch and close, so the process has one
// such cursor at a time. The SELECT order is what fetch_icc_card_record relies on.
icc::Walk& setCards() {
    static icc::Walk walk(
        "SELECT SETID, CARDNO, CARDKIND, HOLDER, CARDSTATE, LASTCHANGE FROM QRXICCCARD "
        "WHERE SETID = ? AND DEST = ? ORDER BY CARDNO");
    return walk;
}

// Here DEST stands where setCards has HOLDER, since the cards of one set id may belong to several
// destinations.
icc::Walk& setIdCards() {
    static icc::Walk walk(
        "SELECT SETID, CARDNO, CARDKIND, DEST, CARDSTATE, LASTCHANGE FROM QRXICCCARD "
        "WHERE SETID = ? ORDER BY CARDNO");
    return walk;
}

icc::Walk& allCards() {
    static icc::Walk walk(
        "SELECT SETID, DEST, CARDNO, CARDKIND, HOLDER, CARDSTATE, LASTCHANGE FROM QRXICCCARD ORDER BY CARDNO");
    return walk;
}

}  // namespace

namespace icc {

// Does not commit: the caller decides how the unit of work ends. A failing stamp returns before
// anything is inserted.
long insertCardRow(const char* destination, const char* cardNumber, const char* kind, const std::string_view* info) {
    Stamp stamp;
    int32_t code = newStamp(stamp);
    if (code != RDX_SQL_OK) return code;
    // A bare pointer carries no size, so the size of the field, terminator included, is given
    // along.
    const std::string_view number = fieldText(cardNumber, kCardNo + 1);
    rdx::Statement insert(info
        ? "INSERT INTO QRXICCCARD (CARDNO, SETID, DEST, CARDKIND, LASTCHANGE, CARDINFO1, CARDINFO2, "
          "CARDINFO3, CARDINFO4, CARDINFO5, CARDINFO6, CARDINFO7, CARDINFO8) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
        : "INSERT INTO QRXICCCARD (CARDNO, SETID, DEST, CARDKIND, LASTCHANGE) VALUES (?, ?, ?, ?, ?)");
    // The set id comes from the card number itself and not from the caller. CARDSTATE is in
    // neither column list, so a new row gets the table's default for it.
    insert.bindChar(1, number, kCardNo)
        .bindChar(2, setIdOf(number), kSetId)
        .bindChar(3, fieldText(destination, kDest + 1), kDest)
        .bindChar(4, fieldText(kind, kKind + 1), kKind)
        .bindChar(5, stamp, kStamp);
    // Parameters 6 to 13 exist in the longer statement alone: i = 0 binds CARDINFO1 as 6, i = 7
    // binds CARDINFO8 as 13.
    if (info)
        for (int i = 0; i < 8; ++i) insert.bindChar(6 + i, info[i], kInfo[i]);
    return insert.execute();
}

}  // namespace icc

long search_card(char* card_number) {
    // The constant 1 is selected because the code of the select is the whole answer; no column
    // value is needed.
    rdx::Statement st("SELECT 1 FROM QRXICCCARD WHERE CARDNO = ?");
    return st.bindChar(1, fieldText(card_number, kCardNo + 1), kCardNo).selectRow();
}

long add_card(ADDCARDRECORD* record) {
    return insertCard(record->destination, record->card_number, record->card_kind, nullptr);
}

long add_card2(ADDCARDRECORD2* record) {
    // The order is that of the information numbers, not of the record, where card_info6 lies
    // before card_info5. The width matters most for card_info4 and card_info5: they are single
    // bytes without a terminator, and an unlimited read would run on into the next field.
    const std::string_view info[8] = {
        upTo(record->card_info1, 3), upTo(record->card_info2, 4), upTo(record->card_info3, 4),
        upTo(record->card_info4, 1), upTo(record->card_info5, 1), upTo(record->card_info6, 2),
        upTo(record->card_info7, 3), upTo(record->card_info8, 4)};
    return insertCard(record->destination, record->card_number, record->card_kind, info);
}

long read_card(READCARDRECORD* record) {
    rdx::Statement st(
        "SELECT DEST, CARDKIND, CARDSTATE, HOLDER, HOLDER2, CARDINFO1, CARDINFO2, CARDINFO3, "
        "CARDINFO4, CARDINFO5, CARDINFO6, CARDINFO7, CARDINFO8, WHITELIST, LASTCHANGE "
        "FROM QRXICCCARD WHERE CARDNO = ?");
    st.bindChar(1, fieldText(record->card_number), kCardNo);
    int32_t code = st.selectRow();
    std::vector<std::string> row;
    if (code == RDX_SQL_OK) code = icc::rowTexts(st, &row);
    // Copied before the commit below, so that the area describes the read, and copied for a failed
    // read too.
    icc::copySqlca(&record->sqlca);
    // On any other code the card fields of the record stay as they were. The row indexes follow
    // the SELECT list, from 0 for DEST to 14 for LASTCHANGE.
    if (code == RDX_SQL_OK) {
        putText(record->destination, row[0]);
        putText(record->card_kind, row[1]);
        putText(record->card_state, row[2], true);
        putText(record->holder_name, row[3], true);
        putText(record->holder_text2, row[4], true);
        putText(record->card_info1, row[5]);
        putText(record->card_info2, row[6]);
        putText(record->card_info3, row[7]);
        putText(record->card_info4, row[8]);
        putText(record->card_info5, row[9]);
        putText(record->card_info6, row[10]);
        putText(record->card_info7, row[11]);
        putText(record->card_info8, row[12]);
        putText(record->white_list, row[13]);
        putText(record->last_change, row[14]);
    }
    return icc::commitKeep(code);
}

long update_card(UPDATECARDRECORD* record) {
    // The unit of work begins before the last change is checked, so that the check and the UPDATE
    // belong to the same unit.
    int32_t code = rdx::current().beginWrite();
    if (code != RDX_SQL_OK) return code;
    code = rewriteCard(*record);
    // A stale record changed nothing: the unit ends as read.
    return code == kStale ? icc::commitKeep(code) : icc::commitEnd(code);
}

// Rewrites the card and then its rights rows in one unit of work, under the same last-change check
// as update_card.
long update_card_lt_access(UPDATECARDRECORD* record, const LTACCESSRECORD* rights, short count) {
    int32_t code = rdx::current().beginWrite();
    if (code != RDX_SQL_OK) return code;
    code = rewriteCard(*record);
    // The first code other than 0 stops the loop, 100 included: with three rows and a 100 for the
    // second, the third is not tried and 100 goes to allOrNothing. A stale card touches no rights
    // row, and a count of 0 or less leaves just the card's rewrite.
    for (short i = 0; code == RDX_SQL_OK && i < count; ++i) code = icc::updateRightsRow(&rights[i]);
    return icc::allOrNothing(code);
}

// No last change is compared here, so the mark is set whatever was changed before. The new stamp
// makes a record read earlier fail the check in update_card, which keeps it from putting the old
// state back.
long blacklist_card(char* card_number) {
    icc::Stamp stamp;
    int32_t code = icc::newStamp(stamp);
    if (code != RDX_SQL_OK) return icc::commitEnd(code);
    // The literal is padded to the 15 characters of the state column: 10 letters and underscores,
    // then 5 blanks.
    rdx::Statement st("UPDATE QRXICCCARD SET CARDSTATE = 'OUT_OF_USE     ', LASTCHANGE = ? WHERE CARDNO = ?");
    st.bindChar(1, stamp, kStamp).bindChar(2, fieldText(card_number, kCardNo + 1), kCardNo);
    return icc::commitEnd(st.execute());
}

// Like blacklist_card this overrides without a check and renews the stamp; the card's state is not
// touched.
long whitelist_card(char* card_number, char* white_list) {
    icc::Stamp stamp;
    int32_t code = icc::newStamp(stamp);
    if (code != RDX_SQL_OK) return icc::commitEnd(code);
    rdx::Statement st("UPDATE QRXICCCARD SET WHITELIST = ?, LASTCHANGE = ? WHERE CARDNO = ?");
    st.bindChar(1, fieldText(white_list, kWhite + 1), kWhite)
        .bindChar(2, stamp, kStamp)
        .bindChar(3, fieldText(card_number, kCardNo + 1), kCardNo);
    return icc::commitEnd(st.execute());
}

long delete_card(char* card_number) {
    const std::string_view number = fieldText(card_number, kCardNo + 1);
    int32_t code = rdx::current().beginWrite();
    if (code != RDX_SQL_OK) return code;
    rdx::Statement rights("DELETE FROM QRXICCLTACC WHERE CARDNO = ?");
    code = rights.bindChar(1, number, kCardNo).execute();
    // A card without rights rows gives 100 here, which is normal, so the delete goes on to the
    // card. Any other failure ends the unit before the card is touched.
    if (code != RDX_SQL_OK && code != RDX_SQL_NOT_FOUND) return icc::allOrNothing(code);
    rdx::Statement card("DELETE FROM QRXICCCARD WHERE CARDNO = ?");
    code = card.bindChar(1, number, kCardNo).execute();
    // An unknown card is a plain result and not a failure of the unit, so 100 takes a different
    // way out than the codes below.
    if (code == RDX_SQL_NOT_FOUND) return icc::commitEnd(code);
    return icc::allOrNothing(code);
}

long get_icc_card_count(char* set_id, char* destination, short* count) {
    rdx::Statement st("SELECT COUNT(*) FROM QRXICCCARD WHERE SETID = ? AND DEST = ?");
    st.bindChar(1, fieldText(set_id, kSetId + 1), kSetId).bindChar(2, fieldText(destination, kDest + 1), kDest);
    return icc::count(st, count);
}

long open_icc_card_cursor(char* set_id, char* destination) {
    icc::Walk& walk = setCards();
    // The values must be bound before open, because the rows are read there; the fetches take no
    // search values of their own.
    walk.query().bindChar(1, fieldText(set_id, kSetId + 1), kSetId)
        .bindChar(2, fieldText(destination, kDest + 1), kDest);
    return walk.open();
}

long fetch_icc_card_record(char* set_id, char* card_number, char* card_kind, char* holder_name,
                           char* card_state, char* last_change) {
    // Fields, sizes and cuts describe the same six columns in the order of the SELECT in setCards;
    // a change to one has to be made in all of them and in the count passed on.
    char* const fields[] = {set_id, card_number, card_kind, holder_name, card_state, last_change};
    const std::size_t sizes[] = {kSetId + 1, kCardNo + 1, kKind + 1, kHolder + 1, kState + 1, kStamp + 1};
    const bool cuts[] = {false, true, true, true, true, false};
    return fetchCards(setCards(), fields, sizes, cuts, 6);
}

long close_icc_card_cursor(void) { return icc::commitKeep(setCards().close()); }

long open_icc_card_cursor2(char* set_id) {
    icc::Walk& walk = setIdCards();
    walk.query().bindChar(1, fieldText(set_id, kSetId + 1), kSetId);
    return walk.open();
}

long fetch_icc_card_record2(char* set_id, char* card_number, char* card_kind, char* destination,
                            char* card_state, char* last_change) {
    char* const fields[] = {set_id, card_number, card_kind, destination, card_state, last_change};
    const std::size_t sizes[] = {kSetId + 1, kCardNo + 1, kKind + 1, kDest + 1, kState + 1, kStamp + 1};
    // The destination is cut in this walk, while fetch_icc_total_card_record hands it over uncut.
    const bool cuts[] = {false, true, true, true, true, false};
    return fetchCards(setIdCards(), fields, sizes, cuts, 6);
}

long close_icc_card_cursor2(void) { return icc::commitKeep(setIdCards().close()); }

long get_icc_total_card_count(short* count) {
    rdx::Statement st("SELECT COUNT(*) FROM QRXICCCARD");
    return icc::commitKeep(icc::count(st, count));
}

// This walk has no search values, so nothing is bound before it opens.
long open_icc_total_card_cursor(void) { return allCards().open(); }

long fetch_icc_total_card_record(char* set_id, char* destination, char* card_number,
                                 char* card_kind, char* holder_name, char* card_state,
                                 char* last_change) {
    // Seven columns here: the destination comes second, which moves the card number and all that
    // follow one place on compared with the walk over one set.
    char* const fields[] = {set_id, destination, card_number, card_kind, holder_name, card_state, last_change};
    const std::size_t sizes[] = {kSetId + 1, kDest + 1, kCardNo + 1, kKind + 1, kHolder + 1, kState + 1, kStamp + 1};
    const bool cuts[] = {false, false, true, true, true, true, false};
    return fetchCards(allCards(), fields, sizes, cuts, 7);
}

long close_icc_total_card_cursor(void) { return icc::commitKeep(allCards().close()); }
