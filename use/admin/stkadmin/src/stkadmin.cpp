// stkadmin: the secure transmission key (STK) of the ZOV functions. Started and
// ended by the frame of the ZOV operator programs; right 1201 is needed. Main
// window 101 shows whether an STK is stored; its menu generates one on a card
// reader, installs or activates it on a reader, or has two persons enter it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fnctrace/fnctrace.h"
#include "guicommon/tpzcbgui.h"
#include "guicommon/zovframe.h"
#include "loglibry/loglibry.h"
#include "osfacet/setidguard.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "stkadmin.h"
#include "usereqs/keysettings.h"
#include "usetabls/params.h"
#include "usetabls/usetabls.h"
#include "usetabls/zovrecs.h"
#include "usrclss/user.h"

// Runs the program by callbacks: the entry point passes a constant description to the frame, which
// is given the window handler, the menu handler and the trace functions. Creation of the window
// publishes its handle and fills the status line from the table; the menu commands then chain
// modal dialogs. A command that replaces the STK first settles the backup of the key records, then
// changes the key, then offers the restore. Dialogs report back through small records, whose
// result fields decide whether the chain goes on.
GkWin stkMainWindow = 0;

namespace {

const char kSource[] = "tpzct0mn";

void frameError(int number, void* insert) { FnPopupMsg(TPZ_MSG_ERROR, number, insert); }

void sqlTrace(long code, const char* insert) {
    FnLogMessage(3050, 1, const_cast<char*>("tpzstk"), const_cast<char*>("E_CREATE"), 12, static_cast<short>(code),
                 const_cast<char*>(insert));
}

void setStatus(GkWin win, const char* text) { gk_vobj_set_title(gk_win_get_ctl(win, 1), text); }

// The status line from ZOV table 1.
void showStatus(GkWin win) {
    // The first character of the KCV decides whether an STK counts as stored. Menu items 1002 and
    // 1003 are enabled in the last branch alone, through stkShowInstalled.
    use_tab1_s row{};
    const long sql = get_tab1_1(&row);
    if (sql == RDX_SQL_NOT_FOUND) {
        setStatus(win, "Status: no STK installed");
    } else if (sql != 0) {
        FnPopupMsg(TPZ_MSG_ERROR, 4003, nullptr);
        setStatus(win, "Status: not available");
    } else if (row.stk_kcv[0] == ' ' || static_cast<unsigned char>(row.stk_kcv[0]) == 0xF0) {
        setStatus(win, "Status: no STK installed");
    } else {
        // The ninth byte stays zero and ends the string, since just 8 characters are copied from
        // the row.
        char kcv[9] = {};
        std::memcpy(kcv, row.stk_kcv, 8);
        stkShowInstalled(win, kcv);
    }
}

long mainWindow(GkWin win, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE:
            // Set before showStatus and before a menu command can run, as the menu and its dialogs
            // take their owner from here.
            stkMainWindow = win;
            zov_main_window_create(win, 55, "Secure Transmission Key - Help", "stkadmin.hlp");
            gk_help_set_assoc(gk_win_get_ctl(win, 1), 13000, false);
            showStatus(win);
            return 0;
        // Breaks rather than returns, so that the frame still gets the event below; creation
        // returns early and does not reach that call.
        case GK_E_DESTROY: stkMainWindow = 0; break;
        default: break;
    }
    zov_main_window_event(win, ev, 0);
    return 0;
}

// Commands 1001 and 1004: the key record count, and dialog 107 when there are
// records; false when the command stops there.
bool backupFirst(int32_t mode, const char* function) {
    int32_t count = 0;
    if (const int32_t sql = DBQGetCountBK(&count); sql != 0) {
        // Without a count the change would go on without a backup: stop.
        FnPopupMsg(TPZ_MSG_ERROR, 4003, nullptr);
        stkTraceSql(kSource, function, sql, "%d from function 'DBQGetCountBK'");
        return false;
    }
    // With no records there is nothing to encipher again, so the command goes on without asking.
    if (count <= 0) return true;
    // The result starts as 1 (cancel). Dialog 107 sets it to 0 after a successful backup or when
    // the operator chooses to go on without one.
    stk_bkchoice_s choice{stkMainWindow, mode, 1};
    if (!stkRunDialog(107, FnBackupChoiceDlg, &choice, sizeof choice)) return false;
    return choice.result == 0;
}

// Dialog 105 for the reader, and the restore dialog 108 after an activation.
void activate(stk_reader_s& reader) {
    // After a generation, done still holds the 1 of dialog 103. Without this reset, a cancelled
    // activation would open the restore dialog as if it had succeeded.
    reader.done = 0;
    if (stkRunDialog(105, FnActivateDlg, &reader, sizeof reader) && reader.done != 0)
        zov_run_dialog(108, FnRestoreDlg, stkMainWindow, sizeof(GkWin));
}

void menu(GkWin, long command) {
    if (stkMainWindow == 0) return;
    switch (command) {
        case 1001: {
            if (!backupFirst(STK_MODE_GENERATE, "ITEM_GENERATE")) return;
            // One record serves dialogs 103, 109 and 105 in turn, so the reader data that one
            // leaves in it reaches the next.
            stk_reader_s reader{stkMainWindow, STK_FROM_MENU, {}, {}, {}, 0};
            if (!stkRunDialog(103, FnGenerateDlg, &reader, sizeof reader) || reader.done == 0) return;
            // Dialog 109 for the generated STK, then, however it ended, its activation.
            stkRunDialog(109, FnEnterAfterGenerateDlg, &reader, sizeof reader);
            activate(reader);
            break;
        }
        case 1002: zov_run_dialog(104, FnInstallDlg, stkMainWindow, sizeof(stk_reader_s)); break;
        case 1003: {
            stk_reader_s reader{stkMainWindow, STK_FROM_MENU, {}, {}, {}, 0};
            activate(reader);
            break;
        }
        // No activation follows here: dialog 106 sets done once the STK is in the table, and the
        // restore comes straight after.
        case 1004: {
            if (!backupFirst(STK_MODE_ENTER, "ITEM_ENTER")) return;
            stk_enter_s enter{stkMainWindow, 0};
            if (stkRunDialog(106, FnEnterDlg, &enter, sizeof enter) && enter.done != 0)
                zov_run_dialog(108, FnRestoreDlg, stkMainWindow, sizeof(GkWin));
            break;
        }
        default: break;
    }
}

const ZovRight kRights[] = {{1201, false}};
const ZovHelpTopic kTaskHelp[] = {{1022, 55}, {1001, 56}, {1002, 57}, {1003, 58}, {1004, 987}};

// rightCount is a literal and must grow with kRights, while taskHelpCount follows its array by
// itself.
const ZovProgram kProgram = {
    .name = "stkadmin",
    .title = "Secure Transmission Key (STK)",
    .usage = "usage: stkadmin\n"
             "The secure transmission key (STK) of the ZOV functions: generates, installs,\n"
             "activates and enters the STK. Needs right 1201. Runs in a process of a ZIBOL\n"
             "instance and takes no arguments. Without a display it ends with 1; set DISPLAY,\n"
             "or QT_QPA_PLATFORM=offscreen for a run without a screen.\n",
    .messages = {FnQRXOpenMessageCatalogs, FnCloseMessageCatalogs, frameError, sqlTrace},
    .rights = kRights,
    .rightCount = 1,
    .alternatives = false,
    .sqlStep = ZOV_SQL_AFTER_RIGHTS,
    .extraSteps = nullptr,
    .shutdownExtras = nullptr,
    .extrasFirst = false,
    .closeCatalogsAlways = false,
    .mainWindow = mainWindow,
    .menu = menu,
    .taskHelp = kTaskHelp,
    .taskHelpCount = sizeof kTaskHelp / sizeof kTaskHelp[0],
};

}  // namespace

void stkShowInstalled(GkWin main, const char* kcv) {
    if (main == 0) return;
    char text[64];
    // The KCV is padded or cut to exactly 8 characters: "A1B2" is shown as 'A1B2    '. The whole
    // text then takes 49 characters and fits the buffer.
    std::snprintf(text, sizeof text, "Status: STK installed, generated KCV is '%-8.8s'", kcv);
    setStatus(main, text);
    gk_menu_set_enabled(main, 1002, true);
    gk_menu_set_enabled(main, 1003, true);
}

// The format must hold exactly one %d and no other conversion, because the code is the one
// argument supplied.
void stkTraceSql(const char* module, const char* function, long code, const char* format) {
    char insert[96];
    std::snprintf(insert, sizeof insert, format, static_cast<int>(code));
    FnLogMessage(3050, 1, const_cast<char*>(module), const_cast<char*>(function), 12, static_cast<short>(code), insert);
}

int32_t DBQGetCountBK(int32_t* count) {
    QRXFuncTrace ft("", "DBQGetCountBK", kSource, __LINE__);
    rdx::Statement s("SELECT COUNT(*) FROM ZIBOL2.QRXXAUTK");
    const int32_t sql = s.selectRow();
    if (sql != 0) return sql;
    // Read in 64 bits and capped on the way out: 3000000000 records would give 2147483647, not a
    // negative number that backupFirst would take for none.
    int64_t n = 0;
    if (const int32_t rc = s.column(1, &n); rc != 0) return rc;
    *count = n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
    return 0;
}

const char* stkHomeDir() {
    // Static, so the returned pointer outlives the call; the next call rewrites the string, so a
    // caller that needs the path longer must copy it.
    static std::string home;
    QRXUUser user;
    home = user.isOk() ? user.homeDir() : "";
    if (home.empty()) {
        QRXDiagLog("stkadmin", "stkHomeDir", "The home directory of the account cannot be read; \".\" is used.",
                   "ZUSYS", 'E', '1');
        // Callers append a file name directly, hence the closing slash: "/home/op" becomes
        // "/home/op/", and "stkback.log" can follow.
        home = "./";
    } else if (home.back() != '/') {
        home += '/';
    }
    return home.c_str();
}

// The record is copied byte by byte, so it must be a plain structure of the given size. True says
// that the dialog was shown, not that its operation succeeded; callers look at the record for
// that.
bool stkRunDialog(int resId, GkHandler handler, void* record, size_t size) {
    void* copy = gk_mem_zalloc(size);
    if (copy == nullptr) {
        FnPopupMsg(TPZ_MSG_ERROR, 4002, nullptr);
        return false;
    }
    std::memcpy(copy, record, size);
    const bool made = gk_dlg_create_res(GK_MODAL, resId, handler, reinterpret_cast<long>(copy)) != 0;
    if (!made) gk_dm_error("Can't open dialog");
    // Copied back even when the dialog could not be made, so callers preset their result fields to
    // the negative answer.
    std::memcpy(record, copy, size);
    // Wiped before release because a record can hold a secret, such as the password of the second
    // person in dialog 111.
    explicit_bzero(copy, size);
    gk_mem_free(copy);
    return made;
}

int main(int argc, char** argv) {
    QRXOSStartGuard(argv[0]);  // installed setgid: first, before anything reads the environment
    // Keys are stored and read under the installation's storage key only.
    if (tpz_require_storage_key() != TPZ_KEYS_OK) return 8;
    return FnZovMain(argc, argv, &kProgram);
}
