// The ZOV component of the import: the message headers per destination, the
// queues of the ZOV background process and the ZOV definitions of a ".ZOV"
// file, checked whole and written through the control-database writer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cidread/cidread.h"
#include "ctlwrite.h"
#include "ctltabls/ctltabls.h"
#include "importers.h"
#include "loglibry/loglibry.h"

namespace {

// Imports the group in three stages: parse turns the text into records, CheckSUseTable tests them,
// and WriteControlTables gets them only when both found no error. Table owns the records and lists
// them in file order. The keyword functions set a bit in a record's given field when they store a
// value, and the check relies on those bits to tell what was supplied. Parsing goes on after a bad
// keyword, so one run can report several, while the check stops after the first entry in error.
constexpr const char* kGroup = "SWIFT_USE";

// Owns the records, with entries as the common list over the three kinds. CTL_ENTRY holds a plain
// pointer, so each record is allocated singly: the vectors can grow without moving it. The Table
// must outlive every use of its entries.
struct Table {
    std::vector<std::unique_ptr<CTL_ENTRY>> entries;
    std::vector<std::unique_ptr<SU_HEADER>> headers;
    std::vector<std::unique_ptr<SU_PROCESS>> processes;
    std::vector<std::unique_ptr<SU_DEFS>> definitions;

    template <typename Record>
    Record* add(int32_t kind, std::vector<std::unique_ptr<Record>>& records) {
        records.push_back(std::make_unique<Record>());
        // The later tests depend on this: a new record has no given bit set and its text fields
        // are empty strings.
        memset(records.back().get(), 0, sizeof(Record));
        entries.push_back(std::make_unique<CTL_ENTRY>(CTL_ENTRY{kind, records.back().get()}));
        return records.back().get();
    }
};

// Empty text does not count as a number, and a sign or blank fails too, so atol is only used on
// plain digits.
bool allDigits(const char* text) {
    if (!*text) return false;
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

bool read(const std::string& value, char* target, int size, const char* tmpl, const std::string& keyword,
          const std::string& where, bool* empty) {
    return ReadValue(value, target, size, tmpl, keyword, where.c_str(), empty);
}

// A number of at most digits digits in low..high; false after 6408 (or a rejected value).
bool numberValue(const std::string& value, int digits, int low, int high, int16_t* target, const std::string& keyword,
                 const std::string& where, bool* given) {
    char text[8];
    bool empty = false;
    *given = false;
    // One byte more than the digits for the terminator. With text at 8 bytes, digits may be at
    // most 7; the callers pass 1 to 3.
    if (!read(value, text, digits + 1, nullptr, keyword, where, &empty)) return false;
    // An empty value is accepted but not marked as given, and the target keeps its zero.
    if (empty) return true;
    // Text that is not a number becomes -1, which is below the callers' lowest limit of 1, so one
    // range test catches both cases. For 1 to 14, "15" fails as too high and "1x" fails as -1.
    long n = allDigits(text) ? atol(text) : -1;
    if (n < low || n > high) {
        CID_Entry_Message(6408, where.c_str(), keyword.c_str(), value.c_str());
        return false;
    }
    *target = static_cast<int16_t>(n);
    *given = true;
    return true;
}

// Stores one keyword of a Destination group and sets its bit: 0x2 Name, 0x10 Emitting_LT, 0x20
// Priority, 0x40 Deliv_Notification, 0x80 Obsolesc_Period. CheckSUseTable insists on the first
// four; the period may be absent.
bool destinationKeyword(SU_HEADER* h, const std::string& k, const std::string& v, const std::string& where) {
    bool empty = false;
    if (k == "Name" || k == "Emitting_LT") {
        bool name = k == "Name";
        char* target = name ? h->destination : h->emittingLT;
        int length = name ? 8 : 12;
        if (!read(v, target, length + 1, name ? "GGGGGGUU" : "GGGGGGUUULLL", k, where, &empty)) return false;
        // Both lengths must be exact. The raw value is two characters longer than the stored text,
        // so a Name needs 8 stored and 10 raw characters, an Emitting_LT 12 and 14.
        if (static_cast<int>(strlen(target)) != length || v.size() != static_cast<size_t>(length) + 2) {
            CID_Entry_Message(6401, where.c_str(), "Destination", k.c_str(), v.c_str(), name ? "8" : "12");
            return false;
        }
        h->given |= name ? 0x2 : 0x10;
        return true;
    }
    if (k == "Priority" || k == "Deliv_Notification") {
        bool priority = k == "Priority";
        char word[16];
        if (!read(v, word, sizeof word, nullptr, k, where, &empty)) return false;
        // Accepted here without setting the bit, so the missing value is reported later by
        // CheckSUseTable.
        if (empty) return true;
        const char* code = nullptr;
        if (priority) code = strcmp(word, "Normal") == 0 ? "N " : strcmp(word, "Urgent") == 0 ? "U " : nullptr;
        else code = strcmp(word, "NO") == 0 ? "N " : strcmp(word, "YES") == 0 ? "Y " : nullptr;
        if (!code) {
            CID_Entry_Message(6408, where.c_str(), k.c_str(), v.c_str());
            return false;
        }
        // Size 3 holds the two-character code, a letter and a blank, plus the terminator.
        snprintf(priority ? h->priority : h->notification, 3, "%s", code);
        h->given |= priority ? 0x20 : 0x40;
        return true;
    }
    if (k == "Obsolesc_Period") {
        if (!read(v, h->obsolescence, sizeof h->obsolescence, nullptr, k, where, &empty)) return false;
        if (empty) return true;
        // The period is kept as text and converted only for this test: "1" is refused, "2" is the
        // smallest accepted.
        if (!allDigits(h->obsolescence) || atol(h->obsolescence) < 2) {
            CID_Entry_Message(6408, where.c_str(), k.c_str(), v.c_str());
            return false;
        }
        h->given |= 0x80;
        return true;
    }
    CID_Entry_Message(6409, where.c_str(), k.c_str(), v.c_str());
    return false;
}

// Chooses the target field by keyword; comparing the target pointer afterwards gives the matching
// bit. Whether the queue exists is left to processQueue, once the whole group has been read.
bool processKeyword(SU_PROCESS* p, const std::string& k, const std::string& v, const std::string& where) {
    char* target = k == "Received_Messages" ? p->received : k == "NAKed" ? p->naked : k == "Received_Commands" ? p->commands : nullptr;
    if (!target) {
        CID_Entry_Message(6409, where.c_str(), k.c_str(), v.c_str());
        return false;
    }
    bool empty = false;
    if (!read(v, target, 9, "uuuuuuuu", k, where, &empty)) return false;
    if (!empty) p->given |= target == p->received ? 0x2 : target == p->naked ? 0x4 : 0x8;
    return true;
}

// The numeric keywords are table driven: a member pointer says where the value goes and the bit
// records that it was given. A new number needs only a row here, with a bit that is still free,
// since 0x10 to 0x40 belong to the text keywords below.
bool definitionKeyword(SU_DEFS* d, const std::string& k, const std::string& v, const std::string& where) {
    struct Number {
        const char* keyword;
        int digits, low, high;
        int16_t SU_DEFS::*field;
        uint32_t bit;
    } numbers[] = {
        {"Timeout_for_Cert", 1, 1, 7, &SU_DEFS::certTimeout, 0x1},
        {"Timeout_for_BKE", 2, 1, 14, &SU_DEFS::bkeTimeout, 0x2},
        {"Cert_exp_after", 2, 1, 24, &SU_DEFS::certExpiry, 0x4},
        {"BKE_Start", 3, 1, 999, &SU_DEFS::bkeStart, 0x8},
    };
    for (const Number& n : numbers) {
        if (k != n.keyword) continue;
        bool given = false;
        if (!numberValue(v, n.digits, n.low, n.high, &(d->*n.field), k, where, &given)) return false;
        if (given) d->given |= n.bit;
        return true;
    }
    char* target = k == "Key_certification" ? d->keyCert : k == "Card_Management" ? d->cardMgmt : k == "Support_Center" ? d->support : nullptr;
    if (!target) {
        CID_Entry_Message(6409, where.c_str(), k.c_str(), v.c_str());
        return false;
    }
    bool empty = false;
    // 13 is twelve characters and the terminator; the target fields must be at least that large.
    if (!read(v, target, 13, "AAAAAAAAAAAA", k, where, &empty)) return false;
    if (!empty) d->given |= target == d->keyCert ? 0x10 : target == d->cardMgmt ? 0x20 : 0x40;
    return true;
}

// The group "SWIFT_USE": the number of entries, or -1 after an error.
int parse(Table& t, const std::string& body) {
    bool ok = true;
    Walk outer(body.c_str());
    std::string group, value;
    int kind;
    while (outer.next(group, value, kind)) {
        // A keyword directly under the group is reported but leaves ok alone, so it does not stop
        // the import. An unknown group, in contrast, does.
        if (kind != CID_KIND_GROUP) {
            CID_Entry_Message(6406, kGroup);
            continue;
        }
        const std::string where = std::string(kGroup) + "  " + group;
        Walk inner(outer, value);
        std::string k, v;
        int itemKind;
        if (group == "Message_Headers") {
            while (inner.next(k, v, itemKind)) {
                if (itemKind != CID_KIND_GROUP || k != "Destination") {
                    // A keyword here, or another group: no entry to put it into.
                    CID_Entry_Message(6409, where.c_str(), k.c_str(), itemKind == CID_KIND_GROUP ? "(...)" : v.c_str());
                    ok = false;
                    continue;
                }
                // Each Destination gets a record of its own, so a Message_Headers group without
                // any adds no entry.
                SU_HEADER* h = t.add(SU_HEADER_KIND, t.headers);
                Walk fields(inner, v);
                std::string fk, fv;
                int fieldKind;
                while (fields.next(fk, fv, fieldKind)) {
                    if (fieldKind == CID_KIND_GROUP) {
                        CID_Entry_Message(6411, "three", "ZIBOL Link ");
                        continue;
                    }
                    // The call stands before "&& ok" so that it still runs after an earlier error;
                    // the other way round, later keywords would be neither checked nor reported.
                    ok = destinationKeyword(h, fk, fv, where) && ok;
                }
            }
        } else if (group == "Processes" || group == "Definitions") {
            bool processes = group == "Processes";
            // The record is added before any keyword is read, so even an empty Processes or
            // Definitions group counts as one entry.
            SU_PROCESS* p = processes ? t.add(SU_PROCESS_KIND, t.processes) : nullptr;
            SU_DEFS* d = processes ? nullptr : t.add(SU_DEFS_KIND, t.definitions);
            while (inner.next(k, v, itemKind)) {
                if (itemKind == CID_KIND_GROUP) {
                    CID_Entry_Message(6409, where.c_str(), k.c_str(), "(...)");
                    ok = false;
                    continue;
                }
                ok = (processes ? processKeyword(p, k, v, where) : definitionKeyword(d, k, v, where)) && ok;
            }
        } else {
            CID_Entry_Message(6409, kGroup, group.c_str(), "(...)");
            ok = false;
        }
    }
    return ok ? static_cast<int>(t.entries.size()) : -1;
}

// A queue of the process must be a queue of the area in its purpose group.
bool processQueue(const char* queue, const char* purposeGroup) {
    std::string product;
    BTPurposeRec group{};
    // A negative result is a failed lookup and 0 an unknown queue. Only the unknown queue and one
    // in another purpose group get message 6502 here.
    int found = QueueOfArea(queue, kGroup, &product, &group);
    if (found < 0) return false;
    if (found == 0 || strncmp(group.groupName, purposeGroup, sizeof group.groupName) != 0) {
        message(6502, kGroup, queue, "RCV_SWIFT");
        return false;
    }
    return true;
}

// 0; *error after the messages of the first entry in error.
int CheckSUseTable(Table& t, bool* error) {
    *error = false;
    for (auto& entry : t.entries) {
        if (entry->kind == SU_HEADER_KIND) {
            auto* h = static_cast<SU_HEADER*>(entry->record);
            // The tests within one entry do not stop at the first fault, so a header lacking both
            // Name and Emitting_LT gets both messages.
            if (!(h->given & 0x2)) {
                message(6510, kGroup, "Destination", "Name");
                *error = true;
            }
            if (!(h->given & 0x10)) {
                message(6510, kGroup, "Destination", "Emitting_LT");
                *error = true;
            }
            // The first four characters of the two must agree, and the destination wins. With
            // destination ABCDEEFF, emitting LT WXYZEEFFAXXX becomes ABCDEEFFAXXX. This is
            // reported with 6564 but is not an error. The test on *error keeps a missing value
            // from being compared.
            if (!*error && strncmp(h->destination, h->emittingLT, 4) != 0) {
                std::string before = h->emittingLT;
                memcpy(h->emittingLT, h->destination, 4);
                message(6564, h->destination, before.c_str(), h->emittingLT);
            }
            if (!(h->given & 0x20) || !(h->given & 0x40)) {
                message(6560, kGroup, h->destination, "MSG_PRIOR", "DELIV_MON");
                *error = true;
            }
        } else if (entry->kind == SU_PROCESS_KIND) {
            auto* p = static_cast<SU_PROCESS*>(entry->record);
            const struct {
                uint32_t bit;
                const char* queue;
                const char* group;
            } queues[] = {{0x2, p->received, "ZOV Received Messages"},
                          {0x4, p->naked, "ZOV NAKed"},
                          {0x8, p->commands, "ZOV Received Commands"}};
            for (const auto& q : queues) {
                // A queue that was not given is not an error and is not looked up.
                if (!(p->given & q.bit)) continue;
                if (!processQueue(q.queue, q.group)) *error = true;
            }
        }
        if (*error) break;
    }
    return 0;
}

}  // namespace

// Returns 0 when the entries were written or there was nothing to write, and 1 for any failure.
int ImportSwiftUse(const char* fileName) {
    Table t;
    int count = 0;
    // Captures nothing and gets the Table through the void pointer, so the type passed as &t below
    // must stay Table.
    auto walk = [](void* table, const std::string& body) { return parse(*static_cast<Table*>(table), body); };
    if (int read = ReadComponentGroup(fileName, kGroup, "\n   serious error in CID parsing - end of execution\n", false,
                                      walk, &t, &count);
        read != 0)
        return 1;
    // The negative count is parse's sign of an error, separate from a failed read above.
    if (count < 0) return 1;
    // Leaving here keeps an empty group away from WriteControlTables, which would otherwise be
    // passed -1.
    if (count == 0) {
        printf("\n\n   no Entries in SWIFT ZOV Table detected \n");
        printf("\n\n   --> Nothing to do --- end \n");
        return 0;
    }
    bool error = false;
    if (int checked = CheckSUseTable(t, &error); checked != 0) {
        char text[80];
        snprintf(text, sizeof text, "CheckSUseTable() returns %d (counter: %d)", checked, count);
        QRXProgTrace("     ", 1, "zovimp", "ImportSwiftUse", "", 0, 0, __FILE__, __LINE__, text);
        message(4000);
        return 1;
    }
    if (error) {
        message(6405, kGroup);
        return 1;
    }
    std::vector<CTL_ENTRY*> pointers;
    // The pointers are only borrowed; t keeps ownership and lives until the write has returned.
    for (auto& e : t.entries) pointers.push_back(e.get());
    int32_t sqlcode = 0;
    // The number passed is one less than the number of entries: three entries give 2.
    return WriteControlTables(CTL_SWIFT_USE, pointers.data(), static_cast<int>(pointers.size()) - 1, &sqlcode) == 0 ? 0 : 1;
}
