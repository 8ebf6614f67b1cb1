// The service account (see svcaccount.h): the one place where a service gives
// up root. The groups go first, as a process without root may not change them.
#include "osfacet/svcaccount.h"

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

constexpr mode_t kServiceUmask = 007;

// A numeric uid that is the process's own.
bool ownUid(const char* user) {
    if (user == nullptr || *user == '\0') return false;
    char* end = nullptr;
    unsigned long number = std::strtoul(user, &end, 10);
    return *end == '\0' && number == ::geteuid();
}

// The account of a name or of a numeric uid; false when there is none.
bool lookUp(const char* user, QRXOSAccount& a) {
    if (user == nullptr || *user == '\0') return false;
    char* end = nullptr;
    unsigned long number = std::strtoul(user, &end, 10);
    bool numeric = *end == '\0';
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd pw{};
    struct passwd* found = nullptr;
    int rc = numeric ? ::getpwuid_r(static_cast<uid_t>(number), &pw, buf.data(), buf.size(), &found)
                     : ::getpwnam_r(user, &pw, buf.data(), buf.size(), &found);
    if (rc != 0 || found == nullptr) return false;
    a.uid = pw.pw_uid;
    a.gid = pw.pw_gid;
    int n = 32;
    a.groups.assign(static_cast<size_t>(n), 0);
    if (::getgrouplist(pw.pw_name, pw.pw_gid, a.groups.data(), &n) < 0) {
        a.groups.assign(static_cast<size_t>(n), 0);
        if (::getgrouplist(pw.pw_name, pw.pw_gid, a.groups.data(), &n) < 0) n = 0;
    }
    a.groups.resize(static_cast<size_t>(n));
    return true;
}

}  // namespace

const char* QRXOSServiceUser() {
    const char* user = std::getenv("QRX_SERVICE_USER");
    return user != nullptr && *user != '\0' ? user : "zibolsvc";
}

bool QRXOSServiceAccountIds(QRXOSAccount& account) {
    account = QRXOSAccount{};
    return lookUp(QRXOSServiceUser(), account);
}

int QRXOSResolveAccount(const char* user, QRXOSAccount& account) {
    account = QRXOSAccount{};
    if (::geteuid() != 0 || ownUid(QRXOSServiceUser())) return 0;
    if (!lookUp(user, account)) return ENOENT;
    if (account.uid == 0 && !lookUp(QRXOSServiceUser(), account)) return ENOENT;
    account.change = account.uid != 0;  // a setting that names root by name is the operator's choice
    return 0;
}

int QRXOSTakeAccount(const QRXOSAccount& account) {
    if (!account.change) return 0;
    if (::setgroups(account.groups.size(), account.groups.data()) != 0) return errno;
    if (::setresgid(account.gid, account.gid, account.gid) != 0) return errno;
    if (::setresuid(account.uid, account.uid, account.uid) != 0) return errno;
    return 0;
}

// The group of the password files, which the process that checks other
// accounts' passwords (started by the daemon) needs; -1 when there is none.
static gid_t passwordFileGroup() {
    const long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    struct group g{};
    struct group* found = nullptr;
    if (::getgrnam_r("shadow", &g, buf.data(), buf.size(), &found) != 0 || found == nullptr)
        return static_cast<gid_t>(-1);
    return g.gr_gid;
}

int QRXOSBecomeServiceAccount(bool keepKill) {
    // What the services make is the service account's and group's only,
    // whatever umask the account that started the daemon had (root's 022
    // would keep the group from writing the databases).
    ::umask(kServiceUmask);
    // A daemon that its unit started under the service account with CAP_KILL
    // among its ambient capabilities keeps it for itself, but passes it on
    // to no program it starts.
    if (keepKill && ::geteuid() != 0) ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0L, 0L, 0L);
    QRXOSAccount account;
    int rc = QRXOSResolveAccount(QRXOSServiceUser(), account);
    if (rc != 0 || !account.change) return rc;
    if (keepKill) {
        const gid_t shadow = passwordFileGroup();
        bool has = false;
        for (gid_t g : account.groups) has = has || g == shadow;
        if (shadow != static_cast<gid_t>(-1) && !has) account.groups.push_back(shadow);
    }
    if (keepKill && ::prctl(PR_SET_KEEPCAPS, 1L, 0L, 0L, 0L) != 0) return errno;
    rc = QRXOSTakeAccount(account);
    if (rc != 0 || !keepKill) return rc;
    // Of what the kept set holds, only CAP_KILL stays, permitted and
    // effective; nothing is inheritable, so no started program gets it.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    data[0].permitted = data[0].effective = 1u << CAP_KILL;
    if (::syscall(SYS_capset, &header, data) != 0) return errno;
    ::prctl(PR_SET_KEEPCAPS, 0L, 0L, 0L, 0L);
    return 0;
}
