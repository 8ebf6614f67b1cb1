// The queue operations of the queue store on the message database QRXQMSGC:
// units of work and the table lock, message reference numbers, the in-use
// marks, update, delete, free and status. Each runs on the process's current
// connection (the request processor's connection to QRXQMSGC) and serves one
// thread at a time. Results are the return codes 0, 4, 8 and 12 of QMGTCA
// unless said otherwise; reports go into the caller's QMGTCA and the queue trace.
//
// SQL codes map alike everywhere: -911 (busy past the time-out, or deadlock)
// repeats the statement up to 10 more times in the same unit of work; -900 and
// -902 give 12, every other failure 8, with reason 133 and the code in sql_code.
#pragma once

#include <cstdint>

#include "qmanager/qmgtbuf.h"

// --- Units of work ---

// Commits / rolls back the unit of work; the outcome is not examined (a failure
// is logged by the connection helper).
void q_commit_work();
void q_recovery();

// Locks the message table for the rest of the unit of work (the lock that puts,
// routes and gets take before they look at rows). 0; on failure the report goes
// to the queue trace only (8, reason 133, "SQL error locking table") and the
// result is 8, or 12 for -900 and -902, so that the caller can end the request
// instead of going on without the lock.
int32_t q_lock_tab1();

// --- Message reference numbers ---

// Draws the next MRN into mrn (17 bytes): the first 8 characters of domain and
// the counter of QRXQTAB4 plus 1 in 8 decimal digits, and commits. After
// 99999999 the counter starts again at 1. Failures: 8/12, reason 133, "error by
// reading in tab4" or "error by updating tab4" (rolled back, counter unchanged);
// 8, reason 186, "invalid msgmrn (length)" when domain has fewer than 8
// characters (the counter has advanced). The commit waits for the disk only
// when the number lies beyond the reservation of QRXQMRNR, which it then moves
// ahead; a crash may take back draws within the reservation, which
// q_mrn_recover skips.
int32_t q_getmrn(const char* domain, char* mrn, QMGTCA* ca);
// The same for a put or multiple put of the same request, which stores the
// number and commits; the number is answered only after that commit. With
// one writer per database (rdx::Connection::oneWriter) the draw opens the
// put's unit and is committed with it; otherwise the counter's unit does not
// wait for the disk itself (rdx::Connection::commitUnforced), since the put's
// commit takes it there, and the draw leaves the writers' turn to the put's
// unit (rdx::Connection::holdTurnToNextUnit). A crash before loses the number
// unused. The caller goes on with the put's unit at once (q_lock_tab1) or
// rolls back. queue, when given, is the put's target (q_put's queue), which
// a server then holds open for the put's entry from the put unit's begin.
int32_t q_getmrn_for_put(const char* domain, char* mrn, QMGTCA* ca, const char* queue = nullptr);
// How many numbers one reservation covers.
constexpr int32_t QSTORE_MRN_RESERVATION = 100;
// At the queue manager's start, before any draw: the counter goes up to the
// reservation when that lies ahead of it by less than one reservation (a crash
// took back draws that may have been handed out), and the reservation starts
// again at the counter. At its regular end (q_mrn_release): the reservation
// goes back to the counter, so that the next start skips no number. Each ends
// its unit with a commit that waits for the disk: 0 or the SQL code (rolled
// back).
int32_t q_mrn_recover();
int32_t q_mrn_release();

// --- In-use marks ---

// Checks that the row of mrn and createtime is held by requester on
// workstation (override not 0: held by anyone). 0 leaves ca alone. Failures,
// each reported into ca under "QRXQMGT8": 8/213 no such row (sql_code 100); 12/133
// SQL error; 8/212 not in use; 8/210 held by another requester; 8/211 held by
// this requester on another workstation. The unit of work is left alone.
int32_t q_verify_inuse(int16_t override, const char* workstation, const char* requester, const char* mrn,
                       const char* createtime, QMGTCA* ca);

// The check of q_verify_inuse as the first step of the unit of the change
// (update, delete) that follows it: with one writer per database the unit is
// begun (for an unforced commit when unforced) and the row read under its
// lock, so that the check needs no read of its own; a check that fails rolls
// the unit back. A unit that cannot begin is reported as the change's SQL
// error under function (8 or 12, reason 133). On a server the check is a
// read of its own before the change, as q_verify_inuse.
int32_t q_verify_inuse_for_change(int16_t override, const char* workstation, const char* requester, const char* mrn,
                                  const char* createtime, bool unforced, const char* function, QMGTCA* ca);

// Clears every in-use mark held by requester on workstation, committing after
// each 201 cleared rows and at the end. 0, or the SQL code of the statement
// that failed (what was cleared since the last commit is rolled back).
int32_t q_reset_inuse(const char* workstation, const char* requester);

// --- Update, delete, free, status (each ends its own unit of work) ---

// Rewrites the field group that buf's option names, with its checksums, in the
// row of buf's mrn and createtime: 0 whole message, QMGT_TEXT, QMGT_TRACE,
// QMGT_C_TRACE, QMGT_KEYS; any other option changes nothing and succeeds. The
// id and the queue never change. 4/117 no such row; 8/214 a text longer than
// 28000 bytes (options 0 and QMGT_TEXT). With the next option QMGT_UNFORCED
// the commit does not wait for the disk.
int32_t q_update(QMGTBUF* buf);

// Deletes the row. 4/117 when there is none.
int32_t q_delete(const char* mrn, const char* createtime, QMGTCA* ca);

// Clears the row's in-use mark (one attempt, no repetition), in a commit that
// does not wait for the disk. 4/117 when there is none.
int32_t q_free(const char* mrn, const char* createtime, QMGTCA* ca);

// Counts the messages of the queue (its first 8 characters) and those of them
// in use into stat, with the queue name. 0, 8 or 12.
int32_t q_status(const char* queue, QMGTSTAT* stat, QMGTCA* ca);
