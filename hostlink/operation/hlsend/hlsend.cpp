// hlsend: the outbound sender of one sending ASP. It connects to the partner
// through the outbound P2 processor, takes one message at a time from the
// ASP's send queues through the outbound queue request server, submits it,
// waits for the confirmation and routes the message on. Each step is written
// into the ASP's ".cts" record first, so that a sender started after a failure
// finishes the message under way instead of sending it twice.
// Usage: hlsend <ASP name> <IPC directory>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "basetool/cmdargs.h"
#include "daemnapi/daemnapi.h"
#include "hlnkcomn/act.h"
#include "hlnkcomn/explain.h"
#include "hlnkcomn/layer.h"
#include "hlnkcomn/pdu.h"
#include "hlnkcomn/probe.h"
#include "hlnkprot/ozwp2o.h"
#include "hlnksvc/hlnksvc.h"
#include "hlnksvc/qmsrv.h"
#include "loglibry/zaru.h"

namespace {

const char* kUsage =
    "Usage: hlsend <ASP name> <IPC directory>\n"
    "Sends the messages of the ASP's send queues to its partner, one at a time, and ends when\n"
    "the queues are empty. Started by the host link daemon.\n";

struct Sender {
    ACT_HEADER* act = nullptr;
    ACT_ASP_ENTRY* asp = nullptr;
    ctlrec_requestor* rec = nullptr;
    QMGTCntrVar cv{};
    bool attachedServer = false;
    bool runTaken = false;
    bool ctlHeld = false;
    bool runInvHeld = false;
    bool loggedOn = false;
    int state = 0;
    int reason = 0;
    const char* kind = "initialize";
    int cached[3] = {};
    uint32_t sent = 0;
    SP_PARM_AREA sp{};
    P1_PARM_AREA p1{};
    P2_MH_PRM_AREA mh{};
    unsigned char mipId[2 + 2 + 8] = {};
    // The layers may hand up a partner's report longer than its fixed head.
    union {
        ERR_REPORT report;
        unsigned char reportRoom[1024];
    } r{};
    ERR_REPORT& report = r.report;
    bool partnerReport = false;
    std::vector<unsigned char> body;
    PDU_BPD bpd{};
    bool reported = false;
} s;

volatile sig_atomic_t signalled = 0;
void terminate();

// The signal ends the sender where it is, also inside the layer's wait for
// the partner: the record keeps the step under way, which the next sender
// resumes; the ASP entry and the logs say why it ended.
void onSignal(int sig) {
    if (signalled) return;
    signalled = sig;
    s.state = 90, s.reason = 0;
    terminate();
    _exit(8);
}

void setText(const char* text) { std::memcpy(s.asp->sendDiag, text, 6), s.asp->sendDiag[6] = 0; }

void fail(int state, int reason = 0) {
    if (s.state == 0) s.state = state, s.reason = reason;
}

int32_t rewrite() {
    if (UpdateCtlrecRequestor(s.rec) != 0) {
        WritePlogf(1, "SendOneMessage", 8050, 8, "UpdateCtlrecRequestor(), rc=%ld; File='%s.cts'; state=%d", 8L, Reqname,
                   s.rec->sendState);
        fail(49);
        return 8;
    }
    return 0;
}

// 0, or 8 with the state set.
int32_t loadControlRecord() {
    if (InitCtlfileSema(Sem_Ctl_File, &SemHandle_Ctl_File, Reqname) != 0) return fail(13, ozwsem_reason), 8;
    if (RequestSem(Sem_Ctl_File, SemHandle_Ctl_File) != 0) return fail(14, ozwsem_reason), 8;
    s.ctlHeld = true;
    const int32_t rc = InitReqCtrlRec(Reqname, &s.rec, O_RDWR | O_CREAT);
    if (rc == 8) {
        fail(21, qrxozwfl_reason == 101 ? 34 : qrxozwfl_reason == 102 ? 33 : 32);
        return 8;
    }
    if (rc != 0 && rc != 4) return fail(15, qrxozwfl_reason), 8;
    if (rc == 4 || s.asp->resetFlag) {
        std::memset(s.rec, 0, sizeof *s.rec);
        s.rec->restart = 1;
        WriteDlog("LoadCtlRec", 8700, ' ', 'I', Reqname);
        if (userlog(93, "ZLINK", "LoadCtlRec", Userid, pLoggingBuf) != 0) return fail(22, 31), 8;
    } else if (s.rec->sendState != 0) {
        bool known = false;
        for (auto& q : s.asp->sendQueue) known |= q[0] != 0 && std::strncmp(q, s.rec->queue, 9) == 0;
        if (!known) {
            WriteDlog("LoadCtlRec", 8675, ' ', 'E', s.rec->queue);
            return fail(22, 35), 8;
        }
    } else if (s.rec->lastConfirmed != s.rec->current) {
        WritePlogf(1, "LoadCtlRec", 8206, 8, "%s.cts", Reqname);
        return fail(22, 36), 8;
    }
    if (UpdateCtlrecRequestor(s.rec) != 0) return fail(22, 49), 8;
    return 0;
}

// The index of the queue to serve, or -1 when none has messages; -2 after a
// failed count.
int chooseQueue() {
    if (s.rec->sendState != 0) return s.rec->queueIndex;
    for (int i = 0; i < 3; ++i) {
        const char* q = s.asp->sendQueue[i];
        if (q[0] == 0) continue;
        if (s.cached[i] == 0) s.cached[i] = QMGTGetMsgCount(&s.cv, q);
        if (s.cached[i] < 0) {
            WritePlogf(1, "ChooseQueue", 8050, 8, "QMGTGetMsgCount(), Queuename = %s", q);
            fail(44);
            return -2;
        }
        if (s.cached[i] > 0) {
            std::snprintf(s.rec->queue, sizeof s.rec->queue, "%s", q);
            s.rec->queueIndex = i;
            return i;
        }
    }
    return -1;
}

bool sameMessage(const QMGTBUF& b) {
    return std::strncmp(b.mrn, s.rec->mrn, 17) == 0 && std::strncmp(b.createtime, s.rec->createtime, 27) == 0;
}

// 0 accept, 1 again, else the failure (reason set).
int32_t checkState(bool came) {
    QMGTBUF& b = s.cv.client->buf;
    if (s.rec->sendState == 0) return 0;
    if (came && sameMessage(b)) return 0;
    int16_t rs = 0;
    if (came && QMGTFreeMessage(&s.cv, &rs) > 4) {
        WritePlogf(1, "CheckStateofSendProcess", 4000, 8, "QRX_ERROR: QMGTFreeMessage() rc=%d, rs=%d; mrn get by QMGT", 8, rs);
        return s.reason = 61, 8;
    }
    if (s.rec->sendState == 3) return 0;
    std::memcpy(b.mrn, s.rec->mrn, 17);
    std::memcpy(b.createtime, s.rec->createtime, 27);
    if (QMGTFreeMessage(&s.cv, &rs) <= 4) return 1;
    if (s.rec->sendState == 1) {
        WriteDlog("CheckStateofSendProcess", 8674, ' ', 'E', s.rec->mrn, s.rec->queue);
        return s.reason = 60, 8;
    }
    if (rs == 117 || rs == 210 || rs == 212 || rs == 213) {
        s.rec->sendState = 3;
        if (UpdateCtlrecRequestor(s.rec) != 0) return s.reason = 49, 8;
        return 0;
    }
    WritePlogf(1, "CheckStateofSendProcess", 4000, 8, "QRX_ERROR: QMGTFreeMessage() rc=%d, rs=%d; mrn get by ctlrec", 8, rs);
    return s.reason = 61, 8;
}

// 0 a message to work on; 119 nothing to send; else the failure.
int32_t getMessageToSend() {
    for (int checksumFailures = 0;;) {
        int16_t rs = 0;
        const int32_t rc = QMGTGetMessage(&s.cv, s.rec->queue, &rs);
        if (rc == 0) {
            WritePlogf(3, "GetMessageToSend", 8416, 0, "message %s from %s", s.cv.client->buf.mrn, s.rec->queue);
            s.cached[s.rec->queueIndex] = 0;
            const int32_t c = checkState(true);
            if (c == 1) continue;
            return c;
        }
        if (rs == 119) {
            const int32_t c = checkState(false);
            if (c == 1) continue;
            if (c == 0 && s.rec->sendState != 3) return s.cached[s.rec->queueIndex] = 0, 119;
            return c;
        }
        if (rs == 215) {
            WriteDlog("GetMessageToSend", 8661, ' ', 'E', s.cv.client->buf.mrn, s.rec->queue);
            // A row that keeps failing its checksum is not read forever.
            if (++checksumFailures < 3) continue;
            return s.reason = 53, 8;
        }
        WritePlogf(1, "GetMessageToSend", 8050, rc, "Unexpected error by function call QMGTGetMessage() rc=%d, rs=%d",
                   static_cast<int>(rc), rs);
        return rc;
    }
}

void freeMessage() {
    int16_t rs = 0;
    QMGTFreeMessage(&s.cv, &rs);
}

// The body part record holding n data bytes.
unsigned char* bodyData(uint32_t n) {
    uint32_t capacity = 4104;
    if (n + 8 > capacity) capacity = (n + 8 + 4095) / 4096 * 4096;
    if (s.body.size() < capacity) s.body.resize(capacity);
    const uint32_t length = n + 4;
    std::memcpy(s.body.data(), &capacity, 4);
    std::memcpy(s.body.data() + 4, &length, 4);
    return s.body.data() + 8;
}

int32_t setP2paramArea() {
    QMGTBUF& b = s.cv.client->buf;
    s.mh = P2_MH_PRM_AREA{};
    s.mh.type = 0x0120;
    PutIamToMSGKEY3(b.key3, PartnerASP, s.rec->iam);
    s.mh.mipReset = s.asp->sendMipReset ? 1 : 0;
    if (s.asp->resetFlag) {
        s.mh.mipReset = 1;
        WriteDlog("SetP2paramArea", 8734, ' ', 'W', Reqname, PartnerASP);
        s.asp->resetFlag = 0;
    }
    s.asp->sendMipReset = 0;
    std::snprintf(s.mh.origAsp, sizeof s.mh.origAsp, "%s", Reqname);
    std::snprintf(s.mh.origNode, sizeof s.mh.origNode, "%.8s", s.act->localNode);
    std::snprintf(s.mh.origFfn, sizeof s.mh.origFfn, "%.60s", s.asp->freeFormName);
    std::snprintf(s.mh.recipAsp, sizeof s.mh.recipAsp, "%.8s", s.asp->partnerAsp);
    std::snprintf(s.mh.recipNode, sizeof s.mh.recipNode, "%.8s", s.asp->partnerNode);
    std::snprintf(s.mh.iam, sizeof s.mh.iam, "%.16s", s.rec->iam);
    std::snprintf(s.mh.mipSequence, sizeof s.mh.mipSequence, "%04d", s.rec->current);
    std::strcpy(s.mh.mipWindow, "001");
    const uint16_t idLength = 12, idId = 0x9203;
    std::memcpy(s.mipId, &idLength, 2);
    std::memcpy(s.mipId + 2, &idId, 2);
    std::memcpy(s.mipId + 4, s.rec->iam, 8);
    s.mh.mipId = s.mipId;
    std::snprintf(s.mh.ack, sizeof s.mh.ack, "%.127s", b.ack);
    s.mh.network = ozwNetworkIndication(b.netw);
    s.mh.bodyType = 0xD5;
    s.mh.receiptRequest = 0xF0;
    s.mh.priority = 0xD5;
    s.mh.securityKeyInfo = s.asp->keyModifier;

    const uint32_t n = b.length;
    if (s.asp->transferFormat == 'Q') {
        const uint32_t whole = static_cast<uint32_t>(offsetof(QMGTBUF, text) - offsetof(QMGTBUF, inuse_override)) + n;
        std::vector<unsigned char> copy(whole);
        std::memcpy(copy.data(), &b.inuse_override, whole);
        const int16_t minus = -1;
        std::memcpy(copy.data(), &minus, 2);
        std::vector<unsigned char> packed(whole + 2);
        uint32_t packedLength = 0;
        if (OzwCompr(copy.data(), packed.data(), whole, &packedLength) == 0) {
            std::memcpy(bodyData(packedLength), packed.data(), packedLength);
            s.bpd.bodyId = 0x8136;
        } else {
            std::memcpy(bodyData(whole), copy.data(), whole);
            s.bpd.bodyId = 0x8132;
        }
    } else if (s.asp->textEncoding == 'E') {
        std::string text(b.text, n);
        unsigned char* d = bodyData(n);
        for (uint32_t i = 0; i < n; ++i) {
            char one[2] = {text[i], 0}, out[2] = {};
            ozwate(out, one);
            d[i] = static_cast<unsigned char>(out[0]);
        }
        s.bpd.bodyId = 0x8122;
    } else {
        std::memcpy(bodyData(n), b.text, n);
        s.bpd.bodyId = 0x8132;
    }
    s.bpd.descriptorLength = sizeof s.bpd;
    s.bpd.record = s.body.data();
    return 0;
}

uint32_t callLayers(uint16_t spId, void* p2, PDU_BPD* bpd) {
    s.sp.spId = spId;
    uint32_t result = 0;
    ozwp2o(&s.sp, &s.p1, p2, bpd, &s.report, &result);
    if (result != 0 && s.state == 0) s.partnerReport = s.sp.errReportReceived != 0;
    return result;
}

void userlogMessage(int kind) {
    char key[25] = "", audit[400] = "";
    PutIamToMSGKEY3(key, Reqname, s.rec->iam);
    ozw_audittext(s.rec->mrn, s.cv.client->buf.text, s.cv.client->buf.netw, key, audit);
    userlog(kind, "ZLINK", "SendOneMessage", Userid, audit);
}

// One message through the send states 0, 1, 2, 3 and back to 0: 0 or 8.
int32_t sendOneMessage() {
    const int32_t got = getMessageToSend();
    if (got == 119) return 0;
    if (got != 0) {
        WritePlogf(1, "SendOneMessage", 8050, got, "GetMessageToSend(), rc=%ld; Queue-Name='%s'", static_cast<long>(got),
                   s.rec->queue);
        fail(48, s.reason);
        return 8;
    }
    QMGTBUF& b = s.cv.client->buf;
    if (s.rec->sendState == 0) {
        s.rec->current = s.rec->current >= 9999 ? 1 : s.rec->current + 1;
        char iam[25] = "";
        if (b.key3[0] != 0) GetIamFromMSGKEY3(iam, b.key3);
        else OzwGenIam(iam, b.mrn);
        std::snprintf(s.rec->iam, sizeof s.rec->iam, "%.24s", iam);
        std::memcpy(s.rec->mrn, b.mrn, 17);
        std::memcpy(s.rec->createtime, b.createtime, 27);
        if (s.rec->restart) s.asp->sendMipReset = 1;
        s.rec->restart = 0;
        s.rec->sendState = 1;
        if (rewrite() != 0) return 8;
    }
    if (s.rec->sendState == 1) {
        s.kind = "submit";
        setP2paramArea();
        s.sp.confirmRequest = 1;
        setText("SUB RQ");
        s.asp->sendStatus = 4;
        const uint32_t r = callLayers(OZW_SP_SUBMIT_REQ, &s.mh, &s.bpd);
        if (r != 0) {
            WritePlogf(1, "SendOneMessage", 8050, static_cast<int32_t>(r), "ozwp2o(), rs=%ld; Local-ASP='%s'",
                       static_cast<long>(r), Reqname);
            freeMessage();
            fail(81, static_cast<int>(r));
            return 8;
        }
        s.asp->sendStatus = 0;
        setText("CNFRMD");
        WritePlogf(4, "SendOneMessage", 8054, 0, "%s %s %s %04d", s.rec->mrn, s.rec->iam, s.mh.origAsp, s.rec->current);
        userlogMessage(39);
        s.rec->lastConfirmed = s.rec->current;
        s.rec->sendState = 2;
        if (rewrite() != 0) return freeMessage(), 8;
    }
    if (s.rec->sendState == 2) {
        if (const int32_t rc = QMGTRouteMessage(&s.cv, s.rec->queue); rc > 4) {
            WritePlogf(1, "SendOneMessage", 8050, rc, "QMGTRouteMessage(), rc=%ld; Queue-Name='%s', Local-ASP='%s'",
                       static_cast<long>(rc), s.rec->queue, Reqname);
            fail(50, rc);
            return 8;
        }
        WritePlogf(3, "SendOneMessage", 8411, 0, "message %s routed from %s", s.rec->mrn, s.rec->queue);
        s.rec->sendState = 3;
        if (rewrite() != 0) return 8;
        s.asp->lastConfirmed = static_cast<uint16_t>(s.rec->lastConfirmed);
        ++s.sent;
        ++s.asp->messagesSent;
    }
    if (s.rec->sendState == 3) {
        std::memset(s.rec->iam, 0, sizeof s.rec->iam);
        std::memset(s.rec->mrn, 0, sizeof s.rec->mrn);
        std::memset(s.rec->createtime, 0, sizeof s.rec->createtime);
        s.rec->sendState = 0;
        if (rewrite() != 0) return 8;
    }
    return 0;
}

bool actEnded() { return std::strncmp(s.act->name, "OZWACT", 6) != 0; }

int32_t sendingRound() {
    s.kind = "submit";
    bool stop = s.asp->inHold && s.rec->sendState == 0;
    int q = chooseQueue();
    if (q == -1) setText("QEMPTY"), s.asp->sendActive = 0;
    while (q >= 0) {
        if (actEnded() || signalled) break;
        if (stop) break;
        s.asp->sendActive = 1;
        if (s.runInvHeld) {
            if (ClearSemRunSemInv() != 0) return fail(41, ozwsem_reason), 8;
            s.runInvHeld = false;
        }
        if (!s.ctlHeld) {
            if (RequestSem(Sem_Ctl_File, SemHandle_Ctl_File) != 0) return fail(14, ozwsem_reason), 8;
            s.ctlHeld = true;
        }
        if (sendOneMessage() != 0) return 8;
        if (WaitForSemRunInv() != 0) return fail(42, ozwsem_reason), 8;
        s.runInvHeld = true;
        if (s.asp->autoStart) s.asp->sendActive = 0;
        stop = s.asp->inHold;
        q = chooseQueue();
        if (ClearSem(Sem_Ctl_File, SemHandle_Ctl_File) != 0) return fail(43, ozwsem_reason), 8;
        s.ctlHeld = false;
        if (q == -1) setText("QEMPTY"), s.asp->sendActive = 0;
    }
    if (signalled) return fail(90), 8;
    if (actEnded()) {
        WritePlogf(1, "SendingRound", 8418, 4, "ACT ended; Local ASP='%s'", Reqname);
        fail(92);
        return 4;
    }
    if (q == -2) return 8;
    if (q == -1) WritePlogf(2, "SendingRound", 8417, 0, "%s: send queues empty", Reqname);
    s.asp->sendLastActivity = static_cast<uint32_t>(time(nullptr));
    return 0;
}

// The diagnosis entry of the sender's own failure.
void ownDiagnosis() {
    const std::string reason = std::to_string(s.reason);
    const std::string file = std::string(Reqname) + ".cts";
    const char* f = "ZIBOL LINK ASO";
    switch (s.state) {
    case 21: case 22:
        if (s.reason == 32 || s.reason == 36) WriteDlog(f, 8677, 'R', 'E', file.c_str());
        else if (s.reason == 49) WriteDlog(f, 8678, 'R', 'E', file.c_str());
        break;
    case 48: case 49:
        if (s.state == 49 || s.reason == 49) WriteDlog(f, 8678, 'R', 'E', file.c_str());
        break;
    case 50: WriteDlog(f, 8733, 'R', 'E', s.rec ? s.rec->queue : ""); break;
    case 80: WriteDlog(f, 8728, 'R', 'E', reason.c_str()); break;
    case 81: WriteDlog(f, 8729, 'R', 'E', reason.c_str()); break;
    case 82: WriteDlog(f, 8730, 'R', 'E', reason.c_str()); break;
    case 90: WriteDlog(f, 4033, 'R', 'E', std::to_string(static_cast<int>(signalled)).c_str()); break;
    case 92: WriteDlog(f, 8709, 'R', 'E', Reqname); break;
    default: WritePlogf(1, "ErrorReport", 4028, 0, "no coressponding msg. translation: rc=%d, rs=%d", s.state, s.reason);
    }
}

void errorReport() {
    if (s.state == 0 || s.reported || s.asp == nullptr) return;
    s.reported = true;
    if (s.asp->asoRc == 0) {
        s.asp->sendLastActivity = static_cast<uint32_t>(time(nullptr));
        s.asp->asoRc = static_cast<uint16_t>(s.state);
        s.asp->asoRs = static_cast<uint16_t>(s.reason);
    }
    char diag[7] = "", rc[3] = "";
    if (s.report.diag[0] == 0) {
        std::snprintf(diag, sizeof diag, "AS%02X%02X", s.state & 0xFF, s.reason & 0xFF);
        std::strcpy(rc, "08");
    } else {
        char d[7] = {}, r[3] = {};
        std::memcpy(d, s.report.diag, 6);
        std::memcpy(r, s.report.rc, 2);
        ozweta(diag, d);
        ozweta(rc, r);
    }
    int code = std::strcmp(rc, "12") == 0 ? 12 : std::strcmp(rc, "04") == 0 ? 4 : std::strcmp(rc, "08") == 0 ? 8 : 99;
    if (s.partnerReport) ++code;
    s.asp->sendStatus = static_cast<uint16_t>(code);
    setText(diag);
    WritePlogf(3, "ErrorReport", 8050, 0, "Aso_rc=%ld; Aso_rs=%ld, Diag=%s", static_cast<long>(s.state),
               static_cast<long>(s.reason), diag);
    char who[32];
    std::snprintf(who, sizeof who, code == 5 || code == 9 || code == 13 ? "partner (SC=%d)" : "local (SC=%d)", code);
    WriteDlog("ZIBOL LINK ASO", 8703, 'R', 'E', s.kind, who, diag, Reqname, PartnerASP, s.asp->partnerNode);
    if (std::strncmp(diag, "AS", 2) == 0) ownDiagnosis();
    char lines[3][OZW_XDC_LINE] = {};
    const int n = ozwxdc(diag, lines);
    std::string text;
    for (int i = 0; i < n; ++i) text += (i ? "\n" : "") + std::string(lines[i]);
    WriteDlog("ZIBOL LINK ASO", 8100, ' ', 'I', diag, text.c_str());
}

void terminate() {
    errorReport();
    if (s.attachedServer) {
        if (!s.asp->autoStart) s.asp->inHold = 1;
        s.asp->sendActive = 0;
        OzwDetachServer(&s.cv);
    }
    if (s.runTaken) DeclareSenderStopped(Reqname);
    if (s.rec) CloseCtlrecRequestor();
    if (s.ctlHeld) ClearSem(Sem_Ctl_File, SemHandle_Ctl_File);
    if (s.loggedOn) {
        if (PartnerASP[0]) {
            WritePlogf(2, "TerminateSender", 8207, 0, "%s %s %u", PartnerASP, Reqname, s.sent);
            userlog(90, "ZLINK", "TerminateSender", Userid, pLoggingBuf);
        }
        WritePlogf(4, "TerminateSender", 8200, 0, "%s", Reqname);
        userlog(69, "ZLINK", "TerminateSender", Userid, pLoggingBuf);
    }
    if (s.runInvHeld) ClearSemRunSemInv();
    CloseSemRunSemInv();
    ozwDact(s.act);
}

}  // namespace

int main(int argc, char** argv) {
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesOptions("hlsend", argc, argv, kUsage, {})) return CMD_EXIT_USAGE;
    std::strcpy(ProgramName, "hlsend");
    if (argc != 3) {
        std::fprintf(stderr, "HLSEND     Wrong call\n");
        std::fputs(kUsage, stderr);
        return CMD_EXIT_USAGE;
    }
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    for (int sig : {SIGSEGV, SIGTERM, SIGQUIT}) sigaction(sig, &sa, nullptr);
    std::snprintf(Reqname, sizeof Reqname, "%.8s", argv[1]);
    if (setenv("QRXD_IPC_DIR", argv[2], 1) != 0) {
        std::fprintf(stderr, "HLSEND     Unable to set environment for hlsend\n");
        return 2;
    }
    const int32_t rc = ozwAact(&s.act, "hlsend");
    if (rc != 0) {
        std::fprintf(stderr, "HLSEND     start failed, rc=%d\n", rc);
        if (s.act == nullptr) return fail(5), ozwDact(nullptr), 8;
    }
    WritePlogf(4, "InitSender", 8201, 0, "%s %s", ProgramName, Userid);
    s.asp = ozwlae(Reqname, s.act);
    if (s.asp == nullptr) {
        WritePlogf(1, "InitSender", 8050, 8, "ozwlae(), ASP-Name='%s'", Reqname);
        WriteDlog("ZIBOL LINK ASO", 8671, 'R', 'E', Reqname);
        ozwDact(s.act);
        return 8;
    }
    userlog(68, "ZLINK", "InitSender", Userid, pLoggingBuf);
    s.loggedOn = true;
    std::snprintf(PartnerASP, sizeof PartnerASP, "%.8s", s.asp->partnerAsp);
    s.asp->asoRc = s.asp->asoRs = s.asp->p2oRc = s.asp->p2oRs = s.asp->p1oRc = s.asp->p1oRs = 0;
    int exitCode = 0;
    if (InitRunInvSema(Reqname) != 0) fail(12, ozwsem_reason);
    else if (WaitForSemRunInv() != 0) fail(42, ozwsem_reason);
    else s.runInvHeld = true;
    if (s.state == 0) {
        const int32_t started = CheckIfSenderAlreadyStarted(Reqname);
        if (started == -1) {
            WritePlogf(2, "InitSender", 8415, 4, "sender of %s already started", Reqname);
            s.loggedOn = false;
            if (s.runInvHeld) ClearSemRunSemInv(), s.runInvHeld = false;
            CloseSemRunSemInv();
            ozwDact(s.act);
            return 4;
        }
        if (started != 0) fail(25, 3);
        else s.runTaken = true;
    }
    if (s.state == 0) {
        setText("INIT  ");
        s.asp->sendLastActivity = static_cast<uint32_t>(time(nullptr));
        s.asp->sendActive = 1;
        loadControlRecord();
    }
    if (s.state == 0) {
        if (OzwInitCntrVar(&s.cv, false, Reqname) != 0) fail(24, 3);
        else if (const int32_t a = OzwAttachServer(&s.cv); a != 0)
            fail(70, a == 104 ? 71 : a == 108 ? 72 : a == 110 ? 76 : a == 111 ? 77 : 0);
        else {
            s.attachedServer = true;
            WritePlogf(3, "InitSender", 8301, 0, "%s", Reqname);
            InitQMGT(&s.cv.client->buf.qmgtca, Reqname, &s.cv.client->buf.inuse_override);
        }
    }
    if (s.state == 0) {
        s.kind = "connect";
        setText("CON RQ");
        s.asp->sendStatus = 4;
        s.sp.act = s.act;
        s.sp.localAsp = s.asp;
        s.sp.transport = s.asp->prefConnection;
        s.sp.traceLevel = s.asp->traceLevel;
        std::snprintf(s.sp.partnerNodeName, sizeof s.sp.partnerNodeName, "%.8s", s.asp->partnerNode);
        if (const uint32_t r = callLayers(OZW_SP_CONNECT_REQ, nullptr, nullptr); r != 0) fail(80, static_cast<int>(r));
        else {
            s.asp->sendStatus = 0;
            setText("CON CF");
            sendingRound();
            const char* kind = s.kind;
            s.kind = "disconnect";
            const uint32_t r2 = callLayers(OZW_SP_DISCONNECT_REQ, nullptr, nullptr);
            if (s.state == 0 && r2 != 0) fail(84, static_cast<int>(r2));
            else s.kind = kind;
        }
    }
    if (s.state == 90) exitCode = 8;
    else if (s.state == 92) exitCode = 4;
    else if (s.state != 0) exitCode = 8;
    terminate();
    return exitCode;
}
