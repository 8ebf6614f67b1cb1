// The bilateral key record auth_sxxx (1780 bytes) and the two summary records
// of its tables, bk_dat_s (a key slot date row) and bk_autx_s (an entry of the
// key record overview). Packed, little-endian; other programs and the backup
// files read these offsets, so each one is pinned below.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// One key slot: a sending or receiving key with its dates and status.
struct auth_key_slot {
    unsigned char key[16];  // enciphered under the secure transmission key
    int16_t key_size;       // hexadecimal digits (32 for a 16-byte key); 0 = empty slot
    char key_id[2];         // first character a letter
    char eff_date[6];       // YYMMDD
    char kcv[8];            // key check value
    char term1;
    char end_date[6];       // YYMMDD
    char term2;
    int16_t status;
};

struct auth_sxxx {
    char fill0[26];              // not stored
    uint16_t record_check[4];    // four lane values, lane 0 first (column 26)
    char fill1[11];              // not stored
    char check_area[4];          // zero when stored; the check text while the check is computed
    char fill2;                  // not stored
    char own_dest[9];            // key, first half
    char cor_dest[9];            // key, second half
    char version_flag;           // 1 once written by the keyed record store
    char upd_user[9];
    char upd_date[7];            // YYMMDD
    char upd_time[5];            // HHMM
    auth_key_slot snd_keys[3];
    auth_key_slot rcv_keys[3];
    int32_t own_counter;
    int32_t own_counter_ext;
    int32_t cor_counter;
    int32_t cor_counter_ext;
    char curr_date_init[7];
    char curr_date_resp[7];
    char trn_init_snd[17];
    char trn_init_rcv[17];
    char trn_resp_snd[17];
    char trn_resp_rcv[17];
    char trn_ext[4][17];
    char disc_curr_date[7];
    char disc_curr_date_resp[9];
    char ref_ext[17];
    int16_t num_ext;
    char kma_usr[12];
    char kma_cor[12];
    char kma_usr_ext[12];
    char kma_cor_ext[12];
    int16_t preag_state;
    unsigned char val_pr[17];    // approved pre-agreement block, moved as it stands
    char tech_val[2];
    char send_preag_val[2];
    char distribute_val[2];
    char exclusion_val[2];       // a small number in its first byte
    int16_t keys_cor_valid_val;
    char start_date_val[9];
    char end_date_val[9];
    unsigned char ext_val[16];
    unsigned char new_pr[17];    // pre-agreement not yet approved
    char tech_new[2];
    char send_preag_new[2];
    char distribute_new[2];
    char exclusion_new[2];
    int16_t keys_cor_valid_new;
    char start_date_new[9];
    char end_date_new[9];
    unsigned char ext_new[16];
    char deleted[2];
    char del_approved[2];        // "N" active, "D" deletion approved
    char del_date_ext[9];
    char suspended[2];
    char susp_approved[2];
    char susp_date_1[9];
    char susp_date_2[9];
    char flag_ext[2];
    auth_key_slot snd_keys_new[3];
    auth_key_slot rcv_keys_new[3];
    char user_ext[2][9];         // first: the user who last changed a key by hand
    char user_ids[6][9];         // updated, approved, deleted, approved the deletion, suspended, approved the suspension
    unsigned char kma_addr_new[200];
    char fill3;
    unsigned char kma_addr[200];
    char fill4;                  // not stored
    unsigned char error_info[250];
    char fill5;
    char row_stamp[27];          // time stamp of the row's last change, set by the store
};

// One row of the key slot date table.
struct bk_dat_s {
    int16_t pair;
    char own_dest[8];            // no terminator
    char cor_dest[8];
    int16_t snd_status;
    char snd_eff_date[10];       // "YYYY-MM-DD", no terminator
    char snd_end_date[10];
    int16_t rcv_status;
    char rcv_eff_date[10];
    char rcv_end_date[10];
};

// One entry of the key record overview: a pair of destinations and three
// selection dates.
struct bk_autx_s {
    char own_dest[8];
    char cor_dest[8];
    char date1[6];               // YYMMDD
    char date2[6];
    char date3[6];
};

#pragma pack(pop)

static_assert(sizeof(auth_key_slot) == 44);
static_assert(offsetof(auth_key_slot, key_size) == 16 && offsetof(auth_key_slot, eff_date) == 20 &&
              offsetof(auth_key_slot, end_date) == 35 && offsetof(auth_key_slot, status) == 42);
static_assert(sizeof(auth_sxxx) == 1780);
static_assert(offsetof(auth_sxxx, record_check) == 26 && offsetof(auth_sxxx, check_area) == 45);
static_assert(offsetof(auth_sxxx, own_dest) == 50 && offsetof(auth_sxxx, cor_dest) == 59 &&
              offsetof(auth_sxxx, version_flag) == 68);
static_assert(offsetof(auth_sxxx, snd_keys) == 90 && offsetof(auth_sxxx, rcv_keys) == 222);
static_assert(offsetof(auth_sxxx, own_counter) == 354 && offsetof(auth_sxxx, cor_counter_ext) == 366);
static_assert(offsetof(auth_sxxx, trn_ext) == 452 && offsetof(auth_sxxx, disc_curr_date) == 520 &&
              offsetof(auth_sxxx, disc_curr_date_resp) == 527 && offsetof(auth_sxxx, ref_ext) == 536);
static_assert(offsetof(auth_sxxx, num_ext) == 553 && offsetof(auth_sxxx, kma_usr) == 555 &&
              offsetof(auth_sxxx, kma_cor_ext) == 591 && offsetof(auth_sxxx, preag_state) == 603);
static_assert(offsetof(auth_sxxx, val_pr) == 605 && offsetof(auth_sxxx, tech_val) == 622 &&
              offsetof(auth_sxxx, exclusion_val) == 628 && offsetof(auth_sxxx, keys_cor_valid_val) == 630);
static_assert(offsetof(auth_sxxx, start_date_val) == 632 && offsetof(auth_sxxx, end_date_val) == 641 &&
              offsetof(auth_sxxx, ext_val) == 650 && offsetof(auth_sxxx, new_pr) == 666);
static_assert(offsetof(auth_sxxx, tech_new) == 683 && offsetof(auth_sxxx, exclusion_new) == 689 &&
              offsetof(auth_sxxx, keys_cor_valid_new) == 691 && offsetof(auth_sxxx, start_date_new) == 693 &&
              offsetof(auth_sxxx, end_date_new) == 702 && offsetof(auth_sxxx, ext_new) == 711);
static_assert(offsetof(auth_sxxx, deleted) == 727 && offsetof(auth_sxxx, del_approved) == 729 &&
              offsetof(auth_sxxx, del_date_ext) == 731 && offsetof(auth_sxxx, suspended) == 740 &&
              offsetof(auth_sxxx, susp_approved) == 742 && offsetof(auth_sxxx, susp_date_1) == 744 &&
              offsetof(auth_sxxx, susp_date_2) == 753 && offsetof(auth_sxxx, flag_ext) == 762);
static_assert(offsetof(auth_sxxx, snd_keys_new) == 764 && offsetof(auth_sxxx, rcv_keys_new) == 896 &&
              offsetof(auth_sxxx, user_ext) == 1028 && offsetof(auth_sxxx, user_ids) == 1046);
static_assert(offsetof(auth_sxxx, kma_addr_new) == 1100 && offsetof(auth_sxxx, kma_addr) == 1301 &&
              offsetof(auth_sxxx, error_info) == 1502 && offsetof(auth_sxxx, row_stamp) == 1753);
static_assert(sizeof(bk_dat_s) == 62 && offsetof(bk_dat_s, snd_status) == 18 &&
              offsetof(bk_dat_s, snd_eff_date) == 20 && offsetof(bk_dat_s, rcv_status) == 40 &&
              offsetof(bk_dat_s, rcv_end_date) == 52);
static_assert(sizeof(bk_autx_s) == 34 && offsetof(bk_autx_s, date1) == 16 && offsetof(bk_autx_s, date3) == 28);
