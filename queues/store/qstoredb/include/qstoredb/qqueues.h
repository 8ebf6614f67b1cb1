// The queues that hold messages: a read-only query that programs call
// directly, without attaching to queue management. It reads the message
// database on a connection of its own, so the caller's connections and its
// current connection stay as they were.
#pragma once

#include <cstdint>

// A node of the list of queue names; the caller owns the list and frees it
// with QMGTFreeQueueInfoList.
struct _QINFO {
    _QINFO* next;        // the following node, null at the end
    char queue[9];       // queue name, 8 characters and a terminating zero
};

// Appends a node per queue that holds messages to *list (which must be empty
// on entry), in the order the database delivers the names; each name stands
// once. 0; 8 when a node cannot be allocated; the SQL code of a failed open or
// fetch; or the nonzero result of the connection helper. What was built stays
// in *list in every case.
int32_t QMGTQueryMessageInQueue(_QINFO** list);

// *out := 0 when a node carries exactly name (case matters), else 1. 0.
int32_t QMGTCheckMessageInQueue(const _QINFO* list, const char* name, int16_t* out);

// Frees every node of list. 0.
int32_t QMGTFreeQueueInfoList(_QINFO* list);
