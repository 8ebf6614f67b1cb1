// What the network link layer offers besides its entry fjknlnkx: the
// observation points through which a test bench follows it (its pauses, the
// verbs it issues, the indications it gives) and a read-out of its states.
#pragma once

#include <cstdint>

#include "slengine/fjktl.h"

struct XVRB;

// The pause of the link management steps; null: the real sleep.
extern void (*fjknlPause)(int seconds);
// The milliseconds of one second of the verbs' time-outs: 1000 (a test bench
// shortens it to see a time-out without waiting out its seconds).
extern int fjknlVerbSecondMs;
// Called with each verb request block just before the adapter gets it.
extern void (*fjknlVerbHook)(const XVRB* block);
// Called with each indication just before the transport layer gets it (or
// before it is left for request 10).
extern void (*fjknlIndicationHook)(const FJKNSIQE* indication);

struct fjknlstate_s {
    int32_t linkState;     // 1 L_IDLE, 8 DATA_READY, 10 CONN_OUT, 11 CONN_IN
    int x25State;          // 0 or 2
    int16_t linkManagement;
    uint32_t connId;
    int countdown;
};
fjknlstate_s fjknlState();

// Places a call with the given addresses on an initialised layer, as the link
// management does (for checks of the addresses' treatment): the wrapper's result.
uint16_t fjknlPlaceCall(const char* called, const char* calling);
