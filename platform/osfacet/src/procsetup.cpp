// What the operating-system layer sets up in every process that loads it (the
// signal object, the alive semaphore, the trap handler) and what it does when
// the process ends: the notice (signal 20) to the process that started it.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "kobj/kobj.h"
#include "osfacet/kernelobj.h"
#include "osfacet/signals.h"
#include "procsetup.h"
#include "traphndl/traphndl.h"

QRXOSSignal* localSignals = nullptr;

namespace {

// Everything here is constant-initialised: the set-up runs before the ordinary
// initialisers of the library.
QRXOSResourceSema* aliveSema = nullptr;
QRXTrapHandler* trapHandler = nullptr;
std::mutex endLock;  // guards noticeSent and the end of localSignals
bool noticeSent = false;
std::atomic<bool> ownObjectsBegun{false};  // see setUpOwnObjects
std::atomic<bool> unloaded{false};

// Once per process, however it ends: signal 20 to the parent in "QRX_PPID".
void noticeParentOnce() {
    std::lock_guard<std::mutex> g(endLock);
    if (noticeSent) return;
    noticeSent = true;
    long ppid = osfacet_procsetup::parentPid();
    // A process that made no objects of its own makes none at its end either.
    if (ppid > 0 && localSignals && ownObjectsBegun.load()) localSignals->kill(ppid, QRX_SIG_CHILD_ENDED);
}

// The handler of signal 9 that every process gets at load.
void endWithMinusOne(int) { osfacet_procsetup::endProcess(-1); }

// A write to a closed pipe or socket returns EPIPE instead of ending the
// process. A handler (not SIG_IGN) is used because it does not pass on to the
// programs this process starts.
void onBrokenPipe(int) {}

void ignoreBrokenPipe() {
    struct sigaction sa {};
    sa.sa_handler = onBrokenPipe;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
}

// The normal end (exit, return from main).
void layerEndAtExit() {
    if (unloaded.exchange(true)) return;
    noticeParentOnce();
    QRXOSSignal* signals;
    {
        std::lock_guard<std::mutex> g(endLock);
        signals = localSignals;
        localSignals = nullptr;
    }
    delete signals;
    delete trapHandler;
    trapHandler = nullptr;
}

// Made at the end of the set-up, after the layer's objects and their
// process-wide state, so that it is destroyed before them.
struct LayerEnd {
    ~LayerEnd() { layerEndAtExit(); }
};

// The process's own objects: the signal object's mailslot and the alive
// semaphore; made once, by the first of the calls below (a use of an object
// while they are made comes back here and finds them begun).
void setUpOwnObjects() {
    if (ownObjectsBegun.exchange(true)) return;
    localSignals->open();
    localSignals->signal(QRX_SIG_KILL, endWithMinusOne);
    // Held until the process ends, however it ends; others open it to test
    // whether this process lives.
    aliveSema = new QRXOSResourceSema;
    std::string alive = "_ZIBOL_ALIVE_" + std::to_string(QRXOSBaseClass::getPID());
    aliveSema->createOpen(alive.c_str());
    static LayerEnd layerEnd;
}

// A namespace that an instance has used (its lock file is there): the process
// is one of the instance's and is reachable from its start. Otherwise (a new
// or missing object folder) its own objects wait for its first use of an
// object, so that a program that only answers its command line makes nothing.
bool namespaceInUse() {
    struct stat st {};
    return lstat((kobj::objectDir() + "/.lock").c_str(), &st) == 0;
}

// After the trace switch (priority 101), before the program's own code.
__attribute__((constructor(102))) void osfacetSetUp() {
    ignoreBrokenPipe();
    trapHandler = new QRXTrapHandler("");
    {
        // The reader thread may already end the process (a SIGTERM at start).
        std::lock_guard<std::mutex> g(endLock);
        localSignals = new QRXOSSignal(QRXOSSignal::Start::AtFirstUse);
    }
    if (namespaceInUse()) setUpOwnObjects();
    else kobj::runBeforeFirstUse(setUpOwnObjects);
}

}  // namespace

void QRXOSStartSignals() { setUpOwnObjects(); }

namespace osfacet_procsetup {

long parentPid() {
    // Up to 10 digits: process ids of hosts with a large pid_max have 7.
    const char* v = std::getenv("QRX_PPID");
    if (!v) return 0;
    size_t n = std::strlen(v);
    if (n == 0 || n > 10) return 0;
    for (size_t i = 0; i < n; ++i)
        if (!std::isdigit(static_cast<unsigned char>(v[i]))) return 0;
    long long pid = std::strtoll(v, nullptr, 10);
    return pid > 0 && pid <= 0x7fffffff ? static_cast<long>(pid) : 0;
}

void endProcess(int exitCode) {
    noticeParentOnce();
    osfacet_signals::unlinkOwnMailslots();
    // Flush only what no other thread holds: a main thread blocked in a write
    // must not keep the process from ending.
    for (FILE* f : {stdout, stderr}) {
        if (ftrylockfile(f) == 0) {
            fflush_unlocked(f);
            funlockfile(f);
        }
    }
    _exit(exitCode & 0xff);
}

}  // namespace osfacet_procsetup
