// Housekeeping of the message process: the operator message writer, clearing
// and aborting entries, the reset of the link when nothing is active any
// more, the abort of the whole link, the suspension check, the preparation of
// a link recovery, and the one process timer "FJKDGPA " with the answer
// timers it wakes.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gpa.h"
#include "loglibry/loglibry.h"
#include "rdx/sqlcode.h"
#include "usereqs/keys.h"
#include "usereqs/timers.h"

namespace {

// The connection itself has no LT name: nine zero bytes stand for it. Nine bytes are compared, so
// the caller must pass a full LT name field and not a shorter text.
bool isConnection(const char* name) { return std::memcmp(name, "\0\0\0\0\0\0\0\0\0", 9) == 0; }

// The result is three characters wide in each case, a null pointer included, so the text after the
// insert keeps its column. In the default case three bytes are read whatever they hold, and zero
// bytes become blanks.
std::string application(const char* ap) {
    if (!ap) return "   ";
    switch (ap[0]) {
    case 'F': return "FIN";
    case 'G': return "GPA";
    case 'A': return "APC";
    default: {
        std::string s(ap, 3);
        for (char& c : s)
            if (c == 0) c = ' ';
        return s;
    }
    }
}

// Cuts at the first zero byte and fills with blanks to exactly n characters, so fields without an
// end byte can be passed: "AB" with n = 4 gives "AB" and two blanks, and null gives four blanks.
std::string field(const char* p, size_t n) {
    if (!p) return std::string(n, ' ');
    std::string s(p, strnlen(p, n));
    s.resize(n, ' ');
    return s;
}

}  // namespace

// A zero first byte means that a timer is not running. The slots themselves stay in use, so their
// messages can still be acknowledged or given back to their queues.
void gpaClearSlotTimers(lttentry_s* e) {
    if (AckAreas* a = gpaAreas(e))
        for (AckSlot& s : a->acks) std::memset(s.expiry, 0, sizeof s.expiry);
}

std::string gpaFormat(int number, const OpIns& ins) {
    char catalogue[800] = {};
    get_msg(number, catalogue);
    std::string in(catalogue, strnlen(catalogue, 256));
    while (!in.empty() && (in.back() == '\n' || in.back() == '\r')) in.pop_back();
    std::string out;
    if (number == 9950) {
        // The beginning of a record of the network: what is not printable is
        // shown as a dot, so that the log stays readable.
        std::string shown = ins.text.substr(0, 70);
        for (char& c : shown)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) c = '.';
        return in.substr(0, std::min<size_t>(8, in.size())) + shown;
    }
    // These two texts are filled character by character: each '$' takes the next character of the
    // insert. When the insert is shorter than the row of '$', the remaining ones stay in the text.
    if (number == 9991 || number == 9992) {
        size_t k = 0;
        for (char c : in) out += c == '$' && k < ins.text.size() ? ins.text[k++] : c;
        return out;
    }
    for (size_t i = 0; i < in.size(); ++i) {
        // An '@' that is not followed by a digit is ordinary text and is copied, also at the very
        // end of the catalogue text.
        if (in[i] != '@' || i + 1 >= in.size() || in[i + 1] < '0' || in[i + 1] > '9') {
            out += in[i];
            continue;
        }
        const char marker = in[++i];
        switch (marker) {
        case '0': {
            // The return code comes from the process state and not from the inserts, so the
            // message must be written before another queue call changes it. A code of 4 is shown
            // as "04".
            char rc[16];
            std::snprintf(rc, sizeof rc, "%02d", g.last_queue_rc);
            out += rc;
            break;
        }
        case '1': out += ins.lt && isConnection(ins.lt) ? std::string("CBT") : field(ins.lt, 9); break;
        case '2': out += application(ins.ap); break;
        case '3': out += field(ins.value4, 4); break;
        case '4': out += field(ins.seq1, 6); break;
        case '5': out += field(ins.seq2, 6); break;
        case '6': out += ins.text; break;
        case '7': out += ins.entry ? field(ins.entry->whl, 2) : "  "; break;
        case '8': out += ins.entry ? field(ins.entry->kernel, 1) : " "; break;
        case '9': out += ins.entry ? field(ins.entry->icc_set, 6) : "      "; break;
        }
    }
    return out;
}

void gpaMessage(int number, const OpIns& ins) {
    const std::string out = gpaFormat(number, ins);
    const bool quiet = number == 5495 || number == 9895;
    QRXDiagLog("SLINKGPA", " ", out.c_str(), quiet ? "     " : "SLINK", quiet ? 46 : 32, quiet ? 46 : 32);
    // The faults of single messages go to the diagnosis log and their ack
    // field only.
    const bool diagnosisOnly = number == 9970 || number == 9971 || number == 9987 || number == 9988 || number == 9994;
    // The ring is written only once the LT table exists; before that a message reaches just the
    // diagnosis log and the message_written hook.
    if (g.head && !diagnosisOnly) gpaio.put_ring(out.c_str());
    // A message gone from its queue is a fault of the message traffic: the
    // message log keeps it beside the messages.
    if (number == 9973) gpaLogRecord(out.data(), out.size());
    if (gpaio.message_written) gpaio.message_written(number, out.c_str());
}

// Writes exactly 11 characters and no end byte, so the result goes straight into an expiry field.
// With 0 seconds it gives the present time, which answerTimers compares against.
void gpaStamp(long seconds, char* out) {
    extim_s stamp{};
    fjkextim(seconds, &stamp);
    std::memcpy(out, &stamp, 11);
}

// The process has this one timer for link retries, suspension and answers alike. What an expiry
// means is decided by the flags that gpaTimerExpired looks at.
void gpaSetTimer(const char* stamp11) {
    extim_s at;
    std::memcpy(&at, stamp11, 11);
    if (dsltim(DSLTIM_SET, "FJKDGPA ", &g.timer_flag, &at, nullptr) != 0) gpaAbend("102 - dsltim parameter error");
}

// Ends the session of one entry without telling the engine. The messages are freed before
// gpaFreeAreas, because their queue names and keys exist only in the acknowledgement slots.
void gpaClearEntry(lttentry_s* e) {
    std::memset(e->expiry, 0, sizeof e->expiry);
    if (AckAreas* a = gpaAreas(e)) {
        // By index: the entry is packed, a reference to its field would be misaligned.
        for (int k = 0; k < 4; ++k) e->reset_flag[k] = 1;
        // The messages that wait for their acknowledgement go back to their
        // queues, to be sent again on the next session.
        const int used = e->ack_next / 77;
        for (int k = 0; k < used && k < static_cast<int>(a->acks.size()); ++k) {
            const AckSlot& s = a->acks[k];
            if (s.entry == 0) continue;
            char q[9] = {};
            std::memcpy(q, s.queue, 8);
            // The slot holds the queue name in eight characters without an end byte. Blanks and
            // zeros are cut from the right, so "ABC" followed by five blanks becomes "ABC".
            for (int i = 7; i >= 0 && (q[i] == ' ' || q[i] == 0); --i) q[i] = 0;
            // A message that is no longer in its queue cannot be sent again. It is reported with
            // its ISN and the loop goes on, so the other messages are still freed.
            if (qFree(q, s.mrn, s.entry_time) == RDX_SQL_NOT_FOUND) {
                char isn[7] = {};
                std::memcpy(isn, s.isn, 6);
                OpIns ins;
                ins.lt = e->lt_name;
                ins.ap = e->ap_name;
                ins.seq1 = isn;
                gpaMessage(9973, ins);
            }
        }
    }
    gpaFreeAreas(e);
    e->isno = 0;
    e->osno = 0;
    std::memset(e->lsst, 0, sizeof e->lsst);
    std::memset(e->recovery_words, 0, sizeof e->recovery_words);
    e->tx_pending = 0;
    std::memset(e->auth_field, 0, sizeof e->auth_field);
    if (e->is_lt && lttIndex(e) + 1 < g.n) std::memset(lttEntry(lttIndex(e) + 1)->lsst, 0, sizeof e->lsst);
}

void gpaClearAll() {
    for (int i = 0; i < g.n; ++i) {
        lttentry_s* e = lttEntry(i);
        if (e->is_lt || e->is_ap) gpaClearEntry(e);
    }
}

// For a GPA entry the abort also covers the entries after it that carry the same LT name; for
// another application it stops after the entry itself. The table must therefore keep the entries
// of an LT together.
void gpaAbortEntry(lttentry_s* e) {
    const int start = lttIndex(e);
    for (int i = start; i < g.n; ++i) {
        lttentry_s* x = lttEntry(i);
        if (i > start && (std::memcmp(x->lt_name, e->lt_name, 9) != 0 || e->ap_name[0] != 'G')) break;
        // An entry whose only set word is the login request has sent nothing, so its request is
        // just dropped. With L_LOGIN_SENT set, say, the words are wiped and L_ABORT_REQ is set.
        // Both tests must run before the memset.
        bool onlyRequested = x->lsst[L_LOGIN_REQ] != 0;
        for (int w = 1; w < 8; ++w)
            if (x->lsst[w]) onlyRequested = false;
        const bool anything = lttActive(x);
        std::memset(x->lsst, 0, sizeof x->lsst);
        if (anything && !onlyRequested) x->lsst[L_ABORT_REQ] = 1;
        std::memset(x->expiry, 0, sizeof x->expiry);
        gpaClearSlotTimers(x);
    }
}

// A gpaltcdc of 1 means that the link is down, 0 that it is up. The retry count and the give-up
// time are wiped too, so a caller that wants to keep them must save them first, as
// gpaPrepareRecovery does.
void gpaLinkDown() {
    g.gpaltcdc = 1;
    g.stage = Stage::Down;
    g.gpaisust = 0;
    g.gpairesync = 0;
    g.retry_count = 0;
    std::memset(g.giveup, 0, sizeof g.giveup);
    g.resumption_mark = false;
    g.in_flight = false;
}

// Does nothing when the link is already down or while an LT or application is still active, so it
// can be called after each entry that ends; the last one brings the link down.
void gpaLinkCheck() {
    if (g.gpaltcdc) return;
    for (int i = 0; i < g.n; ++i) {
        const lttentry_s* e = lttEntry(i);
        if ((e->is_lt || e->is_ap) && lttActive(e)) return;
    }
    gpaLinkDown();
    // What the engine still reports of the old link is of no use now.
    while (gpaio.read_osi_msg(g.eng_rec) == 0) {
    }
    gpaMessage(9951);
    qDetach();
    qAttach();
    // The wait holds up the whole process, since everything runs on one thread.
    gpaio.sleep_seconds(10);
}

void gpaAbortLink() {
    // Clearing comes first, because gpaLinkCheck leaves the link alone as long as an entry is
    // active.
    gpaClearAll();
    gpaLinkCheck();
    g.cbt_aborting = true;
    g.reject = true;
}

void gpaSuspensionCheck() {
    for (int i = 0; i < g.n; ++i) {
        const lttentry_s* e = lttEntry(i);
        // One LT or application with this word set is enough to put the suspension off.
        if ((e->is_lt || e->is_ap) && e->recovery_words[3]) return;
    }
    gpaMessage(9961);
    g.stage = Stage::Resuming;
    g.gpaisust = 1;
    char at[11];
    gpaStamp(30, at);
    gpaSetTimer(at);
    // The answer time is raised to 3600 for the suspension and the old value kept aside. Running
    // this again before the old value is put back would save the 3600 in its place.
    g.saved_gpackint = g.gpackint;
    g.gpackint = 3600;
}

// Turns the state left by a lost link into requests for the next one: open sessions ask for a
// resynchronisation, unanswered logins are repeated or dropped, and ending or aborting sessions
// are wiped. The link recovery starts only if at least one entry is marked.
void gpaPrepareRecovery() {
    bool marked = false;
    // Read before gpaLinkDown changes gpaltcdc; it decides below whether an unanswered first login
    // is repeated.
    const bool wasUp = g.gpaltcdc == 0;
    for (int i = 0; i < g.n; ++i) {
        lttentry_s* e = lttEntry(i);
        if (!e->is_lt && !e->is_ap) continue;
        lttentry_s* next = i + 1 < g.n ? lttEntry(i + 1) : nullptr;
        if (e->is_lt && e->lsst[L_END_REQ]) {
            if (e->lsst[L_RESYNC_REQ]) marked = true;
            // Together with the step of the loop this passes over the entry after the LT, which
            // keeps its words as they are.
            ++i;
            continue;
        }
        if (e->is_lt && e->lsst[L_LOGIN_SENT]) {
            e->lsst[L_LOGIN_SENT] = 0;
            if (e->lsst[L_RESYNC_REQ]) {
                e->lsst[L_LOGIN_REQ] = 1;
                e->tx_pending = 0;
                marked = true;
            } else if (wasUp) {
                // The link was up, so an unanswered login that was no resynchronisation is given
                // up, and with it the login request of the entry that follows.
                if (next) next->lsst[L_LOGIN_REQ] = 0;
            } else {
                e->lsst[L_LOGIN_REQ] = 1;
                marked = true;
            }
            std::memset(e->recovery_words, 0, sizeof e->recovery_words);
            ++i;
            continue;
        }
        if (e->is_lt && next && next->is_ap && next->lsst[L_LOGIN_SENT]) {
            if (next->lsst[L_RESYNC_REQ]) {
                next->lsst[L_LOGIN_SENT] = 0;
                next->lsst[L_LOGIN_REQ] = 1;
            } else {
                // A select that was sent but not answered is taken back: the LT's count goes down
                // by one, not below zero, and the areas of the application are released.
                if (e->isno > 0) --e->isno;
                gpaFreeAreas(next);
                next->lsst[L_LOGIN_SENT] = 0;
                next->tx_pending = 0;
            }
        }
        // Sessions that were ending or aborting are not resumed. Wiping the words here also keeps
        // the L_OPEN test below from marking the entry.
        if (e->lsst[L_ABORT_REQ] || e->lsst[L_ABORT_SENT] || e->lsst[L_END_REQ] || e->lsst[L_END_SENT]) {
            gpaFreeAreas(e);
            if (e->is_lt && next && next->is_ap) gpaFreeAreas(next);
            e->isno = e->osno = 0;
            std::memset(e->lsst, 0, sizeof e->lsst);
            std::memset(e->recovery_words, 0, sizeof e->recovery_words);
            e->tx_pending = 0;
            std::memset(e->auth_field, 0, sizeof e->auth_field);
        }
        std::memset(e->expiry, 0, sizeof e->expiry);
        gpaClearSlotTimers(e);
        if (e->lsst[L_OPEN]) {
            e->lsst[L_RESYNC_REQ] = 1;
            e->lsst[L_LOGIN_REQ] = 1;
            e->lsst[L_OPEN] = e->lsst[L_ABORT_REQ] = e->lsst[L_ABORT_SENT] = 0;
            std::memset(e->recovery_words, 0, sizeof e->recovery_words);
            e->tx_pending = 0;
            marked = true;
        }
    }
    if (marked) {
        const int retries = g.retry_count;
        char giveup[11];
        std::memcpy(giveup, g.giveup, 11);
        gpaLinkDown();
        // The retry state belongs to the recovery that starts here.
        g.retry_count = retries;
        std::memcpy(g.giveup, giveup, 11);
        // Must follow gpaLinkDown, which clears this flag. While it is set, gpaTimerExpired takes
        // the next expiry as a retry of the link and does not look at the answer timers.
        g.gpairesync = 1;
        g.built = false;
        g.reject = false;
        while (gpaio.read_osi_msg(g.eng_rec) == 0) {
        }
    } else {
        g.retry_count = 0;
        g.gpairesync = 0;
    }
}

void gpaRestartAnswerTimers(lttentry_s* e) {
    // While the answer to an end or abort is awaited, only the entry's own timer is started; the
    // timers of its messages stay untouched.
    if (e->lsst[L_END_SENT] || e->lsst[L_ABORT_SENT]) {
        gpaStamp(g.gpackint, e->expiry);
        return;
    }
    // The messages still waiting for their acknowledgement count their time
    // afresh from here: the time the link was away does not count.
    AckAreas* a = gpaAreas(e);
    if (!a) return;
    const int used = e->ack_next / 77;
    for (int k = 0; k < used && k < static_cast<int>(a->acks.size()); ++k)
        if (a->acks[k].entry != 0) gpaStamp(g.gpackint, a->acks[k].expiry);
}

namespace {

// Stamps are digits of fixed width with the largest unit first, so comparing bytes compares times.
// A stamp equal to now is due.
bool due(const char* stamp, const char* now) { return stamp[0] != 0 && std::memcmp(stamp, now, 11) <= 0; }

// Answers that do not come are handled in steps: a missing login or end answer leads to an abort,
// and a missing abort answer clears the entry and may bring the link down. Only the oldest
// unacknowledged message of an entry is looked at.
void answerTimers() {
    char now[11];
    gpaStamp(0, now);
    for (int i = 0; i < g.n; ++i) {
        lttentry_s* e = lttEntry(i);
        if (!e->is_lt && !e->is_ap) continue;
        if (!due(e->expiry, now)) {
            // The acknowledgement timer counts only while no answer is awaited.
            const AckSlot* s = e->isno > 0 && e->expiry[0] == 0 ? gpaOldestSlot(e) : nullptr;
            if (s && due(s->expiry, now)) {
                char isn[7] = {};
                std::memcpy(isn, s->isn, 6);
                OpIns ins;
                ins.lt = e->lt_name;
                ins.ap = e->ap_name;
                ins.seq1 = isn;
                gpaMessage(9974, ins);
                gpaAbortEntry(e);
            }
            continue;
        }
        // Stopped before the case is handled, so that the same expiry is not reported again in the
        // next pass.
        std::memset(e->expiry, 0, sizeof e->expiry);
        OpIns ins;
        ins.lt = e->lt_name;
        ins.ap = e->ap_name;
        if (e->lsst[L_LOGIN_SENT]) {
            gpaMessage(e->is_lt ? 9904 : 9924, ins);
            gpaAbortEntry(e);
        } else if (e->lsst[L_END_SENT]) {
            gpaMessage(e->is_lt ? 9914 : 9934, ins);
            gpaAbortEntry(e);
        } else if (e->lsst[L_ABORT_SENT]) {
            gpaMessage(9944, ins);
            gpaClearEntry(e);
            if (e->is_lt) gpaLinkCheck();
        }
    }
}

}  // namespace

void gpaTimerExpired() {
    g.timer_flag = 0;
    if (g.gpairesync) {
        char count[16];
        std::snprintf(count, sizeof count, "%d", g.retry_count);
        OpIns ins;
        ins.text = count;
        gpaMessage(9997, ins);
        dsltim(DSLTIM_REMOVE, "FJKDGPA ", nullptr, nullptr, nullptr);
        g.gpairesync = 0;
        // Opening the windows lets the send cycle write again: one message record and up to three
        // command records.
        g.msg_window = 1;
        g.cmd_window = 3;
    } else if (g.gpaisust) {
        g.gpaisust = 0;
        g.msg_window = 1;
        g.cmd_window = 3;
    } else {
        answerTimers();
    }
}

// Picks the earliest of all running entry and slot timers: with an entry due at 120500 and a
// message at 120430 on the same day, the timer is set for 120430. When nothing runs, the timer is
// left as it is.
void gpaSetProcessTimer() {
    char earliest[11];
    std::memset(earliest, '9', sizeof earliest);
    bool found = false;
    for (int i = 0; i < g.n; ++i) {
        lttentry_s* e = lttEntry(i);
        if (e->expiry[0] != 0 && std::memcmp(e->expiry, earliest, 11) < 0) {
            std::memcpy(earliest, e->expiry, 11);
            found = true;
        }
        const AckSlot* s = e->isno > 0 ? gpaOldestSlot(e) : nullptr;
        if (s && s->expiry[0] != 0 && std::memcmp(s->expiry, earliest, 11) < 0) {
            std::memcpy(earliest, s->expiry, 11);
            found = true;
        }
    }
    if (found) gpaSetTimer(earliest);
}

namespace {

// Reads six characters without needing an end byte. A character that is no digit counts as 0, so a
// blank in front does no harm: " 00042" gives 42.
long number6(const char* p) {
    long n = 0;
    for (int i = 0; i < 6; ++i) n = n * 10 + (p[i] >= '0' && p[i] <= '9' ? p[i] - '0' : 0);
    return n;
}

std::string trimmed(const char* q8) {
    std::string q(q8, strnlen(q8, 8));
    while (!q.empty() && q.back() == ' ') q.pop_back();
    return q;
}

// The caller must return after this: the replay is given up where it stands, and what it has
// already put back or changed is not undone.
void mismatch(lttentry_s* e) {
    OpIns ins;
    ins.lt = e->lt_name;
    ins.ap = e->ap_name;
    gpaMessage(9999, ins);
    e->lsst[L_ABORT_REQ] = 1;
}

}  // namespace

void gpaReplay(lttentry_s* e, const std::string& value, const char* counter) {
    // The value needs 29 characters: four in front, four sequence numbers of six at 4, 10, 16 and
    // 22, and the indicator at 28. The counter must match the one stored at offset 12 of the
    // entry's authentication field, else the answer belongs to another recovery attempt.
    if (value.size() < 29 || std::memcmp(e->auth_field + 12, counter, 4) != 0) {
        mismatch(e);
        return;
    }
    const char* isnA = value.data() + 4;
    const char* isnB = value.data() + 10;
    const char* osnA = value.data() + 16;
    const char* osnB = value.data() + 22;
    const char indicator = value[28];
    AckAreas* a = gpaAreas(e);
    if (!a && !gpaAllocateAreas(e)) {
        mismatch(e);
        return;
    }
    a = gpaAreas(e);
    // Input side: the messages the network did not receive go back to their
    // queues without their PDE trailer, to be numbered again from ISN A.
    if (std::memcmp(e->last_isn, isnB, 6) != 0 && e->isno > 0) {
        long n = number6(e->last_isn) - number6(isnA);
        // Sequence numbers wrap after 999999: last ISN 000002 and ISN A 999999 give -999997, which
        // becomes 3. More than a window cannot be outstanding, so a larger distance is a mismatch.
        if (n < 0) n += 1000000;
        if (n > e->window) {
            mismatch(e);
            return;
        }
        std::vector<std::string> queues;
        for (long k = 0; k < n; ++k) {
            if (e->ack_next < 77) {
                mismatch(e);
                return;
            }
            // Slots are taken from the end, newest message first. With last ISN 000012 and ISN A
            // 000010, n is 2: an ack_next of 231 drops to 154 and then 77, slots 2 and 1 are
            // returned and slot 0 stays.
            e->ack_next -= 77;
            --e->isno;
            AckSlot& s = a->acks[e->ack_next / 77];
            const std::string q = trimmed(s.queue);
            bool first = true;
            for (const auto& known : queues)
                if (known == q) first = false;
            int found = 0;
            if (first && queues.size() < 4) {
                queues.push_back(q);
                // Done once for each queue name. A message that this read takes is freed at once,
                // so it does not stay in use.
                if (qGetNext(q.c_str(), nullptr, 0) == 0) qFree(q.c_str(), g.qbuf->mrn, g.qbuf->queuetime);
            }
            // The message has been in use by this process since it was sent, so an in-use answer
            // is expected here and is no failure.
            found = qGet(q.c_str(), s.mrn, s.entry_time, true);
            if (found != 0) {
                mismatch(e);
                return;
            }
            gpaRemovePde(g.work_text);
            // The changed text is stored before the message is freed, so a later reader does not
            // find the old trailer. The slot is emptied last, because qFree still needs its keys.
            qUpdate(q.c_str());
            qFree(q.c_str(), s.mrn, s.entry_time);
            s = AckSlot{};
        }
        for (const auto& q : queues) {
            // Only the send queues that got a message back are marked, unlike in gpaClearEntry,
            // which marks all four.
            for (int k = 0; k < 4; ++k)
                if (trimmed(e->snd_queue[k]) == q) e->reset_flag[k] = 1;
        }
    }
    std::memcpy(e->nisn, isnA, 6);
    std::memcpy(e->last_isn, isnA, 6);
    // Output side: acknowledgements the network did not receive are sent again.
    if (std::memcmp(osnA, e->last_tosn, 6) == 0 || indicator != '1') {
        e->osno = 0;
        e->osna_p_next = 0;
    } else {
        // Distance from OSN B to the last OSN sent, with the same wrap as on the input side.
        long d = number6(e->last_tosn) - number6(osnB);
        if (d < 0) d += 1000000;
        if (d > e->window) {
            mismatch(e);
            return;
        }
        if (d == 0) {
            // The last OSN sent already equals OSN B, so only the next number has to be taken
            // over.
            std::memcpy(e->nosn, osnA, 6);
            return;
        }
        const int kept = e->osna_s_next / OSNA_SLOT;
        auto findOsn = [&](const char* osn) {
            // A kept slot is four bytes of length and then the text, with the OSN at offset 22 of
            // the text, so it is compared at byte 26 of the slot.
            for (int k = 0; k < kept; ++k)
                if (std::memcmp(a->osna_s.data() + k * OSNA_SLOT + 4 + 22, osn, 6) == 0) return k;
            return -1;
        };
        int from = findOsn(osnB);
        if (from >= 0) {
            // OSN B itself arrived, so sending starts with the slot after it. If OSN B is no
            // longer kept, its successor may still be the first one there; if neither is found,
            // the gap cannot be filled.
            ++from;
        } else {
            char next[7] = {};
            inc_no(osnB, next);
            from = findOsn(next);
            if (from < 0) {
                mismatch(e);
                return;
            }
        }
        // Last OSN 000010 and OSN B 000007 give d = 3. With 6 to 10 kept, 7 is at index 1 and from
        // is 2, so slots 8, 9 and 10 are copied. The count never exceeds the window, for which the
        // areas are allocated.
        const int count = std::min<int>(static_cast<int>(d), kept - from);
        std::memcpy(a->osna_p.data(), a->osna_s.data() + from * OSNA_SLOT, static_cast<size_t>(count) * OSNA_SLOT);
        e->osno = static_cast<int16_t>(count);
        e->osna_p_next = count * OSNA_SLOT;
    }
    std::memcpy(e->nosn, osnA, 6);
    // Set back to OSN B, so that the acknowledgements copied above count as not yet sent.
    std::memcpy(e->last_tosn, osnB, 6);
}
