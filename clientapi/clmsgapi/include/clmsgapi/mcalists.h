// The user's message types as a tree of applications, categories and types,
// as the client message API hands it to the message server.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct McaFunctionEntry {
    char name[21];
    McaFunctionEntry* next;
};

struct McaKeyEntry {
    int16_t number;
    char name[51];
    McaKeyEntry* next;
};

struct McaQueueEntry {
    char name[9];
    char description[36];
    McaFunctionEntry* functions;
    McaKeyEntry* keys;
    McaQueueEntry* next;
};

struct McaQueueName {
    char name[9];
    McaQueueName* next;
};

struct McaTypeEntry {
    char name[9];
    McaTypeEntry* next;
};

struct McaCategoryEntry {
    char name[9];
    McaTypeEntry* types;
    McaCategoryEntry* next;
};

struct McaApplEntry {
    char name[9];
    McaCategoryEntry* categories;
    McaApplEntry* next;
};

// The signed-on user's client queues with their functions and keys. 0, or
// 9999 (no user signed on, UFM refused, memory); *pRootQueue null first.
int32_t MCAQueryQueueList(McaQueueEntry** pRootQueue);
void MCAFreeQueueList(McaQueueEntry* pQueue);

// The queues the user may print to (right 401, purpose "ZIBOL BASE" group 1)
// and move messages to (right 404). 0 or 9999.
int32_t MCAQueryPrintQueues(McaQueueName** pRootQueue);
void MCAFreePrintQueues(McaQueueName* pQueue);
int32_t MCAQueryMoveToQueues(McaQueueName** pRootQueue);
void MCAFreeMoveToQueues(McaQueueName* pQueue);

// The signed-on user's message types; *pRootAppl is set to null first. 0, or
// 9999 (no user signed on, UFM refused, a malformed answer).
int32_t MCAQueryMessageTypeList(McaApplEntry** pRootAppl);

// Frees a tree of `MCAQueryMessageTypeList` (null accepted); returns 0.
int32_t MCAFreeMessageTypeList(McaApplEntry* pAppl);
}

// Parses the text form of UFM's message types, for example
// "APPL1(CAT1(T1 T2)CAT2(T3))APPL2(CAT3(T4))", reading at most `length`
// bytes (less when a NUL comes first). 0 and the tree in `root` (null for an
// empty text); 9999 and no tree when the text is malformed or a name has more
// than 8 characters.
int32_t mcaParseMessageTypes(const char* text, size_t length, McaApplEntry** root);

// Frees a tree without a trace line (null accepted).
void mcaFreeTypeTree(McaApplEntry* root);
