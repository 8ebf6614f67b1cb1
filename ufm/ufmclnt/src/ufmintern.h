// What the sources of the client library share: the log calls under the
// library's component and module, the building of requests and answers, and
// the session process id.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "fnctrace/fnctrace.h"
#include "loglibry/loglibry.h"
#include "ufmclnt/ufmclnt.h"

namespace ufmclnt {

constexpr const char* kComponent = "ZUSYS";
constexpr const char* kModule = "ufmclnt";

// A program trace line of the library.
#define UFM_TRACE(level, function, called, rc, reason, ...)                                                 \
    QRXLog(::ufmclnt::kComponent, (rc), (reason), nullptr, 0, QRX_LOG_TRACE, (level), ::ufmclnt::kModule, \
           (function), (called), __FILE__, __LINE__, __VA_ARGS__)
// A main catalogue message in the diagnosis log, kept as the last logged text.
#define UFM_CATMSG(function, number, rc, ...)                                                           \
    QRXLog(::ufmclnt::kComponent, (rc), 0, nullptr, (number), QRX_LOG_DIAG | QRX_LOG_TRACE_LEVEL1, 1, \
           ::ufmclnt::kModule, (function), "", __FILE__, __LINE__, nullptr, __VA_ARGS__)

// A request of the index, everything else zero until set; wiped when it
// goes, since it may carry passwords.
class Request {
public:
    explicit Request(int32_t index);
    ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // Copies the text into the field: false when it does not fit (it is not
    // sent then). A null text is the empty one.
    bool setUser(const char* userId);
    bool setText(char (&field)[UFM_VAR_SIZE], const char* text);

    umprcinp r;
};

// An answer with room for n data bytes, zero-filled, its length word set to
// 21 + n. Null (after message 4002 under function) when there is no memory.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Answer = std::unique_ptr<umprcout, FreeDeleter>;
Answer allocateAnswer(std::size_t n, const char* function);

// Sends the request; a failed exchange goes through HandlePipe. The exchange
// result (0 with the answer's outcome in answer->lRc).
int32_t exchange(Request& request, umprcout* answer);

// Sends a request whose answer has no data: its outcome, or the exchange's
// failure.
int32_t sendSimple(Request& request);

// Builds and sends a request of a record (its pid and user id) or of the kept
// session; false with rc set when it cannot be sent (8).
bool fromRecord(Request& request, const UFMUserData* record, int32_t* rc);
bool fromKept(Request& request, const char* function, int32_t* rc);

// The session process id: "ZBLPPID" when set and not 0, else "QRX_PPID" when
// not 0, else the own process id.
int32_t sessionPid();
// Sets "ZBLPPID" to pid for the children.
void setSessionPid(int32_t pid);
// The own process id.
int32_t ownPid();

}  // namespace ufmclnt
