// The conversation of the remote API server over APPC: the logical records of
// one CPI-C conversation read and answered by a state machine, every record
// handed to the executer. The conversation's user is the one that the SNA
// side established; there is no security check of its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "cpicwrap/cpicwrap.h"
#include "rapiexec/rapiconv.h"
#include "rapiexec/tsirecord.h"

// States of the conversation machine.
enum : int {
    TPI_RECEIVE = 0, TPI_HAND_OVER = 1, TPI_CONFIRM = 2, TPI_SEND = 3, TPI_ERROR = 4, TPI_DEALLOCATE = 5,
    TPI_ENDED = 255,
};

struct TpiContext : RapiConversation {
    std::unique_ptr<QRXSNA> sna;
    // Indicators of the last receive.
    bool receiveState = false;  // the partner holds the turn
    bool confirmPending = false;
    bool deallocated = false;
    long receivedLength = 0;
    char tpName[9] = "";
    char partnerLu[19] = "";
    char userId[17] = "";

    TpiContext() : RapiConversation("QRXTPI") {}
};

// Parses the command line (TP name, IPC directory, TS= and TP= options): true,
// or false after printing the start-up message.
bool TpiArguments(TpiContext& c, int argc, char** argv);
// The log, the conversation, the daemon sign-on and the receive buffer: true
// when the conversation can start (state 0), else false after printing the
// start-up message.
bool TpiSetup(TpiContext& c);
// Runs the states until the end, then closes the log.
void TpiConversation(TpiContext& c);
// The partner name of the executer's record: the part of the partner LU name
// after its ".", else its first 12 characters.
void TpiPartnerName(const char* partnerLu, char out[13]);
