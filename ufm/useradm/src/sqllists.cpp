// The user administration's lists: the users with a row, the main window's
// list of the instance group's members, the template list, the right
// definitions with the queues each can give, and a user's queues of a right.
// Every list grows with its rows: no number of users or rights is built in.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "daemnapi/daemnapi.h"
#include "daemnapi/protocol.h"
#include "guikit/guikit.h"
#include "osfacet/msgcat.h"
#include "rdx/statement.h"
#include "uaintern.h"
#include "ufmsrvr/qrxuglobal.h"
#include "useradm/details.h"
#include "useradm/userdata.h"
#include "usrclss/mtypes.h"
#include "usrclss/user.h"
#include "usrclss/usergroup.h"

using useradm::kMainCat;
using useradm::kQueueWidth;
using useradm::kUserWidth;
using useradm::trimmed;

namespace {

// A member name of 8 characters still goes into the list; one of 9 is reported and left out by
// stAsyGetUserListOfZblGroup.
constexpr std::size_t kMaxMemberName = 8;

// The words of the status column in the main window's list. UA_STATUS_UNDEFINED has no case of its
// own, so a group member without a row reads "Not defined" through the default.
const char* statusText(int status) {
    switch (status) {
        case UA_STATUS_APPROVED: return "Approved";
        case UA_STATUS_UPDATED: return "Updated";
        case UA_STATUS_DELETE: return "Marked for deletion";
        case UA_STATUS_ADDED: return "Added";
        default: return "Not defined";
    }
}

// Message 349 and the note 350 come once in the program's run.
bool longNameReported = false;

// The data of an element is the address of a malloc'd UserListEntry made by AsyFillUserList. The
// entries must go before the list, because its elements hold the addresses needed to free them.
void freeEntries(GkSList* list) {
    for (GkSListElt* e = xvt_slist_get_first(list); e; e = xvt_slist_get_next(list, e)) {
        long data = 0;
        xvt_slist_get(list, e, &data);
        std::free(reinterpret_cast<UserListEntry*>(data));
    }
    xvt_slist_destroy(list);
}

}  // namespace

// The table comes back ordered by user id and belongs to the caller, who releases it with free. On
// an error *table is null and *count 0, so the caller may call free in either case.
long SqlGetAllUsers(UserListEntry** table, long* count) {
    *table = nullptr;
    *count = 0;
    // Users imported into the rows that wait for approval have no QRXUSER row yet.
    rdx::Statement cursor(
        "SELECT USERID, STATUS, REVOKECOUNT FROM QRXUSER UNION ALL SELECT s.USERID, s.STATUS, 0 FROM QRXUSRSD s WHERE "
        "NOT EXISTS (SELECT 1 FROM QRXUSER u WHERE u.USERID = s.USERID) ORDER BY 1");
    int32_t code = cursor.open();
    if (code != RDX_SQL_OK) {
        UA_SQLCHECK("SqlGetAllUsers");
        return UA_RC_ERROR;
    }
    std::vector<UserListEntry> rows;
    // A vector or string that finds no memory throws. The handler turns that into UA_RC_ERROR,
    // which is not RDX_SQL_NOT_FOUND, so the cursor is closed first and the common error path
    // below does the rest.
    try {
        while ((code = cursor.fetch()) == RDX_SQL_OK) {
            UserListEntry e{};
            std::string id;
            int16_t status = 0, revoke = 0, ind = 0;
            cursor.columnText(1, &id);
            cursor.column(2, &status, &ind);
            cursor.column(3, &revoke, &ind);
            // Cut to one less than the field, so that the copy of size() + 1 bytes brings its
            // ending zero and still fits.
            id = trimmed(id).substr(0, sizeof e.userId - 1);
            std::memcpy(e.userId, id.c_str(), id.size() + 1);
            e.status = status;
            // A negative count means revoked: SqlRevokeUserRecord stores -1 and SqlResetRevokeFlag
            // puts back 0. The second half of the UNION delivers 0, so a user who has only a
            // waiting row shows as not revoked.
            e.revoked = revoke < 0 ? 1 : 0;
            rows.push_back(e);
        }
    } catch (const std::bad_alloc&) {
        code = UA_RC_ERROR;
    }
    cursor.close();
    // RDX_SQL_NOT_FOUND is the normal end of the rows. Any other code means that the reading broke
    // off, and the part read so far is dropped instead of passing for the whole table.
    if (code != RDX_SQL_NOT_FOUND) {
        UA_SQLCHECK("SqlGetAllUsers");
        UA_LOG(UA_RC_ERROR, "SqlGetAllUsers", "Error reading the user table, rc=%ld", static_cast<long>(code));
        return UA_RC_ERROR;
    }
    *table = static_cast<UserListEntry*>(std::calloc(rows.size() + 1, sizeof(UserListEntry)));
    // The block has room for one entry more than there are rows. With no rows the size asked for
    // is still above 0, so null here means that memory ran out.
    if (!*table) {
        UA_MSG(UA_RC_ERROR, "SqlGetAllUsers", kMainCat, 4002);
        return UA_RC_ERROR;
    }
    // An empty vector may give a null data pointer, which memcpy must not get even for 0 bytes.
    if (!rows.empty()) std::memcpy(*table, rows.data(), rows.size() * sizeof(UserListEntry));
    *count = static_cast<long>(rows.size());
    return 0;
}

// name must have room for 50 bytes. It stays empty when the user can't be looked up; a missing
// home directory does not count as such a failure, since the name is known all the same.
void stAsyGetUserName(const char* userId, char* name) {
    name[0] = '\0';
    QRXUUser user(userId);
    if (user.isOk() || user.error() == QRXUUser::NO_HOME_DIR) std::snprintf(name, 50, "%s", user.name());
}

// Delivers the names of the group's members as a sorted list that the caller destroys. On an error
// *members is null. The elements carry 0 as data, as the callers need the names alone.
long stAsyGetUserListOfZblGroup(GkSList** members) {
    *members = nullptr;
    const char* group = QRXDQueryText(QRXD_QU_USERGROUP);
    if (!group) {
        UA_LOG(UA_RC_ERROR, "stAsyGetUserListOfZblGroup", "QRX_ERROR: QRXDQuery( QRXD_QU_USERGROUP ) == NULL");
        return UA_RC_ERROR;
    }
    std::string groupName = group;
    // The group is also kept in QRXUGlobal, from where SqlFillTemplateList takes it for its member
    // filter. Without this call that filter depends on whatever group was set elsewhere.
    QRXUGlobal::setZibolGroup(QRXString(groupName.c_str()));
    QRXUUserGroupList list{QRXString(groupName.c_str())};
    *members = xvt_slist_create();
    if (!*members) {
        UA_MSG(UA_RC_ERROR, "stAsyGetUserListOfZblGroup", kMainCat, 4002);
        return UA_RC_ERROR;
    }
    bool skipped = false;
    QRXString name;
    while (list.getUserFromUserList(name)) {
        if (name.length() > kMaxMemberName) {
            // The flag is tested here but set after the loop. In the first run that meets long
            // names, say two of them, both get message 349; later runs leave such names out
            // without a word.
            if (!longNameReported) {
                UA_MSG(4, "stAsyGetUserListOfZblGroup", kMainCat, 349,
                       static_cast<const char*>(name));
                skipped = true;
            }
            continue;
        }
        xvt_slist_add_sorted(*members, name, 0, false, true);
    }
    if (skipped) {
        longNameReported = true;
        char text[QRX_MSG_BUFFER_SIZE] = "";
        QRXGetMessage(kMainCat, text, 350, groupName.c_str());
        UA_MSG(0, "stAsyGetUserListOfZblGroup", kMainCat, 350, groupName.c_str());
        gk_dm_note(text);
    }
    return 0;
}

// Sets the caller's pointer to null, so a second call does nothing. A null argument and an empty
// pointer are both accepted.
void FreeUserList(GkSList** entries) {
    if (!entries || !*entries) return;
    freeEntries(*entries);
    *entries = nullptr;
}

// Builds the lines in two passes: first the group members that have a row, then the members left
// over. The old entries are freed at the start and *entries is set again only at the end, so after
// an error it is null. The box is cleared once every line is ready. The new list belongs to the
// caller, to be released with FreeUserList.
long AsyFillUserList(GkWin listBox, GkWin countText, GkSList** entries) {
    FreeUserList(entries);
    GkSList* lines = xvt_slist_create();
    if (!lines) {
        UA_MSG(UA_RC_ERROR, "AsyFillUserList", kMainCat, 4002);
        return UA_RC_ERROR;
    }
    UserListEntry* table = nullptr;
    long count = 0;
    GkSList* members = nullptr;
    long rc = SqlGetAllUsers(&table, &count);
    if (rc == 0) rc = stAsyGetUserListOfZblGroup(&members);
    // Gives the line its own copy of the entry, which the list element then owns; if the element
    // can't be added, the copy is freed here. Adding before the first element turns the order
    // round: rows ANNA and BERT and the row-less member CARL give CARL, BERT, ANNA.
    auto addFront = [&](const UserListEntry& from, const char* line) -> bool {
        auto* copy = static_cast<UserListEntry*>(std::malloc(sizeof(UserListEntry)));
        if (!copy) return false;
        *copy = from;
        if (xvt_slist_add_at_elt(lines, xvt_slist_get_first(lines), line, reinterpret_cast<long>(copy))) return true;
        std::free(copy);
        return false;
    };
    for (long i = 0; rc == 0 && i < count; ++i) {
        // The table holds users of the database, the list those of the instance group. A user with
        // a row who is not in the group gets no line.
        GkSListElt* member = xvt_slist_find_str(members, table[i].userId);
        if (!member) continue;
        UserListEntry e = table[i];
        stAsyGetUserName(e.userId, e.userName);
        char line[160];
        // The precision cuts a column as well as padding it, so the length is fixed: 1 + 10 + 2 +
        // 24 + 2 + 20 + 2 + 10 = 71 characters, well within the 160.
        std::snprintf(line, sizeof line, " %-10.10s  %-24.24s  %-20.20s  %-10.10s", e.userId, e.userName,
                      statusText(e.status), e.revoked ? "revoked" : "");
        if (!addFront(e, line)) rc = UA_RC_ERROR;
        // Taken out so that the second pass finds just the members without a row; left in, this
        // user would get a second line.
        xvt_slist_rem(members, member);
    }
    for (int i = 0; rc == 0 && i < xvt_slist_count(members); ++i) {
        UserListEntry e{};
        std::snprintf(e.userId, sizeof e.userId, "%s", xvt_slist_get_elt(members, i, nullptr));
        e.status = UA_STATUS_UNDEFINED;
        stAsyGetUserName(e.userId, e.userName);
        char line[160];
        std::snprintf(line, sizeof line, " %-10.10s  %-24.24s  %-20.20s ", e.userId, e.userName,
                      statusText(e.status));
        if (!addFront(e, line)) rc = UA_RC_ERROR;
    }
    std::free(table);
    xvt_slist_destroy(members);
    if (rc != 0) {
        if (rc == UA_RC_ERROR) UA_MSG(UA_RC_ERROR, "AsyFillUserList", kMainCat, 4002);
        freeEntries(lines);
        return UA_RC_ERROR;
    }
    xvt_list_clear(listBox);
    if (xvt_slist_count(lines) > 0) xvt_list_add(listBox, -1, lines);
    char number[32];
    // Counts the lines shown, not the rows of the table: users outside the group are not in the
    // number.
    std::snprintf(number, sizeof number, "%d", xvt_slist_count(lines));
    gk_vobj_set_title(countText, number);
    *entries = lines;
    return 0;
}

long SqlFillTemplateList(GkWin listBox, const char* editedUser) {
    xvt_list_clear(listBox);
    for (const char* line : {"*none*", "*all*", "*all+i*"})
        if (!xvt_list_add(listBox, -1, line)) {
            UA_LOG(UA_RC_ERROR, "SqlFillTemplateList", "Error adding userid < %s > to list of users", line);
            return UA_RC_ERROR;
        }
    // Only members of the group, when the group can be read.
    QRXString group = QRXUGlobal::zibolGroup();
    QRXUUserGroupList members(group);
    // With no group name, or a group that can't be read, the filter is off and the users with a
    // row are all offered, except the edited one.
    bool onlyMembers = group.length() > 0 && members.isOk();
    rdx::Statement cursor("SELECT USERID FROM QRXUSER ORDER BY USERID");
    int32_t code = cursor.open();
    if (code != RDX_SQL_OK) {
        UA_SQLCHECK("SqlFillTemplateList");
        return UA_RC_ERROR;
    }
    // The ids are collected and the cursor closed before the box is filled, so the early return on
    // a failed add leaves no cursor open.
    std::vector<std::string> ids;
    std::string id;
    while (cursor.fetch() == RDX_SQL_OK && cursor.columnText(1, &id) == RDX_SQL_OK) ids.push_back(trimmed(id));
    cursor.close();
    for (const std::string& user : ids) {
        // A user can't be their own template. With a null editedUser nobody is left out on that
        // ground.
        if (user.empty() || (editedUser && user == editedUser)) continue;
        if (onlyMembers && !members.contains(QRXString(user.c_str()))) continue;
        if (!xvt_list_add(listBox, -1, user.c_str())) {
            UA_LOG(UA_RC_ERROR, "SqlFillTemplateList", "Error adding userid < %s > to list of users", user.c_str());
            return UA_RC_ERROR;
        }
    }
    gk_list_set_sel(listBox, 0, true);
    return 0;
}

// --- Right definitions ------------------------------------------------------

long SqlAddRightQueueList(RightEntry* right, GkSList* queues) {
    // RINFO is the purpose text from which BuildQueueListforRight makes the queue blocks;
    // FillQueueSlist then puts their queues into the caller's list.
    rdx::Statement st("SELECT RINFO FROM QRXRINFO WHERE RIGHTID = ?");
    int32_t code = st.bindInt32(1, right->right).selectRow();
    std::string purpose;
    if (code == RDX_SQL_OK) code = st.columnText(1, &purpose);
    // A right without a row here has no queues to give. That is a success with the list left as it
    // was.
    if (code == RDX_SQL_NOT_FOUND) return 0;
    if (code != RDX_SQL_OK) {
        UA_SQLCHECK("SqlAddRightQueueList");
        return code;
    }
    QueueBlock* blocks = nullptr;
    long count = 0;
    long rc = BuildQueueListforRight(&blocks, purpose.c_str(), &count);
    if (rc != 0) {
        FreeQueueBlocks(blocks);
        UA_LOG(rc, "SqlAddRightQueueList", "Error from function: BuildQueueListforRight rc=%ld", rc);
        return rc;
    }
    rc = FillQueueSlist(queues, blocks);
    if (rc != 0) UA_LOG(rc, "SqlAddRightQueueList", "Error from function: FillQueueSlist rc=%ld", rc);
    return rc;
}

// Reads the definitions to the end first and looks up the queues afterwards, when the cursor is
// closed. The array belongs to the caller and goes back through FreeAllZibolRights together with
// its count.
long SqlGetAllZibolRights(RightEntry** rights, long* count) {
    *rights = nullptr;
    *count = 0;
    rdx::Statement cursor("SELECT RIGHTID, RIGHTNAME, QUEUEFLAG FROM QRXFKDEF ORDER BY RIGHTID");
    int32_t code = cursor.open();
    if (code != RDX_SQL_OK) {
        UA_SQLCHECK("SqlGetAllZibolRights");
        return code;
    }
    std::vector<RightEntry> read;
    while ((code = cursor.fetch()) == RDX_SQL_OK) {
        int32_t id = 0;
        int16_t kind = 0;
        std::string text;
        cursor.column(1, &id);
        cursor.columnText(2, &text);
        cursor.column(3, &kind);
        if (id % 100 == 0) continue;  // group headings
        RightEntry e{};
        e.right = static_cast<int16_t>(id);
        e.kind = kind;
        std::snprintf(e.text, sizeof e.text, "%s", trimmed(text).c_str());
        read.push_back(e);
    }
    cursor.close();
    if (code != RDX_SQL_NOT_FOUND) {
        UA_SQLCHECK("SqlGetAllZibolRights");
        return code;
    }
    auto* array = static_cast<RightEntry*>(std::calloc(read.size() + 1, sizeof(RightEntry)));
    if (!array) {
        UA_MSG(UA_RC_ERROR, "SqlGetAllZibolRights", kMainCat, 4002);
        return UA_RC_ERROR;
    }
    long result = 0;
    for (std::size_t i = 0; i < read.size(); ++i) {
        array[i] = read[i];
        if (array[i].kind != UA_KIND_QUEUES && array[i].kind != UA_KIND_MSGTYPES) continue;
        array[i].rightQueues = xvt_slist_create();
        long rc = array[i].rightQueues ? SqlAddRightQueueList(&array[i], array[i].rightQueues) : UA_RC_ERROR;
        // A right whose queues can't be read stays in the array, but with rightQueues null instead
        // of a half-filled list.
        if (rc != 0) {
            UA_LOG(rc, "SqlGetAllZibolRights", "Error from function: SqlAddRightQueueList rc=%ld", rc);
            xvt_slist_destroy(array[i].rightQueues);
            array[i].rightQueues = nullptr;
        }
        result = rc;
    }
    *rights = array;
    *count = static_cast<long>(read.size());
    return result;
}

// count must be the one delivered with the array, as it bounds the walk over the lists hanging
// from the entries. The selections are released before the application list, because they are
// reached through it.
void FreeAllZibolRights(RightEntry* rights, long count) {
    if (!rights) return;
    for (long i = 0; i < count; ++i) {
        xvt_slist_destroy(rights[i].rightQueues);
        xvt_slist_destroy(rights[i].userQueues);
        xvt_slist_destroy(rights[i].editedQueues);
        if (rights[i].applList) {
            FreeSelections(rights[i].applList);
            FreeGXTApplList(rights[i].applList);
        }
    }
    std::free(rights);
}

// Adds the queues waiting in QRXQURSD, not the approved ones, to a list the caller owns. A failed
// add doesn't stop the reading, so with UA_RC_ERROR the list may still hold a part of the queues.
long SqlAddUserQueueList(int16_t right, const char* userId, GkSList* queues) {
    rdx::Statement cursor("SELECT QUEUENAME FROM QRXQURSD WHERE USERID = ? AND RIGHTID = ? ORDER BY QUEUENAME");
    int32_t code = cursor.bindChar(1, userId, kUserWidth).bindInt32(2, right).open();
    if (code != RDX_SQL_OK) {
        UA_SQLCHECK("SqlAddUserQueueList");
        return UA_RC_ERROR;
    }
    std::string queue;
    long rc = 0;
    while ((code = cursor.fetch()) == RDX_SQL_OK && cursor.columnText(1, &queue) == RDX_SQL_OK)
        if (!xvt_slist_add_sorted(queues, trimmed(queue).substr(0, kQueueWidth).c_str(), 0, true, true)) rc = UA_RC_ERROR;
    cursor.close();
    // If columnText failed, code still holds the RDX_SQL_OK of the fetch. That is not the end of
    // the rows either, so this case is caught here too.
    if (code != RDX_SQL_NOT_FOUND) {
        UA_SQLCHECK("SqlAddUserQueueList");
        rc = UA_RC_ERROR;
    }
    return rc;
}
