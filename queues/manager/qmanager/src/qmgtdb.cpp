// Queue management's own database work: the message database connection, the
// start-up release of the domain's in-use marks, the reset of all marks, the
// alarm queue list and the current message reference number. Every value is
// bound; every failure is returned as its SQL code.
#include "qmanager/qmgtdb.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qmanager/qpipetab.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "sqlconct/sqlconct.h"

namespace {

constexpr const char* kMessageDb = "QRXQMSGC";
constexpr int32_t kNoList = 8;
constexpr int kCheckBatch = 200;  // the count at which the check commits: every 201st row
constexpr size_t kSlot = 9;       // a queue name of the alarm list and its zero
constexpr int32_t kMaxCounter = 99999999;

// The start-up check on the current connection: the in-use rows of the
// domain's messages, each released; a commit after every 201 rows and at the
// end. The rows are read whole before the first release, so the read never
// runs across the connection's own writes.
int32_t releaseDomainMarks(const char* domain) {
    static rdx::Statement rows(
        "SELECT PRIM_KEY, INUSE, INUSE_REQ, INUSE_WS, INUSE_TIME FROM QRXQTAB1 "
        "WHERE INUSE <> 0 AND PRIM_KEY >= ? AND PRIM_KEY < ? ORDER BY PRIM_KEY");
    static rdx::Statement release(
        "UPDATE QRXQTAB1 SET INUSE = 0, INUSE_REQ = '', INUSE_WS = '', INUSE_TIME = NULL "
        "WHERE PRIM_KEY = ? AND INUSE <> 0");
    const std::string prefix(domain, strnlen(domain, QMGT_DOMAIN_CHARS));
    rows.bindVarchar(1, prefix).bindVarchar(2, prefix + "~");
    int32_t code = rows.open();
    if (code != RDX_SQL_OK) return code;
    std::vector<std::string> ids;
    for (;;) {
        code = rows.fetch();
        if (code != RDX_SQL_OK) break;
        std::string id;
        code = rows.columnText(1, &id);
        if (code != RDX_SQL_OK) break;
        ids.push_back(std::move(id));
    }
    rows.close();
    if (code != RDX_SQL_NOT_FOUND) {
        rdx::current().rollback();
        return code;
    }

    int count = 0;
    for (const std::string& id : ids) {
        code = release.bindVarchar(1, id).execute();
        // A row released or removed by someone else since the read is done.
        if (code < 0) {
            rdx::current().rollback();
            return code;
        }
        if (count == kCheckBatch) {
            if (code = rdx::current().commit(); code != RDX_SQL_OK) {
                rdx::current().rollback();
                return code;
            }
            count = 0;
        } else {
            ++count;
        }
    }
    if (code = rdx::current().commit(); code != RDX_SQL_OK) {
        rdx::current().rollback();
        return code;
    }
    return RDX_SQL_OK;
}

// A CHAR name as stored, without its padding blanks, at most 8 characters.
std::string unpadded(std::string name) {
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.size() > kSlot - 1) name.resize(kSlot - 1);
    return name;
}

}  // namespace

int32_t q_open_db(const char* database) { return static_cast<int32_t>(SqlConnectToDBs(database, nullptr)); }

int32_t q_close_db() { return static_cast<int32_t>(SqlDisconnectFromDBs(kMessageDb, nullptr)); }

int32_t q_check_db(const char* database, const char* domain) {
    int32_t connected = q_open_db(database);
    if (connected != 0) return connected;
    int32_t result = releaseDomainMarks(domain ? domain : "");
    SqlDisconnectFromDBs(database, nullptr);
    return result;
}

int32_t QmgtResetInuseAll() {
    static rdx::Statement reset(
        "UPDATE QRXQTAB1 SET INUSE = 0, INUSE_REQ = '', INUSE_WS = '', INUSE_TIME = NULL WHERE INUSE <> 0");
    return reset.execute();
}

int32_t QmgtGetQueueAlarms(char** list) {
    static rdx::Statement count("SELECT COUNT(DISTINCT QUEUENAME) FROM QRXOQEDT");
    static rdx::Statement names("SELECT DISTINCT QUEUENAME FROM QRXOQEDT ORDER BY QUEUENAME");
    *list = nullptr;
    int32_t code = count.selectRow();
    int32_t n = 0;
    if (code == RDX_SQL_OK) code = count.column(1, &n);
    if (code != RDX_SQL_OK) return code;
    if (n < 0) n = 0;
    char* slots = static_cast<char*>(std::calloc(static_cast<size_t>(n) + 1, kSlot));
    if (slots == nullptr) return kNoList;
    *list = slots;

    code = names.open();
    if (code != RDX_SQL_OK) return static_cast<int16_t>(code);
    // Room for the n names counted: a name added since the count is not stored.
    for (int32_t stored = 0; stored < n; ++stored) {
        code = names.fetch();
        std::string name;
        if (code == RDX_SQL_OK) code = names.columnText(1, &name);
        if (code != RDX_SQL_OK) break;
        name = unpadded(std::move(name));
        std::memcpy(slots + stored * kSlot, name.data(), name.size());
    }
    names.close();
    return code == RDX_SQL_OK || code == RDX_SQL_NOT_FOUND ? 0 : static_cast<int16_t>(code);
}

int32_t QmgtGetUserQueues(const char* userId, bool* isUser, std::vector<std::string>* queues) {
    constexpr size_t kUserWidth = 8;
    *isUser = false;
    queues->clear();
    rdx::Statement user(
        "SELECT COUNT(*) FROM QRXUSER WHERE USERID = ? AND STATUS IN (0, 1, 2) AND REVOKECOUNT >= 0");
    int32_t n = 0;
    int32_t code = user.bindChar(1, userId, kUserWidth).selectRow();
    if (code == RDX_SQL_OK) code = user.column(1, &n);
    if (code != RDX_SQL_OK) return code;
    *isUser = n > 0;
    if (!*isUser) return 0;
    rdx::Statement names("SELECT DISTINCT QUEUENAME FROM QRXQEUSR WHERE USERID = ? ORDER BY QUEUENAME");
    code = names.bindChar(1, userId, kUserWidth).open();
    if (code != RDX_SQL_OK) return code;
    for (;;) {
        code = names.fetch();
        std::string name;
        if (code == RDX_SQL_OK) code = names.columnText(1, &name);
        if (code != RDX_SQL_OK) break;
        queues->push_back(unpadded(std::move(name)));
    }
    names.close();
    return code == RDX_SQL_NOT_FOUND ? 0 : code;
}

int32_t QmgtQueryMrn(char* mrn) {
    mrn[0] = '\0';
    rdx::Connection conn;
    if (rdx::Connection::open(kMessageDb, &conn) != RDX_SQL_OK) return kNoList;
    int32_t result = 0;
    char workstation[QMGT_WORKSTATION_CHARS + 1], domain[QMGT_DOMAIN_CHARS + 1];
    if (q_work_domain_id(workstation, domain) != 0) {
        result = 12;
    } else {
        rdx::Statement counter(conn, "SELECT MRN_COUNTER FROM QRXQTAB4");
        int32_t value = 0;
        int32_t code = counter.selectRow();
        if (code == RDX_SQL_OK) code = counter.column(1, &value);
        if (code == RDX_SQL_OK && (value < 0 || value > kMaxCounter)) code = RDX_SQL_OUT_OF_RANGE;
        if (code == RDX_SQL_OK)
            std::snprintf(mrn, 17, "%s%08d", domain, static_cast<int>(value));
        else
            result = code;
    }
    if (conn.close() != RDX_SQL_OK && result == 0) {
        mrn[0] = '\0';
        result = kNoList;
    }
    return result;
}
