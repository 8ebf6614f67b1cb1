// The base-table writer of the routing import: replaces the names table (with
// the automatic print definitions of its print queues) and the routing table
// of the second area, inside the run's unit of work; it never commits.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "alarmdb/alarmdb.h"
#include "cidread/cidread.h"
#include "importers.h"
#include "osfacet/msgcat.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "routimp.h"

namespace {


// Replaces a base table as a whole: the old content goes first, then the new entries are written.
// WriteBaseTable picks the writer by table number and returns 0 for a number it does not handle.
// Names go record by record through table calls and SQL, while routing records are copied straight
// into the table's memory. A return of 1 can come after part of the work is done, and undoing that
// is left to the caller.
int writeNames(NTABLE_ENTRY** entries, int count) {
    const char* group = "Names_Table";
    RCODES rc{};
    uint16_t size = 0;
    if (BTTableSize(TID_NAMES, &size, &rc) != 0) {
        message(6415, group, "GetTableSize");
        return 1;
    }
    // The print definitions made here before: every "QRXP" and four digits.
    for (const char* table : {"QRXOQEDT", "QRXOADT"}) {
        std::string sql = std::string("DELETE FROM ") + table + " WHERE ALARMNAME LIKE 'QRXP____'";
        int32_t code = rdx::Statement(sql).execute();
        // Finding nothing to delete is normal, for instance when no print queue was defined
        // before.
        if (code != 0 && code != RDX_SQL_NOT_FOUND) {
            message(6422, group, table, "DELETE", static_cast<int>(code));
            return 1;
        }
    }
    // Counts down from the last record, so that no delete can affect the number of a record still
    // to go. An empty table skips the loop.
    for (uint16_t record = size; record >= 1; --record) {
        if (BTDelete(TID_NAMES, BT_KEY_RECNO, &record, &rc) != 0) {
            message(6415, group, "DeleteRecord");
            return 1;
        }
    }
    int printCounter = 0;
    for (int i = 0; i < count; ++i) {
        if (!entries[i]) continue;
        const BTNameRec* rec = entries[i]->record;
        if (BTAddEntry(TID_NAMES, rec, &rc) != 0) {
            message(6415, group, "WriteRecord");
            return 1;
        }
        // Only queues of group 1 in "ZIBOL BASE" get a print definition; other names are finished
        // once their record is added.
        if (!(rec->kind == BT_NAME_QUEUE && strcmp(rec->purposeName, "ZIBOL BASE") == 0 &&
              rec->u.queue.groupIndex == 1))
            continue;
        adt def{};
        // The first name is "QRXP0001". The remainder keeps the number at four digits, so the
        // delete pattern above matches the name in the next run.
        snprintf(def.alarmName, sizeof def.alarmName, "%s%4.4d", "QRXP", ++printCounter % 10000);
        def.enabled = 1;
        def.secondSwitch = 1;
        snprintf(def.programField, sizeof def.programField, "0");  // autostart off
        snprintf(def.eventName, sizeof def.eventName, "QRXFILE");
        int32_t code = SqlWriteADT(&def);
        if (code < 0) {
            message(6422, group, "QRXOADT", "INSERT ", static_cast<int>(code));
            return 1;
        }
        if (code != 0) {
            message(6425, group, " QRXDGetName()", static_cast<int>(code));
            return 1;
        }
        std::string queue(rec->name, strnlen(rec->name, sizeof rec->name));
        code = SqlWriteQEDT(def.alarmName, queue.c_str());
        if (code != 0) {
            message(6422, group, "QRXOQEDT", "INSERT ", static_cast<int>(code));
            return 1;
        }
    }
    ImportTablesWritten("\n   Base table (Names-Table) successfully overwritten  \n");
    return 0;
}

int writeRouting(ROUTE_ENTRY** entries, int count) {
    RCODES rc{};
    void* address = nullptr;
    if (BTGetTablePtr(TID_ROUTE, &address, &rc) != 0) {
        message(6415, "Routing_Conditions", "GetTable");
        return 1;
    }
    auto* table = static_cast<BTRouteRec*>(address);
    // Element 0 is no route: its sourceQueue holds the number of records as text. The extra byte
    // of the copy ends that text even when the field is full.
    char countText[sizeof table[0].sourceQueue + 1] = {};
    memcpy(countText, table[0].sourceQueue, sizeof table[0].sourceQueue);
    // Limits the count read from the table, so that clearing stays within its BT_MAX_ROUTE
    // elements.
    long held = std::min<long>(atol(countText), BT_MAX_ROUTE - 1);
    memset(table, 0, sizeof(BTRouteRec) * static_cast<size_t>(held + 1));
    snprintf(table[0].sourceQueue, sizeof table[0].sourceQueue, "0");
    int written = 0;
    // Stops at the first null entry, where writeNames would skip it, and at the last element of
    // the table.
    for (int i = 0; i < count && entries[i] && written < static_cast<int>(BT_MAX_ROUTE) - 1; ++i)
        memcpy(&table[++written], entries[i]->record, sizeof(BTRouteRec));
    snprintf(table[0].sourceQueue, sizeof table[0].sourceQueue, "%d", written);
    // The header takes over the group of the last record written; with none written it keeps its
    // own zero.
    table[0].group = table[written].group;
    ImportTablesWritten("\n   Base table (Routing-Table) successfully overwritten  \n");
    return 0;
}

}  // namespace

int WriteBaseTable(int table, void** entries, int count) {
    if (table == TID_NAMES) return writeNames(reinterpret_cast<NTABLE_ENTRY**>(entries), count);
    if (table == TID_ROUTE) return writeRouting(reinterpret_cast<ROUTE_ENTRY**>(entries), count);
    return 0;
}
