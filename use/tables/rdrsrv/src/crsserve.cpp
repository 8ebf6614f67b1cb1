// The conversation of the remote card reader server (see crsserve.h). Requests
// are checked before they reach the port: a request that arrives before OPEN, a
// second OPEN, and a WRITE whose data run past what arrived are answered with
// return code -1 and a message. The conversation log and the dumps never show
// card reader data or message bytes: they may carry keys and certificates.
#include "crsserve.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "memdumpr/memdumpr.h"
#include "osfacet/osutil.h"

extern char** environ;

namespace {

constexpr const char* kInvalid = "RDRSRV_inv Invalid card reader request received";
constexpr int kSendTries = 12;

void logf(CrsServer& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logf(CrsServer& s, const char* format, ...) {
    if (!s.log) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(s.log, format, args);
    va_end(args);
}

void dumpMasked(CrsServer& s, const char* title, const void* data, unsigned length) {
    if (!s.dump) return;
    unsigned char masked[CRS_PDU_MAX];
    unsigned n = crsMaskedCopy(data, length, masked);
    Dump(s.dumpFile, static_cast<long>(n), masked, title);
}

void stamp(char* text, size_t size, time_t when) {
    tm local{};
    localtime_r(&when, &local);
    std::strftime(text, size, "%c", &local);
}

// Only these variables reach the log: others may hold passwords or keys.
bool loggedVariable(const char* entry) {
    if (OSSecretVariable(entry)) return false;
    return std::strncmp(entry, "QRX", 3) == 0 || std::strncmp(entry, "PATH=", 5) == 0 ||
           std::strncmp(entry, "LANG=", 5) == 0 || std::strncmp(entry, "LC_", 3) == 0;
}

void logEnvironmentAndArguments(CrsServer& s) {
    int n = 0;
    for (char** e = environ; e && *e; ++e)
        if (loggedVariable(*e)) logf(s, "RDRSRV     Env var  %2d is %s\n", n++, *e);
    logf(s, "\n");
    for (int i = 0; i < s.argc; ++i) logf(s, "RDRSRV     Argument %2d is %s\n", i, s.argv[i]);
}

// The first 16 bytes of what went in or out, as one dump line.
void logFirstBytes(CrsServer& s, const char* prefix, const void* data, unsigned length) {
    char text[64];
    Crs_dumpText(static_cast<const unsigned char*>(data), length < 16 ? length : 16, false, text);
    logf(s, "%s %6.6X  %s\n", prefix, 0, text);
}

// The card reader data of a READ or WRITE, masked, with its frame lines.
void logCardData(CrsServer& s, const char* prefix, unsigned length) {
    logf(s, "%s Length of card rdr data  is %d\n", prefix, length);
    logf(s, "\n%s Card reader data begin --------------------------------------------*", prefix);
    char text[64];
    for (unsigned at = 0; at < length; at += 16) {
        unsigned n = length - at < 16 ? length - at : 16;
        Crs_dumpText(reinterpret_cast<const unsigned char*>(s.pdu.data + at), n, true, text);
        logf(s, "\n%s %6.6X  %s", prefix, at, text);
    }
    logf(s, "\n%s Card reader data end ----------------------------------------------*\n\n", prefix);
}

// The message of a reply: the error text with its terminator behind the data.
void addMessage(CrsServer& s) {
    size_t n = strnlen(s.errorText, sizeof s.errorText - 1);
    if (n == 0) return;
    std::memcpy(s.pdu.data + s.pdu.data_length, s.errorText, n);
    s.pdu.data[s.pdu.data_length + n] = '\0';
    s.pdu.message_length = static_cast<uint16_t>(n);
    s.pdu.total_length = static_cast<uint16_t>(s.pdu.total_length + n);
    logf(s, "RDRSRV_msg %s\n", s.errorText);
}

void reply(CrsServer& s, uint16_t function, short rc) {
    s.pdu.function = function;
    s.pdu.return_code = rc;
    s.pdu.total_length = static_cast<uint16_t>(CRS_PDU_MIN + s.pdu.data_length);
    s.pdu.message_length = 0;
    addMessage(s);
}

// A request the port must not see: return code -1 and the text.
void refuse(CrsServer& s, uint16_t function, const char* text) {
    std::snprintf(s.errorText, sizeof s.errorText, "%s", text);
    s.pdu.data_length = 0;
    reply(s, function, -1);
}

bool Crs_rds(CrsServer& s) {
    char* buf = reinterpret_cast<char*>(&s.pdu);
    std::memset(buf, 0, sizeof s.pdu);
    if (s.socket.sockReceive(buf, 2, s.receiveSeconds) != 2) {
        logf(s, "\nRDRSRV_rds Receive data segment length field failed\n");
        return false;
    }
    const unsigned length = s.pdu.total_length;
    logf(s, "\nRDRSRV_rds PDU length field received, PDU length is %d\n", length);
    // Below 20 there is no whole header to answer.
    if (length > CRS_PDU_MAX || length < CRS_PDU_MIN) {
        logf(s, "\nRDRSRV_rds Data segment length %d is invalid\n", length);
        return false;
    }
    long got = s.socket.sockReceive(buf + 2, length - 2, s.receiveSeconds);
    if (got != static_cast<long>(length - 2)) {
        logf(s, "\nRDRSRV_rds Receive data error RC = %ld, RS = %lu\n", got, s.socket.sockError(nullptr));
        return false;
    }
    logf(s, "RDRSRV_rds Begin of inbound data:\n");
    logFirstBytes(s, "RDRSRV_rds", buf, length);
    dumpMasked(s, "RDRSRV request", buf, length);
    return true;
}

void Crs_opn(CrsServer& s) {
    logf(s, "\nRDRSRV_opn OPEN  request received\n");
    if (s.portOpened) {
        // A second open of the port by this process would wait for itself.
        refuse(s, CRS_OPEN + CRS_REPLY, "RDRSRV_opn The card reader port is open already");
        return;
    }
    s.portOpened = true;
    short rc = s.port.init(s.portName, s.portNumber, s.pdu.line_speed, s.pdu.line_params, 0, s.errorText);
    s.pdu.data_length = 0;
    reply(s, CRS_OPEN + CRS_REPLY, rc);
}

void Crs_rea(CrsServer& s) {
    logf(s, "\nRDRSRV_rea READ  request received\n");
    if (!s.portOpened) {
        refuse(s, CRS_READ + CRS_REPLY, "RDRSRV_rea READ request received before OPEN");
        return;
    }
    short length = 0;
    s.pdu.data_length = 0;
    short rc = s.port.read(s.pdu.data, &length, s.pdu.read_count, s.portNumber, 0, s.errorText);
    s.pdu.data_length = length > 0 && length <= CR_READ_MAX ? static_cast<uint16_t>(length) : 0;
    if (s.pdu.data_length) logCardData(s, "RDRSRV_rea", s.pdu.data_length);
    reply(s, CRS_READ + CRS_REPLY, rc);
}

void Crs_wrt(CrsServer& s) {
    logf(s, "\nRDRSRV_wrt WRITE request received\n");
    if (!s.portOpened) {
        refuse(s, CRS_WRITE + CRS_REPLY, "RDRSRV_wrt WRITE request received before OPEN");
        return;
    }
    if (s.pdu.data_length > s.pdu.total_length - CRS_PDU_MIN) {
        refuse(s, CRS_WRITE + CRS_REPLY, "RDRSRV_wrt WRITE request with more data than it carries");
        return;
    }
    if (s.pdu.data_length) logCardData(s, "RDRSRV_wrt", s.pdu.data_length);
    short length = static_cast<short>(s.pdu.data_length);
    short rc = s.port.write(s.pdu.data, &length, s.portNumber, 0, s.errorText);
    s.pdu.data_length = 0;
    reply(s, CRS_WRITE + CRS_REPLY, rc);
}

void Crs_cls(CrsServer& s) {
    logf(s, "\nRDRSRV_cls CLOSE request received\n");
    s.over = true;
    if (!s.portOpened) {
        refuse(s, CRS_CLOSE + CRS_REPLY, "RDRSRV_cls CLOSE request received before OPEN");
        return;
    }
    short rc = s.port.close(s.portNumber, 0, s.errorText);
    s.portOpened = false;
    s.pdu.data_length = 0;
    reply(s, CRS_CLOSE + CRS_REPLY, rc);
}

void Crs_inv(CrsServer& s) {
    logf(s, "\nRDRSRV_inv Invalid card reader request data received\n");
    logf(s, "RDRSRV_inv PDU length is X'%4.4X', Function is X'%4.4X'\n", s.pdu.total_length, s.pdu.function);
    refuse(s, s.pdu.function, kInvalid);
}

// The reply key from the clock, and the PDU behind its length scrambled with it.
void Crs_scr(CrsServer& s, unsigned char* key) {
    uint32_t first = static_cast<uint32_t>(OSGetMicroSecs());
    uint32_t second = static_cast<uint32_t>(OSGetMicroSecs());
    BzvScrambleClockKey(key, first, second);
    BzvScrambleData(key, reinterpret_cast<unsigned char*>(&s.pdu) + 2, s.pdu.total_length - 2u);
}

bool Crs_wds(CrsServer& s) {
    const unsigned length = s.pdu.total_length;
    reinterpret_cast<unsigned char*>(&s.pdu)[length - 1] = 0;
    dumpMasked(s, "RDRSRV reply", &s.pdu, length);
    s.send[0] = 0;
    s.send[1] = 0;
    Crs_scr(s, s.send + 2);
    std::memcpy(s.send + CRS_SCRAMBLE_PREFIX, &s.pdu, length);
    const unsigned long total = length + CRS_SCRAMBLE_PREFIX;
    long sent = 0;
    for (int tries = 0; tries < kSendTries; ++tries) {
        sent = s.socket.sockSend(reinterpret_cast<char*>(s.send), total, 0);
        if (sent != 0) break;
        logf(s, "RDRSRV_wds Outbound stream is full, will wait a second\n");
        OsSleep(1);
    }
    if (sent == static_cast<long>(total)) {
        logf(s, "RDRSRV_wds Number of bytes sent     is %lu\n", total);
        logf(s, "RDRSRV_wds Begin of outbound data:\n");
        logFirstBytes(s, "RDRSRV_wds", s.send, static_cast<unsigned>(total));
        return true;
    }
    if (sent < 0) logf(s, "RDRSRV_wds Write PDU data segment failed, errno = %lu\n", s.socket.sockError(nullptr));
    else logf(s, "RDRSRV_wds %ld of %lu bytes have been sent\n", sent, total);
    return false;
}

// The partner against the addresses of QRX_RDRSRV_PEERS (blanks or commas
// between them): true when it is one of them, or when the setting is "*"
// (every partner, with a warning). Unset, nobody is served: the server hands
// out the card reader's data, so serving all must be asked for.
bool peerAllowed(CrsServer& s, const char* peer) {
    const char* list = std::getenv("QRX_RDRSRV_PEERS");
    if (!list || !*list) {
        logf(s, "RDRSRV     QRX_RDRSRV_PEERS is not set, no partner is served (\"*\" serves every partner)\n");
        std::fprintf(stderr,
                     "RDRSRV     QRX_RDRSRV_PEERS is not set, no partner is served (\"*\" serves every partner)\n");
        return false;
    }
    if (std::strcmp(list, "*") == 0) {
        logf(s, "RDRSRV     Warning: QRX_RDRSRV_PEERS is \"*\", every partner is served\n");
        std::fprintf(stderr, "RDRSRV     Warning: QRX_RDRSRV_PEERS is \"*\", every partner is served\n");
        return true;
    }
    std::string all = list;
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find_first_of(" ,", at);
        if (end == std::string::npos) end = all.size();
        if (end > at && all.compare(at, end - at, peer) == 0 && std::strlen(peer) == end - at) return true;
        at = end + 1;
    }
    logf(s, "RDRSRV     Partner address %s is not allowed\n", peer);
    std::fprintf(stderr, "RDRSRV     Partner address %s is not allowed\n", peer);
    return false;
}

}  // namespace

void Crs_port(CrsServer& s, const char* argument) {
    std::snprintf(s.portName, sizeof s.portName, "%s", argument ? argument : "");
    if (std::strcmp(s.portName, "COM4") == 0) s.portNumber = 4;
    else if (std::strcmp(s.portName, "COM3") == 0) s.portNumber = 3;
    else if (std::strcmp(s.portName, "COM2") == 0) s.portNumber = 2;
    else s.portNumber = 1;
}

std::string Crs_logName(const char* directory, time_t when) {
    std::string name = directory ? directory : "";
    if (name.empty() || name.back() != '/') name += '/';
    tm local{};
    localtime_r(&when, &local);
    char t[32];
    std::strftime(t, sizeof t, "%m%d%H%M%S", &local);
    return name + "rdrsrv.t." + t;
}

int Crs_int(CrsServer& s, unsigned handle) {
    s.socket.sockSetHandle(handle);
    char peerAddr[80] = {};
    if (s.socket.sockPeerAddr(peerAddr) != 0) {
        std::printf("\nRDRSRV is not connected to a partner host system");
        std::printf("\nRDRSRV must not be started from a display terminal\n\n");
        std::fflush(stdout);
        std::fputs("rdrsrv: no connection on the socket handle; it is started by the TCP dispatcher netstrtr for one "
                   "connection\n",
                   stderr);
        return RDRSRV_NOT_CONNECTED;
    }
    s.connected = true;
    if (s.logDirectory) {
        s.started = time(nullptr);
        std::string path = Crs_logName(s.logDirectory, s.started);
        // Private to the service account, and never through a planted link.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) s.log = fdopen(fd, "w");
        if (s.log) {
            char when[64];
            stamp(when, sizeof when, s.started);
            logf(s, "RDRSRV     Conversation start on %s\n", when);
            char text[80] = {};
            if (s.socket.sockGetHostName(text) == 0 && *text) logf(s, "\nRDRSRV     Local host name     is %s\n", text);
            text[0] = '\0';
            if (s.socket.sockLocalName(text) == 0 && *text) logf(s, "RDRSRV     Official host name  is %s\n", text);
            text[0] = '\0';
            if (s.socket.sockLocalAddr(text) == 0 && *text) logf(s, "RDRSRV     Local host addr     is %s  \n\n", text);
            text[0] = '\0';
            if (s.socket.sockPeerName(text) == 0 && *text) logf(s, "RDRSRV     Partner host name   is %s\n", text);
            logf(s, "RDRSRV     Partner address     is %s  \n\n", peerAddr);
            logEnvironmentAndArguments(s);
            std::fflush(s.log);
        }
    }
    if (!peerAllowed(s, peerAddr)) {
        Crs_trm(s);
        return RDRSRV_PEER_REFUSED;
    }
    return RDRSRV_OK;
}

void Crs_serve(CrsServer& s) {
    while (!s.over) {
        if (!Crs_rds(s)) break;
        s.errorText[0] = '\0';
        switch (s.pdu.function) {
        case CRS_OPEN: Crs_opn(s); break;
        case CRS_READ: Crs_rea(s); break;
        case CRS_WRITE: Crs_wrt(s); break;
        case CRS_CLOSE: Crs_cls(s); break;
        default: Crs_inv(s); break;
        }
        if (s.log) std::fflush(s.log);
        if (!Crs_wds(s)) break;
    }
}

void Crs_trm(CrsServer& s) {
    if (s.connected) s.socket.sockClose();
    s.connected = false;
    if (!s.log) return;
    time_t end = time(nullptr);
    char when[64];
    stamp(when, sizeof when, end);
    logf(s, "\nRDRSRV_trm Receiving TCP/IP task is about to terminate\n");
    logf(s, "\nRDRSRV     Conversation end   %s\n", when);
    long elapsed = static_cast<long>(end - s.started);
    if (elapsed == 1) logf(s, "RDRSRV     Elapsed time is one second\n");
    else logf(s, "RDRSRV     Elapsed time is %ld seconds\n", elapsed);
    std::fclose(s.log);
    s.log = nullptr;
}

void Crs_dumpText(const unsigned char* bytes, unsigned count, bool masked, char* text) {
    std::memset(text, ' ', 60);
    text[60] = '\0';
    for (unsigned i = 0; i < count && i < 16; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        unsigned at = (i / 4) * 10 + (i % 4) * 2;
        text[at] = masked ? '*' : hex[0];
        text[at + 1] = masked ? '*' : hex[1];
        unsigned char c = bytes[i];
        text[42 + i] = masked ? '*' : c < ' ' ? ' ' : c > 'z' ? '.' : static_cast<char>(c);
    }
    text[40] = '*';
    text[59] = '*';
}
