// The router of the request processor: where a ROUTE request sends a message.
// It evaluates the routing rules of the message's source queue (control table 6)
// with the queue, field and constant names of control table 3, both read in place
// in the control table segment, and answers a comma-separated list of targets.
//
// The router reads a buffer that another process wrote: every search stays inside
// the width of the field it names, a text field need not hold its zero, and a
// text length above QMGT_MAX_TEXT counts as QMGT_MAX_TEXT.
//
// One router per process, used from one thread: it keeps the header records of
// the last ROUTER_CACHE_ENTRIES source queues for the life of the process.
#pragma once

#include <cstdint>

#include "qmanager/qmgtbuf.h"

// The target list a failed routing answers; the caller routes the message again
// by the rules of this queue.
#define ROUTER_ERROR_QUEUE "ZBRERROR"

enum : int32_t {
    ROUTER_TARGETS_SIZE = 108,  // room of the target list: 12 names, 11 commas, the zero
    ROUTER_MAX_TARGETS = 12,
    ROUTER_CACHE_ENTRIES = 20,
    ROUTER_MAX_DATA = 79,       // longest data taken from a message part
};

// Results of Router.
enum : int16_t { ROUTER_OK = 0, ROUTER_ERROR = 8, ROUTER_NO_TABLE = 12 };

// Router codes (QMGTCA.router_rc).
enum : int32_t {
    ROUTER_RC_NO_ROUTE_TABLE = 400,     // control table 6 not available; bt_rc holds the library's result
    ROUTER_RC_UNDEFINED_SOURCE = 401,   // the source queue is not a queue of table 3
    ROUTER_RC_NO_HEADER = 402,          // no route record for the source queue
    ROUTER_RC_UNDEFINED_FIELD = 403,    // a condition's field name is not a field of table 3
    ROUTER_RC_FIELD_UNREADABLE = 404,   // the field definition could not be read
    ROUTER_RC_VALUE_PAST_END = 405,     // the value runs to or past the end of its message part
    ROUTER_RC_UNKNOWN_PART = 408,       // unknown message part in the field definition
    ROUTER_RC_DATA_NOT_NUMERIC = 409,   // numeric field whose data is not a number
    ROUTER_RC_VALUE_NOT_NUMERIC = 410,  // numeric field whose compare value is not a number
    ROUTER_RC_UNDEFINED_VALUE = 413,    // the value is neither a literal nor a constant of table 3
    ROUTER_RC_START_AFTER_END = 415,    // the value would start after the end tag
    ROUTER_RC_SHORT_OF_END_TAG = 416,   // a positive length that ends at or before the found end tag
};

// Routes the message of buffer (its mrn, queue and message part are read).
// Sets router_rc and bt_rc of ca to 0 first, then:
//   0  targets (ROUTER_TARGETS_SIZE bytes) holds the queues whose rules held,
//      comma-separated without blanks, or the source queue's default queue;
//   8  targets is ROUTER_ERROR_QUEUE and router_rc says why (bt_rc 0);
//   12 control table 6 cannot be reached: ROUTER_ERROR_QUEUE, router_rc 400,
//      bt_rc the control table library's result.
// With the routing trace of the system data on, its reasoning goes to the
// diagnosis log (module "ROUTER", component "ROUTE").
int16_t Router(const QMGTBUF* buffer, char* targets, QMGTCA* ca);

// The number of times this process has searched table 6 for a header record, that
// is, source-queue lookups the cache could not answer.
uint32_t RouterTableScans();
