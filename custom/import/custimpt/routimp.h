// The routing component of the import: names and routing conditions of a
// ".ROU" file, checked whole and written into base tables 3 and 6.
#pragma once

#include <cstdint>

#include "ctltabls/ctltabls.h"

enum : int32_t { NT_QUEUE = 1, NT_FIELD = 3, NT_CONSTANT = 4 };
enum : int32_t { RT_DEFAULT = 0, RT_SOURCE = 1, RT_TARGET = 2 };

// The operator mark of condition 1 that makes a routing record a source record.
constexpr uint16_t RT_SOURCE_MARK = 68;
constexpr int ROUT_MAX_NAMES = 1024;
constexpr int ROUT_MAX_ROUTING = 4096;

struct NTABLE_ENTRY {
    char name[12];
    int32_t kind;
    BTNameRec* record;
};

struct ROUTE_ENTRY {
    int32_t kind;
    BTRouteRec* record;
};

// A product of base table 1 with its purpose groups.
struct PRODUCT_ENTRY {
    char name[36];
    int16_t count;
    struct {
        char name[36];
        int32_t maxQueues;
        int32_t counter;
    } groups[50];
};
constexpr int PRODUCT_COUNT = 6;

// Fills products from base table 1 and the purpose tables: 0, or 8 after a trace.
int InitProductArray(PRODUCT_ENTRY products[PRODUCT_COUNT]);

// 0 imported (or nothing to do); 1 after the messages of what failed.
int ImportRouting(const char* fileName);

// Writes table 3 or 6 of the second area from the work entries: 0, or 1 after a message.
int WriteBaseTable(int table, void** entries, int count);
