// Test stand-in for the control table library's log level entry, copied by the
// tests into a private installation tree as lib/libctltabls.so: the log level
// word holds the value of CTLSTUB_LOG_LEVEL ("fail": the call fails with 12).
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
uint16_t levels[4] = {4, 0, 0, 2};
}

extern "C" __attribute__((visibility("default"))) uint16_t BTGetLogLevelPointers(void** logLevel, void** routingTrace,
                                                                                 void** queueTrace, void** logPeriod,
                                                                                 int16_t* rc) {
    const char* value = getenv("CTLSTUB_LOG_LEVEL");
    if (value != nullptr && strcmp(value, "fail") == 0) {
        rc[0] = 612;
        return 12;
    }
    levels[0] = static_cast<uint16_t>(value != nullptr ? atoi(value) : 4);
    *logLevel = &levels[0];
    *routingTrace = &levels[1];
    *queueTrace = &levels[2];
    *logPeriod = &levels[3];
    return 0;
}
