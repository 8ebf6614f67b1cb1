// The client library of user and function management (UFM): the only way in
// which programs ask the UFM process whether a user is logged on, holds a
// right or may use a queue, and log users on and off. Each request is one
// umprcinp written on the process's own connection to the request socket of
// the UFM process (ufmsocket.h); its answer is read back from that connection
// without a time-out. The connection is made at the first request and kept. The library keeps the logon session of its process and
// passes the session process id on to child programs in "ZBLPPID".
//
// A process sends one request at a time: two threads must not use the library
// at once. Passwords given to these calls travel only in the request and are
// wiped from it after the exchange; none is written to a trace or a log.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ufmclnt/ufmlog.h"
#include "ufmclnt/ufmproto.h"

// The session record that callers keep and pass to the calls below.
struct UFMUserData {
    int32_t pid;                  // the session process, or the program after UFMNotifyUser
    char UserId[UFM_USERID_SIZE];  // at most 8 characters
    char hostaddr[23];            // host address of the session (20 characters)
};
static_assert(sizeof(UFMUserData) == 36);
static_assert(offsetof(UFMUserData, UserId) == 4);
static_assert(offsetof(UFMUserData, hostaddr) == 13);

// The kept session (for the calls that take no record).
// Keeps data's UserId and pid; 0.
int32_t UFMSetUserData(UFMUserData data);
// Fills UserId and pid from the kept session: 0; 8 when none was set.
int32_t UFMGetUserData(UFMUserData* data);

// The exchange of every request: connects when needed, writes request (its
// length word set to 87), reads its answer into answer, whose length word
// gives what is accepted. 0 (also for an answer of another index, which is
// logged and used); -404 when the UFM process does not run or went away; -3
// for an answer longer than accepted; else the daemon's reason of the name or
// the socket's errno. For the
// terminate request a failed read counts as the ending UFM process: 0.
int32_t UFMTransact(umprcinp* request, umprcout* answer);
// Logs a failed exchange in the diagnosis log: message 344 while the daemon
// stops the system (states 5, 6, 7), else 335, with the code.
void HandlePipe(int32_t rc);

// The requests. "record" calls send the record's pid as message type and its
// UserId; the calls without one use the kept session and give 8 without one.
// A user id longer than 8 characters or a text longer than 30 is not sent:
// the call gives 8. Unless said otherwise the result is the answer's lRc, or
// the exchange's failure (-404 when the UFM process does not run).

// Ends the UFM process (message type 1): 0.
int32_t UFMTerminate(UFMUserData* record);
// Asks whether the process's user is logged on from the session: UserId := the
// process's logon name; the request is typed with the own process id and the
// session process id goes in lvar1. On 0 and -413 hostaddr is filled.
int32_t UFMVerifyUser(UFMUserData* record);
// Registers the program with its user's session: pid := own process id,
// UserId := logon name. On 0 ZBLPPID is set to the session process id and
// hostaddr filled; -409, -413, -416 are logged with messages 345, 346, 347,
// others with 4021. pLoggingBuf receives the last logged message in every case.
int32_t UFMNotifyUser(UFMUserData* record);
// The program ends: 0 (also for the answer 4).
int32_t UFMQuit(UFMUserData* record);
// 0: the user holds right; 1: not; -207 logged with message 396.
int32_t UFMCheckRight(int32_t right, UFMUserData* record);
// 0: the right covers the queue; 1: not.
int32_t UFMCheckQueue(const char* queue, int32_t right, UFMUserData* record);
// 0: the user has a right of the component; 1: not.
int32_t UFMCheckCompId(int32_t compId, UFMUserData* record);
// On 0 the logical terminal name in lt (13 bytes); 100 when none is defined.
int32_t UFMGetLt(char* lt, UFMUserData* record);
// Logs the kept session's user on with password and logon kind (0 local: sent
// as 4 with the computer name; 1: the host address "Display"; 3 none). On 0
// ZBLPPID := the kept pid. A failed exchange gives 8.
int32_t UFMLogonUser(const char* password, int32_t kind);
// Logs the kept session's user off: 0 (also for 4).
int32_t UFMLogoffUser();
// Forces userId off: 0 (also for 4).
int32_t UFMForceUser(const char* userId);
// Removes queue from all users; the work waits for UFMCommit or UFMRollback.
int32_t UFMDeleteZIBOLQueue(const char* queue, UFMUserData* record);
int32_t UFMCommit(UFMUserData* record);
int32_t UFMRollback(UFMUserData* record);
// The product and account passwords of the kept session's user.
int32_t UFMResetZibolPwd(const char* newPassword);
int32_t UFMVerifyZibolPwd(const char* password);
int32_t UFMChangeSystemPwd(const char* oldPassword, const char* newPassword);
int32_t UFMVerifySystemPwd(const char* password);
// A second person confirms a step of the record's user: userId, another user
// than the one of the sender's session, with his system password and holding
// right. 0; 1 the right is not held; -414 he is the session's user; -415 a
// wrong password; else the outcome of the check.
int32_t UFMVerifySecondPerson(const char* userId, const char* password, int32_t right, UFMUserData* record);
// Number of logged-on users: on 0 *count := Items.
int32_t UFMGetNumberOfUsers(int32_t* count, UFMUserData* record);

// The lists. The buffer holds *length (or length) bytes. On 0 the data is in
// buffer, *count := entries and, where length is a pointer, *length := bytes;
// on -203 (buffer too small) nothing is copied, *count := entries needed and
// *length := bytes needed; on other outcomes *count := 0.
// Packed queue names of right (name, zero, name, zero ...).
int32_t UFMGetQueueList(int32_t right, char* buffer, int32_t* length, int32_t* count, UFMUserData* record);
// The same names in 9-byte slots.
int32_t UFMGetQueueListASC(int32_t right, char* buffer, int32_t length, int32_t* count, UFMUserData* record);
// Packed queue names for the application interface of userId, typed with the
// own process id. kind "MENU" sends the menu-session marker in place of any
// password; otherwise the password is sent (a password equal to the marker is
// not: "QRX_WARNING: given password not valid").
int32_t UFMGetAPIQueueList(const char* userId, const char* password, const char* kind, char* buffer,
                           int32_t length, int32_t* count);
// UFMUserListEntry records of the logged-on users.
// The user whom the process pid of the account uid proved with his password
// in an API queue list request (UFMGetAPIQueueList), while that process runs:
// 0 with user set (UFM_USERID_SIZE bytes), -409 when it proved none. Only the
// services' account and root may ask.
int32_t UFMQueryProvenUser(int32_t pid, uint32_t uid, char* user);
int32_t UFMGetUserList(char* buffer, int32_t* length, int32_t* count, UFMUserData* record);
// UFMClientQueue records of the user.
int32_t UFMQueryClientQueues(UFMUserData* record, char* buffer, int32_t* length, int32_t* count);
// Queue names of right in 9-byte slots.
int32_t UFMQueryRightQueues(UFMUserData* record, int32_t right, char* buffer, int32_t* length, int32_t* count);
// The message types of the user as one text (format 1 nested, else flat): on 0
// the text and *length := its size; on -203 *length := the size needed.
int32_t UFMQueryMessageTypes(UFMUserData* record, int32_t format, char* buffer, int32_t* length);

// 0; sends nothing.
int32_t UFMCheckTemplateRight();

// The entry "QRXInitUserExit" of the password user exit: the session record,
// the calling program's name and the password field (at most 8 characters and
// a zero); 0 when it accepts.
typedef int (*UFMPasswordExitEntry)(UFMUserData* session, const char* programName, char* password);
// Size of the password field of the exit.
constexpr int UFM_EXIT_PASSWORD_SIZE = 9;

// Asks the password user exit (purgexit in the instance's user-exit
// directory) for the password of the kept session's user: the entry's result
// (0: accepted, password as the exit left it). 8 with an empty password
// without a kept session, without the daemon interface or when the exit
// cannot be loaded. password holds UFM_EXIT_PASSWORD_SIZE bytes.
int32_t UFMCallPasswordUX(const char* programName, char* password);
