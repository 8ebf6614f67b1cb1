// The statements of usedfdb. Destinations and names are CHAR columns: they are
// bound blank-padded so that equality holds as the database compares them, and
// read back blank-padded. The message header functions trim what they read and
// keep the obsolescence period as three digits in the database.
#include "usedfdb/usedfdb.h"

#include <cstring>
#include <string>

#include "rdx/sqlcode.h"
#include "rdx/statement.h"

namespace {

// Copies value into a field of size bytes (cut to size - 1), zero-terminated.
void setField(char* field, std::size_t size, const std::string& value) {
    // The size counts the terminator and must be at least 1, since size - 1 would wrap on 0. A
    // 9-byte field takes at most 8 characters; the memset below then clears the remaining size - n
    // bytes, at least one, so nothing of an older, longer value stays behind.
    std::size_t n = value.size() < size - 1 ? value.size() : size - 1;
    std::memcpy(field, value.data(), n);
    std::memset(field + n, 0, size - n);
}

// The scan is bounded by the field, so a field filled to its last byte without a terminator is
// read whole and not beyond its end.
std::string text(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

// Works on its own copy and removes blanks only at the end; a text of blanks alone becomes empty.
std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// A character column, "" for NULL; the code of the getter.
int32_t readText(const rdx::Statement& st, int position, std::string* value) {
    // A negative indicator marks NULL. It is looked at only after the getter succeeded, and the
    // value is cleared so that nothing left in the string passes for column content.
    int16_t indicator = 0;
    int32_t code = st.columnText(position, value, &indicator);
    if (code == RDX_SQL_OK && indicator < 0) value->clear();
    return code;
}

int32_t readNumber(const rdx::Statement& st, int position, int16_t* value) {
    // NULL and a stored 0 both reach the caller as 0 and cannot be told apart afterwards.
    int16_t indicator = 0;
    int32_t code = st.column(position, value, &indicator);
    if (code == RDX_SQL_OK && indicator < 0) *value = 0;
    return code;
}

// "7" -> "007", "07" -> "007": the period as the database keeps it.
std::string storedPeriod(const std::string& period) {
    // Trailing blanks go first, so "7 " counts as one digit. An empty period stays empty and three
    // or more characters pass unchanged; whether they are digits is not checked here.
    std::string p = rtrim(period);
    if (p.size() == 1) return "00" + p;
    if (p.size() == 2) return "0" + p;
    return p;
}

// "007" -> "7", "000" -> "".
std::string shownPeriod(const std::string& stored) {
    std::string p = rtrim(stored);
    // For "020" the first other character is at 1, giving "20". Zeros alone or an empty text give
    // npos, which must be caught because substr would throw on it.
    std::size_t first = p.find_first_not_of('0');
    return first == std::string::npos ? std::string() : p.substr(first);
}

// One header row (destination, emitting LT, priority, delivery, period) into h.
int32_t readHeader(const rdx::Statement& st, MSGHEADER* h, bool keepBlankDelivery) {
    // The five values are collected in locals and h is filled only after the last getter
    // succeeded, so a failing column leaves h as it was. The positions 1 to 5 follow the column
    // order of kHeaderColumns; change both together.
    std::string dest, lt, prio, deliv, period;
    int32_t code = readText(st, 1, &dest);
    if (code == RDX_SQL_OK) code = readText(st, 2, &lt);
    if (code == RDX_SQL_OK) code = readText(st, 3, &prio);
    if (code == RDX_SQL_OK) code = readText(st, 4, &deliv);
    if (code == RDX_SQL_OK) code = readText(st, 5, &period);
    if (code != RDX_SQL_OK) return code;
    // The list read passes true and keeps a single blank as the value; the read of one header
    // passes false and gets an empty text. A NULL delivery is empty either way.
    if (!(keepBlankDelivery && deliv == " ")) deliv = rtrim(deliv);
    setField(h->destination, sizeof h->destination, rtrim(dest));
    setField(h->emittingLT, sizeof h->emittingLT, rtrim(lt));
    setField(h->priority, sizeof h->priority, rtrim(prio));
    setField(h->delivMonitoring, sizeof h->delivMonitoring, deliv);
    setField(h->obsolescence, sizeof h->obsolescence, shownPeriod(period));
    return RDX_SQL_OK;
}

// The order here is fixed by the positions in readHeader, and differs from the field order of
// MSGHEADER. Callers append their own clause, which has to begin with a blank.
const char* const kHeaderColumns = "SELECT DEST, EMITLT, PRIORITY, DELIVNOTIF, OBSOLPERIOD FROM TPZDESTTAB1";

}  // namespace

int32_t SqlReadDefinitions(USEDEF* def) {
    rdx::Statement st("SELECT CERTTIMEOUT, BKETIMEOUT, CERTEXPIRY, BKESTART FROM QRXUSEDEF");
    int32_t code = st.selectRow();
    if (code != RDX_SQL_OK) return code;
    // The numbers are gathered in a local record, so an error at the third column, say, does not
    // leave *def half replaced.
    USEDEF read{};
    if ((code = readNumber(st, 1, &read.certTimeout)) != RDX_SQL_OK) return code;
    if ((code = readNumber(st, 2, &read.bkeTimeout)) != RDX_SQL_OK) return code;
    if ((code = readNumber(st, 3, &read.certExpiry)) != RDX_SQL_OK) return code;
    if ((code = readNumber(st, 4, &read.bkeStart)) != RDX_SQL_OK) return code;
    *def = read;
    return RDX_SQL_OK;
}

int32_t SqlUpdateDefinitions(const USEDEF* def) {
    // There is no WHERE clause because the table is meant to hold a single row; every row present
    // would be changed.
    rdx::Statement update("UPDATE QRXUSEDEF SET CERTTIMEOUT = ?, BKETIMEOUT = ?, CERTEXPIRY = ?, BKESTART = ?");
    update.bindInt16(1, def->certTimeout).bindInt16(2, def->bkeTimeout).bindInt16(3, def->certExpiry)
        .bindInt16(4, def->bkeStart);
    int32_t code = update.execute();
    // Success and errors both leave here. Only "not found", meaning the table is empty, goes on to
    // the insert, which is what keeps the table at one row.
    if (code != RDX_SQL_NOT_FOUND) return code;
    rdx::Statement insert("INSERT INTO QRXUSEDEF (CERTTIMEOUT, BKETIMEOUT, CERTEXPIRY, BKESTART) VALUES (?, ?, ?, ?)");
    return insert.bindInt16(1, def->certTimeout)
        .bindInt16(2, def->bkeTimeout)
        .bindInt16(3, def->certExpiry)
        .bindInt16(4, def->bkeStart)
        .execute();
}

int32_t SqlReadDestination(DEST* dest) {
    rdx::Statement st("SELECT KEYCERTCENTER, CARDMGMTCENTER, SUPPORTCENTER FROM QRXUSEDEF");
    int32_t code = st.selectRow();
    if (code != RDX_SQL_OK) return code;
    // All three texts are read before the first field of dest is written, so an error leaves dest
    // untouched.
    std::string a, b, c;
    if ((code = readText(st, 1, &a)) != RDX_SQL_OK) return code;
    if ((code = readText(st, 2, &b)) != RDX_SQL_OK) return code;
    if ((code = readText(st, 3, &c)) != RDX_SQL_OK) return code;
    setField(dest->keyCertCenter, sizeof dest->keyCertCenter, a);
    setField(dest->cardMgmtCenter, sizeof dest->cardMgmtCenter, b);
    setField(dest->supportCenter, sizeof dest->supportCenter, c);
    return RDX_SQL_OK;
}

int32_t SqlUpdateDestination(const DEST* dest) {
    // Both statements below name the three columns in the same order, so one binding serves the
    // update and the insert. A column added to one must be added to the other and here.
    auto bind = [&](rdx::Statement& st) {
        st.bindChar(1, text(dest->keyCertCenter, sizeof dest->keyCertCenter), 12)
            .bindChar(2, text(dest->cardMgmtCenter, sizeof dest->cardMgmtCenter), 12)
            .bindChar(3, text(dest->supportCenter, sizeof dest->supportCenter), 12);
    };
    rdx::Statement update("UPDATE QRXUSEDEF SET KEYCERTCENTER = ?, CARDMGMTCENTER = ?, SUPPORTCENTER = ?");
    bind(update);
    int32_t code = update.execute();
    if (code != RDX_SQL_NOT_FOUND) return code;
    rdx::Statement insert("INSERT INTO QRXUSEDEF (KEYCERTCENTER, CARDMGMTCENTER, SUPPORTCENTER) VALUES (?, ?, ?)");
    bind(insert);
    return insert.execute();
}

int32_t SqlReadWorkstation(WKSTQUEUES* ws) {
    rdx::Statement st("SELECT QRCVMSG, QNAKMSG, QRCVCMD FROM QRXUSEPROCESS WHERE WKSTNAME = ?");
    // The key is padded to the column width, so "WS1" is bound as "WS1" and five blanks.
    st.bindChar(1, text(ws->workstation, sizeof ws->workstation), 8);
    int32_t code = st.selectRow();
    if (code != RDX_SQL_OK) return code;
    std::string a, b, c;
    if ((code = readText(st, 1, &a)) != RDX_SQL_OK) return code;
    if ((code = readText(st, 2, &b)) != RDX_SQL_OK) return code;
    if ((code = readText(st, 3, &c)) != RDX_SQL_OK) return code;
    // Only the queue names are replaced; the workstation stays as the caller wrote it, without
    // padding.
    setField(ws->rcvMsgQueue, sizeof ws->rcvMsgQueue, a);
    setField(ws->nakMsgQueue, sizeof ws->nakMsgQueue, b);
    setField(ws->rcvCmdQueue, sizeof ws->rcvCmdQueue, c);
    return RDX_SQL_OK;
}

int32_t SqlUpdateWorkstation(const WKSTQUEUES* ws) {
    // The texts are taken out once because the two statements bind them at different positions:
    // the name is parameter 4 of the update but parameter 1 of the insert.
    std::string name = text(ws->workstation, sizeof ws->workstation);
    std::string a = text(ws->rcvMsgQueue, sizeof ws->rcvMsgQueue);
    std::string b = text(ws->nakMsgQueue, sizeof ws->nakMsgQueue);
    std::string c = text(ws->rcvCmdQueue, sizeof ws->rcvCmdQueue);
    rdx::Statement update("UPDATE QRXUSEPROCESS SET QRCVMSG = ?, QNAKMSG = ?, QRCVCMD = ? WHERE WKSTNAME = ?");
    int32_t code = update.bindChar(1, a, 8).bindChar(2, b, 8).bindChar(3, c, 8).bindChar(4, name, 8).execute();
    if (code != RDX_SQL_NOT_FOUND) return code;
    rdx::Statement insert("INSERT INTO QRXUSEPROCESS (WKSTNAME, QRCVMSG, QNAKMSG, QRCVCMD) VALUES (?, ?, ?, ?)");
    return insert.bindChar(1, name, 8).bindChar(2, a, 8).bindChar(3, b, 8).bindChar(4, c, 8).execute();
}

int32_t SqlDeleteWorkstation(const WKSTQUEUES* ws) {
    rdx::Statement del("DELETE FROM QRXUSEPROCESS WHERE WKSTNAME = ?");
    return del.bindChar(1, text(ws->workstation, sizeof ws->workstation), 8).execute();
}

int32_t SqlGetDestinationCount(int16_t* count) {
    rdx::Statement st("SELECT COUNT(*) FROM TPZDESTTAB1");
    int32_t code = st.selectRow();
    if (code != RDX_SQL_OK) return code;
    // Read into a local first, so *count keeps its old value when the getter fails.
    int16_t n = 0;
    code = st.column(1, &n);
    if (code == RDX_SQL_OK) *count = n;
    return code;
}

int32_t SqlReadAllMsgHeader(MSGHEADER* headers, int16_t capacity) {
    rdx::Statement cursor(std::string(kHeaderColumns) + " ORDER BY DEST");
    int32_t code = cursor.open();
    if (code != RDX_SQL_OK) return code;
    int16_t done = 0;
    while ((code = cursor.fetch()) == RDX_SQL_OK) {
        // The test comes after the fetch, so a full array alone is not reported as a cut. With
        // capacity 2 and two rows the third fetch ends the loop with 100; with three rows it
        // succeeds, done is 2, and USEDF_MORE_ROWS is returned.
        if (done >= capacity) {
            code = USEDF_MORE_ROWS;
            break;
        }
        // A fresh record per row keeps a failed row out of the array; the rows stored before it
        // remain there.
        MSGHEADER h{};
        if ((code = readHeader(cursor, &h, true)) != RDX_SQL_OK) break;
        headers[done++] = h;
    }
    // Every way out of the loop passes here. The result of the close is not taken, so code still
    // tells why the loop ended.
    cursor.close();
    return code;
}

int32_t SqlReadMsgHeader(MSGHEADER* header) {
    rdx::Statement st(std::string(kHeaderColumns) + " WHERE DEST = ?");
    st.bindChar(1, text(header->destination, sizeof header->destination), 8);
    int32_t code = st.selectRow();
    if (code != RDX_SQL_OK) return code;
    // On success the whole record is replaced, the key included, by its trimmed form; on an error
    // the caller's record keeps its key and contents.
    MSGHEADER h{};
    if ((code = readHeader(st, &h, false)) != RDX_SQL_OK) return code;
    *header = h;
    return RDX_SQL_OK;
}

int32_t SqlUpdateMsgHeader(const MSGHEADER* h) {
    // The key is the last parameter. Unlike the updates of definitions and workstations, this one
    // has no insert to fall back on, so a missing row is left to the caller.
    rdx::Statement st("UPDATE TPZDESTTAB1 SET EMITLT = ?, DELIVNOTIF = ?, PRIORITY = ?, OBSOLPERIOD = ? WHERE DEST = ?");
    return st.bindChar(1, text(h->emittingLT, sizeof h->emittingLT), 12)
        .bindChar(2, text(h->delivMonitoring, sizeof h->delivMonitoring), 1)
        .bindChar(3, text(h->priority, sizeof h->priority), 1)
        .bindChar(4, storedPeriod(text(h->obsolescence, sizeof h->obsolescence)), 3)
        .bindChar(5, text(h->destination, sizeof h->destination), 8)
        .execute();
}

int32_t SqlInsertMsgHeader(const MSGHEADER* h) {
    // Priority is parameter 3 and delivery 4 here, while the update above has delivery at 2 and
    // priority at 3. Both are one character wide, so a mix-up would not show by length.
    rdx::Statement st("INSERT INTO TPZDESTTAB1 (DEST, EMITLT, PRIORITY, DELIVNOTIF, OBSOLPERIOD) VALUES (?, ?, ?, ?, ?)");
    return st.bindChar(1, text(h->destination, sizeof h->destination), 8)
        .bindChar(2, text(h->emittingLT, sizeof h->emittingLT), 12)
        .bindChar(3, text(h->priority, sizeof h->priority), 1)
        .bindChar(4, text(h->delivMonitoring, sizeof h->delivMonitoring), 1)
        .bindChar(5, storedPeriod(text(h->obsolescence, sizeof h->obsolescence)), 3)
        .execute();
}

int32_t SqlDeleteMsgHeader(const MSGHEADER* h) {
    // Only the destination of the record is used; the other fields need not be filled.
    rdx::Statement st("DELETE FROM TPZDESTTAB1 WHERE DEST = ?");
    return st.bindChar(1, text(h->destination, sizeof h->destination), 8).execute();
}
