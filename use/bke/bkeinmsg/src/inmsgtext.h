// The scan of an incoming MT 960 or MT 966 text for the list: its message type
// after "{2:", its receiver after "RCV/" and its originator after the "ORG/"
// that follows. The text comes from the network, so every search stays within
// the text length given and never reads past it.
#pragma once

#include <cstddef>

enum InMsgScan : int {
    IN_MSG_LISTED = 0,     // type, receiver and originator found
    IN_MSG_NO_BLOCK2 = 1,  // no "{2:" with a type after it: left out
    IN_MSG_OTHER_TYPE = 2, // a type other than 960 and 966: left out, the queue's note
    IN_MSG_NO_RCV = 3,     // no "RCV/": left out with the error box
    IN_MSG_NO_ORG = 4,     // no "ORG/" after "RCV/", or a field that ends the text: left out
};

struct InMsgFields {
    char type[4];
    char receiver[9];
    char originator[9];
};

// Where what (of whatLength characters) first stands in text[0, length), or
// -1.
long in_msg_find(const char* text, size_t length, const char* what, size_t whatLength);

InMsgScan in_msg_scan(const char* text, size_t length, InMsgFields* out);
