// The selection that GET and READ share: the statement of each key kind and
// field-group option, the settling and keeping of the NEXT position, the copy of
// a fetched row into the request buffer, and the move of a damaged row into the
// queue ZBCRCERR. The fetch area is module-level: one call at a time per process.
#pragma once

#include <cstdint>
#include <string>

#include "qmanager/qmgtbuf.h"
#include "qstoredb/qget.h"
#include "qstoredb/qmsgrec.h"
#include "rdx/statement.h"

namespace qstore::select {

// Which rows of the selection a statement delivers.
enum class Rows {
    Free,      // not in use, in selection order, at most two (whether GET has more)
    LastHeld,  // in use, the last in selection order only (GET's "Message in use")
    Any,       // whatever their in-use state, in selection order (READ)
    Take,      // the first not in use and not locked by another unit, locked (GET)
};

// The values one request selects by, taken from its buffer and position.
struct Selection {
    uint16_t kind = 0;
    uint16_t option = 0;
    std::string queue;      // the first 8 characters of queues
    std::string key;        // key1, key2 or key3 (kinds 3 to 8)
    std::string mrn;        // kinds 1 and 2
    std::string id;         // kind 9: mrn followed by createtime
    std::string boundTime;  // rows behind this QUEUEENTRY (queue kinds) ...
    std::string boundId;    // ... or this PRIM_KEY
    std::string horizon;    // queue kinds: rows up to this QUEUEENTRY only
};

// Kinds 2, 4, 6, 8 and 9 select within one queue.
bool isQueueKind(uint16_t kind);

// The five field-group options: 0, QMGT_TEXT, QMGT_TRACE, QMGT_C_TRACE, QMGT_KEYS.
bool isGroupOption(uint16_t option);

// The select list that readRow reads for option: "PRIM_KEY, INUSE, QUEUEENTRY,
// MSGQUEUE" and the columns of the option (only constants).
std::string selectColumns(uint16_t option);

// 0 when buf's key kind and option have a statement; else 8 with reason 184
// (key kind outside 1 to 9) or 188 (option outside the five groups, or a group
// other than 0 with key kind 9) reported into buf's QMGTCA under function.
int32_t checkRequest(QMGTBUF* buf, const char* function);

// Steps common to GET and READ before the statement runs: clears the fetch
// area, sets buf's queue from queues, takes the key values and the lowest
// bounds, and with a NEXT option settles position (which may change the bounds).
void prepare(QMGTBUF* buf, _rg_tab* position, Selection* sel);

// The horizon of a walk (a NEXT option) by queue time in queue: the highest
// time stamp when every committed row of the queue is settled, else the
// queue's settled horizon (rdx::Connection::orderedHorizon), so that a walk
// never passes a row that commits later with a lower queue time. 0, or the SQL
// failure reported into ca under function (8 or 12, reason 133) and rolled back.
int32_t walkHorizon(const std::string& queue, std::string* horizon, const char* function, QMGTCA* ca);

// walkHorizon into sel for a walk of a queue kind (other than 9); the highest
// time stamp for every other request.
int32_t settleHorizon(QMGTBUF* buf, Selection* sel, const char* function);

// The statement of the selection for rows, with every value bound. It stays
// prepared for the process's life.
rdx::Statement& statement(const Selection& sel, Rows rows);

// With row locks (a server, rdx::Connection::oneWriter false): the take of
// the first free row of the selection (as statement(sel, Rows::Take)) and its
// in-use mark for the requester of ca on workstation at markedAt, as markInUse
// writes it, in one statement, with every value bound. Run as a unit of its
// own, it delivers the row as it was taken, before the mark; 100 when no free
// row matches.
rdx::Statement& takeAndMark(const Selection& sel, const char* workstation, const QMGTCA& ca, const char* markedAt);

// The fetch area of the store, filled by readRow.
QMGTMSGREC& fetchArea();

// Reads the current row of st (a statement of option) into row: id, in-use
// value, queue time, queue and the columns of option. A 16-bit column that
// holds no number reads as 0 and adds its field groups (kGroup...) to damaged
// (the in-use value and netw, which no group covers, read as 0 only). The
// first code other than 0 of a column, else 0.
int32_t readRow(const rdx::Statement& st, uint16_t option, QMGTMSGREC* row, unsigned* damaged);

// Copies row into buf: mrn and createtime from the id, queuetime (queue kinds;
// empty otherwise), queue, and the fields of sel's option except the key that
// selects. A text of 1 to 28000 bytes comes with its length and a zero behind
// it; an empty text gives length 0, so that the text checksum of the reply is
// that of the row and not of what the request carried.
void rowToBuffer(const QMGTMSGREC& row, const Selection& sel, QMGTBUF* buf);

// The same for a row found within one queue by its queue time (the browsing
// requests): every field of option is copied, and queuetime always.
void rowToQueueBuffer(const QMGTMSGREC& row, uint16_t option, QMGTBUF* buf);

// Marks the row in use for the requester of ca on workstation (8 characters
// and a zero) at markedAt, repeated on -911 (warnings under function): its SQL
// code. With committed, the mark ends the unit: it is committed with it (in
// one exchange with a server, unforced), and committed receives the step that
// failed.
int32_t markInUse(const QMGTMSGREC& row, const char* workstation, const QMGTCA& ca, const char* markedAt,
                  const char* function, rdx::UnitStep* committed = nullptr);

// check_crc of buf against row's stored checksums, and the groups that
// readRow found damaged reported as changed: 0 or 8 (reported).
int32_t checkRow(QMGTBUF* buf, const QMGTMSGREC& row, unsigned damaged);

// Moves the row into ZBCRCERR with a new queue time (and, with releaseMark,
// clears its in-use mark). The write unit is begun first, so that the new
// queue time is drawn under the table lock and no walk of ZBCRCERR can pass it.
// 0, or 8/12 reported into ca under function ("SQL error by update after CRC
// error", separator, the id).
int32_t moveToCrcError(const QMGTMSGREC& row, bool releaseMark, const char* function, QMGTCA* ca,
                       const char* separator = "");

// Keeps in the position that the walk now stands at row, the message handed out.
void keepPosition(_rg_tab* position, const Selection& sel, const QMGTMSGREC& row);

}  // namespace qstore::select

namespace qstore {

// A failed statement of a request: reports code (12 for -900 and -902, else 8,
// reason 133) with text into ca under function, rolls the unit of work back and
// returns the return code.
int32_t failRequest(int32_t code, const char* function, const char* text, QMGTCA* ca, const char* file, int line);

// Commits the unit of work of a request that ends it (get, read, multiple put,
// route). 0; a failed commit is reported into ca (8 or 12, reason 133, "SQL
// error by commit") and rolled back, and its return code is given, so that no
// request answers success for changes that were not kept. unforced: the unit
// changed nothing but an in-use mark (rdx::Connection::commitUnforced).
int32_t commitRequest(const char* function, QMGTCA* ca, bool unforced = false);

// q_lock_tab1 for a request that must not go on without the lock: 0, or its
// failure reported into ca (reason 133, "SQL error locking table"), rolled
// back, and its return code given. With withNext the lock is taken with the
// next statement (rdx::Connection::beginRowWriteWithNext), which then reports
// a lock that could not be had: lockFailed tells such a failure apart and
// reports it as this function does.
int32_t lockForRequest(const char* function, QMGTCA* ca, bool withNext = false);
bool lockFailed(int32_t code);
int32_t reportLockFailure(int32_t code, const char* function, QMGTCA* ca);

}  // namespace qstore
