// Records from the engine: its command pipe (acknowledgements, which open the
// windows again, and the answer to the status query) and its message pipe
// (status indications, and the PDUs of the network).
#include <cstring>
#include <string>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "basetool/wipe.h"
#include "gpa.h"
#include "usereqs/codepage.h"
#include "usereqs/dates.h"
#include "usereqs/fjkautp.h"
#include "usereqs/fjkmac.h"
#include "usereqs/keys.h"
#include "usereqs/trace.h"

namespace {

// The code word that marks a record on the command pipe as the answer to a status query;
// gpaReadEngineCommands ignores the value of other codes.
enum : int32_t { ENG_STATUS_ANSWER = 6 };

// Converts the record in place with memetoa, so it must run once per record. data_len counts 4
// bytes ahead of the text, and the rest is clamped to 0..FJK_DINT_DATA_SIZE so that a bad length
// can't run past data. rand_resp is converted only when its first byte is set.
void toAscii(fjkdint_s* r) {
    int text = r->data_len - 4;
    if (text < 0) text = 0;
    if (text > FJK_DINT_DATA_SIZE) text = FJK_DINT_DATA_SIZE;
    memetoa(r->data, r->data, static_cast<size_t>(text));
    if (r->rand_resp[0] != 0) memetoa(r->rand_resp, r->rand_resp, 8);
    memetoa(r->name1, r->name1, 20);
    memetoa(r->name2, r->name2, 20);
    memetoa(r->name3, r->name3, 20);
}

// ---- the PDUs of the network --------------------------------------------------

// The text of the PDU in work (ASCII).
std::string pdu;
// The receive queue of the entry current before the PDU came.
int lastEntry = -1;

// Yields exactly n characters, filled with blanks where the PDU ends early, so callers may copy n
// bytes or take [0] without a length test. With a PDU of 25 characters, at(22, 6) gives its last
// three characters and three blanks.
std::string at(size_t pos, size_t n) {
    if (pos >= pdu.size()) return std::string(n, ' ');
    std::string s = pdu.substr(pos, n);
    s.resize(n, ' ');
    return s;
}

OpIns insOf(const lttentry_s* e) {
    OpIns ins;
    ins.lt = e->lt_name;
    ins.ap = e->ap_name;
    return ins;
}

// Message 9950: the first 70 characters of the PDU that could not be taken.
void showRejectedPdu() {
    OpIns ins;
    ins.text = pdu.substr(0, 70);
    gpaMessage(9950, ins);
}

// An entry with no status flag set is passed over in silence; a null entry is still reported.
void unexpected(const lttentry_s* e) {
    if (e && !lttActive(e)) return;
    gpaMessage(9969);
    showRejectedPdu();
}

bool usable(const lttentry_s* e) { return lttActive(e) && !e->lsst[L_ABORT_REQ] && !e->lsst[L_ABORT_SENT]; }

// Compares 20 bytes from the start of lt_name, so what follows the nine-character name in the
// entry counts too. It relies on toAscii having converted name2.
int byName2(const char* name2) {
    for (int i = 0; i < g.n; ++i)
        if (std::memcmp(lttName20(lttEntry(i)), name2, 20) == 0) return i;
    return -1;
}

// The LT name sits at characters 6 to 14, hence the minimum of 15. Aliases and applications can
// carry the same nine characters, so only LT entries may match.
int ltByText() {
    if (pdu.size() < 15) return -1;
    for (int i = 0; i < g.n; ++i) {
        const lttentry_s* e = lttEntry(i);
        if (e->is_lt && std::memcmp(e->lt_name, pdu.data() + 6, 9) == 0) return i;
    }
    return -1;
}

// An LT name alone doesn't identify an application, so the one-letter application at apPos must
// match as well. That position differs by service, and the caller supplies it.
int appByText(size_t apPos) {
    if (pdu.size() <= apPos || pdu.size() < 15) return -1;
    for (int i = 0; i < g.n; ++i) {
        const lttentry_s* e = lttEntry(i);
        if (e->is_ap && std::memcmp(e->lt_name, pdu.data() + 6, 9) == 0 && e->ap_name[0] == pdu[apPos]) return i;
    }
    return -1;
}

// The header names the entry: its session, application and LT or one of the
// addresses the LT serves.
bool headerBelongs(int index) {
    // The shortest header accepted has 28 characters: the session number is at 18 to 21 and the
    // sequence number at 22 to 27.
    const lttentry_s* e = lttEntry(index);
    if (pdu.size() < 28 || std::memcmp(pdu.data() + 18, e->session_no, 4) != 0) return false;
    const char ap = pdu[3];
    if (!(ap == 'A' || (ap == 'F' && e->is_ap && e->ap_name[0] == 'F'))) return false;
    const int lt = lttOwnerLt(index);
    if (std::memcmp(pdu.data() + 6, e->lt_name, 9) == 0) return true;
    // With an owner LT the search covers the LT and its whole group; without one it covers just
    // the entry itself. For an LT at 4 whose group ends at 7, entries 4, 5 and 6 are tried.
    for (int k = lt < 0 ? index : lt; k < (lt < 0 ? index + 1 : lttGroupEnd(lt)); ++k)
        if (std::memcmp(pdu.data() + 6, lttEntry(k)->lt_name, 9) == 0) return true;
    return false;
}

// Puts the acknowledgement into two areas with different rules when full: osna_p takes no more,
// while osna_s drops its oldest slot to make room for the new one.
void queueOutputAck(lttentry_s* e, const std::string& text) {
    AckAreas* a = gpaAreas(e);
    if (!a) return;
    char slot[OSNA_SLOT] = {};
    // The length word counts itself and the two bytes after it. A rejecting acknowledgement of 65
    // characters gives 69, the osna_slot_len that lttBuild sets.
    const int16_t block = static_cast<int16_t>(text.size() + 4);
    std::memcpy(slot, &block, 2);
    std::memcpy(slot + 4, text.data(), std::min<size_t>(text.size(), OSNA_TEXT));
    const size_t capacity = a->osna_p.size() / OSNA_SLOT;
    if (static_cast<size_t>(e->osna_p_next / OSNA_SLOT) < capacity) {
        std::memcpy(a->osna_p.data() + e->osna_p_next, slot, OSNA_SLOT);
        e->osna_p_next += OSNA_SLOT;
    }
    const size_t kept = static_cast<size_t>(e->osna_s_next / OSNA_SLOT);
    if (kept >= a->osna_s.size() / OSNA_SLOT) {
        // osna_s_next stays at the end here: the slots move down by one and the new one takes the
        // last place.
        std::memmove(a->osna_s.data(), a->osna_s.data() + OSNA_SLOT, a->osna_s.size() - OSNA_SLOT);
        std::memcpy(a->osna_s.data() + a->osna_s.size() - OSNA_SLOT, slot, OSNA_SLOT);
    } else {
        std::memcpy(a->osna_s.data() + e->osna_s_next, slot, OSNA_SLOT);
        e->osna_s_next += OSNA_SLOT;
    }
}

// Checks an output message, queues its acknowledgement and then advances the sequence number. A
// bad checksum leads to a negative acknowledgement, but a wrong number or a full window aborts the
// entry without one.
void outputMessage(int index) {
    std::string sum;
    // Assumes a rejection until the checksum proves right, so a failed computation or a missing
    // CHK field also counts as negative.
    bool negative = true;
    if (gpaChecksum(pdu, false, sum) == 0) {
        // The search starts at the end of block 4, so that the same characters inside the message
        // text aren't taken for the trailer. The 12 characters compared begin 5 further on, behind
        // the tag.
        const size_t chk = pdu.find("{CHK:", gpaBlock4End(pdu));
        negative = chk == std::string::npos || pdu.compare(chk + 5, 12, sum) != 0;
    }
    if (index < 0) return;
    lttentry_s* e = lttEntry(index);
    if (!usable(e) || !headerBelongs(index)) {
        unexpected(e);
        return;
    }
    char expected[7] = {};
    // last_tosn and last_osn are set before the test, so after an abort they show the last number
    // taken and the one awaited. nosn itself moves on only at the end, once the acknowledgement
    // has been queued.
    std::memcpy(e->last_tosn, e->nosn, 6);
    inc_no(e->nosn, expected);
    std::memcpy(e->last_osn, expected, 6);
    const std::string osn = at(22, 6);
    // The number is right but the window full: 9976. The number is wrong: 9975, whatever the
    // window.
    if (osn != std::string(expected, 6) || e->osno >= e->window) {
        OpIns ins = insOf(e);
        ins.seq1 = expected;
        ins.seq2 = osn.c_str();
        gpaMessage(osn == std::string(expected, 6) ? 9976 : 9975, ins);
        gpaAbortEntry(e);
        return;
    }
    // A rejected message keeps its place in the sequence, so processing goes on after this block;
    // the text of 9987 is kept, padded with blanks, as its ack field.
    if (negative) {
        const std::string m = gpaFormat(9987, insOf(e));
        std::memset(g.work_ack, ' ', sizeof g.work_ack);
        std::memcpy(g.work_ack, m.data(), std::min(m.size(), sizeof g.work_ack));
        gpaMessage(9987, insOf(e));
    }
    // Authenticated all the same: its ack field shows the result.
    if (e->is_ap && e->ap_name[0] == 'F') {
        char result[AUTP_MESSAGE_AREA + 1] = {};
        std::string text = pdu;
        // A result other than 99 replaces what work_ack held, including the 9987 text set above.
        if (gpaFinCheck(e, text, result) != 99) std::memcpy(g.work_ack, result, sizeof g.work_ack);
    }
    // The message type decides whom an end request concerns: 008 marks the application itself, 009
    // the LT that owns it.
    const std::string type = at(33, 3);
    if (type == "008" && e->is_ap) {
        e->lsst[L_END_REQ] = 1;
        gpaMessage(9966, insOf(e));
    } else if (type == "009") {
        lttentry_s* lt = lttEntry(lttOwnerLt(index));
        lt->lsst[L_END_REQ] = 1;
        gpaMessage(9965, insOf(lt));
    }
    char stamp[64];
    const time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d%02d", tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min);
    // The header repeats that of the message with service 21 in place of its own: application
    // letter, address, session and OSN keep their order. Field 451 is 0 for accepted and 1 for
    // rejected, and a rejection adds 405 with Y01.
    std::string ack = "{1:" + at(3, 1) + "21" + at(6, 12) + at(18, 4) + osn + "}{4:{177:" + std::string(stamp, 10) +
                      "}{451:" + (negative ? "1}{405:Y01}}" : "0}}");
    wipeSecret(g.work_key2, sizeof g.work_key2);
    std::memcpy(g.work_key2, osn.data(), 6);
    queueOutputAck(e, ack);
    std::memcpy(e->last_tosn, osn.data(), 6);
    ++e->osno;
    std::memcpy(e->nosn, expected, 6);
}

// Matches an acknowledgement to the oldest message still waiting for one, joins it to the stored
// copy and sends that on its route, then frees the slot.
void inputAck(int index) {
    if (index < 0) return;
    lttentry_s* e = lttEntry(index);
    if (!usable(e) || !headerBelongs(index)) {
        unexpected(e);
        return;
    }
    // Acknowledgements must come in the order of sending. One that names another ISN, or comes
    // when no slot is waiting, gives message 9972 and aborts the entry.
    AckSlot* s = gpaOldestSlot(e);
    const std::string isn = at(22, 6);
    if (!s || std::memcmp(s->isn, isn.data(), 6) != 0) {
        OpIns ins = insOf(e);
        char slotIsn[7] = {};
        if (s) std::memcpy(slotIsn, s->isn, 6);
        ins.seq1 = slotIsn;
        ins.seq2 = isn.c_str();
        gpaMessage(9972, ins);
        gpaAbortEntry(e);
        return;
    }
    std::memcpy(e->last_tisn, s->isn, 6);
    char q[9] = {};
    std::memcpy(q, s->queue, 8);
    // Queue names are filled up to 8 with blanks or zeros; trimming from the end leaves a C
    // string, and a name of full length is ended by q[8].
    for (int i = 7; i >= 0 && (q[i] == ' ' || q[i] == 0); --i) q[i] = 0;
    if (qGet(q, s->mrn, s->entry_time, true) == 0) {
        // The acknowledgement's text and the ISN go into the work areas after qGet and before
        // qUpdate, so that they are in place when the stored copy is rewritten.
        std::memset(g.work_ack, ' ', sizeof g.work_ack);
        std::memcpy(g.work_ack, pdu.data(), std::min(pdu.size(), sizeof g.work_ack));
        std::memset(g.qbuf->key1, 0, sizeof g.qbuf->key1);
        std::memcpy(g.qbuf->key1, isn.data(), 6);
        // The stored copy keeps its PDE trailer until the route moves it on:
        // a power cut after the update and before the route leaves it in its
        // send queue, where the next session must send it as a possible
        // duplicate, never again as a new message under a new ISN. That
        // session receives its acknowledgement again, so the update need not
        // wait for the disk: the route's commit takes it there.
        qUpdate(q, true);
        gpaRemovePde(g.work_text);
        qRoute(q);
    } else {
        // A message that can't be read from its queue is reported, but the slot is still given
        // back below, or the window would stay one short.
        OpIns ins = insOf(e);
        char slotIsn[7] = {};
        std::memcpy(slotIsn, s->isn, 6);
        ins.seq1 = slotIsn;
        gpaMessage(9973, ins);
    }
    AckAreas* a = gpaAreas(e);
    // Taking out the first slot and adding an empty one at the end keeps the number of slots
    // constant. ack_next goes back by one slot of 77 bytes, the ack_slot_len set in lttBuild, and
    // isno drops with it.
    a->acks.erase(a->acks.begin());
    a->acks.push_back(AckSlot{});
    e->ack_next -= 77;
    --e->isno;
}

// The MAC of an answer: the 32 characters at from, MACed as field 501, must
// equal the 8 characters behind them.
bool answerMacOk(const lttentry_s* e, size_t from) {
    // 40 is the 32 characters MACed plus the 8 of the MAC. For a login answer from is 27, so the
    // MAC stands at 59 to 66; for a select answer it is 44, with the MAC at 76 to 83.
    if (pdu.size() < from + 40) return false;
    char copy[64] = {};
    std::memcpy(copy, pdu.data() + from, 32);
    char mac[9] = {};
    // A secure login is known by a login_rand that isn't empty: the key is then four bytes of the
    // random value followed by four of the response. Otherwise the 16-byte session key serves.
    if (e->login_rand[0] != 0) {
        char key[8];
        std::memcpy(key, e->login_rand, 4);
        std::memcpy(key + 4, e->login_resp, 4);
        fjkmaca4(key, 8, copy, 32, mac);
    } else {
        fjkmaca3(reinterpret_cast<const char*>(e->session_key), 16, copy, 32, mac);
    }
    return std::memcmp(mac, pdu.data() + from + 32, 8) == 0;
}

// Clears every status flag, L_OPEN and L_LOGIN_SENT included, and leaves the abort request alone
// standing. It can therefore undo openEntry, and a second answer no longer counts as awaited.
void failEntry(lttentry_s* e, std::string& insert, const char* text) {
    std::memset(e->lsst, 0, sizeof e->lsst);
    e->lsst[L_ABORT_REQ] = 1;
    insert = text;
}

// The offsets come from the caller because the select answer has the same fields 17 characters
// later: 39, 123 and 97 for a login become 56, 140 and 114. The session number kept here is what
// headerBelongs compares later.
void openEntry(lttentry_s* e, size_t nlsnAt, size_t windowAt, size_t sessionAt) {
    std::memcpy(e->nlsn, at(nlsnAt, 4).data(), 4);
    gpaio.upd_nlsn(e);
    std::memset(e->expiry, 0, sizeof e->expiry);
    e->lsst[L_OPEN] = 1;
    e->lsst[L_LOGIN_SENT] = 0;
    e->recovery_words[1] = 1;
    e->window = static_cast<int16_t>(std::atoi(at(windowAt, 3).c_str()));
    std::memcpy(e->session_no, at(sessionAt, 4).data(), 4);
}

void zeroSequences(lttentry_s* e) {
    for (char* f : {e->nisn, e->nosn, e->last_isn, e->last_osn, e->rec_isn, e->rec_osn, e->last_tisn, e->last_tosn})
        std::memcpy(f, "000000", 6);
}

// Tells gpaPdu that the answer already went to its receive queue, so that it isn't stored a second
// time; gpaPdu resets it for each PDU.
bool stored = false;

// The answer is queued here, ahead of the gpaReplay call that follows in the callers, and not at
// the end of gpaPdu.
void storeAnswer(lttentry_s* e) {
    g.work_text = pdu;
    g.work_new = true;
    std::memset(g.work_tid, 0, sizeof g.work_tid);
    std::memcpy(g.work_tid, e->lt_name, 9);
    char q[9] = {};
    std::memcpy(q, e->rcv_queue, 8);
    for (int i = 7; i >= 0 && (q[i] == ' ' || q[i] == 0); --i) q[i] = 0;
    qRouteNew(q);
    stored = true;
}

// The entry of an answer to its login or select; null when none was sent.
lttentry_s* awaitedAnswer(int index) {
    if (index < 0) return nullptr;
    lttentry_s* e = lttEntry(index);
    if (e->lsst[L_LOGIN_SENT]) return e;
    unexpected(e);
    return nullptr;
}

// A select answer (positive or negative) ends the select's place in the
// LT's window.
void selectAnswered(int index) {
    lttentry_s* lt = lttEntry(lttOwnerLt(index));
    // The test keeps the count from falling below zero when no place is taken.
    if (lt->isno > 0) --lt->isno;
    std::memcpy(lt->last_tisn, at(22, 6).data(), 6);
}

// Checks MAC, date and areas in turn; the first failure skips the rest, and one closing message
// tells the outcome: 9902 for success, 9903 with the reason in insert.
void loginAnswer(int index) {
    lttentry_s* e = awaitedAnswer(index);
    if (!e) return;
    std::string insert;
    bool aborted = false;
    if (!answerMacOk(e, 27)) {
        failEntry(e, insert, "MAC ERROR   ");
        aborted = true;
    }
    if (!aborted) {
        const std::string date = at(107, 6);
        const time_t now = time(nullptr);
        struct tm tm {};
        localtime_r(&now, &tm);
        char today[40];  // room for any int: the compiler does not know the fields' ranges
        std::snprintf(today, sizeof today, "%02d%02d%02d", tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday);
        // The date of the answer may lie up to 14 days from the local date in either direction. A
        // difference of 15 fails the login before the entry is opened.
        const long apart = std::labs(static_cast<long>(tpz_get_day(date.c_str())) - tpz_get_day(today));
        if (apart > 14) {
            OpIns ins = insOf(e);
            ins.text = date;
            gpaMessage(9939, ins);
            failEntry(e, insert, "CHECK DATE...");
            aborted = true;
        }
    }
    if (!aborted) {
        openEntry(e, 39, 123, 97);
        const size_t f330 = pdu.find("330:");
        // The areas are allocated once and reused by later sessions. If that fails, failEntry
        // takes back the open state set just above.
        if (!e->ack_table && !gpaAllocateAreas(e)) {
            failEntry(e, insert, "GETMAIN     ");
            aborted = true;
        } else if (f330 != std::string::npos) {
            storeAnswer(e);
            gpaReplay(e, pdu.substr(f330 + 4), at(77, 4).c_str());
        } else {
            // With no field 330 there is nothing to replay, and both directions start from 000000.
            zeroSequences(e);
        }
    }
    OpIns ins = insOf(e);
    ins.text = insert;
    gpaMessage(aborted ? 9903 : 9902, ins);
    e->lsst[L_RESYNC_REQ] = 0;
}

// Works like loginAnswer, but the sequence numbers come from field 333. Field 330 is looked at
// only when 333 is absent, which is accepted only after a resynchronization request.
void selectAnswer(int index) {
    lttentry_s* e = awaitedAnswer(index);
    if (!e) return;
    selectAnswered(index);
    std::string insert;
    bool aborted = false;
    if (!answerMacOk(e, 44)) {
        failEntry(e, insert, "MAC ERROR   ");
        aborted = true;
    }
    if (!aborted) {
        openEntry(e, 56, 140, 114);
        e->selct[0] = at(149, 1)[0];
        e->selct[1] = at(150, 1)[0];
        e->selct[2] = at(157, 1)[0];
        const size_t f333 = pdu.find("333:");
        const size_t f330 = pdu.find("330:");
        if (f333 != std::string::npos) {
            // The value: session opened (YYMMDDHHMM), LT address, session
            // number, then the ISN and the OSN as its 27th to 38th characters.
            const std::string isn = at(f333 + 4 + 26, 6), osn = at(f333 + 4 + 32, 6);
            for (char* f : {e->nisn, e->last_isn, e->rec_isn, e->last_tisn}) std::memcpy(f, isn.data(), 6);
            for (char* f : {e->nosn, e->last_osn, e->rec_osn, e->last_tosn}) std::memcpy(f, osn.data(), 6);
            if (!e->ack_table && !gpaAllocateAreas(e)) {
                failEntry(e, insert, "GETMAIN     ");
                aborted = true;
            }
        } else if (!e->lsst[L_RESYNC_REQ]) {
            failEntry(e, insert, "No Field 333");
            aborted = true;
        }
        if (!aborted && f333 == std::string::npos && f330 != std::string::npos) {
            if (!e->ack_table) gpaAllocateAreas(e);
            storeAnswer(e);
            gpaReplay(e, pdu.substr(f330 + 4), at(94, 4).c_str());
        }
    }
    if (!aborted) {
        char result[AUTP_MESSAGE_AREA + 1] = {};
        std::string text = pdu;
        const int rc = gpaFinCheck(e, text, result);
        // 0, 4 and 99 let the select stand; another result drops the open state and asks for an
        // abort.
        if (rc != 0 && rc != 4 && rc != 99) {
            failEntry(e, insert, "ROG fail");
            aborted = true;
        }
    }
    OpIns ins = insOf(e);
    ins.text = insert;
    gpaMessage(aborted ? 9923 : 9922, ins);
}

// Clears the applications of the group before the LT itself, and checks the link last, when the
// whole group is down. lt must be an LT entry inside the table, as its index comes from its
// address.
void clearLt(lttentry_s* lt) {
    const int i = lttIndex(lt);
    for (int k = i + 1; k < lttGroupEnd(i); ++k)
        if (lttEntry(k)->is_ap) gpaClearEntry(lttEntry(k));
    gpaClearEntry(lt);
    gpaLinkCheck();
}

// The numbers of a secure login or select that the network proposes: the
// whitelist, kernel and card set at from.
void takeSecureNumbers(lttentry_s* e, size_t from) {
    std::memcpy(e->whl, at(from, 2).data(), 2);
    std::memcpy(e->kernel, at(from + 2, 1).data(), 1);
    std::memcpy(e->icc_set, at(from + 4, 6).data(), 6);
}

void proposed(lttentry_s* e) {
    OpIns s = insOf(e);
    s.entry = e;
    gpaMessage(9995, s);
}

void negativeLogin(int index) {
    lttentry_s* e = awaitedAnswer(index);
    if (!e) return;
    const std::string reason = at(97, 3);
    // L33 brings the login number to use next, so it is stored before the entry is cleared.
    if (reason == "L33") {
        std::memcpy(e->nlsn, at(39, 4).data(), 4);
        gpaio.upd_nlsn(e);
    }
    OpIns ins = insOf(e);
    ins.text = reason;
    gpaMessage(9903, ins);
    // Proposed numbers are taken only if the login wasn't already a secure one.
    if (reason == "L34" && e->login_rand[0] == 0) {
        takeSecureNumbers(e, 67);
        gpaio.upd_nlsn(e);
        proposed(e);
    }
    // Clearing comes last, because the messages above still read the entry.
    gpaClearEntry(e);
    gpaLinkCheck();
}

void negativeSelect(int index) {
    lttentry_s* e = awaitedAnswer(index);
    if (!e) return;
    selectAnswered(index);
    const std::string reason = at(114, 3);
    if (reason == "S33") {
        std::memcpy(e->nlsn, at(56, 4).data(), 4);
    } else {
        char next[8];
        // Reasons other than S33 use up the select number, so the next one is taken: 0041 becomes
        // 0042, and 9999 wraps to 0000 to stay within four digits.
        std::snprintf(next, sizeof next, "%04ld", (std::atol(std::string(e->nlsn, 4).c_str()) + 1) % 10000);
        std::memcpy(e->nlsn, next, 4);
    }
    const bool secure = reason == "S34" && e->login_rand[0] == 0;
    if (secure) takeSecureNumbers(e, 84);
    gpaio.upd_nlsn(e);
    OpIns ins = insOf(e);
    ins.text = reason;
    gpaMessage(9923, ins);
    if (secure) proposed(e);
    gpaClearEntry(e);
}

// Handles the services that close something: 14, 15 and 26 clear a whole LT, while 12, 13 and 25
// clear one application.
void ended(int index, const char* service) {
    if (index < 0) return;
    lttentry_s* e = lttEntry(index);
    const std::string s(service, 2);
    OpIns ins = insOf(e);
    if (s == "14") {
        if (lttActive(e)) {
            ins.text = at(27, 3);
            gpaMessage(9963, ins);
        }
        clearLt(e);
    } else if (s == "15") {
        gpaMessage(9942, ins);
        clearLt(e);
    } else if (s == "12") {
        if (lttActive(e)) {
            ins.text = at(38, 3);
            gpaMessage(9964, ins);
        }
        gpaClearEntry(e);
    } else if (s == "13") {
        if (e->lsst[L_ABORT_SENT]) gpaMessage(9942, ins);
        gpaClearEntry(e);
    } else if (s == "25" || s == "26") {
        // 25 and 26 answer an end request of our own. When none was sent the entry stays as it is
        // after 25, while 26 aborts it.
        if (!e->lsst[L_END_SENT]) {
            unexpected(e);
            if (s == "26") gpaAbortEntry(e);
            return;
        }
        OpIns figures = ins;
        // Four figures of six characters each, taken from 76 to 99 without a gap.
        figures.text = at(76, 6) + at(82, 6) + at(88, 6) + at(94, 6);
        gpaMessage(9991, figures);
        figures.text = at(47, 1) + at(49, 1) + at(57, 1) + at(59, 1);
        gpaMessage(9992, figures);
        if (s == "25") {
            gpaMessage(9932, ins);
            gpaClearEntry(e);
        } else {
            gpaMessage(9912, ins);
            clearLt(e);
        }
    }
}

}  // namespace

// Takes one PDU through logging, the search for its entry and the handler of its service, then
// stores it in a receive queue. The record must already be in ASCII.
void gpaPdu(fjkdint_s* r) {
    int length = r->data_len - 4;
    if (length < 0) length = 0;
    if (length > FJK_DINT_DATA_SIZE) length = FJK_DINT_DATA_SIZE;
    pdu.assign(r->data, static_cast<size_t>(length));
    stored = false;
    const std::string service = at(4, 2);
    fjkntrac("DGPA", "INF", '1', 1, 0, "network pdu", r->data, static_cast<uint16_t>(std::min(length, 512)));
    if (service != "21" && gpaio.count) gpaio.count(0);
    g.work_text = pdu;
    std::memset(g.work_ack, 0, sizeof g.work_ack);
    wipeSecret(g.work_key1, sizeof g.work_key1);
    wipeSecret(g.work_key2, sizeof g.work_key2);
    g.qbuf->netw = 2;
    // The log comes before any action: a PDU that can't be logged ends the process before it
    // changes an entry or a queue.
    if (gpaLogRecord(pdu.data(), pdu.size()) != 0) gpaAbend("120 - Log function failed");
    int index = -1;
    // Output messages and acknowledgements are found by the name the engine gave, since their
    // header may carry another address of the LT; headerBelongs checks it afterwards. The other
    // services name their entry in their text.
    if (service == "01" || service == "21") index = byName2(r->name2);
    else if (service == "14" || service == "15" || service == "22" || service == "26" || service == "42")
        index = ltByText();
    else if (service == "23" || service == "43") index = appByText(37);
    else if (service == "12" || service == "13") index = appByText(31);
    else if (service == "25") index = appByText(3);
    const bool known = service == "01" || service == "21" || service == "22" || service == "23" || service == "42" ||
                       service == "43" || service == "25" || service == "26" || service == "14" ||
                       service == "15" || service == "12" || service == "13";
    if (!known) {
        gpaMessage(9968);
        showRejectedPdu();
    } else if (index < 0) {
        gpaMessage(9959);
        showRejectedPdu();
    } else {
        lastEntry = index;
        if (service == "01") outputMessage(index);
        else if (service == "21") inputAck(index);
        else if (service == "22") loginAnswer(index);
        else if (service == "23") selectAnswer(index);
        else if (service == "42") negativeLogin(index);
        else if (service == "43") negativeSelect(index);
        else ended(index, service.c_str());
    }
    // An acknowledgement has no life of its own in a queue: inputAck keeps its text with the
    // message it belongs to.
    if (service == "21" || stored) return;
    // A PDU of no entry goes to the receive queue of the entry before it.
    const int into = index >= 0 ? index : lastEntry;
    // Set again because the handlers may have put another text into the work area.
    g.work_text = pdu;
    g.work_new = true;
    std::memset(g.work_tid, 0, sizeof g.work_tid);
    char q[9] = {};
    if (into >= 0) {
        std::memcpy(g.work_tid, lttEntry(into)->lt_name, 9);
        std::memcpy(q, lttEntry(into)->rcv_queue, 8);
    } else if (g.n > 0) {
        // Before the first PDU of a known entry, the first table entry's queue is used, and
        // work_tid stays zero.
        std::memcpy(q, lttEntry(0)->rcv_queue, 8);
    }
    for (int i = 7; i >= 0 && (q[i] == ' ' || q[i] == 0); --i) q[i] = 0;
    // An entry with no receive queue leaves the PDU in the log only.
    if (q[0] != 0) qRouteNew(q);
}

// Empties the command pipe until the read gives -1; other nonzero codes end the process.
void gpaReadEngineCommands() {
    fjkdint_s* r = g.cmd_rec;
    for (;;) {
        const int rc = gpaio.read_osi_cmd(r);
        if (rc == -1) break;
        if (rc != 0) gpaAbend(("read osi cmd failed, rc = " + std::to_string(rc)).c_str());
        // An acknowledgement opens its window at once: the cycle goes on
        // without an idle wait.
        if (r->ack_flags & 3) {
            g.cycle_activity = true;
            fjkntrac("DGPA", "INF", '1', 1, 0, "engine ack", (r->ack_flags & 2) ? "command" : "message", 7);
        }
        // The command bit is tested first, so a record with both bits set opens only the command
        // window.
        if (r->ack_flags & 2) {
            ++g.cmd_window;
            continue;
        }
        if (r->ack_flags & 1) {
            ++g.msg_window;
            continue;
        }
        int32_t code = 0, value = 0;
        // The words are copied out bytewise, as data needn't be aligned. This pipe's records don't
        // go through toAscii, which would spoil binary values.
        std::memcpy(&code, r->data, 4);
        std::memcpy(&value, r->data + 12, 4);
        fjkntrac("DGPA", "INF", '1', 1, 0, "engine status", r->data, 16);
        if (code == ENG_STATUS_ANSWER) gpaAnswerEngineStatus(value);
        g.cycle_activity = true;
    }
    // Runs after the pipe is empty, when cmd_window counts all the acknowledgements just read.
    gpaFlushCommands();
}

void gpaReadEngineMessages() {
    fjkdint_s* r = g.eng_rec;
    // At most two records are taken per call, so a busy network can't hold up the caller's cycle.
    for (int i = 0; i < 2; ++i) {
        const int rc = gpaio.read_osi_msg(r);
        if (rc == -1) return;
        if (rc != 0) gpaAbend(("read osi cmd failed, rc = " + std::to_string(rc)).c_str());
        // The first byte is saved before toAscii changes it, because the status indication needs
        // its raw value.
        const uint8_t sub = r->data_len > 4 ? static_cast<uint8_t>(r->data[0]) : 0;
        toAscii(r);
        g.cycle_activity = true;
        // Status indications are handled even while cbt_aborting is set; PDUs are then read and
        // dropped.
        if (r->kind_flags & 4) {
            gpaStatusIndication(r, sub);
        } else if (!g.cbt_aborting) {
            gpaPdu(r);
        }
    }
}
