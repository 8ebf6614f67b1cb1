// slinkop: the operating program of the RERID Avod. At its start it signs on,
// checks the operator's right, makes sure that the message process runs and
// has accepted INIT, and opens the LT list window; at its end it saves the
// settings. The message process keeps running after slinkop has ended.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "daemnapi/daemnapi.h"
#include "helpbind/helpbind.h"
#include "osfacet/signals.h"
#include "slinkop.h"
#include "ufmclnt/ufmclnt.h"
#include "usetabls/usetabls.h"
#include "osfacet/setidguard.h"

namespace {

// The right to operate the RERID Avod.
constexpr int32_t kOperateRight = 1901;

bool signedOn = false;
bool announced = false;
bool saveAtEnd = false;
UFMUserData* user = nullptr;

// The start steps: false after the failure's box (the program must end).
bool startUp() {
    qrx_XVT_OpenHelpFile();
    if (QRXDOpen() != 0 || QRXDSignon("slinkop") != 0) {
        gk_dm_error(ucaQRXDErrorMessage);
        return false;
    }
    signedOn = true;
    if (open_msg_cats() != 0) {
        gk_dm_error("QRX0001P: Can not open the Message Catalog.");
        return false;
    }
    user = static_cast<UFMUserData*>(std::calloc(1, sizeof(UFMUserData)));
    if (!user) {
        show_msg(MSG_ERROR, 4002);
        return false;
    }
    if (UFMNotifyUser(user) != 0) {
        show_msg(MSG_ERROR, 4307, user->UserId);
        return false;
    }
    announced = true;
    // The user block: the user id from byte 1.
    std::snprintf(slo_user + 1, sizeof slo_user - 1, "%.8s", user->UserId);
    const int32_t right = UFMCheckRight(kOperateRight, user);
    if (right == 1) {
        show_msg(MSG_ERROR, 4024);
        return false;
    }
    if (right != 0) {
        show_msg_code(MSG_ERROR, 4021, right);
        return false;
    }
    if (const long sql = init_use_sql(); sql != 0) {
        char code[16];
        std::snprintf(code, sizeof code, "%ld", sql);
        show_msg(MSG_ERROR, 4001, code);
        return false;
    }
    const int running = gpa_running();
    if (running == 8) {
        show_msg(MSG_ERROR, 8923);
        return false;
    }
    const int startFlag = running == 1 ? 0 : 1;
    create_gpa_pipes();
    if (const int rc = start_slink(startFlag); rc != 0) {
        if (rc == 4) show_msg(MSG_ERROR, 8910);
        else if (rc == 8) show_msg(MSG_ERROR, 8911);
        return false;
    }
    if (const int rc = wait_gpa_answer(startFlag); rc != 0) {
        show_msg(MSG_ERROR, rc == 4 ? 8912 : 4000);
        return false;
    }
    const int defaults = load_refresh_defaults();
    if (defaults != 0) {
        for (int16_t& i : slo_intervals) i = 5;
        if (defaults == 8) show_msg(MSG_ERROR, 4310);
    }
    saveAtEnd = true;
    if (gk_win_create_res(101, gk_task_win(), lt_list_handler, 0) == 0) {
        gk_dm_error("Can't open window");
        return false;
    }
    return true;
}

void endSteps() {
    if (announced && UFMQuit(user) != 0) show_msg(MSG_ERROR, 4018);
    announced = false;
    if (saveAtEnd && save_defaults() != 0) show_msg(MSG_ERROR, 4311);
    saveAtEnd = false;
    std::free(slo_lts);
    slo_lts = nullptr;
    slo_lt_count = 0;
    std::free(user);
    user = nullptr;
    if (signedOn && QRXDSignoff() != 0) gk_dm_error("Unable to deregistrate the process");
    signedOn = false;
    close_msg_cats();
}

// Signal 15 (SIGTERM) ends the program as closing its window does: the end
// steps of the task window's destroy (UFM quit, the defaults) run.
void onSignal15(int) { gk_app_destroy_from_thread(); }

long taskHandler(GkWin, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE:
            QRXOSStartSignals();
            if (localSignals != nullptr) localSignals->signal(QRX_SIG_TERM, onSignal15);
            if (!startUp()) gk_app_destroy();
            break;
        case GK_E_DESTROY: endSteps(); break;
        case GK_E_CLOSE:
            free_gpa_pipes();
            gk_app_destroy();
            break;
        case GK_E_QUIT: gk_app_allow_quit(); break;
        case GK_E_COMMAND: slo_menu_command(gk_task_win(), ev->command); break;
        default: break;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QRXOSStartGuard(argv[0]);  // installed setgid: first, before anything reads the environment
    GkAppConfig config;
    config.menuBarId = 0;
    config.baseName = "slinkop";
    config.appName = config.taskTitle = "RERID Avod Operating";
    config.resources = gk_program_resources;
    config.usage =
        "usage: slinkop\n"
        "The operating program of the RERID Avod: starts the message process slinkgpa\n"
        "through the daemon when it does not run, sends it INIT, and shows the LT list\n"
        "from which LTs and their FIN applications are logged in, selected, quit, logged\n"
        "out and aborted. Needs right 1901. Runs in a process of a ZIBOL instance.\n"
        "Takes no arguments. Without a display it ends with 1; set DISPLAY, or QT_QPA_PLATFORM=offscreen\n"
        "for a run without a screen.\n";
    return gk_app_create(argc, argv, &config, taskHandler, 0);
}
