// Shared ground of the router tests: a fresh instance whose control table segment
// is loaded from an image set the test builds, messages in a request buffer of
// exactly its size (so that the address sanitizer sees any read past it), and the
// routing trace as the router hands it to the logging library and as the
// diagnosis log holds it.
#pragma once

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../../../ctltables/ctltabls/tests/btdaemon.h"
#include "ctltabls/ctltabls.h"
#include "loglibry/loglibry.h"
#include "qrouter/router.h"
#include "smiset.h"
#include "testsupport/instance.h"

namespace rtest {

// One diagnosis record as the router passed it on.
struct TraceRecord {
    std::string module, title, text, component;
    char code1, code2;
};

inline std::vector<TraceRecord>& passedOn() {
    static std::vector<TraceRecord> records;
    return records;
}

}  // namespace rtest

// Stands in front of the logging library's QRXDiagLog: keeps what the router
// passes (the titles exactly, trailing blank included, which the padded header
// of a diagnosis record cannot show) and then writes the record as usual.
unsigned short QRXDiagLog(const char* module, const char* function, const char* text, const char* component,
                          char code1, char code2) {
    rtest::passedOn().push_back({module ? module : "", function ? function : "", text ? text : "",
                                 component ? component : "", code1, code2});
    return QRXDiagLogExt(module, function, text, component, code1, code2, 0);
}

namespace rtest {

using smiset::setText;

// A request buffer of exactly its size, zeroed.
struct Message {
    std::unique_ptr<QMGTBUF> buf{new QMGTBUF()};
    Message(const char* queue, const std::string& text = "", const char* mrn = "DOMAIN0000000001") {
        setText(buf->queue, sizeof buf->queue, queue);
        setText(buf->mrn, sizeof buf->mrn, mrn);
        setText(buf->text, sizeof buf->text, text.c_str());
        buf->length = static_cast<uint16_t>(text.size());
    }
    QMGTBUF* operator->() { return buf.get(); }
};

// The answer of one routing.
struct Routed {
    int16_t result;
    std::string targets;
    int32_t routerRc, btRc;
    std::vector<std::string> titles;  // of the records the router passed on
    std::string trace;                // their texts, one after the other
};

// A diagnosis record as the file holds it.
struct DiagRecord {
    std::string program, function, component, text;
    size_t length;  // of the record on disk
};

// The records of a diagnosis log, read by the length field of each header.
inline std::vector<DiagRecord> diagRecords(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string all = ss.str();
    std::vector<DiagRecord> out;
    auto trimmed = [](std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    };
    for (size_t at = 0; at + 97 <= all.size();) {
        size_t length = std::stoul(all.substr(at + 8, 6));
        if (length < 97 || at + length > all.size()) break;
        std::string r = all.substr(at, length);
        out.push_back({trimmed(r.substr(33, 15)), trimmed(r.substr(49, 25)), trimmed(r.substr(75, 5)),
                       r.substr(93, length - 97), length});
        at += length;
    }
    return out;
}

// Route records with up to four conditions.
struct Cond {
    const char* field;
    uint16_t op;
    const char* value;
    uint16_t connector;
};

inline BTRouteRec rule(uint16_t group, const char* source, std::vector<Cond> conds, const char* target,
                       bool exit = false) {
    BTRouteRec r = smiset::routeRule(group, source, "", 0, "", target, "", exit);
    for (size_t k = 0; k < conds.size() && k < 4; ++k) {
        setText(r.cond[k].name, sizeof r.cond[k].name, conds[k].field);
        r.cond[k].op = conds[k].op;
        setText(r.cond[k].value, sizeof r.cond[k].value, conds[k].value);
        r.cond[k].connector = conds[k].connector;
    }
    return r;
}

inline BTNameRec field(const char* name, const char* part, char type, const char* startTag, const char* offset,
                       const char* length, const char* endTag) {
    return smiset::fieldName(name, BT_PURPOSE_ZBASE, startTag, offset, length, part, type, endTag);
}

inline BTNameRec queue(const char* name) { return smiset::queueName(name, BT_PURPOSE_ZBASE, 0); }
inline BTNameRec constant(const char* name, const char* value) {
    return smiset::constantName(name, BT_PURPOSE_ZBASE, value);
}

// The sample customization without its routing names and rules.
inline smiset::ImageSet emptyRouting() {
    smiset::ImageSet set = smiset::sampleSet();
    set.names.clear();
    set.route.assign(1, smiset::routeHeader(0));
    return set;
}

class RouterTest : public ::testing::Test {
protected:
    void SetUp() override {
        bttest::installSelfDaemon();
        BTDetachShrSeg();
        dir = inst.dataDir() + "/smi/";
        mkdir(dir.c_str(), 0770);
        set = emptyRouting();
    }
    void TearDown() override { BTDetachShrSeg(); }

    // A source queue with its default queue and rules; the group numbers follow
    // one another. Every queue named is entered into table 3.
    void source(const char* name, const char* defaultQueue, const std::vector<BTRouteRec>& rules = {}) {
        uint16_t group = ++groups;
        addQueue(name);
        addQueue(defaultQueue);
        set.route.push_back(smiset::routeSource(group, name, defaultQueue));
        for (BTRouteRec r : rules) {
            r.group = group;
            setText(r.sourceQueue, sizeof r.sourceQueue, name);
            addQueue(r.targetQueue);
            set.route.push_back(r);
        }
    }
    void addQueue(const char* name) {
        if (!*name) return;
        for (const auto& n : set.names)
            if (std::strcmp(n.name, name) == 0) return;
        set.names.push_back(queue(name));
    }
    // Writes and loads the set, with the routing trace on or off.
    void load(bool trace = true) {
        set.route[0] = smiset::routeHeader(static_cast<unsigned>(set.route.size() - 1));
        set.sysdata.routingTrace = trace ? 1 : 0;
        set.fillDirectory();
        std::string error;
        ASSERT_TRUE(smiset::writeImageSet(set, dir, &error)) << error;
        RCODES rc;
        ASSERT_EQ(BTLoadSMIFile(dir.c_str(), &rc), 0) << rc.code << " " << rc.detail1;
    }

    Routed route(Message& m) {
        passedOn().clear();
        Routed r;
        char targets[ROUTER_TARGETS_SIZE];
        std::memset(targets, '#', sizeof targets);
        QMGTCA& ca = m->qmgtca;
        ca.router_rc = -1;
        ca.bt_rc = -1;
        r.result = Router(m.buf.get(), targets, &ca);
        r.targets = std::string(targets, strnlen(targets, sizeof targets));
        r.routerRc = ca.router_rc;
        r.btRc = ca.bt_rc;
        for (const TraceRecord& t : passedOn()) {
            if (t.module != "ROUTER") continue;
            r.titles.push_back(t.title);
            r.trace += t.text;
        }
        return r;
    }
    Routed route(const char* queue, const std::string& text = "") {
        Message m(queue, text);
        return route(m);
    }

    std::string diagLog() const { return inst.logDir() + "/Logs/Base/qrxdiag.log"; }

    zibol::test::Instance inst;
    std::string dir;
    smiset::ImageSet set;
    uint16_t groups = 0;
};

inline std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += (out.empty() ? "" : "|") + s;
    return out;
}

}  // namespace rtest
