// Default rows of the ZOV tables and new key records (defrows.h).
#include "usereqs/defrows.h"

#include <cstring>

#include "authkydb/authkydb.h"
#include "usereqs/dates.h"
#include "usereqs/keystore.h"
#include "usereqs/readercmds.h"
#include "usetabls/lts.h"
#include "usetabls/readers.h"

namespace {

// Eight characters, padded with a blank. The copies below take exactly 8 bytes, so the terminator
// stays out of the name fields. The reader, destination and terminal rows all use this name and so
// refer to the same reader.
constexpr char kReader[] = "READERA ";
constexpr char kComponent[] = "TPZCUSE ";
// The pre-agreement fields inside the approved block (offsets from its start).
constexpr int kKeyType = 0;
constexpr int kRenewal = 1;
constexpr int kActivationDate = 3;
constexpr int kActivationTime = 10;

}  // namespace

// Asks the reader for its data, builds and inserts the row, then looks for the eight characters of
// ownKma in the reader's CV data. A failed request or no match gives 16, and a refused insert
// gives the code of insert_rdr.
int32_t gen_default_rdr(const char* ownKma, rdr_tab1_s* row, uint16_t spare, char* message) {
    resp10_s info{};
    // Both the return code of the request and the error class in the reply must pass. Classes up
    // to 4 are accepted.
    if (req_rdr_inf(&info, 1, spare, message) != 0 ||
        get_error(reinterpret_cast<const resp00_s*>(&info), spare, message) > 4)
        return 16;
    const char* reply = reinterpret_cast<const char*>(&info);
    std::memset(row, 0, sizeof *row);
    std::memcpy(row->rdr_type, reply[16] == '0' ? "BCR" : "SCR", 3);
    std::memcpy(row->rdr_no, reply, 2);
    std::memcpy(row->rdr_info_3, reply + 17, 3);
    std::memcpy(row->rdr_info_2, reply + 20, 2);
    std::memcpy(row->rdr_name, kReader, 8);
    row->com_port = 1;
    row->line_speed = 9600;
    row->line_params[0] = 8;
    std::strcpy(row->rdr_descr, "default - rdr");

    resp56_s ids{};
    if (retrieve_cv_id(&ids, 1, spare, message) != 0 ||
        get_error(reinterpret_cast<const resp00_s*>(&ids), spare, message) > 4)
        return 16;
    std::memcpy(row->rdr_cv_data, reinterpret_cast<const char*>(&ids) + 12, 320);

    const long rc = insert_rdr(row);
    if (rc != 0) return static_cast<int32_t>(rc);
    // The 8-byte comparison starts at offsets 0 to 255 and so reads no further than byte 262,
    // inside the 320 bytes copied above.
    for (int at = 0; at <= 255; ++at)
        if (std::memcmp(row->rdr_cv_data + at, ownKma, 8) == 0) return 0;
    return 16;
}

// destination must have 12 readable characters: the two destination fields take the first 8,
// emitting_lt takes all 12.
long gen_default_dest(const char* destination, dest_tab1_s* row) {
    std::memset(row, 0, sizeof *row);
    std::memcpy(row->dest, destination, 8);
    std::memcpy(row->dest_2, destination, 8);
    std::memcpy(row->emitting_lt, destination, 12);
    row->priority = 'N';
    row->deliv_notif = '2';
    std::memcpy(row->obsol_period, "020", 3);
    std::memcpy(row->rdr_nick, kReader, 8);
    return insert_dest(row);
}

// Unlike the other two default rows, this one is not cleared first. Fields not set here reach
// insert_lt as the caller left them.
long gen_default_lt(lt_tab1_s* row) {
    std::memcpy(row->lt_rdr_name, kReader, 8);
    std::memcpy(row->lt_seq_1, "0001", 4);
    std::memcpy(row->lt_seq_2, "0001", 4);
    row->lt_num_1 = 0;
    row->lt_num_2 = 1;
    row->lt_num_3 = 1;
    std::memcpy(row->lt_code, "YY", 2);
    row->lt_flag = 'Y';
    std::memset(row->lt_params, 0, sizeof row->lt_params);
    // Three words of six characters each fill the first 18 bytes without a terminator. The rest of
    // the field stays zero.
    std::memcpy(row->lt_params, "SYSTEMURGENTNORMAL", 18);
    if (insert_lt(row) != 0) return 16;
    return get_upd_lt(row);
}

int16_t gen_bke_rec(const char* own, const char* correspondent, auth_sxxx* record) {
    // Names count up to 8 characters. Shorter ones stay padded with zeros because the record is
    // cleared before the copies.
    const size_t ownLength = strnlen(own, 8), corLength = strnlen(correspondent, 8);
    std::memset(record, 0, sizeof *record);
    std::memcpy(record->own_dest, own, ownLength);
    std::memcpy(record->cor_dest, correspondent, corLength);
    std::memcpy(record->upd_user, kComponent, 8);
    record->own_counter = 1;
    record->cor_counter = 1;
    std::memcpy(record->kma_usr, own, ownLength);
    std::memcpy(record->kma_cor, correspondent, corLength);
    record->val_pr[kKeyType] = '2';
    std::memcpy(record->snd_keys[0].key_id, "B2", 2);
    record->rcv_keys[0].key_id[1] = '3';
    const int16_t months = 6;
    // Copied bytewise because the two-byte number sits at the odd offset 1. It fills bytes 1 and
    // 2, directly before the date at 3.
    std::memcpy(record->val_pr + kRenewal, &months, 2);
    date_s_s today;
    get_cur_date(&today);
    std::memcpy(record->val_pr + kActivationDate, &today, 6);
    // "000000" with its terminator: the activation time, and the automatic
    // exchange flag behind it reads "0".
    std::memcpy(record->val_pr + kActivationTime, "000000", 7);
    std::memcpy(record->tech_val, "1", 2);
    std::memset(record->send_preag_val, 0, 2);
    std::memset(record->distribute_val, 0, 2);
    // The initial values of every new record, among them "N" for deleted and
    // deletion approved: without them the record could never be rewritten.
    tpz_fresh_record(record);
    if (dbm_add(DBM_SEL_AUTK_ADD, reinterpret_cast<char*>(record), 1) != 0) return 0;
    // Only the two destination names may remain in the record, since they are the key for the
    // DBM_EQUAL read that fetches the stored row.
    std::memset(record, 0, sizeof *record);
    std::memcpy(record->own_dest, own, ownLength);
    std::memcpy(record->cor_dest, correspondent, corLength);
    dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(record), 1, DBM_EQUAL);
    return 0;
}

// Stamps user, date and time in the caller's record only. Nothing is written to the database here.
int16_t upd_bke_rec(auth_sxxx* record) {
    std::memset(record->upd_user, 0, sizeof record->upd_user);
    std::memcpy(record->upd_user, kComponent, 8);
    date_s_s date;
    time_s_s time;
    get_cur_date(&date);
    get_cur_time(&time);
    std::memset(record->upd_date, 0, sizeof record->upd_date);
    std::memcpy(record->upd_date, &date, 6);
    std::memset(record->upd_time, 0, sizeof record->upd_time);
    std::memcpy(record->upd_time, &time, 4);
    return 0;
}
