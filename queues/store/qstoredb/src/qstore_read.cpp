// READ: the first message of a selection, whatever its in-use state, left free.
// No table lock: the read runs in autocommit beside other requesters' writes,
// and its statement is ended before a damaged row is moved, which then is a
// write unit of its own.
#include <cstring>

#include "fnctrace/fnctrace.h"
#include "qmanager/qchecks.h"
#include "qstore_base.h"
#include "qstore_select.h"
#include "qstoredb/qget.h"
#include "rdx/sqlcode.h"

using namespace qstore;
using namespace qstore::select;

namespace {

constexpr const char kFunction[] = "q_read";

int32_t fail(int32_t code, const char* text, QMGTCA* ca, int line) {
    return failRequest(code, kFunction, text, ca, __FILE__, line);
}

}  // namespace

int32_t q_read(const char* /*workstation*/, _rg_tab* position, QMGTBUF* buf) {
    QRXFuncTrace functionTrace(kComponent, kFunction, __FILE__, __LINE__);
    QMGTCA* ca = &buf->qmgtca;
    if (int32_t rc = checkRequest(buf, kFunction); rc != QMGT_RC_OK) return rc;

    Selection sel;
    prepare(buf, position, &sel);
    if (int32_t rc = settleHorizon(buf, &sel, kFunction); rc != QMGT_RC_OK) return rc;
    const bool walking = buf->next == QMGT_NEXT || buf->next == QMGT_NEXT_RES;

    QMGTMSGREC& row = fetchArea();
    rdx::Statement& cursor = statement(sel, Rows::Any);
    int32_t code = cursor.open();
    if (code < 0) return fail(code, "SQL error", ca, __LINE__);
    code = cursor.fetch();
    unsigned damaged = 0;
    if (code == RDX_SQL_OK) code = readRow(cursor, sel.option, &row, &damaged);
    bool another = false;
    if (code == RDX_SQL_OK && walking) another = cursor.fetch() == RDX_SQL_OK;
    if (cursor.isOpen()) cursor.close();

    if (code == RDX_SQL_NOT_FOUND) {
        fill_if_error(QMGT_RC_WARNING, QMGT_RS_NO_MORE_MESSAGES, 0, RDX_SQL_NOT_FOUND, 0, kModule, kFunction,
                      "no more messages", ca, __FILE__, __LINE__);
        if (int32_t rc = commitRequest(kFunction, ca); rc != QMGT_RC_OK) return rc;
        return QMGT_RC_WARNING;
    }
    if (code < 0) return fail(code, "SQL error", ca, __LINE__);

    rowToBuffer(row, sel, buf);

    if (std::strcmp(buf->queue, QMGT_CRC_ERROR_QUEUE) != 0 && checkRow(buf, row, damaged) != QMGT_RC_OK) {
        // A holder's mark stays: the move changes only the queue.
        int32_t rc = moveToCrcError(row, false, kFunction, ca);
        if (rc != QMGT_RC_OK) {
            rollbackUnit();
            return rc;
        }
        if (int32_t crc = commitRequest(kFunction, ca); crc != QMGT_RC_OK) return crc;
        return QMGT_RC_ERROR;
    }

    const bool inUse = row.inuse == 1;
    if (inUse)
        fill_if_error(QMGT_RC_WARNING, QMGT_RS_IN_USE, 0, 0, 0, kModule, kFunction,
                      "Message in use : changes allowed", ca, __FILE__, __LINE__);
    if (walking) {
        keepPosition(position, sel, row);
        ca->more_data = another ? QMGT_MORE_DATA : 0;
    }
    if (int32_t rc = commitRequest(kFunction, ca); rc != QMGT_RC_OK) return rc;
    if (inUse) return QMGT_RC_WARNING;
    fill_if_no_error(ca);
    return QMGT_RC_OK;
}
