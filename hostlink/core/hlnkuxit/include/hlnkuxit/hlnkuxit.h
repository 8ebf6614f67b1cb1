// The application user exit interface of the host link: the table of the six
// exit functions that a user exit module fills, and the calls by which those
// functions, which take no arguments, reach the message and its P2 parameters.
// Every access is checked against the exit function that is running, so an
// exit reads and writes only what its calling point allows.
#pragma once

#include <cstdint>
#include <cstdio>

struct QMGTBUF;
struct PDU_BPD;
struct ACT_ASP_ENTRY;

extern "C" {

typedef int (*USRXFCN)(void);

// Filled by the module's QRXInitUserExit, in this order.
struct USRXFCN_TABLE {
    USRXFCN IncomingSR;
    USRXFCN IncomingAM;
    USRXFCN ReadyToSend;
    USRXFCN Outgoing;
    USRXFCN Confirmed;
    USRXFCN GenerateSR;
};
// The entry a user exit module exports: fills the table, 0.
typedef int (*QRXInitUserExitFcn)(USRXFCN_TABLE*);

// Codes of query_or_set_usrxfcn.
enum _USRXFCN_FLAGS {
    USRXFCN_NONE = 0,
    USRXFCN_QUERY = 1,
    USRXFCN_READYTOSEND = 2,
    USRXFCN_CONFIRMED = 3,
    USRXFCN_OUTGOING = 4,
    USRXFCN_INCOMINGAM = 5,
    USRXFCN_INCOMINGSR = 6,
    USRXFCN_GENERATESR = 7,
    USRXFCN_CALLER_ASI = 9,
    USRXFCN_CALLER_SENDER = 10,
    USRXFCN_QUERY_CALLER = 11,
};

enum FIELDTYPE {
    FLD_IAM = 0,
    FLD_ISN = 1,
    FLD_MSGNET = 2,
    FLD_MSGOK = 3,
    FLD_MSGACK = 4,
    FLD_MSGROUTE = 5,
    FLD_MSGCMNT = 6,
    FLD_MSGTEXT = 7,
    FLD_LASP = 8,
    FLD_MRN = 9,
    FLD_MSGUSER = 10,
    FLD_APPLMAC = 11,
    FLD_APPLPAC = 12,
    FLD_UEXITFLAG1 = 13,
    FLD_UEXITFLAG2 = 14,
    FLD_BUCKSLIP = 15,
    FLD_SUBJECT = 16,
    FLD_MSGTYPE = 17,
};

// 1 to 8: the report data element of a status report.
typedef int SRFIELDINDEX;
// Kinds of QRXWriteToLogFile ('E', 'F', 'I') and its intervention mark ('R').
typedef char CON_MSG_ID;
typedef char INTERVENTION;

struct STR_RECEIPT_HEADER {
    char time[13];  // receipt date/time stamp "%y%m%d%H%M%S"
    char rc[3];     // "00" accepted, "08" rejected
    char diag[7];
    int32_t count;  // number of report data elements
};

// A set returns the previous value; a query the current one; any other code
// is returned as it is.
int query_or_set_usrxfcn(int code);
// The data of the next call: the message (null when none was found), the P2
// area (P2_MH_PRM_AREA or P2_SR_PRM_AREA by its type, or null), the body
// descriptor, the ASP entry and the trace file.
void init_user_exit_data_pointer(QMGTBUF* msg, void* p2, PDU_BPD* body, ACT_ASP_ENTRY* asp, FILE* trace);

// -100 not allowed now; -20 buffer too small; -1 the P2 area has the other
// form; else 0 with *returned set.
int QRXGetField(FIELDTYPE field, char* buffer, int length, int* returned);
// -100 not allowed now; -20 too long; -1 the other form; 0.
int QRXPutField(FIELDTYPE field, const char* data, int length);
int QRXTraceField(const char* title, unsigned long mask);
int QRXWriteToLogFile(const char* text, CON_MSG_ID kind, INTERVENTION intervention);

int QRXIsStatusRepDataValid(SRFIELDINDEX index);
int QRXGetStatusRepHeader(STR_RECEIPT_HEADER* header);
int QRXPutStatusRepHeader(STR_RECEIPT_HEADER* header);
int QRXGetStatusRepData(SRFIELDINDEX index, uint16_t* id, char* buffer, int length, int* returned);
int QRXPutStatusRepData(SRFIELDINDEX index, uint16_t id, const char* data, int length);
int QRXCorrelateDefaultStatusReport(void);
int QRXGenerateDefaultStatusReport(void);

}  // extern "C"
