// The meeting points of the protocol engine's layers: the entries of the
// association layer, the logical terminal control, application control and
// FIN layers and the network link layer, with the records the main loop and
// the transport layer hand them, and the engine state that the network link
// layer shares with the main loop (its wait slots and the X.25 event state).
#pragma once

#include <cstdint>

#include "slengine/fjktl.h"
#include "slengine/fjkupper.h"
#include "usereqs/fjkcbt.h"

namespace kobj {
class Waitable;
}

// Request codes of the network link layer.
enum : int32_t {
    FJKNL_CONNECT = 1,
    FJKNL_RESPONSE = 2,
    FJKNL_DATA = 3,
    FJKNL_DISCONNECT = 4,
    FJKNL_START = 5,
    FJKNL_END = 6,
    FJKNL_EVENT = 9,
    FJKNL_REENTER = 10,
    FJKNL_ABORT = 12,
};

// Request block of the network link layer; the main loop keeps one (with the
// link parameters of command 1), the transport layer another.
struct fjknlreq_s {
    int32_t request;
    int32_t data_len;               // request 3
    const uint8_t* data;            // request 3
    fjkcbtcb_s* cbt;
    int32_t unused;
    int32_t line_type;              // 0 leased, 3 PSPDN, other switched
    char address1[30];              // EBCDIC, line type 1 only
    char address2[30];
    int16_t mode;
    char x25cust[93];               // the X.25 customisation block of command 1
};

// The constants of the layers, the CBT's layer parameter area.
struct fjklayerparams_s {
    int32_t lt_abort_ack_seconds;   // 300
    int32_t assoc_timer_seconds;    // 10
    int32_t assoc_work_size;        // 11020
    char unused[104];
};
static_assert(sizeof(fjklayerparams_s) == 116);

// Association parameter record: the caller name selects what the layer does
// ("FJKNAEVC", "FJKNAEV2", "FJKNAEV3", "TR-TPDU ").
struct FJKNAIPA {
    fjkcbtcb_s* cbt;
    char caller[8];
};

// The entries.
int FJKNAI00(FJKNAIPA* parameters);   // association layer
int FJKNAIS0(FJKTSIQE* indication);   // association layer, transport indications
void fjknlnkx(fjknlreq_s* request);   // network link layer

// One block with expiry times, for the main loop's application expiry check:
// the LT control block (one time), an application control block (two) or a
// FIN control block (one), each time 11 characters YYDDDHHMMSS, null when the
// block has none; the name is the LT control association's name, an LT's
// identifier or a FIN session identifier.
enum : int { FJK_EXPIRY_LT = 0, FJK_EXPIRY_APPL = 1, FJK_EXPIRY_FIN = 2 };
struct fjkexpiry_s {
    int kind;
    const char* time[2];
    const char* name;      // LT control: 20 bytes; application: 9; FIN: 10
    bool first_fin;        // the first FIN control block of its application
};
// Lists the blocks in the order of the check (the LT control block, then each
// application control block followed by its FIN control blocks), at most max:
// their number. Filled by the upper layers.
int fjkExpiryTimes(fjkcbtcb_s* cbt, fjkexpiry_s* list, int max);

// The X.25 wait slots of the main loop ("RamSemaOut", "RamSemaIn",
// "RamSemaDataOut", "RamSemaDataIn", "SEMA connect"): the network link layer
// registers an adapter event handle in a slot; the main loop closes and clears
// a slot when its handle fires.
constexpr int FJK_X25_SLOTS = 5;
extern kobj::Waitable* fjkX25Slot[FJK_X25_SLOTS];
// Set by the main loop to the slot number (2 to 6) of the X.25 event it hands
// over; reset to 0 by the network link layer when it has handled it.
extern int fjkX25EventState;

// The flag of the deferred suspend timer "FJKSUSP ", and the data found flag
// of the main loop's pass.
extern int16_t fjkusecb;
extern int aevc_data_found;
