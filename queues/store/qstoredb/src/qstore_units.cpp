// Units of work, the message table lock, and the in-use marks: the check of a
// holder before a change and the release of all marks of a requester.
//
// On SQLite the table lock is the database's write lock (BEGIN IMMEDIATE) held
// to the end of the unit: it keeps the puts, routes and gets of all requesters
// apart while plain reads go on beside it. On a server it is a unit of row
// locks: a get locks the one free row it takes (passing over rows that others
// are taking), a put holds its target queue open for entries while it stamps
// and stores the row, and a walk of a queue reads only up to the queue's
// settled horizon, so that the requesters' units run side by side and still
// no message is handed out twice and no walk passes a row committed later.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "qmanager/qchecks.h"
#include "qstore_base.h"
#include "qstoredb/qmsgrec.h"
#include "qstoredb/qstore.h"
#include "rdx/connection.h"
#include "rdx/sqlcode.h"
#include "sqlconct/sqlconct.h"

using namespace qstore;

namespace {

// Rows cleared per unit of work by the release: a commit follows every 201st.
constexpr int kResetBatch = 201;

// The blanks that indent the second line of an in-use report.
constexpr char kIndent[] = "                           ";
static_assert(sizeof kIndent - 1 == 27);

std::string_view name8(const char* name) { return std::string_view(name ? name : "", name ? strnlen(name, 8) : 0); }

}  // namespace

void q_commit_work() { SqlCommitWork(); }

void q_recovery() { SqlRollbackWork(); }

int32_t q_lock_tab1() {
    // One lock statement: its wait is the busy time-out, which a requester
    // waiting for its reply must not see multiplied.
    int32_t code = rdx::current().beginRowWrite();
    return code >= 0 ? QMGT_RC_OK : qstore::lockTab1Failed(code);
}

namespace qstore {

int32_t lockTab1WithNext() {
    int32_t code = rdx::current().beginRowWriteWithNext();
    return code >= 0 ? QMGT_RC_OK : lockTab1Failed(code);
}

int32_t lockTab1Failed(int32_t code) {
    fill_if_error(QMGT_RC_ERROR, QMGT_RS_SQL_ERROR, 0, code, 0, kModuleLock, "q_lock_tab1", "SQL error locking table",
                  nullptr, __FILE__, __LINE__);
    return rcForSqlCode(code);
}

}  // namespace qstore

int32_t q_verify_inuse(int16_t override, const char* workstation, const char* requester, const char* mrn,
                       const char* createtime, QMGTCA* ca) {
    static rdx::Statement st("SELECT INUSE, INUSE_REQ, INUSE_WS FROM QRXQTAB1 WHERE PRIM_KEY = ?");
    char id[QMGT_ID_LENGTH + 1];
    q_message_id(mrn, createtime, id);
    st.bindVarchar(1, id);
    int32_t code = st.selectRow();
    int16_t inuse = 0;
    char holder[9] = {};
    char holderWs[9] = {};
    if (code == RDX_SQL_OK) {
        code = st.column(1, &inuse);
        if (code == RDX_SQL_OK) code = columnField(st, 2, holder);
        if (code == RDX_SQL_OK) code = columnField(st, 3, holderWs);
    }

    char text[300] = {};
    int32_t rc = QMGT_RC_ERROR;
    int32_t reason = 0;
    int32_t sqlCode = 0;
    if (code == RDX_SQL_NOT_FOUND) {
        reason = QMGT_RS_INUSE_NOT_FOUND;
        sqlCode = code;
        std::snprintf(text, sizeof text, "Message not found %s", id);
    } else if (code < 0) {
        // Every SQL error fails the check as severe, not only -900 and -902.
        rc = QMGT_RC_SEVERE;
        reason = QMGT_RS_SQL_ERROR;
        sqlCode = code;
        std::snprintf(text, sizeof text, "SQL error by message %s", id);
    } else if (inuse == 0) {
        reason = QMGT_RS_NOT_IN_USE;
        std::snprintf(text, sizeof text, "Message %s\n\r%snot in use", id, kIndent);
    } else if (override != 0) {
        return QMGT_RC_OK;
    } else if (name8(holder) != name8(requester)) {
        reason = QMGT_RS_IN_USE_PROCESS;
        std::snprintf(text, sizeof text, "Message %s\n\r%sin use by another process", id, kIndent);
    } else if (name8(holderWs) != name8(workstation)) {
        reason = QMGT_RS_IN_USE_WORKSTATION;
        std::snprintf(text, sizeof text, "Message %s\n\r%sin use by another workstation", id, kIndent);
    } else {
        return QMGT_RC_OK;
    }
    fill_if_error(rc, reason, 0, sqlCode, 0, kModuleInuse, "q_verify_inuse", text, ca, __FILE__, __LINE__);
    return rc;
}

int32_t q_reset_inuse(const char* workstation, const char* requester) {
    // The marks are cleared in units of 201 rows rather than through a cursor
    // held across the commits: a read kept open across this connection's own
    // writes would see an undefined mix of old and new rows.
    static rdx::Statement st(
        "UPDATE QRXQTAB1 SET INUSE = 0, INUSE_REQ = '', INUSE_WS = '', INUSE_TIME = NULL "
        "WHERE PRIM_KEY IN (SELECT PRIM_KEY FROM QRXQTAB1 WHERE INUSE <> 0 AND INUSE_REQ = ? AND INUSE_WS = ? "
        "LIMIT 201)");
    st.bindVarchar(1, name8(requester)).bindVarchar(2, name8(workstation));
    long released = 0;
    for (;;) {
        int32_t code = executeRepeated(st, "q_reset_inuse");
        if (code < 0) {
            rollbackUnit();
            return code;
        }
        long cleared = code == RDX_SQL_NOT_FOUND ? 0 : static_cast<long>(st.rowCount());
        released += cleared;
        code = commitUnit();
        if (code != RDX_SQL_OK) {
            rollbackUnit();
            return code;
        }
        bool end = cleared < kResetBatch;
        char text[96];
        std::snprintf(text, sizeof text, "in-use marks released: %ld, committed%s", released,
                      end ? " at the end" : "");
        traceProgress("q_reset_inuse", text, __FILE__, __LINE__);
        if (end) return RDX_SQL_OK;
    }
}
