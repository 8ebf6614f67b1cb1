// The user administration's database layer: its one connection to the
// control database QRXCNTRL, the record-in-use lock that keeps two
// administrators off the same user, the four check values, the first eye
// (update), the second eye (approval), the other changes of a user row and
// the reads behind the user list and the dialogs.
//
// Tables: a change is written into the rows that wait for approval (QRXUSRSD
// with the LT and its check values, QRXRGHSD, QRXQURSD, QRXSGTSD); the
// approval copies them into the approved rows that the UFM server reads
// (QRXUSER's LT and check values, QRXRIGHT, QRXQEUSR, QRXMSGT). The state of a
// user (status, in-use mark, revoke value, last updater and approver with
// their dates) is QRXUSER's. So a change takes effect only when a second
// administrator approves it. Every value is bound; the program is
// single-threaded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "guikit/guikit.h"
#include "guikit/slist.h"

struct RightEntry;

// Status values of a user row.
enum : int16_t {
    UA_STATUS_APPROVED = 0,
    UA_STATUS_UPDATED = 1,
    UA_STATUS_DELETE = 2,
    UA_STATUS_ADDED = 3,
    UA_STATUS_UNDEFINED = 4,
};

// Results besides 0, SQL codes and 8.
enum : long {
    UA_RC_NOTHING_TO_APPROVE = 4,
    UA_RC_ERROR = 8,
    UA_RC_USER_CRC = 13,
    UA_RC_RIGHT_CRC = 14,
    UA_RC_QUEUE_CRC = 15,
    UA_RC_MSGTYPE_CRC = 16,
    UA_RC_IN_USE = 17,
    UA_RC_TOO_SMALL = -203,
};

// One line of the main window's user list; owned by the string list that holds the line.
struct UserListEntry {
    int16_t status;
    int32_t revoked;   // 1: the revoke value is negative
    int32_t heldByMe;  // set while this program holds the user's in-use mark
    char userId[9];
    char userName[50];
};
static_assert(sizeof(UserListEntry) == 72);

// One right of a user's rights list, linked in right number order.
struct UserRightNode {
    int16_t right;
    UserRightNode* next;
};

// The user being updated or approved (one per dialog, zeroed before use).
struct UserDetailRecord {
    int32_t status;
    char userId[9];
    char lt[13];
    char approveBy[9];
    char approveDate[11];
    char updateBy[9];
    char updateDate[11];
    uint16_t crcUser, crcRight, crcQueue, crcMsgType;
    long rightCount;
    UserRightNode* rights;  // one block of rightCount nodes (FreeUserRights), null without rights
};

// The program's own user id (AsyGetOwnUserid), at most 8 characters.
extern char UaOwnUserId[9];

// Connection: CONNECT TO database / CONNECT RESET; the SQL code.
long SqlStartUsingDb(const char* database);
long SqlStopUsingDb();

// The record-in-use semaphore "UFM_RECORD_INUSE_SEMA": 0 or the failure's code.
long AsyInitUfmSema();
long AsyCloseUfmSema();
// The logged-on account's id becomes UaOwnUserId: 0, -1 for an id of 9 or more
// characters, or the account's error.
long AsyGetOwnUserid();

// Locks the user for this administrator: 0 with entry->status set (a user
// without a row gets a placeholder row with status 4), 17 when another holds
// it, else the SQL or semaphore code. Each lock and unlock is committed.
long SqlLockUserRecord(const char* userId, UserListEntry* entry);
// Releases the lock; a placeholder never saved is removed. 0 also when the row
// cannot be read.
long SqlUnlockUserRecord(const char* userId);

// Reads the user (userId filled) with its rights list and checks the check
// values: 0, 100 no user row (status 4), 13 to 16 the highest mismatch, an SQL
// code or 8.
long SqlGetUserRecord(UserDetailRecord* record);
// The user's rights list (ascending, multiples of 100 left out): 0 or 8.
long SqlGetUserRights(const char* userId, UserRightNode** list, long* count);
void FreeUserRights(UserDetailRecord* record);

// The check values over the rows that wait for approval, by the rules the UFM
// server checks the approved rows with: 0 or 8.
long CalcUserCRC(const char* userId, const char* lt, uint16_t* crc);
long stSqlGetRightCRC(const char* userId, uint16_t* crc);
long stSqlGetQueueCRC(const char* userId, uint16_t* crc);
long stSqlGetMsgTypeCRC(const char* userId, uint16_t* crc);
// Computes the four and stores them (caller's unit of work): 0, 8 or the SQL code.
long SqlUpdateUserCRCs(const char* userId, const char* lt);

// First eye: writes the update from the dialog's lists of current and
// available rights (string lists whose data are RightEntry pointers); one
// unit of work, committed or rolled back.
long SqlUpdateUserRecord(UserDetailRecord* record, const char* updater, GkSList* current, GkSList* available);
long SqlUpdateUserRightsAndQueues(const char* userId, GkSList* keep, GkSList* remove);
long SqlUpdateUserQueues(const char* userId, int16_t right, GkSList* queues);
long SqlUpdateMsgTypes(const char* userId, struct APPLLIST* list);
long SqlDeleteMsgTypes(const char* userId);
long SqlSaveCat(const char* userId, const char* application, const char* category, const char* filter,
                int16_t includeNew, const char* text);

// Second eye (the caller checks the approver first): 0, 4 nothing to approve
// (status 0, 4 or other; nothing written), else the error after a rollback.
long SqlApproveUserRecord(const char* userId, const char* approver, int status);
// Part 1 the approved rights, queues and message types, part 2 the user with
// every row that waits for approval, part 0 both; rolled back with 8 on error.
long SqlDeleteUserRecord(const char* userId, int part);
long SqlMarkUserForDeletion(const char* userId, const char* requester);
long SqlRevokeUserRecord(const char* userId);
long SqlResetRevokeFlag(const char* userId);
// The digest (at most 21 bytes) after the revoke value is reset.
long SqlStorePasswordKey(const char* userId, const unsigned char* digest, std::size_t length);
// The stored digest (empty when NULL) into digest (22 bytes), its length into *length: 0 or 8.
long SqlGetPasswordKey(const char* userId, unsigned char* digest, std::size_t* length);

// The user's message-type text into buffer of *size bytes: 0 with *size =
// length + 1 (0 without rows), -203 with *size = the bytes needed, or the SQL code.
long SqlGetMessageTypesSD(const char* userId, char* buffer, long* size);
// The LT into lt (13 bytes), empty when NULL or on error.
long SqlGetTemplateUserLT(const char* userId, char* lt);
long SqlGetUserLT(const char* userId, char* lt);
// Update and approval (9 and 11 bytes each), empty where NULL or on error.
long SqlGetUserUpdateInfo(const char* userId, char* updateBy, char* updateDate, char* approveBy, char* approveDate);

// The users with a row: a block of *count entries (free()), 0 or 8.
long SqlGetAllUsers(UserListEntry** table, long* count);
// Rebuilds the user list of the members of the instance's group into
// *entries (string list with UserListEntry data), the list box and the count
// text: 0 or 8.
long AsyFillUserList(GkWin listBox, GkWin countText, GkSList** entries);
// Frees a list made by AsyFillUserList (its entries too).
void FreeUserList(GkSList** entries);
// The members of the instance's group (at most 8 characters), sorted: 0 or 8.
long stAsyGetUserListOfZblGroup(GkSList** members);
// The account's full name into name (50 bytes), empty when unknown.
void stAsyGetUserName(const char* userId, char* name);
// "*none*", "*all*", "*all+i*" and the other users into the list box: 0 or 8.
long SqlFillTemplateList(GkWin listBox, const char* editedUser);

// All right definitions as right entries with their queue lists.
long SqlGetAllZibolRights(RightEntry** rights, long* count);
void FreeAllZibolRights(RightEntry* rights, long count);
long SqlAddRightQueueList(RightEntry* right, GkSList* queues);
long SqlAddUserQueueList(int16_t right, const char* userId, GkSList* queues);
