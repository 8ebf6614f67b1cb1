// The queues that the signed-on user's message operations may name: his
// client queues, and for the target of a copy or move his move-to queues
// (right 404), as user and function management gave them at sign-on. A queue
// the client names is checked here before any request reaches queue
// management.
#include <cstdlib>
#include <cstring>

#include "clmsgapi/mcalists.h"
#include "clmsgapi/mcastate.h"

namespace {

void freeNames(McaRightQueue** head) {
    while (*head) {
        McaRightQueue* next = (*head)->next;
        std::free(*head);
        *head = next;
    }
}

void add(McaRightQueue** head, const char* name) {
    auto* q = static_cast<McaRightQueue*>(std::calloc(1, sizeof(McaRightQueue)));
    if (!q) return;  // a queue left out is refused: the safe side
    std::memcpy(q->name, name, strnlen(name, 8));
    q->next = *head;
    *head = q;
}

bool holds(const McaRightQueue* q, const char* queue) {
    if (!queue || !*queue) return false;
    for (; q; q = q->next)
        if (std::strncmp(q->name, queue, 9) == 0) return true;
    return false;
}

}  // namespace

bool mcaIsClientQueue(const char* queue) { return holds(mcaState().clientQueues, queue); }

bool mcaIsMoveToQueue(const char* queue) { return holds(mcaState().moveToQueues, queue); }

void mcaKeepUserQueues(const McaQueueEntry* clientQueues, const McaQueueName* moveTo) {
    mcaForgetUserQueues();
    for (const McaQueueEntry* q = clientQueues; q; q = q->next) add(&mcaState().clientQueues, q->name);
    for (const McaQueueName* q = moveTo; q; q = q->next) add(&mcaState().moveToQueues, q->name);
}

void mcaForgetUserQueues() {
    freeNames(&mcaState().clientQueues);
    freeNames(&mcaState().moveToQueues);
}
