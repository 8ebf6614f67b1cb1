// The main menu's task window: the start-up checks (catalogues, daemon
// sign-on, no living logon session of the user, the logo), the logon window,
// the commands of the menu bars and the end of the program.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basetool/cmdargs.h"
#include "daemnapi/daemnapi.h"
#include "fnctrace/fnctrace.h"
#include "helpbind/helpbind.h"
#include "menuwndw.h"
#include "osfacet/msgcat.h"
#include "osfacet/osutil.h"
#include "osfacet/signals.h"
#include "osfacet/setidguard.h"

MenuState menu;

namespace {

// Signal 15 must not end the menu: its handler only leaves a trace entry.
void onSignal15(int) { QRXFuncTrace trace("", "onSignal15", __FILE__, __LINE__); }

void bindTaskHelp(GkWin win) {
    const long topics[][2] = {{POPUP_SETUP, 101},      {POPUP_SELECTED, 101},     {CMD_LOG_LEVEL, 8010},
                              {CMD_PRINTER, 8011},     {CMD_TITLES, 8012},        {CMD_HELP_CONTENTS, 32006},
                              {CMD_HELP_SEARCH, 32001}, {CMD_HELP_ON_HELP, 32000}, {CMD_HELP_ABOUT, 32007}};
    for (const auto& t : topics) gk_help_set_menu_assoc(win, t[0], t[1]);
}

// A daemon failure at the start: the daemon interface's text, trace 4312, end.
void daemonFailure(const char* module) {
    gk_dm_error(ucaQRXDErrorMessage);
    char reason[16];
    snprintf(reason, sizeof reason, "%d", static_cast<int>(qrxdapi_reason));
    if (MenuTraceMessage(4312, 1, module, "E_CREATE", 12, static_cast<int>(qrxdapi_reason), reason)) MenuFail();
}

// The logo: "qrxlogo.bmp", or the file named by ZBLLOGO ("NO" in any case: none),
// in the program directory the daemon reports.
void loadLogo() {
    QRXFuncTrace trace("", "loadLogo", __FILE__, __LINE__);
    std::string file = "qrxlogo.bmp";
    if (const char* v = getenv("ZBLLOGO")) {
        std::string big = v;
        for (char& c : big) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (big == "NO") return;
        file = v;
    }
    const char* dir = QRXDQueryText(QRXD_QU_BIN_DIRECTORY);
    std::string path = dir != nullptr ? dir : "";
    if (!path.empty() && path.back() != '/') path += '/';
    path += file;
    if (access(path.c_str(), R_OK) != 0) return;
    menu.logo = gk_bitmap_load(path.c_str());
    if (menu.logo != 0 && !gk_bitmap_size(menu.logo, &menu.logoWidth, &menu.logoHeight)) {
        gk_bitmap_free(menu.logo);
        menu.logo = 0;
    }
}

// The logon window, widened and heightened for the logo.
void openLogonWindow(GkWin task) {
    GkCtlDef* def = gk_res_win_def(WIN_LOGON);
    GkWin win = 0;
    if (def != nullptr) {
        if (menu.logo != 0) {
            def[0].rect.right += (menu.logoWidth + 12) / 2;
            def[0].rect.bottom += (std::max(menu.logoHeight, 220) - 220) / 2;
        }
        win = gk_win_create_def(def, task, MenuLogonWindow, 0);
        gk_mem_free(def);
    }
    if (win == 0 && !gk_app_ending()) {
        gk_dm_error("Can't open ZIBOL Logon window");
        MenuFail();
    }
}

void startUp(GkWin task) {
    QRXFuncTrace trace("", "startUp", __FILE__, __LINE__);
    bindTaskHelp(task);
    qrx_XVT_OpenHelpFile();
    if (!MenuInstallChildEnded() || localSignals->signal(QRX_SIG_TERM, onSignal15) != 0) {
        gk_dm_error("Unable to install the signal handlers");
        MenuFail();
        return;
    }
    if (!MenuOpenCatalogs()) {
        gk_dm_error("QRX0001P: Can not open the Message Catalog.");
        MenuFail();
        return;
    }
    if (QRXDOpen() != 0) {
        daemonFailure("qrxnj0me");
        return;
    }
    if (QRXDSignon("menuwndw") != 0) {
        daemonFailure("qrxnj0pg");
        return;
    }
    menu.signedOn = true;
    if (const char* logDir = QRXDQueryText(QRXD_QU_LOG_DIRECTORY); logDir != nullptr && logDir[0] != '\0')
        OSPutenv("QRX_LOG_DIR", logDir);
    menu.session = static_cast<UFMUserData*>(calloc(1, sizeof(UFMUserData)));
    if (menu.session == nullptr) {
        MenuShowMessage(MSG_ERROR, 4002, "");
        MenuFail();
        return;
    }
    long pid = 0;
    OsGetPid(&pid);
    menu.session->pid = static_cast<int32_t>(pid);
    int32_t rc = UFMVerifyUser(menu.session);
    if (rc != UFM_RC_NOT_LOGGED_ON && rc != UFM_RC_SESSION_ENDED) {
        char text[QRX_MSG_BUFFER_SIZE];
        MenuMessageText(MenuMappedMessage(rc), menu.session->UserId, text, sizeof text);
        MenuShowMessage(MSG_ERROR, MenuMappedMessage(rc), menu.session->UserId);
        MenuDiagRecord("qrxcj0me", text);
        MenuFail();
        return;
    }
    loadLogo();
    openLogonWindow(task);
}

void endOfProgram() {
    QRXFuncTrace trace("", "endOfProgram", __FILE__, __LINE__);
    gk_help_close_file(gk_get_attr(GK_ATTR_HELP_HANDLE));
    if (localSignals != nullptr)
        for (long number : {30L, 20L}) localSignals->signal(number, QRX_SIG_IGN);
    free(menu.session);
    menu.session = nullptr;
    MenuFreeEntries();
    if (menu.logo != 0) gk_bitmap_free(menu.logo);
    menu.logo = 0;
    MenuCloseCatalogs();
    if (menu.signedOn && QRXDSignoff() != 0) gk_dm_error("Unable to deregistrate process");
    menu.signedOn = false;
    std::memset(menu.password, 0, sizeof menu.password);
    std::memset(menu.systemPassword, 0, sizeof menu.systemPassword);
}

long taskWindow(GkWin task, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE: startUp(task); break;
        case GK_E_COMMAND:
            switch (ev->command) {
                case CMD_START:
                    if (menu.main != 0) {
                        GkEvent start;
                        start.type = GK_E_USER;
                        start.userId = USER_START_REQUEST;
                        gk_dispatch_event(menu.main, &start);
                    }
                    break;
                case CMD_LOG_LEVEL: MenuLogLevelDialog(); break;
                case CMD_PRINTER: MenuPrinterDialog(); break;
                case CMD_TITLES: MenuTitlesDialog(); break;
                case CMD_MESSAGES:
                    qrx_KVFX_ShowFullDescription("QRX0001E", menu.main != 0 ? menu.main : task);
                    break;
                default: break;
            }
            break;
        case GK_E_USER:
            if (ev->userId == USER_OPEN_MAIN) MenuOpenMain();
            break;
        case GK_E_TIMER:
            if (ev->timerId == menu.waitTimer) MenuWaitTick();
            break;
        case GK_E_QUIT: gk_app_allow_quit(); break;
        case GK_E_DESTROY: endOfProgram(); break;
        default: break;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QRXOSStartGuard(argv[0]);  // installed setgid: first, before anything reads the environment
    GkAppConfig config;
    config.menuBarId = MENU_TASK;
    config.baseName = "menuwndw";
    config.appName = "ZIBOL";
    config.taskTitle = "ZIBOL";
    config.resources = gk_program_resources;
    config.usage =
        "Usage: menuwndw [/PROGRAMPARM=(<program>,<extra arguments>)]\n"
        "The main menu of the instance: logs the user on and starts the programs of its menu\n"
        "bars; the parameter adds the extra arguments to the command line of that program.\n"
        "Without a display it ends with 1; set DISPLAY, or QT_QPA_PLATFORM=offscreen for a run\n"
        "without a screen. A command line without the parameter ends it with 2. Signal 15\n"
        "(SIGTERM) does not end the menu: closing its main window logs off and ends it.\n";
    config.ownArguments = true;
    if (argc > 1 && !CmdWantsHelp(argc, argv)) {
        // The parameter may be split into several words; one of them starts it.
        bool parameter = false;
        for (int i = 1; i < argc; ++i)
            for (const char* marker : {"/PROGRAMPARM=(", "-PROGRAMPARM=("})
                parameter = parameter || strcasestr(argv[i], marker) != nullptr;
        if (!parameter) return CmdUsageError("menuwndw", config.usage, "unknown option or argument \"%s\"", argv[1]);
    }
    int rc = gk_app_create(argc, argv, &config, taskWindow, 0);
    return rc != 0 ? rc : menu.exitCode;
}
