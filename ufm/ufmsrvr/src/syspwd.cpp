// The account password functions over QRXUUser, and the logon name and system
// id of the calling process. The account class logs its own errors.
#include "ufmsrvr/syspwd.h"

#include <cstdio>
#include <cstring>

#include "fnctrace/fnctrace.h"
#include "osfacet/osutil.h"
#include "ufmclnt/cryptpw.h"
#include "ufmclnt/ufmproto.h"
#include "usrclss/user.h"

namespace {

char loginName[UFM_USERID_SIZE];
char systemId[32];

}  // namespace

long check_system_password(const char* userId, const char* password, QRXString& digest) {
    QRXFuncTrace trace("ZUSYS", "check_system_password", __FILE__, __LINE__);
    QRXUUser user(userId ? userId : "");
    if (!user.isOk()) return user.error() == QRXUUser::NO_HOME_DIR ? UFM_RC_NO_HOME_DIR : UFM_RC_NO_ACCOUNT;
    // The account class gives an account without home directory as found with
    // an empty one.
    if (!*user.homeDir()) return UFM_RC_NO_HOME_DIR;
    digest = CryptZibolPassword(userId, password ? password : "", "");
    user.checkPassword(password ? password : "");
    if (user.isOk()) return UFM_RC_OK;
    switch (user.error()) {
    case QRXUUser::NO_SUCH_USER:
        return UFM_RC_NO_ACCOUNT;
    case QRXUUser::ACCESS_DENIED:
        return UFM_RC_NO_PRIVILEGE;
    case QRXUUser::WRONG_PASSWORD:
        return UFM_RC_WRONG_SYSTEM_PWD;
    case QRXUUser::LOCKED_OUT:
        return UFM_RC_LOCKED_OUT;
    default:
        return UFM_RC_CHECK_FAILED;
    }
}

long change_system_password(const char* userId, const char* oldPassword, const char* newPassword) {
    QRXFuncTrace trace("ZUSYS", "change_system_password", __FILE__, __LINE__);
    QRXUUser user(userId ? userId : "");
    // An account that cannot be opened is not changed, and must not read as
    // changed.
    if (!user.isOk()) return user.error() != QRXUUser::NO_ERROR ? user.error() : QRXUUser::NO_SUCH_USER;
    user.changePassword(oldPassword, newPassword);
    return user.isOk() ? 0 : user.error();
}

long verify_system_password(const char*) {
    QRXFuncTrace trace("ZUSYS", "verify_system_password", __FILE__, __LINE__);
    return 0;
}

char* get_userlogin_name(char** buffer, long* pid) {
    QRXFuncTrace trace("ZUSYS", "get_userlogin_name", __FILE__, __LINE__);
    QRXString name;
    long own = 0;
    int got = OsGetUserName(name, own);
    if (pid) *pid = own;
    if (got != 1 || name.length() == 0 || name.length() >= sizeof loginName) return nullptr;
    std::memcpy(loginName, static_cast<const char*>(name), name.length() + 1);
    if (buffer && *buffer) std::memcpy(*buffer, loginName, name.length() + 1);
    return loginName;
}

const char* get_system_id(int32_t* kind) {
    QRXFuncTrace trace("ZUSYS", "get_system_id", __FILE__, __LINE__);
    systemId[0] = '\0';
    if (*kind == UFM_LOGON_LOCAL) {
        if (OSGetCompName(systemId, sizeof systemId) == 0)
            *kind = UFM_LOGON_WORKSTATION;
        else
            systemId[0] = '\0';
    } else if (*kind == UFM_LOGON_CLIENT) {
        if (const char* display = OSGetenv("Display")) std::snprintf(systemId, sizeof systemId, "%s", display);
    }
    return systemId;
}
