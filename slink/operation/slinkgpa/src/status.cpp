// The engine's status indications: with a status code they end an entry or
// the link; without one their sub-kind (the association PDU the engine got,
// or the marker of a data PDU handed to the transport) moves the stage of the
// link and the recovery words r0 to r5 of an entry.
#include <cstdio>
#include <cstring>
#include <string>

#include "gpa.h"

namespace {

// Control enters at gpaStatusIndication, which sends a nonzero status code to withCode and
// otherwise picks a handler by sub-kind. A handler first compares the 20-byte name with the
// connection's; a match works on the link's stage and flags in g, another name is looked up among
// the entries. The stage decides how an entry's recovery words move: from word 1, a confirmation
// while Up sets word 2, a suspension turns that into 3, the next confirmation into 4, and a
// resumption back into 2 once the stage is no longer Lost.
enum : uint8_t { SUB_SUS = 2, SUB_RES = 3, SUB_DIS = 4, SUB_CON = 5, SUB_SENT = 0xFF };

// Two leading zero bytes also count as the connection, so a status code is taken for the link even
// while conn_named is unset. The sub-kind handlers use the exact comparison instead.
bool isConnection(const char* name20) {
    if (std::memcmp(name20, "\0\0", 2) == 0) return true;
    return g.conn_named && std::memcmp(name20, g.conn_name, 20) == 0;
}

bool isExactConnection(const char* name20) { return g.conn_named && std::memcmp(name20, g.conn_name, 20) == 0; }

lttentry_s* entryNamed(const char* name20) {
    for (int i = 0; i < g.n; ++i) {
        lttentry_s* e = lttEntry(i);
        if (std::memcmp(lttName20(e), name20, 20) == 0) return e;
    }
    return nullptr;
}

// Stages are changed through here so that gpaltcdc stays in step; while it is set, withCode skips
// message 9954 and the link check.
void setStage(Stage s) {
    g.stage = s;
    g.gpaltcdc = s == Stage::Down || s == Stage::FirstLoginSent || s == Stage::FirstLoginAborted;
}

bool lost() { return g.stage == Stage::Lost; }

const char* statusText(int code) {
    switch (code) {
    case 1: return "PROTOCOL ERR";
    case 2: return "TIME OUT    ";
    case 3: return "AI ABORT IND";
    case 4: return "NO MORE APCS";
    case 5: return "NOT SPECIF'D";
    case 6: return "ASO CONF MAC";
    case 7: return "RES IND MAC ";
    case 8: return "RES CONF MAC";
    case 9: return "LINE ERRORS ";
    default: return "unknown     ";
    }
}

void reestablished(lttentry_s* e) {
    OpIns ins;
    ins.lt = e->lt_name;
    ins.ap = e->ap_name;
    gpaMessage(e->is_lt ? 9930 : 9933, ins);
}

// Zero in saved_gpackint means that nothing is saved, so a second call leaves gpackint alone.
void restoreAckTime() {
    if (g.saved_gpackint) {
        g.gpackint = g.saved_gpackint;
        g.saved_gpackint = 0;
    }
}

// An awaited_entry outside 0 to g.n - 1 means no entry to time. With onlyWhenSent, the expiry is
// set just for an entry whose login, end or abort is marked as sent.
void awaitedTimer(bool onlyWhenSent) {
    if (g.awaited_entry < 0 || g.awaited_entry >= g.n) return;
    lttentry_s* e = lttEntry(g.awaited_entry);
    if (onlyWhenSent && !e->lsst[L_LOGIN_SENT] && !e->lsst[L_END_SENT] && !e->lsst[L_ABORT_SENT]) return;
    gpaStamp(g.gpackint, e->expiry);
}

bool anyRecoveryWord(const lttentry_s* e) {
    for (int i = 0; i < 6; ++i)
        if (e->recovery_words[i]) return true;
    return false;
}

// Code 3 for the link: a recovery when retries are left. True when the
// recovery runs (nothing else is done then).
bool brokenLink() {
    if (g.retry_count < g.retries) {
        ++g.retry_count;
        // The give-up time is fixed at the first retry and holds for the later ones. With retries
        // at 3, three breaks may each start a recovery before that time; a fourth logs 9998, sets
        // the count back to 0 and returns false.
        if (g.retry_count == 1) gpaStamp(g.maxdelay, g.giveup);
        char now[11];
        gpaStamp(0, now);
        if (std::memcmp(now, g.giveup, 11) > 0) {
            gpaMessage(9893);
            g.gpairesync = 0;
            return false;
        }
        gpaPrepareRecovery();
    } else if (g.retries != 0) {
        gpaMessage(9998);
        g.gpairesync = 0;
        g.retry_count = 0;
        return false;
    }
    // withCode calls this with gpairesync at zero, so with retries at 0 the function ends here and
    // the link is cleared like for any other code.
    if (!g.gpairesync) return false;
    OpIns ins;
    ins.lt = "CBT      ";
    ins.text = "AI ABORT IND";
    gpaMessage(9954, ins);
    char at[11];
    gpaStamp(g.delay, at);
    gpaSetTimer(at);
    OpIns delay;
    delay.text = std::to_string(g.delay);
    gpaMessage(9996, delay);
    return true;
}

void withCode(fjkdint_s* r) {
    const int code = r->status_code;
    lttentry_s* e = nullptr;
    if (isConnection(r->name3)) {
        if (code == 3) {
            // A recovery is already under way, so a further code 3 must neither use up a retry nor
            // clear the entries.
            if (g.gpairesync) return;
            if (brokenLink()) return;
        }
        gpaClearAll();
    } else {
        std::memcpy(r->name2, r->name3, 20);
        e = entryNamed(r->name2);
        if (!e) return;
        gpaAbortEntry(e);
    }
    if (e && (code == 2 || code == 8)) e->tx_pending = 0;
    if (!g.gpaltcdc) {
        OpIns ins;
        // The tenth byte stays zero and ends the nine-character name.
        char name[10] = {};
        std::memcpy(name, r->name3, 9);
        ins.lt = name;
        ins.text = statusText(code);
        gpaMessage(9954, ins);
        gpaLinkCheck();
    }
}

void suspend() {
    if (g.stage != Stage::Up) return;
    gpaMessage(9960);
    setStage(Stage::Lost);
    for (int i = 0; i < g.n; ++i) {
        lttentry_s* e = lttEntry(i);
        if (!e->is_lt && !e->is_ap) continue;
        std::memset(e->expiry, 0, sizeof e->expiry);
        // No acknowledgement can come while the link is away.
        gpaClearSlotTimers(e);
        // Word 3 marks an entry that was in word 2 when the link went; confirm later moves it on
        // to word 4.
        if (e->recovery_words[2]) {
            e->recovery_words[2] = 0;
            e->recovery_words[3] = 1;
        }
    }
    gpaSuspensionCheck();
}

void resume(const char* name20) {
    if (isExactConnection(name20)) {
        if (g.stage == Stage::Resuming) {
            gpaMessage(9962);
            g.gpaisust = 0;
            setStage(Stage::Up);
        } else if (g.resumption_mark) {
            gpaMessage(9962);
            setStage(Stage::Up);
            g.resumption_mark = false;
        }
        return;
    }
    lttentry_s* e = entryNamed(name20);
    if (!e) return;
    // Words 4 and 5 are the states that wait for a resumption; an entry in neither is left
    // untouched and gets no message.
    if (!e->recovery_words[4] && !e->recovery_words[5]) return;
    e->recovery_words[2] = 1;
    e->recovery_words[4] = e->recovery_words[5] = 0;
    reestablished(e);
    // Either way the entry's timers were stopped at the suspension.
    if (lost()) {
        e->recovery_words[3] = 1;
    } else {
        // The saved interval is put back before the answer timers start again.
        restoreAckTime();
        gpaRestartAnswerTimers(e);
    }
}

void disconnect(const char* name20) {
    if (isExactConnection(name20)) {
        setStage(Stage::Down);
        g.resumption_mark = false;
        g.in_flight = false;
        for (int i = 0; i < g.n; ++i) {
            lttentry_s* e = lttEntry(i);
            if ((e->is_lt || e->is_ap) && anyRecoveryWord(e)) gpaClearEntry(e);
        }
    } else if (lttentry_s* e = entryNamed(name20); e && e->is_lt) {
        const int at = lttIndex(e);
        // The end is taken before anything is cleared and is exclusive: an LT at index 2 with end
        // 5 clears 2, 3 and 4. The name of an entry that is not an LT clears nothing.
        const int end = lttGroupEnd(at);
        for (int k = at; k < end; ++k)
            if (lttEntry(k)->is_lt || lttEntry(k)->is_ap) gpaClearEntry(lttEntry(k));
    }
    gpaLinkCheck();
}

void confirm(const char* name20) {
    if (isExactConnection(name20)) {
        if (g.stage == Stage::FirstLoginAborted) {
            setStage(Stage::Down);
            g.resumption_mark = false;
            g.in_flight = false;
        } else if (g.stage == Stage::FirstLoginSent) {
            setStage(Stage::Up);
            g.retry_count = 0;
            awaitedTimer(false);
        } else if (!lost() && g.resumption_mark) {
            gpaMessage(9967);
            g.resumption_mark = false;
            setStage(Stage::Up);
            awaitedTimer(true);
        }
        return;
    }
    lttentry_s* e = entryNamed(name20);
    if (!e || !anyRecoveryWord(e)) return;
    // The lowest set word among 0, 1, 3 and 5 decides, and one confirmation makes one step. Word 0
    // wipes the six words; an entry with just word 2 or 4 set stays as it is.
    if (e->recovery_words[0]) {
        std::memset(e->recovery_words, 0, sizeof e->recovery_words);
    } else if (e->recovery_words[1]) {
        e->recovery_words[1] = 0;
        e->recovery_words[lost() ? 3 : 2] = 1;
    } else if (e->recovery_words[3]) {
        e->recovery_words[4] = 1;
        e->recovery_words[3] = 0;
        gpaSuspensionCheck();
    } else if (e->recovery_words[5]) {
        reestablished(e);
        e->recovery_words[5] = 0;
        if (lost()) {
            e->recovery_words[3] = 1;
        } else {
            restoreAckTime();
            e->recovery_words[2] = 1;
            gpaRestartAnswerTimers(e);
        }
    }
}

}  // namespace

void gpaStatusIndication(fjkdint_s* r, uint8_t sub) {
    if (r->status_code != 0) {
        withCode(r);
        return;
    }
    const char* d = r->data;
    // The name must lie wholly inside the data: 1 + 20 bytes for a resumption, 9 + 20 for the
    // other two. So data_len has to be at least 25 or 33, and a shorter PDU is ignored.
    const int length = r->data_len - 4;
    switch (sub) {
    case SUB_SENT:
        if (isExactConnection(r->name2)) {
            g.in_flight = false;
        } else if (lttentry_s* e = entryNamed(r->name2)) {
            e->tx_pending = 0;
        }
        break;
    case SUB_SUS: suspend(); break;
    case SUB_RES:
        if (length >= 21) resume(d + 1);
        break;
    case SUB_DIS:
        if (length >= 29) disconnect(d + 9);
        break;
    case SUB_CON:
        if (length >= 29) confirm(d + 9);
        break;
    default: break;
    }
}
