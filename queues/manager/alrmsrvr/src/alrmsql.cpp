// The alarm command server's statements on the alarm definitions (QRXOADT)
// and their queue events (QRXOQEDT) of the control database. Alarm and queue
// names are CHAR(8) columns; a name that cannot fit one matches no row. The
// rows of the QUEUE_PUT cursor are read to the end and the cursor closed
// before any program runs, because every program start writes the table.
#include <cstring>

#include "alrmintern.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "sqlconct/sqlconct.h"

namespace alrm {

namespace {

constexpr size_t kNameWidth = 8;

std::string upToBlank(const std::string& s) { return s.substr(0, s.find(' ')); }

// A text column: NULL gives an empty text.
std::string text(const rdx::Statement& st, int position, int32_t* code) {
    std::string value;
    int16_t indicator = 0;
    if (*code == RDX_SQL_OK) *code = st.columnText(position, &value, &indicator);
    if (indicator < 0) value.clear();
    return value;
}

// Columns 2 to 10 of a definition from column first on.
void readColumns(const rdx::Statement& st, int first, Definition* d, int32_t* code) {
    d->program = upToBlank(text(st, first, code));
    d->directory = upToBlank(text(st, first + 1, code));
    d->receiver = upToBlank(text(st, first + 2, code));
    int16_t start = 0, indicator = 0;
    if (*code == RDX_SQL_OK) *code = st.column(first + 3, &start, &indicator);
    d->start = indicator < 0 ? 0 : start;
    std::string option = text(st, first + 4, code);
    d->option = option.empty() ? ' ' : option[0];
    d->eventSem = text(st, first + 5, code).substr(0, 65);
    d->text1 = upToBlank(text(st, first + 6, code));
    d->text2 = upToBlank(text(st, first + 7, code));
    d->text3 = upToBlank(text(st, first + 8, code));
}

bool fits(const std::string& name) { return !name.empty() && name.size() <= kNameWidth; }

}  // namespace

int32_t readQueueDefinitions(const std::string& queue, std::vector<Definition>* rows, int32_t* failedRow) {
    static rdx::Statement cursor(
        "SELECT a.ALARMNAME, a.PRGFIELD, a.PRGDIR, a.RECEIVER, a.PRGSWITCH, a.FLAG, a.EVENTNAME, a.TEXT64, a.TEXT8, "
        "a.TEXT32 FROM QRXOADT a JOIN QRXOQEDT e ON e.ALARMNAME = a.ALARMNAME "
        "WHERE e.QUEUENAME = ? AND a.ENABLED = 1 ORDER BY a.ALARMNAME");
    rows->clear();
    *failedRow = 0;
    if (!fits(queue)) return RDX_SQL_NOT_FOUND;
    cursor.bindChar(1, queue, kNameWidth);
    int32_t code = cursor.open();
    if (code != RDX_SQL_OK) return code;
    for (;;) {
        code = cursor.fetch();
        if (code != RDX_SQL_OK) break;
        Definition d;
        d.alarm = upToBlank(text(cursor, 1, &code));
        readColumns(cursor, 2, &d, &code);
        if (code != RDX_SQL_OK) break;
        rows->push_back(std::move(d));
    }
    cursor.close();
    if (code == RDX_SQL_NOT_FOUND) return rows->empty() ? RDX_SQL_NOT_FOUND : RDX_SQL_OK;
    *failedRow = static_cast<int32_t>(rows->size()) + 1;
    return code;
}

int32_t readDefinition(const std::string& alarm, Definition* row) {
    static rdx::Statement select(
        "SELECT PRGFIELD, PRGDIR, RECEIVER, PRGSWITCH, FLAG, EVENTNAME, TEXT64, TEXT8, TEXT32 FROM QRXOADT "
        "WHERE ALARMNAME = ?");
    if (!fits(alarm)) return RDX_SQL_NOT_FOUND;
    int32_t code = select.bindChar(1, alarm, kNameWidth).selectRow();
    if (code != RDX_SQL_OK) return code;
    readColumns(select, 1, row, &code);
    return code;
}

int32_t setEnabled(const std::string& alarm, int16_t enabled) {
    static rdx::Statement update("UPDATE QRXOADT SET ENABLED = ? WHERE ALARMNAME = ?");
    if (!fits(alarm)) return RDX_SQL_NOT_FOUND;
    return update.bindInt16(1, enabled).bindChar(2, alarm, kNameWidth).execute();
}

int32_t commit() { return SqlCommitWork() == 0 ? RDX_SQL_OK : rdx::lastSqlca().sqlcode; }

}  // namespace alrm
