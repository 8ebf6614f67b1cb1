// Account identifiers and access lists of the layer, built over NSS lookups; the
// lists are turned into object-file access (owning group, mode, POSIX ACL) by
// the kernel-object classes.
#include "osfacet/security.h"

#include <grp.h>
#include <pwd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kobj_access.h"

namespace {

// The tag bits also keep users and groups of the same number apart: gid 1000 becomes 0x400003E8,
// uid 1000 becomes 0x200003E8.
constexpr uint32_t subLocalGroup = 0x40000000;  // keeps gids apart from well-known ids
constexpr uint32_t subLocalUser = 0x20000000;

// An empty QRX_ADMIN_GROUP counts as unset. The result points into the environment or to a
// literal, so it must not be freed.
const char* adminGroupName() {
    const char* g = std::getenv("QRX_ADMIN_GROUP");
    return g && *g ? g : "sudo";
}

// Looks a group up by name, doubling the buffer (16384, 32768 and so on) while the C library
// reports ERANGE. The name is copied into canonical because gr_name points into buf, which is gone
// after the return.
bool findGroup(const char* name, gid_t* gid, std::string* canonical) {
    std::vector<char> buf(16384);
    group gr{}, *res = nullptr;
    while (getgrnam_r(name, &gr, buf.data(), buf.size(), &res) == ERANGE) buf.resize(buf.size() * 2);
    // A null result stands for an unknown name as well as a failed lookup; gid and canonical are
    // then left untouched.
    if (!res) return false;
    *gid = gr.gr_gid;
    *canonical = gr.gr_name;
    return true;
}

bool findUser(const char* name, uid_t* uid, std::string* canonical) {
    std::vector<char> buf(16384);
    passwd pw{}, *res = nullptr;
    while (getpwnam_r(name, &pw, buf.data(), buf.size(), &res) == ERANGE) buf.resize(buf.size() * 2);
    if (!res) return false;
    *uid = pw.pw_uid;
    *canonical = pw.pw_name;
    return true;
}

// Builds an identifier in zeroed memory from calloc, so its holder releases it with std::free, not
// delete. Sub-authorities after the fourth are dropped; null means out of memory.
QRXOSSid* newSid(bool isGroup, uint32_t unixId, const std::string& account, std::initializer_list<uint32_t> subs) {
    auto* s = static_cast<QRXOSSid*>(std::calloc(1, sizeof(QRXOSSid)));
    if (!s) return nullptr;
    s->revision = 1;
    s->identifierAuthority[5] = 5;
    for (uint32_t v : subs)
        if (s->subAuthorityCount < 4) s->subAuthority[s->subAuthorityCount++] = v;
    s->isGroup = isGroup ? 1 : 0;
    s->unixId = unixId;
    // At most size - 1 characters are copied; the last byte stays zero from calloc, so a longer
    // name is cut but still terminated.
    std::strncpy(s->account, account.c_str(), sizeof s->account - 1);
    return s;
}

// The identifier of a looked-up account, with the well-known groups numbered as
// the original platform numbers them.
QRXOSSid* sidOfAccount(const char* account, int* err) {
    gid_t gid;
    uid_t uid;
    std::string canonical;
    *err = 0;
    if (account && *account && findGroup(account, &gid, &canonical)) {
        // Group 0 counts as administrators whatever its name is, next to the configured admin
        // group. Only the sub-authorities are replaced by well-known numbers; unixId keeps the
        // real gid.
        if (canonical == adminGroupName() || gid == 0)
            return newSid(true, gid, canonical, {32, QRX_RID_ADMINS});
        if (canonical == "users") return newSid(true, gid, canonical, {32, QRX_RID_USERS});
        if (canonical == "nogroup") return newSid(true, gid, canonical, {32, QRX_RID_GUESTS});
        return newSid(true, gid, canonical, {21, subLocalGroup | gid});
    }
    // Users are tried only after groups, so a name that is both a group and a user gives the
    // group's identifier.
    if (account && *account && findUser(account, &uid, &canonical))
        return newSid(false, uid, canonical, {21, subLocalUser | uid});
    *err = errno ? errno : ENOENT;
    return nullptr;
}

// Accepts null and answers false, which AddAccAllowedACEtoACL relies on for a null identifier.
bool validSid(const QRXOSSid* s) { return s && s->revision == 1 && s->subAuthorityCount >= 1 && s->subAuthorityCount <= 4; }

// Matches the {18} that GetSIDofSYSTEM builds. Looked-up accounts carry two sub-authorities, so
// they cannot match.
bool isSystemSid(const QRXOSSid* s) { return s->subAuthorityCount == 1 && s->subAuthority[0] == 18; }

QRXOSSid* systemSid = nullptr;  // process-wide caches, never freed
QRXOSSid* adminsSid = nullptr;
char* adminGroupCache = nullptr;

}  // namespace

// ---- security descriptor, attributes, access list holders -------------------

QRXOSSD::QRXOSSD() {
    // If this allocation fails, sd_ stays null: InitSecurityDescriptor and SetDACL then return 0
    // and GetSDPointer returns null.
    sd_ = static_cast<SECURITY_DESCRIPTOR*>(std::calloc(1, sizeof(SECURITY_DESCRIPTOR)));
    if (!sd_) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Not enough memory to allocate SD.");
        setLastError(8);
        return;
    }
    owned_ = true;
    if (!InitSecurityDescriptor(1, const_cast<char*>("QRXOSSD"))) setLastError(8);
}

// Wraps a descriptor that stays the caller's: only the allocating constructor sets owned_, and the
// destructor frees nothing without it.
QRXOSSD::QRXOSSD(void* descriptor) : sd_(static_cast<SECURITY_DESCRIPTOR*>(descriptor)) {}

QRXOSSD::~QRXOSSD() {
    if (owned_) std::free(sd_);
}

int QRXOSSD::InitSecurityDescriptor(unsigned long revision, char* context) {
    if (!sd_ || revision != 1) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "SD could not be initialized. <%s> GLE=%ld", context ? context : "",
                     static_cast<long>(EINVAL));
        return 0;
    }
    *sd_ = SECURITY_DESCRIPTOR{1, 0, 0, nullptr};
    return 1;
}

int QRXOSSD::SetDACL(ACL* list) {
    if (!sd_) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "SetDACL failed. GLE=%ld", static_cast<long>(EINVAL));
        return 0;
    }
    // Only the pointer is stored, so the list must live as long as the descriptor is used. The
    // destructor does not free it.
    sd_->dacl = list;
    sd_->daclPresent = 1;
    sd_->daclDefaulted = 0;
    return 1;
}

void* QRXOSSD::GetSDPointer() { return sd_; }

QRXOSSA::QRXOSSA() {
    sa_ = static_cast<SECURITY_ATTRIBUTES*>(std::calloc(1, sizeof(SECURITY_ATTRIBUTES)));
    if (!sa_) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "alloc error");
        setLastError(8);
        return;
    }
    owned_ = true;
}

QRXOSSA::~QRXOSSA() {
    if (owned_) std::free(sa_);
}

// Without a buffer the setters of this class do nothing and still return 1; a failed allocation
// shows as a null GetSAPointer.
int QRXOSSA::SetLength(unsigned long length) {
    if (sa_) sa_->nLength = length;
    return 1;
}

int QRXOSSA::SetSD(void* descriptor) {
    if (sa_) sa_->lpSecurityDescriptor = descriptor;
    return 1;
}

int QRXOSSA::SetInherit(int inherit) {
    if (sa_) sa_->bInheritHandle = inherit;
    return 1;
}

int QRXOSSA::SetAllAttributes(unsigned long length, void* descriptor, int inherit) {
    SetLength(length);
    SetSD(descriptor);
    SetInherit(inherit);
    return 1;
}

SECURITY_ATTRIBUTES* QRXOSSA::GetSAPointer() { return sa_; }

QRXOSACL::QRXOSACL() {
    // Adding entries checks the count against QRX_ACL_MAX_ACES and not against this size, so a
    // change of that limit or of the entry type must still fit in 2048 bytes, here and in
    // GetSAFor2SIDs.
    acl_ = static_cast<ACL*>(std::calloc(1, 2048));
    if (!acl_) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Not enough memory to allocate SD. GLE=%ld", static_cast<long>(ENOMEM));
        setLastError(8);
        return;
    }
    owned_ = true;
    if (!InitACL(2, const_cast<char*>("QRXOSACL"))) setLastError(8);
}

QRXOSACL::~QRXOSACL() {
    if (owned_) std::free(acl_);
}

int QRXOSACL::InitACL(unsigned long revision, char* context) {
    if (!acl_ || (revision != 2 && revision != 4)) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "ACL could not be initialized. <%s> GLE=%ld", context ? context : "",
                     static_cast<long>(EINVAL));
        return 0;
    }
    // Clearing the header also sets aceCount to 0, so a second InitACL empties a list that was in
    // use. AddAccAllowedACEtoACL refuses a list whose revision is still below 2.
    std::memset(acl_, 0, sizeof(ACL));
    acl_->revision = static_cast<uint32_t>(revision);
    return 1;
}

ACL* QRXOSACL::GetACLPointer() { return acl_; }

// ---- account functions ------------------------------------------------------

int QRXOSSty::GetSIDofGroup(void** identifier, const char* account) {
    if (!identifier) return 0;
    *identifier = nullptr;
    int err = 0;
    QRXOSSid* s = sidOfAccount(account, &err);
    if (!s) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "SID could not be requested for grp <%s>. GLE=%ld", account ? account : "",
                     static_cast<long>(err));
        return 0;
    }
    if (!validSid(s)) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Retrieved SID for Grp <%s> is not valid. GLE=%ld", account, 0L);
        std::free(s);
        return 0;
    }
    *identifier = s;
    return 1;
}

// Same lookup and ownership as GetSIDofGroup: the caller frees the result.
int QRXOSSty::LookupLocalAccountName(void** identifier, char* account) {
    if (!identifier) return 0;
    *identifier = nullptr;
    int err = 0;
    QRXOSSid* s = sidOfAccount(account, &err);
    if (!s) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "LAN() failed. GLE=%ld", static_cast<long>(err));
        return 0;
    }
    if (!validSid(s)) {
        std::free(s);
        return 0;
    }
    *identifier = s;
    return 1;
}

// Hands out the shared cached identifier, which callers must not free, unlike the result of
// GetSIDofGroup. With a null identifier it only fills the cache.
int QRXOSSty::GetSIDofSYSTEM(void** identifier) {
    if (!systemSid) {
        systemSid = newSid(false, 0, "SYSTEM", {18});
        if (!systemSid) {
            QRX_OS_TRACE(QRX_TRC_ERROR, "AllAndInitSID() for SYSTEM failed. GLE=%ld", static_cast<long>(ENOMEM));
            return 0;
        }
    }
    if (identifier) *identifier = systemSid;
    return 1;
}

int QRXOSSty::GetSIDofAdmins(void** identifier) {
    if (!adminsSid) {
        gid_t gid = 0;
        std::string name;
        // When the admin group does not exist, group 0 under the name "root" takes its place. The
        // outcome is cached, so a later change of QRX_ADMIN_GROUP has no effect here, while
        // sidOfAccount reads the variable at each lookup.
        if (!findGroup(adminGroupName(), &gid, &name)) {
            gid = 0;
            name = "root";
        }
        adminsSid = newSid(true, gid, name, {32, QRX_RID_ADMINS});
        if (!adminsSid) {
            QRX_OS_TRACE(QRX_TRC_ERROR, "AllAndInitSID() for Admins failed. GLE=%ld", static_cast<long>(ENOMEM));
            return 0;
        }
    }
    if (identifier) *identifier = adminsSid;
    return 1;
}

// The name handed out is the cached string itself: callers must neither free nor change it.
int QRXOSSty::FindLocalAdminGrp(char** name) {
    if (!adminGroupCache) {
        void* sid = nullptr;
        if (!GetSIDofAdmins(&sid)) {
            QRX_OS_TRACE(QRX_TRC_ERROR, "GetSIDofAdmins() failed.");
            return 0;
        }
        adminGroupCache = strdup(static_cast<QRXOSSid*>(sid)->account);
        if (!adminGroupCache) {
            QRX_OS_TRACE(QRX_TRC_ERROR, "LAS() failed. GLE=%ld", static_cast<long>(ENOMEM));
            return 0;
        }
    }
    if (name) *name = adminGroupCache;
    return 1;
}

// An unknown account is no failure: the result is 1 with *flags 0. Only a null flags gives 0.
int QRXOSSty::GetGroupRIDs(char* account, unsigned long* flags) {
    if (!flags) return 0;
    *flags = 0;
    int err = 0;
    QRXOSSid* s = sidOfAccount(account, &err);
    if (!s) return 1;
    // All sub-authorities are compared, the leading one included. For the group "users", if it is
    // not the admin group, the QRX_RID_USERS entry adds QRX_FLAG_USERS. An ordinary gid equal to
    // one of these numbers does not match, since subLocalGroup is set in it.
    for (unsigned i = 0; i < s->subAuthorityCount; ++i) {
        switch (s->subAuthority[i]) {
            case QRX_RID_ADMINS: *flags += QRX_FLAG_ADMINS; break;
            case QRX_RID_DOMAIN_USERS: *flags += QRX_FLAG_DOMAIN_USERS; break;
            case QRX_RID_GUESTS: *flags += QRX_FLAG_GUESTS; break;
            case QRX_RID_POWER_USERS: *flags += QRX_FLAG_POWER_USERS; break;
            case QRX_RID_USERS: *flags += QRX_FLAG_USERS; break;
            default: break;
        }
    }
    std::free(s);
    return 1;
}

int QRXOSSty::AddAccAllowedACEtoACL(ACL* list, unsigned long mask, void* identifier) {
    auto* sid = static_cast<QRXOSSid*>(identifier);
    if (!list || list->revision < 2 || !validSid(sid) || list->aceCount >= QRX_ACL_MAX_ACES) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "ACE could not be added to ACL. GLE=%ld", static_cast<long>(EINVAL));
        return 0;
    }
    // The count grows only after all checks, so a refused call leaves the list as it was. The
    // identifier is copied into the entry, and the caller may free its own right afterwards.
    QRXOSAce& a = list->ace[list->aceCount++];
    a.mask = static_cast<uint32_t>(mask);
    a.flags = 0;
    a.sid = *sid;
    return 1;
}

int QRXOSSty::SetACLInheritanceFlag(ACL* list, unsigned long index) {
    if (!list || index >= list->aceCount) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "Could not get ACE nr. <%d> from ACL. GLE=%ld", static_cast<int>(index),
                     static_cast<long>(EINVAL));
        return 0;
    }
    // The flags are replaced, not added to. With QRX_ACE_INHERIT_ONLY set, accessFromAcl marks the
    // entry inheritOnly.
    list->ace[index].flags = QRX_ACE_OBJECT_INHERIT | QRX_ACE_CONTAINER_INHERIT | QRX_ACE_INHERIT_ONLY;
    return 1;
}

// Builds a list with two entries of the same mask and links attributes to descriptor to list by
// pointer, so all three must stay alive together. The caller frees *list with std::free, also
// after a result of 0, because a refused entry leaves the list allocated.
int QRXOSSty::GetSAFor2SIDs(SECURITY_ATTRIBUTES* attributes, SECURITY_DESCRIPTOR* descriptor, ACL** list,
                            unsigned long mask, void* first, void* second) {
    if (!attributes || !descriptor || !list) return 0;
    *descriptor = SECURITY_DESCRIPTOR{1, 0, 0, nullptr};
    *list = static_cast<ACL*>(std::calloc(1, 2048));
    if (!*list) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "alloc err");
        return 0;
    }
    (*list)->revision = 2;
    if (!AddAccAllowedACEtoACL(*list, mask, first) || !AddAccAllowedACEtoACL(*list, mask, second)) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "AddAAACE() failed. GLE=%ld", static_cast<long>(EINVAL));
        return 0;
    }
    // Linked only once both entries are in; after a failure the descriptor still says that it has
    // no list.
    descriptor->dacl = *list;
    descriptor->daclPresent = 1;
    attributes->nLength = sizeof(SECURITY_ATTRIBUTES);
    attributes->lpSecurityDescriptor = descriptor;
    attributes->bInheritHandle = 0;
    return 1;
}

// ---- access of object files -------------------------------------------------

namespace osfacet_internal {

// Turns each entry into a principal name with read, write and execute bits (4, 2, 1). A null list
// gives an empty access, the same as createWith passes for accessDefault.
kobj::Access accessFromAcl(const ACL* list, bool directory) {
    kobj::Access access;
    if (!list) return access;
    for (uint32_t i = 0; i < list->aceCount && i < QRX_ACL_MAX_ACES; ++i) {
        const QRXOSAce& a = list->ace[i];
        unsigned perms = 0;
        // One set bit among the low 16 is enough: mask 0x0001 gives 7, which becomes 7 & 6 = 6 for
        // an object that is not a directory.
        if (a.mask & (QRX_GENERIC_ALL | 0xFFFFu)) perms = 7;  // generic all or the kind's full rights
        if (a.mask & QRX_GENERIC_READ) perms |= 4;
        if (a.mask & QRX_GENERIC_WRITE) perms |= 2;
        if (a.mask & QRX_GENERIC_EXECUTE) perms |= 1;
        if (!directory) perms &= 6;  // objects are read and written, never run
        kobj::AclEntry e;
        e.principal = isSystemSid(&a.sid) ? "SYSTEM" : a.sid.account;
        e.isGroup = a.sid.isGroup != 0;
        e.perms = perms;
        e.inheritOnly = (a.flags & QRX_ACE_INHERIT_ONLY) != 0;
        access.push_back(e);
    }
    return access;
}

// Grants mask to SYSTEM and to the groups zibolsys and zibollpp. Both names must resolve;
// otherwise the result is false and *access stays unchanged, and createWith gives up with 8.
bool instanceWideAccess(unsigned long mask, kobj::Access* access) {
    void* system = nullptr;
    void* sys = nullptr;
    void* lpp = nullptr;
    if (!QRXOSSty::GetSIDofSYSTEM(&system)) return false;
    if (!QRXOSSty::GetSIDofGroup(&sys, "zibolsys")) return false;
    if (!QRXOSSty::GetSIDofGroup(&lpp, "zibollpp")) {
        std::free(sys);
        return false;
    }
    QRXOSACL acl;
    bool ok = acl.GetACLPointer() && QRXOSSty::AddAccAllowedACEtoACL(acl.GetACLPointer(), mask, system) &&
              QRXOSSty::AddAccAllowedACEtoACL(acl.GetACLPointer(), mask, sys) &&
              QRXOSSty::AddAccAllowedACEtoACL(acl.GetACLPointer(), mask, lpp);
    // The entries hold copies, so both identifiers can go before the list is read. system is the
    // shared cache and is not freed.
    std::free(sys);
    std::free(lpp);
    // The conversion has to happen here, while acl lives; its destructor frees the list on return.
    if (ok) *access = accessFromAcl(acl.GetACLPointer());
    return ok;
}

// Returns 0 with *access filled in, 1 when the group does not resolve, 2 when the SYSTEM
// identifier cannot be had, and 3 when the list cannot be built. createWith picks its trace text
// by these numbers, so both places must change together.
int groupAccess(const char* group, unsigned long mask, kobj::Access* access) {
    void* grp = nullptr;
    void* system = nullptr;
    if (!QRXOSSty::GetSIDofGroup(&grp, group)) return 1;
    if (!QRXOSSty::GetSIDofSYSTEM(&system)) {
        std::free(grp);
        return 2;
    }
    SECURITY_ATTRIBUTES sa{};
    SECURITY_DESCRIPTOR sd{};
    ACL* list = nullptr;
    int ok = QRXOSSty::GetSAFor2SIDs(&sa, &sd, &list, mask, grp, system);
    if (ok) *access = accessFromAcl(list);
    // Reached on success and failure alike: list is either null, which free ignores, or the block
    // that GetSAFor2SIDs left to the caller. sa and sd only point to it and are not used again.
    std::free(list);
    std::free(grp);
    return ok ? 0 : 3;
}

}  // namespace osfacet_internal
