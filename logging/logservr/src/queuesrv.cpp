// The log server's read loop: each record of its queue is dispatched by its
// type, written into the log database and answered on the return queue. The
// records that already wait when one is read share its batch: their rows are
// committed together, so that the writers that log at the same time share one
// disk sync, and each is answered once its row is durable (a message log row
// that comes alone: once it is stored, since the messages themselves are kept
// for good in their queues). A stop request
// makes the loop drain the queue with bounded reads and end at the first
// empty one; a failed write, reply or read ends the server with a fatal error,
// which the daemon answers by shutting the system down.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "basetool/settingms.h"
#include "daemnapi/daemnapi.h"
#include "dmnobjts/dmnobjts.h"
#include "loglibry/loglibry.h"
#include "logservr.h"
#include "osfacet/msgqueue.h"
#include "rdx/connection.h"

namespace logservr {

namespace {

constexpr const char* kVersion = "1.0";

std::string_view fieldText(const char* field, size_t size) { return std::string_view(field, strnlen(field, size)); }

void remember(LogServer& server, int error) {
    if (server.firstError == 0) server.firstError = error;
}

// Ends the server on a fatal error: message 2201 with the number, and the
// daemon is told.
void endFatally(LogServer& server, int number) {
    fatalRecord(server, "queue_srv", 2201, number);
    QRXDForce();
    server.fatal = true;
}

// Sends the reply; false (and the server ends) when it cannot be written.
bool reply(LogServer& server, const QRXLogHeader& h, int32_t rc, char code) {
    if (ZaruPutReturnCode(server.returnQueue, h.pid, h.requestId, rc, code) == 0) return true;
    endFatally(server, LS_ERR_REPLY);
    return false;
}

// A database request: its reply, and on failure the stop with the error number.
bool databaseReply(LogServer& server, const QRXLogHeader& h, int32_t rc, int error, const char* failure) {
    if (rc != 0) {
        logRecord("queue_srv", 8, rc, "%s", failure);
        remember(server, error);
        server.stopping = true;
    }
    return reply(server, h, rc, ZARU_REPLY_DATABASE);
}

void stopRequested(LogServer& server) {
    // Writers are held off while the queue drains.
    if (server.queueSema == nullptr || server.queueSema->request(kQueueSemaWaitMs) != 0)
        logRecord("queue_srv", 8, 0, "qrxppuml; queue_srv() cannot stop clients from writing to queue");
    else
        server.queueSemaHeld = true;
    logRecord("queue_srv", 0, 0, "Log-Manager TERMINATION requested");
    server.stopping = true;
}

void saveLogs(LogServer& server) {
    server.today = todayDate();
    server.periodDate = logPeriodDate(server.today, server.logPeriod);
    bool all = true;
    for (char letter = 'A'; letter <= 'I'; ++letter)
        if (checkLogPeriodForFile(server, letter) != 0) all = false;
    // The message consoles reopen the diagnosis log.
    if (all) QRXDSigToInstances("msgconsl", 31);
    // No reply: the requester awaits none, and a reply nobody reads would
    // stay in the return queue for good.
}

// A record of a batch and its answer, which waits until the rows of the batch
// are durable.
struct Entry {
    QRXLogHeader header{};
    enum class Reply { None, Plain, Database } reply = Reply::None;
    char code = ZARU_REPLY_DATABASE;
    int32_t rc = 0;
    int error = 0;              // a database reply: the error number of a failure
    const char* failure = "";   // and its diagnosis text
    // A log row: what writes it (again), and whether it waits in the unit.
    uint8_t kind = 0;
    bool inUnit = false;
    std::string program;
    std::string_view data;      // message log: the queue message buffer
    ZaruUserLogArea area{};     // user log: the area with the server's host name
    std::string_view text;
};

struct Batch {
    std::vector<Entry> entries;
    // The rows share one commit; false: each is committed alone.
    bool together = true;
};

int32_t writeRow(LogServer& server, const Entry& e, bool commitNow) {
    if (e.kind == ZARU_MESSAGE_LOG)
        return msg_log(server, e.program.c_str(), e.data.data(), e.data.size(), e.header.function[0] == 1 ? 1 : 0,
                       commitNow);
    return user_log(server, e.program.c_str(), e.area, e.text, commitNow);
}

// Writes the rows that waited in a unit that is gone again, each alone.
void rewriteAlone(LogServer& server, Batch& batch) {
    for (Entry& e : batch.entries) {
        if (!e.inUnit) continue;
        e.inUnit = false;
        e.rc = writeRow(server, e, true);
    }
}

void addRow(LogServer& server, Batch& batch, Entry entry) {
    if (!batch.together) {
        entry.rc = writeRow(server, entry, true);
        batch.entries.push_back(std::move(entry));
        return;
    }
    int32_t rc = writeRow(server, entry, false);
    entry.rc = rc;
    entry.inUnit = rc == 0;
    batch.entries.push_back(std::move(entry));
    if (rc == 0) return;
    // A failure that ended the unit (a full disk can) took the rows before it
    // along: they are written again, and the rest of the batch, one by one.
    bool waiting = false;
    for (const Entry& e : batch.entries) waiting = waiting || e.inUnit;
    if (waiting && !rdx::current().inWriteUnit()) {
        rewriteAlone(server, batch);
        batch.together = false;
    }
}

// Commits the rows of the batch and answers its records in order.
void flush(LogServer& server, Batch& batch) {
    size_t waiting = 0;
    for (const Entry& e : batch.entries) waiting += e.inUnit ? 1 : 0;
    if (waiting > 0) {
        int32_t rc = rdx::current().commit();
        if (rc == 0) {
            for (Entry& e : batch.entries) e.inUnit = false;
        } else {
            // None of the rows is stored: each gets its own commit and result.
            rdx::current().rollback();
            traceRecord("queue_srv", 4, rc, "The commit of %zu log rows failed; each is written alone", waiting);
            rewriteAlone(server, batch);
        }
    }
    for (const Entry& e : batch.entries) {
        if (server.fatal) break;
        if (e.reply == Entry::Reply::Plain)
            reply(server, e.header, e.rc, e.code);
        else if (e.reply == Entry::Reply::Database)
            databaseReply(server, e.header, e.rc, e.error, e.failure);
    }
    batch.entries.clear();
}

Entry answer(const QRXLogHeader& h, Entry::Reply kind, int32_t rc, char code = ZARU_REPLY_DATABASE) {
    Entry e;
    e.header = h;
    e.reply = kind;
    e.rc = rc;
    e.code = code;
    return e;
}

Entry logRow(const QRXLogHeader& h, std::string program, int error, const char* failure) {
    Entry e = answer(h, Entry::Reply::Database, 0);
    e.kind = h.kind;
    e.program = std::move(program);
    e.error = error;
    e.failure = failure;
    return e;
}

void handle(LogServer& server, Batch& batch, std::string_view record) {
    if (record.size() < sizeof(QRXLogHeader)) {
        logRecord("queue_srv", 8, static_cast<long>(record.size()), "Invalid record received by ZARU, length %ld",
                  static_cast<long>(record.size()));
        return;
    }
    QRXLogHeader h;
    memcpy(&h, record.data(), sizeof h);
    std::string_view data = record.substr(sizeof h);
    std::string program(fieldText(h.program, sizeof h.program));
    debugLine(server, "Received request from %d\n", h.pid);
    debugLine(server, "Before Switch\n");
    switch (h.kind) {
        case ZARU_STOP:
            flush(server, batch);
            stopRequested(server);
            break;
        case ZARU_MESSAGE_LOG: {
            Entry e = logRow(h, std::move(program), LS_ERR_MSGLOG, "Cannot write MSGL, QRXPPUML stopped");
            e.data = data;
            addRow(server, batch, std::move(e));
            break;
        }
        case ZARU_USER_LOG: {
            Entry e = logRow(h, std::move(program), LS_ERR_USERLOG, "Cannot write UAL, QRXPPUML stopped");
            memcpy(&e.area, data.data(), std::min(data.size(), sizeof e.area));
            if (data.size() > sizeof e.area)
                e.text = fieldText(data.data() + sizeof e.area, data.size() - sizeof e.area);
            if (!server.hostName.empty()) {
                memset(e.area.hostName, 0, sizeof e.area.hostName);
                memcpy(e.area.hostName, server.hostName.data(), std::min<size_t>(server.hostName.size(), 8));
            }
            // One record that no table takes is refused alone: the server goes on.
            if (e.area.actionIndex == kActionIndexRefused) {
                e.reply = Entry::Reply::Plain;
                e.rc = user_log(server, e.program.c_str(), e.area, e.text, true);
                batch.entries.push_back(std::move(e));
            } else {
                addRow(server, batch, std::move(e));
            }
            break;
        }
        case ZARU_CUST_COMMIT:
            flush(server, batch);
            if (!server.fatal)
                databaseReply(server, h, custCommit(server, h.pid), LS_ERR_CUST_COMMIT, "Commit Cust log");
            break;
        case ZARU_CUST_ROLLBACK:
            flush(server, batch);
            if (!server.fatal)
                databaseReply(server, h, custRollback(server, h.pid), LS_ERR_CUST_ROLLBACK, "Rollback Cust log");
            break;
        case ZARU_CUST_OPEN:
            batch.entries.push_back(answer(h, Entry::Reply::Plain, 0, ZARU_REPLY_OPEN));
            break;
        case ZARU_CUST_WRITE: {
            std::string function(fieldText(h.function, sizeof h.function));
            Entry e = answer(h, Entry::Reply::Database,
                             custWrite(server, h.pid, program.c_str(), function.c_str(), fieldText(data.data(), data.size())));
            e.error = LS_ERR_CUST_WRITE;
            e.failure = "Write Cust log";
            batch.entries.push_back(std::move(e));
            break;
        }
        case ZARU_SAVE_LOG:
            saveLogs(server);
            break;
        case ZARU_INCREMENT_COUNTER:
            // A counter that cannot be counted is reported to its sender; the
            // logs themselves are not touched, so the server goes on.
            batch.entries.push_back(
                answer(h, Entry::Reply::Plain, incrementCounter(static_cast<unsigned char>(h.program[0]))));
            break;
        default:
            logRecord("queue_srv", 8, h.kind, "Invalid command type received by ZARU: %ld", static_cast<long>(h.kind));
            batch.entries.push_back(answer(h, Entry::Reply::Plain, 8, ZARU_REPLY_UNKNOWN));
            break;
    }
    debugLine(server, "After Switch\n");
}

bool isLogRow(std::string_view record) {
    if (record.size() < sizeof(QRXLogHeader)) return false;
    // Records lie in the read area one after the other, so not aligned.
    uint8_t kind = static_cast<uint8_t>(record[offsetof(QRXLogHeader, kind)]);
    return kind == ZARU_MESSAGE_LOG || kind == ZARU_USER_LOG;
}

// Takes the records that already wait behind the first one read into arena
// (spans: offset and length of each), without waiting and within the bounds
// of a batch. The arena holds a whole batch and a read buffer more.
void takeWaiting(LogServer& server, std::vector<char>& arena, std::vector<std::pair<size_t, size_t>>& spans) {
    size_t used = spans.back().first + spans.back().second;
    while (spans.size() < kBatchRecords && used < kBatchBytes) {
        long type = 0;
        long n = server.queue->msgrcv(arena.data() + used, static_cast<long>(kReadBufferSize), type, 0, 0);
        // None waiting; an error is left to the next read, which reports it.
        if (n < 0) break;
        spans.emplace_back(used, static_cast<size_t>(n));
        used += static_cast<size_t>(n);
    }
}

}  // namespace

long drainWaitMs() {
    return SettingMs("QRX_LOG_DRAIN_MS", 10, kDefaultDrainWaitMs, kDefaultDrainWaitMs);
}

void dispatchBatch(LogServer& server, const std::vector<std::string_view>& records) {
    Batch batch;
    size_t rows = 0;
    for (std::string_view r : records) rows += isLogRow(r) ? 1 : 0;
    // A lone row is committed at once, as it comes.
    batch.together = rows > 1;
    for (std::string_view record : records) {
        if (server.fatal) break;
        handle(server, batch, record);
    }
    if (!server.fatal) flush(server, batch);
}

void dispatchRecord(LogServer& server, const char* record, long length) {
    dispatchBatch(server, {std::string_view(record, length < 0 ? 0 : static_cast<size_t>(length))});
}

int queue_srv(LogServer& server) {
    if (QRXDSendReady() != 0) {
        logRecord("queue_srv", 8, qrxdapi_reason, "qrxppuml; QRXDSendReady(): signal failed");
        return 8;
    }
    QRXLog("ZUSYS", server.logLevel, 0, nullptr, 0, QRX_LOG_DIAG, 4, "logservr", "queue_srv", "", __FILE__, __LINE__,
           "Log-Manager of ZIBOL Workstation V%s succesfully started; queue name = %s ", kVersion,
           server.queueName.c_str());

    std::vector<char> arena(kBatchBytes + kReadBufferSize);
    std::vector<std::pair<size_t, size_t>> spans;
    std::vector<std::string_view> records;
    const long drainMs = drainWaitMs();
    while (!server.fatal) {
        long length = 0;
        debugLine(server, "Before ReadQueue\n");
        int rc = PumReadQueue(server.queue, arena.data(), static_cast<long>(kReadBufferSize), &length,
                              server.stopping ? 1 : 0, drainMs);
        debugLine(server, "After ReadQueue Result was: %d\n", rc);
        if (rc == 0) {
            spans.assign(1, {0, static_cast<size_t>(length)});
            if (server.queue != nullptr) takeWaiting(server, arena, spans);
            records.clear();
            for (const auto& [offset, size] : spans) records.emplace_back(arena.data() + offset, size);
            dispatchBatch(server, records);
            continue;
        }
        if (rc == 1) {
            if (!server.stopping) continue;
            if (server.firstError != 0) endFatally(server, server.firstError);
            return 0;
        }
        switch (rc) {
            case 5:
                traceRecord("queue_srv", 8, rc, "Outputbuffer too small?? or unknown error");
                break;
            case 10:
                traceRecord("queue_srv", 8, rc, "Broken Pipe ! ");
                break;
            case 11:
                // The queue was never made at start-up.
                traceRecord("queue_srv", 8, rc, "Q was not created");
                server.fatal = true;
                return 0;
            default:
                break;
        }
        fatalRecord(server, "queue_srv", 5100);
        endFatally(server, LS_ERR_READ);
    }
    if (server.firstError != 0)
        traceRecord("queue_srv", 8, server.firstError,
                    "A non-critical error (number %d) came before the critical one", server.firstError);
    return 0;
}

}  // namespace logservr
