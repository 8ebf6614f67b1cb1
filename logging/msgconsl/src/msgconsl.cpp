// The message console: shows the newest records of the instance's diagnosis
// log and keeps the list current, refreshed by signal 30 after each new record
// with a component, by signal 31 after the log was saved, by a timer and on
// request. The start signs on to the daemon and user and function management
// (right 2301 needed); the settings live in section "CA" of the user's
// defaults file.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "../common/catmsg.h"
#include "../common/interval.h"
#include "../common/settings.h"
#include "console.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "loglibry/loglibry.h"
#include "osfacet/signals.h"
#include "profilib/defaults.h"
#include "osfacet/setidguard.h"

// Runs the console from start to shutdown and turns signals, timer ticks and menu commands into
// refreshes of the list. The task window signs on, reads the settings, starts the timer and opens
// the console window, which fills the list before it installs the signal handler. Signals arrive
// on another thread that only posts an event; the GUI thread does the reading. The flags busy and
// pending, guarded by console.marks, fold a burst of signals into one further refresh. The object
// below is the state that the console's windows and functions share.
Console console;

namespace {

// These names serve both as keys in the defaults file and as row names. fncCheckInsert compares
// them with what componentName returns, so a spelling that differs there leaves that component
// without a row.
const char* const kRowNames[kComponentRows] = {"ZIBOL_Link", "ZIBOL_System", "Routing", "API", "User_Exit"};

// Fills the rows in place, so console.components must be allocated first. Every category starts
// switched on.
void defaultComponents() {
    for (int i = 0; i < kComponentRows; ++i) {
        ComponentSetting& row = console.components[i];
        snprintf(row.name, sizeof row.name, "%s", kRowNames[i]);
        row.information = row.error = row.fatal = row.intervention = 1;
    }
}

// The order must be stored before the refresh: the refill decides by it at which end a line is
// added and which end is dropped.
void setOrder(bool descending) {
    console.descending = descending;
    gk_menu_set_checked(console.main, CMD_ASCENDING, !descending);
    gk_menu_set_checked(console.main, CMD_DESCENDING, descending);
    refreshConsole();
}

long consoleWindow(GkWin win, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE: {
            // Set before the first fill, which redraws through console.main when it reports a
            // damaged record.
            console.main = win;
            gk_help_set_assoc(win, 4000, true);
            for (long item : {POPUP_SELECTED, CMD_DETAILS, POPUP_VIEW, CMD_INCLUDE}) gk_help_set_menu_assoc(win, item, 20101);
            qrx_KVFX_Create("Message Console - Help", "msgconsl.hlp", win);
            char title[150];
            if (QRXWinTitle("Message Console", title, sizeof title) == 0) gk_vobj_set_title(win, title);
            char label[] = "Console";
            qrx_xvt_Icon(win, label, 0, 0, nullptr);
            // The signals are taken over only after the first fill has succeeded. A log that
            // cannot be opened is no failure here: the fill then returns 0 with an empty list.
            if (fncFillMsgLBinit(win) != 0 || !init_signal_handler()) {
                FnPostCatMsg(CATMSG_ERROR, 4000, nullptr);
                gk_app_destroy();
                break;
            }
            gk_menu_set_checked(win, console.descending ? CMD_DESCENDING : CMD_ASCENDING, true);
            gk_menu_set_checked(win, console.descending ? CMD_ASCENDING : CMD_DESCENDING, false);
            break;
        }
        case GK_E_CONTROL:
            if (ev->ctlId != CONSOLE_LIST) break;
            // Selection events keep the popup in step with the list; each refill disables it
            // again.
            if (ev->action == GK_CA_SELECT) gk_menu_set_enabled(win, POPUP_SELECTED, gk_list_get_sel_count(ev->ctl) > 0);
            if (ev->action == GK_CA_DBLCLICK) openDetails();
            break;
        case GK_E_CHAR: qrx_lbox_ret(win, ev, CONSOLE_LIST); break;
        case GK_E_COMMAND:
            switch (ev->command) {
                case CMD_DETAILS: openDetails(); break;
                case CMD_INCLUDE: openInclude(); break;
                case CMD_ASCENDING: setOrder(false); break;
                case CMD_DESCENDING: setOrder(true); break;
                case CMD_REFRESH_INTERVAL: openIntervalDialog(); break;
                case CMD_REFRESH_NOW: refreshConsole(); break;
                default: break;
            }
            break;
        case GK_E_CLOSE: gk_app_destroy(); break;
        // With 0 here, refreshConsole and openInclude return at once, so a late timer tick or
        // signal does no harm to a closed window.
        case GK_E_DESTROY: console.main = 0; break;
        default: break;
    }
    return 0;
}

// The refreshes asked by the signal handler, run on the GUI thread: as long as
// a signal came meanwhile, one more.
void signalRefreshes() {
    // Entered with busy set by sig_usr. If three signals come during one refresh, pending is
    // simply true, and a single further refresh covers them all.
    for (;;) {
        refreshConsole();
        // Testing pending and clearing busy under one lock loses no signal: it either comes
        // earlier and is seen here, or later and finds busy false and posts a new event. The lock
        // is not held during the refresh, so the signal thread need not wait for it.
        std::lock_guard<std::mutex> lock(console.marks);
        if (!console.pending) {
            console.busy = false;
            return;
        }
        console.pending = false;
    }
}

// After signal 31: the new log must open before the list is read again.
bool FnAdaptToNewFile() {
    int fd = -1;
    long rc = qrx_openDiagLog(&fd, QRXString(console.logPath.c_str()));
    if (rc != DIAGLOG_OK) {
        FnLogCatMsg(51, 1, "msgconsl", "FnAdaptToNewFile", 12, 12, "qrx_openDiagLog");
        return false;
    }
    struct stat st {};
    bool ok = fd >= 0 && fstat(fd, &st) == 0;
    if (!ok) FnLogCatMsg(52, 1, "msgconsl", "FnAdaptToNewFile", 12, 12, "fstat");
    if (fd < 0) return false;  // the semaphore went with the failed open
    // Runs even after a failed fstat, because a descriptor that was opened must be closed in any
    // case.
    if (qrx_closeDiagLog(&fd) != DIAGLOG_OK) {
        FnLogCatMsg(51, 1, "msgconsl", "FnAdaptToNewFile", 12, 12, "qrx_closeDiagLog");
        ok = false;
    }
    return ok;
}

// Runs on the signal reader thread; the list is refreshed by the GUI thread.
// A signal that comes while a signal-driven refresh is outstanding only marks
// that one more refresh is due.
void sig_usr(int number) {
    if (number == 11) {
        QRXLog("ZUSYS", 12, 12, nullptr, 0, QRX_LOG_TRACE, 1, "msgconsl", "sig_usr", "", __FILE__, __LINE__,
               "SIGSEGV received by Message Console");
        // _exit does not flush stdio buffers, so this has to happen first.
        fflush(nullptr);
        _exit(12);
    }
    {
        std::lock_guard<std::mutex> lock(console.marks);
        // With busy set, an event is already posted or being handled, and signalRefreshes will
        // look at pending before it finishes. A second event would only repeat that work.
        if (console.busy) {
            console.pending = true;
            return;
        }
        console.busy = true;
        // Both marks are set before the event is posted, so the GUI thread cannot finish a refresh
        // before busy is true.
        console.pending = false;
    }
    GkEvent ev;
    ev.type = GK_E_USER;
    ev.userId = number == 31 ? USER_NEW_LOG : USER_SIGNAL_REFRESH;
    if (!gk_post_event_from_thread(gk_task_win(), &ev)) {
        std::lock_guard<std::mutex> lock(console.marks);
        // Without a posted event nobody would run signalRefreshes; if busy stayed set, every later
        // signal would only mark pending and the list would no longer follow the log.
        console.busy = false;
    }
}

long taskWindow(GkWin task, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE: {
            qrx_XVT_OpenHelpFile();
            for (long item : {POPUP_SELECTED, CMD_DETAILS, POPUP_VIEW, CMD_INCLUDE}) gk_help_set_menu_assoc(task, item, 20101);
            gk_set_error_hook(diagKitErrorHook);
            // A failed sign-on leaves before mayWriteSettings is set, so the shutdown does not
            // write settings that were never read.
            if (!diagStartSession("msgconsl", kConsoleRight, console.session)) {
                gk_app_destroy();
                break;
            }
            int rc = FnReadSettings();
            // 8 means the component table could not be allocated, and nothing after this point can
            // work without it.
            if (rc == 8) {
                FnPostCatMsg(CATMSG_ERROR, 4002, nullptr);
                gk_app_destroy();
                break;
            }
            // 12 goes on with the defaults without a message; other failures are reported first
            // and then get the same defaults.
            if (rc != 0 && rc != 12) FnPostCatMsg(CATMSG_ERROR, 4310, nullptr);
            if (rc != 0) defaultComponents();
            // Set only once the table is complete. Before this, FnWriteSettings could meet a null
            // table or replace the user's values with unread ones.
            console.mayWriteSettings = true;
            // A tick before the console window exists does nothing, since refreshConsole checks
            // console.main.
            restartTimer();
            if (gk_win_create_res(WIN_CONSOLE, task, consoleWindow, 0) == 0 && !gk_app_ending())
                gk_dm_error("Can't open window");
            break;
        }
        case GK_E_TIMER: refreshConsole(); break;
        case GK_E_USER:
            // If the new log cannot be opened, the list keeps its lines. Both marks are cleared
            // here because signalRefreshes, which normally does so, is skipped.
            if (ev->userId == USER_NEW_LOG && !FnAdaptToNewFile()) {
                FnPostCatMsg(CATMSG_NOTE, 4316, nullptr);
                std::lock_guard<std::mutex> lock(console.marks);
                console.busy = false;
                console.pending = false;
                break;
            }
            if (ev->userId == USER_SIGNAL_REFRESH || ev->userId == USER_NEW_LOG) signalRefreshes();
            break;
        case GK_E_DESTROY: {
            gk_help_close_file(gk_get_attr(GK_ATTR_HELP_HANDLE));
            if (console.session.signedOn && diagLogIsOpen()) {
                FILE* none = nullptr;
                if (qrx_fcloseDiagLog(&none) != DIAGLOG_OK)
                    FnLogCatMsg(52, 1, "msgconsl", "taskWindow", 12, 12, "error in function qrx_fcloseDiagLog()");
            }
            // The signals are ignored before the data is taken down, so that sig_usr is no longer
            // the handler for them from here on.
            if (localSignals != nullptr)
                for (long number : {30L, 31L, 11L}) localSignals->signal(number, QRX_SIG_IGN);
            diagQuitSession(console.session);
            diagFreeEntries(console.entries);
            console.entryCount = 0;
            if (console.timer != 0) gk_timer_kill(console.timer);
            console.timer = 0;
            // Has to run before the table is freed, as the keys it writes take their names and
            // flags from the rows.
            if (console.mayWriteSettings && FnWriteSettings() != 0) FnPostCatMsg(CATMSG_ERROR, 4311, nullptr);
            free(console.components);
            console.components = nullptr;
            diagEndSession(console.session);
            break;
        }
        default: break;
    }
    return 0;
}

}  // namespace

// Replaces a running timer, so at most one exists. An interval of 0 means no timer; 30 is passed
// to the toolkit as 30000.
void restartTimer() {
    if (console.timer != 0) gk_timer_kill(console.timer);
    console.timer = 0;
    if (console.interval != 0 && !gk_app_ending())
        console.timer = gk_timer_create(gk_task_win(), static_cast<long>(console.interval) * 1000);
}

void holdTimer() {
    // Holds are counted because dialogs nest: only the step from 0 to 1 stops the timer, while
    // later holds just raise the count.
    if (console.timerHolds++ == 0 && console.timer != 0) {
        gk_timer_kill(console.timer);
        console.timer = 0;
    }
}

void releaseTimer() {
    // Only the last release restarts the timer, with the interval valid at that moment and a full
    // new period. A release without a hold is ignored.
    if (console.timerHolds > 0 && --console.timerHolds == 0) restartTimer();
}

void openIntervalDialog() {
    holdTimer();
    // Lives on this stack frame and is handed to the modal dialog by address; the answer is read
    // from it after the dialog call returns.
    IntervalDialog data{console.interval, false, false};
    GkWin dlg = gk_dlg_create_res(GK_MODAL, DLG_INTERVAL,
                                  [](GkWin d, GkEvent* e) -> long {
                                      if (e->type == GK_E_CREATE) gk_help_set_assoc(d, 4000, true);
                                      return intervalDialogHandler(d, e);
                                  },
                                  reinterpret_cast<long>(&data));
    if (dlg == 0 && !gk_app_ending()) gk_dm_error("Can't open dialog");
    // Taken over before releaseTimer, so that the restart already uses the new interval. If the
    // dialog failed or was cancelled, taken is still false and the old one stays.
    if (data.taken) console.interval = data.interval;
    releaseTimer();
}

bool init_signal_handler() {
    if (localSignals == nullptr) {
        FnLogCatMsg(4307, 1, "msgconsl", "init_signal_handler", 12, 12, "no signal object");
        return false;
    }
    // The first signal that cannot be installed ends the attempt with false, upon which the
    // console window ends the program.
    for (long number : {30L, 11L, 31L})
        if (localSignals->signal(number, sig_usr) != 0) {
            FnLogCatMsg(4307, 1, "msgconsl", "init_signal_handler", 12, 12, "QRXOSSignal::signal");
            return false;
        }
    if (localSignals->signal(QRX_SIG_ALARM, QRX_SIG_IGN) != 0) {
        FnLogCatMsg(4307, 1, "msgconsl", "init_signal_handler", 12, 12, "QRXOSSignal::signal");
        return false;
    }
    return true;
}

// Returns 0 when the settings were taken over, 8 when memory is missing, and otherwise the code of
// readSectionSettings. In the last case order and interval stay unchanged, and the caller fills in
// the default rows.
int FnReadSettings() {
    // Allocated once and kept until the task window is destroyed; the defaults make the rows
    // usable even if the read below fails.
    if (console.components == nullptr) {
        console.components = static_cast<ComponentSetting*>(calloc(kComponentRows, sizeof(ComponentSetting)));
        if (console.components == nullptr) {
            FnLogCatMsg(4002, 1, "msgconsl", "FnReadSettings", 12, 12, "ComponentSetting");
            return 8;
        }
        defaultComponents();
    }
    long flags[kComponentRows][4];
    long order = 0, interval = 0;
    SettingKey keys[kComponentRows + 2];
    for (int i = 0; i < kComponentRows; ++i) {
        // Preset to 1, so a flag the reader leaves untouched counts as shown.
        for (int v = 0; v < 4; ++v) flags[i][v] = 1;
        keys[i] = SettingKey{kRowNames[i], 4, {&flags[i][0], &flags[i][1], &flags[i][2], &flags[i][3]}};
    }
    keys[kComponentRows] = SettingKey{"ViewOrder", 1, {&order}};
    keys[kComponentRows + 1] = SettingKey{"Refresh", 1, {&interval}};
    int rc = readSectionSettings("CA", keys, kComponentRows + 2, "msgconsl", "FnReadSettings");
    // Nothing has been copied into the console yet, so a failed read never leaves half of the new
    // settings in place.
    if (rc != 0) return rc;
    for (int i = 0; i < kComponentRows; ++i) {
        ComponentSetting& row = console.components[i];
        snprintf(row.name, sizeof row.name, "%s", kRowNames[i]);
        row.information = static_cast<int32_t>(flags[i][0]);
        row.error = static_cast<int32_t>(flags[i][1]);
        row.fatal = static_cast<int32_t>(flags[i][2]);
        row.intervention = static_cast<int32_t>(flags[i][3]);
    }
    // Only 1 means descending; 0, the preset, and other values give ascending order.
    console.descending = order == 1;
    console.interval = static_cast<unsigned long>(interval);
    return 0;
}

// The counterpart of FnReadSettings with the same keys. It needs an allocated table, which
// mayWriteSettings stands for at its call.
int FnWriteSettings() {
    long flags[kComponentRows][4];
    long order = console.descending ? 1 : 0;
    long interval = static_cast<long>(console.interval);
    SettingKey keys[kComponentRows + 2];
    for (int i = 0; i < kComponentRows; ++i) {
        const ComponentSetting& row = console.components[i];
        flags[i][0] = row.information;
        flags[i][1] = row.error;
        flags[i][2] = row.fatal;
        flags[i][3] = row.intervention;
        // The key holds pointers into the local flags array, which therefore has to live until
        // writeSectionSettings has returned.
        keys[i] = SettingKey{row.name, 4, {&flags[i][0], &flags[i][1], &flags[i][2], &flags[i][3]}};
    }
    keys[kComponentRows] = SettingKey{"ViewOrder", 1, {&order}};
    keys[kComponentRows + 1] = SettingKey{"Refresh", 1, {&interval}};
    return writeSectionSettings("CA", keys, kComponentRows + 2, "Refresh", "msgconsl", "FnWriteSettings");
}

int main(int argc, char** argv) {
    QRXOSStartGuard(argv[0]);  // installed setgid: first, before anything reads the environment
    GkAppConfig config;
    config.menuBarId = 1000;
    config.baseName = "msgconsl";
    config.appName = "Message Console";
    config.taskTitle = "Message Console";
    config.resources = gk_program_resources;
    config.usage =
        "Usage: msgconsl\n"
        "The message console: shows the newest records of the instance's diagnosis log and keeps\n"
        "the list current. Needs right 2301.\n"
        "Takes no arguments. Without a display it ends with 1; set DISPLAY, or QT_QPA_PLATFORM=offscreen\n"
        "for a run without a screen.\n";
    // The toolkit drives the program from here through taskWindow, and its result becomes the exit
    // status.
    return gk_app_create(argc, argv, &config, taskWindow, 0);
}
