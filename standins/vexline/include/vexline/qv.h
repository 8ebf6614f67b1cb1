// The Vexline stand-in's calls, records, options, selectors and reason codes.
// Every record keeps the byte size its readers expect; integers are 32-bit,
// little-endian, character fields blank-padded and not terminated.
#pragma once

#include <cstddef>
#include <cstdint>

using QVLONG = int32_t;
using QVHCONN = int32_t;
using QVHOBJ = int32_t;

// Completion codes.
constexpr QVLONG QVCC_OK = 0, QVCC_WARNING = 1, QVCC_FAILED = 2;
constexpr QVHCONN QVHC_UNUSABLE = -1;

// Reason codes.
constexpr QVLONG QVRC_NONE = 0;
constexpr QVLONG QVRC_BUFFER_LENGTH_ERROR = 2005;
constexpr QVLONG QVRC_CHAR_ATTR_LENGTH_ERROR = 2006;
constexpr QVLONG QVRC_CONNECTION_BROKEN = 2009;
constexpr QVLONG QVRC_DATA_LENGTH_ERROR = 2010;
constexpr QVLONG QVRC_HCONN_ERROR = 2018;
constexpr QVLONG QVRC_HOBJ_ERROR = 2019;
constexpr QVLONG QVRC_INT_ATTR_COUNT_ERROR = 2021;
constexpr QVLONG QVRC_MD_ERROR = 2026;
constexpr QVLONG QVRC_MSG_TOO_BIG_FOR_Q = 2030;
constexpr QVLONG QVRC_NO_MSG_AVAILABLE = 2033;
constexpr QVLONG QVRC_NO_MSG_UNDER_CURSOR = 2034;
constexpr QVLONG QVRC_NOT_AUTHORIZED = 2035;
constexpr QVLONG QVRC_NOT_OPEN_FOR_BROWSE = 2036;
constexpr QVLONG QVRC_NOT_OPEN_FOR_INPUT = 2037;
constexpr QVLONG QVRC_NOT_OPEN_FOR_INQUIRE = 2038;
constexpr QVLONG QVRC_NOT_OPEN_FOR_OUTPUT = 2039;
constexpr QVLONG QVRC_OD_ERROR = 2044;
constexpr QVLONG QVRC_OPTIONS_ERROR = 2046;
constexpr QVLONG QVRC_PMO_ERROR = 2173;
constexpr QVLONG QVRC_GMO_ERROR = 2186;
constexpr QVLONG QVRC_Q_MGR_NAME_ERROR = 2058;
constexpr QVLONG QVRC_Q_MGR_NOT_AVAILABLE = 2059;
constexpr QVLONG QVRC_SELECTOR_COUNT_ERROR = 2065;
constexpr QVLONG QVRC_SELECTOR_ERROR = 2067;
constexpr QVLONG QVRC_SELECTOR_NOT_FOR_TYPE = 2068;
constexpr QVLONG QVRC_TRUNCATED_MSG_ACCEPTED = 2079;
constexpr QVLONG QVRC_TRUNCATED_MSG_FAILED = 2080;
constexpr QVLONG QVRC_UNKNOWN_OBJECT_NAME = 2085;
constexpr QVLONG QVRC_FORMAT_ERROR = 2110;
constexpr QVLONG QVRC_Q_MGR_QUIESCING = 2161;
constexpr QVLONG QVRC_Q_MGR_STOPPING = 2162;
constexpr QVLONG QVRC_CONNECTION_QUIESCING = 2202;
constexpr QVLONG QVRC_CONNECTION_STOPPING = 2203;
constexpr QVLONG QVRC_FUNCTION_NOT_SUPPORTED = 2298;

// Object types.
constexpr QVLONG QVOT_Q = 1, QVOT_Q_MGR = 5;

// Open options.
constexpr QVLONG QVOO_INPUT_SHARED = 2, QVOO_BROWSE = 8, QVOO_OUTPUT = 16, QVOO_INQUIRE = 32,
                 QVOO_SET_IDENTITY_CONTEXT = 1024, QVOO_SET_ALL_CONTEXT = 2048;

// Get options.
constexpr QVLONG QVGMO_WAIT = 0x1, QVGMO_SYNCPOINT = 0x2, QVGMO_NO_SYNCPOINT = 0x4, QVGMO_BROWSE_FIRST = 0x10,
                 QVGMO_BROWSE_NEXT = 0x20, QVGMO_ACCEPT_TRUNCATED_MSG = 0x40, QVGMO_MSG_UNDER_CURSOR = 0x100,
                 QVGMO_FAIL_IF_QUIESCING = 0x2000, QVGMO_CONVERT = 0x4000;
constexpr QVLONG QVWI_UNLIMITED = -1;

// Put options.
constexpr QVLONG QVPMO_SYNCPOINT = 0x2, QVPMO_NO_SYNCPOINT = 0x4, QVPMO_SET_IDENTITY_CONTEXT = 0x400,
                 QVPMO_SET_ALL_CONTEXT = 0x800, QVPMO_FAIL_IF_QUIESCING = 0x2000;

// Inquire selectors: integers below 2000, characters from 2001.
constexpr QVLONG QVIA_CURRENT_Q_DEPTH = 3;
constexpr QVLONG QVCA_BASE_Q_NAME = 2002, QVCA_DEAD_LETTER_Q_NAME = 2006, QVCA_Q_MGR_NAME = 2015;

// Descriptor values.
constexpr QVLONG QVMT_REQUEST = 1, QVMT_REPLY = 2, QVMT_REPORT = 4, QVMT_DATAGRAM = 8;
constexpr QVLONG QVEI_UNLIMITED = -1;
constexpr QVLONG QVFB_NONE = 0, QVFB_EXPIRATION = 258, QVFB_COA = 259, QVFB_COD = 260, QVFB_PAN = 275,
                 QVFB_NAN = 276, QVFB_APPL_FIRST = 65536;
constexpr QVLONG QVENC_NATIVE = 546;
constexpr QVLONG QVPRI_QUEUE_DEFAULT = -1;
constexpr QVLONG QVPER_PERSISTENT = 1, QVPER_QUEUE_DEFAULT = 2;
constexpr QVLONG QVRO_PASS_CORREL_ID = 0x40, QVRO_PASS_MSG_ID = 0x80, QVRO_COA = 0x100, QVRO_COD = 0x800,
                 QVRO_EXCEPTION = 0x1000000;
constexpr QVLONG QVAT_UNIX = 6, QVAT_USER_FIRST = 65536;
constexpr QVLONG QVTT_EVERY = 2;

#define QVFMT_NONE "        "
#define QVFMT_STRING "QVSTR   "
#define QVFMT_TRIGGER "QVTRIG  "
#define QVFMT_DEAD_LETTER_HEADER "QVDEAD  "

constexpr int QV_Q_NAME_LENGTH = 48, QV_Q_MGR_NAME_LENGTH = 48, QV_MSG_ID_LENGTH = 24, QV_CORREL_ID_LENGTH = 24,
              QV_FORMAT_LENGTH = 8;
constexpr QVLONG QV_MAX_MSG_LENGTH = 4 * 1024 * 1024;

#define QV_B4 ' ', ' ', ' ', ' '
#define QV_B8 QV_B4, QV_B4
#define QV_BLANK48 {QV_B8, QV_B8, QV_B8, QV_B8, QV_B8, QV_B8}

// Message descriptor. Version 1 is its first 324 bytes; the channel exits read
// ApplIdentityData at fixed offsets through the transmission header.
struct QVMD {
    char StrucId[4] = {'M', 'D', ' ', ' '};
    QVLONG Version = 1;
    QVLONG Report = 0;
    QVLONG MsgType = QVMT_DATAGRAM;
    QVLONG Expiry = QVEI_UNLIMITED;
    QVLONG Feedback = QVFB_NONE;
    QVLONG Encoding = QVENC_NATIVE;
    QVLONG CodedCharSetId = 0;
    char Format[8] = {QV_B8};
    QVLONG Priority = QVPRI_QUEUE_DEFAULT;
    QVLONG Persistence = QVPER_QUEUE_DEFAULT;
    unsigned char MsgId[24] = {};
    unsigned char CorrelId[24] = {};
    QVLONG BackoutCount = 0;
    char ReplyToQ[48] = QV_BLANK48;
    char ReplyToQMgr[48] = QV_BLANK48;
    char UserIdentifier[12] = {QV_B8, QV_B4};
    unsigned char AccountingToken[32] = {};
    char ApplIdentityData[32] = {QV_B8, QV_B8, QV_B8, QV_B8};
    QVLONG PutApplType = 0;
    char PutApplName[28] = {QV_B8, QV_B8, QV_B8, QV_B4};
    char PutDate[8] = {QV_B8};
    char PutTime[8] = {QV_B8};
    char ApplOriginData[4] = {QV_B4};
    // Version 2.
    unsigned char GroupId[24] = {};
    QVLONG MsgSeqNumber = 1;
    QVLONG Offset = 0;
    QVLONG MsgFlags = 0;
    QVLONG OriginalLength = -1;
};
constexpr size_t QVMD_V1_LENGTH = 324;
static_assert(sizeof(QVMD) == 364);
static_assert(offsetof(QVMD, Format) == 32 && offsetof(QVMD, MsgId) == 48 && offsetof(QVMD, CorrelId) == 72);
static_assert(offsetof(QVMD, UserIdentifier) == 196 && offsetof(QVMD, ApplIdentityData) == 240);
static_assert(offsetof(QVMD, PutApplType) == 272 && offsetof(QVMD, PutDate) == 304);
static_assert(offsetof(QVMD, GroupId) == QVMD_V1_LENGTH && offsetof(QVMD, OriginalLength) == 360);

// Transmission queue header: what a channel exit finds before the message data.
struct QVXQH {
    char StrucId[4] = {'X', 'Q', 'H', ' '};
    QVLONG Version = 1;
    char RemoteQName[48] = QV_BLANK48;
    char RemoteQMgrName[48] = QV_BLANK48;
    unsigned char MsgDesc[QVMD_V1_LENGTH] = {};
};
static_assert(sizeof(QVXQH) == 428 && offsetof(QVXQH, MsgDesc) == 104);
static_assert(offsetof(QVXQH, MsgDesc) + offsetof(QVMD, ApplIdentityData) + 31 == 375);

// Get message options.
struct QVGMO {
    char StrucId[4] = {'G', 'M', 'O', ' '};
    QVLONG Version = 1;
    QVLONG Options = QVGMO_NO_SYNCPOINT;
    QVLONG WaitInterval = 0;
    QVLONG Signal1 = 0;
    QVLONG Signal2 = 0;
    char ResolvedQName[48] = QV_BLANK48;
};
static_assert(sizeof(QVGMO) == 72);

// Put message options.
struct QVPMO {
    char StrucId[4] = {'P', 'M', 'O', ' '};
    QVLONG Version = 1;
    QVLONG Options = QVPMO_NO_SYNCPOINT;
    QVLONG Timeout = -1;
    QVLONG Context = 0;
    QVLONG KnownDestCount = 0;
    QVLONG UnknownDestCount = 0;
    QVLONG InvalidDestCount = 0;
    char ResolvedQName[48] = QV_BLANK48;
    char ResolvedQMgrName[48] = QV_BLANK48;
};
static_assert(sizeof(QVPMO) == 128);

// Object descriptor.
struct QVOD {
    char StrucId[4] = {'O', 'D', ' ', ' '};
    QVLONG Version = 1;
    QVLONG ObjectType = QVOT_Q;
    char ObjectName[48] = QV_BLANK48;
    char ObjectQMgrName[48] = QV_BLANK48;
    char DynamicQName[48] = QV_BLANK48;
    char AlternateUserId[12] = {QV_B8, QV_B4};
};
static_assert(sizeof(QVOD) == 168 && offsetof(QVOD, ObjectName) == 12);

// Dead-letter header, in front of the body of a dead-letter message.
struct QVDLH {
    char StrucId[4] = {'D', 'L', 'H', ' '};
    QVLONG Version = 1;
    QVLONG Reason = 0;
    char DestQName[48] = QV_BLANK48;
    char DestQMgrName[48] = QV_BLANK48;
    QVLONG Encoding = QVENC_NATIVE;
    QVLONG CodedCharSetId = 0;
    char Format[8] = {QV_B8};
    QVLONG PutApplType = 0;
    char PutApplName[28] = {QV_B8, QV_B8, QV_B8, QV_B4};
    char PutDate[8] = {QV_B8};
    char PutTime[8] = {QV_B8};
};
static_assert(sizeof(QVDLH) == 172 && offsetof(QVDLH, Encoding) == 108 && offsetof(QVDLH, PutTime) == 164);

// Trigger message, put to an initiation queue.
struct QVTM {
    char StrucId[4] = {'T', 'M', ' ', ' '};
    QVLONG Version = 1;
    char QName[48] = QV_BLANK48;
    char ProcessName[48] = QV_BLANK48;
    char TriggerData[64] = {};
    QVLONG ApplType = 0;
    char ApplId[256] = {};
    char EnvData[128] = {};
    char UserData[128] = {};
};
static_assert(sizeof(QVTM) == 684 && offsetof(QVTM, ApplType) == 168 && offsetof(QVTM, UserData) == 556);

// Channel exits: the parameters a channel agent hands an exit library's entry.
// Exit ids, reasons and responses.
constexpr QVLONG QVXT_CHANNEL_MSG_EXIT = 12, QVXT_CHANNEL_SEND_EXIT = 13, QVXT_CHANNEL_RCV_EXIT = 14;
constexpr QVLONG QVXR_INIT = 11, QVXR_TERM = 12, QVXR_MSG = 13, QVXR_XMIT = 14;
constexpr QVLONG QVXCC_OK = 0, QVXCC_SUPPRESS_FUNCTION = -1, QVXCC_SUPPRESS_EXIT = -5, QVXCC_CLOSE_CHANNEL = -6;
constexpr QVLONG QVXR2_USE_EXIT_BUFFER = 4;
// Channel types.
constexpr QVLONG QVCHT_SENDER = 1, QVCHT_SERVER = 2, QVCHT_RECEIVER = 3, QVCHT_REQUESTER = 4, QVCHT_CLNTCONN = 6,
                 QVCHT_SVRCONN = 7, QVCHT_CLUSSDR = 9;

// Channel exit parameters.
struct QVCXP {
    char StrucId[4] = {'C', 'X', 'P', ' '};
    QVLONG Version = 2;
    QVLONG ExitId = QVXT_CHANNEL_MSG_EXIT;
    QVLONG ExitReason = QVXR_MSG;
    QVLONG ExitResponse = QVXCC_OK;
    QVLONG ExitResponse2 = 0;
    QVLONG Feedback = QVFB_NONE;
    QVLONG MaxSegmentLength = 32768;
    char ExitData[32] = {QV_B8, QV_B8, QV_B8, QV_B8};
};
static_assert(sizeof(QVCXP) == 64);

// Channel definition, as far as an exit reads it.
struct QVCD {
    char ChannelName[20] = {QV_B8, QV_B8, QV_B4};
    QVLONG Version = 3;
    QVLONG ChannelType = QVCHT_SENDER;
    char MsgUserData[32] = {QV_B8, QV_B8, QV_B8, QV_B8};
};
static_assert(sizeof(QVCD) == 60);

// The entry of a channel exit: parameters, definition, data length (in and
// out), agent buffer length and agent buffer, exit buffer length and address
// (kept by the agent between calls, owned by the exit).
using QVCHANNELEXIT = void(QVCXP* cxp, QVCD* cd, QVLONG* dataLength, QVLONG* agentBufferLength, void* agentBuffer,
                           QVLONG* exitBufferLength, void** exitBufferAddr);

extern "C" {
void QVCONN(const char* qmgrName, QVHCONN* hconn, QVLONG* compCode, QVLONG* reason);
void QVCONNX(const char* qmgrName, void* connectOpts, QVHCONN* hconn, QVLONG* compCode, QVLONG* reason);
void QVDISC(QVHCONN* hconn, QVLONG* compCode, QVLONG* reason);
void QVOPEN(QVHCONN hconn, QVOD* od, QVLONG options, QVHOBJ* hobj, QVLONG* compCode, QVLONG* reason);
void QVCLOSE(QVHCONN hconn, QVHOBJ* hobj, QVLONG options, QVLONG* compCode, QVLONG* reason);
void QVGET(QVHCONN hconn, QVHOBJ hobj, QVMD* md, QVGMO* gmo, QVLONG bufferLength, void* buffer, QVLONG* dataLength,
           QVLONG* compCode, QVLONG* reason);
void QVPUT(QVHCONN hconn, QVHOBJ hobj, QVMD* md, QVPMO* pmo, QVLONG bufferLength, const void* buffer,
           QVLONG* compCode, QVLONG* reason);
void QVPUT1(QVHCONN hconn, QVOD* od, QVMD* md, QVPMO* pmo, QVLONG bufferLength, const void* buffer,
            QVLONG* compCode, QVLONG* reason);
void QVINQ(QVHCONN hconn, QVHOBJ hobj, QVLONG selectorCount, const QVLONG* selectors, QVLONG intAttrCount,
           QVLONG* intAttrs, QVLONG charAttrLength, char* charAttrs, QVLONG* compCode, QVLONG* reason);
void QVSET(QVHCONN hconn, QVHOBJ hobj, QVLONG selectorCount, const QVLONG* selectors, QVLONG intAttrCount,
           const QVLONG* intAttrs, QVLONG charAttrLength, const char* charAttrs, QVLONG* compCode, QVLONG* reason);
void QVBEGIN(QVHCONN hconn, void* beginOpts, QVLONG* compCode, QVLONG* reason);
void QVCMIT(QVHCONN hconn, QVLONG* compCode, QVLONG* reason);
void QVBACK(QVHCONN hconn, QVLONG* compCode, QVLONG* reason);
// Copies a blank-padded field of length len into target (len + 1 bytes) without
// its trailing blanks and NULs, terminated; 1 done, 0 when an argument is missing.
int qvTrim(const char* field, int len, char* target);
}
