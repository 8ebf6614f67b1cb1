// clmsgdrv: the tests' message server. Like the outside message server it
// loads $QRX_PATH/lib/libclmsgapi.so by name into its process and serves one
// client user; it reads one call a line from standard input and answers each
// with one line
//   R <n> <verb>\trc=<code>\t<name>=<value>...\tlast=<QRXLogGetLastMsg(1)>
// (fields separated by tabs). Arguments are separated by blanks; "..."
// quotes one with blanks, "" is the empty text and (null) a null pointer.
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "clmsgapi/mcalists.h"
#include "clmsgapi/mcamsglist.h"
#include "clmsgapi/mcarecords.h"
#include "clmsgapi/mcatemplates.h"
#include "ctltabls/ctltabls.h"
#include "daemnapi/daemnapi.h"
#include "loglibry/loglibry.h"
#include "rdx/connection.h"
#include "rdx/statement.h"

extern char** environ;

namespace {

void* library = nullptr;

template <typename F>
F entry(const char* name) {
    void* f = dlsym(library, name);
    if (!f) {
        std::fprintf(stderr, "clmsgdrv: no entry %s in libclmsgapi.so\n", name);
        std::exit(2);
    }
    return reinterpret_cast<F>(f);
}

std::vector<std::string> split(const std::string& line, std::vector<bool>* isNull) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i >= line.size()) break;
        std::string w;
        if (line[i] == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos) end = line.size();
            w = line.substr(i + 1, end - i - 1);
            i = end + 1;
            isNull->push_back(false);
        } else {
            size_t end = line.find(' ', i);
            if (end == std::string::npos) end = line.size();
            w = line.substr(i, end - i);
            i = end;
            isNull->push_back(w == "(null)");
        }
        words.push_back(w);
    }
    return words;
}

// Tabs and line ends would break the answer line.
std::string flat(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c == '\t' || c == '\n' || c == '\r') c = '|';
    return out;
}

struct Answer {
    std::string verb;
    long rc = 0;
    std::vector<std::pair<std::string, std::string>> fields;
    void add(const std::string& k, const std::string& v) { fields.emplace_back(k, flat(v)); }
};

std::string queueNames(const McaQueueName* q) {
    std::string out;
    for (; q; q = q->next) out += std::string(q->name) + ",";
    return out;
}

// Runs a program with the process's environment and gives its output.
std::string runChild(const std::vector<std::string>& args, long* status) {
    int fds[2];
    if (pipe(fds) != 0) return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string out;
    if (rc == 0) {
        char buf[512];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
        int st = 0;
        waitpid(pid, &st, 0);
        *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    } else {
        *status = -rc;
    }
    close(fds[0]);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The records of the next storing call, set by "set" lines.
struct Records {
    MsgRData rdata{};
    MsgEnv env{};
    MsgType type{};
    std::string audit[4] = {"CLIENT", "audit two", "Create", "audit four"};
    std::string body = "hello";
} next;

// "@N": N characters; "@finTTT:N": a FIN text of type TTT, N characters in
// all; "@esc:TEXT": the text with \r, \n and \\ read as escapes; else the
// text itself.
std::string makeBody(const std::string& body) {
    if (body.rfind("@fin", 0) == 0) {
        const std::string type = body.substr(4, 3);
        const size_t n = std::strtoul(body.c_str() + 8, nullptr, 10);
        std::string t = "{1:F01BANKBEBBAXXX0000000000}{2:I" + type + "BANKDEFFXXXXN}{4:\r\n:20:REF1\r\n:79:";
        const std::string end = "\r\n-}";
        if (t.size() + end.size() < n) t += std::string(n - t.size() - end.size(), 'X');
        return (t + end).substr(0, n);
    }
    if (body.rfind("@esc:", 0) == 0) {
        // \r, \n and \\ stand for CR, LF and a backslash.
        std::string t;
        for (size_t i = 5; i < body.size(); ++i) {
            if (body[i] == '\\' && i + 1 < body.size()) {
                const char c = body[++i];
                t += c == 'r' ? '\r' : c == 'n' ? '\n' : c;
            } else {
                t += body[i];
            }
        }
        return t;
    }
    if (body.rfind("@", 0) == 0) return std::string(std::strtoul(body.c_str() + 1, nullptr, 10), 'A');
    return body;
}

void setField(const std::string& name, const std::string& value) {
    auto put = [&](char* to, size_t width) {
        std::memset(to, 0, width);
        std::memcpy(to, value.data(), std::min(value.size(), width - 1));
    };
    if (name == "status") put(next.rdata.status, sizeof next.rdata.status);
    if (name == "ack") put(next.rdata.ack, sizeof next.rdata.ack);
    if (name == "comment") put(next.rdata.comment, sizeof next.rdata.comment);
    if (name == "printed") next.rdata.printed = static_cast<int16_t>(std::atoi(value.c_str()));
    if (name == "kind") next.rdata.kind = static_cast<int16_t>(std::atoi(value.c_str()));
    if (name == "app") put(next.type.application, sizeof next.type.application);
    if (name == "category") put(next.type.category, sizeof next.type.category);
    if (name == "type") put(next.type.type, sizeof next.type.type);
    if (name == "body") next.body = makeBody(value);
    if (name == "telexsnd") put(next.env.telex.header.sender_addr0, sizeof next.env.telex.header.sender_addr0);
    if (name == "telexrcv") put(next.env.telex.header.receiver_addr0, sizeof next.env.telex.header.receiver_addr0);
    for (int i = 0; i < 4; ++i)
        if (name == "audit" + std::to_string(i + 1)) next.audit[i] = value;
}

std::string slots(const char* rq) {
    std::string out;
    for (size_t i = 0; i < MCA_RQUEUE_SLOTS; ++i) out += std::string(rq + i * MCA_RQUEUE_SLOT, strnlen(rq + i * MCA_RQUEUE_SLOT, 8)) + ",";
    return out;
}

// The fields of a control data record, read at the offsets the message
// server relies on.
void addRecord(Answer* a, const MsgRData& r) {
    const char* b = reinterpret_cast<const char*>(&r);
    int16_t kind, printed;
    std::memcpy(&kind, b + 48, 2);
    std::memcpy(&printed, b + 2209, 2);
    a->add("mrn", std::string(b, strnlen(b, 17)));
    a->add("kind", std::to_string(kind));
    a->add("status", std::string(b + 52, strnlen(b + 52, 9)));
    a->add("ack", std::string(b + 61, strnlen(b + 61, 128)));
    a->add("printed", std::to_string(printed));
    a->add("stamp", std::string(b + 2211, strnlen(b + 2211, 27)));
    a->add("qdate", std::string(b + 2278, strnlen(b + 2278, 11)));
    a->add("qtime", std::string(b + 2289, strnlen(b + 2289, 16)));
}

void addBody(Answer* a, char* body) {
    a->add("len", body ? std::to_string(std::strlen(body)) : "(null)");
    a->add("head", body ? std::string(body).substr(0, 40) : "(null)");
    const std::string all = body ? body : "";
    a->add("tail", all.size() > 40 ? all.substr(all.size() - 40) : all);
}

using Fn0 = int32_t (*)();
using CreateFn = int32_t (*)(MsgRData*, uint32_t*);
using AddFn = int32_t (*)(uint32_t, const char*, const char*, MsgRData*, MsgEnv*, int32_t, const AuditLog*, MsgType*, char*, char*);
using PutFn = int32_t (*)(const char*, const char*, MsgRData*, MsgEnv*, int32_t, const AuditLog*, MsgType*, char*, char*);
using ReplaceFn = int32_t (*)(uint32_t, const char*, MsgRData*, MsgEnv*, int32_t, const AuditLog*, MsgType*, char*);
using RequeueFn = int32_t (*)(uint32_t, const char*, MsgRData*, MsgEnv*, const AuditLog*, MsgType*, char*);
using GetFn = int32_t (*)(const char*, const char*, int32_t, const AuditLog*, char**, MsgRData*, MsgEnv*, uint32_t*);
using GetDataFn = int32_t (*)(uint32_t, char**, MsgRData*, MsgEnv*);
using QueryFn = int32_t (*)(const char*, uint32_t*);
using CopyFn = int32_t (*)(uint32_t, const char*, char*);
using RouteFn = int32_t (*)(uint32_t, const AuditLog*, char*);
using HandleFn = int32_t (*)(uint32_t);
using AuthFn = int32_t (*)(uint32_t, uint16_t, char*, uint32_t*);
using FreeStringFn = int32_t (*)(char*);
using TListFn = int32_t (*)(const char*, McaTemplateListEntry**);
using TFreeFn = int32_t (*)(McaTemplateListEntry*);
using TGetFn = int32_t (*)(const char*, const char*, int32_t, McaTemplateHeader*, MsgType*, McaTemplateData*,
                           McaTemplateRData*);
using TPutFn = int32_t (*)(const char*, const McaTemplateHeader*, const MsgType*, const McaTemplateData*);
using TDataFn = int32_t (*)(const char*, McaTemplateHeader*, MsgType*, McaTemplateData*, McaTemplateRData*);
using TReplFn = int32_t (*)(const char*, const McaTemplateHeader*, const McaTemplateData*);
using TIdFn = int32_t (*)(const char*);
using SignOnFn = int32_t (*)(char*, const char*, const char*, int32_t*, char*, char*, char*);
using ChangePwFn = int32_t (*)(const char*, const char*, const char*);
using QueueListFn = int32_t (*)(McaQueueEntry**);
using FreeQueueListFn = void (*)(McaQueueEntry*);
using NamesFn = int32_t (*)(McaQueueName**);
using FreeNamesFn = void (*)(McaQueueName*);
using TypesFn = int32_t (*)(McaApplEntry**);
using FreeTypesFn = int32_t (*)(McaApplEntry*);
using MsgListFn = int32_t (*)(const McaQueueName*, KeyListEntry*, uint16_t, uint16_t, char*, uint32_t, uint32_t*, char*,
                              MsgListEntry**);
using FreeMsgListFn = int32_t (*)(MsgListEntry*);
using KeyOpsFn = int32_t (*)(KeyOperatorEntry**);
using FreeKeyOpsFn = int32_t (*)(KeyOperatorEntry*);
using FreeKeysFn = int32_t (*)(KeyListEntry*);
using ExitFn = int32_t (*)(const char*, const char*, const char*, char**);
using HookSetFn = void (*)(void (*)(const char*));

// A text with CR, LF, tab, backslash and bytes outside printable ASCII
// written as \r, \n, \t, \\ and \xHH.
std::string escaped(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\\') out += "\\\\";
        else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else out += static_cast<char>(c);
    }
    return out;
}

// The hook of the list exits between their count and their cursor: once
// armed by "hold", the next list exit tells the test and waits for its "go".
bool holdArmed = false;
void holdAfterCount(const char* exit) {
    if (!holdArmed) return;
    holdArmed = false;
    std::printf("\nHELD %s\n", exit);
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
}

// The search keys of the next message lists, set by "key" lines.
struct KeySpec {
    int16_t type;
    std::string op, value;
    char one, many;
};
std::vector<KeySpec> keySpecs;

// The key list as the message server builds it, anew for each call (the
// library rewrites its values).
KeyListEntry* buildKeys() {
    KeyListEntry* head = nullptr;
    KeyListEntry** tail = &head;
    for (const KeySpec& k : keySpecs) {
        auto* e = static_cast<KeyListEntry*>(std::calloc(1, sizeof(KeyListEntry)));
        e->type = k.type;
        std::memcpy(e->value, k.value.data(), std::min(k.value.size(), sizeof e->value - 1));
        std::memcpy(e->op, k.op.data(), std::min(k.op.size(), sizeof e->op - 1));
        e->oneWildcard = k.one;
        e->manyWildcard = k.many;
        *tail = e;
        tail = &e->next;
    }
    return head;
}

// A comma-separated list of queue names as the message server builds it;
// "(null)" for none, "" for an empty name.
McaQueueName* buildQueues(const char* names) {
    if (!names) return nullptr;
    McaQueueName* head = nullptr;
    McaQueueName** tail = &head;
    const std::string all = names;
    size_t at = 0;
    while (at <= all.size()) {
        const size_t comma = std::min(all.find(',', at), all.size());
        const std::string name = all.substr(at, comma - at);
        auto* q = static_cast<McaQueueName*>(std::calloc(1, sizeof(McaQueueName)));
        std::memcpy(q->name, name.data(), std::min<size_t>(name.size(), 8));
        *tail = q;
        tail = &q->next;
        at = comma + 1;
    }
    return head;
}

std::string fixed(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

bool serve(const std::vector<std::string>& w, const std::vector<bool>& null, Answer* a) {
    auto arg = [&](size_t i) -> const char* {
        if (i >= w.size() || null[i]) return nullptr;
        return w[i].c_str();
    };
    const std::string& verb = w[0];
    static const std::map<std::string, const char*> plain = {
        {"init", "MCAInitServer"},   {"term", "MCATermServer"}, {"check", "MCACheckServer"},
        {"attach", "MCAAttachQM"},   {"detach", "MCADetachQM"}, {"signoff", "MCASignOff"},
    };
    if (auto p = plain.find(verb); p != plain.end()) {
        a->rc = entry<Fn0>(p->second)();
    } else if (verb == "open") {
        a->rc = QRXDOpen();
    } else if (verb == "dsignon") {
        a->rc = QRXDSignon(arg(1) ? arg(1) : "clmsgdrv");
    } else if (verb == "dsignoff") {
        // A server signed off outlives a stop of the system, which then does
        // not wait for it.
        a->rc = QRXDSignoff();
    } else if (verb == "loglevel") {
        a->rc = QRXDSetValue(12, arg(1) ? std::atoi(arg(1)) : 2);
    } else if (verb == "signon") {
        char user[64] = {};
        if (arg(1)) std::snprintf(user, sizeof user, "%s", arg(1));
        int32_t type = 0;
        char origin[64] = {}, name[128] = {}, lang[8] = {};
        a->rc = entry<SignOnFn>("MCASignOn")(user, arg(2), arg(3), &type, origin, name, lang);
        a->add("user", user);
        a->add("type", std::to_string(type));
        a->add("origin", origin);
        a->add("name", name);
        a->add("lang", lang);
    } else if (verb == "chpw") {
        a->rc = entry<ChangePwFn>("MCAChangePassword")(arg(1), arg(2), arg(3));
    } else if (verb == "queues") {
        McaQueueEntry* root = nullptr;
        a->rc = entry<QueueListFn>("MCAQueryQueueList")(&root);
        for (const McaQueueEntry* q = root; q; q = q->next) {
            std::string fn, keys;
            for (const McaFunctionEntry* f = q->functions; f; f = f->next) fn += std::string(f->name) + ",";
            for (const McaKeyEntry* k = q->keys; k; k = k->next) keys += std::string(k->name) + ",";
            a->add("queue", std::string(q->name) + " [" + q->description + "] " + fn + " " + keys);
        }
        entry<FreeQueueListFn>("MCAFreeQueueList")(root);
    } else if (verb == "printqueues" || verb == "movetoqueues") {
        const bool print = verb == "printqueues";
        McaQueueName* root = nullptr;
        a->rc = entry<NamesFn>(print ? "MCAQueryPrintQueues" : "MCAQueryMoveToQueues")(&root);
        a->add("names", queueNames(root));
        entry<FreeNamesFn>(print ? "MCAFreePrintQueues" : "MCAFreeMoveToQueues")(root);
    } else if (verb == "msgtypes") {
        McaApplEntry* root = nullptr;
        a->rc = entry<TypesFn>("MCAQueryMessageTypeList")(&root);
        std::string text;
        for (const McaApplEntry* ap = root; ap; ap = ap->next) {
            text += std::string(ap->name) + "(";
            for (const McaCategoryEntry* c = ap->categories; c; c = c->next) {
                text += std::string(c->name) + "(";
                for (const McaTypeEntry* t = c->types; t; t = t->next) text += std::string(t->name) + (t->next ? " " : "");
                text += ")";
            }
            text += ")";
        }
        a->add("types", text);
        entry<FreeTypesFn>("MCAFreeMessageTypeList")(root);
    } else if (verb == "key") {
        // key TYPE OP VALUE [ONE MANY] (wildcards '?' and '*' unless given),
        // key clear, key repeat N TYPE OP VALUE
        if (w.size() >= 2 && w[1] == "clear") {
            keySpecs.clear();
        } else if (w.size() >= 6 && w[1] == "repeat") {
            for (int i = std::atoi(w[2].c_str()); i > 0; --i)
                keySpecs.push_back({static_cast<int16_t>(std::atoi(w[3].c_str())), w[4], w[5], '?', '*'});
        } else if (w.size() >= 4) {
            const char one = w.size() > 4 && !w[4].empty() ? w[4][0] : '?';
            const char many = w.size() > 5 && !w[5].empty() ? w[5][0] : '*';
            keySpecs.push_back({static_cast<int16_t>(std::atoi(w[1].c_str())), w[2], w[3], one, many});
        } else {
            return false;
        }
    } else if (verb == "msglist") {
        // msglist QUEUES NEWESTFIRST SORT LASTPRIMKEY MAX [nokeys] [quiet]
        // (quiet: the count of elements only, not each)
        auto flag = [&](const char* f) { return std::find(w.begin() + std::min<size_t>(6, w.size()), w.end(), f) != w.end(); };
        McaQueueName* queues = buildQueues(arg(1));
        KeyListEntry* keys = flag("nokeys") ? nullptr : buildKeys();
        const bool quiet = flag("quiet");
        char last[MCA_PRIMKEY_SIZE] = {};
        if (arg(4)) std::memcpy(last, arg(4), std::min(std::strlen(arg(4)), sizeof last - 1));
        char heads[MCA_HEADLINES_SIZE];
        std::memset(heads, 'x', sizeof heads);
        uint32_t entire = 77;
        MsgListEntry* list = nullptr;
        const uint64_t before = rdx::statementRuns();
        const auto started = std::chrono::steady_clock::now();
        a->rc = entry<MsgListFn>("MCAMsgList")(queues, keys, static_cast<uint16_t>(std::atoi(arg(2) ? arg(2) : "1")),
                                               static_cast<uint16_t>(std::atoi(arg(3) ? arg(3) : "0")),
                                               arg(4) ? last : nullptr,
                                               static_cast<uint32_t>(std::strtoul(arg(5) ? arg(5) : "10", nullptr, 10)),
                                               &entire, heads, &list);
        const auto took = std::chrono::steady_clock::now() - started;
        a->add("us", std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
        a->add("stmts", std::to_string(rdx::statementRuns() - before));
        a->add("entire", std::to_string(entire));
        a->add("lastkey", fixed(last, sizeof last));
        std::string h;
        for (int i = 0; i < 5; ++i) h += fixed(heads + i * MCA_HEADLINE_SIZE, MCA_HEADLINE_SIZE) + ",";
        a->add("heads", h);
        int n = 0;
        for (const MsgListEntry* e = list; e; e = e->next, ++n) {
            std::string kv;
            for (const KeyValueEntry* v = e->keyValues; v; v = v->next)
                kv += std::to_string(v->type) + ":" + fixed(v->value, sizeof v->value) + ";";
            if (!quiet) a->add("e", fixed(e->queue, 9) + "|" + fixed(e->primKey, 43) + "|" + fixed(e->user, 9) + "|" +
                            fixed(e->mrn, 21) + "|" + fixed(e->msgType, 21) + "|" + fixed(e->sender, 21) + "|" +
                            fixed(e->receiver, 21) + "|" + fixed(e->printed, 21) + "|" + kv);
        }
        a->add("n", std::to_string(n));
        std::string rewritten;
        for (const KeyListEntry* k = keys; k; k = k->next) rewritten += fixed(k->value, sizeof k->value) + ",";
        a->add("keyvals", rewritten);
        entry<FreeMsgListFn>("MCAFreeMsgList")(list);
        entry<FreeKeysFn>("MCAFreeKeySearchList")(keys);
        entry<FreeNamesFn>("MCAFreeQueues")(queues);
    } else if (verb == "xbegin") {
        a->rc = entry<Fn0>("MCABeginUserExitExecution")();
    } else if (verb == "xend") {
        a->rc = entry<Fn0>("MCAEndUserExitExecution")();
    } else if (verb == "exit") {
        // exit LIB ID INPUT [noout]; INPUT as makeBody reads it
        const std::string input = arg(3) ? makeBody(arg(3)) : "";
        char* out = nullptr;
        const bool noOut = w.size() > 4 && w[4] == "noout";
        a->rc = entry<ExitFn>("MCAExecUserExit")(arg(1), arg(2), arg(3) ? input.c_str() : nullptr, noOut ? nullptr : &out);
        a->add("out", out ? escaped(out) : "(null)");
        a->add("outlen", out ? std::to_string(std::strlen(out)) : "-1");
        entry<FreeStringFn>("MCAFreeString")(out);
    } else if (verb == "mapped") {
        // mapped NAME: 1 while lib<NAME>.so is mapped into this process
        std::ifstream maps("/proc/self/maps");
        const std::string all((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
        a->rc = all.find("/lib" + std::string(arg(1) ? arg(1) : "") + ".so") != std::string::npos;
    } else if (verb == "hold") {
        // The next list exit of clntxit waits after its count for a line
        // "go"; the library stays loaded for it.
        const char* qrx = std::getenv("QRX_PATH");
        void* exits = dlopen((std::string(qrx ? qrx : ".") + "/lib/libclntxit.so").c_str(), RTLD_NOW);
        auto set = exits ? reinterpret_cast<HookSetFn>(dlsym(exits, "clntxitSetCountedHook")) : nullptr;
        if (set) set(holdAfterCount);
        holdArmed = set != nullptr;
        a->rc = set ? 0 : 1;
    } else if (verb == "keycheck") {
        // keycheck 0|1: the authentication key checking switch of the system record
        BTSysData sys{};
        RCODES rc{};
        const uint16_t record = 1;
        a->rc = BTAccess(TID_SYSDATA, &sys, BT_KEY_RECNO, &record, &rc);
        sys.authKeyCheck = static_cast<uint16_t>(std::atoi(arg(1) ? arg(1) : "1"));
        if (a->rc == 0) a->rc = BTWrite(TID_SYSDATA, &sys, &rc);
    } else if (verb == "keyops") {
        KeyOperatorEntry* ops = nullptr;
        a->rc = entry<KeyOpsFn>("MCAGetKeyOperators")(&ops);
        std::string text;
        for (const KeyOperatorEntry* o = ops; o; o = o->next) text += fixed(o->op, sizeof o->op) + ",";
        a->add("ops", text);
        entry<FreeKeyOpsFn>("MCAFreeKeyOperators")(ops);
    } else if (verb == "dbpid") {
        // The message database session's server process (PostgreSQL).
        rdx::Statement st(rdx::connection("QRXQMSGC"), "SELECT pg_backend_pid()");
        int32_t pid = 0;
        a->rc = st.selectRow();
        if (a->rc == 0) st.column(1, &pid);
        a->add("dbpid", std::to_string(pid));
    } else if (verb == "set") {
        if (w.size() < 3) return false;
        setField(w[1], w[2]);
    } else if (verb == "create") {
        uint32_t handle = 0;
        MsgRData r{};
        a->rc = entry<CreateFn>("MCACreateMsg")(&r, &handle);
        a->add("handle", std::to_string(handle));
        addRecord(a, r);
    } else if (verb == "add" || verb == "put" || verb == "replace" || verb == "requeue") {
        // add H QUEUE ROUTE, put QUEUE ROUTE, replace H ROUTE, requeue H
        const AuditLog audit = {next.audit[0].c_str(), next.audit[1].c_str(), next.audit[2].c_str(),
                                next.audit[3].c_str()};
        char primKey[MCA_PRIMKEY_SIZE] = "unset";
        char rq[MCA_RQUEUES_SIZE] = "unset";
        MsgRData r = next.rdata;
        MsgType t = next.type;
        const uint32_t h = static_cast<uint32_t>(std::strtoul(arg(1) ? arg(1) : "0", nullptr, 10));
        if (verb == "add")
            a->rc = entry<AddFn>("MCAAddMsg")(h, arg(2), next.body.c_str(), &r, &next.env, std::atoi(arg(3) ? arg(3) : "0"),
                                              &audit, &t, primKey, rq);
        else if (verb == "put")
            a->rc = entry<PutFn>("MCAPutMsg")(arg(1), next.body.c_str(), &r, &next.env, std::atoi(arg(2) ? arg(2) : "0"),
                                              &audit, &t, primKey, rq);
        else if (verb == "replace")
            a->rc = entry<ReplaceFn>("MCAReplaceMsg")(h, next.body.c_str(), &r, &next.env, std::atoi(arg(2) ? arg(2) : "0"),
                                                      &audit, &t, rq);
        else
            a->rc = entry<RequeueFn>("MCARequeueMsg")(h, next.body.c_str(), &r, &next.env, &audit, &t, primKey);
        a->add("primkey", primKey);
        a->add("rqueues", slots(rq));
        a->add("kind", std::to_string(r.kind));
    } else if (verb == "get") {
        // get QUEUE PRIMKEY LOCK
        const AuditLog audit = {"CLIENT", "", "Display", ""};
        char* body = nullptr;
        MsgRData r{};
        MsgEnv e{};
        uint32_t handle = 99;
        a->rc = entry<GetFn>("MCAGetMsg")(arg(1), arg(2), std::atoi(arg(3) ? arg(3) : "0"), &audit, &body, &r, &e, &handle);
        a->add("handle", std::to_string(handle));
        addRecord(a, r);
        addBody(a, body);
        entry<FreeStringFn>("MCAFreeString")(body);
    } else if (verb == "getdata") {
        char* body = nullptr;
        MsgRData r{};
        MsgEnv e{};
        a->rc = entry<GetDataFn>("MCAGetMsgData")(static_cast<uint32_t>(std::atoi(arg(1) ? arg(1) : "0")), &body, &r, &e);
        addRecord(a, r);
        addBody(a, body);
        entry<FreeStringFn>("MCAFreeString")(body);
    } else if (verb == "query") {
        uint32_t count = 0;
        a->rc = entry<QueryFn>("MCAQueryQueue")(arg(1), &count);
        a->add("count", std::to_string(count));
    } else if (verb == "copy" || verb == "move") {
        char primKey[MCA_PRIMKEY_SIZE] = "unset";
        a->rc = entry<CopyFn>(verb == "copy" ? "MCACopyMsg" : "MCAMoveMsg")(
            static_cast<uint32_t>(std::atoi(arg(1) ? arg(1) : "0")), arg(2), primKey);
        a->add("primkey", primKey);
    } else if (verb == "route") {
        const AuditLog audit = {"CLIENT", "", "Route", ""};
        char rq[MCA_RQUEUES_SIZE] = "unset";
        a->rc = entry<RouteFn>("MCARouteMsg")(static_cast<uint32_t>(std::atoi(arg(1) ? arg(1) : "0")), &audit, rq);
        a->add("rqueues", slots(rq));
    } else if (verb == "del" || verb == "release") {
        a->rc = entry<HandleFn>(verb == "del" ? "MCADelMsg" : "MCAReleaseMsg")(
            static_cast<uint32_t>(std::atoi(arg(1) ? arg(1) : "0")));
    } else if (verb == "auth") {
        // auth H MODE [noreason]
        char rq[MCA_RQUEUES_SIZE] = "unset";
        uint32_t reason = 77;
        const bool noReason = w.size() > 3 && w[3] == "noreason";
        a->rc = entry<AuthFn>("MCAAuthenticateMsg")(static_cast<uint32_t>(std::atoi(arg(1) ? arg(1) : "0")),
                                                    static_cast<uint16_t>(std::atoi(arg(2) ? arg(2) : "0")), rq,
                                                    noReason ? nullptr : &reason);
        a->add("reason", std::to_string(reason));
        a->add("rqueues", slots(rq));
    } else if (verb == "tlist") {
        McaTemplateListEntry* list = nullptr;
        a->rc = entry<TListFn>("MCAGetTemplateList")("Q", &list);
        std::string ids;
        for (const McaTemplateListEntry* e = list; e; e = e->next)
            ids += std::string(e->id) + "/" + e->lt + "/" + e->application + "/" + e->category + "/" + e->type + ",";
        a->add("list", ids);
        entry<TFreeFn>("MCAFreeTemplateList")(list);
    } else if (verb == "tget") {
        // tget ID LOCK
        McaTemplateHeader h{};
        MsgType t{};
        auto d = std::make_unique<McaTemplateData>();
        McaTemplateRData r{};
        a->rc = entry<TGetFn>("MCAGetTemplate")("F", arg(1), std::atoi(arg(2) ? arg(2) : "0"), &h, &t, d.get(), &r);
        a->add("id", h.id);
        a->add("desc", h.description);
        a->add("lt", h.lt);
        a->add("type", std::string(t.application) + "/" + t.category + "/" + t.type);
        a->add("tlen", std::to_string(std::strlen(d->text)));
        a->add("text", std::string(d->text).substr(0, 60));
        a->add("more", d->additionalData);
        a->add("change", std::string(r.user) + "/" + r.date);
    } else if (verb == "tput") {
        // tput ID DESC APP CAT TYPE TEXT [MORE]; TEXT as makeBody reads it
        McaTemplateHeader h{};
        MsgType t{};
        auto d = std::make_unique<McaTemplateData>();
        std::snprintf(h.id, sizeof h.id, "%s", arg(1) ? arg(1) : "");
        if (arg(1) && std::strlen(arg(1)) > 8) std::memcpy(h.id, arg(1), sizeof h.id);
        std::snprintf(h.description, sizeof h.description, "%s", arg(2) ? arg(2) : "");
        std::snprintf(t.application, sizeof t.application, "%s", arg(3) ? arg(3) : "");
        std::snprintf(t.category, sizeof t.category, "%s", arg(4) ? arg(4) : "");
        std::snprintf(t.type, sizeof t.type, "%s", arg(5) ? arg(5) : "");
        const std::string text = makeBody(arg(6) ? arg(6) : "");
        std::snprintf(d->text, sizeof d->text, "%s", text.c_str());
        std::snprintf(d->additionalData, sizeof d->additionalData, "%s", arg(7) ? arg(7) : "");
        a->rc = entry<TPutFn>("MCAPutTemplate")("F", &h, &t, d.get());
    } else if (verb == "tdata") {
        // tdata ID
        McaTemplateHeader h{};
        MsgType t{};
        auto d = std::make_unique<McaTemplateData>();
        McaTemplateRData r{};
        a->rc = entry<TDataFn>("MCAGetTemplateData")(arg(1), &h, &t, d.get(), &r);
        a->add("id", h.id);
        a->add("desc", h.description);
        a->add("type", std::string(t.application) + "/" + t.category + "/" + t.type);
        a->add("text", std::string(d->text).substr(0, 60));
    } else if (verb == "trepl") {
        // trepl ID DESC LT TEXT [MORE]; TEXT as makeBody reads it
        McaTemplateHeader h{};
        auto d = std::make_unique<McaTemplateData>();
        std::snprintf(h.id, sizeof h.id, "%s", arg(1) ? arg(1) : "");
        std::snprintf(h.description, sizeof h.description, "%s", arg(2) ? arg(2) : "");
        std::snprintf(h.lt, sizeof h.lt, "%s", arg(3) ? arg(3) : "");
        const std::string text = makeBody(arg(4) ? arg(4) : "");
        std::snprintf(d->text, sizeof d->text, "%s", text.c_str());
        std::snprintf(d->additionalData, sizeof d->additionalData, "%s", arg(5) ? arg(5) : "");
        a->rc = entry<TReplFn>("MCAReplaceTemplate")(arg(1), &h, d.get());
    } else if (verb == "tdel" || verb == "trel") {
        a->rc = entry<TIdFn>(verb == "tdel" ? "MCADeleteTemplate" : "MCAReleaseTemplate")(arg(1));
    } else if (verb == "tnull") {
        // The reads and the store with no records.
        a->rc = entry<TGetFn>("MCAGetTemplate")("F", arg(1), 0, nullptr, nullptr, nullptr, nullptr);
        a->add("put", std::to_string(entry<TPutFn>("MCAPutTemplate")("F", nullptr, nullptr, nullptr)));
        a->add("repl", std::to_string(entry<TReplFn>("MCAReplaceTemplate")(arg(1), nullptr, nullptr)));
    } else if (verb == "tstop") {
        a->rc = entry<Fn0>("MCAStopDBServerProcess")();
    } else if (verb == "child") {
        std::vector<std::string> args(w.begin() + 1, w.end());
        if (args.empty()) return false;
        a->add("out", runChild(args, &a->rc));
    } else if (verb == "env") {
        const char* v = arg(1) ? std::getenv(arg(1)) : nullptr;
        a->add("value", v ? v : "(unset)");
    } else if (verb == "pid") {
        a->rc = getpid();
    } else {
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("usage: clmsgdrv\n  reads client message API calls from standard input, one a line\n");
        return 0;
    }
    if (argc > 1) {
        std::fprintf(stderr, "clmsgdrv: unknown option %s\nusage: clmsgdrv\n", argv[1]);
        return 1;
    }
    const char* qrx = std::getenv("QRX_PATH");
    const std::string path = std::string(qrx ? qrx : ".") + "/lib/libclmsgapi.so";
    library = dlopen(path.c_str(), RTLD_NOW);
    if (!library) {
        std::fprintf(stderr, "clmsgdrv: cannot load %s: %s\n", path.c_str(), dlerror());
        return 2;
    }
    std::printf("\nREADY %d\n", static_cast<int>(getpid()));
    std::fflush(stdout);
    std::string line;
    int n = 0;
    while (std::getline(std::cin, line)) {
        std::vector<bool> null;
        const std::vector<std::string> words = split(line, &null);
        if (words.empty()) continue;
        if (words[0] == "quit") break;
        Answer a;
        const bool known = serve(words, null, &a);
        std::string out = "R " + std::to_string(++n) + " " + words[0] + "\trc=" + (known ? std::to_string(a.rc) : "unknown");
        for (const auto& [k, v] : a.fields) out += "\t" + k + "=" + v;
        const char* last = QRXLogGetLastMsg(1);
        out += "\tlast=" + flat(last ? last : "");
        std::printf("%s\n", out.c_str());
        std::fflush(stdout);
    }
    if (GlobalQRXDpPrcHandle) QRXDSignoff();
    return 0;
}
