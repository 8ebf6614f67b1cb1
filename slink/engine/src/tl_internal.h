// The transport layer's own records: storage blocks and queues, the global
// control block, the network and transport connection blocks, the call
// parameter block, and the functions the layer's files share. All state hangs
// off the one global control block; the layer runs on the engine's one thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "slengine/fjklayer.h"
#include "slengine/fjktl.h"

// Header of every storage block: the queue links, the eye-catcher '-', the id
// of the queue the block is on ('-' on none) and the requested length.
struct FJKTBLK {
    FJKTBLK* next;
    FJKTBLK* prev;
    char eye;
    char queue_id;
    uint16_t length;
    uint32_t spare;
};

// Storage control: "FS", the bytes currently allocated, "FS".
struct FJKTFSC {
    char eye1[2];
    uint32_t count;
    char eye2[2];
};

// Queue anchor.
struct FJKTQUA {
    FJKTBLK* head;
    FJKTBLK* last;
    char id;
    char unused;
    char eye[4];   // "QANC"
};

// Data buffer: user data or a TPDU. The status of a DT on its send queue is
// 'P' (waits for credit), 'T' (on the network request queue) or 'R' (sent).
struct FJKTDBUF {
    char status;
    char unused[3];
    uint16_t size;
    uint16_t length;
    uint8_t data[1];
};
constexpr size_t FJKT_DBUF_HEAD = offsetof(FJKTDBUF, data);

// Network request element.
enum : uint8_t { FJKT_NQ_CONNECT = 1, FJKT_NQ_RESPONSE = 2, FJKT_NQ_DATA = 3, FJKT_NQ_DISCONNECT = 4 };
struct FJKTNQE {
    uint8_t kind;
    uint16_t reference;
    FJKTDBUF* buffer;   // kind 3
};

struct FJKTNCB;

// A connect request kept until the network connection is confirmed, with
// copies of what its pointers pointed at.
struct FJKTSAVE {
    FJKTTSR request;
    uint8_t calling[16];
    uint8_t called[16];
    uint8_t user_data[32];
};

struct FJKTTRB {
    char eye[8];                 // "*FJKTTRB"
    FJKTQUA send_queue;          // DT TPDUs not yet acknowledged
    FJKTQUA receive_queue;       // DT segments of an incomplete TSDU
    uint16_t local_ref;
    uint16_t remote_ref;         // as received, echoed as received
    uint8_t state;
    uint16_t pending_count;      // DTs marked 'P'
    FJKTNCB* ncb;
    char created[8];
    char released[8];
    uint16_t tpdu_size;          // negotiated
    uint8_t options;             // bit 0: extended format
    uint32_t recv_upper;         // highest number the partner may send, plus one
    uint32_t recv_acked;         // last acknowledged receive number
    uint32_t recv_next;          // next expected receive number
    uint32_t send_upper;
    uint32_t send_oldest;        // oldest unacknowledged send number
    uint32_t send_next;
    uint32_t recv_bytes;         // of the current TSDU
    FJKTSAVE* saved;
    uint16_t max_credit;
    uint16_t pending_flag;       // 1 while a data request was answered with 4
    char ack_time[11];           // eleven '9' when no acknowledgement is due
    char eye_end[8];
};

struct FJKTNCB {
    char eye[8];                 // "*FJKTNCB"
    FJKTQUA connections;
    uint8_t state;
    char created[8];
    char released[8];
    uint16_t conn_high;
    uint16_t conn_count;
    uint8_t line_type;
    char eye_end[8];
};

struct FJKTGCB {
    char eye[8];                 // "*FJKTGCB"
    char trb_template[8];
    char ncb_template[8];
    uint16_t last_ref;
    FJKTQUA networks;
    FJKTQUA requests;
    FJKTQUA indications;
    FJKTFSC storage;
    uint8_t trace;
    uint32_t storage_size;
    uint16_t max_tpdu;
    uint8_t initial_credit;
    char extended;
    uint16_t max_credit;
    uint32_t storage_high;
    uint32_t storage_init;
    uint32_t storage_used;
    uint16_t max_connections;
    uint16_t conn_high;
    uint16_t conn_count;
    char eye_end[8];
};

// The call parameter block: what the current step works on.
struct FJKTFSP {
    char eye[8];                 // "*FJKTFSP"
    uint8_t net_event;
    uint8_t tr_event;
    char condition;              // 'T' or 'F'
    const uint8_t* tpdu;
    uint32_t tpdu_len;
    const uint8_t* calling;
    uint16_t calling_len;
    const uint8_t* called;
    uint16_t called_len;
    const uint8_t* responding;
    uint16_t responding_len;
    const uint8_t* user_data;
    uint16_t user_data_len;
    uint32_t number;             // received send number, or acknowledged number
    uint16_t credit;
    bool eot;
    uint16_t tpdu_size;          // negotiated from the TPDU
    uint16_t diagnostic;         // 0 when none
    uint16_t net_error;          // network-level error of the NSDU walk
    uint8_t reason;              // disconnect reason to send
    uint8_t cause;               // reject cause of an ER
    int32_t position;            // of the faulty byte, -1 when not known
    uint8_t options;             // of a received CR
    uint8_t line_type;           // of a network connect indication or confirmation
    uint8_t ind_kind;
    uint8_t dr_reason;           // of a received DR
    FJKTDBUF* tsdu;              // a completed TSDU
    FJKTTSR* request;            // the service request of events 128 to 132
    char eye_end[8];
};

// Transport connection states.
enum : uint8_t {
    TR_NONE = 7, TR_WAIT_NET = 8, TR_CR_SENT = 9, TR_DISC_WHILE_CR = 10, TR_OPEN = 11, TR_CLOSING = 12,
    TR_CR_RECEIVED = 13, TR_RELEASED = 15,
};
// Network connection states.
enum : uint8_t { NC_NONE = 1, NC_CONNECTING = 3, NC_CONNECTED = 4, NC_RELEASED = 6 };
// Events.
enum : uint8_t {
    EV_N_CONNECT_IND = 1, EV_N_CONNECT_CONF = 2, EV_N_DATA = 3, EV_N_DISCONNECT = 9, EV_N_GIVEN_UP = 17,
    EV_CR = 64, EV_CC = 65, EV_DR = 66, EV_DC = 67, EV_AK = 68, EV_EA = 69, EV_DT = 70, EV_ED = 71, EV_ER = 72,
    EV_RJ = 73, EV_CONNECT = 128, EV_RESPONSE = 129, EV_DATA = 130, EV_DISCONNECT = 132,
};

// TPDU codes (high four bits of the code byte).
enum : uint8_t {
    TP_ED = 0x1, TP_EA = 0x2, TP_RJ = 0x5, TP_AK = 0x6, TP_ER = 0x7, TP_DR = 0x8, TP_DC = 0xC, TP_CC = 0xD,
    TP_CR = 0xE, TP_DT = 0xF,
};

namespace fjktl {

extern FJKTGCB gcb;
extern FJKTFSP fsp;
extern FJKTTRB* curTrb;            // the current transport connection
extern FJKTSIQE* curInd;           // the indication being built or delivered
extern fjknlreq_s* nlRequest;      // request block for the network link layer

// Ends the engine with the three-digit code.
[[noreturn]] void fatal(int code);
// One error trace entry with the diagnostic code (and the current TPDU).
void errorTrace(uint16_t diagnostic);

// Storage and queues (the block services of the layer).
int FJKTS001(FJKTFSC* fsc);
int FJKTS002(FJKTFSC* fsc, void** out, uint32_t length);
int FJKTS003(FJKTFSC* fsc, void* p);
int FJKTSQ01(FJKTQUA* q, void* p);
int FJKTSQ02(FJKTQUA* q, void** out);
int FJKTSQ03(FJKTQUA* q, void* p);
int FJKTSQ04(FJKTQUA* q, int (*fn)(void* block, void* arg), void* arg);
int FJKTSQ05(FJKTDBUF* buffer);
int FJKTG100(void* block, const char* kind);
int FJKTG101(void* block, FJKTFSC* fsc, const char* kind, FJKTQUA* q);
FJKTTRB* FJKTG102(uint16_t connId, FJKTNCB* ncb, FJKTGCB* global);
void queueInit(FJKTQUA* q, char id);
void* firstOf(const FJKTQUA* q);
void* nextOf(const void* p);
bool queueEmpty(const FJKTQUA* q);
// Zeroed storage of the layer (ends the engine when there is none).
void* allocate(uint32_t length);
void release(void* p);
FJKTDBUF* newBuffer(uint32_t dataLength);
void noteStorage();
void stampTime(char out[8]);
FJKTNCB* newNcb();
FJKTTRB* newTrb(FJKTNCB* ncb);
FJKTNCB* currentNcb();

// Queues toward the two neighbours.
void queueNetwork(uint8_t kind, uint16_t reference, FJKTDBUF* tpdu);
FJKTSIQE* newIndication(uint8_t kind, uint16_t connId);
void queueIndication(FJKTSIQE* indication);

// The machines: a network event on the current network connection (state 1
// without one), a transport event on a connection (state 7 without one), the
// acknowledgement timer tick.
void networkEvent(uint8_t event);
void transportEvent(FJKTTRB* trb, uint8_t event);
void timerTick();

// Sequence numbers: the mask of a connection's format.
inline uint32_t maskOf(const FJKTTRB* t) { return (t->options & 1) ? 0x7FFFFFFFu : 0x7Fu; }

}  // namespace fjktl
