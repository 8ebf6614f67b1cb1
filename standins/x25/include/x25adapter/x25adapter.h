// The X.25 adapter library: one entry, X25, taking a 48-byte verb request
// block in the engine's X.25 shared segment. Each accepted verb gets an event
// handle (an index into the adapter's event table) that is signalled when the
// verb has completed; X25Event gives the wait-set object of a handle and
// X25CloseEvent gives the handle back. The packets travel as the X.25 packet
// layer inside XOT over TCP on loopback.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kobj {
class Waitable;
}

// Verb codes.
enum : uint8_t {
    X25APPINIT = 1,
    X25APPTERM = 2,
    X25LISTEN = 5,
    X25DEAFEN = 6,
    X25SEMCLEAR = 9,
    X25CALL = 12,
    X25CALLRECEIVE = 13,
    X25CALLACCEPT = 14,
    X25CALLCLEAR = 15,
    X25DATASEND = 16,
    X25DATARECEIVE = 17,
    X25LINKSTATUS = 20,
    X25RESETCONFIRM = 22,
    X25LINKCONNECT = 24,
    X25LINKDISCONNECT = 25,
};

// Immediate and completion codes.
enum : uint16_t {
    X25_OK = 0,
    X25_NOT_INITIALISED = 102,   // no X25APPINIT, or the adapter was ended
    X25_BAD_PARAMETER = 104,     // block, buffer or length outside the segment
    X25_NO_SUCH_LINK = 105,      // X25APPINIT for a link the link table lacks
    X25_NO_CONNECTION = 106,     // unknown connection id
    X25_LINK_REFUSED = 109,      // the link cannot be connected
    X25_BUSY = 110,              // a verb of that kind is outstanding already
    X25_NO_EVENT = 111,          // the event table is full
    X25_CALL_FAILED = 121,       // the peer's TCP connect was refused or timed out
    X25_CANCELLED = 134,         // an outstanding verb cancelled by X25SEMCLEAR
    X25_CLEARED = 151,           // the call is cleared; cause and diagnostic in the block
};

// Receive types of X25DATARECEIVE.
enum : uint8_t { X25_RCV_DATA = 1, X25_RCV_LOCAL_RESET = 2, X25_RCV_REMOTE_RESET = 3, X25_RCV_CLEAR = 4, X25_RCV_INTERRUPT = 5 };

// Link status values (byte 84 of the link status area).
enum : uint8_t {
    X25_LS_CONNECTING = 0,
    X25_LS_CONNECTED = 1,
    X25_LS_ERROR_LEVEL_1 = 2,
    X25_LS_ERROR_LEVEL_2 = 3,
    X25_LS_DISCONNECTING = 4,
    X25_LS_DISCONNECTED = 5,
    X25_LS_ADAPTER_ERROR = 6,
    X25_LS_ACCESS_ERROR = 7,
    X25_LS_INCOMING_WAIT = 8,
};

#pragma pack(push, 1)
// The verb request block. The buffer field is an offset into the X.25 shared
// segment; the event field a handle of the adapter's event table.
struct XVRB {
    uint8_t verb;
    uint8_t zero1;
    uint8_t option;
    uint8_t spare3;
    uint32_t event;
    uint16_t zero8;
    uint16_t rc;
    uint32_t buffer;
    uint16_t buffer_len;
    uint16_t data_len;
    uint32_t conn_id;
    uint32_t spare24;
    char link_name[8];
    uint32_t flags;
    uint8_t cause;
    uint8_t diagnostic;
    uint8_t rcv_type;
    uint8_t spare43[5];
};
#pragma pack(pop)
static_assert(sizeof(XVRB) == 48);
static_assert(offsetof(XVRB, event) == 4);
static_assert(offsetof(XVRB, rc) == 10);
static_assert(offsetof(XVRB, buffer) == 12);
static_assert(offsetof(XVRB, data_len) == 18);
static_assert(offsetof(XVRB, conn_id) == 20);
static_assert(offsetof(XVRB, link_name) == 28);
static_assert(offsetof(XVRB, flags) == 36);
static_assert(offsetof(XVRB, cause) == 40);
static_assert(offsetof(XVRB, rcv_type) == 42);

// The X.25 shared segment.
enum : uint32_t {
    X25SEG_MAIN = 0,
    X25SEG_RECEIVE = 48,
    X25SEG_CLEAR = 96,
    X25SEG_LISTEN = 144,
    X25SEG_DEAFEN = 192,
    X25SEG_SEMCLEAR = 240,
    X25SEG_CALL_REQUEST = 288,
    X25SEG_CALL_RECEIVE = 598,
    X25SEG_SEND_BUFFER = 908,
    X25SEG_RECEIVE_BUFFER = 5004,
    X25SEG_LISTEN_DATA = 9100,
    X25SEG_LINK_STATUS = 9308,
    X25SEG_INIT_BLOCK = 9406,
    X25SEG_SIZE = 9681,
    X25_CALL_BLOCK_SIZE = 310,
    X25_BUFFER_SIZE = 4096,
    X25_LINK_STATUS_SIZE = 98,
    X25_INIT_BLOCK_SIZE = 260,
    X25_LISTEN_DATA_SIZE = 12,
};

static_assert(X25SEG_CALL_REQUEST == X25SEG_SEMCLEAR + sizeof(XVRB));
static_assert(X25SEG_CALL_RECEIVE == X25SEG_CALL_REQUEST + X25_CALL_BLOCK_SIZE);
static_assert(X25SEG_SEND_BUFFER == X25SEG_CALL_RECEIVE + X25_CALL_BLOCK_SIZE);
static_assert(X25SEG_RECEIVE_BUFFER == X25SEG_SEND_BUFFER + X25_BUFFER_SIZE);
static_assert(X25SEG_LISTEN_DATA == X25SEG_RECEIVE_BUFFER + X25_BUFFER_SIZE);
static_assert(X25SEG_LINK_STATUS == X25SEG_LISTEN_DATA + X25_LISTEN_DATA_SIZE + 2 * X25_LINK_STATUS_SIZE);
static_assert(X25SEG_INIT_BLOCK == X25SEG_LINK_STATUS + X25_LINK_STATUS_SIZE);
static_assert(X25SEG_SIZE == X25SEG_INIT_BLOCK + X25_INIT_BLOCK_SIZE + 15);

// Offsets inside the call request and call receive blocks.
enum : uint32_t {
    X25CRB_CALLED_LEN = 26,
    X25CRB_CALLED = 28,
    X25CRB_CALLING_LEN = 46,
    X25CRB_CALLING = 48,
    X25CRB_FAC_LEN = 66,
    X25CRB_FAC = 68,
    X25CRB_CUD_LEN = 180,
    X25CRB_CUD = 182,
    X25CRB_FAC_MAX = 112,   // up to the call user data length
    X25CRB_CUD_MAX = 128,
};

// Bytes of the link status area.
enum : uint32_t { X25LSA_STATUS = 84, X25LSA_DIRECTION = 85 };

extern "C" {
// The adapter entry: 0 when the verb was accepted, else its immediate code.
uint16_t X25(XVRB* block);
// The wait-set object of an event handle, null for an unknown or closed one.
kobj::Waitable* X25Event(uint32_t handle);
// Gives an event handle back: 0, or X25_BAD_PARAMETER when it was not open.
int X25CloseEvent(uint32_t handle);
}
