// Preloaded with pam_wrapper in the tests that log on through a PAM service of
// their own. pam_wrapper keeps its per-process copy of the PAM service in a
// folder /tmp/pam.X it picks by testing names with lstat, creating the first
// free one afterwards, and removing a folder whose pid file names a process
// that kill(pid, 0) does not find. /tmp is the machine's: runs of other
// checkouts (even in other pid namespaces, where a live process looks ended)
// remove such folders under each other, and 62 names are soon taken.
//
// So every path under /tmp/pam.X that pam_wrapper or the PAM library hands to
// the C library is taken under a private folder instead: PAMCLAIM_DIR when it
// is set, else the folder "pamwrap" beside PAM_WRAPPER_SERVICE_DIR (made when
// missing, open to every account as /tmp is), which is the test's own. And
// the lstat of a free name creates the folder: a process hears that a name is
// free only when it has made the folder itself (two processes that start
// together would pick the same one), and the mkdir that follows is answered
// from that.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kPrefix[] = "/tmp/pam.";
constexpr size_t kPrefixLength = sizeof kPrefix - 1;

char claimed[PATH_MAX];  // the folder this process made, or ""

template <class Fn>
Fn next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// True for /tmp/pam.X and what lies below it.
bool underPamFolder(const char* path) {
    return path != nullptr && strncmp(path, kPrefix, kPrefixLength) == 0 && path[kPrefixLength] != '\0' &&
           (path[kPrefixLength + 1] == '\0' || path[kPrefixLength + 1] == '/');
}

// Whether open and openat take a mode argument (as the C library tells it).
bool needsMode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

int realMkdir(const char* path, mode_t mode) {
    static auto real = next<int (*)(const char*, mode_t)>("mkdir");
    return real(path, mode);
}

// The private folder of the pam_wrapper folders, or "" to leave them in /tmp.
const char* findPrivateFolder() {
    static char folder[PATH_MAX];
    if (const char* dir = getenv("PAMCLAIM_DIR"); dir != nullptr && dir[0] != '\0') {
        snprintf(folder, sizeof folder, "%s", dir);
        return folder;
    }
    const char* services = getenv("PAM_WRAPPER_SERVICE_DIR");
    if (services == nullptr || services[0] != '/') return folder;
    size_t end = strlen(services);
    while (end > 1 && services[end - 1] == '/') --end;
    while (end > 0 && services[end - 1] != '/') --end;
    const int n = snprintf(folder, sizeof folder, "%.*spamwrap", static_cast<int>(end), services);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof folder) {
        folder[0] = '\0';
    } else if (realMkdir(folder, 01777) == 0) {
        // Open to every account, as /tmp: a test's processes of other users
        // make their folders in it too.
        chmod(folder, 01777);
    } else if (errno != EEXIST) {
        folder[0] = '\0';
    }
    // A process of another account that may still not write there (the
    // folder was made before, or its parent is not his) gets one of its own,
    // never a machine-wide one.
    if (folder[0] == '\0' || access(folder, W_OK | X_OK) != 0) {
        snprintf(folder, sizeof folder, "/tmp/zibol-pamwrap-%u-XXXXXX", static_cast<unsigned>(getuid()));
        if (mkdtemp(folder) == nullptr) folder[0] = '\0';
    }
    return folder;
}

const char* privateFolder() {
    static const char* const folder = findPrivateFolder();
    return folder;
}

// The path to use for path: under the private folder when there is one and
// path lies under a pam_wrapper folder, else path itself.
class Redirected {
public:
    explicit Redirected(const char* path) : path_(path) {
        if (!underPamFolder(path)) return;
        const char* dir = privateFolder();
        if (dir[0] == '\0') return;
        const int n = snprintf(buffer_, sizeof buffer_, "%s/%s", dir, path + strlen("/tmp/"));
        if (n > 0 && static_cast<size_t>(n) < sizeof buffer_) path_ = buffer_;
    }
    const char* get() const { return path_; }
    // True for the folder itself (not a file in it).
    bool isFolder(const char* original) const {
        return underPamFolder(original) && original[kPrefixLength + 1] == '\0';
    }

private:
    const char* path_;
    char buffer_[PATH_MAX];
};

}  // namespace

extern "C" int lstat(const char* path, struct stat* st) {
    static auto real = next<int (*)(const char*, struct stat*)>("lstat");
    const Redirected r(path);
    if (claimed[0] == '\0' && r.isFolder(path) && realMkdir(r.get(), 0755) == 0) {
        snprintf(claimed, sizeof claimed, "%s", r.get());
        errno = ENOENT;
        return -1;
    }
    return real(r.get(), st);
}

extern "C" int stat(const char* path, struct stat* st) {
    static auto real = next<int (*)(const char*, struct stat*)>("stat");
    return real(Redirected(path).get(), st);
}

extern "C" int fstatat(int dirfd, const char* path, struct stat* st, int flags) {
    static auto real = next<int (*)(int, const char*, struct stat*, int)>("fstatat");
    return real(dirfd, Redirected(path).get(), st, flags);
}

extern "C" int mkdir(const char* path, mode_t mode) {
    const Redirected r(path);
    if (claimed[0] != '\0' && strcmp(r.get(), claimed) == 0) return 0;
    return realMkdir(r.get(), mode);
}

extern "C" int open(const char* path, int flags, ...) {
    static auto real = next<int (*)(const char*, int, ...)>("open");
    mode_t mode = 0;
    if (needsMode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    return real(Redirected(path).get(), flags, mode);
}

extern "C" int openat(int dirfd, const char* path, int flags, ...) {
    static auto real = next<int (*)(int, const char*, int, ...)>("openat");
    mode_t mode = 0;
    if (needsMode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    return real(dirfd, Redirected(path).get(), flags, mode);
}

extern "C" FILE* fopen(const char* path, const char* how) {
    static auto real = next<FILE* (*)(const char*, const char*)>("fopen");
    return real(Redirected(path).get(), how);
}

extern "C" int unlink(const char* path) {
    static auto real = next<int (*)(const char*)>("unlink");
    return real(Redirected(path).get());
}

extern "C" int unlinkat(int dirfd, const char* path, int flags) {
    static auto real = next<int (*)(int, const char*, int)>("unlinkat");
    return real(dirfd, Redirected(path).get(), flags);
}

extern "C" int rmdir(const char* path) {
    static auto real = next<int (*)(const char*)>("rmdir");
    return real(Redirected(path).get());
}
