// The routing table routines of the customizer.
#include "basetool/fixedtext.h"
#include "qrxczfr.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// RTR_SetTable must run before the other table routines, which index this pointer directly and
// change the caller's storage in place.
RTR_ROUTE_STRU* table = nullptr;

// A fixed-width name field as text.
std::string field(const char* text, std::size_t width) { return std::string(text, strnlen(text, width)); }

// The whole field has to match, so USER does not match a field holding USERIN, and a name longer
// than the field matches nothing.
bool same(const char* text, std::size_t width, const char* name) { return field(text, width) == name; }

// The field is cleared first, so no digit of a longer count remains behind a shorter one, as when
// 100 becomes 99.
void setCount(int n) {
    memset(table[0].sourceQueue, 0, sizeof table[0].sourceQueue);
    CopyFixedText(table[0].sourceQueue, sizeof table[0].sourceQueue, std::to_string(n));
}

void copyName(char* to, std::size_t width, const char* name) {
    memset(to, 0, width);
    CopyFixedText(to, width, name);
}

bool isDefinition(const RTR_ROUTE_STRU& r) { return r.cond[0].op == RTR_DEFINITION; }

// A piece is cut to the room left: with 195 characters present, a piece of 10 adds 4. Further
// pieces are dropped silently, so RTR_BuildText needs no length checks of its own.
void append(std::string* text, const std::string& piece) {
    if (text->size() >= RTR_TEXT_MAX) return;
    text->append(piece, 0, RTR_TEXT_MAX - text->size());
}

}  // namespace

void RTR_SetTable(RTR_ROUTE_STRU* t) { table = t; }

// An empty count field reads as 0, so a zeroed header acts as an empty table.
int RTR_Count() { return atoi(field(table[0].sourceQueue, sizeof table[0].sourceQueue).c_str()); }

// Record 0 is the header and cannot be a match, which leaves 0 free to mean not found.
int RTR_FindDefinition(const char* queue) {
    int n = RTR_Count();
    for (int i = 1; i <= n; ++i)
        if (isDefinition(table[i]) && same(table[i].sourceQueue, sizeof table[i].sourceQueue, queue)) return i;
    return 0;
}

uint16_t RTR_GetGroup(const char* queue) {
    int i = RTR_FindDefinition(queue);
    return i == 0 ? 0 : table[i].group;
}

int RTR_AddDefinition(const char* queue) {
    int n = RTR_Count();
    if (n >= RTR_MAX_RECORDS) return -1;
    RTR_ROUTE_STRU& r = table[n + 1];
    // A removal only lowers the count, so this slot may still hold an old record; clearing it
    // leaves the unused conditions zero.
    memset(&r, 0, sizeof r);
    setCount(n + 1);
    // The group number comes from the header's last number, not from the count, so removing a
    // queue does not bring its number back.
    table[0].group = static_cast<uint16_t>(table[0].group + 1);
    r.group = table[0].group;
    copyName(r.sourceQueue, sizeof r.sourceQueue, queue);
    copyName(r.defaultQueue, sizeof r.defaultQueue, "ZBMERROR");
    r.cond[0].op = RTR_DEFINITION;
    return n + 1;
}

void RTR_RemoveQueue(const char* queue) {
    int n = RTR_Count();
    int first = 0;
    for (int i = 1; i <= n && first == 0; ++i)
        if (same(table[i].sourceQueue, sizeof table[i].sourceQueue, queue)) first = i;
    if (first == 0) return;
    const uint16_t group = table[first].group;
    // Records of other groups move down over the removed ones in their old order. With groups 1,
    // 2, 2, 3 and the queue in group 2, kept starts at 2, record 4 lands there and the count
    // becomes 2.
    int kept = first;
    for (int i = first; i <= n; ++i)
        if (table[i].group != group) table[kept++] = table[i];
    setCount(kept - 1);
}

int RTR_RemoveRecord(int index) {
    int n = RTR_Count();
    if (index < 1 || index > n || isDefinition(table[index])) return 1;
    memmove(&table[index], &table[index + 1], sizeof(RTR_ROUTE_STRU) * static_cast<std::size_t>(n - index));
    setCount(n - 1);
    return 1;
}

void RTR_InsertRecords(int position, int count, const RTR_ROUTE_STRU* records, const char* queue) {
    int n = RTR_Count();
    // f is the record to insert behind. With the definition at 5, position 2 and count 3, f is 7
    // and record 8 moves to 11. The queue needs a definition record, since a lookup result of 0
    // would count from the header.
    int f = RTR_FindDefinition(queue) + position;
    memmove(&table[f + 1 + count], &table[f + 1], sizeof(RTR_ROUTE_STRU) * static_cast<std::size_t>(n - f));
    memcpy(&table[f + 1], records, sizeof(RTR_ROUTE_STRU) * static_cast<std::size_t>(count));
    setCount(n + count);
}

void RTR_SortTable() {
    int n = RTR_Count();
    // Stable, so that the records of a group keep their order of evaluation.
    std::stable_sort(table + 1, table + 1 + n,
                     [](const RTR_ROUTE_STRU& a, const RTR_ROUTE_STRU& b) { return a.group < b.group; });
}

std::vector<std::string> RTR_CheckNameUse(const char* name) {
    std::vector<std::string> sources;
    int n = RTR_Count();
    std::string current;
    for (int i = 1; i <= n; ++i) {
        const RTR_ROUTE_STRU& r = table[i];
        std::string source = field(r.sourceQueue, sizeof r.sourceQueue);
        // A record with an empty source or "0" belongs to the source named last before it.
        if (!source.empty() && source != "0") current = source;
        // A queue that is its own default does not count as used by that.
        bool uses = same(r.targetQueue, sizeof r.targetQueue, name) ||
                    (same(r.defaultQueue, sizeof r.defaultQueue, name) && source != name);
        for (const BTRouteCond& c : r.cond)
            uses = uses || same(c.name, sizeof c.name, name) || same(c.value, sizeof c.value, name);
        if (uses && (sources.empty() || sources.back() != current)) sources.push_back(current);
    }
    if (sources.empty()) return {};
    sources.insert(sources.begin(), std::to_string(sources.size()));
    return sources;
}

const char* RTR_CodeText(int code, RTR_CODE_TABLE codes) {
    int count = atoi(codes[0]);
    return code >= 1 && code <= count ? codes[code] : " ";
}

int RTR_TextCode(const char* text, RTR_CODE_TABLE codes) {
    int count = atoi(codes[0]);
    for (int code = 1; code <= count; ++code)
        if (strcmp(codes[code], text) == 0) return code;
    return -1;
}

void RTR_BuildText(int index, std::string* text, const char* queue) {
    const RTR_ROUTE_STRU& r = table[index];
    append(text, std::string(queue) + " to " + field(r.targetQueue, sizeof r.targetQueue) + " when ");
    for (int k = 0; k < 4; ++k) {
        const BTRouteCond& c = r.cond[k];
        append(text, field(c.name, sizeof c.name) + RTR_CodeText(c.op, RTR_Operators) + field(c.value, sizeof c.value));
        if (k == 3) break;
        // Connector 3 ends the sentence; its dot and the two dots before "then stop." make the
        // three seen in the text.
        if (c.connector == 3) {
            append(text, ".");
            break;
        }
        append(text, RTR_Connectors[c.connector == RTR_CONNECTOR_AND ? RTR_CONNECTOR_AND : RTR_CONNECTOR_OR]);
    }
    if (same(r.furtherRouting, sizeof r.furtherRouting, "EXIT")) append(text, ".. then stop.");
}
