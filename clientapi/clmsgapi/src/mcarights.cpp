// The function right list: which queues each function group of the client
// front end may be used on, from the actions of the user's client queues.
#include <cstdlib>
#include <cstring>

#include "clmsgapi/mcacodes.h"
#include "clmsgapi/mcalists.h"
#include "clmsgapi/mcastate.h"

namespace {

struct ActionBits {
    const char* action;
    uint32_t bits;
};

constexpr ActionBits actions[] = {
    {"RouteTelex", 0x10000 | 0x8000 | 0x80 | 0x8},
    {"RouteEdit", 0x10000 | 0x8000 | 0x80 | 0x8},
    {"Edit", 0x10000 | 0x8000 | 0x80 | 0x8},
    {"Escape", 0x8000 | 0x200},
    {"Display", 0x8000 | 0x200},
    {"Create", 0x10000 | 0x8000 | 0x200 | 0x80 | 0x20 | 0x10 | 0x8},
    {"Delete", 0x10000 | 0x8000 | 0x4},
    {"DeleteRoute", 0x10000 | 0x8000 | 0x80 | 0x8 | 0x4},
    {"Save", 0x10000 | 0x8000 | 0x80 | 0x20 | 0x10 | 0x8 | 0x2},
    {"Cancel", 0x8000},
    {"Retype", 0x10000 | 0x8000 | 0x80 | 0x40 | 0x8},
    {"Complete", 0x10000 | 0x8000 | 0x80 | 0x40 | 0x8},
    {"Reject", 0x10000 | 0x8000 | 0x80 | 0x40 | 0x8},
    {"CorrectInc", 0x10000 | 0x8000 | 0x80 | 0x40 | 0x8},
    {"MoveTo", 0x10000 | 0x8000 | 0x1},
    {"RoutePrint", 0x10000 | 0x8000 | 0x100 | 0x80 | 0x8},
};

// The order in which an action's bits are added.
constexpr uint32_t bitOrder[] = {0x10000, 0x8000, 0x1, 0x8, 0x40, 0x80, 0x4, 0x100, 0x200, 0x20, 0x10, 0x2};

uint32_t bitsOf(const char* action) {
    for (const ActionBits& a : actions)
        if (std::strncmp(a.action, action, 21) == 0) return a.bits;
    return 0;
}

bool addName(McaRightNode** head, uint32_t bit, const char* name) {
    McaRightNode* node = *head;
    while (node && node->bit != bit) node = node->next;
    if (!node) {
        node = static_cast<McaRightNode*>(std::calloc(1, sizeof(McaRightNode)));
        if (!node) return false;
        node->bit = bit;
        node->next = *head;
        *head = node;
    }
    for (const McaRightQueue* q = node->queues; q; q = q->next)
        if (std::strncmp(q->name, name, 8) == 0) return true;
    McaRightQueue* queue = static_cast<McaRightQueue*>(std::calloc(1, sizeof(McaRightQueue)));
    if (!queue) return false;
    std::strncpy(queue->name, name, 8);
    queue->next = node->queues;
    node->queues = queue;
    return true;
}

}  // namespace

int32_t fncAddQueuesToRightList(const McaQueueEntry* queues, McaRightNode** head) {
    for (const McaQueueEntry* q = queues; q; q = q->next) {
        for (const McaFunctionEntry* f = q->functions; f; f = f->next) {
            const uint32_t bits = bitsOf(f->name);
            for (uint32_t bit : bitOrder) {
                if (!(bits & bit)) continue;
                if (!addName(head, bit, q->name)) return MCA_RC_FAILED;
                if ((bit == 0x10 || bit == 0x2) && !addName(head, bit, "SMCREATE")) return MCA_RC_FAILED;
            }
        }
    }
    return MCA_RC_OK;
}

void fncFreeFunctionRightList(McaRightNode** head) {
    while (*head) {
        McaRightNode* node = *head;
        while (node->queues) {
            McaRightQueue* next = node->queues->next;
            std::free(node->queues);
            node->queues = next;
        }
        *head = node->next;
        std::free(node);
    }
}
