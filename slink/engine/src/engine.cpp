// The protocol engine's program frame: start-up (pipes, semaphores, trace
// file, buffers, segments), the start-up wait for the first record of the
// message process, and the event loop that decides pass by pass which layer
// works next. Everything runs on one thread; a layer that needs work done
// later sets a flag in the control block and the loop serves it in a fixed
// order.
#include "engine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "basetool/settingms.h"
#include "cmdtools/cmdtools.h"
#include "daemnapi/daemnapi.h"
#include "kobj/kobj.h"
#include "loglibry/loglibry.h"
#include "osfacet/kernelobj.h"
#include "osfacet/osutil.h"
#include "slengine/fjkai.h"
#include "slengine/fjklayer.h"
#include "slengine/fjknl.h"
#include "slengine/fjkserv.h"
#include "slengine/fjktl.h"
#include "usereqs/abend.h"
#include "usereqs/fjkcbt.h"
#include "usereqs/osipipes.h"
#include "usereqs/pathname.h"
#include "usereqs/segments.h"
#include "usereqs/timers.h"
#include "usereqs/trace.h"

kobj::Waitable* fjkX25Slot[FJK_X25_SLOTS] = {};
int fjkX25EventState = 0;
int aevc_data_found = 0;

namespace {


enum : int32_t { CMD_PARAMETERS = 1, CMD_STATUS = 4, CMD_TERMINATE = 5, CMD_STATUS_ANSWER = 6, CMD_ABORT = 7 };

fjkcbtcb_s cbt;
fjklayerparams_s layerParams;
QRXDOSMessageQueue gpaMsgPipe, gpaCmdPipe, aevcMsgPipe, aevcCmdPipe;
// In the order they are made: GPA command, GPA message, AEVC message, AEVC command.
QRXOSSemaphore sems[4];
enum { SEM_GPA_C = 0, SEM_GPA_M = 1, SEM_AEVC_M = 2, SEM_AEVC_C = 3 };
FJKNAIPA aiParams;
FJKLKPL ltCall;
FJKAKPL apCall;
FJKFINPL finCall;
FJKTTSR tsr;
fjknlreq_s nlReq;
uint16_t tpduSize = 256;
int lastSlot = 0;
int16_t ackTimerFlag = 0;   // "FJKTACK"
int16_t applTimerFlag = 0;  // "FJKAPPL "
bool terminateFlag = false, abortRequest = false, abortInProgress = false, messageWaiting = false;
bool transportStarted = false, networkStarted = false;
int lastAnswerRc = 0;
char diagmsg[800];
bool leaving = false;

const char* const kSlotNames[FJK_X25_SLOTS] = {"RamSemaOut", "RamSemaIn", "RamSemaDataOut", "RamSemaDataIn",
                                                "SEMA connect"};

// A second of the engine's pauses (the steps of the network link management,
// and the bound of the start's wait for its pipes): 1000 ms, unless QRX_ENGINE_SECOND_MS
// sets 10 to 1000 (test instances use it so that a call does not wait out the
// pauses between its steps).
int pauseSecondMs() {
    static const int ms = static_cast<int>(SettingMs("QRX_ENGINE_SECOND_MS", 10, 1000, 1000));
    return ms;
}

// The answer time of an association, in seconds: 10, unless
// QRX_ENGINE_ANSWER_SECONDS sets 1 to 10 (tests of an answer time that passes
// need not wait out the whole of it).
int answerSeconds() {
    const char* text = std::getenv("QRX_ENGINE_ANSWER_SECONDS");
    if (text == nullptr || *text == '\0') return 10;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *end == '\0' && value >= 1 && value <= 10 ? static_cast<int>(value) : 10;
}

void enginePause(int seconds) {
    if (pauseSecondMs() == 1000) OsSleep(seconds);
    else std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(seconds) * pauseSecondMs()));
}

void trace(const char* label, const char* text) {
    fjkntrac("AEVC", "INF", '1', 1, 0, label, text, static_cast<uint16_t>(std::strlen(text)));
}

void setText(char* field, size_t width, const char* text) {
    std::memset(field, ' ', width);
    std::memcpy(field, text, std::min(width, std::strlen(text)));
}

// ---- the layers ----------------------------------------------------------

void networkLink(int32_t request) {
    nlReq.request = request;
    nlReq.cbt = &cbt;
    fjknlnkx(&nlReq);
}

void transport(uint8_t type, char letter = 0) {
    std::memset(&tsr, 0, sizeof tsr);
    tsr.type = type;
    tsr.reentry = letter;
    FJKTCN01(&tsr);
}

void association(const char* caller) {
    std::memcpy(aiParams.caller, caller, 8);
    FJKNAI00(&aiParams);
}

// The LT kernel's call record carries the 9-character LT identifier, the
// application control kernel's that and a session identifier.
void callLt(const char* event, const char* lt) {
    setText(ltCall.event, sizeof ltCall.event, event);
    std::memset(ltCall.lt_id, ' ', sizeof ltCall.lt_id);
    if (lt) std::memcpy(ltCall.lt_id, lt, sizeof ltCall.lt_id);
    FJKNLTCK(&ltCall);
}

void callAp(const char* event, const char* lt) {
    setText(apCall.event, sizeof apCall.event, event);
    std::memset(apCall.lt_id, ' ', sizeof apCall.lt_id);
    std::memset(apCall.session_id, ' ', sizeof apCall.session_id);
    if (lt) std::memcpy(apCall.lt_id, lt, sizeof apCall.lt_id);
    FJKNAPCK(&apCall);
}

// The FIN layer's call record carries the 10-character session id.
void callFin(const char* event, const char* session) {
    setText(finCall.event, sizeof finCall.event, event);
    std::memset(finCall.session_id, ' ', sizeof finCall.session_id);
    if (session) std::memcpy(finCall.session_id, session, sizeof finCall.session_id);
    FJKNFIN(&finCall);
}

// A status indication for the message process when a layer left a status
// code, unless a CBT abort is in progress. The check is traced with the step
// of the loop that made it.
void statusIndication(int step) {
    const std::string number = std::to_string(step);
    trace("chk abnd ", number.c_str());
    if (cbt.status_code == 0 || abortInProgress) return;
    fjkdint_s* m = cbt.msg_buffer;
    m->status_code = cbt.status_code;
    std::memcpy(&m->status_detail, &cbt.status_code, 4);
    std::memcpy(m->name3, cbt.status_name, sizeof m->name3);
    // The data bytes are no PDU: a leftover received PDU type must not turn
    // the record into message data.
    std::memset(m->data, 0, 4);
    m->data_len = 4;
    m->used_len = 127;
    int32_t flag = FJKNINT_INDICATION;
    if (fjknint(&cbt, &flag) != 0) fjknabnd("238 - dwsnint error");
    m->status_code = 0;
    m->status_detail = 0;
    std::memset(m->name3, 0, sizeof m->name3);
}

// ---- records of the message process -------------------------------------

int32_t commandCode() {
    int32_t code = 0;
    std::memcpy(&code, cbt.cmd_buffer->data, 4);
    return code;
}

void acknowledge(bool commandRecord) {
    fjkdint_s* c = cbt.cmd_buffer;
    c->data_len = 0;
    c->used_len = 123;
    if (commandRecord) c->ack_flags = (c->ack_flags | 2) & ~1;
    else c->ack_flags = (c->ack_flags | 1) & ~2;
    write_osi_c(&cbt);
}

void takeParameters() {
    const char* d = cbt.cmd_buffer->data;
    int32_t value = 0;
    std::memcpy(&value, d + 20, 4);
    if (value != 0) cbt.max_data_length = value;
    std::memcpy(&value, d + 24, 4);
    if (value != 0) tpduSize = static_cast<uint16_t>(value);
    std::memcpy(&nlReq.line_type, d + 32, 4);
    if (nlReq.line_type == 1) {
        std::memcpy(nlReq.address1, d + 41, 28);
        std::memcpy(nlReq.address1 + 28, d + 69, 2);
        std::memcpy(nlReq.address2, d + 71, 28);
        std::memcpy(nlReq.address2 + 28, d + 99, 2);
    }
    std::memcpy(&nlReq.mode, d + 101, 2);
    std::memcpy(nlReq.x25cust, d + 103, 75);
}

void statusAnswer() {
    fjkdint_s* c = cbt.cmd_buffer;
    c->data_len = 200;
    c->used_len = 323;
    c->ack_flags &= ~3;
    const int32_t code = CMD_STATUS_ANSWER;
    std::memcpy(c->data, &code, 4);
    std::memcpy(c->data + 12, &cbt.network_link_state, 4);
    lastAnswerRc = write_osi_c(&cbt);
}

void handleCommand() {
    switch (commandCode()) {
    case CMD_PARAMETERS: takeParameters(); break;
    case CMD_STATUS: statusAnswer(); break;
    case CMD_TERMINATE: terminateFlag = true; break;
    case CMD_ABORT: abortRequest = true; break;
    default: break;  // acknowledged and otherwise ignored
    }
}

void dispatchMessage() {
    abortInProgress = false;
    const uint8_t kind = static_cast<uint8_t>(cbt.msg_buffer->data[3]);
    if (kind == 0xC6) callFin("SEND", nullptr);
    else if (kind == 0xC1) callAp("SEND", nullptr);
    else callLt("SEND", nullptr);
    statusIndication(22);
}

// The LT control block's 9-character LT name, as the LT control layer keeps it.
// The CBT abort closes the blocks at once, so a second command 7 during the
// abort finds no LT control block: it repeats the network abort only.
void cbtAbort() {
    abortRequest = false;
    if (!cbt.lt_control && !abortInProgress) return;
    if (!abortInProgress && cbt.lt_control) {
        abortInProgress = true;
        cbt.network_ready = 1;
        callLt("CBT-ABORT", nullptr);
    }
    networkLink(FJKNL_ABORT);
}

// ---- timers --------------------------------------------------------------

void checkTimers() { dsltim(DSLTIM_CHECK, nullptr, nullptr, nullptr, nullptr); }

void startAckTimer() {
    const time_s_s interval = {{'0', '0'}, {'0', '0'}, {'3', '0'}};
    dsltim(DSLTIM_SET, "FJKTACK", &ackTimerFlag, nullptr, &interval);
}

bool due(const char* time, const extim_s& now) { return time && std::memcmp(time, &now, 11) <= 0; }

void logExpiry(int number) {
    get_msg(number, diagmsg);
    QRXDiagLog("SLENGINE", " ", diagmsg, "     ", 46, 46);
}

// The time "FJKAPPL " runs to (eleven 0xFF bytes: not running).
char applArmedAt[11] = {'\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF'};

// Starts "FJKAPPL " at the earliest answer time of the upper layers' blocks
// unless it already runs to that time. The layers start their times
// themselves; without this the timer would never run, and no answer time
// would ever end.
void armApplicationTimer() {
    fjkexpiry_s blocks[64];
    char earliest[11];
    std::memset(earliest, 0xFF, sizeof earliest);
    const int count = fjkExpiryTimes(&cbt, blocks, 64);
    for (int i = 0; i < count; ++i) {
        const fjkexpiry_s& b = blocks[i];
        if (b.kind == FJK_EXPIRY_FIN && !b.first_fin) continue;
        for (const char* t : b.time)
            if (t && std::memcmp(t, earliest, 11) < 0) std::memcpy(earliest, t, 11);
    }
    if (static_cast<uint8_t>(earliest[0]) == 0xFF || std::memcmp(earliest, applArmedAt, 11) == 0) return;
    extim_s at;
    std::memcpy(&at, earliest, 11);
    if (dsltim(DSLTIM_SET, "FJKAPPL ", &applTimerFlag, &at, nullptr) == 8) fjknabnd("233 - interval timer failed");
    std::memcpy(applArmedAt, earliest, 11);
}

// The application expiry check. The flag is cleared first, so that a check
// that leaves no time pending does not run again at once. A layer called
// for its time may free blocks of the list (an LT control time-out closes
// everything), so the check stops after each call; a time still due starts
// the timer at once for the next check.
void applicationExpiry() {
    applTimerFlag = 0;
    extim_s now{};
    fjkextim(0, &now);
    fjkexpiry_s blocks[64];
    const int count = fjkExpiryTimes(&cbt, blocks, 64);
    for (int i = 0; i < count; ++i) {
        const fjkexpiry_s& b = blocks[i];
        if (!cbt.network_ready && b.kind != FJK_EXPIRY_LT) break;
        if (b.kind == FJK_EXPIRY_LT && due(b.time[0], now)) {
            logExpiry(5545);
            callLt("TIME-OUT", nullptr);
            statusIndication(19);
            break;
        } else if (b.kind == FJK_EXPIRY_APPL && (due(b.time[0], now) || due(b.time[1], now))) {
            logExpiry(5546);
            callAp("TIME-OUT", b.name);
            statusIndication(19);
            break;
        } else if (b.kind == FJK_EXPIRY_FIN && due(b.time[0], now)) {
            logExpiry(5547);
            callFin("TIME-OUT", b.name);
            statusIndication(19);
            break;
        }
    }
    // The earliest time still pending starts the timer again.
    std::memset(applArmedAt, 0xFF, sizeof applArmedAt);
    armApplicationTimer();
}

// ---- the wait ------------------------------------------------------------

bool ready() { return cbt.network_ready == 1; }

// A GPA record may still lie in a pipe: a wait took the GPA's wake-up, or a
// pass took a record, since a pass last found both pipes empty. The GPA's
// semaphores hold one unit, so two records written in a row leave one
// wake-up; and a wake-up taken while the network was busy leaves its record
// unread. Either would wait for a wait that runs out.
bool recordsMayWait = false;

// Work the pass serves without any event: a layer's pending flag, a re-entry,
// a CBT abort or a record that may wait in a pipe. While some is left the
// wait only looks (time-out 0), so a record that left work behind does not
// cost a whole wait that runs out.
bool workPending() {
    const bool layers = cbt.transport_reentry_s || cbt.assoc_work_pending || cbt.assoc_send_allowed ||
                        cbt.lt_send_pending || cbt.appl_send_pending || cbt.fin_send_pending || recordsMayWait;
    return cbt.network_reentry || cbt.transport_reentry_r || abortRequest || (ready() && layers);
}

// Waits at most 300 ms (none while work is pending) for a GPA semaphore or a
// registered X.25 handle; an X.25 handle that fires while no X.25 event is
// being handled is handed to the network link layer. The handle itself
// belongs to that layer, which closes it; the slot is cleared here.
void waitOnce() {
    QRXOSMultiSema set;
    int slotOf[2 + FJK_X25_SLOTS] = {-1, -1};
    set.add(sems[SEM_GPA_C].getHandle());
    set.add(sems[SEM_GPA_M].getHandle());
    int members = 2;
    for (int s = 0; s < FJK_X25_SLOTS; ++s)
        if (fjkX25Slot[s]) {
            set.add(fjkX25Slot[s]);
            slotOf[members++] = s;
        }
    long index = 0;
    if (!set.waitOne(workPending() ? 0 : 300, index)) return;
    if (index < 2) recordsMayWait = true;
    if (index < 2 || index >= members) return;
    if (fjkX25EventState != 0) return;
    const int slot = slotOf[index];
    fjkX25Slot[slot] = nullptr;
    lastSlot = slot + 2;
    fjkX25EventState = lastSlot;
    QRXProgTrace("SLINK", 4, "slengine", "waitOnce", "", 0, 0, __FILE__, __LINE__, kSlotNames[slot]);
    networkLink(FJKNL_EVENT);
}

// ---- the pass ------------------------------------------------------------

void networkTimer() {
    if (cbt.network_timer_expired) networkLink(FJKNL_EVENT);
}

int passCount = 0;

// One pass of the event loop; false when the loop is to end.
bool pass() {
    if (leaving) return false;
    if (lttp && (lttp->abend || lttp->stop)) return false;
    if (++passCount > 40) {
        log_level = static_cast<short>(loglevel());
        passCount = 0;
    }
    waitOnce();
    if (cbt.network_reentry) {
        networkLink(FJKNL_REENTER);
        statusIndication(4);
    }
    checkTimers();
    if (cbt.network_timer_expired || lastSlot == 0) networkLink(FJKNL_EVENT);
    if (ready() && ackTimerFlag) {
        startAckTimer();
        trace("TL call ", "timer tick");
        transport(FJKT_TICK);
        ackTimerFlag = 0;
    }
    while (cbt.transport_reentry_r) {
        cbt.transport_reentry_r = 0;
        trace("TL call ", "REENTER 'R'");
        transport(FJKT_REENTER, 'R');
    }
    if (ready() && cbt.transport_reentry_s) {
        cbt.transport_reentry_s = 0;
        trace("TL call ", "REENTER 'S'");
        transport(FJKT_REENTER, 'S');
        return true;
    }
    if (ready() && cbt.assoc_work_pending) {
        trace("AI call ", "work pending");
        association("FJKNAEVC");
        statusIndication(10);
        return true;
    }
    if (cbt.network_reentry) return true;
    while (cbt.assoc_send_allowed && ready()) {
        trace("AI call ", "send allowed");
        association("FJKNAEV2");
        statusIndication(12);
        if (cbt.network_reentry) return true;
        if (cbt.transport_reentry_r) break;
    }
    auto mustYield = [] { return cbt.network_reentry || cbt.transport_reentry_r || (ready() && cbt.transport_reentry_s); };
    if (mustYield()) return true;
    if (cbt.lt_send_pending && ready()) {
        trace("LTCK call ", "send pending");
        callLt("", nullptr);
        statusIndication(14);
        return true;
    }
    if (cbt.appl_send_pending && ready()) {
        trace("APCK call ", "send pending");
        callAp("", nullptr);
        statusIndication(15);
        checkTimers();
    }
    networkTimer();
    if (mustYield()) return true;
    if (cbt.fin_send_pending && ready()) {
        trace("NFIN call ", "send pending");
        callFin("", nullptr);
        statusIndication(18);
        return true;
    }
    armApplicationTimer();
    checkTimers();
    while (ready() && applTimerFlag) {
        applicationExpiry();
        if (cbt.network_reentry) return true;
        if (cbt.transport_reentry_r) break;
    }
    if (cbt.network_reentry || cbt.transport_reentry_r) return true;
    bool taken = false;
    if (read_osi_c(&cbt) == 0) {
        acknowledge(true);
        aevc_data_found = 1;
        taken = true;
        handleCommand();
    }
    if (ready()) {
        if (read_osi_m(&cbt) == 0) {
            acknowledge(false);
            aevc_data_found = 1;
            taken = true;
            dispatchMessage();
        }
        recordsMayWait = taken;
    } else if (taken) {
        recordsMayWait = true;
    }
    if (abortRequest) {
        cbt.network_ready = 1;
        cbtAbort();
    }
    networkTimer();
    if (!cbt.lt_control && terminateFlag) leaving = true;
    if (!aevc_data_found) waitOnce();
    aevc_data_found = 0;
    if (!cbt.lt_control && terminateFlag) leaving = true;
    if (fjkSuspendTimerStart(&cbt)) {
        trace("def sus set", "FJKSUSP ");
        statusIndication(28);
        return true;
    }
    if (fjkSuspendTimerDue(&cbt)) {
        association("FJKNAEV3");
        statusIndication(29);
    }
    return true;
}

// ---- start and end ---------------------------------------------------------

void makeSemaphore(const char* alias, QRXOSSemaphore& sem) {
    char name[128] = {};
    const unsigned short rc = QRXDGetName(alias, name, 0, nullptr);
    if (rc != 0) fjknabnd(("create semphore failed " + std::to_string(rc)).c_str());
    if (sem.create(name, 0, 1) == 0) return;
    if (sem.open(name) == 0) return;
    const long error = sem.getLastError();
    if (error != 0) fjknabnd(("create/open  semphore failed " + std::to_string(error)).c_str());
}

fjkdint_s* pipeBuffer() {
    auto* b = static_cast<fjkdint_s*>(std::calloc(1, sizeof(fjkdint_s)));
    if (!b) fjknabnd("231 - getmain error");
    b->buf_len = FJK_DINT_SIZE;
    b->max_data_len = FJK_DINT_MAX_DATA;
    return b;
}

void endEngine() {
    if (lastAnswerRc != 0) fjknabnd("236 - close error - OSI_C");
    if (transportStarted) transport(FJKT_TERMINATE);
    if (networkStarted) networkLink(FJKNL_END);
    QRXDSignoff();
}

}  // namespace

int fjkEngineMain() {
    cbt.gpa_msg_pipe = &gpaMsgPipe;
    cbt.gpa_cmd_pipe = &gpaCmdPipe;
    cbt.aevc_msg_pipe = &aevcMsgPipe;
    cbt.aevc_cmd_pipe = &aevcCmdPipe;
    qrxab0 = 'E';
    qrxab1 = "------ Critical error - SLENGINE process ------\r\n";
    qrxab2 = "RERID AVOD is abnormally terminated \r\n";

    if (QRXDOpen() != 0 || QRXDSignon("slengine") != 0) {
        QRXDiagLog("SLENGINE", " ", ucaQRXDErrorMessage, "     ", 46, 46);
        CmdSayDaemonFailure("slengine");
        return 12;
    }

    qrxcbt = &cbt;
    QRXDOSMessageQueue* pipes[4] = {cbt.gpa_msg_pipe, cbt.gpa_cmd_pipe, cbt.aevc_msg_pipe, cbt.aevc_cmd_pipe};
    std::memset(&cbt, 0, sizeof cbt);
    cbt.gpa_msg_pipe = pipes[0];
    cbt.gpa_cmd_pipe = pipes[1];
    cbt.aevc_msg_pipe = pipes[2];
    cbt.aevc_cmd_pipe = pipes[3];
    ltCall.cbt = &cbt;
    std::memcpy(ltCall.caller, "FJKNAEVC", 8);
    apCall.cbt = &cbt;
    std::memcpy(apCall.caller, "FJKNAEVC", 8);
    finCall.cbt = &cbt;
    std::memcpy(finCall.caller, "FJKNAEVC", 8);
    aiParams.cbt = &cbt;
    std::memcpy(aiParams.caller, "FJKNAEVC", 8);
    std::memset(&layerParams, 0, sizeof layerParams);
    layerParams.lt_abort_ack_seconds = 300;
    layerParams.assoc_timer_seconds = answerSeconds();
    layerParams.assoc_work_size = 11020;
    cbt.layer_params = &layerParams;
    cbt.max_data_length = 256;

    makeSemaphore("QRXGPA_GPA_OSI_C_SEM", sems[SEM_GPA_C]);
    makeSemaphore("QRXGPA_GPA_OSI_M_SEM", sems[SEM_GPA_M]);
    makeSemaphore("QRXGPA_AEVC_OSI_M_SEM", sems[SEM_AEVC_M]);
    makeSemaphore("QRXGPA_AEVC_OSI_C_SEM", sems[SEM_AEVC_C]);

    std::memset(&tsr, 0, sizeof tsr);
    std::memset(&nlReq, 0, sizeof nlReq);

    char path[256] = {};
    get_path_name(path);
    gpTRA->max_size = 4194304;
    std::snprintf(gpTRA->path, sizeof gpTRA->path, "%sSLENGINE.DAT", path);
    log_level = static_cast<short>(loglevel());
    fjkxopen();

    cbt.msg_buffer = pipeBuffer();
    cbt.msg_buffer2 = cbt.msg_buffer;
    cbt.cmd_buffer = pipeBuffer();
    cbt.assoc_request = std::calloc(1, sizeof(FJKNAIB));
    cbt.assoc_indication = std::calloc(1, sizeof(FJKNAIB));
    if (!cbt.assoc_request || !cbt.assoc_indication) fjknabnd("231 - getmain error");

    attach_osipipes(cbt.gpa_cmd_pipe, cbt.gpa_msg_pipe, cbt.aevc_cmd_pipe, cbt.aevc_msg_pipe);

    cbt.network_ready = 1;
    terminateFlag = false;
    // The two segments stay mapped for the life of the process.
    static void* msgHandle = nullptr;
    static void* lttHandle = nullptr;
    alloc_shr(&msgHandle, &lttHandle);
    lttp->sem_handles[0] = fjkSemHandle(&sems[SEM_AEVC_C]);
    lttp->sem_handles[1] = fjkSemHandle(&sems[SEM_AEVC_M]);
    lttp->sem_handles[2] = fjkSemHandle(&sems[SEM_GPA_C]);
    lttp->sem_handles[3] = fjkSemHandle(&sems[SEM_GPA_M]);

    if (pauseSecondMs() != 1000 && fjknlPause == nullptr) fjknlPause = enginePause;
    // Until the first message: the GPA releases its semaphore after each record
    // it writes, which wakes this wait; the pipes are read before each wait, so
    // that a record whose unit an earlier wake took is not left waiting.
    QRXOSMultiSema gpaWritten;
    gpaWritten.add(sems[SEM_GPA_C].getHandle());
    gpaWritten.add(sems[SEM_GPA_M].getHandle());
    while (!terminateFlag) {
        if (read_osi_c(&cbt) == 0) {
            handleCommand();
            acknowledge(true);
        } else if (read_osi_m(&cbt) == 0) {
            acknowledge(false);
            messageWaiting = true;
            break;
        } else {
            gpaWritten.waitOne(pauseSecondMs());
        }
    }

    if (!terminateFlag) {
        std::memset(&tsr, 0, sizeof tsr);
        tsr.type = FJKT_INIT;
        tsr.storage_size = 60;
        tsr.max_connections = 60;
        tsr.max_tpdu_size = tpduSize;
        tsr.max_credit = 15;
        tsr.initial_credit = 15;
        tsr.extended = 'N';
        tsr.trace_tpdu = tsr.trace_interface = tsr.trace_errors = 'Y';
        FJKTCN01(&tsr);
        transportStarted = true;
        networkLink(FJKNL_START);
        networkStarted = true;
        if (messageWaiting) {
            dispatchMessage();
            messageWaiting = false;
        }
        startAckTimer();
        while (pass()) {
        }
    }
    endEngine();
    return 0;
}
