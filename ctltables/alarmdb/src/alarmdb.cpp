// The statements of alarmdb. Alarm and queue names are CHAR columns (bound
// blank-padded, compared as the database compares them); the other texts are
// VARCHAR. The name forms of print and host link alarms are selected as ranges
// of the key, never by a pattern.
#include "alarmdb/alarmdb.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "daemnapi/daemnapi.h"
#include "loglibry/loglibry.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"

namespace {

// Passed to QRXProgTrace as the module of each trace record.
const char* const kModule = "qrxczia";
const char* const kAlarmAlias = "ALARM_SEMA";
// The daemon's create flag of a name query.
constexpr unsigned short kCreateFlag = 4;
// The width to which alarm and queue names are bound as CHAR keys. tooLong compares against it
// before a delete or a queue-event statement runs.
constexpr std::size_t kMaxName = 8;

// This prefix and the next are used as range bounds in bindPrefix. kLinkPrefix also builds the
// names that SqlGetZlinkAlarmNext expects, so both uses must agree.
const char* const kPrintPrefix = "QRXP";
const char* const kLinkPrefix = "OZWS";

// The attribute lets the compiler check the arguments against the format: parameter 5 is the
// format, and the variable arguments start at 6.
void traceText(const char* function, int rc, int reason, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void traceText(const char* function, int rc, int reason, int line, const char* format, ...) {
    // vsnprintf cuts a longer message to 511 characters and still terminates it.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    QRXProgTrace("     ", 1, kModule, function, "", rc, reason, __FILE__, line, text);
}

// The definition's fields are fixed arrays, so the read stops at the first zero or at the field's
// width, whichever comes first. A receiver with all 18 characters set gives 18 characters instead
// of running into programSwitch.
std::string field(const char* text, std::size_t width) { return std::string(text, strnlen(text, width)); }

// CHAR columns come back blank-padded: "ALARM1  " becomes "ALARM1". Without a blank, find gives
// npos and substr returns the whole string, as for the full-width "QRXP0001".
std::string upToBlank(const std::string& s) { return s.substr(0, s.find(' ')); }

// Cuts the value to size - 1 characters and fills the rest with zeros, so the result is always
// terminated. The size must be at least 1, since size - 1 would wrap for 0.
void copyField(char* out, std::size_t size, const std::string& value) {
    std::size_t n = value.size() < size - 1 ? value.size() : size - 1;
    std::memcpy(out, value.data(), n);
    std::memset(out + n, 0, size - n);
}

// The code is passed through a chain of calls: once one column fails, the later ones are not read
// and the first error stays in *code. Callers can therefore read all columns of a row and test the
// code once. A null column, shown by a negative indicator, gives an empty string and no error.
std::string columnString(const rdx::Statement& st, int position, int32_t* code) {
    std::string value;
    int16_t indicator = 0;
    if (*code == RDX_SQL_OK) *code = st.columnText(position, &value, &indicator);
    if (indicator < 0) value.clear();
    return value;
}

// The bounds of a name form: names from prefix up to prefix followed by "~".
void bindPrefix(rdx::Statement& st, int position, const char* prefix) {
    // Fills two consecutive markers, position and position + 1, for "ALARMNAME >= ? AND ALARMNAME
    // < ?". In ASCII "~" sorts after digits and letters, so with "OZWS" the name "OZWS0001" lies
    // inside the range, while "OZWT0001" lies above "OZWS~" and "OZWA0001" below "OZWS".
    st.bindVarchar(position, prefix).bindVarchar(position + 1, std::string(prefix) + "~");
}

// Adds an element with a new record; false when memory runs out (traced).
template <typename Record>
bool addElement(GkSList* list, const std::string& text, Record* record, const char* function) {
    // The element's data is a long, so the record's address is stored as a number; FnFreeSlistADT
    // casts it back to free it. Once the add succeeds the list holds the record. A null record
    // skips the add and takes the same failure path.
    if (record && xvt_slist_add_at_elt(list, nullptr, text.c_str(), reinterpret_cast<long>(record))) return true;
    std::free(record);
    traceText(function, 12, 0, __LINE__, "Cannot allocate memory");
    return false;
}

// Shared body of SqlReadADT and SqlReadPrtADT. Elements are added to whatever the list already
// holds, and those added before an error stay there, so the caller has to free the records after a
// failed read too.
int32_t readAlarms(GkSList* list, const char* function, bool printOnly) {
    std::string sql = "SELECT ALARMNAME, PRGFIELD, EVENTNAME FROM QRXOADT";
    if (printOnly) sql += " WHERE ALARMNAME >= ? AND ALARMNAME < ?";
    rdx::Statement cursor(sql + " ORDER BY ALARMNAME");
    if (printOnly) bindPrefix(cursor, 1, kPrintPrefix);
    int32_t code = cursor.open();
    if (code != RDX_SQL_OK) return code;
    // The loop's normal end is a fetch that returns 100, and that code is handed to the caller
    // unchanged.
    while ((code = cursor.fetch()) == RDX_SQL_OK) {
        std::string name = columnString(cursor, 1, &code);
        std::string program = columnString(cursor, 2, &code);
        std::string event = columnString(cursor, 3, &code);
        if (code != RDX_SQL_OK) break;
        // calloc leaves programValue 0 and the texts empty, so only fields with a value need
        // setting. It must stay a C allocation because the records are released with std::free.
        auto* record = static_cast<ADTELEMENT*>(std::calloc(1, sizeof(ADTELEMENT)));
        if (record) {
            copyField(record->eventName, sizeof record->eventName, event);
            record->state = ALARMDB_STATE_READ;
            // In the full list "1234" gives 1234 and "myprog" leaves 0. The empty test comes first
            // so that program[0] is read only when there is a character.
            if (printOnly || (!program.empty() && (program[0] == '0' || program[0] == '1')))
                record->programValue = static_cast<int16_t>(std::atoi(program.c_str()));
        }
        // Reached with a null record as well; addElement traces that case, so one check covers
        // both allocations.
        if (!addElement(list, upToBlank(name), record, function)) {
            code = 12;
            break;
        }
    }
    cursor.close();
    return code;
}

// Built like readAlarms, over the queue events. The queue name is a second sort key, so several
// queues of one alarm come in a fixed order, each as its own element with the same string.
int32_t readQueueEvents(GkSList* list, const char* function, bool printOnly) {
    std::string sql = "SELECT ALARMNAME, QUEUENAME FROM QRXOQEDT";
    if (printOnly) sql += " WHERE ALARMNAME >= ? AND ALARMNAME < ?";
    rdx::Statement cursor(sql + " ORDER BY ALARMNAME, QUEUENAME");
    if (printOnly) bindPrefix(cursor, 1, kPrintPrefix);
    int32_t code = cursor.open();
    if (code != RDX_SQL_OK) return code;
    while ((code = cursor.fetch()) == RDX_SQL_OK) {
        std::string name = columnString(cursor, 1, &code);
        std::string queue = columnString(cursor, 2, &code);
        if (code != RDX_SQL_OK) break;
        auto* record = static_cast<QEDTELEMENT*>(std::calloc(1, sizeof(QEDTELEMENT)));
        if (record) {
            copyField(record->queueName, sizeof record->queueName, upToBlank(queue));
            record->state = ALARMDB_STATE_READ;
        }
        if (!addElement(list, upToBlank(name), record, function)) {
            code = 12;
            break;
        }
    }
    cursor.close();
    return code;
}

// Binds the eleven columns after the name, from position first on.
void bindDefinition(rdx::Statement& st, int first, const adt* d) {
    // The order of these binds must match the column order in both SqlWriteADT and SqlUpdateADT.
    // The insert passes first = 2 because the name is marker 1; the update passes 1, which leaves
    // marker 12 for the name in its WHERE clause. A zero flag is bound as an empty text of width
    // 1.
    st.bindInt16(first, d->enabled)
        .bindInt16(first + 1, d->secondSwitch)
        .bindVarchar(first + 2, field(d->receiver, sizeof d->receiver))
        .bindInt16(first + 3, d->programSwitch)
        .bindVarchar(first + 4, field(d->programField, sizeof d->programField))
        .bindVarchar(first + 5, field(d->programDir, sizeof d->programDir))
        .bindChar(first + 6, d->flag ? std::string(1, d->flag) : std::string(), 1)
        .bindVarchar(first + 7, field(d->eventName, sizeof d->eventName))
        .bindVarchar(first + 8, field(d->furtherText, sizeof d->furtherText))
        .bindVarchar(first + 9, field(d->furtherShortText, sizeof d->furtherShortText))
        .bindVarchar(first + 10, field(d->furtherLongText, sizeof d->furtherLongText));
}

// The daemon creates (or keeps) the alarm's event semaphore.
int32_t registerAlarm(const adt* d, const char* function) {
    // Receives the object name from the daemon API; only the return code is used here.
    char objectName[QRXD_RETURN_STRING_SIZE] = {};
    std::string name = field(d->alarmName, sizeof d->alarmName);
    unsigned short rc = QRXDGetName(kAlarmAlias, objectName, kCreateFlag, name.c_str());
    if (rc != 0) {
        // The trace carries 8 and the API's reason, while the caller gets the API's own result.
        traceText(function, 8, qrxdapi_reason, __LINE__, "QRXDGetName (ALARM_ALIAS, szFile, QRXD_CMDFLAG_CREATE, %s",
                  name.c_str());
        return rc;
    }
    return 0;
}

// A null name counts as too long, so the callers return 8 before a null pointer reaches bindChar.
// Exactly 8 characters pass.
bool tooLong(const char* name, const char* what, const char* function) {
    if (name && std::strlen(name) <= kMaxName) return false;
    traceText(function, 8, 0, __LINE__, "Input %s = %s too long", what, name ? name : "(null)");
    return true;
}

}  // namespace

int32_t SqlReadADT(GkSList* list) { return readAlarms(list, "SqlReadADT", false); }
int32_t SqlReadPrtADT(GkSList* list) { return readAlarms(list, "SqlReadPrtADT", true); }
int32_t SqlReadQEDT(GkSList* list) { return readQueueEvents(list, "SqlReadQEDT", false); }
int32_t SqlReadPrtQEDT(GkSList* list) { return readQueueEvents(list, "SqlReadPrtQEDT", true); }

int32_t SqlWriteADT(const adt* d) {
    rdx::Statement insert(
        "INSERT INTO QRXOADT (ALARMNAME, ENABLED, SWITCH2, RECEIVER, PRGSWITCH, PRGFIELD, PRGDIR, FLAG, EVENTNAME, "
        "TEXT64, TEXT8, TEXT32) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bindChar(1, field(d->alarmName, sizeof d->alarmName), 8);
    bindDefinition(insert, 2, d);
    int32_t code = insert.execute();
    // Any code but 0 returns before the daemon is asked, so a semaphore is registered only for a
    // row that was written.
    if (code != RDX_SQL_OK) return code;
    return registerAlarm(d, "SqlWriteADT");
}

int32_t SqlUpdateADT(const adt* d) {
    rdx::Statement update(
        "UPDATE QRXOADT SET ENABLED = ?, SWITCH2 = ?, RECEIVER = ?, PRGSWITCH = ?, PRGFIELD = ?, PRGDIR = ?, "
        "FLAG = ?, EVENTNAME = ?, TEXT64 = ?, TEXT8 = ?, TEXT32 = ? WHERE ALARMNAME = ?");
    bindDefinition(update, 1, d);
    update.bindChar(12, field(d->alarmName, sizeof d->alarmName), 8);
    int32_t code = update.execute();
    // An update that matches no row gives 100 and ends here, without a registration.
    if (code != RDX_SQL_OK) return code;
    return registerAlarm(d, "SqlUpdateADT");
}

int32_t SqlDeleteADT(const char* alarmName) {
    if (tooLong(alarmName, "pszAlarm", "SqlDeleteADT")) return 8;
    return rdx::Statement("DELETE FROM QRXOADT WHERE ALARMNAME = ?").bindChar(1, alarmName, 8).execute();
}

int32_t SqlWriteQEDT(const char* alarmName, const char* queueName) {
    // The alarm name is checked first; if it fails, the queue name is not looked at and just one
    // trace is written.
    if (tooLong(alarmName, "pszAlarm", "SqlWriteQEDT") || tooLong(queueName, "pszQueue", "SqlWriteQEDT")) return 8;
    return rdx::Statement("INSERT INTO QRXOQEDT (ALARMNAME, QUEUENAME) VALUES (?, ?)")
        .bindChar(1, alarmName, 8)
        .bindChar(2, queueName, 8)
        .execute();
}

int32_t SqlDeleteQEDT(const char* alarmName, const char* queueName) {
    if (tooLong(alarmName, "pszAlarm", "SqlDeleteQEDT") || tooLong(queueName, "pszQueue", "SqlDeleteQEDT")) return 8;
    return rdx::Statement("DELETE FROM QRXOQEDT WHERE ALARMNAME = ? AND QUEUENAME = ?")
        .bindChar(1, alarmName, 8)
        .bindChar(2, queueName, 8)
        .execute();
}

int32_t SqlGetZlinkAlarmCount(int16_t* count) {
    rdx::Statement st("SELECT COUNT(*) FROM QRXOADT WHERE ALARMNAME >= ? AND ALARMNAME < ?");
    bindPrefix(st, 1, kLinkPrefix);
    int32_t code = st.selectRow();
    int16_t n = 0;
    if (code == RDX_SQL_OK) code = st.column(1, &n);
    // *count is set only on success; after an error the caller's value is unchanged.
    if (code == RDX_SQL_OK) *count = n;
    return code;
}

// Walks the names in ascending order and counts along, comparing each with the name its position
// should have. With 0001, 0002 and 0004, the third row is compared with "OZWS0003", differs, and 3
// is the answer. The zero-padded digits make name order equal number order.
int32_t SqlGetZlinkAlarmNext(int16_t* number) {
    *number = 0;
    rdx::Statement cursor("SELECT ALARMNAME FROM QRXOADT WHERE ALARMNAME >= ? AND ALARMNAME < ? ORDER BY ALARMNAME");
    bindPrefix(cursor, 1, kLinkPrefix);
    int32_t code = cursor.open();
    if (code != RDX_SQL_OK) return code;
    bool any = false;
    while ((code = cursor.fetch()) == RDX_SQL_OK) {
        std::string name = columnString(cursor, 1, &code);
        if (code != RDX_SQL_OK) break;
        any = true;
        ++*number;
        char expected[16];
        std::snprintf(expected, sizeof expected, "%s%4.4d", kLinkPrefix, *number);
        // Leaves the loop with code 0 from the last fetch, which tells a gap apart from the end of
        // the rows below.
        if (upToBlank(name) != expected) break;  // this number is free
    }
    cursor.close();
    if (code == RDX_SQL_NOT_FOUND) {
        // Every number up to the last one is taken (or there is none).
        *number = any ? static_cast<int16_t>(*number + 1) : 1;
        return RDX_SQL_OK;
    }
    return code;  // 0 when a gap was found
}

// The elements keep their old addresses after this, so call it once per filled list and then
// destroy the list.
int32_t FnFreeSlistADT(GkSList* list) {
    int n = xvt_slist_count(list);
    for (int i = 0; i < n; ++i) {
        long data = 0;
        if (xvt_slist_get_elt(list, i, &data)) std::free(reinterpret_cast<void*>(data));
    }
    return 0;
}

// std::free needs no record type, so the same loop serves both kinds of list.
int32_t FnFreeSlistQEDT(GkSList* list) { return FnFreeSlistADT(list); }
