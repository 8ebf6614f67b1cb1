// The customizer's message functions, its trace and the small helpers that
// its dialogs share.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "alarmdb/alarmdb.h"
#include "custgui.h"
#include "fnctrace/fnctrace.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"
#include "osfacet/msgcat.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "sqlconct/sqlconct.h"

// The message functions collect their variable arguments, let format build the catalogue text and
// pass it to a box or to the diagnosis log. Log records take a longer path: FnWriteCustLog sends
// each one to the log server and also queues it in pendingLog, FnStorePendingLog copies the queue
// into the control database during a save, and FnHandOverPendingLog commits the log and removes
// the rows afterwards. FnWriteADTQEDT turns the states of the alarm lists into SQL writes and logs
// through the same queue. The process-wide variables declared in the header are defined here too.
char CustSignOnName[9] = "";
int16_t CustState = CUST_UNCHANGED;
UFMUserData* CustUser = nullptr;
_QINFO* CustQueueInfo = nullptr;
RTR_ROUTE_STRU* CustRouteTable = nullptr;
bool CustHostLinkWindowOpen = false;

// As long as no sign-on name is set the answer is false, which means display mode.
bool CustFullMode() { return std::strcmp(CustSignOnName, "qrxczcus") == 0; }

namespace {

constexpr char kComponent[] = "CUSTM";
constexpr char kCatalogue[] = "msgcatmain";
constexpr int kMaxInserts = 5;

// The text of message number; the inserts are taken as the catalogue line
// says, and none with a count above five.
std::string format(int number, int count, va_list inserts) {
    char text[QRX_MSG_BUFFER_SIZE] = "";
    // The count only picks the branch and is not compared with the message text, so the arguments
    // must fit the catalogue line. With a count of 6, for example, the list stays unread and five
    // empty strings take the places of the inserts.
    if (count <= kMaxInserts)
        QRXGetMessageArg(kCatalogue, text, number, inserts);
    else
        QRXGetMessage(kCatalogue, text, number, "", "", "", "", "");
    return text;
}

}  // namespace

// The text is cut at 1023 characters. File and line are those of this function, so the function
// name passed in is what identifies the caller.
void CustTrace(int level, const char* function, const char* format, ...) {
    char text[1024];
    va_list a;
    va_start(a, format);
    std::vsnprintf(text, sizeof text, format, a);
    va_end(a);
    QRXProgTrace(kComponent, level, "custgui", function, "", 0, 0, __FILE__, __LINE__, text);
}

void CustMessageText(int number, char* out, size_t size, const char* insert) {
    char text[QRX_MSG_BUFFER_SIZE] = "";
    if (insert != nullptr)
        QRXGetMessage(kCatalogue, text, number, insert);
    else
        QRXGetMessage(kCatalogue, text, number);
    // Copied through "%s" so that a percent sign in the message is not taken as a format; a longer
    // text is cut to size.
    std::snprintf(out, size, "%s", text);
}

void FnShowError(int number, int count, ...) {
    va_list a;
    va_start(a, count);
    const std::string text = format(number, count, a);
    va_end(a);
    // Every error box leaves a level 1 trace line, whereas FnShowNote and FnAskNoYes write none.
    CustTrace(1, "FnShowError", "%s", text.c_str());
    qrx_SetMessageBuffer(text.c_str());
    gk_dm_error(text.c_str());
}

void FnShowNote(int number, int count, ...) {
    va_list a;
    va_start(a, count);
    const std::string text = format(number, count, a);
    va_end(a);
    qrx_SetMessageBuffer(text.c_str());
    gk_dm_note(text.c_str());
}

int FnAskNoYes(const char* first, const char* second, const char* third, int number, int count, ...) {
    va_list a;
    va_start(a, count);
    const std::string text = format(number, count, a);
    va_end(a);
    qrx_SetMessageBuffer(text.c_str());
    return gk_dm_ask(first, second, third, text.c_str());
}

// Shows no box; a caller that wants the user to see the message has to call FnShowError as well.
void FnDiagMessage(const char* module, const char* function, int number, int count, ...) {
    va_list a;
    va_start(a, count);
    const std::string text = format(number, count, a);
    va_end(a);
    QRXDiagLog(module, function, text.c_str(), kComponent, '.', 'E');
}

// --- Dialog helpers ---

void FnCloseDialog(int kind, GkWin dialog) {
    QRXFuncTrace trace(kComponent, "FnCloseDialog", __FILE__, __LINE__);
    // The row number is the kind a dialog passes; the values are the ids of its controls that hold
    // entry field data. Kind 8, for example, frees fields 5 and 7. A dialog that gains such a
    // field needs its id added to its row.
    static const std::vector<int> fields[] = {
        {},                                  // 0: none
        {4, 5},                              // 1
        {4, 6, 7, 8, 9},                     // 2
        {4},                                 // 3
        {7, 11, 15, 19},                     // 4
        {4},                                 // 5
        {4, 5, 6, 7, 8, 9, 25, 10},          // 6
        {7, 11, 9, 13, 5, 40, 41, 43},       // 7
        {5, 7},                              // 8
        {4, 5, 6, 7},                        // 9
        {4, 5, 6, 7},                        // 10
    };
    // Kind 0 and kinds outside the table free nothing, but the dialog is still destroyed. The
    // fields are freed first because the controls do not outlast the dialog.
    if (kind > 0 && kind < static_cast<int>(std::size(fields)))
        for (int id : fields[kind])
            if (GkWin field = gk_win_get_ctl(dialog, id)) FreeEntryField(field);
    gk_vobj_destroy(dialog);
}

// Makes a scroll bar work as a spin button: the thumb goes back to the middle after each step, so
// it can move both ways again. A range of 0 to 100 puts it at 50.
void FnSpinValue(GkWin scrollBar, GkWin field, int direction, long minimum, long maximum) {
    int low = 0, high = 0;
    gk_sbar_get_range(scrollBar, &low, &high);
    gk_sbar_set_pos(scrollBar, low + (high - low) / 2);
    char text[32] = "";
    gk_vobj_get_title(field, text, sizeof text);
    // A text without a leading number counts as 0.
    long value = std::strtol(text, nullptr, 10);
    // The value wraps at both ends. With limits 1 and 31, a step up from 31 gives 1 and a step
    // down from 1 gives 31. Any direction other than 1 and 2 keeps the number.
    if (direction == 1)
        value = value >= maximum ? minimum : value + 1;
    else if (direction == 2)
        value = value <= minimum ? maximum : value - 1;
    std::snprintf(text, sizeof text, "%ld", value);
    gk_vobj_set_title(field, text);
}

int FnFindName(const char* name, const GkSList* names) {
    // Searched from the end, so of several entries with the same name the last one counts.
    for (int i = xvt_slist_count(names) - 1; i >= 0; --i) {
        const char* text = xvt_slist_get_elt(names, i, nullptr);
        if (text != nullptr && std::strcmp(text, name) == 0) return i;
    }
    return -1;
}

int16_t FnGetNameState(const char* name, const GkSList* names) {
    const int at = FnFindName(name, names);
    // 4 means the name is not in the list. A listed name gives 1 when created, 2 when deleted and
    // 5 in all other cases, including a changed entry and one without data.
    if (at < 0) return 4;
    long data = 0;
    xvt_slist_get_elt(names, at, &data);
    const auto* entry = reinterpret_cast<const NamesListEntry*>(data);
    if (entry == nullptr) return 5;
    return entry->change == 1 || entry->change == 2 ? entry->change : 5;
}

namespace {

// Holds copies of the texts, so callers may pass temporary buffers.
struct PendingLogRecord {
    std::string user, category, text;
};
std::vector<PendingLogRecord> pendingLog;

}  // namespace

// Neither commits nor empties the queue: the rows become permanent only with the save's own
// commit, and after a failure the records are still in memory.
bool FnStorePendingLog() {
    int32_t next = 0;
    // Numbering goes on after the highest stored row: with 7 in the table, two records get 8 and
    // 9. An empty table gives 0, so the first record gets 1.
    rdx::Statement last("SELECT COALESCE(MAX(SEQNO), 0) FROM QRXCUSTPEND");
    if (last.selectRow() != 0 || last.column(1, &next) != 0) return false;
    rdx::Statement insert("INSERT INTO QRXCUSTPEND (SEQNO, USERID, CATEGORY, TEXT) VALUES (?, ?, ?, ?)");
    for (const PendingLogRecord& r : pendingLog) {
        insert.bindInt32(1, ++next).bindVarchar(2, r.user).bindVarchar(3, r.category).bindVarchar(4, r.text);
        if (insert.execute() != 0) return false;
    }
    return true;
}

// After a save the log server already has the records from FnWriteCustLog and only its commit is
// due; at the start they are read from the table and sent again. The rows are deleted after the
// log's commit, so a failure in between can repeat a record at the next start but not lose it.
bool FnHandOverPendingLog(bool fromDatabase) {
    QRXFuncTrace trace(kComponent, "FnHandOverPendingLog", __FILE__, __LINE__);
    // What this program wrote since its last save is in the control database now.
    pendingLog.clear();
    if (fromDatabase) {
        // A customizer that ended after its commit left these: its log server
        // records went with it.
        rdx::Statement rows("SELECT USERID, CATEGORY, TEXT FROM QRXCUSTPEND ORDER BY SEQNO");
        if (rows.open() != 0) return false;
        int handed = 0;
        while (rows.fetch() == 0) {
            std::string user, category, text;
            rows.columnText(1, &user);
            rows.columnText(2, &category);
            rows.columnText(3, &text);
            if (LogCustWrite(user.c_str(), category.c_str(), text.c_str()) != 0) return false;
            ++handed;
        }
        rows.close();
        // With no rows left over there is nothing to commit or delete.
        if (handed == 0) return true;
        CustTrace(2, "FnHandOverPendingLog", "%d log records of an earlier save handed over", handed);
    }
    if (LogCustCommit() != 0) return false;
    rdx::Statement done("DELETE FROM QRXCUSTPEND");
    const int32_t rc = done.execute();
    // "Not found" is accepted because a save without log records leaves no rows. The commit covers
    // everything open on the control database, so the save's own work must already be committed
    // when this runs.
    if ((rc != 0 && rc != RDX_SQL_NOT_FOUND) || SqlCommitWork() != 0) {
        SqlRollbackWork();
        return false;
    }
    return true;
}

// Clears only the memory; rows already inserted disappear with the database rollback.
void FnForgetPendingLog() { pendingLog.clear(); }

void FnWriteCustLog(const char* category, const char* text) {
    QRXFuncTrace trace(kComponent, "FnWriteCustLog", __FILE__, __LINE__);
    // The log record names the user of the customizer.
    const char* user = CustUser != nullptr ? CustUser->UserId : "";
    // Queued before the log server is called, so a record that the server refuses still reaches
    // the control database with the next save. The caller gets no result; a failure is only shown
    // and traced.
    pendingLog.push_back(PendingLogRecord{user, category, text});
    if (LogCustWrite(user, category, text) != 0) {
        FnShowError(6639, 0);
        CustTrace(1, "FnWriteCustLog", "LogCustWrite(): Failed to audit log");
    }
    CustTrace(4, "FnWriteCustLog", "%s", text);
}

// --- Alarm change lists ---

void FnBuildAlarm(adt* record, const char* name, const char* text, int16_t autostart) {
    // Fields that the branches below do not set stay 0 or empty.
    std::memset(record, 0, sizeof *record);
    std::snprintf(record->alarmName, sizeof record->alarmName, "%.8s", name);
    record->enabled = 1;
    // The name's prefix decides which arguments count. "OZW" ignores both text and autostart,
    // "QRX" stores autostart as "1" or "0" beside the text, and other names use the text alone.
    // "QRXP1" with autostart 1 thus gets the program field "1" and programSwitch 0.
    if (std::strncmp(name, "OZW", 3) == 0) {
        record->secondSwitch = 1;
        record->programSwitch = 1;
        std::snprintf(record->programField, sizeof record->programField, "hlalarm");
    } else if (std::strncmp(name, "QRX", 3) == 0) {
        record->secondSwitch = 1;
        std::snprintf(record->programField, sizeof record->programField, "%d", autostart == 1 ? 1 : 0);
        std::snprintf(record->eventName, sizeof record->eventName, "%.63s", text);
    } else {
        std::snprintf(record->eventName, sizeof record->eventName, "%.63s", text);
    }
}

// Returns 1, or 0 at the first failed statement. Writes made before that stay in the open unit of
// work, since nothing is committed or rolled back here, and the states in the lists are not
// changed.
int FnWriteADTQEDT(GkWin, InitDlg* init) {
    QRXFuncTrace trace(kComponent, "FnWriteADTQEDT", __FILE__, __LINE__);
    for (int i = 0; i < xvt_slist_count(init->slistADT); ++i) {
        long data = 0;
        const char* name = xvt_slist_get_elt(init->slistADT, i, &data);
        const auto* e = reinterpret_cast<const ADTELEMENT*>(data);
        if (name == nullptr || e == nullptr || e->state == ALARMDB_STATE_READ) continue;
        adt record;
        // Stays 0 for a state that none of the branches handles, so such an entry passes without a
        // write.
        int32_t rc = 0;
        const char* call = "";
        const char* action = "";
        if (e->state == 1) {
            FnBuildAlarm(&record, name, e->eventName, e->programValue);
            rc = SqlWriteADT(&record);
            call = "SqlWriteADT";
            action = "ADDED";
        } else if (e->state == 2) {
            rc = SqlDeleteADT(name);
            call = "SqlDeleteADT";
            action = "DELETED";
        } else if (e->state == 12) {
            // An update rebuilds the complete record from the list entry, just as an insert does.
            FnBuildAlarm(&record, name, e->eventName, e->programValue);
            rc = SqlUpdateADT(&record);
            call = "SqlUpdateADT";
            action = "CHANGED";
        }
        if (rc != 0) {
            FnShowError(6754, 0);
            CustTrace(1, "FnWriteADTQEDT", "%s() returns %d:  Alarm: %s  Programname: %s  Slist index: %i  Action: %s",
                      call, rc, name, e->eventName, i, action);
            return 0;
        }
    }
    // Reached only when every alarm change went through. Queue events know just adding (1) and
    // deleting (2); entries in other states are passed over.
    for (int i = 0; i < xvt_slist_count(init->slistQEDT); ++i) {
        long data = 0;
        const char* name = xvt_slist_get_elt(init->slistQEDT, i, &data);
        const auto* e = reinterpret_cast<const QEDTELEMENT*>(data);
        if (name == nullptr || e == nullptr || (e->state != 1 && e->state != 2)) continue;
        const bool add = e->state == 1;
        const int32_t rc = add ? SqlWriteQEDT(name, e->queueName) : SqlDeleteQEDT(name, e->queueName);
        if (rc != 0) {
            FnShowError(6754, 0);
            CustTrace(1, "FnWriteADTQEDT", add ? "SqlWriteQEDT (Alarm: %s, Queue: %s)  Slist index: %i"
                                               : "SqlDeleteQEDT (Alarm: %s, Queue: %s) Slist index: %i",
                      name, e->queueName, i);
            return 0;
        }
        // Only alarms outside the two reserved prefixes are logged, and only after their statement
        // succeeded. Adding alarm "PAY1" to queue "OUT" logs "CREATED semaphore PAY1 for queue
        // OUT". The record lands in pendingLog, so FnStorePendingLog must run after this function
        // to include it in the same save.
        if (std::strncmp(name, "QRX", 3) != 0 && std::strncmp(name, "OZW", 3) != 0) {
            const std::string text = std::string(add ? "CREATED semaphore " : "DELETED semaphore ") + name +
                                     " for queue " + e->queueName;
            FnWriteCustLog("Alarm Maint", text.c_str());
        }
    }
    return 1;
}
