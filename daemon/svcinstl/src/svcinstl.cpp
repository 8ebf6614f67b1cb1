// svcinstl: installs, removes, starts and describes the service that runs an
// instance's daemon, as a systemd unit (see svcunit.h for where it goes). The
// results are printed texts and an exit status for the installation scripts.
//
// A service account needs no password under systemd (User= is enough), and a
// password on a command line is seen by every user of the machine: -p names a
// file readable by its owner only instead, and the password is never read.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>

#include "cpconvr/qrxgetopt.h"
#include "daemnapi/msgtext.h"
#include "svcunit.h"

namespace {

using namespace qrxsvc;

// Exit statuses.
enum : int {
    RC_OK = 0,
    RC_USAGE = 1,
    RC_PATH_TOO_LONG = 2,
    RC_EXE_TOO_LONG = 3,
    RC_CONCAT_TOO_LONG = 4,
    RC_NO_MANAGER = 5,
    RC_NOT_OPENED = 6,
    RC_QUERY_FAILED = 7,
    RC_CREATE_FAILED = 8,
    RC_DELETE_FAILED = 9,
    RC_START_FAILED = 10,
    RC_NOT_STOPPED = 11,
    RC_LOGON_FAILED = 12,
    RC_NOT_RUNNING = 13,
    RC_NO_MEMORY = 99,
};

constexpr size_t kMaxPath = 256;

struct Options {
    bool install = false, remove = false, start = false, query = false;
    std::string service, display, path, exe, account, passwordFile, dependency;
    bool hasService = false, hasDisplay = false, hasPath = false, hasExe = false;
    bool hasAccount = false, hasPassword = false, hasDependency = false;
};

const char* program = "svcinstl";

void usage(FILE* e = stderr) {
    std::fprintf(e, "Usage:\n");
    std::fprintf(e, "  %8.8s -i -s <service> [-y] [-n <display>] [-t <path>] [-e <exe>]\n", program);
    std::fprintf(e, "  %8.8s [-a <account> -p <password>] [-h]\n", " ");
    std::fprintf(e, "OR\n");
    std::fprintf(e, "  %s {-d|-q|-r} -s <service>\n", program);
    std::fprintf(e, "\n");
    std::fprintf(e, "Options:\n");
    std::fprintf(e, "  -a  User account.\n");
    std::fprintf(e, "  -d  Deinstall the service.\n");
    std::fprintf(e, "  -e  Service's executable.\n");
    std::fprintf(e, "  -h  Help (i.e., this description is displayed).\n");
    std::fprintf(e, "  -i  Install the service.\n");
    std::fprintf(e, "  -n  Service name to be displayed on services applet.\n");
    std::fprintf(e, "  -p  Password.\n");
    std::fprintf(e, "  -q  Query service configuration.\n");
    std::fprintf(e, "  -r  Start the service.\n");
    std::fprintf(e, "  -s  Service's name.\n");
    std::fprintf(e, "  -t  Path to service's executable.\n");
    std::fprintf(e, "  -y  Other service on which service to be installed depends.\n");
    std::fprintf(e, "\n");
    std::fprintf(e, "Option Parameters:\n");
    std::fprintf(e, "  <service>   Name of the service.\n");
    std::fprintf(e, "  <display>   Name to be displayed in the \"Services\" applet.\n");
    std::fprintf(e, "              Note: If no display name is specified it is assumed\n");
    std::fprintf(e, "                    to be identical with the name of the service.\n");
    std::fprintf(e, "  <path>      Path to the service's executable.\n");
    std::fprintf(e, "              Note: If no path is specified the current directory is used.\n");
    std::fprintf(e, "  <exe>       Name of the executable to be associated with the service.\n");
    std::fprintf(e, "              Note: If no executable is specified it is assumed\n");
    std::fprintf(e, "                    to be identical with the name of the service.\n");
    std::fprintf(e, "  <account>   Special user account under which the service has to run.\n");
    std::fprintf(e, "              Note: Account is to be specified as <domain>\\<account>.\n");
    std::fprintf(e, "  <password>  Password for user account specified by option -a.\n");
    std::fprintf(e, "\n");
    std::fprintf(e, "Examples:\n");
    std::fprintf(e, "  %s -i -s zibol1 -n \"ZIBOL - zibol1\" -t C:\\ZIBOL\\bin -e daemonsv\n", program);
    std::fprintf(e, "  %s -d -s zibol1\n", program);
}

// Message 2196 on standard error: the call, its error, the calling function,
// and what the error number means.
void callFailed(const char* call, int error, const char* caller) {
    std::fprintf(stderr, "%s (%s)\n", GL(2196, call, error, caller), errorText(error).c_str());
}

int CreateSvc(const Options& o) {
    std::string dir;
    bool readable = true;
    if (o.hasPath) {
        dir = o.path;
    } else {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) dir = cwd;
        else readable = false;
    }
    std::string exe = o.hasExe ? o.exe : o.service;
    auto tooLong = [&](int rc) {
        std::fprintf(stderr,
                     "Concatenation of path and executable must\nnot exceed maximum length of %d "
                     "characters.\nThe service can not be installed.\n(Path:       %s\n Executable: "
                     "%s)\n",
                     static_cast<int>(kMaxPath), o.hasPath ? dir.c_str() : "current directory",
                     exe.c_str());
        return rc;
    };
    if (!readable || dir.size() >= kMaxPath) return tooLong(RC_PATH_TOO_LONG);
    if (exe.size() >= kMaxPath) return tooLong(RC_EXE_TOO_LONG);
    if (dir.size() + exe.size() > kMaxPath - 2) return tooLong(RC_CONCAT_TOO_LONG);

    std::string path = dir;
    if (!path.empty() && path.back() != '/') path += '/';
    path += exe;
    // systemd starts programs by absolute path only.
    if (path[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return tooLong(RC_PATH_TOO_LONG);
        path = std::string(cwd) + "/" + path;
    }

    UnitSpec unit;
    unit.description = o.hasDisplay ? o.display : o.service;
    unit.program = path;
    unit.arguments = {o.service};
    if (o.hasAccount) {
        size_t slash = o.account.find_last_of('\\');
        unit.account = slash == std::string::npos ? o.account : o.account.substr(slash + 1);
    }
    // The daemon under an account of its own: the password files' group for
    // the process that checks other accounts' passwords, and the one
    // capability to end the operators' programs (the daemon passes it on to
    // nothing it starts). Started as root, the daemon takes the service
    // account and keeps both itself.
    unit.supplementaryGroups = "shadow";
    unit.ambientCapabilities = "CAP_KILL";
    if (o.hasDependency) unit.dependencies = {o.dependency};
    unit.environment = installationEnvironment();

    int rc = createUnit(o.service, unit);
    if (rc != 0) {
        callFailed("CreateService()", rc, "CreateSvc()");
        return RC_CREATE_FAILED;
    }
    reloadManager();
    PrtToScreen(GL(2199, o.service.c_str()));
    return RC_OK;
}

int DeleteSvc(const Options& o) {
    UnitSpec unit;
    int rc = readUnit(o.service, unit);
    if (rc != 0 && rc != EINVAL) {
        callFailed("OpenService()", rc, "DeleteSvc()");
        return RC_NOT_OPENED;
    }
    std::string state;
    if (activeState(o.service, state) != 0) {
        callFailed("QueryServiceStatus()", EIO, "DeleteSvc()");
        return RC_QUERY_FAILED;
    }
    if (!isStopped(state)) {
        std::fprintf(stderr, "%s\n", GL(2197, o.service.c_str()));
        return RC_NOT_STOPPED;
    }
    rc = removeUnit(o.service);
    if (rc != 0) {
        callFailed("DeleteService()", rc, "DeleteSvc()");
        return RC_DELETE_FAILED;
    }
    reloadManager();
    PrtToScreen(GL(2198, o.service.c_str()));
    return RC_OK;
}

// The service's start parameter "-n" (the daemon alone) goes into the file that
// the unit reads at its start; it is removed once the start is over, so that a
// later start by other means runs without it.
int writeStartArguments(const std::string& service) {
    std::string dir = runDirectory();
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return errno;
    std::string path = argsPath(service);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return errno;
    const char text[] = "QRX_START_ARGS=-n\n";
    ssize_t w = write(fd, text, sizeof text - 1);
    close(fd);
    return w == static_cast<ssize_t>(sizeof text - 1) ? 0 : EIO;
}

std::string showValue(const std::string& service, const char* property) {
    std::string out;
    systemctl({"show", "-p", property, "--value", service + ".service"}, &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

int StartSvc(const Options& o) {
    UnitSpec unit;
    int rc = readUnit(o.service, unit);
    if (rc != 0 && rc != EINVAL) {
        callFailed("OpenService()", rc, "StartSvc()");
        return RC_NOT_OPENED;
    }
    std::string state;
    if (activeState(o.service, state) != 0) {
        callFailed("QueryServiceStatus()", EIO, "StartSvc()");
        return RC_QUERY_FAILED;
    }
    if (!isStopped(state)) {
        std::fprintf(stderr, "Service %s can not be started because it is already running\n",
                     o.service.c_str());
        return RC_NOT_STOPPED;
    }
    if (systemctlPath().empty()) {
        callFailed("StartService()", ENOSYS, "StartSvc()");
        return RC_START_FAILED;
    }
    rc = writeStartArguments(o.service);
    if (rc != 0) {
        callFailed("StartService()", rc, "StartSvc()");
        return RC_START_FAILED;
    }
    int started = systemctl({"start", o.service + ".service"});
    unlink(argsPath(o.service).c_str());
    if (started < 0) {
        callFailed("StartService()", ENOSYS, "StartSvc()");
        return RC_START_FAILED;
    }
    if (started != 0) {
        if (showValue(o.service, "LoadState") == "not-found") {
            callFailed("StartService()", SVC_DOES_NOT_EXIST, "StartSvc()");
            return RC_START_FAILED;
        }
        // 217: systemd could not switch to the service's account.
        if (showValue(o.service, "ExecMainStatus") == "217") {
            callFailed("StartService()", SVC_LOGON_FAILED, "StartSvc()");
            return RC_LOGON_FAILED;
        }
    }
    do {
        sleep(1);
        if (activeState(o.service, state) != 0) {
            callFailed("QueryServiceStatus()", EIO, "StartSvc()");
            return RC_QUERY_FAILED;
        }
    } while (state == "activating");
    if (state == "active") {
        std::printf("Service %s successfully started\n", o.service.c_str());
        return RC_OK;
    }
    std::fprintf(stderr, "%s\n", GL(2166, o.service.c_str()));
    return RC_NOT_RUNNING;
}

int QuerySvc(const Options& o) {
    UnitSpec unit;
    int rc = readUnit(o.service, unit);
    if (rc == EINVAL) {
        callFailed("QueryServiceConfig()", rc, "QuerySvc()");
        return RC_QUERY_FAILED;
    }
    if (rc != 0) {
        callFailed("OpenService()", rc, "QuerySvc()");
        return RC_NOT_OPENED;
    }
    // The fixed values of the service kind: own process (16), started on
    // demand (3), normal error control (1).
    std::printf("\nQueryServiceConfig() retrieves following information: \n");
    std::printf("  dwServiceType.....: %d \n", 16);
    std::printf("  dwSartType........: %d \n", 3);
    std::printf("  dwErrorControl....: %d \n", 1);
    std::printf("  lpBinaryPathName..: %s \n", unit.program.c_str());
    std::printf("  dwTagId...........: %d \n", 0);
    std::printf("  lpDependencies....: %s", unit.dependencies.empty() ? "None" : unit.dependencies[0].c_str());
    std::printf("\n");
    std::printf("  lpServiceStartName: %s \n",
                unit.account.empty() ? "LocalSystem" : unit.account.c_str());
    std::printf("  lpDisplayName.....: %s \n", unit.description.c_str());
    return RC_OK;
}

}  // namespace

int main(int argc, char** argv) {
    const char* base = std::strrchr(argv[0], '/');
    program = base ? base + 1 : argv[0];

    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        usage(stdout);
        return 0;
    }
    Options o;
    bool showUsage = false;
    int c;
    while ((c = QRXGetopt(argc, argv, "dhiqra:b:e:n:p:s:t:y:")) != -1) {
        switch (c) {
        case 'd': o.remove = true; break;
        case 'i': o.install = true; break;
        case 'q': o.query = true; break;
        case 'r': o.start = true; break;
        case 'a': o.account = optarg; o.hasAccount = true; break;
        case 'p': o.passwordFile = optarg; o.hasPassword = true; break;
        case 'e': o.exe = optarg; o.hasExe = true; break;
        case 'n': o.display = optarg; o.hasDisplay = true; break;
        case 's': o.service = optarg; o.hasService = true; break;
        case 't': o.path = optarg; o.hasPath = true; break;
        case 'y': o.dependency = optarg; o.hasDependency = true; break;
        default: showUsage = true; break;  // -h, -?, -b and unknown letters
        }
    }
    bool wrong = showUsage || (o.install && (o.remove || o.start)) || (o.remove && o.start) ||
                 !(o.install || o.remove || o.start || o.query) || !o.hasService ||
                 ((o.remove || o.start || o.query) && argc != 4) || (o.hasAccount != o.hasPassword);
    if (wrong) {
        usage();
        return RC_USAGE;
    }
    if (o.hasPassword) {
        int rc = checkPasswordFile(o.passwordFile);
        if (rc != 0) {
            std::fprintf(stderr,
                         "%s: -p names a file that only its owner can read (%s); a password is "
                         "never given on the command line.\n",
                         program, std::strerror(rc));
            usage();
            return RC_USAGE;
        }
    }

    int rc = openManager();
    if (rc != 0) {
        callFailed("OpenSCManager()", rc, "main()");
        return RC_NO_MANAGER;
    }
    if (o.install) return CreateSvc(o);
    if (o.remove) return DeleteSvc(o);
    if (o.start) return StartSvc(o);
    return QuerySvc(o);
}
