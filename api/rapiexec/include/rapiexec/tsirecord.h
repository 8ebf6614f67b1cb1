// The remote API protocol as both servers share it: the data area of a record
// (its offsets, the first record's fields, the API ids and their logged names),
// the executer's error codes, and TsiRecord, by which a transport hands each
// received record, or the end of the conversation, to the executer. Nothing
// here knows the transport.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The buffer of one record; a data area is at most this long.
constexpr size_t RAPI_BUFFER_SIZE = 32767;

// Offsets of the data area.
enum : size_t {
    RAPI_OFF_LENGTH = 0,   // 2 bytes, most significant first on the wire
    RAPI_OFF_MAC = 2,      // 32 bytes
    RAPI_OFF_KIND = 34,    // first record: the conversion kind
    RAPI_OFF_APIID = 36,   // later records: the call
    RAPI_OFF_RC = 38,      // reply: the return code
    RAPI_OFF_PARMS = 42,
    // The first record over TCP/IP.
    RAPI_OFF_SEED = 4,
    RAPI_OFF_USER = 8,
    RAPI_OFF_PASSWORD = 16,
    RAPI_OFF_APPL = 42,
};
constexpr size_t RAPI_MAC_SIZE = 32;
constexpr size_t RAPI_SECURITY_FIELD = 8;  // user id and masked password
constexpr size_t RAPI_APPL_SIZE = 8;

// Conversion kinds of byte 34 of the first record.
enum : unsigned char { RAPI_KIND_ASCII = 0x61, RAPI_KIND_EBCDIC = 0x65, RAPI_KIND_REVERSED = 0x72 };

// Record types of TsiRecord.
enum : int16_t { TSI_CONNECT = 6, TSI_DELIVER = 7, TSI_DISCONNECT = 8 };

// Error codes of the executer, returned in the record's result.
enum : uint16_t {
    TSI_RC_REFUSED_BEFORE = 7012,  // a call but QRXDetach after a refusal
    TSI_RC_DECRYPT = 7013,
    TSI_RC_ENCRYPT = 7014,
    TSI_RC_MAC = 7015,             // MAC check or MAC generation
    TSI_RC_API_ID = 7016,
    TSI_RC_SHORT_RECORD = 7017,    // a record shorter than its call's fields, or a text too long
    TSI_RC_STATUS_FILE = 7019,
    TSI_RC_NO_ENV_DIR = 7099,
};

// The API ids.
enum : uint16_t {
    RAPI_ATTACH = 1, RAPI_DETACH = 2, RAPI_CREATE = 3, RAPI_KEYREAD = 4, RAPI_KEYNEXT = 5,
    RAPI_FIRSTENTRY = 6, RAPI_LASTENTRY = 7, RAPI_NEXTENTRY = 8, RAPI_PREVIOUSENTRY = 9,
    RAPI_READFIELD = 10, RAPI_WRITEFIELD = 11, RAPI_ADD = 12, RAPI_ROUTEADD = 13, RAPI_PUT = 14,
    RAPI_ROUTEPUT = 15, RAPI_CLEAR = 16, RAPI_DELETE = 17, RAPI_FREE = 18, RAPI_TRACE = 19,
    RAPI_WRITETRACE = 20, RAPI_QUERYQUEUE = 21, RAPI_WHEREIS = 22, RAPI_OPENSEM = 23, RAPI_OPENSEM2 = 24,
    RAPI_WAITSEMLIST = 32, RAPI_CREATESEM = 33, RAPI_SETSEM = 34, RAPI_CLOSESEM = 35, RAPI_CLEARSEM = 36,
    RAPI_OPENSEM3 = 37, RAPI_CHECK = 38, RAPI_CHECKSWIFT = 39, RAPI_QUERYQUEUEEX = 40,
};

// Whether id is a call (1 to 24, 32 to 40).
inline bool rapiValidId(unsigned id) { return (id >= 1 && id <= 24) || (id >= 32 && id <= 40); }
// The name the server logs for id ("" above 40).
const char* rapiIdName(unsigned id);

// A received record handed to the executer. The transport owns it and the
// buffer; the executer sets result and rewrites the data area in place.
struct TsiRecord {
    int16_t recordType = 0;
    uint16_t result = 0;
    unsigned char* dataArea = nullptr;        // RAPI_BUFFER_SIZE bytes
    char partnerName[13] = "";                // APPC only
    char tpName[9] = "";                      // APPC only
    const char* partnerHostName = nullptr;    // TCP/IP only
    char clientUserName[17] = "";
};

// Runs one record: CONNECT opens the session (conversion, status file), DELIVER
// runs one call and leaves its reply in the data area (the length field in the
// server's own order), DISCONNECT signs off from the daemon. log (or none) is
// the transport's conversation log; traceLevel 0 to 3.
void TsiExecute(TsiRecord* record, FILE* log, int traceLevel);

// Test hook: when the environment names an API id in QRX_TEST_RAPI_END_AFTER,
// the process ends right after that call returned from the API and its status
// was written, before its reply is prepared.
