// The message record of the ZOV batch process: the text of the message in
// hand with its length and copies of the message's ack and trace fields,
// filled from the queue buffer after a read and copied back before a route.
#pragma once

#include <cstdint>

struct QMGTBUF;

enum : int {
    USEB_TEXT_SIZE = 11020,  // longest text the handlers work on
    USEB_TRACE_FIELDS = 39,  // truid to trtim
};

struct useb_msg_s {
    int32_t length;                   // bytes of text
    bool whole;                       // false: the queue's text was longer than the record
    char text[USEB_TEXT_SIZE + 1];
    char ack[128];
    char trace[USEB_TRACE_FIELDS];
};

// Fills record from the message that buffer holds: a last byte of zero is
// dropped from the text; a text longer than the record is cut to it (whole
// false), the buffer keeping it whole.
void useb_fill_record(useb_msg_s* record, const QMGTBUF* buffer);
// Copies text, length, ack and the trace fields of record into buffer. A
// record that could not hold the whole text leaves the buffer's text as read.
void useb_copy_record(QMGTBUF* buffer, const useb_msg_s* record);
// The three characters of the message type (the text bytes 33 to 35 counted from
// 0, behind "{2:" and the direction letter), or "" for a text too short to have one.
const char* useb_message_type(const useb_msg_s* record, char type[4]);
