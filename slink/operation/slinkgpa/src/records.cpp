// Records toward the engine: the login, select, quit, logout and abort PDUs
// that the operator commands requested in the LT table, built in the send
// cycle by link stage and written like messages to the OSI message pipe, and
// the command records of the OSI command pipe (link parameters, status query,
// terminate, abort of the whole link). Also the start of the engine.
#include <ctime>
#include <cstdio>
#include <cstring>
#include <string>

#include "basetool/wipe.h"
#include "gpa.h"
#include "loglibry/loglibry.h"
#include "usereqs/codepage.h"
#include "usereqs/fjkmac.h"
#include "usereqs/keys.h"

namespace {

// The code is the first four bytes of a command record; for ENG_PARAMETERS alone commandRecord
// fills in more fields.
enum : int32_t { ENG_PARAMETERS = 1, ENG_STATUS = 4, ENG_TERMINATE = 5, ENG_ABORT = 7 };

// A whole block 5, added to records that have no other trailers.
const char* const kTng = "{5:{TNG:}}";

// The 20 characters of a PDU text field, blank-padded.
std::string fixed(const char* p, size_t n) { return std::string(p, n); }

// The eighth character of the LT name decides, the same rule that gpaTrailers applies to offset 13
// of a message.
bool testAndTraining(const lttentry_s* e) { return e->lt_name[7] == '0'; }

std::string window3(const lttentry_s* e) {
    char w[8];
    // Three digits exactly, as field 110 is written: 5 gives "005", a negative window "000". The
    // remainder keeps a larger number from widening the field.
    std::snprintf(w, sizeof w, "%03d", e->window < 0 ? 0 : e->window % 1000);
    return w;
}

// Field 330 of a recovery login or select.
std::string field330(const lttentry_s* e) {
    // Session number, then the last ISN and OSN, each followed by its T counterpart, and one flag
    // character. An unset flag is a null byte and is sent as 0, so that no null gets into the
    // text.
    return "{330:" + fixed(e->session_no, 4) + fixed(e->last_isn, 6) + fixed(e->last_tisn, 6) +
           fixed(e->last_osn, 6) + fixed(e->last_tosn, 6) + std::string(1, e->out_acks_flag ? e->out_acks_flag : '0') +
           "}";
}

bool linkUp() { return g.gpaltcdc == 0; }

// The answer timer of a record just built, or the entry the start-up awaits.
void answerTimer(lttentry_s* e) {
    // While gpaltcdc is 0 the entry gets its own expiry time. Otherwise the entry's index is noted
    // as the awaited one and no expiry is set.
    if (linkUp()) gpaStamp(g.gpackint, e->expiry);
    else g.awaited_entry = lttIndex(e);
}

// The engine record of a PDU text: block head, text, no names yet.
void startRecord(const std::string& text) {
    fjkdint_s* r = g.eng_rec;
    std::memset(r, 0, FJK_DINT_HEADER);
    r->buf_len = FJK_DINT_SIZE;
    r->max_data_len = FJK_DINT_MAX_DATA;
    std::memcpy(r->data, text.data(), text.size());
    // The length includes the four-byte block head; gpaWriteOsiMsg subtracts it again to find the
    // text.
    r->data_len = static_cast<int16_t>(text.size() + 4);
    r->block_word = 0;
}

void name2From(const lttentry_s* e) { std::memcpy(g.eng_rec->name2, lttName20(e), 20); }

// The keys of a login or select into the engine record.
void keys(const lttentry_s* e, bool recovery, bool login) {
    // Must run after gpaAuthField for the same entry, as part of the values come from the field
    // built there.
    fjkdint_s* r = g.eng_rec;
    std::memcpy(r->rand_resp, e->login_rand, 4);
    std::memcpy(r->rand_resp + 4, e->login_resp, 4);
    std::memcpy(r->session_key, e->session_key, 16);
    // A recovery carries the eight characters at 8 to 15 of the authentication field, login number
    // and counter. A repeated login carries the same two parts, with the number taken from nlsn.
    // Otherwise a null first byte marks the field as unused.
    if (recovery) {
        std::memcpy(r->seq_rec, e->auth_field + 8, 8);
    } else if (login && g.retries != 0) {
        std::memcpy(r->seq_rec, e->nlsn, 4);
        std::memcpy(r->seq_rec + 4, e->auth_field + 12, 4);
    } else {
        r->seq_rec[0] = 0;
    }
}

void tmNow(time_t t, struct tm* out) { localtime_r(&t, out); }

// ---- the records -----------------------------------------------------------

bool ltLogin() {
    // Logins and LT aborts share this flag, so neither is built while one is under way. One call
    // sends at most one login, for the first LT that requests it.
    if (g.in_flight) return false;
    for (int i = 0; i < g.n; ++i) {
        lttentry_s* e = lttEntry(i);
        if (!e->is_lt || !e->lsst[L_LOGIN_REQ]) continue;
        const bool recovery = e->lsst[L_RESYNC_REQ] != 0;
        const bool first = g.stage == Stage::Down;
        // This comes before the text, the keys and the connection name, because all three use what
        // it stores in the entry.
        gpaAuthField(e, recovery, first);
        // Block 4 is left open here; the optional fields follow and the single brace after them
        // closes it.
        std::string text = "{1:L02" + fixed(e->lt_name, 9) + "XXX}{4:{501:" + fixed(e->auth_field, 64) + "}{110:" +
                           window3(e) + "}";
        // A recovery login has field 329 and the saved numbers of field 330; a plain repetition
        // has field 329 alone.
        if (recovery) text += "{329:Y}" + field330(e);
        else if (g.retries != 0) text += "{329:Y}";
        text += "}";
        startRecord(text);
        answerTimer(e);
        keys(e, recovery, true);
        name2From(e);
        if (first) {
            // The connection name identifies the link in the engine's status
            // indications until the link is set down.
            std::memset(g.conn_name, 0, sizeof g.conn_name);
            // Nine null bytes, the letter L and the ten characters of the login stamp (month, day,
            // hour, minute, second) fill the 20 bytes. ltAbort uses the same name later.
            g.conn_name[9] = 'L';
            std::memcpy(g.conn_name + 10, e->login_stamp, 10);
            g.conn_named = true;
            std::memcpy(g.eng_rec->name1, g.conn_name, 20);
        }
        // Exchanging "requested" for "sent" keeps the next cycle from building the same login
        // again.
        e->lsst[L_LOGIN_SENT] = 1;
        e->lsst[L_LOGIN_REQ] = 0;
        g.in_flight = true;
        OpIns ins;
        ins.lt = e->lt_name;
        gpaWriteOsiMsg(e->cur_queue, e->lt_name, false, nullptr);
        gpaMessage(9901, ins);
        return true;
    }
    return false;
}

bool ltAbort() {
    // Differs from the login in its addressing: name2 is the connection name of the link, not the
    // name of the entry.
    if (g.in_flight) return false;
    for (int i = 0; i < g.n; ++i) {
        lttentry_s* e = lttEntry(i);
        if (!e->is_lt || !e->lsst[L_ABORT_REQ]) continue;
        startRecord("{1:L35" + fixed(e->lt_name, 9) + "XXX}{4:{441:U01}}");
        std::memcpy(g.eng_rec->name2, g.conn_name, 20);
        answerTimer(e);
        e->lsst[L_ABORT_SENT] = 1;
        e->lsst[L_ABORT_REQ] = 0;
        g.in_flight = true;
        gpaWriteOsiMsg(e->cur_queue, e->lt_name, false, nullptr);
        OpIns ins;
        ins.lt = e->lt_name;
        ins.ap = "GPA";
        gpaMessage(9941, ins);
        return true;
    }
    return false;
}

bool applicationAborts(lttentry_s* lt, int ltIndex) {
    // The record goes over the LT's session, so it waits while the LT has a record pending, and
    // then marks the LT as pending, not the application.
    if (lt->tx_pending) return false;
    // The applications of an LT follow it directly in the table, up to lttGroupEnd.
    for (int k = ltIndex + 1; k < lttGroupEnd(ltIndex); ++k) {
        lttentry_s* a = lttEntry(k);
        if (!a->is_ap || !a->lsst[L_ABORT_REQ]) continue;
        // This header carries the session number but no ISN, so the abort does not advance the
        // LT's sequence.
        startRecord("{1:A33" + fixed(a->lt_name, 9) + "XXX" + fixed(lt->session_no, 4) + "}{4:{101:" +
                    std::string(1, a->ap_name[0]) + "}{441:U01}}");
        name2From(lt);
        answerTimer(a);
        a->lsst[L_ABORT_SENT] = 1;
        a->lsst[L_ABORT_REQ] = 0;
        lt->tx_pending = 1;
        gpaWriteOsiMsg(a->cur_queue, a->lt_name, false, nullptr);
        OpIns ins;
        ins.lt = a->lt_name;
        ins.ap = a->ap_name;
        gpaMessage(9941, ins);
        return true;
    }
    return false;
}

// The basic header of the records numbered on the LT's sequence.
std::string header(const char* service, const lttentry_s* e, const char* session, const char* isn) {
    // Gives 29 characters with the session at 18 and the ISN at 22, the same places that prepare
    // uses in a message.
    return std::string("{1:") + service + fixed(e->lt_name, 9) + "XXX" + fixed(session, 4) + fixed(isn, 6) + "}";
}

std::string endText(const lttentry_s* e) {
    // A stamp made up of nulls and blanks counts as not given, and then the record has no block 4
    // at all.
    bool empty = true;
    for (char c : e->end_stamp)
        if (c != 0 && c != ' ') empty = false;
    return empty ? "" : "{4:{173:" + fixed(e->end_stamp, 6) + "}}";
}

// A logout (A06) or quit (F05) of entry e numbered isn on its own session.
void sendEnd(const char* service, lttentry_s* e, const char* isn) {
    // The caller has computed isn from the entry's own sequence; it becomes the entry's current
    // number here. isno is not raised, so an end record takes no place in the window.
    std::string text = header(service, e, e->session_no, isn) + endText(e);
    if (testAndTraining(e)) text += kTng;
    startRecord(text);
    name2From(e);
    std::memcpy(e->nisn, isn, 6);
    answerTimer(e);
    // The state is set before the record is written, so that a following cycle finds the end as
    // sent and the entry as pending.
    e->lsst[L_END_SENT] = 1;
    e->lsst[L_END_REQ] = 0;
    e->tx_pending = 1;
    gpaWriteOsiMsg(e->cur_queue, e->lt_name, testAndTraining(e), isn);
}

bool ltLogout(lttentry_s* lt, int ltIndex, const char* isn) {
    // The logout waits until all records of the LT are acknowledged and none is pending; the loop
    // below also holds it back while an application is active.
    if (!lt->lsst[L_END_REQ] || lt->isno != 0 || lt->tx_pending) return false;
    for (int k = ltIndex + 1; k < lttGroupEnd(ltIndex); ++k)
        if (lttEntry(k)->is_ap && lttActive(lttEntry(k))) return false;
    sendEnd("A06", lt, isn);
    OpIns ins;
    ins.lt = lt->lt_name;
    gpaMessage(9911, ins);
    return true;
}

bool select(lttentry_s* lt, int ltIndex, const char* isn) {
    // A select travels on the LT's sequence, so the LT's window applies, not that of the
    // application.
    if (lt->tx_pending || lt->isno >= lt->window) return false;
    for (int k = ltIndex + 1; k < lttGroupEnd(ltIndex); ++k) {
        lttentry_s* a = lttEntry(k);
        if (!a->is_ap || !a->lsst[L_LOGIN_REQ]) continue;
        const bool recovery = a->lsst[L_RESYNC_REQ] != 0;
        gpaAuthField(a, recovery, false);
        std::string text = header("A03", lt, lt->session_no, isn) + "{4:{101:" + std::string(1, a->ap_name[0]) +
                           "}{501:" + fixed(a->auth_field, 64) + "}{110:" + window3(a) + "}{204:" +
                           fixed(a->selct, 2) + "}{208:" + std::string(1, a->selct[2]) + "}";
        // The delivery text is sent when the second select character is Y and a length is given;
        // it is cut to 180 characters.
        if (a->selct[1] == 'Y' && a->delivery_len > 0)
            text += "{338:" + std::string(a->delivery_text, a->delivery_len > 180 ? 180 : a->delivery_len) + "}";
        if (recovery) text += field330(a);
        text += "}";
        if (testAndTraining(lt)) text += kTng;
        startRecord(text);
        // Not a login, so seq_rec stays marked as unused unless this is a recovery.
        keys(a, recovery, false);
        name2From(a);
        answerTimer(a);
        a->lsst[L_LOGIN_SENT] = 1;
        a->lsst[L_LOGIN_REQ] = 0;
        // The LT carries the number, the window count and the pending mark, while the login state
        // belongs to the application.
        std::memcpy(lt->nisn, isn, 6);
        std::memcpy(lt->last_isn, isn, 6);
        ++lt->isno;
        lt->tx_pending = 1;
        gpaWriteOsiMsg(a->cur_queue, a->lt_name, testAndTraining(lt), isn);
        OpIns ins;
        ins.lt = a->lt_name;
        ins.ap = a->ap_name;
        gpaMessage(9921, ins);
        return true;
    }
    return false;
}

bool quits(int ltIndex) {
    const bool upOrResuming = g.stage == Stage::Up || g.stage == Stage::Resuming;
    for (int k = ltIndex + 1; k < lttGroupEnd(ltIndex); ++k) {
        lttentry_s* a = lttEntry(k);
        if (!a->is_ap) continue;
        // Word 4 counts only in the stages Up and Resuming; an application with neither word 2 nor
        // a valid word 4 is passed over.
        const bool r4 = a->recovery_words[4] && upOrResuming;
        if (!a->recovery_words[2] && !r4) continue;
        // The quit waits until all messages of the application are acknowledged, and it must be
        // the next record on its sequence.
        if (!a->lsst[L_END_REQ] || a->tx_pending || a->isno != 0) continue;
        char isn[6];
        // Numbered on the application's own sequence, unlike a select, which uses the LT's.
        inc_no(a->nisn, isn);
        sendEnd("F05", a, isn);
        std::memcpy(a->last_isn, isn, 6);
        OpIns ins;
        ins.lt = a->lt_name;
        ins.ap = "FIN";
        gpaMessage(9931, ins);
        if (r4) {
            ins.ap = a->ap_name;
            gpaMessage(9949, ins);
            a->recovery_words[4] = 0;
            a->recovery_words[5] = 1;
        }
        return true;
    }
    return false;
}

bool ltAndApplicationWork() {
    const bool upOrResuming = g.stage == Stage::Up || g.stage == Stage::Resuming;
    for (int i = 0; i < g.n; ++i) {
        lttentry_s* lt = lttEntry(i);
        if (!lt->is_lt) continue;
        char isn[6];
        // This only computes the LT's next number. It is used up when ltLogout or select stores it
        // back; when neither sends, the same number comes out again next time.
        inc_no(lt->nisn, isn);
        if (lt->recovery_words[2]) {
            // The first function that sends ends the chain, so one call gives one record at most.
            // Aborts come before logout and select, and quits come last.
            if (applicationAborts(lt, i) || ltLogout(lt, i, isn) || select(lt, i, isn) || quits(i)) return true;
        } else if (lt->recovery_words[3]) {
            // With word 3 neither logout nor select is tried for this LT.
            if (applicationAborts(lt, i) || quits(i)) return true;
        } else if (lt->recovery_words[4] && upOrResuming) {
            if (applicationAborts(lt, i) || ltLogout(lt, i, isn) || select(lt, i, isn)) {
                OpIns ins;
                ins.lt = lt->lt_name;
                gpaMessage(9948, ins);
                // The first record on the LT's session after a resumption ends word 4. quits
                // stands apart because it reports and changes the words of the application, not
                // those of the LT.
                lt->recovery_words[4] = 0;
                lt->recovery_words[5] = 1;
                return true;
            }
            if (quits(i)) return true;
        }
    }
    return false;
}

void commandRecord(int32_t code) {
    // The spare record is used, so a command can be built without disturbing the message record in
    // g.eng_rec.
    fjkdint_s* r = g.spare_rec;
    std::memset(r, 0, sizeof *r);
    r->buf_len = FJK_DINT_SIZE;
    r->max_data_len = 204;
    r->data_len = 196;
    r->used_len = 196 + 123;
    char* d = r->data;
    std::memcpy(d, &code, 4);
    // The other commands consist of the code and zeros.
    if (code != ENG_PARAMETERS) return;
    const char* in = g.init_data;
    auto int32At = [&](int offset) {
        int32_t v = 0;
        std::memcpy(&v, in + offset, 4);
        return v;
    };
    const int32_t zero = 0;
    std::memcpy(d + 4, &zero, 4);
    const int32_t p1 = int32At(GPA_OFF_INIT_PDU1), p2 = int32At(GPA_OFF_INIT_PDU2);
    // One place in the record serves two settings, and the larger one fills it: 7 and 10 give 10.
    const int32_t greater = std::max(int32At(GPA_OFF_INIT_V20), int32At(GPA_OFF_INIT_V24));
    const int32_t line = int32At(GPA_OFF_INIT_LINE);
    std::memcpy(d + 20, &p1, 4);
    std::memcpy(d + 24, &p2, 4);
    std::memcpy(d + 28, &greater, 4);
    std::memcpy(d + 32, &line, 4);
    mematoe(d + 36, in + GPA_OFF_INIT_TEXT40, 5);
    mematoe(d + 41, in + GPA_OFF_INIT_PHONE, 30);
    // Unused positions of the 30 become the EBCDIC blank 0x40. They are found in the ASCII input,
    // where they are still null.
    for (int i = 0; i < 30; ++i)
        if (in[GPA_OFF_INIT_PHONE + i] == 0) d[41 + i] = 0x40;
    mematoe(d + 71, in + GPA_OFF_INIT_TEXT75, 30);
    // Overwrites the sixth character of the field that starts at 71, so it must follow the
    // conversion above.
    d[76] = 0x40;
    std::memcpy(d + 101, in + GPA_OFF_INIT_DIAL, 2);
    // Each field takes its width plus a terminator, which gives the offsets: 103 + 3 + 1 = 107,
    // 107 + 8 + 1 = 116, 116 + 15 + 1 = 132. Widening one moves all that follow. These texts are
    // not converted to EBCDIC.
    auto text = [&](int to, int from, size_t width) {
        const size_t n = strnlen(in + from, width);
        std::memcpy(d + to, in + from, n);
        d[to + n] = 0;
    };
    text(103, GPA_OFF_INIT_T2603, 3);
    text(107, GPA_OFF_INIT_LINK, 8);
    text(116, GPA_OFF_INIT_LOCAL, 15);
    text(132, GPA_OFF_INIT_DEST, 8);
    text(141, GPA_OFF_INIT_CONNID, 2);
    text(144, GPA_OFF_INIT_LDTE, 15);
    text(160, GPA_OFF_INIT_RDTE, 15);
    std::memcpy(d + 176, in + GPA_OFF_INIT_SUSPEND, 2);
}

void writeCommand(int32_t code) {
    commandRecord(code);
    const int rc = gpaio.write_osi_cmd(g.spare_rec);
    char line[64];
    std::snprintf(line, sizeof line, "write_osi_cmd %d rc=%d", code, rc);
    QRXProgTrace("SLINK", 3, "slinkgpa", "write_osi_cmd", "", 0, 0, __FILE__, __LINE__, line);
    // The window counts the records that still fit, so it falls only when one was written.
    if (rc == 0) --g.cmd_window;
}

}  // namespace

void gpaAuthField(lttentry_s* e, bool recovery, bool firstOfLink) {
    // Fills the 64 characters in place: day and time at 0 to 7, login number at 8, counter at 12,
    // and the MAC at 32 to 39. Parts of the previous content are needed for a recovery, so the
    // field must not be cleared before.
    char* f = e->auth_field;
    for (int i = 0; i < 64; ++i)
        if (f[i] == 0) f[i] = ' ';
    time_t t = time(nullptr);
    struct tm tm {};
    tmNow(t, &tm);
    char hhmmss[40];
    std::snprintf(hhmmss, sizeof hhmmss, "%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    // The time is moved on by one second for the first login of a link and when it equals the time
    // of the call before: two calls in a row at 10:00:00 give 100000 and 100001. The day is taken
    // from the moved time too, which matters at midnight.
    if (firstOfLink || (g.have_last_hhmmss && std::memcmp(hhmmss, g.last_hhmmss, 6) == 0)) {
        ++t;
        tmNow(t, &tm);
        std::snprintf(hhmmss, sizeof hhmmss, "%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    }
    std::memcpy(g.last_hhmmss, hhmmss, 6);
    g.have_last_hhmmss = true;
    char dd[16], mmdd[16];
    std::snprintf(dd, sizeof dd, "%02d", tm.tm_mday);
    std::snprintf(mmdd, sizeof mmdd, "%02d%02d", tm.tm_mon + 1, tm.tm_mday);
    std::memcpy(f, dd, 2);
    std::memcpy(f + 2, hhmmss, 6);
    if (!recovery) {
        // A plain login takes the current login number and starts the counter at 0000.
        std::memcpy(f + 8, e->nlsn, 4);
        std::memcpy(f + 12, "0000", 4);
    } else {
        int counter = 0;
        // A recovery keeps the login number already in the field and raises the old counter: 0007
        // becomes 0008 and 9999 becomes 0000. Characters that are not digits count as 0.
        for (int i = 12; i < 16; ++i) counter = counter * 10 + (f[i] >= '0' && f[i] <= '9' ? f[i] - '0' : 0);
        char c[8];
        std::snprintf(c, sizeof c, "%04d", (counter + 1) % 10000);
        std::memcpy(f + 12, c, 4);
    }
    // The MAC is computed on a copy: the function extends its text in place,
    // which would overwrite the recovery counter and what follows it.
    const int length = recovery ? 16 : 12;
    char copy[64] = {};
    std::memcpy(copy, f, static_cast<size_t>(length));
    char mac[9] = {};
    // With login values present, the key is their two halves of four bytes each; a null first byte
    // means that there are none, and the 16-byte session key is used.
    if (e->login_rand[0] != 0) {
        char key[8];
        std::memcpy(key, e->login_rand, 4);
        std::memcpy(key + 4, e->login_resp, 4);
        fjkmaca4(key, 8, copy, length, mac);
    } else {
        fjkmaca3(reinterpret_cast<const char*>(e->session_key), 16, copy, length, mac);
    }
    std::memcpy(f + 32, mac, 8);
    // Ten characters, month to second; ltLogin puts them into the connection name.
    std::memcpy(e->login_stamp, mmdd, 4);
    std::memcpy(e->login_stamp + 4, hhmmss, 6);
    e->ap_id = e->is_lt ? 'A' : e->ap_name[0];
}

int gpaLogRecord(const char* text, size_t length) {
    // Without a log function the record counts as logged.
    if (!gpaio.log_message) return 0;
    QMGTBUF* b = g.qbuf;
    // The text of the queue buffer is overwritten, so a message still needed from there must be
    // stored first.
    length = std::min(length, sizeof b->text - 1);
    b->length = static_cast<uint16_t>(length);
    std::memcpy(b->text, text, length);
    b->text[length] = 0;
    // The log's type only: the message keeps its own network id.
    const int16_t netw = b->netw;
    b->netw = 2;
    const int rc = gpaio.log_message(b);
    b->netw = netw;
    return rc;
}

void gpaWriteOsiMsg(const char* queue, const char* tid, bool ttKey1, const char* isn) {
    fjkdint_s* r = g.eng_rec;
    // A text of 200 characters has a block length of 204, a used length of 327, and 331 bytes are
    // written: the used length plus four.
    const int block = r->data_len;
    const int textLength = block - 4;
    r->used_len = static_cast<int16_t>(block + 123);
    // The stored copy keeps the ASCII text. It is stored and routed before
    // the record goes to the engine: no record leaves that is not stored.
    g.work_text.assign(r->data, static_cast<size_t>(textLength));
    // Records built here are stored as new messages in the given queue. Without a queue the
    // message is already stored, or is an output acknowledgement, and is just logged and written.
    if (queue) {
        std::memset(g.work_ack, 0, sizeof g.work_ack);
        wipeSecret(g.work_key1, sizeof g.work_key1);
        // Records of test and training LTs carry their ISN as the first key; otherwise the key
        // stays wiped.
        if (ttKey1 && isn) std::memcpy(g.work_key1, isn, 6);
        std::memset(g.work_tid, 0, sizeof g.work_tid);
        std::memcpy(g.work_tid, tid, 9);
        g.work_new = true;
        char q[9] = {};
        std::memcpy(q, queue, 8);
        // Blanks and nulls are cut from the right, since the table's names are padded to eight.
        for (int i = 7; i >= 0 && (q[i] == ' ' || q[i] == 0); --i) q[i] = 0;
        qRouteNew(q);
    }
    // Logged before the conversion, while the text is still ASCII, and before the write: a failing
    // log ends the process with the record unsent.
    if (gpaLogRecord(r->data, static_cast<size_t>(textLength)) != 0) gpaAbend("120 - Log function failed");
    // The two characters at offset 4 are the service number in the basic header; records of
    // service 21 are left out of the count.
    if (std::memcmp(r->data + 4, "21", 2) != 0 && gpaio.count) gpaio.count(1);
    mematoe(r->data, r->data, static_cast<size_t>(textLength));
    // Remembered before the conversion changes the byte, so that exactly what was converted is
    // converted back.
    const bool randSet = r->rand_resp[0] != 0;
    if (randSet) mematoe(r->rand_resp, r->rand_resp, 8);
    mematoe(r->name1, r->name1, 20);
    mematoe(r->name2, r->name2, 20);
    mematoe(r->name3, r->name3, 20);
    for (int attempt = 1;; ++attempt) {
        long lastError = 0;
        const int rc = gpaio.write_osi_msg(r, block + 127, &lastError);
        if (rc == 0) {
            // gpaMessageCycle sends nothing more when this reaches 0.
            --g.msg_window;
            break;
        }
        // Only error 604, shown in the ring as the full condition, is tried again. With 20
        // attempts and five seconds between them the process waits 95 seconds at most, then ends.
        if (lastError != 604 || attempt >= 20) gpaAbend("126 - write pipe error OSI_M");
        if (g.head) gpaio.put_ring("        write_osi_m: full condition");
        gpaio.sleep_seconds(5);
    }
    // The record returns to ASCII, so that code reading g.eng_rec after the write finds it as it
    // was built.
    if (randSet) memetoa(r->rand_resp, r->rand_resp, 8);
    memetoa(r->name1, r->name1, 20);
    memetoa(r->name2, r->name2, 20);
    memetoa(r->name3, r->name3, 20);
    memetoa(r->data, r->data, static_cast<size_t>(textLength));
    g.cycle_activity = true;
}

bool gpaControlCycle() {
    // At most one control record per call, and the stage decides which kinds are possible. The
    // stage moves on only when a record was really built.
    g.built = false;
    bool built = false;
    switch (g.stage) {
    case Stage::Down:
        built = ltLogin();
        if (built) g.stage = Stage::FirstLoginSent;
        break;
    case Stage::FirstLoginSent:
        // After the first login nothing but an abort of it can be sent from here.
        built = ltAbort();
        if (built) g.stage = Stage::FirstLoginAborted;
        break;
    case Stage::Up:
        // The order is the priority: an abort goes before a login, and both go before the work of
        // open sessions.
        built = ltAbort() || ltLogin() || ltAndApplicationWork();
        break;
    case Stage::Resuming:
        built = ltAbort() || ltLogin() || ltAndApplicationWork();
        // The stage becomes Up after the first record, not before, so the record is still built
        // under Resuming and the notice appears once.
        if (built) {
            gpaMessage(9958);
            g.resumption_mark = true;
            g.stage = Stage::Up;
        }
        break;
    case Stage::FirstLoginAborted:
    case Stage::Lost: break;
    }
    g.built = built;
    return built;
}

void gpaSendCommand(int32_t code) {
    // Sent directly only when none is waiting; otherwise a new command would overtake the earlier
    // ones.
    if (g.cmd_window > 0 && g.pending_commands.empty()) {
        writeCommand(code);
        return;
    }
    // The engine has not taken the earlier ones yet: the record waits for
    // the window, so that at most three stand unread in the pipe.
    g.pending_commands.push_back({code});
}

void gpaFlushCommands() {
    // Sends in the order of arrival until the window is used up; the rest waits for the next call.
    while (g.cmd_window > 0 && !g.pending_commands.empty()) {
        const int32_t code = g.pending_commands.front().code;
        g.pending_commands.pop_front();
        writeCommand(code);
    }
}

void gpaStartEngine() {
    gpaio.sleep_seconds(2);
    // The adapter is checked before the engine is started, so its absence ends the process with
    // its own message and without a started engine.
    if (gpaio.probe_adapter() != 0) gpaAbend("270 - x25adapter.dll not found");
    long pid = 0;
    if (gpaio.start_engine(&pid) != 0) gpaAbend("112 - start of SLENGINE failed");
    // g.head must exist by now; it is used here without the check that gpaWriteOsiMsg makes. The
    // link name is zero-filled first and takes at most nine bytes.
    g.head->engine_pid = static_cast<int32_t>(pid);
    std::memset(g.head->link_id, 0, sizeof g.head->link_id);
    std::memcpy(g.head->link_id, g.init_data + GPA_OFF_INIT_LINK, strnlen(g.init_data + GPA_OFF_INIT_LINK, 9));
    // The parameters are sent once the engine has started; if the window is closed, they wait in
    // the pending list like other commands.
    gpaSendCommand(ENG_PARAMETERS);
}
