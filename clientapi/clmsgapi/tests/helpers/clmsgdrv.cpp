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

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "clmsgapi/mcalists.h"
#include "daemnapi/daemnapi.h"
#include "loglibry/loglibry.h"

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

using Fn0 = int32_t (*)();
using SignOnFn = int32_t (*)(char*, const char*, const char*, int32_t*, char*, char*, char*);
using ChangePwFn = int32_t (*)(const char*, const char*, const char*);
using QueueListFn = int32_t (*)(McaQueueEntry**);
using FreeQueueListFn = void (*)(McaQueueEntry*);
using NamesFn = int32_t (*)(McaQueueName**);
using FreeNamesFn = void (*)(McaQueueName*);
using TypesFn = int32_t (*)(McaApplEntry**);
using FreeTypesFn = int32_t (*)(McaApplEntry*);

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
