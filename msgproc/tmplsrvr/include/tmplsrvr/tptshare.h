// The objects of the template server that its stop tool and the readers of
// the template area use as well: their names, the request queue, the reader
// protocol with its registry, and the server's log call. One place for all of
// them, so that the server and every reader follow the same protocol.
#pragma once

#include <cstdint>

#include "dmnobjts/dmnobjts.h"
#include "osfacet/kernelobj.h"
#include "tmplsrvr/tptarea.h"

// Aliases of the instance configuration; names are resolved with flags 6 and
// an empty appendix by the server and its clients alike.
inline constexpr const char* TPT_ALIAS_SHARED_MEM = "TMPLT_SHARED_MEM";
inline constexpr const char* TPT_ALIAS_MSG_QUEUE = "TMPLT_MSG_QUEUE";
inline constexpr const char* TPT_ALIAS_READ_SEM = "TMPLT_READ_SEM";
inline constexpr const char* TPT_ALIAS_WRITE_SEM = "TMPLT_WRITE_SEM";
inline constexpr const char* TPT_ALIAS_RCOUNT_SEM = "TMPLT_RCOUNT_SEM";
inline constexpr const char* TPT_ALIAS_PROTECTCOUNT_SEM = "TMPLT_PROTECTCOUNT_SEM";
constexpr unsigned short TPT_NAME_FLAGS = 6;

// The writer's wait for the read semaphore (TptSemWait), unless
// QRX_TMPLSRVR_SEM_WAIT_MS sets 10 to 10000 ms.
constexpr long TPT_SEM_WAIT_MS = 10000;

// Results of the functions below.
enum : long {
    TPT_RC_OK = 0,
    TPT_RC_QUEUE_FAILED = 9,    // the request queue could not be resolved or opened
    TPT_RC_READERS_FULL = 20,   // TptEnterRead: TPT_MAX_READERS readers are inside
    TPT_RC_NOT_OPEN = 21,       // an object of the area is not there
    TPT_RC_SEM_FAILED = 22,     // a semaphore operation failed
};

// The server's log call: component "ZUSYS", no catalogue. Severity 0 is a
// trace record of level 3; an information (severity below 8) also a diagnosis
// record marked as information, an error a diagnosis record marked as error.
void TptLog(const char* module, long severity, long reason, const char* function, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// A failed call of the daemon API at the start of the server or the stop
// tool: prints " %s %d \n" with the daemon API's text and reason on standard
// output, logs it under module and gives the exit code -1.
int TptDaemonFailed(const char* module, unsigned short rc, const char* called);

// The object name of a template object's alias (buffer of 120 bytes): 0, or
// the daemon API's result.
unsigned short TptGetRealName(const char* alias, char* realName);

// Resolves the request queue and opens it, creating it when it does not exist
// (msgget with 512). 0, or TPT_RC_QUEUE_FAILED after logging under module for
// user.
long TptGetMQHandle(const char* module, const char* user, QRXDOSMessageQueue& queue);

// The fields of a received request (length bytes of data), copied with
// bounds: user and identifier of at most 8 characters, always terminated; the
// bytes of a short request that did not come are zero.
struct TptRequestFields {
    int32_t request_id;
    char user_id[9];
    char template_id[9];
};
TptRequestFields TptDecodeRequest(const void* data, long length);

// The area and the four semaphores of the reader protocol.
struct TptObjects {
    QRXDOSNamedSharedMemory shm;
    void* area = nullptr;
    QRXDOSResourceSema readSem;     // held by the readers as a group, or by the writer
    QRXDOSEventSema writeSem;       // set by the writer to hold back new readers
    QRXOSSemaphore countSem;        // readers inside, 0 to TPT_MAX_READERS
    QRXDOSResourceSema protectSem;  // guards the count and the registry
};

// Opens the area and the semaphores as a reader does (they must exist):
// 0, or TPT_RC_NOT_OPEN (after QRXDOpen; names through the daemon).
long TptOpenForReading(TptObjects& objects);
// Closes what TptOpenForReading opened.
void TptCloseObjects(TptObjects& objects);

// Enters the area as a reader: waits while a change is announced, counts the
// reader in (the first reader takes the read semaphore for the group) and
// registers its process id. 0 when inside; TPT_RC_READERS_FULL when
// TPT_MAX_READERS readers are inside; TPT_RC_SEM_FAILED.
long TptEnterRead(TptObjects& objects);
// Leaves the area: counts the reader out (the last one gives the read
// semaphore back) and clears its registration. 0 or TPT_RC_SEM_FAILED.
long TptLeaveRead(TptObjects& objects);

// Writer side: drops the registrations of readers whose process has ended and
// sets the reader count to the readers left, under the protect-count
// semaphore (waiting at most waitMs for it). When no reader is left and the
// writer does not hold the read semaphore, a unit that an ended reader kept is
// given back. The number of live readers inside, or -1 when the protect-count
// semaphore was not granted in time.
long TptReclaimReaders(TptObjects& objects, bool writerHoldsReadSem, long waitMs);
// The number of registered readers whose process still runs (no lock taken).
long TptLiveReaders(TptObjects& objects);
