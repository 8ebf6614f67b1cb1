// Reading message texts: the category of a message from its network and
// headers, its message type, and the short summary s_messagefields (addresses,
// type, priority, reference and a few business fields of the user format),
// with the checks of logical terminal and receiver addresses.
//
// The texts come from the queues, written by partners and operators: every
// function gives one of its defined results for any bytes at all and reads no
// byte past a text's terminating zero. All are stateless and reentrant.
#pragma once

#include <cstddef>
#include <cstdint>

#include "msgfrmts/ctldata.h"

struct QMGTBUF;

#pragma pack(push, 1)

// The summary of one message. Fields marked "caller" are filled by the caller
// (the print server, the client message API); the others by parse.
struct s_messagefields {
    int32_t network;        // caller: 2 SWIFT, 3 telex, 4 user format; selects what parse does
    int32_t print_count;    // caller
    char queue_name[9];     // caller
    char msg_type[4];       // three characters, "???" when unknown
    char reserved21[1];
    char sender[13];        // 12-character address
    char receiver[13];
    char prim_key[43];      // caller
    char tr_user[9];        // caller
    char queue_time[27];    // caller
    char ack_text[128];     // caller
    char priority[2];       // N, U or S
    char ok_status[9];      // caller
    char reserved266[136];
    char reference[17];     // field :20:, at most 16 characters
    char user_ref[17];      // user format: after ":108:"
    char value_date[9];     // user format: after ":32A:", else after ":30:"
    char amount[16];        // user format: amount of ":32A:"
    char field_01[3];
    char field_33v[12];
    char reserved476[4];
    char field_14[4];
    char field_35b[9];
    char text_format;       // 'F', or 'M' for a user-format text with its basic header
    char field_103[4];
};

#pragma pack(pop)

static_assert(sizeof(s_messagefields) == 498);
static_assert(offsetof(s_messagefields, print_count) == 4);
static_assert(offsetof(s_messagefields, queue_name) == 8);
static_assert(offsetof(s_messagefields, msg_type) == 17);
static_assert(offsetof(s_messagefields, sender) == 22);
static_assert(offsetof(s_messagefields, receiver) == 35);
static_assert(offsetof(s_messagefields, prim_key) == 48);
static_assert(offsetof(s_messagefields, tr_user) == 91);
static_assert(offsetof(s_messagefields, queue_time) == 100);
static_assert(offsetof(s_messagefields, ack_text) == 127);
static_assert(offsetof(s_messagefields, priority) == 255);
static_assert(offsetof(s_messagefields, ok_status) == 257);
static_assert(offsetof(s_messagefields, reference) == 402);
static_assert(offsetof(s_messagefields, user_ref) == 419);
static_assert(offsetof(s_messagefields, value_date) == 436);
static_assert(offsetof(s_messagefields, amount) == 445);
static_assert(offsetof(s_messagefields, field_01) == 461);
static_assert(offsetof(s_messagefields, field_33v) == 464);
static_assert(offsetof(s_messagefields, field_14) == 480);
static_assert(offsetof(s_messagefields, field_35b) == 484);
static_assert(offsetof(s_messagefields, text_format) == 493);
static_assert(offsetof(s_messagefields, field_103) == 494);

// Categories (QrxGetMsgType, MsgType).
enum : uint16_t {
    QRX_MSG_OTHER = 0,          // a network without a category
    QRX_MSG_SWIFT_USER = 1,     // network 1 or 2: "{1:F01" and "{2:I" with a type not beginning "0"
    QRX_MSG_SWIFT_OTHER = 2,    // network 1 or 2: any other text
    QRX_MSG_USER_FORMAT = 3,    // network 4 with "{1:M01"
    QRX_MSG_TELEX_FIN = 4,      // network 3 with "{1:F01"
    QRX_MSG_TELEX = 5,          // network 3: any other text
    QRX_MSG_USER_OTHER = 6,     // network 4: any other text
};

// Results of parse and the address checks.
enum : int32_t {
    QRX_PARSE_OK = 0,
    QRX_PARSE_ADDRESS = 4,      // an address failed its check and became 9 blanks
    QRX_PARSE_MALFORMED = 8,    // the SWIFT headers are malformed
    QRX_ADDRESS_OK = 0,
    QRX_ADDRESS_INVALID = 8,
};

// The category of a text (a null text counts as empty).
uint16_t QrxGetMsgType(uint16_t network, const char* text);
// The same on a queue buffer's netw and text; the text ends at its first zero
// and never beyond the buffer's text field.
uint16_t MsgType(const QMGTBUF* buffer);

// msg_type := the message type of the text ("???" when it cannot be told).
int32_t QrxGetMessageType(const char* text, s_messagefields* fields);

// Fills the summary for fields->network (2, 3 or 4; others leave it at the
// cleared addresses): 0, 4 (an address replaced by blanks) or 8 (malformed
// SWIFT headers). Fields that no step sets keep what they held.
int32_t parse(const char* text, s_messagefields* fields);

// For network 3: sender and receiver from the first 12 characters of
// sender_addr0 and receiver_addr0 of the telex buffer (the message's txt4).
// Other networks: nothing.
void QrxGetTelexSndRcv(const BUFTELEX* buffer, s_messagefields* fields);

// A 12-character logical terminal address: 0 or 8. A valid 9-character BIC gets
// "XXX" appended, so address must have room for 13 bytes.
int32_t add_check(char* address);
// The 8-character institution part of a receiver address: 0 or 8.
int32_t rec_check(const char* address);
