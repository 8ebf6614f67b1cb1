// The small routines through which key files and key records are read and
// written: six-digit dates (YYMMDD) with the century window 70 (below "700101"
// is 20YY, the rest 19YY), day arithmetic, fixed-width number fields, the
// fixed ASCII/EBCDIC tables of host key files, and the validity rules of
// destination and key management authority (KMA) addresses and of the key
// direction of a pre-agreement. No routine keeps state.
#pragma once

#include <cstdint>

enum : int32_t {
    BK_RC_NOT_DIGIT = 303,       // a character that is no digit of the radix
    BK_RC_OUT_OF_RANGE = 305,    // above the maximum, or beyond 32 bits
    BK_RC_FIELD_TOO_SHORT = 6323,
    BK_RC_NO_CLOCK = 6328,
    BK_RC_DIRECTION_SET = 7,     // the uni-directional key direction was corrected
    BK_RC_SELF_RELATION = 8,     // equal KMAs: the direction became "1"
};

// The local date YYMMDD into date (7 bytes, terminated). 0 or 6328.
int32_t fGetDate(char* date);
// The local date and time YYMMDDHHMM into stamp (11 bytes, terminated). 0 or 6328.
int32_t fGetTimeStamp(char* stamp);
// The local date YYMMDD (7 bytes) and time HHMM (5 bytes), each terminated. 0 or 6328.
int32_t fGetUpdDateTime(char* date, char* time);

// The short date days later (earlier when negative) into out (7 bytes, terminated).
void fAddDate(const char* date, int32_t days, char* out);
// 1 when the short date is a real calendar date (leap years counted), else 0.
int32_t fCheckDate(const char* date);
// -1, 0 or 1 as short date a lies before, on or after b (century window applied).
int32_t fCmpDate(const char* a, const char* b);
// "20" or "19" by the window and the six characters into out (8 bytes, not
// terminated). 1.
int32_t fAddCentury2Date(const char* date, char* out);

// The digits of value in radix (2 to 36, lower-case letters), right-aligned in
// width characters with leading "0", not terminated. 0, or 6323 with the field
// unchanged when the digits do not fit (or the radix is unusable).
int32_t fNumber2String(int32_t value, int32_t radix, int32_t width, char* field);
// The value of the length characters of text in radix (digits 0-9, a-f, A-F).
// 0 with *value set; 303 for a character that is no digit of the radix; 305
// beyond 32 bits or above maximum. *value is written only on success.
int32_t fString2Number(const char* text, int32_t length, int32_t radix, uint32_t maximum, uint32_t* value);
// A field of length blanks becomes length NUL bytes; any other stays.
void fChgBlank2Null(char* field, int32_t length);

// The tables of host key files: printable ASCII as EBCDIC code page 500, except
// '[' AD, ']' BD and '|' 4F (the byte of '!', which reads back as '!').
extern const unsigned char bk_ascii_to_ebcdic[256];
extern const unsigned char bk_ebcdic_to_ascii[256];
// Convert length bytes of buffer in place.
void fAscii2Ebcdic(char* buffer, int32_t length);
void fEbcdic2Ascii(char* buffer, int32_t length);

// A destination address (8 or 11 characters, terminated) upper-cased in place,
// '?' turned into '*'. 1 valid, 0 invalid.
int32_t fCheckDestAddr(char* address);
// As fCheckDestAddr, and no wildcard from the 5th character on. 1 valid, 0 invalid.
int32_t fCheckKMA(char* address);
// '*' in characters 5 to 8 becomes '?' (the form of the network). 8.
int32_t fConvAddrZ2S(char* address);
// An address of the store as the 8 characters of a SWIFT key file: padded
// with blanks, '*' in 5 to 8 as '?' (not terminated).
void fPutFileAddress(char* out, const char* address);
// 0 when test and live addresses of a relationship agree, else conflict 1 to 6.
int32_t fCheckTTDest(const char* ownDest, const char* corrDest, const char* ownKma, const char* corrKma);
// Corrects the key direction character: 0, 7 (uni-directional direction set by
// the order of the KMAs) or 8 (equal KMAs: direction "1").
int32_t fCheckPreag(const char* ownKma, const char* corrKma, char* direction);
