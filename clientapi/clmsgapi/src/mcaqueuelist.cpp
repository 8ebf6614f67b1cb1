// The queue list exports: the user's client queues, print queues and
// move-to queues as user and function management and the names table give
// them, and the function right list built from the client queues.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "clmsgapi/mcacodes.h"
#include "clmsgapi/mcainner.h"
#include "clmsgapi/mcaqueues.h"
#include "clmsgapi/mcastate.h"
#include "ctltabls/ctltabls.h"
#include "mcalog.h"
#include "ufmclnt/ufmclnt.h"

namespace {

// The caller passes the name of its export, so that the log entry names the call that failed and
// not this helper.
bool userData(UFMUserData* user, const char* function) {
    if (UFMGetUserData(user) == 0) return true;
    mca::fail(mca::kError, MCA_RC_FAILED, MCA_MSG_GENERAL, function, "Error from QrxGetUserData()");
    return false;
}

// The names-table entry of a queue (table 3 by name); 0 or the RCODES code.
int32_t nameEntry(const char* queue, BTNameRec* entry) {
    RCODES rc{};
    char key[9] = {};
    std::strncpy(key, queue, 8);
    // A failed access that sets no code is turned into MCA_RC_FAILED, so a caller can rely on 0
    // meaning that entry was filled.
    if (BTAccess(TID_NAMES, entry, BT_KEY_NAME, key, &rc) != 0) return rc.code ? int32_t{rc.code} : int32_t{MCA_RC_FAILED};
    return 0;
}

// The table fields may fill their whole width without a terminator, so the length is searched for
// only within width.
std::string text(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

// The lookup that startQueue calls for each new queue. Both failures are logged and return p
// before found is set; startQueue then keeps the queue without a description instead of failing
// the whole list.
McaQueuePurpose queuePurpose(const char* queue) {
    McaQueuePurpose p;
    BTNameRec entry{};
    int32_t rc = nameEntry(queue, &entry);
    if (rc != 0) {
        mca::fail(mca::kError, rc, MCA_MSG_GENERAL, "MCAQueryQueueList", "Error from BTAccess");
        return p;
    }
    BTPurposeRec group{};
    RCODES rcodes{};
    // Record numbers start at one and group indexes at zero: index 0 reads record 1, index 3 reads
    // record 4. The unshifted index goes into p.group, which is what startQueue compares.
    const uint16_t recno = static_cast<uint16_t>(entry.u.queue.groupIndex + 1);
    const std::string purpose = text(entry.purposeName, sizeof entry.purposeName);
    if (BTAccessPurpose(purpose.c_str(), &group, BT_KEY_RECNO, &recno, &rcodes) != 0) {
        mca::fail(mca::kError, rcodes.code, MCA_MSG_GENERAL, "MCAQueryQueueList", "Error from BTAccessPurpose");
        return p;
    }
    p.found = true;
    p.purpose = purpose;
    p.group = entry.u.queue.groupIndex;
    p.description = text(group.groupName, sizeof group.groupName);
    return p;
}

// The queue names of a right in 9-byte slots, as a list.
int32_t rightQueues(int32_t right, const char* function, McaQueueName** root) {
    *root = nullptr;
    UFMUserData user{};
    if (!userData(&user, function)) return MCA_RC_FAILED;
    std::vector<char> answer;
    int32_t size = 0;
    int32_t count = 0;
    // UFM reports the number of names beside the answer, so count is captured by reference and is
    // valid only after mcaAskUfm has succeeded.
    auto ask = [&](char* buffer, int32_t* length) { return UFMQueryRightQueues(&user, right, buffer, length, &count); };
    if (mcaAskUfm(ask, answer, &size, "Error from UFMQueryRightQueues()") != MCA_RC_OK) return MCA_RC_FAILED;
    McaQueueName** tail = root;
    // Both the reported count and the bytes received limit the loop. With count 5 and size 20 it
    // takes two names, because the third slot would end at byte 27.
    for (int32_t i = 0; i < count && static_cast<size_t>(i + 1) * 9 <= static_cast<size_t>(size); ++i) {
        auto* q = static_cast<McaQueueName*>(std::calloc(1, sizeof(McaQueueName)));
        if (!q) {
            mca::fail(mca::kSevere, MCA_RC_NO_MEMORY, MCA_MSG_GENERAL, function, "Error null malloc()");
            // A list cut short is not handed out: the names linked so far are freed and the root
            // is reset, so the caller has nothing to free after a failure.
            mcaFreeQueueNames(*root);
            *root = nullptr;
            return MCA_RC_FAILED;
        }
        // At most 8 characters are copied from the slot, and the zeroed entry supplies the
        // terminator.
        std::memcpy(q->name, &answer[static_cast<size_t>(i) * 9], strnlen(&answer[static_cast<size_t>(i) * 9], 8));
        *tail = q;
        tail = &q->next;
    }
    return MCA_RC_OK;
}

// Counts the whole list but spells out only the first ten names, which keeps the trace line short
// for a user with many queues. A null root is traced as 0 elements.
void traceNames(const char* function, int32_t rc, const McaQueueName* root) {
    unsigned long count = 0;
    std::string first;
    for (const McaQueueName* q = root; q; q = q->next, ++count)
        if (count < 10) first += std::string(q->name) + ", ";
    mca::trace(function, "Return: lRc = %ld, pRootQueue: Elements = %lu, %s", static_cast<long>(rc), count,
               first.c_str());
}

}  // namespace

extern "C" int32_t MCAQueryQueueList(McaQueueEntry** pRootQueue) {
    mca::trace("MCAQueryQueueList", "Param: pRootQueue = %p", static_cast<void*>(pRootQueue));
    int32_t rc = MCA_RC_FAILED;
    UFMUserData user{};
    // The comma expression clears the caller's pointer before the user data is asked for, so each
    // failure from here on returns a null list.
    if (pRootQueue && (*pRootQueue = nullptr, userData(&user, "MCAQueryQueueList"))) {
        McaQueueRights rights{};
        bool ok = true;
        // Pairs each right number with the flag it sets. The flags decide which extra function
        // names addRightNames and startQueue give a queue.
        const std::pair<int32_t, bool*> asks[] = {{401, &rights.print},
                                                  {404, &rights.moveTo},
                                                  {3201, &rights.route},
                                                  {3001, &rights.sequence},
                                                  {3301, &rights.templates}};
        for (const auto& [right, held] : asks) {
            const int32_t answer = UFMCheckRight(right, &user);
            // UFMCheckRight answers 0 for a right that is held and 1 for one that is not. Any
            // other value is an error: the loop stops, ok becomes false, and the queues are not
            // asked for, since a list built on unanswered rights would be wrong.
            if (answer != 0 && answer != 1) {
                mca::fail(mca::kError, answer, MCA_MSG_GENERAL, "MCAQueryQueueList", "Error from UFMCheckRight");
                ok = false;
                break;
            }
            *held = answer == 0;
        }
        std::vector<char> answer;
        int32_t size = 0;
        int32_t count = 0;
        auto ask = [&](char* buffer, int32_t* length) { return UFMQueryClientQueues(&user, buffer, length, &count); };
        if (ok && mcaAskUfm(ask, answer, &size, "Error from UFMQueryClientQueues") == MCA_RC_OK) {
            // Never more records than the answer holds.
            const int32_t fits = size / static_cast<int32_t>(sizeof(UFMClientQueue));
            // The smaller of the reported count and the whole records that fit is used, and a
            // negative count becomes 0. If 10 are reported but the bytes hold 7, the vector gets
            // 7.
            std::vector<UFMClientQueue> records(static_cast<size_t>(std::max(0, std::min(count, fits))));
            // Copying into typed records avoids reading structures through a pointer into a
            // character buffer. An empty vector may have a null data pointer, hence the check.
            if (!records.empty()) std::memcpy(records.data(), answer.data(), records.size() * sizeof(UFMClientQueue));
            // No records at all is a success with a null list, not an error.
            rc = mcaBuildQueueList(records.data(), static_cast<int32_t>(records.size()), rights, queuePurpose,
                                   pRootQueue);
            // An allocation failure is the only way mcaBuildQueueList fails, because a purpose
            // that is not found does not stop it. That is why the log says no memory whatever rc
            // holds.
            if (rc != MCA_RC_OK)
                mca::fail(mca::kSevere, MCA_RC_NO_MEMORY, MCA_MSG_GENERAL, "MCAQueryQueueList", "Error null malloc()");
        }
    }
    unsigned long elements = 0;
    const McaQueueEntry* first = pRootQueue ? *pRootQueue : nullptr;
    for (const McaQueueEntry* q = first; q; q = q->next) ++elements;
    if (!first) {
        mca::trace("MCAQueryQueueList", "Return: lRc = %ld, pRootQueue: Elements = %lu", static_cast<long>(rc), elements);
    } else {
        const std::string fn = first->functions ? std::string(first->functions->name) + ", ..." : "no right list";
        const std::string key = first->keys ? std::string(first->keys->name) + ", ..." : "no key list";
        mca::trace("MCAQueryQueueList", "Return: lRc = %ld, pRootQueue: Elements = %lu, (%s, %s, (%s), (%s))",
                   static_cast<long>(rc), elements, first->name, first->description, fn.c_str(), key.c_str());
    }
    return rc;
}

extern "C" void MCAFreeQueueList(McaQueueEntry* pQueue) {
    mca::trace("MCAFreeQueueList", "Param: pQueue = %p", static_cast<void*>(pQueue));
    mcaFreeQueueEntries(pQueue);
}

extern "C" int32_t MCAQueryPrintQueues(McaQueueName** pRootQueue) {
    mca::trace("MCAQueryPrintQueues", "Param: pRootQueue = %p", static_cast<void*>(pRootQueue));
    int32_t rc = MCA_RC_FAILED;
    McaQueueName* raw = nullptr;
    // Starts from the queues of right 401 and then keeps those that mcaFilterPrintQueues accepts.
    // If rightQueues fails, raw is null again and needs no freeing.
    if (pRootQueue && (*pRootQueue = nullptr, rightQueues(401, "MCAQueryPrintQueues", &raw) == MCA_RC_OK)) {
        auto lookup = [](const char* queue) {
            McaPrintPurpose p;
            BTNameRec entry{};
            p.rc = nameEntry(queue, &entry);
            if (p.rc == 0) {
                p.purpose = text(entry.purposeName, sizeof entry.purposeName);
                p.group = entry.u.queue.groupIndex;
            } else if (p.rc != 614) {
                // Code 614 is not logged, because the filter treats it as a queue without an entry
                // and passes over it. Any other code is logged here and makes the filter give up
                // the whole list.
                mca::fail(mca::kError, p.rc, MCA_MSG_GENERAL, "MCAQueryPrintQueues", "Error from BTAccess");
            }
            return p;
        };
        rc = mcaFilterPrintQueues(raw, lookup, pRootQueue);
        // The filter puts the names it keeps into entries of its own, so raw is freed whether or
        // not it succeeded.
        mcaFreeQueueNames(raw);
    }
    traceNames("MCAQueryPrintQueues", rc, pRootQueue ? *pRootQueue : nullptr);
    return rc;
}

extern "C" int32_t MCAQueryMoveToQueues(McaQueueName** pRootQueue) {
    mca::trace("MCAQueryMoveToQueues", "Param: pRootQueue = %p", static_cast<void*>(pRootQueue));
    int32_t rc = MCA_RC_FAILED;
    // No filter is applied here, unlike for the print queues. rightQueues clears the caller's
    // pointer itself before it can fail.
    if (pRootQueue) rc = rightQueues(404, "MCAQueryMoveToQueues", pRootQueue);
    traceNames("MCAQueryMoveToQueues", rc, pRootQueue ? *pRootQueue : nullptr);
    return rc;
}

extern "C" void MCAFreePrintQueues(McaQueueName* pQueue) {
    mca::trace("MCAFreePrintQueues", "Param: pQueue = %p", static_cast<void*>(pQueue));
    mcaFreeQueueNames(pQueue);
}

extern "C" void MCAFreeMoveToQueues(McaQueueName* pQueue) {
    mca::trace("MCAFreeMoveToQueues", "Param: pQueue = %p", static_cast<void*>(pQueue));
    mcaFreeQueueNames(pQueue);
}

// Each step runs only if the one before it succeeded, but the two frees at the end run on every
// path. They need no condition, because a list that could not be built is left null and both free
// functions accept null.
int32_t fncCreateFunctionRightList() {
    McaQueueEntry* queues = nullptr;
    int32_t rc = MCAQueryQueueList(&queues);
    if (rc == MCA_RC_OK) rc = fncAddQueuesToRightList(queues, &mcaState().rights);
    // The queues the user's message operations may name come from the same
    // answers, once per sign-on.
    McaQueueName* moveTo = nullptr;
    // Right 404 is the one MCAQueryMoveToQueues asks for. The log gets this function's name, so a
    // failure during this step can be told from one in the export.
    if (rc == MCA_RC_OK) rc = rightQueues(404, "fncCreateFunctionRightList", &moveTo);
    if (rc == MCA_RC_OK) mcaKeepUserQueues(queues, moveTo);
    mcaFreeQueueNames(moveTo);
    MCAFreeQueueList(queues);
    return rc;
}
