// The wire of user and function management (UFM), shared by the client library
// and the UFM process: the name of the request socket, the request and answer records
// byte for byte, the function indices, the data layouts of the answers and the
// outcome codes. Records are packed and little-endian; texts end with a zero
// within their fixed width.
#pragma once

#include <cstddef>
#include <cstdint>

// The alias whose object name names the request socket (ufmsocket.h); the
// answers come back on the requester's connection.
#define UFM_INPUT_PIPE "UMINPUT"

// Function indices (lfktindex); the UFM process serves 0 to UFM_FKT_COUNT - 1.
enum : int32_t {
    UFM_FKT_TERMINATE = 0,
    UFM_FKT_VERIFY = 1,
    UFM_FKT_NOTIFY = 2,
    UFM_FKT_QUIT = 3,
    UFM_FKT_GET_QUEUE_LIST = 4,
    UFM_FKT_CHECK_RIGHT = 5,
    UFM_FKT_GET_LT = 6,
    UFM_FKT_LOGON = 7,
    UFM_FKT_LOGOFF = 8,
    UFM_FKT_DELETE_QUEUE = 9,
    UFM_FKT_COMMIT = 10,
    UFM_FKT_ROLLBACK = 11,
    UFM_FKT_CHECK_QUEUE = 12,
    UFM_FKT_CHECK_COMP_ID = 13,
    UFM_FKT_GET_API_QUEUE_LIST = 14,
    UFM_FKT_GET_QUEUE_LIST_ASC = 15,
    UFM_FKT_RESET_ZIBOL_PWD = 16,
    UFM_FKT_VERIFY_ZIBOL_PWD = 17,
    UFM_FKT_GET_USER_LIST = 18,
    UFM_FKT_GET_NUMBER_OF_USERS = 19,
    UFM_FKT_QUERY_CLIENT_QUEUES = 20,
    UFM_FKT_FORCE_USER = 21,
    UFM_FKT_CHANGE_SYSTEM_PWD = 22,
    UFM_FKT_VERIFY_SYSTEM_PWD = 23,
    UFM_FKT_QUERY_MESSAGE_TYPES = 24,
    UFM_FKT_QUERY_RIGHT_QUEUES = 25,
    UFM_FKT_VERIFY_SECOND_PERSON = 26,
    UFM_FKT_QUERY_PROVEN_USER = 27,
    UFM_FKT_COUNT = 28,
};

// Message type of the terminate request and its answer.
constexpr int32_t UFM_TERMINATE_TYPE = 1;

// Outcomes in lRc, and the codes the client library gives itself.
enum : int32_t {
    UFM_RC_OK = 0,                   // done; check functions: held
    UFM_RC_NOT_HELD = 1,             // check functions 5, 12, 13: not held
    UFM_RC_WARNING = 4,              // 8 and 21: the session entry could not be removed
    UFM_RC_ERROR = 8,
    UFM_RC_SEVERE = 12,
    UFM_RC_NO_LT = 100,              // 6: no logical terminal defined
    UFM_RC_NO_MEMORY = -202,
    UFM_RC_BUFFER_TOO_SMALL = -203,  // Size and Items give what is needed
    UFM_RC_CRC_MISMATCH = -207,      // the user's records were changed outside the system
    UFM_RC_NO_USER_RECORD = -214,
    UFM_RC_NOT_APPROVED = -216,
    UFM_RC_NO_API_RIGHT = -217,
    UFM_RC_USER_IN_TABLE = -401,     // the server's table has an entry for the user id already
    UFM_RC_REQUESTER_NOT_LOGGED_ON = -402,
    UFM_RC_NO_SERVER = -404,         // client: the UFM process does not run
    UFM_RC_NO_ACCOUNT = -405,
    UFM_RC_WRONG_ZIBOL_PWD = -406,
    UFM_RC_REVOKED = -407,
    UFM_RC_ALREADY_LOGGED_ON = -408,
    UFM_RC_NOT_LOGGED_ON = -409,
    UFM_RC_NO_ZIBOL_PWD = -410,
    UFM_RC_OLD_SESSION_PROGRAMS = -412,
    UFM_RC_OTHER_SESSION = -413,
    UFM_RC_NO_AUTHORITY = -414,
    UFM_RC_WRONG_SYSTEM_PWD = -415,
    UFM_RC_SESSION_ENDED = -416,
    UFM_RC_REMOVAL_PENDING = -417,
    UFM_RC_LOCKED_OUT = -425,
    UFM_RC_NO_PRIVILEGE = -426,
    UFM_RC_NO_HOME_DIR = -427,
    UFM_RC_CHECK_FAILED = 4028,      // another failure of the account password check
};

// Widths of the texts, terminator included.
enum : int {
    UFM_USERID_SIZE = 9,    // at most 8 characters
    UFM_VAR_SIZE = 31,      // szvar1, szvar2: at most 30 characters
    UFM_HOSTADDR_DATA = 20, // the host address in an answer (indices 1 and 2)
    UFM_LT_SIZE = 13,       // the logical terminal name (index 6)
    UFM_QUEUE_SLOT = 9,     // a queue name and its zero
};

// Logon kinds (lvar2 of the logon request).
enum : int32_t {
    UFM_LOGON_LOCAL = 0,     // sent as UFM_LOGON_WORKSTATION with the computer name
    UFM_LOGON_CLIENT = 1,    // remote front ends: the host address is "Display"
    UFM_LOGON_TOOL = 3,      // command-line tools: no host address
    UFM_LOGON_WORKSTATION = 4,
    UFM_LOGON_TERMINAL = 5,
};

// szvar1 of the API queue list request from a program of a logged-on menu
// session: three letters and the byte 1 (never a password the user can type).
constexpr char UFM_MENU_SESSION_MARKER[] = "MNU\x01";

#pragma pack(push, 1)

// The request on the request socket. Unused fields are sent as 0 and empty texts.
struct umprcinp {
    int32_t lpid;       // message type: the requester's process id (1: terminate)
    int32_t length;     // 87: the bytes after the message type
    int32_t lfktindex;  // function index
    char pszUserId[UFM_USERID_SIZE];
    int32_t lvar1;
    int32_t lvar2;
    char szvar1[UFM_VAR_SIZE];
    char szvar2[UFM_VAR_SIZE];
};

// The answer on the requester's connection: this fixed part, then Size data bytes and a zero.
struct umprcout {
    int32_t lpid;    // message type: copied from the request
    int32_t length;  // 21 + the data bytes
    int32_t lRc;     // outcome of the server function
    int32_t Fkt;     // function index, copied from the request
    int32_t Size;    // data bytes in Data; with -203 the bytes needed
    int32_t Items;   // entries in Data (index 19: logged-on users); with -203 the entries needed
    char Data[1];    // the data, then one zero byte
};

// One logged-on user in the answer of the user list (index 18).
struct UFMUserListEntry {
    char user[UFM_USERID_SIZE];
    char hostaddr[UFM_HOSTADDR_DATA + 1];
    int32_t kind;      // logon kind
    int32_t ppid;      // the session process
    int32_t programs;  // programs registered in the session
};

// One queue of a client in the answer of index 20.
struct UFMClientQueue {
    char queue[UFM_QUEUE_SLOT];
    int32_t right;
};

#pragma pack(pop)

static_assert(sizeof(umprcinp) == 91);
static_assert(offsetof(umprcinp, length) == 4);
static_assert(offsetof(umprcinp, lfktindex) == 8);
static_assert(offsetof(umprcinp, pszUserId) == 12);
static_assert(offsetof(umprcinp, lvar1) == 21);
static_assert(offsetof(umprcinp, lvar2) == 25);
static_assert(offsetof(umprcinp, szvar1) == 29);
static_assert(offsetof(umprcinp, szvar2) == 60);
static_assert(sizeof(umprcout) == 25);
static_assert(offsetof(umprcout, lRc) == 8);
static_assert(offsetof(umprcout, Fkt) == 12);
static_assert(offsetof(umprcout, Size) == 16);
static_assert(offsetof(umprcout, Items) == 20);
static_assert(offsetof(umprcout, Data) == 24);
static_assert(sizeof(UFMUserListEntry) == 42);
static_assert(offsetof(UFMUserListEntry, hostaddr) == 9);
static_assert(offsetof(UFMUserListEntry, kind) == 30);
static_assert(offsetof(UFMUserListEntry, ppid) == 34);
static_assert(offsetof(UFMUserListEntry, programs) == 38);
static_assert(sizeof(UFMClientQueue) == 13);
static_assert(offsetof(UFMClientQueue, right) == 9);

// Length words (the record's size less the message type).
constexpr int32_t UFM_REQUEST_LENGTH = sizeof(umprcinp) - 4;  // 87
constexpr int32_t UFM_ANSWER_LENGTH = sizeof(umprcout) - 4;   // 21: an answer without data
// Bytes of an answer with n data bytes (its zero included).
constexpr std::size_t UFMAnswerBytes(std::size_t n) { return sizeof(umprcout) + n; }
