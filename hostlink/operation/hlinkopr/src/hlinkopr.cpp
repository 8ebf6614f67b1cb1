// hlinkopr: the host link's operating program. It signs on to the daemon,
// registers its user with user and function management, attaches the ACT and
// shows one line per ASP entry, refreshed by a timer; from its menus the
// operator starts, stops and kicks off senders, enables and disables
// receivers, asks for MIP resets and opens the dialogs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "daemnapi/daemnapi.h"
#include "guihelpr/guihelpr.h"
#include "guikit/slist.h"
#include "helpbind/helpbind.h"
#include "hlinkopr.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"
#include "osfacet/setidguard.h"
#include "profilib/defaults.h"
#include "ufmclnt/ufmclnt.h"
#include "usrclss/user.h"

// The one state shared by the main window and the dialogs. Its act pointer may be used only while
// attached is true, and detailsAsp points into that same table.
HloState hlo;

namespace {

constexpr const char* kModule = "hlinkopr";
// The daemon's wake-up signal.
constexpr int kWakeSignal = 38;
constexpr int kListId = 2;
// User log kinds: program start, end, and a refused start.
constexpr int kLogStart = 74, kLogEnd = 73, kLogRefused = 80;

// Registered by UFMNotifyUser, then used for every right check and for UFMQuit at the end, so it
// has to live as long as the program.
UFMUserData ufmUser{};
// The string list of the ASP entries: text the list line, data the entry.
GkSList* entries = nullptr;

// Logs a message and returns the text of the last one logged, so that a caller can log and show it
// in one expression. A null insert is passed on as an empty text.
const char* logIn(const char* catalogue, int number, const char* function, long rc, const char* insert) {
    QRXLog("ZLINK", rc, 0, catalogue, number, QRX_LOG_DIAG | QRX_LOG_TRACE_LEVEL1, 1, kModule, function, "",
           __FILE__, __LINE__, nullptr, insert != nullptr ? insert : "");
    return QRXLogGetLastMsg(1);
}

// The same for a message whose insert is a number.
const char* logMainCode(int number, const char* function, long rc, int code) {
    QRXLog("ZLINK", rc, 0, nullptr, number, QRX_LOG_DIAG | QRX_LOG_TRACE_LEVEL1, 1, kModule, function, "", __FILE__,
           __LINE__, nullptr, code);
    return QRXLogGetLastMsg(1);
}

void note(const char* text) {
    qrx_SetMessageBuffer(text);
    gk_dm_note(text);
}

void error(const char* text) {
    qrx_SetMessageBuffer(text);
    gk_dm_error(text);
}

// Enabled once the list is filled, disabled when hloActAlive finds the ACT lost. The items inside
// are governed separately, by rights and selection.
void setMenus(bool enabled) {
    for (long id : {MENU_ASP_LIST, MENU_SELECTED, MENU_VIEW}) gk_menu_set_enabled(hlo.mainWin, id, enabled);
}

// The rights of the user: 0, 4 (none of the four) or 8 (a check failed).
int determineRights() {
    struct Right {
        int32_t id;
        int bits;
    };
    // Result 0 means held and 1 not held. Any other result is a failed check: it is logged and
    // turns rc to 8, so the caller can tell it from a missing right.
    auto held = [](int32_t id, int* rc) {
        const int32_t r = UFMCheckRight(id, &ufmUser);
        if (r == 0) return true;
        if (r != 1) {
            logMainCode(4021, "CheckRights", r, r);
            *rc = 8;
        }
        return false;
    };
    int rc = 0;
    // Right 2001 includes all the others, so the rest need not be checked. It is also the only one
    // that gives HLO_RIGHT_MIP.
    if (held(2001, &rc)) {
        hlo.rights = HLO_RIGHT_KICKOFF | HLO_RIGHT_OPERATE | HLO_RIGHT_ISC | HLO_RIGHT_MIP;
        return 0;
    }
    if (rc != 0) return rc;
    bool any = false;
    // The remaining rights add up: a user with 2002 and 2003 may kick off and operate, but not
    // change partner node security. A failed check ends the loop at once.
    for (const Right& r : {Right{2003, HLO_RIGHT_OPERATE}, Right{2002, HLO_RIGHT_KICKOFF}, Right{2004, HLO_RIGHT_ISC}}) {
        if (held(r.id, &rc)) {
            hlo.rights |= r.bits;
            any = true;
        }
        if (rc != 0) return rc;
    }
    if (!any) {
        const char* text = logMain(4024, "CheckRights", 4, nullptr);
        // The refusal goes to the user log with the same text that mainHandler shows before it
        // closes the window.
        userlog(kLogRefused, "ZLINK", kModule, hlo.user, text);
        return 4;
    }
    return 0;
}

void enableRightItems() {
    struct Item {
        long command;
        int right;
    };
    static const Item items[] = {
        {CMD_IN_TRACE, HLO_RIGHT_OPERATE},   {CMD_TRACE_DIR, HLO_RIGHT_OPERATE}, {CMD_START, HLO_RIGHT_OPERATE},
        {CMD_STOP, HLO_RIGHT_OPERATE},       {CMD_KICKOFF, HLO_RIGHT_KICKOFF},   {CMD_RESET_SENDER, HLO_RIGHT_MIP},
        {CMD_ENABLE, HLO_RIGHT_OPERATE},     {CMD_DISABLE, HLO_RIGHT_OPERATE},   {CMD_RESET_RECEIVER, HLO_RIGHT_MIP},
        {CMD_OUT_TRACE, HLO_RIGHT_OPERATE},
    };
    // Items are only switched on here; without the right an item stays as the menu resource
    // defines it. CMD_DETAILS is not in the table because it depends on the selection.
    for (const Item& i : items)
        if (hlo.rights & i.right) gk_menu_set_enabled(hlo.mainWin, i.command, true);
}

void setTitle(const std::string& title) {
    char buf[151];
    // If the window title cannot be built, the plain text is used, so the window still gets its
    // title.
    if (QRXWinTitle(title.c_str(), buf, sizeof buf) == 0) gk_vobj_set_title(hlo.mainWin, buf);
    else gk_vobj_set_title(hlo.mainWin, title.c_str());
}

// Attaches the ACT and fills the list: 0 (also when the ACT is not filled),
// 4 without an ACT, 8 on a failure.
int attachAndFill() {
    // Used at start-up and again by the timer as long as nothing is attached.
    ACT_HEADER* act = nullptr;
    const int32_t rc = AttachACT(&act);
    if (rc != 0) return rc;
    // The segment exists but does not carry its name yet. It is released and 0 returned, so
    // HandleAct goes on to start the timer, and each tick tries again.
    if (std::strncmp(act->name, "OZWACT", 6) != 0) {
        DetachACT(act);
        return 0;
    }
    // Recorded before the list is filled: if a later step fails, endProcessing knows that the ACT
    // has to be detached.
    hlo.act = act;
    hlo.attached = true;
    char node[10] = {};
    std::memcpy(node, act->localNode, sizeof act->localNode);
    setTitle(std::string("ZIBOL Link Operating - Local Node ") + node);
    entries = xvt_slist_create();
    if (entries == nullptr) {
        logPlug(8050, "HandleAct", 8, "xvt_slist_create()");
        return 8;
    }
    // The list is suspended during the filling, and each way out of the loop has to resume it.
    gk_list_suspend(hlo.list);
    for (int i = 0; i < act->aspCount; ++i) {
        ACT_ASP_ENTRY* asp = ozwAspAt(act, i);
        const std::string line = hloListLine(*asp);
        // The line goes to the string list and to the list box in the same step, so line i,
        // element i and table entry i belong together. operate, FillListBoxWindow and
        // hloOpenDetails rely on this.
        if (xvt_slist_add_at_elt(entries, nullptr, line.c_str(), reinterpret_cast<long>(asp)) == nullptr ||
            !xvt_list_add(hlo.list, -1, line.c_str())) {
            gk_list_resume(hlo.list);
            logPlug(8050, "HandleAct", 8, "xvt_list_add()");
            logPlug(4028, "HandleAct", 8, "FillListBoxWindow()");
            return 8;
        }
    }
    gk_list_resume(hlo.list);
    setMenus(true);
    return 0;
}

unsigned readInterval() {
    // One second is the fallback when the defaults file or the entry is missing or the value is
    // not usable.
    unsigned interval = 1;
    if (GetAndOpenDefaultsFile(0) != 0) return interval;
    if (ReadDefaultsFile(0) == 0) {
        char** values = QRXRCNewPtrArray(2, 16);
        if (values != nullptr) {
            if (QRXRCGetDefault("ZIBOLLink,Refresh", values) >= 1) {
                char* end = nullptr;
                const unsigned long v = std::strtoul(values[0], &end, 10);
                // The whole text must be a number below 1000: "30" gives 30, while "30s" and
                // "1000" leave the interval at 1. "0" is accepted and means no automatic refresh.
                if (end != values[0] && *end == '\0' && v < 1000) interval = static_cast<unsigned>(v);
            }
            QRXRCFreePtrArray(values);
        }
    }
    // Reached whether or not the reading succeeded, since the file is open from here on; only a
    // failed open returns earlier.
    CloseDefaultsFile();
    return interval;
}

// The start-up: 0, or the code of the failure (its message is the last logged).
int HandleAct() {
    QRXUUser account;
    // The name is cut to eight characters; the user log and the messages use it from here on.
    std::snprintf(hlo.user, sizeof hlo.user, "%.8s", account.id());
    char title[151] = {};
    gk_vobj_get_title(hlo.mainWin, title, sizeof title);
    setTitle(title);
    if (const unsigned short rc = QRXDOpen(); rc != 0) {
        logMain(4301, "HandleAct", rc, std::to_string(qrxdapi_reason).c_str());
        return rc;
    }
    if (const unsigned short rc = QRXDSignon(kModule); rc != 0) {
        logMain(4300, "HandleAct", rc, std::to_string(qrxdapi_reason).c_str());
        return rc;
    }
    // signedOn, registered and attached record how far the start-up has come. endProcessing undoes
    // just the steps whose flag is set, so each flag must be set right after its step.
    hlo.signedOn = true;
    const char* started = logPlug(8201, "HandleAct", 0, "ZIBOL Link Operating started");
    // A start that cannot be entered in the user log is refused.
    if (userlog(kLogStart, "ZLINK", kModule, hlo.user, started) != 0) return 8;
    if (const int32_t rc = UFMNotifyUser(&ufmUser); rc != 0) {
        if (rc == -409) logMain(345, "HandleAct", rc, hlo.user);
        else if (rc == -404) logMain(4016, "HandleAct", rc, hlo.user);
        else logMain(8050, "HandleAct", rc, ("UFMNotifyUser(), rc=" + std::to_string(rc)).c_str());
        return rc;
    }
    hlo.registered = true;
    // The rights are settled before the ACT is attached, so a user without any of them never gets
    // to the table.
    if (const int rc = determineRights(); rc != 0) return rc;
    enableRightItems();
    // An 8 can come from two places. If AttachACT failed, nothing is attached and the window stays
    // open; if the filling failed, attached is already true and the start-up ends with the error.
    const int rc = attachAndFill();
    // No ACT: the host link daemon has not made it (4), or its segment is gone
    // (8 from the mapping); the window stays, empty, without a refresh timer.
    if (rc == 4 || (rc == 8 && !hlo.attached && entries == nullptr)) {
        if (rc == 8) logMain(8602, "HandleAct", rc, "HandleAct()");
        return 0;
    }
    if (rc != 0) {
        logMain(8602, "HandleAct", rc, "HandleAct()");
        return rc;
    }
    if (gk_list_count(hlo.list) > 0) {
        // One line is selected from the start, so that the operations and the details have a
        // target.
        gk_list_set_sel(hlo.list, 0, true);
        gk_menu_set_enabled(hlo.mainWin, CMD_DETAILS, true);
    }
    // Must come before the timer is started, which takes its period from here.
    hlo.interval = readInterval();
    hloStartTimer();
    return 0;
}

void endProcessing() {
    // Runs when the main window is destroyed, also after a start-up that broke off halfway. The
    // timer goes first, so that no refresh meets a detached table; then the steps of HandleAct are
    // undone in reverse.
    hloStopTimer();
    if (hlo.registered && UFMQuit(&ufmUser) != 0) logPlug(4042, "EndProcessing", 8, hlo.user);
    hlo.registered = false;
    // hloActAlive may have detached the ACT already; the flag keeps it from being detached twice.
    if (hlo.attached && DetachACT(hlo.act) != 0) logPlug(8204, "EndProcessing", 8, "DetachACT()");
    hlo.attached = false;
    hlo.act = nullptr;
    if (hlo.signedOn && QRXDSignoff() != 0) logMain(4312, "EndProcessing", 8, std::to_string(qrxdapi_reason).c_str());
    // The end is logged only if the start-up got as far as the sign-on, even when the sign-off has
    // failed.
    if (hlo.signedOn) {
        const char* ended = logPlug(8200, "EndProcessing", 0, "ZIBOL Link Operating ended");
        userlog(kLogEnd, "ZLINK", kModule, hlo.user, ended);
    }
    hlo.signedOn = false;
    xvt_slist_destroy(entries);
    entries = nullptr;
}

// Nothing is started or stopped here: the function only sets fields in the shared entry.
void applyOperation(ACT_ASP_ENTRY* asp, int operation) {
    switch (operation) {
        case HLO_OP_KICKOFF: asp->startRequest = 1; break;
        case HLO_OP_DISABLE: asp->disabled = 1; break;
        case HLO_OP_ENABLE: asp->disabled = 0; break;
        case HLO_OP_START:
            // Start also lifts the hold, kick-off does not: an entry with inHold 1 keeps it after
            // HLO_OP_KICKOFF and has 0 after HLO_OP_START.
            asp->inHold = 0;
            asp->startRequest = 1;
            break;
        case HLO_OP_STOP: asp->inHold = 1; break;
        case HLO_OP_RESET_RECEIVER: asp->recvMipReset = 1; break;
        case HLO_OP_RESET_SENDER: asp->sendMipReset = 1; break;
        default: break;
    }
}

// Applies one operation to each selected line and collects the ASP names for the message.
void operate(int operation) {
    std::string names;
    const int count = gk_list_count(hlo.list);
    for (int i = 0; i < count && i < xvt_slist_count(entries); ++i) {
        if (!gk_list_is_sel(hlo.list, i)) continue;
        long data = 0;
        xvt_slist_get_elt(entries, i, &data);
        // The number kept with each element is the address of its table entry, so it is valid only
        // while the ACT is attached.
        auto* asp = reinterpret_cast<ACT_ASP_ENTRY*>(data);
        char name[10] = {};
        std::memcpy(name, asp->localAsp, sizeof asp->localAsp);
        // The names are limited to 250 characters for the message. With eight-letter names, each
        // taking nine, 27 fit; further ones are left out of the text, but the operation is still
        // applied to them.
        if (names.size() + std::strlen(name) + 1 <= 250) names += std::string(name) + " ";
        applyOperation(asp, operation);
    }
    if (operation == HLO_OP_KICKOFF || operation == HLO_OP_START) {
        // Sent once, after the requests of all selected entries are set. If it fails, this is only
        // logged and the requests stay in the table.
        if (QRXDSigToInstances("hldmon", kWakeSignal) != 0) {
            char text[80];
            std::snprintf(text, sizeof text, "QRXDSigToInstances(); qrxdapirs=%ld", static_cast<long>(qrxdapi_reason));
            logMain(8050, "FillListBoxWindow", 8, text);
        }
    }
    if (operation == HLO_OP_RESET_RECEIVER) note(logMain(8101, "FillListBoxWindow", 0, names.c_str()));
    if (operation == HLO_OP_RESET_SENDER) note(logMain(8102, "FillListBoxWindow", 0, names.c_str()));
}

void commandFailed() {
    char text[900];
    // Copied first, because the text belongs to the log library and may change with its next
    // message.
    std::snprintf(text, sizeof text, "%s", QRXLogGetLastMsg(1));
    error(text);
    // Ends the program: the destroy event of the main window does the cleaning up.
    gk_vobj_destroy(hlo.mainWin);
}

void menuCommand(long command) {
    if (!hlo.attached) return;
    // No refresh may run while a command or its modal dialog is at work. The timer is started
    // again at the end, and then with an interval that the refresh dialog may have changed.
    hloStopTimer();
    bool alive = true;
    switch (command) {
        case CMD_SELECT_ALL:
            // Index -1 stands for all lines. The details show a single ASP, so their item is
            // switched off.
            gk_list_set_sel(hlo.list, -1, true);
            gk_menu_set_enabled(hlo.mainWin, CMD_DETAILS, false);
            break;
        case CMD_DESELECT_ALL:
            gk_list_set_sel(hlo.list, -1, false);
            // A first line is selected again, so that the next operation has a target;
            // FillListBoxWindow does the same after a refresh.
            if (gk_list_count(hlo.list) > 0) gk_list_set_sel(hlo.list, 0, true);
            gk_menu_set_enabled(hlo.mainWin, CMD_DETAILS, gk_list_count(hlo.list) > 0);
            break;
        case CMD_IN_TRACE: hloOpenTraceLevels(true); break;
        case CMD_OUT_TRACE: hloOpenTraceLevels(false); break;
        case CMD_TRACE_DIR: hloOpenTraceDirectory(); break;
        case CMD_DETAILS: hloOpenDetails(); break;
        case CMD_START: alive = FillListBoxWindow(HLO_OP_START); break;
        case CMD_STOP: alive = FillListBoxWindow(HLO_OP_STOP); break;
        case CMD_KICKOFF: alive = FillListBoxWindow(HLO_OP_KICKOFF); break;
        case CMD_RESET_SENDER: alive = FillListBoxWindow(HLO_OP_RESET_SENDER); break;
        case CMD_ENABLE: alive = FillListBoxWindow(HLO_OP_ENABLE); break;
        case CMD_DISABLE: alive = FillListBoxWindow(HLO_OP_DISABLE); break;
        case CMD_RESET_RECEIVER: alive = FillListBoxWindow(HLO_OP_RESET_RECEIVER); break;
        case CMD_REFRESH_DLG: hloOpenRefresh(); break;
        case CMD_REFRESH_NOW: alive = FillListBoxWindow(HLO_OP_REFRESH); break;
        default: break;
    }
    // The dialogs return nothing, yet they too can find the ACT lost and destroy the main window.
    // For that reason the window and the flag are tested besides the result of the operation.
    if (alive && gk_vobj_exists(hlo.mainWin) && hlo.attached) hloStartTimer();
}

void bindHelp(GkWin win) {
    gk_help_set_assoc(win, 6100, true);
    // The menu items use topic numbers that also appear in the dialogs, such as 6110 for the
    // inbound trace levels and 6112 for the refresh interval; a change has to be made in both
    // places.
    for (long c : {CMD_SELECT_ALL, CMD_DESELECT_ALL, CMD_IN_TRACE, CMD_TRACE_DIR})
        gk_help_set_menu_assoc(win, c, 6110);
    for (long c : {CMD_DETAILS, CMD_START, CMD_STOP, CMD_KICKOFF, CMD_RESET_SENDER, CMD_ENABLE, CMD_DISABLE,
                   CMD_RESET_RECEIVER, CMD_OUT_TRACE})
        gk_help_set_menu_assoc(win, c, 6111);
    for (long c : {CMD_REFRESH_DLG, CMD_REFRESH_NOW}) gk_help_set_menu_assoc(win, c, 6112);
}

long mainHandler(GkWin win, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE: {
            // Window and list must be known before HandleAct, which sets the title, fills the list
            // and starts the timer through them.
            hlo.mainWin = win;
            hlo.list = gk_win_get_ctl(win, kListId);
            bindHelp(win);
            qrx_KVFX_Create("Help on ZIBOL Link Operating", "hlinkopr.hlp", win);
            // The message of the failure is the last one logged. It is shown, and destroying the
            // window then takes the same way out as a normal end.
            if (HandleAct() != 0) {
                char text[900];
                std::snprintf(text, sizeof text, "%s", QRXLogGetLastMsg(1));
                note(text);
                gk_vobj_destroy(win);
                break;
            }
            gk_set_focus(hlo.list);
            break;
        }
        case GK_E_CLOSE: gk_vobj_destroy(win); break;
        case GK_E_DESTROY:
            // Every end of the program that closes the main window comes through here. The handle
            // is cleared only after the clean-up; from then on hloStartTimer creates no timer.
            endProcessing();
            qrx_KVFX_Destroy();
            hlo.mainWin = 0;
            gk_app_destroy();
            break;
        case GK_E_UPDATE: gk_dw_clear(win, GK_COLOR_BACKGROUND); break;
        case GK_E_CHAR: qrx_lbox_ret(win, ev, kListId); break;
        case GK_E_CONTROL:
            // Without an ACT the list has no entries behind it, so its events are ignored.
            if (ev->ctlId != kListId || !hlo.attached) break;
            if (ev->action == GK_CA_DBLCLICK) {
                // The same frame as in menuCommand: the timer rests while the dialog is being
                // opened.
                hloStopTimer();
                hloOpenDetails();
                hloStartTimer();
            } else if (ev->action == GK_CA_SELECT) {
                // Details are offered only for exactly one selected line.
                gk_menu_set_enabled(win, CMD_DETAILS, gk_list_get_sel_count(hlo.list) == 1);
            }
            break;
        case GK_E_COMMAND: menuCommand(ev->command); break;
        case GK_E_TIMER:
            // With an ACT the tick refreshes the lines and an open details dialog. Without one it
            // tries to attach again, and after a success it selects the first line.
            if (hlo.attached) FillListBoxWindow(HLO_OP_REFRESH);
            else if (attachAndFill() == 0 && hlo.attached && gk_list_count(hlo.list) > 0)
                gk_list_set_sel(hlo.list, 0, true);
            break;
        case GK_E_USER: break;  // 1111 from the refresh dialog: the command's end restarts the timer
        default: break;
    }
    return 0;
}

long taskHandler(GkWin, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE:
            qrx_XVT_OpenHelpFile();
            // When the start-up was refused, mainHandler has already shown the reason and called
            // gk_app_destroy; the test of gk_app_ending then prevents a second message.
            if (gk_win_create_res(101, gk_task_win(), mainHandler, 0) == 0 && !gk_app_ending()) {
                error("Can't open window");
                gk_app_destroy();
            }
            break;
        case GK_E_QUIT: gk_app_allow_quit(); break;
        default: break;
    }
    return 0;
}

}  // namespace

// Takes the number from the default catalogue, logPlug from "msgcatplug". Some numbers, such as
// 8050, are used with both, so the choice of the function matters as much as the number.
const char* logMain(int number, const char* function, long rc, const char* insert) {
    return logIn(nullptr, number, function, rc, insert);
}

const char* logPlug(int number, const char* function, long rc, const char* insert) {
    return logIn("msgcatplug", number, function, rc, insert);
}

const char* logMainNumber(int number, const char* function, long rc, int code) {
    return logMainCode(number, function, rc, code);
}

void hloNote(const char* text) { note(text); }
void hloError(const char* text) { error(text); }

bool hloActAlive() {
    if (hlo.attached && hlo.act != nullptr && std::strncmp(hlo.act->name, "OZWACT", 6) == 0) return true;
    // The ACT is lost: the program ends without a further box.
    if (hlo.attached) DetachACT(hlo.act);
    // Cleared before the window is destroyed, because its destroy event runs endProcessing, which
    // would otherwise detach the ACT again.
    hlo.attached = false;
    hlo.act = nullptr;
    hloStopTimer();
    if (hlo.mainWin != 0) {
        setMenus(false);
        gk_vobj_destroy(hlo.mainWin);
    }
    return false;
}

// Carries out an operation, if there is one, and brings the list and the details up to date. False
// means that the ACT is lost or the string list could not be made; the main window is then gone
// and no timer may be started.
bool FillListBoxWindow(int operation) {
    if (!hloActAlive()) return false;
    // A negative operation only refreshes. Others are applied before the lines are built, so the
    // list shows their effect at once.
    if (operation >= 0) operate(operation);
    // The new string list is built beside the old one, which stays valid for reading until it is
    // replaced at the end.
    GkSList* fresh = xvt_slist_create();
    if (fresh == nullptr) {
        commandFailed();
        return false;
    }
    const int n = xvt_slist_count(entries);
    for (int i = 0; i < n; ++i) {
        long data = 0;
        xvt_slist_get_elt(entries, i, &data);
        const std::string line = hloListLine(*reinterpret_cast<ACT_ASP_ENTRY*>(data));
        char shown[160] = {};
        gk_list_get_elt(hlo.list, i, shown, sizeof shown);
        if (line != shown) {
            // Only lines that differ are written. The selection is read before the line is
            // replaced and set again after it.
            const bool selected = gk_list_is_sel(hlo.list, i);
            gk_list_set_elt(hlo.list, i, line.c_str());
            gk_list_set_sel(hlo.list, i, selected);
        }
        // Elements are added in the old order with the same addresses, so the match between line
        // number and table entry is kept.
        xvt_slist_add_at_elt(fresh, nullptr, line.c_str(), data);
    }
    xvt_slist_destroy(entries);
    entries = fresh;
    // An open details dialog is refreshed in the same step, so it does not lag behind the list.
    if (hlo.details != 0 && gk_vobj_exists(hlo.details)) {
        GkEvent ev;
        ev.type = GK_E_USER;
        ev.userId = HLO_EVENT_REFRESH;
        gk_dispatch_event(hlo.details, &ev);
    }
    if (!hlo.attached) return false;  // the details found the ACT lost
    // If no line is selected any more, the first one is, so that operations keep a target.
    if (gk_list_count(hlo.list) > 0 && gk_list_get_sel_count(hlo.list) == 0) gk_list_set_sel(hlo.list, 0, true);
    return true;
}

void hloStartTimer() {
    // A running timer is ended first, so there is never more than one, and the full interval
    // counts from now. The interval is in seconds: 5 becomes 5000 milliseconds, and 0 creates no
    // timer.
    hloStopTimer();
    if (hlo.interval != 0 && hlo.mainWin != 0) hlo.timer = gk_timer_create(hlo.mainWin, static_cast<long>(hlo.interval) * 1000);
}

void hloStopTimer() {
    // May be called at any time: with handle 0 there is nothing to end.
    if (hlo.timer != 0) gk_timer_kill(hlo.timer);
    hlo.timer = 0;
}

void hloWriteInterval() {
    const unsigned short opened = GetAndOpenDefaultsFile(QRXRC_OPEN_CREATE | QRXRC_OPEN_LOCK);
    // Return code 4 with the reason QRXRC_CREATED is a success: the file is new, so there is
    // nothing to read. Any other nonzero code gives up without a message, and the interval holds
    // for this run only.
    const bool fresh = opened == 4 && qrxrc_reason == QRXRC_CREATED;
    if (opened != 0 && !fresh) return;
    if (!fresh && ReadDefaultsFile(0) != 0) {
        CloseDefaultsFile();
        return;
    }
    // The old entry is removed before the new one is added. It is rebuilt in two steps,
    // "@ZIBOLLink" and below it "@Refresh" with the value, which readInterval finds as
    // "ZIBOLLink,Refresh".
    QRXRCRmvDefault("ZIBOLLink", nullptr);
    char** array = QRXRCNewPtrArray(3, 16);
    bool ok = array != nullptr;
    if (ok) {
        // 17 bytes are the 16 characters asked for in QRXRCNewPtrArray plus the closing NUL.
        std::snprintf(array[0], 17, "@ZIBOLLink");
        ok = QRXRCAddDefault("", array) == 0;
        std::snprintf(array[0], 17, "@Refresh");
        std::snprintf(array[1], 17, "%u", hlo.interval);
        ok = ok && QRXRCAddDefault("ZIBOLLink", array) == 0;
        QRXRCFreePtrArray(array);
    }
    // Written only if both additions worked; otherwise the changes are dropped. The file is closed
    // in either case, since it was opened with a lock.
    if (ok) WriteDefaultsFile();
    CloseDefaultsFile();
}

int main(int argc, char** argv) {
    QRXOSStartGuard(argv[0]);  // installed setgid: first, before anything reads the environment
    GkAppConfig config;
    config.baseName = "hlinkopr";
    config.appName = config.taskTitle = "ZIBOL Link Operating";
    config.resources = gk_program_resources;
    config.usage =
        "usage: hlinkopr\n"
        "The operating program of the host link: shows the ASPs of the host link's\n"
        "application control table with the state of their sending and receiving side,\n"
        "starts, stops and kicks off senders, enables and disables receivers, resets\n"
        "MIP states, sets trace levels, the trace directory and the conversation\n"
        "security of partner nodes. Needs one of the rights 2001 to 2004. Runs in a\n"
        "process of a ZIBOL instance with the host link daemon hldmon.\n"
        "Takes no arguments. Without a display it ends with 1; set DISPLAY, or QT_QPA_PLATFORM=offscreen\n"
        "for a run without a screen.\n";
    return gk_app_create(argc, argv, &config, taskHandler, 0);
}
