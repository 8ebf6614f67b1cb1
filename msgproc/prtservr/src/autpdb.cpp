// The statements of the print server on the control database: the automatic-
// print alarms of QRXOADT ("QRXP" and four digits) joined with their queues
// in QRXOQEDT. Every value is bound; the name prefix is a range.
#include <cstring>
#include <string>

#include "autpserver.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"

namespace {

constexpr char kFrom[] =
    " FROM QRXOADT A JOIN QRXOQEDT Q ON Q.ALARMNAME = A.ALARMNAME WHERE A.ALARMNAME >= ? AND A.ALARMNAME < ?";

void bindPrefix(rdx::Statement& s) {
    s.bindVarchar(1, "QRXP");
    s.bindVarchar(2, "QRXP~");
}

rdx::Statement& queueCursor() {
    static rdx::Statement s(std::string("SELECT Q.QUEUENAME, A.EVENTNAME, A.PRGFIELD") + kFrom +
                            " ORDER BY A.ALARMNAME, Q.QUEUENAME");
    return s;
}

int32_t textInto(const rdx::Statement& s, int position, char* field, size_t width) {
    std::string value;
    int16_t indicator = 0;
    int32_t rc = s.columnText(position, &value, &indicator);
    if (rc != 0) return rc;
    const size_t n = value.size() < width ? value.size() : width;
    std::memcpy(field, value.data(), n);
    field[n] = '\0';
    return 0;
}

}  // namespace

int32_t autp_sql_get_queue_count(int16_t* count) {
    static rdx::Statement s(std::string("SELECT COUNT(*)") + kFrom);
    bindPrefix(s);
    int32_t rc = s.selectRow();
    if (rc != 0) return rc;
    int32_t n = 0;
    rc = s.column(1, &n);
    *count = static_cast<int16_t>(n > 32767 ? 32767 : n);
    return rc;
}

int32_t autp_sql_open_queues() {
    rdx::Statement& s = queueCursor();
    bindPrefix(s);
    return s.open();
}

int32_t autp_sql_fetch_queue(char* queue, char* printer, char* flag) {
    rdx::Statement& s = queueCursor();
    int32_t rc = s.fetch();
    if (rc != 0) return rc;
    if ((rc = textInto(s, 1, queue, 8)) != 0) return rc;
    if ((rc = textInto(s, 2, printer, 64)) != 0) return rc;
    return textInto(s, 3, flag, 12);
}

int32_t autp_sql_close_queues() { return queueCursor().close(); }
