// The commands of the alarm command server: QUEUE_PUT, RAISE_ALARM and
// SWITCH_ALARM on the alarm definitions, ALERT_PROGRAM (start the alarm's
// program and wait for its end, clear its event semaphore), POPUP, STOP_SHELL.
//
// The program is started by its bare name from the installation's bin folder,
// with the alarm name and the alarm data as two separate arguments: both come
// from commands any process of the instance may write, so neither may choose
// another file or add arguments. A name with a path separator is refused as a
// failed start.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "alrmintern.h"
#include "daemnapi/daemnapi.h"
#include "dmnobjts/dmnobjts.h"
#include "dmnobjts/osfuncs.h"
#include "osfacet/process.h"
#include "rdx/sqlcode.h"

namespace alrm {

namespace {

// The alias that eventPrefix has resolved into the real name prefix of the event semaphores.
constexpr char kAlarmSemAlias[] = "ALARM_SEMA";
// The sub error of a program name that holds a path: as a program not found.
constexpr int16_t kRefusedProgram = 187;

// A text that fills its field has no ending zero, so every text of a command is read through this
// with the field's width.
std::string field(const char* text, size_t width) { return std::string(text, strnlen(text, width)); }
// Without a blank, find returns npos and the whole text is kept; a leading blank gives an empty
// string.
std::string upToBlank(const std::string& s) { return s.substr(0, s.find(' ')); }
// An empty string counts as blank too, so a zeroed field and one padded with blanks are treated
// alike.
bool blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// Returns the class so that a caller can fill the reason and return in one statement. The sub
// error is narrowed to 16 bits, so messages that need the full SQL code are given it separately.
int16_t set(int16_t code, int16_t klass, long subError, int16_t procedure, int16_t instance, quor_reason* reason) {
    r_set(code, klass, static_cast<int16_t>(subError), procedure, instance, reason);
    return klass;
}

// Everything but the data comes from the definition. The alarm is a parameter because raiseAlarm
// passes the name it looked up, not the one in the row.
void buildAlert(const Definition& d, const std::string& alarm, const std::string& data, quor_command* c) {
    quor_alert_program(c, d.receiver.c_str(), d.program.c_str(), d.directory.c_str(), d.start, d.option,
                       d.eventSem.c_str(), d.text1.c_str(), d.text2.c_str(), d.text3.c_str(), alarm.c_str(),
                       data.c_str());
}

// Starts program and waits for its end: the start code (0 started).
long startProgram(const std::string& program, const std::string& alarm, const std::string& data, long* pid,
                  long* layerReason) {
    *pid = 0;
    *layerReason = 0;
    // Checked before any process is created, so "bin\prog.exe" ends here with pid 0. The same
    // number goes out as start code and as layer reason, as the trace shows one and the reason
    // record the other.
    if (program.find_first_of("/\\") != std::string::npos) {
        *layerReason = kRefusedProgram;
        return kRefusedProgram;
    }
    QRXOSProcess process;
    long exitCode = 0;
    // The data may contain blanks, so the two values are joined by the library function and not
    // simply put side by side.
    const std::string arguments = QRXOSJoinArguments({alarm, data});
    // This blocks until the program ends. Its exit code goes no further; the callers learn only
    // whether the start worked.
    long rc = process.startAndWait(program.c_str(), arguments.c_str(), exitCode);
    *pid = process.getChildPid();
    *layerReason = process.getLastError();
    return rc;
}

// The alarm is disabled before the program runs and enabled again only if the start fails. After a
// successful start the flag stays 0, and nothing here sets it back.
void startAlarmProgram(const quor_command& c, quor_reason* reason) {
    const auto& a = c.u.alert_program;
    const std::string program = upToBlank(field(a.program, sizeof a.program));
    const std::string alarm = upToBlank(field(a.alarm, sizeof a.alarm));
    const std::string data = field(a.data, sizeof a.data);
    const std::string directory = field(a.directory, sizeof a.directory);
    // The full name serves messages and traces only; the start below uses the bare program name.
    char fullName[QUOR_FULL_NAME_SIZE];
    CreateFullProgName(fullName, directory.c_str(), program.c_str());
    int32_t sqlCode = 0;

    // An ALERT_PROGRAM command may come without an alarm name; then there is no flag to change and
    // the program is simply started.
    if (!alarm.empty()) {
        trace(QUOR_FN_ALERT_PROGRAM, "%s : Reset alarm_enabled flag, alarm name = (%s), enabled = (%d)", "",
              alarm.c_str(), 0);
        // Only a negative code counts as a failure. It leaves a warning in the reason, but the
        // program is started all the same.
        if (int32_t code = setEnabled(alarm, 0); code < 0) {
            sqlCode = code;
            set(QUOR_RS_DATABASE, QUOR_WARNING, code, QUOR_FN_ALERT_PROGRAM, 3, reason);
            logMain(MSG_DISABLE_FAILED, QUOR_WARNING, code, "FnStartQuorPgm", alarm.c_str(), static_cast<int>(code));
        }
        // Committed before the start, because the wait for the program can be long and the change
        // would otherwise stay in an open transaction all that time.
        commit();
    }

    trace(QUOR_FN_PROGRAM_START, "%s : Start program, programname = (%s)", "", program.c_str());
    long pid = 0, layerReason = 0;
    const long rc = startProgram(program, alarm, data, &pid, &layerReason);
    if (rc == 0)
        trace(QUOR_FN_PROGRAM_START, "%s : Program %s started with Pid %d, Alarm name = (%s), Alarm data = (%s)", "",
              program.c_str(), static_cast<int>(pid), alarm.c_str(), data.c_str());
    else
        trace(QUOR_FN_PROGRAM_START,
              "%s : Program %s not started, Alarm name = (%s), Alarm data = (%s), Reason = (%d)\n", "",
              program.c_str(), alarm.c_str(), data.c_str(), static_cast<int>(layerReason));

    // A failed start replaces a warning left by the disable step: the reason has room for one
    // result, and the earlier one is found only in the log.
    if (rc != 0) {
        set(QUOR_RS_OS_CALL, QUOR_WARNING, rc, QUOR_FN_ALERT_PROGRAM, 4, reason);
        logMain(MSG_START_FAILED, QUOR_WARNING, rc, "FnStartQuorPgm", fullName);
        if (!alarm.empty()) {
            trace(QUOR_FN_ALERT_PROGRAM, "%s : Reset alarm_enabled flag, alarm name = (%s), enabled = (%d)", "",
                  alarm.c_str(), 1);
            // Without this the alarm would stay disabled although its program never ran. It is
            // tried even if the disable step failed.
            if (int32_t code = setEnabled(alarm, 1); code < 0) {
                sqlCode = code;
                set(QUOR_RS_DATABASE, QUOR_WARNING, code, QUOR_FN_ALERT_PROGRAM, 5, reason);
                logMain(MSG_ENABLE_FAILED, QUOR_WARNING, code, "FnStartQuorPgm", alarm.c_str(),
                        static_cast<int>(code));
            }
            commit();
        }
    }
    // Written after a failed start as well, so rc tells the two cases apart. A "*" marks an empty
    // alarm name.
    trace(QUOR_FN_ALERT_PROGRAM, "%s : Program started, name = (%s), args = (%s), rc = (%d), sqlcode = (%ld)", "",
          fullName, ((alarm.empty() ? std::string("*") : alarm) + " " + data).c_str(), static_cast<int>(rc),
          static_cast<long>(sqlCode));
}

// The object name prefix of the alarms' event semaphores. The daemon's name
// for the alias stays the same while the instance runs, so it is asked once,
// not on every message put into a queue with an alarm; a failed ask is
// repeated by the next event.
std::string eventPrefix() {
    static std::string prefix;
    static bool resolved = false;
    if (resolved) return prefix;
    char name[QRXD_RETURN_STRING_SIZE] = {};
    if (QRXDGetName(kAlarmSemAlias, name, 0, nullptr) != 0) {
        // The failure is only logged. postEvent goes on with the bare event name, and resolved
        // stays false.
        logPlug(MSG_NO_ALIAS, QUOR_WARNING, qrxdapi_reason, "FnPostQuorSem", kAlarmSemAlias);
        return "";
    }
    prefix = name;
    resolved = true;
    return prefix;
}

// Clears the alarm's event semaphore: every program waiting on it runs. The
// server never sets it; a waiter sets it again before its next wait.
void postEvent(const quor_command& c, quor_reason* reason) {
    const auto& a = c.u.alert_program;
    const std::string original = field(a.event_sem, sizeof a.event_sem);
    std::string name = eventPrefix() + original;
    // The replacement runs over the prefix and the event name together, so "A\B" becomes "A_B"
    // wherever the backslash stood.
    for (char& ch : name)
        if (ch == '\\') ch = '_';
    trace(QUOR_FN_ALERT_PROGRAM, "%s : Change semaphore name, changed name = (%s), original name = (%s)", "",
          name.c_str(), original.c_str());
    void* sem = nullptr;
    const int rc = OsOpenEventSem(&sem, name.c_str());
    trace(QUOR_FN_ALERT_PROGRAM, "%s : Semaphore opened, Sem name = (%s), rc = (%d)", "", name.c_str(), rc);
    // The warning replaces whatever startAlarmProgram left in the reason. Without an open
    // semaphore there is nothing to clear or close, so the function ends here.
    if (rc != 0) {
        set(QUOR_RS_OS_CALL, QUOR_WARNING, rc, QUOR_FN_ALERT_PROGRAM, 10, reason);
        log_reason(kProgram, MSG_EVENT_NOT_OPENED, reason);
        return;
    }
    // A failed clear is logged and leaves the reason alone, and the close below still runs so that
    // the handle is given back.
    if (int r = OsClearEventSem(sem); r != 0)
        logPlug(MSG_EVENT_NOT_CLEARED, QUOR_WARNING, r, "FnPostQuorSem", name.c_str());
    if (int r = OsCloseEventSem(&sem); r != 0)
        logPlug(MSG_EVENT_NOT_CLOSED, QUOR_WARNING, r, "FnPostQuorSem", name.c_str());
}

int16_t alertProgram(const quor_command& c, quor_reason* reason) {
    const auto& a = c.u.alert_program;
    trace(QUOR_FN_ALERT_PROGRAM, "%s : Call to M_ALERT_PROGRAM, alarm name = (%s)", "",
          field(a.alarm, sizeof a.alarm).c_str());
    // The two steps are independent: a failed start does not hold back the event. Since the start
    // waits for the program's end, the event comes after the program has finished.
    if (a.start != 0 && !blank(field(a.program, sizeof a.program))) startAlarmProgram(c, reason);
    if (!blank(field(a.event_sem, sizeof a.event_sem))) postEvent(c, reason);
    trace(QUOR_FN_ALERT_PROGRAM, "%s : Return from M_ALERT_PROGRAM, rc = (%d)", "", reason->data1);
    // data1 holds the class, so it is 0 unless a step has set a warning. This relies on the reason
    // being cleared before the call.
    return reason->data1;
}

int16_t queuePut(const quor_command& c, quor_reason* reason) {
    const std::string queue = field(c.u.queue_put.queue, sizeof c.u.queue_put.queue);
    const std::string data = field(c.u.queue_put.data, sizeof c.u.queue_put.data);
    trace(QUOR_FN_QUEUE_PUT, "%s : Call to M_QUEUE_PUT, queue name = (%s)", "", queue.c_str());
    // The rows are collected before the first alert, so the commits that startAlarmProgram makes
    // between alarms come after the read.
    std::vector<Definition> rows;
    int32_t failedRow = 0;
    const int32_t code = readQueueDefinitions(queue, &rows, &failedRow);
    // A negative code with neither rows nor a failed row means that nothing could be read at all.
    // If a later row failed, the last branch still alerts the rows read before it and then reports
    // the failure.
    if (code < 0 && rows.empty() && failedRow == 0) {
        set(QUOR_RS_DATABASE, QUOR_ERROR, code, QUOR_FN_QUEUE_PUT, 0, reason);
    } else if (code == RDX_SQL_NOT_FOUND) {
        set(QUOR_RS_NO_ALARM, QUOR_WARNING, 0, QUOR_FN_QUEUE_PUT, 1, reason);
        trace(QUOR_FN_QUEUE_PUT, "%s : No alarm records found for this queue", "");
    } else {
        bool stopped = false;
        for (size_t i = 0; i < rows.size(); ++i) {
            const int row = static_cast<int>(i + 1);
            quor_command alert;
            buildAlert(rows[i], rows[i].alarm, data, &alert);
            trace(QUOR_FN_QUEUE_PUT, "%s : (%d) Issuing ALERT_PROGRAM for alarm (%s)", "", row, rows[i].alarm.c_str());
            // Each alarm gets a fresh record, so a warning from one is not taken for the result of
            // the next. The caller's reason is overwritten each time: a warning followed by a
            // success ends as a success, and the warning remains in the log.
            quor_reason r{};
            const int16_t klass = alertProgram(alert, &r);
            trace(QUOR_FN_QUEUE_PUT, "%s : (%d) Return code from ALERT_PROGRAM for alarm (%s) = (%d)", "", row,
                  rows[i].alarm.c_str(), klass);
            *reason = r;
            if (klass != 0) log_reason(kProgram, MSG_QUEUE_PUT_ALERT_FAILED, &r);
            // A warning, class 4, lets the remaining alarms run; class 8 ends the loop.
            if (klass > 7) {
                stopped = true;
                break;
            }
        }
        // Reached after the good rows were alerted. The read failure then becomes the result, with
        // the failed row as instance, unless an alert's own error stopped the loop.
        if (!stopped && code < 0) set(QUOR_RS_DATABASE, QUOR_ERROR, code, QUOR_FN_QUEUE_PUT, failedRow, reason);
    }
    // Runs on every path, also when no definition was found, so the read does not leave a
    // transaction open.
    commit();
    trace(QUOR_FN_QUEUE_PUT, "%s : Return from M_QUEUE_PUT, rc = (%d)", "", reason->data1);
    return reason->data1;
}

int16_t raiseAlarm(const quor_command& c, quor_reason* reason) {
    const std::string alarm = upToBlank(field(c.u.raise_alarm.alarm, sizeof c.u.raise_alarm.alarm));
    const std::string data = field(c.u.raise_alarm.data, sizeof c.u.raise_alarm.data);
    trace(QUOR_FN_RAISE_ALARM, "%s : Call to M_RAISE_ALARM, alarm name = (%s)", "", alarm.c_str());
    Definition d;
    // The name was cut at its first blank above, so "ALARM1  " finds the definition of "ALARM1".
    const int32_t code = readDefinition(alarm, &d);
    if (code == RDX_SQL_NOT_FOUND) {
        set(QUOR_RS_NO_ALARM, QUOR_WARNING, RDX_SQL_NOT_FOUND, QUOR_FN_RAISE_ALARM, 1, reason);
    } else if (code != RDX_SQL_OK) {
        set(QUOR_RS_DATABASE, QUOR_ERROR, code, QUOR_FN_RAISE_ALARM, 2, reason);
    } else {
        // Ends the read's transaction before the alert, which may wait a long time for a program.
        commit();
        quor_command alert;
        buildAlert(d, alarm, data, &alert);
        trace(QUOR_FN_RAISE_ALARM, "%s : Issuing ALERT_PROGRAM for alarm (%s)", "", alarm.c_str());
        // The result is left in the reason, whose class is returned below like that of the failed
        // reads.
        alertProgram(alert, reason);
    }
    trace(QUOR_FN_RAISE_ALARM, "%s : Return from M_RAISE_ALARM, rc = (%d)", "", reason->data1);
    return reason->data1;
}

int16_t switchAlarm(const quor_command& c, quor_reason* reason) {
    const std::string alarm = field(c.u.switch_alarm.alarm, sizeof c.u.switch_alarm.alarm);
    const int16_t enabled = c.u.switch_alarm.enabled;
    trace(QUOR_FN_SWITCH_ALARM, "%s : Call to M_SWITCH_ALARM, alarm name = (%s), switch state = (%d)", "",
          alarm.c_str(), enabled);
    const int32_t code = setEnabled(alarm, enabled);
    // An unknown alarm is only a warning, with sub error 0; any other code but RDX_SQL_OK is an
    // error that carries the SQL code.
    if (code == RDX_SQL_NOT_FOUND)
        set(QUOR_RS_NO_ALARM, QUOR_WARNING, 0, QUOR_FN_SWITCH_ALARM, 1, reason);
    else if (code != RDX_SQL_OK)
        set(QUOR_RS_DATABASE, QUOR_ERROR, code, QUOR_FN_SWITCH_ALARM, 2, reason);
    commit();
    trace(QUOR_FN_SWITCH_ALARM, "%s : Return from M_SWITCH_ALARM, rc = (%d)", "", reason->data1);
    return reason->data1;
}

}  // namespace

void trace(int function, const char* format, ...) {
    // Asked before formatting, so a switched-off trace costs no more than this query.
    if (query_or_set_mode(QUOR_QUERY_TRACE) != QUOR_TRACE_ON) return;
    char text[512];
    va_list args;
    va_start(args, format);
    // A longer text is cut to 511 characters and still ends with a zero, so long alarm data can
    // lose its end in the trace.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    trace_log(kProgram, function, text);
}

int16_t execute(const quor_command& c, quor_reason* reason) {
    // The handlers below set the reason only when something goes wrong and return its class, so a
    // value left from the last command would look like a new failure.
    r_clear(reason);
    switch (c.command) {
        case QUOR_ALERT_PROGRAM: return alertProgram(c, reason);
        case QUOR_POPUP:
            // A popup is printed on standard output whatever the output and trace modes are.
            std::printf("\nT   Call to M_POPUP\n");
            std::printf("T   Sender   : %s\n", field(c.sender, sizeof c.sender).c_str());
            std::printf("T   Text     : %s\n", field(c.u.popup.text, sizeof c.u.popup.text).c_str());
            std::fflush(stdout);
            return QUOR_OK;
        case QUOR_QUEUE_PUT: return queuePut(c, reason);
        case QUOR_RAISE_ALARM: return raiseAlarm(c, reason);
        case QUOR_SWITCH_ALARM: return switchAlarm(c, reason);
        // There is nothing to carry out here, so the command is accepted with a cleared reason.
        case QUOR_STOP_SHELL: return QUOR_OK;
        // The unknown command number is kept as the sub error, so the log shows what was sent.
        default: return set(QUOR_RS_UNKNOWN_COMMAND, QUOR_WARNING, c.command, QUOR_FN_DISPATCH, 1, reason);
    }
}

}  // namespace alrm
