// The queue request server protocol: the control segment of one server
// instance, the client segment of one requestor connection, the request codes
// and the requestor's calls, and the calls the server uses for its own
// attachment to queue management. Each side of the host link has one server
// ("ozwqosrv" with the objects "OZWOR_...", "ozwqisrv" with "OZWOS_...").
#pragma once

#include <cstddef>
#include <cstdint>

#include "qmanager/qmgtbuf.h"

enum : uint16_t {
    QMSRVREQ_ATTACH = 1,
    QMSRVREQ_QMGTREQUEST = 2,
    QMSRVREQ_DETACH = 3,
    QMSRVREQ_SHUTDOWN = 4,
};

// Reasons in the client segment of a refused request.
enum : uint16_t {
    QMSRV_RS_SHUTDOWN = 100,
    QMSRV_RS_FOREIGN_QUEUE = 101,  // the queue is none of the requestor ASP's queues
    QMSRV_RS_UNKNOWN_REQUEST = 102,
};

#pragma pack(push, 1)
struct OzwQmSrvControlSegment {
    uint16_t request;
    char reserved2[2];
    uint32_t serverPid;
    uint16_t shutdown;
    char reserved10[12];
    char clientSegment[80];
    // Whose request it is and whose the server finished last: a requestor
    // that died under its request leaves that request's end to the next one,
    // which must not take it for the end of its own.
    uint32_t requestorPid;  // written with the request
    uint32_t answeredPid;   // written before the request-finished event is cleared
    char reserved110[2];
};

struct OzwQmSrvClientSegment {
    uint16_t status;  // 0 served, 8 refused
    uint16_t reason;
    char mrn[17];     // message this requestor holds in use
    char queue[9];
    char reserved30[10];
    QMGTBUF buf;
    char reserved32830[2];
};
#pragma pack(pop)
static_assert(sizeof(OzwQmSrvControlSegment) == 112);
static_assert(offsetof(OzwQmSrvControlSegment, serverPid) == 4);
static_assert(offsetof(OzwQmSrvControlSegment, shutdown) == 8);
static_assert(offsetof(OzwQmSrvControlSegment, clientSegment) == 22);
static_assert(offsetof(OzwQmSrvControlSegment, requestorPid) == 102);
static_assert(offsetof(OzwQmSrvControlSegment, answeredPid) == 106);
static_assert(sizeof(OzwQmSrvClientSegment) == 32832);
static_assert(offsetof(OzwQmSrvClientSegment, mrn) == 4);
static_assert(offsetof(OzwQmSrvClientSegment, queue) == 21);
static_assert(offsetof(OzwQmSrvClientSegment, buf) == 40);
static_assert(offsetof(OzwQmSrvClientSegment, buf) + offsetof(QMGTBUF, qmgtca) == 156);
static_assert(offsetof(OzwQmSrvClientSegment, buf) + offsetof(QMGTBUF, qmgtstat) == 321);
static_assert(offsetof(OzwQmSrvClientSegment, buf) + offsetof(QMGTBUF, inuse_override) == 362);

// The requestor's record of one connection.
struct QMGTCntrVar {
    char semControlSegment[80];
    char semRequFinis[80];
    char semRequStart[80];
    char semServFree[80];
    char controlSegment[80];
    char clientSegment[80];
    OzwQmSrvControlSegment* control;
    OzwQmSrvClientSegment* client;
    uint16_t attached;
    uint16_t inProgress;
};

// The server's objects by side: "OZWOS_" (inbound) or "OZWOR_" (outbound).
// The alias of one of them: prefix and role, e.g. "CONTROL_SEGMENT".
void OzwQmSrvAlias(char* out, size_t size, const char* prefix, const char* role);

// Fills the six names of the connection of the ASP to the server of the side
// (inbound true: "OZWOS_"); the client segment's name is reserved for this
// process. 0, 916 when that name is held by another living process, or the
// daemon's code (traced).
int32_t OzwInitCntrVar(QMGTCntrVar* cv, bool inbound, const char* asp);

// 0; 104 control segment not mapped (no server); 108 client segment not
// created (also when one of its name exists); 110 a semaphore not opened; 111
// the attach request failed or was refused.
int32_t OzwAttachServer(QMGTCntrVar* cv);
// One handshake: 0 served; 1 refused (shutting down); 8 a semaphore operation
// failed, or the server ended while the request was on its way.
int32_t OzwRequestServer(uint16_t code, QMGTCntrVar* cv);
int32_t OzwDetachServer(QMGTCntrVar* cv);
// QMSRVREQ_QMGTREQUEST: 0 or 12.
int32_t qmgtreq(QMGTCntrVar* cv);
// qmgtreq with one repetition on a database conflict.
int32_t QMGTDoRequest(QMGTCntrVar* cv);

int32_t QMGTRouteMessage(QMGTCntrVar* cv, const char* queue);
int32_t QMGTDelMessage(QMGTCntrVar* cv, const char* queue, int16_t* reason);
// 0 a message came; 4 the queue is empty (reason 119); 8 failure (215: the
// row was changed outside the system).
int32_t QMGTGetMessage(QMGTCntrVar* cv, const char* queue, int16_t* reason);
int32_t QMGTFreeMessage(QMGTCntrVar* cv, int16_t* reason);
// Messages of the queue not in use, or -12.
int32_t QMGTGetMsgCount(QMGTCntrVar* cv, const char* queue);

// The server's own attachment.
int32_t AttachToQMGT(QMGTBUF** buf, QMGTCA** ca, QMGTSTAT** stat, void** qbuf, const char* requester,
                     int16_t* allocated);
void InitQMGT(QMGTCA* ca, const char* requester, void* qbuf);
void ResetQMGTCA(QMGTCA* ca, const char* requester);
void ShowQMGTError(const char* request, const char* queue, const QMGTCA* ca);

// True while the server whose control segment this is runs (its process id
// at offset 4, the kernel's word; the server's end sets it to 0); false for
// none.
bool OzwQmSrvAlive(const OzwQmSrvControlSegment* control);
// A request of the resource semaphore h (event false) or a wait on the event
// semaphore h, in slices of OzwQmSrvWaitMs() while the server of the control
// segment lives: 0, the layer's code, or QRX_OS_PRC_GONE once it has ended.
int OzwQmSrvWait(const OzwQmSrvControlSegment* control, void* h, bool event);
// The wait on the request-finished event h for the end of this process's own
// request (posted with its pid as requestorPid): an end the server signals for
// another requestor blocks the event again. 0, the layer's code, or
// QRX_OS_PRC_GONE once the server has ended (or is ending).
int OzwQmSrvAwaitAnswer(const OzwQmSrvControlSegment* control, void* h);

// The seconds a requestor waits for the server before it looks whether the
// server still lives (setting OZW_QMSRV_WAIT, default 30).
int OzwQmSrvWaitSeconds();
// The same wait in milliseconds: OZW_QMSRV_WAIT_MS (10 to 30000) when set,
// else the seconds of OZW_QMSRV_WAIT (tests shorten it, so that a requestor
// of a server that died hears it without waiting out a second).
int OzwQmSrvWaitMs();
