// Opening, locking, reading, writing and closing the defaults file. Writers
// serialise on an instance-wide resource semaphore named after the file's path;
// a write goes to a temporary file beside it that replaces the file only once
// it is complete on disk, so the user's settings survive a failed write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "basetool/settingms.h"
#include "defstate.h"
#include "prlog.h"
#include "profilib/defaults.h"

// Moves the settings between a file on disk and a tree in memory, with the open stream, the tree
// and the lock flag held in one shared state. Opening starts an empty tree that remembers the
// path; reading fills it, and writing formats it into a new file. The lock's name and the write's
// target both come from that remembered path, so opening comes first. A change that must not lose
// another process's update takes the lock before reading and keeps it until the write is done.
int32_t qrxrc_reason = 0;

namespace profilib {

DefaultsState& defaultsState() {
    static DefaultsState state;
    return state;
}

QRXUUser& currentUser() {
    DefaultsState& s = defaultsState();
    if (!s.user) s.user = std::make_unique<QRXUUser>();
    return *s.user;
}

// No separator is added, so a non-empty home directory has to end with a slash: "/home/u/" gives
// "/home/u/zblux.def", and an empty one gives a name relative to the current directory.
std::string defaultPath() { return std::string(currentUser().homeDir()) + "zblux.def"; }

namespace {

void closeFile(DefaultsState& s) {
    if (s.file) std::fclose(s.file);
    s.file = nullptr;
}

// The semaphore name of a path: lower case, every backslash a slash.
std::string lockName(const std::string& path) {
    // For example, "/Home/U\zblux.def" becomes "/home/u/zblux.def". Paths that differ only in case
    // share one semaphore, which costs some waiting but no exclusion.
    std::string name = path;
    for (char& c : name) {
        if (c == '\\') c = '/';
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // A write may take only part of the text: if 60 of 100 bytes go out, the next round starts
        // at offset 60 with 40 left. A result of 0 counts as failure, so the loop cannot spin.
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

}  // namespace profilib

using namespace profilib;

unsigned short OpenDefaultsFile(const char* path, unsigned short flags) {
    DefaultsState& s = defaultsState();
    qrxrc_reason = 0;
    PROFILIB_TRACE(2, "OpenDefaultsFile", 0, 0, "opening defaults file <%s> with options <%d>", path ? path : "",
                   flags);
    // Done before the path is checked, so a call with a null or empty path also leaves no file
    // open.
    closeFile(s);
    if (!path || !*path) {
        qrxrc_reason = QRXRC_NO_FILE;
        return 8;
    }
    bool created = false;
    int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0 && (flags & QRXRC_OPEN_CREATE)) {
        // O_EXCL lets exactly one process create the file, so only that one reports 701; a process
        // that loses the race opens the existing file and returns 0.
        fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) created = true;
        else if (errno == EEXIST) fd = ::open(path, O_RDWR | O_CLOEXEC);  // made meanwhile by another process
    }
    if (fd < 0 || !(s.file = ::fdopen(fd, "r+"))) {
        // The stream takes over the descriptor only when fdopen succeeds; until then it must be
        // closed here.
        if (fd >= 0) ::close(fd);
        qrxrc_reason = QRXRC_NO_FILE;
        return 8;
    }
    try {
        s.tree = std::make_unique<DefRoot>();
        s.tree->path = path;
    } catch (const std::bad_alloc&) {
        closeFile(s);
        qrxrc_reason = QRXRC_NO_MEMORY;
        return 8;
    }
    // Locking has to wait until here, because LockDefaultsFile needs both the open file and the
    // path stored in the tree.
    if (flags & QRXRC_OPEN_LOCK) {
        if (unsigned short rc = LockDefaultsFile()) {
            closeFile(s);
            return rc;
        }
    }
    if (created) {
        qrxrc_reason = QRXRC_CREATED;
        return 4;
    }
    return 0;
}

unsigned short GetAndOpenDefaultsFile(unsigned short flags) {
    QRXUUser& user = currentUser();
    if (!user.isOk()) {
        PROFILIB_DIAG("GetAndOpenDefaultsFile", 8, user.error(), "User <%s> not ok, possibly no HOME path set",
                      user.id());
        qrxrc_reason = QRXRC_NO_USER;
        return 8;
    }
    return OpenDefaultsFile(defaultPath().c_str(), flags);
}

unsigned short LockDefaultsFile() {
    DefaultsState& s = defaultsState();
    if (!s.file || !s.tree) {
        qrxrc_reason = QRXRC_NO_FILE;
        return 8;
    }
    std::string name = lockName(s.tree->path);
    PROFILIB_TRACE(2, "LockDefaultsFile", 0, 0, "locking defaults file with sem <%s>", name.c_str());
    long rc = s.lockSema.open(name.c_str());
    if (rc == QRX_OS_NOT_FOUND) {
        PROFILIB_TRACE(2, "LockDefaultsFile", 0, 0, "lock sem <%s> does not yet exits, have to create", name.c_str());
        rc = s.lockSema.create(name.c_str());
    }
    if (rc != 0) {
        PROFILIB_TRACE(1, "LockDefaultsFile", 8, rc, "error opening (or creating) sem <%s>", name.c_str());
        qrxrc_reason = QRXRC_SEM_FAILED;
        return 8;
    }
    // Five seconds for the lock, unless a test shortens them.
    rc = s.lockSema.request(SettingMs("QRX_PROFILE_LOCK_WAIT_MS", 10, 5000, 5000));
    if (rc != 0) {
        long why = s.lockSema.getLastError();
        PROFILIB_TRACE(1, "LockDefaultsFile", 8, why, "error requesting sem <%s>", name.c_str());
        s.lockSema.close();
        // The timeout may show in either code, so both are tested; other failures give 813.
        qrxrc_reason = why == QRX_OS_TIMEOUT || rc == QRX_OS_TIMEOUT ? QRXRC_LOCK_TIMEOUT : QRXRC_SEM_FAILED;
        return 8;
    }
    s.locked = true;
    PROFILIB_TRACE(2, "LockDefaultsFile", 0, 0, "defaults file successfully locked with sem <%s>", name.c_str());
    return 0;
}

unsigned short UnlockDefaultsFile() {
    DefaultsState& s = defaultsState();
    if (!s.locked) {
        qrxrc_reason = QRXRC_LOCK_STATE;
        return 8;
    }
    PROFILIB_TRACE(2, "UnlockDefaultsFile", 0, 0, "unlocking defaults file");
    long rc = s.lockSema.clear();
    if (rc != 0) {
        PROFILIB_TRACE(1, "UnlockDefaultsFile", 8, s.lockSema.getLastError(), "unable to clear sem");
        qrxrc_reason = QRXRC_SEM_FAILED;
        return 8;
    }
    if (s.lockSema.close() != 0) {
        qrxrc_reason = QRXRC_SEM_FAILED;
        return 8;
    }
    s.locked = false;
    PROFILIB_TRACE(2, "UnlockDefaultsFile", 0, 0, "defaults file successfully unlocked");
    return 0;
}

unsigned short ReadDefaultsFile(unsigned short flags) {
    DefaultsState& s = defaultsState();
    qrxrc_reason = 0;
    if (flags & QRXRC_OPEN_LOCK) {
        // Nothing is read in this case and the tree stays as it was. A caller that holds the lock
        // already reads without the lock flag.
        if (s.locked) {
            qrxrc_reason = QRXRC_LOCK_STATE;
            return 4;
        }
        if (unsigned short rc = LockDefaultsFile()) return rc;
    }
    if (!s.file) {
        qrxrc_reason = QRXRC_NO_FILE;
        return 8;
    }
    if (!s.tree) {
        qrxrc_reason = QRXRC_NO_TREE;
        return 8;
    }
    std::string home = currentUser().homeDir();
    int reason = 0;
    // Reading starts at the top wherever the stream stood; rewind also clears an end-of-file mark
    // left by an earlier read.
    std::rewind(s.file);
    int rc = parseDefaults(s.file, *s.tree, home, &reason);
    qrxrc_reason = reason;
    std::rewind(s.file);
    return static_cast<unsigned short>(rc);
}

unsigned short WriteDefaultsFile() {
    DefaultsState& s = defaultsState();
    qrxrc_reason = 0;
    if (!s.locked) {
        qrxrc_reason = QRXRC_LOCK_STATE;
        return 8;
    }
    if (!s.file || !s.tree) {
        qrxrc_reason = QRXRC_NO_FILE;
        return 8;
    }
    const std::string& path = s.tree->path;
    std::string temporary = path + ".tmp";
    struct stat old {};
    // Taken from the open descriptor before the rename. Setting the mode explicitly keeps, say,
    // 0640 at 0640, whatever the umask made of the 0666 used to create the temporary file.
    bool haveOld = ::fstat(::fileno(s.file), &old) == 0;

    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        PROFILIB_TRACE(1, "WriteDefaultsFile", 12, errno, "error opening defaults file <%s> in replace mode (w+)",
                       path.c_str());
        qrxrc_reason = QRXRC_NO_REPLACE;
        return 8;
    }
    if (haveOld) {
        // The new file keeps the owner and mode of the one it replaces.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {}
        ::fchmod(fd, old.st_mode & 07777);
    }
    std::string text = formatDefaults(*s.tree);
    bool written = writeAll(fd, text) && ::fsync(fd) == 0;
    // The close comes first in the expression so that it runs even after a failed write; its own
    // error counts as a failed write too.
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        // Saved at once, because unlink may overwrite errno before the trace line uses it.
        int error = errno;
        ::unlink(temporary.c_str());
        PROFILIB_TRACE(1, "WriteDefaultsFile", 12, error, "error writing defaults file <%s>", path.c_str());
        qrxrc_reason = QRXRC_NO_REPLACE;
        return 8;
    }
    // "/home/u/zblux.def" gives "/home/u/", and a bare file name gives ".". Syncing the directory
    // makes the rename itself last through a crash.
    std::string directory = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/') + 1);
    int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    // Go on with the file that now holds the tree.
    closeFile(s);
    // The old stream still referred to the replaced file, so a later read through it would have
    // returned the old text.
    int newFd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (newFd >= 0 && !(s.file = ::fdopen(newFd, "r+"))) ::close(newFd);
    return 0;
}

unsigned short CloseDefaultsFile() {
    DefaultsState& s = defaultsState();
    qrxrc_reason = 0;
    // Unlocking needs only the semaphore, so the file can go first. The tree is kept and still
    // holds the settings after the close.
    closeFile(s);
    if (s.locked) return UnlockDefaultsFile();
    return 0;
}
