// Per-process state of the logging library and the start of logging: program
// name, log directory (GetLogPath), process log level and the directory tree.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "daemonlink.h"
#include "kobj/acl.h"
#include "logintern.h"
#include "loglibry/loglibry.h"
#include "osfacet/filetools.h"
#include "osfacet/osutil.h"

namespace loglibry {

namespace {

const char* const kSubdirectories[] = {
    "Logs",          "Logs/Base",      "Logs/Client_DTS", "Logs/Daemon",   "Traces",
    "Traces/API",    "Traces/Base",    "Traces/QMGT",     "Traces/Routing", "Traces/ZBLLink",
    "Traces/Custom", "Traces/ExpImp",  "Traces/Daemon",
};

std::recursive_mutex startMutex;
std::atomic<bool> started{false};
std::thread::id startingThread;
bool starting = false;

char program[16] = "";
std::string directory;
std::atomic<int> level{4};

std::mutex treeMutex;
std::string treeHandled;  // the log directory whose tree was made last

std::mutex lastMutex;
char lastTracedText[kLastMessageMax + 1] = "";
char lastLoggedText[kLastMessageMax + 1] = "";

void copyLast(char* target, const char* text) {
    std::lock_guard<std::mutex> guard(lastMutex);
    snprintf(target, kLastMessageMax + 1, "%s", text != nullptr ? text : "");
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The PathLog entry of the instance configuration, or "".
std::string pathFromConfiguration() {
    const char* root = getenv("QRX_PATH");
    const char* ipc = getenv("QRXD_IPC_DIR");
    if (root == nullptr || ipc == nullptr) return "";
    std::string file = std::string(root) + "/instances/" + ipc + ".cfg";
    FILE* in = fopen(file.c_str(), "re");
    if (in == nullptr) return "";
    std::string found;
    char line[260];
    while (fgets(line, sizeof(line), in) != nullptr) {
        const char* key = strstr(line, "PathLog");
        if (key == nullptr) continue;
        const char* open = strchr(key, '[');
        if (open == nullptr || open[1] != '"') continue;
        const char* end = strchr(open + 2, '"');
        if (end == nullptr) continue;
        found.assign(open + 2, end);
        break;
    }
    fclose(in);
    return found;
}

// A directory of the temporary directory that only this user can enter, so that
// no one else can plant files or links where the logs go: "<tmp>/qrxlog-<uid>".
std::string privateTemporaryDirectory() {
    const char* tmp = getenv("TMPDIR");
    std::string base = (tmp != nullptr && tmp[0] != '\0') ? tmp : "/tmp";
    if (base.size() > 260 || !isDirectory(base)) return "";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string dir = base + "/qrxlog-" + std::to_string(geteuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return "";
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0)
        return "";
    return dir;
}

}  // namespace

std::string logTreeProblem(const std::string& dir, std::string* folder) {
    const kobj::FolderOwners owners = kobj::instanceFolderOwners();
    std::string base = dir;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    struct stat st;
    // Not made yet: the tree is made by the instance itself.
    if (lstat(base.c_str(), &st) != 0 && errno == ENOENT) return "";
    *folder = base;
    if (std::string why = kobj::checkFolder(base, owners); !why.empty()) return why;
    for (const char* sub : kSubdirectories) {
        *folder = base + "/" + sub;
        // Nothing opens a file through what is neither a folder nor a link.
        if (lstat(folder->c_str(), &st) != 0 || (!S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode))) continue;
        if (std::string why = kobj::checkFolder(*folder, owners); !why.empty()) return why;
    }
    folder->clear();
    return "";
}

void makeDirectoryTree(const std::string& dir, const char* group) {
    std::lock_guard<std::mutex> guard(treeMutex);
    if (dir == treeHandled) return;
    treeHandled = dir;
    QRXOSFiletools tools;
    // Without the instance's group (no daemon) the directories get the default access.
    long mode = group != nullptr && group[0] != '\0' ? 1 : 0;
    std::string base = dir;
    if (base.size() > 1 && base.back() == '/') base.pop_back();
    if (!tools.isDirectory(base.c_str())) tools.createDirectory(base.c_str(), mode, group);
    for (const char* sub : kSubdirectories) {
        std::string path = dir + sub;
        if (!tools.isDirectory(path.c_str())) tools.createDirectory(path.c_str(), mode, group);
    }
}

void startLogging() {
    if (started.load(std::memory_order_acquire)) return;
    std::lock_guard<std::recursive_mutex> guard(startMutex);
    if (started.load(std::memory_order_relaxed)) return;
    if (starting && startingThread == std::this_thread::get_id()) return;  // a record of the start itself
    starting = true;
    startingThread = std::this_thread::get_id();

    char name[16] = "";
    OsGetProgName(name, sizeof(name));
    for (char* p = name; *p != '\0'; ++p) *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    memcpy(program, name, sizeof(program));

    QRXString path;
    GetLogPath(path, 1);
    directory = static_cast<const char*>(path);
    // The tree comes before the level lookup, whose failure record would
    // otherwise make it without the instance's group.
    std::string group;
    bool haveGroup = daemonUserGroup(group);
    // A log folder that another account made or may write would let it read,
    // rename or replace what is logged: nothing is made or written there.
    std::string folder;
    if (std::string why = logTreeProblem(directory, &folder); !why.empty()) {
        fprintf(stderr, "%s: the log folder %s is not used: %s\n", program, folder.c_str(), why.c_str());
        directory.clear();
    } else {
        makeDirectoryTree(directory, haveGroup ? group.c_str() : nullptr);
    }

    if (strstr(program, "ctlpstrt") == nullptr) {
        int value = 4, detail = 0;
        int rc = controlTableLogLevel(value, detail);
        if (rc != 0) {
            baseTrace("startLogging", "BTGetLogLevelPointers", rc, detail, __FILE__, __LINE__,
                      "Error getting log level. Using default: 4");
        } else if (value >= 1 && value <= 4) {
            level.store(value, std::memory_order_relaxed);
        }
    }

    starting = false;
    started.store(true, std::memory_order_release);
}

bool loggingStarted() { return started.load(std::memory_order_acquire); }

const char* programName() { return program; }

std::string logDirectory() {
    std::lock_guard<std::recursive_mutex> guard(startMutex);
    return directory;
}

int logLevel() { return level.load(std::memory_order_relaxed); }

void setLastTraced(const char* text) { copyLast(lastTracedText, text); }
void setLastLogged(const char* text) { copyLast(lastLoggedText, text); }

std::string lastTraced() {
    std::lock_guard<std::mutex> guard(lastMutex);
    return lastTracedText;
}

void restoreLastTraced(const std::string& text) { copyLast(lastTracedText, text.c_str()); }

}  // namespace loglibry

using namespace loglibry;

void GetLogPath(QRXString& path, int askDaemon) {
    std::string dir;
    if (askDaemon) daemonLogDirectory(dir);
    if (dir.empty()) {
        const char* env = getenv("QRX_LOG_DIR");
        if (env != nullptr) dir = env;
    }
    if (dir.empty()) dir = pathFromConfiguration();
    if (dir.empty()) dir = privateTemporaryDirectory();
    if (dir.empty()) {
        perror("GetLogPath(): Cannot create log path. PANIC !!!");
        exit(QRX_LOG_NO_PATH_EXIT);
    }
    if (dir.back() != '/' && dir.back() != '\\') dir += '/';
    for (char& c : dir)
        if (c == '\\') c = '/';
    path = dir.c_str();
}

const char* QRXLogGetLastMsg(int which) { return which == 1 ? lastLoggedText : lastTracedText; }

std::string QRXLogFolderProblem(std::string* folder) {
    QRXString path;
    GetLogPath(path, 0);
    return loglibry::logTreeProblem(static_cast<const char*>(path), folder);
}
