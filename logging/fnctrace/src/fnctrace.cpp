// QRXFuncTrace: the process-wide list of active functions, the entry and exit
// lines and the two dumps.
//
// The entries of all threads live in one list in push order, in blocks of 64
// that are allocated as the list grows and never given back, guarded by a
// QRXPrivateResource. Each object removes its own entry (found by its serial
// from the newest end, where it normally is), so threads never pop each other's
// functions. Changes also bump a sequence counter (odd while they run): the dump
// into the trap file copies the list without the lock and trusts the copy only
// when the counter did not move, since a crashing thread may hold the lock.
#include "fnctrace/fnctrace.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "basetool/privres.h"
#include "tracetext.h"

namespace {

constexpr int kBlockEntries = 64;
constexpr int kMaxBlocks = 1024;  // 65536 active functions; deeper ones are not listed
constexpr int kTrapCopyMax = 512;  // newest entries a trap dump lists

const char kStartLine[] = "--------Start Dumping Function Trace Entries after ERROR-------------";
const char kFinishLine[] = "--------Finish Dumping Function Trace Entries after ERROR-------------";

struct TraceList {
    QRXPrivateResource lock;
    QRXFuncTraceStackEntry* blocks[kMaxBlocks] = {};
    std::atomic<int32_t> count{0};
    std::atomic<uint32_t> sequence{0};
    std::atomic<int32_t> nesting{0};
    uint64_t nextSerial = 1;

    QRXFuncTraceStackEntry& at(int index) { return blocks[index / kBlockEntries][index % kBlockEntries]; }
};

// Made when the library loads and kept past the end of the process, so that
// objects of late destructors and of other threads still find it.
TraceList* const list = new TraceList;

std::atomic<int> dumpRunning{0};
thread_local int32_t dumpingHere = 0;

std::atomic<QRXFnctLineWriter> startWriter{nullptr};
std::atomic<QRXFnctLineWriter> endWriter{nullptr};

const bool traceLines = getenv("QRX_FUNCTION_TRACE") != nullptr;

uint32_t currentThreadId() {
    thread_local uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
    return id;
}

// Only files that nobody but root or this user can change are loaded.
bool trustworthy(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if ((st.st_uid != 0 && st.st_uid != geteuid()) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
    std::string dir = path.substr(0, path.rfind('/'));
    if (stat(dir.empty() ? "/" : dir.c_str(), &st) != 0) return false;
    return (st.st_uid == 0 || st.st_uid == geteuid()) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A program that links this library without the logging library gets it from
// the installation once, when the first line is to be written; the logging
// library registers its writers when it loads.
void loadLoggingLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (dlopen("libloglibry.so", RTLD_NOW | RTLD_NOLOAD) != nullptr) return;
        const char* root = getenv("QRX_PATH");
        if (root == nullptr || root[0] != '/') return;
        std::string path = std::string(root) + "/lib/libloglibry.so";
        if (trustworthy(path)) dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    });
}

QRXFnctLineWriter writer(std::atomic<QRXFnctLineWriter>& which) {
    QRXFnctLineWriter w = which.load(std::memory_order_acquire);
    if (w == nullptr) {
        loadLoggingLibrary();
        w = which.load(std::memory_order_acquire);
    }
    return w;
}

// Pushes under the lock; 0 when there is no room or no memory.
uint64_t push(const char* component, const char* function, const char* file, int line, int32_t level,
              uint32_t tick) {
    list->lock.lock();
    int32_t index = list->count.load(std::memory_order_relaxed);
    int block = index / kBlockEntries;
    uint64_t serial = 0;
    if (block < kMaxBlocks) {
        if (list->blocks[block] == nullptr)
            list->blocks[block] = new (std::nothrow) QRXFuncTraceStackEntry[kBlockEntries];
        if (list->blocks[block] != nullptr) {
            QRXFuncTraceStackEntry entry(component, function, file, currentThreadId(), level, line, tick);
            serial = entry.serial = list->nextSerial++;
            list->sequence.fetch_add(1, std::memory_order_acq_rel);
            list->at(index) = entry;
            list->count.store(index + 1, std::memory_order_release);
            list->sequence.fetch_add(1, std::memory_order_acq_rel);
        }
    }
    list->lock.unlock();
    return serial;
}

// Index of the entry with that serial (searched from the newest), or -1. Under the lock.
int findEntry(uint64_t serial) {
    for (int i = list->count.load(std::memory_order_relaxed) - 1; i >= 0; --i)
        if (list->at(i).serial == serial) return i;
    return -1;
}

void removeEntry(uint64_t serial) {
    list->lock.lock();
    int index = findEntry(serial);
    if (index >= 0) {
        list->sequence.fetch_add(1, std::memory_order_acq_rel);
        int32_t count = list->count.load(std::memory_order_relaxed);
        for (int i = index; i + 1 < count; ++i) list->at(i) = list->at(i + 1);
        list->count.store(count - 1, std::memory_order_release);
        list->sequence.fetch_add(1, std::memory_order_acq_rel);
    }
    list->lock.unlock();
}

void writeFd(int fd, const char* text, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, text, length);
        if (n <= 0) return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

void writeFd(int fd, const char* text) { writeFd(fd, text, strlen(text)); }

// The trap dump's copy: taken without the lock; kept only when no change ran meanwhile.
QRXFuncTraceStackEntry trapCopy[kTrapCopyMax];

// Copies the newest entries (at most kTrapCopyMax) into trapCopy; the number
// copied, or -1 when the list kept changing (or its writer is the crashing thread).
int copyForTrap() {
    for (int attempt = 0; attempt < 200; ++attempt) {
        uint32_t before = list->sequence.load(std::memory_order_acquire);
        if ((before & 1) == 0) {
            int32_t count = list->count.load(std::memory_order_acquire);
            if (count < 0) count = 0;
            int first = count > kTrapCopyMax ? count - kTrapCopyMax : 0;
            int n = 0;
            bool whole = true;
            for (int i = first; i < count; ++i) {
                QRXFuncTraceStackEntry* block = list->blocks[i / kBlockEntries];
                if (block == nullptr) {
                    whole = false;
                    break;
                }
                memcpy(static_cast<void*>(&trapCopy[n++]), &block[i % kBlockEntries], sizeof(QRXFuncTraceStackEntry));
            }
            std::atomic_thread_fence(std::memory_order_acquire);
            if (whole && list->sequence.load(std::memory_order_relaxed) == before) return n;
        }
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
    return -1;
}

}  // namespace

QRXFuncTrace::QRXFuncTrace(const char* component, const char* function, const char* sourceFile, int line) {
    const char* comp = (component != nullptr && component[0] != '\0') ? component : "ZUSYS";
    int32_t level = list->nesting.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (level == 1) fnctrace::takeTimeBase();
    uint32_t tick = fnctrace::tickCount();
    serial_ = push(comp, function, sourceFile, line, level, tick);
    if (serial_ == 0) {
        list->nesting.fetch_sub(1, std::memory_order_acq_rel);
        return;
    }
    if (traceLines) {
        QRXFnctLineWriter w = writer(startWriter);
        if (w == nullptr) return;
        char text[128];
        fnctrace::TextBuffer out(text, sizeof(text));
        out.put("COMPONENT[");
        out.put(comp, 5);
        out.put("] NL>");
        out.putNumber(level);
        out.put("> at: ");
        fnctrace::putTimeOfDay(out, fnctrace::localMsOfDay(tick));
        w("", "ZUSYS", function, sourceFile, line, text);
    }
}

QRXFuncTrace::~QRXFuncTrace() {
    if (serial_ == 0) return;
    if (traceLines) {
        QRXFuncTraceStackEntry own;
        bool found = false;
        list->lock.lock();
        int index = findEntry(serial_);
        if (index >= 0) {
            own = list->at(index);
            found = true;
        }
        list->lock.unlock();
        QRXFnctLineWriter w = writer(endWriter);
        if (found && w != nullptr) {
            uint32_t now = fnctrace::tickCount();
            char text[160];
            fnctrace::TextBuffer out(text, sizeof(text));
            out.put("COMPONENT[");
            out.put(own.component, 5);
            out.put("] NL<");
            out.putNumber(list->nesting.load(std::memory_order_acquire));
            out.put("< at: ");
            fnctrace::putTimeOfDay(out, fnctrace::localMsOfDay(now));
            out.put(", fcn duration: ");
            out.putNumber(static_cast<uint32_t>(now - own.startTick));
            out.put(" ms");
            w("", "ZUSYS", own.function, own.source, own.line, text);
        }
    }
    removeEntry(serial_);
    list->nesting.fetch_sub(1, std::memory_order_acq_rel);
}

void QRXFuncTrace::dumpTraceStack() {
    if (dumpRunning.exchange(1, std::memory_order_acq_rel) != 0) return;
    std::vector<QRXFuncTraceStackEntry> copy;
    bool copied = true;
    list->lock.lock();
    try {
        int32_t count = list->count.load(std::memory_order_relaxed);
        copy.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) copy.push_back(list->at(i));
    } catch (const std::bad_alloc&) {
        copied = false;
    }
    list->lock.unlock();
    QRXFnctLineWriter w = writer(startWriter);
    if (!copied || copy.empty() || w == nullptr) {
        dumpRunning.store(0, std::memory_order_release);
        return;
    }
    dumpingHere = 1;
    w("", "", "", "", 0, kStartLine);
    for (auto it = copy.rbegin(); it != copy.rend(); ++it) {
        char text[200];
        it->formatInto(text, sizeof(text));
        w("", "ZUSYS", it->function, it->source, it->line, text);
    }
    w("", "", "", "", 0, kFinishLine);
    dumpingHere = 0;
    dumpRunning.store(0, std::memory_order_release);
}

void QRXFuncTrace::dumpTraceStackToTrapFile(int fd) {
    if (dumpRunning.exchange(1, std::memory_order_acq_rel) != 0) return;
    int n = copyForTrap();
    if (n == 0) {
        dumpRunning.store(0, std::memory_order_release);
        return;
    }
    dumpingHere = 1;
    char line[256];
    if (n > 0) {
        fnctrace::TextBuffer head(line, sizeof(line));
        head.put("\r\n");
        head.put("--------Start Dumping Function Trace Entries after ERROR at Date/Time: ");
        fnctrace::putDateTimeNow(head);
        head.put("\r\n");
        writeFd(fd, line, static_cast<size_t>(head.length));
        for (int i = n - 1; i >= 0; --i) {
            int length = trapCopy[i].formatInto(line, sizeof(line) - 2);
            line[length++] = '\r';
            line[length++] = '\n';
            writeFd(fd, line, static_cast<size_t>(length));
        }
    } else {
        writeFd(fd, "--------Error getting  Function Trace Entries after ERROR-------------\r\n");
    }
    writeFd(fd, kFinishLine);
    writeFd(fd, "\r\n");
    dumpingHere = 0;
    dumpRunning.store(0, std::memory_order_release);
}

int32_t* QRXFuncTrace::isDumping() { return &dumpingHere; }

void QRXFuncTrace::setLineWriters(QRXFnctLineWriter start, QRXFnctLineWriter end) {
    startWriter.store(start, std::memory_order_release);
    endWriter.store(end, std::memory_order_release);
}

extern "C" void callDumpTraceStackToTrapFile(int fd) { QRXFuncTrace::dumpTraceStackToTrapFile(fd); }
