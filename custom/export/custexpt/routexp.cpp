// The routing writer: the names table (queues, fields, constants) and the
// routing conditions of the second area, in the layout the routing import reads.
#include <cstring>
#include <string>

#include "ctltabls/ctltabls.h"
#include "ctltabls/rtrtexts.h"
#include "writers.h"

namespace {


// A fixed-width text of a record, up to its first zero byte.
template <size_t N>
std::string text(const char (&field)[N]) {
    // A field filled to its full width has no zero byte; strnlen then stops at N instead of
    // reading on into the next field.
    return std::string(field, strnlen(field, N));
}

// Record numbers start at 1. A failed read is reported here, so the caller just gives up.
bool namesRecord(uint16_t number, BTNameRec* rec) {
    RCODES rc{};
    if (BTAccess(TID_NAMES, rec, BT_KEY_RECNO, &number, &rc) == 0) return true;
    ExportMessage(6415, "\n %s", "Routing", "Names_Table");
    return false;
}

// Each pass reads the names table from the start and picks one kind, which groups the output by
// kind while keeping the table's order within it.
int exportNames(ExportFile& out) {
    printf("\n   ZIBOL Routing names are exported now");
    fflush(stdout);
    out.tableHeader("Names_Table");
    RCODES rc{};
    uint16_t count = 0;
    if (BTTableSize(TID_NAMES, &count, &rc) != 0) {
        ExportMessage(6415, "\n %s", "Routing", "Names_Table");
        return 1;
    }
    // Three passes: queues, fields, constants, each of the records in use.
    for (uint16_t kind : {BT_NAME_QUEUE, BT_NAME_FIELD, BT_NAME_CONSTANT}) {
        for (uint16_t i = 1; i <= count; ++i) {
            BTNameRec rec{};
            if (!namesRecord(i, &rec)) return 1;
            // A record with a state other than 0 is not in use and is passed over, as is one of
            // another kind.
            if (rec.state != 0 || rec.kind != kind) continue;
            if (kind == BT_NAME_QUEUE) {
                out.open("Queue");
                out.keyword("Name", text(rec.name));
                BTProductRec product{};
                // A queue record does not hold its group's name. Its purposeName finds the
                // product, the product's own purposeName finds the purpose table, and the group is
                // read from there.
                if (BTAccess(TID_PRODUCTS, &product, BT_KEY_PURPOSE, text(rec.purposeName).c_str(), &rc) != 0) {
                    ExportMessage(6415, "\n   %s\n", "Routing", "Product Table");
                    return 1;
                }
                BTPurposeRec group{};
                // groupIndex counts from 0 and the records from 1: index 0 is record 1.
                uint16_t record = static_cast<uint16_t>(rec.u.queue.groupIndex + 1);
                if (BTAccessPurpose(text(product.purposeName).c_str(), &group, BT_KEY_RECNO, &record, &rc) != 0) {
                    ExportMessage(6415, "\n   %s\n", "Routing", "Purpose Table");
                    return 1;
                }
                out.keyword("Purpose_Group", text(group.groupName));
            } else if (kind == BT_NAME_FIELD) {
                const auto& f = rec.u.field;
                out.open("Field");
                out.keyword("Name", text(rec.name));
                // Empty tags are left out, while Offset and Length are written even when empty.
                if (f.startTag[0] != '\0') out.keyword("Start_Tag", text(f.startTag));
                if (f.endTag[0] != '\0') out.keyword("End_Tag", text(f.endTag));
                out.keyword("Offset", text(f.offset));
                out.keyword("Length", text(f.length));
                out.keyword("Message_Part", text(f.part));
                // Only the flag value 1 gives "NO" and only 'T' gives "TEXT"; anything else falls
                // to "YES" and "NUMERIC".
                out.keyword("Scan", f.scanFlag == 1 ? "NO" : "YES");
                out.keyword("Datatype", f.dataType == 'T' ? "TEXT" : "NUMERIC");
            } else {
                out.open("Constant");
                out.keyword("Name", text(rec.name));
                out.keyword("Actual_Value", text(rec.u.constant.value));
            }
            out.close();
        }
        if (kind != BT_NAME_CONSTANT) out.put("\n");
    }
    out.close();
    out.put("\n");
    printf("\n   Routing names export finished\n");
    return 0;
}

// The End comment of a source group, with the empty comment line behind it.
void endSource(ExportFile& out, const std::string& source) {
    // After close() the level is that of the queue group itself, so the End text lines up with its
    // name.
    out.close();
    out.put(out.indent() + "End Queue " + source + "\n;\n;");
}

int exportConditions(ExportFile& out) {
    printf("\n   ZIBOL Routing conditions are exported now");
    fflush(stdout);
    out.tableHeader("Routing_Conditions");
    void* address = nullptr;
    RCODES rc{};
    if (BTGetTablePtr(TID_ROUTE, &address, &rc) != 0) {
        ExportMessage(6415, "\n %s", "Routing", "Routing_Conditions");
        return 1;
    }
    const auto* table = static_cast<const BTRouteRec*>(address);
    // Record 0 is no condition: its sourceQueue field holds the number of records as text, for
    // example "12" for the records 1 to 12. The bounds below keep a bad count inside the table.
    long records = atol(text(table[0].sourceQueue).c_str());
    if (records < 0) records = 0;
    if (records > BT_MAX_ROUTE - 1) records = BT_MAX_ROUTE - 1;
    std::string current, previous;
    bool opened = false;
    int target = 1;
    for (long i = 1; i <= records; ++i) {
        const BTRouteRec& r = table[i];
        std::string source = text(r.sourceQueue).substr(0, 8);
        // An empty source or "0" means that the record belongs to the source named before it, so
        // current keeps its value.
        if (!source.empty() && source != "0") current = source;
        // A change of source closes the group before and opens the next one; target numbers start
        // at 1 again in each.
        if (current != previous) {
            if (opened) endSource(out, previous);
            out.open("Messages_from_Queue");
            out.keyword("Source_Queue", current);
            opened = true;
            target = 1;
            previous = current;
        }
        // A record with a default queue yields just that keyword and uses up no target number.
        if (r.defaultQueue[0] != '\0') {
            out.keyword("Default_Queue", text(r.defaultQueue).substr(0, 8));
            out.put("\n;");
            continue;
        }
        char name[32];
        // The number is left-justified in three places: 1 gives "Target_Queue_1  " and 12 gives
        // "Target_Queue_12 ", so the "=" signs line up.
        snprintf(name, sizeof name, "Target_Queue_%-3.d", target++);
        const std::string queue = text(r.targetQueue).substr(0, 8);
        out.open(name);
        out.keyword("Queue_Name", queue);
        for (int k = 1; k <= 4; ++k) {
            const BTRouteCond& c = r.cond[k - 1];
            if (c.name[0] == '\0') continue;
            out.open("Condition" + std::to_string(k));
            out.keyword("Field", text(c.name));
            out.keyword("Operator", rtrOperatorText(c.op));
            out.keyword("Value", text(c.value));
            out.close();
            std::string connector = rtrConnectorText(c.connector);
            // A condition that another one follows gets its connector. A "." or the fourth and
            // last slot ends the chain, and Further_Routing is written in its place: "NO" for
            // "EXIT", otherwise "YES".
            if (connector != "." && k < 4)
                out.keyword("Concatenation", connector);
            else
                out.keyword("Further_Routing", strncmp(r.furtherRouting, "EXIT", 4) == 0 ? "NO" : "YES");
        }
        out.close();
        out.put(out.indent() + "End Target Queue " + queue + "\n;");
    }
    // The loop closes a source when the next one starts, so the last one is closed here; without
    // records there is none to close.
    if (opened) endSource(out, previous);
    out.close();
    out.componentEnd("Routing");
    printf("\n   ZIBOL Routing conditions export finished\n");
    return 0;
}

}  // namespace

int ExportRouting(ExportFile& out) {
    // The names come first in the file because the conditions refer to queues, fields and
    // constants by them.
    if (exportNames(out) != 0) return 1;
    return exportConditions(out);
}
