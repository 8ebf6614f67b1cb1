// hlsend: the outbound sender of one sending ASP. It connects to the partner
// through the outbound P2 processor, takes one message at a time from the
// ASP's send queues through the outbound queue request server, submits it,
// waits for the confirmation and routes the message on. Each step is written
// into the ASP's ".cts" record first, so that a sender started after a failure
// finishes the message under way instead of sending it twice.
// Usage: hlsend <ASP name> <IPC directory>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "alarmapi/quor.h"
#include "basetool/cmdargs.h"
#include "cpconvr/codepage.h"
#include "daemnapi/daemnapi.h"
#include "hlnkcomn/act.h"
#include "hlnkcomn/explain.h"
#include "hlnkcomn/hldefs.h"
#include "hlnkcomn/layer.h"
#include "hlnkcomn/pdu.h"
#include "hlnkcomn/probe.h"
#include "hlnkprot/ozwp2o.h"
#include "hlnksvc/hlnksvc.h"
#include "hlnksvc/qmsrv.h"
#include "hlnkuxit/hlnkuxit.h"
#include "loglibry/zaru.h"
#include "osfacet/osutil.h"
#include "profilib/userexit.h"

namespace {

const char* kUsage =
    "Usage: hlsend <ASP name> <IPC directory>\n"
    "Sends the messages of the ASP's send queues to its partner, one at a time, and ends when\n"
    "the queues are empty. Started by the host link daemon.\n";

// The whole state of the sender, kept in the global s so that onSignal() can reach it from
// wherever the work stands. The flags attachedServer, runTaken, ctlHeld, runInvHeld, loggedOn and
// alarmAttached each record something taken. Set them only once the taking has succeeded, because
// terminate() uses them to decide what to give back.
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
    // state is 0 while nothing has failed and otherwise names the step that did, with reason as
    // detail. The start-up in main() and errorReport() go by state, not by the return codes of the
    // steps.
    int state = 0;
    int reason = 0;
    const char* kind = "initialize";
    // Message counts per send queue. 0 means empty or not known, so chooseQueue() asks again; a
    // positive count is used again without another request.
    int cached[3] = {};
    uint32_t sent = 0;
    SP_PARM_AREA sp{};
    P1_PARM_AREA p1{};
    P2_MH_PRM_AREA mh{};
    P2_SR_PRM_AREA sr{};
    bool statusReport = false;  // the current message goes as a status report
    unsigned char mipId[2 + 2 + 8] = {};
    USRXFCN_TABLE exits{};
    bool alarmAttached = false;
    FILE* trace = nullptr;
    // The layers may hand up a partner's report longer than its fixed head.
    union {
        ERR_REPORT report;
        unsigned char reportRoom[1024];
    } r{};
    ERR_REPORT& report = r.report;
    // Set by callLayers() when the first failure came with a partner's report; errorReport() then
    // adds 1 to the status code, for example 8 becomes 9.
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
    // A further signal returns here while the first is still being handled, so the handler does
    // not start terminate() a second time. signalled has to be set before terminate(), because
    // ownDiagnosis() prints it.
    if (signalled) return;
    signalled = sig;
    // Set directly and not through fail(), which would keep an earlier state: the signal takes
    // precedence over a failure noted but not yet reported.
    s.state = 90, s.reason = 0;
    terminate();
    _exit(8);
}

// Copies exactly six bytes, so the text must have at least six; shorter words are padded, as in
// "INIT  ". sendDiag needs room for seven.
void setText(const char* text) { std::memcpy(s.asp->sendDiag, text, 6), s.asp->sendDiag[6] = 0; }

// Only the first failure counts. Later ones, such as those met while cleaning up, leave state and
// reason alone, so callers may call this freely on the way out. It returns nothing; "return
// fail(...), 8" uses the comma operator to give the 8.
void fail(int state, int reason = 0) {
    if (s.state == 0) s.state = state, s.reason = reason;
}

// Writes the control record back after a change of step. With flush false the update is handed
// over without forcing it out, which is acceptable only where losing the change does no harm at a
// restart.
int32_t rewrite(bool flush = true) {
    if (UpdateCtlrecRequestor(s.rec, flush) != 0) {
        WritePlogf(1, "SendOneMessage", 8050, 8, "UpdateCtlrecRequestor(), rc=%ld; File='%s.cts'; state=%d", 8L, Reqname,
                   s.rec->sendState);
        fail(49);
        return 8;
    }
    return 0;
}

// 0, or 8 with the state set.
int32_t loadControlRecord() {
    // The semaphore is taken before the record is opened and stays held on return. sendingRound()
    // gives it up after the first message, or terminate() does if the sender ends earlier.
    if (InitCtlfileSema(Sem_Ctl_File, &SemHandle_Ctl_File, Reqname) != 0) return fail(13, ozwsem_reason), 8;
    if (RequestSem(Sem_Ctl_File, SemHandle_Ctl_File) != 0) return fail(14, ozwsem_reason), 8;
    s.ctlHeld = true;
    const int32_t rc = InitReqCtrlRec(Reqname, &s.rec, O_RDWR | O_CREAT);
    if (rc == 8) {
        fail(21, qrxozwfl_reason == 101 ? 34 : qrxozwfl_reason == 102 ? 33 : 32);
        return 8;
    }
    if (rc != 0 && rc != 4) return fail(15, qrxozwfl_reason), 8;
    // A new record, or a reset asked for in the ASP entry, starts from zeros: no message under
    // way, numbers at 0. restart = 1 makes the first message that gets a number ask the partner
    // for a sequence reset as well.
    if (rc == 4 || s.asp->resetFlag) {
        std::memset(s.rec, 0, sizeof *s.rec);
        s.rec->restart = 1;
        WriteDlog("LoadCtlRec", 8700, ' ', 'I', Reqname);
        if (userlog(93, "ZLINK", "LoadCtlRec", Userid, pLoggingBuf) != 0) return fail(22, 31), 8;
    } else if (s.rec->sendState != 0) {
        bool known = false;
        // A message under way can be finished only from the queue it was read from, so that queue
        // must still be one of the ASP's send queues. Otherwise the start fails with 22/35 and the
        // record is left as it is.
        for (auto& q : s.asp->sendQueue) known |= q[0] != 0 && std::strncmp(q, s.rec->queue, 9) == 0;
        if (!known) {
            WriteDlog("LoadCtlRec", 8675, ' ', 'E', s.rec->queue);
            return fail(22, 35), 8;
        }
    } else if (s.rec->lastConfirmed != s.rec->current) {
        // With no message under way, the last number given out must also be the last one
        // confirmed, since sendOneMessage() sets lastConfirmed before it leaves state 1. A
        // difference means the record cannot be relied on for numbering, and the start fails with
        // 22/36.
        WritePlogf(1, "LoadCtlRec", 8206, 8, "%s.cts", Reqname);
        return fail(22, 36), 8;
    }
    // Written back even when nothing changed, so that a record which cannot be updated stops the
    // sender here, before a message is touched.
    if (UpdateCtlrecRequestor(s.rec) != 0) return fail(22, 49), 8;
    return 0;
}

// The index of the queue to serve, or -1 when none has messages; -2 after a
// failed count.
int chooseQueue() {
    // A message under way ties the sender to its queue: the recorded index is taken without
    // counting, because the queue may report no messages while that one is still to be finished.
    if (s.rec->sendState != 0) return s.rec->queueIndex;
    // The order of the queues is their priority. A later queue is looked at only when the ones
    // before it are empty, and this is decided anew after each message.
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
            // Changes the record in memory only; it is written out with the first step of the
            // message in sendOneMessage().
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
    // State 0 has no earlier message to match, so whatever came is accepted. In the other states
    // the message read must be the one the record names, compared by both mrn and createtime.
    if (s.rec->sendState == 0) return 0;
    if (came && sameMessage(b)) return 0;
    int16_t rs = 0;
    // Another message came than the one under way. It is released, not worked on, so that it can
    // be read again once the recorded one is finished.
    if (came && QMGTFreeMessage(&s.cv, &rs) > 4) {
        WritePlogf(1, "CheckStateofSendProcess", 4000, 8, "QRX_ERROR: QMGTFreeMessage() rc=%d, rs=%d; mrn get by QMGT", 8, rs);
        return s.reason = 61, 8;
    }
    // In state 3 the message has already been routed and only the record is left to clear, so no
    // message is needed.
    if (s.rec->sendState == 3) return 0;
    // The recorded message may still be marked as taken by the sender that ended. Its key is put
    // into the request buffer and it is released by name; if that works, 1 tells
    // getMessageToSend() to read again, and this time it can come up.
    std::memcpy(b.mrn, s.rec->mrn, 17);
    std::memcpy(b.createtime, s.rec->createtime, 27);
    if (QMGTFreeMessage(&s.cv, &rs) <= 4) return 1;
    // In state 1 nothing shows that the message was confirmed, so its absence from the queue
    // cannot be taken as success. The sender stops with reason 60.
    if (s.rec->sendState == 1) {
        WriteDlog("CheckStateofSendProcess", 8674, ' ', 'E', s.rec->mrn, s.rec->queue);
        return s.reason = 60, 8;
    }
    // In state 2 the message was confirmed, and these reasons are taken to mean that the route had
    // been done before the old sender could record it. The record moves on to state 3, so the
    // route is not tried again.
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
    // The loop ends on a message, an empty queue or a failure. It goes round again when
    // checkState() has released the recorded message, or after a checksum failure. The failure
    // count is not reset in between: the third one ends with reason 53.
    for (int checksumFailures = 0;;) {
        int16_t rs = 0;
        const int32_t rc = QMGTGetMessage(&s.cv, s.rec->queue, &rs);
        if (rc == 0) {
            WritePlogf(3, "GetMessageToSend", 8416, 0, "message %s from %s", s.cv.client->buf.mrn, s.rec->queue);
            // The count is out of date once a message has been taken, so it is dropped and
            // chooseQueue() has to ask again.
            s.cached[s.rec->queueIndex] = 0;
            const int32_t c = checkState(true);
            if (c == 1) continue;
            return c;
        }
        if (rs == 119) {
            const int32_t c = checkState(false);
            if (c == 1) continue;
            // An empty queue is a plain "nothing to send" only in state 0. When checkState()
            // leaves the record in state 3, 0 is returned instead, so that sendOneMessage() goes
            // on and clears the record; the buffer then holds no message to use.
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

void traceLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void traceLine(const char* format, ...) {
    if (s.trace == nullptr || s.asp == nullptr || s.asp->traceLevel == 9) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(s.trace, format, args);
    va_end(args);
    // Flushed line by line, so that the trace is complete up to the last step even if the process
    // is killed.
    std::fflush(s.trace);
}

// The trace file of the sender: <dir>/<name>.t.<stamp>, opened with the
// environment and arguments it runs with. Null when it cannot be opened.
FILE* openTrace(const char* dir, const char* name, int argc, char** argv) {
    char date[32], clock[32];
    datetime(date, 13);
    datetime(clock, 256);
    std::string path = dir;
    if (!path.empty() && path.back() != '/') path += '/';
    path += std::string(name) + ".t." + date + clock;
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return nullptr;
    const std::time_t now = std::time(nullptr);
    char when[64];
    std::strftime(when, sizeof when, "%c", std::localtime(&now));
    std::fprintf(f, "HLSEND     Conversation start on %s\n", when);
    std::fprintf(f, "HLSEND     Local ASP of sender is %s, user ID is %s\n\n", Reqname, Userid);
    int i = 0;
    // i also counts the settings left out, so a gap in the printed numbers shows that something
    // was skipped.
    for (char** e = environ; *e != nullptr; ++e, ++i) {
        // Settings that hold secrets stay out of the file.
        if (OSSecretVariable(*e)) continue;
        std::fprintf(f, "HLSEND     Env var  %2d is %s\n", i, *e);
    }
    std::fputc('\n', f);
    for (int a = 0; a < argc; ++a) std::fprintf(f, "HLSEND     Argument %2d is %s\n", a, argv[a]);
    std::fputc('\n', f);
    std::fflush(f);
    return f;
}

// The alarm of the ASP's send queues: enabled while no message is under way,
// so that a new message wakes the daemon only when the sender is not at work.
int32_t switchAlarm(int16_t enabled) {
    // Without an attached alarm this does nothing and succeeds, so the calls need no check of
    // their own. Results of quor() below 5 are accepted as success, here and in the two functions
    // that follow.
    if (!s.alarmAttached) return 0;
    if (s.asp->alarmName[0] == 0) {
        WritePlogf(1, "SwitchAlarm", 8059, 8, "no alarm name; Local ASP='%s'", Reqname);
        return fail(45, 38), 8;
    }
    quor_command c{};
    quor_reason r{};
    quor_switch_alarm(&c, "", s.asp->alarmName, enabled);
    if (quor(&c, &r) >= 5) {
        WritePlogf(1, "SwitchAlarm", 8058, 8, "QUOR_ENABLE_FLAG: code=%d, class=%d", r.code, r.data1);
        return fail(45, 37), 8;
    }
    return 0;
}

int32_t attachAlarm() {
    if (s.asp->alarmName[0] == 0) {
        WritePlogf(1, "AttachAlarm", 8059, 8, "no alarm name; Local ASP='%s'", Reqname);
        return fail(23, 38), 8;
    }
    quor_command c{};
    quor_reason r{};
    quor_attach(&c);
    if (quor(&c, &r) >= 5) {
        WritePlogf(1, "AttachAlarm", 8058, 8, "quor_attach: code=%d, class=%d", r.code, r.data1);
        return fail(23, 37), 8;
    }
    // Must be set before switchAlarm(), which would otherwise return at once and leave the alarm
    // off.
    s.alarmAttached = true;
    return switchAlarm(1);
}

void detachAlarm() {
    if (!s.alarmAttached) return;
    quor_command c{};
    quor_reason r{};
    quor_detach(&c);
    if (quor(&c, &r) >= 5) fail(85);
    s.alarmAttached = false;
}

// The application user exit module from the instance's user-exit directory:
// 0, or 8 with state 17.
int32_t loadUserExit() {
    char module[16];
    // The module name is cut to eight characters, and an empty one falls back to "hluxsmpl". The
    // name is checked before any load is tried; a refused one is reported like a library that was
    // not found.
    std::snprintf(module, sizeof module, "%.8s", s.asp->applExit[0] ? s.asp->applExit : "hluxsmpl");
    traceLine("HLSEND     Loading user exit '%s'\n", module);
    if (!ozwExitNameAllowed(module)) {
        WritePlogf(1, "LoadUserExit", 8050, 8, "QrxLoadUserExit(), rc=%ld; refused name '%s'",
                   static_cast<long>(QRX_ERR_LIB_NOT_FOUND), module);
        return fail(17, QRX_ERR_LIB_NOT_FOUND), 8;
    }
    char* path = nullptr;
    int rc = 0;
    QRXUserExitEntry entry = QRXLoadUserExit(module, &path, &rc);
    if (entry == nullptr) {
        WritePlogf(1, "LoadUserExit", 8050, 8, "QrxLoadUserExit(), rc=%ld", static_cast<long>(rc));
        return fail(17, rc), 8;
    }
    WritePlogf(3, "LoadUserExit", 8001, 0, "load application user exit '%s'", path ? path : module);
    traceLine("HLSEND     Initializing user exit fcn pointers\n");
    // Through the generic function type: the entry's real type is the exit's own.
    reinterpret_cast<QRXInitUserExitFcn>(reinterpret_cast<void (*)()>(entry))(&s.exits);
    traceLine("HLSEND     Initialized user exit fcn pointers\n");
    return 0;
}

// Calls one exit function with its data: its result (0 when the module has
// none for it).
int callExit(USRXFCN fcn, int code, void* p2, const char* name) {
    char when[16];
    const std::time_t now = std::time(nullptr);
    std::strftime(when, sizeof when, "%m%d%H%M%S", std::localtime(&now));
    traceLine("\nHLSEND_sub going to call QRX%s '%s'\n", name, when);
    // The exit's code and data pointers are set up just before the call, and the code goes back to
    // USRXFCN_NONE right after it, so that no exit counts as running in between.
    query_or_set_usrxfcn(code);
    init_user_exit_data_pointer(&s.cv.client->buf, p2, &s.bpd, s.asp, s.trace);
    // A missing function gives 0, which is the go-ahead in the callers: ReadyToSend 0 sends the
    // message, Outgoing 0 builds a heading, GenerateSR 0 accepts the report.
    const int r = fcn != nullptr ? fcn() : 0;
    query_or_set_usrxfcn(USRXFCN_NONE);
    std::strftime(when, sizeof when, "%m%d%H%M%S", std::localtime(&now));
    traceLine("\nHLSEND_sub return from call QRX%s '%s'\n", name, when);
    return r;
}

// The message log when the ASP asks for it: 0, or 8 with state 31.
int32_t messageLog() {
    if (!s.asp->auditFlag) return 0;
    if (const int rc = QRXLogMessagelog("ZLINK", &s.cv.client->buf.inuse_override, 0); rc != 0) {
        WritePlogf(1, "SendOneMessage", 8050, rc, "QRXLogMessagelog, rc=%d", rc);
        return fail(31), 8;
    }
    return 0;
}

// The body part record holding n data bytes.
unsigned char* bodyData(uint32_t n) {
    // Layout: four bytes capacity, four bytes length, then the data. The length counts its own
    // four bytes, so n = 100 gives 104. Capacity starts at 4104 and then grows in steps of 4096: n
    // = 5000 needs 5008 and gives 8192.
    uint32_t capacity = 4104;
    if (n + 8 > capacity) capacity = (n + 8 + 4095) / 4096 * 4096;
    // The vector only grows, and growing may move it. Pointers from an earlier call are then dead,
    // which is why setBody() stores bpd.record only after the data is in place.
    if (s.body.size() < capacity) s.body.resize(capacity);
    const uint32_t length = n + 4;
    std::memcpy(s.body.data(), &capacity, 4);
    std::memcpy(s.body.data() + 4, &length, 4);
    return s.body.data() + 8;
}

// Bytes in place from ASCII to EBCDIC through the host link's tables.
void toEbcdic(unsigned char* d, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // One byte per call, each as a string of its own, so that a zero byte within the data does
        // not end the conversion.
        char one[2] = {static_cast<char>(d[i]), 0}, out[2] = {};
        ozwate(out, one);
        d[i] = static_cast<unsigned char>(out[0]);
    }
}

// The application MAC or PAC of the message: its 127-byte area of txt5 up to
// the first X'FF' or zero.
void areaText(char* to, const char* area) {
    // The area need not be terminated. Up to 127 characters are copied and a zero is added, so the
    // target needs 128 bytes.
    size_t n = 0;
    while (n < 127 && area[n] != 0 && static_cast<unsigned char>(area[n]) != 0xFF) ++n;
    std::memcpy(to, area, n);
    to[n] = 0;
}

// The body part of a message heading: 0, or 8 with the state set.
int32_t setBody(QMGTBUF& b) {
    // The length comes with the message and is capped at the size of the text field, so that the
    // copies below stay inside the buffer.
    const uint32_t n = b.length > sizeof b.text ? sizeof b.text : b.length;
    if (s.asp->transferFormat == 'Q') {
        traceLine("\nHLSEND     SetAMParameter: transfer Queue buffer");
        // The queue format carries the buffer from inuse_override up to the end of the used text,
        // not the text alone.
        const uint32_t whole = static_cast<uint32_t>(offsetof(QMGTBUF, text) - offsetof(QMGTBUF, inuse_override)) + n;
        std::vector<unsigned char> copy(whole);
        // Works on the client's buffer itself and has to come before the memcpy, so that the copy
        // carries its result. The -1 below goes into the first two bytes of the copy only.
        OzwSwabQmgtQBuf(&b.inuse_override);
        std::memcpy(copy.data(), &b.inuse_override, whole);
        const int16_t minus = -1;
        std::memcpy(copy.data(), &minus, 2);
        std::vector<unsigned char> packed(whole + 2);
        uint32_t packedLength = 0;
        // When the packing does not succeed, the plain copy is sent. The body id tells the two
        // apart: 0x8136 packed, 0x8132 not packed.
        if (OzwCompr(copy.data(), packed.data(), whole, &packedLength) == 0) {
            std::memcpy(bodyData(packedLength), packed.data(), packedLength);
            s.bpd.bodyId = 0x8136;
        } else {
            std::memcpy(bodyData(whole), copy.data(), whole);
            s.bpd.bodyId = 0x8132;
        }
    } else {
        traceLine("\nHLSEND     SetAMParameter: transfer Net format");
        if (s.asp->textEncoding == 'E' && n > 0) {
            char* out = nullptr;
            unsigned long outLength = 0;
            const int rc = qrxCnvt_DataBuffer(qrxCnvt_GetASCIICodePage(), qrxCnvt_GetEBCDICCodePage(), b.text, n, &out,
                                              &outLength, 0);
            // The conversion must give one byte for each byte. Any other length counts as a
            // failure, the same as an error code, and ends with 51/62. The converter's buffer has
            // to be freed on both paths.
            if (rc != 0 || outLength != n) {
                WritePlogf(1, "SetAMParameter", 8050, rc,
                           "qrxCnvt_DataBuffer(QRX_ASCII_TO_EBCDIC), rc=%d, msgsz1=%d, msgsz2=%d", rc,
                           static_cast<int>(n), static_cast<int>(outLength));
                std::free(out);
                return fail(51, 62), 8;
            }
            std::memcpy(bodyData(n), out, n);
            std::free(out);
            s.bpd.bodyId = 0x8122;
        } else {
            std::memcpy(bodyData(n), b.text, n);
            s.bpd.bodyId = s.asp->textEncoding == 'E' ? 0x8122 : 0x8132;
        }
    }
    s.bpd.descriptorLength = sizeof s.bpd;
    // Set after bodyData() has been called, because that call may have moved the record.
    s.bpd.record = s.body.data();
    uint32_t length = 0;
    std::memcpy(&length, s.body.data() + 4, 4);
    traceLine("\nHLSEND     Body part id is %02X, length is %u\n", s.bpd.bodyId, length - 4);
    return 0;
}

// The entries are released with free(), so whoever fills them must have used malloc() or its kin.
// Clearing the pointers keeps the next call from freeing them again. It has to run before s.sr is
// overwritten, or the pointers would be lost.
void clearReportData() {
    for (auto*& e : s.sr.reportData) {
        std::free(e);
        e = nullptr;
    }
}

// The P2 parameters of the current message, a heading or, when the Outgoing
// exit asks for it, a status report: 0, or 8 with the state set.
int32_t setP2paramArea() {
    QMGTBUF& b = s.cv.client->buf;
    s.mh = P2_MH_PRM_AREA{};
    s.mh.type = 0x0120;
    clearReportData();
    s.sr = P2_SR_PRM_AREA{};
    s.sr.type = 0x0112;
    s.statusReport = false;
    // The exit sees a heading with nothing but its type set, and its answer chooses the form:
    // negative fails, 0 is a heading, 1 a status report. Fields filled in below replace what the
    // exit put there; others, such as buckslip and subject, keep its values.
    const int out = callExit(s.exits.Outgoing, USRXFCN_OUTGOING, &s.mh, "Outgoing");
    if (out < 0) {
        WritePlogf(1, "SetP2paramArea", 8050, out, "QRXOutgoing(), rc=%ld; Local-ASP='%s'", static_cast<long>(out), Reqname);
        return fail(53, 65), 8;
    }
    PutIamToMSGKEY3(b.key3, PartnerASP, s.rec->iam);
    unsigned char reset = s.asp->sendMipReset ? 1 : 0;
    // Both reset requests are used up here, so just one message carries the reset and the ones
    // after it count on normally. They are cleared before the submit, not after its confirmation.
    if (s.asp->resetFlag) {
        reset = 1;
        WriteDlog("SetP2paramArea", 8734, ' ', 'W', Reqname, PartnerASP);
        s.asp->resetFlag = 0;
    }
    s.asp->sendMipReset = 0;
    // The id is built as two bytes length, two bytes identifier and the first eight characters of
    // the iam; the length of 12 covers all three.
    const uint16_t idLength = 12, idId = 0x9203;
    std::memcpy(s.mipId, &idLength, 2);
    std::memcpy(s.mipId + 2, &idId, 2);
    std::memcpy(s.mipId + 4, s.rec->iam, 8);
    if (out == 0) {
        s.mh.mipReset = reset;
        std::snprintf(s.mh.origAsp, sizeof s.mh.origAsp, "%s", Reqname);
        std::snprintf(s.mh.origNode, sizeof s.mh.origNode, "%.8s", s.act->localNode);
        std::snprintf(s.mh.origFfn, sizeof s.mh.origFfn, "%.60s", s.asp->freeFormName);
        std::snprintf(s.mh.recipAsp, sizeof s.mh.recipAsp, "%.8s", s.asp->partnerAsp);
        std::snprintf(s.mh.recipNode, sizeof s.mh.recipNode, "%.8s", s.asp->partnerNode);
        std::snprintf(s.mh.iam, sizeof s.mh.iam, "%.16s", s.rec->iam);
        // Always four digits: number 7 becomes "0007". sendOneMessage() keeps the number at 9999
        // or below, so it fits.
        std::snprintf(s.mh.mipSequence, sizeof s.mh.mipSequence, "%04d", s.rec->current);
        std::strcpy(s.mh.mipWindow, "001");
        s.mh.mipId = s.mipId;
        std::snprintf(s.mh.ack, sizeof s.mh.ack, "%.127s", b.ack);
        areaText(s.mh.applMac, b.txt5);
        areaText(s.mh.applPac, b.txt5 + 127);
        s.mh.network = ozwNetworkIndication(b.netw);
        s.mh.bodyType = 0xD5;
        s.mh.receiptRequest = 0xF0;
        s.mh.priority = 0xD5;
        s.mh.securityKeyInfo = s.asp->keyModifier;
        if (setBody(b) != 0) return 8;
        return 0;
    }
    if (out != 1) {
        // Neither a message nor a status report: the exit's answer is not one
        // the interface knows.
        WritePlogf(1, "SetP2paramArea", 8050, out, "QRXOutgoing(), rc=%ld; Local-ASP='%s'", static_cast<long>(out), Reqname);
        return fail(53, 65), 8;
    }
    s.statusReport = true;
    // The Outgoing exit was given the heading, not the report, so the buckslip and subject it set
    // there are carried over before GenerateSR sees the report.
    std::memcpy(s.sr.buckslip, s.mh.buckslip, sizeof s.sr.buckslip);
    std::memcpy(s.sr.subject, s.mh.subject, sizeof s.sr.subject);
    std::snprintf(s.sr.recipAsp, sizeof s.sr.recipAsp, "%.8s", s.asp->partnerAsp);
    std::snprintf(s.sr.recipNode, sizeof s.sr.recipNode, "%.8s", s.asp->partnerNode);
    std::snprintf(s.sr.iam, sizeof s.sr.iam, "%.16s", s.rec->iam);
    std::snprintf(s.sr.mipSequence, sizeof s.sr.mipSequence, "%04d", s.rec->current);
    std::strcpy(s.sr.mipWindow, "001");
    s.sr.mipId = s.mipId;
    s.sr.mipReset = reset;
    std::snprintf(s.sr.ack, sizeof s.sr.ack, "%.127s", b.ack);
    areaText(s.sr.applMac, b.txt5);
    areaText(s.sr.applPac, b.txt5 + 127);
    const int gen = callExit(s.exits.GenerateSR, USRXFCN_GENERATESR, &s.sr, "GenerateSR");
    if (gen != 0) {
        WritePlogf(1, "SetP2paramArea", 8050, gen, "QRXGenerateSR(), rc=%ld; Local-ASP='%s'", static_cast<long>(gen), Reqname);
        return fail(53, 66), 8;
    }
    // Each entry begins with a two-byte length that includes a four-byte head. Only what follows
    // the head is converted: with length 10, six bytes from offset 4 on. The first null entry ends
    // the list.
    for (unsigned char* e : s.sr.reportData) {
        if (e == nullptr) break;
        uint16_t length = 0;
        std::memcpy(&length, e, 2);
        if (length > 4) toEbcdic(e + 4, length - 4u);
    }
    return 0;
}

uint32_t callLayers(uint16_t spId, void* p2, PDU_BPD* bpd) {
    s.sp.spId = spId;
    uint32_t result = 0;
    ozwp2o(&s.sp, &s.p1, p2, bpd, &s.report, &result);
    // Looks at the state before the caller has called fail(). A disconnect made after an earlier
    // failure therefore cannot change who is named as the source of that failure.
    if (result != 0 && s.state == 0) s.partnerReport = s.sp.errReportReceived != 0;
    return result;
}

// The audit text of the current message into the user log: 0, or 8 with
// state 31 (the message freed).
int32_t userlogMessage(int kind, const char* note = "") {
    char key[25] = "", audit[400] = "";
    // For a held-back message (kind 51) the key is put together here: the own ASP name padded to
    // eight characters and sixteen characters of the iam, 24 in all, which with the final zero
    // fills key exactly.
    if (kind == 51) std::snprintf(key, sizeof key, "%-8.8s%-16.16s", Reqname, s.rec->iam);
    else PutIamToMSGKEY3(key, Reqname, s.rec->iam);
    ozw_audittext(s.rec->mrn, s.cv.client->buf.text, s.cv.client->buf.netw, key, audit);
    std::strncat(audit, note, sizeof audit - std::strlen(audit) - 1);
    if (const int rc = userlog(kind, "ZLINK", "SendOneMessage", Userid, audit); rc != 0) {
        WritePlogf(1, "SendOneMessage", 8050, rc, "userlog(), rc=%d", rc);
        freeMessage();
        return fail(31), 8;
    }
    return 0;
}

// One message through the send states 0, 1, 2, 3 and back to 0: 0 or 8.
int32_t sendOneMessage() {
    const int32_t got = getMessageToSend();
    // An empty queue is no failure here. The count may have been out of date, and sendingRound()
    // simply chooses again.
    if (got == 119) return 0;
    if (got != 0) {
        WritePlogf(1, "SendOneMessage", 8050, got, "GetMessageToSend(), rc=%ld; Queue-Name='%s'", static_cast<long>(got),
                   s.rec->queue);
        fail(48, s.reason);
        return 8;
    }
    QMGTBUF& b = s.cv.client->buf;
    // A record found confirmed but not routed: a sender ended in between.
    const bool confirmedBefore = s.rec->sendState == 2;
    // The steps are separate ifs and not a chain of else: each one moves sendState on and falls
    // into the next. A record taken over from an earlier sender thus enters at its own step and
    // passes through the rest.
    if (s.rec->sendState == 0) {
        const int ready = callExit(s.exits.ReadyToSend, USRXFCN_READYTOSEND, nullptr, "ReadyToSend");
        if (ready < 0) {
            WritePlogf(1, "SendOneMessage", 8050, ready, "QRXReadyToSenda(), rc=%ld; Local-ASP='%s'",
                       static_cast<long>(ready), Reqname);
            freeMessage();
            return fail(53, 64), 8;
        }
        // A message held back gets no number of its own; the record still
        // names it, so that a sender started after a failure routes it on.
        if (ready == 0) s.rec->current = s.rec->current >= 9999 ? 1 : s.rec->current + 1;
        char iam[25] = "";
        // An iam already in the message's key is kept; otherwise one is made from the mrn. It is
        // stored in the record, so a repeated submit after a restart uses the same iam and the
        // same number.
        if (b.key3[0] != 0) GetIamFromMSGKEY3(iam, b.key3);
        else OzwGenIam(iam, b.mrn);
        std::snprintf(s.rec->iam, sizeof s.rec->iam, "%.24s", iam);
        std::memcpy(s.rec->mrn, b.mrn, 17);
        std::memcpy(s.rec->createtime, b.createtime, 27);
        if (ready == 0) {
            // restart is used up only by a message that is really numbered. A held-back one leaves
            // it standing for the next.
            if (s.rec->restart) s.asp->sendMipReset = 1;
            s.rec->restart = 0;
        }
        if (ready > 0) {
            // Straight to "confirmed": a record left in state 1 would make the
            // next sender submit what the exit held back.
            if (userlogMessage(51, " Application user exit prevents sending of message") != 0) return 8;
            s.rec->lastConfirmed = s.rec->current;
            s.rec->sendState = 2;
            if (rewrite() != 0) return 8;
            if (messageLog() != 0) return freeMessage(), 8;
        } else {
            s.rec->sendState = 1;
            // The record has to show state 1, with the iam and number, before the submit. After a
            // failure the next sender then takes up this message under the same identity and does
            // not give it a new one.
            if (rewrite() != 0) return 8;
        }
    }
    if (s.rec->sendState == 1) {
        s.kind = "submit";
        if (setP2paramArea() != 0) {
            WritePlogf(1, "SendOneMessage", 8050, 8, "SetP2paramArea(), rc=%ld; Local-ASP='%s'", 8L, Reqname);
            freeMessage();
            return 8;
        }
        s.sp.confirmRequest = 1;
        setText("SUB RQ");
        // 4 stands in the ASP entry while the partner's answer is awaited and goes back to 0 on
        // confirmation. A failure leaves it until errorReport() writes the final code over it.
        s.asp->sendStatus = 4;
        traceLine("\nHLSEND_sub submit requested for iam=%s (MRN=%s)\n", s.rec->iam, s.rec->mrn);
        const uint32_t r = s.statusReport ? callLayers(OZW_SP_SUBMIT_REQ, &s.sr, nullptr)
                                          : callLayers(OZW_SP_SUBMIT_REQ, &s.mh, &s.bpd);
        if (r != 0) {
            traceLine("\nHLSEND_sub submit request for iam=%s failed\n", s.rec->iam);
            WritePlogf(1, "SendOneMessage", 8050, static_cast<int32_t>(r), "ozwp2o(), rs=%ld; Local-ASP='%s'",
                       static_cast<long>(r), Reqname);
            freeMessage();
            fail(s.statusReport ? 82 : 81, static_cast<int>(r));
            return 8;
        }
        s.asp->sendStatus = 0;
        setText("CNFRMD");
        traceLine("\nHLSEND_sub submit request for iam=%s confirmed\n", s.rec->iam);
        WritePlogf(4, "SendOneMessage", s.statusReport ? 8055 : 8054, 0, "%s %s %s %04d", s.rec->mrn, s.rec->iam,
                   s.statusReport ? s.sr.recipAsp : s.mh.origAsp, s.rec->current);
        if (userlogMessage(s.statusReport ? 41 : 39) != 0) return 8;
        s.rec->lastConfirmed = s.rec->current;
        // From here on a restart must not submit again. The record is written before the Confirmed
        // exit and the message log, so a failure in those leaves only the route to be done.
        s.rec->sendState = 2;
        if (rewrite() != 0) return freeMessage(), 8;
        callExit(s.exits.Confirmed, USRXFCN_CONFIRMED, s.statusReport ? static_cast<void*>(&s.sr) : &s.mh, "Confirmed");
        if (messageLog() != 0) return freeMessage(), 8;
    }
    if (s.rec->sendState == 2) {
        // The partner's ASP and the message id go onto the copy with the route
        // to the wait queue, in the same request. A sender that ended between
        // the confirmation and the route left the copy without them (they
        // travel with the route): the one that takes the step over stamps the
        // copy it read again, else the status report would find no message.
        if (confirmedBefore && b.key3[0] == 0) PutIamToMSGKEY3(b.key3, PartnerASP, s.rec->iam);
        // Results up to 4 count as routed. State 3 is recorded straight afterwards; if the sender
        // ends between the two, checkState() finds the message gone and makes up for it.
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
        // The ASP entry's sent count and seconds are kept together by the P1
        // layer when the transport takes the message; counting here too
        // would count it twice.
        ++s.sent;
    }
    if (s.rec->sendState == 3) {
        std::memset(s.rec->iam, 0, sizeof s.rec->iam);
        std::memset(s.rec->mrn, 0, sizeof s.rec->mrn);
        std::memset(s.rec->createtime, 0, sizeof s.rec->createtime);
        s.rec->sendState = 0;
        // Not flushed: a record left in state 3 by a crash is cleared again
        // at the restart, and the next message's first step flushes this one.
        if (rewrite(false) != 0) return 8;
    }
    return 0;
}

// The control area counts as ended once its name no longer begins with "OZWACT". The sender then
// stops before the next message with state 92.
bool actEnded() { return std::strncmp(s.act->name, "OZWACT", 6) != 0; }

int32_t sendingRound() {
    s.kind = "submit";
    // A hold keeps new messages back but not the one under way: with sendState other than 0 the
    // round runs once to finish it, and the hold is looked at again afterwards.
    bool stop = s.asp->inHold && s.rec->sendState == 0;
    int q = chooseQueue();
    if (q == -1) setText("QEMPTY"), ozwMarkSending(s.asp, false);
    while (q >= 0) {
        if (actEnded() || signalled) break;
        if (stop) break;
        if (s.asp->autoStart && switchAlarm(0) != 0) return 8;
        ozwMarkSending(s.asp, true);
        // The run semaphore is held during start-up and between messages but given up while one is
        // sent, since the wait for the partner can be long.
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
        if (s.asp->autoStart) {
            ozwMarkSending(s.asp, false);
            // Switched on before the queues are counted again. A message arriving before the count
            // is found by it, and one arriving later raises the alarm. The other way round, a
            // message arriving in between would go unnoticed.
            if (switchAlarm(1) != 0) return 8;
        }
        stop = s.asp->inHold;
        q = chooseQueue();
        // Given up only after chooseQueue(), which reads the record and writes the queue name and
        // index into it.
        if (ClearSem(Sem_Ctl_File, SemHandle_Ctl_File) != 0) return fail(43, ozwsem_reason), 8;
        s.ctlHeld = false;
        if (q == -1) setText("QEMPTY"), ozwMarkSending(s.asp, false);
    }
    if (signalled) return fail(90), 8;
    if (actEnded()) {
        WritePlogf(1, "SendingRound", 8418, 4, "ACT ended; Local ASP='%s'", Reqname);
        fail(92);
        return 4;
    }
    // chooseQueue() has already set the state through fail(), so only the return code is needed.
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
    // Reports once and only when there is an ASP entry to report into, so it may be reached on
    // each way out, the signal included.
    if (s.state == 0 || s.reported || s.asp == nullptr) return;
    s.reported = true;
    // A return code already in the entry is kept; main() clears these fields at the start.
    if (s.asp->asoRc == 0) {
        s.asp->sendLastActivity = static_cast<uint32_t>(time(nullptr));
        s.asp->asoRc = static_cast<uint16_t>(s.state);
        s.asp->asoRs = static_cast<uint16_t>(s.reason);
    }
    char diag[7] = "", rc[3] = "";
    // Without a report from the layers the code is made from state and reason in hex: 48 with
    // reason 53 gives "AS3035". Only the low byte of each is used. A report's own code is in
    // EBCDIC and is converted first.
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
    // Codes other than 04, 08 and 12 become 99. The partner's failures are one higher, which gives
    // 5, 9 and 13, the values tested for below.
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
    // Has to come first: the report still needs the ASP entry and the queue name in the control
    // record, both given up further down.
    errorReport();
    // After a failure the alarm is left off, so that the next message does not wake the daemon for
    // a sender that has just failed.
    if (s.reported && s.asp->autoStart && s.alarmAttached) {
        switchAlarm(0);
        ozwMarkSending(s.asp, false);
    }
    clearReportData();
    if (s.attachedServer) {
        // An ASP without automatic start is put on hold at each end, also a normal one. As long as
        // the hold stands, a later sender finishes a message under way but takes no new one.
        if (!s.asp->autoStart) s.asp->inHold = 1;
        ozwMarkSending(s.asp, false);
        OzwDetachServer(&s.cv);
    }
    detachAlarm();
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
    if (s.trace != nullptr) {
        const std::time_t now = std::time(nullptr);
        char when[64];
        std::strftime(when, sizeof when, "%c", std::localtime(&now));
        std::fprintf(s.trace, "\nHLSEND     Conversation stopped %s\n", when);
        std::fclose(s.trace);
        s.trace = nullptr;
    }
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
        std::fprintf(stderr, "hlsend: expected an ASP name and an IPC directory (given %d words); hlsend is started "
                             "by the host link daemon hldmon\n",
                     argc - 1);
        std::fputs(kUsage, stderr);
        return CMD_EXIT_USAGE;
    }
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    // Installed before anything is taken. Until the ASP entry is found, terminate() skips the
    // report and goes by the flags, which are still false.
    for (int sig : {SIGSEGV, SIGTERM, SIGQUIT}) sigaction(sig, &sa, nullptr);
    std::snprintf(Reqname, sizeof Reqname, "%.8s", argv[1]);
    query_or_set_usrxfcn(USRXFCN_CALLER_SENDER);
    if (setenv("QRXD_IPC_DIR", argv[2], 1) != 0) {
        std::fprintf(stderr, "HLSEND     Unable to set environment for hlsend\n");
        return 2;
    }
    const int32_t rc = ozwAact(&s.act, "hlsend");
    if (rc != 0) {
        std::fprintf(stderr, "HLSEND     start failed, rc=%d\n", rc);
        // A nonzero result alone does not end the start; the sender goes on if it was given a
        // control area all the same.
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
    if (s.asp->traceLevel != 0 && s.act->traceDirectory[0] != 0) {
        s.trace = openTrace(s.act->traceDirectory, Reqname, argc, argv);
        // A trace that was asked for but cannot be opened is a failure: with the state set, the
        // steps below are skipped and the sender ends through terminate().
        if (s.trace == nullptr) fail(16, errno);
        s.sp.traceFile = s.trace;
    }
    s.asp->asoRc = s.asp->asoRs = s.asp->p2oRc = s.asp->p2oRs = s.asp->p1oRc = s.asp->p1oRs = 0;
    int exitCode = 0;
    if (InitRunInvSema(Reqname) != 0) fail(12, ozwsem_reason);
    else if (WaitForSemRunInv() != 0) fail(42, ozwsem_reason);
    else s.runInvHeld = true;
    if (s.state == 0) {
        // Done while the run semaphore is held, so that two senders of the same ASP starting
        // together cannot both pass the test.
        const int32_t started = CheckIfSenderAlreadyStarted(Reqname);
        if (started == -1) {
            WritePlogf(2, "InitSender", 8415, 4, "sender of %s already started", Reqname);
            // Another sender is at work for this ASP. This one gives back its own few things and
            // leaves without terminate(), so no sign-off is logged.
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
        ozwMarkSending(s.asp, true);
        loadControlRecord();
    }
    if (s.state == 0 && s.asp->autoStart) attachAlarm();
    if (s.state == 0) loadUserExit();
    if (s.state == 0) {
        // The reply codes of the attach become reasons under state 70, for example 104 becomes 71;
        // a code not listed gives reason 0.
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
            // The result is not needed here, since a failure is in s.state. The disconnect is
            // requested either way, because the connection was made.
            sendingRound();
            const char* kind = s.kind;
            s.kind = "disconnect";
            const uint32_t r2 = callLayers(OZW_SP_DISCONNECT_REQ, nullptr, nullptr);
            // A failed disconnect is reported only if nothing failed before it. Otherwise kind
            // goes back to the step that was under way, so that the report names the right one.
            if (s.state == 0 && r2 != 0) fail(84, static_cast<int>(r2));
            else s.kind = kind;
        }
    }
    // Worked out before terminate(), so a failure during the cleanup does not change the exit
    // code. 4 stands for an ended control area, 8 for the other failures.
    if (s.state == 90) exitCode = 8;
    else if (s.state == 92) exitCode = 4;
    else if (s.state != 0) exitCode = 8;
    terminate();
    return exitCode;
}
