// The per-process state of the client message API and its message handle
// list. One instance per process in static storage, zero when the library is
// loaded; used by one thread at a time.
#pragma once

#include <cstdint>

#include "qmanager/qmgtbuf.h"

// Kinds of a message handle node (combinable in a look-up mask).
enum : uint32_t { MCA_MSG_CREATED = 1, MCA_MSG_LOCKED = 2, MCA_MSG_ATTACH_BUFFER = 4 };

struct McaMsgNode {
    uint32_t handle;
    uint32_t kind;
    QMGTBUF* buffer;      // owned
    McaMsgNode* next;     // the next older node
    McaMsgNode* previous; // the next newer node
};

// The function right list: per function bit, the queues on which the user
// may use the function.
struct McaRightQueue {
    char name[9];
    McaRightQueue* next;
};
struct McaRightNode {
    uint32_t bit;
    McaRightQueue* queues;
    McaRightNode* next;
};

struct McaProcessState {
    bool attached;
    char* requesterName;  // 8 characters + NUL while attached
    McaMsgNode* head;     // the newest node
    uint32_t nextHandle;
    uint32_t count;
    bool localClient;
    McaRightNode* rights;
    // The user's client queues and move-to queues of the sign-on: the only
    // queues his message operations may name.
    McaRightQueue* clientQueues;
    McaRightQueue* moveToQueues;
    char displayValue[40];
    char hostAddress[20];
    char signedOnUser[20];
};

McaProcessState& mcaState();

// The queue management calls the library makes; tests put stand-ins here
// (null puts back the library's own).
struct McaQueueCalls {
    int32_t (*attach)(QMGTCA* ca);
    int32_t (*request)(QMGTBUF* buf);
    int32_t (*detach)(uint16_t option, QMGTCA* ca);
};
void mcaSetQueueCalls(const McaQueueCalls* calls);
// One queue request through the calls in place.
int32_t mcaQueueRequest(QMGTBUF* buffer);

// Whether the signed-on user may name the queue in a message operation (one
// of his client queues), or as the target of a copy or move (one of his
// move-to queues, right 404).
bool mcaIsClientQueue(const char* queue);
bool mcaIsMoveToQueue(const char* queue);
// Keeps the queues of a sign-on; frees those kept before.
void mcaKeepUserQueues(const struct McaQueueEntry* clientQueues, const struct McaQueueName* moveTo);
void mcaForgetUserQueues();

// The handle list (see the exports that use them for the codes).
int32_t fncCreateQmgtBuf(QMGTBUF** buffer);
int32_t fncAddMsgToList(QMGTBUF* buffer, uint32_t kind, uint32_t* handle);
int32_t fncFindMsg(uint32_t handle, uint32_t mask, QMGTBUF** buffer);
int32_t fncDelMsgFromList(uint32_t handle);
int32_t fncCleanUpMsgList();
int32_t fncUnlockMsg(QMGTBUF* buffer);
int32_t fncCreateClntName(char** name);

// Adds each queue of `queues` to the lists of the function bits of its
// actions (and "SMCREATE" to those of 0x10 and 0x2). 0, or 9999 when memory
// fails (the list then holds what was added so far).
int32_t fncAddQueuesToRightList(const struct McaQueueEntry* queues, McaRightNode** head);

// Builds the process's function right list from the user's client queues:
// 0, or the code of the failing step.
int32_t fncCreateFunctionRightList();

// Frees every node of the list and clears its head.
void fncFreeFunctionRightList(McaRightNode** head);
