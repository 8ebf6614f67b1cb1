// The caller-owned records through which the message exports of the client
// message API exchange a message with the message server: control data,
// envelope, type triple, audit texts, primary key and target queue list.
// Each is a fixed layout of bytes that the message server relies on; text
// fields end with a NUL within their width.
#pragma once

#include <cstddef>
#include <cstdint>

#include "msgfrmts/ctldata.h"

#pragma pack(push, 1)

extern "C" {

// The control data of a message.
struct MsgRData {
    char mrn[17];
    char key[7];
    char spare1[17];
    char spare2[7];
    int16_t kind;         // 2 SWIFT, 3 telex, 4 user format
    int16_t spare3;
    char status[9];
    char ack[128];
    char route[20];
    char comment[2000];
    int16_t printed;
    char stamp[27];       // last change: user id padded to 8 and the date
    char truid[9];
    char trfun[9];
    char trerr[5];
    char trdat[10];
    char trtim[7];
    char queueDate[11];   // YYYYMMDD
    char queueTime[16];   // HHMMSSffffff
};

// The envelope of a message.
struct MsgEnv {
    char key[101];
    char txt1[101];
    char txt3[101];
    char spare1[101];
    char spare2[101];
    TELEX telex;
    SWIFT swift;
};

// Application, category and type (the message type number).
struct MsgType {
    char application[9];
    char category[9];
    char type[9];
};

// The client's texts for the user log: their first 8, 34, 35 and 35
// characters are logged; the third names the client action ("Edit").
struct AuditLog {
    const char* text1;
    const char* text2;
    const char* text3;
    const char* text4;
};

}  // extern "C"

#pragma pack(pop)

static_assert(sizeof(MsgRData) == 2305);
static_assert(offsetof(MsgRData, key) == 17);
static_assert(offsetof(MsgRData, kind) == 48);
static_assert(offsetof(MsgRData, status) == 52);
static_assert(offsetof(MsgRData, ack) == 61);
static_assert(offsetof(MsgRData, route) == 189);
static_assert(offsetof(MsgRData, comment) == 209);
static_assert(offsetof(MsgRData, printed) == 2209);
static_assert(offsetof(MsgRData, stamp) == 2211);
static_assert(offsetof(MsgRData, truid) == 2238);
static_assert(offsetof(MsgRData, trfun) == 2247);
static_assert(offsetof(MsgRData, trerr) == 2256);
static_assert(offsetof(MsgRData, trdat) == 2261);
static_assert(offsetof(MsgRData, trtim) == 2271);
static_assert(offsetof(MsgRData, queueDate) == 2278);
static_assert(offsetof(MsgRData, queueTime) == 2289);
static_assert(sizeof(MsgEnv) == 1633);
static_assert(offsetof(MsgEnv, telex) == 505);
static_assert(offsetof(MsgEnv, swift) == 1377);
static_assert(sizeof(MsgType) == 27);
static_assert(offsetof(MsgType, type) == 18);

// The primary key: the 16-character MRN and the 26-character creation time.
constexpr size_t MCA_PRIMKEY_SIZE = 43;
// The target queue list: 12 slots of 8 characters and a NUL.
constexpr size_t MCA_RQUEUE_SLOTS = 12;
constexpr size_t MCA_RQUEUE_SLOT = 9;
constexpr size_t MCA_RQUEUES_SIZE = MCA_RQUEUE_SLOTS * MCA_RQUEUE_SLOT;
// The buffer in which a FIN text is authenticated (room for its trailers).
constexpr size_t MCA_AUTH_BUFFER = 28050;

struct QMGTBUF;
struct ZaruUserLogArea;

// Copies into and out of the queue request buffer. The "into" copies take the
// client's fields at most to their widths; the "out of" copies fill the
// records as the last reply left the buffer.
// The kind rule (kind 2 with application "XGENERAL" becomes 4, in the record
// too), then status, acknowledgement, routing text, comment and printed flag.
int32_t fncCopyMsgRDataToQmgtBuf(MsgRData* rdata, QMGTBUF* buffer, const MsgType* msgtype);
// The telex control record into its buffer form.
int32_t fncCopyMsgEnvToQmgtBuf(const MsgEnv* env, QMGTBUF* buffer);
// The body (at most 28000 characters, checked before) and its length.
int32_t fncCopyMsgBodyToQmgtBuf(const char* body, QMGTBUF* buffer);
int32_t fncCopyQmgtBufToMsgRData(const QMGTBUF* buffer, MsgRData* rdata);
int32_t fncCopyQmgtBufToMsgEnv(const QMGTBUF* buffer, MsgEnv* env);
// A copy of the text (length + 1 bytes, freed with MCAFreeString); 9999 when
// memory fails.
int32_t fncCopyQmgtBufToMsgBody(const QMGTBUF* buffer, char** body);

// 0, or 24 when the body is longer than its type allows: 28000 at most, and
// the type's maximum (tpz_set_max_len for "SWIFTFIN", else 10000) less the 74
// characters of the trailers.
int32_t fncCheckMsgLength(const MsgType* msgtype, const char* body);
// The MRN and creation time of the buffer as a primary key; 11 when either is
// empty (primkey then empty).
int32_t fncCreatePrimKey(const QMGTBUF* buffer, char* primkey);
// The first 16 characters (MRN) and the next 26 (creation time) of a primary
// key in new blocks of 17 and 27 bytes; 11 for an empty key, 9999 without
// memory.
int32_t fncSplitPrimKey(const char* primkey, char** mrn, char** entry);
// The buffer's queue list in 12 slots of 9 bytes; 30 when it is empty.
int32_t fncCreateTargetQueues(const QMGTBUF* buffer, char* rqueues);
// In a text beginning "{1:", characters 7 to 18 become the LT text padded on
// the right with "X" to 12; returns 1.
int32_t fncReplaceHeaderLT(char* text, const char* lt);

// The stamp of a request that stores, routes or moves a message: requester
// name, user id, trfun, the date and time; with lastChange `sent` too.
void mcaStampRequest(QMGTBUF* buffer, const char* user, const char* trfun, bool lastChange);

// The user log record of an operation (kind 194 to 206), sent with text.
void mcaFillUserLog(ZaruUserLogArea* area, int kind, const AuditLog* audit, const char* mrn, const MsgType* type,
                    const char* source, const char* targets, const char* user);

// What an answer of fjkautp (its result, status and message text, whose id
// begins the text) means for the message: 0 with *status (0 to 6) and
// *reason (1001 to 1020) set, or left as they were for a success whose text
// names none of the outcomes; else the code the authentication fails with.
int32_t mcaAuthOutcome(int16_t rc, int16_t authReason, const char* text, int32_t* status, uint32_t* reason);
