// The control data of a queued message in its two forms: the buffer forms
// that lie in the queue (fixed-width fields padded with 0xFF, the "16" forms:
// BUFTELEX in txt4, BUFSWIFT in txt5) and the record forms programs work on
// (each field a zero-terminated text one byte wider), with the converters, the
// telex header check and the printable telex header.
//
// Every function is stateless and works on the caller's buffers only, so it may
// be called from any thread. Destinations come first.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// The header part (bytes 0 to 699) of a telex buffer: what the header check
// looks at.
struct BUFTXHEADER {
    char testkey_cal[1];
    char testkey_rc[1];
    char testkey_val[16];
    char testkey_comment1[35];
    char testkey_comment2[35];
    char sender_addr0[35];
    char sender_addr1[35];
    char sender_addr2[35];
    char sender_addr3[35];
    char date[8];
    char to_id[11];
    char receiver_addr0[35];
    char receiver_addr1[35];
    char receiver_addr2[35];
    char receiver_addr3[35];
    char line[2];
    char dial_up1[20];
    char answ_back1[20];
    char dial_up2[20];
    char answ_back2[20];
    char type[1];
    char timed_time[4];
    char timed_date[8];
    char ref_text[16];
    char note[64];
    char spare_1[5];   // carried, never tested, printed or mapped
    char spare_2[133];
};

// The 832 bytes of a telex's control data in the first bytes of txt4: the
// header, the information fields (bytes 700 to 830) and a zero byte.
struct BUFTELEX {
    BUFTXHEADER header;
    char ack_type[1];
    char info_type[1];
    char report_seq_no[5];
    char dial_up_no[20];
    char rcv_answ_back[20];
    char trans_start_time[14];
    char trans_duration[6];
    char reason_code[8];
    char box_used[1];
    char line_used[2];
    char box_term_code[1];
    char exceptions[1];
    char poss_dup[1];
    char appl_doc_no[50];
    char terminator;   // 0 after every write
};

// Record form of the telex header: every field its buffer width plus one.
struct TXHEADER {
    char testkey_cal[2];
    char testkey_rc[2];
    char testkey_val[17];
    char testkey_comment1[36];
    char testkey_comment2[36];
    char sender_addr0[36];
    char sender_addr1[36];
    char sender_addr2[36];
    char sender_addr3[36];
    char date[9];
    char to_id[12];
    char receiver_addr0[36];
    char receiver_addr1[36];
    char receiver_addr2[36];
    char receiver_addr3[36];
    char line[3];
    char dial_up1[21];
    char answ_back1[21];
    char dial_up2[21];
    char answ_back2[21];
    char type[2];
    char timed_time[5];
    char timed_date[9];
    char ref_text[17];
    char note[65];
    char spare_1[6];
    char spare_2[134];
};

// Record form of the telex information fields.
struct TXINFO {
    char ack_type[2];
    char info_type[2];
    char report_seq_no[6];
    char dial_up_no[21];
    char rcv_answ_back[21];
    char trans_start_time[15];
    char trans_duration[7];
    char reason_code[9];
    char box_used[2];
    char line_used[3];
    char box_term_code[2];
    char exceptions[2];
    char poss_dup[2];
    char appl_doc_no[51];
};

// Record form of a telex's whole control data.
struct TELEX {
    TXHEADER header;
    TXINFO info;
};

// The 255 bytes of the SWIFT trailer texts in the first bytes of txt5.
struct BUFSWIFT {
    char mac[127];
    char pac[127];
    char terminator;   // 0 after every write
};

// Record form of the trailer texts.
struct SWIFT {
    char mac[128];
    char pac[128];
};

#pragma pack(pop)

static_assert(sizeof(BUFTXHEADER) == 700);
static_assert(offsetof(BUFTXHEADER, testkey_rc) == 1);
static_assert(offsetof(BUFTXHEADER, testkey_val) == 2);
static_assert(offsetof(BUFTXHEADER, testkey_comment1) == 18);
static_assert(offsetof(BUFTXHEADER, testkey_comment2) == 53);
static_assert(offsetof(BUFTXHEADER, sender_addr0) == 88);
static_assert(offsetof(BUFTXHEADER, sender_addr1) == 123);
static_assert(offsetof(BUFTXHEADER, sender_addr2) == 158);
static_assert(offsetof(BUFTXHEADER, sender_addr3) == 193);
static_assert(offsetof(BUFTXHEADER, date) == 228);
static_assert(offsetof(BUFTXHEADER, to_id) == 236);
static_assert(offsetof(BUFTXHEADER, receiver_addr0) == 247);
static_assert(offsetof(BUFTXHEADER, receiver_addr1) == 282);
static_assert(offsetof(BUFTXHEADER, receiver_addr2) == 317);
static_assert(offsetof(BUFTXHEADER, receiver_addr3) == 352);
static_assert(offsetof(BUFTXHEADER, line) == 387);
static_assert(offsetof(BUFTXHEADER, dial_up1) == 389);
static_assert(offsetof(BUFTXHEADER, answ_back1) == 409);
static_assert(offsetof(BUFTXHEADER, dial_up2) == 429);
static_assert(offsetof(BUFTXHEADER, answ_back2) == 449);
static_assert(offsetof(BUFTXHEADER, type) == 469);
static_assert(offsetof(BUFTXHEADER, timed_time) == 470);
static_assert(offsetof(BUFTXHEADER, timed_date) == 474);
static_assert(offsetof(BUFTXHEADER, ref_text) == 482);
static_assert(offsetof(BUFTXHEADER, note) == 498);
static_assert(offsetof(BUFTXHEADER, spare_1) == 562);
static_assert(offsetof(BUFTXHEADER, spare_2) == 567);

static_assert(sizeof(BUFTELEX) == 832);
static_assert(offsetof(BUFTELEX, ack_type) == 700);
static_assert(offsetof(BUFTELEX, info_type) == 701);
static_assert(offsetof(BUFTELEX, report_seq_no) == 702);
static_assert(offsetof(BUFTELEX, dial_up_no) == 707);
static_assert(offsetof(BUFTELEX, rcv_answ_back) == 727);
static_assert(offsetof(BUFTELEX, trans_start_time) == 747);
static_assert(offsetof(BUFTELEX, trans_duration) == 761);
static_assert(offsetof(BUFTELEX, reason_code) == 767);
static_assert(offsetof(BUFTELEX, box_used) == 775);
static_assert(offsetof(BUFTELEX, line_used) == 776);
static_assert(offsetof(BUFTELEX, box_term_code) == 778);
static_assert(offsetof(BUFTELEX, exceptions) == 779);
static_assert(offsetof(BUFTELEX, poss_dup) == 780);
static_assert(offsetof(BUFTELEX, appl_doc_no) == 781);
static_assert(offsetof(BUFTELEX, terminator) == 831);

static_assert(sizeof(TXHEADER) == 727);
static_assert(offsetof(TXHEADER, note) == 522);
static_assert(offsetof(TXHEADER, spare_1) == 587);  // the API's telex header ends here
static_assert(sizeof(TXINFO) == 145);
static_assert(sizeof(TELEX) == 872);
static_assert(offsetof(TELEX, info) == 727);

static_assert(sizeof(BUFSWIFT) == 255);
static_assert(offsetof(BUFSWIFT, pac) == 127);
static_assert(offsetof(BUFSWIFT, terminator) == 254);
static_assert(sizeof(SWIFT) == 256);
static_assert(offsetof(SWIFT, pac) == 128);

// Results.
enum : int32_t {
    QRX_FMT_OK = 0,
    QRX_TXHEADER_INVALID = 40,  // QRXCheckTxHeader16: the error text says which field
};

// Space the callers give the check's text and the printed header.
constexpr size_t QRX_TXCHECK_TEXT_SIZE = 68;
constexpr size_t QRX_TLXPRINT_SIZE = 1261;

// Converters. Writing a field copies the record text up to its zero or the
// field width and pads with 0xFF (a text of the full width leaves no end mark);
// reading copies up to the first 0xFF or the width and zeroes the record field
// through its last byte. A zero byte inside a buffer field ends the text there.
// All return 0.
int32_t QRXReadTelex16(TELEX* record, const BUFTELEX* buffer);
int32_t QRXWriteTelex16(BUFTELEX* buffer, const TELEX* record);
int32_t QRXReadTxHeader16(TXHEADER* record, const BUFTELEX* buffer);
int32_t QRXWriteTxHeader16(BUFTELEX* buffer, const TXHEADER* record);  // also byte 831 := 0
int32_t QRXReadTxInfo16(TXINFO* record, const BUFTELEX* buffer);
int32_t QRXWriteTxInfo16(BUFTELEX* buffer, const TXINFO* record);      // also byte 831 := 0
int32_t QRXReadSwift16(SWIFT* record, const BUFSWIFT* buffer);
int32_t QRXWriteSwift16(BUFSWIFT* buffer, const SWIFT* record);        // also byte 254 := 0
// One trailer text alone; text holds 128 bytes. A write leaves the other area
// as it was and sets byte 254 to 0.
int32_t QRXReadMSGMAC16(char* text, const BUFSWIFT* buffer);
int32_t QRXReadMSGPAC16(char* text, const BUFSWIFT* buffer);
int32_t QRXWriteMSGMAC16(BUFSWIFT* buffer, const char* text);
int32_t QRXWriteMSGPAC16(BUFSWIFT* buffer, const char* text);

// Marks a fresh header: byte 0 := 0xFF, byte 1 := blank, byte 2 := 0; nothing
// else is touched.
int32_t QRXInitTxHeader16(BUFTELEX* buffer);

// Checks the header fields from testkey_cal to note in buffer order: 0 when
// valid, else 40 with "TX_HEADER\r\n..." naming the first failing field in text
// (QRX_TXCHECK_TEXT_SIZE bytes), and a program trace record under "ZUSYS". The
// buffer is only read.
int32_t QRXCheckTxHeader16(const BUFTXHEADER* header, char* text);
inline int32_t QRXCheckTxHeader16(const BUFTELEX* buffer, char* text) {
    return QRXCheckTxHeader16(&buffer->header, text);
}

// The printable telex header and information (29 lines, each ended by CR LF,
// at most 1260 characters) into out (QRX_TLXPRINT_SIZE bytes).
void QRXTlxHeadPrint(const BUFTELEX* buffer, char* out);
