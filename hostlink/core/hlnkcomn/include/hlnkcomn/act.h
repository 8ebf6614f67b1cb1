// The application control table (ACT): the host link's shared picture of its
// configuration and state in one named shared segment of the instance. A
// 2048-byte header, one 512-byte entry per ASP definition, then one per
// partner node. The layout is shared by separately built programs and is
// fixed: every field's offset is checked below. Integers are little-endian,
// times are seconds since 1970 in 32 bits, texts are zero-terminated within
// their width.
//
// Fields the daemon, the sender and the inbound side use that have no offset
// of their own elsewhere are placed in ranges that nothing else uses, and are
// as fixed as the rest:
//   header    0      active mark of the host link daemon
//             44     u32 loop counter of the daemon
//             48     u16 index of the next activity record (0 to 15)
//             50     u16 number of senders the daemon started
//   ASP entry 18     reset flag (the sender starts its MIP numbering anew)
//             19     outbound conversation flag (a sender has a conversation)
//             20     conversation ended flag
//             21     sender state
//             22     receiver MIP reset request
//             23     sender MIP reset request
//             80     u16 last sent sequence number
//   The kick-off of a sender is the start request byte 459.
// Free for later fields: header 1, 54-111, 1304-1312, 1384-1404, 1663-1935,
// 1940-2047; ASP entry 0, 24-25, 82-83, 100-111, 357-448, 460-461, 463-511;
// ISC entry 0-2, 125-187, 197-211, 239-256, 326-327, 384-511.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// One record of the daemon's status and activity trace.
struct ACT_ACTIVITY {
    uint32_t time;
    char text[70];
};

struct ACT_HEADER {
    unsigned char activeMark;
    char reserved1[1];
    char name[9];        // "OZWACT" once filled; lower-cased first letter once freed
    char localNode[9];   // local_node
    uint32_t createTime; // creation time of this ACT instance
    uint32_t aspOffset;  // offset of the ASP section from the header start (2048)
    uint32_t iscOffset;  // offset of the ISC section
    uint16_t aspCount;
    uint16_t iscCount;
    uint32_t daemonLastActivity;
    uint16_t sleepInterval;  // sleep_time_interval, seconds
    uint16_t retryInterval;  // retry_time_interval, seconds
    uint32_t loopCounter;
    uint16_t activityIndex;
    uint16_t sendersStarted;
    char terminate;          // 's': the daemon is asked to end
    char extTraceState;      // '0' disabled, '1' temporarily disabled, '2' active
    char reserved54[112 - 54];
    ACT_ACTIVITY activity[16];
    unsigned char tpiTraceLevel;  // tpi_trace_level
    unsigned char tciTraceLevel;  // tci_trace_level
    unsigned char tpiTraceWrap;
    unsigned char tciTraceWrap;
    uint16_t tpiTraceIndex;
    uint16_t tciTraceIndex;
    char reserved1304[1313 - 1304];
    char traceDirectory[43];  // trace_file_directory, ending with "/"
    uint32_t inApplLastActivity;  // inbound APPC conversation of no known node
    uint32_t inTcpLastActivity;   // inbound TCP/IP connection of no known node
    uint32_t inP1LastActivity;    // inbound P1 error
    uint16_t inApplRc, inApplRs, inApplErr;
    uint16_t inTcpRc, inTcpRs, inTcpErr;
    uint16_t inP1Rc, inP1Rs;
    char reserved1384[1405 - 1384];
    char msgAccessList[129];  // default users of the inbound message processor
    char cmdAccessList[129];  // default users of the inbound command processor
    char reserved1663[1936 - 1663];
    uint32_t daemonPid;  // target of signal 38
    char reserved1940[2048 - 1940];
};

struct ACT_ASP_ENTRY {
    char reserved0[1];
    char localAsp[9];             // local_asp, the lookup key
    unsigned char autoStart;      // automatic_asp_start
    unsigned char inHold;         // asp_in_hold
    unsigned char disabled;       // asp_disabled
    unsigned char sendActive;
    unsigned char recvActive;
    unsigned char traceLevel;     // asp_trace_level
    unsigned char traceIndex;
    unsigned char traceWrap;
    unsigned char resetFlag;
    unsigned char outConversation;
    unsigned char conversationEnded;
    unsigned char senderState;
    unsigned char recvMipReset;
    unsigned char sendMipReset;
    char reserved24[2];
    char recvDiag[7];             // last diagnostic code of the receiving side
    char sendDiag[7];             // the same of the sending side
    uint16_t recvStatus;
    uint16_t sendStatus;
    uint16_t lastDelivered;       // from the server control record
    uint16_t lastConfirmed;       // from the requestor control record
    uint32_t sendLastActivity;
    uint16_t asoRc, asoRs;        // outbound AS processor (the sender)
    uint16_t p2oRc, p2oRs;
    uint16_t p1oRc, p1oRs;
    uint32_t recvLastActivity;
    uint16_t asiRc, asiRs;
    uint16_t p2iRc, p2iRs;
    uint16_t p1iRc, p1iRs;
    uint16_t lastSentSequence;
    char reserved82[2];
    uint32_t messagesSent;
    uint32_t secondsSending;
    uint32_t messagesReceived;
    uint32_t secondsReceiving;
    // The processes that set sendActive and recvActive, so that hldmon can
    // clear the mark of one that ended without clearing it (killed).
    uint32_t sendPid;
    uint32_t recvPid;
    char reserved108[4];
    char msgAccessList[33];
    char cmdAccessList[33];
    uint16_t prefConnection;      // pref_connection_type: 1 APPC, 2 TCP/IP
    char freeFormName[61];        // free_form_name
    char localMtp[9];             // local_mtp
    char sendQueue[3][9];         // send_queue_1 to send_queue_3
    char receiveQueue[9];         // receive_queue
    char ackWaitQueue[9];         // ack_wait_queue
    char partnerAsp[9];           // partner_asp
    char partnerMtp[9];           // partner_mtp
    char partnerNode[9];          // partner_node
    char applExit[9];             // application user exit module
    char securityExit[9];         // security user exit module
    char keyModifier[9];          // security key modifier
    unsigned char encrypt;        // encrypt_msg_text
    unsigned char authenticate;   // authenticate_msg_text
    unsigned char transferFormat; // transfer_format
    unsigned char textEncoding;   // msg_text_encoding
    unsigned char userExitFlag1;
    unsigned char userExitFlag2;
    unsigned char auditFlag;
    unsigned char auditCopy;
    char reserved357[449 - 357];
    char alarmName[9];
    unsigned char newMessage;     // a send queue holds messages
    unsigned char startRequest;   // start (kick-off) of the sender requested
    char reserved460[2];
    unsigned char probeRequest;   // pending probe function letter (EBCDIC)
    char reserved463[512 - 463];
};

// One conversation security slot: user id, scrambled password, state.
struct ACT_CSI_SLOT {
    char userId[9];
    unsigned char password[8];
    unsigned char state;  // OZW_CSI_STATE_...
};

enum : unsigned char {
    OZW_CSI_STATE_NONE = 0,
    OZW_CSI_STATE_SCRAMBLED = 1,
    OZW_CSI_STATE_DES = 2,  // stored by a method this system does not process
};

struct ACT_ISC_ENTRY {
    char reserved0[3];
    char partnerNode[9];  // partner_node, the lookup key
    uint32_t outApplLastActivity;
    uint32_t outTcpLastActivity;
    uint32_t inApplLastActivity;
    uint32_t inTcpLastActivity;
    uint16_t outApplRc, outApplRs, outApplErr;
    uint16_t outTcpRc, outTcpRs, outTcpErr;
    uint16_t inApplRc, inApplRs, inApplErr;
    uint16_t inTcpRc, inTcpRs, inTcpErr;
    uint16_t errReportRc;      // of the last error report an outbound transport got
    unsigned char errReportDiag[6];  // EBCDIC
    uint32_t inApplLastRouting;
    uint32_t inTcpLastRouting;
    uint32_t p1RoutingLastActivity;
    uint16_t inApplRouteRc, inApplRouteRs, inApplRouteErr;
    uint16_t inTcpRouteRc, inTcpRouteRs, inTcpRouteErr;
    uint16_t p1RouteRc, p1RouteRs;
    uint16_t outApplRouteRc, outApplRouteRs, outApplRouteErr;
    uint16_t outTcpRouteRc, outTcpRouteRs, outTcpRouteErr;
    uint16_t routeErrReportRc;
    unsigned char routeErrReportDiag[6];
    unsigned char routeErrSystemType;
    uint16_t routeErrWords[6];
    uint32_t routeErrTime;
    char reserved125[188 - 125];
    uint32_t messagesRouted;
    uint32_t secondsRouting;
    unsigned char routingActive;  // 0 none, 1 APPC, 2 TCP/IP
    char reserved197[212 - 197];
    char gatewayNode[9];          // gateway_node
    char symbolicDestination[9];  // symbolic_destination
    char tpName[9];               // partner TP name for messages
    char reserved239[257 - 239];
    char hostName[65];            // partner_host_name
    uint16_t msgPort;             // msg_port_number
    uint16_t mscPort;             // msc_port_number (kept in the ACT only)
    char reserved326[2];
    ACT_CSI_SLOT csi[3];  // slot 1 is the one kept in the database (client_user_id)
    unsigned char iscFlags;  // X'40' long confirmation time-out, X'80' no delay
    unsigned char pwMethod;  // 1: scrambled
    char reserved384[512 - 384];
};
#pragma pack(pop)

static_assert(sizeof(ACT_ACTIVITY) == 74);
static_assert(sizeof(ACT_HEADER) == 2048);
static_assert(offsetof(ACT_HEADER, activeMark) == 0);
static_assert(offsetof(ACT_HEADER, name) == 2);
static_assert(offsetof(ACT_HEADER, localNode) == 11);
static_assert(offsetof(ACT_HEADER, createTime) == 20);
static_assert(offsetof(ACT_HEADER, aspOffset) == 24);
static_assert(offsetof(ACT_HEADER, iscOffset) == 28);
static_assert(offsetof(ACT_HEADER, aspCount) == 32);
static_assert(offsetof(ACT_HEADER, iscCount) == 34);
static_assert(offsetof(ACT_HEADER, daemonLastActivity) == 36);
static_assert(offsetof(ACT_HEADER, sleepInterval) == 40);
static_assert(offsetof(ACT_HEADER, retryInterval) == 42);
static_assert(offsetof(ACT_HEADER, loopCounter) == 44);
static_assert(offsetof(ACT_HEADER, activityIndex) == 48);
static_assert(offsetof(ACT_HEADER, sendersStarted) == 50);
static_assert(offsetof(ACT_HEADER, terminate) == 52);
static_assert(offsetof(ACT_HEADER, extTraceState) == 53);
static_assert(offsetof(ACT_HEADER, activity) == 112);
static_assert(offsetof(ACT_HEADER, tpiTraceLevel) == 1296);
static_assert(offsetof(ACT_HEADER, tciTraceLevel) == 1297);
static_assert(offsetof(ACT_HEADER, tpiTraceWrap) == 1298);
static_assert(offsetof(ACT_HEADER, tciTraceWrap) == 1299);
static_assert(offsetof(ACT_HEADER, tpiTraceIndex) == 1300);
static_assert(offsetof(ACT_HEADER, tciTraceIndex) == 1302);
static_assert(offsetof(ACT_HEADER, traceDirectory) == 1313);
static_assert(offsetof(ACT_HEADER, inApplLastActivity) == 1356);
static_assert(offsetof(ACT_HEADER, inTcpLastActivity) == 1360);
static_assert(offsetof(ACT_HEADER, inP1LastActivity) == 1364);
static_assert(offsetof(ACT_HEADER, inApplRc) == 1368);
static_assert(offsetof(ACT_HEADER, inApplErr) == 1372);
static_assert(offsetof(ACT_HEADER, inTcpRc) == 1374);
static_assert(offsetof(ACT_HEADER, inTcpErr) == 1378);
static_assert(offsetof(ACT_HEADER, inP1Rc) == 1380);
static_assert(offsetof(ACT_HEADER, inP1Rs) == 1382);
static_assert(offsetof(ACT_HEADER, msgAccessList) == 1405);
static_assert(offsetof(ACT_HEADER, cmdAccessList) == 1534);
static_assert(offsetof(ACT_HEADER, daemonPid) == 1936);

static_assert(sizeof(ACT_ASP_ENTRY) == 512);
static_assert(offsetof(ACT_ASP_ENTRY, localAsp) == 1);
static_assert(offsetof(ACT_ASP_ENTRY, autoStart) == 10);
static_assert(offsetof(ACT_ASP_ENTRY, inHold) == 11);
static_assert(offsetof(ACT_ASP_ENTRY, disabled) == 12);
static_assert(offsetof(ACT_ASP_ENTRY, sendActive) == 13);
static_assert(offsetof(ACT_ASP_ENTRY, recvActive) == 14);
static_assert(offsetof(ACT_ASP_ENTRY, traceLevel) == 15);
static_assert(offsetof(ACT_ASP_ENTRY, traceIndex) == 16);
static_assert(offsetof(ACT_ASP_ENTRY, traceWrap) == 17);
static_assert(offsetof(ACT_ASP_ENTRY, resetFlag) == 18);
static_assert(offsetof(ACT_ASP_ENTRY, sendMipReset) == 23);
static_assert(offsetof(ACT_ASP_ENTRY, recvDiag) == 26);
static_assert(offsetof(ACT_ASP_ENTRY, sendDiag) == 33);
static_assert(offsetof(ACT_ASP_ENTRY, recvStatus) == 40);
static_assert(offsetof(ACT_ASP_ENTRY, sendStatus) == 42);
static_assert(offsetof(ACT_ASP_ENTRY, lastDelivered) == 44);
static_assert(offsetof(ACT_ASP_ENTRY, lastConfirmed) == 46);
static_assert(offsetof(ACT_ASP_ENTRY, sendLastActivity) == 48);
static_assert(offsetof(ACT_ASP_ENTRY, asoRc) == 52);
static_assert(offsetof(ACT_ASP_ENTRY, p2oRc) == 56);
static_assert(offsetof(ACT_ASP_ENTRY, p1oRc) == 60);
static_assert(offsetof(ACT_ASP_ENTRY, p1oRs) == 62);
static_assert(offsetof(ACT_ASP_ENTRY, recvLastActivity) == 64);
static_assert(offsetof(ACT_ASP_ENTRY, asiRc) == 68);
static_assert(offsetof(ACT_ASP_ENTRY, p2iRc) == 72);
static_assert(offsetof(ACT_ASP_ENTRY, p1iRc) == 76);
static_assert(offsetof(ACT_ASP_ENTRY, p1iRs) == 78);
static_assert(offsetof(ACT_ASP_ENTRY, lastSentSequence) == 80);
static_assert(offsetof(ACT_ASP_ENTRY, messagesSent) == 84);
static_assert(offsetof(ACT_ASP_ENTRY, secondsSending) == 88);
static_assert(offsetof(ACT_ASP_ENTRY, messagesReceived) == 92);
static_assert(offsetof(ACT_ASP_ENTRY, secondsReceiving) == 96);
static_assert(offsetof(ACT_ASP_ENTRY, sendPid) == 100);
static_assert(offsetof(ACT_ASP_ENTRY, msgAccessList) == 112);
static_assert(offsetof(ACT_ASP_ENTRY, cmdAccessList) == 145);
static_assert(offsetof(ACT_ASP_ENTRY, prefConnection) == 178);
static_assert(offsetof(ACT_ASP_ENTRY, freeFormName) == 180);
static_assert(offsetof(ACT_ASP_ENTRY, localMtp) == 241);
static_assert(offsetof(ACT_ASP_ENTRY, sendQueue) == 250);
static_assert(offsetof(ACT_ASP_ENTRY, receiveQueue) == 277);
static_assert(offsetof(ACT_ASP_ENTRY, ackWaitQueue) == 286);
static_assert(offsetof(ACT_ASP_ENTRY, partnerAsp) == 295);
static_assert(offsetof(ACT_ASP_ENTRY, partnerMtp) == 304);
static_assert(offsetof(ACT_ASP_ENTRY, partnerNode) == 313);
static_assert(offsetof(ACT_ASP_ENTRY, applExit) == 322);
static_assert(offsetof(ACT_ASP_ENTRY, securityExit) == 331);
static_assert(offsetof(ACT_ASP_ENTRY, keyModifier) == 340);
static_assert(offsetof(ACT_ASP_ENTRY, encrypt) == 349);
static_assert(offsetof(ACT_ASP_ENTRY, authenticate) == 350);
static_assert(offsetof(ACT_ASP_ENTRY, transferFormat) == 351);
static_assert(offsetof(ACT_ASP_ENTRY, textEncoding) == 352);
static_assert(offsetof(ACT_ASP_ENTRY, userExitFlag1) == 353);
static_assert(offsetof(ACT_ASP_ENTRY, userExitFlag2) == 354);
static_assert(offsetof(ACT_ASP_ENTRY, auditFlag) == 355);
static_assert(offsetof(ACT_ASP_ENTRY, auditCopy) == 356);
static_assert(offsetof(ACT_ASP_ENTRY, alarmName) == 449);
static_assert(offsetof(ACT_ASP_ENTRY, newMessage) == 458);
static_assert(offsetof(ACT_ASP_ENTRY, startRequest) == 459);
static_assert(offsetof(ACT_ASP_ENTRY, probeRequest) == 462);

static_assert(sizeof(ACT_CSI_SLOT) == 18);
static_assert(sizeof(ACT_ISC_ENTRY) == 512);
static_assert(offsetof(ACT_ISC_ENTRY, partnerNode) == 3);
static_assert(offsetof(ACT_ISC_ENTRY, outApplLastActivity) == 12);
static_assert(offsetof(ACT_ISC_ENTRY, outTcpLastActivity) == 16);
static_assert(offsetof(ACT_ISC_ENTRY, inApplLastActivity) == 20);
static_assert(offsetof(ACT_ISC_ENTRY, inTcpLastActivity) == 24);
static_assert(offsetof(ACT_ISC_ENTRY, outApplRc) == 28);
static_assert(offsetof(ACT_ISC_ENTRY, outTcpRc) == 34);
static_assert(offsetof(ACT_ISC_ENTRY, inApplRc) == 40);
static_assert(offsetof(ACT_ISC_ENTRY, inTcpRc) == 46);
static_assert(offsetof(ACT_ISC_ENTRY, errReportRc) == 52);
static_assert(offsetof(ACT_ISC_ENTRY, errReportDiag) == 54);
static_assert(offsetof(ACT_ISC_ENTRY, inApplLastRouting) == 60);
static_assert(offsetof(ACT_ISC_ENTRY, inTcpLastRouting) == 64);
static_assert(offsetof(ACT_ISC_ENTRY, p1RoutingLastActivity) == 68);
static_assert(offsetof(ACT_ISC_ENTRY, inApplRouteRc) == 72);
static_assert(offsetof(ACT_ISC_ENTRY, inTcpRouteRc) == 78);
static_assert(offsetof(ACT_ISC_ENTRY, p1RouteRc) == 84);
static_assert(offsetof(ACT_ISC_ENTRY, p1RouteRs) == 86);
static_assert(offsetof(ACT_ISC_ENTRY, outApplRouteRc) == 88);
static_assert(offsetof(ACT_ISC_ENTRY, outTcpRouteRc) == 94);
static_assert(offsetof(ACT_ISC_ENTRY, routeErrReportRc) == 100);
static_assert(offsetof(ACT_ISC_ENTRY, routeErrReportDiag) == 102);
static_assert(offsetof(ACT_ISC_ENTRY, routeErrSystemType) == 108);
static_assert(offsetof(ACT_ISC_ENTRY, routeErrWords) == 109);
static_assert(offsetof(ACT_ISC_ENTRY, routeErrTime) == 121);
static_assert(offsetof(ACT_ISC_ENTRY, messagesRouted) == 188);
static_assert(offsetof(ACT_ISC_ENTRY, secondsRouting) == 192);
static_assert(offsetof(ACT_ISC_ENTRY, routingActive) == 196);
static_assert(offsetof(ACT_ISC_ENTRY, gatewayNode) == 212);
static_assert(offsetof(ACT_ISC_ENTRY, symbolicDestination) == 221);
static_assert(offsetof(ACT_ISC_ENTRY, tpName) == 230);
static_assert(offsetof(ACT_ISC_ENTRY, hostName) == 257);
static_assert(offsetof(ACT_ISC_ENTRY, msgPort) == 322);
static_assert(offsetof(ACT_ISC_ENTRY, mscPort) == 324);
static_assert(offsetof(ACT_ISC_ENTRY, csi) == 328);
static_assert(offsetof(ACT_ISC_ENTRY, iscFlags) == 382);
static_assert(offsetof(ACT_ISC_ENTRY, pwMethod) == 383);

// The size of the ACT header; the ASP section begins there.
constexpr uint32_t OZW_ACT_HEADER_SIZE = 2048;
constexpr uint32_t OZW_ACT_ENTRY_SIZE = 512;

// --- the table's functions ---
// All return 0 (done), 4 or 8 unless said otherwise; failures are written to
// the host link program trace (message 8050) under the function's name.

// Creates and fills the ACT (host link daemon only): 0 with *act set; 4 when
// the fill found no row (the daemon retries later); 8 on other failures, or
// the daemon's code when the name cannot be resolved. *act is null unless 0.
int32_t CreateACT(ACT_HEADER** act);
// Maps the existing ACT: 0 with *act set; 4 when the segment exists but is not
// (or no longer) filled; 8 when the name cannot be resolved or mapped.
int32_t AttachACT(ACT_HEADER** act);
// Unmaps the ACT: 0, also when nothing is mapped; 8 when the release fails.
int32_t DetachACT(ACT_HEADER* act);
// Saves the status into the definitions, marks the ACT ended and releases the
// segment (host link daemon only): 0 or 8.
int32_t FreeACT(ACT_HEADER* act);
// Start of a host link program: QRXDOpen, QRXDSignon under the process name,
// AttachACT. The code of the first step that failed, else 0.
int32_t ozwAact(ACT_HEADER** act, const char* processName);
// Detaches (when act is given) and signs off: the sign-off's code.
int32_t ozwDact(ACT_HEADER* act);
// The ASP entry named exactly asp, or null.
ACT_ASP_ENTRY* ozwlae(const char* asp, ACT_HEADER* act);
// The ISC entry named exactly node, or null.
ACT_ISC_ENTRY* ozwlce(const char* node, ACT_HEADER* act);
// The ASP and ISC entries by position (from 0), unchecked.
ACT_ASP_ENTRY* ozwAspAt(ACT_HEADER* act, int index);
ACT_ISC_ENTRY* ozwIscAt(ACT_HEADER* act, int index);
// Sets or clears the sending or receiving mark of an ASP together with the
// process id beside it (this process's, or none).
void ozwMarkSending(ACT_ASP_ENTRY* asp, bool active);
void ozwMarkReceiving(ACT_ASP_ENTRY* asp, bool active);
// Makes the daemon's database instance current and writes slot 1 of the
// entry back into its node definition: 0 or 8.
int32_t SaveCSI(ACT_HEADER* act, ACT_ISC_ENTRY* isc);
// Writes slot 1 of the entry (user, password, state, method) back into the
// node definition: 0 or 8.
int32_t OzwRestoreIscCsi(ACT_HEADER* act, ACT_ISC_ENTRY* isc);
