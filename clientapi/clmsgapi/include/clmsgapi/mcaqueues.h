// The user's client queue list, built from UFM's queue records, the rights
// the user holds and the purpose of each queue in the names table.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "clmsgapi/mcalists.h"
#include "ufmclnt/ufmproto.h"

// The rights of the user that change the function names.
struct McaQueueRights {
    bool print;      // 401
    bool moveTo;     // 404
    bool route;      // 3201
    bool sequence;   // 3001
    bool templates;  // 3301
};

// What the names table says of a queue: its product purpose, the purpose
// group number and the text of the purpose group record.
struct McaQueuePurpose {
    bool found = false;
    std::string purpose;
    int32_t group = 0;
    std::string description;
};

// Appends a queue per run of records of one queue name to *root (null first),
// with its function names and the key list. 0, or 9999 when memory fails (the
// list then is freed and null).
int32_t mcaBuildQueueList(const UFMClientQueue* records, int32_t count, const McaQueueRights& rights,
                          const std::function<McaQueuePurpose(const char* queue)>& lookup, McaQueueEntry** root);

// Frees a queue list with its function and key lists (null accepted).
void mcaFreeQueueEntries(McaQueueEntry* root);

// What the names table answers for a print queue: 0 and the entry's purpose,
// 614 when the queue has no entry, any other code when the table fails.
struct McaPrintPurpose {
    int32_t rc = 0;
    std::string purpose;
    int32_t group = 0;
};

// The print queues among `names` (in their order): those whose names-table
// entry has purpose "ZIBOL BASE" and group 1; a queue without entry is left
// out. 0 and the new list in *root; 9999 and no list when the table fails or
// memory fails. `names` stays the caller's.
int32_t mcaFilterPrintQueues(const McaQueueName* names,
                             const std::function<McaPrintPurpose(const char* queue)>& lookup, McaQueueName** root);

// Frees a queue name list (null accepted).
void mcaFreeQueueNames(McaQueueName* root);
