// The start and end of every ZOV operator program. The start runs in the task
// window's create event; a step that fails shows its message and ends the kit
// application, whose destroy event then undoes only what was done (the flags
// guard the daemon and UFM steps).
#include "guicommon/zovframe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "daemnapi/daemnapi.h"
#include "fnctrace/fnctrace.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "profilib/defaults.h"
#include "ufmclnt/ufmlog.h"
#include "usetabls/usetabls.h"

namespace {

constexpr long kHelpItem = 32450;
constexpr long kAttr719 = 719;
constexpr long kAttr10008 = 10008;

const ZovProgram* program = nullptr;
long helpHandle = 0;
bool signedOn = false;
bool notified = false;
bool connected = false;
UFMUserData* user = nullptr;
char userId[9] = {};
std::vector<int32_t> heldRights;

void error(int number, void* insert = nullptr) { program->messages.error(number, insert); }

// The database connection: false after message 4001 (and the program's trace).
bool connect() {
    const long sql = init_use_sql();
    if (sql == 0) {
        connected = true;
        return true;
    }
    char code[24];
    std::snprintf(code, sizeof code, "%ld", sql);
    if (program->messages.sqlTrace != nullptr) {
        char insert[64];
        std::snprintf(insert, sizeof insert, "%ld from function init_use_sql", sql);
        program->messages.sqlTrace(sql, insert);
    }
    error(4001, code);
    return false;
}

// The rights of the program: false after message 4021 or 4024.
bool checkRights() {
    bool anyAlternative = false, missing = false;
    for (int i = 0; i < program->rightCount; ++i) {
        const ZovRight& r = program->rights[i];
        const int32_t answer = UFMCheckRight(r.number, user);
        if (answer != 0 && answer != 1) {
            error(4021, reinterpret_cast<void*>(static_cast<intptr_t>(answer)));
            return false;
        }
        if (answer == 0) heldRights.push_back(r.number);
        if (r.optional) continue;
        if (answer == 0) anyAlternative = true;
        else if (!program->alternatives) missing = true;
    }
    if (missing || (program->alternatives && !anyAlternative)) {
        error(4024);
        return false;
    }
    return true;
}

// The start steps: false when the start ends.
bool startUp(GkWin task) {
    if (gk_get_attr(kAttr10008) == 0) gk_menu_set_enabled(task, kHelpItem, true);
    for (int i = 0; i < program->taskHelpCount; ++i)
        gk_help_set_menu_assoc(task, program->taskHelp[i].command, program->taskHelp[i].topic);
    helpHandle = qrx_XVT_OpenHelpFile();
    signedOn = notified = false;
    if (QRXDOpen() != 0 || QRXDSignon(program->name) != 0) {
        gk_dm_error(ucaQRXDErrorMessage);
        return false;
    }
    signedOn = true;
    if (program->messages.open() != 0) {
        gk_dm_error("QRX0001P: Can not open the Message Catalog.");
        return false;
    }
    if (program->sqlStep == ZOV_SQL_BEFORE_NOTIFY && !connect()) return false;
    user = static_cast<UFMUserData*>(std::calloc(1, sizeof(UFMUserData)));
    if (user == nullptr) {
        error(4002);
        return false;
    }
    if (UFMNotifyUser(user) != 0) {
        error(4307, pLoggingBuf != nullptr ? pLoggingBuf : const_cast<char*>(""));
        return false;
    }
    notified = true;
    std::snprintf(userId, sizeof userId, "%.8s", user->UserId);
    if (!checkRights()) return false;
    if (program->sqlStep == ZOV_SQL_AFTER_RIGHTS && !connect()) return false;
    if (program->extraSteps != nullptr) {
        const int extra = program->extraSteps();
        if (extra == ZOV_EXTRA_END) return false;
        if (extra == ZOV_EXTRA_NO_WINDOW) return true;
    }
    if (gk_win_create_res(101, gk_get_attr(GK_ATTR_TASK_WIN), program->mainWindow, 0) == 0)
        gk_dm_error("Can't open window");
    return true;
}

void shutDown() {
    if (program->extrasFirst && program->shutdownExtras != nullptr) program->shutdownExtras();
    if (helpHandle != 0) gk_help_close_file(helpHandle);
    helpHandle = 0;
    if (connected) term_use_sql();
    connected = false;
    if (!program->extrasFirst && program->shutdownExtras != nullptr) program->shutdownExtras();
    if (signedOn) {
        if (notified && UFMQuit(user) != 0) error(4018);
        notified = false;
        std::free(user);
        user = nullptr;
        if (QRXDSignoff() != 0) gk_dm_error("Unable to deregistrate process");
        signedOn = false;
        program->messages.close();
    } else if (program->closeCatalogsAlways) {
        program->messages.close();
    }
}

}  // namespace

int FnCanQuit() { return 1; }

long FnTaskWinEvent(GkWin win, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE:
            if (!startUp(win)) gk_app_destroy();
            break;
        case GK_E_DESTROY: shutDown(); break;
        case GK_E_CLOSE:
            if (FnCanQuit() == 1) gk_app_destroy();
            break;
        case GK_E_QUIT:
            if (ev->query == 0) gk_app_destroy();
            else if (FnCanQuit() == 1) gk_app_allow_quit();
            break;
        case GK_E_COMMAND:
            if (program->menu != nullptr) program->menu(win, ev->command);
            break;
        default: break;
    }
    return 0;
}

int FnZovMain(int argc, char** argv, const ZovProgram* p) {
    QRXFuncTrace ft("", "main", p->name, __LINE__);
    program = p;
    gk_set_attr(kAttr719, 100);
    gk_set_attr(kAttr10008, 1);
    GkAppConfig config;
    config.menuBarId = 1000;
    config.aboutBoxId = 0;
    config.baseName = p->name;
    config.appName = config.taskTitle = p->title;
    config.resources = gk_program_resources;
    config.usage = p->usage;
    // 0 once the application has ended; the kit's own status when it could not
    // run (no display, a wrong command line).
    return gk_app_create(argc, argv, &config, FnTaskWinEvent, 0);
}

bool zov_right_held(int32_t right) {
    for (int32_t r : heldRights)
        if (r == right) return true;
    return false;
}

UFMUserData* zov_user() { return user; }
const char* zov_user_id() { return userId; }
const ZovProgram* zov_program() { return program; }

void zov_main_window_create(GkWin win, long topic, const char* helpTitle, const char* helpFile) {
    gk_menu_set_enabled(win, kHelpItem, true);
    gk_help_set_assoc(win, topic, true);
    for (int i = 0; i < program->taskHelpCount; ++i)
        gk_help_set_menu_assoc(win, program->taskHelp[i].command, program->taskHelp[i].topic);
    qrx_KVFX_Create(helpTitle, helpFile, win);
    char title[51] = {};
    char result[150] = {};
    gk_vobj_get_title(win, title, sizeof title);
    if (QRXWinTitle(title, result, sizeof result) == 0) qrx_xvt_vobj_set_title(win, result);
}

bool zov_main_window_event(GkWin win, GkEvent* ev, int listId) {
    switch (ev->type) {
        case GK_E_DESTROY:
            qrx_KVFX_Destroy();
            gk_app_destroy();
            return true;
        case GK_E_CLOSE: gk_vobj_destroy(win); return true;
        case GK_E_UPDATE: gk_dw_clear(win, GK_COLOR_BACKGROUND); return true;
        case GK_E_CHAR:
            if (listId > 0) qrx_lbox_ret(win, ev, listId);
            return true;
        case GK_E_COMMAND:
            if (program->menu != nullptr) program->menu(win, ev->command);
            return true;
        default: return false;
    }
}

void zov_run_dialog(int resId, GkHandler handler, GkWin parent, size_t size) {
    auto* record = static_cast<GkWin*>(gk_mem_zalloc(size < sizeof(GkWin) ? sizeof(GkWin) : size));
    if (record == nullptr) {
        error(4002);
        return;
    }
    *record = parent;
    if (gk_dlg_create_res(GK_MODAL, resId, handler, reinterpret_cast<long>(record)) == 0)
        gk_dm_error("Can't open dialog");
    gk_mem_free(record);
}
