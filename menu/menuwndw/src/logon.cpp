// The logon window of the main menu: the system password, the product password
// after -406, the take-over of a former session after -412, and the logoff
// when the main window is closed.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "daemnapi/daemnapi.h"
#include "fnctrace/fnctrace.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "loglibry/zaru.h"
#include "menuwndw.h"
#include "osfacet/msgcat.h"
#include "osfacet/osutil.h"
#include "basetool/qrxstring.h"

namespace {

// User log actions of the menu.
enum : int { LOG_LOGON = 150, LOG_LOGOFF = 151, LOG_LOGON_FAILED = 153, LOG_LOGOFF_FAILED = 154 };

const char kComponent[] = "MENUWNDW";

// Looks the control up in menu.logon, so it works from the moment createLogon has stored the
// window until GK_E_DESTROY sets it to 0.
GkWin control(int id) { return gk_win_get_ctl(menu.logon, id); }

// Empties the password buffer and field and waits for a new entry.
void clearPassword() {
    std::memset(menu.password, 0, sizeof menu.password);
    gk_vobj_set_title(control(LOGON_PASSWORD), "");
    gk_set_focus(control(LOGON_PASSWORD));
    // OK stays off until a change event finds text in the field again, see MenuLogonWindow.
    gk_vobj_set_enabled(control(LOGON_OK), false);
}

// A failed logon: the mapped message in an error box, user log 153 and a
// diagnosis record.
void logonRefused(int32_t rc) {
    // Reports only: it neither ends the program nor clears the password. The callers decide on
    // that, because a wrong system password may be tried again.
    char text[QRX_MSG_BUFFER_SIZE];
    int number = MenuMappedMessage(rc);
    MenuMessageText(number, menu.userId, text, sizeof text);
    MenuShowMessage(MSG_ERROR, number, menu.userId);
    userlog(LOG_LOGON_FAILED, kComponent, "qrxcjgut", menu.userId, text);
    MenuDiagRecord("qrxcjgut", text);
}

// Logged on: the main window takes the logon window's place.
void loggedOn() {
    QRXFuncTrace trace("", "loggedOn", __FILE__, __LINE__);
    std::memset(menu.password, 0, sizeof menu.password);
    std::memset(menu.systemPassword, 0, sizeof menu.systemPassword);
    // With the handle at 0, a repaint that still arrives takes the branch of paintLogon without a
    // logo instead of drawing a freed bitmap.
    if (menu.logo != 0) gk_bitmap_free(menu.logo);
    menu.logo = 0;
    if (menu.ownPalette != 0) {
        // The window gets its former palette back before the menu's own one is destroyed. Setting
        // the handle to 0 keeps GK_E_DESTROY from destroying it a second time.
        gk_palette_set(menu.logon, menu.savedPalette);
        gk_palette_destroy(menu.ownPalette);
        menu.ownPalette = 0;
    }
    gk_set_busy();
    // The main window is opened by the task window once this event is done.
    GkEvent open;
    open.type = GK_E_USER;
    open.userId = USER_OPEN_MAIN;
    // If the event cannot be posted, the main window is opened directly, as otherwise the user
    // would be left with a logon window that has done its work.
    if (!gk_post_event_from_thread(gk_task_win(), &open)) MenuOpenMain();
}

void logonStep() {
    QRXFuncTrace trace("", "logonStep", __FILE__, __LINE__);
    UFMUserData user{};
    if (UFMGetUserData(&user) != 0) {
        gk_dm_error("Can't get UserData info !");
        MenuFail();
        return;
    }
    int32_t rc = UFMLogonUser(menu.password, UFM_LOGON_LOCAL);
    if (rc == 0) {
        loggedOn();
    } else if (rc == UFM_RC_WRONG_ZIBOL_PWD) {
        MenuShowMessage(MSG_NOTE, 388, menu.userId);
        // The system password is kept for productPasswordStep, which logs on with it later. The
        // copy has to come before clearPassword, which wipes the source, and needs menu.password
        // to be at least as large as the target.
        std::memcpy(menu.systemPassword, menu.password, sizeof menu.systemPassword);
        // From here on the OK button leads to productPasswordStep instead of this function.
        menu.productPassword = true;
        gk_vobj_set_title(control(LOGON_PROMPT), "Please enter your ZIBOL password:");
        clearPassword();
    } else if (rc == UFM_RC_OLD_SESSION_PROGRAMS) {
        char text[QRX_MSG_BUFFER_SIZE];
        MenuMessageText(384, menu.userId, text, sizeof text);
        int answer =
            qrx_xvt_dm_post_ask("Cancel", "Stop", nullptr, "%s! \nStop all ZIBOL programs from the last session?", text);
        // Only answer 1 goes on to stop the old session. Any other answer ends the menu and leaves
        // that session as it is.
        if (answer != 1) {
            gk_app_destroy();
            return;
        }
        int32_t off = UFMLogoffUser();
        // A warning counts as a completed logoff, as in MenuLogoff.
        if (off != 0 && off != UFM_RC_WARNING) {
            char why[QRX_MSG_BUFFER_SIZE];
            MenuMessageText(MenuMappedMessage(off), menu.userId, why, sizeof why);
            std::string box = std::string("Problem to logoff from the last session! \nError:\n") + why;
            gk_dm_error(box.c_str());
            userlog(LOG_LOGOFF_FAILED, kComponent, "qrxcjgut", menu.userId, "Problem to logoff from the last session");
            MenuDiagRecord("qrxcjgut", box.c_str());
            MenuFail();
            return;
        }
        // The logon is repeated with the same password.
        gk_button_press(control(LOGON_OK));
    } else {
        logonRefused(rc);
        // The window stays open for another try only after a wrong system password; every other
        // code ends in MenuFail.
        if (rc == UFM_RC_WRONG_SYSTEM_PWD)
            clearPassword();
        else
            MenuFail();
    }
}

void productPasswordStep() {
    QRXFuncTrace trace("", "productPasswordStep", __FILE__, __LINE__);
    // By now the field holds the product password. It is wiped right after the check, whatever the
    // result, as the steps that follow use the kept system password.
    int32_t rc = UFMVerifyZibolPwd(menu.password);
    std::memset(menu.password, 0, sizeof menu.password);
    if (rc != 0) {
        char text[QRX_MSG_BUFFER_SIZE];
        // The same code has another meaning than in logonStep: there it asks for the product
        // password, here the one entered was wrong, so message 400 replaces the mapped one.
        int number = rc == UFM_RC_WRONG_ZIBOL_PWD ? 400 : MenuMappedMessage(rc);
        MenuMessageText(number, menu.userId, text, sizeof text);
        MenuDiagRecord("qrxcjgut", text);
        MenuShowMessage(MSG_ERROR, number, menu.userId);
        MenuFail();
        return;
    }
    // Reached only after the product password was verified. The product password is set to the
    // system password first, and the logon is then repeated with that one.
    rc = UFMResetZibolPwd(menu.systemPassword);
    if (rc == 0) {
        MenuShowMessage(MSG_NOTE, 392, menu.userId);
        rc = UFMLogonUser(menu.systemPassword, UFM_LOGON_LOCAL);
        if (rc == 0) {
            menu.productPassword = false;
            loggedOn();
            return;
        }
    }
    // Both a failed reset and a failed logon end up here, and rc holds the code of whichever
    // failed. After a success loggedOn has wiped the passwords itself.
    std::memset(menu.systemPassword, 0, sizeof menu.systemPassword);
    logonRefused(rc);
    MenuFail();
}

void createLogon(GkWin win) {
    QRXFuncTrace trace("", "createLogon", __FILE__, __LINE__);
    // Has to come first, since control() looks up every field through this handle.
    menu.logon = win;
    gk_menu_set_enabled(win, CMD_HELP_ENABLE, true);
    menu.nav = gk_nav_create(win);
    long font = gk_font_create("01\\times\\2\\20\\");
    if (font != 0) gk_ctl_set_font(control(LOGON_WELCOME), font);
    gk_help_set_assoc(win, 8001, true);
    qrx_KVFX_Create("ZIBOL Main Menu - Help", "menuwndw", win);
    gk_vobj_set_title(win, "ZIBOL Logon");
    char mask[] = "xxxxxxxx", empty[] = "";
    InitEntryField(control(LOGON_PASSWORD), mask, empty);
    SetPasswordStyle(control(LOGON_PASSWORD));
    std::memset(menu.password, 0, sizeof menu.password);
    // Kept before the menu's own palette is set, so that loggedOn can put it back.
    menu.savedPalette = gk_palette_get(win);
    menu.ownPalette = gk_palette_create(win);
    if (menu.ownPalette == 0)
        gk_dm_note("Can't create a new palette object!");
    else
        gk_palette_set(win, menu.ownPalette);
    QRXString name;
    long pid = 0;
    // A name is accepted with 1 to 8 characters. A longer one is refused rather than cut, as a
    // shortened name could belong to another user.
    if (OsGetUserName(name, pid) != 1 || name.length() == 0 || name.length() > 8) {
        gk_dm_error("Unable to determine user ");
        MenuFail();
        return;
    }
    std::snprintf(menu.userId, sizeof menu.userId, "%s", static_cast<const char*>(name));
    UFMUserData user{};
    // The process id and user name are stored before any logon. logonStep fetches this record
    // first and gives up when it cannot be read.
    user.pid = static_cast<int32_t>(pid);
    std::snprintf(user.UserId, sizeof user.UserId, "%s", menu.userId);
    if (UFMSetUserData(user) != 0) {
        gk_dm_error("Unable to set UserData! ");
        MenuFail();
        return;
    }
    gk_set_focus(control(LOGON_PASSWORD));
    char label[32];
    std::snprintf(label, sizeof label, "User: %s ", menu.userId);
    gk_vobj_set_title(control(LOGON_USER), label);
}

// Frames and logo; the logo in the upper right corner.
void paintLogon(GkWin win) {
    GkRect client;
    gk_win_get_client_rect(win, &client);
    gk_dw_clear(win, GK_COLOR_BACKGROUND);
    const unsigned long light = 0xFFFFFF, dark = 0x808080;
    if (menu.logo == 0) {
        GkRect frame{client.left + 9, client.top + 9, client.right - 9, client.bottom - 9};
        gk_dw_frame3d(win, &frame, light, dark);
        return;
    }
    // The logo ends 11 pixels from the right edge, and its frame lies 2 pixels outside it. With a
    // right edge of 600 and a logo 200 wide, x is 389, the logo reaches 589 and the frame runs
    // from 387 to 591.
    int x = client.right - 11 - menu.logoWidth, y = client.top + 11;
    gk_dw_bitmap(win, menu.logo, x, y);
    GkRect around{x - 2, y - 2, x + menu.logoWidth + 2, y + menu.logoHeight + 2};
    gk_dw_frame3d(win, &around, dark, light);
    int bottom = client.bottom - std::max(9, 211 - std::max(menu.logoHeight, 220));
    // The frame around the fields stops 20 pixels short of the logo's frame: with x at 389 it ends
    // at 367, and the logo's frame begins at 387.
    GkRect frame{client.left + 9, client.top + 9, x - 22, bottom};
    gk_dw_frame3d(win, &frame, light, dark);
}

}  // namespace

void MenuOpenMain() {
    QRXFuncTrace trace("", "MenuOpenMain", __FILE__, __LINE__);
    // The handle is read before the main window is created and used after it, so a change of
    // menu.logon in between does not matter. The logon window goes last: if the main window cannot
    // be created, it is still there.
    GkWin logon = menu.logon;
    if (gk_win_create_res(WIN_MAIN, gk_task_win(), MenuMainWindow, 0) == 0) {
        // When the application is already ending, a window that cannot be created is no error, and
        // no box is shown.
        if (!gk_app_ending()) {
            gk_dm_error("Can't open ZIBOL Main window");
            MenuFail();
        }
        return;
    }
    if (!gk_app_ending() && logon != 0 && gk_vobj_exists(logon)) gk_vobj_destroy(logon);
}

long MenuLogonWindow(GkWin win, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE: createLogon(win); break;
        case GK_E_CONTROL:
            if (ev->ctlId == LOGON_PASSWORD && ev->action == GK_CA_CHANGE) {
                PSWFieldCheckProc(ev->ctl);
                char shown[16] = "";
                gk_vobj_get_title(ev->ctl, shown, sizeof shown);
                // The shown text serves only to tell an empty field from a filled one. The
                // password itself comes from PSWGetEntry when OK is clicked.
                gk_vobj_set_enabled(control(LOGON_OK), shown[0] != '\0');
            } else if (ev->ctlId == LOGON_OK && ev->action == GK_CA_CLICK) {
                std::snprintf(menu.password, sizeof menu.password, "%s", PSWGetEntry(control(LOGON_PASSWORD)));
                if (menu.productPassword)
                    productPasswordStep();
                else
                    logonStep();
            } else if (ev->ctlId == LOGON_CANCEL && ev->action == GK_CA_CLICK) {
                FreeEntryField(control(LOGON_PASSWORD));
                gk_app_destroy();
            }
            break;
        case GK_E_CLOSE:
            FreeEntryField(control(LOGON_PASSWORD));
            gk_app_destroy();
            break;
        case GK_E_COMMAND: gk_dispatch_event(gk_task_win(), ev); break;
        case GK_E_UPDATE: paintLogon(win); break;
        case GK_E_DESTROY:
            if (menu.nav != 0) gk_nav_destroy(menu.nav);
            menu.nav = 0;
            FreeEntryField(control(LOGON_PASSWORD));
            if (menu.ownPalette != 0) gk_palette_destroy(menu.ownPalette);
            menu.ownPalette = 0;
            // Cleared last, because FreeEntryField above still needs control() to find the
            // password field.
            menu.logon = 0;
            break;
        default: break;
    }
    return 0;
}

bool MenuLogoff() {
    QRXFuncTrace trace("", "MenuLogoff", __FILE__, __LINE__);
    const char* mode = QRXDQueryText(QRXD_QU_MODE);
    int32_t users = 0;
    // The check for running programs is made only in ZIBOL_CONF mode. If the mode, the number of
    // users or the list cannot be had, it is skipped and the user is asked as usual.
    if (mode != nullptr && std::strcmp(mode, "ZIBOL_CONF") == 0 && UFMGetNumberOfUsers(&users, menu.session) == 0 &&
        users > 0) {
        int32_t length = users * static_cast<int32_t>(sizeof(UFMUserListEntry)) + 84;
        std::string buffer(static_cast<size_t>(length), '\0');
        int32_t count = 0;
        if (UFMGetUserList(buffer.data(), &length, &count, menu.session) == 0) {
            for (int32_t i = 0; i < count; ++i) {
                UFMUserListEntry e;
                // The entry is copied out of the byte buffer, which gives it proper alignment, and
                // its name is terminated before the comparison reads it as a string.
                std::memcpy(&e, buffer.data() + static_cast<size_t>(i) * sizeof e, sizeof e);
                e.user[sizeof e.user - 1] = '\0';
                // The user's own entry with programs still running stops the logoff. Entries of
                // other users do not matter.
                if (std::strcmp(e.user, menu.userId) == 0 && e.programs != 0) {
                    MenuShowMessage(MSG_NOTE, 401, menu.userId);
                    return false;
                }
            }
        }
    }
    char question[QRX_MSG_BUFFER_SIZE];
    MenuMessageText(398, menu.userId, question, sizeof question);
    if (gk_dm_ask("Cancel", "Logoff", nullptr, question) != 1) return false;
    int32_t rc = UFMLogoffUser();
    if (rc != 0 && rc != UFM_RC_WARNING) {
        char why[QRX_MSG_BUFFER_SIZE];
        MenuMessageText(MenuMappedMessage(rc), menu.userId, why, sizeof why);
        std::string box = std::string("Logoff error:\n") + why + " ";
        gk_dm_error(box.c_str());
        char text[64];
        std::snprintf(text, sizeof text, "Problem with Logoff, error code: %ld", static_cast<long>(rc));
        userlog(LOG_LOGOFF_FAILED, kComponent, "qrxcjgut", menu.userId, text);
        MenuDiagRecord("qrxcjgut", box.c_str());
        // A failed logoff still closes the menu and returns true; only the exit code tells the
        // caller of the program about it. False is returned just when the user has programs
        // running or declines.
        menu.exitCode = MENU_EXIT_FAILURE;
    } else {
        userlog(LOG_LOGOFF, kComponent, "qrxcjgut", menu.userId, "Logoff successful");
    }
    gk_app_destroy();
    return true;
}

