// Case 131 of the control-database writer, the user rights: every user row is
// replaced, the built-in administrator is written again, and the imported
// users wait for approval with the initial password setting's digest.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <openssl/crypto.h>

#include "crcsum16/crcsum16.h"
#include "fillctrl/builtinadmin.h"
#include "importers.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "ufmclnt/cryptpw.h"
#include "useradm/userdata.h"
#include "usrimp.h"

namespace {

// Rebuilds the user tables in one pass: the password setting is read first, then eight tables are
// emptied, ResetBuiltinAdmin is called, and each user's row, rights, queues and message types are
// inserted from the parsed list. The inserts leave the check values at 0, so SqlUpdateUserCRCs has
// to follow a user's rows. The first failure ends the run with 4. This code undoes nothing itself,
// so statements that ran before the failure are left for the caller to deal with.
const char* const kComponent = "User_Rights";
const char* const kAdmin = "zibol";
const char* const kPasswordSetting = "QRX_INITIAL_PASSWORD";
// WriteUserRights inserts no right row for the administrator when the right is listed here. One
// outside the list, such as 504, is inserted for him like anyone else's.
const int32_t kAdminRights[] = {501, 502, 503, 505};

bool adminRight(int32_t id) {
    for (int32_t r : kAdminRights)
        if (r == id) return true;
    return false;
}

// Frees the password text when the write ends.
struct Secret {
    std::string text;
    // A plain memset just before the string is destroyed could be optimised away; OPENSSL_cleanse
    // is not. Being a destructor, it also covers the early returns.
    ~Secret() { OPENSSL_cleanse(text.data(), text.size()); }
};

int failed(const char* table, const char* operation, int32_t code, int32_t* sqlcode) {
    message(6422, kComponent, table, operation, static_cast<int>(code));
    *sqlcode = code;
    return 4;
}

}  // namespace

int WriteUserRights(const std::vector<UserRightsUser>& users, int32_t* sqlcode) {
    *sqlcode = 0;
    // The initial password has no built-in value: without the setting no user
    // can be given a password, and nothing is written.
    Secret password;
    // A variable that is unset and one set to an empty string are treated alike. *sqlcode is still
    // 0 on that return, so the caller must judge by the return value.
    if (const char* setting = std::getenv(kPasswordSetting); setting && *setting) password.text = setting;
    if (password.text.empty()) {
        message(6440, kComponent);
        return 4;
    }
    // The message types go with the users (approved and awaiting approval), so
    // that a later user of the same id inherits none.
    for (const char* table : {"QRXUSER", "QRXUSRSD", "QRXQEUSR", "QRXQURSD", "QRXRIGHT", "QRXRGHSD", "QRXMSGT",
                              "QRXSGTSD"}) {
        int32_t code = rdx::Statement(std::string("DELETE FROM ") + table).execute();
        // NOT_FOUND only means that the table had no rows.
        if (code != RDX_SQL_OK && code != RDX_SQL_NOT_FOUND) return failed(table, "DELETE", code, sqlcode);
    }
    // Must follow the deletes, which would otherwise remove the administrator's rows again.
    if (!ResetBuiltinAdmin(password.text.c_str())) {
        message(6440, kComponent);
        return 4;
    }
    crc_tab_init();
    rdx::Statement user(
        "INSERT INTO QRXUSRSD (USERID, LTID, NUMBER1, STATUS, UPDATEBY, APPROVEBY, CRCUSER, CRCRIGHT, CRCQUEUE, "
        "CRCMSGTYPE, PASSWORD, NUMBER2) VALUES (?, ?, 0, 3, '', '', 0, 0, 0, 0, ?, 0)");
    rdx::Statement right("INSERT INTO QRXRGHSD (USERID, RIGHTID, RIGHTGROUP) VALUES (?, ?, ?)");
    rdx::Statement queue("INSERT INTO QRXQURSD (USERID, RIGHTID, QUEUENAME) VALUES (?, ?, ?)");
    rdx::Statement types(
        "INSERT INTO QRXSGTSD (USERID, APPLID, CATID, MSGTYPES, FILTER, INCLUDENEW, NUMBER1) VALUES (?, ?, ?, ?, ?, ?, "
        "NULL)");
    std::string previous;
    for (const UserRightsUser& u : users) {
        const bool admin = u.userId == kAdmin;
        // Only the entry just before is compared, so entries of one user must be adjacent: A, A, B
        // inserts A's row once, but A, B, A would insert it twice. The grants of a repeated entry
        // are still added.
        if (u.userId != previous && !admin) {
            unsigned char digest[UFM_DIGEST_LENGTH];
            if (CryptZibolPasswordDigest(u.userId.c_str(), password.text.c_str(), digest) != UFM_PW_OK) {
                message(6440, kComponent);
                return 4;
            }
            user.bindChar(1, u.userId, 8);
            if (u.lt.empty()) user.bindNull(2);
            else user.bindChar(2, u.lt, 12);
            int32_t code = user.bindBlob(3, digest, sizeof digest).execute();
            // Wiped before the code is examined, so a failed insert leaves no digest behind
            // either.
            OPENSSL_cleanse(digest, sizeof digest);
            if (code != RDX_SQL_OK) return failed("QRXUSRSD", "INSERT", code, sqlcode);
        }
        previous = u.userId;
        for (const UserRightsGrant& g : u.grants) {
            // Only the right's own row is skipped; its queues and message types are still inserted
            // below.
            if (!(admin && adminRight(g.rightId))) {
                // The group is the hundreds part of the right's number: 505 / 100 gives 5.
                int32_t code = right.bindChar(1, u.userId, 8).bindInt32(2, g.rightId)
                                   .bindInt16(3, static_cast<int16_t>(g.rightId / 100)).execute();
                if (code != RDX_SQL_OK) return failed("QRXRGHSD", "INSERT", code, sqlcode);
            }
            for (const std::string& q : g.queues) {
                int32_t code = queue.bindChar(1, u.userId, 8).bindInt32(2, g.rightId).bindChar(3, q, 8).execute();
                if (code != RDX_SQL_OK) return failed("QRXQURSD", "INSERT", code, sqlcode);
            }
            for (const UserRightsMessageTypes& t : g.messageTypes) {
                types.bindChar(1, u.userId, 8).bindVarchar(2, t.application).bindVarchar(3, t.category)
                    .bindVarchar(4, t.text);
                // FILTER repeats the text only for a filter; otherwise it is NULL and INCLUDENEW
                // is 0.
                if (t.include) types.bindChar(5, t.text, 8);
                else types.bindNull(5);
                int32_t code = types.bindInt16(6, t.include ? 1 : 0).execute();
                if (code != RDX_SQL_OK) return failed("QRXSGTSD", "INSERT", code, sqlcode);
            }
        }
        // Runs once per entry, for the administrator too, after that entry's rows are in.
        if (long code = SqlUpdateUserCRCs(u.userId.c_str(), u.lt.c_str()); code != 0) {
            message(6439, kComponent, u.userId.c_str(), "SqlUpdateUserCRCs ", static_cast<int>(code));
            *sqlcode = static_cast<int32_t>(code);
            return 4;
        }
    }
    ImportTablesWritten("\n   Tables successfully overwritten for User Right Tables  \n");
    return 0;
}
