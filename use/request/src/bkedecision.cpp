// The operators' decisions on discontinuation requests (bkedecision.h).
#include "usereqs/bkedecision.h"

#include <cstring>
#include <ctime>
#include <string>

#include "rdx/connection.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"

namespace {

// strnlen stops at the first NUL or at n, so a full-width field without a terminator is read no
// further than n.
std::string field(const char* text, size_t n) { return std::string(text, strnlen(text, n)); }

}  // namespace

// Returns -1 for a null or empty mrn or user or an unknown decision; otherwise the SQL code of a
// failed insert, after a rollback, or the result of the commit.
long tpz_set_disc_decision(const char* mrn, char decision, const char* user) {
    if (mrn == nullptr || user == nullptr || mrn[0] == '\0' || user[0] == '\0') return -1;
    if (decision != BKE_DECISION_ACCEPT && decision != BKE_DECISION_REFUSE) return -1;
    const time_t now = std::time(nullptr);
    struct tm tm{};
    gmtime_r(&now, &tm);
    char stamp[32];
    // UTC, and exactly 26 characters, as in "2024-01-31-13.05.09.000000", which is the width bound
    // below.
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H.%M.%S.000000", &tm);
    rdx::Statement st("INSERT INTO QRXUSEDECISION (MRN, DECISION, USERID, DECIDED) VALUES (?, ?, ?, ?)");
    st.bindChar(1, field(mrn, 16), 16)
        .bindChar(2, std::string(1, decision), 1)
        .bindChar(3, field(user, 8), 8)
        .bindChar(4, stamp, 26);
    rdx::Connection connection = rdx::current();
    const int32_t rc = st.execute();
    if (rc != RDX_SQL_OK) {
        connection.rollback();
        return rc;
    }
    return connection.commit();
}

// user may be null and otherwise needs 9 bytes; decision gets one character without a terminator.
// Neither is written unless the row and both columns were read.
long tpz_get_disc_decision(const char* mrn, char* decision, char* user) {
    rdx::Statement st("SELECT DECISION, USERID FROM QRXUSEDECISION WHERE MRN = ?");
    st.bindChar(1, field(mrn, 16), 16);
    int32_t rc = st.selectRow();
    if (rc != RDX_SQL_OK) return rc;
    std::string d, u;
    if ((rc = st.columnText(1, &d)) != RDX_SQL_OK) return rc;
    if ((rc = st.columnText(2, &u)) != RDX_SQL_OK) return rc;
    *decision = d.empty() ? ' ' : d[0];
    if (user) {
        while (!u.empty() && u.back() == ' ') u.pop_back();
        std::memset(user, 0, 9);
        std::memcpy(user, u.data(), u.size() < 8 ? u.size() : 8);
    }
    return RDX_SQL_OK;
}
