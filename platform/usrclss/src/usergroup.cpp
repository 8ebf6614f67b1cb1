// QRXUUserGroupList on NSS. A group's members are its member list plus every
// account whose primary group it is (the member list leaves those out); names
// in the member list that are not accounts are skipped, and so is the service
// account.
#include "usrclss/usergroup.h"

#include <grp.h>
#include <pwd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "fnctrace/fnctrace.h"
#include "osfacet/svcaccount.h"
#include "uclog.h"

namespace {

// setpwent/getpwent walk one process-wide cursor.
std::mutex& passwdWalkLock() {
    static std::mutex m;
    return m;
}

bool isAccount(const char* name) {
    passwd pw{}, *found = nullptr;
    std::vector<char> buf(16384);
    return getpwnam_r(name, &pw, buf.data(), buf.size(), &found) == 0 && found;
}

}  // namespace

QRXUUserGroupList::QRXUUserGroupList(const QRXString& group) : cursor_(members_.begin()) {
    QRXFuncTrace trace("ZUSYS", "QRXUUserGroupList::QRXUUserGroupList", __FILE__, __LINE__);
    setGroup(group);
}

QRXUUserGroupList& QRXUUserGroupList::setGroup(const QRXString& group) {
    QRXFuncTrace trace("ZUSYS", "QRXUUserGroupList::setGroup", __FILE__, __LINE__);
    group_ = group;
    error_ = NO_ERROR;
    ok_ = 0;
    cursor_ = members_.begin();
    if (group_.length() == 0) return *this;

    struct group gr{}, *found = nullptr;
    std::vector<char> buf(16384);
    int rc;
    while ((rc = getgrnam_r(group_, &gr, buf.data(), buf.size(), &found)) == ERANGE && buf.size() < (1u << 22))
        buf.resize(buf.size() * 2);
    if (rc != 0 || !found) {
        if (rc == 0 || rc == ENOENT || rc == ESRCH) error_ = NO_SUCH_GROUP;
        else if (rc == EACCES || rc == EPERM) error_ = ACCESS_DENIED;
        else error_ = OTHER_ERROR;
        USRCLSS_TRACE("ZUSYS", 1, "QRXUUserGroupList::setGroup", "getgrnam_r", 8, rc == 0 ? ENOENT : rc,
                      "NetLocalGroupGetMembers: rc=%d, group=%s", rc == 0 ? ENOENT : rc, static_cast<const char*>(group_));
        return *this;
    }

    for (char** m = found->gr_mem; m && *m; ++m)
        if (isAccount(*m)) members_.insert(QRXString(*m));
    {
        std::lock_guard<std::mutex> lock(passwdWalkLock());
        setpwent();
        while (passwd* pw = getpwent())
            if (pw->pw_gid == found->gr_gid && pw->pw_name) members_.insert(QRXString(pw->pw_name));
        endpwent();
    }
    // The service account is in the user group to create the instance's
    // kernel objects for it; it is no operator.
    members_.erase(QRXString(QRXOSServiceUser()));
    ok_ = 1;
    cursor_ = members_.begin();
    return *this;
}

int QRXUUserGroupList::contains(QRXString name) const { return members_.count(name) ? 1 : 0; }

void QRXUUserGroupList::resetUserListCursor() { cursor_ = members_.begin(); }

int QRXUUserGroupList::getUserFromUserList(QRXString& name) {
    if (cursor_ == members_.end()) {
        name = "";
        return 0;
    }
    name = *cursor_;
    ++cursor_;
    return 1;
}
