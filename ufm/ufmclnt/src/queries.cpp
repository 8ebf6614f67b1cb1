// The questions of programs: rights, queues, the logical terminal, the lists
// of queues, users and message types, and the removal of a queue from all
// users with its commit or rollback.
#include <cstring>

#include "osfacet/osutil.h"
#include "answers.h"
#include "ufmintern.h"

using namespace ufmclnt;

namespace {

// Sends a list request and hands the answer out (takeList).
int32_t sendList(Request& request, const char* function, const ListTarget& t) {
    std::size_t capacity = t.capacity > 0 ? static_cast<std::size_t>(t.capacity) : 0;
    Answer answer = allocateAnswer(capacity, function);
    if (!answer) {
        if (t.count) *t.count = 0;
        return UFM_RC_NO_MEMORY;
    }
    int32_t rc = exchange(request, answer.get());
    if (rc == UFM_RC_OK) rc = answer->lRc;
    takeList(rc, *answer, t);
    return rc;
}

// The outcome of a check function with its trace lines.
int32_t checked(int32_t rc, const char* function, const char* user, const char* held, const char* notHeld,
                const char* insert, long number) {
    if (rc == UFM_RC_OK || rc == UFM_RC_NOT_HELD) {
        const char* format = rc == UFM_RC_OK ? held : notHeld;
        if (insert)
            UFM_TRACE(4, function, "", 0, 0, format, user, number, insert);
        else
            UFM_TRACE(4, function, "", 0, 0, format, user, number);
    } else if (rc == UFM_RC_CRC_MISMATCH) {
        UFM_CATMSG(function, 396, rc, user);
    } else {
        UFM_CATMSG(function, 4021, rc, static_cast<int>(rc));
    }
    return rc;
}

}  // namespace

int32_t UFMCheckRight(int32_t right, UFMUserData* record) {
    QRXFuncTrace trace(kComponent, "UFMCheckRight", __FILE__, __LINE__);
    Request request(UFM_FKT_CHECK_RIGHT);
    int32_t rc = UFM_RC_OK;
    if (!fromRecord(request, record, &rc)) return rc;
    request.r.lvar1 = right;
    return checked(sendSimple(request), "UFMCheckRight", request.r.pszUserId, "Info: User %s has right %ld",
                   "Info: User %s does not have right %ld", nullptr, right);
}

int32_t UFMCheckQueue(const char* queue, int32_t right, UFMUserData* record) {
    QRXFuncTrace trace(kComponent, "UFMCheckQueue", __FILE__, __LINE__);
    Request request(UFM_FKT_CHECK_QUEUE);
    int32_t rc = UFM_RC_OK;
    if (!fromRecord(request, record, &rc)) return rc;
    if (!request.setText(request.r.szvar1, queue)) return UFM_RC_ERROR;
    request.r.lvar1 = right;
    return checked(sendSimple(request), "UFMCheckQueue", request.r.pszUserId,
                   "Info: user %s; right %ld; queue %s is defined", "Info: user %s; right %ld; queue %s is NOT defined",
                   queue ? queue : "", right);
}

int32_t UFMCheckCompId(int32_t compId, UFMUserData* record) {
    QRXFuncTrace trace(kComponent, "UFMCheckCompId", __FILE__, __LINE__);
    Request request(UFM_FKT_CHECK_COMP_ID);
    int32_t rc = UFM_RC_OK;
    if (!fromRecord(request, record, &rc)) return rc;
    request.r.lvar1 = compId;
    rc = sendSimple(request);
    if (rc == UFM_RC_OK || rc == UFM_RC_NOT_HELD)
        UFM_TRACE(4, "UFMCheckCompId", "", 0, 0,
                  rc == UFM_RC_OK ? "Info: CompId %ld is defined for user %s" : "Info: CompId %ld is NOT defined for user %s",
                  static_cast<long>(compId), request.r.pszUserId);
    else
        checked(rc, "UFMCheckCompId", request.r.pszUserId, "", "", nullptr, compId);
    return rc;
}

int32_t UFMGetLt(char* lt, UFMUserData* record) {
    QRXFuncTrace trace(kComponent, "UFMGetLt", __FILE__, __LINE__);
    Request request(UFM_FKT_GET_LT);
    int32_t rc = UFM_RC_OK;
    if (!fromRecord(request, record, &rc)) return rc;
    Answer answer = allocateAnswer(UFM_LT_SIZE, "UFMGetLt");
    if (!answer) return UFM_RC_NO_MEMORY;
    rc = exchange(request, answer.get());
    if (rc == UFM_RC_OK) rc = answer->lRc;
    if (rc == UFM_RC_OK) {
        takeLt(lt, *answer);
        UFM_TRACE(4, "UFMGetLt", "", 0, 0, "Info: Lt %s is defined for user %s", lt, request.r.pszUserId);
    } else {
        UFM_TRACE(1, "UFMGetLt", "", 8, rc, "QRX_ERROR: UFMGetLt() for user %s returned %ld", request.r.pszUserId,
                  static_cast<long>(rc));
    }
    return rc;
}

int32_t UFMDeleteZIBOLQueue(const char* queue, UFMUserData* record) {
    QRXFuncTrace trace(kComponent, "UFMDeleteZIBOLQueue", __FILE__, __LINE__);
    Request request(UFM_FKT_DELETE_QUEUE);
    int32_t rc = UFM_RC_OK;
    if (!fromRecord(request, record, &rc)) return rc;
    if (!request.setText(request.r.szvar1, queue)) return UFM_RC_ERROR;
    return sendSimple(request);
}

int32_t UFMCommit(UFMUserData* record) {
    QRXFuncTrace trace(kComponent, "UFMCommit", __FILE__, __LINE__);
    Request request(UFM_FKT_COMMIT);
    int32_t rc = UFM_RC_OK;
    return fromRecord(request, record, &rc) ? sendSimple(request) : rc;
}

int32_t UFMRollback(UFMUserData* record) {
    QRXFuncTrace trace(kComponent, "UFMRollback", __FILE__, __LINE__);
    Request request(UFM_FKT_ROLLBACK);
    int32_t rc = UFM_RC_OK;
    return fromRecord(request, record, &rc) ? sendSimple(request) : rc;
}

int32_t UFMGetNumberOfUsers(int32_t* count, UFMUserData* record) {
    QRXFuncTrace trace(kComponent, "UFMGetNumberOfUsers", __FILE__, __LINE__);
    Request request(UFM_FKT_GET_NUMBER_OF_USERS);
    int32_t rc = UFM_RC_OK;
    if (!fromRecord(request, record, &rc)) return rc;
    umprcout answer{};
    answer.length = UFM_ANSWER_LENGTH;
    rc = exchange(request, &answer);
    if (rc != UFM_RC_OK) return rc;
    if (answer.lRc == UFM_RC_OK) *count = answer.Items;
    return answer.lRc;
}

int32_t UFMGetQueueList(int32_t right, char* buffer, int32_t* length, int32_t* count, UFMUserData* record) {
    QRXFuncTrace trace(kComponent, "UFMGetQueueList", __FILE__, __LINE__);
    Request request(UFM_FKT_GET_QUEUE_LIST);
    int32_t rc = UFM_RC_OK;
    if (!fromRecord(request, record, &rc)) return rc;
    request.r.lvar1 = right;
    request.r.lvar2 = *length;
    return sendList(request, "UFMGetQueueList", {buffer, *length, length, count, true});
}

int32_t UFMGetQueueListASC(int32_t right, char* buffer, int32_t length, int32_t* count, UFMUserData* record) {
    QRXFuncTrace trace(kComponent, "UFMGetQueueListASC", __FILE__, __LINE__);
    Request request(UFM_FKT_GET_QUEUE_LIST_ASC);
    int32_t rc = UFM_RC_OK;
    if (!fromRecord(request, record, &rc)) return rc;
    request.r.lvar1 = right;
    request.r.lvar2 = length;
    return sendList(request, "UFMGetQueueListASC", {buffer, length, nullptr, count, false});
}

int32_t UFMGetAPIQueueList(const char* userId, const char* password, const char* kind, char* buffer,
                           int32_t length, int32_t* count) {
    QRXFuncTrace trace(kComponent, "UFMGetAPIQueueList", __FILE__, __LINE__);
    QRXString name;
    long pid = 0;
    if (OsGetUserName(name, pid) != 1) {
        UFM_TRACE(1, "UFMGetAPIQueueList", "OsGetUserName", 8, 0, "QRX_ERROR: OsGetUserName()");
        UFM_CATMSG("UFMGetAPIQueueList", 4021, UFM_RC_ERROR, static_cast<int>(UFM_RC_ERROR));
        return UFM_RC_ERROR;
    }
    Request request(UFM_FKT_GET_API_QUEUE_LIST);
    request.r.lpid = static_cast<int32_t>(pid);
    if (!request.setUser(userId)) return UFM_RC_ERROR;
    const char* sent = password ? password : "";
    if (std::strcmp(sent, UFM_MENU_SESSION_MARKER) == 0) {
        UFM_TRACE(3, "UFMGetAPIQueueList", "", 4, 0, "QRX_WARNING: given password not valid");
        sent = "";
    }
    if (kind && std::strcmp(kind, "MENU") == 0) sent = UFM_MENU_SESSION_MARKER;
    if (!request.setText(request.r.szvar1, sent)) return UFM_RC_ERROR;
    request.r.lvar1 = length;
    return sendList(request, "UFMGetAPIQueueList", {buffer, length, nullptr, count, false});
}

int32_t UFMQueryProvenUser(int32_t pid, uint32_t uid, char* user) {
    QRXFuncTrace trace(kComponent, "UFMQueryProvenUser", __FILE__, __LINE__);
    user[0] = '\0';
    Request request(UFM_FKT_QUERY_PROVEN_USER);
    request.r.lpid = ownPid();
    request.r.lvar1 = pid;
    request.r.lvar2 = static_cast<int32_t>(uid);
    Answer answer = allocateAnswer(UFM_USERID_SIZE, "UFMQueryProvenUser");
    if (!answer) return UFM_RC_NO_MEMORY;
    int32_t rc = exchange(request, answer.get());
    if (rc == UFM_RC_OK) rc = answer->lRc;
    if (rc == UFM_RC_OK) {
        std::memcpy(user, answer->Data, UFM_USERID_SIZE);
        user[UFM_USERID_SIZE - 1] = '\0';
    }
    return rc;
}

int32_t UFMGetUserList(char* buffer, int32_t* length, int32_t* count, UFMUserData* record) {
    QRXFuncTrace trace(kComponent, "UFMGetUserList", __FILE__, __LINE__);
    Request request(UFM_FKT_GET_USER_LIST);
    int32_t rc = UFM_RC_OK;
    if (!fromRecord(request, record, &rc)) return rc;
    request.r.lvar1 = *length;
    return sendList(request, "UFMGetUserList", {buffer, *length, length, count, false});
}

int32_t UFMQueryClientQueues(UFMUserData* record, char* buffer, int32_t* length, int32_t* count) {
    QRXFuncTrace trace(kComponent, "UFMQueryClientQueues", __FILE__, __LINE__);
    Request request(UFM_FKT_QUERY_CLIENT_QUEUES);
    int32_t rc = UFM_RC_OK;
    if (!fromRecord(request, record, &rc)) return rc;
    request.r.lvar1 = *length;
    return sendList(request, "UFMQueryClientQueues", {buffer, *length, length, count, true});
}

int32_t UFMQueryRightQueues(UFMUserData* record, int32_t right, char* buffer, int32_t* length, int32_t* count) {
    QRXFuncTrace trace(kComponent, "UFMQueryRightQueues", __FILE__, __LINE__);
    Request request(UFM_FKT_QUERY_RIGHT_QUEUES);
    int32_t rc = UFM_RC_OK;
    if (!fromRecord(request, record, &rc)) return rc;
    request.r.lvar1 = *length;
    request.r.lvar2 = right;
    return sendList(request, "UFMQueryRightQueues", {buffer, *length, length, count, true});
}

int32_t UFMQueryMessageTypes(UFMUserData* record, int32_t format, char* buffer, int32_t* length) {
    QRXFuncTrace trace(kComponent, "UFMQueryMessageTypes", __FILE__, __LINE__);
    Request request(UFM_FKT_QUERY_MESSAGE_TYPES);
    int32_t rc = UFM_RC_OK;
    if (!fromRecord(request, record, &rc)) return rc;
    request.r.lvar1 = *length;
    request.r.lvar2 = format == 1 ? 1 : 0;
    return sendList(request, "UFMQueryMessageTypes", {buffer, *length, length, nullptr, true});
}
