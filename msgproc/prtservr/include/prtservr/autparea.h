// What the automatic print server, its operating program and its stop tool
// share: the layout of the area "AUTP_SHR_MEMORY", the aliases of its objects
// and the names of the printer semaphores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr char AUTP_SHR_MEMORY[] = "AUTP_SHR_MEMORY";
constexpr char AUTP_SHR_MEM_SEM[] = "AUTP_SHR_MEM_SEM";
constexpr char AUTP_STOP_SEM[] = "AUTP_STOP_SEM";
constexpr char AUTP_ANSWER_SEM[] = "AUTP_ANSWER_SEM";
constexpr char AUTP_ALARM_SEMA[] = "ALARM_SEMA";
// The printer name that stands for printing into files.
constexpr char AUTP_FILE_PRINTER[] = "QRXFILE";

enum : int { AUTP_MAX_PRINTERS = 999, AUTP_PRINTER_NAME_MAX = 64, AUTP_QUEUE_NAME_MAX = 8 };

// Queue states.
enum : char { AUTP_STARTED = 'E', AUTP_START_PENDING = 'N', AUTP_STOPPED = 'D' };

#pragma pack(push, 1)
struct AutpPrinterEntry {
    char printer_name[65];     // zero-terminated; empty: the first unused slot
    uint16_t printer_index;    // the slot's own position
    int32_t printer_enabled;   // 1: the server serves the printer's queues
    uint32_t alarm_sem;        // the server's index of the printer's semaphore; its own process only
};

struct AutpQueueEntry {
    char queue_name[9];
    uint16_t queue_printer;    // index into the printer table
    uint16_t file_number;      // 0 for a printer queue; 1, 2, ... for the file queues
    char status;               // AUTP_STARTED, AUTP_START_PENDING, AUTP_STOPPED
    char reserved[4];
    int32_t msgs_waiting;      // 1: the queue may hold messages
    uint32_t msg_counter;      // number of the last message printed
};

// The fixed part; the queue table follows it.
struct AutpSharedArea {
    uint16_t queue_count;
    AutpPrinterEntry printers[AUTP_MAX_PRINTERS];
};
#pragma pack(pop)

static_assert(sizeof(AutpPrinterEntry) == 75);
static_assert(offsetof(AutpPrinterEntry, printer_index) == 65);
static_assert(offsetof(AutpPrinterEntry, printer_enabled) == 67);
static_assert(offsetof(AutpPrinterEntry, alarm_sem) == 71);
static_assert(sizeof(AutpQueueEntry) == 26);
static_assert(offsetof(AutpQueueEntry, queue_printer) == 9);
static_assert(offsetof(AutpQueueEntry, file_number) == 11);
static_assert(offsetof(AutpQueueEntry, status) == 13);
static_assert(offsetof(AutpQueueEntry, msgs_waiting) == 18);
static_assert(offsetof(AutpQueueEntry, msg_counter) == 22);
static_assert(sizeof(AutpSharedArea) == 74927);

// Bytes of an area with count queue entries.
constexpr long AutpAreaSize(long count) { return static_cast<long>(sizeof(AutpSharedArea)) + 26 * count; }

// The queue table behind the fixed part.
inline AutpQueueEntry* AutpQueues(AutpSharedArea* area) {
    return reinterpret_cast<AutpQueueEntry*>(reinterpret_cast<char*>(area) + sizeof(AutpSharedArea));
}

// The appendix of a printer's semaphore: the name with every "\" made "_".
// Empty when the name cannot name an object: an appendix holding "/" or
// beginning with "." could reach other objects or paths.
std::string AutpSemAppendix(const char* printerName);

// A second of automatic print: the print server's wait between its passes,
// the pauses of its end (the 3 seconds it holds the area semaphore, the 2
// before it frees the area) and the stop tool's after the answer: 1000 ms,
// unless QRX_AUTP_SECOND_MS sets 10 to 1000 (test instances use it so that a
// stop does not wait out the pauses, nor a started queue a whole second).
int AutpPauseSecondMs();
// Sleeps seconds of those pauses.
void AutpPause(int seconds);
