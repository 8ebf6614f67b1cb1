// The instance directory, alias rules, database creation and the emulated
// database manager with its fault marks (files in the instance directory, so
// that a mark set by a test reaches the processes it starts). Which calls have
// a forced answer armed is also one word of flags in "fault.armed", mapped by
// every process at its connects: a call finds none armed (outside a test,
// always) without looking for a file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "backend.h"
#include "instance_internal.h"
#include "rdx/fault.h"
#include "rdx/instance.h"

namespace rdx {
namespace {

bool validName(std::string_view name, std::size_t maxLength) {
    if (name.empty() || name.size() > maxLength) return false;
    if (!std::isalpha(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

bool fileExists(const std::string& path) {
    struct stat sb;
    return ::stat(path.c_str(), &sb) == 0;
}

const char* callName(fault::Call call) {
    switch (call) {
    case fault::Call::Connect:
        return "connect";
    case fault::Call::Restart:
        return "restart";
    case fault::Call::StartManager:
        return "start";
    case fault::Call::QueryDatabaseConfig:
        return "status";
    case fault::Call::Commit:
        return "commit";
    }
    return "unknown";
}

constexpr char kArmedFile[] = "/fault.armed";

int64_t armedFlag(fault::Call call) { return int64_t{1} << static_cast<int>(call); }

// The flags of the instance directory that this process follows.
struct FaultWatch {
    std::mutex mutex;
    std::string dir;  // empty: none followed
    detail::SharedWord armed;

    static FaultWatch& get() {
        static FaultWatch w;
        return w;
    }
};

// False only when the call surely has no forced answer in dir: the process
// follows dir's flags and the call's is clear.
bool mayBeArmed(const std::string& dir, fault::Call call) {
    FaultWatch& w = FaultWatch::get();
    std::lock_guard lock(w.mutex);
    return w.dir != dir || (w.armed.value().load() & armedFlag(call)) != 0;
}

// A forced answer is armed (set before its file is written, so that a
// process that finds the flag clear would not have found the file either) or
// cleared (after its file is gone; a flag left set costs only the look).
int32_t setArmed(const std::string& dir, fault::Call call, bool armed) {
    detail::SharedWord flags;
    std::string path = dir + kArmedFile;
    if (!flags.map(path, armed ? detail::SharedWord::Open::Create : detail::SharedWord::Open::ReadWrite)) {
        // Without the flags no process skips the look for a file.
        if (!armed && errno == ENOENT) return detail::report(RDX_SQL_OK);
        return detail::report(RDX_SQL_SYSTEM_ERROR, path + ": " + std::strerror(errno));
    }
    if (armed)
        flags.value().fetch_or(armedFlag(call));
    else
        flags.value().fetch_and(~armedFlag(call));
    return detail::report(RDX_SQL_OK);
}

int32_t setMark(const std::string& path, bool on) {
    if (on) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0660);
        if (fd < 0) return detail::report(RDX_SQL_SYSTEM_ERROR, path + ": " + std::strerror(errno));
        ::close(fd);
    } else if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return detail::report(RDX_SQL_SYSTEM_ERROR, path + ": " + std::strerror(errno));
    }
    return detail::report(RDX_SQL_OK);
}

}  // namespace

int32_t currentInstance(std::string* name) {
    const char* v = std::getenv("RDXINSTANCE");
    if (!v || !validName(v, kMaxInstanceLength)) {
        if (name) name->clear();
        return detail::report(RDX_SQL_INSTANCE_NOT_SET, v ? v : "");
    }
    if (name) *name = v;
    return detail::report(RDX_SQL_OK);
}

int32_t instanceDirectory(std::string* path) {
    std::string instance;
    int32_t code = currentInstance(&instance);
    if (code != RDX_SQL_OK) return code;
    const char* home = std::getenv("RDX_HOME");
    std::string base = (home && *home) ? home : "/var/lib/zibol/rdx";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    *path = base + "/" + instance;
    return code;
}

int32_t normalizeAlias(std::string_view alias, std::string* upper) {
    if (!validName(alias, kMaxAliasLength))
        return detail::report(RDX_SQL_INVALID_ALIAS, alias.substr(0, 32));
    upper->clear();
    for (char c : alias) *upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return detail::report(RDX_SQL_OK);
}

namespace detail {

int32_t ensureInstanceDirectory(std::string* dir) {
    int32_t code = instanceDirectory(dir);
    if (code != RDX_SQL_OK) return code;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(*dir).parent_path(), ec);
    if (::mkdir(dir->c_str(), 0770) == 0) {
        // Files made inside take the directory's group: the instance's.
        ::chmod(dir->c_str(), 02770);
        if (int fd = ::open(dir->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
            giveToFolderOwner(fd, *dir);
            ::close(fd);
        }
    } else if (errno != EEXIST) {
        return report(RDX_SQL_CANNOT_OPEN, *dir + ": " + std::strerror(errno));
    }
    // The flags of forced answers, made with the instance so that processes
    // follow them from their first connect; without them they look for files.
    SharedWord flags;
    flags.map(*dir + kArmedFile, SharedWord::Open::Create);
    return report(RDX_SQL_OK);
}

bool giveToFolderOwner(int fd, const std::string& path) {
    if (::geteuid() != 0) return true;
    struct stat folder{};
    std::string parent = std::filesystem::path(path).parent_path().string();
    if (::stat(parent.c_str(), &folder) != 0) return false;
    return folder.st_uid == 0 || ::fchown(fd, folder.st_uid, folder.st_gid) == 0;
}

// Stopped by the mark, or (for an instance that runs its own server) because
// the server does not run.
bool managerStopped(const std::string& dir) {
    return fileExists(dir + "/manager.stopped") || !backend().managerRunning();
}

bool restartNeeded(const std::string& dir, const std::string& alias) {
    return fileExists(dir + "/" + alias + ".restart");
}

int32_t clearRestartNeeded(const std::string& dir, const std::string& alias) {
    return setMark(dir + "/" + alias + ".restart", false);
}

void watchFaults(const std::string& dir) {
    FaultWatch& w = FaultWatch::get();
    std::lock_guard lock(w.mutex);
    std::string path = dir + kArmedFile;
    if (w.dir == dir && w.armed.isFile(path)) return;
    w.dir.clear();
    if (w.armed.map(path, SharedWord::Open::ReadOnly)) w.dir = dir;
}

bool takeFault(fault::Call call, int32_t* code) {
    std::string dir;
    if (instanceDirectory(&dir) != RDX_SQL_OK || !mayBeArmed(dir, call)) return false;
    std::string path = dir + "/fault." + callName(call);
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    bool taken = false;
    if (::flock(fd, LOCK_EX) == 0) {
        char buf[64] = {};
        ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
        long value = 0, count = -1;
        int fields = n > 0 ? std::sscanf(buf, "%ld %ld", &value, &count) : 0;
        if (fields >= 1 && count != 0) {
            *code = static_cast<int32_t>(value);
            taken = true;
            if (count > 0) {
                --count;
                if (count == 0) {
                    ::unlink(path.c_str());
                } else {
                    int len = std::snprintf(buf, sizeof buf, "%ld %ld\n", value, count);
                    // A failed rewrite leaves the old count: the fault lasts longer.
                    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, buf, len, 0) != len) {
                    }
                }
            }
        }
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return taken;
}

}  // namespace detail

int32_t createDatabase(std::string_view alias) {
    std::string name, dir;
    int32_t code = normalizeAlias(alias, &name);
    if (code == RDX_SQL_OK) code = detail::ensureInstanceDirectory(&dir);
    if (code != RDX_SQL_OK) return code;
    if (detail::managerStopped(dir)) return detail::report(RDX_SQL_MANAGER_NOT_STARTED);
    detail::DbBackend& be = detail::backend();
    sqlca ca;
    be.create(be.location(dir, name), &ca);
    return detail::report(ca);
}

int32_t queryDatabaseConfig(std::string_view alias, std::string* location) {
    int32_t forced;
    if (detail::takeFault(fault::Call::QueryDatabaseConfig, &forced)) return detail::report(forced);
    std::string name, dir;
    int32_t code = normalizeAlias(alias, &name);
    if (code == RDX_SQL_OK) code = instanceDirectory(&dir);
    if (code != RDX_SQL_OK) return code;
    if (detail::managerStopped(dir)) return detail::report(RDX_SQL_MANAGER_NOT_STARTED);
    detail::DbBackend& be = detail::backend();
    std::string where = be.location(dir, name);
    std::unique_ptr<detail::DbSession> session;
    sqlca ca;
    if (be.open(where, detail::defaultBusyTimeoutMs(), &session, &ca) == RDX_SQL_OK && location)
        *location = where;
    return detail::report(ca);
}

int32_t startManager() {
    int32_t forced;
    if (detail::takeFault(fault::Call::StartManager, &forced)) return detail::report(forced);
    std::string dir;
    int32_t code = detail::ensureInstanceDirectory(&dir);
    if (code != RDX_SQL_OK) return code;
    detail::DbBackend& be = detail::backend();
    bool marked = fileExists(dir + "/manager.stopped");
    bool running = be.managerRunning();
    if (!marked && running) return detail::report(RDX_SQL_MANAGER_ACTIVE);
    if (!running) {
        sqlca ca;
        if (be.startManager(&ca) != RDX_SQL_OK) return detail::report(ca);
    }
    return setMark(dir + "/manager.stopped", false);
}

namespace fault {

int32_t setManagerStopped(bool stopped) {
    std::string dir;
    int32_t code = detail::ensureInstanceDirectory(&dir);
    return code != RDX_SQL_OK ? code : setMark(dir + "/manager.stopped", stopped);
}

int32_t setRestartNeeded(std::string_view alias, bool needed) {
    std::string name, dir;
    int32_t code = normalizeAlias(alias, &name);
    if (code == RDX_SQL_OK) code = detail::ensureInstanceDirectory(&dir);
    return code != RDX_SQL_OK ? code : setMark(dir + "/" + name + ".restart", needed);
}

int32_t setCallResult(Call call, int32_t code, int count) {
    std::string dir;
    int32_t rc = detail::ensureInstanceDirectory(&dir);
    if (rc != RDX_SQL_OK) return rc;
    rc = setArmed(dir, call, true);
    if (rc != RDX_SQL_OK) return rc;
    std::string path = dir + "/fault." + callName(call);
    std::string tmp = path + ".tmp";
    std::string text = std::to_string(code) + " " + std::to_string(count < 0 ? -1 : count) + "\n";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
    if (fd < 0) return detail::report(RDX_SQL_SYSTEM_ERROR, tmp + ": " + std::strerror(errno));
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written || ::rename(tmp.c_str(), path.c_str()) != 0)
        return detail::report(RDX_SQL_SYSTEM_ERROR, path + ": " + std::strerror(errno));
    return detail::report(RDX_SQL_OK);
}

int32_t clearCallResult(Call call) {
    std::string dir;
    int32_t rc = instanceDirectory(&dir);
    if (rc == RDX_SQL_OK) rc = setMark(dir + "/fault." + callName(call), false);
    return rc != RDX_SQL_OK ? rc : setArmed(dir, call, false);
}

}  // namespace fault
}  // namespace rdx
