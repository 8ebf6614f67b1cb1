// The diagnosis log viewer: reads the whole diagnosis log of the instance and
// shows one line per record, newest last or first, restricted to chosen
// components or showing all records, with a details window per record and the
// full description of its message. It reads on demand and on a timer; its
// settings live in section "DLOG" of the user's defaults file.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "catmsg.h"
#include "diaglog.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "interval.h"
#include "profilib/defaults.h"
#include "loglibry/loglibry.h"
#include "session.h"
#include "settings.h"
#include "osfacet/setidguard.h"

namespace {

// The values are resource numbers handed to gk_win_create_res and gk_dlg_create_res, and VIEW_LIST
// is the control number of the list inside window 101.
enum : int { WIN_VIEWER = 101, WIN_DETAILS = 107, DLG_INCLUDE = 108, DLG_INTERVAL = 109, VIEW_LIST = 1 };
enum : long {
    CMD_INCLUDE = 1001, CMD_ASCENDING = 1003, CMD_DESCENDING = 1004, CMD_REFRESH_NOW = 1005, CMD_REFRESH_INTERVAL = 1006,
    POPUP_SELECTED = 1008, CMD_DETAILS = 1009, POPUP_VIEW = 1022,
};
// READ_OK also covers a log that was cut short at a corrupt record. On READ_END the callers end
// the program without a further message; on READ_FAILED, which stands for lack of memory, they
// post message 4000 first.
enum : int { READ_OK = 0, READ_END = 4, READ_FAILED = 8 };

// Both limits are exclusive: a log of exactly 300000 bytes is opened without a question, and one
// of exactly 93 bytes passes the size check.
constexpr long kAskAbove = 300000;
constexpr long kEmptyBelow = 93;
// The order ties three places together: viewer.include, the lines of the list in dialog 108 and
// the first three setting keys all use the same index. The strings also serve as key names in
// section "DLOG" and must equal what filterName returns.
const char* const kComponentNames[3] = {"ZIBOL_Link", "ZIBOL_System", "Routing"};

// The state shared by the window handlers. fncCreateIntMem turns the log into entries, fncFillLB
// turns the entries into list lines, and fncGetMsgStruct leads from a line back to its entry. A
// change of filter repeats the second step; a refresh or a change of order repeats both.
struct Viewer {
    long include[3] = {1, 1, 1};  // the component flags in the order of kComponentNames
    long all = 1;                 // every record is shown
    bool descending = false;
    unsigned long interval = 0;
    long timer = 0;
    // Counts the open windows and dialogs that must not be disturbed by a timed refresh; the timer
    // stays off until the count is back at 0.
    int timerHolds = 0;
    DiagSession session;
    // Set after the session has started and the settings have been read, so a program that fails
    // before that point does not overwrite the user's settings with the values above.
    bool mayWriteSettings = false;
    // The list owns its entries. refresh frees and rebuilds it, so a pointer into it must not be
    // kept from one event to the next.
    DiagLogEntry* entries = nullptr;  // every record of the last read, in file order
    int lines = 0;
    GkWin main = 0;
    GkWin details = 0;
};
Viewer viewer;

void trace(int number, const char* function, const char* insert) {
    FnLogCatMsg(number, 1, "diagview", function, 12, 12, insert);
}

void restartTimer() {
    // The old timer goes first, so at most one runs. An interval of 0 means no timed refresh;
    // otherwise seconds become milliseconds, 1 giving 1000. The timer belongs to the task window,
    // which is why its event arrives in taskWindow.
    if (viewer.timer != 0) gk_timer_kill(viewer.timer);
    viewer.timer = 0;
    if (viewer.interval != 0 && !gk_app_ending())
        viewer.timer = gk_timer_create(gk_task_win(), static_cast<long>(viewer.interval) * 1000);
}

void holdTimer() {
    // Only the first hold stops the timer. With the details window open (1) and the include dialog
    // over it (2), closing the dialog leaves the count at 1 and the timer off.
    if (viewer.timerHolds++ == 0 && viewer.timer != 0) {
        gk_timer_kill(viewer.timer);
        viewer.timer = 0;
    }
}

void releaseTimer() {
    // The last release starts a full new interval, not the rest of the old one, and picks up an
    // interval changed meanwhile. Each call must pair with one holdTimer.
    if (viewer.timerHolds > 0 && --viewer.timerHolds == 0) restartTimer();
}

// The name of a record's component for the include filter, or null.
const char* filterName(const char* id) {
    if (strncmp(id, "ZLINK", 5) == 0) return "ZIBOL_Link";
    // This name is not in kComponentNames, so these records have no flag of their own and appear
    // only while every record is shown.
    if (strncmp(id, "SLINK", 5) == 0) return "SWIFT_Link";
    if (strncmp(id, "ZUSYS", 5) == 0) return "ZIBOL_System";
    if (strncmp(id, "ROUTE", 5) == 0) return "Routing";
    return nullptr;
}

bool included(const DiagLogEntry& e) {
    // The flag for all records overrides the component flags but does not change them. For both
    // kinds just the value 1 counts as on, which matters for numbers that come from the settings.
    if (viewer.all == 1) return true;
    if (strncmp(e.component, "     ", 5) == 0) return false;
    const char* name = filterName(e.component);
    for (int i = 0; name != nullptr && i < 3; ++i)
        if (strcmp(name, kComponentNames[i]) == 0) return viewer.include[i] == 1;
    return false;
}

// A path of 29 or more characters is shown as ".." and its last 28.
std::string shortPath(const std::string& path) {
    // A path of 40 characters loses its first 12 and comes out 30 long; one of 28 stays as it is.
    return path.size() >= 29 ? ".." + path.substr(path.size() - 28) : path;
}

// Reads the whole log into the entries (fncCreateIntMem).
int fncCreateIntMem(bool first) {
    // The question and the minimum size apply to the first read alone. A later read accepts an
    // empty log: the record loop does not run and the result is READ_OK with nothing added.
    std::string path;
    if (!diagLogPath(path)) {
        trace(50, "FnOpenDiagFile", "QRXDQuery");
        return READ_END;
    }
    struct stat st {};
    // If this stat fails, both checks are skipped and the open below reports the missing file.
    if (first && stat(path.c_str(), &st) == 0) {
        // Decided before the log is opened: its writers wait for the semaphore
        // while it is held, and must not wait for the user's answer.
        if (st.st_size > kAskAbove) {
            char question[353];
            FnGetCatMsg(4350, question, path.c_str());
            // The result 0 stands for "Yes"; with another answer the program ends without a
            // message.
            if (qrx_xvt_dm_post_ask("Yes", "No", nullptr, "%s", question) != 0) return READ_END;
        }
        if (st.st_size < kEmptyBelow) {
            QRXLog("ZUSYS", 12, 12, "msgcatplug", 52, QRX_LOG_TRACE, 1, "diagview", "fncCreateIntMem", "lFileSize",
                   __FILE__, __LINE__, nullptr, "invalid log-entry in diaglog");
            gk_dm_error("File is empty or invalid log-entry");
            return READ_END;
        }
    }
    FILE* stream = nullptr;
    long rc = qrx_fopenDiagLog(&stream, QRXString(path.c_str()), 1);
    if (rc == DIAGLOG_NO_FILE) {
        char insert[600];
        // errno is put into the text at once, before the trace and message calls can change it.
        snprintf(insert, sizeof insert, "%s errno=%d", path.c_str(), errno);
        trace(51, "FnOpenDiagFile", insert);
        FnPostCatMsg(CATMSG_NOTE, 4351, shortPath(path).c_str());
        return READ_END;
    }
    if (rc != DIAGLOG_OK) {
        trace(51, "FnOpenDiagFile", "qrx_fopenDiagLog");
        gk_dm_error("The Logfile is in use !\nPlease try again...");
        return READ_END;
    }
    // The size is taken again now that the log is held, because writers may have added records
    // since the first stat, and on a refresh there was no first one.
    if (stat(path.c_str(), &st) != 0) {
        trace(52, "fncCreateIntMem", "stat");
        qrx_fcloseDiagLog(&stream);
        return READ_END;
    }
    long size = static_cast<long>(st.st_size);
    // The extra byte holds the final NUL, and it keeps the request above zero for an empty log.
    char* buffer = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
    if (buffer == nullptr) {
        trace(4002, "fncCreateIntMem", "read buffer");
        qrx_fcloseDiagLog(&stream);
        return READ_FAILED;
    }
    bool read = static_cast<long>(fread(buffer, 1, static_cast<size_t>(size), stream)) == size;
    // The log is given back before the records are taken apart, so writers wait just for the copy
    // into memory. A failed close is traced, and the data already read is still used.
    if (qrx_fcloseDiagLog(&stream) != DIAGLOG_OK) trace(52, "fncCreateIntMem", "error in function qrx_fcloseDiagLog()");
    if (!read) {
        trace(52, "fncCreateIntMem", "fread");
        free(buffer);
        return READ_END;
    }
    buffer[size] = '\0';
    char format = 'U', separator = '/';
    if (!diagDateFormat(format, separator))
        QRXLog("ZUSYS", 12, 12, nullptr, 0, QRX_LOG_TRACE, 1, "diagview", "fncCreateIntMem", "BTAccess", __FILE__,
               __LINE__, "Unable to get date format from BT");
    // tail points at the pointer to fill next, first viewer.entries and then the next field of the
    // last entry. That keeps file order without walking the list or treating the first entry
    // apart.
    DiagLogEntry** tail = &viewer.entries;
    int result = READ_OK;
    for (long pos = 0; pos < size;) {
        long length = diagRecordLength(buffer + pos, size - pos);
        // The length comes from the file, so it is checked against the bytes left before it is
        // used as a step. After a bad one the start of the next record is unknown; reading stops,
        // the earlier records stay and the result remains READ_OK.
        if (!diagRecordIsWhole(buffer + pos, length, size - pos)) {
            QRXLog("ZUSYS", 12, 12, "msgcatplug", 52, QRX_LOG_TRACE, 1, "diagview", "fncCreateIntMem", "length",
                   __FILE__, __LINE__, nullptr, "corrupt log-entry in diaglog");
            FnPostCatMsg(CATMSG_ERROR, 4352, nullptr);
            break;
        }
        // The text with its line ends and one final CR LF.
        DiagLogEntry* e = diagNewEntry(buffer + pos, length - 2, format, separator);
        if (e == nullptr) {
            trace(4002, "fncCreateIntMem", "DiagLogEntry");
            // The entries made so far stay linked in viewer.entries and are freed when the task
            // window is destroyed.
            result = READ_FAILED;
            break;
        }
        *tail = e;
        tail = &e->next;
        pos += length;
    }
    free(buffer);
    return result;
}

// The list lines of the entries that pass the include filter (fncFillLB).
int fncFillLB(GkWin win) {
    // Works from the entries in memory and does not touch the file, so a new filter can be applied
    // without another read. Returns 0, or 8 when memory runs out.
    GkWin list = gk_win_get_ctl(win, VIEW_LIST);
    gk_set_busy();
    gk_win_invalidate(win);
    xvt_list_clear(list);
    gk_list_suspend(list);
    viewer.lines = 0;
    int result = 0;
    for (DiagLogEntry* e = viewer.entries; e != nullptr; e = e->next) {
        // Marks an entry without a list line. Line numbers start at 0, so fncGetMsgStruct cannot
        // match it.
        e->position = -2;
        if (!included(*e)) continue;
        // A copy is changed, because the details window needs the line ends of the original to
        // split the text into paragraphs.
        char* text = strdup(e->text);
        if (text == nullptr) {
            trace(4002, "fncFilterMsgText", "text");
            result = 8;
            // Leaves the loop and not the function, so that the suspended list is resumed below.
            break;
        }
        // A CR LF pair becomes two blanks, so the length stays the same and is still valid for the
        // cut below.
        for (char* p = text; *p != '\0'; ++p)
            if (*p == '\r' || *p == '\n') *p = ' ';
        char head[40];
        // Width and precision pad and cut alike: 10 for the date, 8 for the time and two blanks
        // after each make 22 characters, so the message texts line up.
        snprintf(head, sizeof head, "%-10.10s  %-8.8s  ", e->date, e->time);
        std::string line = head;
        size_t n = strlen(text);
        line.append(text, n > 70 ? 70 : n);
        if (n > 70) line += "...";
        free(text);
        // Positions follow file order whichever way the list is shown. In descending order each
        // line goes in at the top and pushes the earlier ones down: positions 0, 1, 2 end up as 2,
        // 1, 0 on the screen.
        e->position = viewer.lines++;
        xvt_list_add(list, viewer.descending ? 0 : e->position, line.c_str());
    }
    int count = gk_list_count(list);
    if (count > 0) {
        int newest = viewer.descending ? 0 : count - 1;
        gk_list_set_sel(list, newest, true);
        gk_list_set_sel(list, newest, false);
    }
    gk_list_resume(list);
    // The refilled list has no selected line, so the item for a selected record is off until the
    // next GK_CA_SELECT.
    gk_menu_set_enabled(win, POPUP_SELECTED, false);
    gk_menu_update(win);
    return result;
}

void refresh() {
    // The old entries go before the new read, so the two lists are not in memory together. A read
    // that ends with READ_END, for example because the log is in use, also ends the program during
    // a timed refresh.
    diagFreeEntries(viewer.entries);
    int rc = fncCreateIntMem(false);
    if (rc == READ_END) {
        gk_app_destroy();
        return;
    }
    if (rc != READ_OK || viewer.main == 0 || fncFillLB(viewer.main) != 0) {
        FnPostCatMsg(CATMSG_ERROR, 4000, nullptr);
        gk_app_destroy();
    }
}

DiagLogEntry* fncGetMsgStruct(GkWin list) {
    int index = gk_list_get_first_sel(list);
    if (index >= 0) {
        long position = viewer.descending ? viewer.lines - 1 - index : index;
        for (DiagLogEntry* e = viewer.entries; e != nullptr; e = e->next)
            if (e->position == position) return e;
    }
    trace(53, "fncGetMsgStruct", "no entry for the selected line");
    return nullptr;
}

// --- Window 107 ---

enum : int { BTN_DESCRIPTION = 1, BTN_CANCEL = 2, BTN_HELP = 3, TXT_STAMP = 5, TXT_TEXT = 6 };

long detailsWindow(GkWin win, GkEvent* ev) {
    // The window's data holds its own copy of the entry, and is empty until GK_E_CREATE has stored
    // it. Each way of closing goes through gk_vobj_destroy, so the cleanup sits in GK_E_DESTROY
    // alone.
    auto* entry = reinterpret_cast<DiagLogEntry*>(gk_vobj_get_data(win));
    switch (ev->type) {
        case GK_E_CREATE: {
            viewer.details = win;
            // Comes before the first exit of this case, because GK_E_DESTROY releases the timer
            // even when no entry was found.
            holdTimer();
            gk_menu_set_enabled(viewer.main, CMD_DETAILS, false);
            gk_help_set_assoc(win, 3010, true);
            DiagLogEntry* shown = fncGetMsgStruct(gk_win_get_ctl(viewer.main, VIEW_LIST));
            // Copied because "refresh now" can still be chosen while this window is open, and it
            // frees the list.
            entry = shown != nullptr ? diagCopyEntry(*shown) : nullptr;
            if (entry == nullptr) {
                FnPostCatMsg(CATMSG_ERROR, 4000, nullptr);
                gk_vobj_destroy(win);
                break;
            }
            gk_vobj_set_data(win, reinterpret_cast<long>(entry));
            char stamp[32];
            snprintf(stamp, sizeof stamp, "%s  %s", entry->date, entry->time);
            gk_vobj_set_title(gk_win_get_ctl(win, TXT_STAMP), stamp);
            GkWin text = gk_win_get_ctl(win, TXT_TEXT);
            std::string all = entry->text;
            // The text "one\r\ntwo\r\n" gives the paragraphs "one " and "two ": the CR turns into
            // a blank, and the last LF brings start to the end, so no empty paragraph follows.
            for (size_t start = 0; start < all.size();) {
                size_t lf = all.find('\n', start);
                std::string paragraph = all.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
                for (char& c : paragraph)
                    if (c == '\r') c = ' ';
                gk_tx_add_par(text, paragraph.c_str());
                if (lf == std::string::npos) break;
                start = lf + 1;
            }
            // A description is offered when the text starts with a label that QrxCheckMsgLabel
            // accepts with 0, except for the component "API  ", whose two blanks are part of the
            // comparison.
            bool described = strcmp(entry->component, "API  ") != 0 && QrxCheckMsgLabel(entry->text, nullptr) == 0;
            gk_vobj_set_enabled(gk_win_get_ctl(win, BTN_DESCRIPTION), described);
            gk_set_focus(gk_win_get_ctl(win, BTN_CANCEL));
            break;
        }
        case GK_E_CONTROL:
            if (ev->ctlId == BTN_DESCRIPTION && entry != nullptr) {
                int rc = qrx_KVFX_ShowFullDescription(entry->text, win);
                if (rc != 0)
                    QRXLog("ZUSYS", 12, rc, nullptr, 0, QRX_LOG_TRACE, 1, "diagview", "PB_DESCRIPTION", "", __FILE__,
                           __LINE__, "Unable to display full description (rc=%d)", rc);
            }
            if (ev->ctlId == BTN_HELP) qrx_KVFX_DisplayTopic(win, ev);
            // Stands last, since destroying the window leads to the entry being freed.
            if (ev->ctlId == BTN_CANCEL) gk_vobj_destroy(win);
            break;
        case GK_E_CHAR:
            if (ev->key == GK_K_TAB) {
                GkWin cancel = gk_win_get_ctl(win, BTN_CANCEL), help = gk_win_get_ctl(win, BTN_HELP);
                // The key moves from Cancel to Help, from Help to the description button, and from
                // there back to Cancel.
                gk_set_focus(ev->ctl == cancel ? help : ev->ctl == help ? gk_win_get_ctl(win, BTN_DESCRIPTION) : cancel);
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(win); break;
        case GK_E_DESTROY:
            diagFreeEntry(entry);
            gk_vobj_set_data(win, 0);
            viewer.details = 0;
            // When the main window is closing, viewerWindow has already set this to 0 and its menu
            // and list must be left alone.
            if (viewer.main != 0) {
                gk_menu_set_enabled(viewer.main, CMD_DETAILS, true);
                gk_menu_update(viewer.main);
                gk_set_focus(gk_win_get_ctl(viewer.main, VIEW_LIST));
            }
            releaseTimer();
            break;
        default: break;
    }
    return 0;
}

void openDetails() {
    // Allows one details window at a time. The disabled menu item is not enough, because a double
    // click on the list also comes here.
    if (viewer.details != 0 || viewer.main == 0) return;
    if (gk_win_create_res(WIN_DETAILS, viewer.main, detailsWindow, 0) == 0 && !gk_app_ending())
        gk_dm_error("Can't open window");
}

// --- Dialog 108 ---

enum : int { INC_OK = 1, INC_CANCEL = 2, INC_HELP = 3, INC_GROUP = 4, INC_LIST = 5, INC_ALL = 6 };

void showAllState(GkWin dlg, bool all) {
    // The list and its group are usable exactly when the box is not ticked.
    gk_ctl_set_checked(gk_win_get_ctl(dlg, INC_ALL), all);
    gk_vobj_set_enabled(gk_win_get_ctl(dlg, INC_LIST), !all);
    gk_vobj_set_enabled(gk_win_get_ctl(dlg, INC_GROUP), !all);
}

long includeDialog(GkWin dlg, GkEvent* ev) {
    // The controls carry the user's choice until OK; leaving by Cancel or close changes nothing in
    // viewer.
    GkWin list = gk_win_get_ctl(dlg, INC_LIST);
    switch (ev->type) {
        case GK_E_CREATE:
            holdTimer();
            gk_help_set_assoc(dlg, 3020, true);
            for (int i = 0; i < 3; ++i) {
                xvt_list_add(list, -1, kComponentNames[i]);
                gk_list_set_sel(list, i, viewer.include[i] == 1);
            }
            showAllState(dlg, viewer.all == 1);
            break;
        case GK_E_CONTROL:
            switch (ev->ctlId) {
                // The handler switches the box itself: it reads the present state and sets the
                // opposite, together with the list.
                case INC_ALL: showAllState(dlg, !gk_ctl_is_checked(ev->ctl)); break;
                case INC_OK: {
                    bool changed = false;
                    for (int i = 0; i < 3; ++i) {
                        long flag = gk_list_is_sel(list, i) ? 1 : 0;
                        // Compared before the old flag is overwritten. The flags are stored even
                        // while all records are shown, so the choice is there again when the box
                        // is cleared.
                        changed = changed || flag != viewer.include[i];
                        viewer.include[i] = flag;
                    }
                    long all = gk_ctl_is_checked(gk_win_get_ctl(dlg, INC_ALL)) ? 1 : 0;
                    changed = changed || all != viewer.all;
                    viewer.all = all;
                    // Refilling drops the selection, so it is done just for a real change. A
                    // failure here gives a message and the program goes on, unlike in refresh.
                    if (changed && viewer.main != 0 && fncFillLB(viewer.main) != 0) FnPostCatMsg(CATMSG_ERROR, 4000, nullptr);
                    gk_vobj_destroy(dlg);
                    break;
                }
                case INC_CANCEL: gk_vobj_destroy(dlg); break;
                case INC_HELP: qrx_KVFX_DisplayTopic(dlg, ev); break;
                default: break;
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        case GK_E_DESTROY: releaseTimer(); break;
        default: break;
    }
    return 0;
}

void openInclude() {
    if (gk_dlg_create_res(GK_MODAL, DLG_INCLUDE, includeDialog, 0) == 0 && !gk_app_ending())
        gk_dm_error("Can't open dialog");
}

void openIntervalDialog() {
    // The hold is taken here and not in the handler as in the other dialogs, so it is released
    // even if the dialog could not be created.
    holdTimer();
    IntervalDialog data{viewer.interval, true, false};
    GkWin dlg = gk_dlg_create_res(GK_MODAL, DLG_INTERVAL,
                                  [](GkWin d, GkEvent* e) -> long {
                                      if (e->type == GK_E_CREATE) gk_help_set_assoc(d, 3000, true);
                                      return intervalDialogHandler(d, e);
                                  },
                                  reinterpret_cast<long>(&data));
    if (dlg == 0 && !gk_app_ending()) gk_dm_error("Can't open dialog");
    // Must come before releaseTimer, which starts the timer with viewer.interval; the other way
    // round the old interval would run on.
    if (data.taken) viewer.interval = data.interval;
    releaseTimer();
}

// --- Window 101 and the task window ---

void setOrder(bool descending) {
    // Set before refresh, since fncFillLB reads it while placing the lines. Choosing the order
    // already in force reads the log again too.
    viewer.descending = descending;
    gk_menu_set_checked(viewer.main, CMD_ASCENDING, !descending);
    gk_menu_set_checked(viewer.main, CMD_DESCENDING, descending);
    refresh();
}

long viewerWindow(GkWin win, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE: {
            viewer.main = win;
            gk_help_set_assoc(win, 3000, true);
            for (long item : {POPUP_SELECTED, CMD_DETAILS, POPUP_VIEW, CMD_INCLUDE}) gk_help_set_menu_assoc(win, item, 101);
            qrx_KVFX_Create("Display Diagnosis Log - Help", "diagview.hlp", win);
            char title[150];
            if (QRXWinTitle("Display Diagnosis Log", title, sizeof title) == 0) gk_vobj_set_title(win, title);
            char label[] = "DLOG";
            qrx_xvt_Icon(win, label, 0, 0, nullptr);
            // Shows the entries that taskWindow has read before creating this window.
            if (fncFillLB(win) != 0) {
                FnPostCatMsg(CATMSG_ERROR, 4000, nullptr);
                gk_vobj_destroy(win);
                break;
            }
            gk_menu_set_checked(win, viewer.descending ? CMD_DESCENDING : CMD_ASCENDING, true);
            gk_menu_set_checked(win, viewer.descending ? CMD_ASCENDING : CMD_DESCENDING, false);
            break;
        }
        case GK_E_SIZE: {
            // The list keeps margins of 24 at the sides, 40 above and 18 below. A window of 800 by
            // 600 gives the right edge 776 and the bottom 582; in a tiny window the list stays 152
            // by 36.
            GkRect r{24, 40, std::max(176, ev->width - 24), std::max(76, ev->height - 18)};
            gk_vobj_move(gk_win_get_ctl(win, VIEW_LIST), &r);
            break;
        }
        case GK_E_CONTROL:
            if (ev->ctlId != VIEW_LIST) break;
            if (ev->action == GK_CA_SELECT) gk_menu_set_enabled(win, POPUP_SELECTED, gk_list_get_sel_count(ev->ctl) > 0);
            if (ev->action == GK_CA_DBLCLICK) openDetails();
            break;
        case GK_E_CHAR: qrx_lbox_ret(win, ev, VIEW_LIST); break;
        case GK_E_COMMAND:
            switch (ev->command) {
                case CMD_INCLUDE: openInclude(); break;
                case CMD_REFRESH_INTERVAL: openIntervalDialog(); break;
                case CMD_DETAILS: openDetails(); break;
                case CMD_ASCENDING: setOrder(false); break;
                case CMD_DESCENDING: setOrder(true); break;
                case CMD_REFRESH_NOW: refresh(); break;
                default: break;
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(win); break;
        case GK_E_DESTROY:
            // Cleared first, so that handlers running while the program ends do not use the window
            // any more.
            viewer.main = 0;
            gk_app_destroy();  // closing the window ends the program
            break;
        default: break;
    }
    return 0;
}

SettingKey settingKeys[6];

void prepareKeys(long& order, long& interval) {
    // The keys point at variables, two of them locals of the caller because the viewer keeps order
    // and interval in other types. The table is therefore valid until that caller returns and is
    // prepared anew for each read and write.
    for (int i = 0; i < 3; ++i) settingKeys[i] = SettingKey{kComponentNames[i], 1, {&viewer.include[i]}};
    settingKeys[3] = SettingKey{"ALL", 1, {&viewer.all}};
    settingKeys[4] = SettingKey{"ViewOrder", 1, {&order}};
    settingKeys[5] = SettingKey{"Refresh", 1, {&interval}};
}

void builtInDefaults() {
    for (long& flag : viewer.include) flag = 1;
    viewer.all = 1;
    viewer.descending = false;
    viewer.interval = 0;
}

int FnReadSettings() {
    builtInDefaults();
    long order = 0, interval = 0;
    prepareKeys(order, interval);
    int rc = readSectionSettings("DLOG", settingKeys, 6, "diagview", "FnReadSettings");
    // 1 means descending; another stored number gives ascending order.
    viewer.descending = order == 1;
    viewer.interval = static_cast<unsigned long>(interval);
    return rc;
}

int FnWriteSettings() {
    long order = viewer.descending ? 1 : 0;
    long interval = static_cast<long>(viewer.interval);
    prepareKeys(order, interval);
    return writeSectionSettings("DLOG", settingKeys, 6, "Refresh", "diagview", "FnWriteSettings");
}

long taskWindow(GkWin task, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE: {
            qrx_XVT_OpenHelpFile();
            for (long item : {POPUP_SELECTED, CMD_DETAILS, POPUP_VIEW, CMD_INCLUDE}) gk_help_set_menu_assoc(task, item, 101);
            gk_set_error_hook(diagKitErrorHook);
            // The order matters: the session first, then the settings, which the timer and the
            // list depend on, then the log, and the window last because it fills its list on
            // creation.
            if (!diagStartSession("diagview", 0, viewer.session)) {
                gk_app_destroy();
                break;
            }
            int rc = FnReadSettings();
            // Result 12 gets no message, but like every other failure it brings back the built-in
            // values, so a partly read section is not used.
            if (rc != 0 && rc != 12) FnPostCatMsg(CATMSG_ERROR, 4310, nullptr);
            if (rc != 0) builtInDefaults();
            viewer.mayWriteSettings = true;
            restartTimer();
            rc = fncCreateIntMem(true);
            if (rc != READ_OK) {
                // READ_END passes without a message here, as fncCreateIntMem has given its own
                // where there is one.
                if (rc == READ_FAILED) FnPostCatMsg(CATMSG_ERROR, 4000, nullptr);
                gk_app_destroy();
                break;
            }
            if (gk_win_create_res(WIN_VIEWER, task, viewerWindow, 0) == 0 && !gk_app_ending())
                gk_dm_error("Can't open window");
            break;
        }
        case GK_E_TIMER: refresh(); break;
        case GK_E_DESTROY:
            gk_help_close_file(gk_get_attr(GK_ATTR_HELP_HANDLE));
            if (viewer.session.signedOn && diagLogIsOpen()) {
                FILE* none = nullptr;
                if (qrx_fcloseDiagLog(&none) != DIAGLOG_OK)
                    FnLogCatMsg(52, 1, "diagview", "taskWindow", 12, 12, "error in function qrx_fcloseDiagLog()");
            }
            diagQuitSession(viewer.session);
            diagFreeEntries(viewer.entries);
            if (viewer.timer != 0) gk_timer_kill(viewer.timer);
            viewer.timer = 0;
            // Runs at each end after the settings were loaded, so choices from the menus survive
            // even when a failed refresh closes the program.
            if (viewer.mayWriteSettings && FnWriteSettings() != 0) FnPostCatMsg(CATMSG_ERROR, 4311, nullptr);
            diagEndSession(viewer.session);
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
    config.baseName = "diagview";
    config.appName = "Display Diagnosis Log";
    config.taskTitle = "Display Diagnosis Log";
    config.resources = gk_program_resources;
    config.usage =
        "Usage: diagview\n"
        "Shows the diagnosis log of the instance, one line per record, with the details and the\n"
        "full description of each record's message.\n"
        "Takes no arguments. Without a display it ends with 1; set DISPLAY, or QT_QPA_PLATFORM=offscreen\n"
        "for a run without a screen.\n";
    return gk_app_create(argc, argv, &config, taskWindow, 0);
}
