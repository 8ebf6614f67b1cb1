// The conversation of the remote API server over TCP/IP: the segments of one
// connection read and answered by a state machine, the conversation security
// check of the first record, and every record handed to the executer. The
// account check is taken through TciContext::checkAccount, so that the
// conversation can be driven without the machine's accounts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "rapiexec/rapiconv.h"
#include "rapiexec/tsirecord.h"
#include "sockwrap/sockwrap.h"

// States of the conversation machine.
enum : int {
    TCI_RECEIVE = 0, TCI_HAND_OVER = 1, TCI_CONFIRM = 2, TCI_SEND = 3, TCI_ERROR = 4, TCI_DEALLOCATE = 5,
    TCI_ENDED = 255,
};

// Outcomes of the account check.
enum : int { TCI_USER_PASSED = 0, TCI_USER_BAD_PASSWORD = 1, TCI_USER_NOT_VALID = 2 };

struct TciContext;
using TciAccountCheck = int (*)(TciContext& c, const char* user, const char* password);

// The machine's accounts (NSS and PAM): the outcome, with its log lines.
int CS_cpu(TciContext& c, const char* user, const char* password);

struct TciContext : RapiConversation {
    QRXSocket socket;
    uint16_t sentLength = 0;       // of the last reply sent, for a repeated invitation
    bool delay = false;
    bool wait100 = false;
    unsigned handle = 0;
    char peerName[65] = "", peerAddress[65] = "", localName[65] = "", localAddress[65] = "";
    char socketErrorText[256] = "";
    unsigned long receiveSeconds = 60;
    unsigned long sendSeconds = 60;
    TciAccountCheck checkAccount = CS_cpu;

    TciContext() : RapiConversation("QRXTCI") {}
};

// The password mask of a seed: 8 bytes, four 16-bit words most significant
// byte first. Its two constants are shared with every client.
void TciPasswordMask(int32_t seed, unsigned char mask[8]);
extern const unsigned char TCI_MASK_DEFAULT_DIVISOR;
extern const unsigned char TCI_MASK_STEP;

// Parses the command line into the context: true, or false after printing the
// start-up message.
bool TciArguments(TciContext& c, int argc, char** argv);
// The process environment, the log (trace level 1 to 3), the daemon sign-on,
// the socket and the receive buffer: true when the conversation can start
// (state 0), else false after printing the start-up message.
bool TciSetup(TciContext& c);
// Adopts an already connected descriptor without the daemon or a log: for
// driving the conversation in-process.
void TciAdopt(TciContext& c, int fd);
// Runs the states until the end, then closes the socket and the log.
void TciConversation(TciContext& c);

// One line of a dump: 16 bytes (fewer at the end) from at as the 60-character
// picture; bytes whose mask flag is set show as "*".
std::string TciDumpLine(const unsigned char* bytes, size_t count, const bool* masked);
