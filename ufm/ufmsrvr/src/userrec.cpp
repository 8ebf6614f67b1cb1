// The user records as the UFM server reads and changes them: connection,
// units of work and commit lock, the user record check and revoke counter,
// the product password digest, the check values and the queue removal.
//
// The queue removal leaves its unit of work (and so the database's write
// lock) open until the requester decides. Revoke values that change meanwhile
// are kept in memory and stored after the unit ends: inside the open unit a
// rollback would undo them, and a second connection would wait for the lock
// that this one holds.
#include "ufmsrvr/userrec.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <new>
#include <string>
#include <vector>

#include <openssl/crypto.h>

#include "crcsum16/crcsum16.h"
#include "fnctrace/fnctrace.h"
#include "rdx/connection.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "srvintern.h"
#include "ufmclnt/cryptpw.h"
#include "ufmclnt/ufmlog.h"
#include "ufmclnt/ufmproto.h"

using ufmsrvr::kModuleSql;

namespace {

// Widths of the character columns.
constexpr std::size_t kUserWidth = 8;
constexpr std::size_t kQueueWidth = 8;
constexpr std::size_t kLtWidth = 12;
constexpr std::size_t kStoredDigestMax = 21;
constexpr std::size_t kFilterWidth = 8;
constexpr int16_t kRevoked = -1;

bool commitLock = false;
// Revoke values changed while the commit lock holds the unit open.
std::map<std::string, int16_t> pendingRevoke;

bool crcTableReady = false;
void crcTable() {
    if (!crcTableReady) crc_tab_init();
    crcTableReady = true;
}

// A lost connection tells the UFM process to end.
int32_t connectionCheck(int32_t code) {
    if (code == -1224 || code == RDX_SQL_NO_CONNECTION) QRXUGlobal::setUmBadDBError(UFM_RC_SEVERE);
    return code;
}

// The database's text of the last statement's code, after the connection check.
void sqlMessage(const char* function, int32_t code) {
    connectionCheck(code);
    WriteSQLMsg(1, &rdx::lastSqlca(), function, code);
}

int32_t selectCount(const char* sql, const char* userId, int binds, int32_t* count) {
    rdx::Statement st(sql);
    for (int i = 1; i <= binds; ++i) st.bindChar(i, userId, kUserWidth);
    int32_t code = st.selectRow();
    *count = 0;
    if (code == RDX_SQL_OK) code = st.column(1, count);
    return code;
}

// The revoke value as it counts now: a value kept back under the lock, else the stored one.
int32_t readRevoke(const char* userId, int16_t* value) {
    auto kept = pendingRevoke.find(userId);
    if (kept != pendingRevoke.end()) {
        *value = kept->second;
        return RDX_SQL_OK;
    }
    rdx::Statement st("SELECT REVOKECOUNT FROM QRXUSER WHERE USERID = ?");
    int32_t code = st.bindChar(1, userId, kUserWidth).selectRow();
    *value = 0;
    if (code == RDX_SQL_OK) code = st.column(1, value);
    return code;
}

int32_t writeRevoke(const char* userId, int16_t value) {
    return rdx::Statement("UPDATE QRXUSER SET REVOKECOUNT = ? WHERE USERID = ?")
        .bindInt16(1, value)
        .bindChar(2, userId, kUserWidth)
        .execute();
}

// Stores the revoke values kept back under the lock, in a unit of their own.
void storePendingRevokes() {
    if (commitLock || pendingRevoke.empty()) return;
    std::map<std::string, int16_t> kept;
    kept.swap(pendingRevoke);
    for (const auto& [user, value] : kept) {
        int32_t code = writeRevoke(user.c_str(), value);
        if (code != RDX_SQL_OK && code != RDX_SQL_NOT_FOUND) sqlMessage("storePendingRevokes", code);
    }
    int32_t code = rdx::current().commit();
    if (code != RDX_SQL_OK) sqlMessage("storePendingRevokes", code);
}

uint16_t crcOf(const std::string& bytes) {
    crcTable();
    return calccrc(reinterpret_cast<const unsigned char*>(bytes.data()), 1, static_cast<unsigned>(bytes.size()));
}

// Queue value over QRXQEUSR (set 1) or QRXQURSD (set 2): the user id without
// its zero, then the queue names blank-padded to 8, by right id and name.
long queueCrc(const char* userId, int set, int store, uint16_t* crc) {
    const char* function = set == 1 ? "get_set_queue_crc1" : "get_set_queue_crc2";
    QRXFuncTrace trace(ufmsrvr::kComponent, function, __FILE__, __LINE__);
    rdx::Statement cursor(set == 1 ? "SELECT QUEUENAME FROM QRXQEUSR WHERE USERID = ? ORDER BY RIGHTID, QUEUENAME"
                                   : "SELECT QUEUENAME FROM QRXQURSD WHERE USERID = ? ORDER BY RIGHTID, QUEUENAME");
    std::string bytes(userId);
    int32_t code = cursor.bindChar(1, userId, kUserWidth).open();
    if (code == RDX_SQL_OK) {
        while ((code = cursor.fetch()) == RDX_SQL_OK) {
            std::string queue;
            if ((code = cursor.columnChar(1, kQueueWidth, &queue)) != RDX_SQL_OK) break;
            bytes += queue;
        }
        cursor.close();
    }
    long result = 0;
    if (code != RDX_SQL_NOT_FOUND) {
        UFM_TRACE(1, kModuleSql, function, code, "ERROR: unexpected SQL return code");
        sqlMessage(function, code);
        result = code;
    }
    *crc = crcOf(bytes);
    if (store == 1) {
        rdx::Statement update(set == 1 ? "UPDATE QRXUSER SET CRCQUEUE = ? WHERE USERID = ?"
                                       : "UPDATE QRXUSRSD SET CRCQUEUE = ? WHERE USERID = ?");
        int32_t stored = update.bindInt16(1, static_cast<int16_t>(*crc)).bindChar(2, userId, kUserWidth).execute();
        // A user without a user row has no value to store.
        if (stored != RDX_SQL_OK && stored != RDX_SQL_NOT_FOUND) {
            sqlMessage(function, stored);
            result = stored;
        }
    }
    return result;
}

// One part of the queue removal over one set of right-queue rows; *holders
// (when given) receives the users whose rows held the queue.
long removeQueue(const char* queue, int set, std::vector<std::string>* holders = nullptr) {
    const char* users = set == 1 ? "SELECT DISTINCT USERID FROM QRXQEUSR WHERE QUEUENAME = ? ORDER BY USERID"
                                 : "SELECT DISTINCT USERID FROM QRXQURSD WHERE QUEUENAME = ? ORDER BY USERID";
    const char* remove = set == 1 ? "DELETE FROM QRXQEUSR WHERE QUEUENAME = ? AND USERID = ?"
                                  : "DELETE FROM QRXQURSD WHERE QUEUENAME = ? AND USERID = ?";
    // The users are read to the end before the first delete: a scan of a
    // table written in the same loop is undefined.
    std::vector<std::string> ids;
    rdx::Statement cursor(users);
    int32_t code = cursor.bindChar(1, queue, kQueueWidth).open();
    if (code == RDX_SQL_OK) {
        while ((code = cursor.fetch()) == RDX_SQL_OK) {
            std::string id;
            if ((code = cursor.columnText(1, &id)) != RDX_SQL_OK) break;
            while (!id.empty() && id.back() == ' ') id.pop_back();
            ids.push_back(id);
        }
        cursor.close();
    }
    long result = 0;
    for (const std::string& id : ids) {
        int32_t deleted = rdx::Statement(remove).bindChar(1, queue, kQueueWidth).bindChar(2, id, kUserWidth).execute();
        if (deleted != RDX_SQL_OK) sqlMessage("del_queue_from_zibol", deleted);
        uint16_t crc = 0;
        result = set == 1 ? get_set_queue_crc1(id.c_str(), 1, &crc) : get_set_queue_crc2(id.c_str(), 1, &crc);
    }
    if (code != RDX_SQL_NOT_FOUND && result == 0) {
        connectionCheck(code);
        result = code;
    }
    if (holders) *holders = std::move(ids);
    return result;
}

// The user's change waits for approval: an approved user becomes "Updated",
// with the updater as his last updater (an added one stays "Added"); a user
// marked for deletion keeps that mark. 0 or the SQL code.
long markUpdated(const std::string& userId, const char* updater) {
    std::string date = UFMDateToday();
    int32_t code = rdx::Statement("UPDATE QRXUSER SET STATUS = CASE WHEN STATUS = 0 THEN 1 ELSE STATUS END, "
                                  "UPDATEBY = ?, UPDATEDATE = ? WHERE USERID = ? AND STATUS IN (0, 1, 3)")
                       .bindChar(1, updater, kUserWidth).bindChar(2, date, 10).bindChar(3, userId, kUserWidth)
                       .execute();
    if (code == RDX_SQL_OK || code == RDX_SQL_NOT_FOUND)
        code = rdx::Statement("UPDATE QRXUSRSD SET STATUS = CASE WHEN STATUS = 0 THEN 1 ELSE STATUS END, "
                              "UPDATEBY = ? WHERE USERID = ? AND STATUS IN (0, 1, 3)")
                   .bindChar(1, updater, kUserWidth).bindChar(2, userId, kUserWidth).execute();
    if (code == RDX_SQL_NOT_FOUND) return 0;
    if (code != RDX_SQL_OK) {
        connectionCheck(code);
        sqlMessage("del_queue_for_approval", code);
    }
    return code;
}

// Opens the unit of a queue removal under the commit lock: 0 or its code
// (logged as part one's failure).
long beginRemoval(const char* function) {
    commitLock = true;
    // The unit is opened now, so that every read below sees the rows as
    // they are under the write lock.
    int32_t begun = rdx::current().beginWrite();
    if (begun != RDX_SQL_OK) {
        connectionCheck(begun);
        char text[64];
        std::snprintf(text, sizeof text, "Error inside part one, rc=%ld", static_cast<long>(begun));
        WriteZIBOLLogs(1, function, 4028, begun, text);
    }
    return begun;
}

}  // namespace

std::string UFMDateToday() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char text[11];
    std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
    return text;
}

long start_using_db(const char* database) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "start_using_db", __FILE__, __LINE__);
    crcTable();
    int32_t code = rdx::connect(database ? database : "");
    if (code == RDX_SQL_ALREADY_CONNECTED) return 0;
    if (code != RDX_SQL_OK) {
        sqlMessage("start_using_db", code);
        if (code == RDX_SQL_RESTART_NEEDED) code = rdx::restartDatabase(database);
    }
    return code;
}

long stop_using_db() {
    QRXFuncTrace trace(ufmsrvr::kComponent, "stop_using_db", __FILE__, __LINE__);
    // Ending the connection would commit a queue removal that nobody
    // decided on: it is rolled back, and the revoke values kept back are stored.
    if (commitLock) {
        UFM_TRACE(1, kModuleSql, "stop_using_db", UFM_RC_WARNING,
                  "WARNING: queue removal neither committed nor rolled back; rolled back");
        commitLock = false;
        rollback_changes();
    }
    return rdx::connectReset();
}

bool commit_locked() { return commitLock; }

void clear_commit_lock() { commitLock = false; }

long commit_changes() {
    QRXFuncTrace trace(ufmsrvr::kComponent, "commit_changes", __FILE__, __LINE__);
    if (commitLock) {
        UFM_TRACE(1, kModuleSql, "commit_changes", UFM_RC_ERROR, "ERROR: commit fcn is locked");
        return UFM_RC_ERROR;
    }
    int32_t code = rdx::current().commit();
    if (code != RDX_SQL_OK) {
        sqlMessage("commit_changes", code);
        QRXLog(ufmsrvr::kComponent, code, 0, nullptr, 4072, QRX_LOG_DIAG | QRX_LOG_TRACE_LEVEL1, 1, kModuleSql,
               "commit_changes", "", __FILE__, __LINE__, nullptr, "QRXCNTRL");
        UFM_TRACE(1, kModuleSql, "commit_changes", code, "ERROR: unexpected SQL return code");
        return code;
    }
    storePendingRevokes();
    return 0;
}

long rollback_changes() {
    QRXFuncTrace trace(ufmsrvr::kComponent, "rollback_changes", __FILE__, __LINE__);
    int32_t code = rdx::current().rollback();
    if (code != RDX_SQL_OK) {
        connectionCheck(code);
        UFM_TRACE(1, kModuleSql, "rollback_changes", code, "ERROR: unexpected SQL return code");
        return code;
    }
    storePendingRevokes();
    return 0;
}

long check_revoke_flag(const char* userId) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "check_revoke_flag", __FILE__, __LINE__);
    int16_t value = 0;
    int32_t code = readRevoke(userId, &value);
    if (code != RDX_SQL_OK) {
        sqlMessage("check_revoke_flag", code);
        return UFM_RC_ERROR;
    }
    if (value < 0) return UFM_RC_REVOKED;
    if (value >= UFM_REVOKE_LIMIT) {
        WriteDlog("check_revoke_flag", 321, 'R', 'E', userId);
        return UFM_RC_WARNING;
    }
    return 0;
}

long set_revoke_flag(const char* userId) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "set_revoke_flag", __FILE__, __LINE__);
    if (commitLock) {
        pendingRevoke[userId] = kRevoked;
        return UFM_RC_REMOVAL_PENDING;
    }
    int32_t code = writeRevoke(userId, kRevoked);
    if (code != RDX_SQL_OK) {
        sqlMessage("set_revoke_flag", code);
        rdx::current().rollback();
        return code;
    }
    return commit_changes();
}

long check_user_record(const char* userId) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "check_user_record", __FILE__, __LINE__);
    int32_t count = 0;
    int32_t code = selectCount("SELECT COUNT(*) FROM QRXUSER WHERE USERID = ? AND STATUS IN (0, 1, 2)", userId, 1,
                               &count);
    if (code != RDX_SQL_OK) {
        sqlMessage("check_user_record", code);
        return UFM_RC_ERROR;
    }
    if (count > 0) {
        long revoke = check_revoke_flag(userId);
        if (revoke == UFM_RC_WARNING) {
            set_revoke_flag(userId);
            return UFM_RC_REVOKED;
        }
        return revoke;
    }
    code = selectCount(
        "SELECT (SELECT COUNT(*) FROM QRXUSER WHERE USERID = ?) + (SELECT COUNT(*) FROM QRXUSRSD WHERE USERID = ?)",
        userId, 2, &count);
    if (code != RDX_SQL_OK) {
        sqlMessage("check_user_record", code);
        return UFM_RC_ERROR;
    }
    if (count > 0) {
        WriteDlog("check_user_record", 4028, 'R', 'E', userId);
        return UFM_RC_NOT_APPROVED;
    }
    return UFM_RC_NO_USER_RECORD;
}

void increment_revoke_count(const char* userId) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "increment_revoke_count", __FILE__, __LINE__);
    int16_t value = 0;
    int32_t code = readRevoke(userId, &value);
    if (code != RDX_SQL_OK) {
        connectionCheck(code);
        return;
    }
    // A revoked user stays revoked: one more failure must not lift the mark.
    if (value < 0) return;
    ++value;
    if (commitLock) {
        pendingRevoke[userId] = value;
        return;
    }
    code = writeRevoke(userId, value);
    if (code == RDX_SQL_OK) code = rdx::current().commit();
    if (code != RDX_SQL_OK) {
        connectionCheck(code);
        rdx::current().rollback();
    }
}

void reset_revoke_count(const char* userId) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "reset_revoke_count", __FILE__, __LINE__);
    if (commitLock) {
        pendingRevoke[userId] = 0;
        return;
    }
    int32_t code = writeRevoke(userId, 0);
    if (code == RDX_SQL_OK) code = rdx::current().commit();
    if (code != RDX_SQL_OK) {
        connectionCheck(code);
        rdx::current().rollback();
    }
}

long check_user_psw_against_zbl(const char* userId, const char* password) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "check_user_psw_against_zbl", __FILE__, __LINE__);
    rdx::Statement st("SELECT PASSWORD FROM QRXUSRSD WHERE USERID = ?");
    int32_t code = st.bindChar(1, userId, kUserWidth).selectRow();
    std::string stored;
    int16_t indicator = -1;
    if (code == RDX_SQL_OK) code = st.columnBlob(1, &stored, &indicator);
    if (code != RDX_SQL_OK && code != RDX_SQL_NOT_FOUND) {
        sqlMessage("check_user_psw_against_zbl", code);
        return UFM_RC_ERROR;
    }
    if (code == RDX_SQL_NOT_FOUND || indicator < 0) {
        WriteDlog("check_user_psw_against_zbl", 319, 'R', 'E', userId);
        return UFM_RC_NO_ZIBOL_PWD;
    }
    unsigned char computed[UFM_DIGEST_LENGTH] = {};
    int rc = CryptZibolPasswordDigest(userId, password ? password : "", computed);
    if (rc != UFM_PW_OK && rc != UFM_PW_EMPTY) {
        UFM_TRACE(1, kModuleSql, "check_user_psw_against_zbl", UFM_RC_ERROR,
                  "ERROR: no password digest without the installation's padding, rc=%d", rc);
        OPENSSL_cleanse(stored.data(), stored.size());
        return UFM_RC_ERROR;
    }
    // All 16 bytes, in constant time; an empty password has no digest.
    bool equal = rc == UFM_PW_OK && stored.size() == UFM_DIGEST_LENGTH &&
                 CRYPTO_memcmp(stored.data(), computed, UFM_DIGEST_LENGTH) == 0;
    OPENSSL_cleanse(computed, sizeof computed);
    OPENSSL_cleanse(stored.data(), stored.size());
    if (equal) return 0;
    UFM_TRACE(ufmsrvr::serverLevel(), kModuleSql, "check_user_psw_against_zbl", UFM_RC_WRONG_ZIBOL_PWD,
              "Function: 'check_user_psw_against_zbl', User: '%s', Psw: '%s', calculated: '%s', ZBL encry.: '%s'",
              userId, "XXXXXXXX", "XXXXXXXX", "XXXXXXXX");
    return UFM_RC_WRONG_ZIBOL_PWD;
}

long reset_zibol_pwd(const char* userId, const unsigned char* digest, std::size_t length) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "reset_zibol_pwd", __FILE__, __LINE__);
    if (commitLock) return UFM_RC_REMOVAL_PENDING;
    if (length > kStoredDigestMax) length = kStoredDigestMax;
    int32_t code = rdx::Statement("UPDATE QRXUSRSD SET PASSWORD = ? WHERE USERID = ?")
                       .bindBlob(1, digest, length)
                       .bindChar(2, userId, kUserWidth)
                       .execute();
    if (code != RDX_SQL_OK) {
        sqlMessage("reset_zibol_pwd", code);
        rdx::current().rollback();
        return code;
    }
    UFM_TRACE(ufmsrvr::serverLevel(), kModuleSql, "reset_zibol_pwd", 0, "Set password for user '%s' to '%s'", userId,
              "XXXXXXXX");
    return commit_changes();
}

long get_users_crcs(const char* userId, UFMUserCrcs* crcs) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "get_users_crcs", __FILE__, __LINE__);
    rdx::Statement st("SELECT CRCUSER, CRCRIGHT, CRCQUEUE, CRCMSGTYPE FROM QRXUSER WHERE USERID = ?");
    int32_t code = st.bindChar(1, userId, kUserWidth).selectRow();
    if (code == RDX_SQL_OK) code = st.column(1, &crcs->user);
    if (code == RDX_SQL_OK) code = st.column(2, &crcs->rights);
    if (code == RDX_SQL_OK) code = st.column(3, &crcs->queues);
    if (code == RDX_SQL_OK) code = st.column(4, &crcs->msgTypes);
    if (code == RDX_SQL_NOT_FOUND) return UFM_RC_NO_USER_RECORD;
    if (code != RDX_SQL_OK) sqlMessage("get_users_crcs", code);
    return code;
}

long get_lt(const char* userId, char* lt) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "get_lt", __FILE__, __LINE__);
    lt[0] = '\0';
    rdx::Statement st("SELECT LTID FROM QRXUSER WHERE USERID = ?");
    int32_t code = st.bindChar(1, userId, kUserWidth).selectRow();
    int16_t indicator = 0;
    if (code == RDX_SQL_OK) code = st.columnText(1, lt, kLtWidth + 1, &indicator);
    if (code == RDX_SQL_OK && indicator < 0) lt[0] = '\0';
    if (code != RDX_SQL_OK && code != RDX_SQL_NOT_FOUND) {
        lt[0] = '\0';
        sqlMessage("get_lt", code);
    }
    return code;
}

uint16_t UFMUserCrc(const char* userId, const char* lt) {
    std::string bytes = std::string(userId) + lt;
    bytes.push_back('\0');
    return crcOf(bytes);
}

static long computeRightCrc(const char* userId, uint16_t* crc) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "SqlGetRightCRC", __FILE__, __LINE__);
    std::string bytes(userId);
    bytes.push_back('\0');
    rdx::Statement cursor("SELECT RIGHTID FROM QRXRIGHT WHERE USERID = ? ORDER BY RIGHTID");
    int32_t code = cursor.bindChar(1, userId, kUserWidth).open();
    if (code == RDX_SQL_OK) {
        while ((code = cursor.fetch()) == RDX_SQL_OK) {
            int32_t right = 0;
            if ((code = cursor.column(1, &right)) != RDX_SQL_OK) break;
            bytes.push_back(static_cast<char>((right >> 8) & 0xFF));
            bytes.push_back(static_cast<char>(right & 0xFF));
        }
        cursor.close();
    }
    if (code != RDX_SQL_NOT_FOUND) {
        connectionCheck(code);
        UFM_TRACE(1, kModuleSql, "SqlGetRightCRC", code, "ERROR: unexpected SQL return code");
    }
    *crc = crcOf(bytes);
    return 0;
}

UFMMsgTypeCheck::UFMMsgTypeCheck(const char* userId) : bytes_(userId) { bytes_.push_back('\0'); }

bool UFMMsgTypeCheck::add(const std::string& application, const std::string& category, const std::string& types,
                          const std::string* filter, int16_t include) {
    std::string shown = include != 0 && filter != nullptr ? *filter : "";
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    if (shown.size() > kFilterWidth) shown.resize(kFilterWidth);
    std::string row;
    auto field = [&row](const std::string& text) {
        row += text;
        row.push_back('\0');
    };
    field(application);
    field(category);
    field(types);
    field(shown);
    field(std::to_string(include));
    if (bytes_.size() + row.size() > UFM_MSGTYPE_CRC_LIMIT) return false;
    bytes_ += row;
    rows_ = true;
    return true;
}

uint16_t UFMMsgTypeCheck::value() const { return rows_ ? crcOf(bytes_) : 0; }

static long computeMsgTypeCrc(const char* userId, uint16_t* crc) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "SqlGetMsgTypeCRC", __FILE__, __LINE__);
    *crc = 0;
    rdx::Statement cursor(
        "SELECT APPLID, CATID, MSGTYPES, FILTER, INCLUDENEW FROM QRXMSGT WHERE USERID = ? ORDER BY APPLID, CATID");
    int32_t code = cursor.bindChar(1, userId, kUserWidth).open();
    if (code != RDX_SQL_OK) {
        connectionCheck(code);
        QRXLog(ufmsrvr::kComponent, code, 0, nullptr, 4072, QRX_LOG_DIAG | QRX_LOG_TRACE_LEVEL1, 1, kModuleSql,
               "SqlGetMsgTypeCRC", "", __FILE__, __LINE__, nullptr, "QRXCNTRL");
        return UFM_RC_ERROR;
    }
    UFMMsgTypeCheck check(userId);
    while ((code = cursor.fetch()) == RDX_SQL_OK) {
        std::string application, category, text, filter;
        int16_t include = 0, filterIndicator = 0, includeIndicator = 0;
        if ((code = cursor.columnText(1, &application)) != RDX_SQL_OK ||
            (code = cursor.columnText(2, &category)) != RDX_SQL_OK ||
            (code = cursor.columnText(3, &text)) != RDX_SQL_OK ||
            (code = cursor.columnText(4, &filter, &filterIndicator)) != RDX_SQL_OK ||
            (code = cursor.column(5, &include, &includeIndicator)) != RDX_SQL_OK)
            break;
        if (includeIndicator < 0) include = 0;
        if (!check.add(application, category, text, filterIndicator < 0 ? nullptr : &filter, include)) {
            cursor.close();
            UFM_LOG(UFM_RC_ERROR, kModuleSql, "SqlGetMsgTypeCRC", "Buffer internally allocated is too small!");
            return UFM_RC_ERROR;
        }
    }
    cursor.close();
    if (code != RDX_SQL_NOT_FOUND) {
        connectionCheck(code);
        UFM_LOG(code, kModuleSql, "SqlGetMsgTypeCRC",
                "SQL error < %ld > occurred while accessing table %s in database %s \n", static_cast<long>(code),
                "ZIBOL2.QRXMSGT", "QRXCNTRL");
        return UFM_RC_ERROR;
    }
    *crc = check.value();
    return 0;
}

// The check strings grow with the rows; without memory for them no value is computed.
template <typename Compute>
static long withMemory(const char* function, Compute compute) {
    try {
        return compute();
    } catch (const std::bad_alloc&) {
        UFM_TRACE(1, kModuleSql, function, UFM_RC_ERROR, "ERROR: memory allocation error");
        return UFM_RC_ERROR;
    }
}

long SqlGetRightCRC(const char* userId, uint16_t* crc) {
    return withMemory("SqlGetRightCRC", [&] { return computeRightCrc(userId, crc); });
}

long SqlGetMsgTypeCRC(const char* userId, uint16_t* crc) {
    return withMemory("SqlGetMsgTypeCRC", [&] { return computeMsgTypeCrc(userId, crc); });
}

long get_set_queue_crc1(const char* userId, int store, uint16_t* crc) {
    return withMemory("get_set_queue_crc1", [&] { return queueCrc(userId, 1, store, crc); });
}

long get_set_queue_crc2(const char* userId, int store, uint16_t* crc) {
    return withMemory("get_set_queue_crc2", [&] { return queueCrc(userId, 2, store, crc); });
}

long stFuCheckUserCrc(const char* userId, int* mismatch) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "stFuCheckUserCrc", __FILE__, __LINE__);
    *mismatch = UFM_CRC_MATCH;
    UFMUserCrcs stored;
    long rc = get_users_crcs(userId, &stored);
    if (rc != 0) return rc;
    char lt[kLtWidth + 1] = "";
    rc = get_lt(userId, lt);
    if (rc != 0) {
        UFM_LOG(rc, kModuleSql, "get_lt", "ERROR: function call to get_lt(), rc=%ld", rc);
        return rc;
    }
    uint16_t user = UFMUserCrc(userId, lt), rights = 0, queues = 0, msgTypes = 0;
    if ((rc = SqlGetRightCRC(userId, &rights)) != 0) {
        UFM_LOG(rc, kModuleSql, "SqlGetRightCRC", "ERROR: function call to SqlGetRightCRC(), rc=%ld", rc);
        return rc;
    }
    if ((rc = get_set_queue_crc1(userId, 0, &queues)) != 0) return rc;
    if ((rc = SqlGetMsgTypeCRC(userId, &msgTypes)) != 0) {
        UFM_LOG(rc, kModuleSql, "SqlGetMsgTypeCRC", "ERROR: function call to SqlGetMsgTypeCRC(), rc=%ld", rc);
        return rc;
    }
    const struct {
        int16_t stored;
        uint16_t computed;
        int number;
    } values[] = {{stored.user, user, UFM_CRC_USER},
                  {stored.rights, rights, UFM_CRC_RIGHTS},
                  {stored.queues, queues, UFM_CRC_QUEUES},
                  {stored.msgTypes, msgTypes, UFM_CRC_MSGTYPES}};
    for (const auto& v : values) {
        if (v.stored != static_cast<int16_t>(v.computed)) {
            *mismatch = v.number;
            break;
        }
    }
    return 0;
}

long InitFlagsInUSE() {
    QRXFuncTrace trace(ufmsrvr::kComponent, "InitFlagsInUSE", __FILE__, __LINE__);
    if (commitLock) return UFM_RC_REMOVAL_PENDING;
    rdx::Statement clear("UPDATE QRXUSER SET INUSE = 0 WHERE INUSE <> 0");
    int32_t code = clear.execute();
    if (code == RDX_SQL_OK)
        WriteZIBOLLogs(1, "InitFlagsInUSE", 301, 0, static_cast<int>(clear.rowCount()));
    else if (code != RDX_SQL_NOT_FOUND)
        sqlMessage("InitFlagsInUSE", code);
    // A placeholder row (status 4) is a user that an administrator held and
    // never saved; the administrator is gone, so is the placeholder.
    int32_t placeholders = rdx::Statement("DELETE FROM QRXUSER WHERE STATUS = 4").execute();
    long result = commit_changes();
    if (placeholders != RDX_SQL_OK && placeholders != RDX_SQL_NOT_FOUND) {
        sqlMessage("InitFlagsInUSE", placeholders);
        return placeholders;
    }
    return result;
}

long del_queue_from_zibol(const char* queue) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "del_queue_from_zibol", __FILE__, __LINE__);
    if (long begun = beginRemoval("del_queue_from_zibol"); begun != RDX_SQL_OK) return begun;
    long rc = removeQueue(queue, 1);
    char text[64];
    if (rc != 0) {
        std::snprintf(text, sizeof text, "Error inside part one, rc=%ld", rc);
    } else {
        rc = removeQueue(queue, 2);
        std::snprintf(text, sizeof text, "Error inside part two, rc=%ld", rc);
    }
    if (rc != 0) WriteZIBOLLogs(1, "del_queue_from_zibol", 4028, rc, text);
    return rc;
}

long del_queue_for_approval(const char* queue, const char* updater) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "del_queue_for_approval", __FILE__, __LINE__);
    if (long begun = beginRemoval("del_queue_for_approval"); begun != RDX_SQL_OK) return begun;
    std::vector<std::string> users;
    long rc = removeQueue(queue, 2, &users);
    for (std::size_t i = 0; rc == 0 && i < users.size(); ++i) rc = markUpdated(users[i], updater);
    if (rc != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Error inside part two, rc=%ld", rc);
        WriteZIBOLLogs(1, "del_queue_for_approval", 4028, rc, text);
    }
    return rc;
}

long SqlCheckRight(const char* userId, int32_t right, int* held) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "SqlCheckRight", __FILE__, __LINE__);
    *held = 0;
    rdx::Statement st("SELECT COUNT(*) FROM QRXRIGHT WHERE USERID = ? AND RIGHTID = ?");
    int32_t code = st.bindChar(1, userId, kUserWidth).bindInt32(2, right).selectRow();
    int32_t count = 0;
    if (code == RDX_SQL_OK) code = st.column(1, &count);
    if (code != RDX_SQL_OK) {
        sqlMessage("SqlCheckRight", code);
        return code;
    }
    *held = count > 0 ? 1 : 0;
    return 0;
}

namespace {

// The client rights as a bound list: "?, ?, ..." and their binds from position first.
const char* const kClientRightList = "?, ?, ?, ?, ?, ?, ?, ?, ?";
void bindClientRights(rdx::Statement& st, int first) {
    for (int32_t r : UFM_CLIENT_RIGHTS) st.bindInt32(first++, r);
}

int32_t countOf(rdx::Statement& st, int32_t* count) {
    int32_t code = st.selectRow();
    *count = 0;
    if (code == RDX_SQL_OK) code = st.column(1, count);
    return code;
}

std::string unpadded(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Fetches queue names (and, with withRight, the right of column 2) into the
// buffer in the layout, within capacity.
int32_t fetchQueues(rdx::Statement& cursor, int layout, bool withRight, char* buffer, std::size_t capacity,
                    long* items) {
    *items = 0;
    std::size_t used = 0;
    int32_t code = cursor.open();
    if (code != RDX_SQL_OK) {
        connectionCheck(code);
        return code;
    }
    while ((code = cursor.fetch()) == RDX_SQL_OK) {
        std::string name;
        if (cursor.columnText(1, &name) != RDX_SQL_OK) continue;
        name = unpadded(name).substr(0, UFM_QUEUE_SLOT - 1);
        std::size_t need = withRight ? sizeof(UFMClientQueue) : layout == UFM_LIST_SLOTS ? std::size_t{UFM_QUEUE_SLOT} : name.size() + 1;
        if (used + need > capacity) break;
        if (withRight) {
            UFMClientQueue record{};
            std::memcpy(record.queue, name.data(), name.size());
            int32_t right = 0;
            cursor.column(2, &right);
            record.right = right;
            std::memcpy(buffer + used, &record, sizeof record);
        } else {
            std::memset(buffer + used, 0, need);
            std::memcpy(buffer + used, name.data(), name.size());
        }
        used += need;
        ++*items;
    }
    if (code != RDX_SQL_OK && code != RDX_SQL_NOT_FOUND) connectionCheck(code);
    return cursor.close();
}

}  // namespace

long SqlGetSizeOfQueueList(const char* userId, int32_t right, long unit, long* size) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "SqlGetSizeOfQueueList", __FILE__, __LINE__);
    rdx::Statement st("SELECT COUNT(*) FROM QRXQEUSR WHERE USERID = ? AND RIGHTID = ?");
    st.bindChar(1, userId, kUserWidth).bindInt32(2, right);
    int32_t count = 0;
    int32_t code = countOf(st, &count);
    *size = unit * count;
    if (code != RDX_SQL_OK) sqlMessage("SqlGetSizeOfQueueList", code);
    return code;
}

long SqlGetSizeOfApiQueueList(const char* userId, long* size) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "SqlGetSizeOfApiQueueList", __FILE__, __LINE__);
    rdx::Statement st("SELECT COUNT(DISTINCT QUEUENAME) FROM QRXQEUSR WHERE USERID = ? AND RIGHTID IN (?, ?)");
    st.bindChar(1, userId, kUserWidth).bindInt32(2, UFM_RIGHT_API_FULL).bindInt32(3, UFM_RIGHT_API);
    int32_t count = 0;
    int32_t code = countOf(st, &count);
    *size = static_cast<long>(UFM_QUEUE_SLOT) * count;
    if (code != RDX_SQL_OK) sqlMessage("SqlGetSizeOfApiQueueList", code);
    return code;
}

long SqlGetSizeOfClientQueues(const char* userId, long* size) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "SqlGetSizeOfClientQueues", __FILE__, __LINE__);
    rdx::Statement st(std::string("SELECT COUNT(*) FROM QRXQEUSR WHERE USERID = ? AND RIGHTID IN (") +
                      kClientRightList + ")");
    st.bindChar(1, userId, kUserWidth);
    bindClientRights(st, 2);
    int32_t count = 0;
    int32_t code = countOf(st, &count);
    *size = static_cast<long>(sizeof(UFMClientQueue)) * count;
    if (code != RDX_SQL_OK) sqlMessage("SqlGetSizeOfClientQueues", code);
    return code;
}

long SqlGetQueueList(const char* userId, int32_t right, int layout, char* buffer, std::size_t capacity, long* items) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "SqlGetQueueList", __FILE__, __LINE__);
    rdx::Statement cursor("SELECT QUEUENAME FROM QRXQEUSR WHERE USERID = ? AND RIGHTID = ? ORDER BY QUEUENAME");
    cursor.bindChar(1, userId, kUserWidth).bindInt32(2, right);
    return fetchQueues(cursor, layout, false, buffer, capacity, items);
}

long SqlGetApiQueueList(const char* userId, char* buffer, std::size_t capacity, long* items) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "SqlGetApiQueueList", __FILE__, __LINE__);
    rdx::Statement cursor(
        "SELECT QUEUENAME FROM QRXQEUSR WHERE USERID = ? AND RIGHTID = ? UNION "
        "SELECT QUEUENAME FROM QRXQEUSR WHERE USERID = ? AND RIGHTID = ? ORDER BY 1");
    cursor.bindChar(1, userId, kUserWidth).bindInt32(2, UFM_RIGHT_API_FULL);
    cursor.bindChar(3, userId, kUserWidth).bindInt32(4, UFM_RIGHT_API);
    return fetchQueues(cursor, UFM_LIST_PACKED, false, buffer, capacity, items);
}

long SqlGetClientQueues(const char* userId, char* buffer, std::size_t capacity, long* items) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "SqlGetClientQueues", __FILE__, __LINE__);
    rdx::Statement cursor(std::string("SELECT QUEUENAME, RIGHTID FROM QRXQEUSR WHERE USERID = ? AND RIGHTID IN (") +
                          kClientRightList + ") ORDER BY RIGHTID, QUEUENAME");
    cursor.bindChar(1, userId, kUserWidth);
    bindClientRights(cursor, 2);
    return fetchQueues(cursor, UFM_LIST_PACKED, true, buffer, capacity, items);
}

long SqlCheckQueue(const char* userId, int32_t right, const char* queue, int* held) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "SqlCheckQueue", __FILE__, __LINE__);
    *held = 0;
    rdx::Statement st("SELECT COUNT(*) FROM QRXQEUSR WHERE USERID = ? AND RIGHTID = ? AND QUEUENAME = ?");
    st.bindChar(1, userId, kUserWidth).bindInt32(2, right).bindChar(3, queue ? queue : "", kQueueWidth);
    int32_t count = 0;
    int32_t code = countOf(st, &count);
    if (code != RDX_SQL_OK) {
        sqlMessage("SqlCheckQueue", code);
        return code;
    }
    *held = count > 0 ? 1 : 0;
    return 0;
}

long SqlCheckCompId(const char* userId, int32_t component, int* held) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "SqlCheckCompId", __FILE__, __LINE__);
    *held = 0;
    rdx::Statement st("SELECT COUNT(*) FROM QRXRIGHT WHERE USERID = ? AND RIGHTGROUP = ?");
    st.bindChar(1, userId, kUserWidth).bindInt32(2, component);
    int32_t count = 0;
    int32_t code = countOf(st, &count);
    if (code != RDX_SQL_OK) {
        sqlMessage("SqlCheckCompId", code);
        return code;
    }
    *held = count > 0 ? 1 : 0;
    return 0;
}

long SqlGetMessageTypes(const char* userId, std::vector<UFMMessageTypeRow>* rows) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "SqlGetMessageTypes", __FILE__, __LINE__);
    rows->clear();
    rdx::Statement cursor("SELECT APPLID, CATID, MSGTYPES FROM QRXMSGT WHERE USERID = ? ORDER BY APPLID, CATID");
    int32_t code = cursor.bindChar(1, userId, kUserWidth).open();
    if (code != RDX_SQL_OK) {
        sqlMessage("SqlGetMessageTypes", code);
        return code;
    }
    while ((code = cursor.fetch()) == RDX_SQL_OK) {
        UFMMessageTypeRow row;
        if ((code = cursor.columnText(1, &row.application)) != RDX_SQL_OK ||
            (code = cursor.columnText(2, &row.category)) != RDX_SQL_OK ||
            (code = cursor.columnText(3, &row.text)) != RDX_SQL_OK)
            break;
        rows->push_back(std::move(row));
    }
    cursor.close();
    if (code != RDX_SQL_NOT_FOUND) {
        sqlMessage("SqlGetMessageTypes", code);
        return code;
    }
    return 0;
}
