// A set of control table image files held in memory, the builders of its records,
// the writer that lays it out as ".smi" files (raw records back to back, exactly
// as in the segment), and the sample customization of a new installation.
#pragma once

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ctltabls/btrecords.h"

namespace smiset {

// Copies text into a field of width bytes, NUL-padded (cut to the width).
inline void setText(char* field, size_t width, const char* text) {
    std::memset(field, 0, width);
    std::memcpy(field, text, strnlen(text, width));
}

struct ImageSet {
    BTDirectory directory{};
    std::vector<BTProductRec> products;
    BTSysData sysdata{};
    std::vector<BTNameRec> names;
    BTWsRec wstab{};
    std::vector<BTRouteRec> route;  // the header record first
    // Purpose table files by file name ("zbase.smi"), records back to back.
    std::map<std::string, std::vector<BTPurposeRec>> purposeFiles;

    // Directory slots from the tables as they are: counts, record lengths, ids,
    // and the file names given.
    void fillDirectory(const char* products_ = "products.smi", const char* sysdata_ = "sysdata.smi",
                       const char* names_ = "names.smi", const char* wstab_ = "wstab.smi",
                       const char* menu_ = "menu.smi", const char* route_ = "route.smi") {
        const char* files[6] = {products_, sysdata_, names_, wstab_, menu_, route_};
        for (int i = 0; i < 6; ++i) setText(directory.fileName[i], sizeof directory.fileName[i], files[i]);
        const uint16_t counts[7] = {0,
                                    static_cast<uint16_t>(products.size()),
                                    1,
                                    static_cast<uint16_t>(names.size()),
                                    1,
                                    0,
                                    static_cast<uint16_t>(route.size())};
        const uint16_t lengths[7] = {0, BT_LEN_PRODUCTS, BT_LEN_SYSDATA, BT_LEN_NAMES,
                                     BT_LEN_WSTAB, BT_LEN_MENU, BT_LEN_ROUTE};
        for (int i = 0; i < 7; ++i) {
            directory.count[i] = counts[i];
            directory.length[i] = lengths[i];
            directory.id[i] = static_cast<uint16_t>(i);
        }
    }
};

inline BTProductRec product(const char* purpose, const char* table, uint16_t count) {
    BTProductRec p{};
    setText(p.purposeName, sizeof p.purposeName, purpose);
    setText(p.tableName, sizeof p.tableName, table);
    p.count = count;
    p.active = 1;
    return p;
}

inline BTNameRec queueName(const char* name, const char* purpose, uint16_t groupIndex, uint16_t lock = 0) {
    BTNameRec n{};
    setText(n.name, sizeof n.name, name);
    setText(n.purposeName, sizeof n.purposeName, purpose);
    n.kind = BT_NAME_QUEUE;
    n.lock = lock;
    n.u.queue.groupIndex = groupIndex;
    return n;
}

inline BTNameRec constantName(const char* name, const char* purpose, const char* value) {
    BTNameRec n{};
    setText(n.name, sizeof n.name, name);
    setText(n.purposeName, sizeof n.purposeName, purpose);
    n.kind = BT_NAME_CONSTANT;
    setText(n.u.constant.value, sizeof n.u.constant.value, value);
    return n;
}

inline BTNameRec fieldName(const char* name, const char* purpose, const char* startTag, const char* offset,
                           const char* length, const char* part, char dataType, const char* endTag) {
    BTNameRec n{};
    setText(n.name, sizeof n.name, name);
    setText(n.purposeName, sizeof n.purposeName, purpose);
    n.kind = BT_NAME_FIELD;
    setText(n.u.field.startTag, sizeof n.u.field.startTag, startTag);
    std::memcpy(n.u.field.offset, offset, 6);
    std::memcpy(n.u.field.length, length, 6);
    setText(n.u.field.part, sizeof n.u.field.part, part);
    n.u.field.dataType = dataType;
    n.u.field.scanFlag = (*startTag || *endTag) ? 0 : 1;
    setText(n.u.field.endTag, sizeof n.u.field.endTag, endTag);
    return n;
}

inline BTPurposeRec group(const char* name, uint16_t number, std::vector<const char*> queues, uint16_t assignCode,
                          uint16_t userFlag, uint16_t readyFlag = 2) {
    BTPurposeRec g{};
    setText(g.groupName, sizeof g.groupName, name);
    for (size_t i = 0; i < queues.size() && i < 50; ++i) setText(g.queue[i], sizeof g.queue[i], queues[i]);
    g.groupNumber = number;
    g.assignCode = assignCode;
    g.userFlag = userFlag;
    g.readyFlag = readyFlag;
    return g;
}

// The header record: the number of records after it and the routing set of the last.
inline BTRouteRec routeHeader(unsigned records, uint16_t lastGroup = 0) {
    BTRouteRec r{};
    r.group = lastGroup;
    char text[16];
    std::snprintf(text, sizeof text, "%u", records);
    std::memcpy(reinterpret_cast<char*>(&r) + 2, text, std::strlen(text) + 1);
    return r;
}

// The operator word of condition 1 that marks the first record of a source queue's group.
constexpr uint16_t kRouteSourceMark = 68;

inline BTRouteRec routeSource(uint16_t groupNumber, const char* source, const char* defaultQueue) {
    BTRouteRec r{};
    r.group = groupNumber;
    setText(r.sourceQueue, sizeof r.sourceQueue, source);
    r.cond[0].op = kRouteSourceMark;
    setText(r.defaultQueue, sizeof r.defaultQueue, defaultQueue);
    return r;
}

// The routing set of a queue that has no rules of its own: its default queue
// only, with the end of the conditions after the first.
inline BTRouteRec routeDefault(uint16_t groupNumber, const char* source, const char* defaultQueue) {
    BTRouteRec r = routeSource(groupNumber, source, defaultQueue);
    r.cond[1].connector = 3;
    return r;
}

inline BTRouteRec routeRule(uint16_t groupNumber, const char* source, const char* field, uint16_t op,
                            const char* value, const char* target, const char* defaultQueue, bool exit) {
    BTRouteRec r{};
    r.group = groupNumber;
    setText(r.sourceQueue, sizeof r.sourceQueue, source);
    setText(r.cond[0].name, sizeof r.cond[0].name, field);
    r.cond[0].op = op;
    setText(r.cond[0].value, sizeof r.cond[0].value, value);
    r.cond[0].connector = 3;
    setText(r.targetQueue, sizeof r.targetQueue, target);
    setText(r.defaultQueue, sizeof r.defaultQueue, defaultQueue);
    setText(r.furtherRouting, sizeof r.furtherRouting, exit ? "EXIT" : "");
    return r;
}

inline bool writeFile(const std::string& path, const void* data, size_t size, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

// Writes the set into dir (which ends with "/"): the directory record, the files
// it names for tables 1 to 6 (MENU's file stays empty), and the purpose files.
inline bool writeImageSet(const ImageSet& set, const std::string& dir, std::string* error) {
    auto name = [&](int table) {
        const char* f = set.directory.fileName[table - 1];
        return std::string(f, strnlen(f, sizeof set.directory.fileName[0]));
    };
    if (!writeFile(dir + BT_DIRECTORY_FILE, &set.directory, sizeof set.directory, error)) return false;
    if (!writeFile(dir + name(TID_PRODUCTS), set.products.data(), set.products.size() * sizeof(BTProductRec), error))
        return false;
    if (!writeFile(dir + name(TID_SYSDATA), &set.sysdata, sizeof set.sysdata, error)) return false;
    if (!writeFile(dir + name(TID_NAMES), set.names.data(), set.names.size() * sizeof(BTNameRec), error)) return false;
    if (!writeFile(dir + name(TID_WSTAB), &set.wstab, sizeof set.wstab, error)) return false;
    if (!writeFile(dir + name(TID_MENU), nullptr, 0, error)) return false;
    if (!writeFile(dir + name(TID_ROUTE), set.route.data(), set.route.size() * sizeof(BTRouteRec), error)) return false;
    for (const auto& [file, records] : set.purposeFiles)
        if (!writeFile(dir + file, records.data(), records.size() * sizeof(BTPurposeRec), error)) return false;
    return true;
}

// The customization a new installation starts from: the six purposes with their
// queue groups, the queues, message fields and constants that routing uses, a
// few routing conditions, three SWIFT logical terminals and their queue lists.
inline ImageSet sampleSet() {
    ImageSet set;
    setText(set.directory.unused0, sizeof set.directory.unused0, "ZIBOL CONTROL TABLES");

    struct Purpose {
        const char* purpose;
        const char* table;
        std::vector<BTPurposeRec> groups;
    };
    std::vector<Purpose> purposes = {
        // The first group of ZIBOL BASE holds the queues of the application
        // API and of the system's own programs; the second the print queues, as every
        // program that prints or customizes printing takes it; the groups 5 to
        // 12 are those of the queues that the system itself needs (error,
        // delete, the ZOV background process). Group 7 takes no routed
        // messages, group 10 only as a group of kind 0, which it is not.
        {BT_PURPOSE_ZBASE, "ZBASE",
         {group("API", 1, {}, 1, 0), group("Print", 2, {"PRINT1", "PRINT2"}, 1, 1),
          group("USER QUEUES", 3, {}, 0, 0, 1), group("ARCHIVE QUEUES", 4, {}, 2, 0), group("Error", 5, {}, 1, 0),
          group("Unload", 6, {}, 1, 0), group("Reserved", 7, {}, 1, 0, 0),
          group("ZOV Received Messages", 8, {}, 1, 0), group("ZOV NAKed", 9, {}, 1, 0),
          group("ZOV MT960", 10, {}, 1, 0, 1), group("ZOV Received Commands", 11, {}, 1, 0),
          group("ZOV Send", 12, {}, 1, 0)}},
        {BT_PURPOSE_SMSGPROC, "SMSGPROC",
         {group("SWIFT INPUT", 1, {}, 1, 0), group("SWIFT OUTPUT", 2, {}, 1, 0),
          group("SWIFT ACKNOWLEDGEMENTS", 3, {}, 1, 0), group("SWIFT EDIT", 4, {}, 1, 0),
          group("SWIFT AUTHORISATION", 5, {}, 1, 0), group("SWIFT CREATE", 6, {}, 1, 0)}},
        {BT_PURPOSE_TMSGPROC, "TMSGPROC", {group("TELEX INPUT", 1, {}, 1, 0), group("TELEX OUTPUT", 2, {}, 1, 0)}},
        {BT_PURPOSE_ZLINK, "ZLINK",
         {group("HOST INPUT", 1, {}, 1, 0), group("HOST OUTPUT", 2, {}, 1, 0), group("HOST ACK WAIT", 3, {}, 1, 0),
          group("HOST CONTROL", 4, {}, 1, 0)}},
        {BT_PURPOSE_SLINK, "SLINK",
         {group("LT BANKDEFFA", 1, {}, 1, 0), group("LT BANKDEFFB", 2, {}, 1, 0), group("LT BANKDEFFC", 3, {}, 1, 0)}},
        {BT_PURPOSE_TLINK, "TLINK", {group("TELEX LINE 1", 1, {}, 1, 0)}},
    };
    for (auto& p : purposes) {
        set.products.push_back(product(p.purpose, p.table, static_cast<uint16_t>(p.groups.size())));
        std::string file = p.table;
        for (char& c : file)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        set.purposeFiles[file + ".smi"] = p.groups;
    }

    // The SWIFT logical terminals: first the sample LT JUXZIBOLX, which an
    // installation replaces by its own before it starts the RERID Avod; then A
    // opens a group, B shares A's queue list, C opens its own.
    BTProductRec& swift = set.products[1];
    const char* tids[4] = {"JUXZIBOLXXXX", "BANKDEFFAXXX", "BANKDEFFBXXX", "BANKDEFFCXXX"};
    for (int i = 0; i < 4; ++i) setText(swift.area.swift.tid[i], 13, tids[i]);
    swift.area.swift.tidFlag[0] = 1;
    swift.area.swift.tidFlag[1] = 1;
    swift.area.swift.tidFlag[3] = 1;
    BTProductRec& base = set.products[0];
    for (auto& list : base.area.tidq)
        for (auto& q : list.queue) setText(q, sizeof q, BT_TIDQ_UNUSED);
    const char* listA[4] = {"SLASEND", "SLARECV", "SWACK", "SWNAK"};
    const char* listC[4] = {"SLCSEND", "SLCRECV", "SWACK", "SWNAK"};
    for (int i = 0; i < 4; ++i) {
        setText(base.area.tidq[0].queue[i], 9, listA[i]);
        setText(base.area.tidq[1].queue[i], 9, listA[i]);
        setText(base.area.tidq[3].queue[i], 9, listC[i]);
    }

    // The network data of the RERID Avod (the data part of its record): line
    // type 3 (packet switched), acknowledge and association timeouts of 60
    // seconds, PDU size 1024, automatic dialling, the link and the symbolic
    // address of the network, 3 connection retries 30 seconds apart within at
    // most 10 minutes of recovery.
    char* slinkData = set.products[4].area.raw;
    const uint16_t lineType = 3, pduSize = 1024, dialType = 3;
    const uint32_t retries = 3, delay = 30, maxDelay = 10;
    std::memcpy(slinkData + 0, &lineType, 2);
    std::memcpy(slinkData + 54, "0060", 4);
    std::memcpy(slinkData + 59, "0060", 4);
    std::memcpy(slinkData + 64, &pduSize, 2);
    std::memcpy(slinkData + 66, &dialType, 2);
    std::memcpy(slinkData + 72, "QRXX25L", 7);
    std::memcpy(slinkData + 97, "SWIFTNET", 8);
    std::memcpy(slinkData + 106, "01", 2);
    std::memcpy(slinkData + 109, "123456789012", 12);
    std::memcpy(slinkData + 125, "210987654321", 12);
    std::memcpy(slinkData + 161, &retries, 4);
    std::memcpy(slinkData + 165, &delay, 4);
    std::memcpy(slinkData + 169, &maxDelay, 4);

    BTSysData& sys = set.sysdata;
    setText(sys.instanceName, sizeof sys.instanceName, "ZIBOL");
    sys.dateFormat = 'E';
    sys.dateSeparator = '.';
    sys.authKeyCheck = 1;
    sys.printSeparator = 1;
    sys.logLevel = 2;
    sys.queueTraceLevel = 0;
    sys.logPeriod = 30;
    sys.routingTrace = 0;
    setText(sys.printQueue, sizeof sys.printQueue, "lp");

    struct Queue {
        const char* name;
        const char* purpose;
        uint16_t index;
    };
    const Queue queues[] = {
        {"ROUTER", BT_PURPOSE_ZBASE, 0},      {"ERRORQ", BT_PURPOSE_ZBASE, 0},      {"HOLDQ", BT_PURPOSE_ZBASE, 0},
        {"USERIN", BT_PURPOSE_ZBASE, 2},      {"USEROUT", BT_PURPOSE_ZBASE, 2},     {"REPAIR", BT_PURPOSE_ZBASE, 2},
        {"PRINT1", BT_PURPOSE_ZBASE, 1},      {"PRINT2", BT_PURPOSE_ZBASE, 1},      {"ARCHIVE", BT_PURPOSE_ZBASE, 3},
        {"SWIN", BT_PURPOSE_SMSGPROC, 0},     {"SWOUT", BT_PURPOSE_SMSGPROC, 1},    {"SWURG", BT_PURPOSE_SMSGPROC, 1},
        {"SWACK", BT_PURPOSE_SMSGPROC, 2},    {"SWNAK", BT_PURPOSE_SMSGPROC, 2},    {"TXIN", BT_PURPOSE_TMSGPROC, 0},
        {"TXOUT", BT_PURPOSE_TMSGPROC, 1},    {"ZLIN", BT_PURPOSE_ZLINK, 0},        {"ZLOUT", BT_PURPOSE_ZLINK, 1},
        {"SLASEND", BT_PURPOSE_SLINK, 0},     {"SLARECV", BT_PURPOSE_SLINK, 0},     {"SLBSEND", BT_PURPOSE_SLINK, 1},
        {"SLBRECV", BT_PURPOSE_SLINK, 1},     {"SLCSEND", BT_PURPOSE_SLINK, 2},     {"SLCRECV", BT_PURPOSE_SLINK, 2},
        {"TLSEND", BT_PURPOSE_TLINK, 0},      {"TLRECV", BT_PURPOSE_TLINK, 0},
        // The queues of the application API (group 1 of ZIBOL BASE).
        {"API_IN", BT_PURPOSE_ZBASE, 0},      {"API_OUT", BT_PURPOSE_ZBASE, 0},     {"TP2_SND", BT_PURPOSE_ZBASE, 0},
        // The queues of a link of the queue-interface attachment: two send
        // queues, the wait queue and the datagram and request receive queues.
        {"QVSND1", BT_PURPOSE_ZBASE, 0},      {"QVSND2", BT_PURPOSE_ZBASE, 0},      {"QVWAIT1", BT_PURPOSE_ZBASE, 0},
        {"QVRCVD1", BT_PURPOSE_ZBASE, 0},     {"QVRCVR1", BT_PURPOSE_ZBASE, 0},
    };
    for (const auto& q : queues) set.names.push_back(queueName(q.name, q.purpose, q.index));
    // The queues that the system's own programs use, which every customization
    // holds (an import adds those its file lacks), each with the default queue
    // of its routing set; the locked ones may not be deleted.
    struct BuiltinQueue {
        const char* name;
        const char* purpose;
        uint16_t index;
        uint16_t lock;
        const char* defaultQueue;
    };
    const BuiltinQueue builtins[] = {
        {"SMCREATE", BT_PURPOSE_SMSGPROC, 5, 0, "ZBMERROR"}, {"UFROMSWF", BT_PURPOSE_ZBASE, 7, 1, "SLPRINT2"},
        {"UNAKED", BT_PURPOSE_ZBASE, 8, 1, "SLPRINT2"},      {"USEINCMD", BT_PURPOSE_ZBASE, 10, 1, "ZBMERROR"},
        {"USESEND", BT_PURPOSE_ZBASE, 11, 1, "ZBMERROR"},    {"ZBDELETE", BT_PURPOSE_ZBASE, 3, 0, "ZBDELETE"},
        {"SLPRINT2", BT_PURPOSE_ZBASE, 1, 0, "ZBDELETE"},    {"SLRCVFIN", BT_PURPOSE_ZBASE, 0, 0, "ZBDELETE"},
        {"ZBMERROR", BT_PURPOSE_ZBASE, 4, 0, "ZBMERROR"},
    };
    for (const auto& b : builtins) set.names.push_back(queueName(b.name, b.purpose, b.index, b.lock));
    set.names.push_back(
        fieldName("SENDER", BT_PURPOSE_ZBASE, "{1:F01", "000000", "000012", "MESSAGE BUFFER", 'T', ""));
    set.names.push_back(fieldName("MSGTYPE", BT_PURPOSE_ZBASE, "{2:I", "000000", "000003", "MESSAGE BUFFER", 'N', ""));
    // The amount of field 32A, behind its date and currency, up to the next tag.
    set.names.push_back(fieldName("AMOUNT", BT_PURPOSE_ZBASE, ":32A:", "000009", "000000", "SWIFT TEXT", 'N', ":"));
    // A constant's value carries its delimiters, as the customizer writes it.
    set.names.push_back(constantName("MT103", BT_PURPOSE_ZBASE, "\"103\""));
    set.names.push_back(constantName("MT202", BT_PURPOSE_ZBASE, "\"202\""));
    set.names.push_back(constantName("BIGAMT", BT_PURPOSE_ZBASE, "\"1000000\""));
    // The status of a message the attachment holds back until Vexline answers.
    set.names.push_back(fieldName("QVSTATUS", BT_PURPOSE_ZBASE, "", "000000", "000007", "MSGOK FIELD", 'T', ""));
    set.names.push_back(constantName("ZVQWAIT", BT_PURPOSE_ZBASE, "\"ZVQWAIT\""));

    setText(set.wstab.name, sizeof set.wstab.name, "ZIBOL");

    // A rule's record names no default queue: the source's first record holds
    // it, and a record with one is a default record, as the export writes it.
    set.route.push_back(BTRouteRec{});  // the header, set below
    set.route.push_back(routeSource(1, "SWIN", "ROUTER"));
    set.route.push_back(routeRule(1, "SWIN", "MSGTYPE", 1, "MT103", "USERIN", "", true));
    set.route.push_back(routeSource(2, "ROUTER", "REPAIR"));
    set.route.push_back(routeRule(2, "ROUTER", "AMOUNT", 4, "BIGAMT", "HOLDQ", "", true));
    // What an API program routes from API_IN goes to API_OUT.
    set.route.push_back(routeSource(3, "API_IN", "API_OUT"));
    // The attachment's first send queue brings its waiting messages into the
    // wait queue and routes the others on; the second has no such rule.
    set.route.push_back(routeSource(4, "QVSND1", "USEROUT"));
    set.route.push_back(routeRule(4, "QVSND1", "QVSTATUS", 1, "ZVQWAIT", "QVWAIT1", "", true));
    set.route.push_back(routeSource(5, "QVSND2", "USEROUT"));
    // What the attachment delivers from Vexline, and a waiting message once it
    // is answered, is routed on into the user queues.
    set.route.push_back(routeSource(6, "QVRCVD1", "USERIN"));
    set.route.push_back(routeSource(7, "QVRCVR1", "USERIN"));
    set.route.push_back(routeSource(8, "QVWAIT1", "USERIN"));

    // Every other queue routes to its default queue only: the error queue, a
    // built-in queue to its own. These sets follow in descending order of the
    // queue names, as an import orders them.
    std::vector<std::string> unrouted;
    for (const auto& n : set.names) {
        if (n.kind != BT_NAME_QUEUE) continue;
        std::string name(n.name, strnlen(n.name, sizeof n.name));
        bool routed = std::any_of(set.route.begin() + 1, set.route.end(), [&](const BTRouteRec& r) {
            return r.cond[0].op == kRouteSourceMark && name == std::string(r.sourceQueue, strnlen(r.sourceQueue, sizeof r.sourceQueue));
        });
        if (!routed) unrouted.push_back(name);
    }
    std::sort(unrouted.rbegin(), unrouted.rend());
    uint16_t lastGroup = set.route.back().group;
    for (const auto& name : unrouted) {
        const char* defaultQueue = "ZBMERROR";
        for (const auto& b : builtins)
            if (name == b.name) defaultQueue = b.defaultQueue;
        set.route.push_back(routeDefault(++lastGroup, name.c_str(), defaultQueue));
    }
    set.route[0] = routeHeader(static_cast<unsigned>(set.route.size() - 1), lastGroup);

    set.fillDirectory();
    return set;
}

}  // namespace smiset
