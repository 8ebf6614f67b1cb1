// The inter-process objects of queue management: resource and event
// semaphores, the requesters' pipes, the supervisor's command queue and the
// pipetable segment, and the rule by which their names are formed.
//
// Name rule: a name that contains a slash is an object name and is used as it
// stands; any other name is an alias, which is resolved through the daemon
// (QRXDGetName), in mode QMGT_NAME_CREATE by the function that creates the
// object and QMGT_NAME_OPEN by one that opens it. Object names have at most 80
// characters. Results are 0 or the code of the operating-system layer unless
// said otherwise; a null handle, pipe or queue gives QMGT_NULL_HANDLE.
#pragma once

#include <cstdint>
#include <string>

#include "dmnobjts/dmnobjts.h"

enum : int {
    QMGT_NULL_HANDLE = 6,
    QMGT_NAME_OPEN = 0,    // resolution by a process that opens the object
    QMGT_NAME_CREATE = 3,  // by the creating process (the daemon counts it among its resources)
    QMGT_AREA_ALLOC_FAILED = 602,
    QMGT_PIPE_WRITE_FAILED = 1000,  // added to the write code by q_transact_pipe
};

// Message types on the pipes and the supervisor queue.
enum : long { QMGT_REQUEST_MSG_TYPE = 3, QMGT_REPLY_MSG_TYPE = 8, QMGT_SUP_MSG_TYPE = 77 };

// Resolves alias followed by appendix (null: none) by the name rule into name
// (QMGT_OBJ_NAME_SIZE bytes). 0; else the daemon API's code (qrxdapi_reason
// holds its reason), 921 for an alias, appendix or object name that is too long.
int q_get_name(const char* alias, const char* appendix, int mode, char* name);

// Resource semaphores: one unit, any process may give back a unit that another
// took. A failed alias look-up gives 8 (traced under "ZUSYS").
int q_create_sem(const char* name, void** handle);        // created free (an existing one is opened)
int q_open_sem(void** handle, const char* name);          // 187 none of that name, 101 access denied
int q_sem_request(void* handle, long milliseconds);       // 0 taken, 121 time-out; 0 ms tests, -1 no limit
int q_clear_sem(void* handle);                            // 0 also when the unit was free
int q_sem_close(void** handle);                           // *handle becomes null

// Event semaphores: set makes waiters block, clear lets them run.
int q_create_event_sem(const char* name, void** handle);
int q_open_event_sem(void** handle, const char* name);    // 187 none of that name
int q_set_event_sem(void* handle, long ignored);
int q_clear_event_sem(void* handle);
int q_wait_event_sem(void* handle, long milliseconds);    // 0 signalled, 121 time-out
int q_close_event_sem(void** handle);                     // *handle becomes null

// Pipes: the message queues between a requester and its request processor.
// Creates the queue name exclusively; a failure (183 when it exists) is traced.
long q_create_pipe(const char* name, QRXDOSMessageQueue* pipe);
// Opens the existing queue; a failure goes through fill_if_error (8, 131).
long q_open_pipe(const char* name, QRXDOSMessageQueue* pipe);
long q_connect_pipe(QRXDOSMessageQueue* pipe);  // 0, nothing to do
long q_close_pipe(QRXDOSMessageQueue* pipe);    // the caller then destroys the object
// Sends size bytes as one message of type: 0; 8 queue full or no room; 12 not open.
long q_write_pipe(QRXDOSMessageQueue* pipe, const void* buffer, long size, long type);
// Waits without limit for the next message of type and copies at most size
// bytes into buffer; *length receives the bytes or the negative code. 0, or the
// layer's negative code (-5 the creator has gone, -3 the message is larger).
long q_read_pipe(QRXDOSMessageQueue* pipe, void* buffer, long size, long* length, long type);
// A request or reply buffer goes down a pipe up to its last byte that is not
// zero (at least one byte): q_pipe_length gives that count for a buffer of
// size bytes. The reader zeroes the rest of its buffer of the same size
// (q_pipe_zero_rest after a read of length bytes), so that it holds the
// writer's whole buffer byte for byte, while a message of 1 KB of text costs
// a copy of 6 KB each way instead of 32 KB. A whole buffer sent by an older
// writer is read as before.
long q_pipe_length(const void* buffer, long size);
void q_pipe_zero_rest(void* buffer, long length, long size);
// Writes the request as type 3 (a failure gives its code + 1000), then reads
// the reply of type 8 with q_read_pipe and returns that result.
long q_transact_pipe(QRXDOSMessageQueue* pipe, void* reply, long replySize, const void* request, long requestSize,
                     long* length);
// Forms appendix (4 bytes) from number (pipetable index + 1, 1 to 999) as three
// digits and resolves "Q_Pipe_Memory" and "Q_Sem_Pipe" with it (mode create)
// into the two name buffers (QMGT_OBJ_NAME_SIZE each): 0, or 12 after a trace.
int q_gen_pipe_name(int number, char* appendix, char* pipeName, char* semName);
// The record whose proof the attaching requester sends to the sender gate of
// its request processor (daemnapi/sendergate.h) before it lets the processor
// go on, at a first attach and at a resume: the pipe's object name and the
// requester name (at most 8 characters), each followed by a zero. The
// processor serves only the account the kernel stamped on that proof.
std::string q_attach_proof_record(const char* pipeName, const char* requester);
// The name of that gate: the pipe's object name and the processor's pid, so
// that a processor of an ended server that still has the same pipe name
// never takes a new requester's proof.
std::string q_attach_gate_name(const char* pipeName, long processorPid);
// The name of the gate beside the supervisor's queue "Q_Name": the sender of a
// command sends the record's proof there first, and the supervisor takes an
// attach or a detach only from the process that holds the entry and a
// terminate only from root or its own account. Empty when the queue's name
// cannot be resolved.
std::string q_supervisor_gate_name();
// Creates the pipe semaphore and takes it at once, so that the creator holds
// it: 0, or 12 after a trace (and nothing left open).
int q_init_pipe_sem(const char* name, void** handle);

// The supervisor's command queue. Failures go through fill_if_error (8, 131).
long q_create_queue(QRXDOSMessageQueue* queue, long ignored, const char* name);  // opens, else creates
long q_open_queue(long ignored, QRXDOSMessageQueue* queue, const char* name);
long q_close_queue(QRXDOSMessageQueue* queue);
// Sends one message of type holding a 32-bit length field (recordLength + 4)
// and the record, recordLength at most 200: 0; 8 full, no room or a longer
// record; 12 not open; 602 no memory.
long q_write_queue(QRXDOSMessageQueue* queue, long type, long recordLength, const void* record, long ignored);
// Waits without limit for the next message of any type and copies its record
// (at most 200 bytes, never more than arrived) into record; *length receives
// the length field. A message too long for a command is taken off the queue,
// traced and skipped. 0; the layer's negative code; 602 no memory.
long q_read_queue(QRXDOSMessageQueue* queue, long ignored1, long* length, void* record, long ignored2, long noWait,
                  long ignored3, long ignored4);

// A mapped named segment.
struct QRX_Q_HSHM {
    void* address;  // the mapping
    void* shm;      // the shared memory handle (OsFreeNamedSharedMem)
};
// Resolves alias (mode create) and creates the segment of size bytes, zeroed:
// 0; -1 when it exists; the layer's code; a failed look-up its code.
int q_alloc_shrseg(long size, const char* alias, QRX_Q_HSHM* hshm);
// Maps the existing segment of alias (mode open): 0 or -1.
int q_get_shrseg(const char* alias, QRX_Q_HSHM* hshm);
// Both keep the record of "Q_Shrseg_Tab" for the process after the first
// success; later q_get_shrseg calls of that alias return it without asking the
// daemon. q_forget_shrseg drops the kept record (the supervisor's start).
// A kept table whose name now leads to a new server's table is let go and the
// new one mapped; a create finds the name of a table whose server has ended
// free for it.
void q_forget_shrseg();
// Count the process's attaches; the last detach unmaps the kept table.
void q_hold_shrseg();
void q_release_shrseg();
int q_free_allseg();  // 0, nothing to do
