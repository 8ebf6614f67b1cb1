// The client side of the log server protocol: records of the user log, the
// message log and the customization log sent to the log server's queue
// (ZaruRecord), the server's replies on the return queue (ZaruReply), and the
// queue functions that the log server itself uses.
//
// Queue names are aliases resolved through the daemon: "LOG_PIPE_FILE" (the log
// server's queue), "LOG_RET_QUEUE" (the return queue). Each process keeps one
// handle of each, opened on first use, and one request at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "loglibry/logrecord.h"

class QRXOSMessageQueue;

// Record types (byte 16 of the header).
enum : uint8_t {
    ZARU_STOP = 0,
    ZARU_MESSAGE_LOG = 1,
    ZARU_USER_LOG = 3,
    ZARU_CUST_COMMIT = 5,
    ZARU_CUST_ROLLBACK = 6,
    ZARU_CUST_OPEN = 7,
    ZARU_CUST_WRITE = 8,
    ZARU_INCREMENT_COUNTER = 11,
    ZARU_SAVE_LOG = 12,
};

// Reply codes of a ZaruReply.
enum : char {
    ZARU_REPLY_DATABASE = 'T',  // result of a database request
    ZARU_REPLY_OPEN = 'X',      // open acknowledged
    ZARU_REPLY_SAVED = 'C',     // log save done
    ZARU_REPLY_UNKNOWN = 'O',   // unknown record type
};

// A record: the header, then the data of its type.
#pragma pack(push, 1)
struct ZaruRecord {
    QRXLogHeader header;
    char data[1];
};

// The user log area of a type 3 record (zero where not set).
struct ZaruUserLogArea {
    char hostName[9];     // filled in by the log server
    char program[9];      // structured records
    char actionCode[3];   // two letters and a NUL
    char field1[17];
    char field2[35];
    char field3[9];
    char field4[9];
    char field5[9];
    char field6[36];
    char field7[36];
    char field8[9];
    char field9[108];
    char userId[9];       // 8 characters and a NUL
    uint8_t actionIndex;  // 0 to 255; also selects the server's log table
};

// The log server's reply, typed with the requester's process id.
struct ZaruReply {
    int32_t pid;        // requester's process id
    int32_t requestId;  // bytes 24-27 of the request
    int32_t rc;         // the server's return code
    char replyCode;     // ZARU_REPLY_...
    uint8_t zero[3];
};
#pragma pack(pop)

static_assert(offsetof(ZaruRecord, data) == 152);
static_assert(sizeof(ZaruUserLogArea) == 299);
static_assert(offsetof(ZaruUserLogArea, actionCode) == 18);
static_assert(offsetof(ZaruUserLogArea, field1) == 21);
static_assert(offsetof(ZaruUserLogArea, field2) == 38);
static_assert(offsetof(ZaruUserLogArea, field3) == 73);
static_assert(offsetof(ZaruUserLogArea, field6) == 100);
static_assert(offsetof(ZaruUserLogArea, field7) == 136);
static_assert(offsetof(ZaruUserLogArea, field8) == 172);
static_assert(offsetof(ZaruUserLogArea, field9) == 181);
static_assert(offsetof(ZaruUserLogArea, userId) == 289);
static_assert(offsetof(ZaruUserLogArea, actionIndex) == 298);
static_assert(sizeof(ZaruReply) == 16);

// Sizes of the message log data: the text length (16 bits) at 4465 of the
// caller's queue message buffer, the text from 4467, at most 28001 bytes.
enum : int {
    ZARU_MSGLOG_LENGTH_OFFSET = 4465,
    ZARU_MSGLOG_TEXT_OFFSET = 4467,
    ZARU_MSGLOG_TEXT_MAX = 28001,
};
// Longest text of LogCustWrite: its record (header, text, NUL) must fit into
// the largest message of the queue (65535 bytes).
constexpr size_t ZARU_CUST_TEXT_MAX = 65535 - 153;

// The two-letter code of an action index ("" for 0 and unlisted ones).
const char* ZaruActionCode(int actionIndex);

// Sending (0 done, 12 failure unless said; a full queue after ten tries 100 ms
// apart gives 4, no queue 8):
// User log record with the action code of the index and the user id (its first 8).
int userlog(int actionIndex, const char* component, const char* function, const char* user, const char* text);
// The same record for a caller that does not look at its result: the reply
// is taken before this process's next record goes out or when it ends, so the
// caller goes on while the server stores the record. 0 when sent.
int userlogPosted(int actionIndex, const char* component, const char* function, const char* user, const char* text);
// User log record with the caller's area.
int QRXUserLogWrite(const char* component, const char* function, const ZaruUserLogArea* area, const char* text);
// Message log record of the caller's queue message buffer; 4 when it is null,
// 8 when its text length lies beyond the buffer. flag non-zero marks byte 61.
int QRXLogMessagelog(const char* component, const void* messageBuffer, int flag);
// The same record posted, as userlogPosted: for a sender whose message is kept
// in its queue for good. The server stores a message log row without waiting
// for the disk, and a row it cannot store ends the system.
int QRXLogMessagelogPosted(const char* component, const void* messageBuffer, int flag);
int LogCustOpen();
// 8 without sending when text is longer than ZARU_CUST_TEXT_MAX.
int LogCustWrite(const char* component, const char* function, const char* text);
int LogCustCommit();
int LogCustRollback();
int QRXLogIncrementCounter(int counterNumber);
// The same request posted, as userlogPosted.
int QRXLogIncrementCounterPosted(int counterNumber);
// Asks the server to save the logs (no reply awaited), then closes this
// process's handle of the server's queue; returns the close result.
int LogSaveLog();
// Stop request (no reply), sent a second time when the first send fails; 12
// when both fail.
int stop_zaru();

// Queue functions.
// Creates the queue exclusively for the instance's group (size is not used):
// 0 or the queue's reason.
int PumCreateQueue(const char* name, long size, QRXOSMessageQueue* queue);
// Opens an existing queue: 0 or the queue's reason.
int PumOpenQueue(const char* name, QRXOSMessageQueue* queue);
int PumCloseQueue(QRXOSMessageQueue* queue);
// Reads the next record of any type (noWait 1: at most waitMs, 1000 unless
// given). 0 a record (*length set); 1 none; 5 buffer too small or other error;
// 10 the queue's creator has gone; 11 the queue was never opened.
int PumReadQueue(QRXOSMessageQueue* queue, void* buffer, long size, long* length, int noWait, long waitMs = 1000);
// Sends with type 0: 0 done, 4 send failed, 6 no queue.
int PumWriteQueue(QRXOSMessageQueue* queue, const void* record, long length);
// The return queue: mode 'C' (server: create), 'U' (client: open), 'E' (close
// it and delete the object); *queue receives the process's queue object. 0, 8
// (name or queue failure) or 12 (other mode).
int GetZaruRetQueue(QRXOSMessageQueue** queue, char mode);
// Writes a ZaruReply typed with requesterPid without waiting; a full queue is
// tried once more after 100 ms. 0; 4 the retry failed; 8 other failure.
int ZaruPutReturnCode(QRXOSMessageQueue* queue, int32_t requesterPid, int32_t requestId, int32_t rc,
                      char replyCode);
