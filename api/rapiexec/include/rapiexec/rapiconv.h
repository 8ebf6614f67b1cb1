// What the conversations of both remote API servers (over TCP/IP and over
// APPC) share around the executer: the state they keep, the trace options of
// their command lines, the daemon sign-on, the hand-over of a record and of
// the conversation's end, and the loop over their states. Each transport
// keeps its own receiving, confirming, sending and error steps.
#pragma once

#include <cstdio>

#include "rapiexec/rapilog.h"
#include "rapiexec/tsirecord.h"

// The state of a conversation that both transports keep.
struct RapiConversation : RapiLogged {
    explicit RapiConversation(const char* serverName) : RapiLogged(serverName) {}
    ~RapiConversation();

    unsigned char* buffer = nullptr;  // RAPI_BUFFER_SIZE bytes
    TsiRecord record;
    int state = 255;               // of the transport's machine; 6 and above end it
    bool firstRecord = false;      // the first record has been handed over
    bool executerCalled = false;
    bool replyReady = false;       // the buffer holds a reply not yet sent
    unsigned char kind = 'a';      // of the first record, for the dumps
    char ipcDirectory[81] = "";
    int argc = 0;
    char** argv = nullptr;
};

// Whether text is a non-empty run of digits.
bool RapiIsNumber(const char* text);
// The options TS=level (0 to 3, more counts as 3) and TP=directory (without a
// trailing "/" or "\"): true when arg is one of them.
bool RapiTraceOption(RapiLogged& c, const char* arg);
// The API id of a record in the data area (as the partner sent it, in the
// order of the conversion kind).
unsigned RapiRecordId(unsigned char kind, const unsigned char* data);

// Opens the daemon's queues of QRXD_IPC_DIR and signs on as the executer;
// on failure logs it (the server's module and function) and gives the name
// of the call that failed, with its code in rc. None when both worked.
const char* RapiSignOn(RapiLogged& c, const char* module, const char* function, unsigned short* rc);

// Allocates the conversation's buffer (RAPI_BUFFER_SIZE bytes, zeroed) as the
// data area of its record. False when there is no memory: the error names
// function, and the server has signed off from the daemon.
bool RapiTakeBuffer(RapiConversation& c, const char* function);

// Hands the received record to the executer: the first one of the
// conversation as CONNECT (its conversion kind kept), every later one as
// DELIVER, logging "<name>_had <first> received on <time>" or "<name>_had API
// request received on <time>". framed: at trace level 3 the call is framed by
// the lines "Going to call application server" and "Return from application
// server". False when the executer refused the record (error 0x56 or 0x57).
bool RapiHandOver(RapiConversation& c, const char* first, bool framed);
// The end of the conversation (Fsm_dlc): a DISCONNECT to the executer when it
// was called, else the line notNecessary; the state becomes 255.
void RapiDisconnect(RapiConversation& c, bool framed, const char* notNecessary);

// Runs the transport's steps, one per state 0 to 5 (receive, hand over,
// confirm, send, error, deallocate), until the state is 6 or above. Each is
// one step of the log under its name, whose result is the state it leads to;
// the log is flushed after each.
template <class Context>
void RapiRunStates(Context& c, void (*const steps[6])(Context&)) {
    static const char* const names[6] = {"Fsm_rcv", "Fsm_had", "Fsm_cfm", "Fsm_snd", "Fsm_err", "Fsm_dlc"};
    while (c.state >= 0 && c.state < 6) {
        RapiStep step(c, names[c.state]);
        steps[c.state](c);
        step.done(c.state);
        if (c.log) std::fflush(c.log);
    }
}
