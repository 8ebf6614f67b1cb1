// useradm: the user administration program. It lists the members of the
// instance's user group with their status and offers the four-eyes change of
// a user's rights (one administrator updates, a second approves), the
// deletion mark, revocation and the password. This file holds the program
// frame (start, end, the main window and its commands) and the operations on
// the selected user; the dialogs are in uadialogs.cpp.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "crcsum16/crcsum16.h"
#include "daemnapi/daemnapi.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"
#include "osfacet/msgcat.h"
#include "osfacet/signals.h"
#include "uaprog.h"
#include "ufmclnt/ufmlog.h"
#include "usrclss/user.h"
#include "osfacet/setidguard.h"

// Runs the main window with the user list and carries a menu command or double click to its
// operation. main hands over to taskHandler, which opens the window; mainHandler starts the
// session through UtCreate and later passes commands to runMenu. This copies the selected entry
// into ua.current; an operation that changes a user locks that record, asks or opens a dialog,
// releases it and, where needed, dispatches a refresh, on which UtUserEvent fills the list again.
// All of them share the one ua: dialogs report success in ua.saved, and UtTerminate undoes the
// start by its flags.
AdminContext ua;

namespace {

constexpr char kComponent[] = "ZUSYS";
constexpr char kModule[] = "useradm";
constexpr char kProgram[] = "useradm";
// The four-eyes exempt user of the installation: empty (nobody) unless set.
constexpr char kExemptSetting[] = "QRX_UA_EXEMPT_USER";
constexpr int kLogNoRight = 80;
constexpr int kLogApprove = 81;
constexpr int kLogPassword = 84;

void trace(const char* function, const char* text) {
    QRXProgTrace(kComponent, 2, kModule, function, "", 0, 0, __FILE__, __LINE__, text);
}

// Logs a catalogue message and returns its text as just logged.
const char* logged(const char* catalogue, int number, long rc, const char* function, const char* a = "",
                   const char* b = "") {
    QRXLog(kComponent, rc, 0, catalogue, number, QRX_LOG_DIAG | QRX_LOG_TRACE_LEVEL1, 1, kModule, function, "",
           __FILE__, __LINE__, nullptr, a, b);
    // This fetches whatever was logged last, so no other log call may come between the two.
    return QRXLogGetLastMsg(1);
}

// Texts of information messages are shown without their message id.
const char* shown(const char* text) {
    return std::strlen(text) >= 10 && text[7] == 'I' ? text + 10 : text;
}

void note(const char* text) {
    // The message buffer gets the full text with its id; only the box shows the shortened one.
    qrx_SetMessageBuffer(text);
    gk_dm_note(shown(text));
}

void error(const char* text) {
    qrx_SetMessageBuffer(text);
    gk_dm_error(text);
}

void sendRefresh(GkWin win) {
    GkEvent ev;
    ev.type = GK_E_USER;
    ev.userId = UA_EVENT_REFRESH;
    gk_dispatch_event(win, &ev);
}

// Signal 15 from the layer's signal thread: the end runs on the GUI thread,
// in the main window or, before it is there (a box of the start-up), in the
// task window, so that the signal ends the program in every state.
void onTerminate(int) {
    GkEvent ev;
    ev.type = GK_E_USER;
    ev.userId = UA_EVENT_TERMINATE;
    gk_post_event_from_thread(ua.mainWin ? ua.mainWin : gk_task_win(), &ev);
}

void UtTerminate() {
    // Closing the window leads here twice, from the close event and again from the destroy event;
    // the flag makes the second call do nothing. It is set before the clean-up, so a nested call
    // returns at once as well.
    if (ua.terminated) return;
    ua.terminated = true;
    // Each of these steps depends on a flag that UtCreate set. If the semaphore could not be
    // opened, for example, the database use is stopped and the sign-off is done, but UFMQuit and
    // AsyCloseUfmSema are skipped.
    if (ua.connected) SqlStopUsingDb();
    if (ua.registered && UFMQuit(&ua.ufm) != 0) trace("UtTerminate", "Error from function: UFMQuit");
    if (ua.semaOpen) AsyCloseUfmSema();
    FreeAllZibolRights(ua.catalogue, ua.catalogueCount);
    ua.catalogue = nullptr;
    ua.catalogueCount = 0;
    FreeUserList(&ua.entries);
    if (ua.signedOn && QRXDSignoff() != 0) {
        char reason[16];
        std::snprintf(reason, sizeof reason, "%d", qrxdapi_reason);
        logged(nullptr, 4302, 8, "UtTerminate", reason);
    }
    ua.connected = ua.registered = ua.semaOpen = ua.signedOn = false;
    logged("msgcatplug", 4306, 0, "UtTerminate", kProgram);
}

// The start sequence of the main window; false when the program must end.
bool UtCreate(GkWin win) {
    // Set before the first step that can fail, because onTerminate chooses the window for the end
    // event by ua.mainWin.
    ua.mainWin = ua.focusWin = win;
    AsyGetOwnUserid();
    if (QRXDOpen() != 0) {
        logged(nullptr, 4000, qrxdapi_reason, "UtCreate");
        return false;
    }
    if (QRXDSignon(kProgram) != 0) {
        char reason[16];
        std::snprintf(reason, sizeof reason, "%d", qrxdapi_reason);
        logged("msgcatplug", 4300, qrxdapi_reason, "UtCreate", reason);
        return false;
    }
    // Each flag is set right after its step has succeeded. On a false return mainHandler calls
    // UtTerminate, which relies on them to undo just what was done.
    ua.signedOn = true;
    logged("msgcatplug", 4303, 0, "UtCreate", kProgram, UaOwnUserId);
    long rc = SqlStartUsingDb("QRXCNTRL");
    if (rc != 0) {
        char code[16];
        std::snprintf(code, sizeof code, "%ld", rc);
        QRXLog(kComponent, rc, 0, nullptr, 4070, QRX_LOG_DIAG | QRX_LOG_TRACE_LEVEL1, 1, kModule, "UtCreate", "",
               __FILE__, __LINE__, nullptr, "QRXCNTRL", static_cast<int>(rc));
        return false;
    }
    ua.connected = true;
    crc_tab_init();
    if (AsyInitUfmSema() != 0) return false;
    ua.semaOpen = true;
    if (UFMNotifyUser(&ua.ufm) != 0) {
        QRXLog(kComponent, 8, 0, nullptr, 0, QRX_LOG_DIAG | QRX_LOG_TRACE_LEVEL1, 1, kModule, "UtCreate", "",
               __FILE__, __LINE__, "%s", pLoggingBuf ? pLoggingBuf : "UFMNotifyUser failed");
        return false;
    }
    ua.registered = true;
    // ownUserId holds eight characters and the null. It must be filled before stUtCheckUserRights,
    // which puts it into its messages.
    std::snprintf(ua.ownUserId, sizeof ua.ownUserId, "%.8s", ua.ufm.UserId);
    if (Userid) std::snprintf(Userid, 9, "%s", ua.ownUserId);
    if (stUtCheckUserRights(win) != 0) return false;
    // An error is tolerated as long as a catalogue came back; only a failure without one ends the
    // start.
    if (SqlGetAllZibolRights(&ua.catalogue, &ua.catalogueCount) != 0 && !ua.catalogue) {
        logged(nullptr, 4000, 8, "UtCreate");
        return false;
    }
    ua.listBox = gk_win_get_ctl(win, 3);
    ua.countText = gk_win_get_ctl(win, 2);
    gk_set_focus(ua.listBox);
    // The first fill of the list. UtUserEvent works on ua.listBox and ua.countText, so both must
    // be set before.
    sendRefresh(win);
    return true;
}

void runMenu(GkWin win, long command) {
    // The result can be ignored: without a selection ua.current is zeroed, and the commands
    // recognise that by the empty userId.
    UtGetSelectedUser(ua.listBox, ua.entries, &ua.current);
    switch (command) {
        case 1001: UtHandleUserListBox(win, UA_CHOOSE_UPDATE); break;
        case 1002: UtHandleUserListBox(win, UA_CHOOSE_APPROVE); break;
        case 1003: UtMenuPrint(win, 1); break;
        case 1007: UtMenuPrint(win, 0); break;
        case 1006: stUtMenuDelete(win); break;
        case 1008: stUtMenuPassword(win); break;
        case 1010: stUtMenuRevoke(win); break;
        default: break;
    }
}

long mainHandler(GkWin win, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE:
            gk_help_set_assoc(win, 9000, true);
            if (!UtCreate(win)) {
                // The box comes before UtTerminate, which logs a message of its own that would
                // then be the last one.
                error(QRXLogGetLastMsg(1));
                UtTerminate();
                gk_vobj_destroy(win);
            }
            return 0;
        case GK_E_DESTROY:
            UtTerminate();
            // From here on onTerminate posts to the task window, and taskHandler no longer runs
            // menu commands.
            ua.mainWin = 0;
            gk_app_destroy();
            return 0;
        case GK_E_FOCUS:
            // While a dialog is open, activating the main window passes the focus on to it. The
            // existence check covers a window that is already gone.
            if (ev->active && ua.focusWin && ua.focusWin != win && gk_vobj_exists(ua.focusWin))
                gk_set_focus(ua.focusWin);
            return 0;
        case GK_E_UPDATE:
            gk_dw_clear(win, GK_COLOR_BACKGROUND);
            return 0;
        case GK_E_CLOSE:
            UtTerminate();
            gk_vobj_destroy(win);
            return 0;
        case GK_E_CHAR:
            qrx_lbox_ret(win, ev, 3);
            return 0;
        case GK_E_COMMAND:
            runMenu(win, ev->command);
            return 0;
        case GK_E_CONTROL:
            if (ev->ctlId == 3 && ev->action == GK_CA_DBLCLICK) {
                UtGetSelectedUser(ua.listBox, ua.entries, &ua.current);
                UtHandleUserListBox(win, UA_CHOOSE_BY_STATUS);
            }
            return 0;
        case GK_E_USER:
            if (ev->userId == UA_EVENT_REFRESH) UtUserEvent(win);
            if (ev->userId == UA_EVENT_TERMINATE) {
                // The lock must be released first, while the database is still in use; UtTerminate
                // stops that.
                UaReleaseCurrent();
                UtTerminate();
                gk_app_destroy();
            }
            return 0;
        default:
            return 0;
    }
}

long taskHandler(GkWin, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE:
            for (const auto& [command, topic] : {std::pair<long, long>{1003, 9070}, {1007, 9070}, {1001, 9010},
                                                 {1006, 9060}, {1002, 9030}, {1010, 9050}, {1008, 9040}})
                gk_help_set_menu_assoc(gk_task_win(), command, topic);
            qrx_XVT_OpenHelpFile();
            // Installed before the main window is created, so signal 15 is already handled during
            // the start.
            localSignals->signal(15, onTerminate);
            if (!gk_win_create_res(101, 0, mainHandler, 0)) {
                gk_dm_error("Can't open window");
                gk_app_destroy();
            }
            return 0;
        case GK_E_CLOSE:
            gk_app_destroy();
            return 0;
        case GK_E_USER:
            if (ev->userId == UA_EVENT_TERMINATE) {
                UtTerminate();
                gk_app_destroy();
            }
            return 0;
        case GK_E_COMMAND:
            // Commands arriving at the task window take the same way as those of the main window,
            // and are dropped while there is none.
            if (ua.mainWin) runMenu(ua.mainWin, ev->command);
            return 0;
        case GK_E_QUIT:
            // Quitting takes two events: the query is answered with consent, and the application
            // is destroyed on the one without query.
            if (ev->query) gk_app_allow_quit();
            else gk_app_destroy();
            return 0;
        default:
            return 0;
    }
}

}  // namespace

const char* UaMessage(int number, const char* insert, const char* insert2) {
    // The buffer is static: the next call overwrites the text, so it must be used before that, and
    // two results cannot be held at once. UaPlugMessage has a buffer of its own.
    static char text[QRX_MSG_BUFFER_SIZE];
    QRXGetMessage("msgcatmain", text, number, insert, insert2);
    return text;
}

const char* UaPlugMessage(int number, const char* insert, const char* insert2) {
    static char text[QRX_MSG_BUFFER_SIZE];
    QRXGetMessage("msgcatplug", text, number, insert, insert2);
    return text;
}

// Builds ua.rights and enables the menu commands to match. Returns 0, -1 when none of the four
// rights in the table is granted, or the code of the check that failed. It needs ua.ufm as filled
// by UFMNotifyUser.
long stUtCheckUserRights(GkWin win) {
    const struct {
        int32_t right;
        unsigned bit;
        long command;
    } rights[] = {{502, UA_MAY_APPROVE, 1002}, {501, UA_MAY_UPDATE, 1001}, {504, UA_MAY_REVOKE, 1010},
                  {505, UA_MAY_PASSWORD, 1008}};
    ua.rights = 0;
    for (const auto& r : rights) {
        // 0 grants the right, 1 denies it, and another answer breaks off the check and with it the
        // start. With 501 and 505 granted, ua.rights becomes 2 | 4 = 6, and the commands 1001,
        // 1008 and 1006 are enabled.
        int32_t rc = UFMCheckRight(r.right, &ua.ufm);
        if (rc == 0) {
            ua.rights |= r.bit;
            gk_menu_set_enabled(win, r.command, true);
        } else if (rc == 1) {
            gk_menu_set_enabled(win, r.command, false);
        } else {
            char text[64];
            std::snprintf(text, sizeof text, "Error for Id=%s", ua.ownUserId);
            trace("stUtCheckUserRights", text);
            logged(nullptr, rc == -207 ? 396 : 4000, rc, "stUtCheckUserRights", ua.ownUserId);
            return rc;
        }
    }
    // Marking for deletion changes a user as an update does: it needs right 501.
    gk_menu_set_enabled(win, 1006, (ua.rights & UA_MAY_UPDATE) != 0);
    if (ua.rights == 0) {
        const char* text = logged(nullptr, 4008, 8, "stUtCheckUserRights", ua.ownUserId, "User Administration");
        userlog(kLogNoRight, kProgram, "stUtCheckUserRights", ua.ownUserId, text);
        return -1;
    }
    // Asked only after the test for no rights, so 503 alone does not let anyone in. An error here
    // counts as not granted.
    if (UFMCheckRight(503, &ua.ufm) == 0) ua.rights |= UA_MAY_OWN;
    return 0;
}

// Row n of the list box belongs to element n of entries, so both must come from the same fill. The
// caller gets a copy, which does not depend on the list element after a refill; on failure it is
// zeroed.
long UtGetSelectedUser(GkWin listBox, GkSList* entries, UserListEntry* entry) {
    int line = gk_list_get_first_sel(listBox);
    long data = 0;
    if (line < 0 || !xvt_slist_get_elt(entries, line, &data) || !data) {
        std::memset(entry, 0, sizeof *entry);
        return 4;
    }
    *entry = *reinterpret_cast<UserListEntry*>(data);
    return 0;
}

namespace {

// Takes the current user: 0, or the lock's answer after its message.
long takeCurrent() {
    if (!ua.current.userId[0]) {
        note(UaMessage(4006));
        return 4;
    }
    // The call also gets the entry itself, whose status may afterwards differ from the one in the
    // list. Callers therefore decide by ua.current.status only after taking the user.
    long rc = SqlLockUserRecord(ua.current.userId, &ua.current);
    if (rc == UA_RC_IN_USE) {
        note(logged(nullptr, 330, rc, "takeCurrent", ua.current.userId));
        return rc;
    }
    if (rc != 0) {
        error(logged(nullptr, 4000, rc, "takeCurrent"));
        return rc;
    }
    // Set only when the lock was granted. UaReleaseCurrent goes by this flag alone, so a lock that
    // was refused is not released from here.
    ua.current.heldByMe = 1;
    return 0;
}

bool accountReadable(const char* userId) {
    QRXUUser user(userId);
    // An account that is found but has no home directory is refused too.
    return user.isOk() && user.homeDir()[0] != '\0';
}

}  // namespace

void UaReleaseCurrent() {
    if (!ua.current.heldByMe) return;
    // If unlocking fails the flag stays set and a later call tries again; once it has succeeded,
    // further calls do nothing.
    if (SqlUnlockUserRecord(ua.current.userId) == 0) ua.current.heldByMe = 0;
}

long UtHandleUserListBox(GkWin win, int choice) {
    if (!ua.current.userId[0]) {
        note(UaMessage(4006));
        return 4;
    }
    long rc = takeCurrent();
    if (rc != 0) return rc;
    int status = ua.current.status;
    // A double click lets the status decide: an approved or undefined user goes to the update, any
    // other to the approval. The menu commands fix the way themselves, so an update can also be
    // chosen for a user still waiting for approval.
    bool update = choice == UA_CHOOSE_UPDATE ||
                  (choice == UA_CHOOSE_BY_STATUS && (status == UA_STATUS_APPROVED || status == UA_STATUS_UNDEFINED));
    ua.saved = 0;
    // When the right for the chosen way is missing, neither branch runs and the user is just
    // released again below.
    if (update && (ua.rights & UA_MAY_UPDATE)) {
        if (!accountReadable(ua.current.userId)) {
            note(logged(nullptr, 370, 4, "UtHandleUserListBox", ua.current.userId));
        } else if (!gk_dlg_create_res(GK_MODAL, 103, UaUpdateDialog, 0)) {
            error("Can't open dialog");
        } else if (ua.saved) {
            char text[64];
            std::snprintf(text, sizeof text, "User %s updated successfully!", ua.current.userId);
            trace("UtHandleUserListBox", text);
        }
    } else if (!update && (ua.rights & UA_MAY_APPROVE)) {
        // The approve command can be chosen for a user without a pending change, so this is caught
        // before the dialog opens.
        if (status == UA_STATUS_APPROVED || status == UA_STATUS_UNDEFINED) {
            trace("UtHandleUserListBox", "Nothing to approve");
            note("Nothing to approve");
        } else if (!gk_dlg_create_res(GK_MODAL, 104, UaApproveDialog, 0)) {
            error("Can't open dialog");
        } else if (ua.saved) {
            char text[64];
            std::snprintf(text, sizeof text, "User %s approved successfully!", ua.current.userId);
            trace("UtHandleUserListBox", text);
            unsigned char digest[22];
            std::size_t length = 0;
            // A freshly approved user whose stored password key has length 0 gets a note about it.
            // status still holds the value from before the approval, which is how an approved
            // deletion is left out.
            if (status != UA_STATUS_DELETE && SqlGetPasswordKey(ua.current.userId, digest, &length) == 0 &&
                length == 0)
                note(UaMessage(372, ua.current.userId));
        }
    }
    // Reached on each way through the branches, also when a dialog did not open, so the lock is
    // not kept. It is given back before the list is read again.
    UaReleaseCurrent();
    sendRefresh(win);
    gk_set_focus(ua.listBox);
    return 0;
}

long stUtMenuDelete(GkWin win) {
    if (!(ua.rights & UA_MAY_UPDATE)) return 0;
    // Kept to notice a list that is out of date: if it showed the user as approved and the status
    // after taking is updated, the list is refreshed even when the question is answered with
    // Cancel.
    int remembered = ua.current.status;
    if (takeCurrent() != 0) return 0;
    bool refresh = ua.current.status != remembered;
    long rc = 0;
    int status = ua.current.status;
    if (status == UA_STATUS_APPROVED || status == UA_STATUS_UPDATED || status == UA_STATUS_ADDED) {
        // Answer 0 is the first button, Delete. The message goes in as an argument of %s, so a
        // percent sign in it is not read as a format. After Cancel rc stays 0, so the result does
        // not tell a cancelled command from a completed one.
        if (qrx_xvt_dm_post_ask("Delete", "Cancel", nullptr, "%s", UaMessage(313, ua.current.userId)) == 0) {
            rc = SqlMarkUserForDeletion(ua.current.userId, ua.ownUserId);
            if (rc != 0)
                error(logged(nullptr, 314, rc, "stUtMenuDelete", ua.current.userId));
            else
                refresh = true;
        }
    } else {
        trace("stUtMenuDelete", "Nothing to delete");
        note("Nothing to delete");
    }
    UaReleaseCurrent();
    if (refresh) sendRefresh(win);
    return rc;
}

long stUtMenuRevoke(GkWin win) {
    if (!(ua.rights & UA_MAY_REVOKE)) return 0;
    int remembered = ua.current.status;
    if (takeCurrent() != 0) return 0;
    bool refresh = ua.current.status != remembered;
    long rc = 0;
    // Revoking is offered for each status but undefined, while the deletion mark needs approved,
    // updated or added.
    if (ua.current.status != UA_STATUS_UNDEFINED) {
        if (qrx_xvt_dm_post_ask("Revoke", "Cancel", nullptr, "%s", UaMessage(315, ua.current.userId)) == 0) {
            rc = SqlRevokeUserRecord(ua.current.userId);
            if (rc != 0)
                error(logged(nullptr, 316, rc, "stUtMenuRevoke", ua.current.userId));
            else
                refresh = true;
        }
    } else {
        note("Nothing to revoke");
    }
    UaReleaseCurrent();
    if (refresh) sendRefresh(win);
    return rc;
}

long stUtMenuPassword(GkWin win) {
    if (!(ua.rights & UA_MAY_PASSWORD)) return 0;
    if (takeCurrent() != 0) return 0;
    if (ua.current.status == UA_STATUS_UNDEFINED) {
        note("Nothing to reset");
    } else {
        ua.saved = 0;
        if (!gk_dlg_create_res(GK_MODAL, 114, UaPasswordDialog, 0)) {
            error("Can't open dialog");
        } else if (ua.saved) {
            note(UaMessage(312, ua.current.userId));
            // Releases before the refresh. The call at the end then finds heldByMe cleared and
            // does nothing; it serves the ways on which no password was saved.
            UaReleaseCurrent();
            sendRefresh(win);
        }
    }
    UaReleaseCurrent();
    return 0;
}

long UtUserEvent(GkWin) {
    char remembered[10] = "";
    int line = gk_list_get_first_sel(ua.listBox);
    // The selection is remembered by its text, not its row, because the refill can move the user.
    // Both reads use ten bytes, so old and new text are compared at the same length.
    if (line >= 0) gk_list_get_elt(ua.listBox, line, remembered, sizeof remembered);
    long rc = AsyFillUserList(ua.listBox, ua.countText, &ua.entries);
    if (rc != 0) {
        error(logged(nullptr, 4000, rc, "UtUserEvent"));
        return rc;
    }
    int count = gk_list_count(ua.listBox);
    if (count == 0) return 0;
    // Row 0 is the fallback when nothing was selected or the user is no longer listed. If BOB was
    // in row 1 and a new user now stands before him, the search finds him in row 2 and selects
    // that.
    int select = 0;
    if (remembered[0]) {
        for (int i = 0; i < count; ++i) {
            char text[10] = "";
            gk_list_get_elt(ua.listBox, i, text, sizeof text);
            if (std::strcmp(text, remembered) == 0) {
                select = i;
                break;
            }
        }
    }
    gk_list_set_sel(ua.listBox, select, true);
    return 0;
}

// Answers 1 when approver may approve the record of userId, else 0 after showing the reason. The
// test for the own record comes first, so neither right 503 nor the exemption can get round it.
int UtCheckSequentialAccess(const char* userId, const char* approver, const char* lastUpdater) {
    // Nobody approves his own record, whatever his rights or settings.
    if (std::strcmp(userId, approver) == 0) {
        error(logged(nullptr, 322, 8, "UtCheckSequentialAccess", approver));
        return 0;
    }
    // With ANN as last updater, BOB may approve CARL at once. If BOB made the update himself, he
    // needs right 503 or must be the exempt user.
    if (std::strcmp(approver, lastUpdater) != 0 || (ua.rights & UA_MAY_OWN)) return 1;
    const char* exempt = std::getenv(kExemptSetting);
    // An unset or empty setting exempts nobody. Each use of the exemption is written to the trace
    // and the user log before it is granted.
    if (exempt && *exempt && std::strcmp(exempt, approver) == 0) {
        char text[120];
        std::snprintf(text, sizeof text, "Four-eyes exemption used by %s for the user %s", approver, userId);
        trace("UtCheckSequentialAccess", text);
        userlog(kLogApprove, kProgram, "UtCheckSequentialAccess", approver, text);
        return 1;
    }
    error(logged(nullptr, 323, 8, "UtCheckSequentialAccess", approver));
    return 0;
}

int UtCheckLTSize(const char* lt) {
    std::size_t n = std::strlen(lt);
    while (n > 0 && lt[n - 1] == ' ') --n;
    // Counted without trailing blanks, so nine characters padded to twelve count as 9 and pass. An
    // empty or all-blank value is accepted as well; eight characters are refused with a message.
    if (n == 0 || n == 9 || n == 12) return 1;
    QRXLog(kComponent, 8, 0, nullptr, 0, QRX_LOG_DIAG | QRX_LOG_TRACE_LEVEL1, 1, kModule, "UtCheckLTSize", "",
           __FILE__, __LINE__, "Length of LT is wrong. String length can be 9 or 12");
    error("Length of LT is wrong. String length can be 9 or 12");
    return 0;
}

void dspl_crc_message(long code) {
    // The codes of this range map to consecutive messages: UA_RC_USER_CRC gives 300, the next code
    // 301. The message type code is only logged, without a box, and other codes are ignored. The
    // user named is the one in ua.detail, so that must be filled before.
    if (code >= UA_RC_USER_CRC && code <= UA_RC_QUEUE_CRC)
        note(logged(nullptr, static_cast<int>(300 + code - UA_RC_USER_CRC), code, "dspl_crc_message",
                    ua.detail.userId));
    else if (code == UA_RC_MSGTYPE_CRC)
        logged(nullptr, 4000, code, "dspl_crc_message");
}

int main(int argc, char** argv) {
    QRXOSStartGuard(argv[0]);  // installed setgid: first, before anything reads the environment
    ProgramName = kProgram;
    GkAppConfig config;
    config.menuBarId = 1000;
    config.baseName = kProgram;
    config.appName = "User Administration";
    config.taskTitle = "User Administration";
    config.resources = gk_program_resources;
    config.usage =
        "Usage: useradm\n"
        "User administration: lists the members of the instance's user group and changes their\n"
        "rights (four eyes), deletion mark, revocation and password. SIGTERM ends it as\n"
        "closing its window does.\n"
        "Takes no arguments. Without a display it ends with 1; set DISPLAY, or QT_QPA_PLATFORM=offscreen\n"
        "for a run without a screen.\n";
    // The rest of the start happens in the create event of taskHandler; the value returned here
    // becomes the exit status.
    return gk_app_create(argc, argv, &config, taskHandler, 0);
}
