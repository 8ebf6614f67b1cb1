// Unit files and systemctl for the service installers. Every text that goes into
// a unit file is checked or escaped here, so that no name, path or display text
// can add a line or a setting to the unit.
#include "svcunit.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace qrxsvc {

namespace {

std::string setting(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? v : fallback;
}

bool hasControl(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// systemd expands "%" specifiers in unit values.
std::string escapeSpecifiers(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '%') out += "%%";
        else out += c;
    }
    return out;
}

// ExecStart expands "$" variables as well.
std::string escapeExpansions(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '%') out += "%%";
        else if (c == '$') out += "$$";
        else out += c;
    }
    return out;
}

// One word of an ExecStart line.
std::string execWord(const std::string& word) {
    std::string w = escapeExpansions(word);
    if (!w.empty() && w.find_first_of(" \t\"'\\;") == std::string::npos) return w;
    std::string out = "\"";
    for (char c : w) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Splits an ExecStart value into its words and undoes the escapes of execWord.
std::vector<std::string> execWords(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0, n = line.size();
    while (true) {
        while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= n) break;
        std::string w;
        if (line[i] == '"') {
            for (++i; i < n && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < n) ++i;
                w += line[i];
            }
            ++i;
        } else {
            while (i < n && line[i] != ' ' && line[i] != '\t') w += line[i++];
        }
        std::string plain;
        for (size_t k = 0; k < w.size(); ++k) {
            if ((w[k] == '%' || w[k] == '$') && k + 1 < w.size() && w[k + 1] == w[k]) ++k;
            plain += w[k];
        }
        words.push_back(plain);
    }
    return words;
}

std::string unescapeValue(const std::string& v) {
    std::string out;
    for (size_t k = 0; k < v.size(); ++k) {
        if (v[k] == '%' && k + 1 < v.size() && v[k + 1] == '%') ++k;
        out += v[k];
    }
    return out;
}

constexpr const char* kStartArgs = "$QRX_START_ARGS";

// One quoted Environment= assignment: systemd expands "%" there and takes C
// escapes inside the quotes, but no "$".
std::string environmentWord(const std::string& assignment) {
    std::string out = "\"";
    for (char c : escapeSpecifiers(assignment)) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string unescapeEnvironment(const std::string& v) {
    std::string text = v;
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        std::string plain;
        for (size_t k = 1; k + 1 < text.size(); ++k) {
            if (text[k] == '\\' && k + 2 < text.size()) ++k;
            plain += text[k];
        }
        text = plain;
    }
    return unescapeValue(text);
}

}  // namespace

std::string unitDirectory() { return setting("QRX_UNIT_DIR", "/etc/systemd/system"); }
std::string runDirectory() { return setting("QRX_SVC_RUN_DIR", "/run/zibol"); }
std::string unitPath(const std::string& service) { return unitDirectory() + "/" + service + ".service"; }
std::string argsPath(const std::string& service) { return runDirectory() + "/" + service + ".args"; }

std::vector<std::string> installationEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool ours = name.rfind("QRX", 0) == 0 || name.rfind("RDX", 0) == 0 || name == "LANG";
        if (!ours || name == "QRX_INITIAL_PASSWORD" || name == "QRX_PASSWORD_PADDING") continue;
        if (entry.find('=') == std::string::npos || hasControl(entry)) continue;
        env.push_back(entry);
    }
    return env;
}

std::string errorText(int error) {
    switch (error) {
    case SVC_INVALID_PARAMETER: return "The parameter is incorrect.";
    case SVC_INVALID_NAME: return "The filename, directory name, or volume label syntax is incorrect.";
    case SVC_DOES_NOT_EXIST: return "The specified service does not exist as an installed service.";
    case SVC_LOGON_FAILED: return "The service did not start due to a logon failure.";
    case SVC_EXISTS: return "The specified service already exists.";
    default: return std::strerror(error);
    }
}

bool validServiceName(const std::string& name) {
    if (name.empty() || name.size() > 200) return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '_' && c != '.' && c != ':' && c != '-') return false;
    return name != "." && name != "..";
}

bool validAccount(const std::string& name) {
    if (name.empty() || name.size() > 32 || name[0] == '-') return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '_' && c != '.' && c != '-') return false;
    return true;
}

int openManager() {
    struct stat st {};
    std::string dir = unitDirectory();
    if (stat(dir.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    if (access(dir.c_str(), W_OK | X_OK) != 0) return errno;
    return 0;
}

namespace {

// The text of a unit, or a result code when the unit cannot be written.
int unitText(const std::string& service, const UnitSpec& unit, std::string* text) {
    if (!validServiceName(service)) return SVC_INVALID_NAME;
    for (const std::string& d : unit.dependencies)
        if (!validServiceName(d)) return SVC_INVALID_NAME;
    if (!unit.account.empty() && !validAccount(unit.account)) return SVC_INVALID_PARAMETER;
    for (const std::string* words : {&unit.supplementaryGroups, &unit.ambientCapabilities})
        for (unsigned char c : *words)
            if (!std::isalnum(c) && c != '_' && c != '-' && c != ' ') return SVC_INVALID_PARAMETER;
    if (unit.program.empty() || unit.program[0] != '/') return SVC_INVALID_PARAMETER;
    bool control = hasControl(unit.description) || hasControl(unit.program);
    for (const auto& a : unit.arguments) control = control || hasControl(a);
    for (const auto& e : unit.environment) control = control || hasControl(e) || e.find('=') == std::string::npos;
    if (control || (!unit.description.empty() && unit.description.back() == '\\'))
        return SVC_INVALID_PARAMETER;

    std::ostringstream u;
    u << "[Unit]\n"
      << "Description=" << escapeSpecifiers(unit.description) << "\n";
    if (!unit.dependencies.empty()) {
        std::string list;
        for (const std::string& d : unit.dependencies) list += (list.empty() ? "" : " ") + d + ".service";
        u << "Requires=" << list << "\n"
          << "After=" << list << "\n";
    }
    u << "\n[Service]\n"
      << "Type=notify\n"
      << "NotifyAccess=main\n"
      << "ExecStart=" << execWord(unit.program);
    for (const auto& a : unit.arguments) u << " " << execWord(a);
    u << " " << kStartArgs << "\n"
      << "EnvironmentFile=-" << escapeSpecifiers(runDirectory()) << "/%N.args\n"
      // The processes that the service starts outlive its stop.
      << "KillMode=process\n"
      << "Restart=no\n";
    for (const auto& e : unit.environment) u << "Environment=" << environmentWord(e) << "\n";
    if (!unit.account.empty()) u << "User=" << unit.account << "\n";
    if (!unit.account.empty() && unit.account != "root") {
        if (!unit.supplementaryGroups.empty()) u << "SupplementaryGroups=" << unit.supplementaryGroups << "\n";
        if (!unit.ambientCapabilities.empty()) u << "AmbientCapabilities=" << unit.ambientCapabilities << "\n";
    }
    // Installed to start on demand; "systemctl enable" makes it start at boot.
    u << "\n[Install]\n"
      << "WantedBy=multi-user.target\n";
    *text = u.str();
    return 0;
}

// Writes text into path (never replacing a file), synced: 0, SVC_EXISTS or errno.
int writeNewFile(const std::string& path, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno == EEXIST ? SVC_EXISTS : errno;
    ssize_t w = write(fd, text.data(), text.size());
    int rc = (w == static_cast<ssize_t>(text.size())) ? 0 : (w < 0 ? errno : EIO);
    if (rc == 0 && fsync(fd) != 0) rc = errno;
    close(fd);
    if (rc != 0) unlink(path.c_str());
    return rc;
}

}  // namespace

int createUnit(const std::string& service, const UnitSpec& unit) {
    std::string text;
    if (int rc = unitText(service, unit, &text)) return rc;
    return writeNewFile(unitPath(service), text);
}

int replaceUnit(const std::string& service, const UnitSpec& unit) {
    std::string text;
    if (int rc = unitText(service, unit, &text)) return rc;
    const std::string path = unitPath(service);
    if (access(path.c_str(), F_OK) != 0) return errno == ENOENT ? SVC_DOES_NOT_EXIST : errno;
    const std::string temp = path + ".new";
    unlink(temp.c_str());
    if (int rc = writeNewFile(temp, text)) return rc == SVC_EXISTS ? EEXIST : rc;
    if (rename(temp.c_str(), path.c_str()) != 0) {
        const int rc = errno;
        unlink(temp.c_str());
        return rc;
    }
    return 0;
}

int readUnit(const std::string& service, UnitSpec& unit) {
    if (!validServiceName(service)) return SVC_INVALID_NAME;
    std::ifstream in(unitPath(service));
    if (!in) return errno == ENOENT ? SVC_DOES_NOT_EXIST : (errno ? errno : EIO);
    unit = UnitSpec{};
    for (std::string line; std::getline(in, line);) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "Description") {
            unit.description = unescapeValue(value);
        } else if (key == "ExecStart") {
            std::vector<std::string> words = execWords(value);
            if (!words.empty() && words.back() == "QRX_START_ARGS" &&
                value.size() >= std::strlen(kStartArgs) &&
                value.compare(value.size() - std::strlen(kStartArgs), std::string::npos, kStartArgs) == 0)
                words.pop_back();
            if (!words.empty()) {
                unit.program = words[0];
                unit.arguments.assign(words.begin() + 1, words.end());
            }
        } else if (key == "User") {
            unit.account = value;
        } else if (key == "SupplementaryGroups") {
            unit.supplementaryGroups = value;
        } else if (key == "AmbientCapabilities") {
            unit.ambientCapabilities = value;
        } else if (key == "Environment") {
            unit.environment.push_back(unescapeEnvironment(value));
        } else if (key == "Requires") {
            std::istringstream words(value);
            for (std::string w; words >> w;)
                unit.dependencies.push_back(w.size() > 8 && w.compare(w.size() - 8, 8, ".service") == 0
                                                ? w.substr(0, w.size() - 8)
                                                : w);
        }
    }
    return unit.program.empty() ? EINVAL : 0;
}

int removeUnit(const std::string& service) {
    if (!validServiceName(service)) return SVC_INVALID_NAME;
    if (unlink(unitPath(service).c_str()) != 0) return errno == ENOENT ? SVC_DOES_NOT_EXIST : errno;
    return 0;
}

std::string systemctlPath() {
    const char* v = std::getenv("QRX_SYSTEMCTL");
    if (v) return v;
    // The test of sd_booted(3): systemd runs the machine.
    struct stat st {};
    if (lstat("/run/systemd/system", &st) != 0 || !S_ISDIR(st.st_mode)) return "";
    for (const char* p : {"/usr/bin/systemctl", "/bin/systemctl"})
        if (access(p, X_OK) == 0) return p;
    return "";
}

int systemctl(const std::vector<std::string>& args, std::string* out) {
    std::string program = systemctlPath();
    if (program.empty()) return -1;
    std::vector<char*> argv{program.data()};
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
    pid_t pid;
    int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(pipefd[1]);
    if (rc != 0) {
        close(pipefd[0]);
        return -1;
    }
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) text.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void reloadManager() {
    if (!systemctlPath().empty()) systemctl({"daemon-reload"});
}

int activeState(const std::string& service, std::string& state) {
    if (systemctlPath().empty()) {
        state = "inactive";
        return 0;
    }
    std::string out;
    if (systemctl({"show", "-p", "ActiveState", "--value", service + ".service"}, &out) != 0) return -1;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    state = out;
    return 0;
}

bool isStopped(const std::string& state) {
    return state == "inactive" || state == "failed" || state.empty();
}

int checkPasswordFile(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) return EPERM;
    return 0;
}

}  // namespace qrxsvc
