// Appending records to the log and trace files: the file paths and their
// instance-wide semaphores, the trace and diagnosis writers, and the fallback
// writer through which the library records its own errors.
//
// A record is appended with one write(2) on an O_APPEND descriptor, so a
// record of another process can never land inside it. The descriptor of each
// file is kept between records and opened again when the path no longer leads
// to it (the file was renamed, rotated or removed) or a write failed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "daemonlink.h"
#include "fnctrace/fnctrace.h"
#include "logintern.h"
#include "loglibry/loglibry.h"
#include "osfacet/kernelobj.h"
#include "osfacet/svcaccount.h"

namespace loglibry {

namespace {

// Owner and group read and write, as every file of the instance's folders.
constexpr mode_t kLogFileMode = 0660;

std::mutex slotMutex;
bool pathsBuilt = false;
std::string paths[FILE_COUNT];
QRXOSResourceSema* slots[FILE_COUNT] = {};
std::atomic<bool> semaphoresOn{true};

std::mutex fallbackMutex;
std::string fallbackPath;  // built once per process

// WRITE_BUSY: the file's semaphore was not had in time, nothing written.
enum WriteResult { WRITE_OK, WRITE_OPEN_FAILED, WRITE_NOTHING, WRITE_PART, WRITE_CLOSE_FAILED, WRITE_BUSY };

struct WriteOutcome {
    WriteResult result;
    int error;
    ssize_t written;
};

// A file of the instance that a program run as root made (or found root's) is
// given to the service account and its group, so that the instance's services
// can still write it after them.
void handToServiceAccount(int fd, struct stat& st) {
    if (st.st_uid != 0 || geteuid() != 0) return;
    QRXOSAccount account;
    if (QRXOSResolveAccount(QRXOSServiceUser(), account) != 0 || !account.change) return;
    if (fchown(fd, account.uid, account.gid) == 0 && fchmod(fd, kLogFileMode) == 0) {
        st.st_uid = account.uid;
        st.st_gid = account.gid;
    }
}

// A link or another kind of file planted where a log goes (the log folders are
// shared by the instance's group) is not written: the open counts as failed.
// -1 with errno set when the path is no regular file of its own.
int openLogFile(const std::string& path, struct stat& st) {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, kLogFileMode);
    if (fd < 0) return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    handToServiceAccount(fd, st);
    return fd;
}

WriteOutcome appendRecord(const std::string& path, const std::string& record) {
    struct stat st {};
    int fd = openLogFile(path, st);
    if (fd < 0) return {WRITE_OPEN_FAILED, errno, 0};
    ssize_t n = write(fd, record.data(), record.size());
    int error = errno;
    int closed = close(fd);
    if (n < 0) return {WRITE_NOTHING, error, 0};
    if (static_cast<size_t>(n) < record.size()) return {WRITE_PART, error, n};
    if (closed != 0) return {WRITE_CLOSE_FAILED, errno, n};
    return {WRITE_OK, 0, n};
}

// The kept descriptor of a trace or diagnosis file and the file it was opened on.
struct KeptFile {
    std::mutex mutex;  // one record at a time per descriptor, so none is closed under a write
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
};
KeptFile keptFiles[FILE_COUNT];

void forget(KeptFile& k) {
    if (k.fd >= 0) close(k.fd);
    k.fd = -1;
}

// A trace file's semaphore (when given) is held for the write alone: the look
// at the path and an open do not touch the file's contents, and the renames of
// the log period do not take the semaphore either.
WriteOutcome appendKept(int index, const std::string& path, const std::string& record, QRXOSResourceSema* sema) {
    KeptFile& k = keptFiles[index];
    std::lock_guard<std::mutex> guard(k.mutex);
    struct stat st;
    // lstat: a link planted in place of the file is another file, never followed.
    if (k.fd >= 0 && (lstat(path.c_str(), &st) != 0 || st.st_dev != k.dev || st.st_ino != k.ino)) forget(k);
    if (k.fd < 0) {
        int fd = openLogFile(path, st);
        if (fd < 0) return {WRITE_OPEN_FAILED, errno, 0};
        k.fd = fd;
        k.dev = st.st_dev;
        k.ino = st.st_ino;
    }
    if (sema != nullptr && sema->request(kFileSemaWaitMs) != 0) return {WRITE_BUSY, 0, 0};
    ssize_t n = write(k.fd, record.data(), record.size());
    int error = errno;
    if (sema != nullptr) sema->clear();
    if (n < 0 || static_cast<size_t>(n) < record.size()) forget(k);  // the next record opens the file anew
    if (n < 0) return {WRITE_NOTHING, error, 0};
    if (static_cast<size_t>(n) < record.size()) return {WRITE_PART, error, n};
    return {WRITE_OK, 0, n};
}

// The path and (when the switch is on) the semaphore of a file; false when the
// paths cannot be built because logging has not started.
bool fileSlot(int index, std::string& path, QRXOSResourceSema*& sema) {
    std::lock_guard<std::mutex> guard(slotMutex);
    if (!pathsBuilt) {
        std::string dir = logDirectory();
        if (dir.empty()) {
            sema = nullptr;
            return false;
        }
        for (int i = 0; i < FILE_COUNT; ++i) paths[i] = dir + fileDirectory(i) + fileName(i);
        pathsBuilt = true;
    }
    path = paths[index];
    if (slots[index] == nullptr && semaphoresOn.load(std::memory_order_relaxed)) {
        std::string name = path;
        for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        auto sem = std::make_unique<QRXOSResourceSema>();
        long rc = sem->open(name.c_str());
        if (rc != 0) {
            if (rc != QRX_OS_NOT_FOUND)
                baseTrace("fileSlot", "open", 8, static_cast<int>(rc), __FILE__, __LINE__,
                          "Cannot open semaphore: %s. Unexpected Error", name.c_str());
            rc = createInstanceSema(*sem, name.c_str());
            if (rc == QRX_OS_NO_DAEMON) {
                semaphoresOn.store(false, std::memory_order_relaxed);
            } else if (rc != 0) {
                baseTrace("fileSlot", "create", 8, static_cast<int>(rc), __FILE__, __LINE__,
                          "Cannot create semaphore: %s. Unexpected Error", name.c_str());
            }
        }
        if (rc == 0) slots[index] = sem.release();
    }
    sema = slots[index];
    return true;
}

// A trace or diagnosis record that cannot be written (a full disk, say) is
// lost, but it is never a reason to stop the system: the lost records are
// counted, only the first of a run of failures is reported, and once a record
// of the same kind is written again the count of those lost is reported.
class LostRecords {
public:
    explicit LostRecords(const char* kind) : kind_(kind) {}
    // Counts one lost record: true for the first of a run, which is reported.
    bool first() {
        std::lock_guard<std::mutex> guard(mutex_);
        return count_++ == 0;
    }
    long count() {
        std::lock_guard<std::mutex> guard(mutex_);
        return count_;
    }
    // After a record was written: tells how many were lost before it, once.
    void report() {
        long lost;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            lost = count_;
            count_ = 0;
        }
        if (lost > 0)
            baseTrace("writeRecord", "", 4, 0, __FILE__, __LINE__,
                      "Writing works again; %ld %s records could not be written and are lost.", lost, kind_);
    }

private:
    const char* kind_;
    std::mutex mutex_;
    long count_ = 0;
};

LostRecords lostTraces("trace");
LostRecords lostDiagnoses("diagnosis");

}  // namespace

long lostTraceCount() { return lostTraces.count(); }

bool dumpingNow() { return *QRXFuncTrace::isDumping() != 0; }

int writeToTraceFile(const QRXLogHeader& header, const char* text, const char* component) {
    std::string record;
    try {
        record = buildTraceRecord(header, text, dateTimeNow());
    } catch (const std::bad_alloc&) {
        return 12;  // no memory for the record: nothing is written
    }
    std::string path;
    QRXOSResourceSema* sema = nullptr;
    if (!fileSlot(fileOfComponent(component), path, sema)) {
        baseTrace("writeToTraceFile", "", 12, 0, __FILE__, __LINE__, "Could not create names for trace files.");
        return 12;
    }
    WriteOutcome out = appendKept(fileOfComponent(component), path, record, sema);
    int result = 0;
    switch (out.result) {
        case WRITE_BUSY:
            return 8;
        case WRITE_OK:
            lostTraces.report();
            break;
        case WRITE_OPEN_FAILED:
            if (lostTraces.first())
                baseTrace("writeToTraceFile", "fopen", 12, out.error, __FILE__, __LINE__,
                          "Append-Open for file %s failed.", path.c_str());
            result = 12;
            break;
        case WRITE_NOTHING:
            if (lostTraces.first()) {
                errno = out.error;
                perror("writeToTraceFile");
                baseTrace("writeToTraceFile", "fwrite", 12, out.error, __FILE__, __LINE__,
                          "Error writing to PLOG file %s. errno=%d", path.c_str(), out.error);
                baseTrace("writeToTraceFile", "fwrite", 12, out.error, __FILE__, __LINE__, "Tried to write ( %1.*s ) ",
                          170, text != nullptr ? text : "");
            }
            result = 12;
            break;
        case WRITE_PART:
            if (lostTraces.first())
                baseTrace("writeToTraceFile", "fwrite", 12, out.error, __FILE__, __LINE__,
                          "Error writing to PLOG file (DISK FULL?)");
            result = 12;
            break;
        case WRITE_CLOSE_FAILED:
            lostTraces.first();
            result = 12;
            break;
    }
    if (header.rc == 8 || header.rc == 12) QRXFuncTrace::dumpTraceStack();
    return result;
}

int writeDiagRecord(const QRXLogHeader& header, const char* text, const char* component) {
    std::string record;
    try {
        record = buildDiagRecord(header, text, dateTimeNow());
    } catch (const std::bad_alloc&) {
        return 12;
    }
    std::string path;
    QRXOSResourceSema* sema = nullptr;
    if (!fileSlot(FILE_DIAG, path, sema)) {
        baseTrace("writeDiagRecord", "", 12, 0, __FILE__, __LINE__, "Could not create names for trace files.");
        return 12;
    }
    // The log viewers hold the diagnosis log's semaphore while they open it:
    // the look at its path waits for them too.
    if (sema != nullptr && sema->request(kFileSemaWaitMs) != 0) return 12;
    WriteOutcome out = appendKept(FILE_DIAG, path, record, nullptr);
    if (sema != nullptr) sema->clear();
    switch (out.result) {
        case WRITE_OK:
            lostDiagnoses.report();
            break;
        case WRITE_OPEN_FAILED:
            if (lostDiagnoses.first()) {
                baseTrace("writeDiagRecord", "fopen()", 12, out.error, __FILE__, __LINE__,
                          "Error opening log file: %s! (errno=%ld)", path.c_str(), static_cast<long>(out.error));
                baseTrace("writeDiagRecord", "fopen()", 12, out.error, __FILE__, __LINE__,
                          "Following message could not be written to diag log: %s", text != nullptr ? text : "");
            }
            return 12;
        case WRITE_NOTHING:
        case WRITE_PART:
            if (lostDiagnoses.first()) {
                baseTrace("writeDiagRecord", "fwrite()", 12, out.error, __FILE__, __LINE__,
                          "Error writing to log file: %s! Size: %ld, Written: %ld", path.c_str(),
                          static_cast<long>(record.size()), static_cast<long>(out.written));
                baseTrace("writeDiagRecord", "fwrite()", 12, out.error, __FILE__, __LINE__, "%s%s",
                          "Following message could not be written to diag log: ", record.c_str());
            }
            return 12;
        case WRITE_CLOSE_FAILED:
        case WRITE_BUSY:  // no semaphore is given here: held around the call
            lostDiagnoses.first();
            return 12;
    }
    if (component != nullptr && component[0] != '\0' && component[0] != ' ')
        daemonSignalInstances("msgconsl", 30);
    return 0;
}

void writeBaseTrace(const char* program, const char* function, const char* calledFunction, int rc, int reason,
                    const char* file, int line, const char* text) {
    std::string path;
    {
        std::lock_guard<std::mutex> guard(fallbackMutex);
        if (fallbackPath.empty()) {
            // The log directory once the start of logging has found it, else the
            // one found without asking the daemon.
            std::string dir = logDirectory();
            if (dir.empty()) {
                QRXString p;
                GetLogPath(p, 0);
                dir = static_cast<const char*>(p);
            }
            // Without its directory the record is dropped: it never goes into a
            // directory that others may write (the current or temporary one),
            // nor into a log folder that fails the folder check.
            std::string folder;
            if (logTreeProblem(dir, &folder).empty()) {
                makeDirectoryTree(dir, nullptr);
                std::string traces = dir + "Traces/Base";
                struct stat st;
                if (stat(traces.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) fallbackPath = traces + "/qrxbase.trc";
            }
        }
        path = fallbackPath;
    }
    if (path.empty()) return;
    QRXLogHeader header{};
    header.kind = QRX_LOG_KIND_TRACE;
    memcpy(header.counter, kNoCounter, 8);
    QRXLogSetField(header.program, 15, program);
    QRXLogSetField(header.function, 25, function);
    QRXLogSetField(header.calledFunction, 25, calledFunction);
    QRXLogSetSourceFile(header, file);
    header.sourceLine = line;
    header.pid = static_cast<int32_t>(getpid());
    header.rc = static_cast<int16_t>(rc);
    header.reason = static_cast<int16_t>(reason);
    try {
        appendRecord(path, buildTraceRecord(header, text, dateTimeNow()));
    } catch (const std::bad_alloc&) {
    }
}

void baseTrace(const char* function, const char* calledFunction, int rc, int reason, const char* file, int line,
               const char* format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    writeBaseTrace(programName(), function, calledFunction, rc, reason, file, line, text);
}

}  // namespace loglibry
