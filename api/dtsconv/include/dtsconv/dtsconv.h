// What the data-transfer servers over TCP/IP and over APPC share of their
// conversation: its state, the conversation error code, the service calls, the
// segment framing over either transport, the data phase, the checks of an AD
// PDU, the application data buffer, the error report and the conversation
// trace file.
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
// most 8 characters), then ".000" to ".999", the first that does not exist.
// When all do, ".999" is made anew and begins with a line that says the
// numbers have wrapped; none when the directory cannot be written.
FILE* DtsOpenTrace(const std::string& dir, const std::string& name);
// The closing lines of the trace (without the transport's first one).
void DtsTraceEnd(DtsState& s);

// How a server exchanges segments with its partner: a byte stream (the socket
// of the server over TCP/IP) or records (the CPI-C conversation of the server
// over APPC). The framing over either is the one of the functions below.
class DtsTransport {
public:
    // What follows the bytes sent: more of the same turn, the partner's turn,
    // the end of the conversation.
    enum class Next { Data, Turn, End };

    virtual ~DtsTransport() = default;
    // True for a byte stream: a segment is split from it by its length field.
    // False for records: each record is one segment.
    virtual bool stream() const = 0;
    // Stream: exactly length bytes, fewer when they did not come in time.
    // Records: one record of at most length bytes (0 bytes only waits for the
    // turn). The count received, or -1 when the conversation ended or failed
    // (the transport has set the termination flag and, for a failure, RC).
    virtual long receive(DtsState& s, unsigned char* into, long length, uint32_t seconds) = 0;
    // Sends length bytes; false with RC set.
    virtual bool send(DtsState& s, const unsigned char* data, long length, Next next) = 0;
    // The largest piece of application data one receive takes.
    virtual long piece() const = 0;
    // The reason of the last failed receive (RS or EC of the RC), and its text.
    virtual int32_t error() { return 0; }
    virtual std::string errorText() { return ""; }
    // False once nothing can be sent or received any more.
    virtual bool open() const { return true; }
    // After a trailer: waits until the partner has handed over the turn.
    virtual void awaitTurn(DtsState&) {}
    // Before each receive of the data phase (for the transport's trace line).
    virtual void beforeDataReceive(DtsState&) {}
    // After the receive of the connect request's segment (kind as
    // DtsReceiveSegment returns it), before it is checked.
    virtual void connectReceived(DtsState&, int /*kind*/) {}
};

// Receives one segment: 1 a trailer (in s.trailer, checked), 2 a PDU (host
// form in s.pdu), 0 an error (RC set) or the end of the conversation.
int DtsReceiveSegment(DtsState& s, DtsTransport& t);
// Receives the trailer after a PDU and checks it.
void DtsReceiveTrailer(DtsState& s, DtsTransport& t);
// Receives length bytes of application data into the buffer, which grows as needed.
void DtsReceiveData(DtsState& s, DtsTransport& t, uint32_t length);
// Sends the PDU in s.pdu (host form) in network form; false with RC set.
bool DtsSendPdu(DtsState& s, DtsTransport& t);
// Sends a trailer: termination ends the conversation, change direction hands
// over the turn.
bool DtsSendTrailer(DtsState& s, DtsTransport& t, unsigned char code);
// Sends application data as it is.
bool DtsSendData(DtsState& s, DtsTransport& t, const unsigned char* data, uint32_t length);
// The connect phase: the partner's connect request and its trailer, the
// client user into s.service.user, checkUser (when given; it fails the
// conversation for a user it refuses), the service's connect, and the connect
// confirmation handed over with the turn.
void DtsConnectPhase(DtsState& s, DtsTransport& t, void (*checkUser)(DtsState&) = nullptr);
// Builds the error report of the error type and sends it with the
// termination trailer, whatever went wrong before (RC is kept): false when it
// could not be sent.
bool DtsSendErrorReport(DtsState& s, DtsTransport& t, int32_t type);
// The end of the service's side: its disconnect when it was called (the first
// error's RC holds), else the trace line that none is needed.
void DtsDisconnect(DtsState& s);
// The data phase after the connect: application data answered by the service,
// empty status answered by empty status, until a termination trailer, the end
// of the conversation or an error.
void DtsDataPhase(DtsState& s, DtsTransport& t);
