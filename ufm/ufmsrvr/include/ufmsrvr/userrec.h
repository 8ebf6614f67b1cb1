// The UFM server's side of the user records in the control database QRXCNTRL:
// the connection, the units of work and their commit lock, the user record
// check with the revoke counter, the stored product password digest, the
// check values that reveal user rows changed outside the user administration,
// and the removal of a queue from all users.
//
// Tables: QRXUSER (user row: status, LT, revoke value, in-use mark, the four
// check values), QRXUSRSD (the stored digest and the check value of the
// second set of right-queue rows), QRXRIGHT (rights), QRXQEUSR and QRXQURSD
// (the two sets of right-queue rows) and QRXMSGT (message types). Every value
// is bound; reads run in autocommit; all functions run on the one thread of
// the UFM process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The four stored check values of a user.
struct UFMUserCrcs {
    int16_t user = 0;
    int16_t rights = 0;
    int16_t queues = 0;
    int16_t msgTypes = 0;
};

// Which stored check value of stFuCheckUserCrc differs first.
enum : int {
    UFM_CRC_MATCH = 0,
    UFM_CRC_USER = 1,
    UFM_CRC_RIGHTS = 2,
    UFM_CRC_QUEUES = 3,
    UFM_CRC_MSGTYPES = 4,
};

// Longest message-type check string (user id, rows and their zero bytes).
constexpr std::size_t UFM_MSGTYPE_CRC_LIMIT = 4000;

// The message-type check value, built row by row (rows by application and
// category) by the server over QRXMSGT and by the administration over its
// shadow rows, so that both give the same value: the user id and its zero
// byte, then per row the application, the category, the message types and the
// filter (only with include new; without trailing blanks, at most 8
// characters), each with a zero byte, and include new as decimal text with a
// zero byte. No row gives 0.
class UFMMsgTypeCheck {
public:
    explicit UFMMsgTypeCheck(const char* userId);
    // filter null: the column is NULL. False, nothing added, when the string
    // would pass UFM_MSGTYPE_CRC_LIMIT.
    bool add(const std::string& application, const std::string& category, const std::string& types,
             const std::string* filter, int16_t include);
    uint16_t value() const;

private:
    std::string bytes_;
    bool rows_ = false;
};
// Revoke values of this many failed checks in a row revoke the user.
constexpr int16_t UFM_REVOKE_LIMIT = 5;

// Connects to the database and makes it current: 0 or the SQL code (written
// with WriteSQLMsg); a database that needs a restart is restarted and the
// restart's code returned.
long start_using_db(const char* database);
// Ends the connection: the SQL code. A queue removal still waiting for
// commit or rollback is rolled back first.
long stop_using_db();

// Ends the unit of work: 0 or the SQL code. While the commit lock is set,
// commit_changes commits nothing and gives 8. Revoke values kept back under
// the lock are stored once it is cleared and the unit ended.
long commit_changes();
long rollback_changes();
// True while a queue removal keeps its unit of work open.
bool commit_locked();
// Clears the commit lock (umCommit and umRollback, before they end the unit).
void clear_commit_lock();

// 0 when the user may log on; -214 no user record, -216 none that allows a
// logon, -407 revoked (also when this check revokes him after five failed
// password checks), 8 database error.
long check_user_record(const char* userId);
// The revoke value's verdict: 0, -407 revoked, 4 to be revoked now, 8.
long check_revoke_flag(const char* userId);
// Marks the user revoked (a negative revoke value) and commits: 0, -417
// under the commit lock (the revocation then waits for the lock's end), or
// the SQL code.
long set_revoke_flag(const char* userId);
// Adds one failed check to the revoke value / sets it to 0, and commits.
// Database errors are not reported. Under the commit lock the value is kept
// in memory, counts for check_user_record at once and is stored when the
// lock clears, so that the lock never stops the count.
void increment_revoke_count(const char* userId);
void reset_revoke_count(const char* userId);

// Compares password with the stored digest over all its 16 bytes: 0 equal,
// -406 different (an empty password or stored digest never matches), -410 no
// digest stored, 8 database error or no padding to compute the digest with.
long check_user_psw_against_zbl(const char* userId, const char* password);
// Stores the digest (at most 21 bytes) and commits: 0, -417 under the commit
// lock, or the SQL code.
long reset_zibol_pwd(const char* userId, const unsigned char* digest, std::size_t length);

// The stored check values: 0, -214 no user row, or the SQL code.
long get_users_crcs(const char* userId, UFMUserCrcs* crcs);
// The LT (at most 12 characters, as stored, into 13 bytes; empty when null):
// 0, 100 without a user row, or the SQL code.
long get_lt(const char* userId, char* lt);
// The check values computed over the rows as they are now: 0 or a code.
long SqlGetRightCRC(const char* userId, uint16_t* crc);
// 8 when the string would exceed UFM_MSGTYPE_CRC_LIMIT or a read fails.
long SqlGetMsgTypeCRC(const char* userId, uint16_t* crc);
// Queue value over the first (1) or second (2) set of right-queue rows; with
// store 1 it is also stored for the user. 0 or the SQL code.
long get_set_queue_crc1(const char* userId, int store, uint16_t* crc);
long get_set_queue_crc2(const char* userId, int store, uint16_t* crc);
// The user value: the user id, then the LT and its zero byte.
uint16_t UFMUserCrc(const char* userId, const char* lt);
// Compares the stored check values with the computed ones: 0 with *mismatch
// set (UFM_CRC_MATCH or the first that differs), else the failure's code.
long stFuCheckUserCrc(const char* userId, int* mismatch);

// Frees every user row held by an administrator and removes the placeholders
// of users never saved, then commits: the commit's code, -417 under the
// commit lock, or the SQL code.
long InitFlagsInUSE();

// Removes the queue from every user's right-queue rows (both sets) and stores
// their new queue values, and sets the commit lock: nothing is committed
// until umCommit or umRollback. 0 or the first failure's code.
long del_queue_from_zibol(const char* queue);
// The queue removal that a UFM request asks for, made as a user
// administrator's update that a second one approves: the queue leaves the
// right-queue rows that wait for approval (the approved rows, which the
// rights checks read, keep it until the approval copies the waiting ones
// over them), and each user concerned waits for approval with updater as his
// last updater. The commit lock is set as for del_queue_from_zibol. 0 or the
// first failure's code.
long del_queue_for_approval(const char* queue, const char* updater);
// Today's date as the user records keep it ("YYYY-MM-DD").
std::string UFMDateToday();

// *held := 1 when the user holds the right, else 0: 0 or the SQL code.
long SqlCheckRight(const char* userId, int32_t right, int* held);

// Rights of the application interface and of the client programs.
constexpr int32_t UFM_RIGHT_API_FULL = 102;
constexpr int32_t UFM_RIGHT_API = 101;
constexpr int32_t UFM_CLIENT_RIGHTS[] = {401, 402, 2801, 2501, 2601, 2701, 3401, 403, 3101};

// Layouts of the queue lists: each name and its zero one after the other, or
// each in a 9-byte slot.
enum : int { UFM_LIST_PACKED = 0, UFM_LIST_SLOTS = 1 };

// One message-type row of a user, as stored.
struct UFMMessageTypeRow {
    std::string application, category, text;
};

// The counts behind the list sizes: *size := unit bytes per queue of the
// user's right (SqlGetSizeOfQueueList), 9 per queue of rights 102 and 101
// (SqlGetSizeOfApiQueueList), 13 per queue of the client rights
// (SqlGetSizeOfClientQueues). 0 or the SQL code.
long SqlGetSizeOfQueueList(const char* userId, int32_t right, long unit, long* size);
long SqlGetSizeOfApiQueueList(const char* userId, long* size);
long SqlGetSizeOfClientQueues(const char* userId, long* size);
// The lists into buffer, never beyond capacity bytes; *items := entries
// written. Names come without their blank padding, ordered by right and name
// (the API list by name, each once). 0 or the SQL code.
long SqlGetQueueList(const char* userId, int32_t right, int layout, char* buffer, std::size_t capacity, long* items);
long SqlGetApiQueueList(const char* userId, char* buffer, std::size_t capacity, long* items);
// 13-byte client queue records (UFMClientQueue).
long SqlGetClientQueues(const char* userId, char* buffer, std::size_t capacity, long* items);
// *held := 1 when the user's right covers the queue / the user holds a right
// of the component (right id / 100), else 0: 0 or the SQL code.
long SqlCheckQueue(const char* userId, int32_t right, const char* queue, int* held);
long SqlCheckCompId(const char* userId, int32_t component, int* held);
// The user's message-type rows, the rows of an application together, in the
// order of the message-type check value. 0 or the SQL code.
long SqlGetMessageTypes(const char* userId, std::vector<UFMMessageTypeRow>* rows);
