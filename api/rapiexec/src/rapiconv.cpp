// What both remote API servers' conversations share (see rapiconv.h).
#include "rapiexec/rapiconv.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "daemnapi/daemnapi.h"
#include "loglibry/loglibry.h"

namespace {

// One record of the conversation to the executer: true when it took it.
bool execute(RapiConversation& c, int16_t type, const char* framingStep) {
    c.record.recordType = type;
    c.record.result = 0;
    // The frame lines appear only when the caller names a step and the trace level is at least 3.
    const bool framed = framingStep != nullptr && c.trace >= 3;
    if (framed) RapiLogf(c, "%s     %s: %s\n", c.name, framingStep, "Going to call application server");
    TsiExecute(&c.record, c.log, c.trace);
    if (framed) RapiLogf(c, "%s     %s: %s\n", c.name, framingStep, "Return from application server");
    return c.record.result == 0;
}

}  // namespace

RapiConversation::~RapiConversation() { std::free(buffer); }

// Accepts digits only: null, an empty text, a sign or a blank gives false. The cast is needed
// because isdigit is undefined for negative char values.
bool RapiIsNumber(const char* text) {
    if (!text || !*text) return false;
    for (const char* p = text; *p; ++p)
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    return true;
}

// Takes "TS=" for the trace level and "TP=" for the log directory, in either case and with blanks
// around the "=". True means the option was recognized, even if its value was unusable: "ts=x"
// leaves the trace level as it was.
bool RapiTraceOption(RapiLogged& c, const char* arg) {
    if (arg[0] != 'T' && arg[0] != 't') return false;
    const char second = static_cast<char>(std::toupper(static_cast<unsigned char>(arg[1])));
    if (second != 'S' && second != 'P') return false;
    const char* v = arg + 2;
    while (*v == ' ') ++v;
    if (*v != '=') return false;
    ++v;
    while (*v == ' ') ++v;
    if (second == 'S') {
        // Levels above 3 are lowered to 3, so "TS = 7" sets 3.
        if (RapiIsNumber(v)) c.trace = std::atoi(v) > 3 ? 3 : std::atoi(v);
    } else if (*v) {
        std::snprintf(c.logDirectory, sizeof c.logDirectory, "%s", v);
        const size_t n = std::strlen(c.logDirectory);
        // One closing separator is removed, but a lone "/" is kept because n must be greater than
        // 1.
        if (n > 1 && (c.logDirectory[n - 1] == '/' || c.logDirectory[n - 1] == '\\')) c.logDirectory[n - 1] = 0;
    }
    return true;
}

// Reads the id from the partner's bytes: 04 00 from an ASCII partner and 00 04 from another kind
// both give 4. This fits only a record not yet handed over, because onDeliver stores the id back
// in the server's order.
unsigned RapiRecordId(unsigned char kind, const unsigned char* data) {
    return kind == RAPI_KIND_ASCII ? data[RAPI_OFF_APIID] | (data[RAPI_OFF_APIID + 1] << 8)
                                   : (data[RAPI_OFF_APIID] << 8) | data[RAPI_OFF_APIID + 1];
}

// Returns null on success, else the name of the call that failed, with its code in *rc. The signon
// is tried only after a successful open.
const char* RapiSignOn(RapiLogged& c, const char* module, const char* function, unsigned short* rc) {
    const char* failed = nullptr;
    if ((*rc = QRXDOpen()) != 0) failed = "QRXDOpen()";
    else if ((*rc = QRXDSignon("qrx4xecu")) != 0) failed = "QRXDSignon()";
    if (failed)
        QRXLog("ZUSYS", 8, qrxdapi_reason, "msgcatmain.dll", 0, QRX_LOG_DIAG, 0, module, function, failed, __FILE__,
               __LINE__, "%s: %s failed in %s: %s", c.name, failed, __FILE__, ucaQRXDErrorMessage);
    return failed;
}

// Call this after RapiSignOn, since a failed allocation signs off again. The size matches the
// limit to which TsiExecute cuts a record's length, and the destructor of the conversation frees
// the buffer.
bool RapiTakeBuffer(RapiConversation& c, const char* function) {
    c.buffer = static_cast<unsigned char*>(std::calloc(1, RAPI_BUFFER_SIZE));
    if (!c.buffer) {
        RapiSetError(c, 8, errno, 0, __LINE__, function);
        QRXDSignoff();
        return false;
    }
    c.record.dataArea = c.buffer;
    return true;
}

bool RapiHandOver(RapiConversation& c, const char* first, bool framed) {
    const bool isFirst = !c.firstRecord;
    if (isFirst) {
        RapiLogf(c, "%s_had %s received on %s\n", c.name, first, RapiNow().c_str());
        // Set before the executer runs, so a refused CONNECT is not sent again; the next record
        // goes out as DELIVER. The kind is saved now because the executer writes its reply into
        // the same buffer.
        c.firstRecord = true;
        c.kind = c.buffer[RAPI_OFF_KIND];
    } else {
        RapiLogf(c, "%s_had API request received on %s\n", c.name, RapiNow().c_str());
    }
    const bool taken = execute(c, isFirst ? TSI_CONNECT : TSI_DELIVER, framed ? "Fsm_had" : nullptr);
    // Set even when the executer refused the record, so that RapiDisconnect still sends the
    // DISCONNECT that signs off and closes the status file.
    c.executerCalled = true;
    if (!taken) RapiSetError(c, isFirst ? 0x56 : 0x57, c.record.result, 2, __LINE__, "Fsm_had");
    return taken;
}

void RapiDisconnect(RapiConversation& c, bool framed, const char* notNecessary) {
    if (!c.executerCalled) {
        RapiLogf(c, "\n%s_dlc %s\n", c.name, notNecessary);
    } else if (execute(c, TSI_DISCONNECT, framed ? "Fsm_dlc" : nullptr)) {
        RapiLogf(c, "\n%s_dlc Successfully disconnected from API server\n", c.name);
    } else {
        RapiSetError(c, 88, c.record.result, 2, __LINE__, "Fsm_dlc");
        RapiLogf(c, "\n%s_dlc Disconnect failed, SP RC = %d\n", c.name, c.record.result);
    }
    c.state = 255;
}
