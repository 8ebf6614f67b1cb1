// The main window of the main menu: the program groups and the programs of the
// selected group that the user may use, from the control database (in
// customization mode only the customizer), and the start request.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "daemnapi/daemnapi.h"
#include "fnctrace/fnctrace.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "loglibry/zaru.h"
#include "menuwndw.h"
#include "profilib/defaults.h"
#include "profilib/environ.h"
#include "qrxcjsql.h"
#include "rdx/sqlcode.h"

namespace {

constexpr int kLogonSuccessful = 150;

GkWin list(int id) { return gk_win_get_ctl(menu.main, id); }

// The text of the selected line of a list box (n bytes): buffer, or null.
char* selectedText(GkWin box, char* buffer, int n) {
    int line = gk_list_get_first_sel(box);
    return line < 0 ? nullptr : gk_list_get_elt(box, line, buffer, n);
}

// Trace 3050 of a failed statement of the list fill.
void traceSql(long code, const char* function) {
    char insert[96];
    std::snprintf(insert, sizeof insert, "%ld, function '%s'", code, function);
    MenuTraceMessage(3050, 1, "qrxcjgut", "fncFillLB", 12, static_cast<int>(code), insert);
}

// Adds an entry at the end of the list; the first group's programs and each new
// group go into the list boxes. False without memory.
bool addEntry(int32_t groupId, const char* groupName, const char* title, const char* program) {
    auto* e = static_cast<PrgEntry*>(calloc(1, sizeof(PrgEntry)));
    if (e == nullptr) return false;
    e->groupId = groupId;
    std::snprintf(e->groupName, sizeof e->groupName, "%s", groupName);
    std::snprintf(e->title, sizeof e->title, "%s", title);
    std::snprintf(e->program, sizeof e->program, "%s", program);
    bool newGroup = true;
    PrgEntry** tail = &menu.first;
    for (; *tail != nullptr; tail = &(*tail)->next)
        if ((*tail)->groupId == groupId) newGroup = false;
    *tail = e;
    if (e == menu.first) menu.firstGroup = groupId;
    if (groupId == menu.firstGroup) xvt_list_add(list(MAIN_PROGRAMS), -1, e->title);
    if (newGroup) xvt_list_add(list(MAIN_GROUPS), -1, e->groupName);
    return true;
}

void selectFirstLines() {
    for (int id : {MAIN_PROGRAMS, MAIN_GROUPS})
        if (gk_list_count(list(id)) > 0) gk_list_set_sel(list(id), 0, true);
}

// The groups and the permitted programs of each: 0, or the message to show.
int fncFillLB() {
    QRXFuncTrace trace("", "fncFillLB", __FILE__, __LINE__);
    gk_set_busy();
    long code = OpenGroupCursor();
    if (code != 0) {
        traceSql(code, "OpenGroupCursor");
        return 4003;
    }
    for (;;) {
        int32_t groupId = 0;
        char groupName[25] = "";
        code = FetchGroupCursor(&groupId, groupName);
        if (code == RDX_SQL_NOT_FOUND) {
            if (long c = CloseGroupCursor(); c != 0) traceSql(c, "CloseGroupCursor");
            selectFirstLines();
            return 0;
        }
        if (code != 0) {
            traceSql(code, "FetchGroupCursor");
            CloseGroupCursor();
            return 4003;
        }
        code = OpenProgramCursor(groupId);
        if (code != 0) {
            traceSql(code, "OpenProgramCursor");
            CloseGroupCursor();
            return 4003;
        }
        for (;;) {
            char title[40] = "", program[25] = "";
            int32_t component = 0;
            code = FetchProgramCursor(title, program, &component);
            if (code != 0) break;
            if (component != 0 && component != 19) {
                int32_t held = UFMCheckCompId(component, menu.session);
                if (held == UFM_RC_NOT_HELD) continue;
                if (held != 0) {
                    CloseProgramCursor();
                    CloseGroupCursor();
                    return 4000;
                }
            }
            if (!addEntry(groupId, groupName, title, program)) {
                MenuTraceMessage(4002, 1, "qrxcjgut", "fncFillLB", 12, 12, "");
                CloseProgramCursor();
                CloseGroupCursor();
                return 4002;
            }
        }
        if (code != RDX_SQL_NOT_FOUND) {
            traceSql(code, "FetchProgramCursor");
            CloseGroupCursor();
            return 4003;
        }
        if (long c = CloseProgramCursor(); c != 0) {
            traceSql(c, "CloseProgramCursor");
            CloseGroupCursor();
            return 4003;
        }
    }
}

void selectGroup() {
    GkWin programs = list(MAIN_PROGRAMS);
    xvt_list_clear(programs);
    char group[26] = "";
    if (selectedText(list(MAIN_GROUPS), group, sizeof group) == nullptr) return;
    for (const PrgEntry* e = menu.first; e != nullptr; e = e->next)
        if (std::strcmp(e->groupName, group) == 0) xvt_list_add(programs, -1, e->title);
    if (gk_list_count(programs) > 0) gk_list_set_sel(programs, 0, true);
}

// The first entry in list order with the title.
const PrgEntry* fncGetPrgRecord(const char* title) {
    for (const PrgEntry* e = menu.first; e != nullptr; e = e->next)
        if (std::strcmp(e->title, title) == 0) return e;
    return nullptr;
}

void startRequest() {
    QRXFuncTrace trace("", "startRequest", __FILE__, __LINE__);
    if (menu.busy) return;
    char title[41] = "";
    if (selectedText(list(MAIN_PROGRAMS), title, sizeof title) == nullptr) return;
    const PrgEntry* e = fncGetPrgRecord(title);
    if (e == nullptr) {
        MenuTraceMessage(3051, 1, "qrxcjgut", "fncGetPrgRecord", 12, 12, "");
        MenuShowMessage(MSG_ERROR, 4000, menu.userId);
        return;
    }
    if (startPgm(e->program) == 8) MenuShowMessage(MSG_ERROR, 4309, e->title);
}

// Fails the creation of the main window after the box and the trace.
void createFailed() { MenuFail(); }

void createMain(GkWin win) {
    QRXFuncTrace trace("", "createMain", __FILE__, __LINE__);
    menu.main = win;
    gk_help_set_assoc(win, 8000, true);
    const long topics[][2] = {{POPUP_SETUP, 101},      {POPUP_SELECTED, 101},     {CMD_LOG_LEVEL, 8010},
                              {CMD_PRINTER, 8011},     {CMD_TITLES, 8012},        {CMD_HELP_CONTENTS, 32006},
                              {CMD_HELP_SEARCH, 32001}, {CMD_HELP_ON_HELP, 32000}, {CMD_HELP_ABOUT, 32007}};
    for (const auto& t : topics) gk_help_set_menu_assoc(win, t[0], t[1]);
    qrx_KVFX_Create("ZIBOL Main Menu - Help", "menuwndw", win);
    char title[150];
    if (QRXWinTitle("ZIBOL Main Menu", title, sizeof title) == 0) gk_vobj_set_title(win, title);
    menu.busy = false;
    userlog(kLogonSuccessful, "MENUWNDW", "win_prog", menu.userId, "Logon successful");
    const char* dir = QRXDQueryText(QRXD_QU_BIN_DIRECTORY);
    if (dir == nullptr || dir[0] == '\0') {
        MenuShowMessage(MSG_ERROR, 4000, menu.userId);
        char reason[16];
        std::snprintf(reason, sizeof reason, "%d", static_cast<int>(qrxdapi_reason));
        if (MenuTraceMessage(4308, 1, "qrxnj0pg", "E_CREATE", 12, static_cast<int>(qrxdapi_reason), reason))
            createFailed();
        return;
    }
    std::snprintf(menu.programDir, sizeof menu.programDir, "%s", dir);
    if (int rc = qrx_Environment(); rc != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "qrx_Environment() returned %d", rc);
        MenuShowMessage(MSG_ERROR, 4043, text);
        if (MenuTraceMessage(4043, 1, "qrxnj0pg", "E_CREATE", 12, 0, text)) createFailed();
        return;
    }
    long code = start_using_db("qrxcntrl");
    if (code != 0) {
        char text[32], insert[64];
        std::snprintf(text, sizeof text, "%ld", code);
        std::snprintf(insert, sizeof insert, "%ld, function 'start_using_db'", code);
        MenuShowMessage(MSG_ERROR, 4001, text);
        if (MenuTraceMessage(3050, 1, "qrxnj0pg", "E_CREATE", 12, static_cast<int>(code), insert)) createFailed();
        return;
    }
    const char* mode = QRXDQueryText(QRXD_QU_MODE);
    if (mode != nullptr && std::strcmp(mode, "ZIBOL_CONF") == 0) {
        if (!addEntry(3, "Administration", "Customization", "qrxczgui")) {
            stop_using_db();
            MenuShowMessage(MSG_ERROR, 4002, "");
            createFailed();
            return;
        }
        selectFirstLines();
    } else if (int message = fncFillLB(); message != 0) {
        stop_using_db();
        if (!gk_app_ending()) {
            MenuShowMessage(MSG_ERROR, message, menu.userId);
            createFailed();
        }
        return;
    }
    stop_using_db();
    gk_set_focus(list(MAIN_GROUPS));
}

}  // namespace

void MenuFreeEntries() {
    while (menu.first != nullptr) {
        PrgEntry* next = menu.first->next;
        free(menu.first);
        menu.first = next;
    }
}

long MenuMainWindow(GkWin win, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE: createMain(win); break;
        case GK_E_CONTROL:
            if (ev->ctlId == MAIN_GROUPS && ev->action == GK_CA_SELECT) selectGroup();
            if (ev->ctlId == MAIN_PROGRAMS && ev->action == GK_CA_DBLCLICK) {
                GkEvent start;
                start.type = GK_E_USER;
                start.userId = USER_START_REQUEST;
                gk_dispatch_event(win, &start);
            }
            break;
        case GK_E_CHAR:
            if (ev->key == GK_K_TAB) {
                GkWin programs = list(MAIN_PROGRAMS);
                gk_set_focus(gk_get_focus() == programs ? list(MAIN_GROUPS) : programs);
            } else {
                qrx_lbox_ret(win, ev, MAIN_PROGRAMS);
            }
            break;
        case GK_E_USER:
            if (ev->userId == USER_START_REQUEST) startRequest();
            break;
        case GK_E_COMMAND: gk_dispatch_event(gk_task_win(), ev); break;
        case GK_E_UPDATE: gk_dw_clear(win, GK_COLOR_BACKGROUND); break;
        case GK_E_CLOSE: MenuLogoff(); break;
        case GK_E_DESTROY:
            qrx_KVFX_Destroy();
            menu.main = 0;
            if (!gk_app_ending()) gk_app_destroy();
            break;
        default: break;
    }
    return 0;
}
