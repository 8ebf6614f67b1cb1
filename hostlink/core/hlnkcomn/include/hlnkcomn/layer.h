// The parameter areas of the host link layers that this library reads or
// fills: the P1 parameters (for the probe), the body part descriptor and the
// message heading form of the P2 parameters (for the text security). They
// stay inside one process, so they may hold addresses.
#pragma once

#include <cstdint>
#include <cstdio>

struct ACT_HEADER;
struct ACT_ASP_ENTRY;
struct ACT_ISC_ENTRY;

// Service primitive codes of SP_PARM_AREA.
enum : uint16_t {
    OZW_SP_CONNECT_REQ = 0,
    OZW_SP_SUBMIT_REQ = 1,
    OZW_SP_SENDPDU_REQ = 2,
    OZW_SP_DISCONNECT_REQ = 4,
    OZW_SP_PROCESSPDU_IND = 5,
    OZW_SP_TEST_IND = 6,
    OZW_SP_DELIVER_IND = 7,
    OZW_SP_DISCONNECT_IND = 9,
};

// The service primitive area passed down and up the layers.
struct SP_PARM_AREA {
    uint16_t spId;
    ACT_HEADER* act;
    ACT_ASP_ENTRY* localAsp;
    ACT_ISC_ENTRY* partnerNode;     // the adjacent node of the conversation
    ACT_ISC_ENTRY* connectionNode;  // another node the connection runs through
    char conversationUser[9];
    char partnerNodeName[9];
    uint16_t transport;             // 0 not chosen, 1 APPC, 2 TCP/IP
    unsigned char confirmRequest;   // the next trailer asks for confirmation
    unsigned char errReportReceived;
    FILE* traceFile;
    unsigned char traceLevel;       // 0-8 detail, 9 timing lines only
};

struct P1_PARM_AREA {
    uint16_t envelopeId;  // X'0100' connect, X'0102' submit
    char origAsp[9];
    char origNode[9];
    char origMtp[9];
    char origSystem[5];  // "N410" when this system sends
    char recipAsp[9];
    char recipNode[9];
    char recipMtp[9];
    char recipSystem[5];
    char newCsiUser[9];
    char newCsiPassword[9];
    unsigned char probeCode;  // EBCDIC letter
    char p1MessageId[17];
    char submitTime[13];
    unsigned char bodyType;
    unsigned char p1Code;
    unsigned char priority;
};

// The body part record: a 32-bit capacity (with its 8-byte head), a 32-bit
// length (data bytes plus 4), then the data.
struct PDU_BPD {
    uint16_t descriptorLength;
    uint16_t bodyId;  // X'8122' ... X'8137'
    unsigned char* record;
};

struct P2_MH_PRM_AREA {
    uint16_t type;  // X'0120'
    char origAsp[9];
    char origNode[9];
    char origFfn[61];
    char recipAsp[9];
    char recipNode[9];
    char recipFfn[61];
    char buckslip[257];
    char subject[61];
    char iam[17];
    char mipSequence[5];
    char mipWindow[4];
    char messageType[12];
    unsigned char* mipId;          // element X'9203'
    unsigned char* encControl;     // 12-byte area of element X'9600'; length 0: encrypt
    unsigned char* authControl;    // 28-byte area of element X'9601'; length 0: compute
    const char* securityKeyInfo;   // the ASP's security key modifier
    unsigned char network;
    unsigned char bodyType;
    unsigned char receiptRequest;
    unsigned char priority;
    unsigned char mipReset;
    unsigned char reservedCode;
    char deliveryStatus[3];
    char deliveryText[7];
    const char* exitTexts[4];
    char telex1[1025];
    char telex2[257];
    char ack[257];
    char applMac[257];
    char applPac[257];
};

// The status report form of the P2 parameters (type X'0112').
struct P2_SR_PRM_AREA {
    uint16_t type;
    char recipAsp[9];
    char recipNode[9];
    char recipFfn[61];
    char buckslip[257];
    char subject[61];
    char iam[17];
    char mipSequence[5];
    char mipWindow[7];
    unsigned char* mipId;  // element X'9203'
    unsigned char mipReset;
    char receiptTime[13];
    char receiptRc[3];
    char receiptDiag[7];
    unsigned char* reportData[8];  // X'9503' elements (malloc'ed by their maker); null ends the list
    const char* exitTexts[4];
    char telex2[257];
    char ack[257];
    char applMac[257];
    char applPac[257];
};
