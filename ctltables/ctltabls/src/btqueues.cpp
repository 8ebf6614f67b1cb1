// The questions that routing, the queue lists and the link programs ask of the
// control tables: queue names, user queues, purposes and their groups, the lock
// word of a name, and the queue list of a SWIFT logical terminal.
#include <strings.h>

#include <cstring>
#include <memory>
#include <new>

#include "btinternal.h"
#include "ctltabls/ctltabls.h"

namespace {

// Record fields are read from raw bytes at computed offsets. Copying the two bytes needs no
// alignment, where a cast to uint16_t would assume it.
uint16_t u16At(const unsigned char* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Only BT_WARNING is traced as a warning; every other result passed in is traced as an error.
int levelOf(uint16_t result) { return result == BT_WARNING ? BT_TRC_WARNING : BT_TRC_ERROR; }

// All walks over NAMES share this test, so a count and a list taken from the same table contents
// agree on what a queue is.
bool isValidQueue(const unsigned char* rec) {
    return u16At(rec + offsetof(BTNameRec, state)) == 0 && u16At(rec + offsetof(BTNameRec, kind)) == BT_NAME_QUEUE;
}

// Calls f(record) for every valid queue entry of NAMES in table order; stops at
// the first result other than 0 and returns it.
template <class F>
uint16_t forEachQueue(const char* function, RCODES* rc, F f) {
    // The step is set by btTableView and names the inner call that failed, for the trace. A result
    // returned by f is passed on untraced, so a callback that can fail has to trace for itself, as
    // isUserQueue does.
    BTTableView v;
    const char* step = "";
    uint16_t r = btTableView(TID_NAMES, &v, rc, &step);
    if (r != BT_OK) {
        BT_FAIL(levelOf(r), function, r, rc, step);
        return r;
    }
    uint32_t n = btWalkCount(v);
    // Record numbers start at 1, not 0, and the last one is n itself.
    for (uint32_t i = 1; i <= n; ++i) {
        const unsigned char* rec = btRecord(v, i);
        if (!isValidQueue(rec)) continue;
        r = f(rec);
        if (r != BT_OK) return r;
    }
    return BT_OK;
}

// Entries are 9 bytes wide, 8 for the name and 1 for the terminator. Index 2, for example, fills
// bytes 18 to 25 and puts the terminator in byte 26. The caller provides the room; nothing here
// knows its size.
void putQueueName(char* names, uint32_t index, const unsigned char* rec) {
    std::memcpy(names + 9 * index, rec + offsetof(BTNameRec, name), 8);
    names[9 * index + 8] = '\0';
}

// The purpose name of a NAMES entry as a terminated text.
void purposeOf(const unsigned char* rec, char out[36]) {
    // The name may fill all 35 bytes of its field, so the terminator goes into a 36th byte of the
    // copy.
    std::memcpy(out, rec + offsetof(BTNameRec, purposeName), 35);
    out[35] = '\0';
}

// Whether a queue's group counts its queues as user queues; failures of the group
// lookup end the caller's walk with their result.
uint16_t isUserQueue(const char* function, const unsigned char* rec, bool* user, RCODES* rc) {
    char purpose[36];
    purposeOf(rec, purpose);
    // NAMES counts groups from 0 while BT_KEY_RECNO counts records from 1: group index 0 is record
    // 1 of the purpose.
    uint16_t number = static_cast<uint16_t>(u16At(rec + offsetof(BTNameRec, u.queue.groupIndex)) + 1);
    static BTPurposeRec group;
    uint16_t r = BTAccessPurpose(purpose, &group, BT_KEY_RECNO, &number, rc);
    // On a failed lookup user keeps the caller's value. Otherwise a queue is a user queue when its
    // group has assignCode 0, whatever the flag, or userFlag 1, whatever the code.
    if (r != BT_OK) {
        BT_FAIL(levelOf(r), function, r, rc, "BTAccessPurpose()");
        return r;
    }
    *user = group.assignCode == 0 || group.userFlag == 1;
    return BT_OK;
}

// The queues of a group: its own queue list when that is not empty, else the
// valid queue entries of NAMES of the purpose (ignoring case) whose group index is
// index. Names go 8 bytes into 9-byte entries when names is not null.
uint16_t groupQueues(const char* function, const char* purpose, const BTPurposeRec& group, uint32_t index,
                     uint16_t* count, char* names, RCODES* rc) {
    uint16_t n = 0;
    // A filled list in the group record settles the answer alone, and NAMES is then not read. The
    // list ends at its first empty entry or after 50.
    if (group.queue[0][0] != '\0') {
        for (int i = 0; i < 50 && group.queue[i][0] != '\0'; ++i, ++n)
            if (names) std::memcpy(names + 9 * n, group.queue[i], 8);
        *count = n;
        return BT_OK;
    }
    // Neither name has to be terminated within 35 bytes, hence the bounded lengths. Comparing the
    // lengths first keeps a purpose from matching one that merely begins with it, as ABC would
    // match ABCD.
    size_t purposeLength = strnlen(purpose, 35);
    uint16_t r = forEachQueue(function, rc, [&](const unsigned char* rec) {
        const char* p = reinterpret_cast<const char*>(rec + offsetof(BTNameRec, purposeName));
        if (strnlen(p, 35) == purposeLength && strncasecmp(p, purpose, purposeLength) == 0 &&
            u16At(rec + offsetof(BTNameRec, u.queue.groupIndex)) == index) {
            // Only the 8 name bytes are written; the ninth byte of the entry stays as the caller
            // had it, unlike in putQueueName.
            if (names) std::memcpy(names + 9 * n, rec + offsetof(BTNameRec, name), 8);
            ++n;
        }
        return BT_OK;
    });
    *count = n;
    return r;
}

// Reads a NAMES record by name into the library's buffer.
uint16_t readName(const char* function, const char* name, BTNameRec* rec, RCODES* rc) {
    uint16_t r = BTAccess(TID_NAMES, rec, BT_KEY_NAME, name, rc);
    if (r != BT_OK) BT_FAIL(levelOf(r), function, r, rc, "BTAccess()");
    return r;
}

// The whole record is read and written back with only its lock word changed. A name that cannot be
// read ends the call before the write. The old lock value is not tested, so locking a locked name
// gives no special result; BTQueryName reports the value.
uint16_t setLock(const char* function, const char* name, uint16_t lock, RCODES* rc) {
    btClear(rc);
    static BTNameRec rec;
    uint16_t r = readName(function, name, &rec, rc);
    if (r != BT_OK) return r;
    rec.lock = lock;
    r = BTWrite(TID_NAMES, &rec, rc);
    if (r != BT_OK) BT_FAIL(levelOf(r), function, r, rc, "BTWrite()");
    return r;
}

}  // namespace

// The names buffer needs 9 bytes for each valid queue, the number that BTGetQueueCount returns.
uint16_t BTGetQueueNames(uint16_t* count, char* names, RCODES* rc) {
    btClear(rc);
    uint16_t n = 0;
    uint16_t r = forEachQueue("BTGetQueueNames", rc, [&](const unsigned char* rec) {
        putQueueName(names, n++, rec);
        return BT_OK;
    });
    *count = n;
    return r;
}

uint16_t BTGetQueueCount(uint16_t* count, RCODES* rc) {
    btClear(rc);
    uint16_t n = 0;
    uint16_t r = forEachQueue("BTGetQueueCount", rc, [&](const unsigned char*) {
        ++n;
        return BT_OK;
    });
    *count = n;
    return r;
}

uint16_t BTGetUserQueueNames(uint16_t* count, char* names, RCODES* rc) {
    btClear(rc);
    uint16_t n = 0;
    uint16_t r = forEachQueue("BTGetUserQueueNames", rc, [&](const unsigned char* rec) {
        bool user = false;
        uint16_t u = isUserQueue("BTGetUserQueueNames", rec, &user, rc);
        // The index advances only for accepted queues, so the entries follow each other without
        // gaps. After a failed group lookup, count covers the names stored up to then.
        if (u == BT_OK && user) putQueueName(names, n++, rec);
        return u;
    });
    *count = n;
    return r;
}

// Each valid queue costs a group lookup, and a failing one ends the count early with its result.
uint16_t BTGetUserQueueCount(uint16_t* count, RCODES* rc) {
    btClear(rc);
    uint16_t n = 0;
    uint16_t r = forEachQueue("BTGetUserQueueCount", rc, [&](const unsigned char* rec) {
        bool user = false;
        uint16_t u = isUserQueue("BTGetUserQueueCount", rec, &user, rc);
        if (u == BT_OK && user) ++n;
        return u;
    });
    *count = n;
    return r;
}

// This counts the group records of all purposes, not the purposes: PRODUCTS records with counts 3,
// 0 and 2 give 5. When the table cannot be reached, count is left untouched.
uint16_t BTGetPurposeCount(uint16_t* count, RCODES* rc) {
    btClear(rc);
    BTTableView v;
    const char* step = "";
    uint16_t r = btTableView(TID_PRODUCTS, &v, rc, &step);
    if (r != BT_OK) {
        BT_FAIL(levelOf(r), "BTGetPurposeCount", r, rc, step);
        return r;
    }
    uint32_t sum = 0;
    uint32_t n = btWalkCount(v);
    for (uint32_t i = 1; i <= n; ++i) sum += u16At(btRecord(v, i) + offsetof(BTProductRec, count));
    *count = static_cast<uint16_t>(sum);
    return BT_OK;
}

uint16_t BTGetPurposeList(char* list, uint16_t* count, RCODES* rc) {
    btClear(rc);
    *count = 0;
    BTTableView v;
    const char* step = "";
    uint16_t r = btTableView(TID_PRODUCTS, &v, rc, &step);
    if (r != BT_OK) {
        BT_FAIL(levelOf(r), "BTGetPurposeList", r, rc, step);
        return r;
    }
    uint16_t n = 0;
    uint32_t products = btWalkCount(v);
    for (uint32_t i = 1; i <= products; ++i) {
        const unsigned char* product = btRecord(v, i);
        char purpose[34];
        // The purpose name field in PRODUCTS is read as 33 bytes, two fewer than the one in NAMES.
        std::memcpy(purpose, product + offsetof(BTProductRec, purposeName), 33);
        purpose[33] = '\0';
        uint16_t records = u16At(product + offsetof(BTProductRec, count));
        // The count in the PRODUCTS record bounds the record numbers asked for; a purpose with
        // count 0 adds nothing to the list.
        for (uint16_t j = 1; j <= records; ++j) {
            static BTPurposeRec group;
            r = BTAccessPurpose(purpose, &group, BT_KEY_RECNO, &j, rc);
            if (r != BT_OK) {
                BT_FAIL(levelOf(r), "BTGetPurposeList", r, rc, "BTAccessPurpose()");
                *count = n;
                return r;
            }
            // An entry is 36 bytes wide and takes 35 bytes of the group name; its last byte is not
            // written here.
            std::memcpy(list + 36 * n, group.groupName, 35);
            ++n;
        }
    }
    *count = n;
    return BT_OK;
}

uint16_t BTGetGroupList(const char* purpose, uint16_t group, uint16_t* count, char* names, RCODES* rc) {
    btClear(rc);
    static BTPurposeRec record;
    uint16_t r = BTAccessPurpose(purpose, &record, BT_KEY_RECNO, &group, rc);
    if (r != BT_OK) {
        BT_FAIL(levelOf(r), "BTGetGroupList", r, rc, "BTAccessPurpose()");
        return r;
    }
    // A record can be read and still lie beyond the groups in use. Group 3 with groupNumber 2
    // gives a warning with details 3 and 2, and count and names stay untouched.
    if (group > record.groupNumber) {
        btSet(rc, BT_ERR_ILLEGAL_RECORD_NUMBER, group, record.groupNumber, 0, 0, 0);
        BT_FAIL(BT_TRC_WARNING, "BTGetGroupList", BT_WARNING, rc, "BT_ERR_ILLEGAL_RECORD_NUMBER");
        return BT_WARNING;
    }
    // The caller's group number becomes the index that NAMES holds: group 3 looks for queues with
    // group index 2.
    return groupQueues("BTGetGroupList", purpose, record, group - 1u, count, names, rc);
}

uint16_t BTGetGroupQCount(const char* purpose, uint16_t group, uint16_t* count, RCODES* rc) {
    btClear(rc);
    static BTPurposeRec record;
    uint16_t r = BTAccessPurpose(purpose, &record, BT_KEY_RECNO, &group, rc);
    if (r != BT_OK) {
        BT_FAIL(levelOf(r), "BTGetGroupQCount", r, rc, "BTAccessPurpose()");
        return r;
    }
    // Without a names buffer groupQueues only counts, by the same choice between the group's own
    // list and NAMES.
    return groupQueues("BTGetGroupQCount", purpose, record, group - 1u, count, nullptr, rc);
}

// The group index of a queue is its group's record number minus 1, here as in the
// numbered group functions, so that a group found by name lists the same queues.
uint16_t BTGetGroupByName(const char* purpose, const char* groupName, uint16_t* count, char* names, RCODES* rc) {
    btClear(rc);
    static BTPurposeRec record;
    // The search has to deliver the record number besides the record, because queues in NAMES
    // refer to their group by number and not by name.
    uint32_t position = 0;
    const char* step = "";
    uint16_t r = btPurposeFind(purpose, BT_KEY_GROUP, groupName, &record, &position, rc, &step);
    if (r != BT_OK) {
        BT_FAIL(levelOf(r), "BTGetGroupByName", r, rc, "BTAccessPurpose()");
        return r;
    }
    return groupQueues("BTGetGroupByName", purpose, record, position - 1, count, names, rc);
}

uint16_t BTLockName(const char* name, RCODES* rc) { return setLock("BTLockName", name, 1, rc); }

uint16_t BTFreeName(const char* name, RCODES* rc) { return setLock("BTFreeName", name, 0, rc); }

// The lock word is stored only on success, so the result has to be checked before lock is used.
uint16_t BTQueryName(const char* name, uint16_t* lock, RCODES* rc) {
    btClear(rc);
    static BTNameRec rec;
    uint16_t r = readName("BTQueryName", name, &rec, rc);
    if (r == BT_OK) *lock = rec.lock;
    return r;
}

uint16_t BTGetTidQList(const char* tid, bstr_tidq* list, RCODES* rc) {
    btClear(rc);
    // Both PRODUCTS records are needed at the same time, so each gets a buffer of its own. The
    // allocations return null instead of throwing, and detail 2 or 3 in the return codes tells
    // which one failed.
    std::unique_ptr<unsigned char[]> swift(new (std::nothrow) unsigned char[BT_LEN_PRODUCTS]);
    if (!swift) {
        btSet(rc, BT_ERR_SM_NOT_ENOUGH_MEMORY, 2);
        BT_FAIL(BT_TRC_ERROR, "BTGetTidQList", BT_SEVERE, rc, "BT_ERR_SM_NOT_ENOUGH_MEMORY");
        return BT_SEVERE;
    }
    std::unique_ptr<unsigned char[]> base(new (std::nothrow) unsigned char[BT_LEN_PRODUCTS]);
    if (!base) {
        btSet(rc, BT_ERR_SM_NOT_ENOUGH_MEMORY, 3);
        BT_FAIL(BT_TRC_ERROR, "BTGetTidQList", BT_SEVERE, rc, "BT_ERR_SM_NOT_ENOUGH_MEMORY");
        return BT_SEVERE;
    }
    uint16_t r = BTAccess(TID_PRODUCTS, swift.get(), BT_KEY_PURPOSE, BT_PURPOSE_SMSGPROC, rc);
    if (r == BT_OK) r = BTAccess(TID_PRODUCTS, base.get(), BT_KEY_PURPOSE, BT_PURPOSE_ZBASE, rc);
    if (r != BT_OK) {
        BT_FAIL(levelOf(r), "BTGetTidQList", r, rc, "BTAccess()");
        return r;
    }
    const auto* s = reinterpret_cast<const BTProductRec*>(swift.get());
    const auto* b = reinterpret_cast<const BTProductRec*>(base.get());
    // The comparison covers 13 bytes, is case-sensitive and does not stop at a terminator, so tid
    // must point to at least 13 readable bytes.
    int j = 0;
    while (j < 16 && std::memcmp(s->area.swift.tid[j], tid, 13) != 0) ++j;
    if (j == 16) {
        btSet(rc, BT_ERR_TID_UNKNOWN);
        BT_FAIL(BT_TRC_WARNING, "BTGetTidQList", BT_WARNING, rc, "BT_ERR_TID_UNKNOWN");
        return BT_WARNING;
    }
    // The terminal belongs to the group opened by the nearest flagged position at
    // or before its own; the walk stops at position 0.
    int i = j;
    while (i >= 0 && s->area.swift.tidFlag[i] != 1) --i;
    // The terminal is listed but no group opens at or before it. The code is that of an unlisted
    // terminal; the detail, its position counted from 1, tells the two apart.
    if (i < 0) {
        btSet(rc, BT_ERR_TID_UNKNOWN, j + 1);
        BT_FAIL(BT_TRC_WARNING, "BTGetTidQList", BT_WARNING, rc, "BT_ERR_TID_UNKNOWN");
        return BT_WARNING;
    }
    // The position in the SMSGPROC record also selects the queue list in the ZBASE record. With
    // flags at positions 0 and 3, a terminal at position 5 gets list 3, and one at position 2 gets
    // list 0.
    std::memcpy(list, &b->area.tidq[i], sizeof(bstr_tidq));
    return BT_OK;
}
