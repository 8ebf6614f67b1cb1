// The daemon API's per-process state and the helpers its calls share; not part
// of the library's interface.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "daemnapi/daemnapi.h"

namespace qrxdapi {

struct State {
    int opened = 0;             // set by the first QRXDOpen that opened both queues
    int32_t ownPid = 0;
    QRXOSMessageQueue cmdQueue;
    std::string cmdQueueName;   // the command queue's full name, for the sender proofs
    QRXOSMessageQueue replyQueue;
    uint16_t counter = 0;       // the next record's usMsgCounter
    // The queue reads records through Mesg, so they get its alignment.
    alignas(Mesg) QrxdReply reply{};          // every reply except STATUS; kept until the next wait
    alignas(Mesg) QrxdStatusReply status{};
    unsigned traceLevel = 0;    // the daemon's log level as QRXDOpen asked for it
    FILE* traceFile = nullptr;
    uint16_t printFlag = 0;     // print the daemon's console lines
    QRXDWaitHook waitHook = nullptr;
};

State& state();

// The own process id (taken once).
int32_t ownPid();

// Empties the reason and the operator text, as every call does first.
void beginCall();
// True when the library is opened; else reason 927 (the caller returns 12).
bool requireOpened();
// True when the top handle is the daemon's own with a command handler: its
// waited commands are answered in the process, without the queues.
bool daemonSelfHandled();

// One line into the API trace file when the daemon's log level is 4 or more.
void trace(const char* function, const char* format, ...) __attribute__((format(printf, 2, 3)));

// While the process is signed on, it ends when the daemon ends (api_watch.cpp).
void startDaemonWatch();
void stopDaemonWatch();

// Copies text into a field of size bytes, cut to size - 1 and zero-filled.
void copyField(char* field, size_t size, const char* text);

}  // namespace qrxdapi
