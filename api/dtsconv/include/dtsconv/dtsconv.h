// What the data-transfer servers over TCP/IP and over APPC share of their
// conversation besides the transport: its state, the conversation error code,
// the service calls, the checks of an AD PDU, the application data buffer, the
// error report and the conversation trace file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "dtslib/dtslib.h"

constexpr uint32_t DTS_MAX_DATA = 0x400000;

struct DtsState {
    const char* tag = "";
    GxtServiceRecord service;
    GxtAdBuffer data;
    GxtErrorRecord error;
    unsigned char pdu[GXT_PDU_SIZE] = {};
    unsigned char trailer[5] = {};  // network form
    int32_t rc = 0, rs = 0, ec = 0;
    bool terminated = false;
    bool serviceCalled = false;
    unsigned char lastTrailer = 0;
    long elements = 0;
    time_t start = 0;
    FILE* trace = nullptr;
    char level = '0';
};

std::string DtsNow();

template <typename... Args>
void dtsTrace(DtsState& s, const char* format, Args... args) {
    if (s.trace) {
        gxttfprintf2(s.trace, format, args...);
        gxttfflush(s.trace);
    }
}

// The first error holds: later ones leave it.
void DtsFail(DtsState& s, int32_t rc, int32_t rs = 0, int32_t ec = 0);
// Calls the service with the request kind on the current PDU; RC 75 + kind
// when it failed.
void DtsCallService(DtsState& s, uint16_t kind);
// The announced data length of the AD PDU in s.pdu: false with RC 31, 32 or 33.
bool DtsAdLength(DtsState& s, uint32_t* length);
// Makes room for length bytes of application data (steps of 4096): false with RC 60.
bool DtsGrowBuffer(DtsState& s, uint32_t length);
// The trailer's code after its id and length were checked: the termination
// flag and the trace lines; RC 59 when it does not convert.
void DtsTrailerCode(DtsState& s);
// Fills the error record (type, codes and texts) when the service has not,
// traces it, and builds the error report PDU in s.pdu.
void DtsBuildErrorReport(DtsState& s, int32_t type);
// Creates the trace file: dir, the name's letters, digits, "_" and "-" (at
// most 8 characters), then ".000" to ".999", the first that does not exist;
// none when all do or the directory cannot be written.
FILE* DtsOpenTrace(const std::string& dir, const std::string& name);
// The closing lines of the trace (without the transport's first one).
void DtsTraceEnd(DtsState& s);
