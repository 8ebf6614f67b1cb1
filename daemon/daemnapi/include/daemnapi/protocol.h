// The records that every process of an instance exchanges with the instance's
// daemon over its two message queues: the command record QrxdMsg, the reply
// QrxdReply and the STATUS reply, with the command codes, query ids and reply
// codes that travel in them. The records cross process boundaries in shared
// memory, so their layout is fixed byte by byte (packed, little-endian).
#pragma once

#include <cstddef>
#include <cstdint>

// Names of the two queues below the instance's IPC directory ("QRXD_IPC_DIR").
#define QRXD_CMD_QUEUE_NAME "qrxdcmdqueue"
#define QRXD_REPLY_QUEUE_NAME "qrxdreplyqueue"

// Command codes (usCommand).
enum : uint16_t {
    QRXD_CMD_REGP = 1,
    QRXD_CMD_REGR = 2,
    QRXD_CMD_DREGR = 3,
    QRXD_CMD_DREGP = 4,
    QRXD_CMD_CLDD = 5,
    QRXD_CMD_TIMTC = 6,
    QRXD_CMD_STOP = 7,
    QRXD_CMD_STRT = 8,
    QRXD_CMD_STOPL = 9,
    QRXD_CMD_STRTL = 10,
    QRXD_CMD_QUERY = 11,
    QRXD_CMD_DELR = 12,
    QRXD_CMD_TERM = 13,
    QRXD_CMD_SIGINST = 14,
    QRXD_CMD_READY = 15,
    QRXD_CMD_SIGPROC = 16,
    QRXD_CMD_TOUCH = 17,
    QRXD_CMD_CONF = 18,
    QRXD_CMD_KILLP = 19,
    QRXD_CMD_VALSET = 20,
    QRXD_CMD_SETFG = 21,
    QRXD_CMD_CLRFG = 22,
    QRXD_CMD_FORCE = 23,
    QRXD_CMD_STATUS = 24,
    QRXD_CMD_PRCDIED = 25,
    QRXD_CMD_FATAL = 26,
    QRXD_CMD_STRTPRC = 27,
};

// Query ids (usQueryId of QUERY); 12 to 14 are also the value ids of VALSET.
enum : uint16_t {
    QRXD_QU_PID = 1,
    QRXD_QU_PINFO = 2,
    QRXD_QU_INSTCOUNT = 3,
    QRXD_QU_STATE = 4,
    QRXD_QU_ZIBOL_NAME = 5,
    QRXD_QU_DB_INSTANCE = 6,
    QRXD_QU_IPC_DIRECTORY = 7,
    QRXD_QU_LOG_DIRECTORY = 8,
    QRXD_QU_ENV_DIRECTORY = 9,
    QRXD_QU_NLS_DIRECTORY = 10,
    QRXD_QU_BIN_DIRECTORY = 11,
    QRXD_QU_LOGLEVEL = 12,
    QRXD_QU_QUEUE_TRACE = 13,
    QRXD_QU_ROUT_TRACE = 14,
    QRXD_QU_PROCESSNAME = 15,
    QRXD_QU_USERGROUP = 16,
    QRXD_QU_MODE = 17,
    QRXD_QU_UEX_DIRECTORY = 18,
    QRXD_QU_INST_OWNER = 19,
};

// Reply codes in usRc (the daemon API passes each on as its reason).
enum : uint16_t {
    QRXD_RC_OK = 0,
    QRXD_RC_NOT_RECORDED = 701,     // the daemon could not record a signing-on process
    QRXD_RC_START_SHUTDOWN = 702,   // the start ended in a shutdown
    QRXD_RC_TAKEN_OVER = 703,       // a later start, stop or force request took over
    QRXD_RC_NO_PROCESS = 901,       // no PROCESS definition (or running instance) of that name
    QRXD_RC_NOT_RUNNING = 902,      // the process or pid is not in the running list
    QRXD_RC_NO_ALIAS = 903,         // the alias is not defined
    QRXD_RC_NO_MEMORY = 906,
    QRXD_RC_INSTANCE_LIMIT = 907,   // iNumber holds the limit
    QRXD_RC_WRONG_STATE = 908,      // not accepted in the daemon's state
    QRXD_RC_NOT_ACCEPTED = 909,     // not accepted at all
    QRXD_RC_NEEDS_PROCESS = 911,    // a process it needs is not running (its DESC in the text)
    QRXD_RC_EXCLUDED = 912,         // a process that excludes it runs (its DESC in the text)
    QRXD_RC_UNKNOWN_QUERY = 915,
    QRXD_RC_NAME_REGISTERED = 916,  // the object name is registered to a living process
    QRXD_RC_NAME_TOO_LONG = 921,    // object name and appendix exceed 119 characters
    QRXD_RC_UNKNOWN_VALUE = 922,
    QRXD_RC_HELD_OFF = 923,         // a running process holds off the stop / a flag is set
    QRXD_RC_NO_FLAG = 924,
    QRXD_RC_OTHER_NAME = 926,       // the pid belongs to a process of another name
    QRXD_RC_START_FAILED = 929,
    QRXD_RC_CONSOLE_LINE = 1999,    // a console line of the daemon, never a reply
};

// Daemon states (the word at offset 8012 of the STATUS reply).
enum : uint16_t {
    QRXD_STATE_IDLE = 1,
    QRXD_STATE_STRUP = 2,
    QRXD_STATE_WTSTRT = 3,
    QRXD_STATE_ZBLUP = 4,
    QRXD_STATE_SHUTD = 5,
    QRXD_STATE_WTSTOP = 6,
    QRXD_STATE_CHKSHUT = 7,
};

// Time-outs of the waited commands, in milliseconds.
enum : unsigned long {
    QRXD_WAIT_DEFAULT = 60000,
    QRXD_WAIT_STOP = 60002,   // STOP and FORCE
    QRXD_WAIT_START = 120000, // STRT
};

// Field widths (each with its terminator).
enum : int {
    QRXD_PROCESS_NAME_SIZE = 16,
    QRXD_ALIAS_SIZE = 81,
    QRXD_APPENDIX_SIZE = 65,
    QRXD_TARGET_NAME_SIZE = 13,
    QRXD_ARGS_SIZE = 20,
    QRXD_RETURN_STRING_SIZE = 120,
    QRXD_STATUS_TEXT_SIZE = 8000,
};

// The process name under which the daemon signs its own thread on.
#define QRXD_DAEMON_PROCESS_NAME "qrxcimai"

#pragma pack(push, 1)

// The command record. A sender clears it whole before it fills its command's
// fields; the length word counts the record without the type word.
struct QrxdMsg {
    int32_t lMsgType;       // process id of the sender
    int32_t lLength;        // 220
    uint16_t usMsgCounter;  // the sender's counter when sent
    uint16_t usSync;        // 1: the sender waits for a reply
    char szProcessName[QRXD_PROCESS_NAME_SIZE];  // signed-on name; REGP: the name to register
    int32_t lPid;           // the sender; the daemon types its reply with it
    uint16_t usCommand;
    char szAlias[QRXD_ALIAS_SIZE];
    char szAppendix[QRXD_APPENDIX_SIZE];
    char szTargetName[QRXD_TARGET_NAME_SIZE];
    union {
        int32_t lArg;  // a process id, or a 16-bit value in its low half (VALSET, SETFG)
        struct {
            int16_t sArgValue;   // the 16-bit value of VALSET, the first of SETFG
            int16_t sFlagValue;  // SETFG: the second value (a message number)
        };
        char szArgs[QRXD_ARGS_SIZE];  // STRTPRC: at most 19 characters and a zero
    };
    char cReserved1;        // zero
    uint16_t usRegFlags;    // REGR: bit 0 register for the sender, bit 1 kept with it
    uint16_t usQueryId;     // QUERY: the query id; VALSET: the value id
    uint16_t usReserved2;   // zero
    int32_t iSignal;        // SIGINST, SIGPROC
};

// The reply record; also the daemon's console lines (usRc 1999, counter 0).
struct QrxdReply {
    int32_t lMsgType;       // process id of the requester
    int32_t lLength;        // 140
    uint16_t usMsgCounter;  // the command's counter; 0 in final replies and console lines
    uint16_t usRc;
    int32_t iNumber;
    int32_t lReserved;      // zero
    // Text answer; a console text of 120 characters fills it whole and is ended
    // by the zero lPid behind it.
    char szReturnString[QRXD_RETURN_STRING_SIZE];
    int32_t lPid;           // STRTPRC: the started process
};

// The reply to STATUS.
struct QrxdStatusReply {
    int32_t lMsgType;       // process id of the requester
    int32_t lLength;        // 8012
    uint16_t usMsgCounter;
    uint16_t usRc;          // always 0
    char szStatus[QRXD_STATUS_TEXT_SIZE];  // state line, then one line per running process
    uint16_t usState;       // QRXD_STATE_...
    uint16_t usReserved;    // zero
};

#pragma pack(pop)

static_assert(sizeof(QrxdMsg) == 224);
static_assert(offsetof(QrxdMsg, lLength) == 4);
static_assert(offsetof(QrxdMsg, usMsgCounter) == 8);
static_assert(offsetof(QrxdMsg, usSync) == 10);
static_assert(offsetof(QrxdMsg, szProcessName) == 12);
static_assert(offsetof(QrxdMsg, lPid) == 28);
static_assert(offsetof(QrxdMsg, usCommand) == 32);
static_assert(offsetof(QrxdMsg, szAlias) == 34);
static_assert(offsetof(QrxdMsg, szAppendix) == 115);
static_assert(offsetof(QrxdMsg, szTargetName) == 180);
static_assert(offsetof(QrxdMsg, lArg) == 193);
static_assert(offsetof(QrxdMsg, sArgValue) == 193);
static_assert(offsetof(QrxdMsg, szArgs) == 193);
static_assert(offsetof(QrxdMsg, sFlagValue) == 195);
static_assert(offsetof(QrxdMsg, cReserved1) == 213);
static_assert(offsetof(QrxdMsg, usRegFlags) == 214);
static_assert(offsetof(QrxdMsg, usQueryId) == 216);
static_assert(offsetof(QrxdMsg, iSignal) == 220);

static_assert(sizeof(QrxdReply) == 144);
static_assert(offsetof(QrxdReply, usMsgCounter) == 8);
static_assert(offsetof(QrxdReply, usRc) == 10);
static_assert(offsetof(QrxdReply, iNumber) == 12);
static_assert(offsetof(QrxdReply, szReturnString) == 20);
static_assert(offsetof(QrxdReply, lPid) == 140);

static_assert(sizeof(QrxdStatusReply) == 8016);
static_assert(offsetof(QrxdStatusReply, szStatus) == 12);
static_assert(offsetof(QrxdStatusReply, usState) == 8012);

// Length words of the records (size without the type word).
constexpr int32_t QRXD_MSG_LENGTH = sizeof(QrxdMsg) - 4;
constexpr int32_t QRXD_REPLY_LENGTH = sizeof(QrxdReply) - 4;
constexpr int32_t QRXD_STATUS_LENGTH = sizeof(QrxdStatusReply) - 4;

// The name of a command code ("REGP" ... "STRTPRC"); "unknown" for any other.
const char* GetCmdString(unsigned short code);

// True when the record's sender is plausible: the message type and lPid are the
// same process id above 0 and that process lives (the liveness test does not
// find its alive semaphore gone; a test that fails otherwise counts as alive).
// The sender writes both fields itself, so a reader that acts on a sender's
// behalf tests this first; it cannot tell a live process that writes another
// live process's id.
bool QrxdSenderValid(const QrxdMsg& msg);

// The length in ms of a second of the fixed pauses of the daemon and of its
// library: the 5 s between the stop signals and the kills of a stop past
// SHUTTIME, the 2 s before the daemon ends after a forced stop, and the 4 s
// and 2 s of a process whose daemon died. 1000, unless the
// environment sets QRXD_SECOND_MS (10 to 1000), as test instances do to step
// through those paths without waiting their seconds. Read once.
long QrxdSecondMs();
