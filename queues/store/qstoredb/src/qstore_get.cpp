// GET: the first free message of a selection, marked in use for the requester
// under the message table lock, so that two requesters never get the same
// message. The rows are fetched and the statement ended before the mark is
// written (a scan must not run across a write of its own table).
#include <cstring>

#include "fnctrace/fnctrace.h"
#include "qmanager/qchecks.h"
#include "qstore_base.h"
#include "qstore_select.h"
#include "qstoredb/qget.h"
#include "qstoredb/qstore.h"
#include "rdx/sqlcode.h"

using namespace qstore;
using namespace qstore::select;

namespace {

constexpr const char kFunction[] = "q_get";

int32_t fail(int32_t code, const char* text, QMGTCA* ca, int line) {
    return failRequest(code, kFunction, text, ca, __FILE__, line);
}

// A row whose checks failed: the report of the mismatch stands in ca, and the
// requester does not keep the row, which goes to ZBCRCERR with its mark
// released. 8, or the failure of the move (rolled back).
int32_t moveChanged(const QMGTMSGREC& row, QMGTCA* ca) {
    int32_t rc = moveToCrcError(row, true, kFunction, ca);
    if (rc != QMGT_RC_OK) {
        rollbackUnit();
        return rc;
    }
    if (int32_t crc = commitRequest(kFunction, ca); crc != QMGT_RC_OK) return crc;
    return QMGT_RC_ERROR;
}

}  // namespace

int32_t q_get(const char* workstation, _rg_tab* position, QMGTBUF* buf) {
    QRXFuncTrace functionTrace(kComponent, kFunction, __FILE__, __LINE__);
    QMGTCA* ca = &buf->qmgtca;
    if (int32_t rc = checkRequest(buf, kFunction); rc != QMGT_RC_OK) return rc;

    Selection sel;
    prepare(buf, position, &sel);
    if (int32_t rc = settleHorizon(buf, &sel, kFunction); rc != QMGT_RC_OK) return rc;

    // Without the lock two requesters could mark the same row: no lock, no GET.
    // It is taken with the choice of the row (with a server, in one exchange).
    // Most GETs end with the mark, which commits unforced.
    rdx::current().nextUnitUnforced();
    if (int32_t rc = lockForRequest(kFunction, ca, true); rc != QMGT_RC_OK) return rc;

    QMGTMSGREC& row = fetchArea();
    const bool walking = buf->next == QMGT_NEXT || buf->next == QMGT_NEXT_RES;
    // With row locks a GET that does not walk takes and marks its row in one
    // statement, as a unit of its own that commits unforced: a row whose
    // checks then fail is moved, its mark released, in a unit after it.
    const bool takeMarks = !walking && !rdx::current().oneWriter();
    char markedAt[QMGT_TIMESTAMP_LENGTH + 1];
    unsigned damaged = 0;
    int32_t code;
    if (takeMarks) {
        if (int32_t rc = get_timestamp(markedAt, ca); rc != QMGT_RC_OK) {
            rollbackUnit();
            return rc;
        }
        rdx::UnitStep failedAt = rdx::UnitStep::Statement;
        rdx::Statement& take = takeAndMark(sel, workstation, *ca, markedAt);
        code = executeUnitRepeated(take, kFunction, true, &failedAt);
        if (code == RDX_SQL_OK) code = readRow(take, sel.option, &row, &damaged);
        if (code == RDX_SQL_DEADLOCK_OR_TIMEOUT && failedAt == rdx::UnitStep::Begin)
            return reportLockFailure(code, kFunction, ca);
        if (code < 0 && failedAt == rdx::UnitStep::Commit) return fail(code, "SQL error by commit", ca, __LINE__);
    } else {
        rdx::Statement& cursor = statement(sel, Rows::Take);
        code = cursor.open();
        if (code < 0)
            fill_if_error(QMGT_RC_ERROR, QMGT_RS_SQL_ERROR, 0, code, 0, kModule, kFunction,
                          "Return from def_cursor_get", ca, __FILE__, __LINE__);
        code = cursor.fetch();
        if (code == RDX_SQL_OK) code = readRow(cursor, sel.option, &row, &damaged);
        if (cursor.isOpen()) cursor.close();
        if (lockFailed(code)) return reportLockFailure(code, kFunction, ca);
    }

    if (code == RDX_SQL_NOT_FOUND) {
        // Only messages in use match: the last of them comes back with the warning.
        rdx::Statement& held = statement(sel, Rows::LastHeld);
        int32_t heldCode = held.selectRow();
        if (heldCode == RDX_SQL_OK) heldCode = readRow(held, sel.option, &row, &damaged);
        if (heldCode < 0) return fail(heldCode, "SQL error", ca, __LINE__);
        if (heldCode == RDX_SQL_OK) {
            rowToBuffer(row, sel, buf);
            fill_if_error(QMGT_RC_WARNING, QMGT_RS_IN_USE, 0, RDX_SQL_NOT_FOUND, 0, kModule, kFunction,
                          "Message in use", ca, __FILE__, __LINE__);
        } else {
            fill_if_error(QMGT_RC_WARNING, QMGT_RS_NO_MORE_MESSAGES, 0, RDX_SQL_NOT_FOUND, 0, kModule, kFunction,
                          "no more free messages", ca, __FILE__, __LINE__);
        }
        if (int32_t rc = commitRequest(kFunction, ca); rc != QMGT_RC_OK) return rc;
        return QMGT_RC_WARNING;
    }
    if (code < 0) return fail(code, "SQL error", ca, __LINE__);

    rowToBuffer(row, sel, buf);
    const bool changed =
        std::strcmp(buf->queue, QMGT_CRC_ERROR_QUEUE) != 0 && checkRow(buf, row, damaged) != QMGT_RC_OK;
    if (takeMarks) {
        if (changed) return moveChanged(row, ca);
        fill_if_no_error(ca);
        return QMGT_RC_OK;
    }

    if (int32_t rc = get_timestamp(markedAt, ca); rc != QMGT_RC_OK) {
        rollbackUnit();
        return rc;
    }
    if (!walking && !changed) {
        // The mark is the last step: it goes with the commit.
        rdx::UnitStep failedAt = rdx::UnitStep::Statement;
        code = markInUse(row, workstation, *ca, markedAt, kFunction, &failedAt);
        if (code != RDX_SQL_OK)
            return fail(code, failedAt == rdx::UnitStep::Commit ? "SQL error by commit" : "SQL error by setting msg in use",
                        ca, __LINE__);
        fill_if_no_error(ca);
        return QMGT_RC_OK;
    }
    code = markInUse(row, workstation, *ca, markedAt, kFunction);
    if (code != RDX_SQL_OK) return fail(code, "SQL error by setting msg in use", ca, __LINE__);

    // Whether the walk has more: a free row of the selection besides this one,
    // which the unit now sees in use.
    bool another = false;
    if (walking) {
        rdx::Statement& rest = statement(sel, Rows::Free);
        another = rest.open() == RDX_SQL_OK && rest.fetch() == RDX_SQL_OK;
        if (rest.isOpen()) rest.close();
    }
    if (changed) return moveChanged(row, ca);

    keepPosition(position, sel, row);
    ca->more_data = another ? QMGT_MORE_DATA : 0;
    // The mark is the unit's only write: unforced, as when it ends the unit.
    if (int32_t rc = commitRequest(kFunction, ca, true); rc != QMGT_RC_OK) return rc;
    fill_if_no_error(ca);
    return QMGT_RC_OK;
}
