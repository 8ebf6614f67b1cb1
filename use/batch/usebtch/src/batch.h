// The frame of the ZOV batch process usebtch: its working state, the queue
// operations every handler uses, and its abnormal end.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "keyrec/auth_sxxx.h"
#include "msgrec.h"
#include "usetabls/zovrecs.h"

struct QMGTBUF;
struct bke_fields_s;

namespace usebtch {

enum : int {
    STOP_SEGMENT_SIZE = 500,
    QUEUE_BUFFER_SIZE = 33790,
    // Read next: a message was read, or the queue is empty.
    READ_DONE = 0,
    READ_EMPTY = 100,
};

// The working state of the process (one instance).
struct Batch {
    volatile int16_t* stop = nullptr;  // the stop word of the stop segment
    void* segment = nullptr;           // the stop segment's handle
    QMGTBUF* buffer = nullptr;         // the queue buffer
    char queue[9] = "";                // current queue
    useb_msg_s msg{};                  // message record
    char newMrn[17] = "";
    char inputMrn[17] = "";
    bool attached = false;
    bool keyReady = false;
    bool keyMissingReported = false;
    bool firstRead[3] = {true, true, true};  // command, message, error queue
    bool routingOn = false;
    bool routed = false;  // the message read from the message queue was routed on
    // The BKE version of ZOV table 1 (the length and the text of its version
    // field), taken again at every round.
    char version[4] = "000";
    int16_t versionNumber = 3;
    char stkKcv[9] = "        ";  // check value of the secure transmission key
    char lastText[800] = "";      // the text of the last catalogue message given
    char narrative[500] = "";     // free-text lines of an error answer
    auth_sxxx record{};           // the key record of the message in hand
};

Batch& batch();

#pragma pack(push, 1)
// One entry of the LT and queue table of background authentication.
struct ltinit_s {
    int32_t type;  // 0 LT with FIN message processing, 1 LT without, 2 its FIN application, 3 end
    char lt[9];
    char appl[8];
    char name2[9];
    char queues[6][8];
};
#pragma pack(pop)
static_assert(sizeof(ltinit_s) == 78);

struct LtTable {
    int32_t count = 0;         // LT names of "TPZ_AUTH_BACKGROUND"
    char names[32][9] = {};
    ltinit_s entries[32] = {};  // up to 31 and the end entry
    int built = 0;
};

// Builds the table when "TPZ_AUTH_BACKGROUND" names LTs; a control table
// failure ends the process with its code, a FIN terminal without the queues
// the background work needs with 8.
void buildLtTable();
const LtTable& ltTable();

enum : int { READER_ROWS = 16 };  // readers the reader processing keeps

// The readers of the reader processing: copies of the "SCR" rows of the card
// reader table in reader-number order, the lowest list-1 version, and the
// owner addresses of the valid list-1 certificates, sorted, each once.
struct Readers {
    rdr_tab1_s rows[READER_ROWS];
    int count = 0;
    char lowest[4] = "999";
    std::vector<std::string> own;
};

// Reads the certificate lists of every reader into the reader table, records
// which reader serves which destination and writes a lower BKE version into
// ZOV table 1: 0, or 16 when the reader table cannot be read.
int readerProcessing();
const Readers& readerTable();
// The reader that serves destination is one of the first four readers (the
// reader processing runs once more when it is not): 0, else 8 (message 9167).
int readerCheck(const char* reader, const char* destination);
// Reads the BKE version of ZOV table 1 into the working state (start-up step
// 6 when startUp: messages 9251 or 9252).
void readVersion(bool startUp);

// True once usebstop has set the stop word.
bool stopAsked();

// The abnormal end: detaches, traces the text under "usebtch abend", writes
// catalog message 9993 with "Abend code: " and the text to the diagnosis log,
// signs off and ends with exit code 12.
[[noreturn]] void fjkabnd(const char* text);
// fjkabnd with the cause for the operator's line on standard error (the trace
// and the diagnosis log get the text alone).
[[noreturn]] void fjkabndBecause(const char* text, const std::string& cause);
// Copies the message record into the queue buffer: 0.
int set_qbuf();

// One catalog message of the ZOV catalog in the diagnosis log.
void diagnose(const char* function, int number, const char* insert = nullptr);
void diagnose(const char* function, int number, std::initializer_list<const char*> inserts);
// The same under another component than "USEBTCH".
void diagnoseAs(const char* component, const char* function, int number, std::initializer_list<const char*> inserts);
// A text of the process's own in the diagnosis log; it becomes the last
// message, which a routed-on message carries in its ack field.
void diagnoseText(const char* component, const char* function, const char* text);
// A program trace line of the process.
void progTrace(const char* text, int rc = 0);
// An entry of the trace file "USEBTCH.DAT" under the caller id "USEB".
void trace(const char* label, const void* data, int length);

// Ends the process in an orderly way: ZOV table access, detach, sign-off,
// exit code 0.
[[noreturn]] void endNormally();

void attach();
void detach();
// Request 7 on the current queue; which: 0 command, 1 message, 2 error queue
// (chooses the first-read option), -1 a queue of background authentication
// (always next option 0). READ_DONE or READ_EMPTY (215 also counts as read);
// other results end the process.
int readNext(int which);
// Leaves the message read in its queue with the record's ack field written
// into it (update of the control and trace fields, then free).
void keepWithAck();
void getMrn();
// Routes the message in the queue buffer from the current queue: as read
// while routingOn is set and the record holds a text, else as a new message.
void route();

// The command queue: one message read and served. True when one was read.
bool commandQueue();

// The handlers of the message queue, by message type (the message read is in
// the message record and the queue buffer).
void handleMt960();
void handleMt961();
void handleMt962();
void handleMt963();
void handleMt964();  // MT 964 and MT 965
void handleMt966();
void handleMt967();
// The network's certificate messages: the certificate response, the error
// of a certificate request, the blacklist and the revocation list.
void handleMt087();
void handleMt076();
void handleMt092();
void handleMt094();
// Routes the message read from the message queue on once, with its input MRN
// and the last catalogue text, when there is one, in its ack field.
void routeOn();
// The key report of the record (MT 999) to the ZOV send queue; the New MRN
// of the handler stays.
void keyReport(const auth_sxxx& record);

// Reads the key record of own and correspondent destination for update into
// the working state's record: the SQL code (the update read ended unless 0).
long readRecord(const char* own, const char* correspondent);
// The reports of a failed read or write of a key record: message 9405 with
// the SQL code, then 9120 (read) or 9121 (write) with both destinations; the
// write's destinations come from the record, or from the message's addresses
// when it has none.
void readErrorReport(const char* function, long rc, const char* own, const char* correspondent);
void updateErrorReport(const char* function, long rc, const bke_fields_s& f);

// The daily work (every round; it acts once per local day): the certificate
// check, then the time-outs, automatic starts and purge of the key records.
void dateWork();
// A test instance's moved clock (QRX_USEBTCH_CLOCK), when one is set.
void installClock();
// The length of the process's second in ms: 1000, unless QRX_USEBTCH_SECOND_MS
// sets 10 to 1000 (test instances use it so that a stop or the next message
// does not wait out a pause).
long secondMs();

// Background authentication: the work record (start-up step 16), and one
// pass over the queues of the LTs of "TPZ_AUTH_BACKGROUND": true when it
// read a message.
void initAuthWork();
bool backgroundPass();

// The error queue: the refused message read is marked on its key record or
// certificate request, reported and routed on.
void handleRefused();

}  // namespace usebtch
