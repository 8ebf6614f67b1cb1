// Finding messages by request: GET (hands the message out, marked in use for the
// requester) and READ (leaves it free), by one of nine key kinds, with a field
// group option and the NEXT walk over all messages of one key. The request
// processor keeps one position table for its GETs and one for its READs.
#pragma once

#include <cstdint>

#include "qmanager/qmgtbuf.h"

// The position of a NEXT walk. Zeroed by its owner at the start and then kept
// by the store only: key, queue, request and key kind of the walk, and where
// its last message lay. Each text is zero-terminated.
struct _rg_tab {
    char queue[9];        // queue of the last NEXT request of a queue kind
    uint16_t request;     // request id that set the walk up
    uint16_t key_kind;    // key kind that set it up
    char key[25];         // mrn (kinds 1, 2) or key1, key2, key3 of the walk
    char queuetime[27];   // QUEUEENTRY of the last message handed out
    char last_id[43];     // PRIM_KEY of the last message handed out
};

// GET: the first free message that matches buf's key kind, key and (for the
// queue kinds) the queue in the first 8 characters of queues, behind the
// position when next is QMGT_NEXT (QMGT_NEXT_RES starts the walk again). The
// message is marked in use for the requester of buf's QMGTCA on workstation,
// its fields of buf's option are copied into buf and its checksums tested; with
// a NEXT option more_data tells whether another free match follows (115) or
// not (0). 0; 4/116 "Message in use" with that message's fields when only held
// messages match; 4/119 "no more free messages"; 8/215 when the row was changed
// from outside (it is moved into ZBCRCERR); 8 or 12 with reason 133 for SQL
// errors. One unit of work under the table lock, committed or rolled back.
int32_t q_get(const char* workstation, _rg_tab* position, QMGTBUF* buf);

// READ: as q_get, but without the table lock and without the in-use mark: the
// first match whatever its in-use state. A message held in use comes back with
// 4/116 "Message in use : changes allowed"; the end is 4/119 "no more
// messages". workstation is not used.
int32_t q_read(const char* workstation, _rg_tab* position, QMGTBUF* buf);
