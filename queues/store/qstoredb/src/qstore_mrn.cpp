// Message reference numbers: the domain id and the next value of the one
// counter row of QRXQTAB4, read with a lock on the row to the commit (under
// the database's write lock with one writer) so that no two request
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
    static rdx::Statement read("SELECT MRN_COUNTER FROM QRXQTAB4 FOR UPDATE");
    static rdx::Statement write("UPDATE QRXQTAB4 SET MRN_COUNTER = ?");

    // The allocation opens its unit, once (only the write is repeated), and
    // reads the counter locked. Reading it without the lock would let two
    // processes read the same value, so a lock that cannot be had fails the read.
    int32_t code = rdx::current().beginRowWrite();
    int32_t counter = 0;
    if (code == RDX_SQL_OK) code = read.selectRow();
    if (code == RDX_SQL_OK) code = read.column(1, &counter);
    if (code != RDX_SQL_OK) {
        report(rcForSqlCode(code), QMGT_RS_SQL_ERROR, code, "error by reading in tab4", ca, __LINE__);
        rollbackUnit();
        return rcForSqlCode(code);
    }

    // After the last 8-digit value the count starts again at 1: an MRN never
    // grows beyond 16 characters, and the create timestamp keeps ids unique.
    int32_t next = counter >= 0 && counter < kLastCounter ? counter + 1 : 1;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08ld", static_cast<long>(next));
    std::memset(mrn, 0, QMGT_MRN_LENGTH + 1);
    size_t domainLength = domain ? strnlen(domain, QMGT_DOMAIN_LENGTH) : 0;
    std::memcpy(mrn, domain, domainLength);
    std::memcpy(mrn + domainLength, digits, QMGT_MRN_DIGITS);

    write.bindInt32(1, next);
    code = executeRepeated(write, "q_getmrn");
    if (code == RDX_SQL_OK) code = forPut ? rdx::current().commitUnforced() : commitUnit();
    if (code != RDX_SQL_OK) {
        report(rcForSqlCode(code), QMGT_RS_SQL_ERROR, code, "error by updating tab4", ca, __LINE__);
        rollbackUnit();
        return rcForSqlCode(code);
    }

    if (strnlen(mrn, QMGT_MRN_LENGTH + 1) != QMGT_MRN_LENGTH) {
        report(QMGT_RC_ERROR, QMGT_RS_INVALID_MRN, code, "invalid msgmrn (length)", ca, __LINE__);
        return QMGT_RC_ERROR;
    }
    fill_if_no_error(ca);
    return QMGT_RC_OK;
}

}  // namespace

int32_t q_getmrn(const char* domain, char* mrn, QMGTCA* ca) { return drawMrn(domain, mrn, ca, false); }

int32_t q_getmrn_for_put(const char* domain, char* mrn, QMGTCA* ca) { return drawMrn(domain, mrn, ca, true); }
