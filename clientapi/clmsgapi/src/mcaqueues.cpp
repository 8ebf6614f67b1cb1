// The client queue list: per queue the functions the user may use on it and
// the key names by which its messages can be searched.
#include "clmsgapi/mcaqueues.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "clmsgapi/mcacodes.h"

namespace {

// Appends names in order to the function list whose last element is *tail.
class Functions {
public:
    // Walks to the null link at the end of the list, so that a later record of the same queue adds
    // its names behind those already there.
    explicit Functions(McaQueueEntry* queue) : tail_(&queue->functions) {
        while (*tail_) tail_ = &(*tail_)->next;
    }
    // On a failed allocation the names added so far stay linked to the queue, and
    // mcaBuildQueueList frees them with the rest of the list.
    bool add(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            auto* f = static_cast<McaFunctionEntry*>(std::calloc(1, sizeof(McaFunctionEntry)));
            if (!f) return false;
            // One byte less than the field is copied into zeroed memory, so even a name that is
            // too long stays terminated.
            std::strncpy(f->name, name, sizeof f->name - 1);
            *tail_ = f;
            tail_ = &f->next;
        }
        return true;
    }

private:
    // Address of the link the next entry goes into, which makes the first entry no special case.
    // The queue must outlive this object.
    McaFunctionEntry** tail_;
};

bool addRightNames(Functions& f, int32_t right, const McaQueueRights& r) {
    switch (right) {
        case 401: return f.add({"Display"});
        case 402: return f.add({"Delete"});
        case 2501:
            // The last name depends on the templates right: with it the record gives six names,
            // without it five. If the right is not held, the condition is true without calling
            // add.
            return f.add({"Save", "Cancel", "Create", "Edit", "EditEnvTelex"}) && (!r.templates || f.add({"Templates"}));
        case 2601: return f.add({"Cancel", "Edit", "EditEnvTelex"});
        // GxtNoSeqOp is added when the sequence right is missing, the reverse of how the templates
        // right works above.
        case 2701: return f.add({"Retype"}) && (r.sequence || f.add({"GxtNoSeqOp"}));
        case 2801: return f.add({"CorrectInc"}) && (r.sequence || f.add({"GxtNoSeqOp"}));
        case 3101: return f.add({"AddEnvTelex", "RemoveEnvTelex"});
        case 3401: return f.add({"DeleteRoute", "RouteTelex", "EditEnvTelex", "Reject", "Dispatch"});
        case 9999: return f.add({"Complete", "RouteEdit", "TelexTestkey", "Dispatch"});
        case 10000: return f.add({"Complete", "Reject", "Dispatch"});
        // A right number not listed above is no error: it still appends one entry, and the list
        // goes on.
        default: return f.add({""});
    }
}

// The same four keys go to each queue, numbered from 0 by position: ISN is 0 and OSN is 3.
// Reordering the table would change the numbers clients receive.
bool addKeys(McaQueueEntry* queue) {
    static const char* const names[] = {"ISN", "MRN", "TRN", "OSN"};
    McaKeyEntry** tail = &queue->keys;
    for (int16_t i = 0; i < 4; ++i) {
        auto* k = static_cast<McaKeyEntry*>(std::calloc(1, sizeof(McaKeyEntry)));
        if (!k) return false;
        k->number = i;
        std::strcpy(k->name, names[i]);
        *tail = k;
        tail = &k->next;
    }
    return true;
}

// The first record of a queue: the leading names, the keys, the description
// and the names its purpose gives.
bool startQueue(McaQueueEntry* q, int32_t right, const McaQueueRights& r,
                const std::function<McaQueuePurpose(const char*)>& lookup) {
    // Names are appended in a fixed order. For right 401 with print, move-to and route held, on an
    // ordinary queue of purpose "RERID AVOD" and group 0, the list is Escape, RoutePrint, Display,
    // MoveTo, RouteTelex, RouteEdit, EnvMandTelex, Dispatch.
    Functions f(q);
    if (!f.add({"Escape"}) || (r.print && !f.add({"RoutePrint"}))) return false;
    if (!addRightNames(f, right, r) || !addKeys(q)) return false;
    const McaQueuePurpose p = lookup(q->name);
    // Without a purpose the queue keeps the names and keys given so far, and its description stays
    // zeroed.
    if (!p.found) return true;
    std::strncpy(q->description, p.description.c_str(), sizeof q->description - 1);
    // Holding the move-to right is not enough: one queue is excluded by name, and of the purpose
    // "ZIBOL LINK" only group 3 is.
    if (r.moveTo && std::strcmp(q->name, "ZBCRCERR") != 0 && !(p.purpose == "ZIBOL LINK" && p.group == 3) &&
        !f.add({"MoveTo"}))
        return false;
    // The route right adds three names here, while Dispatch is added with or without it.
    if (p.purpose == "RERID AVOD" && p.group == 0) {
        if (r.route && !f.add({"RouteTelex", "RouteEdit", "EnvMandTelex"})) return false;
        if (!f.add({"Dispatch"})) return false;
    }
    if (p.purpose == "SWIFT MSG PROCESSING" && (p.group == 0 || p.group == 3) && !f.add({"DeleteRoute"}))
        return false;
    return true;
}

}  // namespace

// Merges neighbouring records of one queue into one entry. Records A/401, A/402, B/401 give A with
// Display and Delete, then B with Display. Only the current entry is compared, so the records of a
// queue must stand together: A, B, A would give two entries for A.
int32_t mcaBuildQueueList(const UFMClientQueue* records, int32_t count, const McaQueueRights& rights,
                          const std::function<McaQueuePurpose(const char*)>& lookup, McaQueueEntry** root) {
    *root = nullptr;
    McaQueueEntry** tail = root;
    McaQueueEntry* current = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        char name[9] = {};
        std::strncpy(name, records[i].queue, 8);
        bool ok = true;
        if (!current || std::strcmp(current->name, name) != 0) {
            current = static_cast<McaQueueEntry*>(std::calloc(1, sizeof(McaQueueEntry)));
            ok = current != nullptr;
            if (ok) {
                std::memcpy(current->name, name, sizeof name);
                *tail = current;
                tail = &current->next;
                // The entry is linked before it is filled, so that if startQueue fails halfway,
                // freeing from the root also frees this entry with its names and keys.
                ok = startQueue(current, records[i].right, rights, lookup);
            }
        } else {
            // A further record of the same queue adds only the names of its right. Escape, the
            // keys and the purpose lookup belong to the first record and would otherwise appear
            // twice.
            Functions f(current);
            ok = addRightNames(f, records[i].right, rights);
        }
        if (!ok) {
            mcaFreeQueueEntries(*root);
            *root = nullptr;
            return MCA_RC_FAILED;
        }
    }
    return MCA_RC_OK;
}

void mcaFreeQueueEntries(McaQueueEntry* q) {
    while (q) {
        McaQueueEntry* next = q->next;
        for (McaFunctionEntry* f = q->functions; f;) {
            McaFunctionEntry* n = f->next;
            std::free(f);
            f = n;
        }
        for (McaKeyEntry* k = q->keys; k;) {
            McaKeyEntry* n = k->next;
            std::free(k);
            k = n;
        }
        std::free(q);
        q = next;
    }
}

// The lookup result has three outcomes: 614 skips the name, any other non-zero code drops the
// whole result, and 0 goes on to the purpose test. The input list is only read and stays with the
// caller.
int32_t mcaFilterPrintQueues(const McaQueueName* names, const std::function<McaPrintPurpose(const char*)>& lookup,
                             McaQueueName** root) {
    constexpr int32_t kNoEntry = 614;
    *root = nullptr;
    McaQueueName** tail = root;
    for (const McaQueueName* n = names; n; n = n->next) {
        char name[9] = {};
        std::memcpy(name, n->name, strnlen(n->name, 8));
        const McaPrintPurpose p = lookup(name);
        if (p.rc == kNoEntry) continue;
        if (p.rc != 0) {
            mcaFreeQueueNames(*root);
            *root = nullptr;
            return MCA_RC_FAILED;
        }
        // Only group 1 of this purpose counts as a print queue, so a queue with the right but
        // another group is left out silently.
        if (p.purpose != "ZIBOL BASE" || p.group != 1) continue;
        auto* kept = static_cast<McaQueueName*>(std::calloc(1, sizeof(McaQueueName)));
        if (!kept) {
            mcaFreeQueueNames(*root);
            *root = nullptr;
            return MCA_RC_FAILED;
        }
        std::memcpy(kept->name, name, sizeof name);
        *tail = kept;
        tail = &kept->next;
    }
    return MCA_RC_OK;
}

void mcaFreeQueueNames(McaQueueName* q) {
    while (q) {
        McaQueueName* next = q->next;
        std::free(q);
        q = next;
    }
}
