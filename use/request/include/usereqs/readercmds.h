// The commands of the secure card reader. Each one puts its two-character code
// and its parameters into the request area, sends them as one record frame
// (cardframe.h), reads the reply, copies the reply's leading bytes into the
// caller's reply record and tries once more when the reply was damaged or
// carried no status. get_error turns the status of any reply into a catalogue
// message and a result. The caller opens the reader (init_cr) before the
// first command and closes it (close_cr) after the last; one command runs at a
// time in a process.
//
// Every command ends with port (the COM port index given to init_cr), spare
// (passed to the card reader layer, which ignores it) and message (the
// caller's text buffer of CR_ERROR_TEXT_SIZE bytes, which receives the text of
// a failure). The result is 0, 32 after two replies with a wrong LRC, 12 for a
// reply that cannot be parsed, or the code of the card reader layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "usetabls/zovrecs.h"

// The head that every reply shares, on which get_error and the retry rely.
#pragma pack(push, 1)
struct resp_head_s {
    char ident[6];       // identification of the reply, quoted in the messages
    char fill[2];
    char status_class;   // "0" done or warning, "1" to "3" errors, zero: no status
    char status_detail;
    char detail[3];      // quoted by some messages
};

// The card number as the reader gives it in the replies that carry one: the
// three groups of the 19-character form and the check digit, without blanks.
struct reader_card_number_s {
    char group1[6];
    char group2[5];
    char group3[4];  // its first two digits are the set number
    char check;
};
static_assert(sizeof(reader_card_number_s) == 16);

// "11": the card in the reader. All fields are characters.
struct resp11_s {
    resp_head_s head;
    char fill1[3];
    char card_type;  // '0' USOF, '1' USER, '2' UKMO
    reader_card_number_s number;
    char fill2;
    char pin_usage[3];
    char pin_time[4];
    char sk_number[4];
    char pin_control;  // '1' single bearer, anything else dual bearer
    char lt_count[2];  // the number of LT codes the card holds, two digits
    char pin_updates[2];
    char parm_updates;
    char pin_entries[3];
    char sk_available[4];
    char fill3[4];
};
static_assert(sizeof(resp11_s) == 62);
static_assert(offsetof(resp11_s, card_type) == 16);
static_assert(offsetof(resp11_s, number) == 17);
static_assert(offsetof(resp11_s, number.group2) == 23);
static_assert(offsetof(resp11_s, number.group3) == 28);
static_assert(offsetof(resp11_s, number.check) == 32);
static_assert(offsetof(resp11_s, pin_usage) == 34);
static_assert(offsetof(resp11_s, pin_time) == 37);
static_assert(offsetof(resp11_s, sk_number) == 41);
static_assert(offsetof(resp11_s, pin_control) == 45);
static_assert(offsetof(resp11_s, lt_count) == 46);
static_assert(offsetof(resp11_s, pin_updates) == 48);
static_assert(offsetof(resp11_s, parm_updates) == 50);
static_assert(offsetof(resp11_s, pin_entries) == 51);
static_assert(offsetof(resp11_s, sk_available) == 54);

// "30": the USOF card whose key the reader loaded.
struct resp30_s {
    resp_head_s head;
    char fill1[3];
    reader_card_number_s usof;
};
static_assert(sizeof(resp30_s) == 32);
static_assert(offsetof(resp30_s, usof) == 16);

#define USEREQS_REPLY(code, size)          \
    struct resp##code##_s {                \
        resp_head_s head;                  \
        char data[(size) - 13];            \
    };                                     \
    static_assert(sizeof(resp##code##_s) == (size))

USEREQS_REPLY(00, 66);
USEREQS_REPLY(10, 25);
USEREQS_REPLY(12, 112);
USEREQS_REPLY(13, 40);
USEREQS_REPLY(15, 19);
USEREQS_REPLY(20, 71);
USEREQS_REPLY(22, 32);
USEREQS_REPLY(31, 16);
USEREQS_REPLY(32, 32);
USEREQS_REPLY(33, 32);
USEREQS_REPLY(34, 32);
USEREQS_REPLY(35, 32);
USEREQS_REPLY(36, 32);
USEREQS_REPLY(37, 32);
USEREQS_REPLY(50, 413);
USEREQS_REPLY(70, 413);
USEREQS_REPLY(51, 36);
USEREQS_REPLY(71, 36);
USEREQS_REPLY(52, 304);
USEREQS_REPLY(53, 880);
USEREQS_REPLY(54, 80);
USEREQS_REPLY(55, 32);
USEREQS_REPLY(56, 336);
USEREQS_REPLY(72, 336);
USEREQS_REPLY(57, 32);
USEREQS_REPLY(58, 32);
USEREQS_REPLY(59, 16);
USEREQS_REPLY(60, 36);
#undef USEREQS_REPLY
#pragma pack(pop)

// "00": the test text (a string of at most 50 characters; a longer one is
// cut to 50), blank-padded to 50.
int16_t gen_int_tst(const char* text, resp00_s* reply, uint16_t port, uint16_t spare, char* message);
// "10", "11", "15": reader and chip card information.
int16_t req_rdr_inf(resp10_s* reply, uint16_t port, uint16_t spare, char* message);
int16_t req_icc_inf(resp11_s* reply, uint16_t port, uint16_t spare, char* message);
int16_t req_rdr_inf2(resp15_s* reply, uint16_t port, uint16_t spare, char* message);
// "12": selector character.
int16_t retrieve_lt(char selector, resp12_s* reply, uint16_t port, uint16_t spare, char* message);
// "13": 9 characters of the name, 7 blanks.
int16_t retrieve_white(const char* name, resp13_s* reply, uint16_t port, uint16_t spare, char* message);
// "20": 9 characters of the LT name and 7 blanks, kind, number, 4 characters of value.
int16_t gen_key(const char* lt, char kind, char number, const char* value, resp20_s* reply, uint16_t port,
                uint16_t spare, char* message);
// "22": selector character.
int16_t upd_icc_kernel(resp22_s* reply, char selector, uint16_t port, uint16_t spare, char* message);
// "30" to "37": the security officer key, LT rights, white list, PIN.
int16_t load_usof_key(resp30_s* reply, uint16_t port, uint16_t spare, char* message);
int16_t erase_usof_key(resp31_s* reply, uint16_t port, uint16_t spare, char* message);
int16_t def_lt_rights(resp32_s* reply, const char* lt, const char* rights, uint16_t port, uint16_t spare,
                      char* message);
int16_t icc_white_list(resp33_s* reply, const char* state, uint16_t port, uint16_t spare, char* message);
int16_t upd_pin_parm(resp34_s* reply, const char* first, const char* second, const char* third, uint16_t port,
                     uint16_t spare, char* message);
int16_t unblock_icc(resp35_s* reply, uint16_t port, uint16_t spare, char* message);
int16_t change_pin_ctl(resp36_s* reply, uint16_t port, uint16_t spare, char* message);
int16_t change_icc_pin(resp37_s* reply, uint16_t port, uint16_t spare, char* message);
// "50", "70": 381 bytes of certificate request data; unused is not looked at.
int16_t rfc_template(resp50_s* reply, const char* data, int32_t unused, uint16_t port, uint16_t spare,
                     char* message);
int16_t rfc_template2(resp70_s* reply, const char* data, uint16_t port, uint16_t spare, char* message);
// "51", "71": 665 bytes of certificate response data.
int16_t ver_rtc_resp(resp51_s* reply, const char* data, uint16_t port, uint16_t spare, char* message);
int16_t ver_rtc_resp_long(resp71_s* reply, const char* data, uint16_t port, uint16_t spare, char* message);
// "52", "55": 16 characters of certificate identification.
int16_t retrieve_cv(const char* certificateId, resp52_s* reply, uint16_t port, uint16_t spare, char* message);
int16_t del_cv(const char* certificateId, resp55_s* reply, uint16_t port, uint16_t spare, char* message);
// "53": the correspondent's certificate (288), 8 characters of the
// correspondent and 8 blanks, type, the local date and time, certificate
// identification (16), counter (14).
int16_t bk_gen(const char* certificate, const char* correspondent, char type, const char* certificateId,
               const char* counter, resp53_s* reply, uint16_t port, uint16_t spare, char* message);
// "54": as "53" with the two 256-byte blocks of the received key before the
// certificate identification.
int16_t bke_receipt(const char* certificate, const char* correspondent, char type, const char* certificateId,
                    const char* counter, const char* block1, const char* block2, resp54_s* reply, uint16_t port,
                    uint16_t spare, char* message);
// "56", "72": the certificate identifications of the reader (of the 3-character
// class for "72", which is remembered for message 9056).
int16_t retrieve_cv_id(resp56_s* reply, uint16_t port, uint16_t spare, char* message);
int16_t retrieve_cv_id2(resp72_s* reply, const char* certificateClass, uint16_t port, uint16_t spare,
                        char* message);
// "57" to "60": the secure transmission key and RSA key generation; "59"
// takes 8 characters of value.
int16_t stk_gen(resp57_s* reply, uint16_t port, uint16_t spare, char* message);
int16_t stk_inst(resp58_s* reply, uint16_t port, uint16_t spare, char* message);
int16_t stk_act(const char* value, resp59_s* reply, uint16_t port, uint16_t spare, char* message);
int16_t rsa_key_gen(resp60_s* reply, uint16_t port, uint16_t spare, char* message);

// The 19-character form "NNNNNN NNNNN NNNN C" of a card number of a reply; a
// group ends early at a zero byte.
std::string reader_card_number(const reader_card_number_s& number);

// The status of a reply as a catalogue message in message (CR_ERROR_TEXT_SIZE
// bytes) and as a diagnosis record of "USEREQS": 0 done (message untouched
// when there is no message), 4 warning, 8 error. spare is not used.
int16_t get_error(const resp00_s* reply, uint16_t spare, char* message);

// init_cr for the reader of a card reader row, its host name given a
// terminator: 0, or init_cr's code with its text in message. close_cr
// follows, also after a failed open.
short init_cr_row(const rdr_tab1_s& row, char* message);
