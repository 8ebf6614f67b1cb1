// custgui: the customizer. Its start decides the mode, signs on, checks the
// user's rights, loads the program's own copy of the control tables and
// connects to the control database; the save writes everything in one unit of
// work; the exit rolls back what is not saved and undoes the start's stages.
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "alarmdb/alarmdb.h"
#include "basetool/cmdargs.h"
#include "basetool/settingms.h"
#include "ctltabls/ctltabls.h"
#include "custgui.h"
#include "daemnapi/daemnapi.h"
#include "fnctrace/fnctrace.h"
#include "helpbind/helpbind.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"
#include "osfacet/msgcat.h"
#include "osfacet/setidguard.h"
#include "osfacet/signals.h"
#include "rdx/sqlcode.h"
#include "sqlconct/sqlconct.h"

namespace {

constexpr char kComponent[] = "CUSTM";
constexpr char kModule[] = "custgui";
constexpr char kFullName[] = "qrxczcus";
constexpr char kDisplayName[] = "qrxczdsp";
constexpr int kMainWindow = 101;
// The user event by which the signal handler asks the GUI thread to end.
constexpr long kEventSignalEnd = 7101;
// A test setting: the save waits at the named step (after BTSaveSMI,
// FnWriteADTQEDT or SqlCommitWork) for SIGUSR1, so that a test can end the
// program there.
constexpr char kSavePauseSetting[] = "CUSTGUI_SAVE_PAUSE";

int16_t stageReached = 0;
char* catalogueHandle = nullptr;
const char* savePausePoint = nullptr;
int resumePipe[2] = {-1, -1};

void onResume(int) {
    const char byte = 1;
    (void)!write(resumePipe[1], &byte, 1);
}

std::string number(long value) { return std::to_string(value); }

// The pause of the test setting after the step named.
void pauseAfter(const char* step) {
    if (savePausePoint == nullptr || std::strcmp(savePausePoint, step) != 0) return;
    CustTrace(1, "FnSave", "Save paused after %s", step);
    gk_transcript((std::string("custgui: save paused after ") + step).c_str());
    char byte = 0;
    while (read(resumePipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    CustTrace(1, "FnSave", "Save goes on");
}

long taskHandler(GkWin task, GkEvent* ev) {
    switch (ev->type) {
    case GK_E_CREATE: {
        if (qrx_XVT_OpenHelpFile() == 0) CustTrace(1, "TaskHandler", "qrx_XVT_OpenHelpFile() failed");
        if (FnStart(&stageReached) != 1) {
            gk_app_destroy();
            break;
        }
        if (gk_win_create_res(kMainWindow, task, FnMainWindow, 0) == 0 && !gk_app_ending()) {
            FnShowError(4015, 0);
            gk_app_destroy();
        }
        break;
    }
    case GK_E_DESTROY:
        gk_help_close_file(gk_get_attr(GK_ATTR_HELP_HANDLE));
        FnDestroyAppl(stageReached);
        break;
    case GK_E_CLOSE: gk_app_destroy(); break;
    case GK_E_QUIT:
        if (ev->query)
            gk_app_allow_quit();
        else
            gk_app_destroy();
        break;
    case GK_E_USER:
        if (ev->userId == kEventSignalEnd) {
            FnRollback();
            gk_app_destroy();
        }
        break;
    default: break;
    }
    return 0;
}

}  // namespace

int FnInitAppl() {
    QRXFuncTrace trace(kComponent, "FnInitAppl", __FILE__, __LINE__);
    if (QRXDOpen() != 0) {
        std::printf("\n\n%s\n", ucaQRXDErrorMessage);
        std::fflush(stdout);
        CustTrace(1, "FnInitAppl", "QRXDOpen() failed, reason %ld: %s", static_cast<long>(qrxdapi_reason),
                  ucaQRXDErrorMessage);
        QRXDiagLog(kModule, "FnInitAppl", ucaQRXDErrorMessage, kComponent, '.', 'E');
        return 8;
    }
    const char* mode = QRXDQueryText(QRXD_QU_MODE);
    const bool full = mode != nullptr && std::strcmp(mode, "ZIBOL_CONF") == 0;
    std::snprintf(CustSignOnName, sizeof CustSignOnName, "%s", full ? kFullName : kDisplayName);
    return 0;
}

int FnStart(int16_t* stage) {
    QRXFuncTrace trace(kComponent, "FnStart", __FILE__, __LINE__);
    CustTrace(4, "FnStart", "Start of %s", "FnStart");
    *stage = 0;
    gk_set_busy();
    if (localSignals != nullptr) localSignals->signal(11, FnSignalHandler);
    QRXOpenMessageCat("msgcatmain", &catalogueHandle);

    if (QRXDSignon(CustSignOnName) != 0) {
        CustTrace(1, "FnStart", "QRXDSignon(%s) failed, reason %ld", CustSignOnName, static_cast<long>(qrxdapi_reason));
        qrx_SetMessageBuffer(ucaQRXDErrorMessage);
        gk_dm_error(ucaQRXDErrorMessage);
        return 0;
    }
    *stage = 1;

    CustUser = static_cast<UFMUserData*>(std::calloc(1, sizeof(UFMUserData)));
    if (CustUser == nullptr) {
        FnShowError(4002, 0);
        return 0;
    }
    if (UFMNotifyUser(CustUser) != 0) {
        const char* text = pLoggingBuf != nullptr && pLoggingBuf[0] != '\0' ? pLoggingBuf : "UFMNotifyUser failed";
        CustTrace(1, "FnStart", "UFMNotifyUser() failed: %s", text);
        qrx_SetMessageBuffer(text);
        gk_dm_error(text);
        return 0;
    }
    *stage = 2;

    bool held = false;
    for (int32_t right : {201, 202, 203}) {
        const int32_t answer = UFMCheckRight(right, CustUser);
        if (answer == 0) {
            held = true;
            break;
        }
        if (answer == 1) continue;
        if (answer == -207) {
            FnShowError(6600, 0);
            return 0;
        }
        FnShowError(4000, 0);
        FnDiagMessage(kModule, "FnStart", 4320, 2, "UFMCheckRight", number(answer).c_str());
        return 0;
    }
    if (!held) {
        FnShowError(4024, 0);
        CustTrace(1, "FnStart", "User %s is not authorized to start the customizer", CustUser->UserId);
        return 0;
    }

    RCODES rc{};
    if (BTSetTableAiasName("BASETABLE_SECOND") != 0) {
        FnShowError(6607, 0);
        return 0;
    }
    if (BTLoadSMI(&rc) != 0) {
        CustTrace(1, "FnStart", "BTLoadSMI() failed: code %d, detail %d", rc.code, rc.detail1);
        FnShowError(rc.detail1 == -1390 ? 4031 : 6607, 0);
        return 0;
    }
    *stage = 3;

    if (int32_t answer = QMGTQueryMessageInQueue(&CustQueueInfo); answer != 0) {
        CustTrace(1, "FnStart", "QMGTQueryMessageInQueue() returned %d", answer);
        FnShowError(4015, 0);
        return 0;
    }

    if (long answer = SqlConnectToDBs("QRXCNTRL", nullptr); answer != 0) {
        FnShowError(4001, 1, number(answer).c_str());
        return 0;
    }
    *stage = 4;
    // Log records of a save whose program ended after its commit.
    if (std::strcmp(CustSignOnName, kFullName) == 0 && !FnHandOverPendingLog(true))
        CustTrace(1, "FnStart", "The log records of an earlier save could not be handed to the log server");

    void* table = nullptr;
    if (BTGetTablePtr(TID_ROUTE, &table, &rc) != 0) {
        FnShowError(6612, 0);
        return 0;
    }
    CustRouteTable = static_cast<RTR_ROUTE_STRU*>(table);
    RTR_SetTable(CustRouteTable);
    CustTrace(4, "FnStart", "Customizer successfully started by user %s", CustUser->UserId);
    return 1;
}

// Empties a change list and reads it again; false when the read failed.
static bool reloadList(GkSList** list, bool alarms) {
    if (*list != nullptr) {
        alarms ? FnFreeSlistADT(*list) : FnFreeSlistQEDT(*list);
        xvt_slist_destroy(*list);
    }
    *list = xvt_slist_create();
    const int32_t answer = alarms ? SqlReadADT(*list) : SqlReadQEDT(*list);
    return answer == 0 || answer == RDX_SQL_NOT_FOUND;
}

int FnSave(GkWin win, InitDlg* init) {
    QRXFuncTrace trace(kComponent, "FnSave", __FILE__, __LINE__);
    CustTrace(4, "FnSave", "Start of %s", "FnSave");
    gk_set_busy();
    // The tables, the alarm changes and the save's customization log records
    // are one unit of work on the control database: a save that ends early
    // leaves the old customization, one that commits leaves the new one with
    // its log records, which then go on to the log server. The work of user and
    // function management is committed after it: a failed save leaves it
    // pending, and the exit's rollback drops it.
    RCODES rc{};
    if (BTSaveSMI(&rc) != 0) {
        CustTrace(1, "FnSave", "BTSaveSMI() failed: code %d, detail %d", rc.code, rc.detail1);
        FnShowError(6609, 0);
        SqlRollbackWork();
        return 0;
    }
    pauseAfter("BTSaveSMI");
    if (FnWriteADTQEDT(win, init) != 1) {
        SqlRollbackWork();
        return 0;
    }
    pauseAfter("FnWriteADTQEDT");
    if (!FnStorePendingLog()) {
        FnShowError(6656, 0);
        SqlRollbackWork();
        return 0;
    }
    if (long answer = SqlCommitWork(); answer != 0) {
        FnShowError(6790, 1, static_cast<int>(answer));
        SqlRollbackWork();
        return 0;
    }
    pauseAfter("SqlCommitWork");
    if (!FnHandOverPendingLog(false)) FnShowError(6656, 0);
    if (UFMCommit(CustUser) != 0) FnShowError(6657, 0);
    CustState = CUST_SAVED;
    if (!reloadList(&init->slistADT, true)) FnShowError(6754, 0);
    if (!reloadList(&init->slistQEDT, false)) FnShowError(6754, 0);
    CustTrace(4, "FnSave", "End of %s", "FnSave");
    return 1;
}

void FnDestroyAppl(int16_t stage) {
    QRXFuncTrace trace(kComponent, "FnDestroyAppl", __FILE__, __LINE__);
    if (stage >= 4) {
        if (long answer = SqlDisconnectFromDBs("QRXCNTRL", nullptr); answer != 0) {
            FnShowError(6793, 0);
            FnDiagMessage(kModule, "FnDestroyAppl", 4081, 1, static_cast<int>(answer));
        }
        CustTrace(4, "FnDestroyAppl", "Disconnected from the control database");
    }
    if (stage >= 3) {
        if (BTFreeSMI() != 0 && CustFullMode()) {
            FnShowError(6793, 0);
            FnDiagMessage(kModule, "FnDestroyAppl", 6605, 0);
        }
        CustTrace(4, "FnDestroyAppl", "Second table area freed");
    }
    if (stage >= 2) {
        if (UFMQuit(CustUser) != 0) {
            FnShowError(6793, 0);
            FnDiagMessage(kModule, "FnDestroyAppl", 4018, 0);
        }
        CustTrace(4, "FnDestroyAppl", "UFMQuit done");
    }
    if (stage >= 1) {
        if (unsigned short answer = QRXDSignoff(); answer != 0) {
            FnShowError(6793, 0);
            FnDiagMessage(kModule, "FnDestroyAppl", 4312, 1, number(answer).c_str());
        }
        CustTrace(4, "FnDestroyAppl", "Signed off from the daemon");
    }
    QMGTFreeQueueInfoList(CustQueueInfo);
    CustQueueInfo = nullptr;
    std::free(CustUser);
    CustUser = nullptr;
    QRXCloseMessageCat(&catalogueHandle);
}

void FnSignalHandler(int number) {
    // On the layer's signal thread: the rollback and the end run on the GUI
    // thread, which owns the database connection.
    CustTrace(1, "FnSignalHandler", "Function %s: signal %d caught", "FnSignalHandler", number);
    GkEvent ev;
    ev.type = GK_E_USER;
    ev.userId = kEventSignalEnd;
    gk_post_event_from_thread(gk_task_win(), &ev);
}

int main(int argc, char** argv) {
    QRXOSStartGuard(argv[0]);  // installed setgid: first, before anything reads the environment
    GkAppConfig config;
    config.menuBarId = 0;
    config.baseName = kModule;
    config.appName = config.taskTitle = "Customizer";
    config.resources = gk_program_resources;
    config.usage =
        "usage: custgui\n"
        "The customizer: shows the customization (routing, component data and system\n"
        "configuration) and, while the system runs in customization mode, changes it on\n"
        "a copy of the control tables and saves it in one unit of work. Needs one of the\n"
        "rights 201, 202 and 203. Runs in a process of a ZIBOL instance and takes no\n"
        "arguments. Without a display it ends with 1; set DISPLAY, or QT_QPA_PLATFORM=offscreen.\n";
    // The command line is answered before the daemon is asked for the mode.
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(config.usage);
        return 0;
    }
    if (CmdRefusesArguments(kModule, argc, argv, config.usage)) return CMD_EXIT_USAGE;
    savePausePoint = TestSetting(kSavePauseSetting);
    if (savePausePoint != nullptr) {
        // Whichever thread takes SIGUSR1, its handler wakes the save's wait.
        if (pipe(resumePipe) != 0) return 8;
        struct sigaction action {};
        action.sa_handler = onResume;
        sigaction(SIGUSR1, &action, nullptr);
    }
    // Without a display the kit ends at once: the daemon is not asked first.
    if (!gk_app_display_named()) return gk_app_create(argc, argv, &config, taskHandler, 0);
    if (FnInitAppl() != 0) return 8;
    return gk_app_create(argc, argv, &config, taskHandler, 0);
}
