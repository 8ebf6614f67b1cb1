// The operator commands of the GPA command pipe and their answers. Most
// commands only mark entries of the LT table; the send cycle builds the
// records that carry them to the network.
#include <cstdio>
#include <cstring>

#include "gpa.h"
#include "loglibry/loglibry.h"
#include "usereqs/keycheck.h"
#include "usereqs/timers.h"
#include "usereqs/trace.h"

namespace {

const char* data() { return g.gpa_rec->data; }

int32_t int32At(int offset) {
    int32_t v = 0;
    std::memcpy(&v, data() + offset, 4);
    return v;
}

int16_t int16At(int offset) {
    int16_t v = 0;
    std::memcpy(&v, data() + offset, 2);
    return v;
}

gret* answerRecord() { return reinterpret_cast<gret*>(g.ret_rec->data); }

void answer(int32_t kind, int32_t result) {
    fjkdint_s* r = g.ret_rec;
    r->buf_len = FJK_DINT_SIZE;
    r->data_len = GPA_RET_BLOCK;
    r->used_len = GPA_RET_BLOCK + 123;
    gret* a = answerRecord();
    a->kind = kind;
    a->result = result;
    std::memcpy(&a->line_type, g.init_data + GPA_OFF_INIT_LINE, 4);
    a->link_down = g.gpaltcdc;
    std::memcpy(&a->dial_type, g.init_data + GPA_OFF_INIT_DIAL, 2);
    gpaio.write_ret(r);
}

void answerEntry(const lttentry_s* e) {
    gret* a = answerRecord();
    std::memcpy(a->lt_name, e->lt_name, 9);
    std::memcpy(a->ap_name, e->ap_name, 8);
    std::memcpy(a->nlsn, e->nlsn, 4);
    std::memcpy(a->auth_seq, e->auth_field + 8, 4);
    std::memcpy(a->session_no, e->session_no, 4);
    std::memcpy(a->nisn, e->nisn, 6);
    std::memcpy(a->nosn, e->nosn, 6);
    a->window = static_cast<char>(e->window & 0xFF);
    a->isno = e->isno;
    a->osno = e->osno;
    std::memcpy(a->lsst, e->lsst, sizeof a->lsst);
    std::memcpy(a->recovery_words, e->recovery_words, sizeof a->recovery_words);
    a->tx_pending = e->tx_pending;
    std::memcpy(a->selct, e->selct, 3);
    std::memset(a->delivery_text, 0, sizeof a->delivery_text);
    std::memcpy(a->delivery_text, e->delivery_text, e->delivery_len > 180 ? 180 : e->delivery_len);
    answer(12, 0);
}

OpIns about(const lttentry_s* e) {
    OpIns ins;
    ins.lt = e->lt_name;
    ins.ap = e->ap_name;
    ins.entry = e;
    return ins;
}

// The session key of a LOGIN or SELECT: the command carries it transformed
// under the storage key of the secure transmission key; the same transform
// gives it back.
void sessionKey(lttentry_s* e, int offset) {
    if (e->login_rand[0] != 0) return;
    tpz_session_key_transform(reinterpret_cast<const unsigned char*>(data() + offset), e->session_key);
}

void numbers(lttentry_s* e, int whl, int kernel, int icc) {
    char text[16];
    std::snprintf(text, sizeof text, "%2.2d", int16At(whl) % 100);
    std::memcpy(e->whl, text, sizeof e->whl);
    std::snprintf(text, sizeof text, "%1.1d", int16At(kernel) % 10);
    std::memcpy(e->kernel, text, sizeof e->kernel);
    std::snprintf(text, sizeof text, "%6.6d", int16At(icc) % 1000000);
    std::memcpy(e->icc_set, text, sizeof e->icc_set);
}

// ---- the commands ------------------------------------------------------------

void ltStatus() {
    const char* lt = data() + GPA_OFF_LT;
    const char ap = data()[GPA_OFF_STATUS_AP];
    bool any = false;
    for (int i = 0; i < g.n; ++i) {
        const lttentry_s* e = lttEntry(i);
        if (std::memcmp(e->lt_name, lt, 9) != 0 || (ap != 0 && e->ap_name[0] != ap)) continue;
        answerEntry(e);
        any = true;
    }
    if (!any) answer(12, 8);
}

void login() {
    const int at = lttFind(data() + GPA_OFF_LT);
    if (at < 0) return;
    lttentry_s* e = lttEntry(at);
    if (g.gpairesync && e->lsst[L_LOGIN_REQ] && e->lsst[L_RESYNC_REQ]) {
        e->lsst[L_LOGIN_REQ] = e->lsst[L_RESYNC_REQ] = 0;
        if (at + 1 < g.n) lttEntry(at + 1)->lsst[L_LOGIN_REQ] = lttEntry(at + 1)->lsst[L_RESYNC_REQ] = 0;
    }
    if (e->bg_auth) {
        gpaMessage(9895, about(e));
        return;
    }
    if (lttActive(e)) {
        gpaMessage(9907, about(e));
        return;
    }
    e->window = 1;
    std::memset(e->auth_field, ' ', sizeof e->auth_field);
    std::memcpy(e->nlsn, data() + GPA_OFF_LOGIN_SEQ, 4);
    numbers(e, GPA_OFF_LOGIN_WHL, GPA_OFF_LOGIN_KERNEL, GPA_OFF_LOGIN_ICC);
    gpaio.upd_nlsn(e);
    std::memcpy(e->login_rand, data() + GPA_OFF_LOGIN_RAND, 4);
    std::memcpy(e->login_resp, data() + GPA_OFF_LOGIN_RESP, 4);
    sessionKey(e, GPA_OFF_LOGIN_KEY);
    e->lsst[L_LOGIN_REQ] = 1;
    gpaMessage(9927, about(e));
}

void selectCommand() {
    const char* lt = data() + GPA_OFF_LT;
    const int at = lttFind(lt);
    if (at >= 0 && !lttActive(lttEntry(at))) {
        gpaMessage(9910, about(lttEntry(at)));
        return;
    }
    if (at < 0) return;
    const int ap = lttFind(lt, data()[GPA_OFF_SELECT_AP], at + 1);
    if (ap < 0) return;
    lttentry_s* e = lttEntry(ap);
    if (lttActive(e)) {
        gpaMessage(9913, about(e));
        return;
    }
    std::memcpy(e->nlsn, data() + GPA_OFF_SELECT_SEQ, 4);
    const int32_t window = int32At(GPA_OFF_SELECT_WINDOW);
    e->window = static_cast<int16_t>(window > 20 ? 20 : (window < 0 ? 0 : window));
    std::memset(e->auth_field, ' ', sizeof e->auth_field);
    std::memcpy(e->login_rand, data() + GPA_OFF_SELECT_RAND, 4);
    std::memcpy(e->login_resp, data() + GPA_OFF_SELECT_RESP, 4);
    sessionKey(e, GPA_OFF_SELECT_KEY);
    std::memcpy(e->selct, data() + GPA_OFF_SELECT_STATE, 3);
    const size_t length = strnlen(data() + GPA_OFF_SELECT_DELIVERY, GPA_OFF_SELECT_KEY - GPA_OFF_SELECT_DELIVERY);
    e->delivery_len = static_cast<int16_t>(length > 180 ? 180 : length);
    if (e->delivery_len != 0) {
        std::memset(e->delivery_text, 0, sizeof e->delivery_text);
        std::memcpy(e->delivery_text, data() + GPA_OFF_SELECT_DELIVERY, static_cast<size_t>(e->delivery_len));
    }
    numbers(e, GPA_OFF_SELECT_WHL, GPA_OFF_SELECT_KERNEL, GPA_OFF_SELECT_ICC);
    gpaio.upd_nlsn(e);
    e->lsst[L_LOGIN_REQ] = 1;
    gpaMessage(9915, about(e));
}

void logout() {
    const int at = lttFind(data() + GPA_OFF_LT);
    if (at < 0) return;
    lttentry_s* e = lttEntry(at);
    if (e->lsst[L_LOGIN_SENT] || e->lsst[L_END_REQ] || e->lsst[L_END_SENT] || e->lsst[L_ABORT_REQ] || e->lsst[L_ABORT_SENT]) {
        gpaMessage(9906, about(e));
    } else if (e->lsst[L_LOGIN_REQ]) {
        e->lsst[L_LOGIN_REQ] = 0;
        gpaMessage(9912, about(e));
    } else if (lttActive(e)) {
        e->lsst[L_END_REQ] = 1;
        std::memcpy(e->end_stamp, data() + GPA_OFF_LOGOUT_STAMP, 6);
        gpaMessage(9905, about(e));
    } else {
        gpaMessage(9912, about(e));
    }
}

void quit() {
    const int at = lttFind(data() + GPA_OFF_LT, data()[GPA_OFF_QUIT_AP]);
    if (at < 0) return;
    lttentry_s* e = lttEntry(at);
    if (!lttActive(e)) {
        gpaMessage(9916, about(e));
    } else if (e->lsst[L_OPEN] || !e->lsst[L_LOGIN_REQ]) {
        std::memcpy(e->end_stamp, data() + GPA_OFF_QUIT_STAMP, 6);
        e->lsst[L_END_REQ] = 1;
        gpaMessage(9917, about(e));
    } else {
        gpaMessage(9932, about(e));
        std::memset(e->lsst, 0, sizeof e->lsst);
    }
}

void abortCommand() {
    const char* lt = data() + GPA_OFF_LT;
    if (std::memcmp(lt, "CBT", 3) == 0) {
        gpaMessage(9908);
        g.cbt_abort = true;
        return;
    }
    const char ap = data()[GPA_OFF_ABORT_AP];
    if (ap != 0 && ap != ' ') {
        const int at = lttFind(lt, ap);
        if (at < 0) return;
        lttentry_s* e = lttEntry(at);
        if (lttActive(e)) e->lsst[L_ABORT_REQ] = 1;
        else gpaMessage(9909, about(e));
        return;
    }
    for (int i = 0; i < g.n; ++i) {
        lttentry_s* e = lttEntry(i);
        if (std::memcmp(e->lt_name, lt, 9) != 0) continue;
        if (!lttActive(e)) {
            gpaMessage(9918, about(e));
            return;
        }
        gpaMessage(9919, about(e));
        e->lsst[L_ABORT_REQ] = 1;
    }
}

void terminate() {
    if (g.gpaiinok && !g.terminated) {
        g.gpaiinok = false;
        for (int i = 0; i < g.n; ++i) {
            lttentry_s* e = lttEntry(i);
            if (!e->is_lt && !e->is_ap) continue;
            gpaClearEntry(e);
            OpIns ins = about(e);
            ins.value4 = e->session_no;
            ins.text = std::string(e->nlsn, 4);
            ins.seq1 = e->nisn;
            ins.seq2 = e->nosn;
            gpaMessage(9900, ins);
        }
    }
    g.terminated = true;
    dsltim(DSLTIM_REMOVE, "FJKDGPA ", nullptr, nullptr, nullptr);
    gpaSendCommand(5);
    g.stop_request = true;
    gpaMessage(9925);
}

void initFirst() {
    const char* in = data();
    std::memcpy(g.init_data, in, GPA_INIT_SIZE);
    gpaLinkDown();
    g.cbt_abort = g.cbt_aborting = false;
    g.gpackint = int16At(GPA_OFF_INIT_ACKTIME);
    g.retries = int32At(GPA_OFF_INIT_RETRIES);
    g.delay = int32At(GPA_OFF_INIT_DELAY);
    g.maxdelay = int32At(GPA_OFF_INIT_MAXDELAY) * 60;
    const int n = lttCount(in);
    g.segment_size = lttSegmentSize(n);
    if (!gpaio.alloc_shared(GPA_SEG_MSG_SIZE, "GPA_SEG_MSG")) gpaAbend("shr alloc failed ");
    void* ltt = gpaio.alloc_shared(g.segment_size, "GPA_SEG_LTT");
    if (!ltt) gpaAbend("100 - storage allocation failed");
    g.head = static_cast<ltthead_s*>(ltt);
    lttp = g.head;
    lttBuild(in, n);
    gpaStartEngine();
    qAttach();
    // Accepted before the answer, so that the GUI finds the table marked
    // when it reads the answer.
    g.gpaiinok = true;
    g.head->init_accepted = 1;
    gpaMessage(9920);
    answer(12, 0);
}

void initAgain() {
    if (!g.gpaltcdc) {
        answer(12, 16);
        return;
    }
    if (std::memcmp(g.init_data, data(), GPA_INIT_SIZE) == 0) {
        answer(12, 1);
        return;
    }
    std::memcpy(g.init_data, data(), GPA_INIT_SIZE);
    g.head->reinit = 1;
    // The engine of the old parameters would go on reading the same pipes
    // beside the new one: it is ended first, and the new one starts with
    // empty windows.
    if (g.head->engine_pid > 0) gpaio.end_engine(g.head->engine_pid);
    gpaio.sleep_seconds(20);
    g.msg_window = 1;
    g.cmd_window = 3;
    g.pending_commands.clear();
    g.head->reinit = 0;
    gpaStartEngine();
    answer(12, 0);
}

}  // namespace

void gpaAnswerEngineStatus(int32_t value) {
    g.last_engine_status = value;
    answerRecord()->engine_status = value;
    answer(13, 0);
}

void gpaCommand(bool beforeInit) {
    const int32_t code = int32At(0);
    // Traced with the keys of LOGIN and SELECT masked.
    static char masked[GPA_INIT_SIZE];
    const int length = code == GPA_CMD_INIT ? GPA_INIT_SIZE : 512;
    fjkdint_s copy;
    fjkMaskRecord(g.gpa_rec, FJK_DINT_SIZE, &copy, true);
    std::memcpy(masked, copy.data, static_cast<size_t>(length));
    fjkntrac("DGPA", "INF", '1', 1, 0, "gpa command", masked, static_cast<uint16_t>(length));
    if (beforeInit) {
        if (code == GPA_CMD_INIT) {
            initFirst();
        } else if (code == GPA_CMD_TERMINATE) {
            terminate();
        }
        return;
    }
    switch (code) {
    case GPA_CMD_INIT: initAgain(); break;
    case GPA_CMD_LT_STATUS: ltStatus(); break;
    case GPA_CMD_TERMINATE: terminate(); break;
    case GPA_CMD_LOGIN: login(); break;
    case GPA_CMD_LOGOUT: logout(); break;
    case GPA_CMD_SELECT: selectCommand(); break;
    case GPA_CMD_QUIT: quit(); break;
    case GPA_CMD_ABORT: abortCommand(); break;
    case GPA_CMD_ENGINE_STATUS: gpaSendCommand(4); break;
    default: answer(12, 12); break;
    }
}
