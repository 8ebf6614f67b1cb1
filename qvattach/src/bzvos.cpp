#include "qvattach/bzvos.h"

#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "kobj/kobj.h"
#include "osfacet/library.h"

extern char** environ;

namespace {

std::string serviceName, displayName, binaryPath;

struct Loaded {
    std::unique_ptr<QRXOSLibrary> lib;
    std::map<std::string, void*> entries;
    std::string name;
};
Loaded applapi, qvlib;

const std::vector<const char*> applEntries = {
    "QRXSetAppl", "QRXAttach", "QRXDetach", "QRXCreate", "QRXKeyRead", "QRXKeyNext", "QRXFirstEntry",
    "QRXLastEntry", "QRXNextEntry", "QRXPreviousEntry", "QRXReadField", "QRXWriteField", "QRXAdd",
    "QRXRouteAdd", "QRXPut", "QRXRoutePut", "QRXFree", "QRXClear", "QRXDelete", "QRXTrace", "QRXWriteTrace",
    "QRXQueryQueue", "QRXQueryQueueEx", "QRXWhereIs", "QRXRestartAPPC", "QRXStartAPPC", "QRXEndAPPC",
    "QRXGetReason", "QRXCheck", "QRXCheckSwiftMsg", "QRXSetProfile", "QRXSetSecurity", "QRXSetTestEnv",
    "QRXWaitSemList", "QRXClearSem", "QRXSetSem", "QRXCloseSem", "QRXOpenSem", "QRXCreateSem"};
const std::vector<const char*> qvEntries = {"QVBACK", "QVBEGIN", "QVCLOSE", "QVCMIT", "QVCONN", "QVCONNX", "QVDISC",
                                            "QVGET", "QVINQ", "QVOPEN", "QVPUT", "QVPUT1", "QVSET", "qvTrim"};

void* entryOf(const Loaded& l, const char* name) {
    auto it = l.entries.find(name);
    return it == l.entries.end() ? nullptr : it->second;
}

}  // namespace

void BZVOS::SetServiceName(const char* name) { serviceName = name ? name : ""; }
const char* BZVOS::GetServiceName() { return serviceName.c_str(); }
void BZVOS::SetServiceDisplayName(const char* name) { displayName = name ? name : ""; }
const char* BZVOS::GetServiceDisplayName() { return displayName.c_str(); }
void BZVOS::SetServiceBinaryPath(const char* path) { binaryPath = path ? path : ""; }
const char* BZVOS::GetServiceBinaryPath() { return binaryPath.c_str(); }
void BZVOS::CleanupMem() {
    serviceName.clear(), displayName.clear(), binaryPath.clear();
}

const std::vector<const char*>& BZVOS::ApplAPIEntryNames() { return applEntries; }
const std::vector<const char*>& BZVOS::QVEntryNames() { return qvEntries; }

void* BZVOS::CreateEvent(int flags, const char* name, int32_t* error) {
    *error = 0;
    if (!(flags & 2)) {
        *error = 87;  // an automatic-reset event is not offered
        return nullptr;
    }
    auto e = std::make_unique<kobj::Event>();
    kobj::Rc rc;
    if (name && *name) rc = e->create(name, {});
    else if (flags & 1) rc = e->createInheritable();
    else rc = e->create(nullptr, {});
    if (rc != kobj::Rc::Ok && rc != kobj::Rc::Opened) {
        *error = e->sysError() ? e->sysError() : (rc == kobj::Rc::AccessDenied ? EACCES : EINVAL);
        return nullptr;
    }
    // A new event starts signalled; an existing one is taken as it is.
    if (rc == kobj::Rc::Ok && !(flags & 4)) e->reset();
    return static_cast<kobj::Waitable*>(e.release());
}

int BZVOS::EventDescriptor(void* event) {
    return event ? static_cast<kobj::Event*>(static_cast<kobj::Waitable*>(event))->inheritableFd() : -1;
}

void* BZVOS::OpenInheritedEvent(int descriptor, int32_t* error) {
    auto e = std::make_unique<kobj::Event>();
    if (e->openInherited(descriptor) != kobj::Rc::Ok) {
        *error = e->sysError() ? e->sysError() : EBADF;
        return nullptr;
    }
    *error = 0;
    return static_cast<kobj::Waitable*>(e.release());
}

void BZVOS::CloseEvent(void* event) { delete static_cast<kobj::Event*>(static_cast<kobj::Waitable*>(event)); }

int BZVOS::LoadApplAPI() {
    if (applapi.lib) return 0;
    auto lib = std::make_unique<QRXOSLibrary>();
    if (lib->loadLibrary("applapi") != 0) return 2;
    // Taken by name without checking each: a missing one is a null entry.
    for (const char* e : applEntries) applapi.entries[e] = lib->getProcAddress(e);
    applapi.lib = std::move(lib);
    applapi.name = "applapi";
    return 1;
}

int BZVOS::LoadQVLibrary(bool client) {
    if (qvlib.lib) return 0;
    const char* name = client ? "qvic32" : "qvm";
    auto lib = std::make_unique<QRXOSLibrary>();
    if (lib->loadLibrary(name) != 0) return 2;
    void* back = lib->getProcAddress("QVBACK");
    if (!back) return 2;  // the library is freed with lib
    for (const char* e : qvEntries) qvlib.entries[e] = lib->getProcAddress(e);
    qvlib.lib = std::move(lib);
    qvlib.name = name;
    return 1;
}

void BZVOS::QVIACleanUpDLLs() {
    for (Loaded* l : {&applapi, &qvlib}) {
        l->entries.clear();
        l->lib.reset();
        l->name.clear();
    }
}

void* BZVOS::ApplAPIEntry(const char* name) { return entryOf(applapi, name); }
void* BZVOS::QVEntry(const char* name) { return entryOf(qvlib, name); }
std::string BZVOS::QVLibraryName() { return qvlib.name; }

uint32_t BZVOS::TimeBase(bool ms) {
    if (ms) {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000);
    }
    return static_cast<uint32_t>(std::time(nullptr) - 15000000);
}

int BZVOS::SplitCommandLine(const std::vector<std::string>& leading, const char* text, int skip,
                            std::vector<std::string>* out) {
    if (!text || !out) return 0;
    std::vector<std::string> words;
    std::string w;
    bool quoted = false, inWord = false;
    for (const char* p = text; *p; ++p) {
        if (*p == '"' && (p == text || p[-1] != '\\')) {
            quoted = !quoted;
            inWord = true;
            continue;
        }
        if (*p == ' ' && !quoted) {
            if (inWord) words.push_back(w), w.clear(), inWord = false;
            continue;
        }
        w += *p;
        inWord = true;
    }
    if (inWord) words.push_back(w);
    *out = leading;
    for (size_t i = static_cast<size_t>(skip < 0 ? 0 : skip); i < words.size(); ++i) out->push_back(words[i]);
    return 1;
}

int BZVOS::RunAndWait(const char* commandLine, int seconds, int checkMs, int* checks) {
    if (checks) *checks = 0;
    std::vector<std::string> words;
    if (!SplitCommandLine({}, commandLine, 0, &words) || words.empty()) return lastError_ = EINVAL;
    // A bare program name is one of the installation's programs.
    std::string program = words[0];
    if (program.find('/') == std::string::npos) {
        const char* qrx = std::getenv("QRX_PATH");
        program = std::string(qrx ? qrx : ".") + "/bin/" + program;
    }
    std::vector<char*> argv;
    for (auto& a : words) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return lastError_ = rc;
    // Each check waits for the end itself, so a program that ends early is seen at once.
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    bool ended = false;
    const int most = checkMs > 0 ? seconds * 1000 / checkMs : 0;
    for (int i = 0; i < most && !ended; ++i) {
        if (checks) ++*checks;
        pollfd p{fd, POLLIN, 0};
        ended = fd >= 0 ? poll(&p, 1, checkMs) == 1 : waitpid(pid, nullptr, WNOHANG) == pid;
    }
    if (fd >= 0) close(fd);
    if (ended) {
        int st;
        waitpid(pid, &st, 0);
    } else {
        // It goes on detached; reaped whenever it ends.
        std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    }
    lastError_ = 0;
    return 0;
}

const char* BZVOS::TrimQVField(const char* field, int length, char* target, int targetSize) {
    using Trim = int (*)(const char*, int, char*);
    auto trim = reinterpret_cast<Trim>(QVEntry("qvTrim"));
    if (!trim || !target || targetSize < 1) return "";
    if (trim(field, std::min(length, targetSize - 1), target) != 1) return "";
    return target;
}

int BZVOS::IsDecimal(const char* text) {
    if (!text || !*text) return 0;
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9') return 0;
    return 1;
}
