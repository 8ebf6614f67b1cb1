// QRXEventLog: writes events of the three known identifiers under a source name
// into syslog (the source is the ident). With QRX_EVENTLOG_FILE set, each event is
// appended to that file as one line "source|type|0xIDENTIFIER|text" instead.
#pragma once

#include <cstdint>
#include <string>

#include "osfacet/osbase.h"

// Event identifiers; the type of an event follows from its identifier.
enum : unsigned long {
    QRX_EVT_INFORMATION = 0x00000001UL,
    QRX_EVT_WARNING = 0x80000002UL,
    QRX_EVT_ERROR = 0xC0000003UL,
};

// Results of elfInit and elfEvent.
enum : long {
    QRX_ELF_OK = 0,
    QRX_ELF_REGISTRY_FAILED = 1,
    QRX_ELF_REGISTER_FAILED = 2,
    QRX_ELF_NOT_REGISTERED = 4,
    QRX_ELF_UNKNOWN_ID = 5,
    QRX_ELF_WRITE_FAILED = 0xC0000003L,
};

class QRXEventLog : public QRXOSBaseClass {
public:
    QRXEventLog() = default;
    // Does not deregister the source (there is nothing to deregister on Linux).
    ~QRXEventLog() override = default;

    // Registers the source: 0, or 2 for a missing or empty source name. syslog
    // needs no registry values, so 1 does not occur here.
    long elfInit(const char* source, const char* unused = nullptr);

    // Writes one event: 0; 5 for an identifier not in the table (nothing written);
    // 4 when the source is not registered; 0xC0000003 when the write fails (the
    // last error then holds errno).
    long elfEvent(unsigned long identifier, const char* text);

private:
    std::string source_;
    uint16_t registered_ = 0;
};
