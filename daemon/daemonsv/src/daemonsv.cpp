// daemonsv: runs the daemon of one instance as a systemd service (Type=notify,
// in the foreground), or with "/cmd" as a console program. It reads the
// instance configuration, opens the daemon log, runs the daemon main loop and,
// when the instance's control file exists, starts the system once the daemon
// answers; SIGTERM stops the system by force and ends the daemon.
//
// The daemon loop runs in the main thread and the rest of the service in a
// second one: the loop ends the process with exit() when its queues cannot be
// made, and exit() is sound only from the main thread.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cpconvr/qrxgetopt.h"
#include "daemnapi/logfile.h"
#include "daemonsv.h"
#include "kobj/kobj.h"
#include "loglibry/loglibry.h"
#include "osfacet/signals.h"

namespace qrxdsv {

namespace {

constexpr size_t kCfgPathMax = 254;  // characters of the configuration path
constexpr size_t kLogNameMax = 253;  // characters of the default daemon log name
constexpr const char* kMainLabel = "QRXDServiceMain()";

// A path that does not start at the root is taken from the current directory.
std::string absolutePath(const char* path) {
    if (path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

// One start-pending report with the next checkpoint; false when it failed
// (the service has then been terminated).
bool report(unsigned long waitHint) {
    int rc = SendStatusToSCM(SERVICE_START_PENDING, 0, 0, svc.checkpoint++, waitHint);
    if (rc == 0) return true;
    terminate(rc, false);
    return false;
}

// The start of the system when the control file exists; false when the
// service has been terminated.
bool startSystem() {
    const std::string ctl = svc.qrxPath + "/instances/" + svc.instanceName + ".ctl";
    FILE* f = std::fopen(ctl.c_str(), "re");
    if (!f) {
        const int error = errno;
        // The system is not started, so the service must not report that it was.
        svc.fStartZibol = 0;
        if (error == ENOENT) {
            SvcTrace(kMainLabel, "%s does not exist: only the daemon runs.", ctl.c_str());
        } else {
            std::string call = "fopen(" + ctl + ")";
            ErrorHandler(call.c_str(), error, kMainLabel);
        }
        return true;
    }
    std::fclose(f);
    QrxdDaemonEvent done;
    std::thread starter;
    try {
        starter = std::thread([&done] {
            StartZibol();
            done.set();
        });
    } catch (const std::system_error& e) {
        ErrorHandler("CreateThread() for StartZibol()", e.code().value(), kMainLabel);
        terminate(e.code().value(), false);
        return false;
    }
    while (!done.wait(0)) {
        if (!report(6000)) {
            starter.join();
            return false;
        }
        done.wait(5000);
    }
    starter.join();
    if (svc.lRc != 0) {
        terminate(svc.lRc, true);
        return false;
    }
    return true;
}

// The rest of the start once the daemon loop runs, then the wait for its end.
void QRXDServiceRun() {
    if (!svc.hEvtDaemonRunning->wait(10000)) {
        ErrorHandler("WaitForSingleObject(hEvtDaemonRunning, ...)", ETIMEDOUT, kMainLabel);
        terminate(0, false);
        return;
    }
    if (!report(5000)) return;
    if (svc.fStartZibol && !startSystem()) return;
    if (!report(1500)) return;
    if (!svc.fCmdLine) {
        if (svc.fStartZibol) InfoEvent(MSG_SYSTEM_STARTED);
        int rc = SendStatusToSCM(SERVICE_RUNNING, 0, 0, 0, 0);
        if (rc != 0) {
            terminate(rc, false);
            return;
        }
    }
    svc.hEvtDaemonStopped->wait(-1);
    SvcTrace(kMainLabel, "The daemon has ended.");
    if (svc.fStoppedByApplet) svc.hEvtTerminate->wait(-1);
    terminate(0, false);
}

// Opens the daemon log for appending; 0 or the error number.
int openDaemonLog(const std::string& path, bool createDirs) {
    if (path.size() >= sizeof qrxcilog_szLogFile) return ENAMETOOLONG;
    std::memcpy(qrxcilog_szLogFile, path.c_str(), path.size() + 1);
    int error = 0;
    FILE* f = qrxdOpenFile(qrxcilog_szLogFile, "a", createDirs ? 1 : 0, svc.config.szUserGroup, &error);
    if (!f) {
        qrxcilog_szLogFile[0] = '\0';
        return error ? error : EIO;
    }
    hLogFile = f;
    return 0;
}

constexpr long kUsageExit = 255;

void usage(FILE* out = stderr) {
    std::fputs("Usage: daemonsv <service> [-c <cfg file>] [-l <log file>] [-n] [-s <trace file>] [-v]\n"
               "       daemonsv /cmd [-c <cfg file>] [-l <log file>] [-n] [-s <trace file>] [-v]\n"
               "Runs the daemon of an instance as the service <service> (the service manager\n"
               "starts it so), or with \"/cmd\" as a console program.\n"
               "Options: \n"
               "  -c  Specify the configuration file (default: the instance's file\n"
               "      $QRX_PATH/instances/<instance>.cfg).\n"
               "  -l  Specify the logging file of the daemon.\n"
               "  -n  Do not start the system when the daemon is up.\n"
               "  -s  Write the service's trace into <trace file>.\n"
               "  -v  End at once with 0.\n",
               out);
}

}  // namespace

// The start sequence; the process's exit status.
long QRXDServiceMain(int argc, char** argv) {
    qrxcilog_szLogFile[0] = '\0';
    hLogFile = nullptr;
    usForceInternalShutdown = 0;

    bool cfgGiven = false;
    std::string logOption;
    int option;
    while ((option = QRXGetopt(argc, argv, "c:l:ns:v")) != -1) {
        switch (option) {
            case 'c': {
                cfgGiven = true;
                // A path too long stays empty: the configuration cannot be read.
                std::string p = absolutePath(optarg);
                if (p.size() < sizeof svc.szCfgFile) std::memcpy(svc.szCfgFile, p.c_str(), p.size() + 1);
                break;
            }
            case 'l': logOption = absolutePath(optarg); break;
            case 'n': svc.fStartZibol = 0; break;
            case 's':
                svc.fTrace = true;
                svc.szSvcTraceFile = absolutePath(optarg);
                break;
            case 'v': return 0;
            default:
                // An option it does not know: nothing is started.
                usage();
                return kUsageExit;
        }
    }
    // The operands left: "/cmd" in console mode, none behind the service name.
    if (argc - optind > (svc.fCmdLine ? 1 : 0)) {
        std::fprintf(stderr, "daemonsv: unexpected argument \"%s\"\n", argv[argc - 1]);
        usage();
        return kUsageExit;
    }
    svc.serviceName = argv[0] ? argv[0] : "";
    SvcTrace(kMainLabel, "Service %s starts (pid %d, %s mode).", svc.serviceName.c_str(), static_cast<int>(getpid()),
             svc.fCmdLine ? "command line" : "service");

    if (!svc.fCmdLine) {
        int rc = QRXDInstallCtrlHandler();
        if (rc != 0) {
            ErrorHandler("RegisterServiceCtrlHandler()", rc, kMainLabel);
            terminate(rc, false);
            return svc.exitCode;
        }
    }
    if (!report(1000)) return svc.exitCode;

    GetServiceInfo(svc.serviceName);
    if (!report(1000)) return svc.exitCode;

    if (!logOption.empty()) {
        int error = openDaemonLog(logOption, false);
        if (error != 0) {
            ErrorEvent(MSG_LOG_NOT_OPENED, logOption.c_str(), error);
            terminate(error, false);
            return svc.exitCode;
        }
    }

    // A folder that another account made first would let it rename or replace
    // the instance's objects: the instance does not start in it.
    if (std::string why = kobj::prepareObjectDir(); !why.empty()) {
        std::fprintf(stderr, "daemonsv: the object folder %s is not used: %s\n", kobj::objectDir().c_str(),
                     why.c_str());
        terminate(EPERM, false);
        return svc.exitCode;
    }
    // The same for the log folders: nothing of the instance is logged there.
    if (std::string folder, why = QRXLogFolderProblem(&folder); !why.empty()) {
        std::fprintf(stderr, "daemonsv: the log folder %s is not used: %s\n", folder.c_str(), why.c_str());
        terminate(EPERM, false);
        return svc.exitCode;
    }

    svc.hEvtTerminate = new (std::nothrow) QrxdDaemonEvent;
    svc.hEvtDaemonStopped = new (std::nothrow) QrxdDaemonEvent;
    svc.hEvtDaemonRunning = new (std::nothrow) QrxdDaemonEvent;
    const char* missing = !svc.hEvtTerminate       ? "CreateEvent (hEvtTerminate)"
                          : !svc.hEvtDaemonStopped ? "CreateEvent (hEvtDaemonStopped)"
                          : !svc.hEvtDaemonRunning ? "CreateEvent (hEvtDaemonRunning)"
                                                   : nullptr;
    if (missing) {
        ErrorHandler(missing, ENOMEM, kMainLabel);
        terminate(ENOMEM, false);
        return svc.exitCode;
    }
    if (!report(5000)) return svc.exitCode;

    // The service name is "QRX_" and the instance name.
    svc.instanceName = svc.serviceName.size() > 4 ? svc.serviceName.substr(4) : "";
    const char* qrxPath = std::getenv("QRX_PATH");
    if (!qrxPath || !*qrxPath) {
        ErrorEvent(MSG_ENV_NOT_SET, "QRX_PATH");
        terminate(QRXD_SVC_NO_QRX_PATH, true);
        return svc.exitCode;
    }
    svc.qrxPath = qrxPath;

    if (!cfgGiven) {
        std::string p = svc.qrxPath + "/instances/" + svc.instanceName + ".cfg";
        if (p.size() <= kCfgPathMax)
            std::memcpy(svc.szCfgFile, p.c_str(), p.size() + 1);
        else
            SvcTrace(kMainLabel, "szCfgFile %s%s%s.cfg exceeds maximum length of %d characters", svc.qrxPath.c_str(),
                     "/instances/", svc.instanceName.c_str(), 255);
    }
    if (!report(9000)) return svc.exitCode;

    SvcTrace(kMainLabel, "Configuration file: %s", svc.szCfgFile);
    int cfgRc = CheckCfgFile(svc.szCfgFile, &svc.config);
    if (cfgRc != QRXD_CFG_OK) {
        ErrorEvent(MSG_CFG_UNREADABLE, "ReadCfgFile()", cfgRc);
        terminate(QRXD_SVC_CFG_UNREADABLE, true);
        return svc.exitCode;
    }
    if (svc.szRdxSvcName.empty()) svc.szRdxSvcName = svc.config.szDbInstance;
    if (!report(5000)) return svc.exitCode;

    if (logOption.empty()) {
        std::string log = std::string(svc.config.szLogDir) + "/Logs/Daemon/daemoncn.log";
        if (log.size() > kLogNameMax) {
            terminate(QRXD_SVC_LOG_NAME_TOO_LONG, true);
            return svc.exitCode;
        }
        int error = openDaemonLog(log, true);
        if (error != 0) {
            ErrorEvent(MSG_LOG_NOT_OPENED, log.c_str(), error);
            terminate(error, false);
            return svc.exitCode;
        }
    }
    SvcTrace(kMainLabel, "Daemon log: %s", qrxcilog_szLogFile);
    if (!report(5000)) return svc.exitCode;

    svc.pParms = new (std::nothrow) QRXDDaemonMainParms;
    if (!svc.pParms) {
        ErrorEvent(MSG_NO_MEMORY);
        terminate(ENOMEM, false);
        return svc.exitCode;
    }
    svc.pParms->pConfig = &svc.config;
    svc.pParms->hEvtDaemonRunning = svc.hEvtDaemonRunning;
    svc.pParms->hEvtDaemonStopped = svc.hEvtDaemonStopped;
    if (!report(15000)) return svc.exitCode;

    svc.daemonStarted = true;
    std::thread service;
    try {
        service = std::thread(QRXDServiceRun);
    } catch (const std::system_error& e) {
        svc.daemonStarted = false;
        ErrorHandler("CreateThread() for QRXDaemonMain()", e.code().value(), kMainLabel);
        terminate(e.code().value(), false);
        return svc.exitCode;
    }
    QRXDDaemonMain(svc.pParms);

    service.join();
    if (!svc.fCmdLine) QRXDEndCtrlHandler();
    FreeCfgData(&svc.config);
    delete svc.pParms;
    svc.pParms = nullptr;
    return svc.exitCode;
}

}  // namespace qrxdsv

int main(int argc, char** argv) {
    using namespace qrxdsv;
    long rc;
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        usage(stdout);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "/cmd") == 0) {
        svc.fCmdLine = true;
        std::printf("\nZIBOL Daemon Service is running in command line mode.\n");
        std::fflush(stdout);
        // As any console program: a termination request ends it at once.
        QRXOSSignal::claimTermSignal();
        // No event source in this mode, so no events are written.
        rc = QRXDServiceMain(argc, argv);
    } else {
        // The service manager passes the service name first: an option there
        // is a mistake of whoever started it, and nothing is started.
        if (argc > 1 && argv[1][0] == '-') {
            std::fprintf(stderr, "daemonsv: unknown option or argument \"%s\"\n", argv[1]);
            usage();
            return static_cast<int>(kUsageExit);
        }
        if (svc.events.elfInit("ZIBOL") != 0) return 1;
        // The unit passes the service name first and the start parameters behind
        // it, as the service manager hands them to a service's main function.
        static char none[] = "";
        std::vector<char*> args;
        args.push_back(argc > 1 ? argv[1] : none);
        for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        rc = QRXDServiceMain(static_cast<int>(args.size() - 1), args.data());
    }
    if (rc < 0 || rc > 255) std::fprintf(stderr, "daemonsv: exit code %ld\n", rc);
    return static_cast<int>(rc & 0xff);
}
