/* dbudfunc: the external scalar function QRXGetTRN of the message database,
 * which the message list's key search applies to the message text. The
 * database manager loads the library and calls the function for each row it
 * evaluates; small adapters in the library give each backend its own form of
 * the call (an SQLite function registered on each connection of the message
 * database, a PostgreSQL C function in the schema of the message table). */
#ifndef DBUDFUNC_DBUDFUNC_H
#define DBUDFUNC_DBUDFUNC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    /* Only this many characters of the text are searched. */
    QRX_TRN_SCAN = 150,
    /* The longest reference: the scanned characters less CR LF ":20:" and
     * the closing CR LF. The result buffer holds it and its NUL. */
    QRX_TRN_MAX = 142
};

/* The argument as the database manager hands it over: a 16-bit unsigned
 * length, then that many characters, not terminated. */
struct QrxTrnText {
    uint16_t length;
    char text[QRX_TRN_SCAN];
};

/* The transaction reference of a message: the value of its first field 20
 * (CR LF ":20:" up to the next CR LF) within the first 150 characters of the
 * text, a NUL ending the text earlier. *referenceNull is always written: 0
 * with the reference in `reference` (at least QRX_TRN_MAX + 1 bytes), -1 for
 * null (no text, no such field). The other parameters follow the database
 * manager's convention for external functions with SQL-style parameters and
 * are neither read nor written. `text` points at the 16-bit length followed
 * by the characters (a struct QrxTrnText, or any longer such block). */
void QRXGetTRN(const void* text, char* reference, const int16_t* textNull, int16_t* referenceNull,
               char* sqlState, const char* functionName, const char* specificName, char* message);

#ifdef __cplusplus
}
#endif

#endif
