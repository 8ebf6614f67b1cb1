// The scans of an incoming MT 960 or MT 966 text: for the list its message
// type after "{2:", its receiver after "RCV/" and its originator after the
// "ORG/" that follows; for the details the rows of field 79 (the
// correspondent's pre-agreement) and the discontinued keys of field 91G. The
// text comes from the network, so every search stays within the text length
// given and never reads past it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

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

// The rows of field 79 of an MT 960 as the details list shows them: each
// line of the field (split at a carriage return, the character after it
// dropped), at most 70 characters a row, from the ":79:" that starts a line up
// to the line end before "-}", at most 1750 characters; a last line of
// ":91A:" or ":91a:" is left out. Without such a field the one row
// "*** No pre-agreement found in the MT960 message ***".
std::vector<std::string> in_msg_preag_rows(const char* text, size_t length);

// The discontinued keys of field 91G of an MT 966: empty reason and the rows
// ("*** All keys ***", or up to 6 key identifications of 16 characters), or
// the reason it is malformed ("No 91G", "No IDD", "No IDA", "More than 6 IDD").
struct InMsgKeys {
    std::string reason;
    std::vector<std::string> rows;
};
InMsgKeys in_msg_disc_keys(const char* text, size_t length);
