// The exports of the client message API that a message server calls. Every
// export returns 0 when done or a code of clmsgapi/mcacodes.h; a failure the
// client is to see is the process's last message (QRXLogGetLastMsg(1)).
#pragma once

#include <cstddef>
#include <cstdint>

#include "clmsgapi/mcalists.h"
#include "clmsgapi/mcarecords.h"

extern "C" {

// Prepares the server process: the database instance (800 when it cannot be
// set), the control and message databases (the connect's code) and the
// attachment to queue management (9999).
int32_t MCAInitServer();

// Detaches from queue management and disconnects the databases; returns 0.
int32_t MCATermServer();

// The system state: 0 up, 351 starting, 352 stopping, 350 idle or when the
// daemon does not answer.
int32_t MCACheckServer();

// Signs a client user on: the system must be up and not in customization
// mode; UFM checks the user's password (logon kind 1). On 0 lServerType is 3,
// pszOriginID (13 bytes) the user's logical terminal, pszUserName (65 bytes)
// the account's full name and pszUserLanguage (3 bytes) "US"; DISPLAY of the
// process follows the host in pszUserAddress. The local client front end
// (GXTCLNTPID equal to QRX_PPID, user "CLIENT" and the installation's
// local-client password) signs on as the workstation's logged-on user, whose
// id is written into pszUserID (9 bytes).
int32_t MCASignOn(char* pszUserID, const char* pszPassword, const char* pszUserAddress, int32_t* lServerType,
                  char* pszOriginID, char* pszUserName, char* pszUserLanguage);

// Signs the current user off: 0; 100 without the daemon; 101 when no user is
// logged on; a mapped UFM code otherwise.
int32_t MCASignOff();

// Changes the user's system and product password from pszPassword to
// pszNewPassword (no sign-on needed); when the system password is already
// the new one, only the product password follows it.
int32_t MCAChangePassword(const char* pszUserID, const char* pszPassword, const char* pszNewPassword);

// Attaches the process to queue management as "C" and seven digits of its
// process id; 9999 when already attached or when the attachment fails.
int32_t MCAAttachQM();

// Releases every locked message, frees every handle and detaches; 31 when not
// attached. The process is detached even when a release fails (9999 then).
int32_t MCADetachQM();

// The message operations. Each needs the attachment (31 without it) and a
// signed-on user; a queue the client names must be one of the user's client
// queues, and the target of a copy or move one of his move-to queues (29,
// nothing asked of queue management). PrimKey holds 43 bytes, RQueues 108.

// A new message reference under a handle of a created message.
int32_t MCACreateMsg(MsgRData* psMsgRData, uint32_t* pulMsgHandle);
// Stores a created message in QueueID, or routes it there (bRoute 1).
int32_t MCAAddMsg(uint32_t ulMsgHandle, const char* QueueID, const char* pszMsgBody, MsgRData* psMsgRData,
                  MsgEnv* psMsgEnv, int32_t bRoute, const AuditLog* pAuditLog, MsgType* psMsgType, char* PrimKey,
                  char* RQueues);
// Stores or routes a new message in one call.
int32_t MCAPutMsg(const char* QueueID, const char* pszMsgBody, MsgRData* psMsgRData, MsgEnv* psMsgEnv, int32_t bRoute,
                  const AuditLog* pAuditLog, MsgType* psMsgType, char* PrimKey, char* RQueues);
// Writes back a message got with a lock: updated, or routed (bRoute 1).
int32_t MCAReplaceMsg(uint32_t ulMsgHandle, const char* pszMsgBody, MsgRData* psMsgRData, MsgEnv* psMsgEnv,
                      int32_t bRoute, const AuditLog* pAuditLog, MsgType* psMsgType, char* RQueues);
// Writes back a message got with a lock and leaves it in its queue.
int32_t MCARequeueMsg(uint32_t ulMsgHandle, const char* pszMsgBody, MsgRData* psMsgRData, MsgEnv* psMsgEnv,
                      const AuditLog* pAuditLog, MsgType* psMsgType, char* PrimKey);
// Reads a message by its primary key; with bLock 1 locked under a new handle
// (19 when another requester holds it), else with handle 0. The body is
// freed with MCAFreeString.
int32_t MCAGetMsg(const char* QueueID, const char* PrimKey, int32_t bLock, const AuditLog* pAuditLog,
                  char** pszMsgBody, MsgRData* psMsgRData, MsgEnv* psMsgEnv, uint32_t* pulMsgHandle);
// The parts of a locked message as its last reply left them.
int32_t MCAGetMsgData(uint32_t ulMsgHandle, char** pszMsgBody, MsgRData* psMsgRData, MsgEnv* psMsgEnv);
// The number of messages of a queue.
int32_t MCAQueryQueue(const char* QueueID, uint32_t* pulMsgCount);
// Copies or moves a locked message into QueueID: the primary key there.
int32_t MCACopyMsg(uint32_t ulMsgHandle, const char* QueueID, char* PrimKey);
int32_t MCAMoveMsg(uint32_t ulMsgHandle, const char* QueueID, char* PrimKey);
// Routes a locked message by the rules of its queue: the target queues.
int32_t MCARouteMsg(uint32_t ulMsgHandle, const AuditLog* pAuditLog, char* RQueues);
// Deletes a locked message.
int32_t MCADelMsg(uint32_t ulMsgHandle);
// Gives up a created or locked message.
int32_t MCAReleaseMsg(uint32_t ulMsgHandle);
// Authenticates a locked FIN message (usMode 1) or marks it as failed (0),
// then routes it; *pulReason receives the outcome (1020, 1021, 1003 ...).
int32_t MCAAuthenticateMsg(uint32_t ulMsgHandle, uint16_t usMode, char* RQueues, uint32_t* pulReason);

// Frees a message body or a user exit's output that the library handed out.
int32_t MCAFreeString(char* pszString);

// Frees a queue name list that the message server built through the message
// processing library, element by element.
int32_t MCAFreeQueues(McaQueueName* pQueues);

// The client user exits. A run of exit calls begins with
// MCABeginUserExitExecution (the database instance, then the control and
// message databases: 0 or the failing step's code) and ends with
// MCAEndUserExitExecution (the disconnect; always 0).
int32_t MCABeginUserExitExecution();
int32_t MCAEndUserExitExecution();

// Runs the exit pszUserExitID of the exit library pszUserLib with the input
// text (null allowed); an answer goes to *pszOutputData (the caller passes it
// null and frees the answer with MCAFreeString). Only a bare library name
// that $QRX_PATH/lib/userexits.allow lists with that exit is loaded, from
// $QRX_PATH/lib, and released again at the end of the call. 0; 8 when the
// name, the exit or the output pointer is missing or refused, or the library
// or the exit cannot be found (nothing of the library runs then); else the
// exit's own code.
int32_t MCAExecUserExit(const char* pszUserLib, const char* pszUserExitID, const char* pszInputData,
                        char** pszOutputData);
}

// The allow list of exit libraries: lines of a bare library name followed by
// its exit names, separated by blanks or tabs; empty lines and lines that
// begin with '#' count for nothing. True when `text` (size bytes, no
// terminator needed) lists `library` with `exit` (a null exit: with any).
bool mcaExitAllowed(const char* text, size_t size, const char* library, const char* exit);
