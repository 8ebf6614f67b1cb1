// The key record store functions. A search tries up to nine keys: the own and
// the correspondent destination as given, with their location ("**") and then
// country and location ("****") wildcarded.
#include "usereqs/keystore.h"

#include <cstring>

#include "authkydb/authkydb.h"
#include "rdx/sqlcode.h"
#include "usereqs/dates.h"
#include "usereqs/keys.h"

int32_t tpz_sql_code = 0;

namespace {

char* bytes(auth_sxxx* r) { return reinterpret_cast<char*>(r); }

// The three forms of a destination: as given, location "**", country and location "****".
void variants(const char* dest, char (&out)[3][9]) {
    for (auto& v : out) {
        std::memset(v, 0, sizeof v);
        std::memcpy(v, dest, strnlen(dest, 8));
    }
    std::memcpy(out[1] + 6, "**", 2);
    std::memcpy(out[2] + 4, "****", 4);
}

int read(auth_sxxx* record, const char* own, const char* cor) {
    std::memcpy(record->own_dest, own, 9);
    std::memcpy(record->cor_dest, cor, 9);
    const int rc = dbm_read(DBM_SEL_AUTK, bytes(record), 1, DBM_EQUAL);
    tpz_sql_code = vsqlerr;
    return rc;
}

bool emptyText(const char* text) { return text[0] == '\0' || text[0] == ' '; }

// A record of a relationship being set up: its first slots hold no key yet.
bool placeholder(const auth_sxxx& r) {
    return r.preag_state == 1 && r.snd_keys[0].key_size == 0 && r.rcv_keys[0].key_size == 0;
}

bool suspendedToday(const auth_sxxx& r, const char* today) {
    return r.susp_approved[0] == 'S' && (emptyText(r.susp_date_2) || std::memcmp(r.susp_date_2, today, 8) <= 0);
}

bool excluded(const auth_sxxx& r) { return r.exclusion_val[0] == 1; }

// The approved record dates hold today: started and not yet ended.
enum class Validity { Valid, NotValid };
Validity validity(const auth_sxxx& r, const char* today) {
    if (!emptyText(r.start_date_val) && std::memcmp(r.start_date_val, today, 8) > 0) return Validity::NotValid;
    if (emptyText(r.end_date_val) || std::memcmp(r.end_date_val, today, 8) > 0) return Validity::Valid;
    return Validity::NotValid;
}

int32_t search(auth_sxxx* record, bool receiving) {
    char today[8];
    get_gm_date14(today);
    char own[3][9], cor[3][9];
    variants(record->own_dest, own);
    variants(record->cor_dest, cor);
    for (int outer = 0; outer < 3; ++outer) {
        for (int inner = 0; inner < 3; ++inner) {
            const char* o = receiving ? own[inner] : own[outer];
            const char* c = receiving ? cor[outer] : cor[inner];
            const int rc = read(record, o, c);
            if (rc == DBM_RC_NOT_FOUND) continue;
            if (rc != DBM_RC_OK) {
                tpz_report_store_error(vsqlerr);
                return TPZ_KEY_READ_FAILED;
            }
            if (placeholder(*record)) {
                if (receiving) tpz_report_store_error(vsqlerr);
                continue;
            }
            if (receiving) {
                if (excluded(*record)) return TPZ_KEY_EXCLUDED;
                if (suspendedToday(*record, today)) return TPZ_KEY_SUSPENDED;
            } else {
                if (suspendedToday(*record, today)) return TPZ_KEY_SUSPENDED;
                if (excluded(*record)) return TPZ_KEY_EXCLUDED;
            }
            if (validity(*record, today) == Validity::Valid) return TPZ_KEY_FOUND;
        }
    }
    return TPZ_KEY_NO_RECORD;
}

bool fromExchange(const auth_key_slot& slot) { return slot.key_id[0] == 'B'; }

enum class Keep { Exchange, PreAgreement };

int16_t put(auth_sxxx* record, Keep keep) {
    const auth_sxxx mine = *record;
    int rc = dbm_put(DBM_SEL_AUTK, bytes(record), 1, 1);
    tpz_sql_code = vsqlerr;
    if (rc != DBM_RC_PUT_FAILED || (vsqlerr != 0 && vsqlerr != RDX_SQL_NOT_FOUND)) return static_cast<int16_t>(rc);
    // Changed underneath: take the stored record and put our part into it.
    rc = dbm_read(DBM_SEL_AUTK, bytes(record), 1, DBM_EQUAL);
    tpz_sql_code = vsqlerr;
    if (rc != DBM_RC_OK) return static_cast<int16_t>(rc);
    if (keep == Keep::PreAgreement) {
        std::memcpy(reinterpret_cast<char*>(record) + 605, reinterpret_cast<const char*>(&mine) + 605, 61);
    } else {
        record->own_counter = mine.own_counter;
        record->cor_counter = mine.cor_counter;
        std::memcpy(record->curr_date_init, mine.curr_date_init, sizeof record->curr_date_init);
        std::memcpy(record->curr_date_resp, mine.curr_date_resp, sizeof record->curr_date_resp);
        std::memcpy(record->trn_init_snd, mine.trn_init_snd, sizeof record->trn_init_snd);
        std::memcpy(record->trn_init_rcv, mine.trn_init_rcv, sizeof record->trn_init_rcv);
        std::memcpy(record->trn_resp_snd, mine.trn_resp_snd, sizeof record->trn_resp_snd);
        std::memcpy(record->trn_resp_rcv, mine.trn_resp_rcv, sizeof record->trn_resp_rcv);
        std::memcpy(record->disc_curr_date, mine.disc_curr_date, sizeof record->disc_curr_date);
        std::memcpy(record->ref_ext, mine.ref_ext, sizeof record->ref_ext);
        for (int i = 0; i < 3; ++i) {
            if (fromExchange(mine.snd_keys[i])) record->snd_keys[i] = mine.snd_keys[i];
            if (fromExchange(mine.rcv_keys[i])) record->rcv_keys[i] = mine.rcv_keys[i];
        }
    }
    rc = dbm_put(DBM_SEL_AUTK, bytes(record), 1, 1);
    tpz_sql_code = vsqlerr;
    return static_cast<int16_t>(rc);
}

void clear(auth_sxxx* r, int from, int to) {
    std::memset(reinterpret_cast<char*>(r) + from, 0, static_cast<std::size_t>(to - from + 1));
}

}  // namespace

int32_t tpz_get_key_i(auth_sxxx* record) { return search(record, false); }
int32_t tpz_get_key_o(auth_sxxx* record) { return search(record, true); }

int16_t tpz_put_key(auth_sxxx* record) { return put(record, Keep::Exchange); }
int16_t tpz_put_preag(auth_sxxx* record) { return put(record, Keep::PreAgreement); }

void tpz_fresh_record(auth_sxxx* r) {
    r->version_flag = 1;
    int16_t months = 0;
    std::memcpy(&months, reinterpret_cast<const char*>(r) + 606, 2);
    if (months != 0 && r->new_pr[0] >= '2') {
        std::memcpy(reinterpret_cast<char*>(r) + 667, reinterpret_cast<const char*>(r) + 606, 2);
        std::memcpy(reinterpret_cast<char*>(r) + 691, reinterpret_cast<const char*>(r) + 630, 2);
    }
    const int16_t off = 2;
    std::memcpy(r->exclusion_new, &off, 2);
    std::memcpy(r->deleted, "N", 2);
    std::memcpy(r->del_approved, "N", 2);
    r->suspended[0] = '0';
    r->susp_approved[0] = 'N';
    clear(r, 358, 361);
    clear(r, 366, 369);
    clear(r, 452, 519);
    clear(r, 527, 535);
    clear(r, 579, 602);
    clear(r, 693, 710);
    clear(r, 731, 739);
    clear(r, 744, 763);
    clear(r, 1046, 1099);
    clear(r, 1100, 1300);
    clear(r, 1502, 1752);
}
