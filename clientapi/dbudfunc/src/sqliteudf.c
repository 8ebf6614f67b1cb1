/* The SQLite form of QRXGetTRN: an extension entry that the database layer
 * calls on each connection of the message database. The argument is built
 * on the stack from the first 150 bytes of the blob or text. */
#include <sqlite3ext.h>
#include <string.h>

#include "dbudfunc/dbudfunc.h"

SQLITE_EXTENSION_INIT1

static void trnFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    (void)argc;
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    struct QrxTrnText argument;
    const void* bytes = sqlite3_value_blob(argv[0]);
    const int size = sqlite3_value_bytes(argv[0]);
    argument.length = (uint16_t)(size < QRX_TRN_SCAN ? size : QRX_TRN_SCAN);
    if (argument.length > 0) memcpy(argument.text, bytes, argument.length);
    char reference[QRX_TRN_MAX + 1];
    int16_t textNull = 0, referenceNull = -1;
    QRXGetTRN(&argument, reference, &textNull, &referenceNull, NULL, "ZIBOL2.QRXGETTRN", "QRXGETTRN", NULL);
    if (referenceNull < 0)
        sqlite3_result_null(context);
    else
        sqlite3_result_text(context, reference, -1, SQLITE_TRANSIENT);
}

int sqlite3_dbudfunc_init(sqlite3* db, char** error, const sqlite3_api_routines* api) {
    (void)error;
    SQLITE_EXTENSION_INIT2(api);
    return sqlite3_create_function_v2(db, "QRXGetTRN", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                      NULL, trnFunction, NULL, NULL, NULL);
}
