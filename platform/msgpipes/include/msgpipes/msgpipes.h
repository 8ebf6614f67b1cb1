// Message pipes: named, typed message channels between a server and its
// clients, for programs built from plain functions. A pipe is a message queue
// of the instance, named by the object name that the daemon maps to the pipe's
// alias. A request-and-reply protocol uses two pipes: the client writes its
// request typed with its own process id and reads the reply of that type; the
// server reads any type and answers with the client's type.
//
// The record is a Mesg seen with a length word: the type, then a signed 32-bit
// length counted from the length word on (4 + the data length), then the
// data. On read the length word gives the record's capacity (counted the same
// way) and receives the count read. A process uses its pipes from one thread
// at a time.
#pragma once

#include <vector>

#include "daemnapi/daemnapi.h"  // e_queue_read, e_mtype_read
#include "osfacet/msgqueue.h"   // Mesg

// Reason of the last failure: the daemon API's reason after a failed name
// resolution, else the queue's last error or its negative receive result
// (-2 no message, -3 too long, -5 the server has gone).
extern int pipelib_reason;

// Creates the pipe of alias (or opens it when it exists) for a server. 0 with
// *handle set; 8 on failure.
long create_msg_pipe(char* alias, void** handle);
// Opens the existing pipe of alias. 0 with *handle set; 8 on failure. A handle
// left by a failed open points to an unopened pipe; close_msg_pipe frees it.
long open_msg_pipe(char* alias, void** handle);
// Closes the pipe and frees the handle, setting *handle to null; 8 when *handle
// is null.
long close_msg_pipe(void** handle);
// Reads the oldest message (type mode 0: of any type; 1: of the record's type,
// which must not be 0), waiting (read mode 0) or not (1). 0 with the message
// in the record; 5 when none is there (read mode 1; reason -2); 8 on failure
// (reason -5 when the server has gone, -3 when the message is longer than the
// record, which leaves it queued) or for bad modes.
long read_msg_pipe(Mesg* record, void** handle, e_queue_read readMode, e_mtype_read typeMode);
// As read_msg_pipe, but a failed receive returns the queue's last error itself.
long query_msg_pipe(Mesg* record, void** handle, e_queue_read readMode, e_mtype_read typeMode);
// Queues the record without waiting: 0; 8 when it was not queued (reason 605
// full, 604 no space, 601 not opened).
long write_msg_pipe(Mesg* record, void** handle);
// Removes every queued message of any type without waiting: 0; 8 without a
// pipe or when its work buffer cannot be had.
long flush_msg_pipe(void** handle);
// The types of the queued messages, oldest first; empty without a pipe. A
// server uses it to find what is addressed to receivers that are gone.
std::vector<long> msg_pipe_types(void** handle);
// Takes the oldest message of type (0: of any type) off the pipe without
// waiting, whatever its length (a message too long for its reader stays queued
// until so taken): 0; 5 when there is none; 8 without a pipe or work buffer.
long drop_msg_pipe(void** handle, long type);
