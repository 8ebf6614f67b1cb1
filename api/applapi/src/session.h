// The process-wide API session that every API call shares, and the helpers
// the calls have in common: the call record of the API trace, failure
// records, the queue request and its reply mapping.
#pragma once

#include <cstdint>
#include <string>

#include "applapi/applapi.h"
#include "qmanager/qmgtbuf.h"
#include "ufmclnt/ufmclnt.h"

namespace applapi {

// Message states of the session.
enum : int { STATE_NONE = 0, STATE_READ = 1, STATE_LOCKED = 2, STATE_CREATED = 3 };

constexpr int kNameSize = 9;     // 8 characters and a terminator
constexpr int kQueueSlot = 9;    // bytes of the API queue list per queue of the group

struct ApiSession {
    bool daemonOpen = false;
    int traceSwitch = 0;
    bool attached = false;
    bool userNotified = false;
    char applName[kNameSize] = "";
    char requestedName[kNameSize] = "";
    char attachType[4] = "";
    char userId[kNameSize] = "";
    UFMUserData* user = nullptr;       // type "MEN" only
    int32_t queueCount = 0;
    char* queueList = nullptr;         // packed names, each zero-terminated
    size_t queueListSize = 0;          // bytes of the list area
    QMGTBUF request{};                 // the current message's fields between calls
    QMGTBUF scratch{};                 // requests whose reply replaces the message only on success
    int messageState = STATE_NONE;
    bool keyRead = false;
    char keyQueue[kNameSize] = "";
    char keyValue[17] = "";
    uint16_t keyKind = 0;
    char* text = nullptr;              // QRX_API_TEXT_SIZE bytes
    char* fieldArea = nullptr;         // QRX_API_FIELD_AREA_SIZE bytes
};

ApiSession& session();

// The component of every API trace and diagnosis record.
constexpr const char* kComponent = "API  ";

// The call record of function with text when the trace switch is on: 0 when
// written or not asked for; else the code the call returns (1 after a result
// of 12, else 7).
unsigned short callRecord(const char* function, const std::string& text);
// A failure record, written whatever the switch (level 1 unless given).
void failureRecord(const char* function, int rc, int reason, const std::string& text, int level = 1);
// The diagnosis record of a message whose row was changed outside the system.
void corruptedRecord(const char* function, const char* mrn);

// Clears buf and fills its communication area with the application name and
// its trace user with the session's user id.
void prepareRequest(QMGTBUF* buf, uint16_t request);

// Whether queue is one of the session's API queues.
bool fncIsApiQueue(const char* queue);

// Bounded length of a text that may lack its terminator within limit bytes:
// limit when there is none.
size_t boundedLength(const char* text, size_t limit);

// Whether an application name begins with a module prefix that applications
// may not take (the first three characters, with case as written).
bool reservedPrefix(const char* name);
// Whether queue is a queue name: 1 to 8 characters.
bool validQueueName(const char* queue);

// Test seam: the next attach fails to allocate its text buffer.
void failNextBufferAllocation();
bool takeBufferAllocationFailure();

}  // namespace applapi
