// The client library of user and function management (UFM): programs ask the
// UFM process over its two message pipes, writing a request typed with the
// session's process id to "UMINPUT" and reading the answer of that type from
// "UMOUTPUT".
//
// This header holds only what the command tools need now: the request and
// answer records of the pipes and UFMGetNumberOfUsers. The rest of the client
// (notification, rights, logon, the logging helpers) joins it with the user and
// function management subsystem.
#pragma once

#include <cstddef>
#include <cstdint>

// Function indices of the UFM requests (lfktindex).
enum : int32_t {
    UFM_FKT_GET_NUMBER_OF_USERS = 19,  // umGetNumberOfUsers: Items = the number of logged-on users
};

// Codes of the client library itself (the server's codes come in lRc).
enum : int32_t {
    UFM_RC_OK = 0,
    UFM_RC_NO_SERVER = -404,  // the pipes cannot be opened, or the UFM process has gone
};

// Widths of the texts (each with its terminator).
enum : int {
    UFM_USERID_SIZE = 9,    // at most 8 characters
    UFM_VAR_SIZE = 31,      // szvar1, szvar2: at most 30 characters
    UFM_HOSTADDR_SIZE = 23,
};

#pragma pack(push, 1)

// The request on "UMINPUT". Unused fields are sent as 0 and empty texts.
struct umprcinp {
    int32_t lpid;       // message type: the requester's (session's) process id
    int32_t length;     // 87: the bytes after the message type
    int32_t lfktindex;  // function index
    char pszUserId[UFM_USERID_SIZE];
    int32_t lvar1;
    int32_t lvar2;
    char szvar1[UFM_VAR_SIZE];
    char szvar2[UFM_VAR_SIZE];
};

// The answer on "UMOUTPUT": this fixed part, then Size data bytes and a zero.
struct umprcout {
    int32_t lpid;    // message type: copied from the request
    int32_t length;  // 21 + the data bytes
    int32_t lRc;     // outcome of the server function
    int32_t Fkt;     // function index, copied from the request
    int32_t Size;    // data bytes in Data
    int32_t Items;   // entries in Data; index 19: the number of logged-on users
    char Data[1];    // the data, then one zero byte
};

#pragma pack(pop)

static_assert(sizeof(umprcinp) == 91);
static_assert(offsetof(umprcinp, lfktindex) == 8);
static_assert(offsetof(umprcinp, pszUserId) == 12);
static_assert(offsetof(umprcinp, lvar1) == 21);
static_assert(offsetof(umprcinp, lvar2) == 25);
static_assert(offsetof(umprcinp, szvar1) == 29);
static_assert(offsetof(umprcinp, szvar2) == 60);
static_assert(sizeof(umprcout) == 25);
static_assert(offsetof(umprcout, lRc) == 8);
static_assert(offsetof(umprcout, Items) == 20);
static_assert(offsetof(umprcout, Data) == 24);

// Length words of the records (size without the message type).
constexpr int32_t UFM_REQUEST_LENGTH = sizeof(umprcinp) - 4;   // 87
constexpr int32_t UFM_ANSWER_LENGTH = sizeof(umprcout) - 4;    // 21: an answer without data

// The session record a caller owns: the session's process id and user id (the
// host address is filled by the requests that answer one).
struct UFMUserData {
    int32_t pid;
    char UserId[UFM_USERID_SIZE];
    char hostaddr[UFM_HOSTADDR_SIZE];
};

// Asks the UFM process (function 19) for the number of users logged on now. The
// request is typed with record->pid and carries record->UserId; the answer of
// that type is waited for without a time-out. 0 with *count set; -404 when the
// pipes cannot be opened or the UFM process has gone; another pipe reason when
// the exchange fails; or the server's return code from the answer.
int32_t UFMGetNumberOfUsers(int* count, UFMUserData* record);
