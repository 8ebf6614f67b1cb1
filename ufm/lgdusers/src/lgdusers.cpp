// lgdusers: the logged-on users program. An administrator (right 601) sees
// one line per logon session that user and function management knows (user
// id, full name of the account, host, kind of workstation), refreshed on a
// timer or on demand, and forces selected users off. The refresh interval is
// kept in the user's defaults file, section "LOUserOp", key "Refresh".
//
// Everything runs on the kit's GUI thread; signal 15 arrives on the signal
// thread of the operating-system layer and only hands the end over.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "basetool/settingms.h"
#include "daemnapi/daemnapi.h"
#include "guihelpr/guihelpr.h"
#include "guikit/guikit.h"
#include "helpbind/helpbind.h"
#include "lgdcolumns.h"
#include "lgdlines.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"
#include "osfacet/msgcat.h"
#include "osfacet/setidguard.h"
#include "osfacet/signals.h"
#include "profilib/defaults.h"
#include "ufmclnt/ufmclnt.h"
#include "usrclss/user.h"

namespace {

constexpr char kProgram[] = "lgdusers";
constexpr char kTitle[] = "ZIBOL Logged On User Operating";
constexpr long kHelpTopic = 10000;
constexpr int32_t kRightUserList = 601;
constexpr int kActionForced = 152;
constexpr char kSection[] = "LOUserOp";
constexpr char kKey[] = "Refresh";

// These numbers pick the windows, controls and menu items out of the resources given to
// gk_app_create, so they change only together with those resources.
enum : int { WIN_MAIN = 101, DLG_REFRESH = 104 };
enum : int { CTL_LABEL = 1, CTL_COUNT = 2, CTL_LIST = 3, CTL_HEADER = 4 };
enum : int { IVL_OK = 1, IVL_CANCEL = 2, IVL_LABEL = 3, IVL_FIELD = 4, IVL_SPIN = 5 };
enum : long {
    MENU_USER_LIST = 1001,
    MENU_SELECTED = 1002,
    CMD_LOGOFF = 1004,
    CMD_SELECT_ALL = 1005,
    CMD_DESELECT_ALL = 1006,
    MENU_VIEW = 1007,
    CMD_REFRESH = 1008,
    CMD_REFRESH_NOW = 1010,
};
// User events of the task window: a refresh, and the end after signal 15.
enum : long { USER_REFRESH = 1, USER_TERMINATE = 2 };
// Results of FetchUserList.
enum : int { FETCH_OK = 0, FETCH_COUNT = 3, FETCH_LIST = 4, FETCH_GREW = 5, FETCH_MEMORY = 6 };
// Upper bound on the list calls of one fetch. Should the buffer still be too small after the fifth
// call, FetchUserList gives up with FETCH_GREW instead of looping on.
constexpr int kListCalls = 5;

enum : int { CATMSG_NOTE = 1, CATMSG_ERROR = 2 };

// The state that the task window, the main window and the interval dialog share. The signal thread
// does not touch it: TermSignalHandler posts an event and the GUI thread does the rest.
struct Program {
    UFMUserData session{};
    std::string ownUser;
    std::vector<LGDDisplayLine> lines;
    // Seconds between two refreshes; 0 means no timer.
    long interval = 0;
    bool intervalRead = false;  // the interval came from the defaults file (or its absence)
    long timer = 0;
    // Goes with the enabled state of MENU_SELECTED: code that changes one sets the other too.
    bool selected = false;
    // signedOn and registered are set right after their step of startUp succeeds, so endSession
    // undoes just the steps that were done.
    bool signedOn = false;
    bool registered = false;
    // Zero until startUp has passed its last check, and zero again once the window is destroyed.
    // TaskEventHandler refreshes only while it is nonzero.
    GkWin main = 0;
    GkWin list = 0;
    GkWin count = 0;
    char* mainCatalog = nullptr;
    char* plugCatalog = nullptr;
};
Program prog;

// The text of main catalogue message number with its insert; an information
// message loses its id ("QRXnnnnI: ").
std::string GetCatalogMessage(int number, const char* insert) {
    char text[QRX_MSG_BUFFER_SIZE] = "";
    // Before the catalogue is open, its name stands in for the handle, so that a message can be
    // asked for at any time.
    QRXGetMessage(prog.mainCatalog != nullptr ? prog.mainCatalog : "msgcatmain", text, number,
                  insert != nullptr ? insert : "");
    std::string shown = text;
    if (shown.size() > 10 && shown[7] == 'I') shown = shown.substr(10);
    qrx_SetMessageBuffer(shown.c_str());
    return shown;
}

void ShowCatalogMessage(int kind, int number, const char* insert) {
    const std::string text = GetCatalogMessage(number, insert);
    if (kind == CATMSG_NOTE)
        gk_dm_note(text.c_str());
    else
        gk_dm_error(text.c_str());
}

// Plug-in catalogue message 4002 into the program trace; a trace that cannot
// be written ends the program after message 4308.
void traceNoMemory(const char* function) {
    char text[QRX_MSG_BUFFER_SIZE] = "";
    QRXGetMessage(prog.plugCatalog != nullptr ? prog.plugCatalog : "msgcatplug", text, 4002, "FetchUserList");
    // The message insert is always "FetchUserList", while function says which event led there
    // ("E_TIMER" or "E_USER").
    if (QRXProgTrace("     ", 1, kProgram, function, "", 8, 6, __FILE__, __LINE__, text) != 0) {
        ShowCatalogMessage(CATMSG_ERROR, 4308, pLoggingBuf);
        gk_app_destroy();
    }
}

// --- Refresh interval and timer ---

long ReadRefreshInterval() {
    long interval = 0;
    // Whatever goes wrong while reading, the result is 0, which leaves the automatic refresh off.
    if (GetAndOpenDefaultsFile(0) != 0) return 0;
    if (ReadDefaultsFile(0) == 0) {
        char key[64];
        // Section and key are joined by a comma: "LOUserOp,Refresh".
        std::snprintf(key, sizeof key, "%s,%s", kSection, kKey);
        unsigned short n = 0, length = 0;
        // The dimensions are asked first because the array must be allocated with room for n
        // values of that length. A key without values leaves the interval at 0.
        if (QRXRCGetDefaultDimensions(key, &n, &length) == 0 && n > 0) {
            if (char** values = QRXRCNewPtrArray(n, length)) {
                // Only the first value counts; atol makes 0 of a text that does not begin with a
                // number.
                if (QRXRCGetDefault(key, values) > 0) interval = atol(values[0]);
                QRXRCFreePtrArray(values);
            }
        }
    }
    CloseDefaultsFile();
    return interval < 0 ? 0 : interval;
}

// Replaces the section "LOUserOp" by one that holds the interval.
void SaveRefreshInterval(long interval) {
    unsigned short rc = GetAndOpenDefaultsFile(QRXRC_OPEN_CREATE | QRXRC_OPEN_LOCK);
    // Opening with QRXRC_OPEN_CREATE reports a new file as result 4 with reason QRXRC_CREATED.
    // That counts as success here; any other nonzero result ends the save.
    const bool created = rc == 4 && qrxrc_reason == QRXRC_CREATED;
    if (rc != 0 && !created) return;
    bool ok = true;
    if (!created) {
        ok = ReadDefaultsFile(0) == 0;
        // The old section goes first so that the new one replaces it rather than joining it. A
        // section that is not there, or an empty list, is no failure: nothing had to be removed. A
        // file just created skips this step altogether.
        if (ok && QRXRCRmvDefault(kSection, nullptr) != 0 && qrxrc_reason != QRXRC_NOT_FOUND &&
            qrxrc_reason != QRXRC_EMPTY_LIST)
            ok = false;
    }
    // Three slots of 15 characters, with a zero after each, as the size 16 below shows.
    // "@LOUserOp" takes 9 of them. After a failed step slots stays null, nothing is written and
    // the file is only closed.
    char** slots = ok ? QRXRCNewPtrArray(3, 15) : nullptr;
    if (ok && slots != nullptr) {
        // Two lists are added, each ended by an empty string. The first, under "", names the
        // section: "@LOUserOp", "". The second, under the section, holds key and value: for an
        // interval of 30 it is "@Refresh", "30", "".
        std::snprintf(slots[0], 16, "@%s", kSection);
        slots[1][0] = '\0';
        ok = QRXRCAddDefault("", slots) == 0;
        std::snprintf(slots[0], 16, "@%s", kKey);
        std::snprintf(slots[1], 16, "%lu", static_cast<unsigned long>(interval));
        slots[2][0] = '\0';
        if (ok) ok = QRXRCAddDefault(kSection, slots) == 0;
        // The file is written only if both lists were added. A failed write goes to the trace
        // without a dialog, since this runs while the program is ending.
        if (ok && WriteDefaultsFile() != 0)
            QRXProgTrace("     ", 1, kProgram, "SaveRefreshInterval", "WriteDefaultsFile", 4, qrxrc_reason, __FILE__,
                         __LINE__, "The refresh interval could not be saved");
        QRXRCFreePtrArray(slots);
    }
    CloseDefaultsFile();
}

void destroyTimer() {
    // Zero stands for no timer, so this may be called at any time and more than once.
    if (prog.timer != 0) gk_timer_kill(prog.timer);
    prog.timer = 0;
}

// The length of a second of the refresh interval: 1000 ms, unless
// QRX_LGDUSERS_SECOND_MS sets 10 to 1000 (tests that wait for the timer
// shorten it). Read once.
long secondMs() {
    static const long ms = SettingMs("QRX_LGDUSERS_SECOND_MS", 10, 1000, 1000);
    return ms;
}

void startTimer() {
    // The old timer is killed first, so there is at most one at a time. The new one belongs to the
    // task window, and its ticks reach TaskEventHandler: an interval of 30 gives 30000 ms with the
    // normal second.
    destroyTimer();
    if (prog.interval > 0 && !gk_app_ending()) prog.timer = gk_timer_create(gk_task_win(), prog.interval * secondMs());
}

// --- The user list ---

int FetchUserList() {
    // The count is only a first estimate for the buffer: sessions can begin between this call and
    // the fetch of the list.
    int32_t n = 0;
    if (UFMGetNumberOfUsers(&n, &prog.session) != 0) return FETCH_COUNT;
    int32_t count = n;
    std::vector<char> buffer;
    // Starting with "too small" lets the loop make its first call.
    int32_t rc = UFM_RC_BUFFER_TOO_SMALL;
    for (int call = 0; call < kListCalls && rc == UFM_RC_BUFFER_TOO_SMALL; ++call) {
        // Room for the count asked and two more.
        const size_t bytes = static_cast<size_t>(count < 0 ? 0 : count) * sizeof(UFMUserListEntry) +
                             2 * sizeof(UFMUserListEntry);
        try {
            buffer.assign(bytes, '\0');
        } catch (const std::bad_alloc&) {
            return FETCH_MEMORY;
        }
        int32_t length = static_cast<int32_t>(bytes);
        // count is passed by address, so a further round sizes its buffer from the value this call
        // left there.
        rc = UFMGetUserList(buffer.data(), &length, &count, &prog.session);
    }
    if (rc == UFM_RC_BUFFER_TOO_SMALL) return FETCH_GREW;
    if (rc != 0) return FETCH_LIST;
    // Never more entries than the buffer has room for, whatever count says, so the copy loop below
    // stays inside it. A negative count gives none.
    const size_t entries = std::min<size_t>(static_cast<size_t>(count < 0 ? 0 : count),
                                            buffer.size() / sizeof(UFMUserListEntry));
    try {
        prog.lines.assign(entries, LGDDisplayLine{});
    } catch (const std::bad_alloc&) {
        return FETCH_MEMORY;
    }
    for (size_t i = 0; i < entries; ++i) {
        UFMUserListEntry entry;
        // Copied into a local record because the buffer is plain bytes, and a record inside it
        // need not be aligned for its type.
        std::memcpy(&entry, buffer.data() + i * sizeof entry, sizeof entry);
        // The last byte of both texts is overwritten with a zero, so each is a terminated string
        // before BuildDisplayLine uses it.
        entry.user[sizeof entry.user - 1] = '\0';
        entry.hostaddr[sizeof entry.hostaddr - 1] = '\0';
        BuildDisplayLine(entry, &prog.lines[i]);
    }
    return FETCH_OK;
}

// The first word of a list line ("*zibol" for the own one).
std::string firstWord(const std::string& line) {
    // LGD_LINE_FORMAT starts with a blank, so the word begins after it. A user id has at most 8
    // characters, 9 with the "*", and its column holds 10: the word is the whole id, never a cut
    // one, and Logoff can pass it on. A blank line gives "".
    size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) return "";
    size_t end = line.find(' ', start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Returns the texts of the selected rows, not their positions, because positions lose their
// meaning when the list is refilled.
std::vector<std::string> selectedTexts() {
    std::vector<std::string> texts;
    const int n = gk_list_count(prog.list);
    for (int i = 0; i < n; ++i) {
        if (!gk_list_is_sel(prog.list, i)) continue;
        char text[256] = "";
        gk_list_get_elt(prog.list, i, text, sizeof text);
        texts.push_back(text);
    }
    return texts;
}

void FillUserList() {
    // Must come before the list is cleared, as the control is the only place that knows which rows
    // are selected.
    const std::vector<std::string> before = selectedTexts();
    std::vector<std::string> words;
    for (const std::string& t : before) words.push_back(firstWord(t));
    xvt_list_clear(prog.list);
    // Rows are matched by user id alone. When one of two sessions of a user was selected, both are
    // selected after the refill.
    auto wasSelected = [&](const std::string& word) {
        for (const std::string& w : words)
            if (w == word) return true;
        return false;
    };
    // The position of the next row. It starts the second loop at 1 if the own row was added,
    // otherwise at 0, and so fits the rows appended there.
    int index = 0;
    for (const LGDDisplayLine& line : prog.lines) {
        if (prog.ownUser != line.user) continue;
        // The own user gets one row at the top, for the first of their sessions; the second loop
        // passes over the rest.
        xvt_list_add(prog.list, 0, LgdListLine(line, true).c_str());
        // The own row was shown with "*", so the saved word carries it too and the comparison
        // needs it.
        if (wasSelected(std::string("*") + line.user)) {
            gk_list_set_sel(prog.list, 0, true);
            // Refresh has just cleared this flag and disabled the menu item; a row that is
            // selected again turns both back on.
            prog.selected = true;
            gk_menu_set_enabled(prog.main, MENU_SELECTED, true);
        }
        ++index;
        break;
    }
    for (const LGDDisplayLine& line : prog.lines) {
        if (prog.ownUser == line.user) continue;
        xvt_list_add(prog.list, -1, LgdListLine(line, false).c_str());
        if (!words.empty() && wasSelected(line.user)) {
            gk_list_set_sel(prog.list, index, true);
            prog.selected = true;
            gk_menu_set_enabled(prog.main, MENU_SELECTED, true);
        }
        ++index;
    }
    char text[32];
    // The number of sessions fetched, which is more than the number of rows if the own user has
    // several.
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(prog.lines.size()));
    gk_vobj_set_title(prog.count, text);
}

void Refresh(bool byTimer) {
    // Emptied before the fetch, so that after a failure no old sessions are left in it and the
    // menu of the list is disabled.
    prog.lines.clear();
    const int rc = FetchUserList();
    gk_menu_set_enabled(prog.main, MENU_USER_LIST, !prog.lines.empty());
    gk_menu_set_enabled(prog.main, MENU_SELECTED, false);
    prog.selected = false;
    gk_menu_update(prog.main);
    if (rc == FETCH_OK) {
        FillUserList();
    } else if (byTimer) {
        // The interval is kept; the timer is not started again.
        destroyTimer();
        if (rc == FETCH_COUNT || rc == FETCH_LIST) {
            gk_dm_error("Timer is stopped! \nProblem with user maintenance call!");
        } else if (rc == FETCH_MEMORY) {
            const std::string text = "Timer is stopped! \n" + GetCatalogMessage(4002, nullptr);
            gk_dm_error(text.c_str());
            traceNoMemory("E_TIMER");
        } else {
            gk_dm_error("Timer is stopped! \nUnknown error!");
        }
    } else {
        if (rc == FETCH_COUNT || rc == FETCH_LIST) {
            gk_dm_error("Problem with User maintainance call!");
        } else if (rc == FETCH_MEMORY) {
            ShowCatalogMessage(CATMSG_ERROR, 4002, nullptr);
            traceNoMemory("E_USER");
        }
    }
    // Only a refresh on demand moves the focus to the list; one by the timer leaves it where the
    // user is working.
    if (!byTimer && prog.list != 0) gk_set_focus(prog.list);
}

void sendRefresh() {
    GkEvent ev;
    ev.type = GK_E_USER;
    ev.userId = USER_REFRESH;
    // Goes to the task window, where TaskEventHandler calls Refresh(false), provided that
    // prog.main is set.
    gk_dispatch_event(gk_task_win(), &ev);
}

// --- Commands ---

void Logoff() {
    UFMUserData kept{};
    // The administrator's id for the user log, or "admin" if the user data cannot be had or holds
    // no id.
    std::string admin = UFMGetUserData(&kept) == 0 && kept.UserId[0] != '\0' ? kept.UserId : "admin";
    const std::vector<std::string> texts = selectedTexts();
    if (texts.empty()) {
        gk_dm_note("No item is selected!");
        return;
    }
    prog.selected = false;
    for (const std::string& text : texts) {
        const std::string user = firstWord(text);
        // The "*" marks the own row: users cannot force themselves off here, they get message 501
        // and the loop goes on with the next row.
        if (user.find('*') != std::string::npos) {
            ShowCatalogMessage(CATMSG_ERROR, 501, nullptr);
            prog.selected = true;
        } else {
            // Logged before the question is asked, so the entry is there even if the answer is
            // Cancel.
            QRXLog("     ", 0, 0, nullptr, 317, QRX_LOG_DIAG, 1, kProgram, "MITEM_LOGOFF", "", __FILE__, __LINE__,
                   nullptr, user.c_str());
            const std::string question = GetCatalogMessage(317, user.c_str());
            if (gk_dm_ask("Logoff", "Cancel", nullptr, question.c_str()) == 0) {
                UFMForceUser(user.c_str());
                char logText[64];
                std::snprintf(logText, sizeof logText, "Administrator forced user %s", user.c_str());
                userlog(kActionForced, "LGDUSERS", "UFMForceUser", admin.c_str(), logText);
                prog.selected = false;
            } else {
                prog.selected = true;
            }
        }
        gk_menu_set_enabled(prog.main, MENU_SELECTED, prog.selected);
    }
    // Sent after a Cancel too. Refresh works out the selected flag and the menu item anew, so the
    // values set in the loop hold only until then.
    sendRefresh();
}

void selectAll(bool on) {
    bool done = true;
    const int n = gk_list_count(prog.list);
    // The call stands before "&& done" so that it is made for each row; the other way round, the
    // first failure would leave the remaining rows untouched.
    for (int i = 0; i < n; ++i) done = gk_list_set_sel(prog.list, i, on) && done;
    if (!done) {
        gk_dm_note(on ? "Failed to execute Select All command!" : "Failed to execute Deselect All command!");
        return;
    }
    // With an empty list there is nothing to act on, so "select all" leaves the menu item
    // disabled.
    prog.selected = on && n > 0;
    gk_menu_set_enabled(prog.main, MENU_SELECTED, prog.selected);
}

// --- Dialog 104 ---

struct IntervalData {
    // The dialog's working value. It reaches prog.interval only through OK, so Cancel and closing
    // drop it.
    long shown;
    // False while GK_E_CREATE gives the field the focus for SetReadonlyStyle; true afterwards,
    // when the field hands any focus it gets on to the scroll bar.
    bool passFocus;
};

void showInterval(GkWin dialog, long value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    gk_vobj_set_title(gk_win_get_ctl(dialog, IVL_FIELD), text);
}

long RefreshDialogHandler(GkWin dialog, GkEvent* ev) {
    auto* data = reinterpret_cast<IntervalData*>(gk_vobj_get_data(dialog));
    if (data == nullptr) return 0;
    GkWin spin = gk_win_get_ctl(dialog, IVL_SPIN);
    switch (ev->type) {
    case GK_E_CREATE: {
        gk_help_set_assoc(dialog, kHelpTopic, true);
        showInterval(dialog, data->shown);
        gk_sbar_set_range(spin, 0, 10);
        // The bar serves only as a pair of up and down buttons. It is put back to the middle after
        // each action, so there is room to move in both directions whatever the interval is.
        gk_sbar_set_pos(spin, 5);
        GkWin field = gk_win_get_ctl(dialog, IVL_FIELD);
        gk_set_focus(field);
        SetReadonlyStyle(field);
        gk_set_focus(spin);
        data->passFocus = true;
        break;
    }
    case GK_E_CONTROL:
        switch (ev->ctlId) {
        case IVL_SPIN:
            // For example 59 becomes 60, 60 becomes 70, and 990 wraps to 0.
            if (ev->action == GK_CA_LINE_UP) data->shown = IncrementInterval(data->shown);
            if (ev->action == GK_CA_LINE_DOWN) data->shown = DecrementInterval(data->shown);
            if (ev->action == GK_CA_LINE_UP || ev->action == GK_CA_LINE_DOWN) showInterval(dialog, data->shown);
            gk_sbar_set_pos(spin, 5);
            break;
        case IVL_FIELD:
            if (ev->action == GK_CA_FOCUS_IN && data->passFocus) gk_set_focus(spin);
            break;
        case IVL_OK: {
            // Three digits and the zero, enough for 990, the highest value IncrementInterval
            // returns.
            char text[4] = "";
            gk_vobj_get_title(gk_win_get_ctl(dialog, IVL_FIELD), text, sizeof text);
            prog.interval = atol(text);
            if (prog.interval > 0)
                startTimer();
            else
                destroyTimer();
            // The new interval takes effect at once, but reaches the defaults file only when the
            // task window is destroyed.
            gk_vobj_destroy(dialog);
            break;
        }
        case IVL_CANCEL: gk_vobj_destroy(dialog); break;
        default: break;
        }
        break;
    case GK_E_CLOSE: gk_vobj_destroy(dialog); break;
    default: break;
    }
    return 0;
}

// --- Signal 15 ---

// Runs on the signal thread: the end is handed to the GUI thread.
void TermSignalHandler(int) {
    // Only the event is built here; TaskEventHandler ends the session and the program when it
    // arrives.
    GkEvent ev;
    ev.type = GK_E_USER;
    ev.userId = USER_TERMINATE;
    gk_post_event_from_thread(gk_task_win(), &ev);
}

void endSession() {
    // The reverse of the order in startUp: the registration ends before the sign-on it was made
    // under. Each flag is cleared afterwards, so the later calls, from the destruction of the main
    // window and of the task window, do nothing more.
    if (prog.registered) UFMQuit(&prog.session);
    prog.registered = false;
    if (prog.signedOn) QRXDSignoff();
    prog.signedOn = false;
}

// --- Window 101 ---

void bindHelp(GkWin win) {
    gk_help_set_assoc(win, kHelpTopic, true);
    const long items[] = {MENU_USER_LIST, MENU_SELECTED, CMD_LOGOFF,      CMD_SELECT_ALL,
                          CMD_DESELECT_ALL, MENU_VIEW,  CMD_REFRESH, CMD_REFRESH_NOW};
    for (long item : items)
        gk_help_set_menu_assoc(win, item, kHelpTopic);
}

// Each step needs those before it. On failure it shows a message and returns false,
// MainWindowHandler then ends the program, and endSession undoes what the flags record.
bool startUp(GkWin win) {
    bindHelp(win);
    qrx_KVFX_Create(kTitle, "lgdusers.hlp", win);
    char title[150];
    if (QRXWinTitle(kTitle, title, sizeof title) == 0) gk_vobj_set_title(win, title);
    if (localSignals != nullptr) localSignals->signal(QRX_SIG_TERM, TermSignalHandler);
    char label[] = "Logged On User Operating";
    qrx_xvt_Icon(win, label, 0, 0, nullptr);

    if (QRXDOpen() != 0) {
        gk_dm_error(ucaQRXDErrorMessage);
        return false;
    }
    // Opened before the sign-on and the UFM calls, whose failures are reported with texts from the
    // main catalogue.
    if (QRXOpenMessageCat("msgcatmain", &prog.mainCatalog) != 0 ||
        QRXOpenMessageCat("msgcatplug", &prog.plugCatalog) != 0) {
        gk_dm_error("QRX0001P: Can not open the Message Catalog.");
        return false;
    }
    if (QRXDSignon(kProgram) != 0) {
        gk_dm_error(ucaQRXDErrorMessage);
        return false;
    }
    prog.signedOn = true;
    if (UFMNotifyUser(&prog.session) != 0) {
        ShowCatalogMessage(CATMSG_ERROR, 4307, pLoggingBuf);
        return false;
    }
    prog.registered = true;
    if (UFMSetUserData(prog.session) != 0) {
        gk_dm_error("Unable to set UserData! ");
        return false;
    }
    QRXUUser own;
    // FillUserList compares this id with each session to find the own row.
    prog.ownUser = own.id();
    // Checked only after UFMNotifyUser, because the check takes the session data that call was
    // given.
    if (UFMCheckRight(kRightUserList, &prog.session) != 0) {
        ShowCatalogMessage(CATMSG_ERROR, 4024, nullptr);
        return false;
    }
    // The handles are stored only now, with all checks passed, and before sendRefresh, since
    // TaskEventHandler ignores a refresh while prog.main is 0.
    prog.main = win;
    prog.list = gk_win_get_ctl(win, CTL_LIST);
    prog.count = gk_win_get_ctl(win, CTL_COUNT);
    gk_menu_set_enabled(win, MENU_USER_LIST, false);
    gk_menu_set_enabled(win, MENU_SELECTED, false);
    sendRefresh();
    return true;
}

long MainWindowHandler(GkWin win, GkEvent* ev) {
    switch (ev->type) {
    case GK_E_CREATE:
        // The heading stands over the fields of the user lines.
        gk_list_set_heading(gk_win_get_ctl(win, CTL_LIST), gk_win_get_ctl(win, CTL_HEADER), nullptr, LGD_LINE_FORMAT, 0,
                            LGD_HEADING_WORDS, std::size(LGD_HEADING_WORDS));
        if (!startUp(win)) gk_app_destroy();
        break;
    case GK_E_UPDATE: gk_dw_clear(win, GK_COLOR_BACKGROUND); break;
    case GK_E_CONTROL:
        // Any action on the list but a double click may have changed the selection, so it is
        // counted again.
        if (ev->ctlId == CTL_LIST && ev->action != GK_CA_DBLCLICK) {
            prog.selected = gk_list_get_sel_count(ev->ctl) > 0;
            gk_menu_set_enabled(win, MENU_SELECTED, prog.selected);
        }
        break;
    case GK_E_COMMAND:
        switch (ev->command) {
        case CMD_SELECT_ALL: selectAll(true); break;
        case CMD_DESELECT_ALL: selectAll(false); break;
        case CMD_LOGOFF: Logoff(); break;
        case CMD_REFRESH_NOW: sendRefresh(); break;
        case CMD_REFRESH: {
            // Lives on this stack frame while the dialog uses it by address; that works because
            // the dialog is modal and gone when the call returns.
            IntervalData data{prog.interval, false};
            if (gk_dlg_create_res(GK_MODAL, DLG_REFRESH, RefreshDialogHandler, reinterpret_cast<long>(&data)) == 0 &&
                !gk_app_ending())
                gk_dm_error("Can't open dialog");
            break;
        }
        default: break;
        }
        break;
    case GK_E_CLOSE: gk_app_destroy(); break;
    case GK_E_DESTROY:
        gk_help_set_assoc(win, 0, true);
        endSession();
        // With the handles at zero, a timer tick or refresh that still arrives finds no window and
        // is dropped.
        prog.main = prog.list = prog.count = 0;
        gk_app_destroy();
        break;
    default: break;
    }
    return 0;
}

// --- Task window ---

long TaskEventHandler(GkWin task, GkEvent* ev) {
    switch (ev->type) {
    case GK_E_CREATE:
        bindHelp(task);
        qrx_XVT_OpenHelpFile();
        if (gk_win_create_res(WIN_MAIN, task, MainWindowHandler, 0) == 0 && !gk_app_ending())
            gk_dm_error("Can't open window");
        // A failed startUp has already asked for the end. Leaving here keeps intervalRead false,
        // so the saved interval is not overwritten with 0.
        if (gk_app_ending()) break;
        prog.interval = ReadRefreshInterval();
        prog.intervalRead = true;
        startTimer();
        break;
    case GK_E_TIMER:
        if (prog.main != 0) Refresh(true);
        break;
    case GK_E_USER:
        if (ev->userId == USER_REFRESH && prog.main != 0) Refresh(false);
        if (ev->userId == USER_TERMINATE) {
            endSession();
            gk_app_destroy();
        }
        break;
    case GK_E_CLOSE: gk_app_destroy(); break;
    case GK_E_QUIT:
        // A query only asks whether the program may end, and the answer is yes; without it the end
        // itself is due.
        if (ev->query)
            gk_app_allow_quit();
        else
            gk_app_destroy();
        break;
    case GK_E_DESTROY:
        gk_help_close_file(gk_get_attr(GK_ATTR_HELP_HANDLE));
        // A start that failed before the interval was read leaves the kept one.
        if (prog.intervalRead) SaveRefreshInterval(prog.interval);
        destroyTimer();
        prog.lines.clear();
        // Covers an end in which no earlier call closed the session. It comes before the
        // catalogues are closed.
        endSession();
        // Null if the start failed before the catalogue was opened.
        if (prog.mainCatalog != nullptr) QRXCloseMessageCat(&prog.mainCatalog);
        if (prog.plugCatalog != nullptr) QRXCloseMessageCat(&prog.plugCatalog);
        break;
    default: break;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QRXOSStartGuard(argv[0]);  // installed setgid: first, before anything reads the environment
    GkAppConfig config;
    config.menuBarId = 1000;
    config.baseName = kProgram;
    config.appName = "ZIBOL  - Logged On User Operating";
    config.taskTitle = kTitle;
    config.resources = gk_program_resources;
    config.usage =
        "Usage: lgdusers\n"
        "The logged-on users program: lists the logon sessions that user and function\n"
        "management knows and forces selected users off. Needs right 601. SIGTERM ends it\n"
        "as closing its window does.\n"
        "Takes no arguments. Without a display it ends with 1; set DISPLAY, or QT_QPA_PLATFORM=offscreen\n"
        "for a run without a screen.\n";
    return gk_app_create(argc, argv, &config, TaskEventHandler, 0);
}
