// QRXUUser on NSS and PAM. The account comes from the passwd and shadow
// databases of NSS; the logon test reuses the layer's PAM check; a password
// change runs PAM's authenticate and chauthtok for service "zibol" with a
// conversation that answers from the two passwords given. Impersonation sets
// the identity of the calling thread only, with raw system calls (glibc's
// wrappers would change every thread of the process).
#include "usrclss/user.h"

#include <grp.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <shadow.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "fnctrace/fnctrace.h"
#include "osfacet/osutil.h"
#include "osfacet/security.h"
#include "osfacet/userauth.h"
#include "uclog.h"

namespace {

// getspnam and the admin group lookup share static buffers of the C library.
std::mutex& nssLock() {
    static std::mutex m;
    return m;
}

void replace(char** target, const char* text) {
    std::free(*target);
    *target = text ? strdup(text) : nullptr;
}

// The error of a refused logon (as QRXUserAuth reports PAM's result).
QRXUUser::Error logonError(long pamResult) {
    switch (pamResult) {
    case PAM_AUTH_ERR:
    case PAM_USER_UNKNOWN:
        return QRXUUser::WRONG_PASSWORD;
    case PAM_MAXTRIES:
        return QRXUUser::LOCKED_OUT;
    case PAM_PERM_DENIED:
        return QRXUUser::ACCESS_DENIED;
    default:
        return QRXUUser::OTHER_ERROR;
    }
}

// True when the user is root or belongs to gid 0 or to the administrators' group.
bool isAdministrator(const passwd& pw) {
    if (pw.pw_uid == 0) return true;
    std::vector<gid_t> groups(64);
    int count = static_cast<int>(groups.size());
    if (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) return false;
    }
    groups.resize(static_cast<size_t>(count));
    gid_t adminGid = 0;
    bool haveAdmin = false;
    char* adminName = nullptr;
    if (QRXOSSty::FindLocalAdminGrp(&adminName) && adminName) {
        group gr{}, *found = nullptr;
        std::vector<char> buf(16384);
        if (getgrnam_r(adminName, &gr, buf.data(), buf.size(), &found) == 0 && found) {
            adminGid = found->gr_gid;
            haveAdmin = true;
        }
    }
    for (gid_t g : groups)
        if (g == 0 || (haveAdmin && g == adminGid)) return true;
    return false;
}

// Answers for a password change: during authentication every hidden prompt
// takes the old password; during the change a prompt that asks for the old or
// current password takes the old one and every other hidden prompt the new one.
struct ChangeAnswers {
    const char* oldPassword;
    const char* newPassword;
    bool changing;
};

bool asksForOld(const char* prompt) {
    std::string p = prompt ? prompt : "";
    for (char& c : p) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return p.find("old") != std::string::npos || p.find("current") != std::string::npos;
}

int changeConversation(int count, const struct pam_message** msgs, struct pam_response** replies, void* data) {
    auto* answers = static_cast<ChangeAnswers*>(data);
    auto* r = static_cast<pam_response*>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
    if (!r) return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        if (msgs[i]->msg_style != PAM_PROMPT_ECHO_OFF) continue;
        const char* answer = !answers->changing || asksForOld(msgs[i]->msg) ? answers->oldPassword
                                                                           : answers->newPassword;
        r[i].resp = strdup(answer);
        if (!r[i].resp) {
            for (int j = 0; j < i; ++j) std::free(r[j].resp);
            std::free(r);
            return PAM_BUF_ERR;
        }
    }
    *replies = r;
    return PAM_SUCCESS;
}

// Sets the effective group, the supplementary groups and the effective user of
// the calling thread. 0, or the errno of the first refused call.
int impersonateThread(const passwd& pw) {
    std::vector<gid_t> groups(64);
    int count = static_cast<int>(groups.size());
    if (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) count = 0;
    }
    if (syscall(SYS_setgroups, static_cast<size_t>(count), groups.data()) != 0) return errno;
    if (syscall(SYS_setresgid, -1, pw.pw_gid, -1) != 0) return errno;
    if (syscall(SYS_setresuid, -1, pw.pw_uid, -1) != 0) return errno;
    return 0;
}

}  // namespace

QRXUUser::QRXUUser() {
    QRXFuncTrace trace("ZUSYS", "QRXUUser::QRXUUser", __FILE__, __LINE__);
    QRXString logonName;
    long pid = 0;
    if (!OsGetUserName(logonName, pid)) {
        error_ = errno == EACCES || errno == EPERM ? ACCESS_DENIED : OTHER_ERROR;
        ok_ = 0;
        USRCLSS_TRACE("ZUSYS", 1, "QRXUUser::QRXUUser", "OsGetUserName", 8, error_, "GetUserName");
        return;
    }
    setId(logonName);
}

QRXUUser::QRXUUser(const char* id) {
    QRXFuncTrace trace("ZUSYS", "QRXUUser::QRXUUser", __FILE__, __LINE__);
    setId(id);
}

QRXUUser::~QRXUUser() {
    std::free(id_);
    std::free(homeDir_);
    std::free(name_);
}

QRXUUser& QRXUUser::setId(const char* id) {
    QRXFuncTrace trace("ZUSYS", "QRXUUser::setId", __FILE__, __LINE__);
    error_ = NO_ERROR;
    replace(&id_, id);

    passwd pw{}, *found = nullptr;
    std::vector<char> buf(16384);
    int rc = EINVAL;
    if (id_ && *id_) {
        while ((rc = getpwnam_r(id_, &pw, buf.data(), buf.size(), &found)) == ERANGE && buf.size() < (1u << 20))
            buf.resize(buf.size() * 2);
    }
    if (rc != 0 || !found) {
        ok_ = 0;
        // Implementations answer "no such account" with 0, ENOENT or ESRCH.
        if (rc == 0 || rc == ENOENT || rc == ESRCH) error_ = NO_SUCH_USER;
        else if (rc == EACCES || rc == EPERM) error_ = ACCESS_DENIED;
        else error_ = OTHER_ERROR;
        if (rc == 0) rc = ENOENT;
        USRCLSS_TRACE("ZUSYS", 1, "QRXUUser::setId", "getpwnam_r", 8, rc, "NetUserGetInfo: rc=%d, user=%s", rc,
                      id_ ? id_ : "");
        return *this;
    }

    // The full name is the first field of the comment (GECOS) field.
    std::string full = found->pw_gecos ? found->pw_gecos : "";
    full = full.substr(0, full.find(','));
    replace(&name_, full.c_str());
    std::string home = found->pw_dir ? found->pw_dir : "";
    if (!home.empty() && home.back() != '/') home += '/';
    replace(&homeDir_, home.c_str());

    passwordAge_ = 0;
    badPasswordCount_ = 0;
    disabled_ = 0;
    lockout_ = 0;
    pwRequired_ = 1;
    pwChangePossible_ = 1;
    typeGuest_ = 0;
    {
        std::lock_guard<std::mutex> lock(nssLock());
        // The shadow entry is readable by root and the shadow group only; other
        // callers see an account with a required, changeable password of age 0.
        if (const spwd* sp = getspnam(id_)) {
            long today = static_cast<long>(std::time(nullptr) / 86400);
            if (sp->sp_lstchg > 0) passwordAge_ = static_cast<long>(std::time(nullptr)) - sp->sp_lstchg * 86400L;
            if (passwordAge_ < 0) passwordAge_ = 0;
            const char* hash = sp->sp_pwdp ? sp->sp_pwdp : "";
            disabled_ = hash[0] == '!' || (sp->sp_expire > 0 && today >= sp->sp_expire);
            pwRequired_ = hash[0] != '\0';
            pwChangePossible_ = sp->sp_min <= 0 || sp->sp_lstchg <= 0 || today - sp->sp_lstchg >= sp->sp_min;
        }
        typeAdmin_ = isAdministrator(*found);
    }
    typeUser_ = !typeAdmin_;
    ok_ = 1;
    return *this;
}

bool QRXUUser::checkArguments(const char* function, const char* password, const char* missingPassword) {
    if (!id_ || !*id_ || !password) {
        USRCLSS_TRACE("ZUSYS", 1, function, "", 8, OTHER_ERROR, "%s", (!id_ || !*id_) ? "no UserId" : missingPassword);
        error_ = OTHER_ERROR;
        ok_ = 0;
        return false;
    }
    return true;
}

QRXUUser& QRXUUser::checkPassword(const char* password) {
    QRXFuncTrace trace("ZUSYS", "QRXUUser::checkPassword", __FILE__, __LINE__);
    error_ = NO_ERROR;
    if (!checkArguments("QRXUUser::checkPassword", password, "no Passwd")) return *this;
    QRXUserAuth auth;
    if (auth.checkPassword(id_, password) != 0) {
        error_ = logonError(auth.getLastError());
        ok_ = 0;
        USRCLSS_TRACE("ZUSYS", 1, "QRXUUser::checkPassword", "pam_authenticate", 8, auth.getLastError(),
                      "LogonUser: rc=%ld, user=%s", auth.getLastError(), id_);
        return *this;
    }
    ok_ = 1;
    return *this;
}

QRXUUser& QRXUUser::changePassword(const char* oldPassword, const char* newPassword) {
    QRXFuncTrace trace("ZUSYS", "QRXUUser::changePassword", __FILE__, __LINE__);
    error_ = NO_ERROR;
    if (!checkArguments("QRXUUser::changePassword", oldPassword, "no old Passwd")) return *this;
    if (!checkArguments("QRXUUser::changePassword", newPassword, "no new Passwd")) return *this;

    ChangeAnswers answers{oldPassword, newPassword, false};
    pam_conv conv{changeConversation, &answers};
    pam_handle_t* h = nullptr;
    int rc = pam_start("zibol", id_, &conv, &h);
    const char* step = "pam_start";
    if (rc == PAM_SUCCESS) {
        // A changer that runs as root would not be asked for the old password,
        // so the old password is checked first in every case.
        step = "pam_authenticate";
        rc = pam_authenticate(h, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
        if (rc == PAM_SUCCESS) {
            step = "pam_chauthtok";
            answers.changing = true;
            rc = pam_chauthtok(h, PAM_SILENT);
        }
        pam_end(h, rc);
    }
    if (rc == PAM_SUCCESS) {
        ok_ = 1;
        error_ = NO_ERROR;
        return *this;
    }
    switch (rc) {
    case PAM_AUTH_ERR:
    case PAM_AUTHTOK_RECOVERY_ERR:
        error_ = WRONG_PASSWORD;
        break;
    case PAM_USER_UNKNOWN:
        error_ = NO_SUCH_USER;
        break;
    case PAM_PERM_DENIED:
        error_ = ACCESS_DENIED;
        break;
    case PAM_AUTHTOK_ERR:
        error_ = PASSWORD_RULES;
        break;
    default:
        error_ = OTHER_ERROR;
        break;
    }
    ok_ = 0;
    USRCLSS_TRACE("ZUSYS", 1, "QRXUUser::changePassword", step, 8, rc, "NetUserChangePassword: rc=%d, user=%s", rc,
                  id_);
    return *this;
}

QRXUUser& QRXUUser::impersonate(const char* password) {
    QRXFuncTrace trace("ZUSYS", "QRXUUser::impersonate", __FILE__, __LINE__);
    error_ = NO_ERROR;
    if (!checkArguments("QRXUUser::impersonate", password, "no Passwd")) return *this;
    QRXUserAuth auth;
    if (auth.checkPassword(id_, password) != 0) {
        QRXUUser::Error e = logonError(auth.getLastError());
        error_ = e == LOCKED_OUT ? OTHER_ERROR : e;
        ok_ = 0;
        USRCLSS_TRACE("ZUSYS", 1, "QRXUUser::impersonate", "pam_authenticate", 8, auth.getLastError(),
                      "LogonUser: rc=%ld, user=%s", auth.getLastError(), id_);
        return *this;
    }
    passwd pw{}, *found = nullptr;
    std::vector<char> buf(16384);
    int rc = getpwnam_r(id_, &pw, buf.data(), buf.size(), &found);
    if (rc == 0 && !found) rc = ENOENT;
    if (rc == 0) rc = impersonateThread(*found);
    if (rc != 0) {
        error_ = rc == EPERM || rc == EACCES ? ACCESS_DENIED : OTHER_ERROR;
        ok_ = 0;
        USRCLSS_TRACE("ZUSYS", 1, "QRXUUser::impersonate", "setresuid", 8, rc, "ImpersonateLoggedOnUser: errno=%d, user=%s",
                      rc, id_);
        return *this;
    }
    ok_ = 1;
    return *this;
}
