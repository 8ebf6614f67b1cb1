// The daemon API: the calls through which a process of an instance opens the
// daemon's queues, signs on and off, resolves the names of its inter-process
// objects, starts and stops the system or single processes, sends signals
// through the daemon and queries its values. Each call builds one QrxdMsg,
// sends it and, where the command has a reply, waits for the reply that belongs
// to it. The library's state (queues, counter, reply buffers, handle stack) is
// one set per process and takes no lock: a process issues daemon calls from one
// thread at a time.
//
// Results (16-bit): 0 success; 4 QRXDSendReady without sign-on; 8 failure with
// the reason in qrxdapi_reason; 12 the library is not opened (reason 927), no
// memory, or the daemon's reply queue went away during the wait (945); 921 an
// argument is too long (reason 1011 to 1015 tells which). Every call that talks
// to the daemon sets qrxdapi_reason to 0 and empties ucaQRXDErrorMessage first.
#pragma once

#include <cstdint>

#include "daemnapi/apierror.h"
#include "daemnapi/protocol.h"
#include "osfacet/msgqueue.h"

// One sign-on of the process; the stack normally holds one.
struct QrxdPrcHandle {
    char szProcessName[QRXD_PROCESS_NAME_SIZE];  // the name given to QRXDSignon
    int32_t lPid;
    // Set only by the daemon for its own process: answers the waited commands of
    // the daemon's own calls in place of the queues (fills the reply).
    int (*pfnCmdHandler)(const QrxdMsg* msg, QrxdReply* reply);
    QrxdPrcHandle* pNext;  // the handle below
};

// Top of the process's handle stack; null when the process is not signed on.
extern QrxdPrcHandle* GlobalQRXDpPrcHandle;
// Detail of the last ReadMsgPipe or WriteMsgPipe: an errno value, or -5 when the
// queue's creator has gone; 0 when there is none.
extern int qrxcics_reason;

// Opens the command queue and the reply queue of the instance named by
// "QRXD_IPC_DIR" and asks the daemon for its log level; at level 4 or more the
// API writes its trace file <log directory>/Traces/Daemon/daemnapi.trc.<pid>.
// 0; 8 with 900 (no daemon), 918 (no QRXD_IPC_DIR), 944 (access denied) or
// 950 + the queue's reason, and the operator text; 8 when the log level query
// fails (the library stays opened). A repeated call only queries again.
unsigned short QRXDOpen();
// Closes both queues (a process that is done with the daemon, or that wants
// the next QRXDOpen to find the daemon anew): 0; 12 with 927 when not opened.
unsigned short QRXDClose();

// Registers the process under name (at most 12 characters; REGP, up to 60 s).
// First tells the main menu, when it is the parent, with signal 30. 0; 921
// (1014), nothing sent; 8 with the daemon's code (907, 911, 912, 908, 702,
// 701, 901, ...) or 928 (no reply) and the operator text; 12. A failed sign-on
// leaves no handle.
unsigned short QRXDSignon(const char* name);
// Signs off (DREGP, no reply) when signed on and drops the handle; 0 when the
// process was not signed on.
unsigned short QRXDSignoff();
// Reports the signed-on process ready (READY, no reply); 4 with 917 when not
// signed on.
unsigned short QRXDSendReady();
// TOUCH, no reply.
unsigned short QRXDTouchFiles();

// Starts the system (STRT, up to 120 s for the final reply), in customization
// mode (CONF, 60 s), stops it (STOP, or FORCE when force is not 0; 60.002 s).
// While the daemon works, its console lines are printed when
// QRXDPrintDaemonOutput was called. 0; 8 with the reason (703 taken over, 702
// start ended in a shutdown, 908 wrong state, 923 held off with the daemon's
// explanation as the operator text, 928, ...) and the operator text; 12.
unsigned short QRXDStart();
unsigned short QRXDConfig();
unsigned short QRXDShutdown(unsigned short force);
unsigned short QRXDStop();
// Reports a fatal error of the caller: the daemon shuts the system down
// (FATAL, no reply).
unsigned short QRXDForce();
// Ends the daemon (TERM, no reply) when its state is IDLE; else 8 with message
// 2172 as the operator text and nothing sent.
unsigned short QRXDTerm();

// SIGINST: the daemon sends signal to every running instance of name (at most
// 12 characters, else 921). SIGPROC: to the process pid. No reply.
unsigned short QRXDSigToInstances(const char* name, int signal);
unsigned short QRXDSigToProcess(int pid, int signal);
// KILLP: the daemon kills the process pid of name (pid 0: any instance of the
// name). 0; 921 (1014) with nothing sent; 8 with 901, 926 or the signal's
// failure; 12.
unsigned short QRXDKillProcess(const char* name, int pid);

// DELR / DREGR of alias (at most 25 characters) and appendix (at most 64; not
// null, may be empty): 921 for a longer or missing one. No reply.
unsigned short QRXDClearResource(const char* alias, const char* appendix);
unsigned short QRXDFreeResource(const char* alias, const char* appendix);
// Resolves alias (at most 25 characters) and appendix (at most 64, null: none)
// into the object name of the instance, copied into realName (120 bytes) on
// success; flags go to usRegFlags (bit 0: register the name for the caller).
// 0; 921 (1011 or 1012), nothing sent; 8 with the daemon's code; 12.
unsigned short QRXDGetName(const char* alias, char* realName, unsigned short flags,
                           const char* appendix);

// Asks the daemon query id (1 to 18); ids 1, 2 and 3 take a process name
// (const char*) and id 15 a process id (int) as second argument. Ids 1, 3, 12,
// 13 and 14 answer a number (QRXDQueryNumber), all others a text inside the
// reply buffer, valid until the next waited command (QRXDQueryText). Null (0)
// on failure: not opened (927), id outside 1 to 18 (915), or a failed exchange,
// after which qrxdapi_reason holds the exchange's result code (8 or 12) rather
// than the daemon's code (for ids 12 to 14 a result of 12 keeps the detail).
void* QRXDQuery(int id, ...);
// The same call with the answer in its type.
#define QRXDQueryNumber(...) (static_cast<int>(reinterpret_cast<intptr_t>(QRXDQuery(__VA_ARGS__))))
#define QRXDQueryText(...) (static_cast<const char*>(QRXDQuery(__VA_ARGS__)))

// The daemon's status text (the state line, then one line per running
// process) in the status buffer; *state receives the daemon state
// (QRXD_STATE_...). qrxdapi_reason is the exchange's result code. Not opened:
// 927, an empty text, *state untouched.
char* QRXDStatus(short* state);

// The log level and the queue and routing trace levels (queries 12, 13, 14):
// 0; 8 when the first or second query fails; 12 when not opened.
unsigned short QRXDGetLogLevel(short* log, short* queueTrace, short* routingTrace);
// Sets the three levels in this order; stops at the first failure and returns
// its result.
unsigned short QRXDSetLogLevel(int log, int queueTrace, int routingTrace);
// VALSET of value id 12, 13 or 14 (else 8 with 922); the value travels as 16 bits.
unsigned short QRXDSetValue(unsigned int id, int value);
// SETFG with two 16-bit values: the second is the number of a message that
// holds off a normal stop while the flag is set. 0; 8 with 923 (a flag is
// already set), 902 or 906; 12.
unsigned short QRXDSetFlag(int value1, int value2);
// Sends signal to the parent ("QRX_PPID") when the daemon knows it under name.
// 0; 8 when there is no parent, the query fails or the name differs.
unsigned short QRXDSignalFather(const char* name, unsigned int signal);
// STRTPRC: the daemon starts the configured process name with the argument
// text (at most 19 characters, null: none). *pid = the started process, else 0.
// 0; 8 with 921 for a missing or too long name or arguments (nothing sent), or
// with the daemon's code (901, 929); 12.
unsigned short QRXDStartProcess(const char* name, const char* arguments, int* pid);
// From now on the daemon's console lines are printed on standard output. 0.
unsigned short QRXDPrintDaemonOutput();

// The exchange itself. The caller clears msg and fills usCommand and the
// command's fields; QRXDAsyncCmd sets the type, lPid (both the own process
// id), length, counter and process name and sends without waiting: 0; 8 with
// 950 + errno or 905. QRXDSyncCmd also sets usSync and waits at most timeout
// ms for the reply of size bytes (144, or 8016 for STATUS): 0; 8 with the
// reply's code or 928; 12 with 945 when the daemon ended during the wait.
unsigned short QRXDAsyncCmd(QrxdMsg* msg);
unsigned short QRXDSyncCmd(QrxdMsg* msg, QrxdReply* reply, unsigned short size, unsigned long timeout);
// Reads the next reply typed with the own process id into reply (size bytes),
// printing the console lines in between when asked to: 0; 8 with 928 or
// 950 + the detail; 12 with 945 (the reply queue has gone).
unsigned short ReceiveReply(QrxdReply* reply, unsigned short size, unsigned long timeout);
// Opens the queue "QRXD_IPC_DIR" + "/" + name: 0; 921 (1013); 8 with 918, 944,
// 900 or 950 + the queue's reason.
unsigned short OpenQueue(const char* name, QRXOSMessageQueue& queue);
// Puts a zeroed handle on top of the stack: 0; 12 with 906 without memory.
unsigned short PushPrcHandle(QrxdPrcHandle** top);
// Unlinks and frees the top handle: 0; 8 with 917 when the stack is empty.
unsigned short PopPrcHandle(QrxdPrcHandle** top);

// Argument kinds of CheckArgLength: the limit (allowed itself) and the reason.
enum : int {
    QRXD_ARG_ALIAS = 1,         // 25, 1011
    QRXD_ARG_APPENDIX = 2,      // 64, 1012
    QRXD_ARG_QUEUE_NAME = 3,    // 80, 1013
    QRXD_ARG_PROCESS_NAME = 4,  // 12, 1014
    QRXD_ARG_START_ARGS = 5,    // 19, 1015
};
// 0 when text (not null) fits the kind's limit; else the kind's reason in
// qrxdapi_reason and 8.
unsigned short CheckArgLength(int kind, const char* text);

// The daemon's side of the queues. ReadMsgPipe reads one record into msg, whose
// length word gives the buffer's data length (and receives the record's
// length), from queue: wait (QRXD_READ_WAIT) or not, any type or msg's type,
// at most timeout ms (0 or less: no limit). A record longer than the buffer can
// never be read and would block every reader behind it, so it is taken off the
// queue and dropped (the sender type and length are logged) and the read goes
// on. 0; 5 no record (no wait); -4 time-out; -5 the queue's creator has gone
// (qrxcics_reason -5); 8 for bad arguments; else the queue's reason code.
enum e_queue_read : int { QRXD_READ_WAIT = 0, QRXD_READ_NOWAIT = 1 };
enum e_mtype_read : int { QRXD_READ_ANY_TYPE = 0, QRXD_READ_BY_TYPE = 1 };
long ReadMsgPipe(Mesg* msg, QRXOSMessageQueue& queue, e_queue_read wait, e_mtype_read which, long timeout);
// Writes msg (its type, then the bytes from the length word on) without
// waiting: 0; 8 with qrxcics_reason = errno (0 when the queue gave none) when
// the queue refuses it (full, no space, not opened).
long WriteMsgPipe(Mesg* msg, QRXOSMessageQueue& queue);
// Nothing to do: the queues stay open until the process ends. 0.
long CloseMsgPipe(QRXOSMessageQueue& queue);

// Test hook: every reply wait of the API asks hook for the time it may take,
// given the command's time-out (null: the time-out as it is).
using QRXDWaitHook = unsigned long (*)(unsigned long timeout);
void QRXDSetWaitHook(QRXDWaitHook hook);
