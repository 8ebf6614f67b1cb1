// The transport layer of the protocol engine: a connection-oriented transport
// protocol in the manner of ISO 8073 class 3 over the one network connection
// of the network link layer. Its service records and its two entries: the
// request entry FJKTCN01 (association layer and main loop) and the network
// indication entry FJKTCN64 (network link layer). The records live in this
// process only, so they are native structs with native pointers.
#pragma once

#include <cstdint>

// Request types of FJKTTSR.
enum : uint8_t {
    FJKT_CONNECT = 1,
    FJKT_RESPONSE = 2,
    FJKT_DATA = 3,
    FJKT_DISCONNECT = 4,
    FJKT_INIT = 5,
    FJKT_REENTER = 7,
    FJKT_TERMINATE = 8,
    FJKT_TICK = 133,
};

// Result of a data request whose TPDUs wait for the partner's credit.
enum : uint8_t { FJKT_RESULT_WAIT = 4 };

// Service request; the caller zeroes it and fills the fields of its type.
struct FJKTTSR {
    uint8_t type;
    uint8_t result;                 // set by the layer: 0, or FJKT_RESULT_WAIT
    uint16_t conn_id;               // types 2, 3, 4
    const uint8_t* user_data;       // types 1 to 4
    uint16_t user_data_len;
    uint16_t* conn_id_field;        // type 1: receives the new connection id
    const uint8_t* calling;         // type 1
    const uint8_t* called;          // type 1
    uint16_t calling_len;           // type 1: at most 16
    uint16_t called_len;            // type 1: at most 16
    const uint8_t* responding;      // type 2
    uint16_t responding_len;        // type 2
    uint16_t storage_size;          // type 5: units of 1024 bytes
    uint16_t max_connections;       // type 5
    uint16_t max_tpdu_size;         // type 5: 128 to 8192, a power of two
    uint16_t max_credit;            // type 5: 1 to 15, more only with the extended format
    uint8_t initial_credit;         // type 5: below 16
    char extended;                  // type 5: 'Y' or 'N'
    char trace_tpdu;                // type 5: 'Y' or 'N'
    char trace_interface;           // type 5: 'Y' or 'N'
    char trace_errors;              // type 5: 'Y' or 'N'
    char reentry;                   // type 7: 'R' deliver an indication, 'S' send a network request
};

// Indication kinds of FJKTSIQE.
enum : uint8_t {
    FJKT_IND_CONNECT = 1,
    FJKT_IND_CONFIRM = 2,
    FJKT_IND_DATA = 3,
    FJKT_IND_DISCONNECT = 4,
    FJKT_IND_ACK = 5,   // the sending window is open again
};

struct FJKTDBUF;

// Indication for the association layer, one per indication, freed after its
// delivery. User data points at the first byte of the data and has its exact
// length.
struct FJKTSIQE {
    uint8_t type;
    uint16_t conn_id;
    uint16_t user_data_len;
    const uint8_t* user_data;
    FJKTDBUF* buffer;               // the data buffer of the user data until delivery
    uint8_t called[16];             // type 1
    uint8_t calling[16];            // type 1
    uint16_t called_len;
    uint16_t calling_len;
    uint8_t responding[16];         // type 2
    uint16_t responding_len;
    uint8_t reason;                 // type 4
};

// Network indication kinds of FJKNSIQE.
enum : uint8_t { FJKN_CONCON = 1, FJKN_CONNI = 2, FJKN_DATIND = 3, FJKN_DISCI = 4 };

// Indication of the network link layer to the transport layer.
struct FJKNSIQE {
    char eye[8];                    // "FJKNSIQE"
    uint8_t type;
    uint8_t qualifier;              // line type of CONCON and CONNI, origin of DISCI
    uint16_t data_len;              // DATIND
    const uint8_t* data;            // DATIND
    char address[30];
    char unused[2];
};

// The one request entry: 0; a fault of the caller or of the layer's own
// tables ends the engine with a three-digit code.
int FJKTCN01(FJKTTSR* request);
// The network link layer's indication entry: 0; an unknown kind ends the
// engine with "173".
int FJKTCN64(FJKNSIQE* indication);
