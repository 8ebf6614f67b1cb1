// The start guard of set-id programs (see setidguard.h). A program installed
// setgid to the service group opens the instance's data for an operator who
// may not open it himself, so nothing the operator sets may choose what it
// loads or opens: the loader's variables, Qt's plugin paths and the QRX_* path
// variables are dropped, and the paths come from a file only root can change.
#include "osfacet/setidguard.h"

#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

extern char** environ;

namespace osfacet_setid {
namespace {

bool g_cleaned = false;
bool g_confined = false;

// The settings the configuration may give: paths, then instance names.
constexpr std::array<std::string_view, 10> kPathSettings = {
    "QRX_PATH", "RDX_HOME", "QRX_OBJ_DIR", "QRX_LOG_DIR", "QRXTRACE", "ZBLNLS", "HELP", "QRX_ETC_DIR", "QRX_GUI_DIR",
    "QRX_ZOV_STORAGE_KEY_FILE"};
// The GUI kit's script and transcript: kept only as plain names inside the
// configuration's QRX_GUI_DIR, so that an operator cannot make the program
// read or write a file of the service group's by naming it.
constexpr std::array<std::string_view, 2> kGuiFiles = {"QRX_GUI_SCRIPT", "QRX_GUI_TRANSCRIPT"};
constexpr std::array<std::string_view, 2> kNameSettings = {"RDXINSTANCE", "QRXD_IPC_DIR"};
// The services' account, which a client proves its servers by
// (osfacet/serverproof.h): from the configuration only, never the caller's.
constexpr std::array<std::string_view, 1> kAccountSettings = {"QRX_SERVICE_USER"};
// What an operator's environment may give a set-id program. Values with a
// '/' are dropped where the C library would read them as a path (locales).
constexpr std::array<std::string_view, 8> kKept = {"DISPLAY", "WAYLAND_DISPLAY", "TERM", "HOME",
                                                   "USER", "LOGNAME", "LANG", "LANGUAGE"};
constexpr std::array<std::string_view, 4> kQtPlatforms = {"xcb", "wayland", "offscreen", "minimal"};
constexpr const char* kSafePath = "/usr/bin:/bin";

template <size_t N>
bool among(const std::array<std::string_view, N>& list, std::string_view name) {
    for (std::string_view n : list)
        if (n == name) return true;
    return false;
}

// A length in milliseconds of a program's wait or of its second
// (QRX_..._MS): root may shorten the waits of a test installation here, where
// the caller cannot; the program bounds the value itself.
bool waitSetting(std::string_view name, std::string_view value) {
    if (name.size() < 8 || name.substr(0, 4) != "QRX_" || name.substr(name.size() - 3) != "_MS") return false;
    for (char c : name)
        if (!(std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    return !value.empty() && value.size() < 9 && value.find_first_not_of("0123456789") == std::string_view::npos;
}

// An instance name: letters, digits, '_', '-' and '.', not starting with '.'.
bool plainName(std::string_view v) {
    if (v.empty() || v.size() > 64 || v.front() == '.') return false;
    for (char c : v)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) return false;
    return true;
}

// A GUI script's or transcript's name: plain, where "%p" may stand for the
// program's name (the kit puts it in), so that the programs started from a
// scripted main menu each follow a script of their own; no other '%'.
bool plainGuiName(std::string_view v) {
    std::string name(v);
    for (size_t at = name.find("%p"); at != std::string::npos; at = name.find("%p", at)) name.replace(at, 2, "p");
    return plainName(name);
}

// Owned by root and writable by nobody else.
bool rootOnly(const struct stat& st) { return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

bool trustedFolders(std::string dir, std::string& why) {
    while (!dir.empty()) {
        struct stat st{};
        if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !rootOnly(st)) {
            why = dir + " is not a folder that only root may change";
            return false;
        }
        if (dir == "/") break;
        size_t slash = dir.find_last_of('/');
        dir = slash == 0 ? "/" : dir.substr(0, slash);
    }
    return true;
}

std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool trustedGuiFolder(const std::string& dir, std::string& why) {
    struct stat st{};
    if (dir.empty() || dir.front() != '/' || dir == "/" || ::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != 0 || (st.st_mode & S_IWOTH) != 0) {
        why = dir + " is not a folder of root's that others may not write";
        return false;
    }
    return trustedFolders(folderOf(dir), why);
}

bool readTrustedConfig(const std::string& path, std::vector<Setting>& out, std::string& why) {
    out.clear();
    if (path.empty() || path.front() != '/') {
        why = path + " is not an absolute path";
        return false;
    }
    if (!trustedFolders(folderOf(path), why)) return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !rootOnly(st)) {
        ::close(fd);
        why = path + " is not a file that only root may change";
        return false;
    }
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < 65536) text.append(buf, static_cast<size_t>(n));
    ::close(fd);
    if (!parseConfig(text, out, why)) {
        why = path + " " + why;
        return false;
    }
    return true;
}

bool parseConfig(const std::string& text, std::vector<Setting>& out, std::string& why) {
    out.clear();
    size_t lineNo = 0, pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        line.erase(0, first);
        size_t eq = line.find('=');
        std::string name = line.substr(0, eq);
        std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
        bool ok = eq != std::string::npos &&
                  ((among(kPathSettings, name) && !value.empty() && value.front() == '/') ||
                   ((among(kNameSettings, name) || among(kAccountSettings, name)) && plainName(value)) ||
                   waitSetting(name, value));
        if (!ok) {
            why = "line " + std::to_string(lineNo) + ": not a path, instance or wait setting";
            return false;
        }
        out.push_back({name, value});
    }
    return true;
}

std::vector<std::string> cleanEnvironment(const std::vector<std::string>& env, const std::vector<Setting>& config) {
    std::vector<std::string> kept;
    std::vector<std::string> names;  // instance names the caller chose
    std::string guiDir;
    for (const Setting& s : config)
        if (s.name == "QRX_GUI_DIR") guiDir = s.value;
    for (const std::string& entry : env) {
        size_t eq = entry.find('=');
        if (eq == std::string::npos) continue;
        std::string_view name(entry.data(), eq);
        std::string_view value(entry.data() + eq + 1, entry.size() - eq - 1);
        bool locale = name == "LANG" || name == "LANGUAGE" || name.substr(0, 3) == "LC_";
        if (locale && value.find('/') != std::string_view::npos) continue;
        if (among(kKept, name) || locale || (name == "QT_QPA_PLATFORM" && among(kQtPlatforms, value))) {
            kept.push_back(entry);
        } else if (among(kNameSettings, name) && plainName(value)) {
            kept.push_back(entry);
            names.emplace_back(name);
        } else if (!guiDir.empty() && among(kGuiFiles, name) && plainGuiName(value)) {
            kept.push_back(std::string(name) + "=" + guiDir + "/" + std::string(value));
        } else if (!guiDir.empty() && among(kGuiFiles, name) && value.size() > guiDir.size() + 1 &&
                   value.substr(0, guiDir.size()) == guiDir && value[guiDir.size()] == '/' &&
                   plainGuiName(value.substr(guiDir.size() + 1))) {
            kept.push_back(entry);  // the main menu passes on the full path it was given
        } else if (!guiDir.empty() && name == "QRX_GUI_SCRIPT_WAIT" && !value.empty() && value.size() < 9 &&
                   value.find_first_not_of("0123456789") == std::string_view::npos) {
            kept.push_back(entry);
        }
    }
    for (const Setting& s : config) {
        bool chosen = false;
        for (const std::string& n : names) chosen = chosen || n == s.name;
        if (!chosen) kept.push_back(s.name + "=" + s.value);
    }
    kept.push_back(std::string("PATH=") + kSafePath);
    return kept;
}

namespace {

// The number in column (0: real, 1: effective) of a status line such as
// "Uid:\t1000\t1000\t1000\t1000".
bool statusNumber(const std::string& status, const char* key, int column, unsigned long* out) {
    size_t at = status.find(std::string("\n") + key + "\t");
    if (at == std::string::npos) return false;
    const char* p = status.c_str() + at + std::strlen(key) + 2;
    for (int i = 0;; ++i) {
        char* end = nullptr;
        errno = 0;
        unsigned long v = std::strtoul(p, &end, 10);
        if (end == p || errno != 0) return false;
        if (i == column) {
            *out = v;
            return true;
        }
        p = end;
    }
}

}  // namespace

bool menuOfCaller(const std::string& status, const std::string& exe, const std::string& menuProgram, uid_t uid,
                  gid_t egid) {
    unsigned long realUid = 0, effectiveGid = 0;
    if (!statusNumber(status, "Uid:", 0, &realUid) || realUid != uid) return false;
    if (!exe.empty()) return exe == menuProgram;
    const std::string name = menuProgram.substr(menuProgram.rfind('/') + 1);
    return status.rfind("Name:\t" + name + "\n", 0) == 0 && statusNumber(status, "Gid:", 1, &effectiveGid) &&
           effectiveGid == egid && egid != ::getgid();
}

bool callersSession(const std::string& value, const std::string& menuProgram) {
    if (value.empty() || value.size() > 10 || value.find_first_not_of("0123456789") != std::string::npos) return false;
    const std::string proc = "/proc/" + value;
    char buf[4096];
    ssize_t n = ::readlink((proc + "/exe").c_str(), buf, sizeof buf - 1);
    const std::string exe = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    if (exe.empty() && errno != EACCES) return false;  // no such process
    int fd = ::open((proc + "/status").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string text;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < 65536) text.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return menuOfCaller(text, exe, menuProgram, ::getuid(), ::getegid());
}

}  // namespace osfacet_setid

namespace {

// The real user has the program's effective group among his groups.
bool realUserInServiceGroup() {
    gid_t egid = ::getegid();
    if (::getgid() == egid) return true;
    int n = ::getgroups(0, nullptr);
    if (n <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    n = ::getgroups(n, groups.data());
    for (int i = 0; i < n; ++i)
        if (groups[static_cast<size_t>(i)] == egid) return true;
    return false;
}

std::string ownExecutable() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

void QRXOSStartGuard(const char* program) {
    using namespace osfacet_setid;
    // The layer calls it when it is loaded, before any of its code reads the
    // environment; the program's own first call then finds it done.
    static bool ran = false;
    if (ran) return;
    ran = true;
    bool setid = ::getauxval(AT_SECURE) != 0 || ::getuid() != ::geteuid() || ::getgid() != ::getegid();
    if (!setid) return;
    if (::getuid() == ::geteuid() && realUserInServiceGroup()) {
        g_cleaned = true;  // a member of the service group may open the data himself
        return;
    }
    std::string exe = ownExecutable();
    std::string config = folderOf(folderOf(exe)) + "/etc/zibol.conf";
    std::vector<Setting> settings;
    std::string why;
    if (exe.empty() || !readTrustedConfig(config, settings, why)) {
        std::fprintf(stderr, "%s: the installation's configuration cannot be trusted: %s\n",
                     program != nullptr ? program : "zibol", why.c_str());
        std::_Exit(126);
    }
    for (const Setting& s : settings)
        if (s.name == "QRX_GUI_DIR" && !trustedGuiFolder(s.value, why)) {
            std::fprintf(stderr, "%s: the installation's configuration cannot be trusted: %s\n",
                         program != nullptr ? program : "zibol", why.c_str());
            std::_Exit(126);
        }
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
    std::vector<std::string> clean = cleanEnvironment(env, settings);
    // The session of a program started from the caller's own main menu (or
    // from a shell beside it) is that menu's.
    if (const char* session = std::getenv("ZBLPPID");
        session != nullptr && callersSession(session, folderOf(exe) + "/menuwndw"))
        clean.push_back(std::string("ZBLPPID=") + session);
    ::clearenv();
    for (const std::string& entry : clean) {
        size_t eq = entry.find('=');
        ::setenv(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, 1);
    }
    ::umask(007);
    g_cleaned = true;
    g_confined = true;
}

bool QRXOSStartGuardCleaned() { return osfacet_setid::g_cleaned; }

bool QRXOSStartGuardConfined() { return osfacet_setid::g_confined; }
