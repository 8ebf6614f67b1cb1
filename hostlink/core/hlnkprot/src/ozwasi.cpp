// ozwasi: the inbound AS interface of the host link; the correlation of status
// reports with the messages waiting in the acknowledgement wait queue.
#include "hlnkprot/ozwasi.h"

#include <fcntl.h>

#include <chrono>
#include <cstdarg>
#include <cstring>
#include <string>
#include <thread>

#include "hlnkcomn/hldefs.h"
#include "hlnkuxit/hlnkuxit.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"
#include "profilib/userexit.h"

namespace {

// How often and how far apart a report tries again for a message in use.
constexpr int kInUseRounds = 50;
constexpr std::chrono::milliseconds kInUsePause{200};

QMGTCntrVar* server = nullptr;
USRXFCN_TABLE exits{};
bool ctlSemaOpen = false;

void trace(FILE* f, const char* format, ...) __attribute__((format(printf, 2, 3)));
void trace(FILE* f, const char* format, ...) {
    if (f == nullptr) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(f, format, args);
    va_end(args);
    std::fflush(f);
}

void copyName(char* field, size_t size, const char* value) {
    std::memset(field, 0, size);
    std::strncpy(field, value, size - 1);
}

// One GET of the client segment's buffer by key: see the header.
int32_t getBy(const char* queue, uint16_t keyKind, const char* key, int32_t* reason) {
    *reason = 0;
    if (server == nullptr || server->client == nullptr) return 12;
    QMGTBUF& b = server->client->buf;
    for (int tries = 1;; ++tries) {
        std::memset(&b, 0, sizeof b);
        InitQMGT(&b.qmgtca, Reqname, &b.inuse_override);
        std::memcpy(b.qmgtca.id, "QMGTCA", 6);
        b.request = QMGT_GET;
        // The first message of the key, never the one behind the last found:
        // every requestor of the side shares the server's attachment and so
        // its walk, and a conversation killed between its read and its route
        // leaves the walk behind the very message the next one looks for.
        b.next = QMGT_NEXT_RES;
        b.key_kind = keyKind;
        b.qmgtca.rc = 12;
        copyName(b.queues, sizeof b.queues, queue);
        if (keyKind == QMGT_KEY3Q) copyName(b.key3, sizeof b.key3, key);
        else copyName(b.mrn, sizeof b.mrn, key);
        if (QMGTDoRequest(server) != 0) return 12;
        const QMGTCA& ca = b.qmgtca;
        *reason = ca.reason;
        if (ca.rc == 0) return 0;
        if (ca.rc == 4 && (ca.reason == QMGT_RS_NO_MORE_MESSAGES || ca.reason == QMGT_RS_IN_USE)) return 4;
        if (ca.rc == 8 && ca.reason == 215) {
            WriteDlog("GetMessageOfQueue", 8661, 'R', 'E', b.mrn, queue);
            // A row that keeps failing its checksum is not read forever.
            if (tries < 3) continue;
            return 8;
        }
        ShowQMGTError("QMGT_GET", queue, &ca);
        return 8;
    }
}

int callIncomingSR(QMGTBUF* msg, P2_SR_PRM_AREA* sr, ACT_ASP_ENTRY* asp, FILE* f) {
    query_or_set_usrxfcn(USRXFCN_INCOMINGSR);
    init_user_exit_data_pointer(msg, sr, nullptr, asp, f);
    const int r = exits.IncomingSR != nullptr ? exits.IncomingSR() : 0;
    query_or_set_usrxfcn(USRXFCN_NONE);
    init_user_exit_data_pointer(nullptr, nullptr, nullptr, nullptr, nullptr);
    return r;
}

// The report is logged with the report data when no message waits for it.
void logNoMessage(const char* function, const char* key, P2_SR_PRM_AREA* sr) {
    char* head = nullptr;
    GetLogMessage('M', 8664, &head, key);
    std::string text = std::string(head) + "\n" + LogStringFromReportData(sr->reportData);
    if (text.size() > 1000) text.resize(1000);
    QRXDiagLog("OZWASI", function, text.c_str(), "     ", '.', '.');
}

int32_t rewriteRequestor(ctlrec_requestor* rec) {
    if (UpdateCtlrecRequestor(rec) == 0) return 0;
    WritePlogf(1, "CheckNoMessagePending", 8050, 8, "UpdateCtlrecRequestor(), rc=8; state=%d", rec->sendState);
    return 8;
}

}  // namespace

void OzwAsiUseServer(QMGTCntrVar* cv) { server = cv; }

USRXFCN_TABLE* OzwAsiExits() { return &exits; }

int32_t OzwAsiLoadUserExit(const ACT_ASP_ENTRY* asp, FILE* f) {
    char module[16];
    std::snprintf(module, sizeof module, "%.8s", asp->applExit[0] ? asp->applExit : "hluxsmpl");
    trace(f, "\nOZWASI     Loading user exit '%s'\n", module);
    if (!ozwExitNameAllowed(module)) return QRX_ERR_LIB_NOT_FOUND;
    char* path = nullptr;
    int rc = 0;
    QRXUserExitEntry entry = QRXLoadUserExit(module, &path, &rc);
    if (entry == nullptr) return rc != 0 ? rc : QRX_ERR_LIB_NOT_FOUND;
    WritePlogf(3, "LoadUserExit", 8001, 0, "load application user exit '%s'", path ? path : module);
    exits = USRXFCN_TABLE{};
    // Through the generic function type: the entry's real type is the exit's own.
    reinterpret_cast<QRXInitUserExitFcn>(reinterpret_cast<void (*)()>(entry))(&exits);
    query_or_set_usrxfcn(USRXFCN_CALLER_ASI);
    return 0;
}

int32_t GetMessageOfQueueByIAM(const char* queue, const char* msgkey3, int32_t* reason) {
    return getBy(queue, QMGT_KEY3Q, msgkey3, reason);
}

int32_t GetMessageOfQueueByMRN(const char* queue, const char* mrn, int32_t* reason) {
    return getBy(queue, QMGT_MRNQ, mrn, reason);
}

int32_t CheckNoMessagePending(const char* iam, ctlrec_requestor* rec, ACT_ASP_ENTRY* asp) {
    if (std::strncmp(rec->iam, iam, 16) != 0) return 0;
    WritePlogf(2, "CheckNoMessagePending", 8405, 0, "report for %s overtook its sender", iam);
    int32_t reason = 0;
    const int32_t got = GetMessageOfQueueByMRN(rec->queue, rec->mrn, &reason);
    if (got == 4 && reason == QMGT_RS_NO_MORE_MESSAGES) {
        WriteDlog("CheckNoMessagePending", 8662, ' ', 'W', rec->mrn);
        return 4;
    }
    if (got == 4 && reason == QMGT_RS_IN_USE) {
        WriteDlog("CheckNoMessagePending", 8663, ' ', 'W', rec->mrn);
        return kReportMessageInUse;
    }
    if (got != 0) return 12;
    QMGTBUF& b = server->client->buf;
    PutIamToMSGKEY3(b.key3, asp->partnerAsp, iam);
    if (rec->sendState == 1) {
        WritePlogf(4, "CheckNoMessagePending", 8054, 0, "%s %s %s %04d", rec->mrn, rec->iam, asp->localAsp, rec->current);
        char key[25] = "", audit[400] = "";
        PutIamToMSGKEY3(key, asp->localAsp, rec->iam);
        ozw_audittext(rec->mrn, b.text, b.netw, key, audit);
        if (userlog(39, "ZLINK", "CheckNoMessagePending", Userid, audit) != 0) return 12;
        WritePlogf(2, "CheckNoMessagePending", 8414, 0, "%s confirmed by its status report (%s)", iam, "-unknown-");
        rec->lastConfirmed = rec->current;
        rec->sendState = 2;
        if (rewriteRequestor(rec) != 0) return 12;
    }
    if (rec->sendState == 2) {
        if (const int32_t rc = QMGTRouteMessage(server, rec->queue); rc > 4) {
            WritePlogf(1, "CheckNoMessagePending", 8050, rc, "QMGTRouteMessage(), rc=%ld; Queue-Name='%s'",
                       static_cast<long>(rc), rec->queue);
            return 0;
        }
        WritePlogf(3, "CheckNoMessagePending", 8411, 0, "message %s routed from %s", rec->mrn, rec->queue);
        rec->sendState = 3;
        if (rewriteRequestor(rec) != 0) return 0;
        asp->lastConfirmed = static_cast<uint16_t>(rec->lastConfirmed);
    }
    if (rec->sendState == 3) {
        std::memset(rec->iam, 0, sizeof rec->iam);
        std::memset(rec->mrn, 0, sizeof rec->mrn);
        std::memset(rec->createtime, 0, sizeof rec->createtime);
        rec->sendState = 0;
        rewriteRequestor(rec);
    }
    return 0;
}

int32_t NoMessagePending(const char* iam, ACT_ASP_ENTRY* asp) {
    WritePlogf(1, "NoMessagePending", 8409, 0, "no message waits for %s", iam);
    if (!ctlSemaOpen) {
        if (InitCtlfileSema(Sem_Ctl_File, &SemHandle_Ctl_File, asp->localAsp) != 0) return 12;
        ctlSemaOpen = true;
    }
    if (const int32_t rc = RequestSem(Sem_Ctl_File, SemHandle_Ctl_File); rc != 0) return rc;
    ctlrec_requestor* rec = nullptr;
    int32_t result = 0;
    const int32_t rc = InitReqCtrlRec(asp->localAsp, &rec, O_RDWR);
    WritePlogf(4, "NoMessagePending", 8001, rc, "InitReqCtrlRec(), rc=%ld", static_cast<long>(rc));
    if (rc == 0) result = CheckNoMessagePending(iam, rec, asp);
    if (rc == 0 || rc == 4 || rc == 8) CloseCtlrecRequestor();
    ClearSem(Sem_Ctl_File, SemHandle_Ctl_File);
    return result;
}

int32_t AckCorrelate(P2_SR_PRM_AREA* sr, ACT_ASP_ENTRY* asp, FILE* f) {
    char key[25] = "";
    PutIamToMSGKEY3(key, asp->partnerAsp, sr->iam);
    const char* waitQueue = asp->ackWaitQueue;
    if (waitQueue[0] == 0) {
        WriteDlog("AckCorrelate", 8660, ' ', 'E', sr->iam);
        WritePlogf(1, "AckCorrelate", 8420, 0, "no ACKWAIT QUEUE %s %s %s", sr->iam, asp->partnerAsp, sr->mipSequence);
        userlog(42, "ZLINK", "AckCorrelate", Userid, key);
        logNoMessage("AckCorrelate", key, sr);
        return 60;
    }
    int32_t reason = 0;
    int32_t result = 0;
    // A message in use is held by its sender between the confirmation and the
    // route to the wait queue, or by a sender that ended there until the next
    // one takes the step over: the report waits for it, for a bounded time.
    for (int round = 1;; ++round) {
        const bool last = round >= kInUseRounds;
        result = 0;
        int32_t got = GetMessageOfQueueByIAM(waitQueue, key, &reason);
        WritePlogf(4, "AckCorrelate", 8001, got, "GetMessageOfQueueByIAM(1), rc=%ld; reason=%ld;", static_cast<long>(got),
                   static_cast<long>(reason));
        if (got != 0 && !(got == 4 && (reason == QMGT_RS_NO_MORE_MESSAGES || reason == QMGT_RS_IN_USE))) return 53;
        if (got == 0) break;
        const int32_t pending = NoMessagePending(sr->iam, asp);
        if (pending == kReportMessageInUse && !last) {
            std::this_thread::sleep_for(kInUsePause);
            continue;
        }
        if (pending != 0 && pending != kReportMessageInUse) {
            result = 61;
            break;
        }
        got = GetMessageOfQueueByIAM(waitQueue, key, &reason);
        WritePlogf(4, "AckCorrelate", 8001, got, "GetMessageOfQueueByIAM(2), rc=%ld; reason=%ld;",
                   static_cast<long>(got), static_cast<long>(reason));
        if (got == 0) break;
        if (reason == QMGT_RS_IN_USE && !last) {
            std::this_thread::sleep_for(kInUsePause);
            continue;
        }
        if (reason == QMGT_RS_IN_USE) return 62;
        if (reason != QMGT_RS_NO_MORE_MESSAGES) return 53;
        // A sender that took over a killed one's step may be submitting the
        // message again: it reaches the wait queue when that sender is done.
        if (asp->sendActive && !last) {
            std::this_thread::sleep_for(kInUsePause);
            continue;
        }
        result = 63;
        break;
    }
    if (result == 61 || result == 63) {
        WritePlogf(1, "AckCorrelate", 8420, 0, "not_found_______ %s %s %s", sr->iam, asp->partnerAsp, sr->mipSequence);
        // The sent message, if any, now waits for a report that will not come:
        // an operator must see it on the message console.
        WriteDlog("AckCorrelate", 8664, 'R', 'W', sr->iam);
        if (userlog(42, "ZLINK", "AckCorrelate", Userid, key) != 0) return 64;
        std::snprintf(pLoggingBuf, 25, "%s", key);
        const int r = callIncomingSR(nullptr, sr, asp, f);
        if (r == 0) return 0;
        WritePlogf(1, "AckCorrelate", 8050, r, "QRXIncomingSR(noMessage), rc=%ld;", static_cast<long>(r));
        return 57;
    }
    QMGTBUF& b = server->client->buf;
    WritePlogf(3, "AckCorrelate", 8406, 0, "%s %s %s", sr->receiptRc, sr->receiptDiag, b.mrn);
    // The MAC and PAC areas of txt5 as the AS interface fills them from a heading.
    if (sr->applMac[0] || sr->applPac[0]) {
        std::memset(b.txt5, 0xFF, 254);
        std::memcpy(b.txt5, sr->applMac, strnlen(sr->applMac, 127));
        std::memcpy(b.txt5 + 127, sr->applPac, strnlen(sr->applPac, 127));
        b.txt5[254] = 0;
    }
    if (sr->telex2[0]) std::snprintf(b.txt4 + 700, sizeof b.txt4 - 700, "%s", sr->telex2);
    if (sr->ack[0]) std::snprintf(b.ack, sizeof b.ack, "%.127s", sr->ack);
    if (const int r = callIncomingSR(&b, sr, asp, f); r != 0) {
        WritePlogf(1, "AckCorrelate", 8050, r, "QRXIncomingSR(), rc=%ld;", static_cast<long>(r));
        return 57;
    }
    std::snprintf(b.txt1, sizeof b.txt1, "%.8s", asp->partnerNode);
    if (WritePlogf(4, "AckCorrelate", 8057, 0, "%s %s %s %s", b.mrn, sr->iam, asp->partnerAsp, sr->mipSequence) == 12)
        return 52;
    char audit[400] = "";
    ozw_audittext(b.mrn, b.text, b.netw, key, audit);
    if (userlog(42, "ZLINK", "AckCorrelate", Userid, audit) != 0) return 64;
    if (const int32_t rc = QMGTRouteMessage(server, waitQueue); rc > 4) {
        WritePlogf(1, "AckCorrelate", 8050, rc, "QMGTRouteMessage, rc=%ld;", static_cast<long>(rc));
        return 54;
    }
    if (WritePlogf(3, "AckCorrelate", 8411, 0, "message %s routed from %s", b.mrn, waitQueue) == 12) return 52;
    trace(f, "\nOZWASI_pir ack.correlation successful");
    return 0;
}
