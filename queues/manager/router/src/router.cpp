// Routing a message: the source queue's header record (through a small cache of
// header positions), its rules in table order, the target list they build, and
// the routing trace written as diagnosis records.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "ctltabls/ctltabls.h"
#include "loglibry/loglibry.h"
#include "qrouter/router.h"
#include "rtrintern.h"

namespace qrouter {

namespace {

constexpr uint16_t kHeaderMark = 68;  // operator word of condition 1 in a header record
// A single add is cut to kMaxLine characters, and all adds between two writes together to
// kMaxRecord.
constexpr size_t kMaxLine = 200;
constexpr size_t kMaxRecord = 1000;

// The header positions of the last source queues, least recently used replaced.
struct CacheEntry {
    // Room for 8 characters and a zero; an empty name marks a free entry, which is how the zeroed
    // array starts.
    char name[9];
    uint32_t index;
    // The value of g_uses at the last hit or fill; the smallest stamp is the entry used longest
    // ago.
    uint32_t stamp;
};
CacheEntry g_cache[ROUTER_CACHE_ENTRIES];
uint32_t g_uses = 0;
uint32_t g_scans = 0;

// The number of route records after record 0, as its decimal text says, bounded
// by the table's room.
uint32_t recordCount(const BTRouteRec* records) {
    // Record 0 is no rule: its text, 2 bytes in, holds the count in decimal digits. Without a
    // leading digit the count is 0 and no header is ever found.
    const char* text = reinterpret_cast<const char*>(records) + 2;
    uint32_t n = 0;
    for (size_t i = 0; i < sizeof records[0].sourceQueue && text[i] >= '0' && text[i] <= '9'; ++i)
        n = n * 10 + static_cast<uint32_t>(text[i] - '0');
    // Records are indexed 1 to count, so the largest count allowed keeps the last index inside a
    // table of BT_MAX_ROUTE records.
    return n < BT_MAX_ROUTE ? n : BT_MAX_ROUTE - 1;
}

bool isHeaderOf(const BTRouteRec& r, const std::string& source) {
    return r.cond[0].op == kHeaderMark && strcasecmp(fieldText(r.sourceQueue, 8).c_str(), source.c_str()) == 0;
}

// The index of the source queue's header record, 0 when it has none. A cached
// index is used only while its record is still that header, so that tables
// loaded again under a running processor are not read at stale positions.
uint32_t headerIndex(const BTRouteRec* records, uint32_t count, const std::string& source) {
    ++g_uses;
    // The entry to fill after a miss: the stale entry of this same name, else the first free one,
    // else the one with the smallest stamp. Reusing the stale entry keeps a name from standing in
    // the cache twice.
    CacheEntry* slot = nullptr;
    for (CacheEntry& e : g_cache) {
        if (e.name[0] == '\0') {
            if (!slot || slot->name[0] != '\0') slot = &e;
            continue;
        }
        if (source == e.name) {
            if (e.index <= count && isHeaderOf(records[e.index], source)) {
                e.stamp = g_uses;
                return e.index;
            }
            slot = &e;
            break;
        }
        if (!slot || (slot->name[0] != '\0' && e.stamp < slot->stamp)) slot = &e;
    }
    // Counted before the search, so a queue without a header counts too. Such a result is not
    // cached, and the next message from that queue searches the table again.
    ++g_scans;
    for (uint32_t i = 1; i <= count; ++i) {
        if (!isHeaderOf(records[i], source)) continue;
        std::memset(slot->name, 0, sizeof slot->name);
        // The name fits: a header matched, and its queue name has at most 8 characters, so the
        // cleared ninth byte remains as the zero.
        std::memcpy(slot->name, source.data(), source.size());
        slot->index = i;
        slot->stamp = g_uses;
        return i;
    }
    return 0;
}

// Whether name is an element of the comma-separated list.
bool listed(const std::string& list, const std::string& name) {
    // Whole elements are compared, case included: "ABC" is not found in "ABCD,XY".
    for (size_t at = 0; at <= list.size();) {
        size_t comma = list.find(',', at);
        size_t end = comma == std::string::npos ? list.size() : comma;
        if (list.compare(at, end - at, name) == 0) return true;
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return false;
}

// A queue name of a route record: at most 8 characters, ending at a zero or blank.
std::string queueName(const char* field) {
    std::string t = fieldText(field, 8);
    size_t blank = t.find(' ');
    return blank == std::string::npos ? t : t.substr(0, blank);
}

bool routingTraceOn() {
    void* sys = nullptr;
    RCODES rc;
    // Without the system data the trace counts as off and routing goes on; the result stays in the
    // local rc and never reaches the caller's bt_rc.
    if (BTGetTablePtr(TID_SYSDATA, &sys, &rc) != BT_OK || !sys) return false;
    uint16_t on;
    std::memcpy(&on, static_cast<const char*>(sys) + offsetof(BTSysData, routingTrace), sizeof on);
    return on != 0;
}

// Overwrites whatever targets held, so a failed routing never hands out a partial list. bt_rc is
// left as the caller set it.
int16_t fail(char* targets, QMGTCA* ca, int32_t code, int16_t result) {
    std::snprintf(targets, ROUTER_TARGETS_SIZE, "%s", ROUTER_ERROR_QUEUE);
    ca->router_rc = code;
    return result;
}

}  // namespace

void RouteTrace::add(const char* format, ...) {
    if (!on_) return;
    char line[kMaxLine + 1];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    // strlen gives what really stands in line, whereas the result of vsnprintf would count cut
    // characters too. With 950 characters collected, a line of 120 adds only its first 50.
    text_.append(line, std::min(std::strlen(line), kMaxRecord - text_.size()));
}

void RouteTrace::write(const char* title) {
    if (on_) {
        std::string text = text_;
        if (std::strcmp(title, "Ends ERROR") != 0 && !text.empty() && text.back() == '\n') {
            text.pop_back();
            if (!text.empty() && text.back() == '\r') text.pop_back();
        }
        QRXDiagLog("ROUTER", title, text.c_str(), "ROUTE", '.', 'I');
    }
    // Cleared with the trace on or off, so each record starts empty.
    text_.clear();
}

}  // namespace qrouter

using namespace qrouter;

int16_t Router(const QMGTBUF* buffer, char* targets, QMGTCA* ca) {
    ca->router_rc = 0;
    ca->bt_rc = 0;
    void* table = nullptr;
    RCODES rc;
    uint16_t r = BTGetTablePtr(TID_ROUTE, &table, &rc);
    if (r != BT_OK || !table) {
        ca->bt_rc = r;
        return fail(targets, ca, ROUTER_RC_NO_ROUTE_TABLE, ROUTER_NO_TABLE);
    }
    const auto* records = static_cast<const BTRouteRec*>(table);
    const uint32_t count = recordCount(records);

    RouteTrace trace(routingTraceOn());
    const std::string mrn = fieldText(buffer->mrn, sizeof buffer->mrn - 1);
    const std::string source = fieldText(buffer->queue, sizeof buffer->queue - 1);

    BTNameRec name;
    // The order matters: an empty name is not looked up, and name.kind is read only after BTAccess
    // has filled the record.
    if (source.empty() || BTAccess(TID_NAMES, &name, BT_KEY_NAME, source.c_str(), &rc) != BT_OK ||
        name.kind != BT_NAME_QUEUE) {
        trace.add("MRN = %s: Router detects undefined source queue <%s> \r\n", mrn.c_str(), source.c_str());
        trace.write("Start");
        return fail(targets, ca, ROUTER_RC_UNDEFINED_SOURCE, ROUTER_ERROR);
    }
    trace.add("MRN = %s: Route message from queue <%s> \r\n", mrn.c_str(), source.c_str());
    trace.write("Start");

    const uint32_t header = headerIndex(records, count, source);
    if (header == 0) {
        trace.add("MRN = %s: Router detects no default queue \r\n", mrn.c_str());
        trace.write("Start");
        return fail(targets, ca, ROUTER_RC_NO_HEADER, ROUTER_ERROR);
    }
    const uint16_t group = records[header].group;
    const std::string defaultQueue = queueName(records[header].defaultQueue);

    std::string list;
    int added = 0;
    // Kept apart from the list, because a rule can hold without adding a target; the default queue
    // is taken only when no rule held.
    bool anyHeld = false;
    // The evaluator adds its condition lines to the same trace, so they stand in one record with
    // the "----->>" line that follows.
    RuleEvaluator evaluator(*buffer, trace);
    for (uint32_t i = header + 1; i <= count; ++i) {
        const BTRouteRec& rule = records[i];
        // The rules of a queue directly follow its header; another group or the next header ends
        // them.
        if (rule.group != group || rule.cond[0].op == 68) break;
        int result = evaluator.rule(rule);
        // A negative result is a router code with its sign turned: -409 on the third rule gives
        // router_rc 409 and the error queue, even if the first two had added targets.
        if (result < 0) {
            trace.add("MRN = %s: Route to <%s>: Router returns (%d)\r\n", mrn.c_str(), ROUTER_ERROR_QUEUE, -result);
            trace.write("Ends ERROR");
            return fail(targets, ca, -result, ROUTER_ERROR);
        }
        if (result == 0) {
            trace.add("----->> No queues added to target list\r\n");
            trace.write("Cond. FAILED");
            continue;
        }
        anyHeld = true;
        const std::string target = queueName(rule.targetQueue);
        if (target.empty() || listed(list, target)) {
            trace.add("----->> <%s> already in Target List...\r\n", target.c_str());
            trace.write("Cond. CORRECT");
        } else if (added == ROUTER_MAX_TARGETS) {
            // The limit matches the room: 12 names of 8 characters, 11 commas and the zero make
            // 108 bytes.
            trace.add("----->> Target List FULL : no queue added...\r\n");
            trace.write("WARNING");
        } else {
            if (!list.empty()) list += ',';
            list += target;
            ++added;
            trace.add("----->> Add <%s> to Target List...\r\n", target.c_str());
            trace.write("Cond. CORRECT");
        }
        // Reached only by a rule that held, so EXIT on a failed rule does not stop the search. The
        // field may be filled with blanks, which are removed before the compare.
        std::string further = fieldText(rule.furtherRouting, sizeof rule.furtherRouting);
        while (!further.empty() && further.back() == ' ') further.pop_back();
        if (strcasecmp(further.c_str(), "EXIT") == 0) break;
    }
    if (anyHeld) {
        trace.add("MRN = %s: Return target list <%s>\r\n", mrn.c_str(), list.c_str());
        trace.write("Ends OK");
    } else {
        list = defaultQueue;
        trace.add("MRN = %s: No TRUE conds. Route to default <%s>\r\n", mrn.c_str(), list.c_str());
        trace.write("Ends OK ");
    }
    std::snprintf(targets, ROUTER_TARGETS_SIZE, "%s", list.c_str());
    return ROUTER_OK;
}

uint32_t RouterTableScans() { return g_scans; }
