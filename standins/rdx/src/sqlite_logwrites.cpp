// The file layer under the layer's SQLite connections: the file system that is
// SQLite's default when a file opens, with the frames of a commit written to
// the write-ahead log in one write. SQLite writes each frame of a commit as
// two writes (its header, then its page) at offsets that straddle the pages
// of the system's cache; a commit of a dozen pages costs two dozen calls that
// each lock and copy into one or two cached pages, a fifth of a writer's
// processor time. Here the frames of a commit collect in memory, as SQLite
// writes them one after the other, and go to the file with the commit frame
// (the one that carries the database size): the commit's last write returns
// only once everything of it is in the file, and SQLite makes it visible to
// other connections (in the shared log index) only after that. A header that
// a unit which spilled pages writes again in place (after reading its frame)
// goes to the file at once, with its failure reported to SQLite. Whatever
// reads, syncs, sizes or cuts the log writes what is held first, and so does
// the index's barrier, which SQLite passes before it publishes a commit; a
// write elsewhere in the file writes what is held before it. Nothing is
// synced here: what reaches the disk, and when, is as before.
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "backend.h"

namespace rdx::detail {
namespace {

constexpr char kVfsName[] = "rdxlogwrites";
constexpr int kFrameHeaderSize = 24;                 // a frame's header in the log
constexpr std::size_t kMostHeld = std::size_t{256} << 10;  // a unit spilling pages writes at this size
// The most that one write of the system below takes: SQLite's own file layer
// writes no more than 128 KB in a call (it never asks for more than a page).
constexpr std::size_t kMostPerWrite = std::size_t{64} << 10;

sqlite3_vfs* ownVfs();

// The file system below: the default when this one was made, unless another
// has been made the default since (a test's stand-in of the disk).
sqlite3_vfs* below() {
    static sqlite3_vfs* const first = sqlite3_vfs_find(nullptr);
    sqlite3_vfs* now = sqlite3_vfs_find(nullptr);
    return now && now != ownVfs() ? now : first;
}

struct File {
    sqlite3_file base;
    sqlite3_file* real;  // the file of the system below (its own allocation)
    bool log;            // the write-ahead log: its frames are held to the commit
    bool commitFrame;    // the header just held is the commit frame's
    sqlite3_int64 heldAt;
    sqlite3_int64 lastReadAt;  // of the log
    std::vector<char>* held;
    File* partner;  // a database's log, a log's database (while both are open)
};

File* fileOf(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
sqlite3_file* realOf(sqlite3_file* f) { return fileOf(f)->real; }

// Writes what is held: SQLite's code of the write.
int writeHeld(File* f) {
    if (!f->held || f->held->empty()) return SQLITE_OK;
    int rc = SQLITE_OK;
    for (std::size_t done = 0; rc == SQLITE_OK && done < f->held->size(); done += kMostPerWrite) {
        const std::size_t n = std::min(kMostPerWrite, f->held->size() - done);
        rc = f->real->pMethods->xWrite(f->real, f->held->data() + done, static_cast<int>(n),
                                       f->heldAt + static_cast<sqlite3_int64>(done));
    }
    f->held->clear();
    f->commitFrame = false;
    return rc;
}

bool isCommitFrameHeader(const void* p, int n) {
    if (n != kFrameHeaderSize) return false;
    const auto* b = static_cast<const unsigned char*>(p);
    return (b[4] | b[5] | b[6] | b[7]) != 0;  // the database size in pages, 0 but in a commit frame
}

int logWrite(File* f, const void* p, int n, sqlite3_int64 at) {
    std::vector<char>& held = *f->held;
    if (!held.empty() && at != f->heldAt + static_cast<sqlite3_int64>(held.size())) {
        if (int rc = writeHeld(f); rc != SQLITE_OK) return rc;
    }
    // A frame's header written again in place: no page of a commit follows it.
    if (n == kFrameHeaderSize && at == f->lastReadAt) {
        if (int rc = writeHeld(f); rc != SQLITE_OK) return rc;
        return f->real->pMethods->xWrite(f->real, p, n, at);
    }
    if (held.empty()) f->heldAt = at;
    const bool endsCommit = f->commitFrame && n != kFrameHeaderSize;
    const auto* bytes = static_cast<const char*>(p);
    held.insert(held.end(), bytes, bytes + n);
    if (isCommitFrameHeader(p, n)) f->commitFrame = true;
    if (endsCommit || held.size() >= kMostHeld) return writeHeld(f);
    return SQLITE_OK;
}

int fileClose(sqlite3_file* f) {
    File* file = fileOf(f);
    if (file->partner) file->partner->partner = nullptr;
    file->partner = nullptr;
    int rc = writeHeld(file);
    const int closed = file->real->pMethods ? file->real->pMethods->xClose(file->real) : SQLITE_OK;
    sqlite3_free(file->real);
    delete file->held;
    file->real = nullptr;
    file->held = nullptr;
    return rc != SQLITE_OK ? rc : closed;
}
int fileRead(sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
    if (int rc = writeHeld(fileOf(f)); rc != SQLITE_OK) return rc;
    fileOf(f)->lastReadAt = at;
    return realOf(f)->pMethods->xRead(realOf(f), p, n, at);
}
int fileWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
    File* file = fileOf(f);
    if (file->log) return logWrite(file, p, n, at);
    return file->real->pMethods->xWrite(file->real, p, n, at);
}
int fileTruncate(sqlite3_file* f, sqlite3_int64 size) {
    if (int rc = writeHeld(fileOf(f)); rc != SQLITE_OK) return rc;
    return realOf(f)->pMethods->xTruncate(realOf(f), size);
}
int fileSync(sqlite3_file* f, int flags) {
    if (int rc = writeHeld(fileOf(f)); rc != SQLITE_OK) return rc;
    return realOf(f)->pMethods->xSync(realOf(f), flags);
}
int fileSize(sqlite3_file* f, sqlite3_int64* size) {
    if (int rc = writeHeld(fileOf(f)); rc != SQLITE_OK) return rc;
    return realOf(f)->pMethods->xFileSize(realOf(f), size);
}
int fileLock(sqlite3_file* f, int level) { return realOf(f)->pMethods->xLock(realOf(f), level); }
int fileUnlock(sqlite3_file* f, int level) { return realOf(f)->pMethods->xUnlock(realOf(f), level); }
int fileCheckReserved(sqlite3_file* f, int* out) { return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out); }
int fileControl(sqlite3_file* f, int op, void* arg) {
    if (int rc = writeHeld(fileOf(f)); rc != SQLITE_OK) return rc;
    return realOf(f)->pMethods->xFileControl(realOf(f), op, arg);
}
int fileSectorSize(sqlite3_file* f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); }
int fileCharacteristics(sqlite3_file* f) { return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f)); }
int fileShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    return realOf(f)->pMethods->xShmMap(realOf(f), page, size, extend, out);
}
int fileShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags);
}
void fileShmBarrier(sqlite3_file* f) {
    // Nothing is held here as a rule; should anything be, it goes to the file
    // before the commit can be seen.
    if (File* log = fileOf(f)->partner) writeHeld(log);
    realOf(f)->pMethods->xShmBarrier(realOf(f));
}
int fileShmUnmap(sqlite3_file* f, int deleteFlag) { return realOf(f)->pMethods->xShmUnmap(realOf(f), deleteFlag); }
int fileFetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
    return realOf(f)->pMethods->xFetch(realOf(f), at, n, out);
}
int fileUnfetch(sqlite3_file* f, sqlite3_int64 at, void* p) { return realOf(f)->pMethods->xUnfetch(realOf(f), at, p); }

const sqlite3_io_methods kMethods = {
    3,
    fileClose,
    fileRead,
    fileWrite,
    fileTruncate,
    fileSync,
    fileSize,
    fileLock,
    fileUnlock,
    fileCheckReserved,
    fileControl,
    fileSectorSize,
    fileCharacteristics,
    fileShmMap,
    fileShmLock,
    fileShmBarrier,
    fileShmUnmap,
    fileFetch,
    fileUnfetch,
};

int vfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    File* file = fileOf(f);
    file->base.pMethods = nullptr;
    sqlite3_vfs* real = below();
    file->real = static_cast<sqlite3_file*>(sqlite3_malloc(real->szOsFile));
    if (!file->real) return SQLITE_NOMEM;
    std::memset(file->real, 0, static_cast<std::size_t>(real->szOsFile));
    file->held = new (std::nothrow) std::vector<char>();
    if (!file->held) {
        sqlite3_free(file->real);
        return SQLITE_NOMEM;
    }
    const int rc = real->xOpen(real, name, file->real, flags, outFlags);
    if (rc != SQLITE_OK || !file->real->pMethods) {
        if (file->real->pMethods) file->real->pMethods->xClose(file->real);
        sqlite3_free(file->real);
        delete file->held;
        file->real = nullptr;
        file->held = nullptr;
        return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
    }
    file->log = (flags & SQLITE_OPEN_WAL) != 0;
    file->commitFrame = false;
    file->heldAt = 0;
    file->lastReadAt = -1;
    file->partner = nullptr;
    file->base.pMethods = &kMethods;
    if (file->log && name) {
        sqlite3_file* database = sqlite3_database_file_object(name);
        if (database && database->pMethods == &kMethods) {
            file->partner = fileOf(database);
            fileOf(database)->partner = file;
        }
    }
    return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs*, const char* name, int syncDir) { return below()->xDelete(below(), name, syncDir); }
int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    return below()->xAccess(below(), name, flags, out);
}
int vfsFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
    return below()->xFullPathname(below(), name, n, out);
}
void* vfsDlOpen(sqlite3_vfs*, const char* name) { return below()->xDlOpen(below(), name); }
void vfsDlError(sqlite3_vfs*, int n, char* out) { below()->xDlError(below(), n, out); }
void (*vfsDlSym(sqlite3_vfs*, void* h, const char* name))(void) { return below()->xDlSym(below(), h, name); }
void vfsDlClose(sqlite3_vfs*, void* h) { below()->xDlClose(below(), h); }
int vfsRandomness(sqlite3_vfs*, int n, char* out) { return below()->xRandomness(below(), n, out); }
int vfsSleep(sqlite3_vfs*, int us) { return below()->xSleep(below(), us); }
int vfsCurrentTime(sqlite3_vfs*, double* out) { return below()->xCurrentTime(below(), out); }
int vfsGetLastError(sqlite3_vfs*, int n, char* out) { return below()->xGetLastError(below(), n, out); }
int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
    sqlite3_vfs* real = below();
    if (real->iVersion >= 2 && real->xCurrentTimeInt64) return real->xCurrentTimeInt64(real, out);
    double days = 0;
    const int rc = real->xCurrentTime(real, &days);
    *out = static_cast<sqlite3_int64>(days * 86400000.0);
    return rc;
}

sqlite3_vfs* ownVfs() {
    static sqlite3_vfs vfs = [] {
        sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
        sqlite3_vfs v{};
        v.iVersion = 2;
        v.szOsFile = static_cast<int>(sizeof(File));
        v.mxPathname = real ? real->mxPathname : 512;
        v.zName = kVfsName;
        v.xOpen = vfsOpen;
        v.xDelete = vfsDelete;
        v.xAccess = vfsAccess;
        v.xFullPathname = vfsFullPathname;
        v.xDlOpen = vfsDlOpen;
        v.xDlError = vfsDlError;
        v.xDlSym = vfsDlSym;
        v.xDlClose = vfsDlClose;
        v.xRandomness = vfsRandomness;
        v.xSleep = vfsSleep;
        v.xCurrentTime = vfsCurrentTime;
        v.xGetLastError = vfsGetLastError;
        v.xCurrentTimeInt64 = vfsCurrentTimeInt64;
        return v;
    }();
    return &vfs;
}

}  // namespace

const char* logWritingVfs() {
    static const bool registered = [] {
        below();  // the system below as it is now
        return sqlite3_vfs_register(ownVfs(), 0) == SQLITE_OK;
    }();
    return registered ? kVfsName : nullptr;
}

}  // namespace rdx::detail
