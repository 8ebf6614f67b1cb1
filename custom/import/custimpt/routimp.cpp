// The routing import: reads "Names_Table" and "Routing_Conditions" of a .ROU
// file into work tables, completes them with the built-in queues and a default
// routing entry for every queue without one, checks them against the products
// and queues of the second area and the queues that still hold messages, and
// hands them to the base-table writer. Nothing is written unless every check passes.
#include "routimp.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "basetool/fixedtext.h"
#include "cidread/cidread.h"
#include "ctltabls/rtrtexts.h"
#include "importers.h"
#include "loglibry/loglibry.h"
#include "osfacet/msgcat.h"
#include "qstoredb/qqueues.h"
#include "sqlconct/sqlconct.h"
#include "ufmsrvr/userrec.h"

namespace {

// ImportRouting at the end drives everything and passes one Tables object from step to step. The
// product array is loaded before the names are parsed, because Purpose_Group is resolved against
// it. finishNames builds the sorted pointer list that findName and both checks search, so it has
// to run before them. CheckNameTable appends default routes, which CheckRoutingEntries then checks
// along with those of the file. Parsing and checking mostly collect errors in a flag and carry on,
// so that one run can report many faults before it stops.
const char kNames[] = "Names_Table";
const char kRouting[] = "Routing_Conditions";


// __LINE__ is the line of this helper, not of its caller, so the function name and text have to
// tell where the trace came from.
void trace(const char* function, const char* text) {
    QRXProgTrace("     ", 1, "routimp", function, "", 0, 0, __FILE__, __LINE__, text);
}

// num(x).c_str() may be passed straight into a message call, since the temporary lives until that
// full expression ends. Don't keep the pointer beyond it.
std::string num(long value) { return std::to_string(value); }

// A queue that must exist in each imported names table. The group number counts from 1, while a
// name record stores an index from 0, so SMCREATE with group 6 is stored as index 5. found is
// working state of finishNames and not part of the definition.
struct BuiltinQueue {
    const char* name;
    const char* product;
    int group;  // 1-based record number of its purpose group
    uint16_t lock;
    const char* defaultTarget;
    bool found;
};

// Each defaultTarget is itself a queue of this list, so the default routes built from it name
// queues that finishNames has made sure of. UNAKED, for example, leads to SLPRINT2, that to
// ZBDELETE, and ZBDELETE to itself. Keep this closed when adding a row.
BuiltinQueue builtins[] = {
    {"SMCREATE", "SWIFT MSG PROCESSING", 6, 0, "ZBMERROR", false},
    {"UFROMSWF", "ZIBOL BASE", 8, 1, "SLPRINT2", false},
    {"UNAKED", "ZIBOL BASE", 9, 1, "SLPRINT2", false},
    {"USEINCMD", "ZIBOL BASE", 11, 1, "ZBMERROR", false},
    {"USESEND", "ZIBOL BASE", 12, 1, "ZBMERROR", false},
    {"ZBDELETE", "ZIBOL BASE", 4, 0, "ZBDELETE", false},
    {"SLPRINT2", "ZIBOL BASE", 2, 0, "ZBDELETE", false},
    {"SLRCVFIN", "ZIBOL BASE", 1, 0, "ZBDELETE", false},
    {"ZBMERROR", "ZIBOL BASE", 5, 0, "ZBMERROR", false},
};

BuiltinQueue* builtinOf(const char* name) {
    for (BuiltinQueue& b : builtins)
        if (strcmp(b.name, name) == 0) return &b;
    return nullptr;
}

// limit is exclusive: offset, length and start tag together must stay below it. "MRN FIELD" with
// 17 therefore allows a sum of up to 16.
struct MessagePart {
    const char* name;
    long limit;
};
const MessagePart kParts[] = {
    {"MESSAGE BUFFER", 28001}, {"SWIFT TEXT", 28001}, {"MSGOK FIELD", 9},     {"MSGACK FIELD", 128},
    {"MSGROUTE FIELD", 20},    {"MSGCOMM FIELD", 2000}, {"MSGUSER FIELD", 9}, {"MRN FIELD", 17},
    {"MSGTXT1 FIELD", 9},      {"MSGTXT2 FIELD", 50},   {"MSGTXT3 FIELD", 9}, {"MSGTXT4 FIELD", 1000},
    {"MSGTXT5 FIELD", 1000},   {"MSGNETID FIELD", 2},   {"MSGTRUSR FIELD", 9},
};

// Copies a checked value; false when it was rejected.
bool quoted(const char* value, char* target, int size, const char* tmpl, const char* keyword, const char* component) {
    return CheckQuotedValue(value, target, size, tmpl, keyword, component) != CID_VALUE_REJECTED;
}


// Offset and length fill their six-digit fields as the stored fields hold them
// (the installation's own fields carry six digits, without a terminating zero).
bool fieldDigits(const char* value, char (&field)[6], const char* keyword) {
    // The buffer has a seventh byte for the terminating zero, which the stored field has no room
    // for. "000120" fills all six bytes of the field, so read it back through fixed() and not as a
    // C string.
    char text[sizeof field + 1] = {};
    if (!quoted(value, text, sizeof text, "999999", keyword, kNames)) return false;
    memcpy(field, text, sizeof field);
    return true;
}

// The text of a fixed field that need not end with a zero byte.
template <size_t N>
std::string fixed(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// The work tables of one run. Names and records are held through unique_ptr so that the raw
// pointers in namePtrs, in routes and in the entries stay valid while the vectors grow. The
// ROUTE_ENTRY items lie in their vector by value, so their own addresses hold only once no further
// route is added.
struct Tables {
    std::vector<std::unique_ptr<NTABLE_ENTRY>> names;
    std::vector<std::unique_ptr<BTNameRec>> nameRecords;
    std::vector<NTABLE_ENTRY*> namePtrs;
    std::vector<std::unique_ptr<BTRouteRec>> routeRecords;
    std::vector<ROUTE_ENTRY> routes;
    int fileRoutes = 0;
    PRODUCT_ENTRY products[PRODUCT_COUNT];
};

// Appends a zero-filled record and the entry that points to it. kind is the entry's own code and
// code the one stored in the record. The name inside the record is left empty here, and both
// callers fill it in themselves. Zero bytes serve as defaults later on, for instance for scanFlag.
NTABLE_ENTRY* newName(Tables& t, const char* name, int32_t kind, uint16_t code) {
    t.nameRecords.push_back(std::make_unique<BTNameRec>());
    BTNameRec* rec = t.nameRecords.back().get();
    memset(rec, 0, sizeof *rec);
    rec->kind = code;
    t.names.push_back(std::make_unique<NTABLE_ENTRY>());
    NTABLE_ENTRY* e = t.names.back().get();
    memset(e, 0, sizeof *e);
    snprintf(e->name, sizeof e->name, "%s", name);
    e->kind = kind;
    e->record = rec;
    return e;
}

// The set number ties a source record to its targets. The returned record stays put when routes is
// reallocated, which lets parseRouting hold on to it while it adds more.
BTRouteRec* newRoute(Tables& t, int32_t kind, uint16_t set) {
    t.routeRecords.push_back(std::make_unique<BTRouteRec>());
    BTRouteRec* rec = t.routeRecords.back().get();
    memset(rec, 0, sizeof *rec);
    rec->group = set;
    t.routes.push_back({kind, rec});
    return rec;
}

// A Datatype, Scan or other fixed word between quotes.
std::string unquote(const std::string& v) {
    // Takes off one pair of quotes, so "YES" with quotes and YES without them are read alike. The
    // size test keeps a lone quote character from counting as both ends.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
    return v;
}

// Actual_Value: 1 to 32 characters; a doubled opening quote needs its doubled partner at the end.
bool actualValue(const std::string& value, BTNameRec* rec) {
    char text[64] = {};
    if (CheckQuotedValue(value.c_str(), text, sizeof text, nullptr, "Actual_Value", kNames) == CID_VALUE_REJECTED)
        return false;
    size_t length = strlen(text);
    // An empty text is refused as well as one over the limit. The 64-byte buffer leaves room for
    // more than 32 characters, so that this test can see a longer text.
    if (length == 0 || length > 32) {
        CID_Entry_Message(6408, kNames, "Actual_Value", value.c_str());
        return false;
    }
    if (text[0] == '"' && (length < 2 || text[length - 1] != '"')) {
        CID_Entry_Message(6408, kNames, "Actual_Value", value.c_str());
        return true;
    }
    snprintf(rec->u.constant.value, sizeof rec->u.constant.value, "%s", text);
    return true;
}

// One name group; false when the entry is in error.
bool parseName(Tables& t, const Walk& outer, const std::string& group, const std::string& body) {
    // 0 stands for an unknown group word, which relies on the three NT_ codes being nonzero.
    int32_t kind = group == "Queue" ? NT_QUEUE : group == "Field" ? NT_FIELD : group == "Constant" ? NT_CONSTANT : 0;
    if (kind == 0) {
        CID_Entry_Message(6409, kNames, group.c_str(), "(...)");
        return false;
    }
    Walk walk(outer, body);
    std::string keyword, value;
    int itemKind;
    // Name must be the first entry because the record is created from it before any other keyword
    // is stored. A group, an empty value or another keyword in its place ends the parse with
    // nothing added to the tables, and message 6417 quotes what was found there instead.
    if (!walk.next(keyword, value, itemKind) || keyword != "Name" || value.empty() || itemKind != CID_KIND_KEYWORD) {
        std::string first = keyword.empty() ? "" : keyword + (value.empty() ? "" : "=" + value);
        CID_Entry_Message(6417, "Name", group.c_str(), group.c_str(), first.c_str());
        return false;
    }
    char name[9] = {};
    // A rejected name clears ok but the walk continues, so that faults in the rest of the group
    // are reported too. The half-filled record does no harm, as finishNames stops on a false ok.
    bool ok = quoted(value.c_str(), name, sizeof name, "uuuuuuuu", "Name", kNames);
    uint16_t code = kind == NT_QUEUE ? BT_NAME_QUEUE : kind == NT_FIELD ? BT_NAME_FIELD : BT_NAME_CONSTANT;
    NTABLE_ENTRY* e = newName(t, name, kind, code);
    BTNameRec* rec = e->record;
    snprintf(rec->name, sizeof rec->name, "%s", name);
    // Fields and constants belong to this product unless a Product_ID replaces it. A queue starts
    // without a product, and if no keyword supplies one, CheckNameTable reports it with 6575.
    if (kind != NT_QUEUE) snprintf(rec->purposeName, sizeof rec->purposeName, "%s", "ZIBOL BASE");
    if (kind == NT_FIELD) snprintf(rec->u.field.unused50, sizeof rec->u.field.unused50, "%s", name);
    // A keyword that doesn't fit the kind, such as Offset in a Queue group, falls through to the
    // last branch and fails as unknown. Can_User_Delete is accepted for each kind, but its value
    // is not stored.
    while (walk.next(keyword, value, itemKind)) {
        const char* k = keyword.c_str();
        const char* v = value.c_str();
        if (itemKind == CID_KIND_GROUP) {
            CID_Entry_Message(6409, kNames, k, "(...)");
            ok = false;
        } else if (keyword == "Product_ID") {
            // The call stands left of && on purpose: it must run, store and report even when an
            // earlier value has failed. With ok in front, the short circuit would skip it. The
            // same pattern is used throughout the parsers.
            ok = quoted(v, rec->purposeName, 33, nullptr, k, kNames) && ok;
        } else if (keyword == "Can_User_Delete") {
        } else if (keyword == "Purpose_Group" && kind == NT_QUEUE) {
            char groupName[36] = {};
            if (!quoted(v, groupName, 34, nullptr, k, kNames)) {
                ok = false;
                continue;
            }
            // The group alone determines the product: the first product that has a group of this
            // name wins and replaces what an earlier Product_ID stored. The index kept is the
            // position within that product, counted from 0, so its third group gives 2.
            rec->purposeName[0] = '\0';
            bool found = false;
            for (const PRODUCT_ENTRY& p : t.products) {
                for (int g = 0; g < p.count && !found; ++g)
                    if (strcmp(p.groups[g].name, groupName) == 0) {
                        CopyFixedText(rec->purposeName, sizeof rec->purposeName, p.name);
                        rec->u.queue.groupIndex = static_cast<uint16_t>(g);
                        found = true;
                    }
                if (found) break;
            }
            // The empty name is refused separately, because it would otherwise match a group
            // record whose name is empty.
            if (!found || groupName[0] == '\0') {
                CID_Entry_Message(6408, kNames, k, v);
                ok = false;
            }
        } else if ((keyword == "Start_Tag" || keyword == "End_Tag") && kind == NT_FIELD) {
            char* target = keyword == "Start_Tag" ? rec->u.field.startTag : rec->u.field.endTag;
            ok = quoted(v, target, 7, "LLLLLL", k, kNames) && ok;
        } else if ((keyword == "Offset" || keyword == "Length") && kind == NT_FIELD) {
            ok = fieldDigits(v, keyword == "Offset" ? rec->u.field.offset : rec->u.field.length, k) && ok;
        } else if (keyword == "Message_Part" && kind == NT_FIELD) {
            if (!quoted(v, rec->u.field.part, 25, nullptr, k, kNames)) {
                ok = false;
                continue;
            }
            // A part left empty counts as known, and CheckNameTable then finds no limit to apply
            // to the field.
            bool known = rec->u.field.part[0] == '\0';
            for (const MessagePart& m : kParts) known = known || strcmp(m.name, rec->u.field.part) == 0;
            if (!known) CID_Entry_Message(6408, kNames, k, v);
        } else if (keyword == "Datatype" && kind == NT_FIELD) {
            std::string word = unquote(value);
            // The first letter decides, in either case: "Text" and "t" both store 'T'. With
            // another word the data type stays as it was.
            char first = word.empty() ? '\0' : word[0];
            if (first == 'N' || first == 'n' || first == 'T' || first == 't')
                rec->u.field.dataType = static_cast<char>(toupper(first));
            else
                CID_Entry_Message(6408, kNames, k, v);
        } else if (keyword == "Scan" && kind == NT_FIELD) {
            std::string word = unquote(value);
            // The flag is inverted: 0 means scanning and 1 means none. As new records are
            // zero-filled, a field without a Scan line counts as YES, and CheckNameTable then
            // demands a start tag for it (6562).
            if (word == "YES")
                rec->u.field.scanFlag = 0;
            else if (word == "NO")
                rec->u.field.scanFlag = 1;
            else
                CID_Entry_Message(6408, kNames, k, v);
        } else if (keyword == "Actual_Value" && kind == NT_CONSTANT) {
            ok = actualValue(value, rec) && ok;
        } else {
            CID_Entry_Message(6409, kNames, k, v);
            ok = false;
        }
    }
    return ok;
}

// The names of the file completed with the built-in queues, sorted and without
// duplicates: their number, or -1 after the messages of an error.
int finishNames(Tables& t, bool ok) {
    if (!ok) return -1;
    // builtins outlives a single import, so marks left by an earlier call must be cleared before
    // they are set again.
    for (BuiltinQueue& b : builtins) b.found = false;
    for (auto& e : t.names) {
        BuiltinQueue* b = builtinOf(e->name);
        if (!b) continue;
        // A file may list a built-in queue, but only as a queue with the very product and group of
        // the table. SMCREATE has to stand under "SWIFT MSG PROCESSING" with index 5, for example.
        // Any difference fails the import, and the other names are still compared first.
        bool match = e->kind == NT_QUEUE;
        if (!match) message(6445, kRouting, e->name);
        match = match && strcmp(e->record->purposeName, b->product) == 0 && e->record->u.queue.groupIndex == b->group - 1;
        if (!match) {
            message(6441, kNames, e->name);
            ok = false;
            continue;
        }
        // The lock comes from the built-in table, as no keyword of the file sets it. Queues that
        // are not built in keep 0.
        e->record->lock = b->lock;
        b->found = true;
    }
    for (BuiltinQueue& b : builtins) {
        if (b.found) continue;
        NTABLE_ENTRY* e = newName(t, b.name, NT_QUEUE, BT_NAME_QUEUE);
        snprintf(e->record->name, sizeof e->record->name, "%s", b.name);
        snprintf(e->record->purposeName, sizeof e->record->purposeName, "%s", b.product);
        e->record->u.queue.groupIndex = static_cast<uint16_t>(b.group - 1);
        e->record->lock = b.lock;
    }
    if (!ok) return -1;
    // The order is descending by strcmp, and duplicates end up side by side. The sort is stable,
    // so the one entered first comes first among equals and is kept; the others are reported with
    // 6413 and left out without failing the import. Names A, B, A give B and then the first A.
    std::vector<NTABLE_ENTRY*> sorted;
    for (auto& e : t.names) sorted.push_back(e.get());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const NTABLE_ENTRY* a, const NTABLE_ENTRY* b) { return strcmp(a->name, b->name) > 0; });
    for (NTABLE_ENTRY* e : sorted) {
        if (!t.namePtrs.empty() && strcmp(t.namePtrs.back()->name, e->name) == 0) {
            message(6413, kNames, e->name);
            continue;
        }
        t.namePtrs.push_back(e);
    }
    return static_cast<int>(t.namePtrs.size());
}

// Value of a condition: a name (upper-cased, at most 8) or a literal in doubled quotes (at most 10 in all).
bool conditionValue(const std::string& value, char target[11]) {
    const char* v = value.c_str();
    if (value.empty()) {
        message(6576, kRouting, "Value");
        return false;
    }
    // A lone quote is both front and back of the value, so size 1 has to be excluded before the
    // two quotes are cut off below.
    if (value.size() == 1 || value.front() != '"' || value.back() != '"') {
        message(6577, kRouting, "Value", v);
        return false;
    }
    std::string inner = value.substr(1, value.size() - 2);
    if (!inner.empty() && inner.front() == '"') {
        // A literal: kept with one pair of quotes and its case.
        if (inner.size() < 2 || inner.back() != '"' || inner.size() > 10) {
            CID_Entry_Message(6408, kRouting, "Value", v);
            return false;
        }
        snprintf(target, 11, "%s", inner.c_str());
        return true;
    }
    // A name that is too long is cut and merely reported, unlike a literal, which fails:
    // "longfieldname" becomes LONGFIEL. An empty name between quotes passes here and is caught
    // later with 6522 if the operator needs a value.
    if (inner.size() > 8) {
        CID_Entry_Message(6407, kRouting, "Value", v, 8);
        inner.resize(8);
    }
    for (char& c : inner) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    snprintf(target, 11, "%s", inner.c_str());
    return true;
}

// One condition group of a target.
bool parseCondition(BTRouteCond& cond, const Walk& outer, const std::string& body) {
    bool ok = true;
    Walk walk(outer, body);
    std::string keyword, value;
    int kind;
    // 3 marks the last condition of a target. It stands until a Concatenation after this group
    // replaces it with AND or OR.
    cond.connector = 3;
    while (walk.next(keyword, value, kind)) {
        const char* k = keyword.c_str();
        if (kind == CID_KIND_GROUP) {
            CID_Entry_Message(6408, "3", kRouting, k);
        } else if (keyword == "Field") {
            ok = quoted(value.c_str(), cond.name, sizeof cond.name, "uuuuuuuu", k, kRouting) && ok;
        } else if (keyword == "Operator") {
            std::string op = unquote(value);
            // Operator codes start at 1 and are the index into RTR_Operators, so 0 is free to mean
            // that no operator was recognised.
            cond.op = 0;
            for (uint16_t code = 1; code <= RTR_OPERATOR_COUNT; ++code)
                if (op == RTR_Operators[code]) cond.op = code;
            if (cond.op == 0) CID_Entry_Message(6408, kRouting, k, value.c_str());
        } else if (keyword == "Value") {
            ok = conditionValue(value, cond.value) && ok;
        } else {
            CID_Entry_Message(6409, kRouting, k, value.c_str());
        }
    }
    return ok;
}

// A target group of a routing set; false on an error.
bool parseTarget(BTRouteRec* rec, const Walk& outer, const std::string& body) {
    bool ok = true;
    int conditions = 0;
    BTRouteCond* last = nullptr;
    Walk walk(outer, body);
    std::string keyword, value;
    int kind;
    while (walk.next(keyword, value, kind)) {
        const char* k = keyword.c_str();
        if (kind == CID_KIND_GROUP) {
            // A route record has four condition slots, so a fifth group must be refused before
            // last is set to point past them.
            if (conditions == 4) {
                CID_Entry_Message(6409, kRouting, k, "(...)");
                ok = false;
                continue;
            }
            ++conditions;
            // Conditions must be numbered without gaps from 1. After Condition1 the next group has
            // to be Condition2; Condition3 gives 6410 and fails the target, though its content is
            // still parsed into slot 2 to find further faults.
            if (keyword != "Condition" + num(conditions)) {
                CID_Entry_Message(6410, kRouting, "Condition", num(conditions).c_str(), k);
                ok = false;
            }
            last = &rec->cond[conditions - 1];
            ok = parseCondition(*last, walk, value) && ok;
        } else if (keyword == "Queue_Name") {
            ok = quoted(value.c_str(), rec->targetQueue, sizeof rec->targetQueue, "uuuuuuuu", k, kRouting) && ok;
        } else if (keyword == "Concatenation") {
            std::string word = unquote(value);
            // The connector goes to the condition read just before it. Condition1, "AND",
            // Condition2 leaves AND in the first slot and 3 in the second. Written ahead of
            // Condition1 it would be lost, because parseCondition sets the connector back to 3.
            BTRouteCond& c = last ? *last : rec->cond[0];
            if (word == RTR_Connectors[RTR_CONNECTOR_AND])
                c.connector = RTR_CONNECTOR_AND;
            else if (word == RTR_Connectors[RTR_CONNECTOR_OR])
                c.connector = RTR_CONNECTOR_OR;
            else {
                CID_Entry_Message(6408, kRouting, k, value.c_str());
                ok = false;
            }
        } else if (keyword == "Further_Routing") {
            std::string word = unquote(value);
            // YES is stored as an empty field, which is also what a new record holds, so a target
            // without this keyword allows further routing.
            if (word == "YES")
                rec->furtherRouting[0] = '\0';
            else if (word == "NO")
                snprintf(rec->furtherRouting, sizeof rec->furtherRouting, "EXIT");
            else {
                CID_Entry_Message(6408, kRouting, k, value.c_str());
                ok = false;
            }
        } else if (keyword == "Default_Queue") {
            // Written after a target group, it belongs to that target.
            ok = quoted(value.c_str(), rec->defaultQueue, sizeof rec->defaultQueue, "uuuuuuuu", k, kRouting) && ok;
        } else {
            CID_Entry_Message(6409, kRouting, k, value.c_str());
        }
    }
    return ok;
}

// Sets the end mark in the first three slots. The fourth keeps 0 until a fourth condition is
// parsed, and CheckRoutingEntries skips slots whose connector lies outside 1 to 3.
void prepare(BTRouteRec* rec) {
    for (int i = 0; i < 3; ++i) rec->cond[i].connector = 3;
}

// The routing sets: the number of entries, or -1 after an error.
int parseRouting(Tables& t, const std::string& body) {
    bool ok = true;
    uint16_t set = 1;
    Walk outer(body.c_str());
    std::string keyword, value;
    int kind;
    while (outer.next(keyword, value, kind)) {
        // A plain keyword at this level is reported and passed over, whereas a group of another
        // name below fails the import.
        if (kind != CID_KIND_GROUP) {
            CID_Entry_Message(6412, kRouting, keyword.c_str(), "", "");
            continue;
        }
        if (keyword != "Messages_from_Queue") {
            CID_Entry_Message(6409, kRouting, keyword.c_str(), "(...)");
            ok = false;
            continue;
        }
        // current is the record that plain keywords write to: first the source record, then the
        // target read last. Source_Queue and the default queue of the source therefore belong
        // ahead of the first target group.
        BTRouteRec* current = newRoute(t, RT_SOURCE, set);
        prepare(current);
        int targets = 0;
        Walk walk(outer, value);
        std::string k, v;
        int itemKind;
        while (walk.next(k, v, itemKind)) {
            if (itemKind == CID_KIND_GROUP) {
                if (k.rfind("Target_Queue_", 0) != 0) {
                    CID_Entry_Message(6412, kRouting, "Target_Queue_", num(targets).c_str(), k.c_str());
                    continue;
                }
                // Counted before the name is compared, so the second target group has to be called
                // Target_Queue_2. A wrong number fails the import, but the group is still parsed
                // for its own faults.
                ++targets;
                BTRouteRec* target = newRoute(t, RT_TARGET, set);
                prepare(target);
                if (k != "Target_Queue_" + num(targets)) {
                    CID_Entry_Message(6410, kRouting, "Target_Queue_", num(targets).c_str(), k.c_str());
                    ok = false;
                }
                ok = parseTarget(target, walk, v) && ok;
                current = target;
            } else if (k == "Source_Queue") {
                ok = quoted(v.c_str(), current->sourceQueue, sizeof current->sourceQueue, "uuuuuuuu", k.c_str(),
                            kRouting) && ok;
            } else if (k == "Default_Queue") {
                ok = quoted(v.c_str(), current->defaultQueue, sizeof current->defaultQueue, "uuuuuuuu", k.c_str(),
                            kRouting) && ok;
                if (current->defaultQueue[0] != '\0') {
                    current->cond[0].op = RT_SOURCE_MARK;
                    current->cond[0].connector = 0;
                }
            } else {
                CID_Entry_Message(6409, kRouting, k.c_str(), v.c_str());
            }
        }
        ++set;
    }
    // Counts records, not sets: one source with two targets makes 3.
    return ok ? static_cast<int>(t.routes.size()) : -1;
}

// Target records that have no sourceQueue can't match a nonempty queue name, so a hit means the
// queue has a routing set of its own.
int findSource(const Tables& t, const char* queue) {
    for (size_t i = 0; i < t.routes.size(); ++i)
        if (strcmp(t.routes[i].record->sourceQueue, queue) == 0) return static_cast<int>(i);
    return -1;
}

// Searches the finished list, so before finishNames has run it finds nothing. The result may be a
// field or a constant; callers that need a queue must test its kind.
const NTABLE_ENTRY* findName(const Tables& t, const char* name) {
    for (const NTABLE_ENTRY* e : t.namePtrs)
        if (strcmp(e->name, name) == 0) return e;
    return nullptr;
}

// Checks of the names; adds the default entries. 0, or 8 after an internal failure.
int CheckNameTable(Tables& t, bool* error) {
    *error = false;
    // Loading the array again also zeroes the group counters, so the quota count below starts
    // fresh.
    if (InitProductArray(t.products) != 0) {
        message(4000);
        return 8;
    }
    // Sets are appended in rising order, so the last record carries the highest number. If the
    // file has sets 1 to 3, the first default entry becomes set 4.
    uint16_t lastIndex = t.routes.empty() ? 0 : t.routes.back().record->group;
    for (const NTABLE_ENTRY* e : t.namePtrs) {
        BTNameRec* rec = e->record;
        if (e->kind == NT_QUEUE) {
            if (rec->purposeName[0] == '\0') {
                message(6575, e->name);
                *error = true;
                continue;
            }
            PRODUCT_ENTRY* product = nullptr;
            for (PRODUCT_ENTRY& p : t.products)
                if (strcmp(p.name, rec->purposeName) == 0) product = &p;
            if (!product) {
                trace("CheckNameTable", ("BTAccess: unknown product " + std::string(rec->purposeName)).c_str());
                message(6575, e->name);
                *error = true;
                continue;
            }
            if (rec->u.queue.groupIndex < product->count) {
                auto& g = product->groups[rec->u.queue.groupIndex];
                // A maxQueues of 0 means no limit. With a limit of 2, the first two queues raise
                // the counter and the third is refused with 6574.
                if (g.maxQueues > 0 && g.counter == g.maxQueues) {
                    message(6574, e->name, static_cast<int>(g.maxQueues), g.name);
                    *error = true;
                } else {
                    ++g.counter;
                }
            }
            // A queue gets a default entry only if no route names it as its source. At most 1024
            // entries may be added beyond those of the file, which is why fileRoutes must be set
            // before this function runs.
            if (findSource(t, e->name) < 0) {
                if (static_cast<int>(t.routes.size()) >= t.fileRoutes + 1024) {
                    char text[160];
                    snprintf(text, sizeof text, "Routing table full. Queue: %s, Current no.: %d, Max. no.: %d",
                             e->name, static_cast<int>(t.routes.size()), t.fileRoutes + 1024);
                    trace("CheckNameTable", text);
                    return 8;
                }
                BTRouteRec* r = newRoute(t, RT_DEFAULT, ++lastIndex);
                CopyFixedText(r->sourceQueue, sizeof r->sourceQueue, e->name);
                const BuiltinQueue* b = builtinOf(e->name);
                // Built-in queues use the default from their table row, and other queues fall back
                // to ZBMERROR, which finishNames guarantees to be among the names.
                snprintf(r->defaultQueue, sizeof r->defaultQueue, "%s", b ? b->defaultTarget : "ZBMERROR");
                r->cond[0].op = RT_SOURCE_MARK;
                r->cond[1].connector = 3;
            }
        } else if (e->kind == NT_FIELD) {
            const auto& f = rec->u.field;
            long limit = 0;
            for (const MessagePart& m : kParts)
                if (strcmp(m.name, f.part) == 0) limit = m.limit;
            const std::string offsetText = fixed(f.offset), lengthText = fixed(f.length);
            long offset = atol(offsetText.c_str()), length = atol(lengthText.c_str());
            long tagLength = static_cast<long>(strlen(f.startTag));
            // The message shows limit - 1, the highest sum allowed. For "MRN FIELD" (17), offset
            // 10 and length 6 without a tag give 16 and pass; length 7 gives 17 and fails.
            if (limit > 0 && offset + length + tagLength >= limit) {
                message(6512, e->name, num(tagLength).c_str(), offsetText.c_str(), lengthText.c_str(),
                        num(limit - 1).c_str());
                *error = true;
            }
            // The combinations that pass: a field without a start tag needs Scan NO, and an end
            // tag needs a start tag. A length below 1 is accepted only with both tags, since
            // nothing else would mark the end of the field. A start tag together with Scan NO is
            // reported but does not fail.
            bool start = f.startTag[0] != '\0', end = f.endTag[0] != '\0';
            if (start && f.scanFlag == 1) message(6561, e->name);
            if (!start && f.scanFlag == 0) {
                message(6562, e->name);
                *error = true;
            }
            if (end && !start) {
                message(6563, e->name);
                *error = true;
            }
            if (length < 1 && !start && !end) {
                message(6567, e->name);
                *error = true;
            }
            if (start && !end && length < 1) {
                message(6568, e->name);
                *error = true;
            }
        }
    }

    // Queues the area holds now that the file drops.
    RCODES rc{};
    uint16_t count = 0;
    if (BTTableSize(TID_NAMES, &count, &rc) != 0) {
        trace("CheckNameTable", "FnGetAllQueuesFromSM () returns 8");
        message(4000);
        return 8;
    }
    std::vector<std::string> current;
    // Record numbers start at 1, so the loop runs up to and including count.
    for (uint16_t i = 1; i <= count; ++i) {
        BTNameRec rec{};
        if (BTAccess(TID_NAMES, &rec, BT_KEY_RECNO, &i, &rc) != 0) {
            trace("CheckNameTable", "FnGetAllQueuesFromSM () returns 8");
            message(4000);
            return 8;
        }
        if (rec.kind == BT_NAME_QUEUE) current.emplace_back(rec.name, strnlen(rec.name, sizeof rec.name));
    }
    // The list must be given back on every way out from here on, the failure returns included.
    _QINFO* holding = nullptr;
    int32_t q = QMGTQueryMessageInQueue(&holding);
    if (q != 0) {
        QMGTFreeQueueInfoList(holding);
        trace("CheckNameTable", ("QMGTQueryMessageInQueue() returns " + num(q)).c_str());
        message(4000);
        return 8;
    }
    long connected = SqlVerifyConnection("QRXCNTRL");
    if (connected != 0) {
        QMGTFreeQueueInfoList(holding);
        trace("CheckNameTable", ("SqlConnectToDBs() returns " + num(connected)).c_str());
        message(4000);
        return 8;
    }
    int result = 0;
    for (const std::string& queue : current) {
        const NTABLE_ENTRY* e = findName(t, queue.c_str());
        // A dropped queue name that the file reuses for a field or constant still counts as a
        // dropped queue.
        if (e && e->kind == NT_QUEUE) continue;
        int16_t absent = 1;
        QMGTCheckMessageInQueue(holding, queue.c_str(), &absent);
        // absent is preset to 1, and 0 means that the queue still holds messages, so dropping it
        // is an error. An empty queue is removed only while no error is recorded, those of the
        // name checks above included. If a removal fails, the loop is left by break so that the
        // list is still freed below.
        if (absent == 0) {
            message(6513, queue.c_str());
            *error = true;
        } else if (!*error) {
            long removed = del_queue_from_zibol(queue.c_str());
            if (removed != 0) {
                trace("CheckNameTable",
                      ("del_queue_from_zibol() returns " + num(removed) + " (Queue: " + queue + ")").c_str());
                message(4000);
                result = 8;
                break;
            }
        }
    }
    QMGTFreeQueueInfoList(holding);
    return result;
}

// What the routing check needs of an imported queue's purpose group.
struct QueueInfo {
    std::string name;
    uint16_t purposeId, systemGroup, userDefinable, readyFlag;
};

// The purpose group flags of every imported queue, from the area's product and
// purpose tables; false after the trace and message of a failed read.
bool FnGetAllQueuesFromFile(const Tables& t, std::vector<QueueInfo>* out) {
    int names = 0;
    for (const NTABLE_ENTRY* e : t.namePtrs) {
        // Counts all names, fields and constants too, and serves just the trace text below.
        ++names;
        if (e->kind != NT_QUEUE) continue;
        RCODES rc{};
        BTProductRec product{};
        BTPurposeRec group{};
        uint16_t record = static_cast<uint16_t>(e->record->u.queue.groupIndex + 1);
        // The product is read to make sure that it exists; the values needed come from the purpose
        // record. The calls are chained, so r holds the code of whichever one failed.
        uint16_t r = BTAccess(TID_PRODUCTS, &product, BT_KEY_PURPOSE, e->record->purposeName, &rc);
        if (r == 0) r = BTAccessPurpose(e->record->purposeName, &group, BT_KEY_RECNO, &record, &rc);
        if (r != 0) {
            char text[160];
            snprintf(text, sizeof text, "FnGetAllQueuesFromFile () returns %d (iCntNames: %d, lCntQueues: %d)", r,
                     names, static_cast<int>(out->size()));
            trace("CheckRoutingEntries", text);
            message(4000);
            return false;
        }
        // The braces fill the members by position: systemGroup takes assignCode and userDefinable
        // takes userFlag. Reordering QueueInfo would mix them up without a compile error, as these
        // members share one type.
        out->push_back({e->name, group.groupNumber, group.assignCode, group.userFlag, group.readyFlag});
    }
    return true;
}

// Null also for a name that exists as a field or constant, because the list holds queues alone.
// The pointer is good as long as the vector does not change.
const QueueInfo* queueInfo(const std::vector<QueueInfo>& queues, const char* name) {
    for (const QueueInfo& q : queues)
        if (q.name == name) return &q;
    return nullptr;
}

// A group takes routed messages when its ready flag is set, the flag 1 only for a group of kind 0.
bool acceptsRouted(const QueueInfo& q) { return q.readyFlag != 0 && (q.readyFlag != 1 || q.systemGroup == 0); }

// 0, or 8 after an internal failure; *error after the messages of faulty entries.
int CheckRoutingEntries(Tables& t, bool* error) {
    *error = false;
    std::vector<QueueInfo> queues;
    if (!FnGetAllQueuesFromFile(t, &queues)) return 8;
    // The name of the current source and the target count carry over from entry to entry for the
    // messages. This relies on each source record standing ahead of its targets, the order in
    // which parseRouting appends them.
    const char* source = "";
    int target = 0;
    for (ROUTE_ENTRY& entry : t.routes) {
        BTRouteRec* r = entry.record;
        if (r->sourceQueue[0] != '\0') {
            source = r->sourceQueue;
            target = 0;
            if (!queueInfo(queues, source)) {
                message(6514, source, source);
                *error = true;
            }
            // A source without a default queue gets ZBMERROR, and RT_SOURCE_MARK in the operator
            // of its first condition, the same mark the default entries carry. A default queue
            // given by the file must instead be an imported queue whose group takes routed
            // messages.
            if (r->defaultQueue[0] == '\0') {
                snprintf(r->defaultQueue, sizeof r->defaultQueue, "ZBMERROR");
                r->cond[0].op = RT_SOURCE_MARK;
                r->cond[1].connector = 3;
            } else if (const QueueInfo* d = queueInfo(queues, r->defaultQueue); !d) {
                message(6515, source, r->defaultQueue);
                *error = true;
            } else if (!acceptsRouted(*d)) {
                message(6516, source, r->defaultQueue);
                *error = true;
            }
            continue;
        }
        ++target;
        const char* q = r->targetQueue;
        // In the branches that follow, target names the QueueInfo found for the queue and hides
        // the counter of the same name.
        if (q[0] == '\0') {
            message(6517, num(target).c_str(), source);
            *error = true;
        } else if (const QueueInfo* target = queueInfo(queues, q); !target) {
            message(6518, source, q, q);
            *error = true;
        } else if (!acceptsRouted(*target)) {
            message(6519, source, q, q);
            *error = true;
        }
        const BTRouteCond* c = r->cond;
        if (c[0].name[0] == '\0' && (c[0].op < 1 || c[0].op > 8) && c[0].value[0] == '\0' &&
            (c[0].connector < 1 || c[0].connector > 3)) {
            message(6520, source, q);
            *error = true;
        }
        for (int i = 0; i < 4; ++i) {
            if (c[i].connector < 1 || c[i].connector > 3) continue;
            std::string n = num(i + 1);
            if (c[i].name[0] == '\0') {
                message(6521, source, q, n.c_str());
                *error = true;
            } else if (!findName(t, c[i].name)) {
                message(6523, source, q, n.c_str(), c[i].name);
                *error = true;
            }
            // Operators 7 and 8 need no comparison value. For the others it must be present, and
            // unless it starts with a quote it must be a name of the imported table: "ABC" with
            // stored quotes is a literal, while ABC without them is looked up.
            if (c[i].op != 7 && c[i].op != 8) {
                if (c[i].value[0] == '\0') {
                    message(6522, source, q, n.c_str());
                    *error = true;
                } else if (c[i].value[0] != '"' && !findName(t, c[i].value)) {
                    message(6524, source, q, n.c_str(), c[i].value);
                    *error = true;
                }
            }
            // 3 ends the chain, so later slots are not looked at.
            if (c[i].connector == 3) break;
        }
        // AND and OR may not be mixed within one target. AND, AND, 3 passes; AND, OR, 3 fails with
        // 6525, and so does AND, AND, OR. A 3 in the first or second place makes the later
        // connectors irrelevant.
        uint16_t c1 = c[0].connector, c2 = c[1].connector, c3 = c[2].connector;
        if (!(c1 == 3 || c2 == 3 || (c2 == c1 && (c3 == 3 || c3 == c1)))) {
            message(6525, source, q);
            *error = true;
        }
    }
    return 0;
}

}  // namespace

// Loads products and their purpose groups by record number, and is shared by parsing and
// CheckNameTable. A product that can't be read ends the call at once. A group that can't be read
// ends only that product's groups, and the result is still 8, so on any nonzero result the array
// is incomplete and must not be used.
int InitProductArray(PRODUCT_ENTRY products[PRODUCT_COUNT]) {
    int result = 0;
    memset(products, 0, sizeof(PRODUCT_ENTRY) * PRODUCT_COUNT);
    for (uint16_t p = 1; p <= PRODUCT_COUNT; ++p) {
        BTProductRec product{};
        RCODES rc{};
        if (BTAccess(TID_PRODUCTS, &product, BT_KEY_RECNO, &p, &rc) != 0) {
            char text[120];
            snprintf(text, sizeof text, "BTAccess(): Code: %d Data: %d %d %d %d %d", rc.code, rc.detail1, rc.detail2,
                     rc.detail3, rc.detail4, rc.detail5);
            QRXProgTrace("     ", 1, "qrxcxifu", "InitProductArray()", "", 0, 0, __FILE__, __LINE__, text);
            return 8;
        }
        PRODUCT_ENTRY& e = products[p - 1];
        // The precision bounds the read to the field itself, which may be filled to its last byte
        // without a terminating zero.
        snprintf(e.name, sizeof e.name, "%.*s", static_cast<int>(sizeof product.purposeName), product.purposeName);
        // At most 50 groups per product are taken over, even if the record states more.
        e.count = static_cast<int16_t>(std::min<int>(product.count, 50));
        for (uint16_t g = 1; g <= e.count; ++g) {
            BTPurposeRec group{};
            if (BTAccessPurpose(e.name, &group, BT_KEY_RECNO, &g, &rc) != 0) {
                char text[120];
                snprintf(text, sizeof text, "BTAccessPurpose(): Code: %d Data: %d %d %d %d %d", rc.code, rc.detail1,
                         rc.detail2, rc.detail3, rc.detail4, rc.detail5);
                QRXProgTrace("     ", 1, "qrxcxifu", "InitProductArray()", "", 0, 0, __FILE__, __LINE__, text);
                result = 8;
                break;
            }
            snprintf(e.groups[g - 1].name, sizeof e.groups[g - 1].name, "%.*s",
                     static_cast<int>(sizeof group.groupName), group.groupName);
            e.groups[g - 1].maxQueues = group.maxQueues;
        }
    }
    return result;
}

// The two groups may come in either order, since names and routes are compared with each other
// only after the whole file has been read.
int ImportRouting(const char* fileName) {
    auto t = std::make_unique<Tables>();
    if (CID_Open(fileName) != CID_OK) return 1;
    const char *keyword, *value;
    int kind, rc;
    int names = 0, routes = 0;
    bool haveNames = false, haveRouting = false, first = true;
    const char* const serious = "\n    serious error in CID parsing - end of execution\n";
    while ((rc = CID_Get_Next_Kwd(&keyword, &value, &kind)) == CID_OK) {
        std::string k = keyword;
        if (kind == CID_KIND_GROUP && k == kNames) {
            if (haveNames) {
                message(6402, kNames);
                CID_Close();
                return 1;
            }
            haveNames = true;
            if (InitProductArray(t->products) != 0) {
                trace("ImportRouting", "InitProductArray() failed");
                message(4000);
                CID_Close();
                return 1;
            }
            std::string body(value, CID_Group_Size(value));
            Walk walk(body.c_str());
            std::string g, v;
            int itemKind;
            bool ok = true;
            while (walk.next(g, v, itemKind)) {
                if (itemKind != CID_KIND_GROUP) {
                    CID_Entry_Message(6409, kNames, g.c_str(), v.c_str());
                    ok = false;
                    continue;
                }
                ok = parseName(*t, walk, g, v) && ok;
            }
            // If no name was parsed, finishNames is not called, so an empty table stays at 0 and
            // isn't filled with built-in queues. The next line turns the count into -1 even when
            // the only faulty entries were ones that created no name.
            names = t->names.empty() ? 0 : finishNames(*t, ok);
            if (!ok) names = -1;
        } else if (kind == CID_KIND_GROUP && k == kRouting) {
            if (haveRouting) {
                message(6402, kRouting);
                CID_Close();
                return 1;
            }
            haveRouting = true;
            std::string body(value, CID_Group_Size(value));
            routes = parseRouting(*t, body);
        } else {
            message(6419, first ? kNames : kRouting);
            fputs(serious, stderr);
            CID_Close();
            return 1;
        }
        first = false;
    }
    CID_Close();
    // A loop that ended for any other reason than the end of the file means a reader error, and
    // what was parsed up to then is discarded.
    if (rc != CID_END) {
        fputs(serious, stderr);
        return 1;
    }
    if (names < 0 || routes < 0) return 1;
    if (names == 0 && routes == 0) {
        printf("\n\n   No entries in Names Table\n");
        printf("\n\n   No entries in Routing Table\n");
        printf("\n\n   --> Nothing to do --- end \n");
        return 0;
    }
    if (names == 0 || routes == 0) return 0;
    // The count compared here already includes the added built-in queues and leaves out the
    // dropped duplicates.
    if (names > ROUT_MAX_NAMES) {
        message(6404, kNames, ROUT_MAX_NAMES, names);
        return 1;
    }
    // Must be set before CheckNameTable, which measures its room for default entries from it.
    t->fileRoutes = routes;
    bool error = false;
    if (CheckNameTable(*t, &error) != 0) {
        char text[160];
        snprintf(text, sizeof text, "CheckNameTable () returns 8 (names: %d, routing entries: %d, max.: %d)", names,
                 static_cast<int>(t->routes.size()), routes + 1024);
        trace("ImportRouting", text);
        message(4000);
        return 1;
    }
    if (error) {
        message(6405, kNames);
        return 1;
    }
    // Default entries count toward the maximum as well. With 40 entries from the file and 25 added
    // the total is 65, and message 6573 would show the two parts separately.
    int total = static_cast<int>(t->routes.size());
    if (total > ROUT_MAX_ROUTING) {
        message(6573, kRouting, ROUT_MAX_ROUTING, routes, total - routes);
        return 1;
    }
    if (CheckRoutingEntries(*t, &error) != 0) {
        message(4000);
        return 1;
    }
    if (error) {
        message(6405, kRouting);
        return 1;
    }
    // The writer gets untyped pointers, so the kind of entry must match the table id: NTABLE_ENTRY
    // for TID_NAMES and ROUTE_ENTRY for TID_ROUTE.
    std::vector<void*> namePtrs(t->namePtrs.begin(), t->namePtrs.end());
    if (WriteBaseTable(TID_NAMES, namePtrs.data(), static_cast<int>(namePtrs.size())) != 0) return 1;
    std::vector<void*> routePtrs;
    // Taking these addresses is sound only now that no more routes are added, as a growing vector
    // would move its entries.
    for (ROUTE_ENTRY& r : t->routes) routePtrs.push_back(&r);
    if (WriteBaseTable(TID_ROUTE, routePtrs.data(), static_cast<int>(routePtrs.size())) != 0) return 1;
    return 0;
}
