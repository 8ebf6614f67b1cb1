// The bilateral key exchange messages of the message queue: what every
// handler shares (route on, key record reads and their reports, the key
// report) and the handlers of MT 960 and of MT 964 and MT 965 (batch.h).
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include <initializer_list>

#include "authkydb/authkydb.h"
#include "basetool/wipe.h"
#include "batch.h"
#include "bkemsg.h"
#include "daemnapi/daemnapi.h"
#include "loglibry/loglibry.h"
#include "qmanager/qmgtbuf.h"
#include "rdx/sqlcode.h"
#include "usereqs/bkedecision.h"
#include "usereqs/bkedisc.h"
#include "usereqs/bkequeue.h"
#include "usereqs/codepage.h"
#include "usereqs/csmbuild.h"
#include "usereqs/dates.h"
#include "usereqs/defrows.h"
#include "usereqs/fjkmac.h"
#include "usereqs/keycheck.h"
#include "usereqs/keyslots.h"
#include "usereqs/mt999key.h"
#include "usetabls/bkeys.h"
#include "usetabls/certs.h"
#include "usetabls/hexconv.h"
#include "usetabls/params.h"
#include "usetabls/readers.h"
#include "certlists.h"
#include "readrapi/readrapi.h"
#include "usereqs/readercmds.h"

namespace usebtch {

namespace {

// Copies two bytes out of a character field of the key record instead of casting, because such a
// field need not be aligned for an int16_t. The value is in the byte order of the machine. The
// handlers use it on distribute_val, where 1 asks for a key report.
int16_t flag(const char* field) {
    int16_t v = 0;
    std::memcpy(&v, field, sizeof v);
    return v;
}

std::string code(long rc) { return std::to_string(rc); }

// The work on one message of an exchange: its fields, the error letters of
// the answer, and what the steps found.
struct Step {
    bke_fields_s f{};
    // Zero-filled, and reject leaves the last byte alone, so the list stays terminated and takes
    // at most 15 letters.
    char letters[16] = "";
    // Set by reject and not cleared again while the message is handled. Later steps test it to
    // skip the card reader and to choose between the regular reply and an error answer.
    bool rejected = false;
    bool destFound = false;  // the destination row of the own KMA
    // Holds the looked-up name even when the lookup fails, so its content says nothing about
    // success. Test destFound before building an answer from it, since answerHeader hands this row
    // to the header builder.
    dest_tab1_s dest{};
};

// Appends to the narrative in the shared batch area, so the texts of several failed checks follow
// one another there. The end is found anew with strlen for each line; "EXCHANGE", for example,
// takes ten bytes, eight for the word and two for CR and LF.
void narrate(std::initializer_list<const char*> lines) {
    char* n = batch().narrative;
    for (const char* line : lines) {
        const size_t used = std::strlen(n), add = std::strlen(line);
        // Room is needed for the line, CR, LF and the terminator. A line that does not fit is
        // dropped whole together with those after it, so the narrative is not cut in the middle of
        // a line.
        if (used + add + 2 >= sizeof batch().narrative) return;
        std::memcpy(n + used, line, add);
        // Three bytes are copied for two characters: the third is the terminator, which the strlen
        // of the next round depends on.
        std::memcpy(n + used + add, "\r\n", 3);
    }
}

// A failed check: its letter (each once) and its narrative lines.
void reject(Step& s, char letter, std::initializer_list<const char*> lines = {}) {
    // A NUL letter rejects without adding a letter, as the MT 967 handler does for an unreadable
    // record. A repeated letter keeps its first position: two failures with 'F' give one "F" in
    // the answer.
    if (letter != '\0' && std::strchr(s.letters, letter) == nullptr) {
        const size_t n = std::strlen(s.letters);
        if (n + 1 < sizeof s.letters) s.letters[n] = letter;
    }
    // The lines are added even when the letter was already there, so the second of two 'F'
    // failures still explains itself in the narrative.
    narrate(lines);
    s.rejected = true;
}

// The destination row of the own KMA: 0, 100 not found (9151), else the
// code (9100).
long findDestination(Step& s, const char* function) {
    // Both kinds of failure are reported here, so a caller has only to choose the letter of its
    // answer. The call has to come before openDestinationReader, which takes the reader's name
    // from the row filled here, and before any answer.
    const auth_sxxx& r = batch().record;
    std::memset(&s.dest, 0, sizeof s.dest);
    // The own KMA of the key record goes first. With a cleared or unread record that field is
    // empty, and the receiver named in the message is looked up instead.
    std::memcpy(s.dest.dest, r.kma_usr[0] ? r.kma_usr : s.f.receiver, 8);
    const long rc = get_dest_1(&s.dest);
    s.destFound = rc == 0;
    const std::string kma(s.dest.dest, strnlen(s.dest.dest, 8));
    if (rc == RDX_SQL_NOT_FOUND) diagnose(function, 9151, kma.c_str());
    if (rc != 0 && rc != RDX_SQL_NOT_FOUND) {
        const std::string c = code(rc);
        diagnose(function, 9100, {c.c_str(), kma.c_str()});
    }
    return rc;
}

// The correspondent KMA's BIC8, "X" and its branch ("XXX" when blank).
void answerDestination(char out[13]) {
    const auth_sxxx& r = batch().record;
    // The thirteenth byte stays zero and terminates the twelve characters. Example: "ABCDEFGH123"
    // becomes "ABCDEFGHX123", and "ABCDEFGH" with a blank branch becomes "ABCDEFGHXXXX".
    std::memset(out, 0, 13);
    std::memcpy(out, r.kma_cor, 8);
    // A NUL inside the first eight positions would end the address early for string functions, so
    // it is replaced by 'X'. An entirely empty KMA thus gives twelve times 'X'.
    for (int i = 0; i < 8; ++i)
        if (out[i] == '\0') out[i] = 'X';
    out[8] = 'X';
    // The ninth character alone decides whether there is a branch; if it is NUL or blank, the
    // other two are not looked at.
    const bool branch = r.kma_cor[8] != '\0' && r.kma_cor[8] != ' ';
    std::memcpy(out + 9, branch ? r.kma_cor + 8 : "XXX", 3);
}

// Draws a New MRN unless one is there already. A handler may therefore call this early to store
// the number in the key record, and answerHeader, which calls it again, puts the same number into
// the message that goes out.
void drawMrn() {
    if (batch().newMrn[0] == '\0') getMrn();
}

// The message record as a new message from queue_snd_m with the New MRN.
void sendArea(const apdu01tx_s& area) {
    Batch& b = batch();
    // The length of an area counts four bytes more than its text: a length of 504 means 500
    // characters. The result is held between 0 and USEB_TEXT_SIZE before it is used as a copy
    // length.
    int n = area.length - 4;
    if (n < 0) n = 0;
    if (n > USEB_TEXT_SIZE) n = USEB_TEXT_SIZE;
    // This overwrites the received message. Offsets from the parser, such as s.f.mac or s.f.cv,
    // point into this text and mean nothing afterwards, so MAC checks, certificate copies and
    // routeOn have to be done before an answer is sent.
    std::memcpy(b.msg.text, area.text, static_cast<size_t>(n));
    b.msg.text[n] = '\0';
    b.msg.length = n;
    b.msg.whole = true;
    std::memcpy(b.buffer->mrn, b.newMrn, 16);
    // Marks the message as a new one, the opposite of routeOn, which sets the flag for the
    // received message.
    b.routingOn = false;
    std::memcpy(b.queue, queue_snd_m, sizeof b.queue);
    route();
}

// Starts an answer of the given type: clears the area, addresses it to the correspondent KMA and
// writes the header with the New MRN and the TRN of the received message. The area is static and
// shared, so the returned reference holds one answer at a time and the next call wipes it. The
// destination row has to be found before.
apdu01tx_s& answerHeader(const Step& s, const char* type) {
    static apdu01tx_s area;
    std::memset(&area, 0, sizeof area);
    char to[13];
    answerDestination(to);
    drawMrn();
    build_hdr(&s.dest, to, type, batch().newMrn, s.f.trn, &area);
    return area;
}

// The error answer MT 964 of the rejected message.
void answer964(Step& s, const bk_id_s* keyId) {
    apdu01tx_s& area = answerHeader(s, "964");
    // Stands in for a missing key id: a zeroed id goes to the builder when the caller passes no
    // id. Among the handlers here, that of MT 963 is the one that passes an id.
    static const bk_id_s none{};
    char information[129] = {};
    build_964(s.f.receiver, s.f.originator, keyId ? keyId : &none, s.letters, &area, batch().narrative, information);
    sendArea(area);
}

// The error answer MT 965 of a rejected MT 962, with the correspondent
// counter the record holds.
void answer965(Step& s) {
    apdu01tx_s& area = answerHeader(s, "965");
    static const bk_id_s none{};
    char information[129] = {};
    char reply14[15] = {};
    // The counter is read from the batch's record at this moment. If handleMt962 has already moved
    // it on and a later check fails, the answer shows the moved value: after a received counter of
    // 31 it reports 32. After rejectUnreadable the record is cleared and the counter is 0.
    trans_ctp_to_char(static_cast<uint32_t>(batch().record.cor_counter), reply14);
    build_965(s.f.receiver, s.f.originator, &none, s.letters, s.f.ctp, reply14, &area, batch().narrative, information);
    sendArea(area);
}

// The key management addresses of an answer without a readable key record:
// the own KMA from the basic header, the correspondent's from the sender of
// an output message or the receiver of an input message.
void kmaFromHeaders(auth_sxxx& r) {
    const Batch& b = batch();
    // The furthest character read is the end of the branch in an output message: 46 + 9 + 3 = 58.
    // A shorter message leaves both addresses as they were.
    if (b.msg.length < 58) return;
    const char* t = b.msg.text;
    std::memset(r.kma_usr, 0, sizeof r.kma_usr);
    std::memset(r.kma_cor, 0, sizeof r.kma_cor);
    // In the basic header the address starts at offset 6: eight characters of BIC, one LT
    // character at offset 14 that is skipped, then the branch at 15 to 17.
    std::memcpy(r.kma_usr, t + 6, 8);
    std::memcpy(r.kma_usr + 8, t + 15, 3);
    // Offset 32 holds the direction letter of the application header. In an output message the
    // sender's address follows type, time and date, so it starts at 32 + 1 + 3 + 4 + 6 = 46; in an
    // input message the receiver follows the type at 32 + 1 + 3 = 36.
    const int at = t[32] == 'O' ? 46 : 36;
    std::memcpy(r.kma_cor, t + at, 8);
    std::memcpy(r.kma_cor + 8, t + at + 9, 3);
}

// A key record that could not be read (other than a missing one): the
// message is rejected with its letter and the record stays as it is. The
// correspondent learns of it by one error answer (MT 965 for an MT 962)
// from the destination of the message's receiver to the LT that sent it
// (the application header's sender of an output message, the basic
// header's LT of an input one).
void rejectUnreadable(Step& s, const char* function, const char* type, char letter,
                      std::initializer_list<const char*> lines = {}) {
    const Batch& b = batch();
    auth_sxxx& r = batch().record;
    // The batch's record serves here only to carry addresses for the answer. Nothing is written
    // back, and since readRecord has already ended the failed update read, there is nothing to end
    // here.
    std::memset(&r, 0, sizeof r);
    std::memcpy(r.own_dest, s.f.receiver, 8);
    std::memcpy(r.cor_dest, s.f.originator, 8);
    // As in kmaFromHeaders, 58 characters cover the longer case. With less text kma_cor stays
    // empty, and the answer would be addressed to a row of 'X'.
    if (b.msg.length >= 58) {
        const int at = b.msg.text[32] == 'O' ? 46 : 6;
        std::memcpy(r.kma_cor, b.msg.text + at, 8);
        std::memcpy(r.kma_cor + 8, b.msg.text + at + 9, 3);
    }
    reject(s, letter, lines);
    // The cleared record has no own KMA, so this looks up the receiver of the message.
    findDestination(s, function);
    // The received message has to leave first, because the error answer below is built into the
    // same batch text.
    routeOn();
    if (!s.destFound) {
        diagnose(function, 9164, s.f.receiver);
        return;
    }
    if (std::strcmp(type, "962") == 0)
        answer965(s);
    else
        answer964(s, nullptr);
}

bk_id_s idOf(const auth_key_slot& slot) {
    bk_id_s id{};
    std::memcpy(&id, slot.key_id, 16);
    return id;
}

// The message's MAC against the one computed over its CSM under the key
// (16 bytes, in clear): true when they agree. A message without CSM or MAC
// never agrees.
bool macAgrees(const Step& s, const unsigned char* key) {
    const Batch& b = batch();
    // The parser marks a missing part by a negative offset. These tests come first because the
    // offsets are used as positions in the text below.
    if (s.f.csm < 0 || s.f.mac < 0 || s.f.macValue[0] == '\0') return false;
    // The MAC covers the text after the four characters at the CSM offset, up to but not including
    // the MAC offset. With csm at 100 and mac at 300, characters 104 to 299 are covered.
    std::string covered(b.msg.text + s.f.csm + 4, b.msg.text + s.f.mac);
    char mac[9] = {};
    fjkmaca(reinterpret_cast<const char*>(key), 16, covered.data(), static_cast<int>(covered.size()), mac);
    // The message shows the MAC as two groups of four.
    char shown[10] = {};
    // A computed "1A2B3C4D" is rewritten as "1A2B 3C4D", the form in the message. The buffer is
    // zero-filled, so the nine characters are terminated and can be compared as a string.
    std::memcpy(shown, mac, 4);
    shown[4] = ' ';
    std::memcpy(shown + 5, mac + 4, 4);
    // Takes at most nine characters behind the four of the MAC tag, fewer if the message ends
    // there. A MAC cut short then differs in length and does not agree.
    const std::string stated(b.msg.text + s.f.mac + 4,
                             std::min<size_t>(9, static_cast<size_t>(b.msg.length - s.f.mac - 4)));
    return stated == shown;
}

// The bilateral key (enciphered as stored) in clear into key: deciphered under
// the working key with its check value in EBCDIC. False without working key.
bool clearKey(const unsigned char* stored, const char* kcv, unsigned char* key) {
    // The working key lives only in this function and is wiped on both ways out. The clear key
    // belongs to the caller, which has to wipe it after use; it is not written when false is
    // returned.
    unsigned char working[16];
    char stkKcv[8];
    if (tpz_working_key(working, stkKcv) != 0) {
        wipeSecret(working, sizeof working);
        return false;
    }
    // The check value takes part in the deciphering, so the stored key and kcv passed in must
    // belong together, from one slot or from one reader reply.
    unsigned char kcvEbcdic[8];
    mematoe(kcvEbcdic, kcv, 8);
    fjkst1(working, kcvEbcdic, stored, key);
    wipeSecret(working, sizeof working);
    return true;
}

// Pre-agreement types '0' and '1' use one key for both directions. For these the handlers keep the
// send and the receive slot equal; for other types the two sides of the record are treated
// separately.
bool biDirectional(const auth_sxxx& r) { return r.val_pr[0] == '0' || r.val_pr[0] == '1'; }

}  // namespace

// Reads the key record of own and correspondent destination for update into
// the batch's record: the SQL code (the update read ended unless 0).
long readRecord(const char* own, const char* correspondent) {
    auth_sxxx& r = batch().record;
    // On 0 the record stays held for update, and the caller must finish with upd_autk or term_autk
    // on each way out. On another code the read is already ended here, so the caller must not end
    // it again.
    std::memset(&r, 0, sizeof r);
    std::memcpy(r.own_dest, own, strnlen(own, 8));
    std::memcpy(r.cor_dest, correspondent, strnlen(correspondent, 8));
    const long rc = get_upd_autk(&r);
    if (rc != 0) term_autk();
    return rc;
}

// Takes the two destinations from the caller rather than from the batch's record, whose content is
// not to be relied on after a failed read.
void readErrorReport(const char* function, long rc, const char* own, const char* correspondent) {
    const std::string c = code(rc);
    diagnose(function, 9405, c.c_str());
    diagnose(function, 9120, {own, correspondent, c.c_str()});
}

void updateErrorReport(const char* function, long rc, const bke_fields_s& f) {
    const auth_sxxx& r = batch().record;
    const bool fromRecord = r.own_dest[0] != '\0';
    // The record's destinations are eight characters that need not be terminated. The ninth,
    // zeroed byte makes strings of them for the report.
    char own[9] = {}, correspondent[9] = {};
    std::memcpy(own, fromRecord ? r.own_dest : f.receiver, 8);
    std::memcpy(correspondent, fromRecord ? r.cor_dest : f.originator, 8);
    const std::string c = code(rc);
    diagnose(function, 9405, c.c_str());
    diagnose(function, 9121, {own, correspondent, c.c_str()});
}

void routeOn() {
    Batch& b = batch();
    // The received message is passed on once, however many paths of a handler come through here.
    // This lets a handler route early, before its text is overwritten, and still call this again
    // at its common end.
    if (b.routed) return;
    b.routed = true;
    b.routingOn = true;
    std::memcpy(b.queue, queue_rcv_m, sizeof b.queue);
    std::memcpy(b.buffer->mrn, b.inputMrn, 16);
    // The last text of the batch becomes the message's annotation. An empty lastText leaves the
    // annotation as it stands; handleMt960 and handleMt966 clear lastText on purpose to use this.
    if (b.lastText[0] != '\0') {
        std::memset(b.msg.ack, 0, sizeof b.msg.ack);
        // At most the full field is copied, so a long text fills it without a terminator.
        std::memcpy(b.msg.ack, b.lastText, strnlen(b.lastText, sizeof b.msg.ack));
    }
    route();
}

void keyReport(const auth_sxxx& record) {
    Batch& b = batch();
    // The report marks the slots it leaves out in its own copy.
    static auth_sxxx copy;
    copy = record;
    static fjkmt999k_s area;
    gen_mt999k(&area, &copy, b.stkKcv);
    const int n = tpz_mt999_length(&area);
    // The report replaces the text of the message in the batch, so routeOn and any MAC check have
    // to come before this function.
    std::memcpy(b.msg.text, area.text, static_cast<size_t>(n));
    b.msg.text[n] = '\0';
    b.msg.length = n;
    b.msg.whole = true;
    char saved[17];
    // The report needs an MRN of its own, while the number already drawn for the answer may stand
    // in the key record. It is put back after routing, so the answer that follows bears the
    // recorded number; if none was drawn, the empty field is restored and the next answer draws
    // one.
    std::memcpy(saved, b.newMrn, sizeof saved);
    b.routingOn = false;
    std::memcpy(b.queue, queue_snd_c, sizeof b.queue);
    getMrn();
    route();
    std::memcpy(b.newMrn, saved, sizeof saved);
}

// MT 964 and MT 965: the correspondent reports an error of an exchange.
void handleMt964() {
    Batch& b = batch();
    bke_fields_s f;
    bke_parse(b.msg.text, b.msg.length, &f);
    diagnose("mt964", 9085, f.erf);
    diagnose("mt964", 9086, {f.receiver, f.originator});
    // From here on a code of 0 means that the record is held for update; the update below ends
    // that. This handler sends no answer to the correspondent, it changes the record and passes
    // the message on.
    const long rc = readRecord(f.receiver, f.originator);
    if (rc == RDX_SQL_NOT_FOUND) {
        diagnose("mt964", 9114, {f.receiver, f.originator});
        routeOn();
        return;
    }
    if (rc != 0) {
        readErrorReport("mt964", rc, f.receiver, f.originator);
        routeOn();
        return;
    }
    auth_sxxx& r = b.record;
    // The result steers the rest. Above 4, the mismatch is reported and the MRNs on record are
    // traced beside the one the message refers to. Exactly 4, together with the distribution flag,
    // leads to a key report. The record is updated in either case.
    const int16_t reset = reset_key_status(f.ida, f.related, &r);
    if (reset > 4) {
        diagnose("mt964", 9169, {f.receiver, f.originator});
        char line[128];
        // The precision of 16 bounds each field, which need not be terminated. The longest line is
        // 44 characters of fixed text and three times 16, together 92, and fits the 128 bytes.
        std::snprintf(line, sizeof line, "BkRec_init_snd = %.16s  BkRec_resp_snd = %.16s  mrn = %.16s", r.trn_init_snd,
                      r.trn_resp_snd, f.related);
        progTrace(line);
    }
    upd_bke_rec(&r);
    if (const long u = upd_autk(&r); u != 0) updateErrorReport("mt964", u, f);
    routeOn();
    // The report comes last because it is built in the batch text that routeOn has just passed on.
    if (reset == 4 && flag(r.distribute_val) == 1) keyReport(r);
}

namespace {

// The own certificate of an MT 960 in the reader row: the qualifying entry
// (owner the own KMA, not expired this month) with the latest expiry of the
// list that carries the message's version (else the second list, whose
// version is then taken over), falling back to the first list. False when
// none qualifies.
bool ownCertificate(const rdr_tab1_s& row, const char* kma, char* version, char id[17]) {
    // The message's version is both input and output. The caller has to offer at least three
    // writable characters, and finds the second list's version there if a certificate of that list
    // was taken.
    date_s_s today{};
    get_gm_date(&today);
    const char* month = reinterpret_cast<const char*>(&today);
    // An entry starts with the owner's eight characters, followed by the expiry at offset 8. The
    // first empty entry ends the list, so entries behind a gap are not seen.
    auto latest = [&](int list) -> const char* {
        const char* best = nullptr;
        for (int i = 0; i < CV_ENTRIES; ++i) {
            const char* e = cvList(row, list) + i * CV_ENTRY;
            if (cvEntryEmpty(e)) break;
            if (std::memcmp(e, kma, 8) != 0 || chk_date4(e + 8, month) < 0) continue;
            // Only a strictly later expiry replaces the entry found so far, so of two with the
            // same expiry the first in the list is kept.
            if (best == nullptr || chk_date4(e + 8, best + 8) > 0) best = e;
        }
        return best;
    };
    const bool first = std::memcmp(cvVersion(row, 0), version, 3) == 0;
    const char* e = latest(first ? 0 : 1);
    // The version is taken over only after the second list has produced an entry. When the search
    // falls back to the first list in the next step, the version in the message stays.
    if (e != nullptr && !first) std::memcpy(version, cvVersion(row, 1), 3);
    // If the first list was the one searched, this repeats the search with the same empty result.
    if (e == nullptr) e = latest(0);
    if (e == nullptr) return false;
    std::memcpy(id, e, 16);
    id[16] = '\0';
    return true;
}

// The reader of the destination row for one command: its row, opened. 0,
// else 8 (the reader closed again).
int openDestinationReader(const Step& s, const char* function, rdr_tab1_s* row, char* message) {
    // A reader that fails this check ends the work before the table is read. A caller gets the
    // same 8 for this, for a missing row and for a reader that does not open, and picks its own
    // letter and text.
    if (readerCheck(s.dest.rdr_nick, s.dest.dest) != 0) return 8;
    std::memset(row, 0, sizeof *row);
    std::memcpy(row->rdr_name, s.dest.rdr_nick, 8);
    const long rc = get_rdr_1(row);
    const std::string name(s.dest.rdr_nick, strnlen(s.dest.rdr_nick, 8));
    if (rc == RDX_SQL_NOT_FOUND) {
        diagnose(function, 9091, name.c_str());
        return 8;
    }
    if (rc != 0) {
        const std::string c = code(rc);
        diagnose(function, 9099, {name.c_str(), c.c_str()});
        return 8;
    }
    // The row keeps three line parameters without terminator; the added zero makes a string of
    // them.
    unsigned char line[4] = {row->line_params[0], row->line_params[1], row->line_params[2], 0};
    if (init_cr(row->rdr_host, static_cast<unsigned short>(row->tcp_port), static_cast<unsigned short>(row->com_port),
                static_cast<unsigned short>(row->line_speed), line, message) != 0) {
        // A failed opening is closed here. The caller therefore closes the reader exactly when
        // this function has returned 0.
        close_cr(0, static_cast<unsigned short>(row->com_port), message);
        const std::string number(row->rdr_no, strnlen(row->rdr_no, 6));
        diagnose(function, 9066, "init_cr");
        diagnose(function, 9065, {name.c_str(), number.c_str()});
        return 8;
    }
    return 0;
}


// What the batch process reads of the result data of the key commands (the
// reader's data behind the 13-byte head). Command 53, key generation: the
// two blocks of the MT 962 (enciphered key and its signature, 256 each), the
// new key as the key records store it (32 hexadecimal characters), its key
// check value, the check value of the secure transmission key the reader
// holds, the key's effective date, and the owner and date of the
// correspondent's certificate. Command 54, key receipt: the key, its check
// value and the check value of the secure transmission key.
enum : int {
    // The offsets count from the start of the whole reply, head included. They follow from the
    // field lengths: 544 + 32 = 576, + 8 = 584, + 8 = 592, + 6 = 598, + 8 = 606.
    R53_KEY = 544,
    R53_KCV = 576,
    R53_STK_KCV = 584,
    R53_EFFECTIVE = 592,
    R53_CV_OWNER = 598,
    R53_CV_DATE = 606,
    // Counted from the start of the reply as well: 16 + 32 = 48 for the check value, 48 + 8 = 56
    // for that of the transmission key.
    R54_KEY = 16,
    R54_KCV = 48,
    R54_STK_KCV = 56,
};

// The 32 hexadecimal characters of a reply as the 16 bytes of a key: false
// when they are not hexadecimal.
bool keyFromReply(const char* hex, unsigned char* key) {
    // The characters are checked before anything is converted, so a reply without a proper key
    // leaves the target unchanged. Two characters make one byte: "3F" becomes 0x3F.
    for (int i = 0; i < 32; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(hex[i]))) return false;
    short written = 0;
    return trans_to_cbt(hex, 32, key, &written) == 0;
}

// The certificate of an MT 961 against the certificate table: 0 accepted, 8
// blacklisted or expired, 16 table error (9103).
int certificateCheck(const char* owner, const char* date) {
    char wanted[7];
    std::memcpy(wanted, date, 6);
    wanted[6] = '\0';
    for (int pass = 0; pass < 3; ++pass) {
        cv_tab2_s row{};
        std::memcpy(row.cv_dest, owner, 8);
        if (pass == 1) std::memcpy(row.cv_dest + 6, "??", 2);
        if (pass == 2) std::memcpy(row.cv_dest + 4, "????", 4);
        long rc = get_cv(&row);
        int result = -1;
        while (rc == 0 && result < 0) {
            // The row's date field: YYYYMMDD; year and month compared.
            const bool notBefore = std::memcmp(row.cv_data_8 + 2, wanted, 4) >= 0;
            // For the exact owner a row refuses the certificate only if its request reference
            // starts with 'r' and its month is not before the certificate's. Other rows are passed
            // over.
            if (pass == 0 && row.cv_req_ref[0] == 'r' && notBefore) result = 8;
            // A pattern row refuses on the date alone. An earlier date moves on to the next row in
            // the second lookup, but accepts at once in the third, where the first row read
            // decides.
            if (pass > 0) result = notBefore ? 8 : (pass == 2 ? 0 : -1);
            if (result < 0) rc = getnext_cv(&row);
        }
        // Ends the read of this lookup before the next one starts, also when a row has decided
        // before the last was fetched.
        term_cv();
        if (rc != 0 && rc != RDX_SQL_NOT_FOUND) {
            diagnose("mt961", 9103, code(rc).c_str());
            return 16;
        }
        if (result >= 0) return result;
    }
    return 0;
}

// An MT 960 that an operator cancelled (its ok field says "CANCEL"): refused
// with letter "H". Without a readable key record, or one without own KMA, the
// addresses of the answer come from the message's headers.
void cancelledMt960(Step& s) {
    Batch& b = batch();
    auth_sxxx& r = b.record;
    std::memset(&r, 0, sizeof r);
    std::memcpy(r.own_dest, s.f.receiver, 8);
    std::memcpy(r.cor_dest, s.f.originator, 8);
    // A plain read, not one for update: this path changes nothing in the record, so no update read
    // has to be ended on any way out.
    const bool read = dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1, DBM_EQUAL) == 0;
    reject(s, 'H');
    // The text depends on the record: with exclusion_val at 1 the message counts as unexpected,
    // otherwise, and also without a record, the terms are refused.
    if (!read || r.exclusion_val[0] != 1)
        narrate({"PROPOSED PRE-AGREEMENT TERMS IN", "FIELD 79 ARE NOT ACCEPTABLE - PLEASE",
                 "CONTACT US FOR FURTHER INFORMATION"});
    else
        narrate({"PROTOCOL ERROR:UNEXPECTED MESSAGE, PLEASE", "CONTACT US FOR FURTHER INFORMATION"});
    if (!read || r.kma_usr[0] == '\0') kmaFromHeaders(r);
    const char* const kInternal[] = {"UNABLE TO PROCESS MT 960 DUE TO", "INTERNAL PROBLEM - AS SOON AS THE",
                                     "PROBLEM IS CLEARED WE WILL CONTACT", "YOU TO RESTART A NEW EXCHANGE"};
    if (findDestination(s, "mt960") != 0) reject(s, 'E', {kInternal[0], kInternal[1], kInternal[2], kInternal[3]});
    routeOn();
    if (!s.destFound) {
        diagnose("mt960", 9164, s.f.receiver);
        return;
    }
    answer964(s, nullptr);
}

}  // namespace

// MT 960: a correspondent asks for a key exchange in which this side
// responds.
void handleMt960() {
    Batch& b = batch();
    Step s;
    bke_parse(b.msg.text, b.msg.length, &s.f);
    // Without both destinations there is neither a record to look up nor an address to answer, so
    // the message is only passed on.
    if (!s.f.hasReceiver || !s.f.hasOriginator) {
        routeOn();
        return;
    }
    auth_sxxx& r = b.record;
    // Tested before readRecord, because cancelledMt960 reads the record its own way and would
    // otherwise leave the update read open.
    if (std::strncmp(b.buffer->ok, "CANCEL", 6) == 0) {
        cancelledMt960(s);
        return;
    }
    const long rc = readRecord(s.f.receiver, s.f.originator);
    // A record with tech_val other than '1', or with exclusion_val at 1, is treated like a missing
    // one: reported and passed on, with no answer. In that case the successful read still has to
    // be ended, hence the term_autk below.
    if (rc == RDX_SQL_NOT_FOUND || (rc == 0 && (r.tech_val[0] != '1' || r.exclusion_val[0] == 1))) {
        if (rc == 0) term_autk();
        diagnose("mt960", 9069, {s.f.receiver, s.f.originator});
        routeOn();
        return;
    }
    if (rc != 0) {
        readErrorReport("mt960", rc, s.f.receiver, s.f.originator);
        rejectUnreadable(s, "mt960", "960", 'H');
        return;
    }
    const char type = static_cast<char>(r.val_pr[0]);
    const bool bi = type == '0' || type == '1';
    // An output message: from the correspondent KMA to the own KMA.
    if (b.msg.length > 53 && b.msg.text[32] == 'O') {
        if (std::memcmp(b.msg.text + 6, r.kma_usr, 8) != 0) {
            diagnose("mt960", 9173, {s.f.receiver, s.f.originator});
            reject(s, 'F', {"RECEIVING DESTINATION OF MT 960 NOT", "FOUND IN PRE-AGREEMENT"});
        } else if (std::memcmp(b.msg.text + 46, r.kma_cor, 8) != 0) {
            diagnose("mt960", 9173, {s.f.receiver, s.f.originator});
            reject(s, 'F', {"SENDING DESTINATION OF MT 960 NOT", "FOUND IN PRE-AGREEMENT"});
        }
    }
    const char* const kInternal[] = {"UNABLE TO PROCESS MT 960 DUE TO", "INTERNAL PROBLEM - AS SOON AS THE",
                                     "PROBLEM IS CLEARED WE WILL CONTACT", "YOU TO RESTART A NEW EXCHANGE"};
    const char* const kReader[] = {"PROBLEM WITH SECURE CARD READER - AS", "SOON AS THE PROBLEM IS CLEARED WE",
                                   "WILL CONTACT YOU TO RESTART A NEW", "EXCHANGE"};
    // A failed lookup rejects the message, and that keeps the steps below from opening a reader
    // named in a row that was not found.
    if (findDestination(s, "mt960") != 0) reject(s, 'E', {kInternal[0], kInternal[1], kInternal[2], kInternal[3]});

    static char certificate[289];
    // Blanks, not zeros: the certificate goes into the text of the MT 961 with its full 288
    // characters, and a NUL within them would end it early.
    std::memset(certificate, ' ', 288);
    certificate[288] = '\0';
    if (!s.rejected) {
        static rdr_tab1_s row;
        char message[CR_ERROR_TEXT_SIZE] = {};
        if (openDestinationReader(s, "mt960", &row, message) != 0) {
            reject(s, 'F', {kInternal[0], kInternal[1], kInternal[2], kInternal[3]});
        } else {
            const auto port = static_cast<uint16_t>(row.com_port);
            static resp15_s extended;
            std::memset(&extended, 0, sizeof extended);
            // If the reader does not answer the extended request properly, the version in the
            // message is replaced by "000", terminator included, and this value then guides the
            // choice of the certificate list.
            if (req_rdr_inf2(&extended, port, 0, message) != 0 || extended.head.status_class != '0')
                std::memcpy(s.f.version, "000", 4);
            char id[17];
            static resp52_s reply;
            std::memset(&reply, 0, sizeof reply);
            if (!ownCertificate(row, r.kma_usr, s.f.version, id)) {
                diagnose("mt960", 9093, std::string(r.kma_usr, strnlen(r.kma_usr, 8)).c_str());
                reject(s, 'W', {"CERTIFICATE NOT AVAILABLE, AS SOON AS", "AVAILABLE, WE WILL CONTACT YOU",
                                "TO RESTART A NEW EXCHANGE."});
            } else {
                const int16_t c = retrieve_cv(id, &reply, port, 0, message);
                // This reply is handled as a missing certificate, letter 'W', although the
                // reader's list named it. Other failures count as a reader problem with letter
                // 'E', so the order of the two tests matters.
                if (c == 0 && reply.head.status_class == '3' && reply.head.status_detail == '0') {
                    diagnose("mt960", 9093, std::string(r.kma_usr, strnlen(r.kma_usr, 8)).c_str());
                    reject(s, 'W', {"CERTIFICATE NOT AVAILABLE, AS SOON AS", "AVAILABLE, WE WILL CONTACT YOU",
                                    "TO RESTART A NEW EXCHANGE."});
                } else if (c != 0 || get_error(reinterpret_cast<const resp00_s*>(&reply), 0, message) > 4) {
                    const std::string name(row.rdr_name, 8), number(row.rdr_no, 6), cc = code(c);
                    diagnose("mt960", 9066, cc.c_str());
                    diagnose("mt960", 9065, {name.c_str(), number.c_str()});
                    reject(s, 'E', {kReader[0], kReader[1], kReader[2], kReader[3]});
                } else {
                    // The certificate follows the reply's head.
                    std::memcpy(certificate, reinterpret_cast<const char*>(&reply) + 16, 288);
                    for (int i = 0; i < 288; ++i)
                        if (certificate[i] == '\0') certificate[i] = ' ';
                }
            }
            // Closes the reader on all paths that opened it, whether the certificate was read or
            // not.
            close_cr(0, port, message);
        }
    }
    int16_t send = 9, receive = 9, sendFound = 0, receiveFound = 0;
    if (!s.rejected) {
        drawMrn();
        // The number is drawn now so that the record holds the same New MRN that the header of the
        // MT 961 will carry.
        std::memcpy(r.trn_resp_snd, b.newMrn, 16);
        // The order of the two KMAs decides who may start. With type '0', own "AAAA..." and
        // correspondent "BBBB..." the result is negative and the request is refused; with type '1'
        // the same pair is accepted. Equal KMAs pass for both types.
        const int order = std::memcmp(r.kma_usr, r.kma_cor, 8);
        if ((type == '0' && order < 0) || (type == '1' && order > 0)) {
            diagnose("mt960", 9153, {s.f.receiver, s.f.originator});
            reject(s, 'H', {"INCORRECT BKE INITIATIOR - PLEASE", "CONTACT US FOR FURTHER INFORMATION"});
        }
    }
    if (!s.rejected && bi && std::strncmp(r.own_dest, r.cor_dest, 8) == 0) {
        // A relationship with itself: the reader generates the key at once.
        sendFound = look_for_key(&r, &send);
        look_for_key_rcv(&r, &receive);
        auth_key_slot& slot = r.snd_keys[send];
        date_s_s today{};
        get_cur_date(&today);
        std::memcpy(r.curr_date_init, &today, 6);
        // The exchange counter starts at 1. A record that has none yet is raised before the value
        // is put into characters for the reader.
        if (r.own_counter < 1) r.own_counter = 1;
        char counter[15] = {};
        trans_ctp_to_char(static_cast<uint32_t>(r.own_counter), counter);
        static rdr_tab1_s row;
        static resp53_s generated;
        std::memset(&generated, 0, sizeof generated);
        char message[CR_ERROR_TEXT_SIZE] = {};
        char id[17] = {};
        // A copy, since ownCertificate may write another version into it and the parsed message
        // should keep its own.
        std::string version = s.f.version;
        // Preset to a failure: if the reader cannot be opened, this value reaches the test below
        // and the unfilled reply is not evaluated.
        int16_t c = 12;
        if (openDestinationReader(s, "mt960", &row, message) == 0) {
            ownCertificate(row, r.kma_usr, version.data(), id);
            char correspondent[9] = {};
            std::memcpy(correspondent, s.f.originator, 8);
            c = bk_gen(certificate, correspondent, type, id, counter, &generated, static_cast<uint16_t>(row.com_port), 0,
                       message);
            close_cr(0, static_cast<uint16_t>(row.com_port), message);
        }
        const char* data = reinterpret_cast<const char*>(&generated);
        // The order counts: the reply is looked at only after the call succeeded, and the key is
        // converted, straight into the slot, only after the reply's status was accepted.
        if (c != 0 || get_error(reinterpret_cast<const resp00_s*>(&generated), 0, message) > 4 ||
            !keyFromReply(data + R53_KEY, slot.key)) {
            const std::string cc = code(c);
            diagnose("mt960", 9066, cc.c_str());
            diagnose("mt960", 9065, {std::string(row.rdr_name, 8).c_str(), std::string(row.rdr_no, 6).c_str()});
            reject(s, 'E', {kReader[0], kReader[1], kReader[2], kReader[3]});
            slot.status = BK_ERROR_OWN;
        } else if (std::memcmp(data + R53_STK_KCV, b.stkKcv, 8) != 0) {
            diagnose("mt960", 9087, {s.f.receiver, s.f.originator});
            reject(s, 'E', {kReader[0], kReader[1], kReader[2], kReader[3]});
            slot.status = BK_ERROR_OWN;
        } else {
            routeOn();
            std::memcpy(slot.kcv, data + R53_KCV, 8);
            std::memcpy(slot.eff_date, data + R53_EFFECTIVE, 6);
            slot.key_id[0] = 'B';
            slot.key_id[1] = type;
            slot.key_size = 32;
            slot.status = BK_ACTIVE;
            // The whole slot is copied, so both directions hold the same key, dates and status. No
            // answer is sent, since both ends of the exchange are this record.
            r.rcv_keys[receive] = slot;
            std::memset(r.curr_date_init, 0, sizeof r.curr_date_init);
            if (const long u = upd_autk(&r); u != 0)
                updateErrorReport("mt960", u, s.f);
            else if (flag(r.distribute_val) == 1)
                keyReport(r);
            return;
        }
        // The error status goes to both directions too, so that the two slots stay equal after a
        // failure.
        r.rcv_keys[receive] = slot;
        std::memset(r.curr_date_init, 0, sizeof r.curr_date_init);
        if (const long u = upd_autk(&r); u != 0) updateErrorReport("mt960", u, s.f);
        routeOn();
        if (s.destFound) answer964(s, nullptr);
        return;
    }
    if (!s.rejected) {
        if (bi) sendFound = look_for_key(&r, &send);
        receiveFound = look_for_key_rcv(&r, &receive);
        // With one key for both directions the send slot is worked on and copied to the receive
        // side later. Otherwise this side, as responder, only receives the new key and works on
        // the receive slot.
        auth_key_slot& slot = bi ? r.snd_keys[send] : r.rcv_keys[receive];
        // A possible duplicate of the request already being answered: the slot waits for the MT
        // 962 and the recorded TRN is the same. The record is left as it is and no second MT 961
        // is sent, so the running exchange goes on.
        if (slot.status == BK_AWAIT_962 && s.f.duplicate && std::strncmp(r.trn_resp_rcv, s.f.trn, 16) == 0) {
            term_autk();
            diagnose("mt960", 9166);
            std::memset(b.msg.ack, 0, sizeof b.msg.ack);
            std::memcpy(b.msg.ack, b.msg.text, std::min<size_t>(sizeof b.msg.ack, static_cast<size_t>(b.msg.length)));
            // The annotation has just been filled with the start of the message itself. Clearing
            // the text left by the diagnosis keeps routeOn from overwriting it.
            b.lastText[0] = '\0';
            routeOn();
            return;
        }
        upd_bke_rec(&r);
        std::memcpy(r.trn_resp_rcv, s.f.trn, sizeof r.trn_resp_rcv);
        if (bi) {
            // Date and check value of an earlier key in this slot are cleared. They are filled
            // again when the MT 962 brings the new key.
            std::memset(slot.eff_date, 0, sizeof slot.eff_date);
            std::memset(slot.kcv, 0, sizeof slot.kcv);
            slot.key_id[0] = 'B';
            slot.key_id[1] = type;
            slot.key_size = 32;
            slot.status = BK_AWAIT_962;
            r.rcv_keys[receive] = slot;
        } else {
            slot.key_id[0] = 'B';
            // The key id carries the type as the sending side sees it, the mirror of this side's:
            // '2' in the own pre-agreement gives '3' in the id, and another type gives '2'.
            slot.key_id[1] = type == '2' ? '3' : '2';
            slot.key_size = 32;
            slot.status = BK_AWAIT_962;
        }
        date_s_s today{};
        get_cur_date(&today);
        std::memcpy(r.curr_date_resp, &today, 6);
        // The state is stored before the MT 961 leaves, because the MT 962 that follows looks for
        // a slot with this status. If the update fails, the message is rejected and the common end
        // below sends an MT 964 instead.
        if (const long u = upd_autk(&r); u != 0) {
            updateErrorReport("mt960", u, s.f);
            reject(s, 'C', {kInternal[0], kInternal[1], kInternal[2], kInternal[3]});
        } else {
            routeOn();
            // The report uses the batch text and restores the New MRN, so it can run between
            // routing and answer. The certificate is in a buffer of its own and is not affected.
            if (flag(r.distribute_val) == 1 && (sendFound == 1 || receiveFound == 1)) keyReport(r);
            apdu01tx_s& area = answerHeader(s, "961");
            build_961(s.f.receiver, s.f.originator, certificate, &area);
            sendArea(area);
            return;
        }
    } else {
        // A rejected request changes nothing in the stored record; the update read is ended
        // without writing.
        term_autk();
    }
    routeOn();
    if (!s.destFound) {
        diagnose("mt960", 9164, s.f.receiver);
        return;
    }
    answer964(s, nullptr);
}

// MT 961: the responder sends its certificate; this side has the reader
// generate the key and sends it in an MT 962.
void handleMt961() {
    Batch& b = batch();
    Step s;
    bke_parse(b.msg.text, b.msg.length, &s.f);
    const long rc = readRecord(s.f.receiver, s.f.originator);
    if (rc == RDX_SQL_NOT_FOUND) {
        diagnose("mt961", 9086, {s.f.receiver, s.f.originator});
        routeOn();
        return;
    }
    if (rc != 0) {
        readErrorReport("mt961", rc, s.f.receiver, s.f.originator);
        rejectUnreadable(s, "mt961", "961", 'E');
        return;
    }
    auth_sxxx& r = b.record;
    const char type = static_cast<char>(r.val_pr[0]);
    const bool bi = type == '0' || type == '1';
    const char* const kInternal[] = {"UNABLE TO PROCESS MT 961 DUE TO", "INTERNAL PROBLEM - AS SOON AS THE",
                                     "PROBLEM IS CLEARED WE WILL RESTART A", "NEW EXCHANGE"};
    const char* const kReader[] = {"PROBLEM WITH SECURE CARD READER - AS", "SOON AS THE PROBLEM IS CLEARED WE",
                                   "WILL RESTART A NEW EXCHANGE"};
    if (b.msg.length > 13 && b.msg.text[32] == 'O' && std::memcmp(b.msg.text + 6, r.kma_usr, 8) != 0) {
        diagnose("mt961", 9173, {s.f.receiver, s.f.originator});
        reject(s, 'F', {"RECEIVING DESTINATION OF MT 961", "DIFFERENT FROM KMA DESTINATION"});
    }
    // A record has three slots per direction, 0 to 2. The value 9 means "none", and the tests for
    // less than 3 further down rely on it.
    int16_t slot = 9, rslot = 9;
    const int16_t found = look_for_key_c(BK_AWAIT_961, &r, &slot);
    if (bi) look_for_key_rcv_c(BK_AWAIT_961, &r, &rslot);
    // The lookups return 0 on success, so a nonzero result means that no key waits for an MT 961.
    if (found != 0) {
        int16_t waiting963 = 9;
        const bool acknowledged = look_for_key_c(BK_AWAIT_963, &r, &waiting963) == 0;
        // The MT 961 was already answered if a key waits for the MT 963 and the initiator's record
        // holds this TRN. Such a duplicate is passed on without touching the record, so the
        // exchange in progress is not broken.
        if (s.f.duplicate && acknowledged && std::strncmp(r.trn_init_rcv, s.f.trn, 16) == 0) {
            term_autk();
            diagnose("mt961", 9166);
            routeOn();
            return;
        }
        // Makes sure that the error marking at the end of the handler hits no slot: the unexpected
        // message must not spoil a key that belongs to another state.
        slot = 9;
        if (acknowledged)
            reject(s, 'R', {"PROTOCOL ERROR:DUPLICATE MESSAGE, PLEASE", "CONTACT US FOR FURTHER INFORMATION"});
        else
            reject(s, 'H', {"PROTOCOL ERROR:UNEXPECTED MESSAGE, PLEASE", "CONTACT US FOR FURTHER INFORMATION"});
        diagnose("mt961", 9154, {s.f.receiver, s.f.originator});
    }
    if (findDestination(s, "mt961") != 0) reject(s, 'C', {kInternal[0], kInternal[1], kInternal[2], kInternal[3]});

    static rdr_tab1_s row;
    static resp53_s reply;
    std::memset(&reply, 0, sizeof reply);
    char message[CR_ERROR_TEXT_SIZE] = {};
    // The reader stays open from the certificate reads through the key generation. This flag tells
    // the two closing places whether there is something to close.
    bool open = false;
    char counter[15] = {};
    char ids[2][17] = {};
    static char ownCertificates[2][289];
    int idCount = 0;
    int used = 0;  // the certificate the key was generated with
    if (!s.rejected && s.f.cvLength == 0) {
        diagnose("mt961", 9093, s.f.originator);
        reject(s, 'F', {kInternal[0], kInternal[1], kInternal[2], kInternal[3]});
    }
    if (!s.rejected) {
        if (openDestinationReader(s, "mt961", &row, message) != 0) {
            reject(s, 'E', {kReader[0], kReader[1], kReader[2]});
        } else {
            open = true;
            // The last valid certificate of the own KMA in list 1, and for a
            // long certificate also in list 2 (tried first).
            date_s_s today{};
            get_gm_date(&today);
            // A certificate of 288 characters searches list 2 and then list 1, so ids[0] comes
            // from list 2 if that has an entry. For any other length only list 1 is searched.
            const int lists = s.f.cvLength == 288 ? 2 : 1;
            for (int list = lists - 1; list >= 0; --list) {
                // The last valid entry in list order is taken here, not the one with the latest
                // expiry as in ownCertificate.
                const char* last = nullptr;
                for (int i = 0; i < CV_ENTRIES; ++i) {
                    const char* e = cvList(row, list) + i * CV_ENTRY;
                    if (cvEntryEmpty(e)) break;
                    if (std::memcmp(e, r.kma_usr, 8) == 0 &&
                        chk_date4(e + 8, reinterpret_cast<const char*>(&today)) >= 0)
                        last = e;
                }
                if (last != nullptr) std::memcpy(ids[idCount++], last, 16);
            }
            const auto port = static_cast<uint16_t>(row.com_port);
            if (idCount == 0) {
                diagnose("mt961", 9093, std::string(r.kma_usr, strnlen(r.kma_usr, 8)).c_str());
                reject(s, 'W', {kReader[0], kReader[1], kReader[2]});
            }
            // Both certificates are fetched before the key is generated, as it is not yet known
            // which of them the reader will accept. The loop stops at the first rejection.
            for (int i = 0; i < idCount && !s.rejected; ++i) {
                static resp52_s own;
                std::memset(&own, 0, sizeof own);
                std::memset(ownCertificates[i], ' ', 288);
                const int16_t c = retrieve_cv(ids[i], &own, port, 0, message);
                if (c == 0 && own.head.status_class == '3' && own.head.status_detail == '0') {
                    diagnose("mt961", 9093, std::string(r.kma_usr, strnlen(r.kma_usr, 8)).c_str());
                    reject(s, 'W', {kReader[0], kReader[1], kReader[2]});
                } else if (c != 0 || get_error(reinterpret_cast<const resp00_s*>(&own), 0, message) > 4) {
                    reject(s, 'E', {kReader[0], kReader[1], kReader[2]});
                } else {
                    std::memcpy(ownCertificates[i], reinterpret_cast<const char*>(&own) + 16, 288);
                    for (int k = 0; k < 288; ++k)
                        if (ownCertificates[i][k] == '\0') ownCertificates[i][k] = ' ';
                }
            }
        }
    }
    static char certificate[289];
    // A certificate shorter than 288 characters is padded with blanks on the right.
    std::memset(certificate, ' ', 288);
    if (!s.rejected) {
        std::memcpy(certificate, b.msg.text + s.f.cv, static_cast<size_t>(s.f.cvLength));
        drawMrn();
        std::memcpy(r.trn_init_snd, b.newMrn, 16);
        std::memcpy(r.trn_init_rcv, s.f.trn, sizeof r.trn_init_rcv);
        upd_bke_rec(&r);
        // This is set in the working copy only. It reaches the table with upd_autk after success;
        // on a rejection it is replaced by the error status before the record is written.
        r.snd_keys[slot].status = BK_AWAIT_963;
        date_s_s today{};
        get_cur_date(&today);
        std::memcpy(r.curr_date_init, &today, 6);
        if (r.own_counter < 1) r.own_counter = 1;
        trans_ctp_to_char(static_cast<uint32_t>(r.own_counter), counter);
        const auto port = static_cast<uint16_t>(row.com_port);
        char correspondent[9] = {};
        std::memcpy(correspondent, s.f.originator, 8);
        int16_t c = bk_gen(certificate, correspondent, type, ids[0], counter, &reply, port, 0, message);
        // A second attempt with the other own certificate, made only for this reply and only if
        // two were found. The reply is cleared first, and "used" makes the MT 962 carry the
        // certificate the key was really made with.
        if (c == 0 && idCount > 1 && reply.head.status_class == '3' && reply.head.status_detail == 'H') {
            std::memset(&reply, 0, sizeof reply);
            used = 1;
            c = bk_gen(certificate, correspondent, type, ids[1], counter, &reply, port, 0, message);
        }
        const char* data = reinterpret_cast<const char*>(&reply);
        if (c == 0 && reply.head.status_class == '3' && reply.head.status_detail == '1') {
            reject(s, 'L', {"CERTIFICATE IN MT 961 IS INVALIDATED", "BY OUR SCR - PLEASE REQUEST A NEW",
                            "CERTIFICATE, LET US KNOW, WE WILL", "RESTART A NEW EXCHANGE"});
        } else if (c != 0 || get_error(reinterpret_cast<const resp00_s*>(&reply), 0, message) > 4) {
            const std::string name(row.rdr_name, 8), number(row.rdr_no, 6), cc = code(c);
            diagnose("mt961", 9066, cc.c_str());
            diagnose("mt961", 9065, {name.c_str(), number.c_str()});
            reject(s, 'E', {kReader[0], kReader[1], kReader[2]});
        } else if (std::memcmp(data + R53_STK_KCV, b.stkKcv, 8) != 0) {
            diagnose("mt961", 9087, {s.f.receiver, s.f.originator});
            reject(s, 'E', {kReader[0], kReader[1], kReader[2]});
        } else {
            // Owner and date come from the reader's reply, not from the text of the message, so
            // the values checked are those the reader took from the certificate.
            const int check = certificateCheck(data + R53_CV_OWNER, data + R53_CV_DATE);
            if (check == 8)
                reject(s, 'L', {"CERTIFICATE IN MT 961 IS BLACKLISTED -", "PLEASE REQUEST A NEW CERTIFICATE, LET",
                                "US KNOW, WE WILL RESTART A NEW", "EXCHANGE"});
            else if (check != 0)
                reject(s, 'E', {kReader[0], kReader[1], kReader[2]});
            else if (std::memcmp(data + R53_CV_OWNER, r.kma_cor, 8) != 0) {
                diagnose("mt961", 9168, {s.f.receiver, s.f.originator});
                reject(s, 'F', {"CERTIFICATE IN MT 961 NOT OWNED BY", "EMMITTER - PLEASE REQUEST A NEW",
                                "CERTIFICATE, LET US KNOW, WE WILL", "RESTART A NEW EXCHANGE"});
            }
        }
        auth_key_slot& send = r.snd_keys[slot];
        // The last check, because the conversion writes into the slot of the record. From here on
        // nothing but a failed update stops the exchange.
        if (!s.rejected && !keyFromReply(data + R53_KEY, send.key)) reject(s, 'E', {kReader[0], kReader[1], kReader[2]});
        if (!s.rejected) {
            routeOn();
            std::memcpy(send.kcv, data + R53_KCV, 8);
            std::memcpy(send.eff_date, data + R53_EFFECTIVE, 6);
            send.key_size = 32;
            const bk_id_s id = idOf(send);
            apdu01tx_s& area = answerHeader(s, "962");
            build_962(s.f.receiver, s.f.originator, &id, ownCertificates[used], &reply, counter, "", &area);
            // Raised after the message is built: the MT 962 carries the present value, and the
            // next exchange will use the one above it.
            ++r.own_counter;
            unsigned char key[16];
            // The MT 962 is authenticated with the very key it transports, so the receiver can
            // compute the MAC only after its reader has deciphered the key.
            if (clearKey(send.key, send.kcv, key)) {
                char* end = gen_csm_mac(area.text, area.text + (area.length - 4), key);
                // The MAC is appended to the text, and the function returns the new end. The
                // length is set again from it with the four extra bytes that sendArea takes off.
                if (end != nullptr) area.length = static_cast<int16_t>(end - area.text + 4);
            }
            wipeSecret(key, sizeof key);
            // The receive side gets the same key. If no receive slot was waiting, the one with the
            // index of the send slot is used.
            if (bi && rslot < 3) r.rcv_keys[rslot] = send;
            if (bi && rslot >= 3) r.rcv_keys[slot] = send;
            // Written before sending: a key the correspondent knows but this side has not stored
            // could not be used.
            const long u = upd_autk(&r);
            if (open) close_cr(0, static_cast<uint16_t>(row.com_port), message);
            if (u == 0) {
                sendArea(area);
                return;
            }
            // The key the reader made is not recorded: the correspondent is
            // told so instead of receiving it.
            updateErrorReport("mt961", u, s.f);
            reject(s, 'C', {kInternal[0], kInternal[1], kInternal[2], kInternal[3]});
            answer964(s, nullptr);
            return;
        }
    }
    if (open) close_cr(0, static_cast<uint16_t>(row.com_port), message);
    // The key that was waiting is marked as failed, in both directions for a common key. With slot
    // at 9, after an unexpected message, no slot is changed.
    if (slot < 3) {
        r.snd_keys[slot].status = BK_ERROR_OWN;
        if (bi) r.rcv_keys[rslot < 3 ? rslot : slot].status = BK_ERROR_OWN;
    }
    std::memset(r.curr_date_init, 0, sizeof r.curr_date_init);
    if (const long u = upd_autk(&r); u != 0) updateErrorReport("mt961", u, s.f);
    routeOn();
    if (!s.destFound) {
        diagnose("mt961", 9164, s.f.receiver);
        return;
    }
    answer964(s, nullptr);
}

// MT 962: the initiator sends the new key; this side has the reader receive
// it and acknowledges with an MT 963.
void handleMt962() {
    Batch& b = batch();
    Step s;
    bke_parse(b.msg.text, b.msg.length, &s.f);
    const long rc = readRecord(s.f.receiver, s.f.originator);
    if (rc == RDX_SQL_NOT_FOUND) {
        diagnose("mt962", 9086, {s.f.receiver, s.f.originator});
        routeOn();
        return;
    }
    if (rc != 0) {
        readErrorReport("mt962", rc, s.f.receiver, s.f.originator);
        rejectUnreadable(s, "mt962", "962", 'E');
        return;
    }
    auth_sxxx& r = b.record;
    const char type = static_cast<char>(r.val_pr[0]);
    const bool bi = type == '0' || type == '1';
    const char* const kInternal[] = {"UNABLE TO PROCESS MT 962 DUE TO", "INTERNAL PROBLEM - AS SOON AS THE",
                                     "PROBLEM IS CLEARED WE WILL CONTACT", "YOU TO RESTART A NEW EXCHANGE"};
    const char* const kReader[] = {"PROBLEM WITH SECURE CARD READER - AS", "SOON AS THE PROBLEM IS CLEARED WE",
                                   "WILL CONTACT YOU TO RESTART A NEW", "EXCHANGE"};
    if (b.msg.length > 13 && b.msg.text[32] == 'O' && std::memcmp(b.msg.text + 6, r.kma_usr, 8) != 0) {
        diagnose("mt962", 9173, {s.f.receiver, s.f.originator});
        reject(s, 'H', {"RECEIVING DESTINATION OF MT 962", "DIFFERENT FROM KMA DESTINATION - ",
                        "PLEASE CHECK YOUR PRE-AGREEMENT"});
    }
    int16_t send = 9, receive = 9;
    bool found;
    // True if the key in the slot before would start later than the new one, which would put the
    // slots out of date order. Example: slot 0 starts on 250701 and the message gives 250601. Slot
    // 0 has no predecessor, and an empty date is left to the check further down.
    auto laterBefore = [&](const auth_key_slot* slots, int16_t i) {
        return i > 0 && i < 3 && slots[i - 1].key_size != 0 && s.f.edk[0] != '\0' &&
               chk_date6(slots[i - 1].eff_date, s.f.edk) > 0;
    };
    if (bi) {
        // A common key must be announced with type '1' in ND/, a key for one direction with '3'.
        // The checks go on after a failure, so one answer can collect the letters of several.
        if (s.f.ndType != '1') {
            diagnose("mt962", 9176, {s.f.receiver, s.f.originator});
            reject(s, 'F');
        }
        found = look_for_key_c(BK_AWAIT_962, &r, &send) == 0;
        look_for_key_rcv_c(BK_AWAIT_962, &r, &receive);
        if (found && (laterBefore(r.snd_keys, send) || laterBefore(r.rcv_keys, receive))) {
            diagnose("mt962", 9145, {s.f.receiver, s.f.originator});
            reject(s, 'D', {"ACTIVATION DATE NOT ACCEPTABLE - ", "PLEASE CONTACT US TO AGREE ON AN", "ACCEPTABLE DATE"});
        }
    } else {
        if (s.f.ndType != '3') {
            diagnose("mt962", 9176, {s.f.receiver, s.f.originator});
            reject(s, 'F', {"INCONSISTENCY ERROR - TYPE OF KEY", "DIFFERENT IN ND/ OF MT 962",
                            "PLEASE CONTACT YOUR INTERFACE", "SUPPLIER"});
        }
        found = look_for_key_rcv_c(BK_AWAIT_962, &r, &receive) == 0;
        if (found && laterBefore(r.rcv_keys, receive)) {
            diagnose("mt962", 9145, {s.f.receiver, s.f.originator});
            reject(s, 'H', {"ACTIVATION DATE NOT ACCEPTABLE - ", "PLEASE CONTACT US TO AGREE ON AN", "ACCEPTABLE DATE"});
        }
    }
    // The effective date appears twice in the message and must be the same in both places. Two
    // empty dates would be equal, hence the extra test.
    if (std::strcmp(s.f.ndDate, s.f.edk) != 0 || s.f.edk[0] == '\0') {
        diagnose("mt962", 9177, {s.f.receiver, s.f.originator});
        reject(s, 'F', {"INCONSISTENCY ERROR - ACTIVATION DATE", "DIFFERENT IN ND/ AND EDK/ OF MT 962",
                        "PLEASE CONTACT YOUR INTERFACE", "SUPPLIER"});
    }
    // The second key type is that of the key id inside "ND/" ("B" and the
    // sender's pre-agreement type, as the key transfer builder writes it):
    // it must name the same direction as the pre-agreement, so '0' stands
    // beside '1' and '2' beside '3'.
    const char second = s.f.ndType2;
    const bool secondBi = second == '0' || second == '1', secondUni = second == '2' || second == '3';
    if (bi ? !secondBi : !secondUni) {
        diagnose("mt962", 9178, {s.f.receiver, s.f.originator});
        reject(s, 'F', {"INCONSISTENCY ERROR - TYPE OF KEY", "DIFFERENT IN ND/ OF MT 962",
                        "PLEASE CONTACT YOUR INTERFACE", "SUPPLIER"});
    }
    const long d = findDestination(s, "mt962");
    if (d != 0) reject(s, d == RDX_SQL_NOT_FOUND ? 'E' : 'F', {kInternal[0], kInternal[1], kInternal[2], kInternal[3]});
    if (!found) {
        // A duplicate of the MT 962 already processed, known by its TRN, is passed on without
        // answer and without change to the record. Anything else without a waiting slot is a
        // protocol error.
        if (s.f.duplicate && std::strncmp(r.trn_resp_rcv, s.f.trn, 16) == 0) {
            term_autk();
            diagnose("mt962", 9166);
            routeOn();
            return;
        }
        // With both at 9 the target below is null, so no key of the record is marked as failed
        // because of this message.
        send = receive = 9;
        reject(s, 'R', {"PROTOCOL ERROR:DUPLICATE MESSAGE, PLEASE", "CONTACT US FOR FURTHER INFORMATION"});
        diagnose("mt962", 9154, {s.f.receiver, s.f.originator});
    } else if (s.f.ctp[0] != '\0') {
        // The counter as a number; one that is not hexadecimal counts as 0.
        char* end = nullptr;
        const unsigned long long ctp = std::strtoull(s.f.ctp, &end, 16);
        const bool number = end != nullptr && *end == '\0';
        // A counter above the expected one is accepted, a lower one is refused, which keeps an old
        // message from being taken again. With 30 expected, "1F" is 31 and passes, "1D" is 29 and
        // does not. Text with other characters is refused too.
        if (!number || ctp < static_cast<unsigned long long>(static_cast<uint32_t>(r.cor_counter))) {
            reject(s, 'P', {"INCONSISTENCY ERROR - EXCHANGE", "COUNTER DOES NOT MATCH", "PLEASE CONTACT US TO RE-SYNCHRONISE"});
        } else {
            // One above the received value is expected next: after 31 the record holds 32. The
            // common end writes the record also after a later failure, so the counter moves on
            // even if the key is refused.
            r.cor_counter = static_cast<int32_t>(ctp + 1);
        }
    } else {
        reject(s, 'P', {"INCONSISTENCY ERROR - EXCHANGE", "COUNTER DOES NOT MATCH", "PLEASE CONTACT US TO RE-SYNCHRONISE"});
    }
    // The slot that will take the key, or null if none was waiting. The error path at the end uses
    // the same pointer to mark the failure.
    auth_key_slot* target = bi ? (send < 3 ? &r.snd_keys[send] : nullptr) : (receive < 3 ? &r.rcv_keys[receive] : nullptr);
    static rdr_tab1_s row;
    static resp54_s reply;
    char message[CR_ERROR_TEXT_SIZE] = {};
    unsigned char key[16] = {};
    bool haveKey = false;
    if (!s.rejected && (s.f.cvLength == 0 || s.f.beLength == 0 || s.f.besLength == 0)) {
        reject(s, 'F', {kInternal[0], kInternal[1], kInternal[2], kInternal[3]});
    }
    if (!s.rejected) {
        if (openDestinationReader(s, "mt962", &row, message) != 0) {
            reject(s, 'F', {kInternal[0], kInternal[1], kInternal[2], kInternal[3]});
        } else {
            const auto port = static_cast<uint16_t>(row.com_port);
            date_s_s today{};
            get_gm_date(&today);
            char ids[2][17] = {};
            bool have[2] = {false, false};
            // Finds for each list the own certificate with the latest expiry, at the first list in
            // ids[0] and at the second in ids[1]. The lists are kept apart because the receipt may
            // be tried with both.
            for (int list = 0; list < 2; ++list) {
                const char* best = nullptr;
                for (int i = 0; i < CV_ENTRIES; ++i) {
                    const char* e = cvList(row, list) + i * CV_ENTRY;
                    if (cvEntryEmpty(e)) break;
                    if (std::memcmp(e, r.kma_usr, 8) != 0 ||
                        chk_date4(e + 8, reinterpret_cast<const char*>(&today)) < 0)
                        continue;
                    if (best == nullptr || chk_date4(e + 8, best + 8) > 0) best = e;
                }
                if (best != nullptr) {
                    std::memcpy(ids[list], best, 16);
                    have[list] = true;
                }
            }
            if (!have[0] && !have[1]) {
                diagnose("mt962", 9093, std::string(r.kma_usr, strnlen(r.kma_usr, 8)).c_str());
                reject(s, 'W', {"CERTIFICATE NOT AVAILABLE, AS SOON AS", "AVAILABLE, WE WILL CONTACT YOU",
                                "TO RESTART A NEW EXCHANGE."});
            } else {
                drawMrn();
                upd_bke_rec(&r);
                // The MRN drawn above is stored here and used again by the header of the MT 963,
                // so the record and the acknowledgement show the same number.
                std::memcpy(r.trn_resp_snd, b.newMrn, 16);
                std::memcpy(r.trn_resp_rcv, s.f.trn, sizeof r.trn_resp_rcv);
                static char certificate[289], block1[257], block2[257];
                std::memset(certificate, ' ', 288);
                std::memset(block1, ' ', 256);
                std::memset(block2, ' ', 256);
                std::memcpy(certificate, b.msg.text + s.f.cv, static_cast<size_t>(s.f.cvLength));
                std::memcpy(block1, b.msg.text + s.f.be, static_cast<size_t>(s.f.beLength));
                std::memcpy(block2, b.msg.text + s.f.bes, static_cast<size_t>(s.f.besLength));
                char correspondent[9] = {};
                std::memcpy(correspondent, s.f.originator, 8);
                // The second list is meant for the long certificates: it is used only if the
                // message carries all 288 characters and an own entry exists there.
                const bool second = s.f.cvLength == 288 && have[1];
                std::memset(&reply, 0, sizeof reply);
                int16_t c = bke_receipt(certificate, correspondent, type, ids[second ? 1 : 0], s.f.ctp, block1, block2,
                                        &reply, port, 0, message);
                // If the reader refuses the certificate of the second list with one of these two
                // replies, the receipt is repeated once with that of the first list. Other replies
                // are evaluated as they are.
                if (second && have[0] && c == 0 && reply.head.status_class == '3' &&
                    (reply.head.status_detail == '1' || reply.head.status_detail == 'H')) {
                    std::memset(&reply, 0, sizeof reply);
                    c = bke_receipt(certificate, correspondent, type, ids[0], s.f.ctp, block1, block2, &reply, port, 0,
                                    message);
                }
                const char* data = reinterpret_cast<const char*>(&reply);
                if (c == 0 && reply.head.status_class == '3' && reply.head.status_detail == '5') {
                    reject(s, 'S', {"SCR CANNOT VERIFY THE SIGNATURE OF BK", "IN MT 962 - PLEASE REQUEST A NEW",
                                    "CERTIFICATE AND RESTART A NEW", "EXCHANGE"});
                } else if (c == 0 && reply.head.status_class == '3' && reply.head.status_detail == '3') {
                    reject(s, 'K', {"SCR CANNOT DECIPHER BK IN MT 962 - ", "PLEASE RESTART THE EXCHANGE",
                                    "IF PROBLEMS PERSIST, PLEASE CONTACT", "CUSTOMER SUPPORT CENTRE"});
                } else if (c != 0 || get_error(reinterpret_cast<const resp00_s*>(&reply), 0, message) > 4) {
                    const std::string name(row.rdr_name, 8), number(row.rdr_no, 6), cc = code(c);
                    diagnose("mt962", 9066, cc.c_str());
                    diagnose("mt962", 9065, {name.c_str(), number.c_str()});
                    reject(s, 'E', {kReader[0], kReader[1], kReader[2], kReader[3]});
                } else if (std::memcmp(data + R54_STK_KCV, b.stkKcv, 8) != 0) {
                    diagnose("mt962", 9087, {s.f.receiver, s.f.originator});
                    reject(s, 'F', {kInternal[0], kInternal[1], kInternal[2], kInternal[3]});
                } else if (target != nullptr) {
                    // The key is kept outside the record until its MAC is proved, so a refused
                    // message leaves the key in the slot unchanged.
                    unsigned char stored[16];
                    // Each step needs the one before: hexadecimal to bytes, deciphering with the
                    // check value from the same reply, then the MAC over the message under the
                    // clear key. Agreement shows that the sender holds the same key.
                    if (!keyFromReply(data + R54_KEY, stored) || !clearKey(stored, data + R54_KCV, key) ||
                        !macAgrees(s, key)) {
                        diagnose("mt962", 9160, {"962", s.f.receiver, s.f.originator});
                        reject(s, 'M', {"INCORRECT MT 962 MAC - PLEASE CONTACT", "YOUR INTERFACE SUPPLIER AND RESTART A",
                                        "NEW EXCHANGE"});
                    } else {
                        haveKey = true;
                        std::memcpy(target->key, stored, 16);
                        std::memcpy(target->kcv, data + R54_KCV, 8);
                        std::memcpy(target->eff_date, s.f.edk, 6);
                        target->key_size = 32;
                        target->status = BK_ACTIVE;
                        int16_t months = 0;
                        if (bi)
                            std::memcpy(&months, r.val_pr + 1, 2);
                        else
                            months = r.keys_cor_valid_val;
                        get_new_date(s.f.edk, months, target->end_date);
                        auth_key_slot* slots = bi ? r.snd_keys : r.rcv_keys;
                        const int16_t at = bi ? send : receive;
                        // The key before ends on the day the new one starts: with a new key from
                        // 250601 its end date becomes 250601. The first slot has no predecessor.
                        if (at > 0) std::memcpy(slots[at - 1].end_date, s.f.edk, 6);
                        if (bi && receive < 3) {
                            r.rcv_keys[receive] = *target;
                            if (receive > 0) std::memcpy(r.rcv_keys[receive - 1].end_date, s.f.edk, 6);
                        }
                    }
                }
            }
            close_cr(0, port, message);
        }
    }
    if (!s.rejected && haveKey) {
        // The received text is no longer needed, since its MAC has been checked, and it has to
        // leave before the MT 963 takes its place in the batch.
        routeOn();
        std::memset(r.curr_date_resp, 0, sizeof r.curr_date_resp);
        if (const long u = upd_autk(&r); u != 0) {
            // The key the reader took in is not recorded: no acknowledgement.
            updateErrorReport("mt962", u, s.f);
            wipeSecret(key, sizeof key);
            reject(s, 'F', {kInternal[0], kInternal[1], kInternal[2], kInternal[3]});
            answer965(s);
            return;
        }
        apdu01tx_s& area = answerHeader(s, "963");
        build_963(s.f.receiver, s.f.originator, &area);
        // The acknowledgement is authenticated with the received key, still held in clear for this
        // purpose. It is wiped directly afterwards.
        char* end = gen_csm_mac(area.text, area.text + (area.length - 4), key);
        if (end != nullptr) area.length = static_cast<int16_t>(end - area.text + 4);
        wipeSecret(key, sizeof key);
        sendArea(area);
        return;
    }
    wipeSecret(key, sizeof key);
    // Marks the failed key, but leaves the earlier content of the slot apart from what was changed
    // above. For a common key the receive slot takes over the same status below.
    if (target != nullptr) target->status = BK_ERROR_OWN;
    std::memset(r.curr_date_resp, 0, sizeof r.curr_date_resp);
    if (bi && send < 3 && receive < 3) r.rcv_keys[receive].status = r.snd_keys[send].status;
    if (const long u = upd_autk(&r); u != 0) updateErrorReport("mt962", u, s.f);
    routeOn();
    if (!s.destFound) {
        diagnose("mt962", 9164, s.f.receiver);
        return;
    }
    answer965(s);
}

// MT 963: the responder acknowledges the key this side sent; the key becomes
// active here.
void handleMt963() {
    Batch& b = batch();
    Step s;
    bke_parse(b.msg.text, b.msg.length, &s.f);
    const long rc = readRecord(s.f.receiver, s.f.originator);
    if (rc == RDX_SQL_NOT_FOUND) {
        diagnose("mt963", 9086, {s.f.receiver, s.f.originator});
        routeOn();
        return;
    }
    if (rc != 0) {
        readErrorReport("mt963", rc, s.f.receiver, s.f.originator);
        rejectUnreadable(s, "mt963", "963", 'E');
        return;
    }
    auth_sxxx& r = b.record;
    const bool bi = biDirectional(r);
    // An output message comes from the receiving LT of the own KMA.
    if (b.msg.length > 13 && b.msg.text[32] == 'O' && std::memcmp(b.msg.text + 6, r.kma_usr, 8) != 0) {
        diagnose("mt963", 9173, {s.f.receiver, s.f.originator});
        reject(s, 'F', {"RECEIVING DESTINATION OF MT 961", "DIFFERENT FROM KMA DESTINATION"});
    }
    int16_t slot = 9, rslot = 9;
    const int16_t found = look_for_key_c(BK_AWAIT_963, &r, &slot);
    if (bi) look_for_key_rcv_c(BK_AWAIT_963, &r, &rslot);
    if (found != 0) {
        // The TRN of the MT 963 was recorded when the key became active, so a repeated message is
        // recognised although no slot waits any more.
        if (s.f.duplicate && std::strncmp(s.f.trn, r.trn_init_rcv, 16) == 0) {
            term_autk();
            diagnose("mt963", 9166);
            routeOn();
            return;
        }
        reject(s, 'H', {"PROTOCOL ERROR:UNEXPECTED MESSAGE, PLEASE", "CONTACT US FOR FURTHER INFORMATION"});
        diagnose("mt963", 9154, {s.f.receiver, s.f.originator});
    }
    upd_bke_rec(&r);
    if (findDestination(s, "mt963") != 0)
        reject(s, 'F', {"UNABLE TO PROCESS MT 963 DUE TO ", "INTERNAL PROBLEM - WE WILL RESTART A ", "NEW EXCHANGE "});
    if (!s.destFound) {
        // No answer can leave: the record stays as read, so the exchange
        // still waits for its acknowledgement and times out in the daily
        // work.
        term_autk();
        routeOn();
        diagnose("mt963", 9164, s.f.receiver);
        return;
    }
    auth_key_slot* send = slot < 3 ? &r.snd_keys[slot] : nullptr;
    if (!s.rejected && send != nullptr) {
        std::memcpy(r.trn_init_rcv, s.f.trn, sizeof r.trn_init_rcv);
        // Set before the MAC is proved, in the working copy alone. If the check fails, the status
        // is replaced by the error status further down, before the record is written.
        send->status = BK_ACTIVE;
        if (bi && rslot < 3) r.rcv_keys[rslot] = *send;
        unsigned char key[16];
        // The MAC is computed under the key stored when the MT 962 was sent. It shows that the
        // correspondent has taken in that key, and it has to be checked while the received text is
        // still in the batch.
        const bool agrees = clearKey(send->key, send->kcv, key) && macAgrees(s, key);
        wipeSecret(key, sizeof key);
        if (!agrees) {
            diagnose("mt963", 9160, {"963", s.f.receiver, s.f.originator});
            reject(s, 'M', {"INCORRECT MT 963 MAC - WE WILL ", "RESTART A NEW EXCHANGE "});
        }
    }
    routeOn();
    // The key before the new one ends where the new one begins; a key that
    // failed its acknowledgement ends none.
    if (!s.rejected && send != nullptr && slot > 0) {
        std::memcpy(r.snd_keys[slot - 1].end_date, send->eff_date, 6);
        if (bi && rslot < 3) {
            r.rcv_keys[rslot] = *send;
            if (rslot > 0) std::memcpy(r.rcv_keys[rslot - 1].end_date, send->eff_date, 6);
        }
    }
    if (s.rejected) {
        drawMrn();
        if (send != nullptr) send->status = BK_ERROR_OWN;
        // The number of the MT 964 is recorded before it is sent, so that the record and the
        // message carry the same one.
        std::memcpy(r.trn_init_snd, b.newMrn, 16);
        // Names the key concerned in the error answer. When no slot was waiting, a zeroed id is
        // used.
        const bk_id_s id = send != nullptr ? idOf(*send) : bk_id_s{};
        answer964(s, &id);
    }
    // Copies the final state once more, as the status may have changed to the error status after
    // the first copy.
    if (bi && send != nullptr && rslot < 3) r.rcv_keys[rslot] = *send;
    std::memset(r.curr_date_init, 0, sizeof r.curr_date_init);
    // The record is written after a rejection too, to keep the error status. A key report follows
    // only if the key was accepted and the update succeeded.
    if (const long u = upd_autk(&r); u != 0) updateErrorReport("mt963", u, s.f);
    else if (!s.rejected && flag(r.distribute_val) == 1) keyReport(r);
}

// MT 966: the correspondent asks to discontinue keys. The first time it is
// only annotated for the operator; it is answered once the operator's decision
// on it is recorded.
void handleMt966() {
    Batch& b = batch();
    Step s;
    // The annotation of an earlier pass shows whether the message has been given to the operator.
    // It has to be read before the next line clears it.
    const bool marked = std::strncmp(b.msg.ack, "TPZ9193", 7) == 0;
    std::memset(b.msg.ack, 0, sizeof b.msg.ack);
    char decision = ' ';
    const bool decided = marked && tpz_get_disc_decision(b.inputMrn, &decision, nullptr) == 0;
    bke_parse(b.msg.text, b.msg.length, &s.f);
    auth_sxxx& r = b.record;
    const long rc = readRecord(s.f.receiver, s.f.originator);
    // True while the update read is open. The paths that write or end the record themselves set it
    // to false, so that the common end does not end it twice.
    bool held = rc == 0;
    if (rc == RDX_SQL_NOT_FOUND) diagnose("mt966", 9114, {s.f.receiver, s.f.originator});
    if (rc != 0 && rc != RDX_SQL_NOT_FOUND) readErrorReport("mt966", rc, s.f.receiver, s.f.originator);
    // A missing record is answered here as well, in the same way as one that could not be read,
    // with letter 'I'.
    if (rc != 0) {
        rejectUnreadable(s, "mt966", "966", 'I',
                         {"INCONSISTENCY ERROR - BK-ID(S) IN IDD/", "FIELDS UNKNOWN", "PLEASE CONTACT YOUR INTERFACE",
                          "SUPPLIER"});
        return;
    }
    {
        const long d = findDestination(s, "mt966");
        if (d == RDX_SQL_NOT_FOUND) reject(s, 'F', {"internal problem detected"});
        if (d != 0 && d != RDX_SQL_NOT_FOUND)
            reject(s, 'F', {"PROBLEM WITH SECURE CARD READER - AS", "SOON AS THE PROBLEM IS CLEARED WE",
                            "WILL CONTACT YOU TO RESTART A NEW", "EXCHANGE"});
        bk_id_s ida{};
        std::memcpy(&ida, s.f.ida, 16);
        bk_id_s ids[BKE_MAX_IDD] = {};
        for (int i = 0; i < s.f.iddCount; ++i) std::memcpy(&ids[i], s.f.idd[i], 16);
        unsigned char stored[16] = {};
        // Finds the keys named and gives back the stored key that authenticates the message. It is
        // given the batch's record itself, which is written back only when the operator has
        // accepted; the other paths end the read without an update.
        const int16_t checked = s.f.iddAll ? tpz_chk_all_disc(&r, &ida, stored)
                                           : tpz_chk_disc(&r, ids, static_cast<int16_t>(s.f.iddCount), &ida, stored);
        if (checked != 0) {
            reject(s, 'I', {"INCONSISTENCY ERROR - BK-ID(S) IN IDD/", "FIELDS UNKNOWN", "PLEASE CONTACT YOUR INTERFACE",
                            "SUPPLIER"});
        } else {
            // The MAC is checked before the operator is asked, and again on the later pass, so a
            // decision is acted on only for a message that agrees.
            unsigned char key[16];
            const bool agrees = clearKey(stored, ida.kcv, key) && macAgrees(s, key);
            wipeSecret(key, sizeof key);
            if (!agrees) {
                diagnose("mt966", 9160, {"966", s.f.receiver, s.f.originator});
                reject(s, 'M', {"INCORRECT MT 966 MAC - PLEASE CONTACT", "YOUR INTERFACE SUPPLIER AND RESTART A",
                                "NEW EXCHANGE"});
            } else if (s.rejected) {
                // Answered below with the letters found so far.
            } else if (!decided) {
                // For the operator: the mark, then the message.
                term_autk();
                held = false;
                diagnose("mt966", 9193, {s.f.receiver, s.f.originator});
                char mark[sizeof b.lastText];
                // Built in a second buffer because lastText is also the source. The mark takes 8
                // characters and the rest at most 790; routeOn copies the result into the
                // annotation, where the next pass looks for the first seven characters.
                std::snprintf(mark, sizeof mark, "TPZ9193 %.790s", b.lastText);
                std::memcpy(b.lastText, mark, sizeof mark);
                routeOn();
                return;
            } else if (decision == BKE_DECISION_ACCEPT && std::strncmp(b.buffer->ok, "CANCEL", 6) != 0) {
                // With no text left, routeOn keeps the cleared annotation, so the operator's mark
                // goes away with the answered message.
                b.lastText[0] = '\0';
                routeOn();
                if (flag(r.distribute_val) == 1) keyReport(r);
                drawMrn();
                std::memcpy(r.trn_resp_snd, b.newMrn, 16);
                date_s_s today{};
                get_cur_date(&today);
                std::memcpy(r.disc_curr_date, &today, 6);
                if (const long u = upd_autk(&r); u != 0) updateErrorReport("mt966", u, s.f);
                held = false;
                apdu01tx_s& area = answerHeader(s, "967");
                // Deciphered a second time, because the clear key was wiped right after the MAC
                // check.
                clearKey(stored, ida.kcv, key);
                // Writes the body with its MAC directly behind the header, whose text ends at
                // length minus 4, and returns the new end, from which the length is set again.
                char* end = build_rsm_dsm(s.f.receiver, s.f.originator, ids, static_cast<int16_t>(s.f.iddCount), ida,
                                          key, area.text + (area.length - 4));
                wipeSecret(key, sizeof key);
                area.length = static_cast<int16_t>(end - area.text + 4);
                sendArea(area);
                return;
            } else {
                // Reached when the operator refused or the message was cancelled. The record is
                // not written and an MT 964 with letter 'H' goes out below.
                reject(s, 'H');
                narrate({"Discontinuation request rejected by us"});
            }
        }
    }
    if (held) term_autk();
    routeOn();
    if (!s.destFound) {
        diagnose("mt966", 9164, s.f.receiver);
        return;
    }
    answer964(s, nullptr);
}

// MT 967: the correspondent acknowledges the discontinuation this side asked
// for.
void handleMt967() {
    Batch& b = batch();
    Step s;
    bke_parse(b.msg.text, b.msg.length, &s.f);
    auth_sxxx& r = b.record;
    const long rc = readRecord(s.f.receiver, s.f.originator);
    if (rc != 0) {
        if (rc == RDX_SQL_NOT_FOUND)
            diagnose("mt967", 9114, {s.f.receiver, s.f.originator});
        else
            readErrorReport("mt967", rc, s.f.receiver, s.f.originator);
        // No letter is given, only the narrative. The answer goes out if the destination row is
        // found.
        reject(s, '\0', {"INCONSISTENCY ERROR - BK-ID(S) IN IDD/", "FIELDS UNKNOWN", "PLEASE CONTACT YOUR INTERFACE",
                         "SUPPLIER"});
        routeOn();
        findDestination(s, "mt967");
        if (s.destFound) {
            drawMrn();
            answer964(s, nullptr);
        }
        return;
    }
    const long d = findDestination(s, "mt967");
    if (d == RDX_SQL_NOT_FOUND)
        reject(s, 'I', {"INCONSISTENCY ERROR - BK-ID(S) IN IDD/", "FIELDS UNKNOWN", "PLEASE CONTACT YOUR INTERFACE",
                        "SUPPLIER"});
    if (d != 0 && d != RDX_SQL_NOT_FOUND)
        reject(s, 'F', {"UNABLE TO PROCESS MT 961 DUE TO", "INTERNAL PROBLEM - AS SOON AS THE",
                        "PROBLEM IS CLEARED WE WILL RESTART A", "NEW EXCHANGE"});
    // The key that authenticates the acknowledgement.
    const auth_key_slot* key = nullptr;
    bk_id_s ids[BKE_MAX_IDD] = {};
    for (int i = 0; i < s.f.iddCount; ++i) std::memcpy(&ids[i], s.f.idd[i], 16);
    // Goes through the three pairs, send before receive. If several slots match, the last one
    // found supplies the key for the MAC.
    for (int pair = 0; pair < 3; ++pair)
        for (const auth_key_slot* slot : {&r.snd_keys[pair], &r.rcv_keys[pair]}) {
            if (s.f.iddAll) {
                // For a discontinuation of all keys the message lists no ids, so a filled slot
                // that waits for the MT 967 and has an id of kind 'B' is taken.
                if (slot->status == BK_AWAIT_967 && slot->key_id[0] == 'B' && slot->key_size != 0) key = slot;
            } else {
                for (int i = 0; i < s.f.iddCount; ++i)
                    if (std::memcmp(slot->key_id, s.f.idd[i], 16) == 0) key = slot;
            }
        }
    // The discontinuation is checked on a copy: it takes effect only when the
    // acknowledgement proves to come from the correspondent.
    static auth_sxxx checked;
    checked = r;
    unsigned char stored[16] = {};
    bool found = key != nullptr;
    if (!found) {
        diagnoseText("USEBTCH", "mt967", s.f.iddAll ? "get key all failed " : "chk disc  failed ");
    } else {
        const bk_id_s id = idOf(*key);
        // Works on the copy and returns the stored key of the id given. The key pointer still
        // refers to the batch's record, so the id and check value read through it are those from
        // before the change.
        const int16_t c = s.f.iddAll ? tpz_chk_all_disc(&checked, &id, stored)
                                     : tpz_chk_disc(&checked, ids, static_cast<int16_t>(s.f.iddCount), &id, stored);
        if (c != 0) {
            found = false;
            diagnoseText("USEBTCH", "mt967", s.f.iddAll ? "chk key all failed " : "chk disc  failed ");
        }
    }
    // Set only when the MAC does not agree. That is the one failure below for which an MT 964 is
    // sent; for the others the message is just passed on.
    bool macDue = false;
    if (!found) {
        reject(s, 'I', {"INCONSISTENCY ERROR - BK-ID(S) IN IDD/", "FIELDS UNKNOWN", "PLEASE CONTACT YOUR INTERFACE",
                        "SUPPLIER"});
    } else {
        unsigned char clear[16];
        const bool agrees = clearKey(stored, key->kcv, clear) && macAgrees(s, clear);
        wipeSecret(clear, sizeof clear);
        if (!agrees) {
            diagnose("mt967", 9160, {"967", s.f.receiver, s.f.originator});
            reject(s, 'M', {"INCORRECT MT 967 MAC - PLEASE CONTACT", "YOUR INTERFACE SUPPLIER AND RESTART A",
                            "NEW EXCHANGE"});
            macDue = true;
        }
    }
    routeOn();
    if (macDue && s.destFound) {
        drawMrn();
        std::memcpy(r.trn_init_snd, b.newMrn, 16);
        answer964(s, nullptr);
    }
    if (s.rejected) {
        diagnose("mt967", 9172, {s.f.receiver, s.f.originator});
        // Any rejection, also one for a missing destination row, moves the waiting keys to the
        // error status, so they do not go on waiting for an acknowledgement.
        for (auth_key_slot* slot : {&r.snd_keys[0], &r.snd_keys[1], &r.snd_keys[2], &r.rcv_keys[0], &r.rcv_keys[1],
                                    &r.rcv_keys[2]})
            if (slot->status == BK_AWAIT_967) slot->status = BK_DISCONTINUATION_ERROR;
    } else {
        // Takes over the checked copy as a whole, so nothing may be changed in r between the
        // copying and this point that has to survive.
        r = checked;
    }
    // The discontinuation is finished either way, so its date is cleared before the record is
    // written and the update read ends.
    std::memset(r.disc_curr_date, 0, sizeof r.disc_curr_date);
    if (const long u = upd_autk(&r); u != 0) updateErrorReport("mt967", u, s.f);
}

}  // namespace usebtch
