// The host link's small services shared by its processes: the ASP control
// files (the transfer state a sender or receiver resumes from after a
// restart), the P2 message identifier, the message key MSGKEY3, the audit text
// of a message and the zero-run compression of queue buffers.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
// The sending ASP's record of its ".cts" file (host byte order).
struct ctlrec_requestor {
    int32_t restart;        // 1 after the record was initialised
    int32_t sendState;      // 0 ready, 1 submit started, 2 confirmed, 3 routed on
    int32_t lastConfirmed;  // number of the last confirmed message
    int32_t current;        // number of the current message: 1 to 9999
    char queue[9];          // send queue of the current message
    int32_t queueIndex;     // its index among the ASP's send queues (0 to 2)
    char iam[25];           // P2 message identifier of the current message
    char mrn[17];           // MRN of the current message
    char createtime[27];    // creation time stamp of the message
    uint16_t crc;           // CRC-16 over bytes 0 to 97
};

// The receiving ASP's record of its ".ctr" file (host byte order).
struct ctlrec_server {
    uint32_t reset;         // not 0: the next sequence number is accepted as it comes
    int32_t recvState;      // 0 idle, 1 being delivered, 2 routed, control entry to remove
    uint32_t lastReceived;  // last received MIP sequence number
    int32_t lastDelivered;  // last delivered sequence number
    uint16_t window;        // window size
    char msgkey3[25];       // MSGKEY3 of the message in progress
    char mipId[8];          // MIP identifier
    char reserved;
    uint16_t crc;           // CRC-16 over bytes 0 to 51
};
#pragma pack(pop)

static_assert(sizeof(ctlrec_requestor) == 100);
static_assert(__builtin_offsetof(ctlrec_requestor, queue) == 16);
static_assert(__builtin_offsetof(ctlrec_requestor, queueIndex) == 25);
static_assert(__builtin_offsetof(ctlrec_requestor, iam) == 29);
static_assert(__builtin_offsetof(ctlrec_requestor, mrn) == 54);
static_assert(__builtin_offsetof(ctlrec_requestor, createtime) == 71);
static_assert(__builtin_offsetof(ctlrec_requestor, crc) == 98);
static_assert(sizeof(ctlrec_server) == 54);
static_assert(__builtin_offsetof(ctlrec_server, window) == 16);
static_assert(__builtin_offsetof(ctlrec_server, msgkey3) == 18);
static_assert(__builtin_offsetof(ctlrec_server, mipId) == 43);
static_assert(__builtin_offsetof(ctlrec_server, crc) == 52);

// The reason of the last control file failure: 101 already open, 102 wrong
// size, 103 CRC mismatch, 8100 new file, or a system error number.
extern int32_t qrxozwfl_reason;

// Opens the ASP's ".cts" file (in the environment directory of the instance)
// with the open flags and reads its record. 0 valid; 4 new or empty (record of
// zeros); 8 already open, wrong size or CRC mismatch (the file stays open);
// -8 the file could not be opened or read. *rec is set only with 0 and 4.
int32_t InitReqCtrlRec(const char* asp, ctlrec_requestor** rec, int flags);
// The same for the ".ctr" file and its record.
int32_t InitSrvCtrlRec(const char* asp, ctlrec_server** rec, int flags);
// Stores the CRC into the record and replaces the file's record by it as a
// whole, so that an end at any moment leaves either the old or the new record.
// With flush the record is on the disk before the call returns; without, a
// crash may leave the record before it, which suits only a step that the
// restart does again from that record (the clear at the end of a message).
// 0, or 8 when no file is open or the record could not be written.
int32_t UpdateCtlrecRequestor(ctlrec_requestor* rec, bool flush = true);
int32_t UpdateCtlrecServer(ctlrec_server* rec, bool flush = true);
// Closes the open file: 8 when none is open, else the close result.
int32_t CloseCtlrecRequestor();
int32_t CloseCtlrecServer();
// Switch the failure reports of the open functions off and on (on at start).
void OZWFileSetOffPleaseLog();
void OZWFileSetOnPleaseLog();

// A P2 message identifier: 8 base-36 characters from the time, followed by
// text from its ninth character on (the MRN's counter).
void OzwGenIam(char* target, const char* text);

// MSGKEY3: the name padded with "b" to 8 characters and the identifier (16
// characters), zero-terminated (25 bytes). Always 0.
int32_t PutIamToMSGKEY3(char* out, const char* name, const char* iam);
// The identifier behind the first 8 characters of a MSGKEY3. Always 0.
int32_t GetIamFromMSGKEY3(char* out, const char* msgkey3);

// The audit text of a message for the user log: MRN, the address and type
// found behind "{2:" (or "not found  " and the network word), the sending ASP
// and the identifier from the 24-character sender key.
void ozw_audittext(const char* mrn, const char* text, int netw, const char* key, char* out);

// Zero-run compression: 0 when the whole input fitted into fewer than length
// bytes, 1 otherwise (the output is then unusable). out holds length + 2 bytes.
int32_t OzwCompr(const unsigned char* in, unsigned char* out, uint32_t length, uint32_t* outLength);
// Expansion: 0 when all input was used, 1 when the capacity ran out first, 2
// when the input ends inside a zero run's count (the input is not read beyond
// its length).
int32_t OzwDecompr(unsigned char* out, const unsigned char* in, uint32_t* outLength, uint32_t length,
                   uint32_t capacity);

// The semaphores of the AS processes: thin wrappers on the named semaphores of
// the operating-system layer that keep the result in ozwsem_reason and trace
// it, and the per-ASP semaphores and run resource of the senders. All
// wrappers return 0 or 8.
extern int32_t ozwsem_reason;
extern char Sem_Ctl_File[120];
extern void* SemHandle_Ctl_File;

int32_t CreateOpenSem(const char* name, void** handle, int32_t* created);
int32_t OpenSem(const char* name, void** handle);
int32_t RequestSem(const char* name, void* handle);
int32_t ClearSem(const char* name, void* handle);
int32_t CloseSem(const char* name, void** handle);
int32_t CreateOpenEventSem(const char* name, void** handle, int32_t* created);
int32_t OpenEventSem(const char* name, void** handle);
int32_t CloseEventSem(const char* name, void** handle);
int32_t SetEventSem(const char* name, void* handle);    // waiters block
int32_t ClearEventSem(const char* name, void* handle);  // waiters run
int32_t WaitEventSem(const char* name, void* handle);   // until clear

// 0 created or opened; 4 the name is reserved by another process; else the
// daemon's code or 8.
int32_t CreateCtlfileSema(const char* asp);
// The same for the run-invocation semaphore, whose handle the library keeps.
int32_t CreateRunInvSema(const char* asp);
// Resolves (without reservation) and opens the control-file semaphore into the
// caller's buffer (120 bytes) and handle: the result of the open.
int32_t InitCtlfileSema(char* name, void** handle, const char* asp);
// Resolves and opens the run-invocation semaphore into the library's storage.
int32_t InitRunInvSema(const char* asp);
int32_t WaitForSemRunInv();
int32_t ClearSemRunSemInv();
int32_t CloseSemRunSemInv();
// 0 the sender run resource of the ASP is now this process's; -1 a sender of
// that ASP already runs; else the daemon's code.
int32_t CheckIfSenderAlreadyStarted(const char* asp);
// Frees the sender run resource: the daemon's code.
int32_t DeclareSenderStopped(const char* asp);

// --- report data of status reports ---
// A report data list: at most this many X'9503' elements (host-order prefix,
// data, a terminating zero not counted), each from malloc; null ends it.
constexpr int OZW_SR_DATA_MAX = 8;
struct QMGTBUF;

// Frees and clears the list, then fills it for the message: for SWIFT (netw 2)
// its ack, then "SWBH    ", "SWAH    " and one "SWTRAIL " record per trailer.
// 0; 4 records left out (the first seven are kept); 8 a network not served or
// an unbalanced block (the list stays empty); 12 no storage.
int32_t OZWGenerateSR(QMGTBUF* msg, unsigned char** list);
// Puts the report data back into the found message: SWIFT headers and
// trailers into its text (the sequence number of the basic header into key1),
// other data into ack; for a telex or own-network message all data joined
// into ack. 0; -3000 an unbalanced block; 8 telex data too long for ack; 12
// the text would grow beyond its room. Without a message the report is
// logged: the result of the catalogue look-up.
int32_t OZWIncomingSR(QMGTBUF* msg, unsigned char** list, const char* key);
// The receipt return code of an acknowledgement: "00" accepted, else "08";
// *verdict is '0' accepted, '1' rejected, another letter not recognised.
const char* ExtractSwiftAckNak(const char* ack, char* verdict);
// The report data as one log text (at most about 400 characters).
const char* LogStringFromReportData(unsigned char** list);

// The host link control queue (9 bytes): the first queue of the first group of
// the "ZIBOL LINK" purpose. 0; 4 when there is none; 8 when the table call
// failed.
int32_t GetControlQueue(char* name);

// --- program trace and diagnosis log ---
// The module name of the process's trace and log entries ("OZWCMLOG" while
// empty), the requester (local ASP), the partner ASP and the user, and the
// text of the last entry written (also the text of the callers' user log
// records).
extern char ProgramName[32];
extern char Reqname[9];
extern char PartnerASP[9];
extern char Userid[9];
extern char* pLoggingBuf;
// The result of the last failed trace or log call.
extern int32_t ozwlog_reason;

// A program trace entry of the component "ZLINK" at the level, from the text
// of number in the second catalogue formatted with the inserts that follow:
// 0; 4 when the catalogue has no such text (nothing is written); 12 when the
// trace call failed.
int32_t WritePlog(int level, const char* function, int32_t number, int32_t rc, ...);
// The same with a text formatted here, for the messages whose one insert is
// the whole text (8001, 8050).
int32_t WritePlogf(int level, const char* function, int32_t number, int32_t rc, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
// A diagnosis log record from the text of number in the main catalogue, with
// the intervention mark ("R", " " or 0) and the kind letter ("E", "I", "F",
// "W"). Only the AS processes ("ozwasi", "hlsend", "hlqsrver") write the
// component "ZLINK" and their mark; every other record has five blanks and
// ".". 0; 4 when the text is missing or longer than 450 characters (nothing
// is written); 12 when the log call failed.
int32_t WriteDlog(const char* function, int32_t number, char intervention, char kind, ...);
// The catalogue text (kind "P": the second catalogue) formatted into the
// library's buffer, whose address goes to *text: 0; 4 when there is no such
// text or it is longer than 1000 characters (the buffer then says so).
int32_t GetLogMessage(char kind, int32_t number, char** text, ...);

// Byte order of a message buffer from a host of the other order: nothing to
// change on this platform.
int32_t OzwSwabQmgtQBuf(void* qbuf);
void OzwSwabQmgtQBufVer0(void* qbuf);

// --- trace writer of the queue request server ---
// The program named in the trace file ("./<name>.trace.<seconds>").
extern char OzwTraceProgram[32];
// 0 or 1: sets the output mode (0 file, 1 standard output), returns the
// previous one; 2: the mode; 3: opens the trace when none is open and sets the
// level 3 (tracing); 4: sets the level 4 (not tracing); 5: the level; other
// codes are returned as they are. Setting a level returns the previous level.
int OzwTraceControl(int code);
// One titled area while tracing: as text, or in dump lines of 16 bytes.
void OzwTraceArea(const char* name, const char* title, const void* address, int length, int text);
// One dump line of up to 16 bytes (60 characters, valid to the next call):
// four groups of hex digits at columns 0, 10, 20 and 30, "*" at 40 and 59,
// the bytes as characters from column 42 ("." when not printable).
const char* OzwHexLine(const void* address, int length, int ebcdic);
// One line of text while tracing.
void OzwTraceText(const char* text);
