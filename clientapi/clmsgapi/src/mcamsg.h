// What the message exports share: the checks every one of them begins with,
// the trace texts of the records, the mapping of queue management's reasons
// and the user log record of an operation.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "clmsgapi/mcarecords.h"
#include "qmanager/qmgtbuf.h"
#include "ufmclnt/ufmclnt.h"

namespace mca {

// False (5100 logged at severity 12) when the process is not attached.
bool attached(const char* function);
// The UFM user data; false when there is none (5603 logged at severity).
bool user(UFMUserData* data, int severity, const char* function);
// fncCheckStrLen with its failure logged as message 5000 with the insert.
bool validText(const char* text, int32_t maximum, const char* insert, const char* function);
// The queue named by the client is one of the user's client queues (or, for
// a copy or move target, one of his move-to queues): else traced, false.
bool mayUse(const char* queue, bool moveTarget, const char* function);

// Trace texts of the arguments.
std::string body(const char* text);
std::string rdata(const MsgRData* r);
std::string env(const MsgEnv* e);
std::string type(const MsgType* t);
std::string audit(const AuditLog* a);
std::string queues(const char* rqueues);

// The code of a failed request: the reasons in `mapped` give their codes
// (116 19, 117 and 119 21, 132 51, 144 39, 214 24) with their messages at
// severity 8; any other reason 9999 with message 5000.
int32_t mapReason(const QMGTBUF* buffer, std::initializer_list<int32_t> mapped, const char* function);

// Sends the user log record of an operation.
void userLog(int kind, const AuditLog* audit, const char* mrn, const MsgType* type, const char* source,
             const char* targets, const char* user, const char* text, const char* function);

// A text field of a buffer, at most its width.
template <size_t N>
std::string field(const char (&f)[N]) {
    size_t n = 0;
    while (n < N && f[n]) ++n;
    return std::string(f, n);
}

}  // namespace mca
