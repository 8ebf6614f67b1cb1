// The TCP dispatcher's shared state and its parts: the configuration reader
// (inetcfg.cpp), the listening sockets and the dispatch loop (inetdisp.cpp), and
// the service and console start (netstrtr.cpp).
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "evlogwrt/evlogwrt.h"

// Exit codes of the dispatcher.
enum : int {
    INETD_OK = 0,
    INETD_CFG_NOT_OPENED = 1,
    INETD_LINE_NOT_READABLE = 2,
    INETD_TOO_MANY_SERVICES = 3,
    INETD_ACCEPT_FAILED = 4,
    INETD_CLOSE_FAILED = 6,
    INETD_BIND_FAILED = 7,
    INETD_LISTEN_FAILED = 8,
    INETD_NO_STATUS_HANDLE = 9,
    INETD_RUNNING_NOT_REPORTED = 11,
    INETD_UNKNOWN_SERVICE = 12,
    INETD_NO_EVENT_LOG = 14,
    INETD_LOG_NOT_OPENED = 15,
    INETD_THREAD_NOT_STARTED = 16,
    INETD_NO_SOCKETS = 17,
};

// What an exit code of the dispatcher means, for the operator's line.
const char* InetExitText(int code);

constexpr size_t INETD_MAX_SERVICES = 64;
constexpr size_t INETD_MAX_LINE = 255;
// The descriptor under which a started program finds its connection.
constexpr int INETD_CHILD_SOCKET = 3;

struct InetService {
    std::string name;       // looked up in the services file for "tcp"
    std::string user;       // the account the program runs under (root: the service account)
    // The local address to listen on: the line's service field may name it as
    // "address:service" ("*" for every interface); without one the loopback
    // interface only, so that nothing is served to the network unless asked.
    in_addr_t listenAddress = htonl(INADDR_LOOPBACK);
    std::string program;    // started per connection
    std::string arguments;  // the rest of the configuration line
    uint16_t port = 0;
    int listenFd = -1;
    sockaddr_in address{};  // listenAddress, the port
};

struct InetState {
    bool consoleMode = false;
    FILE* log = nullptr;         // standard output in console mode; may be none
    bool logOpenFailed = false;  // a log file was named but could not be opened
    int exitCode = INETD_OK;
    std::string configFile;
    std::vector<InetService> services;
    QRXEventLog events;
    bool eventsRegistered = false;
};

extern InetState& inetd;

// The directory of the machine's network files (qrxinetd.cfg of the service,
// services): $QRX_ETC_DIR, else /etc.
std::string inetEtcDirectory();
// "MM/DD/YY hh:mm:ss" of now, for the start of every log line.
std::string inetStamp();
// Appends a formatted text to the log (nothing without a log).
void inetLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes an event of the "ZIBOL Inetd" source; the event log's result.
long inetEvent(unsigned long type, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Reads the configuration into inetd.services and looks their ports up:
// 0 or the exit code of the failure (also kept in inetd.exitCode).
long ReadInetConfig(const std::string& path);
// Creates, binds and listens on one socket per service: 0, 7 or 8.
long BindInetPorts();
// ReadInetConfig, then BindInetPorts, with their reports.
long InetInit();
// Serves connections until a fatal socket error or when there is nothing to
// serve; returns the exit code.
int InetDispatchLoop();
