// The automatic print and alarms components of the import: the printer and
// autostart of the print queues' alarms (".APR") and the alarms users defined
// on queues (".ALR"), checked against the area and the printers and written
// through the control-database writer.
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "cidread/cidread.h"
#include "ctltabls/ctltabls.h"
#include "ctlwrite.h"
#include "importers.h"
#include "prtlibry/prtlibry.h"

namespace {

// Imports the print queue and alarm definitions of a customization file into the control tables.
// Both entry points run importQueueEvents: a parser fills a Table, a check compares it with the
// area and the printers, and only then does the writer get the entries. The parsers record in each
// record's flags which values were given, and the checks rely on those flags to tell a missing
// value from a present one. The Table owns the records and the entries that point to them, and it
// must outlive the write. Position i in the entries belongs to group number i + 1, with a null
// pointer where a group's name was refused.
struct Table {
    std::vector<std::unique_ptr<QueueEventEntry>> records;
    std::vector<std::unique_ptr<CTL_ENTRY>> entries;
    // The returned pointer and the one in the entry stay valid while the table grows, because the
    // vectors move only the owning pointers and not the records. The zero fill means that no flag
    // is set and every text is empty.
    QueueEventEntry* add() {
        records.push_back(std::make_unique<QueueEventEntry>());
        memset(records.back().get(), 0, sizeof(QueueEventEntry));
        entries.push_back(std::make_unique<CTL_ENTRY>(CTL_ENTRY{QE_KIND, records.back().get()}));
        return records.back().get();
    }
};

bool read(const std::string& value, char* target, int size, const char* tmpl, const std::string& keyword,
          const char* component, bool* empty) {
    return ReadValue(value, target, size, tmpl, keyword, component, empty);
}

// The number after a group's prefix, written in decimal without leading zeros.
bool numbered(const std::string& group, const std::string& prefix, int number) {
    // rfind from position 0 asks whether the group begins with the prefix, and only then is the
    // rest cut off. For number 2, "Print_Queue_2" passes and "Print_Queue_02" does not.
    return group.rfind(prefix, 0) == 0 && group.substr(prefix.size()) == std::to_string(number);
}

// The group "Automatic_Print": the number of print queue groups, or -1 after an error.
int parsePrint(Table& t, const std::string& body) {
    const char* c = "Automatic_Print";
    bool ok = true;
    int number = 0;
    Walk outer(body.c_str());
    std::string group, value;
    int kind;
    while (outer.next(group, value, kind)) {
        if (kind != CID_KIND_GROUP) {
            CID_Entry_Message(6406, c);
            ok = false;
            continue;
        }
        // Counted before the name is checked, so a misnamed group uses up its number: after
        // "Print_Queue_1" and a wrong second name, "Print_Queue_3" still fits.
        ++number;
        if (!numbered(group, "Print_Queue_", number)) {
            CID_Entry_Message(6409, c, group.c_str(), "(...)");
            ok = false;
            // Holds the place of the refused group, so that later entries keep the position that
            // matches their number.
            t.entries.push_back(nullptr);
            continue;
        }
        QueueEventEntry* e = t.add();
        Walk inner(outer, value);
        std::string k, v;
        int itemKind;
        while (inner.next(k, v, itemKind)) {
            bool empty = false;
            char word[200];
            if (itemKind == CID_KIND_GROUP) {
                CID_Entry_Message(6411, "three", c);
                ok = false;
            } else if (k == "Name") {
                // The flag is set for a name with content only; CheckAutoPrTable reports a queue
                // without it as having no name.
                if (!read(v, e->queue, 9, "uuuuuuuu", k, c, &empty)) ok = false;
                else if (!empty) e->flags |= QE_QUEUE;
            } else if (k == "Print_to_file" || k == "Autostart") {
                // An empty value is no error here but sets no flag. The check then complains about
                // a missing Print_to_file, while a missing Autostart passes.
                if (!read(v, word, sizeof word, nullptr, k, c, &empty)) {
                    ok = false;
                } else if (empty) {
                } else if (strcmp(word, "YES") != 0 && strcmp(word, "NO") != 0) {
                    CID_Entry_Message(6408, c, k.c_str(), v.c_str());
                    ok = false;
                } else if (k == "Autostart") {
                    snprintf(e->autostart, sizeof e->autostart, "%s           ", strcmp(word, "YES") == 0 ? "1" : "0");
                    e->flags |= QE_AUTOSTART;
                } else if (strcmp(word, "YES") == 0) {
                    // Printing to file needs no printer from the user, so the field gets this
                    // fixed name and QE_PRINTER_NEEDED stays unset.
                    snprintf(e->printer, sizeof e->printer, "QRXFILE");
                    e->flags |= QE_PRINT_TO_FILE;
                } else {
                    // Two facts in one step: the question was answered, and a printer must follow.
                    // A Printer item that came earlier in the group was passed over, so the check
                    // may still find the field empty.
                    e->flags |= QE_PRINT_TO_FILE | QE_PRINTER_NEEDED;
                }
            } else if (k == "Printer") {
                // Taken only behind a "Print_to_file" = "NO" of the group.
                if ((e->flags & QE_PRINTER_NEEDED) && !read(v, e->printer, sizeof e->printer, nullptr, k, c, &empty))
                    ok = false;
            } else {
                CID_Entry_Message(6409, c, k.c_str(), v.c_str());
                ok = false;
            }
        }
    }
    // -1 keeps a failed parse apart from 0, which means that there were no groups and is a success
    // for the caller.
    return ok ? number : -1;
}

// The group "Alarms": the number of alarm groups, or -1 after an error.
int parseAlarms(Table& t, const std::string& body) {
    const char* c = "Alarms";
    bool ok = true;
    int number = 0;
    Walk outer(body.c_str());
    std::string group, value;
    int kind;
    while (outer.next(group, value, kind)) {
        if (kind != CID_KIND_GROUP) {
            CID_Entry_Message(6406, c);
            continue;
        }
        ++number;
        // Two different mistakes get two messages: a name that does not begin with "Alarm_" is
        // unknown, while one with the wrong number is reported together with the number expected.
        if (group.rfind("Alarm_", 0) != 0 || !numbered(group, "Alarm_", number)) {
            if (group.rfind("Alarm_", 0) != 0)
                CID_Entry_Message(6409, c, group.c_str(), "(...)");
            else
                CID_Entry_Message(6410, c, "Alarm_", std::to_string(number).c_str(), group.c_str());
            ok = false;
            t.entries.push_back(nullptr);
            continue;
        }
        QueueEventEntry* e = t.add();
        const std::string where = std::string(c) + " (Alarm_" + std::to_string(number) + ")";
        Walk inner(outer, value);
        std::string k, v;
        int itemKind;
        while (inner.next(k, v, itemKind)) {
            bool empty = false;
            if (itemKind == CID_KIND_GROUP) {
                CID_Entry_Message(6411, "three", c);
                ok = false;
            } else if (k == "Alarmname" || k.rfind("Queue_Name", 0) == 0) {
                // Any keyword that begins with "Queue_Name" fills the one queue field, so
                // "Queue_Name_1" and "Queue_Name_2" in one group count as a repetition.
                bool alarm = k == "Alarmname";
                uint32_t bit = alarm ? QE_ALARM : QE_QUEUE;
                // The bit is set after a value with content was read, so a repeated keyword is
                // refused only behind such a value, not behind an empty one.
                if (e->flags & bit) {
                    CID_Entry_Message(6413, where.c_str(), alarm ? "Alarmname" : "Queue_Name");
                    ok = false;
                } else if (!read(v, alarm ? e->alarm : e->queue, 9, alarm ? "bbbbbbbb" : "uuuuuuuu", k, c, &empty)) {
                    ok = false;
                } else if (!empty) {
                    e->flags |= bit;
                }
            } else {
                CID_Entry_Message(6409, c, k.c_str(), v.c_str());
                ok = false;
            }
        }
    }
    return ok ? number : -1;
}

// The name of the queue's purpose group in the area; false after the messages of a failure.
bool purposeGroupOf(const char* queue, const char* component, const char* role, std::string* group) {
    std::string product;
    BTPurposeRec record{};
    // 0 means that the queue was not found, and this function reports it. A negative result ends
    // here without a further message.
    int found = QueueOfArea(queue, component, &product, &record);
    if (found == 0) message(6502, component, queue, role);
    if (found <= 0) return false;
    *group = std::string(record.groupName, strnlen(record.groupName, sizeof record.groupName));
    return true;
}

// 0 passed, 8 after the messages of every failing entry.
int CheckAutoPrTable(Table& t) {
    std::list<QRXString> names;
    QRXPrinterInfo::GetPrinterNames(names);
    std::vector<std::string> printers;
    for (const QRXString& n : names) {
        std::string name = static_cast<const char*>(n);
        // A printer with a longer name is left out and the others stay usable; a print queue that
        // asks for it fails as naming an unknown printer.
        if (name.size() > 63) {
            fprintf(stderr, "Printer name \"%.63s...\" exceeds maximum length of %d characters. Printer is ignored.\n",
                    name.c_str(), 63);
            continue;
        }
        printers.push_back(name);
    }
    int result = 0;
    for (size_t i = 0; i < t.entries.size(); ++i) {
        // Refused groups are skipped, yet the number in the messages stays right because it comes
        // from the position.
        if (!t.entries[i]) continue;
        auto* e = static_cast<QueueEventEntry*>(t.entries[i]->record);
        const std::string n = std::to_string(i + 1);
        bool failed = false;
        if (e->flags & QE_QUEUE) {
            e->flags &= ~QE_FAILED;
            std::string group;
            if (!purposeGroupOf(e->queue, "Automatic_Print", "PrintQueue", &group)) {
                failed = true;
            } else if (group != "Print") {
                message(6571, "Print_Queue_", n.c_str(), e->queue);
                failed = true;
            }
        } else {
            fprintf(stderr, "%s: %s%d: No name specified\n", "Automatic_Print", "Print_Queue_", static_cast<int>(i + 1));
            failed = true;
        }
        // Without this flag the question was never answered, so whether a printer is needed is not
        // known and the printer is not looked at.
        if (!(e->flags & QE_PRINT_TO_FILE)) {
            message(6510, "Automatic_Print", ("Print_Queue_" + n).c_str(), "Print_to_file");
            failed = true;
        } else if (e->flags & QE_PRINTER_NEEDED) {
            bool known = false;
            for (const std::string& p : printers) known = known || p == e->printer;
            // Asked before the search result, so that a missing printer gets its own message and
            // is not also called unknown.
            if (!e->printer[0]) {
                message(6572, "Print_Queue_", n.c_str());
                failed = true;
            } else if (!known) {
                message(6509, "Automatic_Print", e->printer);
                failed = true;
            }
        }
        // The loop goes on after a failure, so one run reports every bad print queue.
        if (failed) {
            e->flags |= QE_FAILED;
            result = 8;
        }
    }
    return result;
}

// The prefixes of the alarms the system names itself, as a user may not write them.
bool reservedAlarm(const char* name) {
    // Compares the first three characters exactly as written. "QRXP0001", the form of the names
    // that writeNames gives its own print definitions, is refused for its "QRX".
    for (const char* p : {"OZW", "QRX", "HJQ", "TPZ", "ozw", "qrx", "hjq", "tpz"})
        if (strncmp(name, p, 3) == 0) return true;
    return false;
}

// Works in two passes: the first checks each alarm by itself, the second looks for repetitions
// among them. The two name lists run parallel to the entries, so one index serves all three. The
// result is 0, or 8 once anything has failed.
int CheckAlarmTable(Table& t) {
    int result = 0;
    std::vector<std::string> alarms(t.entries.size()), queues(t.entries.size());
    for (size_t i = 0; i < t.entries.size(); ++i) {
        if (!t.entries[i]) continue;
        auto* e = static_cast<QueueEventEntry*>(t.entries[i]->record);
        if (e->flags & QE_ALARM) alarms[i] = e->alarm;
        // An entry without a queue name gets none of the checks below, and its empty queue keeps
        // it out of the search for repetitions.
        if (!(e->flags & QE_QUEUE)) continue;
        queues[i] = e->queue;
        e->flags &= ~QE_FAILED;
        bool failed = false;
        // An alarm needs its name: the name is its semaphore's.
        if (!(e->flags & QE_ALARM)) {
            message(6510, "Alarms", ("Alarm_" + std::to_string(i + 1)).c_str(), "Alarmname");
            failed = true;
        } else if (reservedAlarm(e->alarm)) {
            fprintf(stderr, "\n   Invalid alarm name %s specified for queue %s\n", e->alarm, e->queue);
            failed = true;
        }
        std::string group;
        if (!purposeGroupOf(e->queue, "Alarms", "API Queue", &group)) {
            failed = true;
            alarms[i].clear();
        } else if (group != "API") {
            message(6502, "Alarms", e->queue, "API Queue");
            failed = true;
            alarms[i].clear();
        }
        if (failed) {
            e->flags |= QE_FAILED;
            result = 8;
        }
    }
    // Alarm and queue count together: one alarm on two queues is accepted, and so are two alarms
    // on one queue. Starting j behind i compares each pair once.
    for (size_t i = 0; i < alarms.size(); ++i)
        for (size_t j = i + 1; j < alarms.size(); ++j)
            if (t.entries[i] && t.entries[j] && alarms[i] == alarms[j] && queues[i] == queues[j] && !queues[i].empty()) {
                message(6503, "Alarms", "QEVENTNAME", queues[i].c_str(), "ALARMNAME", alarms[i].c_str());
                alarms[i].clear();
                result = 8;
            }
    return result;
}

// The reading, check and write that both components share.
int importQueueEvents(const char* fileName, const char* component, bool alarms) {
    Table t;
    int count = 0;
    // Another top-level item fails the component, an alarms file too: a file
    // read in part would replace every user alarm by the part.
    auto print = [](void* table, const std::string& body) { return parsePrint(*static_cast<Table*>(table), body); };
    auto alarm = [](void* table, const std::string& body) { return parseAlarms(*static_cast<Table*>(table), body); };
    // The plus signs turn the two lambdas into plain function pointers; as lambdas they have
    // different types, and the conditional would not compile. A result other than 0 is handed on
    // unchanged.
    if (int read = ReadComponentGroup(fileName, component, "\n   serious error in CID parsing - end of execution\n", true,
                                      alarms ? +alarm : +print, &t, &count);
        read != 0)
        return read;
    if (count < 0) return 1;
    // Without groups the writer is not called, so the tables keep what they hold, and the
    // component still counts as successful.
    if (count == 0) {
        if (!alarms) {
            printf("\n\n   no Entries in Automatic Print Table detected \n");
            printf("\n\n   --> Nothing to do --- end \n");
        }
        return 0;
    }
    if ((alarms ? CheckAlarmTable(t) : CheckAutoPrTable(t)) != 0) {
        message(6405, component);
        return 1;
    }
    std::vector<CTL_ENTRY*> pointers;
    // No null pointer gets this far, since a misnamed group makes its parser return -1. The
    // pointers are only lent to the writer; the table still owns the entries.
    for (auto& e : t.entries) pointers.push_back(e.get());
    int32_t sqlcode = 0;
    return WriteControlTables(alarms ? CTL_ALARMS : CTL_AUTOM_PRINT, pointers.data(), static_cast<int>(pointers.size()),
                              &sqlcode) == 0
               ? 0
               : 1;
}

}  // namespace

// Both entry points return 0 also for a component without groups, 1 after a failed parse, check or
// write, and otherwise the code of the reading step.
int ImportAutomPrint(const char* fileName) { return importQueueEvents(fileName, "Automatic_Print", false); }

int ImportAlarms(const char* fileName) { return importQueueEvents(fileName, "Alarms", true); }
