// The initial user of a new installation, "zibol", with the four rights of the
// built-in administrator (written again by every user rights import), the digest of the initial password and the three check
// values by which user and function management recognises user records changed
// outside the system. The check values are computed over the rows as the
// database gives them back, in the order user and function management reads
// them (rights by right id; queues by right id and queue name).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/crypto.h>

#include "crcsum16/crcsum16.h"
#include "fill.h"
#include "fillctrl/builtinadmin.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "ufmclnt/cryptpw.h"

namespace fill {

namespace {

const char* const kUserId = "zibol";
// The rights of the built-in administrator.
const int32_t kRights[] = {501, 502, 503, 505};
// The password digest field of the user record.
constexpr std::size_t kDigestField = 20;
// Built in only as the default of the setting; a warning goes out while it is used.
const char* const kDefaultInitialPassword = "zibol";
const char* const kPasswordSetting = "QRX_INITIAL_PASSWORD";
const char* const kPaddingSetting = "QRX_PASSWORD_PADDING";
// The password field of the main menu's logon takes this many characters (and
// the API refuses longer passwords): a longer initial password could never log on.
constexpr std::size_t kLogonPasswordLength = 8;

bool deleted(int32_t code) { return code == RDX_SQL_OK || code == RDX_SQL_NOT_FOUND; }

// Reads the count of the user's rows of a statement "SELECT COUNT(*) ... WHERE USERID = ?".
int32_t countRows(const char* sql, int32_t* count) {
    rdx::Statement st(sql);
    int32_t code = st.bindChar(1, kUserId, 8).selectRow();
    if (code == RDX_SQL_OK) code = st.column(1, count);
    return code;
}

// The right check value: the user id, its zero byte, then each right id as two
// bytes, high byte first. 0, 8 without memory, or the count's code.
int32_t rightCheckValue(uint16_t* crc) {
    int32_t count = 0;
    int32_t code = countRows("SELECT COUNT(*) FROM QRXRIGHT WHERE USERID = ?", &count);
    if (code != RDX_SQL_OK) return code;
    std::size_t idLength = std::strlen(kUserId);
    std::size_t size = idLength + 1 + 2 * static_cast<std::size_t>(count);
    auto* buffer = static_cast<unsigned char*>(std::calloc(size, 1));
    if (!buffer) {
        FILL_TRACE(1, "get_user_crc", 8, 0, "ERROR: memory allocation error");
        return 8;
    }
    std::memcpy(buffer, kUserId, idLength + 1);
    std::size_t used = idLength + 1;
    rdx::Statement cursor("SELECT RIGHTID FROM QRXRIGHT WHERE USERID = ? ORDER BY RIGHTID");
    code = cursor.bindChar(1, kUserId, 8).open();
    if (code == RDX_SQL_OK) {
        while (used + 2 <= size && (code = cursor.fetch()) == RDX_SQL_OK) {
            int32_t right = 0;
            if ((code = cursor.column(1, &right)) != RDX_SQL_OK) break;
            buffer[used++] = static_cast<unsigned char>((right >> 8) & 0xFF);
            buffer[used++] = static_cast<unsigned char>(right & 0xFF);
        }
        if (used + 2 > size && code == RDX_SQL_OK) code = RDX_SQL_NOT_FOUND;  // all counted rows read
        cursor.close();
    }
    if (code != RDX_SQL_NOT_FOUND)
        FILL_TRACE(1, "get_user_crc", 8, code, "ERROR: unexpected SQL return code");
    *crc = calccrc(buffer, 1, static_cast<unsigned>(used));
    std::free(buffer);
    return RDX_SQL_OK;
}

// The queue check value: the user id without its zero byte, then each queue name
// of the user's rights, blank-padded to 8 as stored, without separators.
int32_t queueCheckValue(uint16_t* crc) {
    int32_t count = 0;
    int32_t code = countRows("SELECT COUNT(*) FROM QRXQEUSR WHERE USERID = ?", &count);
    if (code != RDX_SQL_OK) return code;
    std::size_t idLength = std::strlen(kUserId);
    std::size_t size = idLength + 8 * static_cast<std::size_t>(count) + 1;
    auto* buffer = static_cast<unsigned char*>(std::calloc(size, 1));
    if (!buffer) {
        FILL_TRACE(1, "get_user_crc", 8, 0, "ERROR: memory allocation error");
        return 8;
    }
    std::memcpy(buffer, kUserId, idLength);
    std::size_t used = idLength;
    rdx::Statement cursor("SELECT QUEUENAME FROM QRXQEUSR WHERE USERID = ? ORDER BY RIGHTID, QUEUENAME");
    code = cursor.bindChar(1, kUserId, 8).open();
    if (code == RDX_SQL_OK) {
        while (used + 8 < size && (code = cursor.fetch()) == RDX_SQL_OK) {
            std::string queue;
            if ((code = cursor.columnChar(1, 8, &queue)) != RDX_SQL_OK) break;
            std::memcpy(buffer + used, queue.data(), 8);
            used += 8;
        }
        if (used + 8 >= size && code == RDX_SQL_OK) code = RDX_SQL_NOT_FOUND;
        cursor.close();
    }
    if (code != RDX_SQL_NOT_FOUND)
        FILL_TRACE(1, "get_user_crc", 8, code, "ERROR: unexpected SQL return code");
    *crc = calccrc(buffer, 1, static_cast<unsigned>(used));
    std::free(buffer);
    return RDX_SQL_OK;
}

}  // namespace

std::string initialPassword() {
    const char* setting = std::getenv(kPasswordSetting);
    if (setting && *setting) return setting;
    std::fprintf(stderr, "\nWarning: %s is not set; the initial user gets the built-in initial password. "
                         "Change it at the first logon.\n", kPasswordSetting);
    FILL_TRACE(1, "initialPassword", 4, 0, "Warning: the built-in initial password is used (%s not set)",
               kPasswordSetting);
    return kDefaultInitialPassword;
}

bool initialPasswordFits() {
    const char* setting = std::getenv(kPasswordSetting);
    const std::size_t length = setting ? std::strlen(setting) : 0;
    if (length <= kLogonPasswordLength) return true;
    std::printf("\nThe initial password of %s has %zu characters; the logon takes at most %zu.\n", kPasswordSetting,
                length, kLogonPasswordLength);
    FILL_TRACE(1, "initialPasswordFits", 8, 0, "ERROR: the initial password of %s is longer than %zu characters",
               kPasswordSetting, kLogonPasswordLength);
    return false;
}

std::string passwordPadding() {
    const char* setting = std::getenv(kPaddingSetting);
    if (setting && *setting) return setting;
    std::fprintf(stderr, "\nWarning: %s is not set; the password digests get the built-in padding.\n",
                 kPaddingSetting);
    FILL_TRACE(1, "passwordPadding", 4, 0, "Warning: the built-in password padding is used (%s not set)",
               kPaddingSetting);
    return UFM_DEFAULT_PADDING;
}

}  // namespace fill

bool ResetBuiltinAdmin(const char* password, const char** failedTable, int32_t* failedCode) {
    using namespace fill;
    const char* table = "QRXUSER";
    int32_t code = RDX_SQL_OK;
    auto fail = [&](int32_t c) {
        if (failedTable) *failedTable = table;
        if (failedCode) *failedCode = c;
        return false;
    };
    rdx::Statement user(
        "INSERT INTO QRXUSER (USERID, LTID, STATUS, REVOKECOUNT, INUSE, APPROVEBY, UPDATEBY, PASSWORD, CRCUSER, "
        "CRCRIGHT, CRCQUEUE, CRCMSGTYPE) VALUES (?, NULL, 0, 0, 0, ?, ?, NULL, 0, 0, 0, 0)");
    code = user.bindChar(1, kUserId, 8).bindChar(2, kUserId, 8).bindChar(3, kUserId, 8).execute();
    if (code != RDX_SQL_OK) return fail(code);

    // The whole digest is stored: cut at a zero byte it would let one user in
    // 256 log on with many passwords.
    table = "QRXUSRSD";
    unsigned char field[kDigestField] = {};
    unsigned char digest[UFM_DIGEST_LENGTH];
    int rc = CryptZibolPasswordDigest(kUserId, password, digest);
    if (rc != UFM_PW_OK) {
        FILL_TRACE(1, "ResetBuiltinAdmin", 8, rc, "ERROR: no password digest for the initial user (padding)");
        return fail(8);
    }
    std::memcpy(field, digest, sizeof digest);
    OPENSSL_cleanse(digest, sizeof digest);
    rdx::Statement shadow(
        "INSERT INTO QRXUSRSD (USERID, LTID, NUMBER1, STATUS, UPDATEBY, APPROVEBY, CRCUSER, CRCRIGHT, CRCQUEUE, "
        "CRCMSGTYPE, PASSWORD, NUMBER2) VALUES (?, NULL, 0, 0, ?, ?, 0, 0, 0, 0, ?, NULL)");
    code = shadow.bindChar(1, kUserId, 8)
               .bindChar(2, kUserId, 8)
               .bindChar(3, kUserId, 8)
               .bindBlob(4, field, UFM_DIGEST_LENGTH)
               .execute();
    OPENSSL_cleanse(field, sizeof field);
    if (code != RDX_SQL_OK) return fail(code);

    rdx::Statement right("INSERT INTO QRXRIGHT (USERID, RIGHTID, RIGHTGROUP) VALUES (?, ?, ?)");
    rdx::Statement rightShadow("INSERT INTO QRXRGHSD (USERID, RIGHTID, RIGHTGROUP) VALUES (?, ?, ?)");
    for (int32_t id : kRights) {
        int16_t group = static_cast<int16_t>(id / 100);
        table = "QRXRIGHT";
        code = right.bindChar(1, kUserId, 8).bindInt32(2, id).bindInt16(3, group).execute();
        if (code != RDX_SQL_OK) return fail(code);
        table = "QRXRGHSD";
        code = rightShadow.bindChar(1, kUserId, 8).bindInt32(2, id).bindInt16(3, group).execute();
        if (code != RDX_SQL_OK) return fail(code);
    }

    crc_tab_init();
    uint16_t userCrc = calccrc(reinterpret_cast<const unsigned char*>(kUserId), 1,
                               static_cast<unsigned>(std::strlen(kUserId) + 1));
    uint16_t rightCrc = 0, queueCrc = 0;
    table = "QRXRIGHT";
    if ((code = rightCheckValue(&rightCrc)) != RDX_SQL_OK) return fail(code);
    table = "QRXQEUSR";
    if ((code = queueCheckValue(&queueCrc)) != RDX_SQL_OK) return fail(code);

    // The check values are 16-bit values in SMALLINT columns.
    auto s16 = [](uint16_t v) { return static_cast<int16_t>(v); };
    table = "QRXUSER";
    rdx::Statement update("UPDATE QRXUSER SET CRCUSER = ?, CRCRIGHT = ?, CRCQUEUE = ? WHERE USERID = ?");
    code = update.bindInt16(1, s16(userCrc)).bindInt16(2, s16(rightCrc)).bindInt16(3, s16(queueCrc))
               .bindChar(4, kUserId, 8).execute();
    if (code != RDX_SQL_OK) return fail(code);
    table = "QRXUSRSD";
    rdx::Statement second("UPDATE QRXUSRSD SET CRCUSER = ?, CRCRIGHT = ?, CRCQUEUE = ? WHERE USERID = ?");
    code = second.bindInt16(1, s16(userCrc)).bindInt16(2, s16(rightCrc)).bindInt16(3, s16(queueCrc))
               .bindChar(4, kUserId, 8).execute();
    if (code != RDX_SQL_OK) return fail(code);
    return true;
}

namespace fill {

int32_t insertInitialUser() {
    const char* const deletes[] = {
        "DELETE FROM QRXUSER WHERE USERID = ?",
        "DELETE FROM QRXUSRSD WHERE USERID = ?",
        "DELETE FROM QRXRIGHT WHERE USERID = ?",
        "DELETE FROM QRXRGHSD WHERE USERID = ?",
    };
    for (const char* sql : deletes) {
        int32_t code = rdx::Statement(sql).bindChar(1, kUserId, 8).execute();
        if (!deleted(code)) return code;
    }

    // The installation's padding is made here once; a later fill keeps it, since
    // the digests stored since then depend on it.
    std::string padding = passwordPadding();
    int rc = UFMCreatePadding(padding.c_str());
    OPENSSL_cleanse(padding.data(), padding.size());
    if (rc != UFM_PW_OK && rc != UFM_PW_EXISTS) {
        std::printf("\nThe password padding file cannot be made (%s must be 10 digits), rc=%d", kPaddingSetting, rc);
        FILL_TRACE(1, "insertInitialUser", 8, rc, "ERROR: the password padding file cannot be made");
        return 8;
    }
    std::string password = initialPassword();
    const char* table = "";
    int32_t code = 0;
    bool made = ResetBuiltinAdmin(password.c_str(), &table, &code);
    OPENSSL_cleanse(password.data(), password.size());
    if (made) return RDX_SQL_OK;
    if (code != 8) std::printf("\nInsert into the control database (table %s) failed, rc=%d", table, code);
    return code;
}

}  // namespace fill
