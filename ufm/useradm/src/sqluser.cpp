// The user administration's statements on one user: connection, record-in-use
// lock, the read for update or approval with its check values, the first eye,
// the second eye and the other changes of the user row.
//
// The rows that wait for approval are QRXUSRSD, QRXRGHSD, QRXQURSD and
// QRXSGTSD; the approval copies them into QRXUSER, QRXRIGHT, QRXQEUSR and
// QRXMSGT, which the UFM server reads. The check values of both sets follow
// one rule in the same row orders (rights by number, queues by right and
// name, message types by application and category), so the values computed
// here for the waiting rows hold for the approved ones after the copy.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "crcsum16/crcsum16.h"
#include "daemnapi/daemnapi.h"
#include "dmnobjts/dmnobjts.h"
#include "loglibry/zaru.h"
#include "osfacet/msgcat.h"
#include "rdx/connection.h"
#include "rdx/instance.h"
#include "rdx/statement.h"
#include "ufmsrvr/userrec.h"
#include "uaintern.h"
#include "useradm/details.h"
#include "useradm/userdata.h"
#include "usrclss/user.h"

using useradm::kDigestMax;
using useradm::kFilterWidth;
using useradm::kLtWidth;
using useradm::kMainCat;
using useradm::kPlugCat;
using useradm::kQueueWidth;
using useradm::kUserWidth;
using useradm::trimmed;

// Eight characters and the ending zero. It is empty until AsyGetOwnUserid has succeeded.
char UaOwnUserId[9] = "";

namespace {

constexpr char kSemaAlias[] = "UFM_RECORD_INUSE_SEMA";
// User-log actions of an approval and of an update or deletion mark.
constexpr int kLogApprove = 81;
constexpr int kLogUpdate = 82;

// One semaphore for the whole process. AsyInitUfmSema must have created it before a user record is
// locked or unlocked, since underSema requests it without looking at ufmSemaOpen.
QRXDOSResourceSema ufmSema;
bool ufmSemaOpen = false;

// The local date written as an update or approval date, as the UFM server
// writes it too.
std::string today() { return UFMDateToday(); }

// The text cut to the field's room, always ended.
void copyText(char* to, std::size_t size, const std::string& from) {
    // With a field of 9, a text of 8 characters is copied whole and one of 9 is cut to 8, which
    // leaves the last byte for the zero. size must be at least 1.
    std::size_t n = from.size() < size ? from.size() : size - 1;
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

// The length is passed on its own, so zero bytes inside the string are part of the value. The
// right check relies on this, as it puts a zero and binary numbers into its bytes.
uint16_t crcOf(const std::string& bytes) {
    return calccrc(reinterpret_cast<const unsigned char*>(bytes.data()), 1, static_cast<unsigned>(bytes.size()));
}

// A catalogue message with one text insert, as the text it reads.
std::string message(const char* catalogue, int number, const char* insert) {
    char text[QRX_MSG_BUFFER_SIZE] = "";
    QRXGetMessage(catalogue, text, number, insert);
    return text;
}

// The statement's code, logged unless 0 or one of the accepted ones.
int32_t checked(int32_t code, const char* function, int32_t accepted = RDX_SQL_OK) {
    if (code != RDX_SQL_OK && code != accepted) UA_SQLCHECK(function);
    return code;
}

// A user without rows in the table is normal, so RDX_SQL_NOT_FOUND is returned without a log
// entry. The callers must accept it beside RDX_SQL_OK.
int32_t deleteRows(const char* sql, const char* userId, const char* function) {
    int32_t code = rdx::Statement(sql).bindChar(1, userId, kUserWidth).execute();
    if (code == RDX_SQL_NOT_FOUND) return RDX_SQL_NOT_FOUND;
    return checked(code, function);
}

// Empty-set check values of a user without approved rows, so that the UFM
// server finds a placeholder consistent.
void emptyCrcs(const char* userId, int16_t* user, int16_t* right, int16_t* queue) {
    // These are the values that CalcUserCRC without an LT, stSqlGetRightCRC without rights and
    // stSqlGetQueueCRC without queues give. For ANNA the first two run over 5 bytes, the id and a
    // zero, and the queue value over the 4 of the id. A change of the rule in those functions must
    // be made here too.
    std::string withZero(userId);
    withZero.push_back('\0');
    *user = static_cast<int16_t>(crcOf(withZero));
    *right = *user;
    *queue = static_cast<int16_t>(crcOf(userId));
}

}  // namespace

long SqlStartUsingDb(const char* database) {
    int32_t code = rdx::connect(database ? database : "");
    // Code -1098 counts as a working connection: it is turned into 0 before the check, so it is
    // neither logged nor returned.
    if (code == -1098) code = 0;
    if (code != RDX_SQL_OK) UA_SQLCHECK("SqlStartUsingDb");
    return code;
}

long SqlStopUsingDb() {
    int32_t code = rdx::connectReset();
    if (code != RDX_SQL_OK) UA_SQLCHECK("SqlStopUsingDb");
    return code;
}

// Gets the real name of the semaphore through its alias and creates it. It must run before
// SqlLockUserRecord and SqlUnlockUserRecord.
long AsyInitUfmSema() {
    char name[QRXD_RETURN_STRING_SIZE] = "";
    unsigned short rc = QRXDGetName(kSemaAlias, name, 0, nullptr);
    if (rc != 0) {
        UA_LOG(rc, "AsyInitUfmSema", "QRX_ERROR: QRXDGetName() failed, rc=%ld, Alias=%s", static_cast<long>(rc),
               kSemaAlias);
        UA_MSG(rc, "AsyInitUfmSema", kMainCat, 4000);
        return rc;
    }
    long created = ufmSema.create(name);
    // A result of 183 is accepted like 0, and the semaphore is used in the same way after either.
    if (created != 0 && created != 183) {
        UA_LOG(created, "AsyInitUfmSema", "Cannot open semaphore (ALIAS = %s)", kSemaAlias);
        UA_MSG(created, "AsyInitUfmSema", kMainCat, 4000);
        return created;
    }
    ufmSemaOpen = true;
    return 0;
}

// May be called without an open semaphore and more than once. The flag is cleared even when the
// close fails, so the close is not tried again.
long AsyCloseUfmSema() {
    if (!ufmSemaOpen) return 0;
    long rc = ufmSema.close();
    ufmSemaOpen = false;
    if (rc != 0) UA_LOG(rc, "AsyCloseUfmSema", "Cannot close semaphore (ALIAS = %s)", kSemaAlias);
    return rc;
}

// Fills UaOwnUserId with the id of the user running the program. As for the names in the lists, a
// missing home directory is no reason to fail.
long AsyGetOwnUserid() {
    QRXUUser user;
    if (!user.isOk() && user.error() != QRXUUser::NO_HOME_DIR) {
        UA_LOG(user.error(), "AsyGetOwnUserid", "user.id(); error=%ld", static_cast<long>(user.error()));
        return user.error();
    }
    // An id of 8 characters passes and one of 9 is refused. Cutting it would give the id of a
    // different user.
    if (std::strlen(user.id()) >= sizeof UaOwnUserId) {
        UA_MSG(-1, "AsyGetOwnUserid", kMainCat, 4028, user.id());
        return -1;
    }
    copyText(UaOwnUserId, sizeof UaOwnUserId, user.id());
    return 0;
}

// --- Record-in-use lock -------------------------------------------------

namespace {

// Runs body while holding the record-in-use semaphore.
template <typename Body>
long underSema(const char* function, Body body) {
    // Without the semaphore the body does not run at all, and the caller gets the code of the
    // request.
    long rc = ufmSema.request(-1);
    if (rc != 0) {
        UA_LOG(rc, function, "Error from function: OsSemRequest rc=%ld", rc);
        return rc;
    }
    // The body commits before it returns, so the next process to get the semaphore already sees
    // the changed mark. If the clear fails, that is logged but does not replace the result,
    // because the database work is done by then.
    long result = body();
    long cleared = ufmSema.clear();
    if (cleared != 0) UA_LOG(cleared, function, "Error from function: OsSemClear rc=%ld", cleared);
    return result;
}

// The holder of a user's in-use mark: an exclusive lock on a file of the
// instance folder, which the kernel frees when the holding process ends, so
// that a mark left behind by a program that ended abnormally does not keep
// the user from every administrator until the UFM process starts again.
constexpr int kHeldElsewhere = -1;
// Both codes are negative because a descriptor is 0 or more. Callers can therefore test for holder
// >= 0 to learn whether they own a lock.
constexpr int kNoHolderFile = -2;  // the mark alone then counts, as before
// The key is the trimmed user id. The descriptor must stay open as long as the mark is held,
// because closing it gives the lock back.
std::map<std::string, int> heldMarks;  // user id, the locked file's descriptor

int takeHolderLock(const char* userId) {
    const std::string id = trimmed(userId);
    // The id becomes part of a file name. An empty id, one that begins with a dot, or one with a
    // character outside this set gets no file: ANNA_1 leads to inuse.ANNA_1, while A/B would point
    // into another folder and falls back on the mark alone.
    if (id.empty() || id.front() == '.' ||
        id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-.") != std::string::npos)
        return kNoHolderFile;
    std::string dir;
    if (rdx::instanceDirectory(&dir) != 0) return kNoHolderFile;
    const std::string path = dir + "/inuse." + id;
    // O_CLOEXEC keeps the descriptor from programs started by this one; an inherited copy would
    // hold the lock after this process has ended. O_NOFOLLOW refuses a symbolic link in place of
    // the file. The existence of the file says nothing, only the lock on it does.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0660);
    if (fd < 0) return kNoHolderFile;
    // LOCK_NB makes a held lock answer at once. Waiting here would block other administrators too,
    // since the semaphore is held meanwhile.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return kHeldElsewhere;
    }
    return fd;
}

// Closing the descriptor frees the lock. The file stays on purpose in its place: if it were
// removed, two processes could each hold a lock on a different file of the same name. A user not
// held by this process is passed over.
void releaseHolderLock(const char* userId) {
    auto it = heldMarks.find(trimmed(userId));
    if (it == heldMarks.end()) return;
    ::close(it->second);
    heldMarks.erase(it);
}

// The two values are valid only with RDX_SQL_OK. Nothing is logged here, because a user without a
// row is a normal case for the callers.
int32_t readMark(const char* userId, int16_t* inUse, int16_t* status) {
    rdx::Statement st("SELECT INUSE, STATUS FROM QRXUSER WHERE USERID = ?");
    int32_t code = st.bindChar(1, userId, kUserWidth).selectRow();
    if (code == RDX_SQL_OK) code = st.column(1, inUse);
    if (code == RDX_SQL_OK) code = st.column(2, status);
    return code;
}

// Declared ahead because SqlLockUserRecord, which stands outside the unnamed namespace, calls it
// before its definition.
long lockUserRecord(const char* userId, UserListEntry* entry, bool holderEnded);

}  // namespace

// Puts two signs on a user: the lock on the holder file and the INUSE mark in the row.
// UA_RC_IN_USE means that another holder lives or that a set mark can't be shown to be stale.
// After success the lock stays until SqlUnlockUserRecord. entry may be null; otherwise it gets the
// present status.
long SqlLockUserRecord(const char* userId, UserListEntry* entry) {
    return underSema("SqlLockUserRecord", [&]() -> long {
        // Held by a process that lives (this one included): in use.
        const int holder = heldMarks.count(trimmed(userId)) != 0 ? kHeldElsewhere : takeHolderLock(userId);
        if (holder == kHeldElsewhere) return UA_RC_IN_USE;
        // Getting the file lock shows that no living process holds it, so a mark still set is left
        // over and is taken over. With kNoHolderFile there is no such proof, and a set mark
        // refuses the lock.
        long rc = lockUserRecord(userId, entry, holder >= 0);
        // The descriptor is kept only together with a mark that was set. After a failure it is
        // closed, or this process would keep the user locked without having the record.
        if (rc == 0 && holder >= 0)
            heldMarks[trimmed(userId)] = holder;
        else if (holder >= 0)
            ::close(holder);
        return rc;
    });
}

namespace {

// The mark of SqlLockUserRecord under the semaphore; holderEnded: no living
// process holds a mark that is set, so it is taken over.
long lockUserRecord(const char* userId, UserListEntry* entry, bool holderEnded) {
    {
        int16_t inUse = 0, status = 0;
        int32_t code = readMark(userId, &inUse, &status);
        if (code == RDX_SQL_OK) {
            if (inUse != 0 && !holderEnded) return UA_RC_IN_USE;
            code = rdx::Statement("UPDATE QRXUSER SET INUSE = 1 WHERE USERID = ?").bindChar(1, userId, kUserWidth).execute();
        } else if (code == RDX_SQL_NOT_FOUND) {
            // A user imported into the rows waiting for approval keeps their status.
            int16_t user = 0, right = 0, queue = 0;
            // The user has no row yet, so a placeholder is made to carry the mark. It gets the
            // check values of an empty set and the status of the waiting row, or 4 where there is
            // none. SqlUnlockUserRecord removes it if its status is still UA_STATUS_UNDEFINED
            // then.
            emptyCrcs(userId, &user, &right, &queue);
            rdx::Statement insert(
                "INSERT INTO QRXUSER (USERID, LTID, STATUS, REVOKECOUNT, INUSE, APPROVEBY, UPDATEBY, CRCUSER, CRCRIGHT, "
                "CRCQUEUE, CRCMSGTYPE) VALUES (?, NULL, COALESCE((SELECT STATUS FROM QRXUSRSD WHERE USERID = ?), 4), 0, "
                "1, '', '', ?, ?, ?, 0)");
            code = insert.bindChar(1, userId, kUserWidth).bindChar(2, userId, kUserWidth).bindInt16(3, user)
                       .bindInt16(4, right).bindInt16(5, queue).execute();
            // The status was chosen inside the INSERT, so it has to be read back before it can be
            // given to the caller.
            if (code == RDX_SQL_OK) code = readMark(userId, &inUse, &status);
        } else {
            UA_SQLCHECK("SqlLockUserRecord");
            return code;
        }
        if (code != RDX_SQL_OK) {
            UA_SQLCHECK("SqlLockUserRecord");
            rdx::current().rollback();
            return code;
        }
        // The commit makes the mark visible to other connections and must come before the
        // semaphore is cleared. Otherwise the next process could still read the old value.
        code = rdx::current().commit();
        if (code != RDX_SQL_OK) {
            UA_SQLCHECK("SqlLockUserRecord");
            return code;
        }
        // Set after the commit alone, so a failed lock leaves the caller's entry as it was. The
        // value replaces a status that may be older, from when the list was filled.
        if (entry) entry->status = status;
        return 0;
    }
}

}  // namespace

long SqlUnlockUserRecord(const char* userId) {
    return underSema("SqlUnlockUserRecord", [&]() -> long {
        // The destructor releases the file lock on every return of this body, the early one
        // included. It runs after the commit and while the semaphore is still held, so nobody gets
        // the file lock while the mark is still being cleared.
        struct Release {
            const char* userId;
            ~Release() { releaseHolderLock(userId); }
        } release{userId};
        int16_t inUse = 0, status = 0;
        // Without a readable row there is no mark to clear, and that counts as success.
        if (readMark(userId, &inUse, &status) != RDX_SQL_OK) return 0;
        long rc = 0;
        // A placeholder that was never saved is removed. Part 2 takes the QRXUSER row and the
        // waiting rows and leaves the approved tables alone.
        if (status == UA_STATUS_UNDEFINED) {
            rc = SqlDeleteUserRecord(userId, 2);
            if (rc != 0) UA_LOG(rc, "SqlUnlockUserRecord", "Error deleting user record for userid : %s", userId);
        } else {
            rc = checked(rdx::Statement("UPDATE QRXUSER SET INUSE = 0 WHERE USERID = ?").bindChar(1, userId, kUserWidth)
                             .execute(),
                         "SqlUnlockUserRecord");
            // Only this branch needs a rollback of its own, as SqlDeleteUserRecord makes one
            // itself when it fails.
            if (rc != 0) rdx::current().rollback();
        }
        if (rc == 0) rc = checked(rdx::current().commit(), "SqlUnlockUserRecord");
        return rc;
    });
}

// --- Reading a user ------------------------------------------------------

long SqlGetUserRights(const char* userId, UserRightNode** list, long* count) {
    *list = nullptr;
    *count = 0;
    std::string rights;  // 16-bit right numbers in cursor order
    rdx::Statement cursor("SELECT RIGHTID FROM QRXRGHSD WHERE USERID = ? ORDER BY RIGHTID");
    int32_t code = cursor.bindChar(1, userId, kUserWidth).open();
    if (code != RDX_SQL_OK) {
        UA_SQLCHECK("SqlGetUserRights");
        return code;
    }
    try {
        int32_t right = 0;
        while (cursor.fetch() == RDX_SQL_OK && cursor.column(1, &right) == RDX_SQL_OK) {
            // Numbers divisible by 100 are group headings, as in SqlGetAllZibolRights, and do not
            // count as rights of the user.
            if (right % 100 == 0) continue;
            int16_t r = static_cast<int16_t>(right);
            rights.append(reinterpret_cast<const char*>(&r), sizeof r);
        }
    } catch (const std::bad_alloc&) {
        cursor.close();
        UA_MSG(UA_RC_ERROR, "SqlGetUserRights", kMainCat, 4002);
        return UA_RC_ERROR;
    }
    cursor.close();
    long n = static_cast<long>(rights.size() / sizeof(int16_t));
    // A user without rights is a success with a null list and a count of 0.
    if (n == 0) return 0;
    // One block sized to the rows: a user may hold any number of rights.
    auto* nodes = static_cast<UserRightNode*>(std::calloc(static_cast<std::size_t>(n), sizeof(UserRightNode)));
    if (!nodes) {
        UA_MSG(UA_RC_ERROR, "SqlGetUserRights", kMainCat, 4002);
        return UA_RC_ERROR;
    }
    // The nodes lie side by side in one block and are linked in ascending right order. The block
    // is freed once, through its first node, as FreeUserRights does; a single node must not be
    // freed or taken out on its own.
    for (long i = 0; i < n; ++i) {
        std::memcpy(&nodes[i].right, rights.data() + i * sizeof(int16_t), sizeof(int16_t));
        nodes[i].next = i + 1 < n ? &nodes[i + 1] : nullptr;
    }
    *list = nodes;
    *count = n;
    return 0;
}

// Clears the pointer and the count as well, so the record can be released again or read anew.
void FreeUserRights(UserDetailRecord* record) {
    std::free(record->rights);
    record->rights = nullptr;
    record->rightCount = 0;
}

long CalcUserCRC(const char* userId, const char* lt, uint16_t* crc) {
    // The LT enters as its CHAR(12) column delivers it: blank-padded, or empty when NULL.
    std::string bytes(userId);
    std::string l = lt ? trimmed(lt) : "";
    if (!l.empty()) {
        // For the id ANNA and the LT L1 the value runs over 4 + 12 + 1 = 17 bytes, and without an
        // LT over 4 + 1 = 5. The id enters as it is passed, so blanks at its end would change the
        // value.
        l.resize(kLtWidth, ' ');
        bytes += l;
    }
    bytes.push_back('\0');
    *crc = crcOf(bytes);
    return 0;
}

// Runs over the id, a zero and two bytes for each right in number order. All rows enter, also
// those with numbers divisible by 100 that SqlGetUserRights leaves out, so that list can't be used
// for this value.
long stSqlGetRightCRC(const char* userId, uint16_t* crc) {
    std::string bytes(userId);
    bytes.push_back('\0');
    rdx::Statement cursor("SELECT RIGHTID FROM QRXRGHSD WHERE USERID = ? ORDER BY RIGHTID");
    int32_t code = cursor.bindChar(1, userId, kUserWidth).open();
    if (code != RDX_SQL_OK) return checked(code, "stSqlGetRightCRC");
    int32_t right = 0;
    while ((code = cursor.fetch()) == RDX_SQL_OK && (code = cursor.column(1, &right)) == RDX_SQL_OK) {
        // High byte first, whatever the byte order of the machine: right 301 is 0x012D and enters
        // as 0x01 and 0x2D.
        bytes.push_back(static_cast<char>((right >> 8) & 0xFF));
        bytes.push_back(static_cast<char>(right & 0xFF));
    }
    cursor.close();
    // *crc is set only after a complete read. A value over a part of the rows would look like any
    // other.
    if (code != RDX_SQL_NOT_FOUND) return checked(code, "stSqlGetRightCRC");
    *crc = crcOf(bytes);
    return 0;
}

// Unlike the right value there is no zero after the id. The names enter with the fixed width
// kQueueWidth, so where one ends and the next begins does not depend on their length, and the
// order of the rows decides the value.
long stSqlGetQueueCRC(const char* userId, uint16_t* crc) {
    std::string bytes(userId);
    rdx::Statement cursor("SELECT QUEUENAME FROM QRXQURSD WHERE USERID = ? ORDER BY RIGHTID, QUEUENAME");
    int32_t code = cursor.bindChar(1, userId, kUserWidth).open();
    if (code != RDX_SQL_OK) return checked(code, "stSqlGetQueueCRC");
    std::string queue;
    while ((code = cursor.fetch()) == RDX_SQL_OK && (code = cursor.columnChar(1, kQueueWidth, &queue)) == RDX_SQL_OK)
        bytes += queue;
    cursor.close();
    if (code != RDX_SQL_NOT_FOUND) return checked(code, "stSqlGetQueueCRC");
    *crc = crcOf(bytes);
    return 0;
}

long stSqlGetMsgTypeCRC(const char* userId, uint16_t* crc) {
    *crc = 0;
    rdx::Statement cursor(
        "SELECT APPLID, CATID, MSGTYPES, FILTER, INCLUDENEW FROM QRXSGTSD WHERE USERID = ? ORDER BY APPLID, CATID");
    int32_t code = cursor.bindChar(1, userId, kUserWidth).open();
    if (code != RDX_SQL_OK) return checked(code, "stSqlGetMsgTypeCRC");
    // The server's rule: the value stored here is the one it checks at logon.
    UFMMsgTypeCheck check(userId);
    long result = 0;
    while ((code = cursor.fetch()) == RDX_SQL_OK) {
        std::string application, category, text, filter;
        int16_t include = 0, textNull = 0, filterNull = 0, includeNull = 0;
        if ((code = cursor.columnText(1, &application)) != RDX_SQL_OK ||
            (code = cursor.columnText(2, &category)) != RDX_SQL_OK ||
            (code = cursor.columnText(3, &text, &textNull)) != RDX_SQL_OK ||
            (code = cursor.columnText(4, &filter, &filterNull)) != RDX_SQL_OK ||
            (code = cursor.column(5, &include, &includeNull)) != RDX_SQL_OK)
            break;
        // A NULL in INCLUDENEW counts as 0. A NULL filter goes on as a null pointer, so that the
        // check can tell it from an empty one.
        if (includeNull < 0) include = 0;
        if (!check.add(application, category, text, filterNull < 0 ? nullptr : &filter, include)) {
            UA_LOG(UA_RC_ERROR, "stSqlGetMsgTypeCRC", "Buffer internally allocated is too small!");
            result = UA_RC_ERROR;
            break;
        }
    }
    cursor.close();
    // result must be looked at before code. After a refused row code is still RDX_SQL_OK, and the
    // test below would return that as 0, a success without a value.
    if (result != 0) return result;
    if (code != RDX_SQL_NOT_FOUND) return checked(code, "stSqlGetMsgTypeCRC");
    *crc = check.value();
    return 0;
}

// Reads the rights, queues and message types back from the waiting rows, so these must have been
// written first, in the same unit of work. lt must be the value stored in the row, because it is
// not read again here.
long SqlUpdateUserCRCs(const char* userId, const char* lt) {
    uint16_t user = 0, right = 0, queue = 0, msgType = 0;
    CalcUserCRC(userId, lt, &user);
    long rc = stSqlGetRightCRC(userId, &right);
    if (rc == 0) rc = stSqlGetQueueCRC(userId, &queue);
    if (rc != 0) {
        UA_LOG(UA_RC_ERROR, "SqlUpdateUserCRCs", "Error from function: CalcUserCRC rc=%ld", rc);
        return UA_RC_ERROR;
    }
    if ((rc = stSqlGetMsgTypeCRC(userId, &msgType)) != 0) {
        UA_LOG(UA_RC_ERROR, "SqlUpdateUserCRCs", "Error from function: stSqlGetMsgTypeCRC rc=%ld", rc);
        return UA_RC_ERROR;
    }
    // The columns are signed 16-bit numbers. A check value of 40000 is stored as -25536, and the
    // cast back in SqlGetUserRecord gives 40000 again.
    auto s16 = [](uint16_t v) { return static_cast<int16_t>(v); };
    int32_t code = rdx::Statement(
                       "UPDATE QRXUSRSD SET CRCUSER = ?, CRCRIGHT = ?, CRCQUEUE = ?, CRCMSGTYPE = ? WHERE USERID = ?")
                       .bindInt16(1, s16(user)).bindInt16(2, s16(right)).bindInt16(3, s16(queue))
                       .bindInt16(4, s16(msgType)).bindChar(5, userId, kUserWidth).execute();
    if (code != RDX_SQL_OK) UA_SQLCHECK("SqlUpdateUserCRCs");
    return code;
}

// record->userId must be set before the call. The result is 0, a database code, or UA_RC_USER_CRC
// and the codes after it for a check value that does not match; in this last case the record is
// filled all the same. The LEFT JOIN also finds a user without a waiting row.
long SqlGetUserRecord(UserDetailRecord* record) {
    rdx::Statement st(
        "SELECT u.STATUS, u.APPROVEBY, u.APPROVEDATE, u.UPDATEBY, u.UPDATEDATE, s.LTID, s.CRCUSER, s.CRCRIGHT, "
        "s.CRCQUEUE, s.CRCMSGTYPE FROM QRXUSER u LEFT JOIN QRXUSRSD s ON s.USERID = u.USERID WHERE u.USERID = ?");
    int32_t code = st.bindChar(1, record->userId, kUserWidth).selectRow();
    // A user without a row is reported as undefined and without a log entry, because that is the
    // state before the first entry.
    if (code == RDX_SQL_NOT_FOUND) {
        record->status = UA_STATUS_UNDEFINED;
        return RDX_SQL_NOT_FOUND;
    }
    if (code != RDX_SQL_OK) {
        UA_SQLCHECK("SqlGetUserRecord");
        return code;
    }
    int16_t status = 0, ind = 0;
    int16_t crcs[4] = {};
    std::string text;
    st.column(1, &status);
    record->status = status;
    const struct {
        int column;
        char* to;
        std::size_t size;
    } texts[] = {{2, record->approveBy, sizeof record->approveBy},
                 {3, record->approveDate, sizeof record->approveDate},
                 {4, record->updateBy, sizeof record->updateBy},
                 {5, record->updateDate, sizeof record->updateDate},
                 {6, record->lt, sizeof record->lt}};
    // A NULL gives an empty field. This covers the dates of a user never approved and the LT when
    // there is no waiting row.
    for (const auto& t : texts) {
        st.columnText(t.column, &text, &ind);
        copyText(t.to, t.size, ind < 0 ? "" : trimmed(text));
    }
    for (int i = 0; i < 4; ++i)
        if (st.column(7 + i, &crcs[i], &ind) != RDX_SQL_OK || ind < 0) crcs[i] = 0;
    record->crcUser = static_cast<uint16_t>(crcs[0]);
    record->crcRight = static_cast<uint16_t>(crcs[1]);
    record->crcQueue = static_cast<uint16_t>(crcs[2]);
    record->crcMsgType = static_cast<uint16_t>(crcs[3]);

    // The rights of an earlier read are released first, so the same record may be filled
    // repeatedly.
    FreeUserRights(record);
    long rc = SqlGetUserRights(record->userId, &record->rights, &record->rightCount);
    if (rc != 0) return rc;
    // A user who is not defined yet has no stored values worth comparing, so the check ends here.
    if (record->status == UA_STATUS_UNDEFINED) return 0;

    // Every value is compared, and the highest mismatch is the result.
    uint16_t computed[4] = {};
    CalcUserCRC(record->userId, record->lt, &computed[0]);
    if ((rc = stSqlGetRightCRC(record->userId, &computed[1])) != 0) return rc;
    if ((rc = stSqlGetQueueCRC(record->userId, &computed[2])) != 0) return rc;
    if ((rc = stSqlGetMsgTypeCRC(record->userId, &computed[3])) != 0) return rc;
    const uint16_t stored[4] = {record->crcUser, record->crcRight, record->crcQueue, record->crcMsgType};
    const char* const texts2[4] = {"User CRC Error detected for user < %s >", "Right CRC Error detected for user < %s >",
                                   "Queue CRC Error detected for user < %s >",
                                   "Message Type CRC Error detected for user < %s >"};
    long result = 0;
    // The order of the four arrays fixes the result. If the right value (1) and the queue value
    // (2) both differ, both are logged and UA_RC_USER_CRC + 2 is returned.
    for (int i = 0; i < 4; ++i) {
        if (stored[i] == computed[i]) continue;
        result = UA_RC_USER_CRC + i;
        UA_LOG(result, "SqlGetUserRecord", texts2[i], record->userId);
    }
    return result;
}

// --- First eye -----------------------------------------------------------

long SqlUpdateUserQueues(const char* userId, int16_t right, GkSList* queues) {
    // The stored queues of the right are replaced as a whole, so the list passed must be complete.
    // There is no commit or rollback here; both are left to the caller's unit of work.
    int32_t code = rdx::Statement("DELETE FROM QRXQURSD WHERE USERID = ? AND RIGHTID = ?")
                       .bindChar(1, userId, kUserWidth).bindInt32(2, right).execute();
    if (code != RDX_SQL_OK && code != RDX_SQL_NOT_FOUND) {
        UA_SQLCHECK("SqlUpdateUserQueues");
        return UA_RC_ERROR;
    }
    rdx::Statement insert("INSERT INTO QRXQURSD (USERID, RIGHTID, QUEUENAME) VALUES (?, ?, ?)");
    for (int i = 0; i < xvt_slist_count(queues); ++i) {
        const char* queue = xvt_slist_get_elt(queues, i, nullptr);
        if (!queue || !*queue) continue;
        code = insert.bindChar(1, userId, kUserWidth).bindInt32(2, right).bindChar(3, queue, kQueueWidth).execute();
        // A queue that stands in the list twice is stored once, and the second insert is no error.
        if (code == RDX_SQL_DUPLICATE_KEY) continue;
        if (code != RDX_SQL_OK) {
            UA_SQLCHECK("SqlUpdateUserQueues");
            return code;
        }
    }
    return 0;
}

// Takes away the categories of all applications of the user. RDX_SQL_NOT_FOUND says that there
// were none, which callers must not treat as a failure.
long SqlDeleteMsgTypes(const char* userId) {
    return deleteRows("DELETE FROM QRXSGTSD WHERE USERID = ?", userId, "SqlDeleteMsgTypes");
}

long SqlSaveCat(const char* userId, const char* application, const char* category, const char* filter,
                int16_t includeNew, const char* text) {
    // The category must have no row yet: the rows were deleted before the save.
    rdx::Statement check("SELECT COUNT(*) FROM QRXSGTSD WHERE USERID = ? AND APPLID = ? AND CATID = ?");
    int32_t n = 0;
    int32_t code = check.bindChar(1, userId, kUserWidth).bindVarchar(2, application).bindVarchar(3, category).selectRow();
    if (code == RDX_SQL_OK) code = check.column(1, &n);
    if (code != RDX_SQL_OK || n != 0) {
        UA_LOG(UA_RC_ERROR, "SqlSaveCat", "ERROR: category %s of %s stored already, rc=%ld", category, application,
               static_cast<long>(code));
        return UA_RC_ERROR;
    }
    // A category without any text gets no row at all.
    if (!text || !*text) return 0;
    rdx::Statement insert(
        "INSERT INTO QRXSGTSD (USERID, APPLID, CATID, MSGTYPES, FILTER, INCLUDENEW, NUMBER1) VALUES (?, ?, ?, ?, ?, ?, "
        "NULL)");
    insert.bindChar(1, userId, kUserWidth).bindVarchar(2, application).bindVarchar(3, category).bindVarchar(4, text);
    // The filter matters only when new message types are included. Otherwise NULL is stored, and
    // SqlGetMessageTypesSD ignores the column when INCLUDENEW is 0.
    if (includeNew == 0 || !filter)
        insert.bindNull(5);
    else
        insert.bindChar(5, std::string(filter).substr(0, kFilterWidth), kFilterWidth);
    insert.bindInt16(6, includeNew);
    if (insert.execute() != RDX_SQL_OK) {
        UA_SQLCHECK("SqlSaveCat");
        return UA_RC_ERROR;
    }
    return 0;
}

// Replaces the message types as a whole: the old rows go first, then the categories of the list
// are saved one by one. Should an old row remain, the count in SqlSaveCat finds it and the save
// ends with an error. The caller's rollback undoes what was written up to then.
long SqlUpdateMsgTypes(const char* userId, APPLLIST* list) {
    SqlDeleteMsgTypes(userId);
    for (APPLLIST* a = list; a; a = a->next) {
        for (CATLIST* c = a->first; c; c = c->next) {
            char* text = nullptr;
            char filter[kFilterWidth + 1] = "";
            int16_t include = 0;
            if (CreateOutputString(c, &text, filter, &include) != 0) {
                UA_LOG(UA_RC_ERROR, "SqlUpdateMsgTypes", "ERROR: from CreateOutputString");
                return UA_RC_ERROR;
            }
            long rc = SqlSaveCat(userId, a->id, c->id, filter, include, text);
            // CreateOutputString hands over a malloc'd text. It is freed before rc is tested, so
            // the error return does not lose it.
            std::free(text);
            if (rc != 0) {
                UA_LOG(rc, "SqlUpdateMsgTypes", "ERROR: UFMSaveCat %d ID %s APPL %s CAT %s", static_cast<int>(rc),
                       userId, a->id, c->id);
                return rc;
            }
        }
    }
    return 0;
}

// Writes the changes inside the unit of work that SqlUpdateUserRecord has begun. The elements of
// both lists carry RightEntry addresses that belong to the caller. Kept rights are written first
// and stop at the first error; the removals follow.
long SqlUpdateUserRightsAndQueues(const char* userId, GkSList* keep, GkSList* remove) {
    for (int i = 0; i < xvt_slist_count(keep); ++i) {
        long data = 0;
        xvt_slist_get_elt(keep, i, &data);
        auto* r = reinterpret_cast<RightEntry*>(data);
        if (!r) continue;
        if (r->isNew) {
            // Only a new right needs a row, the others have theirs. The group is the hundreds of
            // the number: 301 / 100 gives 3.
            int32_t code = rdx::Statement("INSERT INTO QRXRGHSD (USERID, RIGHTID, RIGHTGROUP) VALUES (?, ?, ?)")
                               .bindChar(1, userId, kUserWidth).bindInt32(2, r->right)
                               .bindInt16(3, static_cast<int16_t>(r->right / 100)).execute();
            if (code != RDX_SQL_OK) {
                UA_SQLCHECK("SqlUpdateUserRightsAndQueues");
                return code;
            }
        }
        if (r->kind == UA_KIND_QUEUES || r->kind == UA_KIND_MSGTYPES) {
            long rc = 0;
            // Three cases: edited queues replace the stored ones; a new right nobody edited gets
            // every queue it can give; an old right nobody edited keeps its rows and is not
            // touched.
            if (r->queuesChanged)
                rc = SqlUpdateUserQueues(userId, r->right, r->editedQueues);
            else if (r->isNew)
                rc = SqlUpdateUserQueues(userId, r->right, r->rightQueues);
            if (rc != 0) {
                UA_LOG(rc, "SqlUpdateUserRightsAndQueues", "Error from function: SqlUpdateUserQueues rc=%ld", rc);
                return rc;
            }
        }
        if (r->kind == UA_KIND_MSGTYPES && (r->msgTypesChanged || r->isNew)) {
            // A new right whose message types were not edited starts with all of them selected.
            // The flag is then set because applList now holds a selection of its own.
            if (!r->msgTypesChanged) {
                long rc = UtSelectAllMTDetails(r);
                if (rc != 0) {
                    UA_LOG(rc, "SqlUpdateUserRightsAndQueues", "Error from function: UtSelectAllMTDetails rc=%ld", rc);
                    return rc;
                }
                r->msgTypesChanged = 1;
            }
            long rc = SqlUpdateMsgTypes(userId, r->applList);
            if (rc != 0) {
                UA_LOG(rc, "SqlUpdateUserRightsAndQueues", "Error from function: SqlUpdateMsgTypes rc=%ld", rc);
                return rc;
            }
        }
    }
    // Unlike the loop above, an error here is noted and the remaining rights are still worked
    // through. The last error is returned, and the caller then rolls everything back.
    long result = 0;
    for (int i = 0; i < xvt_slist_count(remove); ++i) {
        long data = 0;
        xvt_slist_get_elt(remove, i, &data);
        auto* r = reinterpret_cast<RightEntry*>(data);
        // A right that was added and taken away in the same edit was never stored, so there is
        // nothing to delete.
        if (!r || r->isNew) continue;
        int32_t code = rdx::Statement("DELETE FROM QRXRGHSD WHERE USERID = ? AND RIGHTID = ?")
                           .bindChar(1, userId, kUserWidth).bindInt32(2, r->right).execute();
        if (code != RDX_SQL_OK) {
            UA_SQLCHECK("SqlUpdateUserRightsAndQueues");
            result = code;
        }
        // The queues of a right taken away go with it: left behind they would
        // still answer the queue checks of that right.
        code = rdx::Statement("DELETE FROM QRXQURSD WHERE USERID = ? AND RIGHTID = ?")
                   .bindChar(1, userId, kUserWidth).bindInt32(2, r->right).execute();
        if (code != RDX_SQL_OK && code != RDX_SQL_NOT_FOUND) {
            UA_SQLCHECK("SqlUpdateUserRightsAndQueues");
            result = code;
        }
        // The message types are stored per user and not per right, so all rows of the user go.
        if (r->kind == UA_KIND_MSGTYPES) {
            code = static_cast<int32_t>(SqlDeleteMsgTypes(userId));
            if (code != RDX_SQL_OK && code != RDX_SQL_NOT_FOUND) result = code;
        }
    }
    return result;
}

// Stores the whole edit as one unit: user row, waiting row, rights with their queues and message
// types, and last the check values. A failure in any step rolls back all of it. The QRXUSER row
// must exist already, which SqlLockUserRecord sees to; without it the first update fails.
long SqlUpdateUserRecord(UserDetailRecord* record, const char* updater, GkSList* current, GkSList* available) {
    const char* userId = record->userId;
    // A user who has not been approved yet stays added through later edits. Any other status, a
    // deletion mark included, becomes updated.
    int16_t status = record->status == UA_STATUS_UNDEFINED || record->status == UA_STATUS_ADDED ? UA_STATUS_ADDED
                                                                                                 : UA_STATUS_UPDATED;
    std::string lt = trimmed(record->lt);
    GkSList* keep = nullptr;
    GkSList* remove = nullptr;
    long rc = checked(rdx::current().beginWrite(), "SqlUpdateUserRecord");
    if (rc == 0) {
        rc = checked(rdx::Statement("UPDATE QRXUSER SET STATUS = ?, UPDATEBY = ?, UPDATEDATE = ? WHERE USERID = ?")
                         .bindInt16(1, status).bindChar(2, updater, kUserWidth).bindChar(3, today(), 10)
                         .bindChar(4, userId, kUserWidth).execute(),
                     "SqlUpdateUserRecord");
    }
    if (rc == 0) {
        rdx::Statement update("UPDATE QRXUSRSD SET LTID = ?, STATUS = ?, UPDATEBY = ? WHERE USERID = ?");
        if (lt.empty()) update.bindNull(1); else update.bindChar(1, lt, kLtWidth);
        rc = update.bindInt16(2, status).bindChar(3, updater, kUserWidth).bindChar(4, userId, kUserWidth).execute();
        // The first edit finds no waiting row and inserts one. Its check values start as 0 and are
        // replaced by SqlUpdateUserCRCs further down.
        if (rc == RDX_SQL_NOT_FOUND) {
            rdx::Statement insert(
                "INSERT INTO QRXUSRSD (USERID, LTID, NUMBER1, STATUS, UPDATEBY, APPROVEBY, CRCUSER, CRCRIGHT, CRCQUEUE, "
                "CRCMSGTYPE, PASSWORD, NUMBER2) VALUES (?, ?, 0, ?, ?, '', 0, 0, 0, 0, NULL, NULL)");
            insert.bindChar(1, userId, kUserWidth);
            if (lt.empty()) insert.bindNull(2); else insert.bindChar(2, lt, kLtWidth);
            rc = insert.bindInt16(3, status).bindChar(4, updater, kUserWidth).execute();
        }
        rc = checked(static_cast<int32_t>(rc), "SqlUpdateUserRecord");
    }
    if (rc == 0) {
        rc = BuildRightSLists(record->rights, current, available, &keep, &remove);
        if (rc == 0) rc = SqlUpdateUserRightsAndQueues(userId, keep, remove);
        if (rc != 0) UA_MSG(rc, "SqlUpdateUserRecord", kPlugCat, 4028, "SqlUpdateUserRightsAndQueues() in error");
    }
    if (rc == 0) {
        // Must come after the rights, queues and message types, because the values are computed
        // from the rows just written.
        rc = SqlUpdateUserCRCs(userId, lt.c_str());
        if (rc != 0) UA_MSG(rc, "SqlUpdateUserRecord", kPlugCat, 4028, "SqlUpdateUserCRCs() in error");
    }
    // Only the two lists built here are destroyed. The RightEntry data they point to belongs to
    // the lists of the caller.
    xvt_slist_destroy(keep);
    xvt_slist_destroy(remove);
    if (rc != 0) {
        rdx::current().rollback();
        return rc;
    }
    int number = status == UA_STATUS_ADDED ? 314 : 313;
    UA_MSG(0, "SqlUpdateUserRecord", kPlugCat, number, userId);
    userlog(kLogUpdate, useradm::kComponent, "SqlUpdateUserRecord", updater, message(kPlugCat, number, userId).c_str());
    rc = rdx::current().commit();
    if (rc != 0) {
        UA_SQLCHECK("SqlUpdateUserRecord");
        rdx::current().rollback();
        return rc;
    }
    // Changed after the commit alone, so that a failed save leaves the record with the status the
    // database still has.
    record->status = status;
    return 0;
}

// --- Second eye and the other changes -------------------------------------

long SqlDeleteUserRecord(const char* userId, int part) {
    // part selects what goes: 1 the approved rights, queues and message types, 2 the QRXUSER row
    // with the waiting rows, 0 both. There is no commit on success, which is left to the caller.
    static const char* const approved[] = {"DELETE FROM QRXRIGHT WHERE USERID = ?", "DELETE FROM QRXQEUSR WHERE USERID = ?",
                                           "DELETE FROM QRXMSGT WHERE USERID = ?"};
    static const char* const waiting[] = {"DELETE FROM QRXUSRSD WHERE USERID = ?", "DELETE FROM QRXRGHSD WHERE USERID = ?",
                                          "DELETE FROM QRXQURSD WHERE USERID = ?", "DELETE FROM QRXSGTSD WHERE USERID = ?"};
    int32_t code = RDX_SQL_OK;
    if (part == 0 || part == 1)
        for (const char* sql : approved)
            if ((code = deleteRows(sql, userId, "SqlDeleteUserRecord")) != RDX_SQL_OK && code != RDX_SQL_NOT_FOUND) break;
    // The last table may have had no rows of the user. Without this step part 0 would stop here
    // and leave the user row in place.
    if (code == RDX_SQL_NOT_FOUND) code = RDX_SQL_OK;
    if (code == RDX_SQL_OK && (part == 0 || part == 2)) {
        // Here a missing row is an error, unlike in the other tables: the user row must exist,
        // while rights, queues or message types may not.
        code = checked(rdx::Statement("DELETE FROM QRXUSER WHERE USERID = ?").bindChar(1, userId, kUserWidth).execute(),
                       "SqlDeleteUserRecord");
        for (const char* sql : waiting) {
            if (code != RDX_SQL_OK) break;
            code = deleteRows(sql, userId, "SqlDeleteUserRecord");
            if (code == RDX_SQL_NOT_FOUND) code = RDX_SQL_OK;
        }
    }
    if (code != RDX_SQL_OK) {
        UA_LOG(UA_RC_ERROR, "SqlDeleteUserRecord", "Error deleting user record for userid : %s", userId);
        // The rollback undoes the whole unit of work, with everything the caller did in it before.
        rdx::current().rollback();
        return UA_RC_ERROR;
    }
    return 0;
}

// Carries out what waits for the user: a change or a new user is copied into the approved tables,
// a deletion removes the user everywhere. status is the one the caller has read; with any other
// than these three nothing is begun. The deletes, copies and status changes form one unit of work.
long SqlApproveUserRecord(const char* userId, const char* approver, int status) {
    if (status != UA_STATUS_UPDATED && status != UA_STATUS_ADDED && status != UA_STATUS_DELETE)
        return UA_RC_NOTHING_TO_APPROVE;
    long rc = checked(rdx::current().beginWrite(), "SqlApproveUserRecord");
    // The old approved rows must go first. Otherwise the copies would meet the rows already there,
    // and rights taken away in the edit would remain approved.
    if (rc == 0 && status == UA_STATUS_UPDATED) rc = SqlDeleteUserRecord(userId, 1);
    if (rc == 0 && status == UA_STATUS_DELETE) rc = SqlDeleteUserRecord(userId, 0);
    if (rc == 0 && status != UA_STATUS_DELETE) {
        // noRowFine is set for the three copies, as a user may have no rights, queues or message
        // types. The first step must change a row. Its EXISTS keeps a user without a waiting row
        // from having the columns set to NULL: no row matches then, and the approval fails.
        const struct {
            const char* sql;
            int binds;
            bool noRowFine;
        } steps[] = {
            {"UPDATE QRXUSER SET (LTID, CRCUSER, CRCRIGHT, CRCQUEUE, CRCMSGTYPE) = (SELECT s.LTID, s.CRCUSER, "
             "s.CRCRIGHT, s.CRCQUEUE, s.CRCMSGTYPE FROM QRXUSRSD s WHERE s.USERID = ?) WHERE USERID = ? AND EXISTS "
             "(SELECT 1 FROM QRXUSRSD s WHERE s.USERID = ?)",
             3, false},
            {"INSERT INTO QRXRIGHT (USERID, RIGHTID, RIGHTGROUP) SELECT USERID, RIGHTID, RIGHTGROUP FROM QRXRGHSD "
             "WHERE USERID = ?",
             1, true},
            {"INSERT INTO QRXQEUSR (USERID, RIGHTID, QUEUENAME) SELECT USERID, RIGHTID, QUEUENAME FROM QRXQURSD "
             "WHERE USERID = ?",
             1, true},
            {"INSERT INTO QRXMSGT (USERID, APPLID, CATID, MSGTYPES, FILTER, INCLUDENEW) SELECT USERID, APPLID, CATID, "
             "COALESCE(MSGTYPES, ''), FILTER, COALESCE(INCLUDENEW, 0) FROM QRXSGTSD WHERE USERID = ?",
             1, true},
        };
        for (const auto& s : steps) {
            rdx::Statement st(s.sql);
            // The placeholders in a step all stand for the user id, so their count is enough: 3 in
            // the update and 1 in each copy.
            for (int i = 1; i <= s.binds; ++i) st.bindChar(i, userId, kUserWidth);
            int32_t code = st.execute();
            if (code == RDX_SQL_NOT_FOUND && s.noRowFine) continue;
            if (code != RDX_SQL_OK) {
                UA_SQLCHECK("SqlApproveUserRecord");
                rc = code;
                break;
            }
        }
        if (rc == 0) {
            // The status changes last, when all copies have worked. It is set in both tables so
            // that the waiting row agrees with the user row.
            std::string date = today();
            rc = checked(
                rdx::Statement("UPDATE QRXUSER SET STATUS = 0, APPROVEBY = ?, APPROVEDATE = ? WHERE USERID = ?")
                    .bindChar(1, approver, kUserWidth).bindChar(2, date, 10).bindChar(3, userId, kUserWidth).execute(),
                "SqlApproveUserRecord");
            if (rc == 0)
                rc = checked(rdx::Statement("UPDATE QRXUSRSD SET STATUS = 0, APPROVEBY = ? WHERE USERID = ?")
                                 .bindChar(1, approver, kUserWidth).bindChar(2, userId, kUserWidth).execute(),
                             "SqlApproveUserRecord");
        }
    }
    if (rc != 0) {
        // This also brings back the approved rows deleted at the start, so the user keeps the
        // rights held before.
        rdx::current().rollback();
        return rc;
    }
    int number = status == UA_STATUS_UPDATED ? 310 : status == UA_STATUS_DELETE ? 312 : 311;
    UA_MSG(0, "SqlApproveUserRecord", kPlugCat, number, userId);
    userlog(kLogApprove, useradm::kComponent, "SqlApproveUserRecord", approver,
            message(kPlugCat, number, userId).c_str());
    rc = rdx::current().commit();
    if (rc != 0) {
        UA_SQLCHECK("SqlApproveUserRecord");
        rdx::current().rollback();
    }
    return rc;
}

// Deletes nothing. It sets the status that SqlApproveUserRecord needs to be called with
// UA_STATUS_DELETE, and the rights stay in place until then.
long SqlMarkUserForDeletion(const char* userId, const char* requester) {
    int32_t code = checked(rdx::current().beginWrite(), "SqlMarkUserForDeletion");
    if (code == RDX_SQL_OK)
        code = checked(rdx::Statement("UPDATE QRXUSER SET STATUS = 2, UPDATEBY = ?, UPDATEDATE = ? WHERE USERID = ?")
                           .bindChar(1, requester, kUserWidth).bindChar(2, today(), 10)
                           .bindChar(3, userId, kUserWidth).execute(),
                       "SqlMarkUserForDeletion");
    if (code == RDX_SQL_OK) {
        // A user may have no waiting row, and the mark on QRXUSER is enough then. Other codes are
        // errors and undo both updates.
        int32_t mirror = rdx::Statement("UPDATE QRXUSRSD SET STATUS = 2, UPDATEBY = ? WHERE USERID = ?")
                             .bindChar(1, requester, kUserWidth).bindChar(2, userId, kUserWidth).execute();
        if (mirror != RDX_SQL_NOT_FOUND) code = checked(mirror, "SqlMarkUserForDeletion");
    }
    if (code != RDX_SQL_OK) {
        rdx::current().rollback();
        return code;
    }
    UA_MSG(0, "SqlMarkUserForDeletion", kPlugCat, 315, userId);
    userlog(kLogUpdate, useradm::kComponent, "SqlMarkUserForDeletion", requester, message(kPlugCat, 315, userId).c_str());
    code = rdx::current().commit();
    if (code != RDX_SQL_OK) {
        UA_SQLCHECK("SqlMarkUserForDeletion");
        rdx::current().rollback();
    }
    return code;
}

namespace {

// One statement on the user row in a unit of its own.
long ownUnit(const char* function, rdx::Statement st) {
    // No row changed is a failure here: for an unknown user RDX_SQL_NOT_FOUND is logged, rolled
    // back and returned. The statement must come with its values bound.
    int32_t code = checked(st.execute(), function);
    if (code == RDX_SQL_OK) code = checked(rdx::current().commit(), function);
    if (code != RDX_SQL_OK) rdx::current().rollback();
    return code;
}

}  // namespace

// The -1 is what SqlGetAllUsers reads as revoked, since it tests for a count below 0.
long SqlRevokeUserRecord(const char* userId) {
    rdx::Statement st("UPDATE QRXUSER SET REVOKECOUNT = -1 WHERE USERID = ?");
    st.bindChar(1, userId, kUserWidth);
    return ownUnit("SqlRevokeUserRecord", std::move(st));
}

long SqlResetRevokeFlag(const char* userId) {
    rdx::Statement st("UPDATE QRXUSER SET REVOKECOUNT = 0 WHERE USERID = ?");
    st.bindChar(1, userId, kUserWidth);
    return ownUnit("SqlResetRevokeFlag", std::move(st));
}

// Works in two units. The revoke flag is reset and committed first, and if that fails the key is
// not touched.
long SqlStorePasswordKey(const char* userId, const unsigned char* digest, std::size_t length) {
    long rc = SqlResetRevokeFlag(userId);
    if (rc != 0) return rc;
    // Cut to the length that SqlGetPasswordKey reads back at most.
    if (length > kDigestMax) length = kDigestMax;
    rdx::Statement st("UPDATE QRXUSRSD SET PASSWORD = ? WHERE USERID = ?");
    st.bindBlob(1, digest, length).bindChar(2, userId, kUserWidth);
    return ownUnit("SqlStorePasswordKey", std::move(st)) == 0 ? 0L : long{UA_RC_ERROR};
}

// digest must have room for kDigestMax + 1 bytes, because a zero is written behind the last byte
// read. The bytes may contain zeros themselves, so *length tells how long the key is.
long SqlGetPasswordKey(const char* userId, unsigned char* digest, std::size_t* length) {
    *length = 0;
    digest[0] = 0;
    rdx::Statement st("SELECT PASSWORD FROM QRXUSRSD WHERE USERID = ?");
    int32_t code = st.bindChar(1, userId, kUserWidth).selectRow();
    int16_t ind = 0;
    if (code == RDX_SQL_OK) code = st.columnBlob(1, digest, kDigestMax, length, &ind);
    if (code != RDX_SQL_OK) {
        UA_SQLCHECK("SqlGetPasswordKey");
        *length = 0;
        return UA_RC_ERROR;
    }
    // A user without a stored key is a success with length 0, different from a missing row, which
    // gives UA_RC_ERROR.
    if (ind < 0) *length = 0;
    digest[*length] = 0;
    return 0;
}

// --- Message-type text and the short reads --------------------------------

long SqlGetMessageTypesSD(const char* userId, char* buffer, long* size) {
    // Builds one text of all message types. Application A1 with the category C1 (types T1 and T2,
    // nothing new) and C2 (filter F*, new ones included, type T3) gives A1(C1 0 (T1 T2)C2 1
    // F*(T3)). stPrintMsgTypeText takes this text apart again, so both must keep to one form.
    rdx::Statement cursor(
        "SELECT APPLID, CATID, MSGTYPES, FILTER, INCLUDENEW FROM QRXSGTSD WHERE USERID = ? ORDER BY APPLID, CATID");
    int32_t code = cursor.bindChar(1, userId, kUserWidth).open();
    if (code != RDX_SQL_OK) return checked(code, "SqlGetMessageTypesSD");
    std::string text, previous;
    bool first = true;
    while ((code = cursor.fetch()) == RDX_SQL_OK) {
        std::string application, category, types, filter;
        int16_t include = 0, typesNull = 0, filterNull = 0, includeNull = 0;
        if ((code = cursor.columnText(1, &application)) != RDX_SQL_OK ||
            (code = cursor.columnText(2, &category)) != RDX_SQL_OK ||
            (code = cursor.columnText(3, &types, &typesNull)) != RDX_SQL_OK ||
            (code = cursor.columnText(4, &filter, &filterNull)) != RDX_SQL_OK ||
            (code = cursor.column(5, &include, &includeNull)) != RDX_SQL_OK)
            break;
        if (includeNull < 0) include = 0;
        if (typesNull < 0) types.clear();
        // Without new types the filter is left empty, but its blank stays, so the parts of a
        // category keep their places.
        filter = include != 0 && filterNull >= 0 ? trimmed(filter).substr(0, kFilterWidth) : "";
        // A change of application closes the bracket of the one before. This needs the order by
        // APPLID: rows of one application lying apart would open it twice.
        if (first || application != previous) {
            if (!first) text += ")";
            text += application + "(";
        }
        text += category + " " + std::to_string(include) + " " + filter + "(" + types + ")";
        previous = application;
        first = false;
    }
    cursor.close();
    if (code != RDX_SQL_NOT_FOUND) return checked(code, "SqlGetMessageTypesSD");
    if (!first) text += ")";
    // The need counts the ending zero: the 27 characters of the example above need 28 bytes. No
    // rows give 0, which lets the caller tell an empty text, though even then the buffer must have
    // 1 byte for the zero.
    long need = text.empty() ? 0 : static_cast<long>(text.size()) + 1;
    // Nothing is copied when the room is too small. *size then tells how much is needed, so that
    // the caller can come back with a larger buffer.
    if (need > *size || (need == 0 && *size < 1)) {
        *size = need == 0 ? 1 : need;
        return UA_RC_TOO_SMALL;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *size = need;
    return 0;
}

namespace {

// lt must have room for kLtWidth + 1 bytes. A NULL gives an empty text and 0, while a user without
// a waiting row gives the database code. The log entry names SqlGetUserLT for both callers.
long readLt(const char* sql, const char* userId, char* lt) {
    lt[0] = '\0';
    rdx::Statement st(sql);
    int32_t code = st.bindChar(1, userId, kUserWidth).selectRow();
    std::string text;
    int16_t ind = 0;
    if (code == RDX_SQL_OK) code = st.columnText(1, &text, &ind);
    if (code != RDX_SQL_OK) {
        UA_SQLCHECK("SqlGetUserLT");
        return code;
    }
    if (ind >= 0) copyText(lt, kLtWidth + 1, trimmed(text));
    return 0;
}

}  // namespace

// Reads the same column as SqlGetUserLT. Both give the LT of the waiting row, which may not be
// approved yet.
long SqlGetTemplateUserLT(const char* userId, char* lt) {
    return readLt("SELECT LTID FROM QRXUSRSD WHERE USERID = ?", userId, lt);
}

long SqlGetUserLT(const char* userId, char* lt) { return readLt("SELECT LTID FROM QRXUSRSD WHERE USERID = ?", userId, lt); }

// The user ids need room for 9 bytes and the dates for 11. All four are emptied first, so they
// hold valid texts after an error as well.
long SqlGetUserUpdateInfo(const char* userId, char* updateBy, char* updateDate, char* approveBy, char* approveDate) {
    updateBy[0] = updateDate[0] = approveBy[0] = approveDate[0] = '\0';
    rdx::Statement st("SELECT APPROVEBY, APPROVEDATE, UPDATEBY, UPDATEDATE FROM QRXUSER WHERE USERID = ?");
    int32_t code = st.bindChar(1, userId, kUserWidth).selectRow();
    if (code != RDX_SQL_OK) {
        UA_SQLCHECK("SqlGetUserUpdateInfo");
        return code;
    }
    std::string by, date;
    int16_t byNull = 0, dateNull = 0;
    st.columnText(1, &by, &byNull);
    st.columnText(2, &date, &dateNull);
    // A name is given only together with its date. A user who was never approved has no date, and
    // both fields stay empty; the update pair below follows the same rule.
    if (dateNull >= 0) {
        copyText(approveBy, 9, trimmed(by));
        copyText(approveDate, 11, trimmed(date));
    }
    st.columnText(3, &by, &byNull);
    st.columnText(4, &date, &dateNull);
    if (dateNull >= 0) {
        copyText(updateBy, 9, trimmed(by));
        copyText(updateDate, 11, trimmed(date));
    }
    return 0;
}
