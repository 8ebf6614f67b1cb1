// cfgscanr: reads an instance configuration file as the daemon does and prints
// one of its values, or a summary, for scripts; without a print option it only
// checks the file. The exit status tells scripts whether the file can be used.
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include "cpconvr/qrxgetopt.h"
#include "daemnapi/cfgfile.h"
#include "daemnapi/logfile.h"
#include "daemnapi/msgtext.h"
#include "osfacet/osutil.h"
#include "osfacet/svcaccount.h"

namespace {

constexpr const char* kVersion = "zibold V1.1.0";
// -i: the configuration reads, but the installation does not fit it.
constexpr int kInstallationUnfit = 149;
// The main menu's programs that are the daemon's command tools: they do not
// sign on, so they need no PROCESS entry.
constexpr std::array<std::string_view, 2> kCommandTools = {"sysstrtc", "sysstopc"};

bool isFolder(const char* path) {
    struct stat st{};
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// An entry names the program or starts it.
bool hasProcess(const QrxdInstanceConfig& c, const std::string& name) {
    for (const QrxdProcessDef* list : {c.pStartList, c.pNoList, c.pStopList, c.pConfStartList, c.pConfStopList})
        for (const QrxdProcessDef* d = list; d != nullptr; d = d->pNext)
            if (name == d->szName || name == d->szPath) return true;  // a program may sign on by another name
    return false;
}

// The installation fits the configuration: its folders exist, those the
// services write (log and environment folder) are the service account's, and
// every program of the main menu's list (the installation fill's program
// table, samples/install/qrxprg.del) has a PROCESS entry. One line on
// standard error per fault; true when there is none.
bool installationFits(const QrxdInstanceConfig& c) {
    bool fits = true;
    auto fault = [&fits](const std::string& line) {
        std::fprintf(stderr, "cfgscanr: %s\n", line.c_str());
        fits = false;
    };
    const std::pair<const char*, const char*> folders[] = {
        {"BinD", c.szBinDir}, {"NLSPath", c.szNlsDir}, {"XPath", c.szUexDir}, {"ACCESS", c.szBindFileDir},
        {"CMDS", c.szCmdDir}, {"PathLog", c.szLogDir}, {"EnvD", c.szEnvDir}};
    for (const auto& [key, path] : folders)
        if (!isFolder(path)) fault(std::string(key) + " " + path + " is not a folder");
    QRXOSAccount service;
    if (!QRXOSServiceAccountIds(service)) {
        fault(std::string("the service account ") + QRXOSServiceUser() + " does not exist");
    } else {
        for (const auto& [key, path] : {folders[5], folders[6]}) {
            struct stat st{};
            if (::stat(path, &st) == 0 && st.st_uid != service.uid)
                fault(std::string(key) + " " + path + " is not the service account's (" + QRXOSServiceUser() +
                      "), so the services cannot write it");
        }
    }
    const char* root = std::getenv("QRX_PATH");
    const std::string table = std::string(root != nullptr ? root : ".") + "/samples/install/qrxprg.del";
    std::ifstream in(table);
    if (!in) fault(table + " cannot be read: the main menu's programs are not checked");
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 3 || line[0] != '"') continue;
        const std::string name = line.substr(1, line.find('"', 1) - 1);
        bool tool = false;
        for (std::string_view t : kCommandTools) tool = tool || t == name;
        if (!tool && !hasProcess(c, name))
            fault("the main menu's program " + name + " has no PROCESS entry: it cannot sign on to the daemon");
    }
    return fits;
}

void usage(const char* program, FILE* out = stderr) {
    fprintf(out, "Usage: %s \n", program);
    fputs("Options: \n"
          "  -A  show path of ZIBOL database bind files.\n"
          "  -B  show path of ZIBOL executables.\n"
          "  -c  specify the configuration file\n"
          "  -C  show path of ZIBOL script files.\n"
          "  -D  show database instance name.\n"
          "  -h  (and other letters) This description is displayed.\n"
          "  -i  check that the installation fits the file (folders, their owner,\n"
          "      the main menu's programs).\n"
          "  -I  show name of this ZIBOL instance.\n"
          "  -l  specify the logging file.\n"
          "  -L  show logging directory.\n"
          "  -O  show name of instance owner.\n"
          "  -P  show path of process communication files.\n"
          "  -s  show the most important instance settings.\n"
          "  -U  show user group authorized for this ZIBOL instance.\n"
          "  -v  The version of the daemon is displayed.\n"
          "\n"
          "Option Parameters:\n"
          "   <cfg file>  Specify daemon configuration file.\n"
          "               This is generated when the instance is created.\n"
          "               The default file is \"./daemoncn.cfg\".\n"
          "   <log file>  Logging file for the daemon. The daemon\n"
          "               doesn't use the ZIBOL logging but uses\n"
          "               its own file. The default is stdout.\n", out);
}

void printSummary(const QrxdInstanceConfig& c) {
    printf("ZIBOL instance name              : %s\n", c.szZibolName);
    printf("      database instance          : %s\n", c.szDbInstance);
    printf("      instance owner's name      : %s\n", c.szOwner);
    printf("      user group name            : %s\n", c.szUserGroup);
    printf("      file directory             : %s\n", c.szEnvDir);
    printf("      logging path               : %s\n", c.szLogDir);
    printf("      database bind files        : %s\n", c.szBindFileDir);
    printf("      national language path     : %s\n", c.szNlsDir);
    printf("      process communication files: %s\n", c.szIpcDir);
    printf("      user exit directory        : %s\n", c.szUexDir);
}

// The value that a single print option asks for.
const char* selectedValue(const QrxdInstanceConfig& c, int option) {
    switch (option) {
        case 'A': return c.szBindFileDir;
        case 'B': return c.szBinDir;
        case 'C': return c.szCmdDir;
        case 'D': return c.szDbInstance;
        case 'I': return c.szZibolName;
        case 'L': return c.szLogDir;
        case 'O': return c.szOwner;
        case 'P': return c.szIpcDir;
        case 'U': return c.szUserGroup;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const char* cfgFile = "daemoncn.cfg";
    const char* logFile = nullptr;
    int show = 0;  // the last print option given
    bool checkInstallation = false;
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        usage(argv[0], stdout);
        return 0;
    }
    int option;
    while ((option = QRXGetopt(argc, argv, "ABc:CDhiIl:LOPsUv")) != -1) {
        switch (option) {
            case 'c': cfgFile = optarg; break;
            case 'l': logFile = optarg; break;
            case 'i': checkInstallation = true; break;
            case 'A': case 'B': case 'C': case 'D': case 'I':
            case 'L': case 'O': case 'P': case 'U': case 's':
                show = option;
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
        std::fprintf(stderr, "%s: unexpected argument \"%s\"\n", argv[0], argv[optind]);
        usage(argv[0]);
        return -1;
    }

    hLogFile = stdout;
    if (logFile) {
        if (FILE* f = OsOpenForNew(logFile)) {
            hLogFile = f;
            snprintf(qrxcilog_szLogFile, sizeof qrxcilog_szLogFile, "%s", logFile);
        } else {
            PrtToScreen(GL(2001, logFile));
        }
    }

    QrxdInstanceConfig config;
    int rc = CheckCfgFile(cfgFile, &config);
    if (rc == QRXD_CFG_OK) {
        if (show == 's')
            printSummary(config);
        else if (const char* value = selectedValue(config, show))
            printf("%s\n", value);
        fflush(stdout);
    }
    const bool unfit = rc == QRXD_CFG_OK && checkInstallation && !installationFits(config);
    FreeCfgData(&config);
    if (hLogFile != stdout) OsClose(hLogFile);
    hLogFile = nullptr;
    if (unfit) return kInstallationUnfit;
    if (rc == QRXD_CFG_OK) return 0;
    // The status is the check's code - 800; the line says which it was.
    fflush(stdout);
    fprintf(stderr, "%s: the configuration file %s %s (code %d, exit status %d); name it with -c <cfg file>\n",
            "cfgscanr", cfgFile, rc == QRXD_CFG_CANNOT_OPEN ? "cannot be opened" : "is not valid", rc, rc - 800);
    return rc - 800;
}
