// Message reference numbers: the domain id and the next value of the one
// counter row of QRXQTAB4, incremented under a lock on the row to the commit
// (under the database's write lock with one writer) so that no two request
// processors ever hand out the same number.
//
// A GETMRN hands its number out at once, so a crash must never take back a
// draw whose number was answered. Instead of waiting for the disk at every
// draw, the draws reserve numbers ahead: the reservation row of QRXQMRNR holds
// a counter value up to which numbers may be handed out, and only a unit that
// moves it waits for the disk. A draw within the reservation commits without
// waiting; at the queue manager's start the counter goes up to the reservation
// (a crash may have taken back draws up to it, never beyond), and its regular
// end hands the unused part of the reservation back, so that only a crash
// leaves a gap in the numbers.
#include <cstdio>
#include <cstring>
#include <string>

#include "qmanager/qchecks.h"
#include "qstore_base.h"
#include "qstoredb/qmsgrec.h"
#include "qstoredb/qstore.h"
#include "rdx/connection.h"
#include "rdx/sqlcode.h"

using namespace qstore;

namespace {

constexpr int32_t kLastCounter = 99999999;  // the most that 8 digits hold
constexpr int32_t kReservation = QSTORE_MRN_RESERVATION;

void report(int32_t rc, int32_t reason, int32_t sqlCode, const char* text, QMGTCA* ca, int line) {
    fill_if_error(rc, reason, 0, sqlCode, 0, kModule, "q_getmrn", text, ca, __FILE__, line);
}

// Whether the reservation that the draw read covers its number: at or above
// it, by less than one reservation (a reservation far ahead is left from
// before the counter started again at 1, or was set by hand).
bool reserved(const rdx::Statement& draw, int32_t next) {
    int32_t limit = 0;
    int16_t indicator = -1;
    if (draw.column(2, &limit, &indicator) != RDX_SQL_OK || indicator < 0) return false;
    return limit >= next && limit - next < kReservation;
}

// Moves the reservation past next, in a unit that waits for the disk, and so
// takes the draw of next there as well: its code (failedAt: the step).
int32_t reserve(int32_t next, rdx::UnitStep* failedAt) {
    static rdx::Statement raise(
        "UPDATE QRXQMRNR SET MRN_RESERVED = CASE WHEN MRN_RESERVED < ? THEN ? ELSE MRN_RESERVED END");
    static rdx::Statement first("INSERT INTO QRXQMRNR (MRN_RESERVED) VALUES (?)");
    const int32_t limit = next > kLastCounter - kReservation ? kLastCounter : next + kReservation - 1;
    *failedAt = rdx::UnitStep::Begin;
    int32_t code = beginWriteRepeated("q_getmrn", true);
    *failedAt = rdx::UnitStep::Statement;
    // The statement writes the row even when the reservation stands: the
    // commit must write, or it would not wait for the disk.
    if (code == RDX_SQL_OK) code = executeRepeated(raise.bindInt32(1, limit).bindInt32(2, limit), "q_getmrn");
    if (code == RDX_SQL_NOT_FOUND) code = executeRepeated(first.bindInt32(1, limit), "q_getmrn");
    if (code != RDX_SQL_OK) return code;
    *failedAt = rdx::UnitStep::Commit;
    return commitUnit();
}

int32_t drawMrn(const char* domain, char* mrn, QMGTCA* ca, bool forPut, const char* queue = nullptr) {
    // The read, the increment and the write in one statement, run as a unit
    // of its own: the counter row is locked only while the server runs it and
    // its commit, so that the draws of many request processors queue for it
    // briefly. After the last 8-digit value the count starts again at 1: an
    // MRN never grows beyond 16 characters, and the create timestamp keeps ids
    // unique.
    // A put's number is not checked against the reservation: its draw reads
    // the counter alone, which holds the row for less.
    static const std::string kIncrement =
        "UPDATE QRXQTAB4 SET MRN_COUNTER = CASE WHEN MRN_COUNTER >= 0 AND MRN_COUNTER < ? "
        "THEN MRN_COUNTER + 1 ELSE 1 END RETURNING MRN_COUNTER";
    static rdx::Statement drawWithReservation(kIncrement + ", (SELECT MRN_RESERVED FROM QRXQMRNR)");
    static rdx::Statement drawForPut(kIncrement);
    rdx::Statement& draw = forPut ? drawForPut : drawWithReservation;
    draw.bindInt32(1, kLastCounter);

    // A -911 of the statement repeats it (a lock that cannot be had for the
    // unit's begin fails at once): the statement is the write, and a repeated
    // one reads the counter that it writes, so no number is handed out twice.
    // With one writer per database a put's draw opens the put's unit: the
    // counter is committed with the row, which saves a unit's begin and
    // commit per put (the request processor's recovery rolls both back when
    // the put fails). With a server the put's unit follows at once in the
    // same thread: the writers' turn stays with it from the draw's commit
    // (the server begins the put's unit, holding its queue open for the
    // entry, in the draw's exchange), and the failures below give it up.
    const bool inPutUnit = forPut && rdx::current().oneWriter();
    if (forPut && !inPutUnit)
        rdx::current().holdTurnToNextUnit(
            queue ? std::string_view(queue, fieldLength(queue, QMGT_QUEUE_LENGTH + 1)) : std::string_view());
    rdx::UnitStep failedAt = rdx::UnitStep::Statement;
    int32_t code;
    if (inPutUnit) {
        // The begin is tried once, as the unit's own begin is: its wait is
        // the busy time-out.
        failedAt = rdx::UnitStep::Begin;
        code = rdx::current().beginRowWrite();
        if (code == RDX_SQL_OK) {
            failedAt = rdx::UnitStep::Statement;
            code = executeRepeated(draw, "q_getmrn");
        }
    } else {
        code = executeUnitRepeated(draw, "q_getmrn", true, &failedAt);
    }
    int32_t next = 0;
    if (code == RDX_SQL_OK) code = draw.column(1, &next);
    // A put's number is answered only after the put's commit has reached the
    // disk, and the draw's unit with it; any other is answered now and must
    // lie within the reservation.
    if (code == RDX_SQL_OK && !forPut && !reserved(draw, next)) code = reserve(next, &failedAt);
    if (code != RDX_SQL_OK) {
        // The unit is rolled back, the counter unchanged (after a failed
        // reservation the draw stays, its number never handed out). The write
        // failed when the commit did or the statement kept meeting locks; any
        // other failure (no counter row, the unit's lock) is the read's.
        const bool writeFailed = failedAt == rdx::UnitStep::Commit ||
                                 (failedAt == rdx::UnitStep::Statement && code == RDX_SQL_DEADLOCK_OR_TIMEOUT);
        report(rcForSqlCode(code), QMGT_RS_SQL_ERROR, code,
               writeFailed ? "error by updating tab4" : "error by reading in tab4", ca, __LINE__);
        rollbackUnit();
        return rcForSqlCode(code);
    }

    char digits[16];
    std::snprintf(digits, sizeof digits, "%08ld", static_cast<long>(next));
    std::memset(mrn, 0, QMGT_MRN_LENGTH + 1);
    size_t domainLength = domain ? strnlen(domain, QMGT_DOMAIN_LENGTH) : 0;
    std::memcpy(mrn, domain, domainLength);
    std::memcpy(mrn + domainLength, digits, QMGT_MRN_DIGITS);

    if (strnlen(mrn, QMGT_MRN_LENGTH + 1) != QMGT_MRN_LENGTH) {
        if (inPutUnit) rollbackUnit();
        else if (forPut) rdx::current().releaseTurn();
        report(QMGT_RC_ERROR, QMGT_RS_INVALID_MRN, code, "invalid msgmrn (length)", ca, __LINE__);
        return QMGT_RC_ERROR;
    }
    fill_if_no_error(ca);
    return QMGT_RC_OK;
}

// The reservation set to the counter in the open unit, and the unit's commit,
// which waits for the disk: 0, or the SQL code of the step that failed (the
// unit rolled back).
int32_t settleReservation(int32_t code, const char* function) {
    static rdx::Statement settle("UPDATE QRXQMRNR SET MRN_RESERVED = (SELECT MRN_COUNTER FROM QRXQTAB4)");
    if (code == RDX_SQL_OK) code = executeRepeated(settle, function);
    if (code == RDX_SQL_NOT_FOUND) code = RDX_SQL_OK;
    if (code == RDX_SQL_OK) code = commitUnit();
    if (code != RDX_SQL_OK) rollbackUnit();
    return code;
}

}  // namespace

int32_t q_getmrn(const char* domain, char* mrn, QMGTCA* ca) { return drawMrn(domain, mrn, ca, false); }

int32_t q_getmrn_for_put(const char* domain, char* mrn, QMGTCA* ca, const char* queue) {
    return drawMrn(domain, mrn, ca, true, queue);
}

int32_t q_mrn_recover() {
    static rdx::Statement jump(
        "UPDATE QRXQTAB4 SET MRN_COUNTER = (SELECT MRN_RESERVED FROM QRXQMRNR) "
        "WHERE (SELECT MRN_RESERVED FROM QRXQMRNR) > MRN_COUNTER "
        "AND (SELECT MRN_RESERVED FROM QRXQMRNR) - MRN_COUNTER < ?");
    int32_t code = beginWriteRepeated("q_mrn_recover", true);
    if (code == RDX_SQL_OK) code = executeRepeated(jump.bindInt32(1, kReservation), "q_mrn_recover");
    if (code == RDX_SQL_NOT_FOUND) code = RDX_SQL_OK;
    return settleReservation(code, "q_mrn_recover");
}

int32_t q_mrn_release() {
    // Rewriting the counter waits for the draws under way and locks out the
    // next, so that the reservation is set to a counter no one is moving.
    static rdx::Statement hold("UPDATE QRXQTAB4 SET MRN_COUNTER = MRN_COUNTER");
    int32_t code = beginWriteRepeated("q_mrn_release", true);
    if (code == RDX_SQL_OK) code = executeRepeated(hold, "q_mrn_release");
    return settleReservation(code, "q_mrn_release");
}
