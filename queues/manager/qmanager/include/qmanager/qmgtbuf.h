// The records of queue management: the queue request buffer QMGTBUF with its
// communication area QMGTCA and STATUS answer QMGTSTAT, the supervisor command
// QMGTSUPCMD and the pipetable entry, with the request ids, options, key kinds,
// return and reason codes that travel in them. Every record crosses process
// boundaries byte for byte, so each is packed, little-endian and checked here.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "the records are little-endian in memory");

#pragma pack(push, 1)

// The communication area of a requester: name and process id going in, the
// codes coming out. The caller zeroes it and sets id, ca_length, pid and
// requester before its first call (qmgt_init_ca does that).
struct QMGTCA {
    char id[8];           // "QMGTCA"; not tested by queue management
    uint32_t ca_length;   // 165; not tested
    int32_t pid;          // process id of the requester's process
    char requester[9];    // 1 to 8 characters, unique among the attached requesters
    int32_t rc;           // 0, 4, 8 or 12
    char unused29[80];
    int32_t dos_rc;       // code of a failed pipe, semaphore or queue call
    int32_t sql_code;     // SQL code of a failed statement (100: no row)
    int32_t reason;       // reason code (QMGT_RS_...)
    int32_t router_rc;    // result of the router
    int32_t more_data;    // 115 or 0, set by get and read
    int32_t quorvel_rc;   // result of the alarm command service
    int32_t bt_rc;        // return code of a failed control table read
    char unused137[28];
};

// The answer of STATUS.
struct QMGTSTAT {
    char queue[9];
    int32_t messages;     // number of messages in the queue
    int32_t in_use;       // number of them in use
    int32_t reserved;     // set to 0 by the store
    char unused21[20];
};

// The queue request buffer: one request, and the whole reply in its place.
// Character fields hold zero-terminated text; each width includes the zero.
struct QMGTBUF {
    uint16_t request;         // request id (QMGT_READ ...)
    uint16_t option;          // field group, PAUSE, AUTODEL
    uint16_t next;            // next option
    uint16_t key_kind;        // key kind of READ and GET
    char queues[108];         // queue name, an MPUT list, or the targets of ROUTE
    QMGTCA qmgtca;
    QMGTSTAT qmgtstat;
    // From here to the end: the message area (QMGTQBUF).
    uint16_t inuse_override;  // set by the request processor only; programs put 0
    char queuetime[27];
    char mrn[17];             // message reference number, 16 characters
    char key1[25];
    char key2[25];
    char key3[25];
    char queue[9];            // queue in which the message rests (ROUTE: the source)
    char tid[13];             // message status group
    char createtime[27];      // YYYY-MM-DD-HH.MM.SS.NNNNNN
    char sent[27];
    int16_t prt;
    char truid[9];            // trace group
    char trfun[9];
    char trerr[5];
    char trdat[9];
    char trtim[7];
    int16_t netw;             // control group: network id
    char ok[9];
    char ack[128];
    char route[20];
    char comment[2000];
    char txt1[9];
    char txt2[50];
    char txt3[9];
    char txt4[1000];
    char txt5[1000];
    uint16_t length;          // bytes of text, at most QMGT_MAX_TEXT
    char text[28001];         // message text (bytes)
};

// The command record of the supervisor queue (message type QMGT_SUP_MSG_TYPE).
struct QMGTSUPCMD {
    uint16_t command;         // QMGT_ATTACH, QMGT_DETACH or QMGT_TERMINATE
    uint16_t option;          // detach: QMGT_PAUSE or 0; otherwise 0
    int32_t index;            // pipetable index; -1 for terminate
    char size[12];            // attach: buffer size as decimal text
    char pipe_name[81];       // attach: object name of the requester's pipe
    char sem_name[81];        // semaphore the supervisor releases when done
    char requester[9];        // "qtermcmd" for terminate
    char zero191[9];
};

// One entry of the pipetable (999 of them in "Q_Shrseg_Tab"). pipe and
// pipe_sem are ids of the attaching process's own objects, meaningful only in
// that process (a handle of 32 bits on the original platform, an id here).
struct _pipe_tab_elt {
    uint16_t state;           // QMGT_PIPE_FREE, QMGT_PIPE_ATTACHED, QMGT_PIPE_PAUSED
    char requester[10];
    int32_t client_pid;       // process that attached
    int32_t processor_pid;    // its request processor, written by the supervisor
    uint16_t size;            // buffer size of the pipe (32790)
    uint16_t reserved;
    uint32_t pipe;
    uint32_t pipe_sem;
};

#pragma pack(pop)

static_assert(sizeof(QMGTCA) == 165);
static_assert(offsetof(QMGTCA, ca_length) == 8);
static_assert(offsetof(QMGTCA, pid) == 12);
static_assert(offsetof(QMGTCA, requester) == 16);
static_assert(offsetof(QMGTCA, rc) == 25);
static_assert(offsetof(QMGTCA, dos_rc) == 109);
static_assert(offsetof(QMGTCA, sql_code) == 113);
static_assert(offsetof(QMGTCA, reason) == 117);
static_assert(offsetof(QMGTCA, router_rc) == 121);
static_assert(offsetof(QMGTCA, more_data) == 125);
static_assert(offsetof(QMGTCA, quorvel_rc) == 129);
static_assert(offsetof(QMGTCA, bt_rc) == 133);

static_assert(sizeof(QMGTSTAT) == 41);
static_assert(offsetof(QMGTSTAT, messages) == 9);
static_assert(offsetof(QMGTSTAT, in_use) == 13);
static_assert(offsetof(QMGTSTAT, reserved) == 17);

static_assert(sizeof(QMGTBUF) == 32790);
static_assert(offsetof(QMGTBUF, option) == 2);
static_assert(offsetof(QMGTBUF, next) == 4);
static_assert(offsetof(QMGTBUF, key_kind) == 6);
static_assert(offsetof(QMGTBUF, queues) == 8);
static_assert(offsetof(QMGTBUF, qmgtca) == 116);
static_assert(offsetof(QMGTBUF, qmgtca) + offsetof(QMGTCA, rc) == 141);
static_assert(offsetof(QMGTBUF, qmgtca) + offsetof(QMGTCA, reason) == 233);
static_assert(offsetof(QMGTBUF, qmgtstat) == 281);
static_assert(offsetof(QMGTBUF, inuse_override) == 322);
static_assert(offsetof(QMGTBUF, queuetime) == 324);
static_assert(offsetof(QMGTBUF, mrn) == 351);
static_assert(offsetof(QMGTBUF, key1) == 368);
static_assert(offsetof(QMGTBUF, key2) == 393);
static_assert(offsetof(QMGTBUF, key3) == 418);
static_assert(offsetof(QMGTBUF, queue) == 443);
static_assert(offsetof(QMGTBUF, tid) == 452);
static_assert(offsetof(QMGTBUF, createtime) == 465);
static_assert(offsetof(QMGTBUF, sent) == 492);
static_assert(offsetof(QMGTBUF, prt) == 519);
static_assert(offsetof(QMGTBUF, truid) == 521);
static_assert(offsetof(QMGTBUF, trfun) == 530);
static_assert(offsetof(QMGTBUF, trerr) == 539);
static_assert(offsetof(QMGTBUF, trdat) == 544);
static_assert(offsetof(QMGTBUF, trtim) == 553);
static_assert(offsetof(QMGTBUF, netw) == 560);
static_assert(offsetof(QMGTBUF, ok) == 562);
static_assert(offsetof(QMGTBUF, ack) == 571);
static_assert(offsetof(QMGTBUF, route) == 699);
static_assert(offsetof(QMGTBUF, comment) == 719);
static_assert(offsetof(QMGTBUF, txt1) == 2719);
static_assert(offsetof(QMGTBUF, txt2) == 2728);
static_assert(offsetof(QMGTBUF, txt3) == 2778);
static_assert(offsetof(QMGTBUF, txt4) == 2787);
static_assert(offsetof(QMGTBUF, txt5) == 3787);
static_assert(offsetof(QMGTBUF, length) == 4787);
static_assert(offsetof(QMGTBUF, text) == 4789);

// The message area (QMGTQBUF): what programs copy when they keep or pass a
// message as a whole.
constexpr size_t QMGTQBUF_OFFSET = offsetof(QMGTBUF, inuse_override);
constexpr size_t QMGTQBUF_SIZE = sizeof(QMGTBUF) - QMGTQBUF_OFFSET;
static_assert(QMGTQBUF_SIZE == 32468);

static_assert(sizeof(QMGTSUPCMD) == 200);
static_assert(offsetof(QMGTSUPCMD, option) == 2);
static_assert(offsetof(QMGTSUPCMD, index) == 4);
static_assert(offsetof(QMGTSUPCMD, size) == 8);
static_assert(offsetof(QMGTSUPCMD, pipe_name) == 20);
static_assert(offsetof(QMGTSUPCMD, sem_name) == 101);
static_assert(offsetof(QMGTSUPCMD, requester) == 182);
static_assert(offsetof(QMGTSUPCMD, zero191) == 191);

static_assert(sizeof(_pipe_tab_elt) == 32);
static_assert(offsetof(_pipe_tab_elt, requester) == 2);
static_assert(offsetof(_pipe_tab_elt, client_pid) == 12);
static_assert(offsetof(_pipe_tab_elt, processor_pid) == 16);
static_assert(offsetof(_pipe_tab_elt, size) == 20);
static_assert(offsetof(_pipe_tab_elt, pipe) == 24);
static_assert(offsetof(_pipe_tab_elt, pipe_sem) == 28);

// Sizes and limits.
enum : int32_t {
    QMGT_BUFFER_SIZE = sizeof(QMGTBUF),  // 32790, the size of every pipe
    QMGT_CA_LENGTH = sizeof(QMGTCA),     // 165
    QMGT_MAX_TEXT = 28000,               // longest message text
    QMGT_MAX_QUEUE_LIST = 107,           // characters of an MPUT list
    QMGT_PIPETABLE_ENTRIES = 999,
    QMGT_PIPETABLE_SIZE = QMGT_PIPETABLE_ENTRIES * sizeof(_pipe_tab_elt),  // 31968
    QMGT_SUPCMD_SIZE = sizeof(QMGTSUPCMD),                                 // 200
    QMGT_OBJ_NAME_SIZE = 81,             // object names: at most 80 characters
};

// Request ids (QMGTBUF.request, QMGTSUPCMD.command).
enum : uint16_t {
    QMGT_ATTACH = 1,
    QMGT_DETACH = 2,
    QMGT_READ = 3,
    QMGT_READNEXT = 4,
    QMGT_READPREVIOUS = 5,
    QMGT_GET = 6,
    QMGT_GETNEXT = 7,
    QMGT_GETPREVIOUS = 8,
    QMGT_PUT = 9,
    QMGT_MPUT = 10,
    QMGT_ROUTE = 11,
    QMGT_UPDATE = 12,
    QMGT_DELETE = 13,
    QMGT_FREE = 14,
    QMGT_STATUS = 15,
    QMGT_TERMINATE = 16,  // supervisor command only
    QMGT_GETMRN = 17,
};

// Options (QMGTBUF.option, QMGTSUPCMD.option).
enum : uint16_t {
    QMGT_NULL = 0,
    QMGT_SIZE = 16,             // ATTACH
    QMGT_PAUSE = 32,            // DETACH: the request processor waits to be resumed
    QMGT_DETACH_PLAIN = 2457,   // DETACH: accepted, handled like 0
    QMGT_TEXT = 48,             // text group only
    QMGT_TRACE = 64,            // trace group only
    QMGT_C_TRACE = 80,          // control and trace groups
    QMGT_KEYS = 96,             // keys and message status groups
    QMGT_AUTODEL = 112,         // PUT, MPUT
};

// Next options (QMGTBUF.next).
enum : uint16_t {
    QMGT_NEXT = 256,            // READ, GET
    QMGT_RESET = 272,           // READNEXT, READPREVIOUS, GETNEXT, GETPREVIOUS
    QMGT_NO_UPDATE = 288,       // PUT, MPUT, ROUTE
    QMGT_NEXT_RES = 304,        // READ, GET
    // UPDATE: the change commits without waiting for the disk. For a change
    // that the requester's own recovery makes again should a crash take it
    // (the FIN link's acknowledgement, which the next session receives again
    // for a message left in its send queue), and that its next request which
    // waits for the disk (the ROUTE after it) makes durable along with its own.
    QMGT_UNFORCED = 320,
};

// Key kinds of READ and GET (QMGTBUF.key_kind); the even ones need a queue.
enum : uint16_t {
    QMGT_MRN = 1,
    QMGT_MRNQ = 2,
    QMGT_KEY1 = 3,
    QMGT_KEY1Q = 4,
    QMGT_KEY2 = 5,
    QMGT_KEY2Q = 6,
    QMGT_KEY3 = 7,
    QMGT_KEY3Q = 8,
    QMGT_PRIMKEYQ = 9,          // mrn and createtime
};

// States of a pipetable entry.
enum : uint16_t { QMGT_PIPE_FREE = 0, QMGT_PIPE_ATTACHED = 1, QMGT_PIPE_PAUSED = 999 };

// Return codes (QMGTCA.rc and the result of every call); above 4 is failure.
enum : int32_t { QMGT_RC_OK = 0, QMGT_RC_WARNING = 4, QMGT_RC_ERROR = 8, QMGT_RC_SEVERE = 12 };

// Reason codes (QMGTCA.reason).
enum : int32_t {
    QMGT_RS_QUORVEL_WARNING = 113,
    QMGT_RS_QUORVEL_ERROR = 114,
    QMGT_MORE_DATA = 115,           // the value of more_data, not a reason
    QMGT_RS_IN_USE = 116,
    QMGT_RS_NOT_FOUND = 117,
    QMGT_RS_NO_PROCESSOR = 118,
    QMGT_RS_NO_MORE_MESSAGES = 119, // end of the queue
    QMGT_RS_DETACH_CLEANUP = 122,
    QMGT_RS_TRACE_LEVEL = 130,
    QMGT_RS_OS_ERROR = 131,         // pipe, semaphore, queue, segment or name look-up; code in dos_rc
    QMGT_RS_ROUTING = 132,
    QMGT_RS_SQL_ERROR = 133,        // SQL code in sql_code
    QMGT_RS_ALARM_WARNING = 134,    // the routed message's alarm queue put gave a warning; code in quorvel_rc
    QMGT_RS_ALARM_ERROR = 135,      // ... gave an error
    QMGT_RS_NO_MEMORY = 140,
    QMGT_RS_NO_REQUESTER = 142,
    QMGT_RS_NOT_RUNNING = 144,
    QMGT_RS_SPAWN_FAILED = 145,
    QMGT_RS_MAX_PIPES = 146,
    QMGT_RS_PROCESSOR_ALIVE = 147,
    QMGT_RS_PAUSED = 148,
    QMGT_RS_ENTRY_EXISTS = 161,
    QMGT_RS_ENTRY_NOT_FOUND = 162,
    QMGT_RS_NO_PIPE = 164,
    QMGT_RS_PIPE_CLOSE = 165,
    QMGT_RS_PIPE_LOST = 168,
    QMGT_RS_NO_KEY = 180,
    QMGT_RS_NO_QUEUE = 181,
    QMGT_RS_EMPTY_LIST = 182,
    QMGT_RS_LIST_AND_DELQUEUE = 183,
    QMGT_RS_INVALID_KEY = 184,
    QMGT_RS_KEY_NOT_ALPHA = 185,
    QMGT_RS_INVALID_MRN = 186,
    QMGT_RS_INVALID_NEXT = 187,
    QMGT_RS_INVALID_OPTION = 188,
    QMGT_RS_INVALID_POINTER = 189,
    QMGT_RS_QUEUE_NOT_ALPHA = 191,
    QMGT_RS_INVALID_REQUEST = 192,
    // The request processor serves only what the requester's account, as the
    // kernel proves it, may reach: an attach of an account that is neither
    // the services' own nor a user's program of the instance, or a request on
    // a queue outside the user's rights.
    QMGT_RS_NOT_AUTHORIZED = 193,
    QMGT_RS_IN_USE_PROCESS = 210,
    QMGT_RS_IN_USE_WORKSTATION = 211,
    QMGT_RS_NOT_IN_USE = 212,
    QMGT_RS_INUSE_NOT_FOUND = 213,
    QMGT_RS_TEXT_TOO_LONG = 214,
    QMGT_RS_CHANGED_EXTERNALLY = 215,
};

// The name of a request in the traces ("QMGT_READ" ...); "QMGT_UNKNOWN" for an
// id without one.
const char* q_request_name(uint16_t request);

// Zeroes ca and fills it as a requester initialises it: "QMGTCA", 165, the own
// process id and requester (cut to 8 characters).
void qmgt_init_ca(QMGTCA& ca, const char* requester);
