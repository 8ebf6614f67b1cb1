// The stored currency record: the data column of a row of the currency table
// QRXCCURR, 269 bytes, texts zero-terminated or zero-padded. Every program that
// reads or writes currency rows uses this one layout.
#pragma once

#include <cstddef>

constexpr std::size_t QRX_CURR_RECORD_SIZE = 269;

#pragma pack(push, 1)
struct QRXCURRREC {
    char zero0[7];
    // Insertion date: century digit ("0" 1900-1999, "1" from 2000), YY, zero, MM,
    // zero, DD, zero. Written only by the installation's currency load (UTC).
    char insertDate[10];
    char insertTime[9];  // hh, zero, mm, zero, ss, zero
    char zero26[62];
    char countryCode[2];  // first two letters of the code
    char zero90;
    char currencyLetter;  // third letter of the code
    char name[36];        // at most 35 characters and a zero byte
    char text1[10];       // the texts come only from the installation's currency file
    char zero138;
    char fractionDigits;  // "0" to "6"
    char oneChar;
    char text2[10];
    char zero151;
    char text3[35];
    char zero187[82];
};
#pragma pack(pop)

static_assert(sizeof(QRXCURRREC) == QRX_CURR_RECORD_SIZE);
static_assert(offsetof(QRXCURRREC, insertDate) == 7);
static_assert(offsetof(QRXCURRREC, insertTime) == 17);
static_assert(offsetof(QRXCURRREC, countryCode) == 88);
static_assert(offsetof(QRXCURRREC, currencyLetter) == 91);
static_assert(offsetof(QRXCURRREC, name) == 92);
static_assert(offsetof(QRXCURRREC, text1) == 128);
static_assert(offsetof(QRXCURRREC, fractionDigits) == 139);
static_assert(offsetof(QRXCURRREC, oneChar) == 140);
static_assert(offsetof(QRXCURRREC, text2) == 141);
static_assert(offsetof(QRXCURRREC, text3) == 152);
static_assert(offsetof(QRXCURRREC, zero187) == 187);
