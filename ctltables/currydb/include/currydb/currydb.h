// The currency table QRXCCURR of the control database QRXCNTRL: one row per
// three-letter code with its stored record (currydb/currrec.h). The Sql
// functions run on the caller's current connection and in its unit of work,
// never commit, and return the SQL code (0, 100 no row or end of the rows,
// negative an error). The QRX functions open a connection of their own for the
// call and give a ready error text.
#pragma once

#include <cstdint>

#include "currydb/currrec.h"
#include "guikit/guikit.h"

// A currency as the customizer holds it.
struct CURRENCY_S {
    char code[4];         // three letters, zero-terminated
    char name[36];        // zero-terminated
    char fractionDigits;  // the digit character of the stored record
    int32_t state;        // list state: CURRYDB_STATE_READ when read by SqlFillCurrencyExt
};

constexpr int32_t CURRYDB_STATE_READ = 5;

extern "C" {

// Appends every code to the list control (in code order); the code that ended
// the reading (100 when all were read) or that of a failed open.
int16_t SqlFillCurrency(GkWin listControl);
// Clears the list control, adds one element per currency to list (string the
// code, data a new CURRENCY_S with the name's trailing blanks removed), then
// appends list to the control, also after a failed open. The ending code, or 12
// without memory.
int16_t SqlFillCurrencyExt(GkWin listControl, GkSList* list);
// Name and fraction digits of currency->code when found: 0, 100 or the error.
int16_t SqlReadCurrencyInfo(CURRENCY_S* currency);
// Stores code, name and fraction digits as a new record / over the code's record.
int16_t SqlAddCurrency(const CURRENCY_S* currency);
int16_t SqlUpdateCurrency(const CURRENCY_S* currency);
int16_t SqlDeleteCurrency(const char* code);

// With their own connection. errorText (size bytes) gets an empty text at
// entry; on a failure the message text, cut to size - 1 (at most 199)
// characters. Result 1 (TRUE) or 0 (FALSE).
// found = 1 and the fraction digits when the code has a row, else found = 0;
// FALSE when the connect (found not set), the read or its open failed.
int QRXCheckCurrency(const char* code, int* found, long* fractionDigits, char* errorText, long size);
// count = the number of currencies (0 on an error).
int QRXGetNrOfCurrencies(long* count, char* errorText, long size);
// Up to *count codes, three characters each without separators and
// zero-terminated after the last, into codes (untouched when none is
// delivered); *count = the number delivered. A read error ends the list.
int QRXGetCurrenciesData(char* codes, long* count, char* errorText, long size);

}  // extern "C"
