// Bringing messages into queues: PUT of one message into one queue (new, a
// copy of a held message, or the held message itself moved), multiple PUT into
// a list of queues in one unit of work, and ROUTE to the targets the router chose,
// the delete queue included. Each runs on the process's current connection to
// the message database and serves one thread at a time.
#pragma once

#include <cstdint>

#include "qmanager/qmgtbuf.h"

// The most queue names that one list carries.
enum : int32_t { QMGT_MAX_TARGETS = 12 };

// Stores the message of buf in the queue named queue (its first 8 characters,
// which also go into buf's queue field). An empty createtime makes a new row and
// puts its create timestamp into createtime; a createtime with option
// QMGT_AUTODEL moves the held row into the queue (with next not 0 only its queue
// changes); any other createtime makes a copy with a new create timestamp and
// releases the held row. Rows written are not in use. domain is not used.
// 0, 8 or 12, reported into buf's QMGTCA; the unit of work stays open for the
// caller to commit or roll back. A failure leaves buf's createtime as it came.
int32_t q_put(const char* domain, const char* queue, QMGTBUF* buf);

// Puts buf's message into every queue of buf's queues list (split by
// get_queue_names) in list order; after the first put an option QMGT_AUTODEL
// becomes 0, so the held message itself goes to the first queue and copies to
// the others. Commits on success (0; an empty list stores nothing); a failed
// put rolls everything back and its code is returned, with buf's createtime
// as it came.
int32_t q_mput(const char* domain, QMGTBUF* buf);

// Carries out ROUTE to the targets in buf's queues: "ZBDELETE" alone deletes the
// message when workstation and the requester hold it (and succeeds without
// deleting when they do not); the delete queue with other names is refused
// (8/183), an empty list too (8/182); otherwise the held message moves to the
// first target and copies go to the others, or a new message is put into every
// target. Commits on success; 0, 8 or 12.
int32_t q_route(const char* workstation, const char* domain, QMGTBUF* buf);

// Splits the zero-terminated list (changed in place) at its commas into names
// (QMGT_MAX_TARGETS names of 8 characters and a zero each), leaving out empty
// pieces and cutting each name to 8 characters; count receives the number
// stored. 0, or 4 once the twelfth name has been stored (further names are
// ignored).
int32_t get_queue_names(char* list, char (*names)[9], int16_t* count);
