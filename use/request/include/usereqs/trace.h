// The binary trace file of a RERID Avod process: a file of bounded size that
// holds a chain of records from offset 0, each behind a 12-byte head of three
// little-endian int32 words. An entry record is [length, sequence number,
// time] and its data areas (int32 length, then the bytes); a free-space record
// is [length, -1 end or -2 skip, 0]. When the file is full the oldest entries
// are overwritten, so the chain always ends at an end head.
#pragma once

#include <cstdint>

enum : int32_t {
    FJK_TRACE_HEAD = 12,
    FJK_TRACE_END = -1,
    FJK_TRACE_SKIP = -2,
};

// The trace control record of the process. The sequence counter is 32 bits
// wide (written from 1 up to 0x7FFFFFFF, then from 1 again), so that a reader
// finds the oldest entry of a file holding more than 65535 entries.
struct FJKXTRA {
    char path[256];        // "TRACE.DAT"
    int32_t max_size;      // 65536
    int32_t handle;        // 0 or -1: tracing is off
    int32_t position;      // where the next entry goes
    int32_t buffer_size;   // 128
    char* buffer;          // entry buffer
    int32_t write_length;
    uint32_t sequence;     // of the last entry written
    int32_t free_kind;     // of the free-space head behind the current entry
    int32_t free_length;
};

extern FJKXTRA* gpTRA;
// The process's log level; fjkntrac writes from level 3 on.
extern short log_level;

// Opens the file at gpTRA->path (created or truncated, mode 0600) and writes
// the end head [maximum size, -1, 0]: 0, also when it failed (tracing stays off).
int fjkxopen();
// Appends one entry with the areas whose pointer is set and length above 0:
// 0. Nothing is written for switch 0, a closed file or no such area; an entry
// longer than the maximum size less 24 is dropped ("not enough stor").
int fjkxtrac(char sw, const void* p1, int32_t l1, const void* p2 = nullptr, int32_t l2 = 0,
             const void* p3 = nullptr, int32_t l3 = 0, const void* p4 = nullptr, int32_t l4 = 0,
             const void* p5 = nullptr, int32_t l5 = 0, const void* p6 = nullptr, int32_t l6 = 0,
             const void* p7 = nullptr, int32_t l7 = 0, const void* p8 = nullptr, int32_t l8 = 0,
             const void* p9 = nullptr, int32_t l9 = 0, const void* p10 = nullptr, int32_t l10 = 0,
             const void* p11 = nullptr, int32_t l11 = 0);
// From log level 3 on: one entry with the 16-byte head (component, kind, level
// and flag bytes), then label and data of each triple whose data is set: 0.
int fjkntrac(const char* component, const char* kind, char sw, char level, char flag,
             const char* label1, const void* data1, uint16_t length1,
             const char* label2 = nullptr, const void* data2 = nullptr, uint16_t length2 = 0,
             const char* label3 = nullptr, const void* data3 = nullptr, uint16_t length3 = 0,
             const char* label4 = nullptr, const void* data4 = nullptr, uint16_t length4 = 0,
             const char* label5 = nullptr, const void* data5 = nullptr, uint16_t length5 = 0);
