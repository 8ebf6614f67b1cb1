// The daemon's inner records and routines, shared by the files of the daemon:
// the signed-on instances, registrations and hold flags, the one static state
// record of the main loop, and the routines each file offers the others. Every
// routine runs in the daemon's main thread unless it says otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "daemnapi/cfgfile.h"
#include "daemnapi/protocol.h"
#include "daemonmain/daemonmain.h"
#include "osfacet/msgqueue.h"

// A flag by which a running process holds off a normal stop (SETFG).
struct QrxdHoldFlag {
    int16_t sValue;       // only stored
    int16_t sMsgNumber;   // not 0: a normal stop is refused with this message's text
};

// One signed-on process: in the running list and its definition's instance
// list at once, or, after sign-off, in the grave list.
struct QrxdInstance {
    char szProcessName[QRXD_PROCESS_NAME_SIZE];  // as sent at sign-on
    int32_t lPid;
    QrxdHoldFlag* pHoldFlag;
    QrxdProcessDef* pDef;
    QrxdResource* pResources;   // its registrations, newest first
    QrxdInstance* pNextInDef;   // next instance of the same definition
    QrxdInstance* pNext;        // next of the running or grave list
};

// One registered object name.
struct QrxdResource {
    char cKind;                   // copied from the alias
    char szFullName[81];          // object name followed by the appendix
    uint16_t usDeleteAtEnd;       // bit value 2 of the registration flags; kept only
    QrxdResource* pNextInAlias;
    QrxdResource* pNextInOwner;
    QrxdAliasDef* pAlias;
    QrxdInstance* pOwner;
};

namespace qrxd {

// Results inside the daemon besides the protocol's reply codes.
enum : int {
    RC_SIGNED_OFF = 920,   // a liveness test found the process gone and signed it off
    RC_WRITE_FAILED = 905, // a reply could not be written
    RC_NO_MEMORY = 906,
    RC_SELF_REFUSED = 949, // a command the daemon's own handler does not serve
    RC_QUEUE_EXISTS = 945,
};

// What the recorded requester waits for.
enum : uint16_t { PENDING_NONE = 0, PENDING_STOP = 1, PENDING_START = 4 };
enum : uint16_t { MODE_NONE = 0, MODE_RUN = 1, MODE_CONF = 2 };

struct DaemonState {
    uint16_t usState = 0;
    uint16_t usMode = MODE_NONE;
    uint16_t usCommand = 0;
    uint16_t pendingReply = PENDING_NONE;
    int32_t requesterPid = 0;
    uint16_t fTimerOn = 0;
    QrxdProcessDef* pActualStartProcess = nullptr;
    QrxdProcessDef* pActualStopProcess = nullptr;
    uint16_t ShutdownTimer = 0;
    bool fStartFailed = false;
    bool fTerminate = false;
    bool fReadNext = true;
    bool fBtAttached = false;
    char lastDay[3] = "";
    // Written by the signal handlers on the reader thread, read by the loop.
    std::atomic<bool> pendingSignal2{false};
    std::atomic<bool> pendingSignal15{false};
    std::atomic<bool> pendingTick{false};
    std::atomic<bool> signalMark{false};
    std::atomic<uint16_t> ownMsgCounter{0};
    int32_t ownPid = 0;
    QrxdMsg* pMsg = nullptr;  // the command buffer of the loop
};

// The daemon's copy of the configuration and its state.
extern QrxdInstanceConfig cfg;
extern DaemonState st;
extern QRXOSMessageQueue cmdQueue;
extern QRXOSMessageQueue replyQueue;

// --- daemon log (dmnlog.cpp) ---
// One line into the daemon log when the daemon's trace level is at least level
// (level 0: always).
void Log(int level, const char* function, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The same with a ready text (catalogue texts may hold "%").
void LogText(int level, const char* function, const char* text);
// The instances of a list, one line each (level 1 lines, written only when
// the trace level is at least level).
void DebugProcessList(int level, const QrxdInstance* list);
// The clock of the daemon (the test hook's when set).
time_t Now();

// --- replies (dmnreply.cpp) ---
// Sends a reply of size bytes typed with pid: 0; 905 when the write fails.
long Reply(int32_t pid, void* reply, int size);
// A 144-byte reply with rc and text (at most 119 characters), counter 0.
long AnswerCommand(int32_t pid, uint16_t rc, const char* text);
// A console line (rc 1999) to pid; nothing when pid is 0; errors ignored.
void ConsoleLine(const char* text, int32_t pid);
// A zeroed 144-byte reply filled by handler, sent to the message's pid.
using ReplyFiller = void (*)(QrxdMsg* msg, QrxdReply* reply);
long ReplyWith(QrxdMsg* msg, ReplyFiller handler);
// Copies text into a field of size bytes, cut to size - 1 and zero-filled.
void CopyField(char* field, size_t size, const char* text);

// --- process lists (dmnprocs.cpp) ---
QrxdProcessDef* FindProcessDef(const char* name);
// The entry of list with that name (or, when name is empty, that pid); null
// when none. With sweep, a list of more than 500 entries is first rid of its
// dead entries.
QrxdInstance* ScanProcessActList(QrxdInstance** list, const char* name, int32_t pid, bool sweep);
// Signal 0 to pid: 0 when it lives; 920 after signing a dead one off (or the
// sign-off's failure); another last error + 950.
long CheckAndFreeProcess(int32_t pid);
int CountAliveRunning();
int CountAliveInstances(QrxdProcessDef* def);
void RegisterProcess(QrxdMsg* msg);
void ReadyProcess(QrxdMsg* msg);
long DeRegisterProcess(int32_t pid);
void HandleDiedProcess(int32_t pid);
// Removes the sender gates whose process has ended (logged when any went).
void SweepSenderGates();
long StartProcess(QrxdProcessDef* def);
void StartStep();
void StartWaitTick();
// The start list goes on as soon as the process it waits for has signed on or
// is ready (the tick only bounds the wait), the stop list as soon as the stop
// program it waits for by ticks alone has ended: its work is done.
void StartWaitEvent();
void StopEntryEnded(int32_t pid);
void StopStep();
void StopWaitTick();
uint16_t AnyFlagSet();
void TermProcess(QrxdInstance* inst);
void KillPrc(QrxdInstance* inst);
// Appends the instance's name to names, separated by ", ".
void AppendStopName(std::string& names, const QrxdInstance* inst);
// Frees every instance of list; for the running list (clearDefinitions) the
// definitions' instance lists are emptied too.
void FreeRunningList(QrxdInstance** list, bool clearDefinitions);

// --- signals, flags, status (dmnsignal.cpp) ---
void KillProcess(QrxdMsg* msg);
void KillInstances(QrxdMsg* msg);
void KillProcessPID(QrxdMsg* msg);
long KillInstance(QrxdInstance* inst, int signal);
void SetFlag(QrxdMsg* msg);
void ClearFlag(QrxdMsg* msg);
void StartReqPrc(QrxdMsg* msg, QrxdReply* reply);
void AnswerStatusQuery(QrxdMsg* msg);

// --- alias registry, queries, values (dmnalias.cpp, dmnquery.cpp) ---
QrxdAliasDef* FindAlias(const char* alias);
void RegResource(QrxdMsg* msg, QrxdReply* reply);
void DeRegResource(QrxdMsg* msg);
long ClearAlias(const char* alias, const char* appendix);
// Drops the registrations of one instance (at its sign-off).
void RemoveResources(QrxdInstance* inst);
// Drops every registration of every alias (at the end of a stop).
void FreeAliasResources();
void AnswerQuery(QrxdMsg* msg, QrxdReply* reply);
void SetDaemonValue(QrxdMsg* msg, QrxdReply* reply);
int DaemonSelfHandler(const QrxdMsg* msg, QrxdReply* reply);
// Detaches the control tables when attached (clears fBtAttached).
void DetachControlTables();

// --- main loop (dmnloop.cpp) ---
const char* StateName(uint16_t state);
// The command queue with its sender socket and the reply queue, exclusively
// for the instance: false after the failure was written (the daemon ends).
bool CreateDaemonQueues();
// A record read from the command queue: its text fields ended, its sender
// checked (a dropped record is logged) and its command made the current one.
// False when it is dropped.
bool AcceptCommand(QrxdMsg& m);
// One turn's work on the current command: the record taken (null for a tick
// or an internal step), PRCDIED before anything else, the dispatch by state.
void HandleCommand(QrxdMsg* m);
// The stop begins: SHUTD with STOPL at once.
void BeginStop();
// The start list is done: the system is up.
void SystemUp();
// The stop list is done: wait for sign-offs in CHKSHUT.
void EnterCheckShutdown();
void StopEndNormal(bool fromTick);
// The shutdown timer ran out: the running processes are terminated and killed
// as their letters say.
void StopEndAbnormal();

}  // namespace qrxd
