// The trap handler: on a fatal signal it formats one report into a preallocated
// buffer and appends it to the trap file in a single write(2) under the file's
// named lock, then lets the action it replaced deal with the signal.
//
// Inside the handler only system calls and plain memory work are used, with
// four exceptions that cannot be avoided and that take locks or memory of
// their own: localtime_r, dladdr, the unwinder of libgcc and the named lock
// (plus the function-trace dump). They can only hang when the faulting thread
// itself held one of their locks; a watchdog (SIGALRM) then writes what is
// ready and ends the process, so a crash never turns into a hang.

#include "traphndl/traphndl.h"

#include "basetool/reslock.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

namespace {

constexpr int kTrapSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof(kTrapSignals) / sizeof(kTrapSignals[0]);
constexpr size_t kPathMax = 4096;
constexpr size_t kReportMax = 256 * 1024;
constexpr size_t kAltStackSize = 256 * 1024;
constexpr unsigned kWatchdogSeconds = 30;
constexpr int kMaxFrames = 128;
constexpr uintptr_t kStackOverflowReach = 64 * 1024;
constexpr char kDefaultFileName[] = "qrxtrap.log";
constexpr char kFrameLine[] = "//=====================================================\r\n";
constexpr char kFnctraceLibrary[] = "libfnctrace.so";
constexpr char kDumpEntry[] = "callDumpTraceStackToTrapFile";

// The code reported for abort(); it has no name in the table, so the text
// of the signal names it.
constexpr uint32_t kFatalAppExit = 0x40000015;

struct ExceptionName {
    uint32_t code;
    const char* name;
};

constexpr ExceptionName kExceptionNames[] = {
    {0x80000001, "GUARD_PAGE"},
    {0x80000002, "DATATYPE_MISALIGNMENT"},
    {0x80000003, "BREAKPOINT"},
    {0x80000004, "SINGLE_STEP"},
    {0xC0000005, "ACCESS_VIOLATION"},
    {0xC0000006, "IN_PAGE_ERROR"},
    {0xC000001D, "ILLEGAL_INSTRUCTION"},
    {0xC0000025, "NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, "INVALID_DISPOSITION"},
    {0xC000008C, "ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, "FLT_DENORMAL_OPERAND"},
    {0xC000008E, "FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, "FLT_INEXACT_RESULT"},
    {0xC0000090, "FLT_INVALID_OPERATION"},
    {0xC0000091, "FLT_OVERFLOW"},
    {0xC0000092, "FLT_STACK_CHECK"},
    {0xC0000093, "FLT_UNDERFLOW"},
    {0xC0000094, "INT_DIVIDE_BY_ZERO"},
    {0xC0000095, "INT_OVERFLOW"},
    {0xC0000096, "PRIV_INSTRUCTION"},
    {0xC00000FD, "STACK_OVERFLOW"},
};

// Process-wide state: plain data, zero at load, so that it is usable before any
// constructor of the process has run.
struct TrapState {
    bool installed;
    char fileName[256];
    struct sigaction previous[kSignalCount];
    QRXDumpTraceStackToTrapFileFn* dumpTraceStack;
    int scratchFd;  // memfd: probe for readable memory, and where the dump goes first
    char exePath[kPathMax];

    // While a report is being made.
    int busy;
    pid_t owner;
    int activeSignal;
    struct sigaction previousAlarm;
    unsigned alarmLeft;
    char path[kPathMax];
    char lockName[kPathMax];
    int fileFd;
    int written;
    int closed;
    size_t length;
    char report[kReportMax];
};

TrapState g;
std::mutex installMutex;

pid_t threadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// --- Formatting into the report buffer (no allocation, no locale) -------------

// Room is kept for the closing line, so a cut report still ends framed.
size_t reportRoom() { return sizeof(g.report) - sizeof(kFrameLine) - g.length; }

void put(const char* text, size_t n) {
    if (n > reportRoom()) n = reportRoom();
    memcpy(g.report + g.length, text, n);
    g.length += n;
}

void put(const char* text) { put(text, strlen(text)); }

void putHex(uint64_t value, int digits) {
    char out[16];
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    }
    put(out, static_cast<size_t>(digits));
}

void putDec(long value) {
    char out[24];
    int n = sizeof(out);
    unsigned long v = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        out[--n] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (value < 0) out[--n] = '-';
    put(out + n, sizeof(out) - static_cast<size_t>(n));
}

void put2(int value) {
    char out[2] = {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
    put(out, 2);
}

// Copies parts into a bounded text; false when it does not fit.
bool joinText(char* target, size_t size, const char* a, const char* b = "", const char* c = "") {
    size_t la = strlen(a), lb = strlen(b), lc = strlen(c);
    if (la + lb + lc + 1 > size) return false;
    memcpy(target, a, la);
    memcpy(target + la, b, lb);
    memcpy(target + la + lb, c, lc);
    target[la + lb + lc] = '\0';
    return true;
}

// --- What the signal means ------------------------------------------------------

uint32_t exceptionCode(int sig, const siginfo_t* info, const ucontext_t* uc) {
    switch (sig) {
    case SIGSEGV: {
        // The guard gap below a stack is hit just under the stack pointer.
        uintptr_t addr = reinterpret_cast<uintptr_t>(info->si_addr);
        uintptr_t sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
        uintptr_t distance = addr > sp ? addr - sp : sp - addr;
        return info->si_code > 0 && distance < kStackOverflowReach ? 0xC00000FD : 0xC0000005;
    }
    case SIGBUS:
        if (info->si_code == BUS_ADRALN) return 0x80000002;
        if (info->si_code == BUS_ADRERR || info->si_code == BUS_OBJERR) return 0xC0000006;
        return 0xC0000005;
    case SIGFPE:
        switch (info->si_code) {
        case FPE_INTOVF: return 0xC0000095;
        case FPE_FLTDIV: return 0xC000008E;
        case FPE_FLTOVF: return 0xC0000091;
        case FPE_FLTUND: return 0xC0000093;
        case FPE_FLTRES: return 0xC000008F;
        case FPE_FLTINV: return 0xC0000090;
        case FPE_FLTSUB: return 0xC000008C;
        default: return 0xC0000094;
        }
    case SIGILL:
        return info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG ? 0xC0000096 : 0xC000001D;
    default:
        return kFatalAppExit;
    }
}

const char* exceptionName(uint32_t code, int sig) {
    for (const ExceptionName& e : kExceptionNames)
        if (e.code == code) return e.name;
    const char* text = sigdescr_np(sig);
    return text ? text : "";
}

// --- Modules and logical addresses -----------------------------------------------

// True when n bytes at p can be read (the kernel refuses to copy from unmapped
// memory with EFAULT instead of raising a fault).
bool readable(const void* p, size_t n) {
    return g.scratchFd >= 0 && pwrite(g.scratchFd, p, n, 0) == static_cast<ssize_t>(n);
}

struct LogicalAddress {
    bool inModule = false;
    unsigned segment = 0;  // loadable ELF segment counted from 1; 0 for none
    uint64_t offset = 0;
    const char* module = "";
};

LogicalAddress logicalAddress(uintptr_t addr) {
    LogicalAddress result;
    Dl_info info;
    link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<void*>(addr), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
        info.dli_fbase == nullptr || map == nullptr)
        return result;
    result.inModule = true;
    result.module = info.dli_fname ? info.dli_fname : "";
    if (map->l_name[0] == '\0' && g.exePath[0] != '\0') result.module = g.exePath;  // the program itself

    auto* ehdr = static_cast<const ElfW(Ehdr)*>(info.dli_fbase);
    if (!readable(ehdr, sizeof(*ehdr)) || memcmp(ehdr->e_ident, ELFMAG, SELFMAG) != 0) return result;
    auto* phdr = reinterpret_cast<const ElfW(Phdr)*>(static_cast<const char*>(info.dli_fbase) + ehdr->e_phoff);
    if (!readable(phdr, sizeof(*phdr) * ehdr->e_phnum)) return result;
    unsigned loadable = 0;
    for (unsigned i = 0; i < ehdr->e_phnum; ++i) {
        if (phdr[i].p_type != PT_LOAD) continue;
        ++loadable;
        uintptr_t start = map->l_addr + phdr[i].p_vaddr;
        if (addr >= start && addr - start < phdr[i].p_memsz) {
            result.segment = loadable;
            result.offset = addr - start;
            break;
        }
    }
    return result;
}

// --- Call stack --------------------------------------------------------------------

struct Frames {
    uintptr_t faultIp;
    bool reachedFault;
    int count;
    uintptr_t ip[kMaxFrames];
    uintptr_t frame[kMaxFrames];
};

// Skips the frames of the handler and the signal trampoline, then collects the
// interrupted code's frames from the faulting instruction outwards.
_Unwind_Reason_Code collectFrame(_Unwind_Context* ctx, void* arg) {
    auto* f = static_cast<Frames*>(arg);
    int beforeInsn = 0;
    uintptr_t ip = _Unwind_GetIPInfo(ctx, &beforeInsn);
    if (!f->reachedFault) {
        if (ip != f->faultIp) return _URC_NO_REASON;
        f->reachedFault = true;
    }
    if (ip == 0) return _URC_END_OF_STACK;  // beyond the program's first frame
    f->ip[f->count] = ip;
    f->frame[f->count] = _Unwind_GetCFA(ctx);
    return ++f->count == kMaxFrames ? _URC_END_OF_STACK : _URC_NO_REASON;
}

_Unwind_Reason_Code ignoreFrame(_Unwind_Context*, void*) { return _URC_NO_REASON; }

// Where the unwinder cannot find the faulting frame (code without unwind
// tables), follow the frame-pointer chain: the return address above each saved
// frame pointer; stop at a pointer that is misaligned, not above the last one,
// or not readable.
void walkFramePointers(Frames& f, uintptr_t ip, uintptr_t fp) {
    f.count = 0;
    while (f.count < kMaxFrames) {
        f.ip[f.count] = ip;
        f.frame[f.count] = fp;
        ++f.count;
        if (fp % sizeof(uintptr_t) != 0 || !readable(reinterpret_cast<void*>(fp), 2 * sizeof(uintptr_t))) break;
        auto* words = reinterpret_cast<const uintptr_t*>(fp);
        uintptr_t nextFp = words[0];
        if (nextFp % sizeof(uintptr_t) != 0 || nextFp <= fp ||
            !readable(reinterpret_cast<void*>(nextFp), 2 * sizeof(uintptr_t)))
            break;
        ip = words[1];
        fp = nextFp;
    }
}

// --- The report --------------------------------------------------------------------

void putRegisters(const ucontext_t* uc) {
    const greg_t* r = uc->uc_mcontext.gregs;
    static constexpr struct {
        const char* label;
        int reg;
    } general[] = {
        {"RAX:", REG_RAX}, {"RBX:", REG_RBX}, {"RCX:", REG_RCX}, {"RDX:", REG_RDX},
        {"RSI:", REG_RSI}, {"RDI:", REG_RDI}, {"R8:", REG_R8},   {"R9:", REG_R9},
        {"R10:", REG_R10}, {"R11:", REG_R11}, {"R12:", REG_R12}, {"R13:", REG_R13},
        {"R14:", REG_R14}, {"R15:", REG_R15},
    };
    put("\r\nRegisters:\r\n");
    for (const auto& reg : general) {
        put(reg.label);
        putHex(static_cast<uint64_t>(r[reg.reg]), 16);
        put("\r\n");
    }
    // REG_CSGSFS holds cs, gs, fs and ss, 16 bits each, in this order.
    uint64_t segs = static_cast<uint64_t>(r[REG_CSGSFS]);
    uint16_t ds = 0, es = 0;  // not saved on x86-64; they do not change in user mode
    asm volatile("mov %%ds, %0" : "=r"(ds));
    asm volatile("mov %%es, %0" : "=r"(es));
    put("CS:RIP:");
    putHex(segs & 0xFFFF, 4);
    put(":");
    putHex(static_cast<uint64_t>(r[REG_RIP]), 16);
    put("\r\nSS:RSP:");
    putHex(segs >> 48 & 0xFFFF, 4);
    put(":");
    putHex(static_cast<uint64_t>(r[REG_RSP]), 16);
    put("  RBP:");
    putHex(static_cast<uint64_t>(r[REG_RBP]), 16);
    put("\r\nDS:");
    putHex(ds, 4);
    put("  ES:");
    putHex(es, 4);
    put("  FS:");
    putHex(segs >> 32 & 0xFFFF, 4);
    put("  GS:");
    putHex(segs >> 16 & 0xFFFF, 4);
    put("\r\nFlags:");
    putHex(static_cast<uint64_t>(r[REG_EFL]) & 0xFFFFFFFF, 8);
    put("\r\n");
}

void putCallStack(const ucontext_t* uc) {
    Frames f{};
    f.faultIp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    _Unwind_Backtrace(collectFrame, &f);
    if (!f.reachedFault || f.count == 0)
        walkFramePointers(f, f.faultIp, static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RBP]));
    put("\r\nCall stack:\r\n");
    put("Address           Frame             Logical addr  Module\r\n");
    for (int i = 0; i < f.count; ++i) {
        LogicalAddress where = logicalAddress(f.ip[i]);
        putHex(f.ip[i], 16);
        put("  ");
        putHex(f.frame[i], 16);
        put("  ");
        putHex(where.segment, 4);
        put(":");
        putHex(where.segment ? where.offset : 0, 8);
        put(" ");
        put(where.segment ? where.module : "");
        put("\r\n");
    }
}

// The active functions of the process, written by the function trace into the
// scratch file and copied from there, so that the whole report stays one write.
void putFunctionTrace() {
    if (g.dumpTraceStack == nullptr || g.scratchFd < 0) return;
    if (ftruncate(g.scratchFd, 0) != 0 || lseek(g.scratchFd, 0, SEEK_SET) != 0) return;
    g.dumpTraceStack(g.scratchFd);
    struct stat st;
    if (fstat(g.scratchFd, &st) != 0) return;
    size_t want = static_cast<size_t>(st.st_size);
    if (want > reportRoom()) want = reportRoom();
    size_t done = 0;
    while (done < want) {
        ssize_t n = pread(g.scratchFd, g.report + g.length + done, want - done, static_cast<off_t>(done));
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    g.length += done;
}

void formatReport(int sig, const siginfo_t* info, const ucontext_t* uc) {
    put(kFrameLine);

    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    put("Exception at Date/Time: ");
    put2(local.tm_mday);
    put(".");
    put2(local.tm_mon + 1);
    put(".");
    put2(local.tm_year % 100);
    put("/");
    put2(local.tm_hour);
    put(":");
    put2(local.tm_min);
    put(":");
    put2(local.tm_sec);
    put("\r\n");

    uint32_t code = exceptionCode(sig, info, uc);
    put("Exception code: ");
    putHex(code, 8);
    put(" ");
    put(exceptionName(code, sig));
    put("\r\n");

    put("PID/TID: ");
    putDec(getpid());
    put("/");
    putDec(threadId());
    put("\r\n");

    uintptr_t rip = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    LogicalAddress fault = logicalAddress(rip);
    if (fault.inModule) {
        put("Fault address:  ");
        putHex(rip, 16);
        put(" ");
        putHex(fault.segment, 2);
        put(":");
        putHex(fault.offset, 8);
        put(" ");
        put(fault.module);
        put("\r\n");
        putRegisters(uc);
        putCallStack(uc);
    }

    putFunctionTrace();
}

void closeReport() {
    if (g.closed) return;
    g.closed = 1;
    memcpy(g.report + g.length, kFrameLine, sizeof(kFrameLine) - 1);  // room is always kept
    g.length += sizeof(kFrameLine) - 1;
}

// Once only: the watchdog may run on another thread than the faulting one.
void writeReport() {
    if (g.fileFd < 0 || __atomic_exchange_n(&g.written, 1, __ATOMIC_ACQ_REL) != 0) return;
    size_t done = 0;
    while (done < g.length) {
        ssize_t n = write(g.fileFd, g.report + done, g.length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}

// The trap file: $QRX_LOG_DIR/<name>; without it a directory of our own under the
// temporary directory, because a fixed name in a shared directory could be a
// planted link. The file is never opened through a link.
bool resolveTrapPath() {
    const char* logDir = getenv("QRX_LOG_DIR");
    if (logDir != nullptr && logDir[0] != '\0') return joinText(g.path, sizeof(g.path), logDir, "/", g.fileName);

    const char* tmp = getenv("TMPDIR");
    if (tmp == nullptr || tmp[0] != '/') tmp = "/tmp";
    char uid[24];
    int n = sizeof(uid);
    uid[--n] = '\0';
    unsigned long id = geteuid();
    do {
        uid[--n] = static_cast<char>('0' + id % 10);
        id /= 10;
    } while (id != 0);
    char dir[kPathMax];
    if (!joinText(dir, sizeof(dir), tmp, "/qrxtrap-", uid + n)) return false;
    if (mkdir(dir, 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    if (lstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
        return false;
    return joinText(g.path, sizeof(g.path), dir, "/", g.fileName);
}

// The lock is named after the path with each separator turned into "_", so that
// every process that writes the same file takes the same lock.
void makeLockName() {
    size_t i = 0;
    for (; g.path[i] != '\0' && i + 1 < sizeof(g.lockName); ++i) g.lockName[i] = g.path[i] == '/' ? '_' : g.path[i];
    g.lockName[i] = '\0';
}

void restorePreviousActions() {
    for (int i = 0; i < kSignalCount; ++i) sigaction(kTrapSignals[i], &g.previous[i], nullptr);
}

int signalIndex(int sig) {
    for (int i = 0; i < kSignalCount; ++i)
        if (kTrapSignals[i] == sig) return i;
    return 0;
}

// Ends the process with sig now, whatever state the report is in.
[[noreturn]] void dieWith(int sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

// Hands the signal to the action the handler replaced, as if the handler had not
// been there: a replaced handler is called; otherwise the default action ends
// the process, for a fault by re-running the faulting instruction when the
// handler returns, for a sent signal by sending it again.
void passOn(int sig, siginfo_t* info, void* uc) {
    restorePreviousActions();
    const struct sigaction& prev = g.previous[signalIndex(sig)];
    if (prev.sa_flags & SA_SIGINFO) {
        if (prev.sa_sigaction != nullptr) prev.sa_sigaction(sig, info, uc);
        return;
    }
    if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
        prev.sa_handler(sig);
        return;
    }
    if (info->si_code <= 0) raise(sig);  // pending until the handler returns
}

// The report could not be finished in time: write what is ready and end.
void onWatchdog(int) {
    if (!g.written && g.fileFd < 0 && g.path[0] != '\0')
        g.fileFd = open(g.path, O_WRONLY | O_CREAT | O_APPEND | O_SYNC | O_NOFOLLOW | O_CLOEXEC, 0660);
    closeReport();
    writeReport();
    dieWith(g.activeSignal);
}

void armWatchdog() {
    struct sigaction sa {};
    sa.sa_handler = onWatchdog;
    sa.sa_flags = SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, &g.previousAlarm);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGALRM);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    g.alarmLeft = alarm(kWatchdogSeconds);
}

void disarmWatchdog() {
    alarm(0);
    sigaction(SIGALRM, &g.previousAlarm, nullptr);
    alarm(g.alarmLeft);  // the program's own alarm, should the process live on
}

void onTrap(int sig, siginfo_t* info, void* ucv) {
    int savedErrno = errno;
    if (__atomic_exchange_n(&g.busy, 1, __ATOMIC_ACQ_REL) != 0) {
        // A fault while this thread writes a report ends the process at once;
        // another thread waits until the first report is out.
        if (__atomic_load_n(&g.owner, __ATOMIC_ACQUIRE) == threadId()) dieWith(sig);
        while (__atomic_load_n(&g.busy, __ATOMIC_ACQUIRE) != 0) {
            struct timespec pause = {0, 50 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
        passOn(sig, info, ucv);
        errno = savedErrno;
        return;
    }
    __atomic_store_n(&g.owner, threadId(), __ATOMIC_RELEASE);
    g.activeSignal = sig;
    g.fileFd = -1;
    g.written = g.closed = 0;
    g.length = 0;
    g.path[0] = '\0';
    armWatchdog();

    if (resolveTrapPath()) {
        makeLockName();
        g.fileFd = open(g.path, O_WRONLY | O_CREAT | O_APPEND | O_SYNC | O_NOFOLLOW | O_CLOEXEC, 0660);
    }
    if (g.fileFd >= 0) {
        formatReport(sig, info, static_cast<const ucontext_t*>(ucv));
        closeReport();
        try {
            QRXResourceLock lock(g.lockName);
            // Written even when the lock was not obtained: one write on an
            // O_APPEND descriptor still keeps the report in one piece.
            writeReport();
        } catch (...) {
            writeReport();
        }
        close(g.fileFd);
        g.fileFd = -1;
    }

    disarmWatchdog();
    __atomic_store_n(&g.owner, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&g.busy, 0, __ATOMIC_RELEASE);
    passOn(sig, info, ucv);
    errno = savedErrno;
}

// --- Installation --------------------------------------------------------------------

// A library is taken only from the installation (QRX_PATH/lib, else the folder
// of this library), and only when neither it nor its folder can be changed by
// anyone but root or the process's own user.
bool trustworthy(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if ((st.st_uid != 0 && st.st_uid != geteuid()) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
    char dir[kPathMax];
    if (!joinText(dir, sizeof(dir), path)) return false;
    char* slash = strrchr(dir, '/');
    if (slash == nullptr) return false;
    *slash = '\0';
    if (stat(dir[0] ? dir : "/", &st) != 0) return false;
    return (st.st_uid == 0 || st.st_uid == geteuid()) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void resolveDumpEntry() {
    // Already in the process (linked by the program): use that copy, whose stack
    // is the one the program fills.
    void* lib = dlopen(kFnctraceLibrary, RTLD_NOW | RTLD_NOLOAD);
    if (lib == nullptr) {
        char path[kPathMax];
        bool named = false;
        const char* root = getenv("QRX_PATH");
        if (root != nullptr && root[0] == '/') {
            named = joinText(path, sizeof(path), root, "/lib/", kFnctraceLibrary);
        } else {
            Dl_info self;
            if (dladdr(reinterpret_cast<void*>(&resolveDumpEntry), &self) != 0 && self.dli_fname != nullptr &&
                joinText(path, sizeof(path), self.dli_fname)) {
                char* slash = strrchr(path, '/');
                if (slash != nullptr) {
                    *slash = '\0';
                    char dir[kPathMax];
                    named = joinText(dir, sizeof(dir), path) && joinText(path, sizeof(path), dir, "/", kFnctraceLibrary);
                }
            }
        }
        if (named && trustworthy(path)) lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    }
    if (lib != nullptr) g.dumpTraceStack = reinterpret_cast<QRXDumpTraceStackToTrapFileFn*>(dlsym(lib, kDumpEntry));
}

// An alternate stack for the installing thread, so that a stack overflow still
// finds room to run the handler (a stack it already has is kept).
void ensureAltStack() {
    stack_t current;
    if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
    void* mem = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mem == MAP_FAILED) return;
    stack_t ss{};
    ss.ss_sp = mem;
    ss.ss_size = kAltStackSize;
    if (sigaltstack(&ss, nullptr) != 0) munmap(mem, kAltStackSize);
}

void install(const char* name) {
    std::lock_guard<std::mutex> guard(installMutex);
    if (!joinText(g.fileName, sizeof(g.fileName), name != nullptr && name[0] != '\0' ? name : kDefaultFileName))
        joinText(g.fileName, sizeof(g.fileName), kDefaultFileName);
    if (g.installed) return;

    // Everything the handler would otherwise have to load or look up.
    tzset();
    ssize_t n = readlink("/proc/self/exe", g.exePath, sizeof(g.exePath) - 1);
    g.exePath[n > 0 ? n : 0] = '\0';
    g.scratchFd = memfd_create("qrxtrap", MFD_CLOEXEC);
    resolveDumpEntry();
    _Unwind_Backtrace(ignoreFrame, nullptr);
    Dl_info warm;
    dladdr(reinterpret_cast<void*>(&install), &warm);
    ensureAltStack();

    struct sigaction sa {};
    sa.sa_sigaction = onTrap;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // All trap signals stay blocked while a report is written, so that a fault
    // inside the handler ends the process instead of entering it again.
    sigemptyset(&sa.sa_mask);
    for (int sig : kTrapSignals) sigaddset(&sa.sa_mask, sig);
    for (int i = 0; i < kSignalCount; ++i) sigaction(kTrapSignals[i], &sa, &g.previous[i]);
    g.installed = true;
}

}  // namespace

QRXTrapHandler::QRXTrapHandler() : QRXTrapHandler("") {}

QRXTrapHandler::QRXTrapHandler(const char* name) { install(name); }

QRXTrapHandler::~QRXTrapHandler() = default;
