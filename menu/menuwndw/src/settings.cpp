// The settings dialogs of the main menu: the instance's log levels (right
// 203), the user's default printer in his defaults file, and the title
// settings of the main windows.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>

#include "daemnapi/daemnapi.h"
#include "fnctrace/fnctrace.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "loglibry/loglibry.h"
#include "menuwndw.h"
#include "osfacet/signals.h"
#include "prtlibry/prtlibry.h"
#include "profilib/defaults.h"
#include "usrclss/user.h"

namespace {

// The numbers here and in the enums below are ids of the dialog resources and their controls, so
// they must agree with the resources.
enum : int { DLG_LOG_LEVEL = 102, DLG_PRINTER = 103, DLG_TITLES = 105 };
enum : int { LVL_OK = 1, LVL_CANCEL = 2, LVL_HELP = 3, LVL_FIELD = 5, LVL_SPIN = 6, LVL_QUEUE = 8, LVL_ROUTING = 10 };
enum : int { PRT_OK = 1, PRT_CANCEL = 2, PRT_HELP = 3, PRT_LIST = 5 };
enum : int { TTL_OK = 1, TTL_CANCEL = 2, TTL_USER = 4, TTL_INSTANCE = 5, TTL_HOST = 6, TTL_HELP = 7, TTL_TEXT = 8,
             TTL_EXAMPLE = 9 };
// The spin control is a scroll bar with the range 0 to 10 whose thumb is put back to 5 after each
// step. It carries no value of its own: the level stands in the text field.
constexpr int kSpinMiddle = 5;
constexpr int kRightLogLevels = 203;

const char kDefaultsFile[] = "zblux.def";
// Section and key are joined with a comma to address the entry: "ZIBOL,ZU_PRINT_QUEUE".
const char kSection[] = "ZIBOL";
const char kPrinterKey[] = "ZU_PRINT_QUEUE";

GkWin ctl(GkWin dlg, int id) { return gk_win_get_ctl(dlg, id); }

// A trace line of a change the user made.
void traceChange(const char* text) {
    QRXProgTrace("     ", 4, "qrxmenu", "PB_OK", "", 0, 0, __FILE__, __LINE__, text);
}

// --- Logging Level ---

struct LevelData {
    // Compared with the controls at OK, so that an unchanged dialog closes without a call to the
    // daemon.
    short pt = 0, qt = 0, rt = 0;  // as read from the daemon
};

// The user sees just the general message 4000; the failing call and its code go to the trace, for
// example "8 from function 'QRXDSetLogLevel'".
void levelFailure(const char* function, const char* call, int rc) {
    MenuShowMessage(MSG_ERROR, 4000, "");
    char insert[80];
    std::snprintf(insert, sizeof insert, "%d from function '%s'", rc, call);
    MenuTraceMessage(4312, 1, "qrxnj0lg", function, rc, static_cast<int>(qrxdapi_reason), insert);
}

// The text field is the one place where the level chosen so far is kept. A text without a leading
// number gives 0.
int fieldLevel(GkWin dlg) {
    char text[16] = "";
    gk_vobj_get_title(ctl(dlg, LVL_FIELD), text, sizeof text);
    return std::atoi(text);
}

void setFieldLevel(GkWin dlg, int level) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", level);
    gk_vobj_set_title(ctl(dlg, LVL_FIELD), text);
}

long logLevelDialog(GkWin dlg, GkEvent* ev) {
    // The address of the LevelData that MenuLogLevelDialog holds for as long as the dialog is
    // open.
    auto* data = reinterpret_cast<LevelData*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 8010, true);
            // Without the present levels there is nothing to show or to compare at OK, so a
            // failure ends the dialog before its controls are filled.
            unsigned short rc = QRXDGetLogLevel(&data->pt, &data->qt, &data->rt);
            if (rc != 0) {
                levelFailure("E_CREATE", "QRXDGetLogLevel", rc);
                gk_vobj_destroy(dlg);
                break;
            }
            setFieldLevel(dlg, data->pt);
            // The position of a line in the list is the level itself (0 none, 1 small, 2 large):
            // it is selected by the value read and sent back as the value to set. The order of the
            // texts must therefore stay.
            for (const char* t : {"No Trace", "Small Trace", "Large Trace"}) xvt_list_add(ctl(dlg, LVL_QUEUE), -1, t);
            gk_list_set_sel(ctl(dlg, LVL_QUEUE), data->qt, true);
            // Here too the position is the value: 0 off, 1 on.
            for (const char* t : {"Trace OFF", "Trace ON"}) xvt_list_add(ctl(dlg, LVL_ROUTING), -1, t);
            gk_list_set_sel(ctl(dlg, LVL_ROUTING), data->rt, true);
            gk_sbar_set_range(ctl(dlg, LVL_SPIN), 0, 2 * kSpinMiddle);
            gk_sbar_set_pos(ctl(dlg, LVL_SPIN), kSpinMiddle);
            SetReadonlyStyle(ctl(dlg, LVL_FIELD));
            // Result 0 means that the right is held. Without it the dialog still opens and shows
            // the levels, but the controls listed below are disabled; Cancel (2) and Help (3) are
            // not among them and stay usable.
            int32_t held = UFMCheckRight(kRightLogLevels, menu.session);
            // The int{} around the named ids gives the list a single element type; enumerators
            // mixed with plain numbers would not compile here.
            for (int id : {int{LVL_OK}, 4, int{LVL_FIELD}, int{LVL_SPIN}, 7, int{LVL_QUEUE}, 9, int{LVL_ROUTING}})
                gk_vobj_set_enabled(ctl(dlg, id), held == 0);
            // A right that is simply not held is a normal case and gets no message; any other code
            // means that the check itself failed.
            if (held != 0 && held != UFM_RC_NOT_HELD) MenuShowMessageCode(MSG_ERROR, 4021, held);
            break;
        }
        case GK_E_CONTROL:
            if (ev->ctlId == LVL_FIELD && ev->action == GK_CA_FOCUS_IN) {
                // The field cannot be typed into, so the focus passes on to the control that
                // changes it.
                gk_set_focus(ctl(dlg, LVL_SPIN));
            } else if (ev->ctlId == LVL_SPIN && (ev->action == GK_CA_LINE_UP || ev->action == GK_CA_LINE_DOWN)) {
                // Back to the middle, so that there is room for the next step in both directions
                // however often one arrow is clicked.
                gk_sbar_set_pos(ctl(dlg, LVL_SPIN), kSpinMiddle);
                int level = fieldLevel(dlg);
                // The levels go round from 1 to 4: up from 4 gives 1, down from 1 gives 4. A value
                // outside the range comes back into it with one step: from 0, up gives 1 and down
                // gives 4.
                if (ev->action == GK_CA_LINE_UP)
                    level = level >= 4 ? 1 : level + 1;
                else
                    level = level <= 1 ? 4 : level - 1;
                setFieldLevel(dlg, level);
            } else if (ev->ctlId == LVL_OK && ev->action == GK_CA_CLICK) {
                int pt = fieldLevel(dlg);
                int qt = gk_list_get_first_sel(ctl(dlg, LVL_QUEUE));
                int rt = gk_list_get_first_sel(ctl(dlg, LVL_ROUTING));
                // One changed value is enough, and then all three are sent, as the daemon call
                // takes them together.
                if (pt != data->pt || qt != data->qt || rt != data->rt) {
                    gk_set_busy();
                    unsigned short rc = QRXDSetLogLevel(pt, qt, rt);
                    if (rc != 0) {
                        levelFailure("PB_OK", "QRXDSetLogLevel", rc);
                        // Leaves the dialog open with the user's choices, so that he can try again
                        // or cancel.
                        break;
                    }
                    char text[80];
                    std::snprintf(text, sizeof text, "Log level changed (PT:%d, QT:%d, RT:%d)", pt, qt, rt);
                    traceChange(text);
                }
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == LVL_CANCEL && ev->action == GK_CA_CLICK) {
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == LVL_HELP && ev->action == GK_CA_CLICK) {
                qrx_KVFX_DisplayTopic(dlg, ev);
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}

// --- Default Printer ---

const char kNoPrinter[] = "No printer is defined on this workstation: there is no default printer to choose.";

// The user's defaults file: false (with *path empty) without a home directory.
bool defaultsPath(std::string* path) {
    // The home directory may come with or without its last slash: "/home/op" and "/home/op/" both
    // give "/home/op/zblux.def".
    QRXUUser user;
    std::string home = user.homeDir();
    if (home.empty()) return false;
    if (home.back() != '/') home += '/';
    *path = home + kDefaultsFile;
    return true;
}

// Traces qrxrc_reason as it stands at the time of the call, so call this before another function
// of the defaults library can change it.
void tracePrinter(int number, const char* function, int rc, const char* text) {
    MenuTraceMessage(number, 1, "qrxcjgut", function, rc, qrxrc_reason, text);
}

// The user's default printer into buffer (65 bytes): 0; 4 none kept; 8 failure.
int FnGetPrtDefault(char* buffer) {
    QRXFuncTrace trace("", "FnGetPrtDefault", __FILE__, __LINE__);
    // Emptied first, so the buffer is a valid empty text on each return other than 0.
    buffer[0] = '\0';
    std::string path;
    if (!defaultsPath(&path)) {
        tracePrinter(4310, "FnGetPrtDefault", 8, "HOME directory not set");
        return 8;
    }
    char text[320];
    unsigned short rc = OpenDefaultsFile(path.c_str(), 0);
    if (rc != 0) {
        // A file that cannot be opened counts as no default kept, which is the normal state of a
        // user who has not chosen a printer yet. Only a lack of memory is reported as a failure.
        if (qrxrc_reason != QRXRC_NO_MEMORY) return 4;
        std::snprintf(text, sizeof text, "rs=%d from function 'OpenDefaultsFile', fn=%s", qrxrc_reason, path.c_str());
        tracePrinter(4310, "FnGetPrtDefault", rc, text);
        return 8;
    }
    rc = ReadDefaultsFile(0);
    if (rc != 0) {
        std::snprintf(text, sizeof text, "rs=%d from function 'ReadDefaultsFile'", qrxrc_reason);
        tracePrinter(4310, "FnGetPrtDefault", rc, text);
        CloseDefaultsFile();
        return 8;
    }
    char key[64];
    std::snprintf(key, sizeof key, "%s,%s", kSection, kPrinterKey);
    unsigned short count = 0, length = 0;
    // The number of values and their length are asked for first, because the array for
    // QRXRCGetDefault is allocated from them.
    rc = QRXRCGetDefaultDimensions(key, &count, &length);
    if (rc != 0) {
        // Kept before the close, so that the reason tested and traced below is that of the failed
        // query. A missing entry or an empty one means that no printer is kept (4), everything
        // else is a failure (8).
        int reason = qrxrc_reason;
        CloseDefaultsFile();
        if (reason == QRXRC_NOT_FOUND || reason == QRXRC_EMPTY_LIST) return 4;
        std::snprintf(text, sizeof text, "rs=%d from function 'QRXRCGetDefaultDimensions'", reason);
        tracePrinter(4310, "FnGetPrtDefault", rc, text);
        return 8;
    }
    char** values = QRXRCNewPtrArray(count, length);
    if (values == nullptr) {
        std::snprintf(text, sizeof text, "rs=%d from function 'QRXRCNewPtrArray'", qrxrc_reason);
        tracePrinter(4310, "FnGetPrtDefault", 8, text);
        CloseDefaultsFile();
        return 8;
    }
    // Unlike the calls above, 0 is the failure here.
    if (QRXRCGetDefault(key, values) == 0) {
        std::snprintf(text, sizeof text, "rs=%d from function 'QRXRCGetDefault'", qrxrc_reason);
        tracePrinter(4310, "FnGetPrtDefault", 8, text);
        QRXRCFreePtrArray(values);
        CloseDefaultsFile();
        return 8;
    }
    // Only the first value is used, cut to 64 characters. It must be copied before the array is
    // freed.
    std::snprintf(buffer, 65, "%s", values[0]);
    CloseDefaultsFile();
    QRXRCFreePtrArray(values);
    return 0;
}

// Keeps name as the user's default printer: 0 or 8.
int FnWriteDefaultPrinter(const char* name) {
    QRXFuncTrace trace("", "FnWriteDefaultPrinter", __FILE__, __LINE__);
    std::string path;
    if (!defaultsPath(&path)) {
        tracePrinter(4310, "FnWriteDefaultPrinter", 8, "HOME Directory not set");
        return 8;
    }
    char text[320];
    // The lock is asked for because the file is read, changed and written back as a whole; the
    // file stays open until the write is done or a step fails.
    unsigned short rc = OpenDefaultsFile(path.c_str(), QRXRC_OPEN_CREATE | QRXRC_OPEN_LOCK);
    // A file that was just created is announced through the reason code and is no failure, even
    // when the return code is not 0.
    if (rc != 0 && qrxrc_reason != QRXRC_CREATED) {
        std::snprintf(text, sizeof text, "rs=%d from function 'OpenDefaultsFile'", qrxrc_reason);
        tracePrinter(4311, "FnWriteDefaultPrinter", rc, text);
        return 8;
    }
    // A new file has nothing to read. For an existing one the read must come before the changes,
    // which are made to the entries read.
    if (qrxrc_reason != QRXRC_CREATED && (rc = ReadDefaultsFile(0)) != 0) {
        std::snprintf(text, sizeof text, "rs=%d from function 'ReadDefaultsFile'", qrxrc_reason);
        tracePrinter(4311, "FnWriteDefaultPrinter", rc, text);
        CloseDefaultsFile();
        return 8;
    }
    // Room for the longer of the two texts with the "@" before it and the zero behind it. For the
    // name "lp1" the key decides: 14 + 1 = 15, and longest + 1 = 16 bytes hold "@ZU_PRINT_QUEUE"
    // with its zero.
    size_t longest = std::max(std::strlen(name), std::strlen(kPrinterKey)) + 1;
    char** values = QRXRCNewPtrArray(3, static_cast<unsigned short>(longest + 1));
    // The shared way out after a failed step: the reason is put into the text before the array is
    // freed and the file closed. The array may still be null here, as its own allocation is the
    // first step to be checked.
    auto fail = [&](const char* function) {
        std::snprintf(text, sizeof text, "rs=%d from function '%s'", qrxrc_reason, function);
        tracePrinter(4311, "FnWriteDefaultPrinter", 8, text);
        if (values != nullptr) QRXRCFreePtrArray(values);
        CloseDefaultsFile();
        return 8;
    };
    if (values == nullptr) return fail("QRXRCNewPtrArray");
    // First the section itself, added at the top level (the empty key). An "@" marks a name, and
    // an empty string ends the list. A section that is already there is fine.
    std::snprintf(values[0], longest + 1, "@%s", kSection);
    values[1][0] = '\0';
    if (QRXRCAddDefault("", values) != 0 && qrxrc_reason != QRXRC_EXISTS) return fail("QRXRCAddDefault");
    // Then the printer entry within the section: its name, its value and the empty string at the
    // end, which is why the array has three elements.
    std::snprintf(values[0], longest + 1, "@%s", kPrinterKey);
    std::snprintf(values[1], longest + 1, "%s", name);
    values[2][0] = '\0';
    // The add succeeds only for the first choice. Later ones find the entry present and replace
    // its value instead; the update takes the full key and the values alone, so the array is
    // filled anew without the "@" line.
    if (QRXRCAddDefault(kSection, values) != 0) {
        if (qrxrc_reason != QRXRC_EXISTS) return fail("QRXRCAddDefault");
        char key[64];
        std::snprintf(key, sizeof key, "%s,%s", kSection, kPrinterKey);
        std::snprintf(values[0], longest + 1, "%s", name);
        values[1][0] = '\0';
        if (QRXRCUpdDefault(key, values) != 0) return fail("QRXRCUpdDefault");
    }
    // The steps before this one return on failure without reaching the write.
    if (WriteDefaultsFile() != 0) return fail("WriteDefaultsFile");
    QRXRCFreePtrArray(values);
    CloseDefaultsFile();
    return 0;
}

long printerDialog(GkWin dlg, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 8011, true);
            // OK stays disabled until a line is selected, either the present default below or one
            // the user picks.
            gk_vobj_set_enabled(ctl(dlg, PRT_OK), false);
            // The printing library may start children of its own.
            localSignals->signal(QRX_SIG_CHILD_ENDED, QRX_SIG_IGN);
            GkSList* printers = p_get_printer_queues();
            // Puts the menu's own handler back before the result is looked at, so that the early
            // exits below leave it installed too.
            MenuInstallChildEnded();
            if (printers == nullptr) {
                // No printer at all is no fault of the program: the user is told so.
                std::list<QRXString> names;
                QRXPrinterInfo::GetPrinterNames(names);
                // A null list can mean two things: with no printer names either, the workstation
                // has no printers and a note is enough; with names present, the query of the
                // queues failed and is traced as an error.
                if (names.empty()) {
                    gk_dm_note(kNoPrinter);
                } else {
                    MenuShowMessage(MSG_ERROR, 4000, "");
                    MenuTraceMessage(4313, 1, "qrxnj0pr", "E_CREATE", 12, 12, "");
                }
                gk_vobj_destroy(dlg);
                break;
            }
            for (int i = 0; i < xvt_slist_count(printers); ++i)
                xvt_list_add(ctl(dlg, PRT_LIST), -1, xvt_slist_get_elt(printers, i, nullptr));
            p_free_printer_queues(printers);
            char current[65];
            int rc = FnGetPrtDefault(current);
            // Only a failure ends the dialog. With 4 (none kept) it goes on with nothing selected.
            if (rc == 8) {
                MenuShowMessage(MSG_ERROR, 4000, "");
                gk_vobj_destroy(dlg);
                break;
            }
            if (rc == 0) {
                GkWin list = ctl(dlg, PRT_LIST);
                char line[65];
                // Looks for the line that equals the kept name exactly, case included. A default
                // whose queue is gone is not found, so nothing is selected and OK stays disabled
                // until the user chooses.
                for (int i = 0; i < gk_list_count(list); ++i)
                    if (gk_list_get_elt(list, i, line, sizeof line) != nullptr && std::strcmp(line, current) == 0) {
                        gk_list_set_sel(list, i, true);
                        gk_vobj_set_enabled(ctl(dlg, PRT_OK), true);
                        break;
                    }
            }
            break;
        }
        case GK_E_CONTROL:
            if (ev->ctlId == PRT_LIST && ev->action == GK_CA_SELECT) {
                gk_vobj_set_enabled(ctl(dlg, PRT_OK), gk_list_get_first_sel(ev->ctl) >= 0);
            } else if (ev->ctlId == PRT_OK && ev->action == GK_CA_CLICK) {
                GkWin list = ctl(dlg, PRT_LIST);
                char name[65] = "";
                int line = gk_list_get_first_sel(list);
                // Without a selected line, or when its text cannot be had, the click has no
                // effect.
                if (line < 0 || gk_list_get_elt(list, line, name, sizeof name) == nullptr) break;
                if (FnWriteDefaultPrinter(name) != 0) {
                    MenuShowMessage(MSG_ERROR, 4000, "");
                    // Nothing is closed, so the user can choose again or cancel.
                    break;
                }
                // Long enough for the longest name: 23 characters of text, 64 of name and the zero
                // make 88 bytes.
                char text[96];
                std::snprintf(text, sizeof text, "Default printer set to %s", name);
                traceChange(text);
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == PRT_CANCEL && ev->action == GK_CA_CLICK) {
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == PRT_HELP && ev->action == GK_CA_CLICK) {
                qrx_KVFX_DisplayTopic(dlg, ev);
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}

// --- Window Title Settings ---

struct TitleData {
    int user = 1, instance = 1, host = 1;  // as read
    // Set only after a successful write; after Cancel, a close or a failure it stays false, and
    // MenuTitlesDialog leaves the main window's title alone.
    bool changed = false;
};

long titleDialog(GkWin dlg, GkEvent* ev) {
    auto* data = reinterpret_cast<TitleData*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE:
            gk_help_set_assoc(dlg, 8012, true);
            gk_ctl_set_color(ctl(dlg, TTL_TEXT), 0x0000FF);
            gk_ctl_set_color(ctl(dlg, TTL_EXAMPLE), 0x0000FF);
            // Only 8 ends the dialog; with any other result it goes on with the values in data,
            // which start as 1.
            if (QRXReadTitleDefaults(&data->user, &data->instance, &data->host) == 8) {
                MenuShowMessage(MSG_ERROR, 4000, "");
                gk_vobj_destroy(dlg);
                break;
            }
            gk_ctl_set_checked(ctl(dlg, TTL_USER), data->user != 0);
            gk_ctl_set_checked(ctl(dlg, TTL_INSTANCE), data->instance != 0);
            gk_ctl_set_checked(ctl(dlg, TTL_HOST), data->host != 0);
            break;
        case GK_E_CONTROL:
            if ((ev->ctlId == TTL_USER || ev->ctlId == TTL_INSTANCE || ev->ctlId == TTL_HOST) &&
                ev->action == GK_CA_CLICK) {
                // The check mark is turned here by the click; the marks themselves hold the choice
                // until OK reads them.
                gk_ctl_set_checked(ev->ctl, !gk_ctl_is_checked(ev->ctl));
            } else if (ev->ctlId == TTL_OK && ev->action == GK_CA_CLICK) {
                int user = gk_ctl_is_checked(ctl(dlg, TTL_USER)) ? 1 : 0;
                int instance = gk_ctl_is_checked(ctl(dlg, TTL_INSTANCE)) ? 1 : 0;
                int host = gk_ctl_is_checked(ctl(dlg, TTL_HOST)) ? 1 : 0;
                // Written at each OK, changed or not; the comparison below only decides whether
                // the title is renewed. A failed write leaves the dialog open.
                if (QRXWriteTitleDefaults(user, instance, host) != 0) {
                    MenuShowMessage(MSG_ERROR, 4000, "");
                    break;
                }
                data->changed = user != data->user || instance != data->instance || host != data->host;
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == TTL_CANCEL && ev->action == GK_CA_CLICK) {
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == TTL_HELP && ev->action == GK_CA_CLICK) {
                qrx_KVFX_DisplayTopic(dlg, ev);
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}

// The callers pass the address of a local variable as data and read it after the call, which works
// because the dialog is modal and is over when this returns. No error box appears while the
// application is ending.
bool openDialog(int id, GkHandler handler, long data) {
    if (gk_dlg_create_res(GK_MODAL, id, handler, data) != 0) return true;
    if (!gk_app_ending()) gk_dm_error("Can't open dialog");
    return false;
}

}  // namespace

void MenuLogLevelDialog() {
    // Lives on this stack frame for the whole dialog, so the handler must not keep its address
    // beyond that.
    LevelData data;
    openDialog(DLG_LOG_LEVEL, logLevelDialog, reinterpret_cast<long>(&data));
}

void MenuPrinterDialog() { openDialog(DLG_PRINTER, printerDialog, 0); }

void MenuTitlesDialog() {
    TitleData data;
    // The title is made anew only when the dialog opened, a changed setting was written and the
    // main window exists.
    if (!openDialog(DLG_TITLES, titleDialog, reinterpret_cast<long>(&data)) || !data.changed || menu.main == 0) return;
    char title[100];
    // If the title cannot be built, the window keeps the one it has.
    if (QRXWinTitle("ZIBOL Main Menu", title, sizeof title) == 0) gk_vobj_set_title(menu.main, title);
}
