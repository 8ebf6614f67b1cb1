// envsetup: reads the installation's path and sets or removes the settings
// that the programs of the system read at start (QRX_PATH, QRXD_IPC_DIR,
// RDXINSTANCE) in the stored environment.
//
// The stored environment is files of KEY=value lines: the machine's in
// $QRX_SYSCONF_DIR/environment (default /etc/zibol), a user's in
// ~/.config/zibol/environment; the installation record is
// $QRX_SYSCONF_DIR/install.conf with its "Path=" line. A file is rewritten
// whole under a lock, through a temporary file and a rename, so a reader never
// sees half of it. Failures end with the errno value as the exit code (ENOENT
// for a value that is not there); only root counts as an administrator.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "basetool/cmdargs.h"
#include "envsetup/envfile.h"
#include "fnctrace/fnctrace.h"

namespace {

// A value text holds at most this many characters.
constexpr size_t kValueMax = 4096;
constexpr size_t kNameMax = 50;
constexpr size_t kInstanceMax = 21;
constexpr int kNoAdministrator = -1;

const char* const kUsage[] = {
    "Invocation:  ENVSETUP <options>",
    "options:",
    "   GETZIP [<name of output file> | [SCREEN]] - get ZIBOL installation path",
    "   SETRDXINST <rdx instance name>            - set RDX instance",
    "   SETQRXPATH                                - set QRX_PATH",
    "   SETIPCDIR <ipc directory>                 - set QRXD_IPC_DIR",
    "   DELENVVAR <name of environment variable>  - delete an environment variable",
    "   DELENVVARENTRY <name of environment variable> <entry> - delete an entry",
    "                                              from an environment variable",
};

const char kHelp[] =
    "Usage: envsetup GETZIP|GETZIPATH [file|SCREEN] | SETRDXINST name | SETQRXPATH | SETIPCDIR dir\n"
    "       | DELENVVAR name | DELENVVARENTRY name entry\n"
    "Reads the installation path (the \"Path=\" line of $QRX_SYSCONF_DIR/install.conf, default\n"
    "/etc/zibol) and sets or removes settings in the stored environment: the machine's\n"
    "$QRX_SYSCONF_DIR/environment, or for SETRDXINST by a user other than root his\n"
    "~/.config/zibol/environment (KEY=value lines). SETQRXPATH is for root only.\n"
    "DELENVVARENTRY removes the whole \";\"-separated entries equal to entry (any case).\n"
    "Exit status: 0 done, 1 a usage error, 255 SETQRXPATH not by root, else the errno value of\n"
    "the failure (2 a value or file that is not there, 13 no permission).\n";

int usage() {
    QRXFuncTrace trace("", "", "envsetup", __LINE__);
    for (const char* line : kUsage) std::printf("%s\n", line);
    return 1;
}

std::string sysconfDir() {
    const char* dir = std::getenv("QRX_SYSCONF_DIR");
    return dir && *dir ? dir : "/etc/zibol";
}
std::string systemFile() { return sysconfDir() + "/environment"; }
std::string userFile() {
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/") + "/.config/zibol/environment";
}

bool isAdministrator() {
    QRXFuncTrace trace("", "", "envsetup", __LINE__);
    return geteuid() == 0;
}

// The lines of a file; errno when it cannot be read.
int readLines(const std::string& path, std::vector<std::string>* lines) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    std::string text;
    char buf[8192];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    const int err = n < 0 ? errno : 0;
    close(fd);
    if (err) return err;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines->push_back(line);
    return 0;
}

// Writes lines to path whole: a temporary file beside it, synced, renamed.
int writeLines(const std::string& path, const std::vector<std::string>& lines) {
    const std::string temp = path + ".new";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return errno;
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
    const int err = ok ? 0 : errno;
    close(fd);
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        const int e = ok ? errno : err;
        unlink(temp.c_str());
        return e;
    }
    return 0;
}

// One change of a stored environment file under its lock: change gets the
// lines (an absent file has none) and returns 0 to write them back, or a code.
template <typename Change>
int changeFile(const std::string& path, bool mayCreate, Change change) {
    const std::string dir = path.substr(0, path.rfind('/'));
    if (mayCreate && mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return errno;
    const int lock = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (lock < 0) return errno;
    int rc = flock(lock, LOCK_EX) == 0 ? 0 : errno;
    std::vector<std::string> lines;
    if (rc == 0) {
        rc = readLines(path, &lines);
        if (rc == ENOENT && mayCreate) rc = 0;
    }
    if (rc == 0) rc = change(lines);
    if (rc == 0) rc = writeLines(path, lines);
    close(lock);
    return rc;
}

// A value may not break the file's lines.
bool plainText(const std::string& s) { return s.find_first_of("\r\n") == std::string::npos; }
bool plainName(const std::string& s) { return !s.empty() && plainText(s) && s.find('=') == std::string::npos; }

int setValue(const std::string& path, const std::string& name, const std::string& value) {
    if (!plainText(value) || value.size() > kValueMax) return EINVAL;
    return changeFile(path, true, [&](std::vector<std::string>& lines) {
        const long at = EnvFindLine(lines, name);
        if (at < 0)
            lines.push_back(name + "=" + value);
        else
            lines[static_cast<size_t>(at)] = name + "=" + value;
        return 0;
    });
}

// The value of name in the lines of path.
int readValue(const std::string& path, const std::string& name, std::string* value) {
    std::vector<std::string> lines;
    if (const int rc = readLines(path, &lines)) return rc;
    const long at = EnvFindLine(lines, name);
    if (at < 0) return ENOENT;
    *value = lines[static_cast<size_t>(at)].substr(name.size() + 1);
    return value->size() > kValueMax ? EOVERFLOW : 0;
}

int installationPath(std::string* path) { return readValue(sysconfDir() + "/install.conf", "Path", path); }

int delEnvVar(const std::string& name) {
    QRXFuncTrace trace("", "", "envsetup", __LINE__);
    if (!plainName(name)) return EINVAL;
    return changeFile(systemFile(), false, [&](std::vector<std::string>& lines) {
        const long at = EnvFindLine(lines, name);
        if (at < 0) return ENOENT;
        lines.erase(lines.begin() + at);
        return 0;
    });
}

int delEnvVarEntry(const std::string& name, const std::string& entry) {
    QRXFuncTrace trace("", "", "envsetup", __LINE__);
    if (name.empty() || entry.empty() || name.size() > kNameMax) return 1;
    if (!plainName(name)) return EINVAL;
    return changeFile(systemFile(), false, [&](std::vector<std::string>& lines) {
        const long at = EnvFindLine(lines, name);
        if (at < 0) return ENOENT;
        std::string& line = lines[static_cast<size_t>(at)];
        const std::string value = line.substr(name.size() + 1);
        if (value.size() > kValueMax) return EOVERFLOW;
        const std::string left = EnvRemoveEntry(value, entry);
        if (left.empty())
            lines.erase(lines.begin() + at);
        else
            line = name + "=" + left;
        return 0;
    });
}

int getZip(const std::string& target) {
    QRXFuncTrace trace("", "", "envsetup", __LINE__);
    std::string upper = target;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    FILE* out = nullptr;
    if (upper != "SCREEN") {
        // The name as given: file names are case-sensitive here.
        out = std::fopen(target.c_str(), "w");
        if (!out) return 1;
    }
    std::string path;
    const int rc = installationPath(&path);
    if (rc == 0) {
        if (out)
            std::fputs(path.c_str(), out);
        else
            std::printf("%s\n", path.c_str());
    }
    if (out) std::fclose(out);
    return rc;
}

int setIpcDir(const std::string& dir) {
    QRXFuncTrace trace("", "", "envsetup", __LINE__);
    return setValue(systemFile(), "QRXD_IPC_DIR", dir);
}

int setQrxPath() {
    QRXFuncTrace trace("", "", "envsetup", __LINE__);
    if (!isAdministrator()) return kNoAdministrator;
    std::string path;
    if (const int rc = installationPath(&path)) return rc;
    return setValue(systemFile(), "QRX_PATH", path);
}

int setRdxInstance(const std::string& instance) {
    QRXFuncTrace trace("", "", "envsetup", __LINE__);
    const std::string stored = instance.substr(0, kInstanceMax);
    if (isAdministrator()) return setValue(systemFile(), "RDXINSTANCE", stored);
    const std::string file = userFile();
    const std::string config = file.substr(0, file.rfind("/zibol/"));
    if (mkdir(config.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    return setValue(file, "RDXINSTANCE", stored);
}

}  // namespace

int main(int argc, char** argv) {
    if (CmdWantsHelp(argc, argv)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc < 2) {
        usage();
        std::fflush(stdout);
        CmdSayFailure("envsetup", "no command given");
        return 1;
    }
    std::string word = std::string(argv[1]).substr(0, 29);
    for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string a2 = argc > 2 ? argv[2] : "", a3 = argc > 3 ? argv[3] : "";
    int rc;
    if (word == "DELENVVAR" && argc > 2)
        rc = delEnvVar(a2);
    else if (word == "DELENVVARENTRY" && argc > 3)
        rc = delEnvVarEntry(a2, a3);
    else if (word == "GETZIP" || word == "GETZIPATH")
        rc = getZip(argc > 2 ? a2 : "SCREEN");
    else if (word == "SETIPCDIR" && argc > 2)
        rc = setIpcDir(a2);
    else if (word == "SETQRXPATH")
        rc = setQrxPath();
    else if (word == "SETRDXINST" && argc > 2)
        rc = setRdxInstance(a2);
    else {
        usage();
        std::fflush(stdout);
        CmdSayFailure("envsetup", "unknown command or a value missing: \"%s\"", argv[1]);
        return 1;
    }
    // An exit status keeps the low 8 bits; -1 ends as 255.
    return rc & 0xFF;
}
