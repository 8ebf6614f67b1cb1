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
