// The key record family: the update read of one key record and its rewrite with
// the key slot date rows, all in one unit of work. The rewrite names the time
// stamp the record was read with, so a change that another process made in
// between is never overwritten: the rewrite then finds no row (100).
#include <cstring>

#include "family.h"
#include "keyrec/keyrec.h"
#include "rdx/connection.h"
#include "rdx/timestamp.h"
#include "usetabls/bkeys.h"

namespace {

using usetabls::Cursor;

int32_t readKeyRow(const rdx::Statement& st, keyrec::Row* row) { return keyrec::fetch(st, 1, row); }
void putKeyRow(const keyrec::Row& row, auth_sxxx* record) { keyrec::decode(row, record); }

Cursor<keyrec::Row, auth_sxxx>& updateCursor() {
    static Cursor<keyrec::Row, auth_sxxx> cursor(keyrec::selectByKeyStatement().c_str(), readKeyRow, putKeyRow);
    return cursor;
}

}  // namespace

long get_upd_autk(auth_sxxx* record) {
    const keyrec::Key key = keyrec::Key::of(*record);
    std::memset(record, 0, sizeof *record);
    auto& cursor = updateCursor();
    if (!cursor.openFlag()) {
        cursor.query().bindVarchar(1, key.text(0)).bindVarchar(2, key.text(1));
        int32_t opened = cursor.open();
        (void)opened;  // a failed open shows in the fetch
    }
    int32_t code = cursor.fetch(record);
    if (code != RDX_SQL_OK) return code;
    return keyrec::testRecordCheck(record) ? 0L : static_cast<long>(USE_AUTK_CHECK_FAILED);
}

long upd_autk(auth_sxxx* record) {
    rdx::Connection connection = rdx::current();
    const keyrec::Key key = keyrec::Key::of(*record);
    keyrec::normalize(record);
    keyrec::setRecordCheck(record);

    char stamp[rdx::kTimestampLength + 1];
    int32_t code = rdx::nextTimestamp("QRXCNTRL", stamp);
    if (code == RDX_SQL_OK) {
        rdx::Statement st(connection, keyrec::rewriteStatement());
        keyrec::bind(st, 1, keyrec::encode(*record, stamp));
        st.bindVarchar(keyrec::kColumns + 1, key.text(0)).bindVarchar(keyrec::kColumns + 2, key.text(1));
        st.bindChar(keyrec::kColumns + 3, std::string_view(record->row_stamp, strnlen(record->row_stamp, 26)), 26);
        code = st.execute();
    }
    if (code == RDX_SQL_OK) {
        char own[9], cor[9];
        std::memcpy(own, record->own_dest, 8);
        own[8] = '\0';
        std::memcpy(cor, record->cor_dest, 8);
        cor[8] = '\0';
        code = update_tobrins_tables(record, own, cor);
    }
    if (code != RDX_SQL_OK) {
        connection.rollback();
        term_autk();
        return code;
    }
    code = connection.commit();
    term_autk();
    return code;
}

void term_autk(void) {
    updateCursor().close();
    rdx::current().commit();
}

int update_tobrins_tables(auth_sxxx* record, const char* own, const char* cor) {
    auth_sxxx keyOnly{};
    std::strncpy(keyOnly.own_dest, own, 8);
    std::strncpy(keyOnly.cor_dest, cor, 8);
    rdx::Connection connection = rdx::current();
    int32_t code = keyrec::deleteSlotRows(connection, keyrec::Key::of(keyOnly));
    if (code != RDX_SQL_OK && code != RDX_SQL_NOT_FOUND) return code;
    if (!keyrec::deletionIs(*record, 'N')) return code;
    return keyrec::insertSlotRows(connection, *record);
}

int add_to_tobrins_tables(auth_sxxx* record) { return keyrec::insertSlotRows(rdx::current(), *record); }

void strip_blanks(auth_sxxx* record) { keyrec::stripNineByteFields(record); }
