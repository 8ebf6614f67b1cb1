// The service account: the account that the instance's services run under and
// that its data belongs to. A service started as root gives root up for it
// once it has opened what needs root.
#pragma once

#include <sys/types.h>

#include <vector>

// The setting QRX_SERVICE_USER (an account name, or a numeric uid), default
// "zibolsvc".
const char* QRXOSServiceUser();

// The ids a process takes for an account; change is false when there is
// nothing to take.
struct QRXOSAccount {
    bool change = false;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

// The ids of the service account, whoever asks; false when there is no such
// account.
bool QRXOSServiceAccountIds(QRXOSAccount& account);

// The account that user (a name or a numeric uid) stands for. Nothing is to
// change when the process does not run as root, or when the service account
// setting is the process's own numeric uid (a test's fixture runs every
// service under its own account so). A user that is root itself gives the
// service account instead, as no service keeps root. 0, else ENOENT when there
// is no such account.
int QRXOSResolveAccount(const char* user, QRXOSAccount& account);

// Takes the account for good: its groups, then its group, then its uid (real,
// effective and saved). Only system calls, so a child between fork and exec
// may call it. 0 when done, else the errno.
int QRXOSTakeAccount(const QRXOSAccount& account);

// QRXOSResolveAccount then QRXOSTakeAccount for QRXOSServiceUser(). keepKill:
// the process keeps the one capability to signal other accounts' processes
// (CAP_KILL; the daemon ends the operators' programs of its instance), not
// passed on to the programs it starts, and keeps the group of the password
// files ("shadow", when the machine has it) besides the account's groups: the
// process that checks other accounts' passwords is one of the daemon's, and a
// process that is no longer root cannot add a group. A process that does not
// run as root (a unit started it under the account) only clears its ambient
// capabilities, so that what it starts gets none. Either way the umask
// becomes 007: what the services make is never readable by others, and the
// service group may write it.
int QRXOSBecomeServiceAccount(bool keepKill = false);
