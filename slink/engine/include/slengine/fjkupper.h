// What the three upper layers of the protocol engine share (LT control,
// application control and FIN): the call records with which their modules
// call each other, the three kinds of control block that hold the sessions,
// the authentication block exchanged in the association parameters, the
// resume counters, the status codes reported to the message process and the
// error codes that end the engine. The records live in this process only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "usereqs/fjkcbt.h"
#include "usereqs/fjkdint.h"

// Call records. Each begins with the CBT, the calling module (8 characters)
// and the event (12 characters, blank-padded), and ends with the answering
// module and its result code.
struct FJKLKPL {   // FJKNLTCK
    fjkcbtcb_s* cbt;
    char caller[8];
    char event[12];
    char lt_id[9];
    char answerer[8];
    uint8_t rc;
};
struct FJKLAPL {   // FJKNLTCA
    fjkcbtcb_s* cbt;
    char caller[8];
    char event[12];
    char lt_id[9];
    char answerer[8];
    uint8_t rc;
};
struct FJKLCPL {   // FJKNLTCC
    fjkcbtcb_s* cbt;
    char caller[8];
    char event[12];
    char answerer[8];
    uint8_t rc;
};
struct FJKAKPL {   // FJKNAPCK
    fjkcbtcb_s* cbt;
    char caller[8];
    char event[12];
    char lt_id[9];
    char session_id[10];
    char answerer[8];
    uint8_t rc;
};
struct FJKAAPL {   // FJKNAPCA
    fjkcbtcb_s* cbt;
    char caller[8];
    char event[12];
    char session_id[10];
    char answerer[8];
    uint8_t rc;
};
struct FJKACPL {   // FJKNAPCC
    fjkcbtcb_s* cbt;
    char caller[8];
    char event[12];
    char lt_id[9];
    char answerer[8];
    uint8_t rc;
};
struct FJKFINPL {  // FJKNFIN
    fjkcbtcb_s* cbt;
    char caller[8];
    char event[12];
    char session_id[10];
    char answerer[8];
    uint8_t rc;
};

// Result codes in rc.
enum : uint8_t { FJKUL_RC_OK = 0, FJKUL_RC_ABORTED = 8, FJKUL_RC_REFUSED = 24 };

// Status codes reported to the message process.
enum : int16_t {
    FJKUL_ST_PROTOCOL = 1,
    FJKUL_ST_TIMER = 2,
    FJKUL_ST_NETWORK_ABORT = 3,
    FJKUL_ST_LAST_LT = 4,
    FJKUL_ST_CBT_ABORT = 5,
    FJKUL_ST_AUTH_ASSOC = 6,
    FJKUL_ST_AUTH_RES_IND = 7,
    FJKUL_ST_AUTH_OTHER = 8,
};

// Error codes of the modules; all but 8 end the engine (fjkulError).
enum : int {
    FJKUL_ERR_EVENT = 1,        // "211"
    FJKUL_ERR_STATE = 2,        // "212"
    FJKUL_ERR_NOT_ALLOWED = 4,  // "213"
    FJKUL_ERR_PRIMITIVE = 8,    // no abend: the session is aborted
    FJKUL_ERR_NO_APPL = 16,     // "214"
    FJKUL_ERR_NO_FIN = 17,      // "215"
    FJKUL_ERR_MEMORY = 18,      // "216"
    FJKUL_ERR_TABLE = 20,       // "217"
    FJKUL_ERR_CLOSE = 24,       // "218"
};

// LT control block, one per engine.
struct FJKLTCCB {
    char assoc_name[20];
    char assoc_state[11];
    int16_t abort_reason;
    int16_t active_count;
    int16_t resume_waiters;
    char assoc_timer[11];
    uint32_t pending;
    fjkdint_s* saved_record;
    struct fjkheld_s* held_more;   // further held logins and aborts, oldest first
};

struct FJKFINCB;

// Application control block, one per LT, in the CBT's application list.
struct FJKAPCCB {
    char lt_id[9];
    char assoc_state[11];
    char login_state[11];
    int16_t abort_reason;
    int16_t active_count;
    char assoc_name[20];
    char assoc_timer[11];
    char login_timer[11];
    char krad_session[10];
    char last_mac[8];
    char session_key[16];
    int16_t key_length;
    char auth_ref[8];
    char own_count[4];
    char peer_count[4];
    char auth_value[8];
    uint32_t pending;
    fjkdint_s* saved_record;
    FJKFINCB* fin_list;
    FJKAPCCB* next;
    struct fjkheld_s* held_more;   // further held requests, oldest first
};

// A request held while its association is suspended, behind the first one
// (which the block's saved_record keeps): its kind bit and its copy.
struct fjkheld_s {
    fjkheld_s* next;
    uint32_t kind;
    fjkdint_s* record;
};

// FIN control block, one per selected application, in its LT's fin_list.
// lt_id and appl_id together are the session identifier.
struct FJKFINCB {
    char lt_id[9];
    char appl_id[1];
    char assoc_state[11];
    char select_state[11];
    int16_t abort_reason;
    char assoc_name[20];
    char assoc_timer[11];
    char last_mac[8];
    char session_key[16];
    int16_t key_length;
    char auth_ref[8];
    char own_count[4];
    char peer_count[4];
    char auth_value[8];
    uint32_t pending;
    fjkdint_s* saved_record;
    FJKFINCB* next;
    fjkheld_s* held_more;    // further held requests, oldest first
};
static_assert(offsetof(FJKFINCB, appl_id) == offsetof(FJKFINCB, lt_id) + 9);

// The kinds of authentication block.
enum class FjkAuthKind { AssocRequest, ResumeRequest, ResumeResponse, Other };

// The fields of a control block that the authentication block uses.
struct fjkauth_s {
    const char* auth_ref;    // 8
    const char* auth_value;  // 8, ASCII; empty when its first byte is 0
    const char* own_count;   // 4, EBCDIC
    const char* peer_count;  // 4, EBCDIC
    char* last_mac;          // 8
    const char* session_key; // 16
    int key_length;          // 8 or 16
};

constexpr size_t FJKUL_AUTH_SIZE = 64;
constexpr size_t FJKUL_AUTH_MAC_AT = 32;

// Builds the outbound authentication block of kind into block (64 bytes):
// auth_ref, the value or the counters, the MAC over the first MAC-length
// bytes computed on the block itself (so a short text's extension stays in
// it, as the receiver's check over 32 bytes needs), 0x40 from 40 on. Stores
// the MAC in last_mac too: the MAC length (8, 16, 24 or 32).
int fjkAuthBuild(FjkAuthKind kind, const fjkauth_s& fields, uint8_t* block);
// The inbound check: the MAC over the first 32 bytes of block equals its
// bytes 32 to 39.
bool fjkAuthVerify(const fjkauth_s& fields, const uint8_t* block);

// Adds 1 to a 4-character EBCDIC resume counter: the FIN form keeps the first
// four digits of a five-digit result ("9999" becomes "1000"), the
// application control form the last four ("9999" becomes "0000").
void fjkCountUp(char* count, bool finForm);

// The session key of a login or select record: the 8 bytes at offset 20 when
// byte 20 is not 0, else the 16 bytes at 28; key and its length.
void fjkTakeSessionKey(const fjkdint_s* record, char* key, int16_t* keyLength);

// Creates the application control block of a login record (appended to the
// CBT's application list, "CLOSED", "APC-CL", counters "0000"), tracing its
// key length only ("apc-makey "): null without memory.
FJKAPCCB* fjkNewApplBlock(fjkcbtcb_s* cbt, const fjkdint_s* record);

// Creates the FIN control block of a select record (appended to the LT's
// list, "CLOSED", "AP-CL", counters "0000"): null without memory.
FJKFINCB* fjkNewFinBlock(FJKAPCCB* lt, const fjkdint_s* record);
// Removes a FIN control block from its LT's list and frees it with every
// held request.
void fjkFreeFinBlock(FJKAPCCB* lt, FJKFINCB* block);

// Timers of the upper layers: start seconds from now (YYDDDHHMMSS) or stop
// (eleven 0xFF bytes).
void fjkTimerStart(char* timer, long seconds);
void fjkTimerStop(char* timer);
// The seconds of the association timers and of the login timer, from the
// CBT's layer parameter area.
long fjkAssocSeconds(fjkcbtcb_s* cbt);
long fjkLoginSeconds(fjkcbtcb_s* cbt);

// A status for the main loop to send after the call: the CBT status area
// cleared, then code and the 20-byte name.
void fjkSetStatus(fjkcbtcb_s* cbt, int16_t code, const char* name);
void fjkClearStatus(fjkcbtcb_s* cbt);

// Ends the engine with the abend code of error (trace entry "ERR" first);
// error 8 is no abend and returns.
void fjkulError(int error, const char* module);

// A request of the layer tag ("LTC", "APC") for the association name:
// 0 taken, 1 refused, 2 refused with the fatal bit.
int fjkAiRequest(fjkcbtcb_s* cbt, const char* tag, const char* name, const char* primitive,
                 const uint8_t* params = nullptr, const uint8_t* data = nullptr, uint16_t length = 0);

// A copy of the message buffer's record (its size in its first word): null
// without memory. And back into the message buffer, freeing the copy.
fjkdint_s* fjkCopyRecord(const fjkdint_s* record);
void fjkRestoreRecord(fjkdint_s* copy, fjkdint_s* messageBuffer);
// Appends a held record of kind behind the others; takes the oldest one.
void fjkHoldMore(fjkheld_s** list, uint32_t kind, fjkdint_s* copy);
fjkheld_s* fjkTakeHeld(fjkheld_s** list);
void fjkFreeHeld(fjkheld_s** list);

// Blank-padded texts: set and compare.
void fjkSetText(char* field, size_t width, const char* text);
bool fjkIsText(const char* field, size_t width, const char* text);

// Trace entries of the upper layers; a control block or a pipe record is
// written with its keys masked.
void fjkulTrace(const char* component, const char* kind, const char* label, const void* data, size_t length);
void fjkulTraceRecord(const char* component, const char* kind, const char* label, const fjkdint_s* record);
void fjkulTraceFin(const char* component, const char* kind, const FJKFINCB* block);
void fjkulTraceAppl(const char* component, const char* kind, const FJKAPCCB* block);

// The entries of the upper layers' modules that the association layer and the
// FIN layer call.
int FJKNLTCC(FJKLCPL* call);   // LT control association machine
int FJKNAPCC(FJKACPL* call);   // application control association machine
int FJKNAPCA(FJKAAPL* call);   // application select machine
int FJKNLTCK(FJKLKPL* call);   // LT kernel
int FJKNLTCA(FJKLAPL* call);   // LT login machine
int FJKNAPCK(FJKAKPL* call);   // application control kernel
int FJKNFIN(FJKFINPL* call);   // FIN layer
