// The association layer of the protocol engine: the association buffer
// through which the upper layers hand it requests and get its indications,
// the association control block of each association, its transport request
// block, and the association PDUs it exchanges over a transport connection.
// The records live in this process only, so they are native structs with
// native pointers; the PDUs on the wire keep their fixed layouts.
#pragma once

#include <cstddef>
#include <cstdint>

struct fjkcbtcb_s;

// Association buffer: the CBT holds one for requests and one for indications.
struct FJKNAIB {
    char primitive[12];      // request name, or the transport event name of an indication
    char indication[12];     // indication name given to the upper layer
    char reserved[8];
    char name_a[20];         // the key of the association
    char name_b[20];
    uint8_t params[64];      // association parameters (the authentication block)
    uint16_t reason;         // AIDIS-REQ
    uint8_t reason_byte;     // AIDIS-REQ
    uint8_t spare1;
    uint8_t* user_data;
    uint16_t user_data_len;
    uint16_t spare2;
    uint32_t error1;         // bit 0: the request is not allowed in the association's state
    uint32_t error2;         // bit 0: the same; bit 1: abort by transport loss or protocol error
    char upper[4];           // "LTC", "APC" or "FIN" and a zero byte
};

enum : uint32_t { FJKAI_ERR_REFUSED = 0x1, FJKAI_ERR_ABORT = 0x2 };

// Flags of an association control block.
enum : uint32_t { FJKAI_PARKED = 0x2, FJKAI_QUEUED = 0x4, FJKAI_BLOCKED = 0x8 };

// Request codes of the transport request block (and of a parked request),
// event codes of a transport indication.
enum : uint8_t {
    FJKAI_TCONNECT = 24,
    FJKAI_TRESPONSE = 28,
    FJKAI_TDATA = 32,
    FJKAI_TDISCONNECT = 36,
    FJKAI_EV_CONNECT = 4,
    FJKAI_EV_CONFIRM = 8,
    FJKAI_EV_DATA = 12,
    FJKAI_EV_DISCONNECT = 16,
    FJKAI_EV_ACK = 20,
};

// Association control block, one per association, in the CBT's list.
struct FJKAICB {
    FJKAICB* next;
    char name_a[20];
    char name_b[20];
    uint16_t conn_id;
    uint8_t* parked_data;        // a parked PDU (transport data request)
    uint16_t parked_len;
    uint8_t parked_code;         // FJKAI_TRESPONSE, FJKAI_TDATA or FJKAI_TDISCONNECT
    uint8_t params[64];
    uint8_t* user_data;          // the user data of the last request
    size_t user_data_size;       // of that buffer
    FJKNAIB* saved_request;      // the queued upper-layer request
    uint16_t user_data_len;
    char state[12];
    uint32_t flags;
    uint8_t calling[16];         // LT name (9), 3 bytes, application id (2), 2 bytes
    uint8_t called[16];
    uint16_t called_len;
};

// Transport request block of the layer; the same layout keeps the last
// transport indication.
struct FJKAITRB {
    uint8_t request;
    uint8_t event;
    uint16_t conn_id;
    const uint8_t* data;
    uint16_t data_len;
    uint8_t called[16];
    uint16_t called_len;
    uint8_t calling[16];
    uint16_t calling_len;
    uint8_t reason;
};

// Association PDU types and their fixed lengths (without user data).
enum : uint8_t { FJKAI_ASS = 1, FJKAI_SUS = 2, FJKAI_RES = 3, FJKAI_DIS = 4, FJKAI_CON = 5, FJKAI_DAT = 6 };
enum : uint16_t {
    FJKAI_ASS_LEN = 113,
    FJKAI_SUS_LEN = 1,
    FJKAI_RES_LEN = 105,
    FJKAI_DIS_LEN = 52,
    FJKAI_CON_LEN = 113,
    FJKAI_DAT_LEN = 1,
};

// Offsets within the PDUs.
enum : size_t {
    FJKAI_OFF_NAME_B = 9,     // ASS, DIS, CON
    FJKAI_OFF_NAME_A = 29,    // ASS, DIS, CON
    FJKAI_OFF_PARAMS = 49,    // ASS, CON
    FJKAI_OFF_REASON = 49,    // DIS
    FJKAI_OFF_RES_NAME_B = 1,
    FJKAI_OFF_RES_NAME_A = 21,
    FJKAI_OFF_RES_PARAMS = 41,
};

// Where the application id sits in a transport address, and its values in
// EBCDIC: "AL" LT control, "AA" application control, "AF" FIN.
constexpr size_t FJKAI_APPL_ID_AT = 12;
constexpr uint8_t FJKAI_ID_LTC[2] = {0xC1, 0xD3};
constexpr uint8_t FJKAI_ID_APC[2] = {0xC1, 0xC1};
constexpr uint8_t FJKAI_ID_FIN[2] = {0xC1, 0xC6};

// How much of the message buffer the deferred suspend keeps.
constexpr size_t FJKAI_SAVED_HEAD = 224;

// The first association control block of the CBT's list (tests, traces).
FJKAICB* fjkaiFirst(fjkcbtcb_s* cbt);
// Whether the association with name A (20 bytes) is in state.
bool fjkaiInState(fjkcbtcb_s* cbt, const char* nameA, const char* state);
