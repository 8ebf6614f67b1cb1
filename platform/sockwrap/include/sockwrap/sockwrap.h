// QRXSocket: one TCP/IP stream socket (IPv4) with whole-buffer send and receive
// under a time-out in seconds, host and address queries, an optional trace file
// (QRX_NSS_TRACE) and a kept error text. Nothing throws; every operation returns a
// code and keeps the last socket error, as a Winsock number, in the object.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

// Last-error codes in the Winsock numbering that callers log and compare.
enum : unsigned long {
    QRX_WSAEINTR = 10004,
    QRX_WSAEBADF = 10009,
    QRX_WSAEACCES = 10013,
    QRX_WSAEFAULT = 10014,
    QRX_WSAEINVAL = 10022,
    QRX_WSAEMFILE = 10024,
    QRX_WSAEWOULDBLOCK = 10035,
    QRX_WSAEINPROGRESS = 10036,
    QRX_WSAENOTSOCK = 10038,
    QRX_WSAEMSGSIZE = 10040,
    QRX_WSAENOPROTOOPT = 10042,
    QRX_WSAEADDRINUSE = 10048,
    QRX_WSAEADDRNOTAVAIL = 10049,
    QRX_WSAENETDOWN = 10050,
    QRX_WSAENETUNREACH = 10051,
    QRX_WSAECONNABORTED = 10053,
    QRX_WSAECONNRESET = 10054,
    QRX_WSAENOBUFS = 10055,
    QRX_WSAEISCONN = 10056,
    QRX_WSAENOTCONN = 10057,
    QRX_WSAETIMEDOUT = 10060,
    QRX_WSAECONNREFUSED = 10061,
    QRX_WSAEHOSTUNREACH = 10065,
    QRX_WSAVERNOTSUPPORTED = 10092,
    QRX_WSAHOST_NOT_FOUND = 11001,
    QRX_WSATRY_AGAIN = 11002,
    QRX_WSANO_RECOVERY = 11003,
    QRX_WSANO_DATA = 11004,
};

// Option numbers of sockConnect and sockOption, in the Winsock numbering that
// callers pass; they are translated to the Linux ones.
enum : unsigned short {
    QRX_SO_TCP_NODELAY = 1,
    QRX_SO_REUSEADDR = 0x0004,
    QRX_SO_KEEPALIVE = 0x0008,
    QRX_SO_LINGER = 0x0080,
    QRX_SO_SNDBUF = 0x1001,
    QRX_SO_RCVBUF = 0x1002,
    QRX_SO_SNDTIMEO = 0x1005,
    QRX_SO_RCVTIMEO = 0x1006,
    QRX_SO_ERROR = 0x1007,
};

// Control commands of sockIoctl in the Winsock numbering.
enum : long {
    QRX_FIONBIO = static_cast<long>(0x8004667EUL),
    QRX_FIONREAD = 0x4004667FL,
};

// The largest amount handed to one send call.
constexpr unsigned long QRX_SOCK_SEND_PORTION = 28672;

class QRXSocket {
public:
    // Clears the fields, sets the send portion size, reads the trace switch
    // (QRX_NSS_TRACE naming a file that can be opened for appending) and starts
    // the socket interface, which always succeeds here.
    QRXSocket();
    // Traces "Executing Destructor"; closes nothing (callers call sockClose).
    ~QRXSocket();

    // Makes a socket and prepares the peer address for sockConnect. A host that
    // is a dotted IPv4 address is used as it stands (no reverse lookup); any
    // other is looked up by name. 0; 1 host not found; -1 no socket made.
    long initSockAddr(const char* host, int port);
    // Makes a socket and prepares the local address (any address, port) for
    // sockBindListen. 0; -1 no socket made.
    long initSockAddr(int port);
    // Binds to the prepared address and listens. 0 or the failing call's result.
    long sockBindListen(long backlog);
    // Accepts one connection; the listening socket is closed and the connection
    // becomes the object's socket. 0, or -1 (the invalid-socket value).
    long sockAccept();
    // Sets option 1 (TCP_NODELAY), 0x1001 (send buffer) or 0x1002 (receive
    // buffer) to value (other options set nothing), then connects to the
    // prepared address without a time-out of its own. 0 or -1.
    long sockConnect(unsigned short option, unsigned long value);
    // Sends all length bytes in portions of at most 28672 bytes, waiting at most
    // timeout seconds (0: no limit) for each portion to be writable. length; 0
    // when a wait did not succeed; bytes sent minus length after a failed send.
    long sockSend(char* data, unsigned long length, unsigned long timeout);
    // Receives exactly length bytes, waiting at most timeout seconds (0: no
    // limit) for each part. length; 0 when a wait did not succeed (also after a
    // part came); minus the missing bytes when the connection ended or failed.
    long sockReceive(char* buffer, unsigned long length, unsigned long timeout);
    // 1 ready, 0 time-out (or, for send, not connected), -1 failure.
    long sockSelectSend(unsigned long timeout);
    long sockSelectRecv(unsigned long timeout);
    // Closes the socket: 0, or the failing result (-1).
    long sockClose();
    // Adopts a connected socket (handed over by the TCP dispatcher); no check. 0.
    long sockSetHandle(unsigned int handle);
    // Host name of the peer / of the local end: 0 (name unchanged when the
    // address has no host name), 10022 not connected, or the failing result.
    long sockPeerName(char* name);
    long sockLocalName(char* name);
    // Dotted address of the peer / of the local end: 0, 10022, or the failing result.
    long sockPeerAddr(char* address);
    long sockLocalAddr(char* address);
    // The local host name (at most 64 characters): 0 or the failing result.
    long sockGetHostName(char* name);
    // Option 1 sets the TCP-level option 1, any other the socket-level option of
    // that number, to value (4 bytes). 0 or 8.
    unsigned long sockOption(unsigned short option, unsigned long value);
    // Applies the control command with value. 0 or 8.
    long sockIoctl(long command, unsigned long value);
    // Copies the error text into text (when given); the last error code.
    unsigned long sockError(char* text);

private:
    void trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void failed(const char* text, int error);
    long makeSocket();
    long endAddress(bool peer, sockaddr_in* address, const char* failText);
    long endHostName(bool peer, char* name, const char* failText, const char* noHostText);

    unsigned long sendPortion_;
    unsigned int socket_;
    unsigned int acceptedSocket_;
    uint16_t connected_;
    unsigned long lastError_;
    char errorText_[256];
    char traceFile_[256];
    char programName_[9];
    sockaddr_in address_;
};

// Test hook: when set, called with the amount handed to each send call.
extern void (*QRXSocketSendObserver)(unsigned long portion);
