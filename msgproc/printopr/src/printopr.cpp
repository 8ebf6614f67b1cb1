// printopr, the automatic print operating program: lists the queues of the
// print server's shared area with their printer or print file, the messages
// waiting in each and its state, refreshes the list on a timer, and starts
// ('D' -> 'N') and stops (-> 'D') the selected queues under the area's
// semaphore. The print server picks a start-pending queue up at its next pass.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "daemnapi/daemnapi.h"
#include "dmnobjts/osfuncs.h"
#include "fnctrace/fnctrace.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "interval.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"
#include "osfacet/msgcat.h"
#include "printcolumns.h"
#include "osfacet/signals.h"
#include "profilib/defaults.h"
#include "prtservr/autparea.h"
#include "rdx/connection.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "sqlconct/sqlconct.h"
#include "ufmclnt/ufmclnt.h"
#include "usrclss/user.h"
#include "osfacet/setidguard.h"

namespace {

// These ids have to agree with the window resources that main hands to the kit; the test scripts
// address windows, dialogs and controls by the same numbers.
enum : int { WIN_QUEUES = 101, DLG_REFRESH = 102 };
enum : int { CTL_COUNT = 4, CTL_LIST = 5, CTL_HEADING = 6 };
enum : int { IVL_OK = 1, IVL_CANCEL = 2, IVL_HELP = 3, IVL_FIELD = 5, IVL_SPIN = 6 };
enum : long {
    CMD_DESELECT_ALL = 1001,
    CMD_START = 1004,
    CMD_STOP = 1005,
    CMD_REFRESH_DIALOG = 1007,
    CMD_REFRESH_NOW = 1008,
    CMD_SELECT_ALL = 1023,
};
// Action numbers for the user log; startOrStop writes one entry for each queue it starts or stops.
enum : int { LOG_STOPPED = 71, LOG_STARTED = 72 };
constexpr int32_t kRightAutoPrint = 2101;
constexpr char kDatabase[] = "QRXQMSGC";

struct State {
    // Read at start, changed only by the dialog's OK button and written back by endOfProgram.
    // startUp alone turns it into a timer, so a new value takes effect at the next start of the
    // program.
    unsigned short interval = 0;  // seconds; 0: no timer
    long timer = 0;
    // Both flags record how far startUp got, so that endOfProgram undoes only the steps that
    // succeeded.
    bool connected = false;
    bool registered = false;
    UFMUserData user{};
    GkWin main = 0;
    // Every successful autp_get_shared_mem replaces these bytes, so pointers into them must not be
    // kept across a refresh.
    std::vector<char> area;       // the latest copy of the area
};

// Allocated in startUp and deleted in endOfProgram; null outside that span, which is why the timer
// branch of queuesWindow tests it first.
State* state = nullptr;
bool signedOn = false;  // also before the program state exists

// --- Messages ---

// Logs catalogue message number (catalogue null: msgcatmain) with its inserts
// and returns the text, which the program shows.
std::string logMessage(const char* catalogue, int number, int level, const char* function, ...) {
    char text[QRX_MSG_BUFFER_SIZE] = "";
    // The inserts are C variable arguments: strings must be passed as char pointers and numbers in
    // the type the catalogue text expects, because nothing converts a std::string here.
    va_list args;
    va_start(args, function);
    QRXGetMessageArg(catalogue != nullptr ? catalogue : "msgcatmain", text, number, args);
    va_end(args);
    // The finished text goes in as an argument of "%s", so a percent sign in a queue name or
    // message is not read as a format. Callers use level 1 for errors, 3 for warnings and 4 for
    // information.
    QRXLog("ZUSYS", level == 1 ? 8 : 0, 0, nullptr, 0, QRX_LOG_TRACE, level, "printopr", function, "", __FILE__,
           __LINE__, "%s", text);
    qrx_SetMessageBuffer(text);
    return text;
}

void showError(const std::string& text) { gk_dm_error(text.c_str()); }
void showNote(const std::string& text) { gk_dm_note(text.c_str()); }

// --- The shared area ---

std::string objectName(const char* alias) {
    char name[QRXD_RETURN_STRING_SIZE] = "";
    // A failed lookup yields an empty string, which AreaAccess::open treats like an object that
    // cannot be opened.
    return QRXDGetName(alias, name, 0, nullptr) == 0 ? name : "";
}

// The area mapped and its semaphore held: both are given back by the
// destructor.
class AreaAccess {
public:
    // 0 done; 3845 when the area cannot be opened; 3824 when the semaphore is
    // not granted within a second (of automatic print: AutpPauseSecondMs).
    int open(const char* function) {
        // The steps run in the order map, open semaphore, request semaphore. After a failure at
        // any of them the members describe just what was obtained, so callers simply return and
        // leave the cleanup to the destructor.
        std::string areaName = objectName(AUTP_SHR_MEMORY);
        if (areaName.empty() || OsGetNamedSharedMem(areaName.c_str(), &address_, &handle_) != 0) {
            // Both pointers are reset so that the destructor does not free a mapping that was not
            // made.
            address_ = handle_ = nullptr;
            logMessage("msgcatplug", 3837, 1, function, AUTP_SHR_MEMORY);
            return 3845;
        }
        std::string semName = objectName(AUTP_SHR_MEM_SEM);
        if (semName.empty() || OsOpenResourceSem(&sem_, semName.c_str()) != 0) {
            sem_ = nullptr;
            logMessage("msgcatplug", 4120, 1, function, AUTP_SHR_MEM_SEM, 0);
            return 3845;
        }
        // A refused request leaves held_ false while the mapping and the open semaphore stay: the
        // destructor then closes and unmaps but does not clear a semaphore this program does not
        // own.
        int rc = OsRequestResourceSem(sem_, AutpPauseSecondMs());
        if (rc != 0) {
            logMessage("msgcatplug", 4124, 1, function, AUTP_SHR_MEM_SEM, rc);
            return 3824;
        }
        held_ = true;
        return 0;
    }
    ~AreaAccess() {
        // Given back in reverse order: the semaphore is cleared while its handle is still open,
        // and the area is unmapped last. A failure is only logged, as a destructor has no result
        // to return.
        if (held_ && OsClearResourceSem(sem_) != 0) logMessage("msgcatplug", 4119, 1, "autp_release", AUTP_SHR_MEM_SEM);
        if (sem_ != nullptr && OsCloseResourceSem(&sem_) != 0)
            logMessage("msgcatplug", 4112, 1, "autp_release", AUTP_SHR_MEM_SEM);
        if (handle_ != nullptr) OsFreeNamedSharedMem(&handle_);
    }
    // Use it only after open has returned 0, and only while this object lives; the destructor
    // unmaps the memory behind the pointer.
    AutpSharedArea* area() const { return static_cast<AutpSharedArea*>(address_); }

private:
    void* address_ = nullptr;
    void* handle_ = nullptr;
    void* sem_ = nullptr;
    bool held_ = false;
};

// Copies the area into the program state: false when it cannot be had.
bool autp_get_shared_mem() {
    // The semaphore is held just for the copy. refresh then works on the copy, so its SQL counts,
    // one per queue, do not keep the print server waiting.
    AreaAccess access;
    if (access.open("autp_get_shared_mem") != 0) return false;
    const AutpSharedArea* a = access.area();
    // The size follows from the queue count read under the same semaphore, so the count and the
    // copied entries belong together.
    long size = AutpAreaSize(a->queue_count);
    state->area.assign(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(a) + size);
    return true;
}

// The queue entry of exactly name in area, or null.
AutpQueueEntry* findQueue(AutpSharedArea* area, const std::string& name) {
    AutpQueueEntry* queues = AutpQueues(area);
    // The name must be shorter than the field, so the comparison includes its terminating null:
    // "PQ1" does not find "PQ10", and a name that would fill the whole field finds nothing.
    for (int i = 0; i < area->queue_count; ++i)
        if (std::strncmp(queues[i].queue_name, name.c_str(), sizeof queues[i].queue_name) == 0 &&
            name.size() < sizeof queues[i].queue_name)
            return &queues[i];
    return nullptr;
}

bool printerEnabled(const AutpSharedArea* area, const AutpQueueEntry& q) {
    // The index is checked before it is used, so a printer number beyond the table counts as not
    // enabled. Such a queue is listed as "invalid" and startOrStop leaves it alone.
    return q.queue_printer < AUTP_MAX_PRINTERS && area->printers[q.queue_printer].printer_enabled == 1;
}

// --- The list ---

// The messages of queue in the message database; -1 on an SQL error.
int32_t autp_sql_get_message_count(const char* queue) {
    rdx::Statement count("SELECT COUNT(*) FROM QRXQTAB1 WHERE MSGQUEUE = ?");
    // The length is bounded because the name need not be null-terminated within its maximum
    // length.
    count.bindVarchar(1, std::string_view(queue, strnlen(queue, AUTP_QUEUE_NAME_MAX)));
    int32_t n = 0;
    // -1 cannot be a real count, so refresh can tell a failed query from an empty queue.
    if (count.selectRow() != RDX_SQL_OK || count.column(1, &n) != RDX_SQL_OK) return -1;
    return n;
}

// Goes through state->main, so it can be called only after startUp has set it; the create branch
// of queuesWindow looks the control up from its own window instead.
GkWin list() { return gk_win_get_ctl(state->main, CTL_LIST); }

void showRowCount() {
    char text[16];
    std::snprintf(text, sizeof text, "%d", gk_list_count(list()));
    gk_vobj_set_title(gk_win_get_ctl(state->main, CTL_COUNT), text);
}

// Rebuilds the list from a fresh copy of the area. It runs at start, on the menu command, on the
// timer and after every Start or Stop that got as far as the queues.
void refresh() {
    QRXFuncTrace trace("", "refresh", __FILE__, __LINE__);
    GkWin box = list();
    // Must be read before the list is cleared, since clearing loses the selection.
    int remembered = gk_list_get_first_sel(box);
    if (!autp_get_shared_mem()) {
        showError(logMessage(nullptr, 3845, 1, "refresh"));
        // Without the area the old rows would show states nobody can confirm, so the list is
        // emptied and the count goes to 0.
        xvt_list_clear(box);
        showRowCount();
        return;
    }
    auto* area = reinterpret_cast<AutpSharedArea*>(state->area.data());
    const AutpQueueEntry* queues = AutpQueues(area);
    // Rows that cannot all be made leave the list as it was.
    GkSList* rows = xvt_slist_create();
    if (rows == nullptr) {
        showError(logMessage(nullptr, 4002, 1, "refresh"));
        return;
    }
    // Rows are built in table order, one per queue, and the list on the screen is not touched
    // until all of them exist.
    for (int i = 0; i < area->queue_count; ++i) {
        const AutpQueueEntry& q = queues[i];
        char queue[9];
        std::snprintf(queue, sizeof queue, "%.8s", q.queue_name);
        std::string printer = "invalid";
        if (printerEnabled(area, q)) {
            const char* name = area->printers[q.queue_printer].printer_name;
            char file[32];
            // A queue that prints into a file shows the file instead of a printer: file number 1
            // gives "autoprt.001".
            std::snprintf(file, sizeof file, "%s%03d", "autoprt.", q.file_number);
            printer = std::strcmp(name, AUTP_FILE_PRINTER) == 0 ? file : std::string(name, strnlen(name, 64));
        }
        int32_t messages = autp_sql_get_message_count(queue);
        if (messages < 0) {
            showError(logMessage(nullptr, 3826, 1, "refresh", "The message count failed", queue));
            // A failed count is reported but does not cost the queue its row, which then shows 0
            // messages.
            messages = 0;
        }
        const char* status = q.status == AUTP_STARTED         ? "started"
                             : q.status == AUTP_START_PENDING ? "start pending"
                             : q.status == AUTP_STOPPED       ? "stopped"
                                                              : "";
        char row[128];
        // The name takes the first field, cut to 8 characters and padded to 9. selectedQueues
        // reads it back from there, so a change of the row format must keep the name in front. The
        // longest status, "start pending", overruns its 10 columns, and the row of 88 characters
        // still fits the buffer.
        std::snprintf(row, sizeof row, PRINTOPR_ROW_FORMAT, queue, printer.c_str(), messages, status);
        if (xvt_slist_add_at_elt(rows, nullptr, row, 0) == nullptr) {
            xvt_slist_destroy(rows);
            showError(logMessage(nullptr, 4002, 1, "refresh"));
            return;
        }
    }
    // Drawing is suspended so that the cleared list is not shown between the old rows and the new
    // ones.
    gk_list_suspend(box);
    xvt_list_clear(box);
    xvt_list_add(box, -1, rows);
    gk_list_resume(box);
    xvt_slist_destroy(rows);
    int count = gk_list_count(box);
    if (count > 0) {
        int line = remembered < 0 ? 0 : remembered >= count ? count - 1 : remembered;
        gk_list_set_sel(box, line, true);
    }
    showRowCount();
}

// The queue names of the selected rows (the first 8 characters without blanks).
std::vector<std::string> selectedQueues() {
    std::vector<std::string> names;
    GkWin box = list();
    // Sized for the case that every row is selected; at least one element keeps the pointer valid
    // for an empty list.
    std::vector<int> lines(static_cast<size_t>(std::max(1, gk_list_count(box))));
    int n = gk_list_get_sel_indexes(box, lines.data(), static_cast<int>(lines.size()));
    for (int i = 0; i < n; ++i) {
        char row[128] = "";
        if (gk_list_get_elt(box, lines[static_cast<size_t>(i)], row, sizeof row) == nullptr) continue;
        std::string name(row, strnlen(row, 8));
        // For a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole
        // name is erased instead of an exception being thrown.
        name.erase(name.find_last_not_of(' ') + 1);
        names.push_back(name);
    }
    return names;
}

// Start (start true) or Stop of the selected queues.
void startOrStop(bool start) {
    QRXFuncTrace trace("", start ? "autp_xvt_start_prt" : "autp_xvt_STOP", __FILE__, __LINE__);
    const char* function = start ? "autp_xvt_start_prt" : "autp_xvt_STOP";
    // The selection is taken as names, not line numbers, because the live area is searched again
    // below and may have changed since the list was drawn.
    std::vector<std::string> names = selectedQueues();
    if (names.empty()) {
        showNote(logMessage(nullptr, 3822, 3, function));
        return;
    }
    int changed = 0;
    bool notEnabled = false;
    {
        // The block limits the life of the access: semaphore and mapping are given back before the
        // closing note is shown and before refresh opens the area again.
        AreaAccess access;
        int rc = access.open(function);
        if (rc != 0) {
            showNote(logMessage(nullptr, rc, rc == 3824 ? 3 : 1, function));
            // With the area gone refresh also fails to copy it and empties the list. A busy
            // semaphore (3824) leaves the list as it is.
            if (rc == 3845) refresh();
            return;
        }
        bool logFailed = false;
        for (const std::string& name : names) {
            AutpQueueEntry* q = findQueue(access.area(), name);
            // The queue has left the area since the list was drawn; it is passed over without
            // being counted.
            if (q == nullptr) continue;
            if (!printerEnabled(access.area(), *q)) {
                notEnabled = true;
                continue;
            }
            // Start takes only stopped queues, while Stop takes started and start-pending ones. A
            // queue already in the wanted state is skipped, so starting a started queue reports 0
            // queues.
            if (start ? q->status != AUTP_STOPPED : q->status == AUTP_STOPPED) continue;
            // A stop is made before its log entry and stands even if logging fails; a start is
            // made only after its entry is written. If logging fails for the second of three
            // stopped queues, Start leaves one pending and the last two untouched, with a count of
            // 1. With three running queues, Stop still stops and counts all three.
            if (!start) q->status = AUTP_STOPPED;
            std::string info = logMessage("msgcatplug", start ? 3828 : 3832, 4, function, name.c_str());
            if (userlog(start ? LOG_STARTED : LOG_STOPPED, "printopr", function, state->user.UserId, info.c_str()) != 0) {
                std::string text = logMessage(nullptr, 3823, 1, function);
                // The failure is logged each time but shown only once per command.
                if (!logFailed) showError(text);
                logFailed = true;
                if (start) break;
                ++changed;
                continue;
            }
            if (start) q->status = AUTP_START_PENDING;
            ++changed;
        }
    }
    // One queue on a disabled printer is enough for the warning text; the number still counts the
    // queues that were changed. Starting a stopped queue together with one on a disabled printer
    // gives 3844 with 1.
    int number = start ? (notEnabled ? 3844 : 3847) : (notEnabled ? 3841 : 3846);
    showNote(logMessage(nullptr, number, notEnabled ? 3 : 4, function, changed));
    refresh();
}

// A double click: the first selected row decides between Start and Stop.
void doubleClick() {
    std::vector<std::string> names = selectedQueues();
    if (names.empty()) return;
    long command = 0;
    {
        AreaAccess access;
        if (access.open("doubleClick") != 0) return;
        const AutpQueueEntry* q = findQueue(access.area(), names[0]);
        if (q == nullptr || !printerEnabled(access.area(), *q)) return;
        // Start pending counts as running here, so a double click on such a queue stops it.
        command = q->status == AUTP_STOPPED ? CMD_START : CMD_STOP;
    }
    // Sent as a menu command once the access above has ended, because startOrStop opens the area
    // itself. It acts on the whole selection, not just on the row that decided the command.
    GkEvent ev;
    ev.type = GK_E_COMMAND;
    ev.command = command;
    gk_dispatch_event(state->main, &ev);
}

// --- The refresh interval ---

const char kIntervalPath[] = "AutoPrint,Refresh";

void readInterval() {
    // A failure at any step leaves the interval at 0, and the program then runs without a timer.
    if (GetAndOpenDefaultsFile(0) != 0) return;
    if (ReadDefaultsFile(0) == 0) {
        char** values = QRXRCNewPtrArray(2, 16);
        if (values != nullptr) {
            if (QRXRCGetDefault(kIntervalPath, values) > 0) {
                // Text that is not a number gives 0, a negative value is raised to 0 and 70000 is
                // lowered to 65535, so the cast to 16 bits cannot wrap.
                long v = std::strtol(values[0], nullptr, 10);
                state->interval = static_cast<unsigned short>(std::clamp(v, 0L, 65535L));
            }
            QRXRCFreePtrArray(values);
        }
    }
    CloseDefaultsFile();
}

void writeInterval() {
    unsigned short rc = GetAndOpenDefaultsFile(QRXRC_OPEN_CREATE | QRXRC_OPEN_LOCK);
    // Return code 4 with this reason means the file was just created, which is a success with
    // nothing in it to read or remove.
    bool created = rc == 4 && qrxrc_reason == QRXRC_CREATED;
    if (rc != 0 && !created) return;
    bool ok = created || ReadDefaultsFile(0) == 0;
    // The old section is removed before it is added again below, so that the new value replaces
    // the old one.
    if (ok && !created) QRXRCRmvDefault("AutoPrint", nullptr);
    char** slots = ok ? QRXRCNewPtrArray(3, 16) : nullptr;
    if (slots != nullptr) {
        std::snprintf(slots[0], 17, "@AutoPrint");
        slots[1][0] = '\0';
        ok = QRXRCAddDefault("", slots) == 0;
        std::snprintf(slots[0], 17, "@Refresh");
        std::snprintf(slots[1], 17, "%u", static_cast<unsigned>(state->interval));
        slots[2][0] = '\0';
        // The chain stops at the first failure, so the file is written only when both the section
        // and its value were added.
        ok = ok && QRXRCAddDefault("AutoPrint", slots) == 0 && WriteDefaultsFile() == 0;
        QRXRCFreePtrArray(slots);
    }
    // Only logged, not shown: this runs while the program ends.
    if (!ok) logMessage("msgcatplug", 4311, 1, "writeInterval", "AutoPrint,Refresh");
    CloseDefaultsFile();
}

void showInterval(GkWin dlg, long value) {
    char text[16];
    std::snprintf(text, sizeof text, "%ld", value);
    gk_vobj_set_title(gk_win_get_ctl(dlg, IVL_FIELD), text);
}

// Handles the modal interval dialog. Spinning changes only the field; state->interval changes on
// OK alone, so Cancel and closing the window discard the entry.
long refreshDialog(GkWin dlg, GkEvent* ev) {
    GkWin field = gk_win_get_ctl(dlg, IVL_FIELD), spin = gk_win_get_ctl(dlg, IVL_SPIN);
    switch (ev->type) {
        case GK_E_CREATE:
            gk_help_set_assoc(dlg, 102, true);
            gk_edit_set_limit(field, 5);
            showInterval(dlg, state->interval);
            gk_sbar_set_range(spin, 0, 10);
            // The spin control is a scroll bar kept in the middle of its range. It is put back to
            // 5 after each step, so it never reaches an end and both arrows keep working.
            gk_sbar_set_pos(spin, 5);
            break;
        case GK_E_CONTROL:
            if (ev->ctlId == IVL_SPIN && (ev->action == GK_CA_LINE_UP || ev->action == GK_CA_LINE_DOWN)) {
                char text[16] = "";
                gk_vobj_get_title(field, text, sizeof text);
                // The step is worked out from the text in the field, so a typed value is the
                // starting point: up from 60 gives 70, up from 990 gives 0 and down from 0 gives
                // 990.
                showInterval(dlg, autpNextInterval(std::strtol(text, nullptr, 10), ev->action == GK_CA_LINE_UP));
                gk_sbar_set_pos(spin, 5);
            } else if (ev->ctlId == IVL_OK && ev->action == GK_CA_CLICK) {
                char text[16] = "";
                gk_vobj_get_title(field, text, sizeof text);
                // Five digits may exceed the 16-bit interval: it is held at 65535.
                long v = std::strtol(text, nullptr, 10);
                state->interval = static_cast<unsigned short>(std::clamp(v, 0L, 65535L));
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == IVL_CANCEL && ev->action == GK_CA_CLICK) {
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == IVL_HELP && ev->action == GK_CA_CLICK) {
                qrx_KVFX_DisplayTopic(dlg, ev);
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}

// --- Start and end ---

bool startUp(GkWin win) {
    // Runs the start steps in order of dependence. On false the caller ends the application, and
    // endOfProgram undoes the steps already made, so nothing is cleaned up here.
    char title[150];
    if (QRXWinTitle("List Queues", title, sizeof title) == 0) gk_vobj_set_title(win, title);
    if (QRXDOpen() != 0) {
        gk_dm_error(ucaQRXDErrorMessage);
        return false;
    }
    // The nothrow form returns null when memory is short, so the failure can be shown as a
    // message.
    state = new (std::nothrow) State;
    if (state == nullptr) {
        showError(logMessage(nullptr, 238, 1, "E_CREATE"));
        return false;
    }
    state->main = win;
    // Read before the steps that can still fail, because endOfProgram writes the interval back
    // even after a start that was broken off.
    readInterval();
    if (QRXDSignon("printopr") != 0) {
        gk_dm_error(ucaQRXDErrorMessage);
        return false;
    }
    signedOn = true;
    if (UFMNotifyUser(&state->user) != 0) {
        gk_dm_error(pLoggingBuf);
        return false;
    }
    state->registered = true;
    // Needs the user data that UFMNotifyUser has just filled in. The area and the database are not
    // touched before this check has passed.
    int32_t held = UFMCheckRight(kRightAutoPrint, &state->user);
    if (held != 0) {
        // The last logged message: the client library's, or ours for a right not held.
        std::string text = held == UFM_RC_NOT_HELD ? logMessage(nullptr, 4024, 1, "E_CREATE")
                                                   : logMessage(nullptr, 4021, 1, "E_CREATE", static_cast<int>(held));
        gk_dm_error(text.c_str());
        return false;
    }
    // Start and Stop are enabled only here, after the right has been confirmed.
    gk_menu_set_enabled(win, CMD_START, true);
    gk_menu_set_enabled(win, CMD_STOP, true);
    if (SqlConnectToDBs(kDatabase, nullptr) != 0) {
        const char* last = QRXLogGetLastMsg(1);
        gk_dm_error(last != nullptr && last[0] != '\0' ? last : "PRINTOPR: Undefined error ");
        return false;
    }
    state->connected = true;
    // The first list needs the database connection for its message counts, so it comes after the
    // connect.
    refresh();
    gk_set_focus(list());
    if (state->interval > 0) {
        if (state->timer != 0) gk_timer_kill(state->timer);
        // The timer takes milliseconds: an interval of 1 second gives 1000.
        state->timer = gk_timer_create(win, static_cast<long>(state->interval) * 1000);
    }
    return true;
}

// Undoes startUp. It runs from the task window's destroy event, which a normal close, a failed
// start and SIGTERM all lead to.
void endOfProgram() {
    if (state == nullptr) {
        if (signedOn && QRXDSignoff() != 0) gk_dm_error("Unable to deregistrate process");
        signedOn = false;
        return;
    }
    if (state->timer != 0) gk_timer_kill(state->timer);
    if (state->connected) SqlDisconnectFromDBs(kDatabase, nullptr);
    // Has to come before the state is deleted, as the interval is taken from it.
    writeInterval();
    if (state->registered) UFMQuit(&state->user);
    if (signedOn && QRXDSignoff() != 0) gk_dm_error("Unable to deregistrate process");
    signedOn = false;
    delete state;
    state = nullptr;
}

// Turns the events of the queue window into calls of the functions above. Menu, keys and double
// click all end in the same commands.
long queuesWindow(GkWin win, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE:
            gk_help_set_assoc(win, 101, true);
            qrx_KVFX_Create("List Queues - Help", "printopr", win);
            // The heading stands over the fields of the queue rows.
            gk_list_set_heading(gk_win_get_ctl(win, CTL_LIST), gk_win_get_ctl(win, CTL_HEADING), nullptr,
                                PRINTOPR_ROW_FORMAT, 0, PRINTOPR_HEADING_WORDS, std::size(PRINTOPR_HEADING_WORDS));
            // A failed start has already shown its message, so the application is just ended.
            if (!startUp(win)) gk_app_destroy();
            break;
        case GK_E_CONTROL:
            if (ev->ctlId == CTL_LIST && ev->action == GK_CA_DBLCLICK) doubleClick();
            break;
        case GK_E_CHAR: qrx_lbox_ret(win, ev, CTL_LIST); break;
        case GK_E_COMMAND:
            switch (ev->command) {
                case CMD_SELECT_ALL:
                    // Line -1 stands for all rows; a false result is answered with a note.
                    if (!gk_list_set_sel(list(), -1, true)) showNote(logMessage(nullptr, 4012, 3, "SELECT_ALL"));
                    break;
                case CMD_DESELECT_ALL:
                    if (!gk_list_set_sel(list(), -1, false)) showNote(logMessage(nullptr, 4013, 3, "DESELECT_ALL"));
                    break;
                case CMD_START: startOrStop(true); break;
                case CMD_STOP: startOrStop(false); break;
                case CMD_REFRESH_NOW: refresh(); break;
                case CMD_REFRESH_DIALOG:
                    // A result of 0 also occurs when the application ends while the dialog is
                    // open, for example on SIGTERM, and that is not reported as an error.
                    if (gk_dlg_create_res(GK_MODAL, DLG_REFRESH, refreshDialog, 0) == 0 && !gk_app_ending())
                        showError(logMessage(nullptr, 4014, 1, "REFRESH"));
                    break;
                default: break;
            }
            break;
        case GK_E_TIMER:
            // Only the program's own timer refreshes the list; the null test covers events that
            // arrive while there is no state.
            if (state != nullptr && ev->timerId == state->timer) refresh();
            break;
        case GK_E_CLOSE: gk_app_destroy(); break;
        default: break;
    }
    return 0;
}

// Signal 15 (SIGTERM) ends the program as closing its window does: the end
// steps of the task window's destroy (UFM quit, sign-off) run.
void onSignal15(int) { gk_app_destroy_from_thread(); }

// The task window frames the program's life: its create event sets the signal handler and opens
// the queue window, and its destroy event runs the end steps.
long taskWindow(GkWin task, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE:
            // Set before the queue window is created, so a SIGTERM during the start steps also
            // ends the program in the orderly way.
            if (localSignals != nullptr) localSignals->signal(QRX_SIG_TERM, onSignal15);
            qrx_XVT_OpenHelpFile();
            if (gk_win_create_res(WIN_QUEUES, task, queuesWindow, 0) == 0 && !gk_app_ending())
                gk_dm_error("Can't open window");
            break;
        case GK_E_QUIT: gk_app_allow_quit(); break;
        case GK_E_DESTROY:
            gk_help_close_file(gk_get_attr(GK_ATTR_HELP_HANDLE));
            endOfProgram();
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
    config.baseName = "printopr";
    config.appName = "List Queues";
    config.taskTitle = "List Queues";
    config.resources = gk_program_resources;
    config.usage =
        "Usage: printopr\n"
        "The automatic print operating program: lists the queues of the print server with their\n"
        "printer or print file and starts and stops printing per queue.\n"
        "Takes no arguments. Without a display it ends with 1; set DISPLAY, or QT_QPA_PLATFORM=offscreen\n"
        "for a run without a screen.\n";
    // Control stays in the kit from here on: it creates the task window and delivers the events,
    // and its result becomes the exit status.
    return gk_app_create(argc, argv, &config, taskWindow, 0);
}
