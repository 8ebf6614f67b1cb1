// daemoncn: runs the daemon of an instance as a console program. It reads the
// instance configuration, opens the daemon log and runs the daemon main loop
// in its main thread until the daemon ends. The system is started and stopped
// with the command tools; this program never starts it by itself.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "cpconvr/qrxgetopt.h"
#include "daemnapi/cfgfile.h"
#include "daemnapi/logfile.h"
#include "daemnapi/msgtext.h"
#include "daemonmain/daemonmain.h"
#include "kobj/kobj.h"
#include "loglibry/loglibry.h"
#include "osfacet/signals.h"
#include "osfacet/svcaccount.h"

namespace {

constexpr const char* kVersion = "zibold V1.1.0";
constexpr const char* kDefaultCfg = "daemoncn.cfg";
constexpr size_t kCfgPathMax = 254;  // characters of a configuration path

// The options, zeroed before parsing; an empty path: the option was not given.
struct QrxdConsoleArgs {
    char szCfgFile[255];
    char szLogFile[263];
};

void usage(const char* program, FILE* out = stderr) {
    std::fprintf(out, "Usage: %s [-c <cfg file>] [-v] [-l <log file>]\n", program);
    std::fputs("Options: \n"
               "  -c  Specify the configuration file\n"
               "  -v  The version of the daemon is displayed.\n"
               "  -l  Specify the logging file.\n"
               "  -h  (and other letters) This description is displayed.\n"
               "\n"
               "Option Parameters:\n"
               "   <cfg file>  Specify daemon configuration file.\n"
               "               This is generated when the instance is created.\n"
               "               The default file is \"./daemoncn.cfg\".\n"
               "   <log file>  Logging file for the daemon. The daemon\n"
               "               doesn't use the ZIBOL logging but uses\n"
               "               its own file.\n", out);
}

// A path that does not start at the root is taken from the current directory.
std::string absolutePath(const char* path) {
    if (path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

// Fills a path field; false when the path does not fit.
bool setPath(char* field, size_t size, const char* path) {
    const std::string full = absolutePath(path);
    if (full.size() >= size) return false;
    std::memcpy(field, full.c_str(), full.size() + 1);
    return true;
}

// 0 to go on; otherwise the exit code (1 after -v, -1 after -h or a bad option).
int ParseDaemonArgs(int argc, char** argv, QrxdConsoleArgs* args) {
    std::memset(args, 0, sizeof *args);
    int option;
    while ((option = QRXGetopt(argc, argv, "c:l:hv")) != -1) {
        switch (option) {
            case 'c':
                if (!setPath(args->szCfgFile, sizeof args->szCfgFile, optarg)) {
                    // Too long to be read: reported as an unreadable file.
                    WriteLogFile(hLogFile, "main()", GL(2021, optarg, ENAMETOOLONG));
                    return 3;
                }
                break;
            case 'l':
                if (!setPath(args->szLogFile, sizeof args->szLogFile, optarg))
                    WriteLogFile(hLogFile, "main()", GL(2001, optarg));
                break;
            case 'v':
                PrtToScreen(GL(2152, kVersion));
                return 1;
            default:
                usage(argv[0]);
                return -1;
        }
    }
    if (optind < argc) {
        // A word where none belongs must not start a daemon on the default file.
        std::fprintf(stderr, "%s: unexpected argument \"%s\"\n", argv[0], argv[optind]);
        usage(argv[0]);
        return -1;
    }
    return 0;
}

// Opens the daemon log for appending; standard output when that fails.
void openLog(const char* path) {
    std::snprintf(qrxcilog_szLogFile, sizeof qrxcilog_szLogFile, "%s", path);
    int error = 0;
    FILE* f = qrxdOpenFile(qrxcilog_szLogFile, "a", 0, nullptr, &error);
    if (f) {
        // Opened as root, before the daemon takes the service account: the
        // log becomes the owner's of its folder, so that the daemon can
        // reopen it when it saves the day's log.
        struct stat folder{};
        const std::string dir = std::filesystem::path(absolutePath(qrxcilog_szLogFile)).parent_path().string();
        if (::geteuid() == 0 && ::stat(dir.c_str(), &folder) == 0 && folder.st_uid != 0 &&
            ::fchown(::fileno(f), folder.st_uid, folder.st_gid) != 0)
            std::fprintf(stderr, "daemoncn: the log %s stays root's: %s\n", qrxcilog_szLogFile, std::strerror(errno));
        hLogFile = f;
        return;
    }
    hLogFile = stdout;
    WriteLogFile(hLogFile, "main()", GL(2001, qrxcilog_szLogFile));
    // The log is standard output now; there is no file to save daily.
    qrxcilog_szLogFile[0] = '\0';
}

// A daemon started as root gives root up for the service account, and its
// services then cannot write a file of root's in the instance's data or log
// folder (one that a program run as root made): the first such file of each
// folder is named, with the command that mends it.
void nameRootsFiles(const std::string& folder) {
    QRXOSAccount account;
    if (::geteuid() != 0 || QRXOSResolveAccount(QRXOSServiceUser(), account) != 0 || !account.change) return;
    std::error_code ec;
    int count = 0;
    std::string first;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st{};
        if (::lstat(it->path().c_str(), &st) != 0 || st.st_uid != 0) continue;
        if (count++ == 0) first = it->path().string();
    }
    if (count == 0) return;
    std::fprintf(stderr,
                 "daemoncn: %s%s is root's, so the services cannot write it; mend it with: chown -R %s: %s\n",
                 first.c_str(), count > 1 ? (" (and " + std::to_string(count - 1) + " more)").c_str() : "",
                 QRXOSServiceUser(), folder.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    usForceInternalShutdown = 0;
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        usage(argv[0], stdout);
        return 0;
    }
    hLogFile = stdout;
    // A console program ends at once on a break, a hang-up or a termination
    // request, without a stop of the system; only the daemon's own signal 15
    // (a mark in the main loop) comes through the signal object.
    QRXOSSignal::claimTermSignal();

    QrxdConsoleArgs args;
    if (int rc = ParseDaemonArgs(argc, argv, &args)) return rc;

    if (args.szLogFile[0]) openLog(args.szLogFile);
    // A folder that another account made first would let it rename or replace
    // the instance's objects: the instance does not start in it.
    if (std::string why = kobj::prepareObjectDir(); !why.empty()) {
        std::fprintf(stderr, "daemoncn: the object folder %s is not used: %s\n", kobj::objectDir().c_str(),
                     why.c_str());
        return EPERM;
    }
    // The same for the log folders: nothing of the instance is logged there.
    if (std::string folder, why = QRXLogFolderProblem(&folder); !why.empty()) {
        std::fprintf(stderr, "daemoncn: the log folder %s is not used: %s\n", folder.c_str(), why.c_str());
        return EPERM;
    }

    std::string cfgPath = args.szCfgFile[0] ? args.szCfgFile : absolutePath(kDefaultCfg);
    if (cfgPath.size() > kCfgPathMax) {
        WriteLogFile(hLogFile, "main()", GL(2021, cfgPath.c_str(), ENAMETOOLONG));
        return 3;
    }
    QrxdInstanceConfig config;
    if (CheckCfgFile(cfgPath.c_str(), &config) != QRXD_CFG_OK) {
        std::fprintf(stderr, "daemoncn: the configuration file %s cannot be read or is not valid (the daemon log "
                             "says why); name it with -c <cfg file>\n",
                     cfgPath.c_str());
        return 3;
    }

    if (!args.szLogFile[0]) {
        // Missing directories are not created: the log stays on standard output.
        std::string log = std::string(config.szLogDir) + "/Logs/Daemon/daemoncn.log";
        if (log.size() < 254) openLog(log.c_str());
    }
    const char* rdxHome = std::getenv("RDX_HOME");
    nameRootsFiles(std::string(rdxHome != nullptr && *rdxHome ? rdxHome : "/var/lib/zibol/rdx") + "/" +
                   config.szDbInstance);
    nameRootsFiles(config.szLogDir);

    auto* parms = new (std::nothrow) QRXDDaemonMainParms;
    if (!parms) {
        WriteLogFile(hLogFile, "main()", GL(2007));
        FreeCfgData(&config);
        return 1;
    }
    parms->pConfig = &config;
    parms->hEvtDaemonRunning = nullptr;
    parms->hEvtDaemonStopped = nullptr;
    long rc = QRXDDaemonMain(parms);
    delete parms;
    FreeCfgData(&config);
    if (rc == 0) return 0;
    std::fprintf(stderr, "daemoncn: the daemon ended with code %ld (the daemon log says why)\n", rc);
    return 4;
}
