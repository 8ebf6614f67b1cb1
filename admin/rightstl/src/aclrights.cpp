// Rights letters and POSIX ACL access for the file rights tools (libacl).
#include "rightstl/aclrights.h"

#include <acl/libacl.h>
#include <glob.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace {

// Converts between upper-case rights letters, a byte of rights bits and libacl's access lists, and
// resolves account names and file patterns. ReadFileAcl fills a FileAcl with plain entries, which
// WriteFileAcl can put back; EntryForName turns a name into the tag and id that SameAccount
// compares. A list is written as a whole, so an entry missing from the vector disappears from the
// file. The mask is read as an entry but is recomputed rather than copied on writing.
uint8_t bitOf(char c) {
    switch (c) {
        case 'R': return RIGHT_R;
        case 'W': return RIGHT_W;
        case 'X': return RIGHT_X;
        case 'D': return RIGHT_D;
        default: return 0;
    }
}

// Appends to out without clearing it. The bits are those of the entry itself, not reduced by the
// mask: rwx under a mask of r-- still reads as R, W and X.
bool readList(const std::string& path, acl_type_t type, std::vector<AclEntry>* out) {
    acl_t acl = acl_get_file(path.c_str(), type);
    if (!acl) return false;
    acl_entry_t entry;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        AclEntry e{};
        acl_tag_t tag;
        acl_get_tag_type(entry, &tag);
        e.tag = tag;
        // Named entries alone carry a qualifier; the others keep id 0. The qualifier is an
        // allocation of its own and is freed apart from the list.
        if (tag == ACL_USER || tag == ACL_GROUP) {
            void* q = acl_get_qualifier(entry);
            if (q) {
                e.id = tag == ACL_USER ? *static_cast<uid_t*>(q) : *static_cast<gid_t*>(q);
                acl_free(q);
            }
        }
        acl_permset_t perms;
        acl_get_permset(entry, &perms);
        if (acl_get_perm(perms, ACL_READ) == 1) e.bits |= RIGHT_R;
        if (acl_get_perm(perms, ACL_WRITE) == 1) e.bits |= RIGHT_W;
        if (acl_get_perm(perms, ACL_EXECUTE) == 1) e.bits |= RIGHT_X;
        out->push_back(e);
    }
    acl_free(acl);
    return true;
}

// Builds and writes one list; the mask is recomputed when named entries need one.
bool writeList(const std::string& path, acl_type_t type, const std::vector<AclEntry>& list) {
    // One place more than the entries leaves room for the mask that acl_calc_mask may add.
    acl_t acl = acl_init(static_cast<int>(list.size()) + 1);
    if (!acl) return false;
    bool named = false;
    bool ok = true;
    for (const AclEntry& e : list) {
        // The old mask is left out because the rights may have changed. With named entries a new
        // one is computed: group r-- and a named user rwx give the mask rwx.
        if (e.tag == ACL_MASK) continue;
        acl_entry_t entry;
        // The address of acl is passed because libacl may move the list when it grows.
        if (acl_create_entry(&acl, &entry) != 0) { ok = false; break; }
        acl_set_tag_type(entry, static_cast<acl_tag_t>(e.tag));
        if (e.tag == ACL_USER || e.tag == ACL_GROUP) {
            named = true;
            if (e.tag == ACL_USER) {
                uid_t uid = static_cast<uid_t>(e.id);
                acl_set_qualifier(entry, &uid);
            } else {
                gid_t gid = static_cast<gid_t>(e.id);
                acl_set_qualifier(entry, &gid);
            }
        }
        acl_permset_t perms;
        acl_get_permset(entry, &perms);
        acl_clear_perms(perms);
        if (e.bits & RIGHT_R) acl_add_perm(perms, ACL_READ);
        if (e.bits & RIGHT_W) acl_add_perm(perms, ACL_WRITE);
        if (e.bits & RIGHT_X) acl_add_perm(perms, ACL_EXECUTE);
        acl_set_permset(entry, perms);
    }
    if (ok && named && acl_calc_mask(&acl) != 0) ok = false;
    if (ok && acl_valid(acl) != 0) {
        // Gives the caller a definite errno for a list that is not valid, for example one without
        // an owner entry.
        errno = EINVAL;
        ok = false;
    }
    if (ok && acl_set_file(path.c_str(), type, acl) != 0) ok = false;
    // acl_free may change errno, and callers are promised the one of the failure.
    const int saved = errno;
    acl_free(acl);
    errno = saved;
    return ok;
}

// The result points into the list and is valid only until the list changes.
const AclEntry* findTag(const std::vector<AclEntry>& list, int tag) {
    for (const AclEntry& e : list)
        if (e.tag == tag) return &e;
    return nullptr;
}

}  // namespace

std::string RightsLetters(uint8_t bits) {
    std::string s;
    if (bits & RIGHT_R) s += 'R';
    if (bits & RIGHT_W) s += 'W';
    if (bits & RIGHT_X) s += 'X';
    if (bits & RIGHT_D) s += 'D';
    return s.empty() ? "N" : s;
}

// Letter and operator are consumed together. Starting from W, "R+W-" sets R, then clears W and
// leaves R. An N gives 0 even after other letters, so "RWN" is no rights.
uint8_t WalkRightsText(const std::string& text, uint8_t start) {
    uint8_t bits = start;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == 'N') return 0;
        const uint8_t bit = bitOf(c);
        if (!bit) continue;
        const char op = i + 1 < text.size() ? text[i + 1] : '\0';
        if (op == '-') {
            bits &= static_cast<uint8_t>(~bit);
            ++i;
        } else {
            bits |= bit;
            if (op == '+') ++i;
        }
    }
    return bits;
}

// One letter without an operator makes the whole text absolute: "R+W" on X gives RW, while "W+" on
// R keeps R and gives RW. From no rights the answer is true even if the result is still none, as
// with "N"; "R+" on R is false.
bool ApplyRightsText(const std::string& text, uint8_t current, uint8_t* result) {
    *result = current;
    if (text.empty() || text.find('O') != std::string::npos) return false;
    bool absolute = text.find('N') != std::string::npos;
    for (size_t i = 0; i < text.size() && !absolute; ++i) {
        if (!bitOf(text[i])) continue;
        const char op = i + 1 < text.size() ? text[i + 1] : '\0';
        if (op != '+' && op != '-') absolute = true;
    }
    *result = WalkRightsText(text, absolute ? 0 : current);
    return *result != current || current == 0;
}

// The operator goes with its D, or it would attach to the letter before: "RD-" must become "R",
// not "R-", which would take R away. dropped is never set to false here, so the caller must
// initialise it.
std::string DropDeleteRight(const std::string& text, bool* dropped) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == 'D') {
            *dropped = true;
            if (i + 1 < text.size() && (text[i + 1] == '+' || text[i + 1] == '-')) ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

// stat follows links, so a link to nothing fails here. After a failure acl may be partly filled
// and is not to be used.
bool ReadFileAcl(const std::string& path, FileAcl* acl) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    acl->owner = st.st_uid;
    acl->group = st.st_gid;
    acl->directory = S_ISDIR(st.st_mode);
    acl->access.clear();
    acl->inherit.clear();
    if (!readList(path, ACL_TYPE_ACCESS, &acl->access)) return false;
    // Asked for folders alone, as libacl refuses a default list on other files. A folder that has
    // none gives an empty list.
    if (acl->directory && !readList(path, ACL_TYPE_DEFAULT, &acl->inherit)) return false;
    return true;
}

bool WriteFileAcl(const std::string& path, const FileAcl& acl, bool writeInherit) {
    // The access list goes first, so false can also mean that it was replaced and the default list
    // was not.
    if (!writeList(path, ACL_TYPE_ACCESS, acl.access)) return false;
    if (!writeInherit || !acl.directory) return true;
    std::vector<AclEntry> inherit = acl.inherit;
    const bool any = std::any_of(inherit.begin(), inherit.end(), [](const AclEntry& e) { return e.tag != ACL_MASK; });
    // A default list with nothing but a mask, or with no entries, means no inheritance, so it is
    // removed instead of written.
    if (!any) return acl_delete_def_file(path.c_str()) == 0;
    // A default list needs the base entries; new ones take the folder's own.
    for (int tag : {ACL_USER_OBJ, ACL_GROUP_OBJ, ACL_OTHER})
        if (!findTag(inherit, tag))
            if (const AclEntry* base = findTag(acl.access, tag)) inherit.push_back(*base);
    return writeList(path, ACL_TYPE_DEFAULT, inherit);
}

AclKind EntryKind(const AclEntry& e) {
    switch (e.tag) {
        case ACL_USER_OBJ: return KIND_OWNER;
        case ACL_USER: return KIND_USER;
        case ACL_GROUP_OBJ:
        case ACL_GROUP: return KIND_GROUP;
        case ACL_OTHER: return KIND_EVERYONE;
        default: return KIND_MASK;
    }
}

namespace {

bool userName(uid_t uid, std::string* name) {
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buf[4096];
    // An unknown id returns 0 with found left null, so both are tested. The name lies in buf and
    // must be copied before returning.
    if (getpwuid_r(uid, &pw, buf, sizeof buf, &found) != 0 || !found) return false;
    *name = found->pw_name;
    return true;
}

bool groupName(gid_t gid, std::string* name) {
    struct group gr {};
    struct group* found = nullptr;
    // Larger than for a user, since the group's member names are stored in the same buffer.
    std::vector<char> buf(65536);
    if (getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) != 0 || !found) return false;
    *name = found->gr_name;
    return true;
}

}  // namespace

// The owner and owning group entries hold no id of their own; theirs comes from the FileAcl. The
// mask has no name.
bool EntryName(const AclEntry& e, const FileAcl& acl, std::string* name) {
    switch (e.tag) {
        case ACL_USER_OBJ: return userName(acl.owner, name);
        case ACL_USER: return userName(static_cast<uid_t>(e.id), name);
        case ACL_GROUP_OBJ: return groupName(acl.group, name);
        case ACL_GROUP: return groupName(static_cast<gid_t>(e.id), name);
        case ACL_OTHER: *name = "Everyone"; return true;
        default: return false;
    }
}

// The owner's name gives the owner entry, not a named one, and likewise for the owning group.
// Where a user and a group share a name, the user wins. The bits are 0, so the rights must be
// taken from the matching entry of the list.
bool EntryForName(const std::string& name, const FileAcl& acl, AclEntry* entry) {
    std::vector<char> buf(65536);
    struct passwd pw {};
    struct passwd* user = nullptr;
    if (getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &user) == 0 && user) {
        *entry = user->pw_uid == acl.owner ? AclEntry{ACL_USER_OBJ, 0, 0} : AclEntry{ACL_USER, user->pw_uid, 0};
        return true;
    }
    struct group gr {};
    struct group* group = nullptr;
    if (getgrnam_r(name.c_str(), &gr, buf.data(), buf.size(), &group) == 0 && group) {
        *entry = group->gr_gid == acl.group ? AclEntry{ACL_GROUP_OBJ, 0, 0} : AclEntry{ACL_GROUP, group->gr_gid, 0};
        return true;
    }
    if (SameName(name, "Everyone")) {
        *entry = AclEntry{ACL_OTHER, 0, 0};
        return true;
    }
    return false;
}

// A named entry may carry the owner's uid as well, so both forms count.
bool IsOwnerEntry(const AclEntry& e, const FileAcl& acl) {
    return e.tag == ACL_USER_OBJ || (e.tag == ACL_USER && e.id == acl.owner);
}

bool SameAccount(const AclEntry& a, const AclEntry& b) {
    if (a.tag != b.tag) return false;
    // Tags other than named user and group stand for one account per list, so their ids are not
    // compared.
    return (a.tag != ACL_USER && a.tag != ACL_GROUP) || a.id == b.id;
}

bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

std::string OwnerName(const FileAcl& acl) {
    std::string name;
    // A failed lookup leaves name untouched, which yields the empty result.
    userName(acl.owner, &name);
    return name;
}

std::string PatternName(const std::string& pattern) {
    const size_t slash = pattern.rfind('/');
    return slash == std::string::npos ? pattern : pattern.substr(slash + 1);
}

std::vector<std::string> MatchFiles(const std::string& given) {
    std::string pattern = given.empty() ? "*" : given;
    // The size test keeps "/" itself from becoming an empty pattern.
    if (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
    const size_t slash = pattern.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
    if (pattern.substr(dir.size()) == "*.*") pattern = dir + "*";
    std::vector<std::string> matches;
    glob_t g{};
    // GLOB_PERIOD lets "*" match names that begin with a dot; it also brings in "." and "..",
    // which the loop drops.
    if (glob(pattern.c_str(), GLOB_PERIOD, nullptr, &g) == 0) {
        for (size_t i = 0; i < g.gl_pathc; ++i) {
            const std::string name = PatternName(g.gl_pathv[i]);
            if (name == "." || name == "..") continue;
            matches.push_back(g.gl_pathv[i]);
        }
    }
    // Frees the paths after they were copied; g was zeroed, so this also holds when nothing
    // matched.
    globfree(&g);
    return matches;
}
