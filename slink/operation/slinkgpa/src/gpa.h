// The message process slinkgpa: its process state and the functions of its
// modules. The frame (frame.cpp) runs the cycle; the LT table (ltable.cpp),
// the operator commands (commands.cpp), the control and command records
// toward the engine (records.cpp), the records from the engine
// (inbound.cpp), the status indications and link stages (status.cpp), the
// housekeeping of entries and the operator messages (housekeeping.cpp) and
// the queue access (queueio.cpp) work on the one state below. Everything
// runs on one thread.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "qmanager/qmgtbuf.h"
#include "slinkgpa/gpacmd.h"
#include "usereqs/fjkdint.h"
#include "usereqs/segments.h"

// What the process reaches outside itself. The program sets the real ones;
// the tests put their own in place (no daemon, no engine, no queues).
struct GpaIo {
    // Records to the engine: the whole message record of length bytes, or a
    // command record. 0 written; 8 full (lastError 604); else failed.
    int (*write_osi_msg)(const fjkdint_s* record, long length, long* lastError);
    int (*write_osi_cmd)(const fjkdint_s* record);
    // Records from the engine: 0 one read, -1 none; other values end the process.
    int (*read_osi_cmd)(fjkdint_s* record);
    int (*read_osi_msg)(fjkdint_s* record);
    // A command of the GUI, waited for up to waitMs (0 one read, -1 none
    // came), and the answer (a whole record).
    int (*read_cmd)(fjkdint_s* record, long waitMs);
    int (*write_ret)(fjkdint_s* record);
    // The idle wait of a cycle (at most 200 ms).
    void (*wait_idle)();
    // Queue management.
    int32_t (*qmgt_attach)(QMGTCA* ca);
    int32_t (*qmgt)(QMGTBUF* buf);
    int32_t (*qmgt_detach)(uint16_t option, QMGTCA* ca);
    // The ZOV LT rows.
    int (*get_nlsn)(lttentry_s* entry);
    int (*upd_nlsn)(lttentry_s* entry);
    // A shared segment of the instance, created and zeroed (null on failure).
    void* (*alloc_shared)(long size, const char* alias);
    // Test-loads the X.25 adapter library (0 there) and starts the engine (0
    // and its process id).
    int (*probe_adapter)();
    long (*start_engine)(long* pid);
    void (*end_engine)(long pid);
    void (*sleep_seconds)(int seconds);
    // The abnormal end (does not return).
    void (*abend)(const char* code);
    // The message log ring.
    int (*put_ring)(const char* text);
    // Called with every operator message written (number and final text).
    void (*message_written)(int number, const char* text);
    // The message log record of the request buffer (0 written) and the
    // counters of messages received (0) and sent (1); null: not logged.
    int (*log_message)(const void* qbuf);
    int (*count)(int counter);
};
extern GpaIo gpaio;

// Stages of the link (the first is gpaltcdc).
enum class Stage { Down, FirstLoginSent, FirstLoginAborted, Up, Lost, Resuming };

// Indexes of the state words lsst of an entry.
enum : int { L_LOGIN_REQ, L_LOGIN_SENT, L_OPEN, L_END_REQ, L_END_SENT, L_ABORT_REQ, L_ABORT_SENT, L_RESYNC_REQ };

// The inserts of an operator message.
struct OpIns {
    const char* lt = nullptr;   // 9 characters; the connection name shows "CBT"
    const char* ap = nullptr;   // an application field (first character counts)
    const char* value4 = nullptr;
    const char* seq1 = nullptr;
    const char* seq2 = nullptr;
    std::string text;
    const lttentry_s* entry = nullptr;  // whitelist, kernel and card set numbers
};

// One slot of an acknowledgement table: an input message sent and not yet
// acknowledged. Fixed-width texts, 77 bytes.
#pragma pack(push, 1)
struct AckSlot {
    int32_t entry;        // index of the entry + 1; 0: free
    char queue[8];
    char mrn[16];
    char entry_time[26];
    char session[4];
    char isn[6];
    char expiry[11];      // YYDDDHHMMSS, zero when not running
    char unused75[2];
};
#pragma pack(pop)
static_assert(sizeof(AckSlot) == 77);

// One output acknowledgement waiting to be sent (osna_p) or kept for a replay
// (osna_s): the block length and the text, 69 bytes.
constexpr int OSNA_SLOT = 69;
constexpr int OSNA_TEXT = 65;

// The acknowledgement areas of an entry. They live in the process; the entry
// words ack_table, osna_p and osna_s hold 1 while they exist, and ack_next,
// osna_p_next and osna_s_next the bytes in use.
struct AckAreas {
    std::vector<AckSlot> acks;
    std::vector<char> osna_p, osna_s;
};

// A command record waiting for the command window.
struct PendingCommand {
    int32_t code;
};

struct GpaState {
    // Windows toward the engine.
    int msg_window = 0;
    int cmd_window = 3;
    // Flags of the process.
    bool gpaiinok = false;
    int gpaltcdc = 0;
    int gpairesync = 0;
    int gpaisust = 0;
    Stage stage = Stage::Down;
    bool cbt_abort = false;
    bool cbt_aborting = false;
    bool stop_request = false;
    bool terminated = false;
    bool cycle_activity = false;
    bool reject = false;
    bool built = false;
    // Date and time texts of the cycle.
    char today8[9] = {};   // YYYYMMDD
    char today6[7] = {};   // YYMMDD
    char now6[7] = {};     // HHMMSS
    int cycle_count = 0;
    // From INIT.
    int gpackint = 0;
    int saved_gpackint = 0;
    int retries = 0;
    int delay = 0;
    int maxdelay = 0;  // seconds
    char init_data[GPA_INIT_SIZE] = {};
    // Link recovery and start-up.
    int retry_count = 0;
    char giveup[11] = {};
    bool resumption_mark = false;
    bool in_flight = false;
    int awaited_entry = -1;
    char conn_name[20] = {};
    bool conn_named = false;
    char last_hhmmss[6] = {};
    bool have_last_hhmmss = false;
    int16_t timer_flag = 0;
    int32_t last_engine_status = 0;
    std::deque<PendingCommand> pending_commands;
    // The LT table.
    ltthead_s* head = nullptr;
    lttentry_s* entries = nullptr;
    int n = 0;               // entries before the end mark
    long segment_size = 0;
    // Pipe records: operator commands, answers, records to and from the
    // engine's message pipes, and the engine's command pipe.
    fjkdint_s* gpa_rec = nullptr;
    fjkdint_s* ret_rec = nullptr;
    fjkdint_s* eng_rec = nullptr;
    fjkdint_s* cmd_rec = nullptr;
    fjkdint_s* spare_rec = nullptr;
    // Queue access.
    QMGTBUF* qbuf = nullptr;
    bool attached = false;
    bool mrn_drawn = false;
    bool reset_request = false;
    int last_queue_rc = 0;
    // The working copy of the message in work.
    std::string work_text;
    char work_ack[128] = {};
    char work_key1[25] = {};
    char work_tid[13] = {};
    char work_key2[25] = {};
    bool work_new = false;
    // The acknowledgement areas by entry index.
    std::map<int, AckAreas> areas;
    // The entry after the one served last by the send cycle.
    int next_entry = 0;
    // The queue, MRN and entry time of the message in work.
    char work_queue[9] = {};
    char work_mrn[16] = {};
    char work_time[26] = {};
};
extern GpaState g;

// ---- frame.cpp ----
int gpaMain();
// One cycle of the running process; false when the loop is to end.
bool gpaCycle();
void gpaRefreshClock();
// Sets up the state's buffers (once).
void gpaAllocate();

// ---- ltable.cpp ----
long lttSegmentSize(int entries);
// Counts the INIT entries before the end entry (at most 32).
int lttCount(const char* init);
// Builds the header and entries into the zeroed segment (abends 118, 119).
void lttBuild(const char* init, int n);
lttentry_s* lttEntry(int index);
int lttIndex(const lttentry_s* e);
bool lttActive(const lttentry_s* e);
// The 20-character name of an entry (lt_name, ap_id, login_stamp).
const char* lttName20(const lttentry_s* e);
// The entry of LT name, or of LT name and AP (ap 0: any); -1 when none.
int lttFind(const char* lt9, char ap = 0, int from = 0);
// The index of the LT entry that owns entry index (itself for an LT).
int lttOwnerLt(int index);
// The end (exclusive) of the group of an LT: its applications and aliases.
int lttGroupEnd(int ltIndex);

// ---- commands.cpp ----
// Carries out the command in g.gpa_rec (before INIT only INIT and TERMINATE).
void gpaCommand(bool beforeInit);
void gpaAnswerEngineStatus(int32_t value);

// ---- records.cpp ----
// Command records: 1 link parameters, 4 status, 5 terminate, 7 CBT abort.
// Written at once while the command window is open, else held.
void gpaSendCommand(int32_t code);
void gpaFlushCommands();
void gpaStartEngine();
// The control part of the send cycle: true when a record was written.
bool gpaControlCycle();
// Writes the record in g.eng_rec (block length in data_len) to the engine:
// first its copy is stored and routed from queue (null: not stored), then
// its message log record is written and, unless it is an acknowledgement,
// it is counted as sent.
void gpaWriteOsiMsg(const char* queue, const char* tid, bool ttKey1, const char* isn);
// A message log record (type 2) of text through the request buffer; 0 written.
int gpaLogRecord(const char* text, size_t length);
// Field 501 of an entry (recovery: the counter goes up by one).
void gpaAuthField(lttentry_s* e, bool recovery, bool firstOfLink);

// ---- inbound.cpp ----
void gpaReadEngineCommands();
void gpaReadEngineMessages();

// ---- status.cpp ----
// The record is in ASCII already; sub is its first data byte as the engine
// wrote it.
void gpaStatusIndication(fjkdint_s* r, uint8_t sub);
// A PDU of the network (message or answer).
void gpaPdu(fjkdint_s* r);

// ---- housekeeping.cpp ----
void gpaMessage(int number, const OpIns& ins = {});
void gpaClearEntry(lttentry_s* e);
void gpaClearAll();
void gpaAbortEntry(lttentry_s* e);
void gpaLinkCheck();
void gpaLinkDown();
void gpaAbortLink();
void gpaSuspensionCheck();
void gpaPrepareRecovery();
void gpaRestartAnswerTimers(lttentry_s* e);
// Stops the answer timers of the messages in the entry's acknowledgement table.
void gpaClearSlotTimers(lttentry_s* e);
void gpaTimerExpired();
// The sequence number replay after a login or select answer with field 330:
// value is the text after "330:", counter the answer's recovery counter.
void gpaReplay(lttentry_s* e, const std::string& value, const char* counter);
void gpaSetProcessTimer();
void gpaSetTimer(const char* stamp11);
// now + seconds as YYDDDHHMMSS into out (11 characters).
void gpaStamp(long seconds, char* out);

// ---- queueio.cpp ----
void qAttach();
void qDetach();
int qGetNext(const char* queue, lttentry_s* e, int kind);
int qGetPrevious(const char* queue);
// held: the message is one this process holds in use (an in-use answer is it).
int qGet(const char* queue, const char* mrn, const char* entryTime, bool held = false);
// unforced: the next session redoes the change should a crash take it, and
// the request after it waits for the disk (QMGT_UNFORCED).
int qUpdate(const char* queue, bool unforced = false);
int qFree(const char* queue, const char* mrn, const char* entryTime);
int qRoute(const char* queue);
int qRouteNew(const char* queue);
void qDrawMrn();
// Detaches and ends the process with the text.
[[noreturn]] void gpaAbend(const char* code);

// ---- outbound.cpp (the message path) ----
// The message part of the send cycle: true when a record was written.
bool gpaMessageCycle();
// A message was put into queue (its arrival event fired): the skip of every
// send queue of that name ends, so the next pass looks at it.
void gpaQueueArrived(const char* queue);
// The acknowledgement areas of an entry: allocated for its window (false when
// that failed), freed, and reached.
bool gpaAllocateAreas(lttentry_s* e);
void gpaFreeAreas(lttentry_s* e);
AckAreas* gpaAreas(const lttentry_s* e);
AckSlot* gpaOldestSlot(lttentry_s* e);
// The checksum of a FIN text: address (input: receiver, else the LT address,
// its 9th character 'X') and block 4. 0, or 16 when block 4 is malformed.
int gpaChecksum(const std::string& text, bool input, std::string& sum);
// The end of block 4 (after its closing brace), or npos when it is missing
// or not closed.
size_t gpaBlock4End(const std::string& text);
// The checksum and test-and-training trailers of an input message: 0, 12 too
// long, 16 malformed.
int gpaTrailers(std::string& text);
// Removes the "{PDE:" trailer (true when there was one).
bool gpaRemovePde(std::string& text);
// The FIN check of a message text in place: result 0, 4, 99 or a failure;
// the ack text (128 characters) and the trailer texts into the request buffer.
int gpaFinCheck(lttentry_s* e, std::string& text, char* ackText);
// Writes the text of an operator message (number, inserts) into out.
std::string gpaFormat(int number, const OpIns& ins);

// Small helpers.
void putText(char* field, size_t width, const char* text);
