// The network link layer's state and the routines its three files share: the
// requests and indications (nl_layer.cpp), the X.25 verb wrappers
// (nl_verbs.cpp) and the link management with its calls (nl_link.cpp). One
// instance per process, used on the engine's one thread.
#pragma once

#include <cstdint>
#include <cstdio>

#include "osfacet/kernelobj.h"
#include "slengine/fjklayer.h"
#include "slengine/fjknl.h"
#include "x25adapter/x25adapter.h"

namespace fjknl {

// Link states.
enum : int32_t { L_IDLE = 1, DATA_READY = 8, CONN_OUT = 10, CONN_IN = 11 };

// Link management states.
enum : int16_t {
    QRXS_NONE = 0,
    QRXS_PREPARE_CO = 1,
    QRXS_CONNECTING_OUT = 2,
    QRXS_CHECK_COSTATUS = 3,
    QRXS_CONNECTED = 4,
    QRXS_DISCONNECTING = 5,
    QRXS_CHECK_DISSTATUS = 6,
    QRXS_RE_DISCONNECTING = 7,
    QRXS_CONNECTING_IN = 8,
    QRXS_LISTENING = 9,
    QRXS_CHECK_CISTATUS = 10,
    QRXS_PREPARE_CI = 11,
    QRXS_ERROR = 99,
};

// The five event slots, in the order of the main loop's wait.
enum : int { QRXS_SEMA_OUT = 0, QRXS_SEMA_IN = 1, QRXS_SEMA_DATA_OUT = 2, QRXS_SEMA_DATA_IN = 3, QRXS_SEMA_CONNECT = 4 };

// Where a message goes.
enum : int { TO_RING = 1, TO_DIAG = 2, TO_TRACE = 4 };

// A wait that ended unsignalled.
constexpr uint16_t WAIT_TIMEOUT = 258;

// The layer's control block, written to the binary trace.
#pragma pack(push, 1)
struct FJKNCB {
    char eye[8];                // "FJKNCB: "
    uint32_t staging;           // buffer offsets: the layer's own, not addresses
    uint32_t receive;
    uint32_t out;
    uint32_t in;
    uint16_t received;
    uint16_t stagingSize;
    int32_t linkState;
    int32_t pending;
    uint8_t lineType;
    uint8_t origin;
    char unused[42];
};
#pragma pack(pop)
static_assert(sizeof(FJKNCB) == 80);

struct Layer {
    fjkcbtcb_s* cbt = nullptr;
    bool firstDone = false;
    bool initialised = false;
    int x25State = 0;
    char context = 'A';
    int32_t pending = 0;
    uint32_t connId = 0;
    uint8_t lineType = 0;
    uint8_t origin = 'X';
    bool disciGiven = false;
    int32_t linkState = L_IDLE;
    bool listenVariant = false;
    char cust[93] = {};
    uint8_t* staging = nullptr;
    uint16_t stagingSize = 0;
    uint8_t* receive = nullptr;
    uint16_t received = 0;
    uint8_t* out = nullptr;   // 16-bit length, then the data (11003 bytes)
    uint8_t* in = nullptr;
    FJKNSIQE ind{};
    FJKNCB ncb{};
    int countdown = 0;
    // link management
    int16_t lm = QRXS_NONE;
    bool listening = false;
    int callCount = 0;
    bool retryFlag = false;
    int retryCount = 0;
    int16_t retryExpired = 0;
    XVRB* connectBlock = nullptr;
    uint32_t slotHandle[FJK_X25_SLOTS] = {};
    // the X.25 shared segment
    QRXOSNamedSharedMemory shm;
    uint8_t* seg = nullptr;
    char linkName[9] = {};
    char route[9] = {};
    FILE* text = nullptr;
};

extern Layer nl;

// The verb blocks and areas of the segment.
XVRB* mainB();
XVRB* rcvB();
XVRB* clrB();
XVRB* lstB();
XVRB* deafB();
XVRB* semB();
uint8_t* area(uint32_t offset);
inline uint8_t linkStatus() { return area(X25SEG_LINK_STATUS)[X25LSA_STATUS]; }
inline uint8_t linkDirection() { return area(X25SEG_LINK_STATUS)[X25LSA_DIRECTION]; }

// Messages, traces and pauses.
void message(int number, int where, int level, const char* i1 = nullptr, const char* i2 = nullptr,
             const char* i3 = nullptr);
void btrace(const char* label, const char* text);
void btraceData(const char* label, const void* data, uint16_t length);
void ttrace(const char* text);
void ttracef(const char* format, long value);
void pause(int seconds);
const char* lmName(int16_t state);
const char* stateName(int32_t state);

// Layer state and indications (nl_layer.cpp).
void setLinkState(int32_t state);
void setLtt(int32_t value);
void CONCON();
void CONNI();
void DATIND(uint16_t length);
void DISCI();
void clearReport(const char* verbName, const XVRB* b, bool skipWhenIdle);

// The event slots: a block's event handle waited on by the main loop.
void arm(int slot, XVRB* b);
void disarm(int slot);

// The verb wrappers (nl_verbs.cpp): each returns 0, the immediate code, the
// wait result or the completion code.
void readLinkName();
void readRouteName();
uint16_t X25INIT();
uint16_t X25TERM();
uint16_t X25FNCLISTEN();
uint16_t X25FNCDEAFEN();
uint16_t X25SEMCLEAR(bool named);
uint16_t NConnRequ(const char* called, const char* calling, const uint8_t ext[13], int option);
uint16_t X25CALLRCV();
uint16_t X25CALLACCEPT(uint32_t connId);
uint16_t X25FNCCALLCLEAR(uint32_t connId, uint8_t cause, uint8_t diagnostic);
uint16_t NDataRequest(const uint8_t* data, uint16_t length);
uint16_t X25WAITRCV();
uint16_t X25LINKSTATUS(XVRB* b, uint8_t option);
uint16_t X25ResetConfirm(uint32_t connId);
uint16_t X2CONNECT(XVRB* b, uint8_t direction);
uint16_t X25DISCONNECT(XVRB* b);
// Waits at most seconds for the block's event and closes it: 0, or 258 with
// message 9888 (waitName, "258").
uint16_t waitBlock(XVRB* b, int seconds, const char* waitName);
// The pair that cancels every outstanding verb of the link.
void clearAllVerbs();
// Sets up the segment: false when it cannot be created or opened.
bool setUpSegment();
void freeSegment();
// The 13 bytes of the calling address extension of the customisation block.
void callingExtension(const char* cust, uint8_t out[13]);

// Link management (nl_link.cpp).
uint16_t GetLinkStatus(XVRB* b, bool wait);
uint16_t ConnectLink(uint8_t direction);
int FreeLink(XVRB* b);
void ConnectRetry();
void StartCall();
void CheckCoStatus();
void AcceptCall();
void x25_disco(XVRB* b);
void TerminateX25();
void retryStep();
void linkEvent();
void callCompletion();
void incomingCall();

}  // namespace fjknl
