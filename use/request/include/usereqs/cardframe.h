// The record frame of the secure card reader: one request or reply record as
// it travels inside the character strings of the card reader layer (readrapi),
// ending with ETX. A record is a header byte, one to three length bytes, the
// data and an LRC, written as upper-case hexadecimal characters except the data
// of a binary record, which goes as it is. The reader commands (readercmds.h)
// are the users of the send and receive calls.
#pragma once

#include <cstdint>

#include "usetabls/hexconv.h"

enum : unsigned char {
    CARD_HDR_TEXT = 0x60,     // data as hexadecimal characters
    CARD_HDR_BINARY = 0x68,   // data as raw bytes
    CARD_HDR_CONTROL = 0xE0,  // one data byte
    CARD_HDR_RAW_BIT = 0x08,  // on receipt: raw data
    CARD_NAK = 0x05,
};

enum : int16_t {
    CARD_RC_OK = 0,
    CARD_RC_UNPARSEABLE = 12,
    CARD_RC_LRC = 32,
};

// The room of the reply area and of the serial buffer: the card reader layer
// reads at most this many characters of one record.
constexpr int CARD_AREA_SIZE = 3000;

// The frame record. It lives in this process only (the data pointer never
// crosses to another one).
struct card_rec_s {
    unsigned char header;
    unsigned char length_bytes[3];
    int16_t length_count;       // 1, 2 or 3 length bytes in use
    unsigned char* data;        // request data when sending, decoded data after receipt
    unsigned char lrc;
    int16_t data_length;
    int16_t serial_length;      // characters of the serial form, ETX included
    uint16_t control;           // non-zero: build a control record
    uint16_t raw;               // non-zero (control zero): build a binary record
};

// The LRC of the record: exclusive or of the header, the used length bytes and
// the data_length data bytes. 0.
int16_t calc_lrc(card_rec_s* card);

// The serial form of the record into buffer (CARD_AREA_SIZE characters):
// header, length, data, LRC, ETX; sets the length bytes, the LRC and the
// serial length. 0; 12 with nothing written (serial length 0) for a record
// whose serial form would not fit the buffer or whose data length is negative.
int16_t build_card_rec(char* buffer, card_rec_s* card);

// Parses the serial_length characters of a received record in buffer into the
// frame record; the data of a text record is decoded in place. 0, or 12 when
// the record cannot be parsed: a character that is not hexadecimal where one
// must be, more than three length bytes, or data, LRC and ETX that would lie
// beyond the characters received or exceed CARD_AREA_SIZE bytes.
int16_t set_struc_rec(char* buffer, card_rec_s* card);

// build_card_rec, then write_cr of the serial form: what write_cr returns (12
// when the record could not be built).
int16_t send_to_rdr(char* buffer, card_rec_s* card, uint16_t port, uint16_t spare, char* message);

// read_cr of one record into buffer (CARD_AREA_SIZE characters), parse it, check
// its LRC and copy its data into target (CARD_AREA_SIZE bytes). 0; 32 on an LRC
// mismatch and 12 for a record that cannot be parsed, both with target
// unchanged; or the non-zero result of read_cr.
int16_t receive_from_rdr(char* buffer, card_rec_s* card, uint16_t readCount, unsigned char* target, uint16_t port,
                         uint16_t spare, char* message);

// Sends the NAK control record ("E00105E4" and ETX) and restores the frame
// record's data pointer and control flag. No reply is read. 0.
int16_t send_nak(char* buffer, card_rec_s* card, uint16_t port, uint16_t spare, char* message);
