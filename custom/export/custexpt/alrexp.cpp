// The automatic print writer (the print queues of the names table with the
// printer and autostart of their alarms) and the alarm writer (the alarms users
// defined on queues; the alarms the system names itself are left out, by the
// rule the import refuses them with).
#include <cstdio>
#include <cstring>
#include <string>

#include "ctltabls/ctltabls.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "sqlconct/sqlconct.h"
#include "writers.h"

namespace {

// Takes a copy, so the caller's text keeps its padding; needed because CHAR columns come back
// filled with blanks and are compared with plain texts here.
std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The prefixes of the alarms the system names itself, as the import refuses them from a user.
bool reservedAlarm(const std::string& name) {
    // Only names wholly in upper or wholly in lower case in the first three letters match: "QRX1"
    // and "qrx1" are reserved, "Qrx1" is not. A name shorter than three characters never matches.
    for (const char* p : {"OZW", "QRX", "HJQ", "TPZ", "ozw", "qrx", "hjq", "tpz"})
        if (name.compare(0, 3, p) == 0) return true;
    return false;
}

// The print queue's alarm: printer and autostart text; false when it has none.
bool printAlarm(const std::string& queue, std::string* printer, std::string* autostart) {
    // Goes in two steps: the queue gives the alarm name from QRXOQEDT, and that name gives the
    // printer and autostart from QRXOADT.
    rdx::Statement event("SELECT ALARMNAME FROM QRXOQEDT WHERE QUEUENAME = ? ORDER BY ALARMNAME");
    int32_t code = event.bindChar(1, queue, 8).selectRow();
    std::string alarm;
    if (code == 0) code = event.columnText(1, &alarm);
    if (code != 0) {
        // A queue without an alarm is an ordinary case and passes silently; any other code is
        // reported. Both return false, so the caller skips this queue and carries on with the
        // next.
        if (code != RDX_SQL_NOT_FOUND) ExportMessage(6422, "\n   %s\n", "Alarms", "QRXOQEDT", "SELECT", static_cast<int>(code));
        return false;
    }
    rdx::Statement row("SELECT PRGFIELD, EVENTNAME FROM QRXOADT WHERE ALARMNAME = ?");
    code = row.bindChar(1, alarm, 8).selectRow();
    // The printer is held in EVENTNAME and the autostart text in PRGFIELD, so the outputs are
    // filled in the reverse of the parameter order.
    if (code == 0) code = row.columnText(1, autostart);
    if (code == 0) code = row.columnText(2, printer);
    if (code != 0) {
        if (code != RDX_SQL_NOT_FOUND) ExportMessage(6422, "\n   %s\n", "Automatic Print", "QRXOADT", "SELECT", static_cast<int>(code));
        return false;
    }
    *printer = trimmed(*printer);
    // The autostart text is handed back with its blanks; the caller trims it before comparing.
    return true;
}

}  // namespace

int ExportAutomPrint(ExportFile& out) {
    RCODES rc{};
    uint16_t count = 0;
    if (BTTableSize(TID_NAMES, &count, &rc) != 0) {
        ExportMessage(6415, "\n %s", "Automatic_Print", "Automatic_Print");
        return 1;
    }
    if (count > 0 && SqlConnectToDBs("QRXCNTRL", nullptr) == 0) {
        printf("\n   ZIBOL Automatic Print entries are exported");
        out.tableHeader("Automatic_Print");
        int counter = 1;
        // Record numbers run from 1 to count inclusive, not from 0.
        for (uint16_t i = 1; i <= count; ++i) {
            BTNameRec rec{};
            if (BTAccess(TID_NAMES, &rec, BT_KEY_RECNO, &i, &rc) != 0) {
                ExportMessage(6415, "\n %s", "Routing", "Automatic_Print");
                // Each error return inside the loop has to disconnect first, as the connection was
                // made before the loop.
                SqlDisconnectFromDBs("QRXCNTRL", nullptr);
                return 1;
            }
            // Has to come before the group lookup, which reads u.queue, the part of the record
            // that belongs to queues.
            if (rec.kind != BT_NAME_QUEUE) continue;
            // Bounded by the field size, and the string supplies the terminator that the c_str()
            // calls below rely on.
            std::string purpose(rec.purposeName, strnlen(rec.purposeName, sizeof rec.purposeName));
            BTProductRec product{};
            if (BTAccess(TID_PRODUCTS, &product, BT_KEY_PURPOSE, purpose.c_str(), &rc) != 0) {
                ExportMessage(6415, "\n   %s\n", "Automatic Print", "Product Table");
                SqlDisconnectFromDBs("QRXCNTRL", nullptr);
                return 1;
            }
            BTPurposeRec group{};
            // The group index counts from 0 and the record number from 1, so index 0 reads record
            // 1.
            uint16_t record = static_cast<uint16_t>(rec.u.queue.groupIndex + 1);
            if (BTAccessPurpose(purpose.c_str(), &group, BT_KEY_RECNO, &record, &rc) != 0) {
                ExportMessage(6415, "\n   %s\n", "Automatic Print", "Purpose Table");
                SqlDisconnectFromDBs("QRXCNTRL", nullptr);
                return 1;
            }
            // The comparison covers the whole name and not just a prefix: a group called "Printer"
            // would not pass.
            if (strncmp(group.groupName, "Print", sizeof group.groupName) != 0) continue;
            const std::string queue(rec.name, strnlen(rec.name, sizeof rec.name));
            std::string printer, autostart;
            if (!printAlarm(queue, &printer, &autostart)) continue;
            // The counter moves only for queues that are really written, so the entries are
            // numbered 1, 2, 3 without gaps although others were skipped.
            const std::string name = "Print_Queue_" + std::to_string(counter++);
            out.open(name);
            out.keyword("Name", queue);
            // QRXFILE in place of a printer name stands for printing to a file; the Printer
            // keyword is then left out.
            if (printer == "QRXFILE") {
                out.keyword("Print_to_file", "YES");
            } else {
                out.keyword("Print_to_file", "NO");
                out.keyword("Printer", printer);
            }
            // The alarm record keeps "1" or "0" with the blanks its field has room for.
            autostart = trimmed(autostart);
            // Any other text, an empty one included, writes no Autostart keyword at all.
            if (autostart == "1") out.keyword("Autostart", "YES");
            if (autostart == "0") out.keyword("Autostart", "NO");
            out.close();
            out.endComment(name);
        }
        // Ends the table begun by tableHeader; the close inside the loop ends a single entry.
        out.close();
        SqlDisconnectFromDBs("QRXCNTRL", nullptr);
    }
    out.componentEnd("Automatic Print");
    printf("\n   ZIBOL Automatic Print export finished\n");
    return 0;
}

int ExportAlarms(ExportFile& out) {
    if (SqlConnectToDBs("QRXCNTRL", nullptr) != 0) return 1;
    rdx::Statement st("SELECT COUNT(*) FROM QRXOQEDT");
    // The count decides whether a table is written at all. It includes the reserved alarms, which
    // are dropped only in the loop below.
    int32_t rows = 0;
    int32_t code = st.selectRow();
    if (code == 0) code = st.column(1, &rows);
    if (code != 0) {
        ExportMessage(6422, "\n %s", "Alarms", "QRXOQEDT", "SELECT COUNT", static_cast<int>(code));
        SqlDisconnectFromDBs("QRXCNTRL", nullptr);
        return 1;
    }
    printf("\n   ZIBOL Alarm entries are exported");
    int result = 0;
    if (rows > 0) {
        out.tableHeader("Alarms");
        rdx::Statement cursor("SELECT ALARMNAME, QUEUENAME FROM QRXOQEDT ORDER BY ALARMNAME, QUEUENAME");
        code = cursor.open();
        if (code != 0) {
            ExportMessage(6422, "\n   %s\n", "Alarms", "QRXOQEDT", "OPEN CURSOR", static_cast<int>(code));
            result = 1;
        } else {
            int counter = 1;
            // The code of the last fetch survives the loop and is what separates the end of the
            // rows from an error after the cursor is closed.
            while ((code = cursor.fetch()) == 0) {
                std::string alarm, queue;
                cursor.columnText(1, &alarm);
                cursor.columnText(2, &queue);
                alarm = trimmed(alarm);
                // Tested on the trimmed name and before the counter moves, so reserved alarms
                // leave no gap in the Alarm_ numbers.
                if (reservedAlarm(alarm)) continue;
                const std::string name = "Alarm_" + std::to_string(counter++);
                out.open(name);
                out.keyword("Alarmname", alarm);
                out.keyword("Queue_Name", trimmed(queue));
                out.close();
                out.endComment(name);
            }
            cursor.close();
            // Only "not found" means that all rows were seen. Another code is reported and makes
            // the result 1, yet the component end and the disconnect below still take place.
            if (code != RDX_SQL_NOT_FOUND) {
                ExportMessage(6422, "\n   %s\n", "Alarms", "QRXOQEDT", "FETCH", static_cast<int>(code));
                result = 1;
            } else {
                out.close();
            }
        }
    }
    // Also reached with no rows, in which case the component is ended without a table header
    // before it.
    out.componentEnd("Alarms");
    printf("\n   ZIBOL Alarm export finished\n");
    SqlDisconnectFromDBs("QRXCNTRL", nullptr);
    return result;
}
