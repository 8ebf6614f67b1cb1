// The remote card reader client: the four calls, the exchange of one request
// and its reply (Cro_dispatch), sending (Cro_wds) and receiving (Cro_rds). A
// reply comes plain or scrambled (2 zero bytes, the key, the PDU with all but
// its length scrambled); both are taken. Every reply is checked against its own
// length and the caller's buffer before anything is copied out of it.
#include "rdrclien/rdrclien.h"

#include <cstdio>
#include <cstring>

#include "basetool/scramble.h"
#include "memdumpr/memdumpr.h"
#include "osfacet/osutil.h"
#include "rdrclien/crspdu.h"
#include "rdrclien_internal.h"
#include "sockwrap/sockwrap.h"

namespace {

constexpr int kErrorText = 256;
constexpr unsigned kCallerBuffer = 3000;  // the read buffer of every caller
constexpr unsigned long kReceiveSeconds = 60;
constexpr unsigned long kSendSeconds = 60;
constexpr int kSendTries = 12;
constexpr const char* kDumpFile = "RDRCLIEN.DMP";

enum : short {
    kNotConnected = 8,
    kConnectFailed = 22,
    kBadRequest = 30,
    kOpenFailed = 31,
    kLengthMissing = 82,
    kTooLong = 83,
    kServerFailed = 99,
};

struct Client {
    QRXSocket socket;
    bool socketOpen = false;
    crs_pdu_s pdu{};
    char host[112] = {};
    unsigned short port = 0;
    bool connected = false;
    short code = 0;
    long reason = 0;
    char text[kErrorText] = {};
    bool dump = false;
};

// Made when the library is loaded; kept to the end of the process.
Client& client() {
    static Client* c = new Client;
    return *c;
}

void setText(char* error_text, const char* text) {
    if (error_text) std::snprintf(error_text, kErrorText, "%s", text);
}

void dumpPdu(const char* title, const void* pdu, unsigned length) {
    if (!client().dump) return;
    unsigned char masked[CRS_PDU_MAX];
    unsigned n = crsMaskedCopy(pdu, length, masked);
    Dump(kDumpFile, static_cast<long>(n), masked, title);
}

void dumpTitle(const char* title) {
    if (client().dump) Dump(kDumpFile, MEMDUMPR_TITLE, nullptr, title);
}

long socketReason(Client& c) {
    long e = static_cast<long>(c.socket.sockError(nullptr));
    return e != 0 ? e : 255;
}

void closeSocket(Client& c) {
    if (c.socketOpen) c.socket.sockClose();
    c.socketOpen = false;
}

// Sends the request: the whole PDU, with up to 12 tries of a send that moves
// nothing. 0, or the socket layer's error number.
bool Cro_wds(Client& c, long& reason) {
    dumpPdu("RDRCLIEN request", &c.pdu, c.pdu.total_length);
    for (int tries = 0; tries < kSendTries; ++tries) {
        long sent = c.socket.sockSend(reinterpret_cast<char*>(&c.pdu), c.pdu.total_length, kSendSeconds);
        if (sent == c.pdu.total_length) return true;
        if (sent < 0) break;
        OsSleep(1);
    }
    reason = socketReason(c);
    return false;
}

// Receives one reply into the PDU buffer: 0, or the code (82, 83, or the
// exchange's receive code) with the reason.
short Cro_rds(Client& c, short receiveCode, long& reason) {
    char* buf = reinterpret_cast<char*>(&c.pdu);
    std::memset(buf, 0, 4);
    if (c.socket.sockReceive(buf, 2, kReceiveSeconds) != 2) {
        reason = socketReason(c);
        return kLengthMissing;
    }
    bool scrambled = c.pdu.total_length == 0;
    unsigned char key[BZV_SCRAMBLE_KEY];
    if (scrambled) {
        if (c.socket.sockReceive(reinterpret_cast<char*>(key), sizeof key, kReceiveSeconds) != sizeof key ||
            c.socket.sockReceive(buf, 2, kReceiveSeconds) != 2) {
            reason = socketReason(c);
            return kLengthMissing;
        }
    }
    const unsigned length = c.pdu.total_length;
    // Below 2 there is no body to read; the count check below refuses it.
    if (length > CRS_PDU_MAX || length < CRS_PDU_MIN) {
        reason = length;
        return kTooLong;
    }
    if (c.socket.sockReceive(buf + 2, length - 2, kReceiveSeconds) != static_cast<long>(length - 2)) {
        reason = socketReason(c);
        return receiveCode;
    }
    if (scrambled) BzvScrambleData(key, reinterpret_cast<unsigned char*>(buf + 2), length - 2);
    dumpPdu("RDRCLIEN reply", buf, length);
    // The counts must fit the reply and the caller's buffer, or nothing is
    // copied out of it.
    if (!crsLengthsAgree(c.pdu) || c.pdu.data_length > kCallerBuffer) {
        reason = length;
        return kTooLong;
    }
    return 0;
}

// One request and its reply; on any failure the socket is closed and the
// transport text built.
short Cro_dispatch(Client& c) {
    static const struct {
        short sendCode, receiveCode;
        const char* sendText;
        const char* receiveText;
    } kinds[] = {
        {kOpenFailed, kOpenFailed, "Send OPEN request failed", "Get response to OPEN request failed"},
        {32, 42, nullptr, "Get response to READ request failed"},
        {33, 43, nullptr, "Get response to WRITE request failed"},
        {34, 44, nullptr, "Get response to CLOSE request failed"},
    };
    short code = 0;
    long reason = 0;
    const char* message = nullptr;
    const uint16_t function = c.pdu.function;
    if (function > CRS_CLOSE) {
        code = kBadRequest;
    } else {
        const auto& k = kinds[function];
        if (function == CRS_OPEN) {
            closeSocket(c);
            if (c.socket.initSockAddr(c.host, c.port) != 0) {
                code = kConnectFailed;
                reason = socketReason(c);
                message = "Connect to remote host failed";
            } else {
                c.socketOpen = true;
                if (c.socket.sockConnect(0, 0) != 0) {
                    code = kConnectFailed;
                    reason = socketReason(c);
                    message = "Connect to remote host failed";
                }
            }
        }
        if (code == 0 && !Cro_wds(c, reason)) {
            code = k.sendCode;
            message = k.sendText;
        }
        if (code == 0) {
            code = Cro_rds(c, k.receiveCode, reason);
            if (code != 0) message = k.receiveText;
        }
        if (function == CRS_CLOSE) {
            closeSocket(c);
            if (code == 0) code = static_cast<short>(c.socket.sockError(nullptr));
        }
    }
    if (code != 0) {
        closeSocket(c);
        c.connected = false;
        if (message) std::snprintf(c.text, sizeof c.text, "%s, RS = %ld", message, reason);
        else std::snprintf(c.text, sizeof c.text, "OZWCRO Error: RC = %d, RS = %ld", code, reason);
        dumpTitle(c.text);
    }
    c.code = code;
    c.reason = reason;
    return code;
}

// A fresh request of the function, all counts 0.
void newRequest(Client& c, uint16_t function) {
    c.pdu.total_length = CRS_PDU_MIN;
    c.pdu.function = function;
    c.pdu.read_count = 0;
    c.pdu.data_length = 0;
    c.pdu.message_length = 0;
    c.pdu.data[0] = 0;
    c.pdu.data[1] = 0;
}

// The message text of a reply into error_text (cut to 255 characters).
void copyMessage(const Client& c, char* error_text) {
    if (c.pdu.message_length == 0 || !error_text) return;
    unsigned n = c.pdu.message_length < kErrorText - 1 ? c.pdu.message_length : kErrorText - 1;
    std::memcpy(error_text, c.pdu.data + c.pdu.data_length, n);
    error_text[n] = '\0';
}

const char* kNotInitialized = "RDRCLIEN Connection not initialized";

}  // namespace

short init_rcom(const char* host, unsigned short tcp_port, unsigned short line_speed,
                const unsigned char* line_params, char* error_text) {
    Client& c = client();
    c.connected = false;
    c.code = 0;
    c.reason = 0;
    c.text[0] = '\0';
    c.dump = TRACE_ON_OR_OFF(":RDRCLIEN:") != 0;
    std::snprintf(c.host, sizeof c.host, "%s", host ? host : "");
    c.port = tcp_port;
    std::memset(&c.pdu, 0, CRS_PDU_MIN);
    newRequest(c, CRS_OPEN);
    c.pdu.line_speed = line_speed;
    if (line_params) std::memcpy(c.pdu.line_params, line_params, 4);
    short rc = Cro_dispatch(c);
    if (rc != 0) {
        setText(error_text, c.text);
        return rc;
    }
    if (c.pdu.function != CRS_OPEN + CRS_REPLY) {
        setText(error_text, "RDRCLIEN Incorrect OPEN response parameter");
        return CRS_OPEN + CRS_REPLY;
    }
    copyMessage(c, error_text);
    if (c.pdu.return_code != 0) return kServerFailed;
    c.connected = true;
    return 0;
}

short read_rcom(char* buffer, unsigned short* length, unsigned short attempts, char* error_text) {
    Client& c = client();
    *length = 0;
    setText(error_text, "");
    if (!c.connected) {
        setText(error_text, kNotInitialized);
        return kNotConnected;
    }
    newRequest(c, CRS_READ);
    c.pdu.read_count = attempts;
    short rc = Cro_dispatch(c);
    if (rc != 0) {
        setText(error_text, c.text);
        return rc;
    }
    if (c.pdu.function != CRS_READ + CRS_REPLY) {
        setText(error_text, "RDRCLIEN Incorrect READ response parameter");
        return CRS_READ + CRS_REPLY;
    }
    copyMessage(c, error_text);
    if (c.pdu.return_code != 0) return kServerFailed;
    if (c.pdu.data_length != 0) {
        std::memcpy(buffer, c.pdu.data, c.pdu.data_length);
        *length = c.pdu.data_length;
    }
    return 0;
}

short write_rcom(char* buffer, unsigned short* length, char* error_text) {
    Client& c = client();
    setText(error_text, "");
    if (!c.connected) {
        setText(error_text, kNotInitialized);
        return kNotConnected;
    }
    if (*length > CRS_WRITE_MAX) {
        // It would not fit one PDU; nothing is sent and the connection stays.
        std::snprintf(c.text, sizeof c.text, "OZWCRO Error: RC = %d, RS = %d", 33, *length);
        setText(error_text, c.text);
        return 33;
    }
    newRequest(c, CRS_WRITE);
    c.pdu.data_length = *length;
    std::memcpy(c.pdu.data, buffer, *length);
    c.pdu.total_length = static_cast<uint16_t>(CRS_PDU_MIN + *length);
    c.pdu.data[*length] = 0;
    c.pdu.data[*length + 1] = 0;
    short rc = Cro_dispatch(c);
    if (rc != 0) {
        setText(error_text, c.text);
        return rc;
    }
    if (c.pdu.function != CRS_WRITE + CRS_REPLY) {
        setText(error_text, "RDRCLIEN Incorrect WRITE response parameter");
        return CRS_WRITE + CRS_REPLY;
    }
    copyMessage(c, error_text);
    if (c.pdu.return_code != 0) return kServerFailed;
    return 0;
}

short close_rcom(char* error_text) {
    Client& c = client();
    if (!c.connected) {
        setText(error_text, kNotInitialized);
        return kNotConnected;
    }
    newRequest(c, CRS_CLOSE);
    short rc = Cro_dispatch(c);
    c.connected = false;
    if (rc != 0) {
        setText(error_text, c.text);
        return rc;
    }
    if (c.pdu.function != CRS_CLOSE + CRS_REPLY) {
        setText(error_text, "RDRCLIEN Incorrect CLOSE response parameter");
        return CRS_CLOSE + CRS_REPLY;
    }
    copyMessage(c, error_text);
    if (c.pdu.return_code != 0) return kServerFailed;
    return 0;
}

void rdrclienAdoptConnection(int fd) {
    Client& c = client();
    closeSocket(c);
    c.socket.sockSetHandle(static_cast<unsigned>(fd));
    c.socketOpen = true;
    c.connected = true;
}
