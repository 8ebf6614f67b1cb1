// The object namespace: one file per named object under the namespace directory,
// a shared flock per holder, stale files (no holder) reclaimed on the next create
// or open, and create/open/last close serialised by the namespace lock file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "internal.h"

namespace kobj {

namespace {

// Every mapped object file of the process; guarded by registryMutex.
std::mutex registryMutex;
// Never destroyed: the exit-time sweep below may run after static destructors.
std::vector<Mapped*>& registry() {
    static auto* r = new std::vector<Mapped*>;
    return *r;
}

int flockRetry(int fd, int op) {
    int r;
    do r = flock(fd, op);
    while (r != 0 && errno == EINTR);
    return r;
}

// The directory is made once by whoever needs it first (see makeObjectDir).
void makeDir(const std::string& dir) {
    for (size_t p = dir.find('/', 1); p != std::string::npos; p = dir.find('/', p + 1))
        mkdir(dir.substr(0, p).c_str(), 0755);
    makeObjectDir(dir);
}

// A folder that someone else made first (another account may squat the name
// before the instance starts) is used only when it passes checkFolder. The
// last folder that passed is remembered: its owner alone could change it.
// Never destroyed: the exit-time sweep below may run after static destructors.
std::mutex trustedMutex;
std::string& trustedDir() {
    static auto* d = new std::string;
    return *d;
}

std::string trustFolder(const std::string& dir, bool make) {
    {
        std::lock_guard<std::mutex> g(trustedMutex);
        if (dir == trustedDir()) return "";
    }
    struct stat st {};
    if (make && lstat(dir.c_str(), &st) != 0 && errno == ENOENT) makeDir(dir);
    std::string why = checkFolder(dir, instanceFolderOwners());
    if (why.empty()) why = checkSticky(dir);
    if (why.empty()) {
        std::lock_guard<std::mutex> g(trustedMutex);
        trustedDir() = dir;
    }
    return why;
}

// The hook of runBeforeFirstUse: taken by the first user of the namespace.
std::atomic<void (*)()> firstUseHook{nullptr};
std::atomic<bool> namespaceUsed{false};

void beforeFirstUse() {
    if (namespaceUsed.exchange(true)) return;
    if (void (*hook)() = firstUseHook.exchange(nullptr)) hook();
}

// The namespace lock: an exclusive flock on <dir>/.lock, released with the
// descriptor (also when the holder dies). Each holder opens its own descriptor,
// so threads of one process exclude each other too.
class NsLock {
public:
    // makeDir: a create may make a missing namespace directory; open and close
    // never do (a directory removed under them stays removed).
    NsLock(const std::string& dir, bool makeDir) {
        std::string path = dir + "/.lock";
        if (!trustFolder(dir, makeDir).empty()) {
            struct stat st {};
            error_ = lstat(dir.c_str(), &st) != 0 ? errno : EPERM;
            return;
        }
        // No lock file, no object: only a create makes it (ENOENT otherwise),
        // so that a process that only looks for objects leaves none behind.
        struct stat st {};
        if (!makeDir && lstat(path.c_str(), &st) != 0) {
            error_ = errno;
            return;
        }
        beforeFirstUse();
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd_ < 0 && errno == ENOENT) {
            fd_ = open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (fd_ >= 0) fchmod(fd_, 0666);  // every user of the instance takes it
            else if (errno == EEXIST) fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        }
        if (fd_ >= 0 && flockRetry(fd_, LOCK_EX) != 0) {
            error_ = errno;
            close(fd_);
            fd_ = -1;
        } else if (fd_ < 0) {
            error_ = errno;
        }
    }
    ~NsLock() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

// No holder: an exclusive lock is granted at once.
bool isStale(int fd) {
    if (flockRetry(fd, LOCK_EX | LOCK_NB) == 0) return true;
    return false;
}

bool sameFile(const std::string& path, dev_t dev, ino_t ino) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

bool readHeader(int fd, ObjectHeader* h) {
    ssize_t n;
    do n = pread(fd, h, sizeof *h, 0);
    while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof *h) && h->magic == objectMagic;
}

size_t fileSizeFor(Kind kind, size_t dataSize) {
    if (kind == Kind::SharedMemory) return headerPage + dataSize;
    return headerPage;
}

std::string inheritName(Kind kind) { return "kobj-inherit-" + std::to_string(static_cast<uint32_t>(kind)); }

size_t dataOffsetFor(Kind kind) { return kind == Kind::SharedMemory ? headerPage : stateOffset; }

Mapped* findRegistered(dev_t dev, ino_t ino) {
    for (Mapped* m : registry())
        if (m->dev == dev && m->ino == ino) return m;
    return nullptr;
}

// Unmaps what no thread of the process holds locked; closes the descriptor.
void release(Mapped* m) {
    if (m->base && m->locks.load() == 0) munmap(m->base, m->mapLength);
    if (m->fd >= 0) close(m->fd);
    if (m->inheritFd >= 0) close(m->inheritFd);
    // A mapping that a thread still holds a mutex in stays mapped for good.
    if (m->locks.load() == 0) delete m;
}

// Makes a live object file (fd) a handle of this process, under the namespace
// lock: checks its kind, then shares the process's mapping of it or maps it.
Rc attachLocked(int fd, const std::string& path, Kind kind, Mapped** out, int* err) {
    ObjectHeader h{};
    if (!readHeader(fd, &h) || h.kind != static_cast<uint32_t>(kind)) {
        close(fd);
        return Rc::WrongKind;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        *err = errno;
        close(fd);
        return Rc::SysFailed;
    }
    {
        std::lock_guard<std::mutex> g(registryMutex);
        if (Mapped* m = findRegistered(st.st_dev, st.st_ino)) {
            ++m->refs;
            close(fd);
            *out = m;
            return Rc::Ok;
        }
    }
    size_t length = fileSizeFor(kind, h.dataSize);
    if (flockRetry(fd, LOCK_SH) != 0) {
        *err = errno;
        close(fd);
        return Rc::SysFailed;
    }
    if (static_cast<size_t>(st.st_size) < length) {
        *err = EINVAL;
        close(fd);
        return Rc::MapFailed;
    }
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        *err = errno;
        close(fd);
        return Rc::MapFailed;
    }
    auto* m = new Mapped;
    m->fd = fd;
    m->dev = st.st_dev;
    m->ino = st.st_ino;
    m->path = path;
    m->base = static_cast<char*>(p);
    m->mapLength = length;
    m->offset = dataOffsetFor(kind);
    m->dataSize = h.dataSize;
    m->kind = kind;
    m->refs = 1;
    std::lock_guard<std::mutex> g(registryMutex);
    registry().push_back(m);
    *out = m;
    return Rc::Ok;
}

// Files of holders that ended (killed processes leave their objects behind) are
// removed now and then on a create, so that objects under names nobody uses
// again (per-process names) vanish too. At most once a second per process and
// directory; runs under the namespace lock.
void sweepStale(const std::string& dir) {
    static std::mutex sweepMutex;
    static std::string lastDir;
    static timespec last{};
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    {
        std::lock_guard<std::mutex> g(sweepMutex);
        if (dir == lastDir && now.tv_sec - last.tv_sec < 1) return;
        lastDir = dir;
        last = now;
    }
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    static const char prefix[] = "Global\\";
    while (dirent* e = readdir(d)) {
        if (std::strncmp(e->d_name, prefix, sizeof prefix - 1) != 0) continue;
        int fd = openat(dirfd(d), e->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && isStale(fd)) unlinkat(dirfd(d), e->d_name, 0);
        ::close(fd);
    }
    closedir(d);
}

// When the process ends normally, the objects it still holds and nobody else
// does are removed at once rather than left for the next create to reclaim. The
// mappings stay: other threads may still be running.
__attribute__((destructor)) void removeHeldObjectsAtExit() {
    std::vector<std::string> dirs;
    {
        std::lock_guard<std::mutex> g(registryMutex);
        for (Mapped* m : registry()) {
            std::string dir = m->path.substr(0, m->path.rfind('/'));
            if (m->fd >= 0 && std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
        }
    }
    // Namespace lock before the registry, as close() takes them.
    for (const std::string& dir : dirs) {
        NsLock lock(dir, false);
        if (!lock.ok()) continue;
        std::lock_guard<std::mutex> g(registryMutex);
        for (Mapped* m : registry())
            if (m->fd >= 0 && m->path.compare(0, dir.size() + 1, dir + "/") == 0 && isStale(m->fd))
                unlink(m->path.c_str());
    }
}

}  // namespace

std::string objectDir() {
    const char* d = std::getenv("QRX_OBJ_DIR");
    std::string dir = (d && *d) ? d : "/run/zibol";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

std::string prepareObjectDir() { return trustFolder(objectDir(), true); }

void runBeforeFirstUse(void (*hook)()) {
    firstUseHook.store(hook);
    // A use that came first (another thread) has found no hook: run it here.
    if (namespaceUsed.load() && firstUseHook.exchange(nullptr)) hook();
}

bool makeObjectDir(const std::string& dir) {
    // Made under a name of its own and renamed into place once complete: a
    // process that met it half made (before its group and mode are set) would
    // take it for a folder that someone outside the instance made, and refuse it.
    std::string temp = dir + ".new-XXXXXX";
    if (!mkdtemp(temp.data())) return false;
    const int fd = open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        const int err = errno;
        rmdir(temp.c_str());
        errno = err;
        return false;
    }
    uid_t owner = static_cast<uid_t>(-1), service;
    gid_t serviceGid, gid;
    if (geteuid() == 0 && serviceAccount(&service, &serviceGid) && service != 0) owner = service;
    // Without the instance's group (a machine not yet set up) the folder
    // stays the maker's alone, sticky all the same.
    bool ok = true;
    if (lookupGroup("zibolsys", &gid))
        ok = fchown(fd, owner, gid) == 0 && applyFileAccess(fd, {{"zibolsys", true, 7, false},
                                                                {"zibollpp", true, 7, false},
                                                                {"zibollpp", true, 7, true}}) == 0;
    ok = fchmod(fd, objectDirMode) == 0 && ok;
    int err = errno;
    close(fd);
    if (ok) {
        // Another process that made it first keeps its own (EEXIST). A file
        // system without the flag gets the plain rename, which fails on a
        // folder that is in use already and replaces only an empty one.
        int rc = renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, dir.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && errno == EINVAL) rc = rename(temp.c_str(), dir.c_str());
        ok = rc == 0;
        err = errno == ENOTEMPTY ? EEXIST : errno;
    }
    if (!ok) rmdir(temp.c_str());
    errno = err;
    return ok;
}

std::string checkSticky(const std::string& dir) {
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) return std::strerror(errno);
    if ((st.st_mode & S_ISVTX) != 0) return "";
    char mode[8];
    snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(objectDirMode));
    return std::string("without the sticky bit, so a member of its group could remove or replace the objects of "
                       "others (mend it with: chmod ") + mode + " " + dir + ")";
}

std::string fileNameOf(const std::string& name) {
    static const char hex[] = "0123456789ABCDEF";
    std::string full = "Global\\" + name;
    std::string out;
    for (unsigned char c : full) {
        if (c == '/' || c == '%' || c < 0x20 || c == 0x7f) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    if (out.size() > 200) {
        // FNV-1a over the whole escaped name keeps long names apart.
        uint64_t h = 1469598103934665603ull;
        for (unsigned char c : out) h = (h ^ c) * 1099511628211ull;
        char tail[24];
        snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(h));
        out = out.substr(0, 150) + tail;
    }
    return out;
}

Object::~Object() { close(); }

void* Object::state() const { return mapped_ ? mapped_->base + mapped_->offset : nullptr; }

size_t Object::dataSize() const { return mapped_ ? mapped_->dataSize : 0; }

Rc Object::createObject(const char* name, size_t stateSize, const Access& access, bool exclusive,
                        void (*init)(void*, void*), void* arg) {
    sysError_ = 0;
    if (mapped_) return Rc::Exists;
    size_t fileSize = fileSizeFor(kind_, stateSize);
    if (kind_ == Kind::SharedMemory && stateSize == 0) {
        sysError_ = EINVAL;
        return Rc::MapFailed;
    }
    if (!name || !*name) {
        // Unnamed: an anonymous shared mapping that only this process reaches.
        void* p = mmap(nullptr, fileSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            sysError_ = errno;
            return Rc::MapFailed;
        }
        auto* m = new Mapped;
        m->base = static_cast<char*>(p);
        m->mapLength = fileSize;
        m->offset = dataOffsetFor(kind_);
        m->dataSize = stateSize;
        m->kind = kind_;
        m->refs = 1;
        if (init) init(m->base + m->offset, arg);
        mapped_ = m;
        name_.clear();
        return Rc::Ok;
    }

    std::string dir = objectDir();
    NsLock lock(dir, true);
    if (!lock.ok()) {
        sysError_ = lock.error();
        // A folder that refuses this process refuses its objects.
        return sysError_ == EACCES ? Rc::AccessDenied : Rc::SysFailed;
    }
    std::string path = dir + "/" + fileNameOf(name);
    sweepStale(dir);

    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    bool readOnly = false;
    if (fd < 0 && errno == EACCES) {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        readOnly = true;
    }
    if (fd >= 0) {
        if (isStale(fd)) {
            unlink(path.c_str());
            ::close(fd);
        } else {
            ObjectHeader h{};
            Rc rc = Rc::Opened;
            if (!readHeader(fd, &h) || h.kind != static_cast<uint32_t>(kind_)) rc = Rc::WrongKind;
            else if (exclusive) rc = Rc::Exists;
            else if (readOnly) rc = Rc::AccessDenied;
            if (rc != Rc::Opened) {
                ::close(fd);
                return rc;
            }
            Rc arc = attachLocked(fd, path, kind_, &mapped_, &sysError_);
            if (arc != Rc::Ok) return arc;
            name_ = name;
            return Rc::Opened;
        }
    } else if (errno == EACCES) {
        sysError_ = errno;
        return Rc::AccessDenied;
    } else if (errno != ENOENT) {
        sysError_ = errno;
        return Rc::SysFailed;
    }

    fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        sysError_ = errno;
        return errno == EACCES ? Rc::AccessDenied : Rc::SysFailed;
    }
    auto fail = [&](Rc rc, int e) {
        sysError_ = e;
        unlink(path.c_str());
        ::close(fd);
        return rc;
    };
    if (flockRetry(fd, LOCK_SH) != 0) return fail(Rc::SysFailed, errno);
    if (ftruncate(fd, static_cast<off_t>(fileSize)) != 0) return fail(Rc::MapFailed, errno);
    void* p = mmap(nullptr, fileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return fail(Rc::MapFailed, errno);
    if (int e = applyFileAccess(fd, access); e != 0) {
        munmap(p, fileSize);
        return fail(Rc::AccessFailed, e);
    }
    char* base = static_cast<char*>(p);
    if (init) init(base + dataOffsetFor(kind_), arg);
    ObjectHeader h{};
    h.version = objectVersion;
    h.kind = static_cast<uint32_t>(kind_);
    h.creatorPid = static_cast<int32_t>(getpid());
    h.createTimeSec = static_cast<int64_t>(time(nullptr));
    h.dataSize = stateSize;
    h.nameLength = static_cast<uint32_t>(strlen(name));
    std::memcpy(base, &h, sizeof h);
    std::atomic_thread_fence(std::memory_order_release);
    reinterpret_cast<std::atomic<uint32_t>*>(base)->store(objectMagic, std::memory_order_release);

    struct stat st {};
    fstat(fd, &st);
    auto* m = new Mapped;
    m->fd = fd;
    m->dev = st.st_dev;
    m->ino = st.st_ino;
    m->path = path;
    m->base = base;
    m->mapLength = fileSize;
    m->offset = dataOffsetFor(kind_);
    m->dataSize = stateSize;
    m->kind = kind_;
    m->refs = 1;
    {
        std::lock_guard<std::mutex> g(registryMutex);
        registry().push_back(m);
    }
    mapped_ = m;
    name_ = name;
    return Rc::Ok;
}

Rc Object::openObject(const char* name) {
    sysError_ = 0;
    if (mapped_) return Rc::Exists;
    if (!name || !*name) return Rc::NotFound;
    std::string dir = objectDir();
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) return Rc::NotFound;
    NsLock lock(dir, false);
    if (!lock.ok() && lock.error() == ENOENT) return Rc::NotFound;
    if (!lock.ok()) {
        sysError_ = lock.error();
        // A folder that refuses this process refuses its objects.
        return sysError_ == EACCES ? Rc::AccessDenied : Rc::SysFailed;
    }
    std::string path = dir + "/" + fileNameOf(name);
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        int e = errno;
        if (e == ENOENT) return Rc::NotFound;
        sysError_ = e;
        if (e != EACCES) return Rc::SysFailed;
        // Not ours to use; still reclaim it when nobody holds it.
        int rfd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        bool stale = rfd >= 0 && isStale(rfd);
        if (stale) unlink(path.c_str());
        if (rfd >= 0) ::close(rfd);
        return stale ? Rc::NotFound : Rc::AccessDenied;
    }
    if (isStale(fd)) {
        unlink(path.c_str());
        ::close(fd);
        return Rc::NotFound;
    }
    Rc rc = attachLocked(fd, path, kind_, &mapped_, &sysError_);
    if (rc == Rc::Ok) name_ = name;
    return rc;
}

// The mapping of an unnamed inheritable object over its memory file fd.
static Mapped* unnamedMapping(int fd, void* p, size_t fileSize, size_t stateSize, Kind kind) {
    auto* m = new Mapped;
    m->inheritFd = fd;
    m->base = static_cast<char*>(p);
    m->mapLength = fileSize;
    m->offset = dataOffsetFor(kind);
    m->dataSize = stateSize;
    m->kind = kind;
    m->refs = 1;
    return m;
}

Rc Object::createInheritableObject(size_t stateSize, void (*init)(void* state, void* arg), void* arg) {
    sysError_ = 0;
    if (mapped_) return Rc::Exists;
    const size_t fileSize = fileSizeFor(kind_, stateSize);
    // Without MFD_CLOEXEC: the descriptor survives exec, and a child maps the same pages.
    const int fd = static_cast<int>(syscall(SYS_memfd_create, inheritName(kind_).c_str(), 0));
    if (fd < 0) {
        sysError_ = errno;
        return Rc::SysFailed;
    }
    void* p = ftruncate(fd, static_cast<off_t>(fileSize)) == 0
                  ? mmap(nullptr, fileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                  : MAP_FAILED;
    if (p == MAP_FAILED) {
        sysError_ = errno;
        ::close(fd);
        return Rc::MapFailed;
    }
    Mapped* m = unnamedMapping(fd, p, fileSize, stateSize, kind_);
    if (init) init(m->base + m->offset, arg);
    mapped_ = m;
    name_.clear();
    return Rc::Ok;
}

Rc Object::openInheritedObject(int fd, size_t stateSize) {
    sysError_ = 0;
    if (mapped_) return Rc::Exists;
    // Only a memory file this layer made for an object of this kind is taken.
    char link[64], target[128];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    const std::string want = "/memfd:" + inheritName(kind_);
    struct stat st {};
    const size_t fileSize = fileSizeFor(kind_, stateSize);
    if (fd < 0 || n <= 0 || std::string(target, static_cast<size_t>(n)).rfind(want, 0) != 0 || fstat(fd, &st) != 0 ||
        static_cast<size_t>(st.st_size) != fileSize)
        return Rc::NotFound;
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    void* p = own >= 0 ? mmap(nullptr, fileSize, PROT_READ | PROT_WRITE, MAP_SHARED, own, 0) : MAP_FAILED;
    if (p == MAP_FAILED) {
        sysError_ = errno;
        if (own >= 0) ::close(own);
        return Rc::MapFailed;
    }
    mapped_ = unnamedMapping(own, p, fileSize, stateSize, kind_);
    name_.clear();
    return Rc::Ok;
}

int Object::inheritableFd() const { return mapped_ ? mapped_->inheritFd : -1; }

int Object::watchDescriptor() const {
    if (!mapped_ || mapped_->fd < 0) return -1;
    // Opened anew through the process's own descriptor: the same file, but an
    // open of its own, so that the holder's flock is not shared with it.
    char path[48];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", mapped_->fd);
    int fd;
    do fd = ::open(path, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

Rc Object::close() {
    if (!mapped_) return Rc::NotOpen;
    Mapped* m = mapped_;
    mapped_ = nullptr;
    name_.clear();
    if (m->fd < 0) {
        release(m);
        return Rc::Ok;
    }
    NsLock lock(m->path.substr(0, m->path.rfind('/')), false);
    bool last;
    {
        std::lock_guard<std::mutex> g(registryMutex);
        last = --m->refs == 0;
        if (last) std::erase(registry(), m);
    }
    if (!last) return Rc::Ok;
    // The last holder of the process: remove the file when nobody else holds it,
    // and only while the name is still this object's (a released name may lead
    // to a new one). Without the namespace lock (its directory gone) the file is
    // left stale.
    if (lock.ok() && isStale(m->fd) && sameFile(m->path, m->dev, m->ino)) unlink(m->path.c_str());
    release(m);
    return Rc::Ok;
}

uid_t Object::ownerUid() const {
    struct stat st {};
    if (!mapped_ || mapped_->fd < 0 || fstat(mapped_->fd, &st) != 0) return static_cast<uid_t>(-1);
    return st.st_uid;
}

int32_t Object::creatorPid() const {
    if (!mapped_ || mapped_->fd < 0) return 0;
    ObjectHeader h{};
    return readHeader(mapped_->fd, &h) ? h.creatorPid : 0;
}

// The release of the name marks the file before it leaves the name, which a
// holder reads without a system call. A file removed otherwise (its folder
// removed or made anew, a file deleted by hand) has no link left: one fstat,
// not a look up of the path.
bool Object::replaced() const {
    if (!mapped_ || mapped_->fd < 0) return false;
    const auto* released = reinterpret_cast<const std::atomic<uint32_t>*>(mapped_->base + offsetof(ObjectHeader, released));
    if (released->load(std::memory_order_acquire) != 0) return true;
    struct stat st {};
    return fstat(mapped_->fd, &st) != 0 || st.st_nlink == 0;
}

Rc releaseName(const char* name, int32_t creatorPid) {
    if (!name || !*name) return Rc::NotFound;
    std::string dir = objectDir();
    NsLock lock(dir, false);
    if (!lock.ok()) return lock.error() == ENOENT ? Rc::NotFound : Rc::SysFailed;
    std::string path = dir + "/" + fileNameOf(name);
    // Opened for writing: its holders learn of the release through the mark,
    // so a name whose file cannot be marked is not released.
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return Rc::NotFound;
        return errno == EACCES ? Rc::AccessDenied : Rc::SysFailed;
    }
    ObjectHeader h{};
    const bool ours = readHeader(fd, &h) && h.creatorPid == creatorPid;
    if (!ours) {
        ::close(fd);
        return Rc::Exists;
    }
    const uint32_t mark = 1;
    ssize_t n;
    do n = pwrite(fd, &mark, sizeof mark, offsetof(ObjectHeader, released));
    while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n != static_cast<ssize_t>(sizeof mark)) return Rc::SysFailed;
    return unlink(path.c_str()) == 0 ? Rc::Ok : Rc::SysFailed;
}

Rc Object::applyAccess(const Access& access) {
    if (!mapped_) return Rc::NotOpen;
    if (mapped_->fd < 0) return Rc::Ok;
    if (int e = applyFileAccess(mapped_->fd, access); e != 0) {
        sysError_ = e;
        return Rc::AccessFailed;
    }
    return Rc::Ok;
}

}  // namespace kobj
