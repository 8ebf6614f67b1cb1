// The OSI pipes between the message process and the protocol engine, and the
// message process's side of the GPA command and return pipes: four message
// queues of the instance carrying fjkdint_s records, each paired with a
// counting semaphore (maximum 1) that the writer releases after each write.
// The library keeps one envelope buffer per process for reads and writes, so a
// process uses these functions from one thread.
#pragma once

#include <cstdint>

#include "dmnobjts/dmnobjts.h"
#include "usereqs/fjkdint.h"

struct fjkcbtcb_s;

// Set to 99 by read_osi_c and read_osi_m after each read.
extern int index_no;

// Resolves "AEVC_OSI_CMD_PIPE", "AEVC_OSI_MSG_PIPE", "GPA_OSI_CMD_PIPE" and
// "GPA_OSI_MSG_PIPE" through the daemon and opens each queue, creating it when
// missing, so either process may attach first. 0; ends the process on failure.
int attach_osipipes(QRXDOSMessageQueue* gpaCmd, QRXDOSMessageQueue* gpaMsg, QRXDOSMessageQueue* aevcCmd,
                    QRXDOSMessageQueue* aevcMsg);

// Reads one message without waiting into record (maxLength bytes at least): 0
// when one was read (also an empty message, which copies nothing); -1 when
// none waits or the writer has gone; ends the process on any other failure.
int q_read_pipe(QRXDOSMessageQueue* pipe, fjkdint_s* record, long maxLength);
// Sends the length word length and the first length - 4 bytes of record: the
// queue's result, 0 sent, 8 full (last error 604 or 605), 12 not opened; 8 for
// a length outside 4 to 11147, nothing sent.
int q_write_pipe(QRXDOSMessageQueue* pipe, const fjkdint_s* record, long length);

// The engine's side, on the pipes and buffers of its control block.
int read_osi_c(fjkcbtcb_s* cbt);   // GPA command pipe into the command buffer
int read_osi_m(fjkcbtcb_s* cbt);   // GPA message pipe into the message buffer
int write_osi_c(fjkcbtcb_s* cbt);  // the whole command buffer; releases the AEVC command semaphore
int write_osi_m(fjkcbtcb_s* cbt);  // data length + 127 bytes; releases the AEVC message semaphore

// The message process's side of the GPA pipes: one command read without
// waiting (0 read, -1 none; other failures end the process), and one whole
// answer record written (the q_write_pipe result).
int read_gpa_cmd(fjkdint_s* record, QRXDOSMessageQueue* cmdPipe);
// The same, waiting up to waitMs for a command to come (-1: without limit):
// the write of the command wakes the wait at once.
int read_gpa_cmd_wait(fjkdint_s* record, QRXDOSMessageQueue* cmdPipe, long waitMs);
int write_gpa_ret(fjkdint_s* record, QRXDOSMessageQueue* retPipe);

// Semaphore handles kept in the LT table header: a 32-bit number that stands
// for a semaphore object of this process (a header word cannot hold a pointer,
// and the handles mean something only to the process that stored them).
// 0 for a null object or a full table.
int32_t fjkSemHandle(QRXOSSemaphore* sem);
// The object of a handle of this process, or null.
QRXOSSemaphore* fjkSemObject(int32_t handle);
