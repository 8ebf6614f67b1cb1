// The records of the chip card table library: fixed-layout, byte-packed
// structures owned by the caller (a 16-bit field may start at an odd offset).
// Character fields are zero-terminated texts; their sizes count the terminator,
// unless a field says it has none. The layouts are those the chip card programs
// were built against, pinned by the static_asserts below.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// The SQL communication area that read_set and read_card copy into their
// records: the usual 136-byte layout of the database client, filled from the
// database layer's outcome of the read.
struct icc_sqlca {
    char sqlcaid[8];       // "SQLCA   "
    int32_t sqlcabc;       // 136
    int32_t sqlcode;       // the read's SQL code
    int16_t sqlerrml;      // bytes used in sqlerrmc
    char sqlerrmc[70];     // the layer's detail, not terminated
    char sqlerrp[8];       // product id of the layer
    int32_t sqlerrd[6];    // sqlerrd[2]: rows changed by the last change statement
    char sqlwarn[11];      // blanks: no warnings
    char sqlstate[5];      // the SQLSTATE of the code
};

// A set to order (add_set, add_set2) or to count one more card of
// (update_set_cards).
struct SETRECORD {
    char order_date[9];
    char set_id[3];
    char destination[9];
    char cards_kind0[3];
    char cards_kind2[3];
    char cards_kind1[3];
    int16_t sets_to_order;  // the caller's own
    int16_t order_number;
    int16_t card_kind;      // 0, 1 or 2 (update_set_cards only)
};

struct READSETRECORD {
    char set_id[3];         // in
    char destination[9];    // in
    char status[16];        // out
    char current_mark[3];   // out
    int16_t order_number;   // out
    icc_sqlca sqlca;        // out: the read's outcome
};

struct SETUPDATERECORD {
    char set_id[3];
    char destination[9];
    char status[16];
    char receipt_date[9];
    char activation_date[9];
    char activation_time[7];
    char receipt_value[7];
    char last_change[27];
    char usof_card[20];
    char current_mark[3];
};

struct VIEWCHNGSETRECORD {
    char set_id[3];
    char status[16];
    char destination[9];
    char receipt_value[7];
    char cards_kind1[3];
    char cards_kind0[3];
    char cards_kind2[3];
    int16_t order_number;
    char order_date[9];
    char receipt_date[9];
    char activation_date[9];
    char current_mark[3];
    char last_change[27];   // as read
};

struct ADDCARDRECORD {
    char destination[9];
    char card_number[20];
    char card_kind[5];
};

// A card read from a set, with the values the card reader reports. The
// library takes each information field up to its width (3, 4, 4, 1, 2, 1, 3, 4
// characters in record order), terminated or not.
struct ADDCARDRECORD2 {
    char destination[9];
    char card_number[20];
    char card_kind[5];
    char card_info1[4];
    char card_info2[5];
    char card_info3[5];
    char card_info4[1];     // no terminator
    char card_info6[3];
    char card_info5[1];     // no terminator
    char card_info7[4];
    char card_info8[5];
};

struct READCARDRECORD {
    char card_number[20];   // in
    char destination[9];
    char card_kind[5];
    char card_state[16];
    char holder_name[31];
    char holder_text2[31];
    char card_info1[4];
    char card_info2[5];
    char card_info3[5];
    char card_info4[2];
    char card_info5[2];
    char card_info6[3];
    char card_info7[4];
    char card_info8[5];
    char white_list[3];
    char last_change[27];
    icc_sqlca sqlca;        // the read's outcome
};

struct UPDATECARDRECORD {
    char card_number[20];
    char card_kind[5];
    char card_state[16];
    char holder_name[31];
    char holder_text2[31];
    char card_info1[4];
    char card_info2[5];
    char card_info3[5];
    char card_info4[2];
    char card_info5[2];
    char card_info6[3];
    char card_info7[4];
    char card_info8[5];
    char white_list[3];
    char last_change[27];   // as read
};

// The rights of one card on one LT of its destination. The programs compare
// each right with its value as read to find the rights that changed.
struct LTACCESSRECORD {
    char set_id[3];
    char destination[9];
    char old_card_number[20];  // the number the row is stored under (update_lt_access)
    char card_number[20];
    char lt_letter[2];
    char right1[11];
    char right1_read[11];
    char right2[11];
    char right2_read[11];
};

// The values of a secure card reader row (get_rdr_values): its COM port, its
// line speed, its line settings (data bits, parity, stop bits) and its
// 8-character fifth reference text.
struct RDR_VALUES {
    int16_t count;          // reader rows with the name
    int16_t com_port;
    int16_t line_speed;
    int16_t line_params_length;
    unsigned char line_params[3];  // no terminator
    char rdr_ref_5[9];      // empty when the column is null
};

#pragma pack(pop)

static_assert(sizeof(icc_sqlca) == 136);
static_assert(offsetof(icc_sqlca, sqlcabc) == 8);
static_assert(offsetof(icc_sqlca, sqlcode) == 12);
static_assert(offsetof(icc_sqlca, sqlerrml) == 16);
static_assert(offsetof(icc_sqlca, sqlerrmc) == 18);
static_assert(offsetof(icc_sqlca, sqlerrp) == 88);
static_assert(offsetof(icc_sqlca, sqlerrd) == 96);
static_assert(offsetof(icc_sqlca, sqlwarn) == 120);
static_assert(offsetof(icc_sqlca, sqlstate) == 131);

static_assert(sizeof(SETRECORD) == 36);
static_assert(offsetof(SETRECORD, sets_to_order) == 30);
static_assert(offsetof(SETRECORD, order_number) == 32);
static_assert(offsetof(SETRECORD, card_kind) == 34);

static_assert(sizeof(READSETRECORD) == 169);
static_assert(offsetof(READSETRECORD, order_number) == 31);
static_assert(offsetof(READSETRECORD, sqlca) == 33);

static_assert(sizeof(SETUPDATERECORD) == 110);
static_assert(offsetof(SETUPDATERECORD, last_change) == 60);
static_assert(offsetof(SETUPDATERECORD, usof_card) == 87);
static_assert(offsetof(SETUPDATERECORD, current_mark) == 107);

static_assert(sizeof(VIEWCHNGSETRECORD) == 103);
static_assert(offsetof(VIEWCHNGSETRECORD, order_number) == 44);
static_assert(offsetof(VIEWCHNGSETRECORD, order_date) == 46);
static_assert(offsetof(VIEWCHNGSETRECORD, last_change) == 76);

static_assert(sizeof(ADDCARDRECORD) == 34);
static_assert(offsetof(ADDCARDRECORD, card_kind) == 29);

static_assert(sizeof(ADDCARDRECORD2) == 62);
static_assert(offsetof(ADDCARDRECORD2, card_info4) == 48);
static_assert(offsetof(ADDCARDRECORD2, card_info6) == 49);
static_assert(offsetof(ADDCARDRECORD2, card_info5) == 52);
static_assert(offsetof(ADDCARDRECORD2, card_info8) == 57);

static_assert(sizeof(READCARDRECORD) == 308);
static_assert(offsetof(READCARDRECORD, card_info1) == 112);
static_assert(offsetof(READCARDRECORD, white_list) == 142);
static_assert(offsetof(READCARDRECORD, last_change) == 145);
static_assert(offsetof(READCARDRECORD, sqlca) == 172);

static_assert(sizeof(UPDATECARDRECORD) == 163);
static_assert(offsetof(UPDATECARDRECORD, card_info1) == 103);
static_assert(offsetof(UPDATECARDRECORD, white_list) == 133);
static_assert(offsetof(UPDATECARDRECORD, last_change) == 136);

static_assert(sizeof(LTACCESSRECORD) == 98);
static_assert(offsetof(LTACCESSRECORD, card_number) == 32);
static_assert(offsetof(LTACCESSRECORD, lt_letter) == 52);
static_assert(offsetof(LTACCESSRECORD, right2_read) == 87);

static_assert(sizeof(RDR_VALUES) == 20);
static_assert(offsetof(RDR_VALUES, line_params) == 8);
static_assert(offsetof(RDR_VALUES, rdr_ref_5) == 11);
