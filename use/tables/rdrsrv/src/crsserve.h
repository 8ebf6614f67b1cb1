// The conversation of the remote card reader server: one client connection,
// request by request, OPEN, READ, WRITE and CLOSE on the serial port of this
// machine, every reply scrambled with a fresh key. The serial port calls are
// taken through CrsPortCalls, so that the conversation can be driven without a
// port.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

#include "basetool/scramble.h"
#include "comports/comports.h"
#include "rdrclien/crspdu.h"
#include "sockwrap/sockwrap.h"

// Exit codes of rdrsrv.
enum : int {
    RDRSRV_OK = 0,
    RDRSRV_USAGE = 1,          // fewer than two arguments, or no server semaphore
    RDRSRV_SEMA_RELEASE = 2,   // the server semaphore could not be released
    RDRSRV_NOT_CONNECTED = 3,  // the socket could not be taken over
    RDRSRV_PEER_REFUSED = 4,   // the partner is not one of QRX_RDRSRV_PEERS
};

struct CrsPortCalls {
    decltype(&init_com) init = &init_com;
    decltype(&read_com) read = &read_com;
    decltype(&write_com) write = &write_com;
    decltype(&close_com) close = &close_com;
};

struct CrsServer {
    CrsPortCalls port;
    char portName[5] = {};
    unsigned short portNumber = 1;
    bool portOpened = false;  // an OPEN of this conversation has been served
    bool dump = false;
    const char* dumpFile = "RDRSRV.DMP";
    const char* logDirectory = nullptr;  // the "/" argument, none without
    int argc = 0;
    char** argv = nullptr;
    unsigned long receiveSeconds = 60;

    QRXSocket socket;
    bool connected = false;
    bool over = false;
    FILE* log = nullptr;
    time_t started = 0;
    crs_pdu_s pdu{};
    unsigned char send[CRS_PDU_MAX + CRS_SCRAMBLE_PREFIX] = {};
    char errorText[CR_ERROR_TEXT_SIZE] = {};
};

// The port name (the argument cut to 4 characters) and its number: 4 for
// "COM4", 3 for "COM3", 2 for "COM2", 1 for any other name.
void Crs_port(CrsServer& s, const char* argument);

// The log file name in directory: "rdrsrv.t." and the time as %m%d%H%M%S, with
// a "/" between them unless the directory ends with one.
std::string Crs_logName(const char* directory, time_t when);

// Takes over the connection handle, opens the conversation log when a
// directory was given, and checks the partner against QRX_RDRSRV_PEERS
// (unset: no partner is served; "*": every partner, with a warning).
// RDRSRV_OK, RDRSRV_NOT_CONNECTED (the two lines printed) or RDRSRV_PEER_REFUSED.
int Crs_int(CrsServer& s, unsigned handle);

// Serves requests until the reply to CLOSE, a receive failure or a send failure.
void Crs_serve(CrsServer& s);

// Closes the connection and ends the conversation log.
void Crs_trm(CrsServer& s);

// The 60-character dump text of up to 16 bytes: hexadecimal in four groups of
// four, "*", the bytes as characters, "*". masked: "**" and "*" in place of
// every byte.
void Crs_dumpText(const unsigned char* bytes, unsigned count, bool masked, char* text);
