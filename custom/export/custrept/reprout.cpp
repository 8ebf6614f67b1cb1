// The routing parameters and the system data box of the customization report,
// read from the second table area.
#include <cstdlib>
#include <cstring>
#include <string>

#include "ctltabls/ctltabls.h"
#include "ctltabls/rtrtexts.h"
#include "report.h"

// The definition gets external linkage only because report.h, included above, declares it extern;
// a const array at namespace scope would otherwise be private to this file and the other users
// would not link. An indentation beyond its 60 blanks would come out as 60.
const char kReportBlanks[] = "                                                            ";

namespace {

const char* const B = kReportBlanks;

// A fixed-width text of a record, up to its first zero byte.
template <size_t N>
std::string text(const char (&field)[N]) {
    // Trailing blanks are kept, unlike in the component sections. A field without a zero byte is
    // taken at its full width N.
    return std::string(field, strnlen(field, N));
}

// The title is printed as it stands, so it must bring its own "!" marks and be 22 characters wide,
// like the borders around it.
void box(FILE* f, const char* title) {
    fprintf(f, "\n%-.28s+--------------------+", B);
    fprintf(f, "\n%-.28s! Routing Parameters !", B);
    fprintf(f, "\n%-.28s%s", B, title);
    fprintf(f, "\n%-.28s+--------------------+", B);
    fprintf(f, "\n\n");
}

// Reads one names record by its number, counted from 1. The error text is written here, so a
// caller only has to return false, which then ends the whole report.
bool readName(FILE* f, uint16_t number, BTNameRec* rec) {
    RCODES rc{};
    if (BTAccess(TID_NAMES, rec, BT_KEY_RECNO, &number, &rc) == 0) return true;
    fprintf(f, "\nERROR: Unable to read names table (reason = %d, record=%d)\n", rc.code, number);
    return false;
}

// The purpose group name of a queue record: its product's purpose table,
// record group index + 1.
bool groupName(FILE* f, uint16_t number, const BTNameRec& rec, std::string* name) {
    // Two lookups are needed: the queue's purpose name finds the product, and the product's
    // purpose name selects the purpose table that holds the group. The number parameter serves
    // only the error texts.
    RCODES rc{};
    BTProductRec product{};
    const std::string purpose = text(rec.purposeName);
    if (BTAccess(TID_PRODUCTS, &product, BT_KEY_PURPOSE, purpose.c_str(), &rc) != 0) {
        fprintf(f, "\nERROR: Unable to read products table (reason = %d, record=%d)\n", rc.code, number);
        return false;
    }
    BTPurposeRec group{};
    // The stored index counts from 0 and records from 1: groupIndex 0 reads record 1, groupIndex 4
    // record 5. The cast is needed because the addition is done in int.
    uint16_t record = static_cast<uint16_t>(rec.u.queue.groupIndex + 1);
    if (BTAccessPurpose(text(product.purposeName).c_str(), &group, BT_KEY_RECNO, &record, &rc) != 0) {
        fprintf(f, "\nERROR: Unable to read products purpose table\n (reason = %d, record=%d, purpose=%d)\n", rc.code,
                number, record);
        return false;
    }
    *name = text(group.groupName);
    return true;
}

// Passes over the whole names table and prints the queue records. The table mixes queues, fields
// and constants, so fields and constants make the same pass, each for its own kind, and the rows
// keep the table's record order.
bool queues(FILE* f, uint16_t count) {
    fprintf(f, "\n");
    box(f, "!      QUEUES        !");
    fprintf(f, "%-.15s+-- Queues --+--------------------------------+\n", B);
    fprintf(f, "%-.15s!  Name      ! Purpose Group                  !\n", B);
    fprintf(f, "%-.15s+------------+--------------------------------+\n", B);
    for (uint16_t i = 1; i <= count; ++i) {
        BTNameRec rec{};
        if (!readName(f, i, &rec)) return false;
        if (rec.kind != BT_NAME_QUEUE) continue;
        // The group is fetched before anything of the row is written, so a failed lookup does not
        // leave half a row in front of its error text.
        std::string group;
        if (!groupName(f, i, rec, &group)) return false;
        fprintf(f, "%-.15s!  %-8s  !", B, text(rec.name).c_str());
        fprintf(f, " %-31s!\n", group.c_str());
    }
    fprintf(f, "%-.15s+------------+--------------------------------+\n", B);
    return true;
}

// Prints one row for each field record, on a new page. Offset and length are held as text in the
// record and are printed without conversion.
bool fields(FILE* f, uint16_t count) {
    fputs(kReportPageBreak, f);
    box(f, "!       FIELDS       !");
    fprintf(f, "%-.2s+- Fields --+-----------------+-----------------+------+------+---------+\n", B);
    fprintf(f, "%-.2s! Name      !  Message Part   !  Scan Patterns  !Offset!Length!  Type   !\n", B);
    fprintf(f, "%-.2s+-----------+-----------------+--------+--------+------+------+---------+\n", B);
    for (uint16_t i = 1; i <= count; ++i) {
        BTNameRec rec{};
        if (!readName(f, i, &rec)) return false;
        if (rec.kind != BT_NAME_FIELD) continue;
        const auto& d = rec.u.field;
        fprintf(f, "%-.2s! %-8s  ! %-15s ", B, text(rec.name).c_str(), text(d.part).c_str());
        // A scanFlag of 1 means the field has no scan patterns, and both columns show "none"
        // whatever the tags hold. Otherwise the start tag is printed as it is, and only an empty
        // end tag becomes "none".
        if (d.scanFlag == 1) {
            fprintf(f, "! none   ! none   ");
        } else {
            fprintf(f, "! %-6s ", text(d.startTag).c_str());
            if (d.endTag[0] == '\0')
                fprintf(f, "! none   ");
            else
                fprintf(f, "!%-6s  ", text(d.endTag).c_str());
        }
        fprintf(f, "! %4s ! %4s !", text(d.offset).c_str(), text(d.length).c_str());
        // Both texts fill the nine places of the type column and hold no conversions, so they can
        // serve directly as formats. Any type but 'T' is shown as numeric.
        fprintf(f, d.dataType == 'T' ? "  text   !\n" : " numeric !\n");
    }
    fprintf(f, "%-.2s+-----------+-----------------+-----------------+------+------+---------+\n", B);
    return true;
}

// The third pass over the names table: prints each constant with its value, both padded to their
// columns but not cut.
bool constants(FILE* f, uint16_t count) {
    fputs(kReportPageBreak, f);
    box(f, "!     CONSTANTS      !");
    fprintf(f, "%-.13s+-Constants-+--------------------------------------+\n", B);
    fprintf(f, "%-.13s! Name      ! Evaluation                           !\n", B);
    fprintf(f, "%-.13s+-----------+--------------------------------------+\n", B);
    for (uint16_t i = 1; i <= count; ++i) {
        BTNameRec rec{};
        if (!readName(f, i, &rec)) return false;
        if (rec.kind != BT_NAME_CONSTANT) continue;
        fprintf(f, "%-.13s! %-8s  ! %-36s !\n", B, text(rec.name).c_str(), text(rec.u.constant.value).c_str());
    }
    fprintf(f, "%-.13s+--------------------------------------------------+\n", B);
    return true;
}

constexpr char kRoutingBorder[] = "+----------+-----------+-------------------------------+------------+--------+\n";

// Prints the routing table, whose records are of two sorts: one names a source queue with its
// default queue, the others hold up to four conditions with a target queue. The conditions are
// printed below the default row that comes before them in the table, so the record order carries
// the meaning.
bool conditions(FILE* f) {
    fputs(kReportPageBreak, f);
    box(f, "! Routing Conditions !");
    void* address = nullptr;
    RCODES rc{};
    // Gives the address of the table itself, so the records are read in place and there is nothing
    // to free.
    if (BTGetTablePtr(TID_ROUTE, &address, &rc) != 0) {
        fprintf(f, "\nERROR: Unable to get pointer to routing table (reason = %d)\n", rc.code);
        return false;
    }
    fprintf(f, "%s", kRoutingBorder);
    fprintf(f, "!Messages  !Are sent by!                               ! then it is !Further !\n");
    fprintf(f, "!in queue: !default to:! Except when...                ! routed to: !routing?!\n");
    const auto* table = static_cast<const BTRouteRec*>(address);
    // Record 0 holds the number of routing records as decimal text.
    long records = std::atol(text(table[0].sourceQueue).c_str());
    // The count is text, and atol gives 0 for anything that is not a number; the report then shows
    // only the table head and the closing border. The two limits keep the index between 1 and
    // BT_MAX_ROUTE - 1 whatever record 0 holds.
    if (records < 0) records = 0;
    if (records > BT_MAX_ROUTE - 1) records = BT_MAX_ROUTE - 1;
    for (long i = 1; i <= records; ++i) {
        const BTRouteRec& r = table[i];
        const std::string source = text(r.sourceQueue).substr(0, 8);
        // A filled default queue marks the record that opens a source queue's block, with a border
        // above it. Such a record is skipped when its source is empty or "0", and its condition
        // slots are not looked at.
        if (r.defaultQueue[0] != '\0') {
            if (source.empty() || source == "0") continue;
            fprintf(f, "%s", kRoutingBorder);
            fprintf(f, "! %-8s ! %-8s  !                               !            !        !\n", source.c_str(),
                    text(r.defaultQueue).substr(0, 8).c_str());
            continue;
        }
        // Empty slots are passed over and do not end the search, so a condition in a later slot is
        // still printed.
        for (int k = 1; k <= 4; ++k) {
            const BTRouteCond& c = r.cond[k - 1];
            if (c.name[0] == '\0') continue;
            const char* connector = rtrConnectorText(c.connector);
            const std::string condition = text(c.name) + rtrOperatorText(c.op) + text(c.value) + connector;
            // The connector "." ends a rule, and so does the fourth slot. If slot 1 has another
            // connector and slot 2 has ".", slot 1 prints its condition alone and slot 2 prints
            // the target queue and the further-routing answer beside it.
            if (std::strcmp(connector, ".") != 0 && k < 4) {
                fprintf(f, "!          !           ! %-30s!            !        !\n", condition.c_str());
            } else {
                fprintf(f, "!          !           ! %-30s! %-8s   ! ", condition.c_str(), text(r.targetQueue).c_str());
                // Only the exact text "EXIT" gives "No"; an empty field prints "Yes".
                fprintf(f, text(r.furtherRouting) == "EXIT" ? "  No   !\n" : "  Yes  !\n");
            }
        }
    }
    fprintf(f, "%s", kRoutingBorder);
    return true;
}

// The letter picks the order of day, month and year, the separator the character between them. 'E'
// with '.' gives "DD.MM.YYYY"; 'S' and 'U' know only '/' and '-', so 'S' with '.' gives
// "YYYYMMDD". An unknown letter prints "not set" whatever the separator is.
const char* dateFormat(char letter, char separator) {
    switch (letter) {
    case 'E':
        return separator == '/' ? "DD/MM/YYYY" : separator == '-' ? "DD-MM-YYYY" : separator == '.' ? "DD.MM.YYYY"
                                                                                                     : "DDMMYYYY";
    case 'S': return separator == '/' ? "YYYY/MM/DD" : separator == '-' ? "YYYY-MM-DD" : "YYYYMMDD";
    case 'U': return separator == '/' ? "MM/DD/YYYY" : separator == '-' ? "MM-DD-YYYY" : "MMDDYYYY";
    default: return "not set";
    }
}

}  // namespace

// Reads the size of the names table once and hands it to the three passes over it. The && chain
// keeps the printed order and stops at the first part that fails, whose error text is then the
// last thing this group writes.
bool ReportRoutingParameters(FILE* f) {
    RCODES rc{};
    uint16_t count = 0;
    if (BTTableSize(TID_NAMES, &count, &rc) != 0) {
        fprintf(f, "\nERROR: Unable to get names table size (reason = %d)\n", rc.code);
        return false;
    }
    // Records of every status, as the table holds them.
    return queues(f, count) && fields(f, count) && constants(f, count) && conditions(f);
}

bool ReportSystemData(FILE* f) {
    void* address = nullptr;
    RCODES rc{};
    if (BTGetTablePtr(TID_SYSDATA, &address, &rc) != 0) {
        fprintf(f, "\nERROR: Unable to get ptr to system table (reason = %d)\n", rc.code);
        return false;
    }
    BTSysData s;
    // The record is copied out of the table, so all lines of the box come from one reading of it,
    // and the address needs no particular alignment.
    std::memcpy(&s, address, sizeof s);
    const char* empty = "%-.10s!                                                       !\n";
    fprintf(f, "%-.10s+-------------------------------------------------------+\n", B);
    fprintf(f, empty, B);
    fprintf(f, "%-.10s! Date Format ..................... %-10s          !\n", B, dateFormat(s.dateFormat, s.dateSeparator));
    fprintf(f, empty, B);
    // Values without a meaning of their own print "not set", here and for the key checking, while
    // an unknown queue trace level reads "None" and any routing trace value but 1 reads "Off".
    const char* separator = s.printSeparator == 0   ? "Carriage Return"
                            : s.printSeparator == 1 ? "Form Feed"
                            : s.printSeparator == 2 ? "Line of dots"
                                                    : "not set";
    fprintf(f, "%-.10s! Message Print Separator ......... %-17s   !\n", B, separator);
    fprintf(f, empty, B);
    fprintf(f, "%-.10s! Log Level ....................... %-2d                  !\n", B, s.logLevel);
    fprintf(f, empty, B);
    const char* queueTrace = s.queueTraceLevel == 1 ? "Small" : s.queueTraceLevel == 2 ? "Large" : "None";
    fprintf(f, "%-.10s! Queue Trace ..................... %-8s            !\n", B, queueTrace);
    fprintf(f, empty, B);
    fprintf(f, "%-.10s! Routing Trace ................... %-8s            !\n", B, s.routingTrace == 1 ? "On" : "Off");
    fprintf(f, empty, B);
    fprintf(f, "%-.10s! Log Period ...................... %-2d days             !\n", B, s.logPeriod);
    fprintf(f, empty, B);
    const char* checking = s.authKeyCheck == 0 ? "No" : s.authKeyCheck == 1 ? "Yes" : "not set";
    fprintf(f, "%-.10s! Authentication Key Checking ..... %-17s   !\n", B, checking);
    fprintf(f, empty, B);
    fprintf(f, "%-.10s+-------------------------------------------------------+\n", B);
    return true;
}

// Compares whole words and does not parse a number, so "05", "8" or an empty word selects nothing.
// The word "5" stands in the first and third list, which gives routing and system (1 + 4).
ReportGroups ReportGroupsOf(const char* sections) {
    ReportGroups g;
    auto any = [sections](std::initializer_list<const char*> words) {
        for (const char* w : words)
            if (std::strcmp(sections, w) == 0) return true;
        return false;
    };
    g.routing = any({"1", "3", "5", "7"});
    g.component = any({"2", "3", "6", "7"});
    g.system = any({"4", "5", "6", "7"});
    return g;
}

// Writes the chosen groups in a fixed order. Only the routing parameters and the system data can
// end it early; the component sections return nothing and the report goes on after their errors.
// With no group chosen it writes nothing and returns true, which main turns into exit code 0.
bool ReportGroupsWrite(FILE* f, const ReportGroups& groups) {
    if (groups.routing && !ReportRoutingParameters(f)) return false;
    if (groups.component) {
        if (groups.routing) fputs(kReportPageBreak, f);
        fprintf(f, "\n");
        fprintf(f, "\n%-.27s+----------------------+", B);
        fprintf(f, "\n%-.27s!    Component Data    !", B);
        fprintf(f, "\n%-.27s+----------------------+", B);
        fprintf(f, "\n\n");
        ReportZOV(f);
        ReportHostLink(f);
        // The break for the automatic print section is written here because ReportAutoPrint writes
        // none, whereas ReportHostLink brings its own.
        fputs(kReportPageBreak, f);
        ReportAutoPrint(f);
    }
    if (groups.system) {
        if (groups.routing || groups.component) fputs(kReportPageBreak, f);
        fprintf(f, "\n");
        fprintf(f, "\n%-.27s+----------------------+", B);
        fprintf(f, "\n%-.27s! System Configuration !", B);
        fprintf(f, "\n%-.27s+----------------------+", B);
        fprintf(f, "\n\n");
        // The alarm list follows only when the system data box was written; a failure there skips
        // it.
        if (!ReportSystemData(f)) return false;
        ReportAlarms(f);
    }
    return true;
}
