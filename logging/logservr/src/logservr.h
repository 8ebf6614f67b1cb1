// Inside the log server: its process state, the log tables it writes, the
// log period of the log and trace files, and the read loop of its queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <map>
#include <vector>

#include "loglibry/zaru.h"

class QRXOSMessageQueue;
class QRXDOSResourceSema;

namespace logservr {

// Error numbers that end the server (message 2201 carries them).
enum : int {
    LS_ERR_READ = 1,           // the queue could not be read
    LS_ERR_REPLY = 2,          // a reply could not be written
    LS_ERR_MSGLOG = 3,         // a message log row
    LS_ERR_USERLOG = 4,        // a user log row
    LS_ERR_CUST_WRITE = 5,     // a customization log row
    LS_ERR_CUST_COMMIT = 6,
    LS_ERR_CUST_ROLLBACK = 7,
};

constexpr size_t kReadBufferSize = 65535;
constexpr int kDefaultLogLevel = 4;
constexpr int kDefaultLogPeriod = 2;  // days; also the least period
constexpr long kQueueSemaWaitMs = 90000;
// Once a stop is asked, the queue is drained with reads that wait at most this
// long for records still on their way; the first empty one ends the server.
constexpr long kDefaultDrainWaitMs = 1000;

// The drain's wait: kDefaultDrainWaitMs, unless QRX_LOG_DRAIN_MS sets 10 to
// 1000 (test instances shorten it, so that their stops do not end on it).
long drainWaitMs();

// A customization log row waiting for the customizer's commit.
struct CustRow {
    std::string host, program, function, text;
    int16_t checksum = 0;
};

struct LogServer {
    std::string logDir;      // ending with "/"
    long today = 0;          // YYYYMMDD
    int logLevel = kDefaultLogLevel;
    int logPeriod = kDefaultLogPeriod;
    long periodDate = 0;     // YYYYMMDD
    std::string hostName;    // at most 8 characters
    char* catalogue = nullptr;  // msgcatmain
    bool debug = false;      // -D: progress lines on standard output
    bool stopping = false;
    int firstError = 0;
    bool fatal = false;      // ended by a failure (exit status -1)
    // Customization log rows waiting for their sender's commit, per sender
    // process: one process's commit or rollback never takes another's rows.
    std::map<int32_t, std::vector<CustRow>> pendingCust;

    QRXOSMessageQueue* queue = nullptr;        // LOG_PIPE_FILE, created here
    QRXOSMessageQueue* returnQueue = nullptr;  // LOG_RET_QUEUE
    QRXDOSResourceSema* queueSema = nullptr;   // LOG_PIPE_SEM
    bool queueSemaHeld = false;
    std::string queueName;
};

// --- Log records of the server (main.cpp) ---

// A diagnosis record of the server (component "ZUSYS").
void logRecord(const char* function, long rc, long reason, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// A level-1 trace record of the server.
void traceRecord(const char* function, long rc, long reason, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Catalogue message number (with insert when insert >= 0) as a fatal
// diagnosis record ("R" "F").
void fatalRecord(const LogServer& server, const char* function, int number, int insert = -1);
// A progress line of -D.
void debugLine(const LogServer& server, const char* format, ...) __attribute__((format(printf, 2, 3)));

// --- Dates and the log period (logperiod.cpp) ---

// Today (local time) as YYYYMMDD.
long todayDate();
// date minus days in the calendar, both YYYYMMDD. A period below 2 days
// counts as 2.
long logPeriodDate(long date, int days);
// The log or trace file of a letter: A the diagnosis log, B base, C API,
// D queue management, E routing, F SWIFTLink, G host link, H customization,
// I export and import; empty for another letter.
std::string logFileOf(const std::string& logDir, char letter);
// Renames the file of letter to ".save" (an old ".save" replaced) when its
// first record is dated before the server's log period date. 0 (also for a
// missing file or one without a whole first record), or 8.
int checkLogPeriodForFile(const LogServer& server, char letter);

// --- The log tables (logtables.cpp) ---

// The 16-bit sum of the CRC-16 of each character host variable over its whole
// size, NUL padding included.
uint16_t hostVariableChecksum(const std::vector<std::string_view>& variables);
// A character host variable of size bytes: at most size - 1 bytes of text,
// NUL-padded.
std::string hostVariable(std::string_view text, size_t size);

// The SWIFT header values of a message log row.
struct SwiftHeader {
    std::string sender, receiver, sequence;
};
// Sender, receiver and sequence number from the basic and application headers
// of a SWIFT II message text; fields that the text does not hold stay empty.
SwiftHeader parseSwiftHeader(std::string_view text);

// The action index that no user log table takes.
constexpr uint8_t kActionIndexRefused = 255;

// Writes the user log row of the area into its table by action index, and
// commits when commitNow is set (else the row waits in the open unit of work
// for the commit of its batch): the SQL code; -1 for index 255, which is
// refused with a warning in the diagnosis log.
int32_t user_log(const LogServer& server, const char* program, const ZaruUserLogArea& area, std::string_view text,
                 bool commitNow);
// Writes the message log row of the queue message buffer (the record's data),
// committed as user_log's: the SQL code (-1 when the buffer is too short to
// hold a message).
int32_t msg_log(const LogServer& server, const char* program, const char* buffer, size_t length, int flag,
                bool commitNow);
// The customization log: rows wait for the customizer's commit, so that the
// commits of the other logs in between neither commit nor lose them.
// The rows of a sender (pid) wait for its commit; those of an ended sender are dropped.
int32_t custWrite(LogServer& server, int32_t pid, const char* program, const char* function, std::string_view text);
int32_t custCommit(LogServer& server, int32_t pid);
int32_t custRollback(LogServer& server, int32_t pid);

// --- The message counters (counters.cpp) ---

constexpr int kMessageCounters = 4;
// Adds 1 to message counter number (0 to 3) of today's row in the control
// database and commits: the SQL code, or 8 for a number out of range.
int32_t incrementCounter(int counterNumber);

// --- The queue (queuesrv.cpp) ---

// The most records, and bytes, that one batch takes from the queue.
constexpr size_t kBatchRecords = 256;
constexpr size_t kBatchBytes = 1 << 20;

// Reads and answers the records of the queue until a stop request has been
// drained or a fatal error ends it. 0, or 8 when the ready report failed.
int queue_srv(LogServer& server);
// Handles the records of a batch in order: their log rows are written in one
// unit of work and committed once, then each record is answered, so that no
// reply comes before its row is durable. A batch of one log row commits it
// alone; the customization log's commit and rollback, and a stop request,
// end the batch before them. (Exposed for the tests.)
void dispatchBatch(LogServer& server, const std::vector<std::string_view>& records);
// A batch of the one record of length bytes.
void dispatchRecord(LogServer& server, const char* record, long length);

}  // namespace logservr
