// The records of the ZOV table families: one packed, little-endian structure
// per table, owned by the caller and filled in place. A character field holds
// its text with a terminator when there is room, or exactly its width without
// one; a variable field is a 16-bit length followed by its bytes. The offsets
// that other programs read are pinned by the static_asserts below.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// An 8-character entry with its length (the work table).
struct use_wrk_entry_s {
    int16_t length;
    char text[8];
};

// The ZOV work table: the queues of one ZOV process configuration.
struct use_wrk_s {
    use_wrk_entry_s key;         // the configuration's name, also the walk's key
    use_wrk_entry_s queue_rcv_m; // received messages
    use_wrk_entry_s queue_rcv_e; // negatively acknowledged messages
    use_wrk_entry_s unused;      // not filled
    use_wrk_entry_s queue_rcv_c; // received commands
};

// The ZOV definitions.
struct use_tab0_s {
    char dest_ckc[12];
    char dest_cmc[12];
    char dest_sup1[12];
    int16_t cv_max_expiry;
    char unfilled[2];
    int16_t bke_time_out;
    int16_t cv_time_out;
    int16_t bke_start;
};

struct use_var288_s {
    int16_t length;
    char data[288];
};

struct use_var256_s {
    int16_t length;
    char data[256];
};

// The ZOV parameters.
struct use_tab1_s {
    char unused[26];
    unsigned char stk[16];       // the secure transmission key, enciphered
    char stk_kcv[8];
    char param_a[8];
    char param_b[8];
    char blacklist_val_1[4];
    char blacklist_val_2[4];
    char blacklist_date[8];
    use_var288_s param_text;
    use_var256_s autostart_state;
    char param_c[4];
    char param_d[4];
};

// A certificate.
struct cv_tab2_s {
    char row_stamp[26];
    char cv_dest[8];
    char cv_id_1[4];
    char cv_id_2[4];
    char cv_req_ref[6];
    char cv_rdr_no[6];
    char cv_data_8[8];
    int16_t cv_status;
    char cv_status_text[50];
    char cv_date[6];
    char cv_data[288];
};

struct rdr_var8_s {
    int16_t length;
    char data[8];
};

// A secure card reader.
struct rdr_tab1_s {
    char row_stamp[26];
    char rdr_type[3];
    char rdr_no[6];
    rdr_var8_s rdr_var_8;
    char rdr_name[8];
    int16_t com_port;
    int16_t tcp_port;
    char rdr_host[255];
    int16_t line_speed;
    unsigned char line_params[3];  // data bits, parity, stop bits
    char rdr_ref_1[6];
    char rdr_ref_2[6];
    char rdr_ref_3[6];
    char rdr_descr[40];
    char rdr_info_3[3];
    char rdr_info_2[2];
    char rdr_ref_4[6];
    char rdr_ref_5[8];
    char rdr_ref_6[6];
    char rdr_cv_data[646];
};

// A destination of the ZOV functions.
struct dest_tab1_s {
    char row_stamp[26];
    char dest[8];
    char dest_2[8];
    char rdr_nick[8];
    char emitting_lt[12];
    char priority;
    char deliv_notif;
    char obsol_period[3];
    char dest_ext_10[10];
    char dest_ext_3[10];
};

// A user of the ZOV tables.
struct usr_tab1_s {
    char row_stamp[26];
    char usr_id[8];
    char usr_text_1[80];
    char usr_text_2[40];
    char usr_text_3[40];
    char usr_text_4[40];
    char usr_text_5[40];
};

// A logical terminal.
struct lt_tab1_s {
    char row_stamp[26];
    char lt_name[9];
    char lt_rdr_name[8];
    char lt_seq_1[4];
    char lt_seq_2[4];
    int16_t lt_num_1;
    int16_t lt_num_2;
    int16_t lt_num_3;
    char lt_code[2];
    char lt_flag;
    char lt_params[181];
};

// A pregenerated session key.
struct lt_tab2_s {
    char unfilled[26];
    char sk_kind;
    char sk_lt_name[9];
    int16_t sk_num_1;
    int16_t sk_num_2;
    int16_t sk_num_3;
    int16_t sk_seq;
    unsigned char sk_key[16];
    int16_t sk_seq_from;
    int16_t sk_seq_to;
};

#pragma pack(pop)

static_assert(sizeof(use_wrk_s) == 50);
static_assert(offsetof(use_wrk_s, queue_rcv_m) == 10);
static_assert(offsetof(use_wrk_s, queue_rcv_c) == 40);
static_assert(sizeof(use_tab0_s) == 46);
static_assert(offsetof(use_tab0_s, cv_max_expiry) == 36);
static_assert(offsetof(use_tab0_s, bke_time_out) == 40);
static_assert(offsetof(use_tab0_s, bke_start) == 44);
static_assert(sizeof(use_tab1_s) == 638);
static_assert(offsetof(use_tab1_s, stk) == 26);
static_assert(offsetof(use_tab1_s, stk_kcv) == 42);
static_assert(offsetof(use_tab1_s, blacklist_date) == 74);
static_assert(offsetof(use_tab1_s, param_text) == 82);
static_assert(offsetof(use_tab1_s, autostart_state) == 372);
static_assert(offsetof(use_tab1_s, param_c) == 630);
static_assert(sizeof(cv_tab2_s) == 408);
static_assert(offsetof(cv_tab2_s, cv_status) == 62);
static_assert(offsetof(cv_tab2_s, cv_date) == 114);
static_assert(offsetof(cv_tab2_s, cv_data) == 120);
static_assert(sizeof(rdr_tab1_s) == 1046);
static_assert(offsetof(rdr_tab1_s, rdr_var_8) == 35);
static_assert(offsetof(rdr_tab1_s, rdr_name) == 45);
static_assert(offsetof(rdr_tab1_s, rdr_host) == 57);
static_assert(offsetof(rdr_tab1_s, line_speed) == 312);
static_assert(offsetof(rdr_tab1_s, line_params) == 314);
static_assert(offsetof(rdr_tab1_s, rdr_descr) == 335);
static_assert(offsetof(rdr_tab1_s, rdr_ref_6) == 394);
static_assert(offsetof(rdr_tab1_s, rdr_cv_data) == 400);
static_assert(sizeof(dest_tab1_s) == 87);
static_assert(offsetof(dest_tab1_s, emitting_lt) == 50);
static_assert(offsetof(dest_tab1_s, priority) == 62);
static_assert(offsetof(dest_tab1_s, dest_ext_10) == 67);
static_assert(offsetof(dest_tab1_s, dest_ext_3) == 77);
static_assert(sizeof(usr_tab1_s) == 274);
static_assert(offsetof(usr_tab1_s, usr_text_2) == 114);
static_assert(offsetof(usr_tab1_s, usr_text_5) == 234);
static_assert(sizeof(lt_tab1_s) == 241);
static_assert(offsetof(lt_tab1_s, lt_num_1) == 51);
static_assert(offsetof(lt_tab1_s, lt_flag) == 59);
static_assert(offsetof(lt_tab1_s, lt_params) == 60);
static_assert(sizeof(lt_tab2_s) == 64);
static_assert(offsetof(lt_tab2_s, sk_lt_name) == 27);
static_assert(offsetof(lt_tab2_s, sk_seq) == 42);
static_assert(offsetof(lt_tab2_s, sk_key) == 44);
static_assert(offsetof(lt_tab2_s, sk_seq_to) == 62);
