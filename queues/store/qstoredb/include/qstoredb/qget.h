// Finding messages by request: GET (hands the message out, marked in use for the
// requester) and READ (leaves it free), by one of nine key kinds, with a field
// group option and the NEXT walk over all messages of one key; and browsing one
// queue in the order in which its messages entered it (GETNEXT, GETPREVIOUS,
// READNEXT, READPREVIOUS). The request processor keeps one position table for
// its GETs and one for its READs, and one chain of queue positions for each of
// the two kinds of browsing.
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

// The place reached in one queue by GETNEXT/GETPREVIOUS or READNEXT/READPREVIOUS,
// one element per queue in a chain. The head belongs to the request processor
// and starts zeroed; the store fills it for the first queue and allocates every
// further element itself (appended at the end), and never frees one: the owner
// that zeroes its head again starts a new chain and disposes of the old one.
// Forward and backward browsing of a queue share its element; queue names are
// told apart without regard to letter case.
struct _listnp_elt {
    char queue[9];         // queue name; empty in a head that holds no queue yet
    char queuetime[27];    // QUEUEENTRY of the message handed out last from this
                           // queue; at creation the lowest bound (made by a NEXT
                           // request) or the highest (made by a PREVIOUS request)
    uint16_t request;      // request id that made the element (kept, not read)
    _listnp_elt* next_elt; // next element, null at the end
};

// GETNEXT (request 7) and GETPREVIOUS (8) on the queue in the first 8
// characters of buf's queues: the next free message after (GETNEXT, oldest
// first) or before (GETPREVIOUS, newest first) the one this chain handed out
// last from that queue, marked in use for the requester of buf's QMGTCA on
// workstation (8 characters and a zero). next QMGT_RESET starts at the oldest
// or newest message without moving the element; only a message handed out
// moves it. buf's option selects the field group copied into buf (0, QMGT_TEXT,
// QMGT_TRACE, QMGT_C_TRACE, QMGT_KEYS); queue, mrn, createtime and queuetime
// always come back, and more_data tells whether another free message follows
// (115) or not (0). Results:
//   0   the message is in buf;
//   4   reason 119 "no more free message in the queue <queue>" (committed);
//   8   reason 215: the row was changed from outside; it is moved into ZBCRCERR
//       and the element stays, so the next call hands out the message behind it;
//   8/12 reason 133 with the SQL code for a failed statement (rolled back), or
//       the table lock not obtained; 8/188 an option outside the five groups;
//       8/192 a request other than 7 and 8; 12/140 no memory for a new element.
// One unit of work under the message table lock (q_lock_tab1), so two
// requesters browsing one queue never get the same message.
long q_get_np(const char* workstation, _listnp_elt* list, QMGTBUF* buf);

// READNEXT (request 4) and READPREVIOUS (5): as q_get_np, but without the table
// lock and without the in-use mark: the next message whatever its in-use state.
// A message held by a requester comes back with 4, reason 116 "Message in use :
// changes allowed" (and the element moves past it); the end is 4/119 "no more
// message in the queue <queue>"; more_data counts held messages too. A damaged
// row is moved into ZBCRCERR with its holder's mark kept. Reasons as q_get_np
// (8/192 for a request other than 4 and 5).
long q_read_np(_listnp_elt* list, QMGTBUF* buf);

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
