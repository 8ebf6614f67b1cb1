// The router's reading of a request buffer that another process wrote: the input
// is a selector byte and then the bytes of a QMGTBUF (the rest stays zero). The
// selector picks the source queue, or (255) leaves the queue field as the input
// has it. The buffer is routed by rules over every message part, found by tags
// and by fixed offset, as text and as numbers; the answer must be a list of the
// customization's queues or the router's error queue with a router code.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "btdaemon.h"
#include "ctltabls/ctltabls.h"
#include "fuzzsupport.h"
#include "qrouter/router.h"
#include "smiset.h"

namespace {

// The selector byte picks one by remainder: 7 gives 7 % 5 = 2, ALLPARTS. NOHEAD gets a queue name
// in customization() but no route source there.
const char* const kSources[] = {"SWIN", "ROUTER", "ALLPARTS", "ORRULES", "NOHEAD"};
const char* const kParts[] = {"MESSAGE BUFFER", "MRN FIELD",      "MSGOK FIELD",    "MSGACK FIELD",
                              "MSGROUTE FIELD", "MSGCOMM FIELD",  "MSGUSER FIELD",  "MSGTRUSR FIELD",
                              "MSGTXT1 FIELD",  "MSGTXT2 FIELD",  "MSGTXT3 FIELD",  "MSGTXT4 FIELD",
                              "MSGTXT5 FIELD",  "MSGNETID FIELD", "SWIFT TEXT"};
// Filled by customization() from the finished name table; each target that Router returns must be
// in it.
std::set<std::string> g_queues;

// Builds a rule of two conditions: routeRule makes the record with the first, and the second is
// written into it here. c1 joins the two and can only be set once the record exists.
BTRouteRec rule(uint16_t group, const char* source, const char* f1, uint16_t op1, const char* v1, uint16_t c1,
                const char* f2, uint16_t op2, const char* v2, const char* target, bool exit) {
    BTRouteRec r = smiset::routeRule(group, source, f1, op1, v1, target, "", exit);
    r.cond[0].connector = c1;
    smiset::setText(r.cond[1].name, sizeof r.cond[1].name, f2);
    r.cond[1].op = op2;
    smiset::setText(r.cond[1].value, sizeof r.cond[1].value, v2);
    r.cond[1].connector = 3;
    return r;
}

// The sample customization with further rules over every message part.
smiset::ImageSet customization() {
    using namespace smiset;
    ImageSet set = sampleSet();
    // The sample's first record goes, because a new header is put in front at the end. Its count
    // is taken before that insertion, so the header does not count itself.
    set.route.erase(set.route.begin());
    auto queue = [&](const char* name) { set.names.push_back(queueName(name, BT_PURPOSE_ZBASE, 0)); };
    for (const char* q : {"ALLPARTS", "ORRULES", "NOHEAD", "T1", "T2", "T3", "T4", "DEFQ"}) queue(q);
    set.names.push_back(constantName("NUM", BT_PURPOSE_ZBASE, "\"12,5\""));
    set.names.push_back(constantName("TEXT", BT_PURPOSE_ZBASE, "/AB/"));
    set.route.push_back(routeSource(3, "ALLPARTS", "DEFQ"));
    const char* targets[] = {"T1", "T2", "T3", "T4"};
    // Each part gets four fields and three rules that pair them. For i = 2 these are TG2, FX2, NM2
    // and EN2 on MSGOK FIELD, with target T3 (2 % 4 = 2).
    for (size_t i = 0; i < std::size(kParts); ++i) {
        std::string t = "TG" + std::to_string(i), f = "FX" + std::to_string(i), n = "NM" + std::to_string(i),
                    e = "EN" + std::to_string(i);
        set.names.push_back(fieldName(t.c_str(), BT_PURPOSE_ZBASE, "<", "000001", "000000", kParts[i], 'T', ">"));
        set.names.push_back(fieldName(f.c_str(), BT_PURPOSE_ZBASE, "", "000003", "000079", kParts[i], 'T', ""));
        set.names.push_back(fieldName(n.c_str(), BT_PURPOSE_ZBASE, ":", "000000", "000009", kParts[i], 'N', ""));
        set.names.push_back(fieldName(e.c_str(), BT_PURPOSE_ZBASE, "{", "000002", "000009", kParts[i], 'T', "}"));
        const char* target = targets[i % 4];
        set.route.push_back(rule(3, "ALLPARTS", t.c_str(), 3, "TEXT", 1, f.c_str(), 6, "\"x\"", target, false));
        set.route.push_back(rule(3, "ALLPARTS", n.c_str(), 4, "NUM", 2, e.c_str(), 8, "", target, false));
        // Among these rules only the last one of the last part has exit set; 14 is the last index
        // of kParts and must follow its length.
        set.route.push_back(rule(3, "ALLPARTS", e.c_str(), 7, "", 1, n.c_str(), 5, "\"9\"", target, i == 14));
    }
    set.route.push_back(routeSource(4, "ORRULES", "DEFQ"));
    set.route.push_back(rule(4, "ORRULES", "MSGTYPE", 1, "MT202", 2, "AMOUNT", 2, "BIGAMT", "T1", false));
    set.route.push_back(rule(4, "ORRULES", "SENDER", 6, "\"B\"\"X\"", 2, "TG3", 1, "\"\"", "T2", true));
    set.route.insert(set.route.begin(), routeHeader(static_cast<unsigned>(set.route.size())));
    set.sysdata.routingTrace = 0;
    set.fillDirectory();
    // Fields and constants share this list, so only queue entries are kept. strnlen bounds a name
    // that fills its whole field.
    for (const auto& n : set.names)
        if (n.kind == BT_NAME_QUEUE) g_queues.insert(std::string(n.name, strnlen(n.name, sizeof n.name)));
    return set;
}

}  // namespace

// A failed step aborts, since the inputs would otherwise run without the tables. mkdir also fails
// on an existing folder, so this relies on a fresh scratch folder.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    bttest::installSelfDaemon();
    const std::string dir = zibol::fuzz::scratchDir() + "/smi/";
    std::string error;
    RCODES rc;
    if (mkdir(dir.c_str(), 0755) != 0 || !smiset::writeImageSet(customization(), dir, &error) ||
        BTLoadSMIFile(dir.c_str(), &rc) != 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    auto buffer = std::make_unique<QMGTBUF>();
    std::memcpy(buffer.get(), data + 1, std::min(size - 1, sizeof(QMGTBUF)));
    // Done after the copy, so that the chosen name replaces the input's bytes.
    if (data[0] != 255) smiset::setText(buffer->queue, sizeof buffer->queue, kSources[data[0] % std::size(kSources)]);

    char targets[ROUTER_TARGETS_SIZE];
    // With no zero byte here beforehand, a terminator found below was written by Router;
    // std::string needs it to stop.
    std::memset(targets, '#', sizeof targets);
    // The codes start with whatever the input holds, so the checks below show that Router sets
    // them.
    QMGTCA ca = buffer->qmgtca;
    int16_t result = Router(buffer.get(), targets, &ca);
    if (std::memchr(targets, 0, sizeof targets) == nullptr) std::abort();
    std::string list(targets);
    if (result == ROUTER_OK) {
        if (ca.router_rc != 0 || ca.bt_rc != 0 || list.empty()) std::abort();
        size_t count = 0;
        // For "T1,DEFQ" the names start at 0 and 3, then at = 8 passes the size 7 and count is 2.
        // The <= makes a trailing comma yield an empty last name, which is looked up too.
        for (size_t at = 0; at <= list.size(); ++count) {
            size_t comma = list.find(',', at);
            if (comma == std::string::npos) comma = list.size();
            if (!g_queues.count(list.substr(at, comma - at))) std::abort();
            at = comma + 1;
        }
        if (count > ROUTER_MAX_TARGETS) std::abort();
    } else if (result != ROUTER_ERROR || list != ROUTER_ERROR_QUEUE || ca.router_rc < 401 || ca.router_rc > 416 ||
               ca.bt_rc != 0) {
        std::abort();
    }
    zibol::fuzz::use(list.size());
    return 0;
}
