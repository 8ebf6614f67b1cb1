// The logged-on user table of the UFM process: one entry per logon session
// (user id, session process, host address, logon kind and the programs that
// registered in the session), in 10 buckets chosen by the byte sum of the
// user id. The table lives in the process's memory only and belongs to its
// single thread: no lock.
#pragma once

#include <cstdint>

#include "ufmclnt/ufmproto.h"

// Buckets of the table.
constexpr int UFM_HASH_BUCKETS = 10;
// Longest host address kept.
constexpr int UFM_HOSTADDR_MAX = 20;

// One program of a session.
struct PidNode {
    int32_t pid;
    PidNode* next;
};

// One logged-on user.
struct HashEntry {
    int32_t ppid;                           // the session process
    char user[UFM_USERID_SIZE];             // compared exactly
    char hostaddr[UFM_HOSTADDR_MAX + 1];
    PidNode* pidlist;                       // owned; newest first
    int32_t kind;                           // logon kind
    HashEntry* next;                        // next entry of the bucket
};

// The bucket heads.
extern HashEntry* HashTable[UFM_HASH_BUCKETS];

// The bucket of a user id: the sum of its bytes (unsigned) modulo 10.
int hashtabbucket(const char* user);
// Empties the table (the heads only; nothing is freed).
void sethashnull();
// The entry of the user id, or null.
HashEntry* hashtabmember(const char* user);
// Enters a session in front of its bucket, the host address cut to 20
// characters: 0; -401 when the user id has an entry (nothing changes); -202
// without memory.
long hashtabinsert(const char* user, int32_t ppid, const char* hostaddr, int32_t kind);
// Removes the entry and its programs: 0, or 4 when there is none.
long hashtabdelete(const char* user);
// Entries in all buckets.
long hashtabcount();
// One 42-byte user-list record per entry into buffer (room for
// hashtabcount() records), bucket 0 to 9, newest first: 0, or 4 when empty.
long hashtabgetusers(char* buffer);
// Registers a program in front of the session's list: 0; 8 without an entry
// for the user id; -202 without memory.
long pidlistinsert(const char* user, int32_t pid);
// Removes the first node of pid: 0 (also when there is none); -409 without
// an entry for the user id.
long pidlistdelete(const char* user, int32_t pid);
long pidlistcount(const PidNode* head);
void pidlistfree(PidNode* head);
// 1 when no program of the list lives (also for an empty list), else 0; a
// test that fails for another reason than a gone process counts as alive.
int pidlistalldead(const PidNode* head);
