// The alarm command server's parts: the statements on the alarm definitions,
// the execution of one command, and the log entries the server writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "alarmapi/quor.h"
#include "loglibry/loglibry.h"

namespace alrm {

inline constexpr char kProgram[] = "alrmsrvr";
// The function number of the program start in the trace.
inline constexpr int QUOR_FN_PROGRAM_START = 131;

// Log entries of msgcatmain (through QRXLog) and msgcatplug (through log_reason).
enum : int {
    MSG_CREATE_FAILED = 1402,
    MSG_LOCATION_FAILED = 1404,
    MSG_READ_FAILED = 1406,
    MSG_COMMAND_FAILED = 1407,
    MSG_CLOSE_FAILED = 1410,
    MSG_SERVER_ENDS = 1419,
    MSG_DISABLE_FAILED = 1420,
    MSG_ENABLE_FAILED = 1421,
    MSG_QUEUE_PUT_ALERT_FAILED = 1422,
    MSG_EVENT_NOT_OPENED = 1423,
    MSG_CONNECT_FAILED = 1428,
    MSG_START_FAILED = 1435,
    MSG_NO_ALIAS = 4023,
    MSG_EVENT_NOT_CLOSED = 4112,
    MSG_EVENT_NOT_CLEARED = 4119,
};

// One alarm definition in the fetch order of the QUEUE_PUT cursor, each text
// already cut as the ALERT_PROGRAM command takes it.
struct Definition {
    std::string alarm, program, directory, receiver;
    int16_t start = 0;
    char option = ' ';
    std::string eventSem, text1, text2, text3;
};

// The statements run on the current connection (the control database); each
// returns the SQL code. The QUEUE_PUT cursor takes the enabled definitions only,
// so that an alarm stays off from its program's start until it is switched on.
int32_t readQueueDefinitions(const std::string& queue, std::vector<Definition>* rows, int32_t* failedRow);
int32_t readDefinition(const std::string& alarm, Definition* row);
int32_t setEnabled(const std::string& alarm, int16_t enabled);
int32_t commit();

// Executes one command; the reason record is cleared first. The class.
int16_t execute(const quor_command& command, quor_reason* reason);

// A trace text through trace_log while the trace is on.
void trace(int function, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A log entry under "ZUSYS" at level 1: of msgcatmain as a diagnosis record
// (flags 4), of msgcatplug as a trace record (flags 2); the inserts as the
// catalogue text takes them.
template <typename... Inserts>
void logMain(int number, long rc, long reason, const char* function, Inserts... inserts) {
    QRXLog("ZUSYS", rc, reason, "msgcatmain", number, QRX_LOG_DIAG, 1, kProgram, function, "", __FILE__, __LINE__,
           nullptr, inserts...);
}
template <typename... Inserts>
void logPlug(int number, long rc, long reason, const char* function, Inserts... inserts) {
    QRXLog("ZUSYS", rc, reason, "msgcatplug", number, QRX_LOG_TRACE, 1, kProgram, function, "", __FILE__, __LINE__,
           nullptr, inserts...);
}

}  // namespace alrm
