// The application API: a program attaches once under its application name as
// a queue management requester, works on one current message at a time
// (create, read, lock, find, read and write its fields) and detaches again.
// Every function is exported under its plain C name, by which the
// queue-interface attachment binds it at run time. The session is one per
// process and unguarded: one thread of a process uses it at a time.
#pragma once

#include <cstdint>

// Return codes of the API (16-bit).
enum : unsigned short {
    QRX_API_OK = 0,
    QRX_API_NOT_AVAILABLE = 1,      // daemon queues, queue management down, user log, trace result 12
    QRX_API_FAILED = 2,
    QRX_API_ALREADY_ATTACHED = 3,
    QRX_API_DETACH_INCOMPLETE = 4,
    QRX_API_NOT_ATTACHED = 5,
    QRX_API_NO_MEMORY = 6,
    QRX_API_TRACE_FAILED = 7,
    QRX_API_ROUTING_REFUSED = 8,
    QRX_API_MAX_REQUESTERS = 9,
    QRX_API_SIGNON_FAILED = 10,
    QRX_API_WRITELOG_REFUSED = 12,
    QRX_API_APPL_SET = 20,
    QRX_API_APPL_TOO_LONG = 21,
    QRX_API_NO_API_QUEUE_DEFINED = 22,
    QRX_API_NO_API_QUEUE_ASSIGNED = 23,
    QRX_API_BAD_QUEUE = 101,
    QRX_API_QUEUE_NOT_ALLOWED = 102,
    QRX_API_BAD_KEY = 103,
    QRX_API_BAD_MRN = 104,
    QRX_API_BAD_ISN = 105,
    QRX_API_RESERVED_PREFIX = 106,
    QRX_API_BAD_SWITCH = 107,
    QRX_API_BAD_KEY_TYPE = 108,
    QRX_API_BAD_PASSWORD = 109,
    QRX_API_TRACE_OFF = 111,
    QRX_API_BAD_FIELD = 112,
    QRX_API_BAD_VALUE = 113,
    QRX_API_FIELD_READ_ONLY = 114,
    QRX_API_SWIFT_RULES = 115,
    QRX_API_TELEX_RULES = 116,
    QRX_API_BAD_NETWORK = 117,
    QRX_API_BAD_USER = 118,
    QRX_API_BAD_TYPE = 119,
    QRX_API_TIMEOUT = 121,
    QRX_API_SEM_BAD_NAME = 123,
    QRX_API_SEM_EXISTS = 183,
    QRX_API_SEM_NOT_FOUND = 187,
    QRX_API_SEM_FAILED = 255,
    QRX_API_NO_LOCKED_MESSAGE = 201,
    QRX_API_NO_CREATED_MESSAGE = 202,
    QRX_API_NO_CURRENT_MESSAGE = 203,
    QRX_API_MESSAGE_PENDING = 204,
    QRX_API_IN_USE = 301,
    QRX_API_NO_MESSAGE = 302,
    QRX_API_CHECK_NOT_RUN = 303,
    QRX_API_NOTIFY_FAILED = 416,
    QRX_API_NOT_MENU_SESSION = 417,
    QRX_API_RIGHT_CHECK_FAILED = 418,
    QRX_API_EMPTY_TEXT = 421,
};

// Check results of QRXCheck and QRXCheckSwiftMsg.
enum : unsigned short {
    QRX_CHECK_NONE = 304,         // the check made no statement
    QRX_CHECK_VIOLATED = 305,     // header rules or the library's rules violated
    QRX_CHECK_NOT_CHECKED = 306,  // the library could not map the text
    QRX_CHECK_TOO_LONG = 419,     // longer than its message type allows
};

// Field ids of QRXReadField and QRXWriteField.
enum : unsigned short {
    FLD_MRN = 0,
    FLD_ISN = 1,
    FLD_MSGNET = 2,
    FLD_MSGLEN = 3,
    FLD_MSGOK = 4,
    FLD_MSGACK = 5,
    FLD_MSGROUTE = 6,
    FLD_MSGCMNT = 7,
    FLD_TXHEAD = 8,
    FLD_MSGUSER = 9,
    FLD_MSGTRUSR = 10,
    FLD_TXINFO = 11,
    FLD_MSGMAC = 12,
    FLD_MSGPAC = 13,
};

// Key types and lock options.
enum : unsigned short { KEY_ISN = 0, KEY_MRN = 1 };
enum : unsigned short { QRX_LOCK_OFF = 0, QRX_LOCK_ON = 1 };

// Network types of FLD_MSGNET.
enum : int16_t { NET_SWIFT = 2, NET_TELEX = 3, NET_OWN = 4 };

// A key, passed by value: a zero-terminated text of at most 16 characters.
struct QRX_KEY {
    char key[17];
};

// The API's telex header record: the leading 587 bytes of TXHEADER (its
// fields testkey_cal through note).
constexpr unsigned QRX_API_TXHEAD_SIZE = 587;
// Sizes of the session's text buffer and field area.
constexpr unsigned QRX_API_TEXT_SIZE = 28001;
constexpr unsigned QRX_API_FIELD_AREA_SIZE = 2000;

extern "C" {

// Session (attach, detach, application name).
unsigned short QRXSetAppl(const char* name);
unsigned short QRXAttach(const char* user, const char* password, const char* type);
unsigned short QRXAttachReq(const char* user, const char* password, const char* type, const char* application);
unsigned short QRXDetach();

// Entries kept for older callers.
unsigned short QRXStartAPPC(const char* name);
unsigned short QRXRestartAPPC(const char* name);
unsigned short QRXEndAPPC();
unsigned short QRXGetReason();
void QRXSetProfile(const char* profile);
void QRXSetSecurity(const char* user, const char* password);
void QRXSetTestEnv(const char* environment);

// Session queries and helpers (plain names only).
unsigned short qrx_APIGetUserid();
unsigned short qrx_APILogoff();
unsigned short qrx_APICheckAttach(int32_t* attached);
unsigned short qrx_APITracelevel(int32_t* trace);
unsigned short qrx_APICheckZibolUp(int32_t* up);
unsigned short fncGetAPIQueues();

// The current message: a new one, its fields.
unsigned short QRXCreate(char** text);
unsigned short QRXReadField(unsigned short field, void** value);
unsigned short QRXWriteField(unsigned short field, const void* value);

// Reading by key and by position, and the location of a message.
unsigned short QRXKeyRead(const char* queue, unsigned short keyType, QRX_KEY key, unsigned short lock, char** text,
                          unsigned short* length);
unsigned short QRXKeyNext(unsigned short lock, char** text, unsigned short* length);
unsigned short QRXFirstEntry(const char* queue, unsigned short lock, char** text, unsigned short* length);
unsigned short QRXLastEntry(const char* queue, unsigned short lock, char** text, unsigned short* length);
unsigned short QRXNextEntry(const char* queue, unsigned short lock, char** text, unsigned short* length);
unsigned short QRXPreviousEntry(const char* queue, unsigned short lock, char** text, unsigned short* length);
unsigned short QRXWhereIs(unsigned short keyType, QRX_KEY key, unsigned short* location);

// The end of the current message: added, routed, written back, deleted,
// released or discarded.
unsigned short QRXAdd(const char* queue);
unsigned short QRXRouteAdd(const char* queue);
unsigned short QRXPut();
unsigned short QRXRoutePut();
unsigned short QRXDelete();
unsigned short QRXFree();
unsigned short QRXClear();

// Checks of the current message's text.
unsigned short QRXCheckSwiftMsg(unsigned short* result);
unsigned short QRXCheck(unsigned short* result);

// Queue counts (any queue of the control tables).
unsigned short QRXQueryQueueEx(const char* queue, int32_t* count);
unsigned short QRXQueryQueue(const char* queue, int16_t* count);

// Event semaphores of the instance under names of the program's own (the
// alarm definitions name them too); handles are 32-bit ids of this
// process's handle set. Set makes waiters block, clear lets them run.
// QRXWaitSemList takes handles up to a 0 handle and stores the position of
// the one that let it run.
unsigned short QRXCreateSem(uint32_t* handle, const char* name);
unsigned short QRXOpenSem(uint32_t* handle, const char* name);
unsigned short QRXCloseSem(uint32_t handle);
unsigned short QRXSetSem(uint32_t handle);
unsigned short QRXClearSem(uint32_t handle);
unsigned short QRXWaitSemList(unsigned short* index, int32_t timeout, ...);
// The wait-set handle of a semaphore of the handle set (QRXOSMultiSema::add
// takes it), so that a caller can wait on it together with objects of its own:
// 0, or 255 for an unknown id.
unsigned short QRXSemWaitHandle(uint32_t handle, void** waitHandle);

// The API trace switch, the program's own trace and diagnosis records, and
// the user rights 4001 to 4702 of a menu session.
unsigned short QRXTrace(unsigned short on);
unsigned short QRXWriteTrace(const char* text);
unsigned short QRXWriteLog(const char* text, char severity, char flag);
unsigned short QRXCheckUserRight(int32_t index, int32_t* answer);

}  // extern "C"
