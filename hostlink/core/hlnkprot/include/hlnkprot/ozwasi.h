// The inbound AS interface of the host link: here the correlation of a
// received status report with the message that waits for it in the ASP's
// acknowledgement wait queue, through the inbound queue request server, and
// the application user exits of the inbound side.
#pragma once

#include <cstdint>
#include <cstdio>

#include "hlnkcomn/act.h"
#include "hlnkcomn/layer.h"
#include "hlnkcomn/probe.h"
#include "hlnksvc/hlnksvc.h"
#include "hlnksvc/qmsrv.h"

// The connection to the inbound queue request server that the calls below use
// (attached by the caller).
void OzwAsiUseServer(QMGTCntrVar* cv);

struct USRXFCN_TABLE;
// The exit table that OzwAsiLoadUserExit filled.
USRXFCN_TABLE* OzwAsiExits();

// Loads the ASP's application user exit (its name, or "hluxsmpl") from the
// instance's user-exit directory: 0, or the loader's code (1 also for a name
// that is not a plain module name).
int32_t OzwAsiLoadUserExit(const ACT_ASP_ENTRY* asp, FILE* trace);

// Reads the first message of the queue by its MSGKEY3 (GET with key kind 8)
// or by its MRN (key kind 2) into the client segment, in use for this
// requestor.
// 0 found; 4 with *reason 119 (no message) or 116 (in use); 12 the request
// could not be sent; 8 another failure. A row that fails its checksum is read
// at most three times (diagnosis 8661 each time), then 8 with reason 215.
int32_t GetMessageOfQueueByIAM(const char* queue, const char* msgkey3, int32_t* reason);
int32_t GetMessageOfQueueByMRN(const char* queue, const char* mrn, int32_t* reason);

// A report that overtook its own sending step: when the sending ASP's
// requestor record still names the identifier, the sender's step is done
// here (the message gets its MSGKEY3 and is routed on). 0, 4 the message is
// gone, kReportMessageInUse another process holds it in use, 12 a failure;
// NoMessagePending also gives 12 or the lock result when the control-file
// semaphore cannot be had.
constexpr int32_t kReportMessageInUse = 2;
int32_t NoMessagePending(const char* iam, ACT_ASP_ENTRY* asp);
int32_t CheckNoMessagePending(const char* iam, ctlrec_requestor* rec, ACT_ASP_ENTRY* asp);

// Completes the waiting message with the report and routes it on: 0, or the
// reason codes of return code 38: 52 program trace, 53 the wait queue could
// not be read, 54 routing failed, 57 the IncomingSR exit failed, 60 no
// acknowledgement wait queue, 62 the message is in use, 64 user log failed.
int32_t AckCorrelate(P2_SR_PRM_AREA* sr, ACT_ASP_ENTRY* asp, FILE* trace);

// The layer entry of the AS interface: TEST.Indication (sets up the process
// and the connection to the inbound queue request server for the receiving
// ASP), DELIVER.Indication (p2: the heading or status report that ozwp2i
// read; body: the received body) and DISCONNECT.Indication. *result is 0 or
// the return code; a failure fills the empty error report with "AR%02X%02X".
void ozwasi(SP_PARM_AREA* sp, P1_PARM_AREA* p1, void* p2, PDU_BPD* body, ERR_REPORT* report, uint32_t* result);
