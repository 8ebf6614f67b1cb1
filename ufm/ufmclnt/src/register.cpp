// The requests of a program's life in a session: verification and
// registration at its start, its end, logon and logoff of the session's user,
// the forced logoff of another user and the terminate request.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "osfacet/osutil.h"
#include "answers.h"
#include "ufmintern.h"

using namespace ufmclnt;

namespace {

void keepLastLogged() { std::snprintf(pLoggingBuf, UFM_MAX_MESSAGE + 1, "%s", QRXLogGetLastMsg(1)); }

// The answer's outcome, or the exchange's failure.
int32_t send(Request& request, umprcout* answer) {
    int32_t rc = exchange(request, answer);
    return rc != UFM_RC_OK ? rc : answer->lRc;
}

int32_t sendWithoutData(Request& request) {
    umprcout answer{};
    answer.length = UFM_ANSWER_LENGTH;
    return send(request, &answer);
}

// record->UserId := the logon name of the process, cut to 8 characters as the
// stop tool cuts it. False after the messages of a name that cannot be had.
bool takeLogonName(UFMUserData* record, const char* function) {
    QRXString name;
    long pid = 0;
    if (OsGetUserName(name, pid) != 1) {
        UFM_TRACE(1, function, "OsGetUserName", 8, 0, "QRX_ERROR: OsGetUserName()");
        UFM_CATMSG(function, 4021, UFM_RC_ERROR, static_cast<int>(UFM_RC_ERROR));
        return false;
    }
    std::memset(record->UserId, 0, sizeof record->UserId);
    std::memcpy(record->UserId, static_cast<const char*>(name),
                std::min<std::size_t>(name.length(), sizeof record->UserId - 1));
    return true;
}

}  // namespace

int32_t UFMTerminate(UFMUserData*) {
    QRXFuncTrace trace(kComponent, "UFMTerminate", __FILE__, __LINE__);
    Request request(UFM_FKT_TERMINATE);
    request.r.lpid = UFM_TERMINATE_TYPE;
    return sendWithoutData(request);
}

int32_t UFMVerifyUser(UFMUserData* record) {
    QRXFuncTrace trace(kComponent, "UFMVerifyUser", __FILE__, __LINE__);
    if (!takeLogonName(record, "UFMVerifyUser")) return UFM_RC_ERROR;
    // Typed with the own process id, whatever the record holds: the session
    // process may wait on the same pipe with its own id, and the session's id
    // travels in lvar1.
    Request request(UFM_FKT_VERIFY);
    request.r.lpid = ownPid();
    request.setUser(record->UserId);
    request.r.lvar1 = sessionPid();
    Answer answer = allocateAnswer(UFM_HOSTADDR_DATA, "UFMVerifyUser");
    if (!answer) return UFM_RC_NO_MEMORY;
    int32_t rc = send(request, answer.get());
    if (rc == UFM_RC_OK || rc == UFM_RC_OTHER_SESSION) takeHostAddress(record, *answer);
    return rc;
}

int32_t UFMNotifyUser(UFMUserData* record) {
    QRXFuncTrace trace(kComponent, "UFMNotifyUser", __FILE__, __LINE__);
    if (!takeLogonName(record, "UFMNotifyUser")) {
        keepLastLogged();
        return UFM_RC_ERROR;
    }
    record->pid = ownPid();
    Request request(UFM_FKT_NOTIFY);
    request.r.lpid = record->pid;
    request.setUser(record->UserId);
    int32_t session = sessionPid();
    request.r.lvar1 = session;
    Answer answer = allocateAnswer(UFM_HOSTADDR_DATA, "UFMNotifyUser");
    if (!answer) {
        keepLastLogged();
        return UFM_RC_NO_MEMORY;
    }
    int32_t rc = send(request, answer.get());
    if (rc == UFM_RC_OK) {
        setSessionPid(session);
        takeHostAddress(record, *answer);
    } else if (rc == UFM_RC_SESSION_ENDED || rc == UFM_RC_OTHER_SESSION || rc == UFM_RC_NOT_LOGGED_ON) {
        int number = rc == UFM_RC_SESSION_ENDED ? 347 : rc == UFM_RC_OTHER_SESSION ? 346 : 345;
        UFM_CATMSG("UFMNotifyUser", number, rc, record->UserId);
    } else {
        UFM_TRACE(1, "UFMNotifyUser", "", 12, rc, "Error: UFMNotifyUser() returned %ld for User %s",
                  static_cast<long>(rc), record->UserId);
        UFM_CATMSG("UFMNotifyUser", 4021, rc, static_cast<int>(rc));
    }
    keepLastLogged();
    return rc;
}

int32_t UFMQuit(UFMUserData* record) {
    QRXFuncTrace trace(kComponent, "UFMQuit", __FILE__, __LINE__);
    Request request(UFM_FKT_QUIT);
    int32_t rc = UFM_RC_OK;
    if (!fromRecord(request, record, &rc)) return rc;
    rc = sendWithoutData(request);
    return rc == UFM_RC_WARNING ? UFM_RC_OK : rc;
}

int32_t UFMLogonUser(const char* password, int32_t kind) {
    QRXFuncTrace trace(kComponent, "UFMLogonUser", __FILE__, __LINE__);
    Request request(UFM_FKT_LOGON);
    int32_t rc = UFM_RC_OK;
    if (!fromKept(request, "UFMLogonUser", &rc)) return rc;
    int32_t keptPid = request.r.lpid;

    char host[UFM_VAR_SIZE] = "";
    if (kind == UFM_LOGON_LOCAL) {
        if (OSGetCompName(host, sizeof host) == 0)
            kind = UFM_LOGON_WORKSTATION;
        else
            host[0] = '\0';
    } else if (kind == UFM_LOGON_CLIENT) {
        if (const char* display = OSGetenv("Display")) std::snprintf(host, sizeof host, "%s", display);
    }
    request.r.lvar1 = keptPid;
    request.r.lvar2 = kind;
    if (!request.setText(request.r.szvar1, password) || !request.setText(request.r.szvar2, host)) return UFM_RC_ERROR;

    umprcout answer{};
    answer.length = UFM_ANSWER_LENGTH;
    if (exchange(request, &answer) != UFM_RC_OK) return UFM_RC_ERROR;
    if (answer.lRc == UFM_RC_OK) setSessionPid(keptPid);
    return answer.lRc;
}

int32_t UFMLogoffUser() {
    QRXFuncTrace trace(kComponent, "UFMLogoffUser", __FILE__, __LINE__);
    Request request(UFM_FKT_LOGOFF);
    int32_t rc = UFM_RC_OK;
    if (!fromKept(request, "UFMLogoffUser", &rc)) return rc;
    const umprcinp& r = request.r;
    UFM_TRACE(4, "UFMLogoffUser", "", 0, 0, "userData: pid %lu : UserId %s\n", static_cast<unsigned long>(r.lpid),
              r.pszUserId);
    // The request carries no password: its texts are empty.
    UFM_TRACE(4, "UFMLogoffUser", "", 0, 0,
              "umprcinp: lfktindex %ld : lpid %ld : pszUserId %s : lvar1 %ld : lvar2 %ld : szvar1 %s : szvar2 %s",
              static_cast<long>(r.lfktindex), static_cast<long>(r.lpid), r.pszUserId, static_cast<long>(r.lvar1),
              static_cast<long>(r.lvar2), r.szvar1, r.szvar2);
    rc = sendWithoutData(request);
    return rc == UFM_RC_WARNING ? UFM_RC_OK : rc;
}

int32_t UFMForceUser(const char* userId) {
    QRXFuncTrace trace(kComponent, "UFMForceUser", __FILE__, __LINE__);
    Request request(UFM_FKT_FORCE_USER);
    int32_t rc = UFM_RC_OK;
    if (!fromKept(request, "UFMForceUser", &rc)) return rc;
    if (!request.setText(request.r.szvar1, userId)) return UFM_RC_ERROR;
    rc = sendWithoutData(request);
    return rc == UFM_RC_WARNING ? UFM_RC_OK : rc;
}

namespace ufmclnt {

int32_t sendSimple(Request& request) { return sendWithoutData(request); }

}  // namespace ufmclnt
