// The LT access rights of chip cards: one row per card and LT letter with the
// two rights, blank-padded to 10 characters and read back so.
#include "icc.h"
#include "icctabls/icctabls.h"
#include "rdx/connection.h"

namespace {

using icc::fieldText;
using icc::putText;

enum : std::size_t { kCardNo = 19, kSetId = 2, kDest = 8, kLetter = 1, kRight = 10 };

icc::Walk& rightsWalk() {
    static icc::Walk walk("SELECT LTLETTER, RIGHT1, RIGHT2 FROM QRXICCLTACC WHERE CARDNO = ? ORDER BY LTLETTER");
    return walk;
}

// Inserts the row into the open unit of work: the statement's code.
int32_t insertRights(const LTACCESSRECORD& record) {
    rdx::Statement st(
        "INSERT INTO QRXICCLTACC (SETID, DEST, CARDNO, LTLETTER, RIGHT1, RIGHT2) VALUES (?, ?, ?, ?, ?, ?)");
    st.bindChar(1, fieldText(record.set_id), kSetId)
        .bindChar(2, fieldText(record.destination), kDest)
        .bindChar(3, fieldText(record.card_number), kCardNo)
        .bindChar(4, fieldText(record.lt_letter), kLetter)
        .bindChar(5, fieldText(record.right1), kRight)
        .bindChar(6, fieldText(record.right2), kRight);
    return st.execute();
}

}  // namespace

long get_lt_access_count(char* card_number, short* count) {
    rdx::Statement st("SELECT COUNT(*) FROM QRXICCLTACC WHERE CARDNO = ?");
    st.bindChar(1, fieldText(card_number, kCardNo + 1), kCardNo);
    return icc::count(st, count);
}

long open_lt_access_cursor(char* card_number) {
    icc::Walk& walk = rightsWalk();
    walk.query().bindChar(1, fieldText(card_number, kCardNo + 1), kCardNo);
    return walk.open();
}

long fetch_lt_access_record(LTACCESSRECORD* record) {
    icc::Walk& walk = rightsWalk();
    int32_t code = walk.fetch();
    putText(record->lt_letter, walk.value(1));
    putText(record->right1, walk.value(2));
    putText(record->right1_read, walk.value(2));
    putText(record->right2, walk.value(3));
    putText(record->right2_read, walk.value(3));
    return code;
}

long close_lt_access_cursor(void) { return icc::commitKeep(rightsWalk().close()); }

long add_lt_access(LTACCESSRECORD* record) { return icc::commitEnd(insertRights(*record)); }

long update_lt_access(LTACCESSRECORD* record) { return icc::commitEnd(icc::updateRightsRow(record)); }

long delete_lt_access(char* card_number) {
    rdx::Statement st("DELETE FROM QRXICCLTACC WHERE CARDNO = ?");
    st.bindChar(1, fieldText(card_number, kCardNo + 1), kCardNo);
    return icc::commitEnd(st.execute());
}

long replace_lt_access(char* card_number, const LTACCESSRECORD* records, short count) {
    int32_t code = rdx::current().beginWrite();
    if (code != RDX_SQL_OK) return code;
    rdx::Statement old("DELETE FROM QRXICCLTACC WHERE CARDNO = ?");
    code = old.bindChar(1, fieldText(card_number, kCardNo + 1), kCardNo).execute();
    if (code == RDX_SQL_NOT_FOUND) code = RDX_SQL_OK;  // a card without rows so far
    for (short i = 0; code == RDX_SQL_OK && i < count; ++i) code = insertRights(records[i]);
    return icc::allOrNothing(code);
}

namespace icc {

int32_t updateRightsRow(const LTACCESSRECORD* record) {
    rdx::Statement st(
        "UPDATE QRXICCLTACC SET CARDNO = ?, RIGHT1 = ?, RIGHT2 = ? WHERE CARDNO = ? AND LTLETTER = ?");
    st.bindChar(1, fieldText(record->card_number), kCardNo)
        .bindChar(2, fieldText(record->right1), kRight)
        .bindChar(3, fieldText(record->right2), kRight)
        .bindChar(4, fieldText(record->old_card_number), kCardNo)
        .bindChar(5, fieldText(record->lt_letter), kLetter);
    return st.execute();
}

}  // namespace icc
