// The 152-byte log record header: the head of every record sent to the log
// server (ZaruRecord) and the in-memory source of the diagnosis and trace
// records. Its layout crosses processes, so it is fixed byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>

// Record kinds in byte 16 of a header built for the files.
enum : uint8_t {
    QRX_LOG_KIND_DIAG = 2,
    QRX_LOG_KIND_TRACE = 4,
};

#pragma pack(push, 1)
struct QRXLogHeader {
    char counter[8];          // "[%5d]" and a NUL (trace and diagnosis only)
    char length[8];           // decimal record length and a NUL (ZaruRecord only)
    uint8_t kind;             // 2 diagnosis, 4 trace; the record type in a ZaruRecord
    uint8_t zero17[3];
    int32_t userLogPid;       // process id (user log records only)
    int32_t requestId;        // sender's clock in seconds when it sends (ZaruRecord only)
    char origin[8];           // "LOCAL", NUL-padded (ZaruRecord only)
    uint8_t zero36;
    char component[5];        // component id (diagnosis)
    char codes[2];            // two code characters (diagnosis)
    uint8_t zero44;
    char program[16];         // at most 15 characters and a NUL
    char function[26];        // at most 25 and a NUL
    char calledFunction[26];  // the called function that failed, or the caller
    char sourceFile[13];      // at most 12 and a NUL
    uint8_t zero126[2];
    int32_t sourceLine;
    int32_t pid;
    int32_t rc;
    int32_t reason;
    int32_t level;            // trace level of the record
    uint8_t zero148[4];
};
#pragma pack(pop)

static_assert(sizeof(QRXLogHeader) == 152);
static_assert(offsetof(QRXLogHeader, length) == 8);
static_assert(offsetof(QRXLogHeader, kind) == 16);
static_assert(offsetof(QRXLogHeader, userLogPid) == 20);
static_assert(offsetof(QRXLogHeader, requestId) == 24);
static_assert(offsetof(QRXLogHeader, origin) == 28);
static_assert(offsetof(QRXLogHeader, component) == 37);
static_assert(offsetof(QRXLogHeader, codes) == 42);
static_assert(offsetof(QRXLogHeader, program) == 45);
static_assert(offsetof(QRXLogHeader, function) == 61);
static_assert(offsetof(QRXLogHeader, calledFunction) == 87);
static_assert(offsetof(QRXLogHeader, sourceFile) == 113);
static_assert(offsetof(QRXLogHeader, sourceLine) == 128);
static_assert(offsetof(QRXLogHeader, pid) == 132);
static_assert(offsetof(QRXLogHeader, rc) == 136);
static_assert(offsetof(QRXLogHeader, reason) == 140);
static_assert(offsetof(QRXLogHeader, level) == 144);

// Copies text into a header field of width + 1 bytes: at most width characters,
// NUL-filled after them (null text: empty).
void QRXLogSetField(char* field, size_t width, const char* text);
// The source file name of a header: without its directories, at most 12 characters.
void QRXLogSetSourceFile(QRXLogHeader& header, const char* file);
