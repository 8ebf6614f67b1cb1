// Access rights of object files and directories with libacl: the owning group
// and mode carry the first group entry, further principals become named ACL
// entries, inherit-only entries become the directory's default ACL.
#include "kobj/acl.h"

#include <acl/libacl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kobj {

namespace {

bool lookupUser(const char* name, uid_t* uid) {
    if (!name || !*name) return false;
    std::vector<char> buf(16384);
    passwd pw{}, *res = nullptr;
    while (getpwnam_r(name, &pw, buf.data(), buf.size(), &res) == ERANGE) buf.resize(buf.size() * 2);
    if (!res) return false;
    *uid = pw.pw_uid;
    return true;
}

// The local system account is root, which passes every check on its own.
bool isSystem(const AclEntry& e) { return e.principal == "SYSTEM"; }

struct Perm {
    acl_tag_t tag;
    id_t id;
    unsigned perms;
};

// Builds and sets one ACL (access or default) from its entries.
int setAcl(int fd, const char* path, acl_type_t type, const std::vector<Perm>& entries) {
    acl_t acl = acl_init(static_cast<int>(entries.size()));
    if (!acl) return errno;
    for (const Perm& p : entries) {
        acl_entry_t e;
        acl_permset_t ps;
        if (acl_create_entry(&acl, &e) != 0 || acl_set_tag_type(e, p.tag) != 0) {
            int err = errno;
            acl_free(acl);
            return err;
        }
        if (p.tag == ACL_USER || p.tag == ACL_GROUP) acl_set_qualifier(e, &p.id);
        acl_get_permset(e, &ps);
        acl_clear_perms(ps);
        if (p.perms & 4) acl_add_perm(ps, ACL_READ);
        if (p.perms & 2) acl_add_perm(ps, ACL_WRITE);
        if (p.perms & 1) acl_add_perm(ps, ACL_EXECUTE);
        acl_set_permset(e, ps);
    }
    int rc = fd >= 0 ? acl_set_fd(fd, acl) : acl_set_file(path, type, acl);
    int err = rc == 0 ? 0 : errno;
    acl_free(acl);
    return err;
}

// The group that plays the part of the built-in administrators besides gid 0.
const char* adminGroup() {
    const char* g = std::getenv("QRX_ADMIN_GROUP");
    return g && *g ? g : "sudo";
}

// Splits entries into the owning group (first group entry) and named entries.
// Returns an errno value when a principal is unknown.
int resolve(const std::vector<AclEntry>& entries, bool inheritOnly, gid_t* owningGid, unsigned* groupPerms,
            bool* haveGroup, std::vector<Perm>* named) {
    for (const AclEntry& e : entries) {
        if (e.inheritOnly != inheritOnly || isSystem(e)) continue;
        if (e.isGroup) {
            gid_t gid;
            if (!lookupGroup(e.principal.c_str(), &gid)) return ENOENT;
            if (!*haveGroup) {
                *haveGroup = true;
                *owningGid = gid;
                *groupPerms = e.perms;
            } else if (gid == *owningGid) {
                *groupPerms |= e.perms;
            } else {
                named->push_back({ACL_GROUP, gid, e.perms});
            }
        } else {
            uid_t uid;
            if (!lookupUser(e.principal.c_str(), &uid)) return ENOENT;
            named->push_back({ACL_USER, uid, e.perms});
        }
    }
    return 0;
}

std::vector<Perm> fullAcl(unsigned ownerPerms, unsigned groupPerms, const std::vector<Perm>& named) {
    std::vector<Perm> acl{{ACL_USER_OBJ, 0, ownerPerms}, {ACL_GROUP_OBJ, 0, groupPerms}};
    unsigned mask = groupPerms;
    for (const Perm& p : named) {
        acl.push_back(p);
        mask |= p.perms;
    }
    if (!named.empty()) acl.push_back({ACL_MASK, 0, mask});
    acl.push_back({ACL_OTHER, 0, 0});
    return acl;
}

}  // namespace

bool lookupGroup(const char* name, gid_t* gid) {
    if (!name || !*name) return false;
    std::vector<char> buf(16384);
    group gr{}, *res = nullptr;
    while (getgrnam_r(name, &gr, buf.data(), buf.size(), &res) == ERANGE) buf.resize(buf.size() * 2);
    if (!res) return false;
    *gid = gr.gr_gid;
    return true;
}

int applyFileAccess(int fd, const std::vector<AclEntry>& entries) {
    gid_t gid = 0;
    unsigned groupPerms = 0;
    bool haveGroup = false;
    std::vector<Perm> named;
    if (int e = resolve(entries, false, &gid, &groupPerms, &haveGroup, &named)) return e;
    if (haveGroup && fchown(fd, static_cast<uid_t>(-1), gid) != 0) return errno;
    struct stat st {};
    if (fstat(fd, &st) != 0) return errno;
    bool dir = S_ISDIR(st.st_mode);
    unsigned ownerPerms = dir ? 7 : 6;
    if (entries.empty()) return fchmod(fd, 0600) == 0 ? 0 : errno;
    std::vector<Perm> acl = fullAcl(ownerPerms, groupPerms, named);
    int rc = setAcl(fd, nullptr, ACL_TYPE_ACCESS, acl);
    if (rc == EOPNOTSUPP && named.empty()) {
        // No ACLs on this file system: the mode carries owner and group.
        mode_t mode = (ownerPerms << 6) | (groupPerms << 3) | (st.st_mode & S_ISGID);
        return fchmod(fd, mode) == 0 ? 0 : errno;
    }
    if (rc == 0 && dir) {
        // Inherit-only entries of a directory become its default ACL.
        gid_t dgid = gid;
        unsigned dperms = 0;
        bool dhave = haveGroup;
        std::vector<Perm> dnamed;
        bool any = false;
        for (const AclEntry& e : entries) any = any || e.inheritOnly;
        if (any) {
            if (int e = resolve(entries, true, &dgid, &dperms, &dhave, &dnamed)) return e;
            if (dgid == gid) dperms |= groupPerms;
            std::vector<Perm> def = fullAcl(7, dperms, dnamed);
            char procPath[64];
            snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
            rc = setAcl(-1, procPath, ACL_TYPE_DEFAULT, def);
        }
    }
    return rc;
}

int applyDirectoryAccess(const char* path, const char* group) {
    gid_t gid, admin;
    if (!lookupGroup(group, &gid)) return ENOENT;
    if (chown(path, static_cast<uid_t>(-1), gid) != 0) return errno;
    if (chmod(path, 02770) != 0) return errno;
    // Administrators (root, and the admin group when it exists) and the group
    // get full rights, on the directory and on everything created below it.
    std::vector<Perm> named;
    if (lookupGroup(adminGroup(), &admin) && admin != gid) named.push_back({ACL_GROUP, admin, 7});
    if (gid != 0) named.push_back({ACL_GROUP, 0, 7});
    std::vector<Perm> acl = fullAcl(7, 7, named);
    int rc = setAcl(-1, path, ACL_TYPE_ACCESS, acl);
    if (rc == EOPNOTSUPP) return 0;  // the mode alone gives the group its rights
    if (rc != 0) return rc;
    return setAcl(-1, path, ACL_TYPE_DEFAULT, acl);
}

bool serviceAccount(uid_t* uid, gid_t* gid) {
    const char* user = getenv("QRX_SERVICE_USER");
    if (user == nullptr || user[0] == '\0') user = "zibolsvc";
    char* end = nullptr;
    const unsigned long numeric = strtoul(user, &end, 10);
    const bool byNumber = end != user && *end == '\0';
    const passwd* pw = byNumber ? getpwuid(static_cast<uid_t>(numeric)) : getpwnam(user);
    if (pw == nullptr) {
        // A numeric setting names its uid also where no account database knows it.
        if (!byNumber) return false;
        *uid = static_cast<uid_t>(numeric);
        *gid = static_cast<gid_t>(-1);
        return true;
    }
    *uid = pw->pw_uid;
    *gid = pw->pw_gid;
    return true;
}

FolderOwners instanceFolderOwners() {
    FolderOwners o;
    o.users = {0, geteuid()};
    o.groups = {0, getegid()};
    gid_t sys;
    if (lookupGroup("zibolsys", &sys)) o.groups.push_back(sys);
    // The service account owns the instance's folders; a service checks them
    // before it gives root up for that account.
    uid_t uid;
    gid_t gid;
    if (serviceAccount(&uid, &gid)) {
        o.users.push_back(uid);
        if (gid != static_cast<gid_t>(-1)) o.groups.push_back(gid);
    }
    return o;
}

std::string checkFolder(const std::string& path, const FolderOwners& owners) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISLNK(st.st_mode)) return "a symbolic link";
    if (!S_ISDIR(st.st_mode)) return "not a directory";
    auto has = [](const auto& list, auto id) {
        for (auto v : list)
            if (v == id) return true;
        return false;
    };
    if (!has(owners.users, st.st_uid)) return "owned by uid " + std::to_string(st.st_uid);
    if (!has(owners.groups, st.st_gid)) return "of group gid " + std::to_string(st.st_gid);
    if (st.st_mode & S_IWOTH) return "writable by others";
    return "";
}

}  // namespace kobj
