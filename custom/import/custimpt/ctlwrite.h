// The control-database writer of the components that keep their customization
// in "QRXCNTRL": it deletes a component's rows and inserts the imported ones in
// the run's unit of work, and never commits.
#pragma once

#include <cstdint>

// A work entry: its kind (by component) and its record.
struct CTL_ENTRY {
    int32_t kind;
    void* record;
};

enum : uint16_t {
    CTL_ZIBOL_LINK = 10,
    CTL_ALARMS = 129,
    CTL_AUTOM_PRINT = 130,
    CTL_USER_RIGHTS = 131,
    CTL_SWIFT_USE = 132,
};

// ZOV work records; each ends with the bits of the keywords given.
enum : int32_t { SU_HEADER_KIND = 1, SU_PROCESS_KIND = 2, SU_DEFS_KIND = 3 };

struct SU_HEADER {
    char destination[9];  // 0x2
    char emittingLT[13];  // 0x10
    char priority[3];     // 0x20: "U " or "N "
    char notification[3]; // 0x40: "Y " or "N "
    char obsolescence[4]; // 0x80
    uint32_t given;
};

struct SU_PROCESS {
    char workstation[9];  // 0x1, never given by a file
    char received[9];     // 0x2
    char naked[9];        // 0x4
    char commands[9];     // 0x8
    uint32_t given;
};

struct SU_DEFS {
    int16_t certTimeout;  // 0x1
    int16_t bkeTimeout;   // 0x2
    int16_t certExpiry;   // 0x4
    int16_t bkeStart;     // 0x8
    char keyCert[13];     // 0x10
    char cardMgmt[13];    // 0x20
    char support[13];     // 0x40
    uint32_t given;
};

// Host link work records; each ends with the bits of the keywords given.
enum : int32_t { ML_LOCAL_KIND = 1, ML_PARTNER_KIND = 2, ML_ASP_KIND = 3 };

struct ML_LOCAL {
    char node[9];            // 0x1
    unsigned char snaTrace;  // 0x2
    unsigned char tcpTrace;  // 0x8
    uint32_t given;
};

struct ML_PARTNER {
    char node[9];          // 0x1
    char tpName[9];        // 0x2
    char symDest[9];       // 0x4
    char userId[9];        // 0x8
    unsigned char method;  // 0x40: 0 crypt, 1 basic
    char host[65];         // 0x80
    int32_t port;          // 0x100
    char gateway[9];       // 0x200
    uint32_t given;
};

struct ML_ASP {
    char localAsp[9];       // 0x1
    char description[61];   // 0x2
    char localMtp[9];       // 0x4
    char partnerAsp[9];     // 0x8
    char partnerMtp[9];     // 0x10
    char partnerNode[9];    // 0x20
    char sendQueue[3][9];   // 0x40, 0x80, 0x100: urgent, normal, low
    char ackWait[9];        // 0x200
    char receive[9];        // 0x400
    uint16_t prefConnection;  // 0x2000: 1 SNA APPC, 2 TCP/IP
    unsigned char uxFlag1;    // 0x8000
    unsigned char uxFlag2;    // 0x10000
    unsigned char format1;    // 0x20000
    unsigned char format2;    // 0x40000
    unsigned char encrypt;    // 0x80000
    unsigned char autostart;  // 0x100000
    unsigned char recvDisabled;  // 0x400000
    unsigned char authenticate;  // 0x800000
    unsigned char traceLevel;    // 0x1000000
    char applExit[9];            // 0x2000000
    char secExit[9];             // 0x4000000
    char keyMod[9];              // 0x8000000
    unsigned char audit;         // 0x10000000
    uint32_t given;
};

// A queue event entry of the automatic print and alarms components.
enum : uint32_t {
    QE_ALARM = 0x1,
    QE_QUEUE = 0x2,
    QE_AUTOSTART = 0x40,
    QE_PRINT_TO_FILE = 0x200,
    QE_PRINTER_NEEDED = 0x2000,  // "Print_to_file" = "NO"
    QE_FAILED = 0x4000,
};
constexpr int32_t QE_KIND = 1;

struct QueueEventEntry {
    char alarm[9];
    char queue[9];
    char autostart[13];
    char printer[64];
    uint32_t flags;
};

// Replaces the rows of the component type with the entries 0 to bound
// (types 10, 131, 132; 129 and 130: 0 to bound - 1), empty slots and slots of
// another kind skipped. 0 written; 4 after the messages of a failure, its SQL
// code in *sqlcode.
int WriteControlTables(uint16_t type, CTL_ENTRY** entries, int bound, int32_t* sqlcode);
