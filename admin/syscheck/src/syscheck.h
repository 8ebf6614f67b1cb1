// The installation checker: its run, the shared file, account and security
// routines, and the two account steps (service and instance users).
//
// On this system: accounts come from NSS (a group's members are its member
// names and the users whose primary group it is; membership is decided by ids,
// with getgrouplist); a folder's access list is its POSIX access ACL ("this
// folder") and default ACL ("subfolders" and "files"); "Change" and "Full
// Control" are rwx; "Everyone" is the entry of all others; a file system
// without POSIX ACLs is passed over as a FAT volume was. The instance's daemon
// service is the systemd unit "QRX_" + instance.
#pragma once

#include <string>

#include "basetool/qrxstring.h"
#include "rightstl/aclrights.h"

// Full Control and Change: all of read, write and execute.
constexpr uint8_t kAllRights = RIGHT_R | RIGHT_W | RIGHT_X;

// The rights of an entry of list as its mask lets them through.
uint8_t EffectiveRights(const std::vector<AclEntry>& list, const AclEntry& e);

// Prints one line (a line break added) and flushes.
void SayLine(const std::string& text);

// 0 when the path exists, 8 otherwise (a failure other than "not there" is told).
int fileExists(const std::string& path);

// 0 when the path's file system holds POSIX ACLs, 8 when it does not.
int isNtfsVolume(const std::string& path);

// 72 when a group of that name (any case) exists, 71 when not; its gid.
int doesUserGroupExist(const std::string& group, unsigned* gid = nullptr);

// 52 when the user is a member of the group (by ids), 51 when not, 53 failed.
int isUserMemberOfGroup(const std::string& user, const std::string& group);

// The service step: 0 passed, 8 otherwise.
int checkService(const QRXString& instance, const QRXString& group);

// The users of the instance's group: 0 when every one passed (else 8 or 57).
int checkInstanceUsers(const QRXString& group, const QRXString& home);
