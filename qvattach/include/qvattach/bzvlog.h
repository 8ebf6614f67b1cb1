// The attachment's logging: numbered records of both processes travel as text
// records through the parent's mailslot "QVIA<pid>" to the log server thread,
// which alone writes the attachment log file; what cannot reach the file goes
// to the event log. BzvLogger writes to the event log with the catalog texts.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "osfacet/mailslot.h"
#include "qvattach/bzvmsgcat.h"
#include "qvattach/bzvservice.h"

// Record flags: the low three bits the level; 8 extended; 16 always written.
enum : int {
    BZV_LOG_ERROR = 1,
    BZV_LOG_WARNING = 2,
    BZV_LOG_INFO = 3,
    BZV_LOG_TRACE = 4,
    BZV_LOG_EXTENDED = 8,
    BZV_LOG_ALWAYS = 16,
};

// The byte between the fields of a mailslot record.
constexpr char BZV_LOG_SEPARATOR = '\xFF';
// The buffer a record is built in; inserts that would overflow it are cut.
constexpr size_t BZV_LOG_RECORD_SIZE = 1000;

// The process's log level: a level whose low three bits are not 1 to 4 keeps
// only the old bit 8 (9 when it was set, else 1).
void BzvSetLogLevel(int level);
int BzvGetLogLevel();
// True when a record of flags passes the filter of level.
bool BzvLogPasses(int flags, int level);

// A numbered record as it travels.
struct BzvLogRecord {
    int flags = 0;
    int number = 0;
    int processType = 1;
    std::string object, function;
    long line = 0;
    unsigned long pid = 0, tid = 0;
    std::vector<std::string> inserts;
};
// The mailslot text of a record (object cut to 24, function to 24 with an
// object or 48 without, inserts cut where the record would pass 1000 bytes).
std::string BzvBuildLogRecord(const BzvLogRecord& record);
// Reads a record that begins with a digit: false when it is none. A missing
// object or function field reads as "Unknown Object" or "Unknown Function".
bool BzvParseLogRecord(const std::string& text, BzvLogRecord* record);
// The fields of a record between its separators.
std::vector<std::string> BzvSplitLogRecord(const std::string& text);

// The header of a log file line: count is the record counter, direction
// "QV2ZV" for process type 2, else "ZV2QV".
std::string BzvLogHeader(unsigned long count, int processType, const std::string& object, const std::string& function,
                         const std::string& instance, long line, unsigned long pid, unsigned long tid, int number);
// The line of the log file for a numbered record (header and catalog text),
// counted as the next record the process writes to the file.
std::string BzvLogFileLine(const BzvLogRecord& record);
// From now on every log client of the process writes its records straight to
// the log file at path, in the order they are made, instead of to the log
// server: the child does so once its parent, and with it the log server, has
// gone. True when the file is open.
bool BzvLogStraightToFile(const std::string& path);
// The log file of a profile in LogDir: the profile's file name with the part
// after its first "." replaced by "LOG", or ".LOG" appended.
std::string BzvLogFileName(const std::string& logDir, const std::string& profile);
// The instance text of headers: QRXD_IPC_DIR upper-cased.
std::string BzvInstanceText();

class BzvLogger : public BZVNTBaseEvtLog {
public:
    // On catalog, or on one of its own (freed with it). Sets level 1 when none is set.
    explicit BzvLogger(BZVMsgCatalog* catalog = nullptr);
    ~BzvLogger() override;
    // Formats header and text and writes them to the event log when the filter
    // passes: the event log's result (0 also when filtered).
    int log(int flags, int processType, const char* object, const char* function, long line, int number,
            const std::vector<std::string>& inserts = {});
    BZVMsgCatalog& catalog() { return *catalog_; }

private:
    BZVMsgCatalog* catalog_;
    bool own_;
};

class BzvLogClient : public BZVOS {
public:
    // Opens the mailslot of the parent: throws BZVQVIA_PrimException 4101 when it
    // is not there. errorEvent (an event of BZVOS::CreateEvent, or none) is set
    // when a record cannot be sent.
    BzvLogClient(unsigned long parentPid, int processType, void* errorEvent);
    // 0 sent or filtered, 1 failed (then the error event, and 4100 and 4107 in
    // the event log).
    int log(int flags, const char* object, const char* function, long line, int number,
            const std::vector<std::string>& inserts = {});
    // A raw text record ("C"): 0 or 1.
    int raw(const std::vector<std::string>& texts);
    // A statistics record ("S"): the state character of a process type, or the
    // counts at a column.
    int statisticsState(int processType, char state);
    int statisticsCounts(int column, unsigned long received, unsigned long sent);
    int processType() const { return processType_; }

private:
    int send(const std::string& record);
    int writeStraight(const std::string& record);
    QRXOSMailslot mailslot_;
    void* errorEvent_;
    int processType_;
};

class BzvLogServer : public BZVOS {
public:
    // Creates the mailslot, opens the log file from the profile's LogDir and
    // starts the thread. Throws BZVQVIA_PrimException 4104 (mailslot), 4106
    // (thread), or its bare form with 9 (log file).
    BzvLogServer(void* errorEvent, BzvLogger* logger, const char* profile);
    ~BzvLogServer() override;
    // Waits up to timeoutMs until the thread is ready: true when it is.
    bool waitReady(long timeoutMs);
    // Ends the thread after it has written what waits (4138, then 4139 with
    // "10" when it does not end within 10000 ms), then closes the file.
    void stop();
    bool running() const { return running_.load(); }
    const std::string& logFile() const { return path_; }

private:
    void thread();
    void writeLine(const std::string& text);
    void endRecord(int number);
    void handle(const std::string& record, long senderPid);

    void* errorEvent_;
    BzvLogger* logger_;
    QRXOSMailslot mailslot_;
    int stopPipe_[2] = {-1, -1};
    FILE* file_ = nullptr;
    std::string path_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> ready_{false};
    std::atomic<bool> ended_{false};
    int readyPipe_[2] = {-1, -1};
    unsigned long count_ = 0;
};

// True while the process's log server thread runs.
bool BzvLogServerRunning();
