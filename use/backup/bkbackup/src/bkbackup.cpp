// bkbackup: an authorised user backs up the bilateral key records to a file or
// restores them from one. Started and ended by the frame of the ZOV operator
// programs; right 1601 allows the backup, 1602 the restore, one of them is
// needed. The main window shows the log lines of the last run and the name of
// the log file, which the user's defaults file keeps.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "authkydb/authkydb.h"
#include "bkbackup.h"
#include "bkrespui/bkrespui.h"
#include "guicommon/tpzcbgui.h"
#include "guicommon/zovframe.h"
#include "loglibry/loglibry.h"
#include "osfacet/setidguard.h"
#include "profilib/defaults.h"
#include "usrclss/user.h"

// Runs the main window and keeps the log file name that both kinds of run use. main hands the
// table kProgram to the frame, which reaches the code here through it: openStore and closeStore
// for the key records, mainWindow for window events, menu for the two commands. The name in
// bkLogFile is loaded when the window is created, changed by selectLogFile, and passed to the
// drivers' runs. Those runs send their lines back through bkLogLine. bkMainWindow is 0 before
// creation and after destruction, so code that a run may call tests it first.
GkWin bkMainWindow = 0;
char bkLogFile[BK_LOGFILE_SIZE] = {};

namespace {

constexpr int kNameField = 3, kSelect = 4;
constexpr long kTopic = 20000;
// Set once dbm_open has succeeded, so that closeStore closes nothing that was not opened.
bool storeOpen = false;

void trace(int number, const char* text) {
    FnLogMessage(number, 1, const_cast<char*>("bkbackup"), const_cast<char*>("LOGFILE"), 8, 0,
                 const_cast<char*>(text));
}

void traceRc(int number, const char* format, int reason, const char* file = "") {
    char text[320];
    // Several callers pass a format with a single %d. The file argument is then surplus, which
    // snprintf evaluates and ignores. A longer text is cut at 319 characters.
    std::snprintf(text, sizeof text, format, reason, file);
    trace(number, text);
}

std::string defaultsPath() {
    std::string home = bkHomeDir();
    // No separator is added here, because bkHomeDir ends its result with "/". An empty result
    // tells the callers that there is no home directory.
    return home.empty() ? "" : home + "zblux.def";
}

// The log file name from the defaults file: 0 found (or no home directory),
// 4 no defaults file, 8 another failure.
int fncReadLogfileName() {
    const std::string path = defaultsPath();
    if (path.empty()) {
        trace(4310, "HOME variable not set");
        // The result 0 with an empty name is a pair: mainWindow tests for both and falls back to
        // its default name.
        bkLogFile[0] = '\0';
        return 0;
    }
    if (OpenDefaultsFile(path.c_str(), 0) != 0) {
        if (qrxrc_reason == QRXRC_NO_MEMORY) {
            traceRc(4310, "rs=%d from function 'OpenDefaultsFile', fn:'%s'", qrxrc_reason, path.c_str());
            return 8;
        }
        return 4;
    }
    // Starts as a failure. The single path that copies a non-empty value into bkLogFile sets it to
    // 0, so each branch that fails needs only its log line.
    int result = 8;
    unsigned short count = 0, length = 0;
    if (ReadDefaultsFile(0) != 0) {
        traceRc(4310, "rs=%d from function 'ReadDefaultsFile'", qrxrc_reason);
    } else if (QRXRCGetDefaultDimensions("BARE,LOGFILE", &count, &length) != 0) {
        // A defaults file without this entry is an ordinary case and is not logged, though the
        // result stays 8 and the default name is used.
        if (qrxrc_reason != QRXRC_NOT_FOUND)
            traceRc(4310, "rs=%d from function 'QRXRCGetDefaultDimensions'", qrxrc_reason);
    } else if (char** values = QRXRCNewPtrArray(count, length); values == nullptr) {
        traceRc(4310, "rs=%d from function 'QRXRCNewPtrArray'", qrxrc_reason);
    } else {
        if (QRXRCGetDefault("BARE,LOGFILE", values) == 0 || values[0][0] == '\0') {
            traceRc(4310, "rs=%d from function 'QRXRCGetDefault'", qrxrc_reason);
        } else {
            // The value must be copied before the pointer array is freed below.
            std::snprintf(bkLogFile, sizeof bkLogFile, "%s", values[0]);
            result = 0;
        }
        QRXRCFreePtrArray(values);
    }
    // Reached on every path after a successful open, whatever happened in between.
    CloseDefaultsFile();
    return result;
}

// Stores the log file name under "BARE", "LOGFILE": 0 or 8.
int fncWriteLogfileName() {
    const std::string path = defaultsPath();
    const unsigned short opened = OpenDefaultsFile(path.c_str(), QRXRC_OPEN_CREATE | QRXRC_OPEN_LOCK);
    // Result 4 with reason QRXRC_CREATED means the file is new. That counts as success, and the
    // reading and removing below are skipped because there is nothing in it yet.
    const bool created = opened == 4 && qrxrc_reason == QRXRC_CREATED;
    if (path.empty() || (opened != 0 && !created)) {
        traceRc(4311, "rs=%d from function 'OpenDefaultsFile'", qrxrc_reason);
        return 8;
    }
    int result = 0;
    if (!created) {
        if (ReadDefaultsFile(0) != 0) {
            traceRc(4311, "rs=%d from function 'ReadDefaultsFile'", qrxrc_reason);
            // The old "BARE" entry is removed before the new one is added, so repeated selections
            // do not pile up. Not finding one is fine, as on the first selection.
            result = 8;
        } else if (QRXRCRmvDefault("BARE", nullptr) != 0 && qrxrc_reason != QRXRC_NOT_FOUND) {
            traceRc(4311, "rs=%d from function 'QRXRCRmvDefault'", qrxrc_reason);
            result = 8;
        }
    }
    if (result == 0) {
        char** values = QRXRCNewPtrArray(4, 250);
        if (values == nullptr) {
            traceRc(4311, "rs=%d from function 'QRXRCAddDefault'", qrxrc_reason);
            result = 8;
        } else {
            // Each list of values ends with an empty string. The first call adds "@BARE" at the
            // top level, the second adds "@LOGFILE" and the file name below "BARE", so their order
            // matters.
            std::snprintf(values[0], 251, "@%s", "BARE");
            values[1][0] = '\0';
            bool ok = QRXRCAddDefault("", values) == 0;
            if (ok) {
                std::snprintf(values[0], 251, "@%s", "LOGFILE");
                std::snprintf(values[1], 251, "%s", bkLogFile);
                values[2][0] = '\0';
                ok = QRXRCAddDefault("BARE", values) == 0;
            }
            QRXRCFreePtrArray(values);
            if (!ok) {
                traceRc(4311, "rs=%d from function 'QRXRCAddDefault'", qrxrc_reason);
                // The file is written after both additions have worked. If one fails,
                // WriteDefaultsFile is not called.
                result = 8;
            } else if (WriteDefaultsFile() != 0) {
                traceRc(4311, "rs=%d from function 'WriteDefaultsFile'", qrxrc_reason);
                result = 8;
            }
        }
    }
    CloseDefaultsFile();
    return result;
}

void showName(GkWin win) { gk_vobj_set_title(gk_win_get_ctl(win, kNameField), bkLogFile); }

void selectLogFile(GkWin win) {
    char dir[BK_LOGFILE_SIZE] = {}, name[BK_LOGFILE_SIZE] = {};
    const std::string home = bkHomeDir();
    if (gk_dm_file_save("Select log file name...", home.empty() ? "." : home.c_str(), "", dir, sizeof dir, name,
                        sizeof name) == GK_FILE_OK) {
        char path[BK_LOGFILE_SIZE];
        bkJoinPath(dir, name, path, sizeof path);
        struct stat st{};
        bool take = true;
        // stat succeeding means the file exists, so the user is asked first. Answer 0 is the first
        // button, "Yes"; anything else keeps the old name.
        if (stat(path, &st) == 0) {
            char text[TPZ_MSG_TEXT_SIZE];
            FnGetMessage(4019, text, path);
            take = gk_dm_ask("Yes", "No", nullptr, text) == 0;
        }
        if (take) {
            // The new name takes effect for this session at once. If storing it fails, the user
            // sees message 4311, but the next run still logs to the chosen file.
            std::snprintf(bkLogFile, sizeof bkLogFile, "%s", path);
            showName(win);
            if (fncWriteLogfileName() != 0) FnPopupMsg(TPZ_MSG_ERROR, 4311, nullptr);
        }
    }
    gk_set_focus(win);
}

long mainWindow(GkWin win, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE: {
            bkMainWindow = win;
            zov_main_window_create(win, kTopic, "BK Backup/Restore", "bkbackup.hlp");
            gk_set_busy();
            // One right is enough to start the program, so the command whose right is missing has
            // to be disabled here.
            if (!zov_right_held(1601)) gk_menu_set_enabled(win, 1001, false);
            if (!zov_right_held(1602)) gk_menu_set_enabled(win, 1002, false);
            // The default is "tpzbare.log" in the home directory. Without a home directory,
            // fncReadLogfileName returns 0 and leaves the name empty, so the second test applies
            // and the file name stands without a directory.
            if (fncReadLogfileName() != 0 || bkLogFile[0] == '\0')
                std::snprintf(bkLogFile, sizeof bkLogFile, "%stpzbare.log", bkHomeDir());
            gk_edit_set_readonly(gk_win_get_ctl(win, kNameField), true);
            showName(win);
            return 0;
        }
        case GK_E_SIZE:
            // Smaller sizes are ignored so that the rectangles keep a positive extent. At width
            // 400 the name field spans 140 to 212, the button 236 to 376 and the list 24 to 376.
            if (ev->width >= 400 && ev->height >= 160) {
                GkRect list{24, 91, ev->width - 24, ev->height - 16};
                gk_vobj_move(gk_win_get_ctl(win, BK_LOG_LIST), &list);
                GkRect name{140, 26, ev->width - 188, 58};
                gk_vobj_move(gk_win_get_ctl(win, kNameField), &name);
                GkRect button{ev->width - 164, 26, ev->width - 24, 58};
                gk_vobj_move(gk_win_get_ctl(win, kSelect), &button);
            }
            return 0;
        case GK_E_CHAR:
            if (ev->key == GK_K_TAB) {
                const GkWin list = gk_win_get_ctl(win, BK_LOG_LIST), name = gk_win_get_ctl(win, kNameField);
                const GkWin focus = gk_get_focus();
                // Tab goes round from list to name field to button and back to the list. A focus
                // anywhere else also goes to the list.
                gk_set_focus(focus == list ? name : focus == name ? gk_win_get_ctl(win, kSelect) : list);
                return 0;
            }
            break;
        case GK_E_CONTROL:
            if (ev->ctlId == kNameField && ev->action == GK_CA_CHANGE) {
                char shown[BK_LOGFILE_SIZE] = {};
                gk_vobj_get_title(ev->ctl, shown, sizeof shown);
                // Puts the stored name back if the field shows another text. When they agree
                // nothing is set, so a change event raised by showName itself ends here.
                if (std::strcmp(shown, bkLogFile) != 0) showName(win);
            } else if (ev->ctlId == kSelect && ev->action == GK_CA_CLICK) {
                selectLogFile(win);
            }
            return 0;
        // Clearing the handle makes bkLogLine, bkClearLog and menu stop touching a window that is
        // gone. The event still goes on to the frame below.
        case GK_E_DESTROY: bkMainWindow = 0; break;
        default: break;
    }
    zov_main_window_event(win, ev, BK_LOG_LIST);
    return 0;
}

void menu(GkWin, long command) {
    if (bkMainWindow == 0 || (command != 1001 && command != 1002)) return;
    GkWin select = gk_win_get_ctl(bkMainWindow, kSelect);
    // Keeps the user from changing bkLogFile through the Select button while a run is using it.
    gk_vobj_set_enabled(select, false);
    if (command == 1001) fncDoBackup(bkMainWindow);
    else fncDoRestore(bkMainWindow);
    // The window may have been destroyed during the run, so the handle is tested again before the
    // button is enabled.
    if (bkMainWindow != 0) gk_vobj_set_enabled(select, true);
}

void frameError(int number, void* insert) { FnPopupMsg(TPZ_MSG_ERROR, number, insert); }

void sqlTrace(long code, const char* insert) {
    FnLogMessage(4005, 1, const_cast<char*>("bkbackup"), const_cast<char*>("E_CREATE"), 12, static_cast<short>(code),
                 const_cast<char*>(insert));
}

// The key record store, opened after the rights.
int openStore() {
    // Result 0 lets the frame go on. Otherwise the code is shown and logged as text, and
    // ZOV_EXTRA_END is returned to the frame.
    const int rc = dbm_open(1, 'S', 1);
    if (rc == 0) {
        storeOpen = true;
        return ZOV_EXTRA_OK;
    }
    char reason[24];
    std::snprintf(reason, sizeof reason, "%d", rc);
    FnPopupMsg(TPZ_MSG_ERROR, 4001, reason);
    FnLogMessage(4001, 1, const_cast<char*>("bkbackup"), const_cast<char*>("dbm_open"), 8, static_cast<short>(rc),
                 reason);
    return ZOV_EXTRA_END;
}

void closeStore() {
    // The flag makes this harmless when openStore failed or when it is called a second time.
    if (storeOpen) dbm_close(1);
    storeOpen = false;
}

const ZovRight kRights[] = {{1601, false}, {1602, false}};
const ZovHelpTopic kTaskHelp[] = {{1022, kTopic}, {1001, kTopic}, {1002, kTopic}, {32450, kTopic}};

// The frame's view of the program. openStore is entered as the extra step after the rights and the
// SQL step, and closeStore is its counterpart at shutdown.
const ZovProgram kProgram = {
    .name = "bkbackup",
    .title = "BK Backup/Restore",
    .usage = "usage: bkbackup\n"
             "Backs up the bilateral key records to a file, or restores them from one,\n"
             "from a window. Right 1601 allows the backup, 1602 the restore. Runs in a\n"
             "process of a ZIBOL instance and takes no arguments. Without a display it\n"
             "ends with 1; set DISPLAY, or QT_QPA_PLATFORM=offscreen for a run without\n"
             "a screen.\n",
    .messages = {FnQRXOpenMessageCatalogs, FnCloseMessageCatalogs, frameError, sqlTrace},
    .rights = kRights,
    .rightCount = 2,
    .alternatives = true,
    // The router reads the STK and the own KMAs through the ZOV tables.
    .sqlStep = ZOV_SQL_AFTER_RIGHTS,
    .extraSteps = openStore,
    .shutdownExtras = closeStore,
    .extrasFirst = false,
    .closeCatalogsAlways = false,
    .mainWindow = mainWindow,
    .menu = menu,
    .taskHelp = kTaskHelp,
    .taskHelpCount = sizeof kTaskHelp / sizeof kTaskHelp[0],
};

int shown = 0;

}  // namespace

const char* bkHomeDir() {
    static std::string home;
    static bool asked = false;
    // The user is looked up once and the result kept, even when it is empty. The static string
    // keeps the returned pointer valid for the whole process.
    if (!asked) {
        QRXUUser user;
        home = user.isOk() ? user.homeDir() : "";
        asked = true;
    }
    return home.c_str();
}

void bkLogLine(const char* line) {
    if (bkMainWindow == 0 || line == nullptr) return;
    // The cast is needed because isdigit is undefined for negative char values, which bytes above
    // 127 can give.
    if (std::isdigit(static_cast<unsigned char>(line[0])) == 0 && std::strstr(line, "Error") == nullptr &&
        std::strstr(line, "Warning") == nullptr)
        return;
    GkWin list = gk_win_get_ctl(bkMainWindow, BK_LOG_LIST);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // The line ends were stripped above, and index -1 appends, so the list keeps the order of the
    // run.
    xvt_list_add(list, -1, text.c_str());
    ++shown;
}

void bkClearLog() {
    if (bkMainWindow != 0) xvt_list_clear(gk_win_get_ctl(bkMainWindow, BK_LOG_LIST));
    shown = 0;
}

int main(int argc, char** argv) {
    QRXOSStartGuard(argv[0]);  // installed setgid: first, before anything reads the environment
    return FnZovMain(argc, argv, &kProgram);
}
