// The link management of the network link layer: bringing the X.25 link up
// (outgoing, or for incoming calls) and down, its status checks, the outgoing
// call with its retries, incoming calls and their acceptance, the connection
// retries on the timer "X25RETRY", and the end of the adapter use after an
// unrecoverable error. A state machine driven by the adapter's link, call and
// incoming-call events and by the requests of the layer.
#include <cstring>
#include <string>

#include "nl_internal.h"
#include "usereqs/abend.h"
#include "usereqs/timers.h"

namespace fjknl {

namespace {

const char* const kStatusWords[] = {"CONNECTING",    "CONNECTED",    "ERROR_LEVEL_1", "ERROR_LEVEL_2", "DISCONNECTING",
                                    "DISCONNECTED",  "ADAPTER_ERROR", "ACCESS_ERROR",  "INCOMING_WAIT"};

void traceStatus() {
    const uint8_t s = linkStatus();
    if (s > 8) return;
    char padded[16];
    std::snprintf(padded, sizeof padded, "%-15s", kStatusWords[s]);
    btrace("X25LINKSTATUS", padded);
    message(9861, TO_TRACE, 4, kStatusWords[s]);
}

void stepMessage() {
    message(9875, TO_TRACE, 4, lmName(nl.lm));
    btrace("QRXS_SEMA_CONNECT", lmName(nl.lm));
}

// The addresses of the outgoing call by line type.
struct Addresses {
    char called[32] = {};
    char calling[32] = {};
    int option = 0;
};

Addresses addresses() {
    Addresses a;
    const char* c = nl.cust;
    auto field = [](const char* from, size_t width, char* to) {
        const size_t n = strnlen(from, width);
        std::memcpy(to, from, n);
        to[n] = 0;
        while (n > 0 && to[std::strlen(to) - 1] == ' ') to[std::strlen(to) - 1] = 0;
    };
    if (nl.lineType == 1) {
        std::strcpy(a.called, "1");
        a.calling[0] = '9';
        field(c + 13, 14, a.calling + 1);
        btrace("calling_adr PSTN", a.calling);
    } else if (nl.lineType == 3) {
        field(c + 41, 16, a.calling);
        field(c + 57, 16, a.called);
        int16_t option = 0;
        std::memcpy(&option, c + 73, 2);
        a.option = option != 0;
        btrace("calling_adr PDN", a.calling);
    } else {
        std::strcpy(a.called, "1");
        btrace("calling_adr leas", a.calling);
    }
    btrace("called_adr", a.called);
    return a;
}

uint16_t placeCall(const Addresses& a) {
    uint8_t ext[13];
    callingExtension(nl.cust, ext);
    return NConnRequ(a.called, a.calling, ext, a.option);
}

void listenSetUp(bool withMessage) {
    uint16_t rc = X25FNCLISTEN();
    const char* failed = "X25FNCLISTEN";
    if (rc == 0) {
        nl.listening = true;
        rc = X25CALLRCV();
        failed = "X25CALLRCV";
        if (rc == 0) {
            setLinkState(L_IDLE);
            return;
        }
    } else if (!withMessage) {
        return;
    }
    message(9886, TO_DIAG | TO_RING, 0, failed);
    DISCI();
    if (FreeLink(rcvB()) == 1) {
        nl.lm = QRXS_CONNECTING_IN;
        GetLinkStatus(rcvB(), false);
        ConnectLink(0);
    } else {
        nl.lm = QRXS_PREPARE_CI;
    }
}

void incomingFailureRelease() {
    ttracef("  Incoming link failure, link status %s", linkStatus());
    nl.lm = QRXS_DISCONNECTING;
    if (X25DISCONNECT(rcvB()) != 0) {
        ttracef("    Error during X25Disconnect, rc = %s", rcvB()->rc);
        GetLinkStatus(rcvB(), true);
        nl.lm = QRXS_CHECK_DISSTATUS;
    } else {
        arm(QRXS_SEMA_CONNECT, rcvB());
        nl.countdown = 13;
    }
    setLinkState(L_IDLE);
}

void checkCiStatus() {
    const uint8_t s = linkStatus();
    if (s != 0 && s != 1) {
        ttrace("  Link not connected, issuing X25DISCONNECT call");
        nl.lm = QRXS_DISCONNECTING;
        if (X25DISCONNECT(mainB()) != 0) {
            FreeLink(mainB());
            DISCI();
        } else {
            arm(QRXS_SEMA_CONNECT, mainB());
            nl.countdown = 13;
        }
        return;
    }
    if (linkDirection() == 1) {
        btrace("Link connected:", "Outgoing");
        nl.lm = QRXS_CONNECTED;
        StartCall();
        return;
    }
    nl.lm = QRXS_LISTENING;
    btrace("Link connected:", "Incoming");
    if (nl.listenVariant) listenSetUp(true);
}

// The completed link step, by the link management state.
void linkStepDone() {
    switch (nl.lm) {
    case QRXS_PREPARE_CO:
        stepMessage();
        setLtt(10);
        if (ConnectLink(1) != 0) ConnectRetry();
        break;
    case QRXS_CONNECTING_OUT:
        stepMessage();
        setLtt(10);
        nl.lm = QRXS_CHECK_COSTATUS;
        if (GetLinkStatus(mainB(), true) == 0xFFFF) CheckCoStatus();
        break;
    case QRXS_CHECK_COSTATUS: CheckCoStatus(); break;
    case QRXS_CONNECTED:
        stepMessage();
        DISCI();
        x25_disco(rcvB());
        break;
    case QRXS_DISCONNECTING:
        stepMessage();
        nl.lm = QRXS_CHECK_DISSTATUS;
        GetLinkStatus(rcvB(), true);
        break;
    case QRXS_CHECK_DISSTATUS:
        if (linkStatus() == 5) {
            nl.lm = QRXS_NONE;
            ConnectLink(0);
        } else {
            nl.lm = QRXS_ERROR;
        }
        break;
    case QRXS_RE_DISCONNECTING:
        stepMessage();
        pause(1);
        GetLinkStatus(mainB(), false);
        pause(2);
        if (ConnectLink(1) != 0) ConnectRetry();
        break;
    case QRXS_CONNECTING_IN:
        stepMessage();
        nl.lm = QRXS_CHECK_CISTATUS;
        if (nl.lineType == 1) {
            pause(2);
            GetLinkStatus(rcvB(), false);
            checkCiStatus();
        } else {
            GetLinkStatus(rcvB(), true);
        }
        break;
    case QRXS_LISTENING:
        if (linkStatus() == 1) {
            ttrace("  Link Status 1, line is connected. Wait for CallRcv.");
            break;
        }
        X25SEMCLEAR(false);
        incomingFailureRelease();
        break;
    case QRXS_CHECK_CISTATUS: checkCiStatus(); break;
    case QRXS_PREPARE_CI:
        stepMessage();
        ConnectLink(0);
        break;
    case QRXS_ERROR: TerminateX25(); break;
    default: break;
    }
}

}  // namespace

uint16_t GetLinkStatus(XVRB* b, bool wait) {
    uint16_t rc = X25LINKSTATUS(b, wait ? 1 : 0);
    if (!wait) {
        if (rc == 0) {
            traceStatus();
            pause(1);
        }
    } else if (rc == 0) {
        rc = X25LINKSTATUS(lstB(), 0);
        if (rc == 0) {
            const uint8_t awaited = nl.lm == QRXS_CHECK_COSTATUS || nl.lm == QRXS_CHECK_CISTATUS ? 1 : 5;
            if (linkStatus() == awaited) {
                // The status is there already: cancelling the waiting query
                // completes the link event at once, and its own handle is
                // not waited for any more.
                rc = X25SEMCLEAR(true);
                if (rc == 0) {
                    X25CloseEvent(b->event);
                    arm(QRXS_SEMA_CONNECT, semB());
                }
            } else {
                arm(QRXS_SEMA_CONNECT, b);
                btrace("RAMSEMASET", "QRXS_SEMA_CONNECT");
            }
            nl.countdown = 25;
        }
    }
    if (rc != 0) {
        ttracef("    ERROR, immediate rc = %s", rc);
        nl.lm = QRXS_ERROR;
        TerminateX25();
    }
    return rc;
}

uint16_t ConnectLink(uint8_t direction) {
    XVRB* b = direction ? mainB() : rcvB();
    btrace("ConnectLink", direction ? "Outgoing" : "Incoming");
    ttrace(direction ? "  ConnectLink() entered OUTGOING" : "  ConnectLink() entered INCOMING");
    uint16_t refused = 0;
    switch (linkStatus()) {
    case 0:
    case 5: break;
    case 1:
        // The link is up already: the step goes on as after a completed link
        // connect, without waiting for an event that would never come.
        ttrace("    Already connected - I'm doing nothing");
        nl.lm = direction ? QRXS_CONNECTING_OUT : QRXS_CONNECTING_IN;
        linkStepDone();
        return 0;
    case 2:
    case 3:
        btrace("ConnectLink", "Link status error - disconnecting");
        GetLinkStatus(b, false);
        if (nl.lm != QRXS_ERROR) {
            if (direction) nl.lm = QRXS_RE_DISCONNECTING;
            refused = X25DISCONNECT(b);
            if (refused == 0) waitBlock(b, 10, "X25DISCONNECT:Wait");
            GetLinkStatus(b, false);
        }
        break;
    default:
        nl.lm = QRXS_ERROR;
        btrace("ConnectLink", "Unexpected Link Status");
        return 0;
    }
    if (nl.lm != QRXS_ERROR) {
        pause(1);
        const uint16_t rc = X2CONNECT(b, direction);
        if (rc != 0) return rc;
    }
    if (nl.lm != QRXS_ERROR) {
        arm(QRXS_SEMA_CONNECT, b);
        nl.countdown = 25;
        pause(1);
        return 0;
    }
    return refused;
}

int FreeLink(XVRB* b) {
    if (nl.listening && X25FNCDEAFEN() == 0) nl.listening = false;
    clearAllVerbs();
    pause(1);
    GetLinkStatus(b, false);
    switch (linkStatus()) {
    case 0:
    case 1:
    case 4:
    case 8: {
        nl.lm = QRXS_DISCONNECTING;
        XVRB* other = b == rcvB() ? mainB() : rcvB();
        if (X25DISCONNECT(other) == 0) {
            arm(QRXS_SEMA_CONNECT, other);
            nl.countdown = 15;
            return 0;
        }
        disarm(QRXS_SEMA_CONNECT);
        pause(2);
        break;
    }
    case 2:
    case 3:
    case 6:
    case 7:
        if (X25DISCONNECT(b) == 0) waitBlock(b, 10, "X25DISCONNECT:Wait");
        pause(2);
        break;
    case 5: ttrace("    Already disconnected"); break;
    default:
        if (X25DISCONNECT(b) == 0) waitBlock(b, 10, "X25DISCONNECT:Wait");
        break;
    }
    nl.lm = QRXS_NONE;
    return 1;
}

void ConnectRetry() {
    if (!nl.retryFlag) {
        nl.retryFlag = true;
        nl.retryCount = 0;
    } else if (nl.retryCount >= 2) {
        nl.retryFlag = false;
        nl.retryCount = 0;
        message(9892, TO_DIAG | TO_RING, 0);
        btrace("ConnectRetry", "Max. retries reached");
        DISCI();
        return;
    }
    message(9891, TO_DIAG | TO_RING, 0, "30");
    btrace("ConnectRetry", "Starting retry");
    extim_s at{};
    fjkextim(25, &at);
    dsltim(DSLTIM_SET, "X25RETRY", &nl.retryExpired, &at, nullptr);
    fjkX25EventState = 0;
    ConnectLink(0);
}

void retryStep() {
    nl.retryExpired = 0;
    dsltim(DSLTIM_REMOVE, "X25RETRY", nullptr, nullptr, nullptr);
    ++nl.retryCount;
    if (FreeLink(rcvB()) == 1) {
        pause(1);
        GetLinkStatus(mainB(), false);
        if (ConnectLink(1) != 0) ConnectRetry();
    } else {
        nl.lm = QRXS_RE_DISCONNECTING;
    }
}

void StartCall() {
    const Addresses a = addresses();
    nl.origin = 'T';
    nl.callCount = 0;
    const uint16_t rc = placeCall(a);
    nl.cbt->network_call = 1;
    nl.cbt->network_ready = 0;
    if (rc != 0) {
        ttracef("  NConnRequ has failed rc = %s", rc);
        DISCI();
        const std::string code = std::to_string(rc);
        btrace("NCCOR-RC", code.c_str());
        return;
    }
    nl.countdown = 40;
    setLinkState(CONN_OUT);
    btrace("NCCOR", "L_IDLE NEW STATE: CONN_OUT");
}

void CheckCoStatus() {
    message(9875, TO_TRACE, 4, "QRXS_CHECK_COSTATUS");
    traceStatus();
    const uint8_t s = linkStatus();
    if (s == 1) {
        if (linkDirection() != 0) {
            btrace("Link connected:", "Outgoing");
            nl.lm = QRXS_CONNECTED;
            StartCall();
        } else if (nl.listenVariant) {
            nl.lm = QRXS_LISTENING;
            listenSetUp(false);
        }
    } else if (s == 2) {
        ConnectRetry();
    } else {
        DISCI();
        nl.lm = QRXS_ERROR;
    }
}

void AcceptCall() {
    message(9853, TO_TRACE, 4, "CONN_IN", "DATA_READY");
    setLinkState(DATA_READY);
    const uint16_t rc = X25CALLACCEPT(nl.connId);
    if (rc == 0) {
        nl.lm = QRXS_CONNECTED;
        if (X25WAITRCV() == 0) {
            btrace("NCONRSP", "CONN_IN NEW STATE: DATA_READY");
            return;
        }
        message(9886, TO_DIAG | TO_RING, 0, "X25WAITRCV");
        btrace("NCONRSP", "X25WaitRCV failed");
    } else if (rc == X25_CLEARED) {
        const XVRB* b = rcvB();
        const uint8_t cd[2] = {b->cause, b->diagnostic};
        btraceData("CAUSE/DIAG", cd, 2);
        char cause[8], diag[8];
        std::snprintf(cause, sizeof cause, "%2.2X", b->cause);
        std::snprintf(diag, sizeof diag, "%2.2X", b->diagnostic);
        message(9863, TO_TRACE, 2, "X25CallAcc", cause, diag);
        message(9884, TO_DIAG | TO_RING, 0, cause, diag);
    } else {
        message(9886, TO_DIAG | TO_RING, 0, "X25CALLACC");
    }
    x25_disco(rcvB());
    setLinkState(L_IDLE);
}

void x25_disco(XVRB* b) {
    btrace("FUNCTION", "X25_DISCO called");
    message(9869, TO_TRACE, 4, "x25_disco");
    if (nl.listening && X25FNCDEAFEN() == 0) nl.listening = false;
    clearAllVerbs();
    if (nl.listenVariant && nl.lm != QRXS_DISCONNECTING) {
        nl.lm = QRXS_DISCONNECTING;
        if (X25DISCONNECT(b) == 0) {
            arm(QRXS_SEMA_CONNECT, b);
            nl.countdown = 13;
        }
    }
    fjkX25EventState = 0;
    nl.cbt->network_call = 1;
    nl.cbt->network_ready = 1;
}

void TerminateX25() {
    ttrace("Link State is QRXS_ERROR! Terminating X.25.");
    message(9875, TO_TRACE, 4, "QRXS_ERROR");
    message(9874, TO_TRACE, 3);
    message(9892, TO_DIAG | TO_RING, 0);
    DISCI();
    nl.x25State = 0;
    if (nl.listening && X25FNCDEAFEN() == 0) nl.listening = false;
    clearAllVerbs();
    if (nl.connId) X25FNCCALLCLEAR(nl.connId, 0, 0);
    x25_disco(rcvB());
    if (X25TERM() != 0) message(9886, TO_DIAG | TO_RING, 0, "X25TERM");
}

void linkEvent() {
    nl.countdown = 0;
    message(9862, TO_TRACE, 4, "RamSemaConnect");
    // The completion of the verb whose event this was.
    const XVRB* b = nl.connectBlock ? nl.connectBlock : mainB();
    const uint16_t code = b->rc;
    if (code == 0) {
        ttrace("Completion of Link Management function signalled");
        linkStepDone();
    } else if (code == X25_CANCELLED) {
        if (nl.lm == QRXS_CHECK_COSTATUS) CheckCoStatus();
    } else {
        ttracef("Bad usX25retCode = %s!", code);
        const std::string c = std::to_string(code);
        message(9871, TO_TRACE, 3, "X25Connect", c.c_str());
        message(9888, TO_DIAG | TO_RING, 0, "X25Connect", c.c_str());
        setLinkState(L_IDLE);
        DISCI();
        x25_disco(rcvB());
    }
}

void callCompletion() {
    nl.countdown = 0;
    nl.retryFlag = false;
    message(9862, TO_TRACE, 4, "RamSemaOut");
    XVRB* b = mainB();
    const uint16_t code = b->rc;
    if (code == 0) {
        nl.connId = b->conn_id;
        nl.cbt->network_ready = 1;
        CONCON();
        nl.cbt->link_connected = 1;
        setLinkState(DATA_READY);
        message(9936, TO_RING | TO_DIAG, 0);
        if (X25WAITRCV() != 0) {
            message(9886, TO_DIAG | TO_RING, 0, "X25WAITRCV");
            btrace("QRXS_SEMA_OUT", "X25WAITRCV failed");
            DISCI();
            setLinkState(L_IDLE);
            x25_disco(rcvB());
        }
        return;
    }
    const std::string c = std::to_string(code);
    message(9871, TO_TRACE, 3, "X25Call", c.c_str());
    if (code == X25_CLEARED) {
        clearReport("X25Call", b, false);
        DISCI();
        x25_disco(mainB());
        setLinkState(L_IDLE);
        nl.retryFlag = true;
        return;
    }
    int step = code;
    if (step == 121) {
        if (nl.listenVariant) message(nl.callCount > 2 ? 9892 : 9891, TO_DIAG | TO_RING, 0);
        if (nl.listenVariant && nl.callCount > 2) DISCI();
        if (nl.callCount <= 2) {
            ++nl.callCount;
            const Addresses a = addresses();
            if (nl.listenVariant) pause(3);
            if (placeCall(a) == 0) {
                nl.countdown = 40;
                nl.retryFlag = true;
                return;
            }
        }
        step = 179;
    }
    if (step == 179) {
        if (!nl.listenVariant) {
            message(9890, TO_DIAG, 0);
            ++nl.callCount;
        }
        if (nl.callCount <= 2) {
            if (!nl.listenVariant) message(9890, TO_RING, 0);
            if (placeCall(addresses()) == 0) {
                nl.countdown = 40;
                nl.retryFlag = true;
                return;
            }
        }
        step = 122;
    }
    if (step == 122) {
        nl.retryFlag = true;
        nl.callCount = 0;
        step = 155;
    }
    if ((step >= 155 && step <= 158) || step == 160 || step == 161) {
        message(9887, TO_DIAG | TO_RING, 0, c.c_str());
        step = 102;
    }
    if (step == 102 || step == 127 || step == 128) nl.x25State = 0;
    message(9887, TO_DIAG | TO_RING, 0, c.c_str());
    DISCI();
    setLinkState(L_IDLE);
    // In place of a data receive on the old connection, whose only effect
    // would be its refusal, the link is released at once.
    if (!nl.retryFlag) x25_disco(rcvB());
}

void incomingCall() {
    nl.connId = lstB()->conn_id;
    if (X25SEMCLEAR(true) == 0) waitBlock(semB(), 10, "X25SEMCLEAR:Wait");
    GetLinkStatus(rcvB(), false);
    nl.countdown = 0;
    message(9862, TO_TRACE, 4, "RamSemaIn");
    btraceData("X25API_CALL_T", lstB(), sizeof(XVRB));
    const uint16_t code = lstB()->rc;
    if (code == X25_CANCELLED) {
        ttrace("  Application requested clear sem - starting listening again");
        incomingFailureRelease();
        return;
    }
    if (code != 0) {
        const std::string c = std::to_string(code);
        message(9871, TO_TRACE, 1, "X25CallReceive", c.c_str());
        message(9888, TO_DIAG | TO_RING, 0, "X25CallReceive", c.c_str());
        btrace("QRXS_SEMA_IN", "X25CALLRCV error");
        return;
    }
    if (nl.linkState == L_IDLE) {
        if (linkStatus() == 1) {
            message(9936, TO_RING | TO_DIAG, 0);
            nl.cbt->network_reentry = 0;
            setLinkState(CONN_IN);
            message(9853, TO_TRACE, 4, "L_IDLE", "CONN_IN");
            CONNI();
            nl.cbt->network_ready = 1;
        } else {
            ttracef("  Line not connected. LinkStatus = %s", linkStatus());
            incomingFailureRelease();
        }
        return;
    }
    if (nl.linkState == CONN_OUT) return;
    fjknabnd("245 - not expected event");
}

}  // namespace fjknl
