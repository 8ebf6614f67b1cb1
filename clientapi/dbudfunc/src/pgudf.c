/* The PostgreSQL form of QRXGetTRN: a C function of the message database
 * (declared by the database layer when it makes that database). Only the
 * first 150 bytes of the text are taken from the stored value.
 *
 * The library is also loaded outside the server (the SQLite form, loaded
 * with every symbol bound at once), so the server's functions are weak
 * references here: the server gives them, any other process leaves them
 * unbound and never calls this form. */
#include "postgres.h"

#include "fmgr.h"
#include "utils/builtins.h"

#include "dbudfunc/dbudfunc.h"

#pragma weak pg_detoast_datum_slice
#pragma weak cstring_to_text

PG_MODULE_MAGIC;

PG_FUNCTION_INFO_V1(QRXGetTRNPg);

Datum QRXGetTRNPg(PG_FUNCTION_ARGS) {
    if (PG_ARGISNULL(0)) PG_RETURN_NULL();
    bytea* head = PG_GETARG_BYTEA_P_SLICE(0, 0, QRX_TRN_SCAN);
    struct QrxTrnText argument;
    const Size size = VARSIZE(head) - VARHDRSZ;
    argument.length = (uint16_t)(size < QRX_TRN_SCAN ? size : QRX_TRN_SCAN);
    memcpy(argument.text, VARDATA(head), argument.length);
    char reference[QRX_TRN_MAX + 1];
    int16_t textNull = 0, referenceNull = -1;
    QRXGetTRN(&argument, reference, &textNull, &referenceNull, NULL, "ZIBOL2.QRXGETTRN", "QRXGETTRN", NULL);
    if (referenceNull < 0) PG_RETURN_NULL();
    PG_RETURN_TEXT_P(cstring_to_text(reference));
}
