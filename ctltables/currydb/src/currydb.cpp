// The statements of currydb. The stored record is built here from code, name
// and fraction digits alone: the text fields of the installation's currency
// file and its insertion stamp are left zero by the customizer's writes.
#include "currydb/currydb.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "loglibry/loglibry.h"
#include "osfacet/msgcat.h"
#include "rdx/connection.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"

namespace {

const char* const kDatabase = "QRXCNTRL";
const char* const kModule = "currydb";
constexpr long kMaxErrorText = 199;

enum : int { MSG_CONNECT_FAILED = 4001, MSG_ACCESS_FAILED = 4004 };

// The record starts all zero, so every byte not set here, the padding behind the name included, is
// stored as zero. "CHF" is split into "CH" and 'F', with the zero byte of the layout between them.
QRXCURRREC buildRecord(const CURRENCY_S* c) {
    QRXCURRREC r{};
    r.countryCode[0] = c->code[0];
    // The second and third letters are taken only when the letters before them are present, so
    // bytes behind the end of a short code never reach the record: "U" gives 'U' and two zero
    // bytes.
    r.countryCode[1] = c->code[0] ? c->code[1] : '\0';
    r.currencyLetter = c->code[0] && c->code[1] ? c->code[2] : '\0';
    // At most 35 characters are copied, which leaves the last byte of the field as the terminating
    // zero.
    std::size_t n = strnlen(c->name, sizeof r.name - 1);
    std::memcpy(r.name, c->name, n);
    r.fractionDigits = c->fractionDigits;
    return r;
}

// Takes at most three characters and stops at a zero byte, so code need not be terminated after
// the third letter. It must not be null.
std::string code3(const char* code) { return std::string(code, strnlen(code, 3)); }

// The stored record of a fetched row (missing bytes zero).
int32_t readRecord(const rdx::Statement& st, int position, QRXCURRREC* r) {
    *r = QRXCURRREC{};
    std::string bytes;
    int32_t code = st.columnBlob(position, &bytes);
    // A blob shorter than the record leaves the rest at zero, a longer one is cut to 269 bytes; on
    // an error *r stays all zero.
    if (code == RDX_SQL_OK) std::memcpy(r, bytes.data(), bytes.size() < sizeof *r ? bytes.size() : sizeof *r);
    return code;
}

// The length is bounded by the field, so a name that fills all 36 bytes without a zero byte is
// still read correctly. A name of blanks only becomes empty.
std::string trimmedName(const QRXCURRREC& r) {
    std::string name(r.name, strnlen(r.name, sizeof r.name));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

// The message text of number with the code as its insert, into the caller's
// buffer; the built-in text when the catalogue has none.
void errorText(int number, const char* function, int32_t code, char* out, long size) {
    if (!out || size <= 0) return;
    char insert[16];
    std::snprintf(insert, sizeof insert, "%d", code);
    char text[QRX_MSG_BUFFER_SIZE] = "";
    char* catalogue = nullptr;
    // Stays negative when the catalogue can't be opened, so that case and a message without text
    // both end in the built-in text below.
    int got = -1;
    if (QRXOpenMessageCat("msgcatmain", &catalogue) == 0) {
        got = QRXGetMessage(catalogue, text, number, insert);
        QRXCloseMessageCat(&catalogue);
    }
    if (got <= 0) {
        // Both formats take the function name and then the code, so the one snprintf call serves
        // either; any number other than MSG_CONNECT_FAILED gets the access text.
        const char* format = number == MSG_CONNECT_FAILED
                                 ? "%s: Cannot connect to the control database. (RC: %d)"
                                 : "%s: An error occurred while accessing the database. (SQL Error: %d)";
        std::snprintf(text, sizeof text, format, function, code);
    }
    // One byte is kept for the zero: a size of 10 gives at most 9 characters, a size of 300 gives
    // 199.
    long limit = size - 1 < kMaxErrorText ? size - 1 : kMaxErrorText;
    std::size_t n = strnlen(text, static_cast<std::size_t>(limit));
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// A connection of the call's own to the control database. A database that must
// be restarted is restarted through the client (whose restart connects the
// process); that connection is given up again for the call's own.
int32_t ownConnection(rdx::Connection* conn) {
    int32_t code = rdx::Connection::open(kDatabase, conn);
    // Success leaves here as well; only the restart code goes on to the second attempt.
    if (code != RDX_SQL_RESTART_NEEDED) return code;
    code = rdx::restartDatabase(kDatabase);
    if (code != RDX_SQL_OK) return code;
    rdx::disconnect(kDatabase);
    return rdx::Connection::open(kDatabase, conn);
}

// Lets callers pass no buffer, or a size of 0, when they don't want a text.
void clearText(char* out, long size) {
    if (out && size > 0) out[0] = '\0';
}

}  // namespace

int16_t SqlFillCurrency(GkWin listControl) {
    rdx::Statement cursor("SELECT CURRCODE FROM QRXCCURR ORDER BY CURRCODE");
    int32_t code = cursor.open();
    if (code != RDX_SQL_OK) return static_cast<int16_t>(code);
    // The code that ends the loop is the result, so a complete reading returns 100 and not 0.
    while ((code = cursor.fetch()) == RDX_SQL_OK) {
        std::string c;
        if ((code = cursor.columnText(1, &c)) != RDX_SQL_OK) break;
        xvt_list_add(listControl, -1, c.c_str());
    }
    cursor.close();
    return static_cast<int16_t>(code);
}

int16_t SqlFillCurrencyExt(GkWin listControl, GkSList* list) {
    // Comes before the open, so the old entries are gone even when the reading fails.
    xvt_list_clear(listControl);
    rdx::Statement cursor("SELECT CURRCODE, CURRDATA FROM QRXCCURR ORDER BY CURRCODE");
    int32_t code = cursor.open();
    if (code == RDX_SQL_OK) {
        while ((code = cursor.fetch()) == RDX_SQL_OK) {
            std::string c;
            QRXCURRREC r;
            if ((code = cursor.columnText(1, &c)) != RDX_SQL_OK || (code = readRecord(cursor, 2, &r)) != RDX_SQL_OK)
                break;
            // Zeroed memory supplies the terminators: the copies below fill at most 3 of the 4
            // code bytes and 35 of the 36 name bytes.
            auto* cur = static_cast<CURRENCY_S*>(std::calloc(1, sizeof(CURRENCY_S)));
            if (cur) {
                std::strncpy(cur->code, c.c_str(), sizeof cur->code - 1);
                std::string name = trimmedName(r);
                std::memcpy(cur->name, name.data(), name.size() < sizeof cur->name ? name.size() : sizeof cur->name - 1);
                cur->fractionDigits = r.fractionDigits;
                cur->state = CURRYDB_STATE_READ;
            }
            // The list element carries the structure's address as a long, so whoever owns the list
            // must free each one before destroying it. Without memory for cur the add is skipped,
            // and the free below does nothing on null.
            if (!cur || !xvt_slist_add_at_elt(list, nullptr, c.c_str(), reinterpret_cast<long>(cur))) {
                std::free(cur);
                QRXProgTrace("     ", 1, kModule, "SqlFillCurrencyExt", "", 12, 0, __FILE__, __LINE__,
                             "Cannot allocate memory");
                // Replaces the SQL code as the result; the currencies added before this one stay
                // in the list.
                code = 12;
                break;
            }
        }
        cursor.close();
    }
    // Reached on every path, so a partly filled list is shown too.
    xvt_list_add(listControl, -1, list);
    return static_cast<int16_t>(code);
}

// Only name and digits are written, and only after a successful read; code and state keep the
// caller's values. Trailing blanks of the name are kept here, unlike in SqlFillCurrencyExt.
int16_t SqlReadCurrencyInfo(CURRENCY_S* currency) {
    rdx::Statement st("SELECT CURRDATA FROM QRXCCURR WHERE CURRCODE = ?");
    int32_t code = st.bindChar(1, code3(currency->code), 3).selectRow();
    if (code != RDX_SQL_OK) return static_cast<int16_t>(code);
    QRXCURRREC r;
    if ((code = readRecord(st, 1, &r)) != RDX_SQL_OK) return static_cast<int16_t>(code);
    // Clearing all 36 bytes first terminates the name, since at most 35 are copied over it.
    std::memset(currency->name, 0, sizeof currency->name);
    std::memcpy(currency->name, r.name, strnlen(r.name, sizeof currency->name - 1));
    currency->fractionDigits = r.fractionDigits;
    return RDX_SQL_OK;
}

int16_t SqlAddCurrency(const CURRENCY_S* currency) {
    QRXCURRREC r = buildRecord(currency);
    rdx::Statement st("INSERT INTO QRXCCURR (CURRCODE, CURRDATA) VALUES (?, ?)");
    return static_cast<int16_t>(st.bindChar(1, code3(currency->code), 3).bindBlob(2, &r, sizeof r).execute());
}

// Replaces the whole record, not single fields: an installed row loses its texts and insertion
// stamp with the first update. The markers are in the opposite order to the insert, record first
// and code second.
int16_t SqlUpdateCurrency(const CURRENCY_S* currency) {
    QRXCURRREC r = buildRecord(currency);
    rdx::Statement st("UPDATE QRXCCURR SET CURRDATA = ? WHERE CURRCODE = ?");
    return static_cast<int16_t>(st.bindBlob(1, &r, sizeof r).bindChar(2, code3(currency->code), 3).execute());
}

int16_t SqlDeleteCurrency(const char* code) {
    rdx::Statement st("DELETE FROM QRXCCURR WHERE CURRCODE = ?");
    return static_cast<int16_t>(st.bindChar(1, code3(code), 3).execute());
}

// The last parameters are not named errorText because that would hide the function of that name,
// which is called in the body.
int QRXCheckCurrency(const char* code, int* found, long* fractionDigits, char* errorTextOut, long size) {
    clearText(errorTextOut, size);
    rdx::Connection conn;
    int32_t rc = ownConnection(&conn);
    if (rc != RDX_SQL_OK) {
        errorText(MSG_CONNECT_FAILED, "QRXCheckCurrency", rc, errorTextOut, size);
        return 0;
    }
    rdx::Statement st(conn, "SELECT CURRDATA FROM QRXCCURR WHERE CURRCODE = ?");
    // A null code is looked up as an empty one instead of being dereferenced.
    rc = st.bindChar(1, code3(code ? code : ""), 3).selectRow();
    QRXCURRREC r{};
    if (rc == RDX_SQL_OK) rc = readRecord(st, 1, &r);
    // The record is already in r, so the connection can be closed before the result is judged, and
    // no return below has to do it.
    conn.close();
    if (rc == RDX_SQL_OK) {
        *found = 1;
        *fractionDigits = r.fractionDigits >= '0' && r.fractionDigits <= '9' ? r.fractionDigits - '0' : 0;
        return 1;
    }
    *found = 0;
    // An unknown code is a valid answer and not a failure: the result is 1, the text stays empty
    // and *fractionDigits is left as it was.
    if (rc == RDX_SQL_NOT_FOUND) return 1;
    errorText(MSG_ACCESS_FAILED, "QRXCheckCurrency", rc, errorTextOut, size);
    return 0;
}

int QRXGetNrOfCurrencies(long* count, char* errorTextOut, long size) {
    clearText(errorTextOut, size);
    *count = 0;
    rdx::Connection conn;
    int32_t rc = ownConnection(&conn);
    if (rc != RDX_SQL_OK) {
        errorText(MSG_CONNECT_FAILED, "QRXGetNrOfCurrencies", rc, errorTextOut, size);
        return 0;
    }
    rdx::Statement st(conn, "SELECT COUNT(*) FROM QRXCCURR");
    rc = st.selectRow();
    // Read as 64 bits and narrowed to long only after success; on an error *count keeps the 0 set
    // at entry.
    int64_t n = 0;
    if (rc == RDX_SQL_OK) rc = st.column(1, &n);
    conn.close();
    if (rc != RDX_SQL_OK) {
        errorText(MSG_ACCESS_FAILED, "QRXGetNrOfCurrencies", rc, errorTextOut, size);
        return 0;
    }
    *count = static_cast<long>(n);
    return 1;
}

int QRXGetCurrenciesData(char* codes, long* count, char* errorTextOut, long size) {
    clearText(errorTextOut, size);
    // *count is both input and output. It is overwritten only at the end, so after a failed
    // connect or open it still holds the number wanted.
    long wanted = *count;
    rdx::Connection conn;
    int32_t rc = ownConnection(&conn);
    if (rc != RDX_SQL_OK) {
        errorText(MSG_CONNECT_FAILED, "QRXGetCurrenciesData", rc, errorTextOut, size);
        return 0;
    }
    rdx::Statement cursor(conn, "SELECT CURRCODE FROM QRXCCURR ORDER BY CURRCODE");
    rc = cursor.open();
    if (rc != RDX_SQL_OK) {
        errorText(MSG_ACCESS_FAILED, "QRXGetCurrenciesData", rc, errorTextOut, size);
        conn.close();
        return 0;
    }
    long delivered = 0;
    // The count is tested before the fetch, so no row is read beyond the number wanted, and a
    // wanted number of 0 or less delivers nothing.
    while (delivered < wanted && cursor.fetch() == RDX_SQL_OK) {
        std::string c;
        if (cursor.columnChar(1, 3, &c) != RDX_SQL_OK) break;
        // Codes lie back to back: the second one starts at offset 3, giving "EURUSD".
        std::memcpy(codes + 3 * delivered, c.data(), 3);
        ++delivered;
    }
    cursor.close();
    conn.close();
    // The zero comes behind the last code, so codes needs 3 * wanted + 1 bytes: 31 for ten
    // currencies.
    if (delivered > 0) codes[3 * delivered] = '\0';
    *count = delivered;
    return 1;
}
