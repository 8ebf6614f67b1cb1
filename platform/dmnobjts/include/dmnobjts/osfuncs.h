// The plain-function interface of the instance-aware objects, for the programs
// and libraries written as plain functions: shared memory, resource and event
// semaphores and message queues behind opaque handles. A handle lives from its
// create, open or allocate function to its close or free function; a failed
// create or open leaves no handle (*h is null). Results are the reason codes of
// the operating-system layer or the values named below; nothing throws.
#pragma once

#include "osfacet/msgqueue.h"

// Shared memory. A module-wide last error (0 after success) is kept by the
// three functions below it and shared by all threads.
// 0 with *address and *h set; -1 with both null and the reason in the last error.
int OsGetNamedSharedMem(const char* name, void** address, void** h);
// Creates a segment of size bytes for the instance's group: 0 with *address and
// *h set; -1 when one of that name exists (last error 503); 502 without the
// group; another reason of the layer on other failures (also the last error).
// ownerOnly: the segment is for the creating account and its effective group
// alone (the services' account and group: the operator programs installed
// setgid to that group may map it), not for the instance's group.
int OsAllocNamedSharedMem(const char* name, void** address, long size, void** h, bool ownerOnly = false);
// Unmaps and closes the segment and frees the handle: 0 with *h null; 504 when
// there is no handle; 12 when unmapping fails (the handle stays).
int OsFreeNamedSharedMem(void** h);
int OsNamedSharedMemLastError();
// Bytes of the segment behind h (its creator's size); 0 for a null handle.
long OsNamedSharedMemSize(void* h);
// The account that made the segment behind h (-1 for a null handle): a client
// proves with it who serves a segment it mapped by name (osfacet/serverproof.h).
long OsNamedSharedMemOwner(void* h);
// The last error of the segment behind *h (504 without one).
int OsSharedMemLastError(void** h);

// Resource semaphores. The first argument of the create is not used.
// 0 with *h set: created (or opened) with the instance's group; 502 without
// the group; else the reason.
int OsCreateResourceSem(int unused, void** h, const char* name);
int OsOpenResourceSem(void** h, const char* name);
// The semaphore's request (timeout in ms, -1 without limit) and clear; 12 for a
// null handle.
int OsRequestResourceSem(void* h, int timeout);
int OsClearResourceSem(void* h);
// 0: closed, freed, *h null; 12 for a null handle; the close's reason when it
// fails (the handle stays).
int OsCloseResourceSem(void** h);

// Event semaphores (manual reset: set makes waiters block, clear lets them run).
// 0 with *h set: created with the instance's group; 102 without the group; else
// the reason.
int OsCreateEventSem(void** h, const char* name);
int OsOpenEventSem(void** h, const char* name);
int OsCloseEventSem(void** h);
int OsSetEventSem(void* h);
int OsClearEventSem(void* h);
int OsWaitEventSem(void* h, int timeout);
// Waits until one of count event semaphores is cleared (timeout in ms, -1
// without limit): 0 with *index that of the first cleared one; 121 at the
// time-out; 12 for a null handle or more than 64 handles; else the reason.
int OsWaitEventSemList(void* const* h, int count, int timeout, int* index);
// 1 when platformHandle is the event's own wait handle, else 0; 12 for a null
// handle.
int OsCheckSemHandle(void* h, void* platformHandle);

// Message queues.
// *h = a new, unopened queue object: 0; 8 when h is null.
long QRXOSCreateMsgQueue(void** h);
// Destroys the queue object (closing the queue) and sets *h to null.
void QRXOSFreeMsgQueue(void** h);
// The queue's msgget with the instance's group. A create (flags with 0x200)
// needs the group: 8 without it; an open works without it.
long QRXOSMsgGet(void* h, char* name, long flags);
// The queue's msgsnd, msgrcv without time limit, and flush. A null handle
// answers as an unopened queue (12, -6, 8).
long QRXOSMsgSnd(void* h, Mesg* record, long length, long flags);
long QRXOSMsgRcv(void* h, Mesg* record, long length, long type, long flags);
long QRXOSMsgFlush(void* h);
// As QRXOSMsgRcv, waiting at most timeout ms (-1 without limit): also -4 at
// expiry.
long QRXOSMsgRcvWait(void* h, Mesg* record, long length, long type, long flags, long timeout);
