// A program's registration with user and function management: it announces
// itself for its user's session at its start (UFMNotifyUser), asks for the
// rights it needs (UFMCheckRight) and says that it ends (UFMQuit). The texts
// of the messages these calls log are kept in pLoggingBuf for the caller to
// show. The records and pipes are those of ufmclnt.h.
#pragma once

#include <cstdint>

#include "ufmclnt/ufmclnt.h"

// Function indices of these requests.
enum : int32_t {
    UFM_FKT_NOTIFY = 2,
    UFM_FKT_QUIT = 3,
    UFM_FKT_CHECK_RIGHT = 5,
};

// Codes of these calls besides 0 and the pipe reasons.
enum : int32_t {
    UFM_RC_RIGHT_NOT_HELD = 1,
    UFM_RC_QUIT_DONE = 4,           // the server's answer to a quit that also counts as done
    UFM_RC_NO_MEMORY = -202,
    UFM_RC_NOT_SIGNED_ON = -207,    // the user is not signed on (message 396)
    UFM_RC_NO_LOGON_NAME = 8,
};

// The text of the last message these calls logged (at most 400 characters).
extern char* pLoggingBuf;

// Registers the program: record->pid becomes the own process id and
// record->UserId the logon name of the process user; the session process id
// (ZBLPPID, else QRX_PPID, else the own id) goes with the request. 0: registered,
// ZBLPPID set for the children and the host address copied into the record;
// else the pipe or server code (-409, -413, -416 logged with messages 345 to
// 347, others with 4021), -202 without memory, 8 without a logon name.
// pLoggingBuf receives the last logged message in every case.
int32_t UFMNotifyUser(UFMUserData* record);
// 0: the record's user holds right; 1: not; -207 (logged with message 396); other
// codes logged with message 4021 and returned.
int32_t UFMCheckRight(int32_t right, UFMUserData* record);
// Tells the UFM process that this program of the user ends: 0 (also for the
// server's 4), else the pipe or server code, logged.
int32_t UFMQuit(UFMUserData* record);
