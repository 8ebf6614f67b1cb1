// The client message API's queue list from the client queue records that UFM
// answers. The first byte chooses the held rights, the rest is the answer:
// as many whole records as it holds. Every queue of the list must carry a
// terminated name of at most 8 characters, terminated function names and the
// four keys, and there are never more queues than records.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "clmsgapi/mcacodes.h"
#include "clmsgapi/mcaqueues.h"

namespace {

McaQueuePurpose lookup(const char* queue) {
    McaQueuePurpose p;
    p.found = queue[0] != 'X';
    p.purpose = queue[0] == 'S' ? "SWIFT MSG PROCESSING" : "RERID AVOD";
    p.description = queue;
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const McaQueueRights rights{(data[0] & 1) != 0, (data[0] & 2) != 0, (data[0] & 4) != 0, (data[0] & 8) != 0,
                                (data[0] & 16) != 0};
    const size_t count = (size - 1) / sizeof(UFMClientQueue);
    std::vector<UFMClientQueue> records(count);
    if (count) std::memcpy(records.data(), data + 1, count * sizeof(UFMClientQueue));
    McaQueueEntry* root = nullptr;
    if (mcaBuildQueueList(records.data(), static_cast<int32_t>(count), rights, lookup, &root) != MCA_RC_OK) std::abort();
    size_t queues = 0;
    for (const McaQueueEntry* q = root; q; q = q->next, ++queues) {
        if (strnlen(q->name, sizeof q->name) > 8 || strnlen(q->description, sizeof q->description) > 35) std::abort();
        for (const McaFunctionEntry* f = q->functions; f; f = f->next)
            if (strnlen(f->name, sizeof f->name) > 20) std::abort();
        int keys = 0;
        for (const McaKeyEntry* k = q->keys; k; k = k->next) ++keys;
        if (keys != 4) std::abort();
    }
    if (queues > count) std::abort();
    mcaFreeQueueEntries(root);
    return 0;
}
