// The key slot date rows: one row per slot pair of an active key record, with
// the slot dates written as ISO dates so that other programs can select records
// by the dates of their keys.
#include <cstring>

#include "keyrec/keyrec.h"
#include "rdx/sqlcode.h"

namespace keyrec {

std::string isoDate(const char* yymmdd) {
    if (yymmdd[0] == '\0') return std::string();
    std::string iso = yymmdd[0] < '8' ? "20" : "19";
    iso.append(yymmdd, 2);
    iso += '-';
    iso.append(yymmdd + 2, 2);
    iso += '-';
    iso.append(yymmdd + 4, 2);
    // A date cut short ends the text where it ends.
    return iso.substr(0, iso.find('\0'));
}

int32_t deleteSlotRows(const rdx::Connection& connection, const Key& key) {
    rdx::Statement st(connection, "DELETE FROM BK_DATA WHERE BK_USER_SPEC_USR = ? AND BK_USER_SPEC_COR = ?");
    return st.bindVarchar(1, key.text(0)).bindVarchar(2, key.text(1)).execute();
}

int32_t insertSlotRows(const rdx::Connection& connection, const auth_sxxx& record) {
    if (!deletionIs(record, 'N')) return RDX_SQL_OK;
    const Key key = Key::of(record);
    rdx::Statement st(connection,
                      "INSERT INTO BK_DATA (BK_PAIR, BK_USER_SPEC_USR, BK_USER_SPEC_COR, BK_STATUS_SND, "
                      "BK_EFF_DATE_SND, BK_END_DATE_SND, BK_STATUS_RCV, BK_EFF_DATE_RCV, BK_END_DATE_RCV) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    int skipped = 0;
    int32_t code = RDX_SQL_OK;
    for (int16_t pair = 0; pair < 3; ++pair) {
        const auth_key_slot* slots[2] = {&record.snd_keys[pair], &record.rcv_keys[pair]};
        bool holds[2] = {slots[0]->key_size != 0, slots[1]->key_size != 0};
        // Every active record keeps at least one row: pair 2 when 0 and 1 were empty.
        if (!holds[0] && !holds[1] && skipped < 2) {
            ++skipped;
            continue;
        }
        st.clearBindings();
        st.bindInt16(1, pair).bindVarchar(2, key.text(0)).bindVarchar(3, key.text(1));
        for (int side = 0; side < 2; ++side) {
            int first = 4 + 3 * side;
            if (holds[side]) {
                char eff[7] = {}, end[7] = {};
                std::memcpy(eff, slots[side]->eff_date, 6);
                std::memcpy(end, slots[side]->end_date, 6);
                st.bindInt16(first, slots[side]->status).bindVarchar(first + 1, isoDate(eff)).bindVarchar(first + 2, isoDate(end));
            } else {
                st.bindInt16(first, 0).bindVarchar(first + 1, "").bindVarchar(first + 2, "");
            }
        }
        code = st.execute();
        if (code != RDX_SQL_OK && code != RDX_SQL_NOT_FOUND) return code;
    }
    return code;
}

}  // namespace keyrec
