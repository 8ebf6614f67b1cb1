// Message reference numbers: the domain id and the next value of the one
// counter row of QRXQTAB4, incremented under a lock on the row to the commit
// (under the database's write lock with one writer) so that no two request
// processors ever hand out the same number.
#include <cstdio>
#include <cstring>

#include "qmanager/qchecks.h"
#include "qstore_base.h"
#include "qstoredb/qmsgrec.h"
#include "qstoredb/qstore.h"
#include "rdx/connection.h"
#include "rdx/sqlcode.h"

using namespace qstore;

namespace {

constexpr int32_t kLastCounter = 99999999;  // the most that 8 digits hold

void report(int32_t rc, int32_t reason, int32_t sqlCode, const char* text, QMGTCA* ca, int line) {
    fill_if_error(rc, reason, 0, sqlCode, 0, kModule, "q_getmrn", text, ca, __FILE__, line);
}

int32_t drawMrn(const char* domain, char* mrn, QMGTCA* ca, bool forPut) {
    // The read, the increment and the write in one statement, run as a unit
    // of its own: the counter row is locked only while the server runs it and
    // its commit, so that the draws of many request processors queue for it
    // briefly. After the last 8-digit value the count starts again at 1: an
    // MRN never grows beyond 16 characters, and the create timestamp keeps ids
    // unique.
    static rdx::Statement draw(
        "UPDATE QRXQTAB4 SET MRN_COUNTER = CASE WHEN MRN_COUNTER >= 0 AND MRN_COUNTER < ? "
        "THEN MRN_COUNTER + 1 ELSE 1 END RETURNING MRN_COUNTER");
    draw.bindInt32(1, kLastCounter);

    // A -911 of the statement repeats it (a lock that cannot be had for the
    // unit's begin fails at once): the statement is the write, and a repeated
    // one reads the counter that it writes, so no number is handed out twice.
    // The put's unit follows at once in the same thread: the writers' turn
    // stays with it from the draw's commit, and the failures below give it up.
    if (forPut) rdx::current().holdTurnToNextUnit();
    rdx::UnitStep failedAt = rdx::UnitStep::Statement;
    int32_t code = executeUnitRepeated(draw, "q_getmrn", forPut, &failedAt);
    int32_t next = 0;
    if (code == RDX_SQL_OK) code = draw.column(1, &next);
    if (code != RDX_SQL_OK) {
        // The unit is rolled back, the counter unchanged. The write failed
        // when the commit did or the statement kept meeting locks; any other
        // failure (no counter row, the unit's lock) is the read's.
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
        if (forPut) rdx::current().releaseTurn();
        report(QMGT_RC_ERROR, QMGT_RS_INVALID_MRN, code, "invalid msgmrn (length)", ca, __LINE__);
        return QMGT_RC_ERROR;
    }
    fill_if_no_error(ca);
    return QMGT_RC_OK;
}

}  // namespace

int32_t q_getmrn(const char* domain, char* mrn, QMGTCA* ca) { return drawMrn(domain, mrn, ca, false); }

int32_t q_getmrn_for_put(const char* domain, char* mrn, QMGTCA* ca) { return drawMrn(domain, mrn, ca, true); }
