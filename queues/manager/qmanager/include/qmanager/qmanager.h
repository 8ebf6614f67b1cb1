// The queue client API: every program that works on queues attaches as a named
// requester, sends its queue requests and detaches through these four calls;
// the request processor that the queue management server starts for the
// requester answers on the requester's own pipe. The library keeps no state
// between calls: the requester's pipetable entry links it to its pipe and
// request processor.
//
// The caller owns the QMGTCA (qmgt_init_ca) and the QMGTBUF, keeps the same
// requester name for all calls, and makes them from the process that attached.
// Every call ends alike: when its result is above 0 and rc of the QMGTCA is
// still 0, rc receives the result. Results are 0, 4, 8 or 12.
#pragma once

#include <cstdint>

#include "qmanager/qmgtbuf.h"

// Attaches the requester named in ca and waits for its request processor.
// 0; 4 attached with a warning of the request processor; 8 (no QMGTCA: 189,
// no name: 142); 12 (server not running: 144, name attached: 161, table full:
// 146, no answer of the request processor, failed objects: 131).
int32_t qmgt_attach(QMGTCA* ca);

// Sends the request in buf and replaces buf by the reply: the reply's rc when
// the request reached the request processor. 8 after a failed check (reason of
// the check), for a name that is not attached (reason unchanged), for a paused
// requester (148) or a lost request processor (168); 12 when the server does
// not run (144).
int32_t qmgt(QMGTBUF* buf);

// Detaches the requester named in ca; option 0 ends its request processor,
// QMGT_PAUSE parks it for the next attach of the same name. 0; 4 with the
// request processor's warning kept in ca; 8 (not attached, paused: 148); 12.
int32_t qmgt_detach(uint16_t option, QMGTCA* ca);

// Kills every request processor and stops the server: 12 when the server does
// not run; 4 when the pipetable was read (or the shutdown semaphore could not
// be given back); 0 when the pipetable could not be read.
int32_t qmgt_terminate();

// The queue trace: one program trace entry of "QMGT_" per request, attach and
// detach, switched by the queue trace level of the system data (0 none, 1
// small, 2 large with the message's fields). A trace failure never changes a
// result.
void queue_trace(const char* module, const QMGTBUF* buf, const char* sourceQueue);
void write_attach_trace(uint16_t option, long size, const char* module, QMGTCA* ca, long index);
void write_detach_trace(uint16_t option, const char* module, QMGTCA* ca);
