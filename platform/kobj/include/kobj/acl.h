// Access rights of object files and directories: owner, group, mode and POSIX
// ACL entries in place of the security descriptors of the original platform.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kobj {

// One entry of an access list: a principal (a group or user name; "SYSTEM" is
// root and is always allowed on Linux), read/write/execute bits, and whether it
// applies only to what is created below a directory (a default ACL entry).
struct AclEntry {
    std::string principal;
    bool isGroup = true;
    unsigned perms = 6;  // bits: 4 read, 2 write, 1 execute
    bool inheritOnly = false;
};

// Resolves a group name through NSS; false when it is unknown.
bool lookupGroup(const char* name, gid_t* gid);

// Gives the directory at path the group access of the system's protected
// directories: group = group, mode 2770 (setgid), access and default ACL entries
// for the group and the administrators' group. 0 on success, else an errno value.
int applyDirectoryAccess(const char* path, const char* group);

// Applies an access list to an open file (object files): the first group entry
// becomes the file's group, the rest become named ACL entries. 0 or an errno value.
int applyFileAccess(int fd, const std::vector<AclEntry>& entries);

// Who may own a folder of the instance that was found already made.
struct FolderOwners {
    std::vector<uid_t> users;
    std::vector<gid_t> groups;
};

// The service account (QRX_SERVICE_USER, a name or a numeric uid, default
// "zibolsvc"): its uid and group; false when there is no such account.
bool serviceAccount(uid_t* uid, gid_t* gid);

// The owners allowed for the instance's folders: root, this process's account
// and the service account (QRX_SERVICE_USER); the instance's group "zibolsys"
// (when it exists), root's group, this process's group and the service
// account's group.
FolderOwners instanceFolderOwners();

// Empty when the folder at path may be used: a directory itself (not a
// symbolic link), owned by one of owners.users, of one of owners.groups and
// not writable by others. Otherwise why not, in a few words.
std::string checkFolder(const std::string& path, const FolderOwners& owners);

}  // namespace kobj
