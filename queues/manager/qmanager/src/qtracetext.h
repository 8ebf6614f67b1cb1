// The texts of the queue trace entries, apart from the trace level and the
// writing, so that they can be checked and fuzzed on their own. The buffer may
// come from any writer of a pipe: no field is trusted to hold its terminator.
#pragma once

#include <cstdint>
#include <string>

#include "qmanager/qmgtbuf.h"

namespace qmanager {

// The entry of a request at level 1 or 2, with the source queue of a ROUTE.
std::string requestTraceEntry(const QMGTBUF& b, const char* sourceQueue, int level);
// The entries of an attach (with the buffer size and pipetable index) and of a detach.
std::string attachTraceEntry(uint16_t option, long size, const QMGTCA& ca, long index);
std::string detachTraceEntry(uint16_t option, const QMGTCA& ca);

}  // namespace qmanager
