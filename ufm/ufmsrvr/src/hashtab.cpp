// The logged-on user table: chains of entries in 10 buckets, each chain
// newest first, so that the user list comes bucket by bucket.
#include "ufmsrvr/hashtab.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "fnctrace/fnctrace.h"
#include "osfacet/signals.h"
#include "srvintern.h"

using ufmsrvr::kModuleTable;

HashEntry* HashTable[UFM_HASH_BUCKETS] = {};

namespace {

// Last error of an alive test when the process does not exist.
constexpr long kNoSuchProcess = 201;

// Here width leaves out the terminator, so to needs width + 1 bytes; callers pass UFM_USERID_SIZE
// - 1 for a user field. A null from gives an empty text, and the "" keeps a null pointer away from
// memcpy, which does not allow one even for zero bytes.
void copyText(char* to, const char* from, std::size_t width) {
    std::size_t n = from ? strnlen(from, width) : 0;
    std::memcpy(to, from ? from : "", n);
    to[n] = '\0';
}

}  // namespace

// The byte sum modulo the bucket count: "AB" gives 65 + 66 = 131 and so bucket 1 of 10, and "BA"
// lands in the same one. Reading unsigned bytes keeps characters above 127 from being subtracted.
int hashtabbucket(const char* user) {
    unsigned sum = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(user); *p; ++p) sum += *p;
    return static_cast<int>(sum % UFM_HASH_BUCKETS);
}

void sethashnull() {
    QRXFuncTrace trace(ufmsrvr::kComponent, "sethashnull", __FILE__, __LINE__);
    for (HashEntry*& head : HashTable) head = nullptr;
}

// The entry stays the table's own: callers must not free it, nor use it after hashtabdelete has
// removed the user. A null user is simply not found.
HashEntry* hashtabmember(const char* user) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "hashtabmember", __FILE__, __LINE__);
    if (!user) return nullptr;
    for (HashEntry* e = HashTable[hashtabbucket(user)]; e; e = e->next)
        if (std::strncmp(e->user, user, UFM_USERID_SIZE) == 0) return e;
    return nullptr;
}

long hashtabinsert(const char* user, int32_t ppid, const char* hostaddr, int32_t kind) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "hashtabinsert", __FILE__, __LINE__);
    // Keeps each user to one entry, on which hashtabdelete relies when it stops at its first
    // match.
    if (hashtabmember(user)) {
        UFM_TRACE(2, kModuleTable, "hashtabinsert", UFM_RC_USER_IN_TABLE,
                  "ERROR: calling function hashtabmember(), rc=%ld, user=%s", static_cast<long>(UFM_RC_USER_IN_TABLE),
                  user);
        return UFM_RC_USER_IN_TABLE;
    }
    auto* entry = static_cast<HashEntry*>(std::calloc(1, sizeof(HashEntry)));
    if (!entry) {
        UFM_TRACE(1, kModuleTable, "hashtabinsert", UFM_RC_NO_MEMORY, "ERROR: memory allocation error");
        return UFM_RC_NO_MEMORY;
    }
    entry->ppid = ppid;
    copyText(entry->user, user, UFM_USERID_SIZE - 1);
    copyText(entry->hostaddr, hostaddr, UFM_HOSTADDR_MAX);
    entry->kind = kind;
    // The bucket comes from the stored name, which may have been cut to the field's width, so that
    // the entry lies in the chain its own name leads to.
    HashEntry*& head = HashTable[hashtabbucket(entry->user)];
    entry->next = head;
    head = entry;
    return 0;
}

long hashtabdelete(const char* user) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "hashtabdelete", __FILE__, __LINE__);
    if (user) {
        // link points at the pointer that leads to the entry, either the bucket head or the next
        // field of its predecessor, so one assignment unlinks an entry anywhere in the chain.
        for (HashEntry** link = &HashTable[hashtabbucket(user)]; *link; link = &(*link)->next) {
            HashEntry* e = *link;
            if (std::strncmp(e->user, user, UFM_USERID_SIZE) != 0) continue;
            *link = e->next;
            pidlistfree(e->pidlist);
            std::free(e);
            return 0;
        }
    }
    UFM_TRACE(4, kModuleTable, "hashtabdelete", UFM_RC_WARNING, "WARNING: user not found in hashtab");
    return UFM_RC_WARNING;
}

long hashtabcount() {
    QRXFuncTrace trace(ufmsrvr::kComponent, "hashtabcount", __FILE__, __LINE__);
    long n = 0;
    for (HashEntry* head : HashTable)
        for (HashEntry* e = head; e; e = e->next) ++n;
    return n;
}

// The buffer must have room for hashtabcount() records, and the table must not change between the
// two calls. umGetUserList sizes its answer that way.
long hashtabgetusers(char* buffer) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "hashtabgetusers", __FILE__, __LINE__);
    long n = 0;
    for (HashEntry* head : HashTable) {
        for (HashEntry* e = head; e; e = e->next, ++n) {
            // Starting from zeros keeps stale stack bytes out of the answer behind short names.
            // The record is built here and copied bytewise, so buffer needs no alignment; the
            // third one goes to offset 2 * sizeof record.
            UFMUserListEntry record{};
            copyText(record.user, e->user, UFM_USERID_SIZE - 1);
            copyText(record.hostaddr, e->hostaddr, UFM_HOSTADDR_DATA);
            record.kind = e->kind;
            record.ppid = e->ppid;
            record.programs = static_cast<int32_t>(pidlistcount(e->pidlist));
            std::memcpy(buffer + n * sizeof record, &record, sizeof record);
        }
    }
    if (n == 0) {
        UFM_TRACE(4, kModuleTable, "hashtabgetusers", UFM_RC_WARNING, "WARNING: hashtable is empty");
        return UFM_RC_WARNING;
    }
    return 0;
}

long pidlistinsert(const char* user, int32_t pid) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "pidlistinsert", __FILE__, __LINE__);
    HashEntry* e = hashtabmember(user);
    if (!e) return UFM_RC_ERROR;
    auto* node = static_cast<PidNode*>(std::malloc(sizeof(PidNode)));
    if (!node) {
        UFM_TRACE(1, kModuleTable, "pidlistinsert", UFM_RC_NO_MEMORY, "ERROR: memory allocation error");
        return UFM_RC_NO_MEMORY;
    }
    node->pid = pid;
    node->next = e->pidlist;
    e->pidlist = node;
    return 0;
}

// Removes one node, the newest with this pid; a pid inserted twice needs two deletions. A pid that
// is not on the list still gives 0, and only an unknown user is reported.
long pidlistdelete(const char* user, int32_t pid) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "pidlistdelete", __FILE__, __LINE__);
    HashEntry* e = hashtabmember(user);
    if (!e) return UFM_RC_NOT_LOGGED_ON;
    for (PidNode** link = &e->pidlist; *link; link = &(*link)->next) {
        if ((*link)->pid != pid) continue;
        PidNode* gone = *link;
        *link = gone->next;
        std::free(gone);
        break;
    }
    return 0;
}

long pidlistcount(const PidNode* head) {
    long n = 0;
    for (; head; head = head->next) ++n;
    return n;
}

void pidlistfree(PidNode* head) {
    while (head) {
        PidNode* next = head->next;
        std::free(head);
        head = next;
    }
}

// An empty list gives 1, as no program is left alive. The first process not proven gone ends the
// walk with 0.
int pidlistalldead(const PidNode* head) {
    QRXFuncTrace trace(ufmsrvr::kComponent, "pidlistalldead", __FILE__, __LINE__);
    for (; head; head = head->next) {
        if (!localSignals || localSignals->kill(head->pid, QRX_SIG_ALIVE) == 0) return 0;
        // Only "no such process" proves a process dead. After another error it may still run, so
        // it counts as alive and the error is logged.
        if (localSignals->getLastError() != kNoSuchProcess) {
            UFM_LOG(UFM_RC_ERROR, kModuleTable, "kill", "errno=%d", errno);
            return 0;
        }
    }
    return 1;
}
